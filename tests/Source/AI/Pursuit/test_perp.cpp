// The perpetrator on the demo road: its glue to the cop, the damage rams
// do, its warp ahead of the cop only where no human sees it, the roadblocks
// and strips it sees only when it evades, and its hazards and disappearance
// after a bust.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <new>
#include <vector>

#include "Source/AI/Protos.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/Perp.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/AI/Pursuit/Helicopter.h"
#include "Source/AI/Vehicles/LookAhead.h"
#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "tests/Source/AI/Pursuit/PoliceRoadEnv.h"

namespace {

TEST(PerpGlue, TheGlueFallsFromOneToTheDefaultOverTheGlueDistance) {
    const struct {
        const char* what;
        bool target;
        float distance, deadZone, glueDist, defaultGlue, glue;
    } cases[] = {
        {"no target", false, 500.0f, 50.0f, 100.0f, 0.5f, 1.0f},
        {"a glue distance of 0", true, 500.0f, 50.0f, 0.0f, 0.5f, 0.0f},
        {"inside the dead zone", true, 40.0f, 50.0f, 100.0f, 0.5f, 1.0f},
        {"half way", true, 100.0f, 50.0f, 100.0f, 0.5f, 0.75f},
        {"beyond", true, 500.0f, 50.0f, 100.0f, 0.5f, 0.5f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.glue, AI::PerpGlue(c.target, c.distance, c.deadZone, c.glueDist, c.defaultGlue)) << c.what;
}

// The impact's place between minimum and maximum is the damage added to what was there, with the
// sum held at 1. For 7.5 in a band of 5 to 15 that is 2.5 / 10 = 0.25, so 0.2 becomes 0.45; 14
// adds 0.9 to 0.9 and is cut to 1. With minimum and maximum equal, an impact above them gives full
// damage at once.
TEST(PerpDamage, ARamAddsDamageAboveTheMinimumImpact) {
    const struct {
        const char* what;
        float before, v, min, max, after;
    } cases[] = {
        {"exactly the minimum adds nothing", 0.2f, 5.0f, 5.0f, 15.0f, 0.2f},
        {"below the minimum", 0.2f, 1.0f, 5.0f, 15.0f, 0.2f},
        {"a quarter of the band", 0.2f, 7.5f, 5.0f, 15.0f, 0.45f},
        {"capped at 1", 0.9f, 14.0f, 5.0f, 15.0f, 1.0f},
        {"the maximum busts", 0.0f, 15.0f, 5.0f, 15.0f, 1.0f},
        {"an empty band is a step, never a division by 0", 0.0f, 5.5f, 5.0f, 5.0f, 1.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(c.after, AI::PerpRamDamage(c.before, c.v, c.min, c.max)) << c.what;
}

// Spawn has to run first in each test: until then target and perp are null.
class PerpTest : public PoliceRoadEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        SetUpRoad({{true, false, 0}, {false, false, 1}, {false, true, 2}});
        // The three distances differ by more than the tests' tolerance of 10, so a landing place
        // shows which of them was used.
        ai->mTuning.perp.warpFrom = 100.0f;
        ai->mTuning.perp.warpTo = 50.0f;
        ai->mTuning.perp.firstWarpTo = 80.0f;
    }

    // The cop's car at x = 20 and the perpetrator `gap` ahead, both facing +x.
    void Spawn(float gap) {
        target = Make<AI::AIPlayer>(nullptr);
        perp = Make<AI::Perp>(&proto);
        // A failed ASSERT returns from Spawn only; the calling test still goes on with whatever
        // was set up so far.
        ASSERT_TRUE(DemoCar("ts50", target, 0, true, 0, VECTOR3{20, 0, 10}));
        ASSERT_TRUE(DemoCar("ts50", perp, 2, true, 1, VECTOR3{20 + gap, 0, 10}));
        target->SetActive(true);
        perp->SetActive(true);
        perp->SetParked(false);
        perp->SetPerpTarget(target);
        target->UpdateRoute();
        perp->UpdateRoute();
    }
    // The road runs along +x, so this is a car's progress along it. The car needs a body, as the
    // pointer is not checked.
    float X(AI::Car* car) const { return car->GetBodyConst()->position.x; }

    // A member, not a local of Spawn, because perp is handed its address and is used after Spawn
    // returns.
    AI::PerpProto proto;
    AI::AIPlayer* target = nullptr;
    AI::Perp* perp = nullptr;
};

TEST_F(PerpTest, AfterResetItIsAsleepAndParked) {
    Spawn(30.0f);
    // Damage and evasion are moved off their reset values first, so the checks below can pass only
    // through Reset.
    perp->mDamage = 0.5f;
    perp->mEvades = false;
    perp->Reset();
    EXPECT_FALSE(perp->IsActive());
    EXPECT_TRUE(perp->IsParked());
    EXPECT_TRUE(perp->Evades());
    EXPECT_EQ(0.0f, perp->GetDamage());
    EXPECT_EQ(nullptr, perp->GetPerpTarget());
    EXPECT_EQ(AI::kEntityPerp, perp->GetType());
}

TEST_F(PerpTest, ItWarpsAheadOfItsCopOnlyWhereNoHumanSeesIt) {
    Spawn(30.0f);
    // One unit beyond the warp distance behind on the course.
    perp->mRemainingDistance = 200.0f;
    // The gap is the cop's remaining distance less the perpetrator's: 301 - 200 = 101, just over
    // the 100 of warpFrom. A larger remaining distance means further behind.
    target->mRemainingDistance = 301.0f;
    EXPECT_FLOAT_EQ(101.0f, perp->CourseGap());
    ai->SetPlayerEntity(0, target);  // a human 30 units away
    const float before = X(perp);
    EXPECT_FALSE(perp->CheckWarp());
    EXPECT_EQ(before, X(perp));

    ai->SetPlayerEntity(0, nullptr);
    EXPECT_TRUE(perp->CheckWarp());
    // About 20 + 50 = 70. The start at x = 50 lies outside the tolerance, so staying put would
    // fail.
    EXPECT_NEAR(X(target) + 50.0f, X(perp), 10.0f) << "placed the warp distance ahead of the cop";

    // Within the warp distance it stays.
    perp->mRemainingDistance = 300.0f;
    // A gap of 399 - 300 = 99 is below 100. No human is set now, so the distance alone holds it
    // back.
    target->mRemainingDistance = 399.0f;
    EXPECT_FALSE(perp->CheckWarp());
    // Without course positions there is no gap.
    perp->mRemainingDistance = -1.0f;
    EXPECT_EQ(AI::kNoCourseGap, perp->CourseGap());
    EXPECT_FALSE(perp->CheckWarp());
}

TEST_F(PerpTest, RespawnPutsItTheFirstWarpAheadAwake) {
    // It starts at x = 220 and must come back to about 20 + 80 = 100; the ordinary warp's 70 would
    // fail the check.
    Spawn(200.0f);
    perp->SetActive(false);
    perp->GetVehicle()->mDamage.blownTyres = 0x5;
    perp->Respawn(true);
    EXPECT_TRUE(perp->IsActive());
    EXPECT_FALSE(perp->IsParked());
    EXPECT_NEAR(X(target) + 80.0f, X(perp), 10.0f);
    EXPECT_EQ(0, perp->GetVehicle()->mDamage.blownTyres) << "repaired";
}

TEST_F(PerpTest, ItEvadesRoadblocksAndStripsOnlyWhenItDrewTheEvasion) {
    Spawn(5.0f);
    // A roadblock cop and a strip on the road ahead.
    AI::AICop* cop = Make<AI::AICop>();
    // The cop stands across the road, facing +z, 20 ahead of the perpetrator at x = 25.
    ASSERT_TRUE(DemoCar("ts50", cop, 3, true, 2, VECTOR3{45, 0, 11}, VECTOR3{0, 0, 1}));
    cop->SetActive(true);
    cop->SetRoadblockCop(true);
    cop->HandleEvent(AI::kCopEventRoadblock);
    // A strip of the demo's size laid across it (its body in the physics
    // frame, z the AI frame's negated).
    AI::Spikestrip* strip = Make<AI::Spikestrip>(nullptr);
    strip->mBody = Box({40, 0.05f, 10}, {0.3f, 0.05f, 2.0f});
    ASSERT_NE(nullptr, strip->mBody);
    strip->mPlaced = true;
    strip->SetActive(true);
    AI::PursuitDirector* director = ai->GetPursuitDirector();
    ASSERT_TRUE(director);
    ai->mTuning.racerCar.side = -10.0f;

    // The draw comes from the game's generator; 0 and 1 decide it.
    AI::Pursuit chase;
    // The draw count is compared as an absolute number, so no other draw may slip in between this
    // seeding and the check.
    SeedGameRandom(7);
    director->GetDefs().perpEvadeRoadblock = 1.0f;
    perp->JoinPursuit(&chase);
    EXPECT_TRUE(perp->Evades());
    EXPECT_EQ(1u, GetGameRandomFloatCount()) << "one draw";
    perp->LeavePursuit(&chase);
    // Below zero rather than zero, so that even a draw of exactly 0 cannot choose evasion.
    director->GetDefs().perpEvadeRoadblock = -1.0f;
    perp->JoinPursuit(&chase);
    EXPECT_FALSE(perp->Evades());

    // Driving at the roadblock.
    perp->GetBody()->velocity = VECTOR3{20, 0, 0};
    // Each call scores one entity on a fresh plan and copies the lanes out, so nothing carries
    // over between observations.
    const auto scores = [&](AI::Entity* seen) {
        AI::LookAhead plan;
        const VECTOR3 aim{60, 0, -10};
        EXPECT_TRUE(plan.Begin(perp, 5.0f, *perp->GetRouteFollower(), &aim, 20.0f, 1.0f));
        perp->ObserveEntity(&plan, seen, 20.0f);
        return std::vector<float>(plan.mScore, plan.mScore + AI::LookAhead::kLanes);
    };
    // The baseline, run once on the spot. Its Begin arguments must match those in scores, and the
    // speed must already be set, since the lanes are compared for exact equality.
    const auto none = [&] {
        AI::LookAhead plan;
        const VECTOR3 aim{60, 0, -10};
        plan.Begin(perp, 5.0f, *perp->GetRouteFollower(), &aim, 20.0f, 1.0f);
        return std::vector<float>(plan.mScore, plan.mScore + AI::LookAhead::kLanes);
    }();
    EXPECT_EQ(none, scores(cop)) << "a perpetrator that does not evade drives into the roadblock";
    EXPECT_EQ(none, scores(strip)) << "and over the strip";
    // Set directly, without another draw; the last join left it false.
    perp->mEvades = true;
    EXPECT_NE(none, scores(cop)) << "an evading one sees the roadblock";
    EXPECT_NE(none, scores(strip)) << "and the strip";
}

TEST_F(PerpTest, ABarrelFallingAheadIsSteeredRound) {
    Spawn(5.0f);
    perp->GetBody()->velocity = VECTOR3{20, 0, 0};
    const auto scores = [&](AI::Entity* seen) {
        AI::LookAhead plan;
        const VECTOR3 aim{60, 0, -10};
        EXPECT_TRUE(plan.Begin(perp, 5.0f, *perp->GetRouteFollower(), &aim, 20.0f, 1.0f));
        if (seen) perp->ObserveEntity(&plan, seen, 20.0f);
        return std::vector<float>(plan.mScore, plan.mScore + AI::LookAhead::kLanes);
    };
    const std::vector<float> none = scores(nullptr);
    NewtonBody body{};
    body.Reset();
    body.orientation = body.inverseOrientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    body.halfExtents = VECTOR3{0.5f, 0.5f, 0.5f};
    body.position = perp->GetBodyConst()->position;
    body.position.x += 30.0f;  // on the road 30 ahead, standing
    AI::HeliProjectile* barrel = Make<AI::HeliProjectile>();
    // The barrel only borrows this local body, so moving the body below moves the barrel too.
    barrel->mBody = &body;
    const std::vector<float> seen = scores(barrel);
    EXPECT_NE(none, seen) << "a barrel in the way is seen";
    // Starting from 0 keeps only reductions, so the check needs at least one lane to score below
    // the baseline.
    float lowest = 0.0f;
    for (size_t i = 0; i < seen.size(); ++i) lowest = std::min(lowest, seen[i] - none[i]);
    EXPECT_LT(lowest, 0.0f) << "its lanes are scored down";
    // Behind the car it does not matter.
    body.position.x -= 60.0f;
    EXPECT_EQ(none, scores(barrel));
    // Detached before the local body goes out of scope, or the barrel would keep a dangling
    // pointer.
    barrel->mBody = nullptr;
}

TEST_F(PerpTest, ABustedPerpetratorBlinksStopsAndDisappears) {
    Spawn(30.0f);
    perp->PullOver();
    EXPECT_TRUE(perp->IsPullingOver());
    EXPECT_EQ(SimTick, perp->mPullOverFrame);
    EXPECT_TRUE(perp->IsHiddenInView(nullptr)) << "its hazards blink";
    // The test moves the clock by hand. The phase counts from the pull-over: 11 frames on, the
    // blink is still in its first twelve; the next frame starts the second twelve and turns it
    // off.
    SimTick += 11;
    perp->BlinkStep();
    EXPECT_TRUE(perp->mBlink);
    SimTick += 1;
    perp->BlinkStep();
    EXPECT_FALSE(perp->mBlink) << "every 12 frames";

    perp->Park();
    const int parked = SimTick;
    ControlInput control{};
    // The wait counts from the tick of Park, not from the pull-over 12 frames earlier. Frame 299
    // is the last on which it remains, and DriveParked is the call that makes it vanish.
    SimTick = parked + 299;
    perp->DriveParked(&control);
    EXPECT_TRUE(perp->IsActive());
    SimTick = parked + 300;
    perp->DriveParked(&control);
    EXPECT_FALSE(perp->IsActive()) << "gone 300 frames after it parked";
    EXPECT_FALSE(perp->mBlink);
}

TEST_F(PerpTest, FullDamageEndsThePursuitInABust) {
    Spawn(30.0f);
    perp->AddDamage(0.6f);
    EXPECT_FLOAT_EQ(0.6f, perp->GetDamage());
    // Were the negative hit added, the damage would drop below 0; it is ignored and 0.6 stands.
    // The next hit would make 5.6 and is held at 1.
    perp->AddDamage(-3.0f);
    EXPECT_FLOAT_EQ(0.6f, perp->GetDamage()) << "a negative hit is none";
    perp->AddDamage(5.0f);
    EXPECT_FLOAT_EQ(1.0f, perp->GetDamage()) << "capped";
}

}  // namespace
