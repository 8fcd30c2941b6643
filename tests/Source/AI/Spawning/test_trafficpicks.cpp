// The pool cars a level's traffic drives: different cars while the pool
// has some left, any pool car after that, nothing from an empty pool.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Source/AI/Spawning/TrafficPicks.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/CarTable.h"
#include "tests/Source/CarTableFixture.h"
#include "tests/Source/TestHeap.h"

namespace {

// A table of `cars` plain cars whose listed ids are traffic cars.
struct PoolTable {
    PoolTable(int cars, std::vector<int> traffic) {
        EnsureGameHeap();
        SetPlainCars(&table, cars);
        for (int id : traffic) table.entries[id].traffic = 1;
    }
    CarTable table;
};

TEST(TrafficPicksTest, AnEmptyPoolGivesNoCarAndDrawsNothing) {
    PoolTable pool(5, {});
    AI::TrafficPicks picks;
    SeedGameRandom(7);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(-1, picks.Next(pool.table));
    EXPECT_EQ(0u, GetGameRandomCount());
    EXPECT_EQ(0, picks.GetCount());
}

TEST(TrafficPicksTest, CarsDifferWhileThePoolHasFreeOnesThenRepeat) {
    const struct {
        int cars;
        std::vector<int> traffic;
        int asked;
    } cases[] = {
        {6, {1, 3, 4, 5}, 4},   // as many as the pool: four different cars
        {6, {2}, 5},            // one pool car for five traffic cars
        {6, {0, 5}, 9},         // more asked than the pool has
        {40, {}, 30},           // more distinct cars than the 16 remembered
    };
    for (const auto& c : cases) {
        std::vector<int> traffic = c.traffic;
        if (traffic.empty())
            for (int id = 0; id < c.cars; ++id) traffic.push_back(id);
        PoolTable pool(c.cars, traffic);
        const std::set<int> inPool(traffic.begin(), traffic.end());
        for (uint32_t seed : {1u, 99u, 4242u}) {
            SeedGameRandom(seed);
            AI::TrafficPicks picks;
            std::vector<int> got;
            for (int i = 0; i < c.asked; ++i) got.push_back(picks.Next(pool.table));
            const size_t distinct = std::min<size_t>({inPool.size(), size_t(c.asked), AI::TrafficPicks::kMaxPicks});
            EXPECT_EQ(distinct, std::set<int>(got.begin(), got.begin() + long(distinct)).size())
                << c.cars << " cars, seed " << seed;
            for (int id : got) EXPECT_TRUE(inPool.count(id)) << id << " is not a pool car";
            EXPECT_EQ(uint32_t(c.asked), GetGameRandomCount()) << "one draw per car";
            EXPECT_LE(picks.GetCount(), AI::TrafficPicks::kMaxPicks);
        }
    }
}

TEST(TrafficPicksTest, TheSameSeedPicksTheSameCars) {
    PoolTable pool(10, {0, 2, 4, 6, 8, 9});
    std::vector<int> first, second;
    for (auto* out : {&first, &second}) {
        SeedGameRandom(31337);
        AI::TrafficPicks picks;
        for (int i = 0; i < 8; ++i) out->push_back(picks.Next(pool.table));
    }
    EXPECT_EQ(first, second);
}

}  // namespace
