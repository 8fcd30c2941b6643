// The menus' named handlers: navigation by buttons and keys, the exit
// question, the language change and the copyright line's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Source/Core/Options.h"
#include "gui/GInputDevice.h"
#include "gui/GInterface.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GText.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

// The handler a layout names, as the toolkit would find it.
GResult CallHandler(const char* name, GUI* widget, int event, GParam a = 0, GParam b = 0) {
    // Both the name and the event must match, so an entry with the right name but another event is
    // passed over. The first match in list order is the one called.
    for (GHookEntry* e = GUI_GetHookEntryList(); e; e = e->mNext)
        if (std::strcmp(e->mHandlerName, name) == 0 && e->mEvent == event) return e->mFunction(widget, event, a, b);
    // A miss is recorded without stopping the test. The -1 returned matches no result the tests
    // expect (0 or 1), so a caller that compares the result fails as well.
    ADD_FAILURE() << "no handler " << name;
    return -1;
}

// Screens of the kinds the track-select key handler asks about.
class SingleChallengeScreen : public GInterface {
public:
    GUI_KIND(SingleChallengeScreen, GInterface)
};
class QRZSingleChallengeView : public GWidget {
public:
    explicit QRZSingleChallengeView(GUI* parent) : GWidget(parent) {}
    GUI_KIND(QRZSingleChallengeView, GWidget)
};

// Adds to the front end environment the saving of one option, a screen maker and a two-deep screen
// stack whose top can be read by name.
class HandlerTest : public fetest::FrontEndEnv {
protected:
    void SetUp() override {
        FrontEndEnv::SetUp();
        // The options are global and outlast the test, so the value is kept here before a test
        // sets its own.
        saveNoFrustration = gOptions.flags[OPT_nofrustration];
    }
    void TearDown() override {
        gOptions.flags[OPT_nofrustration] = saveNoFrustration;
        FrontEndEnv::TearDown();
    }
    // Keep puts the screen among the roots, which TearDown destroys, so tests must not delete it
    // themselves.
    GInterface* Screen() { return static_cast<GInterface*>(Keep(new GInterface)); }
    // Two screens on the stack: "Main" below "Options".
    void TwoScreens() {
        // The push order matters: Options ends on top, so a handler that goes back uncovers Main.
        fe->PushScreen(GUIStr("Main"), GUIStr("MainMenu"));
        fe->PushScreen(GUIStr("Options"), GUIStr("GInterface"));
    }
    std::string Top() const {
        const FrontEnd::ScreenEntry* top = fe->GetTopScreen();
        // An empty stack and a screen without a narrow name both read as "", which keeps a null
        // pointer out of the std::string.
        const char* name = top ? top->mInstance.GetNarrow() : nullptr;
        return name ? name : "";
    }
    int32_t saveNoFrustration = 0;
};

struct KeyCase {
    const char* handler;
    uint32_t key;
    // Passed as the event's second parameter. The rows with 1 and 2 expect the key to be ignored
    // while the left shift row expects it to act, so a handler cannot simply refuse every nonzero
    // value.
    uint32_t flags;
    GResult result;
    int exitCode;      // 0: the screen goes on
    const char* top;   // the stack's top after
};

// A row that goes back expects Main on top, one that goes on expects the name of the next screen,
// and an ignored key expects result 0, exit code 0 and Options still on top.
const KeyCase kKeyCases[] = {
    {"FE_KeyDownCancelToPrevious", GKEY_ESCAPE, 0, 1, kFlowPreviousScreen, "Main"},
    {"FE_KeyDownCancelToPrevious", GKEY_ESCAPE, 1, 0, 0, "Options"},  // held: one pop only
    {"FE_KeyDownCancelToPrevious", GKEY_RETURN, 0, 0, 0, "Options"},
    {"FE_KeyDownCancelToPrevious", GKEY_ESCAPE, GMOD_LSHIFT, 1, kFlowPreviousScreen, "Main"},
    {"FE_KeyDownOKCancelToPrevious", GKEY_ESCAPE, 0, 1, kFlowPreviousScreen, "Main"},
    {"FE_KeyDownOKCancelToPrevious", GKEY_RETURN, 0, 1, kFlowPreviousScreen, "Main"},
    {"FE_KeyDownOKCancelToPrevious", GKEY_RETURN, 2, 0, 0, "Options"},
    {"FE_KeyDownOKCancelToPrevious", GKEY_SPACE, 0, 0, 0, "Options"},
    {"FE_KeyDownCancelToPrevious_SingleToCarSelect", GKEY_ESCAPE, 0, 1, kFlowPreviousScreen, "Main"},
    {"FE_KeyDownCancelToPrevious_SingleToCarSelect", GKEY_RETURN, 0, 1, kFlowNextScreen, "CarSelect"},
    {"FE_KeyDownCancelToPrevious_SingleToCarSelect", GKEY_TAB, 0, 0, 0, "Options"},
    {"FE_KeyDownCancelToPrevious_SingleToTrackSelect", GKEY_RETURN, 0, 1, kFlowNextScreen, "TrackSelect"},
    {"FE_KeyDownCancelToPrevious_SingleToTrackSelect", GKEY_ESCAPE, 0, 1, kFlowPreviousScreen, "Main"},
};

TEST_F(HandlerTest, KeyHandlersTable) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(std::string(c.handler) + " key " + std::to_string(c.key) + " flags " + std::to_string(c.flags));
        // The row before may have popped or pushed a screen, so each row starts again from Main
        // below Options.
        fe->ClearScreenStack();
        TwoScreens();
        // A new screen for each row, because an exit code set by the row before would stay on the
        // old one.
        GInterface* screen = Screen();
        EXPECT_EQ(CallHandler(c.handler, screen, GEVENT_KEYDOWN, c.key, c.flags), c.result);
        EXPECT_EQ(screen->mExitCode, c.exitCode);
        EXPECT_EQ(Top(), c.top);
    }
}

TEST_F(HandlerTest, HandlersActOnlyForTheirClassOnAnInterface) {
    TwoScreens();
    // A key handler on a widget that is no interface.
    Probe* notScreen = static_cast<Probe*>(Keep(new Probe(nullptr, "probe")));
    EXPECT_EQ(CallHandler("FE_KeyDownCancelToPrevious", notScreen, GEVENT_KEYDOWN, GKEY_ESCAPE, 0), 0);
    // A button whose root is no interface.
    GButton* loose = new GButton(notScreen);
    CallHandler("FE_Race", loose, BEVENT_PRESSED);
    EXPECT_EQ(notScreen->mExitCode, 0);
    // A widget that is no button inside an interface.
    GInterface* screen = Screen();
    GText* text = new GText(screen);
    CallHandler("FE_PreviousScreen", text, BEVENT_PRESSED);
    EXPECT_EQ(screen->mExitCode, 0);
    // One check covers all three calls: had any of them popped the stack, Options would no longer
    // be on top.
    EXPECT_EQ(Top(), "Options");
}

TEST_F(HandlerTest, ButtonsGoOnOrBack) {
    TwoScreens();
    GInterface* screen = Screen();
    GButton* button = new GButton(screen);
    CallHandler("FE_Race", button, BEVENT_PRESSED);
    EXPECT_EQ(screen->mExitCode, kFlowNextScreen);
    EXPECT_EQ(Top(), "Options") << "going on leaves the stack to the screen";
    // Back to the value of a running screen, so that the second press starts from the same state
    // as the first.
    screen->mExitCode = 0;
    CallHandler("FE_PreviousScreen", button, BEVENT_PRESSED);
    EXPECT_EQ(screen->mExitCode, kFlowPreviousScreen);
    EXPECT_EQ(Top(), "Main");
}

TEST_F(HandlerTest, EnterOnAnUnavailableSingleChallengeGoesNowhere) {
    TwoScreens();
    auto* screen = static_cast<SingleChallengeScreen*>(Keep(new SingleChallengeScreen));
    auto* view = new QRZSingleChallengeView(screen);
    view->mName = "<VIEW>";
    // On the plain interface of the key table the same key returns 1 and puts TrackSelect on top;
    // with this kind of screen and its view the handler must refuse.
    EXPECT_EQ(CallHandler("FE_KeyDownCancelToPrevious_SingleToTrackSelect", screen, GEVENT_KEYDOWN, GKEY_RETURN, 0), 0);
    EXPECT_EQ(screen->mExitCode, 0);
    EXPECT_EQ(Top(), "Options");
    // Only going on is barred: Escape still leaves the same screen.
    EXPECT_EQ(CallHandler("FE_KeyDownCancelToPrevious_SingleToTrackSelect", screen, GEVENT_KEYDOWN, GKEY_ESCAPE, 0), 1);
    EXPECT_EQ(screen->mExitCode, kFlowPreviousScreen);
}

TEST_F(HandlerTest, ExitQuitsAtOnceWithNoFrustration) {
    gOptions.flags[OPT_nofrustration] = 1;
    TwoScreens();
    GInterface* screen = Screen();
    CallHandler("FE_Exit", new GButton(screen), BEVENT_PRESSED);
    EXPECT_EQ(screen->mExitCode, kFlowQuit);
    // Quitting empties the whole stack, where going back takes off just the top entry.
    EXPECT_TRUE(fe->IsScreenStackEmpty());
}

TEST_F(HandlerTest, ExitAnsweredWithTheFocusedNoLeavesTheScreenRunning) {
    // Set outright, since with the option on the handler quits without asking.
    gOptions.flags[OPT_nofrustration] = 0;
    TwoScreens();
    GInterface* screen = Screen();
    // Unattended, the box answers with its focused button: No.
    CallHandler("FE_Exit", new GButton(screen), BEVENT_PRESSED);
    EXPECT_EQ(screen->mExitCode, 0);
    EXPECT_EQ(Top(), "Options");
}

TEST_F(HandlerTest, SaveLanguageRebuildsTheModalScreen) {
    GInterface* screen = Screen();
    ASSERT_EQ(GUI_GetManager()->PushModal(screen), 0);
    CallHandler("FE_SaveLanguage", new GButton(screen), BEVENT_PRESSED);
    EXPECT_EQ(screen->mExitCode, kFlowRerun);
    // Taken off the modal list before TearDown destroys the screen.
    GUI_GetManager()->RemoveModal(screen);
}

TEST_F(HandlerTest, TheCopyrightLineIsCentredThenMovedRight) {
    GInterface* screen = Screen();
    screen->mBounds = GRect(0, 0, 640, 480);
    GText* line = new GText(screen);
    line->mBounds = GRect(0, 440, 600, 20);
    line->SetText(GUIStr("QRZ demo"));
    // The twin gets the same bounds and text and is laid out by hand, so the expected place comes
    // from the toolkit's own measuring and not from a fixed number.
    GText* twin = new GText(screen);
    twin->mBounds = line->mBounds;
    twin->SetText(line->GetText());
    twin->Layout(LAYOUT_SHRINKTOFIT);
    twin->Layout(LAYOUT_HCENTER);
    CallHandler("FE_LayoutCopyRightMessage", line, GEVENT_BEGIN);
    EXPECT_EQ(line->mBounds.x, twin->mBounds.x + 20);
    EXPECT_EQ(line->mBounds.width, twin->mBounds.width);
    // Equal widths alone would also hold if neither line had shrunk.
    EXPECT_LT(line->mBounds.width, 600) << "shrunk to its text";
}

TEST_F(HandlerTest, TheDoNothingHandlersAreRegistered) {
    GInterface* screen = Screen();
    // CallHandler itself reports an unregistered name; the 0 shows that the handler ran and
    // claimed nothing.
    EXPECT_EQ(CallHandler("FE_DisableIfNoP2", screen, GEVENT_IDLE), 0);
    EXPECT_EQ(CallHandler("FE_SetBuildInfo", new GText(screen), GEVENT_INITIALUPDATE), 0);
}

}  // namespace
