// Stub until the police pursuits exist: the part of a car that can take part
// in a chase. It links the car to the pursuit it is in and keeps the slow and
// close state the bust timer reads; race cars and cops extend its operations.
#pragma once
#include <cstdint>

namespace AI {

class Pursuit;

class PursuitMember {
public:
    // Clears every field. A race car's own Reset answers for it too.
    virtual void Reset();
    // Stores the pursuit, counts it, clears the slow and close state.
    virtual void JoinPursuit(Pursuit* pursuit);
    // The pursuit's outcome (1 busted, 2 escaped); nothing here.
    virtual void Command(int code) { (void)code; }
    // Forgets the pursuit and the close state.
    virtual void LeavePursuit(Pursuit* pursuit);

    Pursuit* GetPursuit() const { return mPursuit; }
    bool InPursuit() const { return mPursuit != nullptr; }
    int GetPursuitsJoined() const { return mPursuitsJoined; }

    Pursuit* mPursuit = nullptr;
    int32_t mPursuitsJoined = 0;
    int32_t mSlowSince = 0;
    int32_t mLastClose = 0;
    bool mCopClose = false;
    bool mSlow = false;

protected:
    ~PursuitMember() = default;
};

}  // namespace AI
