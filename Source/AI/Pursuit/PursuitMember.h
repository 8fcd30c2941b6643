// The part of a car that can take part in a chase: it links the car to the
// pursuit it is in and keeps the slow and close state that decides a bust.
// Race cars and cop cars extend its operations.
#pragma once
#include <cstdint>

namespace AI {

class Pursuit;

class PursuitMember {
public:
    // Clears every field. A race car's own Reset answers for it too.
    virtual void Reset();
    // Stores the pursuit, counts it, clears the close and slow flags.
    virtual void JoinPursuit(Pursuit* pursuit);
    // The pursuit's outcome (1 busted, 2 escaped); nothing here.
    virtual void Command(int code) { (void)code; }
    // Forgets the pursuit and the close and slow flags.
    virtual void LeavePursuit(Pursuit* pursuit);

    // Bust timing: `copClose` says a cop is inside the bust radius now. The
    // slow time restarts when the car speeds up to the bust speed, or when
    // no cop has been close for the hold frames.
    void UpdateBustTimer(float speedMph, bool copClose);
    // Slow: below the bust speed (mph); returns it.
    bool UpdateSlowFlag(float speedMph);
    // The car has stayed slow for the bust time.
    bool IsBustDue() const;

    Pursuit* GetPursuit() const { return mPursuit; }
    bool InPursuit() const { return mPursuit != nullptr; }
    int GetPursuitsJoined() const { return mPursuitsJoined; }

    // Fields in order.
    Pursuit* mPursuit = nullptr;
    int32_t mPursuitsJoined = 0;
    int32_t mSlowSince = 0;  // frame the car fell slow near a cop; 0 when not slow
    int32_t mLastClose = 0;
    bool mCopClose = false;
    bool mSlow = false;

protected:
    ~PursuitMember() = default;
};

}  // namespace AI
