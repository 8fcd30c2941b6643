// Stub of the pursuit member (see PursuitMember.h).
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
    mSlowSince = 0;
    mLastClose = 0;
    mCopClose = false;
    mSlow = false;
}

void PursuitMember::LeavePursuit(Pursuit* pursuit) {
    (void)pursuit;
    mPursuit = nullptr;
    mLastClose = 0;
    mCopClose = false;
}

}  // namespace AI
