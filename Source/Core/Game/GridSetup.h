// Grid set-up and car choice: the working record of one set-up. The
// operations themselves are the race's (Race::ComputeGridCounts, Setup,
// ChooseRacerProto, ChooseCarsForClass, AssignRacerCar, AssignCopCar), so
// each race class can replace them.
#pragma once
#include <cstdint>

// Up to eight cars in use by one set-up and what each is allocated for.
struct RaceCarTable {
    static constexpr int kKeys = 8;
    static constexpr int kMaxUses = 8;  // a car is never given out more often in one set-up

    int32_t mKeys[kKeys];          // car ids, -1 = free
    int32_t mTotalUses[kKeys];
    int32_t mHumanUses[kKeys];
    int32_t mRacerAllocs[kKeys];
    int32_t mCopAllocs[kKeys];
    int32_t mAltCopAllocs[kKeys];

    RaceCarTable() { Clear(); }
    void Clear();
    int Find(int carId) const;   // key index, -1 when absent
    // The key of the car, added in the first free key when absent; -1 when
    // the table is full or the id is -1.
    int Add(int carId);
    int Count() const;           // keys in use (they fill from key 0)
    bool HasFreeKey() const { return Count() < kKeys; }
};

// Most prototype draws per AI racer while looking for one no other racer
// has; past it a duplicate is kept (the pool may hold fewer prototypes than
// there are racers).
constexpr int kProtoDrawsPerRacer = 64;
// Most cars of one class looked at for the car table.
constexpr int kMaxClassCandidates = 64;
