// The pursuit member stand-in (see PursuitMember.h).
#include "Source/AI/Pursuit/PursuitMember.h"

namespace AI {

void PursuitMember::Reset() {
    mPursuit = nullptr;
    mPursuitsJoined = 0;
    mSlowSince = 0;
    mLastClose = 0;
    mCopClose = false;
    mSlow = false;
}

void PursuitMember::JoinPursuit(Pursuit* pursuit) {
    mPursuit = pursuit;
    ++mPursuitsJoined;
    mLastClose = 0;
    mCopClose = false;
    mSlow = false;
}

void PursuitMember::LeavePursuit(Pursuit* pursuit) {
    (void)pursuit;
    mPursuit = nullptr;
    mLastClose = 0;
    mCopClose = false;
    mSlow = false;
}

int Helicopter::Load(int humanRaceCars) {
    (void)humanRaceCars;
    return 0;
}

int SpikestripHitTest(const Entity* strip, const Entity* car) {
    (void)strip;
    (void)car;
    return 0;
}

}  // namespace AI
