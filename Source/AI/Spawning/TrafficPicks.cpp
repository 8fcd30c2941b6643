// Pool car picks for traffic (see TrafficPicks.h).
#include "Source/AI/Spawning/TrafficPicks.h"

#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/CarTable.h"

namespace AI {

bool TrafficPicks::picked(int carId) const {
    for (int i = 0; i < mCount; ++i)
        if (mIds[i] == carId) return true;
    return false;
}

int TrafficPicks::Next(const CarTable& table) {
    const int pool = table.CountTrafficCars();
    if (pool <= 0) return -1;
    // Drawing again until a new car comes up would never end once the pool
    // is used up, so the draw is made among the cars still free.
    int free[kCarTableEntries];
    int freeCount = 0;
    if (mCount < kMaxPicks)
        for (int n = 0; n < pool && freeCount < kCarTableEntries; ++n) {
            const int id = table.GetNthTrafficCarId(n);
            bool twice = picked(id);
            for (int k = 0; k < freeCount && !twice; ++k) twice = free[k] == id;
            if (!twice) free[freeCount++] = id;
        }
    if (freeCount == 0) return table.GetNthTrafficCarId(int(GameRandom() % uint32_t(pool)));
    const int id = free[GameRandom() % uint32_t(freeCount)];
    mIds[mCount++] = id;
    return id;
}

}  // namespace AI
