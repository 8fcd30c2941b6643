// The named handlers layouts attach for the menus' common navigation: race,
// exit, previous screen, the back keys, the language change, and two that
// only lay texts out.
#include "Source/FrontEnd/Handlers/FEHandlers.h"

#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Text.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/Screens/CarSelectScreen.h"
#include "Source/FrontEnd/Screens/ControllerScreen.h"
#include "Source/FrontEnd/Screens/DriverProfileScreen.h"
#include "Source/FrontEnd/Screens/LoadingScreen.h"
#include "Source/FrontEnd/Screens/LobbyScreen.h"
#include "Source/FrontEnd/Screens/MainMenu.h"
#include "Source/FrontEnd/Screens/OptionsScreen.h"
#include "Source/FrontEnd/Screens/ReplayScreen.h"
#include "Source/FrontEnd/Screens/TitleScreen.h"
#include "Source/FrontEnd/Screens/TourneyStatus.h"
#include "Source/FrontEnd/Screens/TrackSelectScreen.h"
#include "Source/FrontEnd/Text/TextArgs.h"
#include "gui/GInputDevice.h"
#include "gui/GInterface.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GText.h"

namespace {

// Turns presses, key strokes and other toolkit events into moves between menu screens. A
// navigation handler finds the screen its widget belongs to, changes the front end's screen stack
// where the move needs it, then ends the screen with a flow code that tells the menu loop what to
// run. Going forward pushes the target first; going back pops the current entry first.
// RegisterFrontEndHandlers ties the functions to the names, widget classes and events that layouts
// use, and AskToQuit holds the way out of the program.
FrontEnd* TheFrontEnd() { return GetSubsystem<FrontEnd>(SLOT_FRONTEND); }

constexpr uint32_t kExitBoxFlags = 0x4042;  // Yes / No, No focused
constexpr int kCopyrightShift = 20;          // design units to the right

// The screen a handler acts on: the widget's root, when the widget is of the
// handler's class and the root is an interface.
GUI* ScreenOf(GUI* widget, GClassId widgetClass) {
    // The class asked for here has to agree with the one the handler is registered for, otherwise
    // the handler silently does nothing. A null result means the same to every caller: leave the
    // screen alone.
    if (!widget || !widget->IsKindOfClass(widgetClass)) return nullptr;
    GUI* root = widget->GetRoot();
    return root && root->IsKindOfClass(&GInterface::StaticClassName) ? root : nullptr;
}

// The pop comes before the exit because kFlowPreviousScreen only makes the loop run the top of the
// stack; without the pop the same screen would come up again. With no front end the screen still
// ends.
void PopAndExit(GUI* screen, int code) {
    if (FrontEnd* fe = TheFrontEnd()) fe->PopScreen();
    screen->Exit(code);
}

// The second event parameter carries the repeat bits of a key. Without this test a key held down
// could go on through several screens, one for each repeat.
bool FirstPress(GParam b) { return (b & GINPUT_REPEATMASK) == 0; }

// Pushes nothing itself: the screen that follows is whatever is on top of the stack when this one
// ends.
GResult FE_Race(GUI* widget, int, GParam, GParam) {
    if (GUI* screen = ScreenOf(widget, &GButton::StaticClassName)) screen->Exit(kFlowNextScreen);
    return 0;
}

// A button whose press does its own work first (a handler of its press)
// goes on to the next screen when it accepts.
GResult FE_NextScreen(GUI* widget, int event, GParam a, GParam b) { return FE_Race(widget, event, a, b); }

// The first menu's ways to the options and the driver profiles.
GResult GoOn(GUI* widget, const char* instance, const char* className) {
    GUI* screen = ScreenOf(widget, &GButton::StaticClassName);
    if (!screen) return 0;
    // The entry must be on the stack before the exit, since kFlowNextScreen names no screen and
    // the loop takes the top one.
    if (FrontEnd* fe = TheFrontEnd()) fe->PushScreen(GUIStr(instance), GUIStr(className));
    screen->Exit(kFlowNextScreen);
    return 0;
}

GResult FE_Options(GUI* widget, int, GParam, GParam) { return GoOn(widget, "Options", "OptionsScreen"); }
GResult FE_Profiles(GUI* widget, int, GParam, GParam) { return GoOn(widget, "DriverProfile", "GInterface"); }

GResult FE_PreviousScreen(GUI* widget, int, GParam, GParam) {
    if (GUI* screen = ScreenOf(widget, &GButton::StaticClassName)) PopAndExit(screen, kFlowPreviousScreen);
    return 0;
}

// A refusal in the box leaves the screen running, so the answer of AskToQuit needs no handling
// here.
GResult FE_Exit(GUI* widget, int, GParam, GParam) {
    if (GUI* screen = ScreenOf(widget, &GButton::StaticClassName)) AskToQuit(screen);
    return 0;
}

// Gives 1 only when the key was acted on; other keys, repeats and a missing screen give 0.
GResult FE_KeyDownCancelToPrevious(GUI* widget, int, GParam a, GParam b) {
    GUI* screen = ScreenOf(widget, &GInterface::StaticClassName);
    if (!screen || !FirstPress(b) || a != GKEY_ESCAPE) return 0;
    PopAndExit(screen, kFlowPreviousScreen);
    return 1;
}

GResult FE_KeyDownOKCancelToPrevious(GUI* widget, int, GParam a, GParam b) {
    GUI* screen = ScreenOf(widget, &GInterface::StaticClassName);
    if (!screen || !FirstPress(b) || (a != GKEY_ESCAPE && a != GKEY_RETURN)) return 0;
    PopAndExit(screen, kFlowPreviousScreen);
    return 1;
}

// Escape goes back; Enter goes on to the named screen.
GResult CancelOrForward(GUI* screen, GParam a, GParam b, const char* instance, const char* className) {
    // Accepts a null screen, so callers pass the result of ScreenOf on unchecked.
    if (!screen || !FirstPress(b)) return 0;
    if (a == GKEY_ESCAPE) {
        PopAndExit(screen, kFlowPreviousScreen);
        return 1;
    }
    if (a == GKEY_RETURN) {
        if (FrontEnd* fe = TheFrontEnd()) fe->PushScreen(GUIStr(instance), GUIStr(className));
        screen->Exit(kFlowNextScreen);
        return 1;
    }
    return 0;
}

GResult FE_KeyDownCancelToPrevious_SingleToCarSelect(GUI* widget, int, GParam a, GParam b) {
    return CancelOrForward(ScreenOf(widget, &GInterface::StaticClassName), a, b, "CarSelect", "CarSelectScreen");
}

GResult FE_KeyDownCancelToPrevious_SingleToTrackSelect(GUI* widget, int, GParam a, GParam b) {
    GUI* screen = ScreenOf(widget, &GInterface::StaticClassName);
    // A single challenge that is not available goes nowhere on Enter; none is
    // available in this game.
    if (screen && a == GKEY_RETURN && screen->IsKindOf("SingleChallengeScreen")) {
        // Only Enter stops here, before anything is pushed. Escape still goes back, and a screen
        // with another view, or with none, goes on to the track selection.
        const GUI* view = screen->FindChild("<VIEW>");
        if (view && view->IsKindOf("QRZSingleChallengeView")) return 0;
    }
    return CancelOrForward(screen, a, b, "TrackSelect", "TrackSelectScreen");
}

GResult FE_SaveLanguage(GUI* widget, int, GParam, GParam) {
    // Needs no root interface, as it ends the widget that runs modally now instead of the button's
    // own root.
    if (!widget || !widget->IsKindOfClass(&GButton::StaticClassName)) return 0;
    FreeTextTable();
    // The language comes from the game rules' setting; without rules the current language is
    // loaded again.
    const GameRules* rules = GetGameRules();
    LoadTextTable(rules ? rules->GetSetting(kSettingLanguage) : GetLanguage());
    // The menu loop makes the screen again, in the new language.
    if (GUI* modal = GUI_GetModalWidget()) modal->Exit(kFlowRerun);
    return 0;
}

GResult FE_LayoutCopyRightMessage(GUI* widget, int, GParam, GParam) {
    if (!widget || !widget->IsKindOfClass(&GText::StaticClassName)) return 0;
    // The order matters: shrinking first lets the centring work with the final width, and the
    // shift comes last because centring sets x anew. A centred x of 220 ends as 240, and running
    // the handler again does not add a second shift.
    widget->Layout(LAYOUT_SHRINKTOFIT);
    widget->Layout(LAYOUT_HCENTER);
    widget->mBounds.x += kCopyrightShift;
    return 0;
}

// Stands behind two registered names, FE_DisableIfNoP2 and FE_SetBuildInfo, so layouts can attach
// either without any effect.
GResult FE_DoNothing(GUI*, int, GParam, GParam) { return 0; }

}  // namespace

void RegisterFrontEndHandlers() {
    // The entries are function statics: built on the first call, kept until the program ends and
    // not built again by a later call. Each gives its event twice, as a value and as text, and the
    // two must name the same event.
    static GHookEntry disableIfNoP2(&GUI::StaticClassName, &FE_DoNothing, "FE_DisableIfNoP2", GEVENT_IDLE,
                                    "GEVENT_IDLE");
    static GHookEntry copyright(&GText::StaticClassName, &FE_LayoutCopyRightMessage, "FE_LayoutCopyRightMessage",
                                GEVENT_BEGIN, "GEVENT_BEGIN");
    static GHookEntry previous(&GButton::StaticClassName, &FE_PreviousScreen, "FE_PreviousScreen", BEVENT_PRESSED,
                               "BEVENT_PRESSED");
    static GHookEntry options(&GButton::StaticClassName, &FE_Options, "FE_Options", BEVENT_PRESSED, "BEVENT_PRESSED");
    static GHookEntry profiles(&GButton::StaticClassName, &FE_Profiles, "FE_Profiles", BEVENT_PRESSED, "BEVENT_PRESSED");
    static GHookEntry race(&GButton::StaticClassName, &FE_Race, "FE_Race", BEVENT_PRESSED, "BEVENT_PRESSED");
    // Hangs on the accept event and not on the press, so a button with its own press handler can
    // hold the move back by not accepting.
    static GHookEntry next(&GButton::StaticClassName, &FE_NextScreen, "FE_NextScreen", WEVENT_ACCEPT, "WEVENT_ACCEPT");
    static GHookEntry exit(&GButton::StaticClassName, &FE_Exit, "FE_Exit", BEVENT_PRESSED, "BEVENT_PRESSED");
    static GHookEntry cancel(&GInterface::StaticClassName, &FE_KeyDownCancelToPrevious,
                             "FE_KeyDownCancelToPrevious", GEVENT_KEYDOWN, "GEVENT_KEYDOWN");
    static GHookEntry okCancel(&GInterface::StaticClassName, &FE_KeyDownOKCancelToPrevious,
                               "FE_KeyDownOKCancelToPrevious", GEVENT_KEYDOWN, "GEVENT_KEYDOWN");
    static GHookEntry toCarSelect(&GInterface::StaticClassName, &FE_KeyDownCancelToPrevious_SingleToCarSelect,
                                  "FE_KeyDownCancelToPrevious_SingleToCarSelect", GEVENT_KEYDOWN, "GEVENT_KEYDOWN");
    static GHookEntry toTrackSelect(&GInterface::StaticClassName, &FE_KeyDownCancelToPrevious_SingleToTrackSelect,
                                    "FE_KeyDownCancelToPrevious_SingleToTrackSelect", GEVENT_KEYDOWN,
                                    "GEVENT_KEYDOWN");
    static GHookEntry buildInfo(&GText::StaticClassName, &FE_DoNothing, "FE_SetBuildInfo", GEVENT_INITIALUPDATE,
                                "GEVENT_INITIALUPDATE");
    static GHookEntry saveLanguage(&GButton::StaticClassName, &FE_SaveLanguage, "FE_SaveLanguage", BEVENT_PRESSED,
                                   "BEVENT_PRESSED");
    // The screens' own.
    RegisterLoadingHandlers();
    RegisterMainMenuHandlers();
    RegisterOptionsHandlers();
    RegisterControllerHandlers();
    RegisterDriverProfileHandlers();
    RegisterCarSelectHandlers();
    RegisterTrackSelectHandlers();
}


bool AskToQuit(GUI* screen) {
    if (!screen) return false;
    // With this option set the question is skipped and the program quits at once.
    if (!OptionSet(OPT_nofrustration)) {
        MMsgBox box(TextOfKey("kTxtAreYouSure"), TextOfKey("kTxtExit"), kExitBoxFlags);
        // Anything but an accept keeps the game running, so a cancel (3) or a time-out (8) counts
        // as No.
        if (box.DoModal() != kFlowAccept) return false;
    }
    screen->Exit(kFlowQuit);
    // Reached only once quitting is settled; after a No the stack keeps its entries and the menus
    // go on as before.
    if (FrontEnd* fe = TheFrontEnd()) fe->ClearScreenStack();
    return true;
}
