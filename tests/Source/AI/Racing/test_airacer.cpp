// The AI racer on the demo road: its racing states, the stun and the chase
// after a human rams it, the frozen steering of a stunned racer, its laps
// counted from the course distance, and a sleeping racer driven on along its
// route off the loaded road.
#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include "tests/Source/CarsTestEnv.h"
#include "Source/AI/Racing/AIPlayer.h"
#include "Source/AI/Racing/AIRacer.h"
#include "Source/Core/Game/ControlInput.h"

namespace {

class RacerTest : public CarsEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        Road(roadMesh);
        LoadRoad(VECTOR3{0, 0, 10}, VECTOR3{400, 0, 10}, routePoints);
        WriteCarsWithBodies();
        SetRows({{true, false, 0}, {false, false, 1}});
        simTickBefore = SimTick;
        startBefore = RaceStartTick;
    }
    void TearDown() override {
        ai->LevelDeInit();
        SimTick = simTickBefore;
        RaceStartTick = startBefore;
        CarsEnv::TearDown();
    }

    // The player's car behind the racer, both facing +x along the road.
    void Spawn(int attitude, int difficulty, VECTOR3 racerForward = {1, 0, 0}) {
        rules->SetSetting(kSettingDifficulty, difficulty);
        AI::RacerAttributes personality;
        personality.skill = 7;
        personality.attitude = attitude;
        player = new ("AI::Entity", CLASS_LEVEL) AI::AIPlayer(nullptr);
        racer = new ("AI::Entity", CLASS_LEVEL) AI::AIRacer(nullptr, personality);
        ASSERT_TRUE(DemoCar("ts50", player, 0, true, 0, VECTOR3{20, 0, 10}));
        ASSERT_TRUE(DemoCar("ts50", racer, 2, true, 1, VECTOR3{40, 0, 10}, racerForward));
        player->SetActive(true);
        racer->SetActive(true);
        ai->SetPlayerEntity(0, player);
        racer->UpdateRoute();
        player->UpdateRoute();
    }

    // A hit from the player's car at that impact speed (m/s).
    CollisionReport Ram(float speed) {
        CollisionReport r{};
        r.otherBody = player->GetBody();
        r.kind = 2;
        r.impulse = speed * racer->GetBodyConst()->mass;
        return r;
    }

    StraightRoad roadMesh = [] {
        StraightRoad r;
        r.rows = 40;  // 400 m along x
        return r;
    }();
    int routePoints = 41;
    AI::AIPlayer* player = nullptr;
    AI::AIRacer* racer = nullptr;
    int simTickBefore = 0;
    int startBefore = 0;
};

TEST_F(RacerTest, RacingStatesFollowTheRaceClockAndTheRoad) {
    Spawn(3, 1);
    RaceStarted = false;
    racer->UpdateRacerState();
    EXPECT_EQ(AI::kRacerWaiting, racer->GetRacerState());

    RaceStarted = true;
    RaceStartTick = 1000;
    SimTick = 1000 + 359;
    racer->UpdateRacerState();
    EXPECT_EQ(AI::kRacerLaunch, racer->GetRacerState());
    EXPECT_EQ(1000 + 359, racer->mStateFrame) << "a change records its frame";

    // At rest after the launch with a target speed: slow.
    SimTick = 1000 + 360;
    racer->mTargetSpeed = 20.0f;
    racer->UpdateRacerState();
    EXPECT_EQ(AI::kRacerSlow, racer->GetRacerState());
    racer->mTargetSpeed = 0.0f;
    racer->UpdateRacerState();
    EXPECT_EQ(AI::kRacerRacing, racer->GetRacerState());
}

TEST_F(RacerTest, AWrongWayRacerIsNoticed) {
    Spawn(3, 1, VECTOR3{-1, 0, 0});
    RaceStarted = true;
    RaceStartTick = 0;
    SimTick = 5000;
    EXPECT_TRUE(racer->IsWrongWay());
    racer->UpdateRacerState();
    EXPECT_EQ(AI::kRacerWrongWay, racer->GetRacerState());
}

TEST_F(RacerTest, ARammedAngryRacerIsStunnedAndChasesTheHuman) {
    Spawn(AI::kAttitudeAngry, 2);
    RaceStarted = true;
    RaceStartTick = 0;
    SimTick = 5000;
    racer->UpdateRacerState();
    ASSERT_EQ(AI::kRacerRacing, racer->GetRacerState());
    EXPECT_EQ(0x58, racer->GetBehaviourBits());

    CollisionReport soft = Ram(1.0f);  // (1 - 1) x 0.05: no stun
    racer->OnImpact(&soft);
    EXPECT_EQ(0, racer->GetStunFramesLeft());

    CollisionReport hard = Ram(11.0f);  // a = 0.5
    racer->OnImpact(&hard);
    EXPECT_EQ(90, racer->GetStunFramesLeft()) << "1 + trunc(0.5 x 179)";
    EXPECT_EQ(player, racer->mChaseTarget);
    EXPECT_FLOAT_EQ(0.5f, racer->mAnger) << "an angry racer takes the whole anger";

    // Stunned: a further ram changes nothing.
    racer->OnImpact(&hard);
    EXPECT_FLOAT_EQ(0.5f, racer->mAnger);

    // Anger above 1 starts a chase of 900 frames.
    racer->mAnger = 1.5f;
    ControlInput c;
    EXPECT_TRUE(racer->ChaseTarget(&c));
    EXPECT_EQ(899, racer->mChaseFrames);
    EXPECT_FLOAT_EQ(0.0f, racer->mAnger);
    EXPECT_GT(c.mThrottle, 0) << "it closes on the human";
}

TEST_F(RacerTest, ALaunchingRacerDoesNotRam) {
    Spawn(AI::kAttitudeAngry, 2);
    RaceStarted = true;
    RaceStartTick = 1000;
    SimTick = 1100;
    racer->UpdateRacerState();
    ASSERT_EQ(AI::kRacerLaunch, racer->GetRacerState());
    CollisionReport hard = Ram(21.0f);
    racer->OnImpact(&hard);
    EXPECT_GT(racer->GetStunFramesLeft(), 0);
    EXPECT_EQ(nullptr, racer->mChaseTarget);
    EXPECT_FLOAT_EQ(0.0f, racer->mAnger);
}

TEST_F(RacerTest, AStunnedAngryRacerFreezesItsSteeringTwoFramesInFour) {
    Spawn(AI::kAttitudeAngry, 2);
    RaceStarted = true;
    RaceStartTick = 0;
    SimTick = 5000;
    QVVehicle* car = racer->GetVehicle();
    racer->Stun(1.0f);
    for (int f = 5000; f < 5008; ++f) {
        SimTick = f;
        car->mControls.steering = 0.5f;  // the wheel as it stands
        ControlInput c;
        racer->DriveNormal(&c);
        if (f % 4 < 2)
            EXPECT_EQ(63, c.mSteering) << "frame " << f << " holds the wheel";
        else
            EXPECT_NE(63, c.mSteering) << "frame " << f << " steers for the road";
    }
}

TEST_F(RacerTest, LapsCountFromTheCourseDistance) {
    Spawn(3, 1);
    // The road raced end to end towards its far end.
    const VECTOR3 reference{400.0f, 0.0f, -10.0f};
    ai->GetRoadNetwork(0)->ComputeCourseDistances(&reference, false);
    const float length = ai->GetRoadNetwork(0)->GetCourseLength();
    ASSERT_GT(length, 0.0f);
    racer->UpdateProgress();
    EXPECT_EQ(-1, racer->GetLap()) << "the first measurement counts no lap";
    const float remaining = racer->GetRemainingDistance();
    EXPECT_GT(remaining, 0.0f);
    EXPECT_FLOAT_EQ(-remaining, racer->GetRaceProgress());

    // At the end of the course: one lap, and no more while it stays there.
    racer->GetBody()->position.x = 399.99f;
    for (int tick = 0; tick < 5; ++tick) {
        racer->UpdateRoute();
        racer->UpdateProgress();
    }
    EXPECT_LE(racer->GetRemainingDistance(), 0.0f);
    EXPECT_EQ(0, racer->GetLap());
    EXPECT_EQ(0, racer->GetHighestLap()) << "the end of a course leaves the highest lap";

    // Without a course length it ranks behind everyone.
    AI::RoadNetwork* net = ai->GetRoadNetwork(0);
    const float saved = net->mCourseLength;
    net->mCourseLength = -1.0f;
    racer->UpdateProgress();
    EXPECT_FLOAT_EQ(AI::kNoCourseProgress, racer->GetRaceProgress());
    net->mCourseLength = saved;
}

// Road loaded only from x = 200 on, under a route with points 20 m apart, as
// the track's compartments are loaded only round the human players.
class SleepingRacerTest : public RacerTest {
protected:
    SleepingRacerTest() {
        roadMesh.x0 = 200.0f;
        roadMesh.rows = 20;
        routePoints = 21;
    }
};

TEST_F(SleepingRacerTest, ASleepingRacerKeepsDrivingItsRouteAndWakesOnTheRoad) {
    Spawn(3, 1);
    const AI::Tuning saved = ai->mTuning;
    ai->mTuning.racerOverallSpeedFactor = 1.0f;  // the route's own speed
    ai->mTuning.racerSkillSpeedRange = 0.0f;
    ai->mTuning.racerClassFactor = 0.0f;
    struct Restore {
        AI::System* ai;
        AI::Tuning tuning;
        ~Restore() { ai->mTuning = tuning; }
    } restore{ai, saved};
    RaceStarted = true;
    RaceStartTick = 0;
    SimTick = 5000;
    NewtonBody* body = racer->GetBody();
    body->active = body->visible = 0;  // parked: no road under it
    float lastX = body->position.x;
    int asleep = 0;
    for (int tick = 0; tick < 1200 && !body->active; ++tick, ++SimTick) {
        racer->Think();
        if (body->active) break;
        racer->Drive(false);
        ++asleep;
        if (asleep % 30 == 0) {
            // Each second asleep it covers ground along the road, never held
            // by its own look-ahead.
            EXPECT_GT(body->position.x, lastX + 5.0f) << "asleep at x " << body->position.x;
            ASSERT_FALSE(HasFailure());
            lastX = body->position.x;
        }
        EXPECT_NEAR(10.0f, body->position.z, 0.5f) << "on its route";
    }
    ASSERT_EQ(1, body->active) << "woken where the road is, stopped at x " << body->position.x;
    EXPECT_EQ(1, body->visible);
    EXPECT_GE(body->position.x, 200.0f) << "put on the loaded road";
    EXPECT_LT(body->position.x, 230.0f) << "at the first route point with road under it";
    EXPECT_GT(racer->GetSpeed(), 5.0f) << "woken at its pace";
}

}  // namespace

namespace {

// The suspect markers' colours: a racer green, red in a pursuit, blue in its
// grace period, yellow or black while stunned; the human's car yellow,
// orange, red as the cops close in, blue in its grace.
TEST_F(RacerTest, SuspectMarkerColours) {
    Spawn(3, 1);
    const int before = SimTick;
    SimTick = 10000;
    uint8_t c[3];
    const auto is = [&c](int r, int g, int b) { return c[0] == r && c[1] == g && c[2] == b; };
    ASSERT_TRUE(racer->GetSuspectMarkerColour(c));
    EXPECT_TRUE(is(0, 255, 0));
    racer->StartGracePeriod();
    ai->mTuning.perp.gracePeriod = 5.0f;
    ASSERT_TRUE(racer->GetSuspectMarkerColour(c));
    EXPECT_TRUE(is(0, 0, 255));
    AI::Pursuit pursuit;
    racer->JoinPursuit(&pursuit);
    ASSERT_TRUE(racer->GetSuspectMarkerColour(c));
    EXPECT_TRUE(is(255, 0, 0));
    racer->Stun(1.0f);
    ASSERT_TRUE(racer->GetSuspectMarkerColour(c));
    EXPECT_TRUE(is(255, 255, 0));
    racer->LeavePursuit(&pursuit);
    ASSERT_TRUE(racer->GetSuspectMarkerColour(c));
    EXPECT_TRUE(is(0, 0, 0));

    EXPECT_FALSE(player->GetSuspectMarkerColour(c)) << "a human not chased shows none";
    player->JoinPursuit(&pursuit);
    ASSERT_TRUE(player->GetSuspectMarkerColour(c));
    EXPECT_TRUE(is(255, 255, 0));
    player->mSlow = true;
    ASSERT_TRUE(player->GetSuspectMarkerColour(c));
    EXPECT_TRUE(is(255, 128, 0));
    player->mCopClose = true;
    ASSERT_TRUE(player->GetSuspectMarkerColour(c));
    EXPECT_TRUE(is(255, 0, 0));
    player->LeavePursuit(&pursuit);
    player->StartGracePeriod();
    ASSERT_TRUE(player->GetSuspectMarkerColour(c));
    EXPECT_TRUE(is(0, 0, 255));
    SimTick = before;
}

}  // namespace
