// The player's car in the demo race driven from the keyboard, as the player
// drives it: the keys through the input layer (its scripted back end stands
// in for the keyboard) and the Input System's bindings of the demo's
// keyboard map to the car's controls, tick by tick, in the race game main
// starts without the menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Source/AI/AISystem.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/GameClock.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/CameraView.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinputext.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/DemoTreeSuite.h"
#include "tests/support/WholeGameRace.h"
#include "tools/demo/demotrack.h"

namespace {

constexpr float kDegrees = 57.29578f;
constexpr float kKmh = 3.6f;
// The demo loop: a ring of road round the origin between two walls.
const float kInnerWall = DemoLoopRoad().radius - DemoLoopRoad().width / 2.0f;
const float kOuterWall = DemoLoopRoad().radius + DemoLoopRoad().width / 2.0f;

// The player alone on the road: no rivals, no police, no traffic.
void Alone(GameRules* rules) {
    rules->mCopsOn = 0;
    rules->mAIRacers = 0;
    rules->mTrafficLevel = 0;
}

class PlayerDrivingTest : public testsupport::DemoTreeSuite {
protected:
    void SetUp() override {
        DemoTreeSuite::SetUp();
        if (HasFatalFailure()) return;
        keys = dinput::UseScripted();
        keys->AddKeyboard();
    }
    void TearDown() override {
        EndRace();
        dinput::UseSDL();
    }
    void EndRace() {
        // The input layer outlives the race: it must not keep the keys held.
        for (int k = 0; keys && k < 256; ++k) keys->SetKey(uint8_t(k), false);
        if (input) input->PollInput();
        game.Stop();
        input = nullptr;
        player = nullptr;
        car = nullptr;
    }

    // The race as the rules chosen make it, run to its green light.
    void StartRace(const testsupport::WholeGameRace::Chooser& choose) {
        std::string why;
        ASSERT_TRUE(game.Start(DataPath(), choose, &why)) << why;
        input = GetInputSystem();
        ASSERT_NE(input, nullptr);
        AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
        ASSERT_NE(ai, nullptr);
        AI::Entity* entity = ai->GetPlayerEntity(0);
        ASSERT_NE(entity, nullptr);
        player = entity->AsCar();
        ASSERT_NE(player, nullptr);
        car = player->GetVehicle();
        ASSERT_NE(car, nullptr);
        ASSERT_NE(car->mBody, nullptr);
        mLastHeading = Heading();
        mTurned = mMostSlip = 0.0f;
        for (int i = 0; i < 1000 && !RaceStarted; ++i) KeyTicks(1);
        ASSERT_TRUE(RaceStarted);
    }

    // Ticks as the game's catch-up runs them, the keys polled first; the
    // car's heading followed through them.
    void KeyTicks(int n) {
        for (int i = 0; i < n; ++i) {
            input->PollInput();
            game.Ticks(1);
            if (!car) continue;
            float d = Heading() - mLastHeading;
            if (d > 180.0f) d -= 360.0f;
            if (d < -180.0f) d += 360.0f;
            mTurned += d;
            mLastHeading = Heading();
            if (std::fabs(car->mSpeed) > 10.0f) mMostSlip = std::max(mMostSlip, std::fabs(car->mSideSlip) * 360.0f);
        }
    }
    void Hold(uint8_t key, bool down) { keys->SetKey(key, down); }
    void Press(uint8_t key) {
        Hold(key, true);
        KeyTicks(2);
        Hold(key, false);
        KeyTicks(2);
    }
    // Degrees, growing to the right.
    float Heading() const {
        const float* m = car->mBody->orientation.m;
        return std::atan2(m[6], m[8]) * kDegrees;
    }
    // Degrees turned since the last call (left negative).
    float Turned() {
        const float t = mTurned;
        mTurned = 0.0f;
        return t;
    }
    float MostSlipSince() {
        const float s = mMostSlip;
        mMostSlip = 0.0f;
        return s;
    }
    float Radius() const { return std::hypot(car->mBody->position.x, car->mBody->position.z); }

    // What a player at the keys does to keep on the road: every tenth of a
    // second a look at the road 20 m ahead (aiming `outer` of the way to
    // the outer edge) and the left or right key held while the car points
    // more than two degrees off it.
    void SteerToTheRoad(float outer) {
        AI::Car::RoutePoint ahead;
        int want = 0;
        if (player->FindPointAhead(20.0f, &ahead)) {
            const VECTOR3& p = ahead.position;
            const VECTOR3 a{p.x + ahead.sides[0].x, 0.0f, p.z + ahead.sides[0].z};
            const VECTOR3 b{p.x + ahead.sides[1].x, 0.0f, p.z + ahead.sides[1].z};
            const VECTOR3& side = std::hypot(a.x, a.z) > std::hypot(b.x, b.z) ? ahead.sides[0] : ahead.sides[1];
            // The route's frame has z negated against the car's.
            const VECTOR3* at = player->GetPosition();
            const float dx = p.x + side.x * outer - at->x, dz = -(p.z + side.z * outer - at->z);
            const float* m = car->mBody->orientation.m;
            const float off = std::atan2(dx * m[0] + dz * m[2], dx * m[6] + dz * m[8]) * kDegrees;
            want = off > 2.0f ? 1 : (off < -2.0f ? -1 : 0);
        }
        Hold(DIK_RIGHT, want > 0);
        Hold(DIK_LEFT, want < 0);
    }

    testsupport::WholeGameRace game;
    dinput::ScriptedBackend* keys = nullptr;
    CInputMediator* input = nullptr;
    AI::Car* player = nullptr;
    QVVehicle* car = nullptr;
    float mLastHeading = 0.0f, mTurned = 0.0f, mMostSlip = 0.0f;
};

// The race without the menus drives the gearbox of the player's profile:
// a new profile's (Automatic) changes up through the gears with the
// throttle held; a Manual one stays in first until the player shifts.
TEST_F(PlayerDrivingTest, TheRaceDrivesTheGearboxOfThePlayersProfile) {
    struct Case {
        const char* what;
        int transmission;  // -1: the new profile's own
        bool automatic;
    };
    for (const Case& c : {Case{"a new profile", -1, true}, Case{"Manual", 1, false}}) {
        SCOPED_TRACE(c.what);
        StartRace([&](GameRules* rules) {
            Alone(rules);
            if (c.transmission >= 0) rules->GetDriverProfile(0)->mTransmission = c.transmission;
        });
        EXPECT_EQ(car->IsAutomatic(), c.automatic);
        Hold(DIK_UP, true);
        int highest = 0;
        for (int t = 0; t < 60 * 12; ++t) {
            if (t % 6 == 0) SteerToTheRoad(0.0f);
            KeyTicks(1);
            highest = std::max(highest, car->mGear);
        }
        if (c.automatic) EXPECT_GE(highest, 4) << "third gear or above";
        else EXPECT_EQ(highest, 2) << "first gear until the player shifts";
        EXPECT_GT(car->mSpeed * kKmh, 60.0f);
        EndRace();
    }
}

// Reverse as each gearbox gives it: the automatic's brake key held at a
// standstill backs the car (and the throttle key takes it forward again);
// in the manual, stopped on the brake, the shift-down key from first
// through neutral selects reverse, where the throttle backs the car.
TEST_F(PlayerDrivingTest, FromAStandstillTheCarBacksOnTheReverseControls) {
    struct Case {
        const char* what;
        int transmission;
        int shiftDowns;  // presses of the shift-down key, the brake held
        uint8_t backKey;
    };
    for (const Case& c : {Case{"Automatic, brake held", 0, 0, DIK_DOWN}, Case{"Manual, shifted to reverse", 1, 2, DIK_UP}}) {
        SCOPED_TRACE(c.what);
        StartRace([&](GameRules* rules) {
            Alone(rules);
            rules->GetDriverProfile(0)->mTransmission = c.transmission;
        });
        if (c.shiftDowns > 0) {
            // A manual in gear creeps at idle: stopped on the brake first.
            Hold(DIK_DOWN, true);
            KeyTicks(30);
            for (int i = 0; i < c.shiftDowns; ++i) Press(DIK_Z);
            Hold(DIK_DOWN, false);
        }
        KeyTicks(2);
        ASSERT_LT(std::fabs(car->mSpeed), 0.5f) << "at a standstill";
        Hold(c.backKey, true);
        KeyTicks(120);
        EXPECT_EQ(car->mGear, 0) << "in reverse";
        EXPECT_LT(car->mSpeed * kKmh, -10.0f) << "backing after two seconds";
        Hold(c.backKey, false);
        if (c.transmission == 0) {
            Hold(DIK_UP, true);
            KeyTicks(240);
            EXPECT_GE(car->mGear, 2) << "a forward gear";
            EXPECT_GT(car->mSpeed * kKmh, 10.0f) << "going forward again";
        }
        EndRace();
    }
}

// Driven into the outer wall and stuck there, the car backs off it on the
// brake key (the automatic gearbox of a new profile).
TEST_F(PlayerDrivingTest, StuckAgainstAWallTheCarBacksOffIt) {
    StartRace(Alone);
    Hold(DIK_UP, true);
    Hold(DIK_RIGHT, true);
    int stuck = 0;
    for (int t = 0; t < 60 * 20 && stuck < 60; ++t) {
        KeyTicks(1);
        stuck = (Radius() > kOuterWall - 4.0f && std::fabs(car->mSpeed) < 1.0f) ? stuck + 1 : 0;
    }
    ASSERT_EQ(stuck, 60) << "pressed against the outer wall for a second";
    Hold(DIK_UP, false);
    Hold(DIK_RIGHT, false);
    const float atTheWall = Radius();
    Hold(DIK_DOWN, true);
    KeyTicks(150);
    EXPECT_EQ(car->mGear, 0) << "in reverse";
    EXPECT_LT(car->mSpeed, -1.0f) << "backing";
    EXPECT_LT(Radius(), atTheWall - 3.0f) << "away from the wall";
}

// Turned across the road, stopped and backed into the wall behind it: while
// the car backs up to the wall and is held there, the chase camera's eye
// stays out of the car, at least the view's near plane from its box, so the
// car is never cut open on the screen (the wall pushes the eye in over the
// car).
TEST_F(PlayerDrivingTest, BackedIntoAWallTheChaseCameraStaysOutOfTheCar) {
    StartRace(Alone);
    const float start = Heading();
    auto turned = [&] {
        float d = Heading() - start;
        while (d > 180.0f) d -= 360.0f;
        while (d < -180.0f) d += 360.0f;
        return std::fabs(d);
    };
    Hold(DIK_UP, true);
    Hold(DIK_LEFT, true);
    for (int t = 0; t < 60 * 10 && turned() < 80.0f; ++t) KeyTicks(1);
    Hold(DIK_UP, false);
    Hold(DIK_LEFT, false);
    Hold(DIK_SPACE, true);
    for (int t = 0; t < 60 * 10 && std::fabs(car->mSpeed) > 0.3f; ++t) KeyTicks(1);
    Hold(DIK_SPACE, false);
    ASSERT_GT(turned(), 70.0f) << "across the road";
    ASSERT_LT(std::fabs(car->mSpeed), 0.5f) << "stopped";
    VQCameraDirector* director = gCameraDirectors[0];
    ASSERT_NE(director, nullptr);
    const float before = Radius();
    Hold(DIK_DOWN, true);
    float nearest = 1e9f;
    int againstTheWall = 0;
    for (int t = 0; t < 60 * 7; ++t) {
        KeyTicks(1);
        const CameraView* view = director->GetCurrentView();
        ASSERT_NE(view, nullptr);
        const NewtonBody* body = car->mBody;
        const float* m = body->orientation.m;
        const VECTOR3 d{view->eye.x - body->position.x, view->eye.y - body->position.y, view->eye.z - body->position.z};
        // The eye in the car's axes, and its distance from the car's box.
        const float local[3] = {d.x * m[0] + d.y * m[1] + d.z * m[2], d.x * m[3] + d.y * m[4] + d.z * m[5],
                                d.x * m[6] + d.y * m[7] + d.z * m[8]};
        const float half[3] = {body->halfExtents.x, body->halfExtents.y, body->halfExtents.z};
        float outside = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float o = std::fabs(local[k]) - half[k];
            if (o > 0.0f) outside += o * o;
        }
        const float clearance = std::sqrt(outside) - view->nearPlane;
        if (clearance < nearest) nearest = clearance;
        if (std::fabs(car->mSpeed) < 0.5f && std::fabs(Radius() - before) > 3.0f) ++againstTheWall;
    }
    EXPECT_GT(againstTheWall, 60) << "held against the wall for a second and more";
    EXPECT_GE(nearest, 0.0f) << "the eye came within the near plane of the car's box";
}

// A steering key held for 0.8 s and let go turns the car by some degrees,
// not round: at town, road and motorway speeds in turn the car turns left
// by 5 to 30 degrees in all (the turn ends within half a second of the
// release) without sliding.
TEST_F(PlayerDrivingTest, AShortPressOfTheLeftKeyTurnsTheCarAFewDegrees) {
    StartRace(Alone);
    for (float kmh : {68.0f, 100.0f, 140.0f}) {
        SCOPED_TRACE(std::to_string(int(kmh)) + " km/h");
        // Up to the speed along the outer half of the road, then the
        // steering keys let go until the car runs straight; the throttle
        // stays held.
        Hold(DIK_UP, true);
        for (int t = 0; t < 60 * 30 && car->mSpeed * kKmh < kmh; ++t) {
            if (t % 6 == 0) SteerToTheRoad(0.5f);
            KeyTicks(1);
        }
        ASSERT_GE(car->mSpeed * kKmh, kmh) << "the speed is reached within half a minute on the road";
        Hold(DIK_LEFT, false);
        Hold(DIK_RIGHT, false);
        KeyTicks(30);
        Turned();
        MostSlipSince();
        Hold(DIK_LEFT, true);
        KeyTicks(48);
        Hold(DIK_LEFT, false);
        KeyTicks(30);
        const float turned = Turned();
        EXPECT_LT(turned, -5.0f) << "turned left";
        EXPECT_GT(turned, -30.0f) << "but not round";
        EXPECT_LT(MostSlipSince(), 8.0f) << "degrees of side slip";
        EXPECT_GT(Radius(), kInnerWall + 1.0f) << "clear of the inner wall";
        // Back to the outer half of the road before the next speed.
        for (int t = 0; t < 60 * 3; ++t) {
            if (t % 6 == 0) SteerToTheRoad(0.5f);
            KeyTicks(1);
        }
    }
}

// A player at the keys, throttle held to 130 km/h, steering by short
// presses, drives a lap of the demo loop on the road: clear of both walls,
// never sliding, in good time.
TEST_F(PlayerDrivingTest, AKeyboardPlayerLapsTheLoopOnTheRoad) {
    StartRace(Alone);
    const float start = std::atan2(car->mBody->position.z, car->mBody->position.x);
    float round = 0.0f, last = start, nearest = 1e9f, furthest = 0.0f, fastest = 0.0f;
    int t = 0;
    for (; t < 60 * 120 && round < 6.2831853f; ++t) {
        if (t % 6 == 0) {
            SteerToTheRoad(0.0f);
            Hold(DIK_UP, car->mSpeed * kKmh < 130.0f);
        }
        KeyTicks(1);
        nearest = std::min(nearest, Radius());
        furthest = std::max(furthest, Radius());
        fastest = std::max(fastest, car->mSpeed * kKmh);
        const float a = std::atan2(car->mBody->position.z, car->mBody->position.x);
        round += std::fabs(std::remainder(a - last, 6.2831853f));
        last = a;
    }
    EXPECT_GE(round, 6.2831853f) << "a lap in two minutes";
    EXPECT_LT(t, 60 * 70) << "ticks for the lap";
    EXPECT_GT(nearest, kInnerWall + 1.5f) << "clear of the inner wall";
    EXPECT_LT(furthest, kOuterWall - 1.5f) << "clear of the outer wall";
    EXPECT_LT(MostSlipSince(), 10.0f) << "degrees of side slip";
    EXPECT_GT(fastest, 120.0f) << "km/h";
}

}  // namespace
