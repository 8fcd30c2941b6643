// The pursuit member's link and bust timing (see PursuitMember.h).
#include "Source/AI/Pursuit/PursuitMember.h"

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/Core/SystemManager.h"

namespace AI {

namespace {
// Times how long a car stays slow near a cop. UpdateBustTimer starts or clears mSlowSince, and
// IsBustDue compares that frame with the current one. The speed limit and the bust time come from
// the AI tuning; without an AI system both count as 0.
const Tuning* tuning() {
    System* ai = GetSubsystem<System>(SLOT_AI);
    return ai ? &ai->GetTuning() : nullptr;
}
float bustSpeed() {
    const Tuning* t = tuning();
    return t ? t->copBustSpeed : 0.0f;
}
}  // namespace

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

void PursuitMember::UpdateBustTimer(float speedMph, bool copClose) {
    const int now = Pursuit::Now();
    mCopClose = copClose;
    if (copClose)
        mLastClose = now;
    else if (mSlowSince > 0 && now - kBustCloseHoldFrames >= mLastClose)
        mSlowSince = 0;
    const float limit = bustSpeed();
    if (mSlowSince > 0 && speedMph >= limit) mSlowSince = 0;
    // A slow car with no cop near for the hold frames has mSlowSince cleared above and set to now
    // here, in the same call, so its bust time cannot build up.
    if (mSlowSince <= 0 && speedMph < limit) mSlowSince = now;
}

bool PursuitMember::UpdateSlowFlag(float speedMph) {
    mSlow = speedMph < bustSpeed();
    return mSlow;
}

bool PursuitMember::IsBustDue() const {
    const Tuning* t = tuning();
    // Seconds become frames at 60 per second: a bust time of 3 gives 180, so a car slow since
    // frame 100 is due from frame 281.
    const int bustFrames = static_cast<int>((t ? t->copBustTime : 0.0f) * 60.0f);
    return mSlowSince > 0 && mSlowSince < Pursuit::Now() - bustFrames;
}

}  // namespace AI
