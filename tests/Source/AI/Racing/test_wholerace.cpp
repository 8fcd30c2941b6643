// Whole races on the demo track, headless as the game runs one without the
// menus: every subsystem made, the race the rules describe loaded and run
// through the simulation tick.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Game/Replay.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/Common/Newton.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/WholeGameRace.h"

namespace {

class WholeRaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureGameHeap();
        sData = new testsupport::TempDir("qrz_wholerace");
        std::string error;
        sDataGood = testsupport::WriteDemoTree(*sData, &error);
        if (!sDataGood) std::fprintf(stderr, "demo data: %s\n", error.c_str());
    }
    static void TearDownTestSuite() {
        delete sData;
        sData = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sDataGood); }
    void TearDown() override { game.Stop(); }

    // A circuit race of the player and seven AI racers, no police, traffic on.
    static void FullField(GameRules* rules) {
        rules->mCopsOn = 0;
        rules->mAIRacers = 7;
        rules->mTrafficLevel = 3;
        rules->mLaps = 3;
    }

    static testsupport::TempDir* sData;
    static bool sDataGood;
    testsupport::WholeGameRace game;
};
testsupport::TempDir* WholeRaceTest::sData = nullptr;
bool WholeRaceTest::sDataGood = false;

TEST_F(WholeRaceTest, AFullFieldIsSpawnedAndRanked) {
    std::string why;
    ASSERT_TRUE(game.Start(sData->path(), FullField, &why)) << why;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    ASSERT_NE(nullptr, ai);
    ASSERT_EQ(8, ai->GetRaceCarCount());
    ASSERT_NE(nullptr, ai->GetPlayerEntity(0));
    game.Ticks(60);
    std::set<int> places;
    for (int i = 0; i < ai->GetRaceCarCount(); ++i) places.insert(ai->GetRaceCar(i)->AsRaceCar()->GetRacePosition());
    EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}), places);
}

// The player's scripted driving: away from the grid on the throttle with a
// slow weave, so the car meets the road's edges and the other cars.
bool Weave(void*, int player, ControlInput* out) {
    if (player != 0) return false;
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->mThrottle = 200;
    out->mSteering = int8_t((RaceTicks / 90) % 3 == 1 ? 40 : ((RaceTicks / 90) % 3 == 2 ? -40 : 0));
    return true;
}

// Every loaded car's body, tick by tick.
struct BodyState {
    VECTOR3 position, velocity, angularVelocity;
    MATRIX3 orientation;
    uint8_t active;
};
std::vector<BodyState> Snapshot() {
    std::vector<BodyState> out;
    CarManager* cars = GetCarManager();
    for (int slot = 0; cars && slot < CarManager::kCarSlots; ++slot) {
        const QVVehicle* car = cars->GetCarInSlot(slot);
        const NewtonBody* b = car ? car->mBody : nullptr;
        if (b) out.push_back({b->position, b->velocity, b->angularVelocity, b->orientation, b->active});
    }
    return out;
}
bool SameBits(const std::vector<BodyState>& a, const std::vector<BodyState>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const BodyState &x = a[i], &y = b[i];
        if (std::memcmp(&x.position, &y.position, sizeof x.position) || std::memcmp(&x.velocity, &y.velocity, sizeof x.velocity) ||
            std::memcmp(&x.angularVelocity, &y.angularVelocity, sizeof x.angularVelocity) ||
            std::memcmp(&x.orientation, &y.orientation, sizeof x.orientation) || x.active != y.active)
            return false;
    }
    return true;
}

TEST_F(WholeRaceTest, TheRaceReplaysBitForBitEveryCarEveryTick) {
    std::string why;
    ASSERT_TRUE(game.Start(sData->path(), FullField, &why)) << why;
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    GameRules* rules = GetGameRules();
    ASSERT_NE(nullptr, ai);
    ai->mScriptedControls = Weave;
    constexpr int kTicks = 300 + 1200;  // the start, then twenty seconds of racing
    std::vector<std::vector<BodyState>> recorded;
    int moving = 0;
    for (int t = 0; t < kTicks; ++t) {
        game.Ticks(1);
        recorded.push_back(Snapshot());
    }
    for (const BodyState& b : recorded.back()) moving += (b.velocity.x * b.velocity.x + b.velocity.z * b.velocity.z) > 1.0f;
    EXPECT_GE(moving, 1) << "the race is under way";
    // The same race again from the replay, to where the record ends.
    ai->mScriptedControls = nullptr;
    Replay* replay = GetReplay();
    ASSERT_NE(nullptr, replay);
    replay->SetPlaybackEnd();
    rules->mReplayPlayback = 1;
    GameLevelReset();
    for (int t = 0; t < kTicks; ++t) {
        game.Ticks(1);
        ASSERT_TRUE(SameBits(recorded[size_t(t)], Snapshot())) << "the replay parts from the race at tick " << t;
    }
    rules->mReplayPlayback = 0;
}

}  // namespace
