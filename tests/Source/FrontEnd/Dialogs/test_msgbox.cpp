// The game's message box on the repository's dialog layouts: the presets of
// the flags word, the template each picks, the focused button and the
// answer of unattended runs, keys that close a box, the text that grows it,
// its parent, the box that nothing could close, and the text-input box.
#include <string>
#include <vector>

#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "gui/GInputDevice.h"
#include "gui/GInputDeviceTestSeam.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GText.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// Fixture for the message box tests. It holds back what they print to stderr, and reads a box's
// buttons through ShownValues. The capture starts after the base class is set up and ends before
// it is torn down, so output from those two steps still appears.
class MessageBoxes : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        // The text is thrown away, but the call is needed: googletest allows one stderr capture at
        // a time, and the next SetUp would fail with this one still open.
        testing::internal::GetCapturedStderr();
        FrontEndWidgetTest::TearDown();
    }
    // The user values of the shown buttons, in button order (0: hidden).
    static std::vector<uint32_t> ShownValues(const MMsgBox& box) {
        std::vector<uint32_t> values;
        for (int i = 0; i < box.GetButtonCount(); ++i) {
            GUI* b = box.GetButton(i);
            // A missing button, a hidden one and a disabled one all give 0, so the list keeps one
            // entry per button and its positions match GetButton.
            values.push_back(b && !(b->mStyle & (GS_HIDE | GS_DISABLE)) ? b->mUserData : 0);
        }
        return values;
    }
};

// The lowest digit of the flags sets the number of buttons, and 5 still gets the four-button
// template. 0x1000 picks the _lg template. 0x4000 moves the focus to the second button: 0x42
// answers 2 and 0x4042 answers 3 with the same buttons shown.
TEST_F(MessageBoxes, PresetsPickTemplateButtonsFocusAndTheUnattendedAnswer) {
    UnattendedMode unattended(1);
    Screen();
    struct Case {
        uint32_t flags;
        const char* templ;
        std::vector<uint32_t> shown;  // after the presets
        int answer;                   // the focused button's
    } const cases[] = {
        {0x101, "Message1b", {2}, 2},
        {0x2101, "Message1b", {2}, 2},
        {0x81, "Message1b", {2}, 2},
        {0x201, "Message1b", {3}, 3},
        {0x12, "Message2b", {2, 3}, 2},
        {0x22, "Message2b", {2, 3}, 2},
        {0x42, "Message2b", {2, 3}, 2},
        {0x4042, "Message2b", {2, 3}, 3},
        {0x14042, "Message2b", {2, 3}, 3},
        {0x1042, "Message2b_lg", {2, 3}, 2},
        // Buttons without a preset stay hidden until the run: then the first says OK.
        {2, "Message2b", {0, 0}, 2},
        {5, "Message4b", {0, 0, 0, 0}, 2},
        {0x8043, "Message3b", {2, 3, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        MMsgBox box(GUIStr("Are you sure?"), GUIStr("Quit"), c.flags);
        ASSERT_NE(box.GetWidget(), nullptr);
        EXPECT_EQ(Name(box.GetWidget()), c.templ);
        // Has to come before DoModal, because the run itself changes the buttons: flags 2 show {0,
        // 0} here and still answer 2 below.
        EXPECT_EQ(ShownValues(box), c.shown);
        EXPECT_FALSE(box.GetWidget()->IsVisible()) << "hidden until it runs";
        // No key is sent. In unattended mode the run ends by itself with the value of the focused
        // button.
        EXPECT_EQ(box.DoModal(), c.answer);
        EXPECT_FALSE(box.GetWidget()->IsVisible()) << "hidden again after";
        // The last flags, text and title are read through the class, not the box, so each pass of
        // the loop must replace those of the pass before.
        EXPECT_EQ(MMsgBox::LastFlags(), c.flags);
        EXPECT_STREQ(MMsgBox::LastText(), "Are you sure?");
        EXPECT_STREQ(MMsgBox::LastTitle(), "Quit");
    }
}

// Return gives the value of the button with the focus, so it follows 0x4000. Escape does not: with
// 0x12 the focus is on the button worth 2, yet the answer is 3.
TEST_F(MessageBoxes, TheFocusedButtonAnswersReturnAndEscapeCancels) {
    UnattendedMode attended(0);
    Screen();
    TickingKeys* keys = AddKeys();
    struct Case {
        uint32_t flags;
        uint32_t key;
        int result;
    } const cases[] = {
        {0x42, GKEY_RETURN, 2}, {0x4042, GKEY_RETURN, 3}, {0x12, GKEY_ESCAPE, 3}, {0x101, GKEY_RETURN, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " key " << std::dec << c.key);
        MMsgBox box(GUIStr("Leave the race?"), c.flags);
        box.SetTimeOut(5.0f);  // a box that goes wrong ends the test with 8
        // The keys are queued before the run, since DoModal does not return until the box is
        // closed.
        keys->Wait(3).Tap(c.key).Wait(3);
        EXPECT_EQ(box.DoModal(), c.result);
    }
}

// A box whose flags give it no button that closes it, and no start callback
// to close it either, still gets one: a player could never leave it.
TEST_F(MessageBoxes, ABoxNothingCouldCloseGetsAnOKButton) {
    UnattendedMode attended(0);
    Screen();
    TickingKeys* keys = AddKeys();
    // Flags 0 and 0x1000 ask for no buttons, and 2 asks for two that have no preset. In each case
    // button 0 must exist after the run, be shown and be worth 2.
    for (uint32_t flags : {0u, 2u, 0x1000u}) {
        SCOPED_TRACE(flags);
        MMsgBox box(GUIStr("Unable to load the controllers."), flags);
        ASSERT_NE(box.GetWidget(), nullptr);
        box.SetTimeOut(5.0f);
        keys->Wait(3).Tap(GKEY_RETURN).Wait(3);
        EXPECT_EQ(box.DoModal(), 2) << "closed by the button, not the time-out";
        ASSERT_NE(box.GetButton(0), nullptr);
        EXPECT_EQ(box.GetButton(0)->mStyle & GS_HIDE, 0u);
        EXPECT_EQ(box.GetButton(0)->mUserData, 2u);
    }
    // A box without buttons that its start callback closes keeps none.
    MMsgBox wait(GUIStr("Please Wait"), 0);
    // The callback closes the box with 4 as it starts. Having a callback is what keeps the OK
    // button away, so a caller that passes one has to make sure the box gets closed.
    EXPECT_EQ(wait.DoModal([](GUI* box) { box->Exit(4); }), 4);
    EXPECT_EQ(wait.GetButtonCount(), 0);
    EXPECT_EQ(Name(wait.GetWidget()), "Message0b");
}

// The box grows by exactly the height of its text, and the buttons move down by the same amount.
// One line is 16 high, so the box is 16 taller than its template and each button 16 lower.
TEST_F(MessageBoxes, TextGrowsTheBoxAndMovesTheButtonsDown) {
    Screen();
    MMsgBox empty(GUIStr(""), 0x42);
    ASSERT_NE(empty.GetWidget(), nullptr);
    // Everything below is measured against the template and the empty box, so the test goes on
    // working if the layout's own height changes.
    const int height = empty.GetTemplateHeight();
    EXPECT_EQ(empty.GetWidget()->mBounds.height, height) << "an empty text leaves the template's size";
    const int buttonY = empty.GetButton(0)->mBounds.y;

    MMsgBox shortText(GUIStr("One line"), 0x42);
    MMsgBox longText(GUIStr("Lots of words to wrap over several lines of the box, far more than one line holds, so it grows."), 0x42);
    const GUI* line = shortText.GetWidget()->FindChild("<TEXT>");
    const GUI* lines = longText.GetWidget()->FindChild("<TEXT>");
    EXPECT_EQ(line->mBounds.height, 16);
    EXPECT_GT(lines->mBounds.height, 16);
    EXPECT_EQ(lines->mBounds.width, 320) << "as wide as the box";
    EXPECT_EQ(shortText.GetWidget()->mBounds.height, height + 16);
    EXPECT_EQ(longText.GetWidget()->mBounds.height, height + lines->mBounds.height);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(shortText.GetButton(i)->mBounds.y, empty.GetButton(i)->mBounds.y + 16);
        // Uses the first button's position for both, so it also expects the two buttons of this
        // template to stand at the same height.
        EXPECT_EQ(longText.GetButton(i)->mBounds.y, buttonY + lines->mBounds.height);
    }
    // The constructor without a title must leave the title empty and not show the template's own
    // text.
    EXPECT_TRUE(longText.GetWidget()->FindChild("<TITLE>")->GetText().IsEmpty());
}

TEST_F(MessageBoxes, KoreanTextGetsHalfAFontOfLineSpacing) {
    Screen();
    // Must be set before the box is built, because the language is read then: 0x101 becomes
    // 0x20101 by the added bit 0x20000, and the line spacing becomes 8, half of the 16 that one
    // line takes.
    rules->SetSetting(kSettingLanguage, 6);
    MMsgBox box(GUIStr("text"), 0x101);
    EXPECT_EQ(box.GetFlags(), 0x20101u);
    auto* text = static_cast<GText*>(box.GetWidget()->FindChild("<TEXT>"));
    EXPECT_EQ(text->mLineSpacing, 8);
    // Back to language 0, the next box has neither the extra bit nor the spacing, so nothing is
    // carried over from the box before.
    rules->SetSetting(kSettingLanguage, 0);
    MMsgBox english(GUIStr("text"), 0x101);
    EXPECT_EQ(english.GetFlags(), 0x101u);
    EXPECT_EQ(static_cast<GText*>(english.GetWidget()->FindChild("<TEXT>"))->mLineSpacing, 0);
}

// With no modal widget the parent is the front end's current interface. Once another screen is
// modal, that screen is the parent, although mCurrentInterface still points to the first one.
TEST_F(MessageBoxes, ABoxStandsOnTheModalRootOrElseOnTheFrontEndsInterface) {
    Probe* screen = Screen("interface");
    fe->mCurrentInterface = screen;
    MMsgBox plain(GUIStr("a"), 0x101);
    EXPECT_EQ(plain.GetWidget()->GetParent(), screen);

    Probe* other = Screen("pause");
    Probe* inner = new Probe(other, "panel");
    inner->Begin();
    other->mStyle |= GS_MODAL;
    ASSERT_EQ(other->BeginModal(), 1);
    ASSERT_EQ(GUI_GetModalWidget(), other);
    MMsgBox nested(GUIStr("b"), 0x101);
    EXPECT_EQ(nested.GetWidget()->GetParent(), other);
    // The box is a child of the modal screen, so it goes before that screen's modal state ends.
    nested.Destroy();
    other->EndModal();
    fe->mCurrentInterface = nullptr;
}

TEST_F(MessageBoxes, TheCallingDialogHidesWhileTheBoxRuns) {
    UnattendedMode unattended(1);
    Probe* screen = Screen();
    auto* caller = new GDialog(screen);
    caller->mBounds = GRect(0, 0, 200, 100);
    caller->Begin();
    // These are static because the lambdas capture nothing, and static locals can be used without
    // a capture.
    static bool sCallerVisible;
    static GUI* sCaller;
    sCaller = caller;
    // The box runs inside the dialog's own start callback, so two modal runs are nested. The inner
    // one answers 3, as 0x14042 puts the focus on the second button. After that the dialog must be
    // visible again, and its Exit(5) ends the outer run.
    const int code = caller->RunModal([](GUI* dialog) {
        MMsgBox box(GUIStr("Quit?"), 0x14042);
        EXPECT_EQ(box.GetWidget()->GetParent(), dialog->GetRoot());
        EXPECT_EQ(box.DoModal([](GUI*) { sCallerVisible = sCaller->IsVisible(); }), 3);
        EXPECT_TRUE(dialog->IsVisible()) << "shown again";
        dialog->Exit(5);
    });
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(sCallerVisible);
}

TEST_F(MessageBoxes, WithoutTemplatesOrButtonsTheAnswersAreSeven) {
    Screen();
    // Replaces the dialog layouts with one that has no message box template, so building the box
    // fails.
    UseArchiveWith("system\\GDialogs.gui", "[Other.GDialog]\r\n");
    MMsgBox box(GUIStr("gone"), 0x101);
    // The object outlives the failure, and its methods must cope with having no widget: DoModal
    // and RunInput answer 7, SetButton answers 0.
    EXPECT_EQ(box.GetWidget(), nullptr);
    EXPECT_EQ(box.DoModal(), 7);
    EXPECT_EQ(box.SetButton(0, GUIStr("x"), &MMsgBox::ExitWithButtonValue, 2), 0);
    MMsgBoxInput input;
    EXPECT_EQ(MMsgBox::RunInput(input), 7);
}

TEST_F(MessageBoxes, SetButtonRelabelsAnExistingButton) {
    UnattendedMode attended(0);
    Screen();
    TickingKeys* keys = AddKeys();
    // Flags 3 give three buttons without a preset, all hidden until one is set, so the valid
    // numbers are 0 to 2.
    MMsgBox box(GUIStr("Pick"), 3);
    EXPECT_EQ(box.SetButton(3, GUIStr("D"), &MMsgBox::ExitWithButtonValue, 9), 0) << "three buttons only";
    // Setting a button also shows it and gives it its value. As the box now has a button that
    // closes it, no OK button is added, and Return gives 9 and not 2.
    EXPECT_EQ(box.SetButton(2, GUIStr("Third"), &MMsgBox::ExitWithButtonValue, 9), 1);
    EXPECT_EQ(box.GetButton(2)->mStyle & GS_HIDE, 0u);
    EXPECT_TRUE(box.GetButton(2)->GetText().EqualsText("Third"));
    box.SetTimeOut(5.0f);
    keys->Wait(3).Tap(GKEY_RETURN).Wait(3);
    EXPECT_EQ(box.DoModal(), 9) << "the only shown button had the focus";
}

TEST_F(MessageBoxes, TheInputBoxReturnsTheEditedTextOrLeavesItOnEscape) {
    UnattendedMode attended(0);
    Screen();
    TickingKeys* keys = AddKeys();
    MMsgBoxInput input;
    input.text = "Name your profile";
    input.title = "Profile";
    input.editText = "ab";
    // The limit covers the text already in the field: "ab" leaves room for c and d, and the e
    // typed below is dropped.
    input.maxChars = 4;
    input.result = "untouched";
    input.timeOut = 5.0f;
    keys->Wait(3).Tap(GKEY_ESCAPE).Wait(3);
    // Escape answers 3 and must not touch the result, so a caller can keep its old value there.
    EXPECT_EQ(MMsgBox::RunInput(input), 3);
    EXPECT_TRUE(input.result.EqualsText("untouched"));

    keys->Wait(3).Char('c').Wait().Char('d').Wait().Char('e').Wait().Tap(GKEY_RETURN).Wait(3);
    // The second run uses the same input and starts from editText again, so the result is "ab"
    // plus the two characters that fit.
    EXPECT_EQ(MMsgBox::RunInput(input), 2);
    EXPECT_TRUE(input.result.EqualsText("abcd")) << "four characters at most";
    // RunInput removes its box before it returns, after Escape as well as after Return.
    EXPECT_EQ(GUI_GetWidgetCount(), 1u) << "only the screen is left";
}

TEST_F(MessageBoxes, TheInputBoxPlacesItsFieldBelowTheText) {
    Screen();
    MMsgBoxInput input;
    input.text = "Name";
    input.templateName = "NoSuchTemplate";  // falls back to the generic one
    // Builds the box without running it, so its layout can be looked at. An unknown template name
    // must give the generic box and not null.
    GMsgBox* box = MMsgBox::CreateFromDesc(input);
    ASSERT_NE(box, nullptr);
    Root(box);
    EXPECT_EQ(Name(box), "Generic2b1e");
    const GUI* text = box->FindChild("<TEXT>");
    const GUI* edit = box->FindChild("<EDIT>");
    // The field follows the text with a gap of 8, so a longer text pushes it down. The box takes
    // in both heights plus a fixed 72 + 16: with one line of 16 that is 104 plus the field.
    EXPECT_EQ(edit->mBounds.y, text->mBounds.y + text->mBounds.height + 8);
    EXPECT_EQ(box->mBounds.height, 72 + text->mBounds.height + edit->mBounds.height + 16);
    EXPECT_EQ(edit->mStyle & GS_HIDE, 0u);
    EXPECT_NE(edit->mStyle & GS_TAB, 0u);
    // B2 stays hidden. B1 and B3 carry the values 2 and 3, the same answers that Return and Escape
    // give in the test above.
    EXPECT_NE(box->FindChild("<B2>")->mStyle & GS_HIDE, 0u);
    EXPECT_EQ(box->FindChild("<B1>")->mUserData, 2u);
    EXPECT_EQ(box->FindChild("<B3>")->mUserData, 3u);
    // Compares with both bits, since a plain test for non-zero would pass with one of the two keys
    // missing.
    EXPECT_EQ(box->mDialogStyle & (DS_KEYOK | DS_KEYCANCEL), uint32_t(DS_KEYOK | DS_KEYCANCEL));
}

}  // namespace
