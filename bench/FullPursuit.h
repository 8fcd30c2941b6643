// A pursuit at its height for the benchmarks: backup cops placed behind the
// suspect, a roadblock with a strip, and the helicopter launched.
#pragma once

#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/Core/GameClock.h"

inline void EscalateFully(AI::PursuitDirector* director, AI::Pursuit* pursuit) {
    while (pursuit->mCopCount < 3 && director->AssignBackupCop(pursuit, AI::kCopChaseClose)) {
    }
    director->PlaceCopsBehind(pursuit, 1, int(pursuit->mCopCount));
    pursuit->mRoadblockKind = 2;
    director->SetUpRoadblock(pursuit);
    pursuit->mHelicopterWanted = true;
    director->UpdateHelicopter(pursuit);
    if (pursuit->mHelicopter) pursuit->mHelicopterLaunchFrame = SimTick;
    director->UpdateHelicopter(pursuit);
}
