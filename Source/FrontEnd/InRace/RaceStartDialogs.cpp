// The starting grid, the countdown and the pause menus with their named
// button handlers (see RaceDialogs.h).
#include <algorithm>
#include <cstring>

#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/Game/Rumble.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Dialogs/MMsgBox.h"
#include "Source/FrontEnd/InRace/RaceDialogParts.h"
#include "Source/FrontEnd/InRace/RaceDialogs.h"
#include "Source/FrontEnd/InRace/SimGUIInterface.h"
#include "Source/FrontEnd/Screens/MouseCursor.h"
#include "Source/World/Render/EnvReflectionSystem.h"
#include "Source/World/Track/TrackManager.h"
#include "gui/GClassRegistry.h"
#include "nixa/math.h"
#include "gui/GPropertyStore.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GListBox.h"

using namespace racedialog;

// ---------------------------------------------------------------- starting grid

void QRZStartingGrid::Draw(GDisplayDriver* driver) { DrawWorldBehindGui(driver); }

// Fills slots with the entries to list and returns how many, at most capacity. Left out are empty
// entries, traffic and cops without a human driver. With no rules or no output array it returns 0,
// which gives an empty list.
int QRZStartingGrid::CollectGrid(int* slots, int capacity) {
    GameRules* rules = GetGameRules();
    Race* race = CurrentRace();
    if (!rules || !slots) return 0;
    const int type = rules->GetSetting(kSettingRaceType);
    const int entries = std::min(rules->mTotalEntries, int(kGridEntries));
    int count = 0;
    for (int i = 0; i < entries && count < capacity; ++i) {
        const RaceEntry* e = rules->GetRaceEntry(i);
        if (!e || e->mTraffic != 0 || (e->mCop != 0 && e->mHuman == 0)) continue;
        // In race types 4 and 10 an entry is listed only if IsRacerFinished accepts it; the other
        // types skip this test.
        if ((type == 4 || type == 10) && !IsRacerFinished(race, i)) continue;
        slots[count++] = i;
    }
    // Highest start position first: positions 1, 3, 2 come out as 3, 2, 1. The comparison
    // dereferences entries without a null test because the loop above kept only slots that have
    // one.
    std::sort(slots, slots + count, [rules](int a, int b) {
        return rules->GetRaceEntry(a)->mStartPosition > rules->GetRaceEntry(b)->mStartPosition;
    });
    return count;
}

GResult QRZStartingGrid::OnBegin() {
    const GResult result = GDialog::OnBegin();
    mDialogStyle = 0;
    // The world is drawn behind the grid but stands still until the race begins.
    SimulationPaused = true;
    if (GUI* track = FindChild("<TRACK>")) {
        TrackManager* tracks = GetSubsystem<TrackManager>(SLOT_TRACKMANAGER);
        const TrackListEntry* entry = tracks ? tracks->GetCurrentTrack() : nullptr;
        // A negative displayName means the track has no name text, and the widget then keeps the
        // text it already had.
        if (entry && entry->displayName >= 0) track->SetText(GUIStr(uint32_t(entry->displayName)));
    }
    GUI* list = FindChild("<LIST>");
    // The kind test guards the cast to GListBox below; a layout with another kind of widget under
    // this name gets no rows.
    if (list && list->IsKindOfClass(&GListBox::StaticClassName)) {
        // The racers are restarted before the rows are collected, so both the finished test in
        // CollectGrid and the row filling see them after the restart.
        if (Race* race = CurrentRace()) race->RestartRacers();
        int slots[kGridEntries];
        const int count = CollectGrid(slots, kGridEntries);
        FillRacerRows(static_cast<GListBox*>(list), CurrentRace(), slots, count);
    }
    return result;
}

void QRZStartingGrid::OnIdle(uint32_t elapsedTicks) {
    GDialog::OnIdle(elapsedTicks);
    // Unattended, the grid is a box answered with its default: Race.
    if (mExitCode == 0 && FrontEnd::sUnattendedRace) Exit(kFlowStartRace);
    // Tested afresh, since the base handler or the unattended exit may have ended the grid during
    // this same call.
    if (mExitCode == 0) RunSimulationTicks();
}

// ---------------------------------------------------------------- countdown

int QRZCountDown::sThree = 180;
// These thresholds are simulation ticks left until the start, at 60 a second, so 180 is three
// seconds. OnIdle compares with a strict less-than: at exactly 120 left the 3 still stands, at 119
// the 2 appears.
int QRZCountDown::sTwo = 120;
int QRZCountDown::sOne = 60;
int QRZCountDown::sGo = 0;
// Negative because it lies after the start: GO stays up until more than 60 ticks have passed, then
// the text is cleared.
int QRZCountDown::sFinished = -60;
namespace {
// The unchecked cast relies on QRZCountDown::OnBegin, which keeps the widget's id only when it is
// a FlashText.
void flashCount(GUI* text) { static_cast<FlashText*>(text)->Flash(); }
}  // namespace
void (*QRZCountDown::sStartFlash)(GUI*) = &flashCount;
// Optional extra callback, run by PlayCue before its own sound and given the same state, including
// -1 once GO has gone.
void (*QRZCountDown::sCue)(int) = nullptr;

GResult QRZCountDown::OnBegin() {
    const GResult result = GWidget::OnBegin();
    GUI* count = FindChild("<COUNT>");
    mCountId = count && count->IsKindOfClass(&FlashText::StaticClassName) ? count->mId : 0;
    if (count && mCountId) count->SetText(GUIStr(""));
    // One above the highest step, so that the first step reached, even 3, counts as a move
    // downwards in OnIdle.
    mState = 4;
    return result;
}

// Takes the countdown state: 3, 2 and 1 share one sample setting, 0 (GO) uses another, and a
// negative state plays no sample but may lead to speech.
void QRZCountDown::PlayCue(int state) {
    if (sCue) sCue(state);
    if (state < 0) {
        // GO has gone: in the pursuit race types the commentator speaks, a
        // radio click before and after as the dice say.
        GameRules* rules = GetGameRules();
        const int type = rules ? rules->GetSetting(kSettingRaceType) : 0;
        Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH);
        if ((type != 4 && type != 10) || !speech || !speech->mEnabled || (rules && rules->mReplayPlayback)) return;
        // Remainders 51 to 99 pass, 49 of the 100 possible. Both dice are thrown before anything
        // is said, and each click is decided independently of the other.
        const bool before = MATH_random() % 100 > 50;
        const bool after = MATH_random() % 100 > 50;
        if (before) speech->Say(222, {});
        speech->Say(203, {});
        if (after) speech->Say(222, {});
        return;
    }
    if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO)) audio->PlaySample(114, state == 0 ? 3 : 2, 64, 127, 0, 0);
}

// mState runs from 4 (waiting) through 3, 2, 1 and 0 (GO) to -1 (done), and only falls while a
// start tick is set. A RaceStartTick of zero puts it back to 4, which readies the widget for
// another countdown.
void QRZCountDown::OnIdle(uint32_t) {
    // Both conditions matter: a finished countdown whose race is not marked as started must still
    // reach the reset below.
    if (mState == -1 && RaceStarted) return;
    GUI* count = FindChildById(mCountId);
    if (RaceStartTick == 0) {
        if (mState < 4) {
            mState = 4;
            if (count) count->SetText(GUIStr(""));
        }
        return;
    }
    if (!count || mState < 0) return;
    // With a start at tick 1000 and SimTick at 850, 150 ticks remain: not below 0, 60 or 120, but
    // below 180, so the state becomes 3. Past the start the value turns negative.
    const int remaining = RaceStartTick - SimTick;
    if (remaining < sFinished && mState > -1) {
        mState = -1;
        count->SetText(GUIStr(""));
        PlayCue(-1);
        return;
    }
    struct Step {
        int below;
        int state;
    };
    // Must stay in ascending order, because the first threshold that exceeds the remaining ticks
    // decides the step.
    const Step steps[] = {{sGo, 0}, {sOne, 1}, {sTwo, 2}, {sThree, 3}};
    for (const Step& step : steps) {
        if (remaining >= step.below) continue;
        // Makes each step fire once, however many idle calls fall within it. If ticks are skipped,
        // say from 130 left to 50, the state goes straight from 3 to 1 and the 2 is never shown.
        if (mState > step.state) {
            mState = step.state;
            count->SetText(step.state == 0 ? Txt("kTxtGo") : FormatIntegerWithCommas(step.state));
            if (sStartFlash) sStartFlash(count);
            PlayCue(step.state);
        }
        break;
    }
}

// ---------------------------------------------------------------- pause

int QRZPause::ReadProperties(GPropertyStore* store) {
    // An empty name, the default, marks a top-level pause menu; OnExit treats menus with a parent
    // differently.
    if (store) store->ReadString("QRZPause.mParentMenu", mParentMenu, GUIStr(""));
    return GDialog::ReadProperties(store);
}

int QRZPause::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteString("QRZPause.mParentMenu", mParentMenu.GetNarrow() ? mParentMenu.GetNarrow() : "", "");
    return GDialog::WriteProperties(store);
}

GResult QRZPause::OnBegin() {
    const GResult result = GDialog::OnBegin();
    FrontEndShowMouseCursor(true);
    StopAllRumble();
    // The cameras that take the whole screen, or the second player's options.
    static const char* const kTwoPlayerHides[] = {"<JUMPCAM>", "<360CAM>"};
    static const char* const kOnePlayerHides[] = {"<P2VIB>", "<SPLIT>"};
    // Two players lose the camera buttons, a single player loses the second player's vibration and
    // split-screen ones. Names that a layout does not contain are skipped.
    for (const char* name : IsTwoPlayerRace() ? kTwoPlayerHides : kOnePlayerHides)
        if (GUI* child = FindChild(name)) {
            child->Enable(0);
            child->Show(0);
        }
    return result;
}

// Repeats the stop on each idle call, so rumble started after OnBegin is silenced too. Neither the
// base handler nor the simulation is run from here.
void QRZPause::OnIdle(uint32_t) { StopAllRumble(); }

void QRZPause::OnEnd() {
    GUI::OnEnd();
    FrontEndShowMouseCursor(false);
}

// Leaves the name of the menu to show next in mNextPauseMenu before the base class handles the
// exit. Cancelling a sub-menu stores its parent, while cancelling or accepting a top-level menu
// leaves the name empty. Other codes, such as restart or quit, do not touch it.
int QRZPause::OnExit(int code, GUI* target) {
    FrontEnd* fe = GetSubsystem<FrontEnd>(SLOT_FRONTEND);
    if (code == kFlowAccept) {
        // A sub-menu is only left by cancelling back to its parent.
        if (!mParentMenu.IsEmpty()) return 0;
        if (fe) fe->mNextPauseMenu.Empty();
    } else if (code == kFlowCancel) {
        if (fe) fe->mNextPauseMenu = mParentMenu;
    }
    return GUI::OnExit(code, target);
}

int QRZPause::OnKeyDown(uint32_t key, uint32_t flags) { return GDialog::OnKeyDown(key, flags); }

// ---------------------------------------------------------------- named handlers

namespace {

GUI* parentOf(GUI* widget) { return widget ? widget->GetParent() : nullptr; }

void stopSoundAndSpeech() {
    if (Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO)) audio->StopAllSounds();
    if (Speech* speech = GetSubsystem<Speech>(SLOT_SPEECH)) speech->Stop();
}

// Yes (2) or anything else from a two-button box whose "no" holds the focus.
bool confirm(const char* titleKey, const char* textKey) {
    MMsgBox box(Txt(textKey), Txt(titleKey), MSGBOX_YESNO | MSGBOX_FOCUSSECOND | MSGBOX_HIDECALLER);
    return box.DoModal() == 2;
}

// Declining changes nothing. The parent is looked up only after the modal box has closed, so the
// button must still exist then. Sound and speech stop just before the parent exits with the code.
GResult endParentAfterAsking(GUI* button, const char* titleKey, const char* textKey, int code) {
    if (!confirm(titleKey, textKey)) return 0;
    if (GUI* parent = parentOf(button)) {
        stopSoundAndSpeech();
        parent->Exit(code);
    }
    return 0;
}

GResult pauseResumeRace(GUI* button, int, GParam, GParam) {
    // In a sub-menu QRZPause::OnExit turns this code down, so resuming works only from a top-level
    // pause menu.
    if (GUI* parent = parentOf(button)) parent->Exit(kFlowAccept);
    return 0;
}
GResult pauseQuitRace(GUI* button, int, GParam, GParam) {
    return endParentAfterAsking(button, "kTxtQuitRace", "kTxtDoyoureallywanttoquittherace", kFlowLeaveRace);
}
GResult pauseRestart(GUI* button, int, GParam, GParam) {
    return endParentAfterAsking(button, "kTxtRestartRace1", "kTxtDoyoureallywanttorestarttherace",
                                kFlowRestartRace);
}
GResult pauseQuitToReplay(GUI* button, int, GParam, GParam) {
    return endParentAfterAsking(button, "kTxtQuitToReplay", "kTxtDoyoureallywanttoquittherace", kFlowReplay);
}
GResult pauseEnableQuitToReplay(GUI* button, int, GParam, GParam) {
    // Only a race of more than thirty seconds has a replay worth watching.
    // Counted in whole ticks: a float product of 1800 ticks rounds above 30.
    if (button) button->Enable(RaceTicks > 30 * 60 ? 1 : 0);
    return 0;
}
GResult pauseEnableRearView(GUI* button, int, GParam, GParam) {
    if (!button) return 0;
    EnviroReflection* reflection = GetSubsystem<EnviroReflection>(SLOT_ENVIROREFLECTION);
    // The button is disabled if any one of these holds: two players, no reflection subsystem, or
    // reflections switched off.
    const bool off = IsTwoPlayerRace() || !reflection || !reflection->IsEnabled();
    button->Enable(off ? 0 : 1);
    return 0;
}
GResult pauseLabelP1Vibration(GUI* button, int, GParam, GParam) {
    if (button) button->SetText(Txt(IsTwoPlayerRace() ? "kTxtPlayer1Vibration" : "kTxtVibration"));
    return 0;
}
GResult pauseQuitToSystem(GUI* button, int, GParam, GParam) {
    // Leaves at once without a confirmation box, unlike pauseExitToWindows.
    if (GUI* parent = parentOf(button)) parent->Exit(kFlowQuit);
    return 0;
}
GResult pauseExitToWindows(GUI* button, int, GParam, GParam) {
    if (!button || !button->IsKindOfClass(&GButton::StaticClassName)) return 0;
    GUI* modal = GUI_GetModalWidget();
    if (!modal) return 0;
    // With the nofrustration option set, the test short-circuits and no question is asked.
    if (!gOptions.flags[OPT_nofrustration] && !confirm("kTxtExit", "kTxtAreYouSure")) return 0;
    // The box has ended: ask for the modal widget again.
    if (GUI* now = GUI_GetModalWidget()) now->Exit(kFlowQuit);
    return 0;
}

// A button that acts on its press and on any fresh key while it has the focus.
GResult actOnPressOrKey(GUI* button, int event, GParam a, GParam b, GHookFunction self, void (*act)(GUI* button)) {
    (void)a;
    // The named hook is registered for the begin event alone; here it attaches itself to presses
    // and keys, which come back through the same function.
    if (event == GEVENT_BEGIN) {
        button->AddHook(BEVENT_PRESSED, self);
        button->AddHook(GEVENT_KEYDOWN, self);
        return 0;
    }
    // A key counts as fresh when the low byte of its flags is zero: 0x100 passes, 0x101 is
    // ignored.
    if (event != BEVENT_PRESSED && !(event == GEVENT_KEYDOWN && (b & 0xFF) == 0)) return 0;
    // A disabled button does nothing, yet the event is still reported as handled.
    if (button->IsEnabled()) act(button);
    return 1;
}

GResult gridRaceButton(GUI* button, int event, GParam a, GParam b) {
    if (!button) return 0;
    // The lambda must stay free of captures, since act is a plain function pointer.
    return actOnPressOrKey(button, event, a, b, &gridRaceButton, [](GUI* w) {
        GUI* grid = w->FindAncestor(QRZStartingGrid::StaticClassName(), nullptr, 0);
        // The exit code test keeps an earlier exit, for instance the unattended one from OnIdle,
        // from being replaced.
        if (grid && grid->mExitCode == 0) grid->Exit(kFlowStartRace);
    });
}

GResult resultsNextButton(GUI* button, int event, GParam a, GParam b) {
    if (!button) return 0;
    return actOnPressOrKey(button, event, a, b, &resultsNextButton, [](GUI* w) {
        GUI* results = w->FindAncestor(QRZRaceResults::StaticClassName(), nullptr, 0);
        // Advances the results by a step instead of ending them here; the cast relies on the
        // ancestor having been found by this class name.
        if (results && results->mExitCode == 0) static_cast<QRZRaceResults*>(results)->NextStep();
    });
}

// Asks nothing, and stops sound and speech even when the button has no parent to end.
GResult endGameCode(GUI* button, int code) {
    stopSoundAndSpeech();
    if (GUI* parent = parentOf(button)) parent->Exit(code);
    return 0;
}
GResult endGameRestartRace(GUI* b, int, GParam, GParam) { return endGameCode(b, kFlowRestartRace); }
GResult endGameViewReplay(GUI* b, int, GParam, GParam) { return endGameCode(b, kFlowReplay); }
GResult endGameContinue(GUI* b, int, GParam, GParam) { return endGameCode(b, kFlowLeaveRace); }

// Each use defines a static object whose constructor registers the handler under its name; #ev
// also passes the event's identifier as text.
#define QRZ_HOOK(var, fn, name, ev) GHookEntry var(&GButton::StaticClassName, &fn, name, ev, #ev)
QRZ_HOOK(hExit, pauseExitToWindows, "Pause_ExitToWindows", BEVENT_PRESSED);
QRZ_HOOK(hVib, pauseLabelP1Vibration, "Pause_LabelP1Vibration", GEVENT_BEGIN);
QRZ_HOOK(hResume, pauseResumeRace, "Pause_ResumeRace", BEVENT_PRESSED);
QRZ_HOOK(hQuit, pauseQuitRace, "Pause_QuitRace", BEVENT_PRESSED);
QRZ_HOOK(hRestart, pauseRestart, "Pause_Restart", BEVENT_PRESSED);
QRZ_HOOK(hReplay, pauseQuitToReplay, "Pause_QuitToReplay", BEVENT_PRESSED);
QRZ_HOOK(hReplayIdle, pauseEnableQuitToReplay, "Pause_Enable_QuitToReplay", GEVENT_IDLE);
// The same handler under the same name for a second event: begin sets the button's first state,
// idle keeps it up to date.
QRZ_HOOK(hReplayBegin, pauseEnableQuitToReplay, "Pause_Enable_QuitToReplay", GEVENT_BEGIN);
QRZ_HOOK(hRear, pauseEnableRearView, "Pause_EnableRearView", GEVENT_BEGIN);
QRZ_HOOK(hSystem, pauseQuitToSystem, "Pause_QuitToSystem", BEVENT_PRESSED);
QRZ_HOOK(hEgRestart, endGameRestartRace, "EndGame_RestartRace", BEVENT_PRESSED);
QRZ_HOOK(hEgReplay, endGameViewReplay, "EndGame_ViewReplay", BEVENT_PRESSED);
QRZ_HOOK(hEgContinue, endGameContinue, "EndGame_Continue", BEVENT_PRESSED);
// These two register for begin, not for the press, because actOnPressOrKey needs that event to add
// its press and key hooks.
QRZ_HOOK(hRace, gridRaceButton, "QRZStartingGrid::RaceButton", GEVENT_BEGIN);
QRZ_HOOK(hNext, resultsNextButton, "QRZRaceResults::NextButton", GEVENT_BEGIN);
#undef QRZ_HOOK

}  // namespace
