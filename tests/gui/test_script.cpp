// GScript: the text format, variables, triggering, the step rule, the modal
// run, every one of the 39 commands, and scripts from untrusted layout text
// ending with a report instead of hanging.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gui/GInputDevice.h"
#include "gui/GManager.h"
#include "gui/GPropertyStore.h"
#include "gui/GResource.h"
#include "gui/GScript.h"
#include "gui/GStringCache.h"
#include "tests/support/TempDir.h"
#include "widgets/WidgetFixture.h"

namespace {

// Narrows a toolkit string so gtest can compare and print it. Each code is cut down to one char,
// which is lossless just for the plain ASCII text these tests use.
std::string S(const GUIStr& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(char(s.GetAt(i)));
    return out;
}

GResult TestHook(GUI*, int, GParam, GParam) { return 0; }
// Ties the name ScriptTestHook to TestHook for Probe widgets and for GEVENT_CHAR alone. The two
// SetHook cases depend on that: hooking by this name works for GEVENT_CHAR and must leave
// GEVENT_KEYUP unhooked.
GHookEntry sTestHook(&Probe::StaticClassName, &TestHook, "ScriptTestHook", GEVENT_CHAR, "GEVENT_CHAR");

// Gives each test two sibling widgets under root, panel and other, plus a scratch folder as the
// toolkit's data path. A script acts on its parent unless it is retargeted, so the tests read
// results off panel or other. Most tests skip the idle loop and step a script by hand: Start runs
// the first step, and Run(n) makes a further one with n elapsed ticks.
class Scripts : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The slash is added here because the data path has to end in its separator for bare names
        // such as "intro.txt" to be found in the folder.
        GUI_SetDataPath((mScratch.path() + "/").c_str());
        panel = new Probe(root, "panel");
        panel->mBounds = GRect(10, 10, 200, 100);
        other = new Probe(root, "other");
        panel->Begin();
        other->Begin();
        Forget();
    }
    void TearDown() override {
        // The path is cleared and the toolkit is shut down before the folder is removed, so
        // nothing still refers to the scratch files when remove() is checked.
        GUI_SetDataPath(nullptr);
        WidgetTest::TearDown();
        EXPECT_TRUE(mScratch.remove());
    }
    // Builds a script under parent, or under panel when none is given, and parses the text without
    // calling Begin or Start. Nothing has run when it returns. The uid is what TriggerScript and
    // EndScript find a script by, and what the loop reports quote.
    GScript* Make(const char* text, GUI* parent = nullptr, const char* uid = "") {
        auto* s = new GScript(parent ? parent : panel);
        s->mUID = uid;
        s->Parse(text);
        return s;
    }
    // "Name(a|b)" per statement, "?" for a statement that is not a command.
    static std::vector<std::string> Statements(const GScript* s) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < s->GetStatementCount(); ++i) {
            const GScriptCommand* c = s->GetStatement(i);
            if (!c->mEntry) {
                out.push_back("?");
                continue;
            }
            std::string line = std::string(c->mEntry->mName) + "(";
            for (uint32_t a = 0; a < c->GetArgCount(); ++a) line += (a ? "|" : "") + S(c->GetArg(a, nullptr));
            out.push_back(line + ")");
        }
        return out;
    }
    // ASSERT_TRUE in a helper returns from the helper alone. A failed write marks the test as
    // failed, but the calling test still runs on.
    void Write(const std::string& name, const std::string& text) { ASSERT_TRUE(mScratch.write(name, text)); }

    testsupport::TempDir mScratch{"qrz_script"};
    Probe* panel = nullptr;
    Probe* other = nullptr;
};

// ---------------------------------------------------------------- text format

TEST_F(Scripts, TextIsCutIntoStatementsAndArguments) {
    // The cases fix the rules of the format. Statements end at a semicolon, and blank ones vanish.
    // A comment also runs to the semicolon, not to the line end, so "// note\r\nShow();\r\nHide()"
    // loses its Show(). Empty arguments are dropped, which turns "100, , 50" into two arguments.
    // An argument list that is never closed yields no arguments, and text after the closing
    // bracket is ignored.
    struct Case {
        const char* text;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"SetPos( 10, 20 ); Wait( 0.5 ); Show()", {"SetPos(10|20)", "Wait(0.5)", "Show()"}},
        {";;  Show() ;;\r\n", {"Show()"}},
        {"Show() // note; Hide()", {"Show()", "Hide()"}},
        {"// note\r\nShow();\r\nHide()", {"Hide()"}},
        {"SetSize( 100, , 50 )", {"SetSize(100|50)"}},
        {"Set( x, )", {"Set(x)"}},
        {"Restart", {"?"}},
        {"Show(); Bogus( 1, 2 ); Hide()", {"Show()", "?", "Hide()"}},
        {"show()", {"?"}},
        {"( 1 )", {"?"}},
        {"SetText( \"a\" b ) trailing", {"SetText(\"a\" b)"}},
        {"SetPos( 1, 2", {"SetPos()"}},
        {"  ( SetLeft ) ( 7 ) )", {"?"}},
        {"SetLeft ) ( 7 ) )", {"SetLeft(7)"}},
        {"", {}},
        {"   \t\r\n", {}},
    };
    for (const Case& c : cases) {
        GScript* s = Make(c.text);
        EXPECT_EQ(Statements(s), c.statements) << c.text;
        GUI_DestroyWidget(s);
    }
    // The "?" cases leave parse reports behind. They are taken here without a check, since this
    // test is about the cut alone.
    mWarnings.take();
}

TEST_F(Scripts, CommandTableHoldsTheThirtyNineNamesNewestFirst) {
    std::vector<std::string> names;
    for (GScriptCommandEntry* e = GScript_GetCommandList(); e; e = e->mNext) {
        names.push_back(e->mName);
        EXPECT_EQ(e->mCrc, uint32_t(GCrc::FromString(e->mName)));
        // The lookup must return this very entry, not just one of the same name, so a duplicate
        // name anywhere in the list would fail here as well.
        EXPECT_EQ(GScript_FindCommand(e->mName), e);
    }
    ASSERT_EQ(names.size(), 39u);
    // New entries go to the head of the list, so the walk meets the last one registered first and
    // SetHook, the first one, at the end.
    EXPECT_EQ(names.front(), "UnSetGlobal");
    EXPECT_EQ(names.back(), "SetHook");
    EXPECT_EQ(GScript_FindCommand("sethook"), nullptr) << "names are case-sensitive";
}

// ---------------------------------------------------------------- steps

TEST_F(Scripts, CommentsEndAtTheSeparator) {
    GScript* a = Make("Show() // note; Hide()");
    // Each half first puts panel into the state opposite to the one that the final Hide() must
    // produce; otherwise a script that did nothing would pass.
    panel->Show(0);
    a->Start(0);
    EXPECT_FALSE(panel->IsVisible()) << "Show then Hide";
    EXPECT_EQ(a->GetStatementCount(), 2u);
    GScript* b = Make("// note\nShow();\nHide()");
    panel->Show(1);
    b->Start(0);
    EXPECT_FALSE(panel->IsVisible()) << "only the Hide ran";
    EXPECT_EQ(b->GetStatementCount(), 1u);
}

TEST_F(Scripts, UntimedStatementsRunInTheStartingCallAndFinish) {
    GScript* s = Make("SetLeft( 3 ); SetTop( 4 )");
    s->Start(0);
    EXPECT_EQ(panel->mBounds.x, 3);
    EXPECT_EQ(panel->mBounds.y, 4);
    EXPECT_TRUE(s->IsFinished());
    GScript* empty = Make("");
    empty->Start(0);
    EXPECT_TRUE(empty->IsFinished()) << "a script without statements finishes at once";
}

TEST_F(Scripts, TwoWaitsCompleteInOneLongStep) {
    // One second is 120 ticks, so each Wait( 1 ) needs 120. Both finish in the single Run(120)
    // because a step hands its full elapsed time to each statement it reaches; the first wait does
    // not use it up for the second.
    GScript* s = Make("Wait( 1 ); Wait( 1 ); SetLeft( 9 )");
    s->Start(0);
    EXPECT_TRUE(s->IsRunning());
    EXPECT_EQ(s->mCurrent, 0u);
    s->Run(120);
    EXPECT_EQ(panel->mBounds.x, 9);
    EXPECT_TRUE(s->IsFinished());
}

TEST_F(Scripts, IdleStepsAdvanceAStartedScript) {
    GScript* s = Make("Wait( 0.25 ); SetLeft( 5 )");
    // Run is not called by hand here. The script is begun like a live widget and the toolkit's
    // idle processing has to make its steps.
    s->Begin();
    s->Start(0);
    const int32_t period = GUI_GetIdlePeriod();
    ASSERT_GT(period, 0);
    // Wait( 0.25 ) lasts 30 ticks, so far fewer than 200 idle rounds are enough. The bound turns a
    // script that never advances into a failed check instead of a hang.
    for (int i = 0; i < 200 && !s->IsFinished(); ++i) Idle(uint32_t(period));
    EXPECT_TRUE(s->IsFinished());
    EXPECT_EQ(panel->mBounds.x, 5);
}

TEST_F(Scripts, AStatementThatIsNoCommandStopsTheScriptThere) {
    GScript* s = Make("SetLeft( 1 ); Restart; SetLeft( 2 )");
    EXPECT_FALSE(mWarnings.take().empty()) << "the parse says so";
    s->Start(0);
    EXPECT_EQ(panel->mBounds.x, 1);
    EXPECT_EQ(s->mRunState, uint32_t(GSCRIPT_STOPPED));
    // The position stays on the bad statement, index 1, and is not moved past it. The SetLeft( 2 )
    // behind it therefore never ran, which the x of 1 confirms.
    EXPECT_EQ(s->mCurrent, 1u);
}

TEST_F(Scripts, VariablesResolveLocalThenGlobalThenOwnText) {
    // The argument is looked up when the statement runs, not when it is parsed. That is why one
    // parsed script gives a different text on each Start as the variables change around it.
    GScript* s = Make("SetText( name )");
    s->Start(0);
    EXPECT_EQ(S(panel->mText), "name");
    GScript_SetGlobal("name", "global");
    s->Start(0);
    EXPECT_EQ(S(panel->mText), "global");
    s->SetLocal("name", "local");
    s->Start(0);
    EXPECT_EQ(S(panel->mText), "local");
    s->SetLocal("name", "");  // an empty value deletes it: the global shows through
    EXPECT_EQ(s->mLocals.GetCount(), 0u);
    s->Start(0);
    EXPECT_EQ(S(panel->mText), "global");

    // Set rules: names compare exactly; empty names and values do nothing.
    s->SetLocal("", "x");
    s->SetLocal("a", "1");
    s->SetLocal("A", "2");
    s->SetLocal("a", "3");
    // Five calls leave two entries: the empty name stored nothing, "a" and "A" are separate names,
    // and the second value for "a" replaced the first in place.
    EXPECT_EQ(s->mLocals.GetCount(), 2u);
    EXPECT_EQ(S(s->GetLocal("a")), "3");
    EXPECT_EQ(S(s->GetLocal(GUIStr(u"A"))), "2") << "narrow and wide names compare by code";
    EXPECT_EQ(S(s->GetLocal("b")), "");
}

TEST_F(Scripts, GlobalsAreSharedAndEmptiedAtShutdown) {
    // The two scripts have different parents and share nothing but the global list. A value set by
    // one and read by the other must have gone through that list.
    GScript* a = Make("SetGlobal( shared, on )");
    GScript* b = Make("SetText( shared )", other);
    a->Start(0);
    b->Start(0);
    EXPECT_EQ(S(other->mText), "on");
    // The toolkit heap is proved empty by the fixture's shutdown; the global
    // list must be gone by then.
}

// ---------------------------------------------------------------- events

TEST_F(Scripts, HostEventsDriveTheScript) {
    GScript* s = Make("Wait( 1 ); SetLeft( 8 )");
    EXPECT_EQ(s->SendEvent(SCREVENT_TRIGGER, 0, 0), 1);
    EXPECT_TRUE(s->IsRunning());
    EXPECT_EQ(s->SendEvent(SCREVENT_PAUSE, 1, 0), 1);
    EXPECT_EQ(s->mRunState, uint32_t(GSCRIPT_PAUSED));
    s->Run(200);
    // 200 ticks would be more than enough for the 120 of Wait( 1 ). The x is still 10, the value
    // SetUp gave panel, so the pause held the script back.
    EXPECT_EQ(panel->mBounds.x, 10) << "a paused script does not step";
    s->SendEvent(SCREVENT_PAUSE, 0, 0);
    EXPECT_TRUE(s->IsRunning());
    // Moves the script to statement 1, past the unfinished wait. That is why the Run(0) below can
    // complete the script without any time passing.
    EXPECT_EQ(s->SendEvent(SCREVENT_SETSP, 1, 0), 1);
    EXPECT_EQ(s->SendEvent(SCREVENT_GETSP, 0, 0), 1);
    EXPECT_EQ(s->SendEvent(SCREVENT_TARGET, other->mId, 0), 1);
    EXPECT_EQ(s->SendEvent(SCREVENT_GETTARGET, 0, 0), GResult(other->mId));
    s->Run(0);
    // SCREVENT_TARGET replaced the default target, so the SetLeft moves other and not panel.
    EXPECT_EQ(other->mBounds.x, 8);
    EXPECT_TRUE(s->IsFinished());

    EXPECT_EQ(s->SendEvent(SCREVENT_SETVARIABLE, reinterpret_cast<GParam>("v"), reinterpret_cast<GParam>("42")), 1);
    EXPECT_EQ(s->SendEvent(SCREVENT_SETVARIABLE, 0, reinterpret_cast<GParam>("42")), 0);
    // The result is a pointer to narrow text passed back as an event result, with 0 for an unknown
    // or null name. A variable holding wide text also answers 0, as the "wide" case below shows,
    // because a caller would read it as chars.
    const auto got = reinterpret_cast<const char*>(s->SendEvent(SCREVENT_GETVARIABLE, reinterpret_cast<GParam>("v"), 0));
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "42");
    EXPECT_EQ(s->SendEvent(SCREVENT_GETVARIABLE, reinterpret_cast<GParam>("w"), 0), 0);
    EXPECT_EQ(s->SendEvent(SCREVENT_GETVARIABLE, 0, 0), 0);
    s->SetLocal("wide", GUIStr(u"text"));
    EXPECT_EQ(s->SendEvent(SCREVENT_GETVARIABLE, reinterpret_cast<GParam>("wide"), 0), 0);
    EXPECT_EQ(s->SendEvent(SCREVENT_STOP, 0, 0), 1);
    EXPECT_EQ(s->mRunState, uint32_t(GSCRIPT_STOPPED));
}

TEST_F(Scripts, LoadAndExitTriggerByStyle) {
    GScript* onLoad = Make("SetText( loaded )");
    onLoad->mScriptStyle = SCS_TRIGGERONLOAD;
    GScript* quiet = Make("SetText( quiet )", other);
    onLoad->Begin();
    quiet->Begin();
    Dispatch();
    EXPECT_EQ(S(panel->mText), "loaded");
    EXPECT_EQ(S(other->mText), "") << "without the style nothing starts";

    GScript* onExit = Make("SetLeft( 77 )", other);
    onExit->mScriptStyle = SCS_TRIGGERONEXIT;
    onExit->Begin();
    Dispatch();
    // Every exit event carries the id of the widget that exits. With the script's own id it is
    // ignored; with the id of its parent, as in other->Exit below, it starts the script.
    onExit->SendEvent(GEVENT_EXIT, 1, onExit->mId);
    EXPECT_EQ(other->mBounds.x, 0) << "its own exit does not start it";
    other->Exit(1, other->mId);  // the parent passes its exit to its children
    EXPECT_EQ(other->mBounds.x, 77);
}

// An input device whose every poll moves the stepped clock on, so a modal
// run of a timed script sees time pass.
class TickingDevice : public GKeyboardDevice {
public:
    TickingDevice() : GKeyboardDevice(0) {}
    // Each poll adds 5 ticks. Without this the manual clock would stand still inside the modal
    // loop, where the test has no chance to move it, and a Wait would never end.
    int Read() override {
        ManualClock::Advance(5);
        ++polls;
        return 1;
    }
    int polls = 0;
};

TEST_F(Scripts, AModalRunHoldsTheCallerUntilTheScriptEnds) {
    auto* device = new TickingDevice;
    GUI_AddInputDevice(device);
    GScript* s = Make("SetLeft( 1 ); Wait( 0.5 ); SetLeft( 2 )");
    // With SCS_TRIGGERMODAL the Exit call below does not return until the script has finished, so
    // the checks after it need neither a Run nor a Dispatch.
    s->mScriptStyle = SCS_TRIGGERONEXIT | SCS_TRIGGERMODAL;
    s->Begin();
    Dispatch();
    panel->Exit(1, panel->mId);
    EXPECT_EQ(panel->mBounds.x, 2) << "the exit returned only after the script";
    EXPECT_TRUE(s->IsFinished());
    // Wait( 0.5 ) is 60 ticks and a poll adds 5, so the modal loop has to poll at least 12 times
    // before the wait can end.
    EXPECT_GE(device->polls, 60 / 5);
    EXPECT_FALSE(s->IsInModal());
    EXPECT_EQ(GUI_GetModalWidget(), nullptr);
}

// ---------------------------------------------------------------- untrusted text

TEST_F(Scripts, EndlessLoopsEndWithAReport) {
    // The two kinds of loop need different starts. TriggerScript( me ) restarts the script without
    // leaving the current step, so a plain Start would already hang. Goto and Restart give the
    // step up and just keep a modal run from ending. A wait of 0.05 is 6 ticks, or two polls of
    // the ticking device per turn.
    struct Case {
        const char* text;
        bool modal;
    };
    // Restarting itself with nothing that yields loops inside one step;
    // jumping back with a wait never ends a modal run.
    const Case cases[] = {
        {"SetLeft( 1 ); TriggerScript( me )", false},
        {"Set( a, 1 ); Set( b, 2 ); TriggerScript( me )", false},
        {"Wait( 0.05 ); Goto( 0 )", true},
        {"Wait( 0.05 ); Restart()", true},
    };
    auto* device = new TickingDevice;
    GUI_AddInputDevice(device);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The uid is "me" because the first two texts trigger themselves by that name. It is also
        // what the report is searched for, so that the author of a layout can tell which script
        // was stopped.
        GScript* s = Make(c.text, nullptr, "me");
        s->Begin();
        Dispatch();
        s->Start(c.modal ? 1 : 0);
        EXPECT_EQ(s->mRunState, uint32_t(GSCRIPT_STOPPED));
        const std::vector<std::string> said = mWarnings.take();
        // Exactly one report is allowed: a loop of many turns must not flood the log with one
        // message per turn.
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("\"me\""), std::string::npos) << said[0];
        GUI_DestroyWidget(s);
    }
}

TEST_F(Scripts, AJumpToAMissingLabelEndsTheScriptWithAReport) {
    // Goto takes a statement number, and neither a word nor a negative number is one. Both stop
    // the script with a report, unlike Goto( 99 ) in the command cases, which goes past the end
    // and finishes quietly.
    for (const char* text : {"SetLeft( 1 ); Goto( start ); SetLeft( 2 )", "SetLeft( 1 ); Goto( -1 ); SetLeft( 2 )"}) {
        SCOPED_TRACE(text);
        panel->mBounds.x = 0;
        GScript* s = Make(text);
        s->Start(0);
        // The further step checks that the stopped script stays stopped and does not go on to
        // SetLeft( 2 ).
        s->Run(1);
        EXPECT_EQ(s->mRunState, uint32_t(GSCRIPT_STOPPED));
        EXPECT_EQ(panel->mBounds.x, 1);
        EXPECT_EQ(mWarnings.take().size(), 1u);
        GUI_DestroyWidget(s);
    }
}

TEST_F(Scripts, PropertiesLoadTheScriptFileAndWriteBack) {
    // No semicolon follows the comment, so it swallows the Show() on the next line too, and the
    // file parses to a single statement.
    Write("intro.txt", "SetText( hi );\r\n// later\r\nShow()");
    Write("screen.gui",
          "[intro.GScript]\r\nGScript.mUID=intro\r\nGScript.mScript=intro.txt\r\n"
          "GScript.mScriptStyle=SCS_TRIGGERONLOAD|SCS_TRIGGERMODAL\r\n"
          "[lost.GScript]\r\nGScript.mScript=missing.txt\r\n");
    {
        GPropertyStore store{GUIStr("screen.gui")};
        auto* s = new GScript(panel);
        ASSERT_NE(store.SelectSection("intro.GScript"), nullptr);
        // Reading the properties must do four things: take over the uid, turn the flag names into
        // style bits, load and parse the named file, and make the script findable by uid and
        // through its parent.
        s->ReadProperties(&store);
        EXPECT_EQ(S(s->mUID), "intro");
        EXPECT_EQ(s->mScriptStyle, uint32_t(SCS_TRIGGERONLOAD | SCS_TRIGGERMODAL));
        EXPECT_EQ(Statements(s), (std::vector<std::string>{"SetText(hi)"}));
        EXPECT_EQ(GScript::FindByUID("intro"), s);
        EXPECT_EQ(GScript_FindChildScript(panel), s);

        auto* lost = new GScript(panel);
        ASSERT_NE(store.SelectSection("lost.GScript"), nullptr);
        lost->ReadProperties(&store);
        EXPECT_EQ(lost->GetStatementCount(), 0u);
        EXPECT_EQ(mWarnings.take().size(), 1u) << "the missing file is said";
        // A missing file leaves a script without statements. Starting it is harmless: it finishes
        // at once, just as a script with empty text does.
        lost->Start(0);
        EXPECT_TRUE(lost->IsFinished());

        GPropertyStore out{GUIStr("out.gui")};
        out.SelectSection("copy.GScript");
        // What is written back is the name of the script file, not the text loaded from it, so
        // saving a layout keeps the reference to intro.txt.
        s->WriteProperties(&out);
        std::string text;
        GUIStr value;
        out.ReadString("GScript.mScript", value, GUI_EmptyStr());
        EXPECT_EQ(S(value), "intro.txt");
        uint32_t style = 0;
        out.ReadFlags("GScript.mScriptStyle", style, gScriptStyleFlags, 0);
        EXPECT_EQ(style, s->mScriptStyle);
    }
    EXPECT_TRUE(panel->IsKindOf("GUI"));
    GUI* made = GUI_CreateClass("GScript", panel);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf("GScript"));
    // A script made by class name must already carry GS_DISABLE and GS_HIDE and lack GS_TAB, with
    // no properties read.
    EXPECT_NE(made->mStyle & GS_DISABLE, 0u);
    EXPECT_NE(made->mStyle & GS_HIDE, 0u);
    EXPECT_EQ(made->mStyle & GS_TAB, 0u);
}

// ---------------------------------------------------------------- the commands

struct CommandCase {
    // One script run against a fresh target. The text is started, stepped once per entry of steps,
    // and then handed to check, which receives the script too and can step it further to look at
    // later moments.
    const char* text;
    std::vector<int32_t> steps;  // elapsed ticks of the steps after the start
    std::function<void(Probe* target, GScript* script, Probe* sibling)> check;
};

TEST_F(Scripts, EveryCommandDoesWhatItSays) {
    driver->DefineShape("[cars] red", 8, 8);
    driver->DefineAnim("flag", {"[cars] red"}, 8, 8);
    Write("made.gui", "[pic.GWidget]\r\nGUI.mBounds=[1, 2] 3, 4\r\n");
    // Gives the recorded messages of one event as lines of target, event and two values. Check
    // functions hold it by reference, which is fine as they run inside this test, while the lambda
    // still exists.
    auto journal = [](int event) {
        std::vector<std::string> lines;
        for (const std::string& l : harness::JournalOf({event})) lines.push_back(l);
        return lines;
    };
    const CommandCase cases[] = {
        {"SetHook( GEVENT_CHAR, ScriptTestHook )", {},
         [](Probe* t, GScript*, Probe*) { EXPECT_TRUE(t->IsHookedTo(GEVENT_CHAR, &TestHook)); }},
        {"SetHook( GEVENT_KEYUP, ScriptTestHook )", {},
         [](Probe* t, GScript*, Probe*) { EXPECT_FALSE(t->IsHookedTo(GEVENT_KEYUP, &TestHook)); }},
        {"SetText( hello )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(S(t->mText), "hello"); }},
        {"SetUserData( -42x )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mUserData, uint32_t(-42)); }},
        {"SetColor( 80ff0010 )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mColor, 0x80FF0010u); }},
        {"SetColor( zz )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mColor, 0xFFFFFFFFu); }},
        {"Fade( FF000000, FFFFFFFF, 1 )", {60},
         [](Probe* t, GScript* s, Probe*) {
             EXPECT_EQ(t->mColor, 0xFF808080u) << "127.5 rounds to the even 128";
             EXPECT_TRUE(s->IsRunning());
             s->Run(60);
             EXPECT_EQ(t->mColor, 0xFFFFFFFFu);
             EXPECT_TRUE(s->IsFinished());
         }},
        {"Fade( nope, 00000000, 0 )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mColor, 0u); }},
        {"Create( made.gui, pic, GWidget ); Create( made.gui, pic, GWidget )", {},
         [](Probe* t, GScript*, Probe*) {
             GUI* pic = t->FindChild("pic");
             ASSERT_NE(pic, nullptr);
             EXPECT_EQ(pic->mBounds, GRect(1, 2, 3, 4));
             EXPECT_EQ(t->GetChildCount(), 3u) << "the script, the inner probe and one made child";
         }},
        {"SetInstanceName( renamed )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(S(t->mName), "renamed"); }},
        {"SetInstanceName( sibling )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(S(t->mName), "target"); }},
        {"SetPos( 5, -6 )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(5, -6, 20, 10)); }},
        {"SetSize( 100, , 50 )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(0, 0, 100, 50)); }},
        {"SetSize( -1, 50 )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(0, 0, 20, 10)); }},
        {"Move( 0, 0, 100, 0, 1 ); SetTop( 3 )", {30},
         [](Probe* t, GScript* s, Probe*) {
             // The statement keeps its own elapsed time in mProgress. Four steps of 30 ticks make
             // up the 120 of the one-second move. On reaching its end the statement puts mProgress
             // back to 0, so a later run of the same statement begins anew.
             GScriptCommand* move = s->GetStatement(0);
             EXPECT_EQ(t->mBounds.x, 25);
             s->Run(30);
             EXPECT_EQ(t->mBounds.x, 50);
             s->Run(30);
             EXPECT_EQ(t->mBounds.x, 75);
             EXPECT_EQ(t->mBounds.y, 0);
             s->Run(30);
             EXPECT_EQ(t->mBounds.x, 100);
             EXPECT_EQ(t->mBounds.y, 3) << "the fourth step goes on";
             EXPECT_EQ(move->mProgress, 0);
         }},
        {"Grow( 0, 0, 100, 50, 1 )", {60}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(0, 0, 50, 25)); }},
        // Ends anywhere in the int range: halfway is the middle, the end the end exactly.
        {"Move( -2147483648, 2147483647, 2147483647, -2147483648, 1 )", {60},
         [](Probe* t, GScript* s, Probe*) {
             // Halfway between -2147483648 and 2147483647 is -0.5. The distance is 4294967295,
             // more than an int can hold, so the difference between the ends must not be taken in
             // 32 bits.
             EXPECT_EQ(t->mBounds, GRect(0, 0, 20, 10)) << "-0.5 and 0.5 round to the even 0";
             s->Run(60);
             EXPECT_EQ(t->mBounds, GRect(INT32_MAX, INT32_MIN, 20, 10));
         }},
        {"Grow( 2147483647, -2147483648, -2147483648, 2147483647, 1 ); Move( 0, 0, 16777217, -16777217, 1 )",
         {30},
         [](Probe* t, GScript* s, Probe*) {
             // A quarter of the way: 2147483647 - 0.25 * 4294967295 = 1073741823.25, which rounds
             // to 1073741823. The height mirrors it at -1073741824.25.
             EXPECT_EQ(t->mBounds, GRect(0, 0, 1073741823, -1073741824));
             s->Run(90);
             EXPECT_EQ(t->mBounds.width, INT32_MIN);
             EXPECT_EQ(t->mBounds.height, INT32_MAX);
             s->Run(120);
             // 16777217 is 2^24 + 1, the first whole number a float cannot hold. Interpolation in
             // float would end on 16777216 instead of the exact end value.
             EXPECT_EQ(t->mBounds.GetTopLeft(), GPoint(16777217, -16777217)) << "not the nearest float";
         }},
        {"MoveGrow( -2147483648, 2147483647, 0, 0, 2147483647, -2147483648, 2147483647, -2147483648, 1 )", {120},
         [](Probe* t, GScript*, Probe*) {
             EXPECT_EQ(t->mBounds, GRect(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN));
         }},
        {"MoveGrow( 0, 0, 0, 0, 100, 100, 100, 100, 1 )", {30},
         [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(25, 25, 25, 25)); }},
        {"MoveGrow( 0, 0, 0, 0, 100, 100, 100, 100 )", {30},
         [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(0, 0, 20, 10)); }},
        {"SetWidth( -5 )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds.width, 20); }},
        {"SetWidth( 7 ); SetHeight( 9 )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(0, 0, 7, 9)); }},
        {"SetLeft( 3 ); SetTop( 4 )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(3, 4, 20, 10)); }},
        {"SetImage( cars, red )", {},
         [&journal](Probe*, GScript*, Probe*) { EXPECT_EQ(journal(IEVENT_SETBITMAP).size(), 1u); }},
        {"SetImage( flag )", {}, [&journal](Probe*, GScript*, Probe*) { EXPECT_EQ(journal(IEVENT_SETANIM).size(), 1u); }},
        {"SetFPS( 12.5 )", {},
         [&journal](Probe*, GScript*, Probe*) {
             // The rate travels as 16.16 fixed point: 12.5 * 65536 = 819200. SetTransform uses the
             // same scale, so -1.5 becomes -98304, which the journal shows as an unsigned number.
             EXPECT_EQ(journal(IEVENT_SETFPS), (std::vector<std::string>{"target IEVENT_SETFPS 819200 0"}));
         }},
        {"SetTransform( -1.5 )", {},
         [&journal](Probe*, GScript*, Probe*) {
             EXPECT_EQ(journal(IEVENT_SETTRANSFORM),
                       (std::vector<std::string>{"target IEVENT_SETTRANSFORM " + std::to_string(uint32_t(-98304)) + " 2"}));
         }},
        {"Transform( 0, 1, 1 )", {60, 60},
         [&journal](Probe*, GScript* s, Probe*) {
             // Three messages for two steps: the start itself already sends the first value, 0.
             // After 60 of 120 ticks comes 32768, which is 0.5 in 16.16, and after 120 comes
             // 65536, which is 1.
             EXPECT_EQ(journal(IEVENT_SETTRANSFORM),
                       (std::vector<std::string>{"target IEVENT_SETTRANSFORM 0 2", "target IEVENT_SETTRANSFORM 32768 2",
                                                 "target IEVENT_SETTRANSFORM 65536 2"}));
             EXPECT_TRUE(s->IsFinished());
         }},
        {"Hide()", {}, [](Probe* t, GScript*, Probe*) { EXPECT_FALSE(t->IsVisible()); }},
        {"Hide(); Show()", {}, [](Probe* t, GScript*, Probe*) { EXPECT_TRUE(t->IsVisible()); }},
        {"Disable()", {}, [](Probe* t, GScript*, Probe*) { EXPECT_FALSE(t->IsEnabled()); }},
        {"Disable(); Enable()", {}, [](Probe* t, GScript*, Probe*) { EXPECT_TRUE(t->IsEnabled()); }},
        {"Focus()", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(GUI_GetFocusWidget(), t); }},
        {"SetMaxChar( 12 ); SetMaxChar( -1 )", {},
         [&journal](Probe*, GScript*, Probe*) {
             // The single line shows that the negative limit was dropped without a message,
             // leaving the 12 in force.
             EXPECT_EQ(journal(EEVENT_SETMAXCHAR), (std::vector<std::string>{"target EEVENT_SETMAXCHAR 12 0"}));
         }},
        {"TargetSibling( inner ); SetText( there )", {},
         [](Probe* t, GScript*, Probe*) {
             // Siblings are those of the script, not of its target. The script is a child of t, so
             // its sibling "inner" is a child of t as well.
             EXPECT_EQ(S(t->FindChild("inner")->mText), "there");
             EXPECT_EQ(S(t->mText), "");
         }},
        {"TargetSibling( nobody ); SetText( never )", {},
         [](Probe* t, GScript* s, Probe*) {
             EXPECT_EQ(s->mRunState, uint32_t(GSCRIPT_STOPPED));
             EXPECT_EQ(S(t->mText), "");
         }},
        {"TargetSibling( inner ); TargetParent(); SetText( home )", {},
         [](Probe* t, GScript*, Probe*) {
             EXPECT_EQ(S(t->mText), "home");
             EXPECT_EQ(S(t->FindChild("inner")->mText), "");
         }},
        {"TriggerScript( helper ); SetText( after )", {},
         [](Probe* t, GScript*, Probe* sib) {
             EXPECT_EQ(S(sib->mText), "helped") << "its untimed statements ran inside this step";
             EXPECT_EQ(S(t->mText), "after");
         }},
        {"If( 10, <, 9 ); SetLeft( 1 ); SetTop( 2 ); SetWidth( 3 )", {},
         [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(1, 2, 3, 10)) << "text order: 10 before 9"; }},
        {"If( a, =, b ); SetLeft( 1 ); SetTop( 2 ); SetWidth( 3 )", {},
         [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(0, 0, 3, 10)) << "two statements skipped"; }},
        {"If( a, ~, b ); SetLeft( 1 )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds.x, 1); }},
        {"Set( v, b ); If( a, <, v ); SetLeft( 1 ); If( v, !=, b ); SetTop( 5 ); SetWidth( 6 ); SetHeight( 7 )", {},
         [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds, GRect(1, 0, 20, 7)); }},
        {"EndScript( helper )", {}, [](Probe*, GScript*, Probe*) {
             EXPECT_EQ(GScript::FindByUID("helper")->mRunState, uint32_t(GSCRIPT_STOPPED));
         }},
        {"Set( n, 1 ); SetText( n ); Goto( 0 )", {1},
         [](Probe* t, GScript* s, Probe*) {
             // Goto gives up the rest of the step after setting the position. Start ran to the
             // Goto, Run(1) ran from statement 0 to the Goto again, and both ended at position 0.
             EXPECT_EQ(s->mCurrent, 0u) << "the step ran from statement 0 to the Goto again";
             EXPECT_TRUE(s->IsRunning());
             EXPECT_EQ(S(t->mText), "1");
             EXPECT_EQ(S(s->GetLocal("n")), "1");
         }},
        {"Goto( 99 ); SetLeft( 1 )", {1},
         [](Probe* t, GScript* s, Probe*) {
             EXPECT_TRUE(s->IsFinished());
             EXPECT_EQ(t->mBounds.x, 0);
         }},
        {"SetLeft( 1 ); End(); SetLeft( 2 )", {1},
         [](Probe* t, GScript* s, Probe*) {
             EXPECT_EQ(t->mBounds.x, 1);
             EXPECT_EQ(s->mRunState, uint32_t(GSCRIPT_STOPPED));
         }},
        {"Wait( 0.5 ); SetLeft( 1 )", {59},
         [](Probe* t, GScript* s, Probe*) {
             EXPECT_EQ(t->mBounds.x, 0);
             s->Run(1);
             EXPECT_EQ(t->mBounds.x, 1);
         }},
        {"Wait( soon ); SetLeft( 1 )", {}, [](Probe* t, GScript*, Probe*) { EXPECT_EQ(t->mBounds.x, 1); }},
        {"SetLeft( 1 ); Restart()", {},
         [](Probe* t, GScript* s, Probe*) {
             EXPECT_TRUE(s->IsRunning());
             EXPECT_EQ(s->mCurrent, 0u);
             t->mBounds.x = 0;
             s->Run(1);
             EXPECT_EQ(t->mBounds.x, 1);
         }},
        {"Set( x, x ); Set( x, ); Set( y, 2 ); Set( z, y ); UnSet( y )", {},
         [](Probe*, GScript* s, Probe*) {
             // A second Set without a value deletes x. Further on, z received the text "2" that y
             // stood for at that moment, so removing y afterwards does not affect z.
             EXPECT_EQ(S(s->GetLocal("x")), "");
             EXPECT_EQ(S(s->GetLocal("y")), "");
             EXPECT_EQ(S(s->GetLocal("z")), "2") << "the value is resolved, the name is not";
         }},
        {"SetGlobal( g, 3 ); SetGlobal( h, 4 ); UnSetGlobal( h )", {},
         [](Probe*, GScript*, Probe*) {
             EXPECT_EQ(S(GScript_GetGlobal("g")), "3");
             EXPECT_EQ(S(GScript_GetGlobal("h")), "");
         }},
    };
    std::set<std::string> used;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto* target = new Probe(root, "target");
        // The baseline for the cases that expect a refusal: a negative size or a missing duration
        // must leave exactly (0, 0, 20, 10).
        target->mBounds = GRect(0, 0, 20, 10);
        auto* sibling = new Probe(root, "sibling");
        new Probe(target, "inner");
        target->Begin();
        sibling->Begin();
        // Wait( 5 ) is 600 ticks, so once started the helper is still running when the case's
        // script acts on it.
        GScript* helper = Make("SetText( helped ); Wait( 5 )", sibling, "helper");
        GScript* s = Make(c.text, target);
        for (uint32_t i = 0; i < s->GetStatementCount(); ++i) {
            // A misspelt command in a case would only stop its script, and a check for unchanged
            // state might still pass. Requiring a table entry for each statement rules that out.
            ASSERT_NE(s->GetStatement(i)->mEntry, nullptr);
            used.insert(s->GetStatement(i)->mEntry->mName);
        }
        // The EndScript case needs a running helper to stop; in the others the helper stays idle
        // until a TriggerScript starts it.
        if (std::string(c.text).rfind("EndScript", 0) == 0) helper->Start(0);
        // Drops what building the widgets and starting the helper recorded, so the exact journal
        // lists in the checks hold just what the script sent.
        Forget();
        s->Start(0);
        for (int32_t ticks : c.steps) s->Run(ticks);
        c.check(target, s, sibling);
        GUI_DestroyWidget(target);
        GUI_DestroyWidget(sibling);
        // Globals outlive the widgets. Setting g to an empty value deletes it, so it cannot
        // replace an argument written as "g" in a later case.
        GScript_SetGlobal("g", "");
    }
    EXPECT_EQ(used.size(), 39u) << "every command is exercised";
}

TEST_F(Scripts, AnInterruptedMoveResumesFromTheTimeItHadReached) {
    GScript* mover = Make("SetWidth( 1 ); Move( 0, 0, 100, 0, 1 )", panel, "mover");
    GScript* stopper = Make("EndScript( mover )", other);
    mover->Start(0);
    mover->Run(30);
    EXPECT_EQ(panel->mBounds.x, 25);
    stopper->Start(0);
    EXPECT_EQ(mover->mRunState, uint32_t(GSCRIPT_STOPPED));
    // Zeroed so that the 1 expected after the restart can come just from statement 0 running
    // again.
    panel->mBounds.width = 0;
    mover->Start(0);
    EXPECT_EQ(panel->mBounds.width, 1) << "from the first statement";
    // Stopping resets neither statement. The 30 ticks already spent stay with the Move, so the
    // restart shows x at 25 at once, and 30 more ticks make 60 of 120, or 50.
    EXPECT_EQ(panel->mBounds.x, 25) << "the move continues from a quarter";
    mover->Run(30);
    EXPECT_EQ(panel->mBounds.x, 50);
}

TEST_F(Scripts, TimedCommandsOnAMissingTargetGoOn) {
    GScript* s = Make("Move( 0, 0, 9, 9, 1 ); Fade( 0, FFFFFFFF, 1 ); Wait( 1 ); SetLeft( 4 )");
    // With no widget behind the target the timed statements, Wait included, count as done at once,
    // and Start(0) alone reaches the end. This differs from TargetSibling( nobody ), which stops
    // the script.
    s->mTarget = 0xFFFF0;  // no such widget
    s->Start(0);
    EXPECT_TRUE(s->IsFinished());
}

}  // namespace
