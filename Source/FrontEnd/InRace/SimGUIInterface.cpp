// The race screen.
#include "Source/FrontEnd/InRace/SimGUIInterface.h"

#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Render/FrameRender.h"
#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"

namespace {

FrontEnd* frontEnd() { return GetSubsystem<FrontEnd>(SLOT_FRONTEND); }

// The race runs again once the screen's first update arrives.
GResult clearSuspended(GUI*, int, GParam, GParam) {
    SimulationPaused = false;
    return 0;
}
}  // namespace

void DrawWorldBehindGui(GDisplayDriver* driver) {
    if (!driver) return;
    // The GUI's viewport is ended before the world renders and begun again after it, so that
    // widgets drawn later find it open.
    driver->Escape(FEESC_ENDVIEWPORT, 0, nullptr);
    RenderAllViews();
    driver->Escape(FEESC_BEGINVIEWPORT, 0, nullptr);
}

GResult SimGUIInterface::HandleEvent(int event, GParam a, GParam b) {
    // Only a note is left here: the next OnIdle reads the state and, when it is nonzero, exits the
    // screen with it as the code.
    if (event == FEEVENT_LEAVERACE)
        if (FrontEnd* fe = frontEnd()) fe->InRaceState = kFlowLeaveRace;
    return GUI::HandleEvent(event, a, b);
}

void SimGUIInterface::Draw(GDisplayDriver* driver) { DrawWorldBehindGui(driver); }

GResult SimGUIInterface::OnBegin() {
    const GResult result = GInterface::OnBegin();
    AddHook(GEVENT_INITIALUPDATE, &clearSuspended);
    return result;
}

void SimGUIInterface::OnIdle(uint32_t) {
    // Once an exit code is set, no further ticks run and the code is not replaced by a later
    // state.
    if (mExitCode != 0) return;
    FrontEnd* fe = frontEnd();
    if (fe && fe->InRaceState != 0) {
        Exit(fe->InRaceState);
        return;
    }
    RunSimulationTicks();
}

void SimGUIInterface::OnEnd() { mState &= ~GUISTATE_BEGUN; }

int SimGUIInterface::OnKeyDown(uint32_t key, uint32_t flags) {
    // While an arrest scene plays, Escape, Enter and Space skip it; otherwise
    // Escape pauses. A held key (repeat count in the low byte) acts once.
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    AI::PursuitDirector* director = ai ? ai->GetPursuitDirector() : nullptr;
    const bool scene = director && director->IsArrestScenePlaying();
    const bool acts = (flags & 0xFF) == 0 && (key == 1 || (scene && (key == 28 || key == 57)));
    if (acts && scene) {
        director->SkipArrestSequence();
    } else if (acts) {
        FrontEnd* fe = frontEnd();
        Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO);
        VQCameraDirector::SetPauseCameraForAll(true);
        SuspendSimulation();
        if (audio) audio->PauseAll();
        // Without a front end no menu runs, and this code lets the race go straight on.
        int code = kFlowCancel;
        if (fe) {
            // The pad number travels in the top four bits of flags: 0x20000000 gives pad 2.
            fe->SetPausePad(int(flags >> 28));
            code = fe->RunPauseMenu(this);
        }
        FE_PauseNotify(1);
        // Accept and cancel both lead back to the race; another code ends the screen with that
        // code.
        if (code != kFlowAccept && code != kFlowCancel) Exit(code);
        // The simulation halted before the menu is resumed on each way out, with false as the
        // argument when the race is being left.
        ResumeSimulation(code != kFlowLeaveRace);
        VQCameraDirector::SetPauseCameraForAll(false);
    }
    return GInterface::OnKeyDown(key, flags);
}

int SimGUIInterface::OnKeyUp(uint32_t key, uint32_t flags) { return GUI::OnKeyUp(key, flags); }
