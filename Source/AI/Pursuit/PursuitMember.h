// The pursuit side of a car that can be chased or can chase: the pursuit it
// is in and the slow-near-a-cop timers that decide a bust. Race cars and cop
// cars carry it as a virtual base.
//
// Stand-in until the police pursuits exist: no pursuit is ever started, so
// the fields only change through the calls below.
#pragma once
#include <cstdint>

namespace AI {

class Pursuit;

class PursuitMember {
public:
    virtual ~PursuitMember() = default;
    // Every field cleared.
    virtual void Reset();
    virtual void JoinPursuit(Pursuit* pursuit);
    // The pursuit's status as a code (1 busted, 2 escaped); nothing here.
    virtual void Command(int code) { (void)code; }
    virtual void LeavePursuit(Pursuit* pursuit);

    Pursuit* GetPursuit() const { return mPursuit; }
    bool IsInPursuit() const { return mPursuit != nullptr; }

    // Fields in order.
    Pursuit* mPursuit = nullptr;
    int32_t mPursuitsJoined = 0;
    int32_t mSlowSince = 0;
    int32_t mLastClose = 0;
    bool mCopClose = false;
    bool mSlow = false;
};

// Stand-ins of the police services the level start and the race cars call
// until the pursuits exist.
// The police helicopters of the level: none yet (0 made).
struct Helicopter {
    static int Load(int humanRaceCars);
};
// Which wheels (bit i = wheel i) of a car are over a spike strip; spike
// strips do not exist yet, so none.
class Entity;
int SpikestripHitTest(const Entity* strip, const Entity* car);

}  // namespace AI
