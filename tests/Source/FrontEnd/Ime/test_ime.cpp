// The Korean input method's edit field driven by synthetic SDL editing
// events through the window layer, its message hook and the toolkit's queue:
// syllables composed in place, committed, cancelled, a candidate chosen; the
// focus rules, the whole-selection cancel, the caret drawing and the test
// screen's buttons.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/FrontEnd/Ime/GIME.h"
#include "gui/widgets/GButton.h"
#include "nixa/window.h"
#include "platform/imm.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/support/PrintCapture.h"

namespace {

// Hands everything to the default procedure, so whatever the field receives from the window came
// through its message hook and not from here.
LRESULT plainProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

std::u16string Text16(const GEditText* e) {
    std::u16string out;
    const GUIStr& s = e->GetText();
    // An 8-bit string is masked to a byte because a character above 0x7F can come back
    // sign-extended: 0xE9 would otherwise turn into 0xFFE9. Wide strings keep all 16 bits.
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(char16_t(uint16_t(s.GetAt(i)) & (s.IsWide() ? 0xFFFF : 0xFF)));
    return out;
}

// Walks the toolkit's list of registered handlers, passing over entries without a name, and gives
// null when none matches. The names are compared as text, since equal names need not share a
// pointer.
GHookFunction NamedHandler(const char* name) {
    for (GHookEntry* e = GUI_GetHookEntryList(); e; e = e->mNext)
        if (e->mHandlerName && std::string(e->mHandlerName) == name) return e->mFunction;
    return nullptr;
}

// A window, registered as the main one, and a screen for the fields. Tests feed SDL events in
// through Edit and Commit, which also pump them through. The window layer, the hook and the input
// method state are shared by the whole process, so SetUp and TearDown both reset them.
class ImeTest : public FrontEndWidgetTest {
protected:
    void SetUp() override {
        FrontEndWidgetTest::SetUp();
        if (HasFatalFailure()) return;
        IMM_reset();
        WNDCLASSA cls{0, plainProc, "ime test"};
        RegisterClassA(&cls);
        mWindow = CreateWindowExA(0, "ime test", "ime", WS_CAPTION, 0, 0, 320, 200);
        ASSERT_NE(mWindow, 0u);
        // Make passes no window to a field, so the main window has to be set before the first
        // field is begun.
        setmainwindow(mWindow, mWindow, 0);
        // Clears out the messages that creating the window left behind, before a field exists that
        // could see them.
        Pump();
        // A fixed 8 by 16 cell gives the caret test plain numbers to work with.
        mFont = driver->AddFont("fixed", 8, 16);
        mScreen = Screen();
    }
    void TearDown() override {
        // The base goes first because it takes the widgets down. Only then can the live count and
        // the hook be expected to be 0, and only then may the window that the fields worked on be
        // destroyed.
        FrontEndWidgetTest::TearDown();
        EXPECT_EQ(GIME::GetLiveCount(), 0);
        EXPECT_EQ(GIME::GetHook(), 0u);
        setmainwindow(0, 0, 0);
        DestroyWindow(mWindow);
        MSG m;
        // Empties the queue so that nothing posted here reaches the next test. It comes after
        // DestroyWindow, which may post messages itself, and the class is unregistered last
        // because Windows refuses that while one of its windows exists.
        while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        }
        UnregisterClassA("ime test");
        IMM_reset();
    }

    // Gives a field that has begun but has no focus, so its input method is still closed. A test
    // that wants to type calls SetFocus itself. The edit style has to be passed in here, as it is
    // set before Begin.
    GIME* Make(const char* name = "ime", uint32_t editStyle = 0) {
        auto* e = new (0, "test") GIME(mScreen);
        e->mName = name;
        e->mStyle |= GS_TAB;
        e->mFont = mFont;
        e->mEditStyle = editStyle;
        e->mBounds = GRect(100, 100, 200, 24);
        e->Begin();
        return e;
    }

    // The window's messages through the hook, then the toolkit's queue,
    // twice: what the field answers may queue window messages of its own.
    static void Pump() {
        for (int pass = 0; pass < 2; ++pass) {
            MSG m;
            while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            Idle();
        }
    }

    // Sends the whole form composed so far and not just the new letter, as SDL does. An empty text
    // means that the composition was emptied.
    void Edit(const char* text) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = mWindow;
        SDL_strlcpy(e.edit.text, text, sizeof e.edit.text);
        // The position counts characters, not bytes: for "한" it is 1, although the syllable takes
        // three bytes in UTF-8.
        e.edit.start = int(SDL_utf8strlen(text));
        // SDL answers 1 for an event it queued, 0 for one that was filtered out and a negative
        // number on failure.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        Pump();
    }
    // Sends the committed text alone. A script that needs the composition emptied first has to
    // send an empty Edit itself.
    void Commit(const char* text) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = mWindow;
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        Pump();
    }

    HWND mWindow = 0;
    GHandle mFont = 0;
    Probe* mScreen = nullptr;
};

// One step of a script: what SDL says, then the field's text, caret and the
// form shown (0: none).
struct Step {
    // Decides which helper sends the text: 'e' goes through Edit, and any other value through
    // Commit.
    char kind;  // 'e' editing, 'c' committed
    const char* text;
    std::u16string expected;
    int caret;
    char16_t shown;
};

// The steps build on each other, so the expected text is that of the whole field after the step.
// Each script starts on a new field holding "ab".
struct Script {
    const char* name;
    std::vector<Step> steps;
};

// Follows one cell of the field. "ㅎ" is inserted after "ab" and moves the caret to 3; "하" and "한"
// replace it there, so the caret stays. The commit keeps the syllable and clears the composed
// character, and the next letter opens a new cell at 4. Committing "글 " replaces the cell and then
// inserts the blank, which leaves the caret at 5.
TEST_F(ImeTest, CompositionStateMachineFollowsTheEditingEvents) {
    const std::vector<Script> scripts = {
        {"two syllables typed and committed",
         {{'e', "ㅎ", u"abㅎ", 3, u'ㅎ'},
          {'e', "하", u"ab하", 3, u'하'},
          {'e', "한", u"ab한", 3, u'한'},
          {'c', "한", u"ab한", 3, 0},
          {'e', "ㄱ", u"ab한ㄱ", 4, u'ㄱ'},
          {'e', "그", u"ab한그", 4, u'그'},
          {'e', "글", u"ab한글", 4, u'글'},
          {'c', "글 ", u"ab한글 ", 5, 0}}},
        {"a composition emptied is cancelled",
         {{'e', "ㅎ", u"abㅎ", 3, u'ㅎ'}, {'e', "하", u"ab하", 3, u'하'}, {'e', "", u"ab", 2, 0}}},
        {"a candidate chosen replaces the form",
         {{'e', "한", u"ab한", 3, u'한'}, {'c', "韓", u"ab韓", 3, 0}}},
        {"emptied before the commit arrives",
         {{'e', "한", u"ab한", 3, u'한'}, {'e', "", u"ab", 2, 0}, {'c', "한", u"ab한", 3, 0}}},
        {"typed text without a composition", {{'c', "x", u"abx", 3, 0}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        GIME* ime = Make();
        ime->SetFocus();
        ime->SetText(GUIStr("ab"));
        // After the "b", so that a form that wrongly overwrote a letter would show in the text.
        ime->SetCaretPos(2, 1);
        Pump();
        ASSERT_TRUE(ime->IsIMEOpen());
        for (size_t i = 0; i < script.steps.size(); ++i) {
            const Step& s = script.steps[i];
            SCOPED_TRACE(i);
            s.kind == 'e' ? Edit(s.text) : Commit(s.text);
            EXPECT_EQ(Text16(ime), s.expected);
            EXPECT_EQ(ime->GetCaretPos(), s.caret);
            EXPECT_EQ(ime->GetComposedChar(), uint32_t(s.shown));
            // Composing and having a form shown have to agree after every step; one without the
            // other would leave the field replacing or inserting wrongly at the next event.
            EXPECT_EQ(ime->IsComposing(), s.shown != 0);
        }
        // Destroyed inside the loop, so that no text, caret or composition is carried into the
        // next script.
        GUI_DestroyWidget(ime);
    }
}

TEST_F(ImeTest, FinalCharacterWithNothingShownIsInsertedNotOverwritten) {
    GIME* ime = Make();
    ime->SetFocus();
    ime->SetText(GUIStr("ab"));
    ime->SetCaretPos(2, 1);
    // Posted straight to the field's queue, without the window layer, to get an order with no
    // composition string before the result. As no form stands in the text, the result must go in
    // after the "b"; replacing one character would give "a한".
    GUI_PostMessage(ime->GetId(), IMEEVENT_STARTCOMPOSITION, 0, 0);
    GUI_PostMessage(ime->GetId(), IMEEVENT_COMPOSITION, 0xD55C, GCS_RESULTSTR);
    // Idle is enough here, since nothing was put into the window's queue.
    Idle();
    EXPECT_EQ(Text16(ime), u"ab한");
    EXPECT_EQ(ime->GetCaretPos(), 3);
}

TEST_F(ImeTest, OnlyTheMessageStreamTypesIntoTheField) {
    GIME* ime = Make();
    ime->SetFocus();
    Pump();
    // The game's keyboard device.
    EXPECT_EQ(ime->SendEvent(GEVENT_CHAR, 'k', 0), 1);
    EXPECT_EQ(Text16(ime), u"");
    struct Row {
        WPARAM ch;
        LPARAM lparam;
        const char16_t* expected;
    };
    // The rows share one field, so each expected text includes the rows before it. Bits 16 to 23
    // of the second value hold the scan code: 0x00350001 carries 0x35, while 1 is only a repeat
    // count. A "?" without a scan code is dropped, but "z" without one is accepted. 0xAE00 is "글",
    // whose low byte alone would be 0.
    const Row rows[] = {
        {'?', 1, u""},                   // made up by the system: no key
        {'?', 0x00350001, u"?"},         // the key's own scan code
        {'z', 1, u"?z"},
        {0xAE00, 1, u"?z글"},            // 16-bit, never cut to a byte
    };
    for (const Row& r : rows) {
        PostMessageA(mWindow, WM_CHAR, r.ch, r.lparam);
        Pump();
        EXPECT_EQ(Text16(ime), r.expected);
    }
    // Messages of another window are not the field's.
    HWND other = CreateWindowExA(0, "ime test", "other", WS_CAPTION, 0, 0, 32, 32);
    // The window has the same class and its message passes through the same queue, so the hook has
    // to tell the two apart by the window handle.
    PostMessageA(other, WM_CHAR, 'q', 1);
    Pump();
    EXPECT_EQ(Text16(ime), u"?z글");
    DestroyWindow(other);
}

TEST_F(ImeTest, FocusBetweenFieldsKeepsTheMethodOpenAndElsewhereClosesIt) {
    GIME* first = Make("first");
    GIME* second = Make("second");
    // The first field made owns the input context and the second one shares it, which the owner
    // checks below rely on.
    EXPECT_TRUE(first->OwnsContext());
    EXPECT_FALSE(second->OwnsContext());
    EXPECT_TRUE(second->HasUnicodeComposition()) << "every field reads the input language";
    EXPECT_EQ(GIME::GetLiveCount(), 2);
    EXPECT_FALSE(first->IsIMEOpen()) << "closed when made";

    first->SetFocus();
    EXPECT_TRUE(first->IsIMEOpen());
    EXPECT_EQ(GIME::GetMessageTarget(), first->GetId());
    // Focus goes straight from one field to the other. The method stays open and only the message
    // target changes to the new field's id.
    second->SetFocus();
    EXPECT_TRUE(second->IsIMEOpen());
    EXPECT_EQ(GIME::GetMessageTarget(), second->GetId());

    auto* button = new (0, "test") GButton(mScreen);
    button->mStyle |= GS_TAB;
    button->mBounds = GRect(0, 0, 40, 20);
    button->Begin();
    first->SetFocus();
    // The button is not an input method field, so the focus moving there closes the method and
    // sets the target to 0.
    button->SetFocus();
    EXPECT_FALSE(first->IsIMEOpen());
    EXPECT_EQ(GIME::GetMessageTarget(), 0u);

    // Composition messages reach only the enabled field with the focus.
    Edit("한");
    EXPECT_EQ(Text16(first), u"");
    EXPECT_EQ(Text16(second), u"");

    // A field that did not make the context opens it all the same.
    second->SetFocus();
    EXPECT_TRUE(second->IsIMEOpen());
    // The very event that was ignored while the button had the focus is now taken, which shows
    // that the focus made the difference.
    Edit("한");
    Commit("한");
    EXPECT_EQ(Text16(second), u"한");
    button->SetFocus();
    EXPECT_FALSE(second->IsIMEOpen());
}

TEST_F(ImeTest, SelectingAllCancelsTheCompositionAndDropsQueuedCharacters) {
    GIME* ime = Make("ime", ETS_MULTISELECT);
    ime->SetFocus();
    ime->SetText(GUIStr("ab"));
    ime->SetCaretPos(2, 1);
    Pump();
    Edit("하");
    ASSERT_EQ(ime->GetComposedChar(), uint32_t(u'하'));

    // Static because the hook below is a plain function pointer: its lambda cannot capture a local
    // variable but may use a static one. It is set to 0 separately, as a static keeps its value if
    // the test is run again in the same process.
    static int sCharsSeen;
    sCharsSeen = 0;
    ime->AddHook(GEVENT_CHAR, [](GUI*, int, GParam, GParam) -> GResult {
        ++sCharsSeen;
        return 0;
    });
    ime->SelectAll();
    // Posted after SelectAll and dropped all the same, so the dropping takes effect later than
    // SelectAll itself, while the queues are being worked off.
    ime->PostEvent(GEVENT_CHAR, 'x', 0);
    Pump();
    EXPECT_EQ(sCharsSeen, 0) << "the queued character was dropped";
    EXPECT_EQ(ime->GetComposedChar(), 0u);
    EXPECT_FALSE(ime->IsComposing()) << "the window layer ended the composition";
    // Cancelling ends the composition but leaves the syllable as ordinary text. The selection runs
    // from the anchor at 0 to the caret at 3 and so includes it.
    EXPECT_EQ(Text16(ime), u"ab하");
    EXPECT_EQ(ime->GetCaretPos(), 3);
    EXPECT_EQ(ime->GetAnchorPos(), 0);
    // The system's method starts afresh: the next syllable is a new one.
    Edit("ㄱ");
    // The new letter replaces the whole selection, as typing over it would, and does not continue
    // the "하" that was being composed.
    EXPECT_EQ(Text16(ime), u"ㄱ");
}

TEST_F(ImeTest, NotificationsAndLanguageChanges) {
    GIME* ime = Make();
    ime->SetFocus();
    Pump();
    struct Row {
        const char* name;
        int event;
        GParam a, b;
        bool composingAfter;
    };
    // Only the two status window notices end a composition. The other rows have to leave it
    // running, and the open-status row holds for a method that is open, as the focus has made it
    // here.
    const Row rows[] = {
        {"status window closed", IMEEVENT_NOTIFY, IMN_CLOSESTATUSWINDOW, 0, false},
        {"status window opened", IMEEVENT_NOTIFY, IMN_OPENSTATUSWINDOW, 0, false},
        {"conversion mode read only", IMEEVENT_NOTIFY, IMN_SETCONVERSIONMODE, 0, true},
        {"open status while open", IMEEVENT_NOTIFY, IMN_SETOPENSTATUS, 0, true},
        {"selection is none of ours", IMEEVENT_SELECT, 1, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ime->SendEvent(IMEEVENT_STARTCOMPOSITION, 0, 0);
        // Puts a form into the field so that there is a composition to lose. SendEvent acts at
        // once, so no pumping is needed between these steps.
        ime->SendEvent(IMEEVENT_COMPOSITION, u'하', GCS_COMPSTR | CS_NOMOVECARET);
        ASSERT_TRUE(ime->IsComposing());
        ime->SendEvent(r.event, r.a, r.b);
        EXPECT_EQ(ime->IsComposing(), r.composingAfter);
        // Sent after every row, also where the notice has already ended the composition, so each
        // row starts from the same state.
        ime->SendEvent(IMEEVENT_ENDCOMPOSITION, 0, 0);
    }
    // The low word of the layout handle is the language: 0x0409 is US English with code page 1252,
    // and 0x0412 is Korean with 949. The request event below changes the language just as the
    // change event does.
    ime->SendEvent(IMEEVENT_LANGCHANGE, 0, 0x04090409);
    EXPECT_EQ(ime->GetLanguage(), LANG_ENGLISH_US);
    EXPECT_EQ(ime->GetCodePage(), 1252u);
    ime->SendEvent(IMEEVENT_LANGCHANGEREQUEST, 0, 0x04120412);
    EXPECT_EQ(ime->GetLanguage(), LANG_KOREAN);
    EXPECT_EQ(ime->GetCodePage(), 949u);
    EXPECT_TRUE(ime->HasUnicodeComposition());
}

TEST_F(ImeTest, EightBitCompositionsGoThroughTheCodePage) {
    GIME* ime = Make();
    ime->SetFocus();
    Pump();
    // Switches the field to reading composition values as bytes of its code page and not as
    // UTF-16. It is set by hand because the fields here otherwise start with Unicode.
    ime->mUnicodeComposition = false;
    struct Row {
        uint32_t page;
        GParam bytes;
        const char16_t* expected;
    };
    const Row rows[] = {
        {1252, 0xE9, u"\u00E9"},
        {949, 0xD1C7, u""},  // a double-byte character without a table: ignored
    };
    for (const Row& r : rows) {
        // Emptied for each row, so that the ignored character of the second row is seen as an
        // empty text and not as the first row's result.
        ime->SetText(GUIStr(""));
        ime->SetCaretPos(0, 1);
        // Set directly, without a language event, so that only the conversion is tested. In page
        // 1252 the byte 0xE9 is U+00E9, the same number.
        ime->mCodePage = r.page;
        ime->SendEvent(IMEEVENT_STARTCOMPOSITION, 0, 0);
        ime->SendEvent(IMEEVENT_COMPOSITION, r.bytes, GCS_RESULTSTR);
        ime->SendEvent(IMEEVENT_ENDCOMPOSITION, 0, 0);
        EXPECT_EQ(Text16(ime), r.expected);
    }
}

TEST_F(ImeTest, DisabledFieldLetsGoOfTheContextUntilEnabled) {
    GIME* ime = Make();
    ime->SetFocus();
    Pump();
    // Kept to compare after enabling: the window must get this same context back and not a new
    // one.
    const HIMC context = ImmGetContext(mWindow);
    ASSERT_NE(context, 0u);
    ime->Disable();
    EXPECT_TRUE(ime->IsDisabled());
    EXPECT_EQ(ImmGetContext(mWindow), 0u);
    // With the context detached the editing event has no effect on the field. The commit still
    // arrives, but by the ordinary character path and without a composition.
    Edit("한");
    Commit("한");
    EXPECT_EQ(Text16(ime), u"한") << "committed text only, as typed characters";
    EXPECT_FALSE(ime->IsComposing());
    ime->Enable();
    EXPECT_FALSE(ime->IsDisabled());
    EXPECT_EQ(ImmGetContext(mWindow), context);
}

TEST_F(ImeTest, TheLastFieldGoneTakesTheHookAndContextAway) {
    GIME* first = Make("first");
    GIME* second = Make("second");
    EXPECT_NE(GIME::GetHook(), 0u);
    EXPECT_NE(ImmGetContext(mWindow), 0u);
    // Hook and context are shared, so they have to outlast the first destruction. The field that
    // made the context is kept for last; the count of live fields decides when both go.
    GUI_DestroyWidget(second);
    EXPECT_NE(GIME::GetHook(), 0u);
    EXPECT_NE(ImmGetContext(mWindow), 0u);
    GUI_DestroyWidget(first);
    EXPECT_EQ(GIME::GetHook(), 0u);
    EXPECT_EQ(ImmGetContext(mWindow), 0u);
    EXPECT_EQ(GIME::GetLiveCount(), 0);
}

// The widget stands at (100, 100) and the caret at (24, 4) inside it, which gives (124, 104) on
// the screen. The composed syllable is the 8-pixel cell before that, so its highlight starts at
// 116. The caret is two vertical lines side by side, at 124 and 125.
TEST_F(ImeTest, ComposedSyllableIsDrawnHighlightedBeforeTheCaret) {
    GIME* ime = Make();
    ime->SetFocus();
    ime->SetText(GUIStr("ab"));
    ime->SetCaretPos(2, 1);
    Pump();
    Edit("하");
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        // With 0x10000 in mZOrder the caret and highlight are as tall as the font, 16; with 0 they
        // take the height of the field, 24.
        ime->mZOrder = big ? 0x10000 : 0;
        driver->calls.clear();
        driver->caretHidden = 0;
        // Makes the caret's point relative to the field. Every push needs its pop, or the next
        // round would start with an offset.
        driver->PushWidgetRect(GRect(100, 100, 200, 24));
        ime->DrawCaret(driver, GPoint(24, 4));
        driver->PopWidgetRect();
        const int height = big ? 16 : 24;
        // Fatal on purpose, since the checks below index the calls directly.
        ASSERT_EQ(driver->calls.size(), 3u);
        EXPECT_EQ(driver->calls[0].op, "DrawRect");
        EXPECT_EQ(driver->calls[0].mode, 1);
        EXPECT_EQ(driver->calls[0].rect, GRect(116, 104, 8, height));
        EXPECT_EQ(driver->calls[0].colors[0], driver->GetColor(CLRS_HILITE).mColor);
        for (int i = 1; i <= 2; ++i) {
            EXPECT_EQ(driver->calls[size_t(i)].op, "DrawLine");
            EXPECT_EQ(driver->calls[size_t(i)].points[0], GPoint(124 + i - 1, 104));
            EXPECT_EQ(driver->calls[size_t(i)].points[1], GPoint(124 + i - 1, 104 + height));
        }
    }
    // Blinked off: only the highlight.
    driver->calls.clear();
    // The highlight belongs to the composition and not to the blinking, so it stays while the two
    // caret lines go. No widget rectangle is pushed this time, as only the kind of call is looked
    // at.
    driver->caretHidden = 1;
    ime->DrawCaret(driver, GPoint(24, 4));
    ASSERT_EQ(driver->calls.size(), 1u);
    EXPECT_EQ(driver->calls[0].op, "DrawRect");
}

TEST_F(ImeTest, ComposedTextIsNeverLogged) {
    // Every channel on, the debugger and the console caught.
    bool wasOn[PRINTCH_MATH + 1];
    // The end is included, which is why the array has one element more than the last channel's
    // number. Every channel is switched on so that a line on a disabled one cannot go unnoticed.
    for (int ch = PRINTCH_NIXA; ch <= PRINTCH_MATH; ++ch) {
        wasOn[ch] = PRINT_ischannelenabled(ch);
        PRINT_enablechannel(ch, true);
    }
    {
        // The captures live only in this block, so they are gone before the channels are put back.
        testsupport::DeviceCapture debugger(PRINTDEV_DEBUGGER);
        testsupport::DeviceCapture console(PRINTDEV_CONSOLE);
        GIME* ime = Make();
        ime->SetFocus();
        Pump();
        Edit("한");
        Commit("한");
        Edit("글");
        Commit("글");
        EXPECT_EQ(Text16(ime), u"한글");
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty capture.
        EXPECT_TRUE(debugger.empty()) << debugger.front();
        EXPECT_TRUE(console.empty()) << console.front();
    }
    for (int ch = PRINTCH_NIXA; ch <= PRINTCH_MATH; ++ch) PRINT_enablechannel(ch, wasOn[ch]);
}

TEST_F(ImeTest, ClassesAnswerForTheirOwnNamesAndTheirBases) {
    GIME* ime = Make();
    auto* list = new (0, "test") GIMECandidateList(mScreen);
    auto* screen = Root(new GIMEDebugScreen());
    const std::vector<std::pair<GUI*, std::vector<const char*>>> rows = {
        {ime, {"GIME", "GEditText", "GText", "GWidget", "GUI"}},
        {list, {"GIMECandidateList", "GListBox", "GWidget", "GUI"}},
        {screen, {"GIMEDebugScreen", "GInterface", "GUI"}},
    };
    for (const auto& [w, names] : rows)
        for (const char* n : names) EXPECT_TRUE(w->IsKindOf(n)) << w->GetClassName() << " " << n;
    // Sharing the start of its name does not make the list a kind of the field.
    EXPECT_FALSE(list->IsKindOf("GIME"));
    // A registered factory is what lets a layout create the class from its name alone.
    for (const char* n : {"GIME", "GIMECandidateList", "GIMEDebugScreen"}) EXPECT_NE(GUI_FindClassFactory(n), nullptr);
}

// Adds the test screen with its field, buttons and list built by hand, without a layout. No
// handlers are bound to the buttons, so tests call the registered functions directly through
// Press.
class ImeScreenTest : public ImeTest {
protected:
    void SetUp() override {
        ImeTest::SetUp();
        if (HasFatalFailure()) return;
        mDebug = Root(new GIMEDebugScreen());
        mDebug->mBounds = GRect(0, 0, 640, 480);
        mIme = new (0, "test") GIME(mDebug);
        mIme->mName = "<IME>";
        mIme->mFont = mFont;
        mIme->mBounds = GRect(20, 20, 200, 24);
        for (const char* name : {"<EnableToggle>", "<ActivateToggle>", "<Dump>", "<English>", "<Populate>"}) {
            auto* b = new (0, "test") GButton(mDebug);
            b->mName = name;
            b->mBounds = GRect(20, 60, 80, 20);
        }
        mList = new (0, "test") GIMECandidateList(mDebug);
        mList->mName = "<IMECandidates>";
        mList->mBounds = GRect(300, 20, 100, 100);
        // Comes last, because on Begin the screen looks for the field named "<IME>" and labels the
        // buttons, and they have to exist with their names by then.
        mDebug->Begin();
    }
    // Runs the handler with the named button as its sender, as a press would. A handler that is
    // not registered fails here and gives 0, which also fails callers that expect 1.
    GResult Press(const char* handler, const char* button) {
        GHookFunction f = NamedHandler(handler);
        EXPECT_NE(f, nullptr) << handler;
        return f ? f(mDebug->FindChild(button), BEVENT_PRESSED, 0, 0) : 0;
    }
    std::string Label(const char* child) { return RecordingDriver::Narrow(mDebug->FindChild(child)->GetText()); }

    GIMEDebugScreen* mDebug = nullptr;
    GIME* mIme = nullptr;
    GIMECandidateList* mList = nullptr;
};

TEST_F(ImeScreenTest, BeginLabelsTheTogglesAfterSwitchingToEnglish) {
    EXPECT_EQ(mDebug->mIME, mIme);
    // The label names what the next press will do and not the present state: the field is enabled,
    // so the button offers "Disable".
    EXPECT_EQ(Label("<EnableToggle>"), "Disable");
    EXPECT_EQ(Label("<ActivateToggle>"), "Activate");
}

TEST_F(ImeScreenTest, ToggleButtonsSwitchAndRelabel) {
    struct Row {
        const char* handler;
        const char* button;
        const char* label;
        bool disabled;
        bool open;
    };
    // Each row starts from the state the previous one left, so their order matters. The fourth row
    // closes the method without changing the label, which still says "Deactivate". The next press
    // then opens the method, which shows that the toggle goes by the method's real state and not
    // by its label. The last row changes nothing.
    const Row rows[] = {
        {"G_EnableIMEToggle", "<EnableToggle>", "Enable", true, false},
        {"G_EnableIMEToggle", "<EnableToggle>", "Disable", false, false},
        {"G_ActivateIMEToggle", "<ActivateToggle>", "Deactivate", false, true},
        {"G_EnglishHanjaIMEToggle", "<ActivateToggle>", "Deactivate", false, false},
        {"G_ActivateIMEToggle", "<ActivateToggle>", "Deactivate", false, true},
        {"G_ActivateIMEToggle", "<ActivateToggle>", "Activate", false, false},
        {"G_DumpDebugInfo", "<ActivateToggle>", "Activate", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.handler);
        EXPECT_EQ(Press(r.handler, r.button), 1);
        EXPECT_EQ(Label(r.button), r.label);
        EXPECT_EQ(mIme->IsDisabled(), r.disabled);
        EXPECT_EQ(mIme->IsIMEOpen(), r.open);
    }
}

TEST_F(ImeScreenTest, CandidatesAreFetchedIntoTheListAndOneIsChosen) {
    mIme->SetFocus();
    Pump();
    Edit("한");
    EXPECT_EQ(Press("G_PopulateCandidates", "<Populate>"), 1);
    EXPECT_EQ(mIme->mCandidateList, mList->GetId());
    EXPECT_EQ(mList->mWindow, mWindow);
    EXPECT_TRUE(mList->mUnicode);
    // The only candidate is the syllable being composed. It is kept apart from the list's rows,
    // whose number stays 0.
    EXPECT_EQ(mList->GetCandidates(), std::vector<std::u16string>{u"한"});
    EXPECT_EQ(mList->GetRowCount(), 0) << "the rows are not changed";
    // Choosing a candidate reaches the field as an ordinary commit that replaces the composed
    // syllable.
    Commit("韓");
    EXPECT_EQ(Text16(mIme), u"韓");
    // Nothing composed now: the list keeps what it had.
    EXPECT_EQ(Press("G_PopulateCandidates", "<Populate>"), 1);
    EXPECT_EQ(mList->GetCandidates(), std::vector<std::u16string>{u"한"});
}

TEST_F(ImeScreenTest, HandlersDoNothingWithoutTheField) {
    // A button on a screen without "<IME>".
    Probe* other = Screen("other");
    auto* b = new (0, "test") GButton(other);
    b->Begin();
    for (const char* h : {"G_EnableIMEToggle", "G_ActivateIMEToggle", "G_DumpDebugInfo", "G_EnglishHanjaIMEToggle",
                          "G_PopulateCandidates"}) {
        GHookFunction f = NamedHandler(h);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f(b, BEVENT_PRESSED, 0, 0), 1);
    }
    EXPECT_FALSE(mIme->IsDisabled());
    EXPECT_EQ(mIme->mCandidateList, 0u);
}

}  // namespace

namespace {

TEST_F(ImeTest, TheTestScreenLayoutBindsItsButtons) {
    // Built from its layout by name, so the base fixture is used here and not the one that
    // assembles the screen by hand.
    GUI* made = Keep(GUI_CreateInterface("ImeDebug", "GIMEDebugScreen"));
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsKindOf("GIMEDebugScreen"));
    auto* screen = static_cast<GIMEDebugScreen*>(made);
    ASSERT_NE(screen->mIME, nullptr);
    ASSERT_NE(screen->FindChild("<IMECandidates>"), nullptr);
    EXPECT_TRUE(screen->FindChild("<IMECandidates>")->IsKindOf("GIMECandidateList"));
    auto label = [&](const char* name) { return RecordingDriver::Narrow(screen->FindChild(name)->GetText()); };
    EXPECT_EQ(label("<EnableToggle>"), "Disable");
    EXPECT_EQ(label("<ActivateToggle>"), "Activate");
    // Sent to the button itself and not to a handler function, so it works only if the layout has
    // bound the right handler.
    screen->FindChild("<EnableToggle>")->SendEvent(BEVENT_PRESSED, 0, 0);
    EXPECT_EQ(label("<EnableToggle>"), "Enable");
    EXPECT_TRUE(screen->mIME->IsDisabled());
    // Enables the field again before the method is activated, since a disabled field has let go of
    // the context.
    screen->FindChild("<EnableToggle>")->SendEvent(BEVENT_PRESSED, 0, 0);
    screen->FindChild("<ActivateToggle>")->SendEvent(BEVENT_PRESSED, 0, 0);
    EXPECT_EQ(label("<ActivateToggle>"), "Deactivate");
    EXPECT_TRUE(screen->mIME->IsIMEOpen());
    // Typed into through the message stream once it has the focus.
    screen->mIME->SetFocus();
    Pump();
    Edit("한");
    Commit("한");
    EXPECT_EQ(Text16(screen->mIME), u"한");
}

}  // namespace
