// One police pursuit: one speeder chased by up to three cops, perhaps with
// the helicopter overhead. The director keeps two of these records and
// starts, runs and frees them; the HUD and the race rules read their status,
// level and escape timer.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"

namespace AI {

class Entity;
class AIHelicopter;
class PursuitDirector;
struct ChaseDefs;

// Fixed timers of a pursuit (AI frames, 60 a second).
constexpr int32_t kPursuitStartingFrames = 180;  // the starting phase
constexpr int32_t kPursuitSightHoldFrames = 120;  // a sighting holds the escape timer this long
constexpr int32_t kBustCloseHoldFrames = 15;      // "a cop is close" stays valid this long
constexpr int kPursuitMaxLevel = 5;
constexpr int kPursuitMaxCops = 3;

enum PursuitPhase : int32_t {
    kPursuitFree = 0,
    kPursuitStarting = 1,
    kPursuitRunning = 2,
    kPursuitBusted = 3,       // waiting for the speeder to stop
    kPursuitArrestScene = 4,  // the arrest scene plays
};

// Result and status words: 0 undecided / none, 1 busted, 2 escaped.
enum PursuitResult : int32_t {
    kPursuitUndecided = 0,
    kPursuitBust = 1,
    kPursuitEscape = 2,
};

class Pursuit : public MemObject {
public:
    Pursuit() { Reset(); }
    virtual ~Pursuit() = default;
    Pursuit(const Pursuit&) = delete;
    Pursuit& operator=(const Pursuit&) = delete;

    // The director whose tuning and cops this record uses; a record without
    // one runs on the default tuning and gets no backup.
    void SetDirector(PursuitDirector* director) { mDirector = director; }
    PursuitDirector* GetDirector() const { return mDirector; }

    // Seconds of a pursuit level 1..5 on the tuning in force; 0 for any other.
    int GetLevelDuration(int level) const;

    // Starts the chase of `speeder` by `cop` at `level` (clamped to 5).
    void Start(Entity* cop, Entity* speeder, int level);
    // Back to free, keeping the tuning-like fields (strategy, kinds, serial).
    void Reset();
    // Appends a cop (activated and joined); false when three are in. An AI
    // cop is counted even when the add fails.
    bool AddCop(Entity* cop);
    // Lets every member go and frees the helicopter; phase 0.
    void End();
    // One frame of the running phase; the result (0, 1 busted, 2 escaped).
    int Update(int seenCount);
    // Records the result, tells the members, makes the escape call.
    int Resolve(int result);
    bool WantsBackup() const;
    // Asks the director for one idle cop, placed behind the speeder.
    bool RequestBackup();
    void SetHelicopter(AIHelicopter* helicopter);
    void ReleaseHelicopter();
    bool HasCop(const Entity* entity) const;
    void SetSpeeder(Entity* speeder) { mSpeeder = speeder; }
    bool IsSpeeder(const Entity* entity) const { return mSpeeder == entity; }
    int GetElapsedFrames() const;
    bool IsRunning() const { return mPhase != kPursuitFree; }
    // Phase 1 becomes 2 after the starting frames; whether it is still 1.
    bool UpdateStarting();
    // True without a speeder, for a perpetrator, else whether it is parked.
    bool IsSpeederStopped() const;

    // The game core's frame counter.
    static int Now();

    // Fields in order.
    int32_t mBustFrame = 0;
    int16_t mStrategy = 0;
    int16_t mAICopCount = 0;
    int16_t mBackupsWanted = 0;
    int32_t mRoadblockKind = -1;  // -1 none, else 0..2
    bool mHelicopterWanted = false;
    int32_t mStartFrame = 0;
    Entity* mCops[kPursuitMaxCops] = {};
    uint32_t mCopCount = 0;
    Entity* mSpeeder = nullptr;
    AIHelicopter* mHelicopter = nullptr;
    uint32_t mLevel = 0;
    uint32_t mMaxLevel = kPursuitMaxLevel;
    int32_t mResult = 0;
    int32_t mSerial = 0;
    int32_t mDuration = 0;
    int32_t mRemaining = 0;
    int32_t mLastUpdateFrame = -1;
    int32_t mLastSeenFrame = 0;
    int32_t mWarningPoint = 0;
    int32_t mPhase = kPursuitFree;
    int32_t mStatus = 0;
    int32_t mRoadblockLocation = -1;
    int32_t mBackupWait = 0;
    int32_t mBackupFrame = 0;
    bool mBackupRequested = false;
    int32_t mHelicopterLaunchFrame = 0;

private:
    // The tuning in force: the director's, else the defaults.
    const ChaseDefs& defs() const;
    // The escape call: 8 when the nearest cop is farther than 200, else 9.
    void radioEscape();

    PursuitDirector* mDirector = nullptr;
};

}  // namespace AI
