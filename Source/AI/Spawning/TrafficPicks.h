// Which pool cars a level's traffic drives: a random traffic car of the car
// table for each traffic car made, different cars while the pool has ones
// not yet taken.
#pragma once
#include <cstdint>

class CarTable;

namespace AI {

class TrafficPicks {
public:
    static constexpr int kMaxPicks = 16;

    // The car id of the next traffic car: a random pool car not picked yet,
    // with one draw of the game generator; once every pool car has been
    // picked (or 16 are remembered) any random pool car. -1 for an empty
    // pool (no draw).
    int Next(const CarTable& table);
    void Clear() { mCount = 0; }
    int GetCount() const { return mCount; }
    int Get(int i) const { return (i >= 0 && i < mCount) ? mIds[i] : -1; }

private:
    bool picked(int carId) const;
    int32_t mIds[kMaxPicks] = {};
    int32_t mCount = 0;
};

}  // namespace AI
