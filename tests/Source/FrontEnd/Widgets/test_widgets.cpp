// The front end's small widgets: their classes, the letter carousel and the
// typewriter, the arrow button's highlight, the options view's pages, the
// rollover button's look and the thick caret.
#include <set>
#include <string>
#include <vector>

#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "gui/GClassRegistry.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// A stand-in for the options screen: only its class name matters here.
class OptionsScreenProbe : public Probe {
public:
    using Probe::Probe;
    // Adds one name and passes everything else on to Probe, so the object still counts as each
    // class Probe does. The null test comes first because building a std::string from a null
    // pointer is undefined.
    int IsKindOf(const char* name) const override {
        return (name && std::string(name) == "OptionsScreen") || Probe::IsKindOf(name);
    }
};

class FrontEndWidgets : public FrontEndWidgetTest {};

// The game's one list of its widget classes: the front end's start has
// registered each of them, once, with its own factory.
TEST_F(FrontEndWidgets, EveryListedClassIsRegisteredWithItsFactory) {
    int count = 0;
    const GClassEntry* list = GetFrontEndClasses(&count);
    ASSERT_NE(list, nullptr);
    // A lower bound only: classes can be added without touching the test, but a list cut short
    // still fails.
    ASSERT_GE(count, 60);
    std::set<std::string> listed;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(list[i].mName);
        // insert reports through second whether the name was new, so a class listed twice is
        // caught at its second entry.
        EXPECT_TRUE(listed.insert(list[i].mName).second) << "listed once";
        // Compares the factory itself and not just that the name is known, so a class registered
        // under another's factory shows up.
        EXPECT_EQ(GUI_FindClassFactory(list[i].mName), list[i].mFactory);
    }
}

TEST_F(FrontEndWidgets, ClassesAreRegisteredAndKnowTheirAncestors) {
    struct Case {
        const char* name;
        std::vector<const char*> kinds;
        std::vector<const char*> notKinds;
    } const cases[] = {
        {"RolloverButton", {"RolloverButton", "GButton", "GWidget", "GUI"}, {"GText"}},
        {"QRZOptionsView", {"QRZOptionsView", "GWidget", "GUI"}, {"GButton"}},
        {"QRZSingleChallengeView", {"QRZSingleChallengeView", "GWidget", "GUI"}, {"GButton"}},
        {"QRZSpinButton", {"QRZSpinButton", "GButton", "GWidget", "GUI"}, {"RolloverButton"}},
        {"QRZTypeWriter", {"QRZTypeWriter", "GWidget", "GUI"}, {"GEditText", "GText"}},
        {"QRZTypeWriterText", {"QRZTypeWriterText", "GText", "GWidget", "GUI"}, {"GEditText"}},
        {"QRZEditText", {"QRZEditText", "GEditText", "GText", "GWidget", "GUI"}, {"QRZTypeWriter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GUI* w = Root(GUI_CreateClass(c.name, nullptr));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->GetClassName(), c.name);
        for (const char* kind : c.kinds) EXPECT_TRUE(w->IsKindOf(kind)) << kind;
        for (const char* kind : c.notKinds) EXPECT_FALSE(w->IsKindOf(kind)) << kind;
    }
    // The class can be created, as the loop has just shown, and still report itself as not
    // available; registration and availability are separate questions.
    EXPECT_FALSE(QRZSingleChallengeView::IsAvailable());
}

TEST_F(FrontEndWidgets, TheCarouselWrapsGlidesAndCentresTheSelectedLetter) {
    auto* carousel = Root(new QRZTypeWriterText(nullptr));
    carousel->SetText(GUIStr("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // 25 is the last of 26 letters, so one step forward has to wrap to 0. The offset then starts
    // one full spacing of 20 away and shrinks, which makes the letters appear to slide into place.
    carousel->mSelected = 25;
    carousel->MoveSelection(1);
    EXPECT_EQ(carousel->mSelected, 0);
    EXPECT_EQ(carousel->mScrollOffset, 20);
    // Each idle halves the offset in whole numbers: 20, 10, 5, 2, 1, 0. Rounding down is what lets
    // it reach 0 and stay there.
    for (int expected : {10, 5, 2, 1, 0, 0}) {
        carousel->OnIdle(1);
        EXPECT_EQ(carousel->mScrollOffset, expected);
    }
    carousel->MoveSelection(-1);
    EXPECT_EQ(carousel->mSelected, 25);
    GUIStr letter;
    carousel->GetSelectedChar(letter);
    EXPECT_TRUE(letter.EqualsText("Z"));
    // Drops the glide left by the step back, so the letters are drawn at their resting places and
    // the positions below come out exact.
    carousel->mScrollOffset = 0;

    // Drawn: Z in the middle, 13 letters on one side and 12 on the other.
    carousel->mBounds = GRect(100, 50, 200, 20);
    carousel->Begin();
    driver->calls.clear();
    driver->RenderTree(carousel);
    int left = 0, right = 0;
    for (const auto& call : driver->calls) {
        if (call.op != "DrawText") continue;
        EXPECT_EQ(call.rect.y, 50);
        // A letter starts 4 to the left of its slot's middle. At x 196 the slot is 0, at 216 it is
        // 1 and at 176 it is -1.
        const int slot = (call.rect.x + 4 - 200) / 20;
        // Whole-number division would also put a letter that is a few pixels off into slot 0, so
        // the remainder has to be 0 too.
        EXPECT_EQ((call.rect.x + 4 - 200) % 20, 0) << call.text;
        if (call.text == "Z") EXPECT_EQ(slot, 0);
        if (call.text == "A") EXPECT_EQ(slot, 1);
        if (call.text == "Y") EXPECT_EQ(slot, -1);
        (slot < 0 ? left : right) += slot != 0;
    }
    // The other 25 letters are all drawn, even those whose slots lie outside the strip, so the
    // ring is complete on both sides.
    EXPECT_EQ(left + right, 25);
    EXPECT_LE(std::abs(left - right), 1);

    // An empty carousel selects nothing.
    auto* empty = Root(new QRZTypeWriterText(nullptr));
    // With no letters there is no count to wrap around, so the step has to do nothing. The letter
    // variable still holds "Z" from before, which proves that the empty answer overwrites it.
    empty->MoveSelection(1);
    empty->GetSelectedChar(letter);
    EXPECT_TRUE(letter.IsEmpty());
}

TEST_F(FrontEndWidgets, SpacingIsReadBeforeTheTextsKeys) {
    ASSERT_TRUE(scratch.write("t.gui", "[wheel.QRZTypeWriterText]\r\nQRZTypeWriterText.m_Spacing=24\r\n"
                                       "[arrow.QRZSpinButton]\r\nQRZSpinButton.m_HiLiteTime=30\r\n"
                                       "[bare.QRZTypeWriterText]\r\n"));
    // wheel has the key, bare has a section without it, and fresh never reads. Reading a section
    // that lacks the key replaces the constructor's 20 with 0, so a layout has to state its
    // spacing.
    QRZTypeWriterText wheel(nullptr), bare(nullptr), fresh(nullptr);
    QRZSpinButton arrow(nullptr);
    {
        GPropertyStore store(GUIStr("t.gui"));
        store.SelectSection("wheel.QRZTypeWriterText");
        wheel.ReadProperties(&store);
        store.SelectSection("bare.QRZTypeWriterText");
        bare.ReadProperties(&store);
        store.SelectSection("arrow.QRZSpinButton");
        arrow.ReadProperties(&store);
    }
    EXPECT_EQ(wheel.m_Spacing, 24);
    EXPECT_EQ(bare.m_Spacing, 0) << "the key's default";
    EXPECT_EQ(fresh.m_Spacing, 20) << "a widget that never reads keeps 20";
    EXPECT_EQ(arrow.m_HiLiteTime, 30);
    {
        GPropertyStore store(GUIStr("out.gui"));
        store.SelectSection("wheel.QRZTypeWriterText");
        wheel.WriteProperties(&store);
    }
    EXPECT_NE(scratch.read("out.gui").find("QRZTypeWriterText.m_Spacing=24"), std::string::npos);
}

TEST_F(FrontEndWidgets, TheArrowLightsForItsTimeOnly) {
    Probe* screen = Screen();
    auto* arrow = new QRZSpinButton(screen);
    arrow->Begin();
    // The arrow's look depends on the focus of its surroundings: with no focus anywhere it is
    // drawn disabled, and once the screen holds the focus it is normal.
    EXPECT_EQ(arrow->GetState(), uint32_t(BSTATE_DISABLED)) << "nobody holds the focus";
    screen->mStyle |= GS_TAB;
    screen->SetFocus();
    EXPECT_EQ(arrow->GetState(), 0u);
    // The arrow's time is still 0 here, so starting a highlight has to leave the state alone
    // instead of lighting it without an end.
    arrow->StartHighlight();
    EXPECT_EQ(arrow->GetState(), 0u) << "a highlight of 0 ticks never lights";
    arrow->m_HiLiteTime = 10;
    arrow->StartHighlight();
    EXPECT_EQ(arrow->GetState(), uint32_t(BSTATE_FOCUSED));
    // 6 of the 10 ticks are used and 4 remain, so the arrow stays lit. The second idle of 6 would
    // reach -2, and the remainder is held at 0.
    arrow->OnIdle(6);
    EXPECT_EQ(arrow->GetState(), uint32_t(BSTATE_FOCUSED));
    arrow->OnIdle(6);
    EXPECT_EQ(arrow->mHiLiteLeft, 0);
    EXPECT_EQ(arrow->GetState(), 0u);
}

// Puts together a typewriter with its letter carousel and two arrows, already begun. The pointers
// serve only for looking at the widgets; the tests don't delete them.
class TypeWriters : public FrontEndWidgetTest {
protected:
    // The base set-up runs first because the screen comes from it. The children need their names
    // before Begin, by which the typewriter finds its carousel and its left and right arrows. The
    // text "old" is there to show that Begin clears what was typed before.
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        Probe* screen = Screen();
        writer = new QRZTypeWriter(screen);
        writer->mBounds = GRect(10, 10, 200, 40);
        carousel = new QRZTypeWriterText(writer);
        carousel->mName = "<t0>";
        carousel->SetText(GUIStr("ABC"));
        left = new QRZSpinButton(writer);
        left->mName = "<bL>";
        left->m_HiLiteTime = 5;
        right = new QRZSpinButton(writer);
        right->mName = "<bR>";
        right->m_HiLiteTime = 5;
        writer->SetText(GUIStr("old"));
        writer->Begin();
    }
    // A repeat of 0 is a fresh press and anything above it a key that is being held, the
    // difference Return and Escape depend on.
    GResult Key(uint32_t key, uint32_t repeat = 0) { return writer->HandleEvent(GEVENT_KEYDOWN, key, repeat); }
    // An empty text may have no narrow string at all, and a std::string can't be built from a null
    // pointer, so null becomes "".
    std::string Typed() const { return writer->GetText().GetNarrow() ? writer->GetText().GetNarrow() : ""; }

    QRZTypeWriter* writer = nullptr;
    QRZTypeWriterText* carousel = nullptr;
    QRZSpinButton* left = nullptr;
    QRZSpinButton* right = nullptr;
};

TEST_F(TypeWriters, ArrowsTurnReturnTypesOnceAndEscapeErases) {
    EXPECT_EQ(Typed(), "") << "begins empty";
    EXPECT_EQ(writer->GetCarousel(), carousel);
    EXPECT_EQ(Key(GKEY_RIGHT), 1);
    // One step right goes from A to B and lights only the right arrow.
    EXPECT_EQ(carousel->mSelected, 1);
    EXPECT_EQ(right->mHiLiteLeft, 5);
    EXPECT_EQ(left->mHiLiteLeft, 0);
    EXPECT_EQ(Key(GKEY_RETURN), 1);
    // The held presses return 1 without typing. Returning 0 would pass them on, and the screen
    // could take them for a confirmation.
    EXPECT_EQ(Key(GKEY_RETURN, 1), 1) << "held: swallowed";
    EXPECT_EQ(Key(GKEY_RETURN, 2), 1);
    EXPECT_EQ(Typed(), "B");
    // Two steps left from B go through A and wrap to C, the third and last letter, so the next one
    // typed makes "BC".
    EXPECT_EQ(Key(GKEY_LEFT), 1);
    EXPECT_EQ(Key(GKEY_LEFT), 1);
    EXPECT_EQ(left->mHiLiteLeft, 5);
    EXPECT_EQ(carousel->mSelected, 2);
    writer->TypeSelected();
    EXPECT_EQ(Typed(), "BC");
    // A held Escape is swallowed as well; only the fresh press after it takes away one letter.
    EXPECT_EQ(Key(GKEY_ESCAPE, 1), 1);
    EXPECT_EQ(Typed(), "BC") << "a held Escape erases nothing more";
    EXPECT_EQ(Key(GKEY_ESCAPE), 1);
    EXPECT_EQ(Typed(), "B");

    // Without letters nothing is typed.
    carousel->SetText(GUIStr(""));
    writer->TypeSelected();
    EXPECT_EQ(Typed(), "B");
}

TEST_F(TypeWriters, TheCaretIsTwoUnderlinesWhileFocused) {
    writer->SetFocus();
    ASSERT_TRUE(writer->HasFocus());
    Key(GKEY_RETURN);
    // The recording driver plays the blink: 0 is the phase where the caret shows and 1 the phase
    // where it doesn't.
    driver->caretHidden = 0;
    driver->calls.clear();
    driver->RenderTree(writer->GetRoot());
    std::vector<GRect> carets;
    for (const auto& call : driver->calls)
        if (call.op == "DrawText" && call.text == "__") carets.push_back(call.rect);
    ASSERT_EQ(carets.size(), 2u);
    EXPECT_EQ(carets[0].x, carets[1].x);
    // The two strings share x and lie one pixel apart in height, the first one lower, which makes
    // the underline look thicker.
    EXPECT_EQ(carets[0].y, carets[1].y + 1);
    driver->caretHidden = 1;
    driver->calls.clear();
    driver->RenderTree(writer->GetRoot());
    for (const auto& call : driver->calls) EXPECT_NE(call.text, "__");
}

TEST_F(FrontEndWidgets, TheEditFieldsCaretIsTwoLinesInItsOwnColour) {
    auto* field = Root(new QRZEditText(nullptr));
    field->mBounds = GRect(30, 40, 100, 20);
    field->mColor = 0xFF112233u;
    field->Begin();
    driver->calls.clear();
    // DrawCaret is called without the usual tree drawing, so the test pushes the field's rectangle
    // itself and has to pop it afterwards. The caret's point is relative to it: 30 + 5 = 35 and 40
    // + 2 = 42.
    driver->PushWidgetRect(GRect(30, 40, 100, 20));
    field->DrawCaret(driver, GPoint(5, 2));
    driver->caretHidden = 1;
    field->DrawCaret(driver, GPoint(5, 2));
    driver->PopWidgetRect();
    std::vector<RecordingDriver::DrawCall> lines;
    for (const auto& call : driver->calls)
        if (call.op == "DrawLine") lines.push_back(call);
    ASSERT_EQ(lines.size(), 2u) << "none while the caret blinks off";
    // The lines stand side by side at x 35 and 36 and run 16 down from y 42, in the field's own
    // colour.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i].points[0], GPoint(35 + i, 42));
        EXPECT_EQ(lines[i].points[1], GPoint(35 + i, 42 + 16));
        EXPECT_EQ(lines[i].colors[0], 0xFF112233u);
    }
}

TEST_F(FrontEndWidgets, TheOptionsViewFollowsTheSettingAtTheNextIdle) {
    // The first two pages carry GS_TAB and the third doesn't, so the checks below can tell the
    // page's own tab stop from the view's.
    UseArchiveWith("System\\GInterface.gui",
                   "[HUD.GWidget]\r\nGUI.mBounds=[0, 0] 100, 50\r\nGUI.mStyle=GS_TAB\r\n"
                   "[DeadZone.GWidget]\r\nGUI.mBounds=[0, 0] 100, 50\r\nGUI.mStyle=GS_TAB\r\n"
                   "[GameOpts.GWidget]\r\nGUI.mBounds=[0, 0] 100, 50\r\n");
    auto* screen = Root(new OptionsScreenProbe(nullptr, "options"));
    screen->mBounds = GRect(0, 0, 640, 480);
    auto* view = new QRZOptionsView(screen);
    view->mName = "<VIEW>";
    auto* back = new Probe(screen, "<btna>");
    auto* text = new Probe(screen, "<ta>");
    // Set before the screen begins, so the view builds its page for 3 as part of Begin and needs
    // no idle.
    rules->SetSetting(kSettingOptionsView, 3);
    screen->Begin();
    ASSERT_NE(view->GetPage(), nullptr);
    EXPECT_EQ(Name(view->GetPage()), "HUD");
    EXPECT_EQ(view->mHelpTextId, 1073u);
    EXPECT_NE(view->mStyle & GS_TAB, 0u);
    EXPECT_FALSE(back->IsVisible());
    EXPECT_FALSE(text->IsEnabled());

    // The page's widget has the focus: the new page's first tab stop takes it.
    view->GetPage()->SetFocus();
    ASSERT_TRUE(view->GetPage()->HasFocus());
    // The id is kept in place of the pointer, because the page is destroyed when the view changes;
    // the id can still be looked up and then gives null.
    const uint32_t hud = view->mPageId;
    rules->SetSetting(kSettingOptionsView, 6);
    // Changing the setting only marks work for later. The old page stays alive until the idle, so
    // code running inside one of its widgets doesn't lose that widget under its feet.
    EXPECT_EQ(view->mPageId, hud) << "not before the idle";
    view->OnIdle(1);
    EXPECT_EQ(GUI_GetWidget(hud), nullptr) << "the old page is gone";
    EXPECT_EQ(Name(view->GetPage()), "DeadZone");
    EXPECT_EQ(view->mStyle & GS_TAB, 0u) << "the dead-zone page is no tab stop";
    EXPECT_EQ(view->mHelpTextId, 753u);
    // This page's layout has GS_TAB, yet the view has left the tab order, so the focus isn't
    // handed to it and ends up nowhere.
    EXPECT_EQ(GUI_GetFocusWidget(), nullptr) << "no tab stop left on the screen";
    const uint32_t deadZone = view->mPageId;
    view->OnIdle(1);
    EXPECT_EQ(view->mPageId, deadZone) << "unchanged: not rebuilt";

    // Back to a page in the tab order: its first tab stop takes the focus.
    view->GetPage()->SetFocus();
    ASSERT_TRUE(view->GetPage()->HasFocus());
    rules->SetSetting(kSettingOptionsView, 3);
    view->OnIdle(1);
    EXPECT_EQ(Name(view->GetPage()), "HUD");
    EXPECT_TRUE(view->GetPage()->HasFocus());

    // A value past the table shows nothing.
    for (int value : {8, -1}) {
        rules->SetSetting(kSettingOptionsView, value);
        view->OnIdle(1);
        EXPECT_EQ(view->GetPage(), nullptr) << value;
        EXPECT_EQ(view->mShownView, value);
    }
    // Leaving the empty state has to work as well: the page comes back and the view is in the tab
    // order again, although this page's own layout has no GS_TAB.
    rules->SetSetting(kSettingOptionsView, 4);
    view->OnIdle(1);
    EXPECT_EQ(Name(view->GetPage()), "GameOpts");
    EXPECT_NE(view->mStyle & GS_TAB, 0u);
}

TEST_F(FrontEndWidgets, ARolledOverButtonLooksFocused) {
    Probe* screen = Screen();
    auto* panel = new Probe(screen, "panel", GS_TAB);
    panel->mBounds = GRect(0, 0, 300, 200);
    auto* button = new RolloverButton(panel);
    button->mBounds = GRect(10, 10, 80, 20);
    screen->Begin();
    // The mouse test compares screen positions, and those are known only after a drawing pass. The
    // button then covers x 10 to 90 and y 10 to 30, so the point (20, 15) is inside.
    driver->RenderTree(screen);  // places the widgets on the screen
    EXPECT_EQ(button->GetState(), 0u);
    GUI_SetMousePos(GPoint(20, 15));
    // The roll-over is remembered even though the move reports 0; the result tells only whether
    // the focus was taken.
    EXPECT_EQ(button->OnMouseMove(GPoint(1, 1), 0), 0) << "the parent takes no mouse focus";
    EXPECT_EQ(button->mRolledOver, 1);
    EXPECT_EQ(button->GetState(), uint32_t(BSTATE_FOCUSED));

    // A parent that follows the mouse takes the focus; the look needs it.
    panel->mStyle |= GS_MOUSEFOCUS;
    EXPECT_EQ(button->GetState(), 0u) << "the parent has no focus yet";
    EXPECT_EQ(button->OnMouseMove(GPoint(1, 1), 0), 1);
    EXPECT_TRUE(panel->HasFocus());
    EXPECT_EQ(button->GetState(), uint32_t(BSTATE_FOCUSED));

    // The mouse leaves: the next idle forgets the roll-over.
    GUI_SetMousePos(GPoint(500, 400));
    button->OnIdle(1);
    EXPECT_EQ(button->mRolledOver, 0);
    // A click sets the roll-over by itself, even with the mouse still far from the button.
    button->Click();
    EXPECT_EQ(button->mRolledOver, 1);
}

}  // namespace
