// Scripted driving on the demo road, shared by the tests of the cars the AI
// update drives: the player's scripted control records, a source that hands
// them out, and a cars environment with the control dispatcher and the
// replay in place on a 400 m straight.
#pragma once
#include <new>
#include <vector>

#include "tests/Source/CarsTestEnv.h"
#include "Source/Core/EventManager.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/Replay.h"

// The player's scripted record of an update: a throttle run with the wheel
// turning both ways, a brake run, a gentler run, the brake again, then
// nothing.
inline ControlInput ScriptedControls(int update) {
    ControlInput c;
    c.mSpare = 0;
    if (update < 100) c.mThrottle = 255;
    else if (update < 210) c.mBrake = 110;
    else if (update < 450) c.mThrottle = 120;  // brakes a backing car first
    else if (update < 600) c.mBrake = 110;
    if (c.mBrake) c.mFlags |= ControlFlags::kBrakeAnalog;
    // Left, right, left: the car weaves and comes back to its heading.
    const int phase = update % 100;
    if (update < 100) c.mSteering = int8_t(phase < 25 || phase >= 75 ? 6 : -6);
    return c;
}

struct ControlScript {
    int next = 0;  // the update the next record is for
    int calls[2] = {0, 0};
    ControlInput fixed;  // used instead of the script when set
    bool useFixed = false;
};

inline bool ScriptedControlSource(void* context, int player, ControlInput* out) {
    ControlScript* script = static_cast<ControlScript*>(context);
    ++script->calls[player];
    *out = script->useFixed ? script->fixed : ScriptedControls(script->next++);
    return true;
}

class ScriptedDrivingEnv : public CarsEnv {
protected:
    // The grid rows as SetRows takes them.
    void SetUpDriving(const std::vector<CarsEnv::Row>& rows) {
        CarsEnv::SetUp();
        events = new ("CEventManager", CLASS_LEVEL) CEventManager();
        gSystemManager->SetSlot(SLOT_EVENTMANAGER, events);
        events->AddListener(kCarControlChannel, &CarControlListener::Instance());
        replay = new ("Replay", CLASS_LEVEL) Replay();
        gSystemManager->SetSlot(SLOT_REPLAY, replay);
        replay->Init();
        StraightRoad road;
        road.rows = 40;  // 400 m
        Road(road);
        WriteCarsWithBodies();
        SetRows(rows);
        rules->mReplayPlayback = false;
        simTickBefore = SimTick;
    }
    void TearDown() override {
        ai->LevelDeInit();
        events->RemoveListenerFromAll(&CarControlListener::Instance());
        SimTick = simTickBefore;
        CarsEnv::TearDown();
    }

    // Every car and body fresh and the grid placed, as a level start leaves them.
    void ResetGrid() {
        ai->LevelDeInit();
        manager->LevelDeInit();
        vehicles->LevelDeInit();
        vehicles->LevelInit();
        NEWTON_resetbodies();
        tick = 0;
        manager->PlaceGrid();
    }

    CEventManager* events = nullptr;
    Replay* replay = nullptr;
    int simTickBefore = 0;
};
