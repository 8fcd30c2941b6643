// The AI car's own driving: throttle and brake from a target speed, stun,
// the horn patterns, the three-point turn, the driving states and the
// pull-over cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/Source/AI/Vehicles/VehicleTestEnv.h"

namespace {

// Each test gets an AI world from VehicleEnv: SimTick at 1000 and a straight road along the
// world's z. Tests move SimTick by hand, so anything timed, such as a stun, a horn or a pull-over,
// advances only when a test says so.
class CarTest : public VehicleEnv {};

// All controls start at zero, so a pedal, steering value or flag that the tested call leaves alone
// reads as 0 instead of leftover stack data.
ControlInput Fresh() {
    ControlInput c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    return c;
}

TEST_F(CarTest, ComputeThrottleCruisesRampsAndLimitsNearTheTarget) {
    TestCar* car = MakeCar(AI::kEntityRacer, 0, 0, 0, 0);
    ASSERT_TRUE(car);
    struct Row {
        const char* what;
        float target, speed, state;
        int throttle, brake;
        float stateAfter;
    } rows[] = {
        // Cruising: 2 % brake per mph too fast beyond 10 mph, coast within,
        // 5 % throttle per mph short.
        {"5 m/s too fast", 20, 25, 0, 0, 57, -0.2236990f},
        {"1 m/s short", 20, 19, 0, 28, 0, 0.1118495f},
        {"2 m/s too fast: coast", 20, 22, 0.5f, 0, 0, 0},
        // Starting, stopping and reversing ramp by 0.06 a tick.
        {"starting from rest", 10, 0, 0, 15, 0, 0.06f},
        {"stopping: brakes build", 0, 10, 0.5f, 0, 15, -0.06f},
        {"reversing while rolling on: full brake", -10, 6, 0.3f, 0, 255, -1},
        {"standing at the target", 0, 0, 0.3f, 12, 0, 0.048f},
        // Near the target the pedal is limited by the error.
        {"2 m/s short of a slow target", 2, 0, 0.9f, 140, 0, 0.5499179f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The ramps build on the state of the tick before and the same car serves all rows, so
        // each row sets its own starting state. In the stopping row 0.5 of throttle is dropped at
        // once: the brake ramp starts from zero and gives -0.06, not 0.44.
        car->mThrottleState = r.state;
        car->GetVehicle()->mLocalVelocity.z = r.speed;
        ControlInput c = Fresh();
        car->ComputeThrottle(r.target, &c);
        EXPECT_EQ(r.throttle, c.mThrottle);
        EXPECT_EQ(r.brake, c.mBrake);
        EXPECT_NEAR(r.stateAfter, car->mThrottleState, 1e-5f);
        EXPECT_EQ(r.target, car->mTargetSpeed);
    }
}

// The limit is more than 15 frames without contact: at 15 the car still drives normally, at 16 the
// pedals are off and the steering follows the slide.
TEST_F(CarTest, ACarLongInTheAirHasNoPedalsAndSteersByItsTravel) {
    TestCar* car = MakeCar(AI::kEntityRacer, 0, 0, 20, 0);
    ASSERT_TRUE(car);
    NewtonBody* body = car->GetBody();
    // Sliding to the right of its heading.
    car->GetVehicle()->mLocalVelocity = {20, 0, 20};
    // The AI frame has z negated against the world, so -50 in z lies ahead of a car heading along
    // the world's +z.
    const VECTOR3 left{-50, 0, -50};  // ahead and to the left (AI frame)
    for (int frames : {15, 16}) {
        SCOPED_TRACE(frames);
        body->contactCounter = uint16_t(frames);
        // 3 differs from the 30 asked for below, which shows whether ComputeThrottle stored its
        // target or returned before doing so.
        car->mTargetSpeed = 3.0f;
        car->mThrottleState = 0.5f;
        ControlInput c = Fresh();
        car->ComputeThrottle(30.0f, &c);
        // The returned angle is to the point in both cases, even in the air, where the steering
        // itself turns the other way. Equal sideways and forward speeds make a slide of 45
        // degrees, an eighth of a circle, which matches the 0.125 expected.
        const float angle = car->SteerTowards(&left, &c);
        EXPECT_LT(angle, 0.0f) << "the point is to the left";
        if (frames > 15) {
            EXPECT_EQ(0, c.mThrottle);
            EXPECT_EQ(0, c.mBrake);
            EXPECT_EQ(3.0f, car->mTargetSpeed) << "the target is not recorded";
            EXPECT_NEAR(0.125f, car->mSteeringAngle, 1e-6f) << "into the slide";
            EXPECT_GT(c.mSteering, 0);
        } else {
            EXPECT_EQ(30.0f, car->mTargetSpeed);
            EXPECT_GT(c.mThrottle, 0);
            EXPECT_LT(c.mSteering, 0);
        }
    }
}

// A stun lasts 180 frames times its strength, so 0.5 gives 90. It replaces a running one only if
// longer: 90 against 150 leaves 150, while 180 against 10 gives 180. Zero or negative strength
// changes nothing.
TEST_F(CarTest, StunTakesTheLongerStunAndRunsOut) {
    TestCar* car = MakeCar(AI::kEntityRacer, 0, 0, 0, 0);
    ASSERT_TRUE(car);
    struct Row {
        float strength;
        int recorded, wantLength;
    } rows[] = {{0.5f, -1, 90}, {0.5f, 150, 150}, {1.0f, 10, 180}, {0.0f, -1, -1}, {-1.0f, 40, 40}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.strength);
        // -1 in both fields means not stunned. A recorded stun starts at the current tick, so its
        // whole length is still to run when the new one is compared with it.
        car->mStunStart = r.recorded < 0 ? -1 : SimTick;
        car->mStunLength = r.recorded;
        car->Stun(r.strength);
        EXPECT_EQ(r.wantLength, car->mStunLength);
    }
    car->mStunStart = car->mStunLength = -1;
    EXPECT_EQ(0, car->GetStunFramesLeft()) << "not stunned";
    car->Stun(0.5f);
    EXPECT_EQ(90, car->GetStunFramesLeft());
    SimTick += 89;
    EXPECT_EQ(1, car->GetStunFramesLeft());
    SimTick += 1;
    // Reading the frames left also ends the stun: this call finds 90 of 90 frames gone, returns 0
    // and puts both fields back to -1.
    EXPECT_EQ(0, car->GetStunFramesLeft());
    EXPECT_EQ(-1, car->mStunStart);
    EXPECT_EQ(-1, car->mStunLength);
}

TEST_F(CarTest, AHornPatternSoundsLetterByLetter) {
    TestCar* car = MakeCar(AI::kEntityTraffic, 0, 0, 0, 0);
    ASSERT_TRUE(car);
    const int start = SimTick;
    car->Honk("ABA");
    EXPECT_EQ(20, car->mHornLength);
    // A: 5 frames on, B: 10 off, A: 5 on; then silence.
    for (int f = 0; f < 26; ++f) {
        SimTick = start + f;
        ControlInput c = Fresh();
        // The flag goes in set, so the silent B passes only if ApplyHornPattern clears it; leaving
        // it untouched would not be enough.
        c.mFlags = ControlFlags::kHorn;  // cleared in a silent letter
        car->ApplyHornPattern(&c);
        const bool on = f < 5 || (f >= 15 && f < 20);
        if (f < 20) EXPECT_EQ(on, (c.mFlags & ControlFlags::kHorn) != 0) << f;
        // Frame 10 lies inside the silent B (frames 5 to 14), so a pattern counts as sounding
        // through its pauses too.
        if (f == 10) {
            car->Honk("Z");
            EXPECT_STREQ("ABA", car->mHornBuffer) << "a second horn while one sounds is ignored";
        }
    }
    // Nothing sounds after the end, nor before the first horn.
    ControlInput c = Fresh();
    car->ApplyHornPattern(&c);
    EXPECT_EQ(0u, c.mFlags & ControlFlags::kHorn);
    TestCar* quiet = MakeCar(AI::kEntityTraffic, 10, 0, 0, 1);
    ASSERT_TRUE(quiet);
    quiet->ApplyHornPattern(&c);
    EXPECT_EQ(0u, c.mFlags & ControlFlags::kHorn);
    // An empty pattern and lower-case letters.
    quiet->Honk("");
    EXPECT_EQ(0, quiet->mHornLength);
    // Lower case counts like upper case: 5 frames for a and 10 for b make 15. The empty pattern
    // before it has length 0 and does not hold this one up.
    quiet->Honk("ab");
    EXPECT_EQ(15, quiet->mHornLength);
    // Long patterns keep 15 letters.
    SimTick += 1000;
    // The clock was moved on first because "ab" would still be sounding and the new pattern would
    // be ignored. Of the 20 letters 15 are kept, at 5 frames each 75.
    quiet->Honk("AAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(15u, std::strlen(quiet->mHornBuffer));
    EXPECT_EQ(75, quiet->mHornLength);
}

// The horn is chosen by impulse divided by effective mass: 40 / 2 = 20 picks C, while 30 / 1 picks
// D. Below 5, against a prop, or with a mass of zero, nothing sounds.
TEST_F(CarTest, ImpactsSoundTheCollisionHornsBySpeed) {
    TestCar* car = MakeCar(AI::kEntityTraffic, 0, 0, 0, 0);
    TestCar* other = MakeCar(AI::kEntityTraffic, 10, 0, 0, 1);
    ASSERT_TRUE(car && other);
    const char* patterns[] = {"A", "B", "C", "D"};
    // The four collision horns must stay consecutive in the enum, weakest first, for this indexing
    // to hold.
    for (int i = 0; i < 4; ++i) std::strcpy(car->mHorns[AI::kHornCollision1 + i], patterns[i]);
    std::strcpy(car->mHorns[AI::kHornOncoming], "E");
    std::strcpy(car->mHorns[AI::kHornBlocking], "F");
    struct Row {
        float impulse, mass;
        bool car;
        const char* want;
    } rows[] = {{30, 1, true, "D"}, {40, 2, true, "C"}, {10, 1, true, "B"}, {5, 1, true, "A"},
                {4, 1, true, ""},   {30, 1, false, ""}, {30, 0, true, ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.impulse / (r.mass > 0 ? r.mass : 1));
        // A horn still running would make the next Honk a no-op, so the pattern, start and length
        // of the previous row are wiped.
        car->mHornBuffer[0] = 0;
        car->mHornStart = car->mHornLength = 0;
        CollisionReport report{};
        report.impulse = r.impulse;
        report.effectiveMass = r.mass;
        NewtonBody prop{};
        prop.objectFlag = 1;
        report.otherBody = r.car ? other->GetBody() : &prop;
        car->OnImpact(&report);
        EXPECT_STREQ(r.want, car->mHornBuffer);
    }
    // In mph the two closing speeds are about 30.2 and 29.98, so the oncoming limit falls between
    // them; a distance of 0 stays silent even at 20 m/s. The blocking horn sounds at 10 but not at
    // 15, and needs no closing speed.
    struct Near {
        float closing, distance;
        bool oncoming;
        const char* want;
    } near[] = {{13.5f, 20, true, "E"}, {13.4f, 20, true, ""}, {20, 0, true, ""},
                {0, 10, false, "F"},    {0, 15, false, ""}};
    for (const Near& n : near) {
        SCOPED_TRACE(n.want);
        car->mHornBuffer[0] = 0;
        car->mHornStart = car->mHornLength = 0;
        if (n.oncoming)
            car->HonkOncoming(other, n.closing, n.distance);
        else
            EXPECT_FALSE(car->HonkBlocking(other, n.distance)) << "the base car never follows";
        EXPECT_STREQ(n.want, car->mHornBuffer);
    }
}

TEST_F(CarTest, APropThatRecordsItsHitterKeepsTheFirstCarOnly) {
    TestCar* first = MakeCar(AI::kEntityTraffic, 0, 0, 0, 0);
    TestCar* second = MakeCar(AI::kEntityTraffic, 10, 0, 0, 1);
    ASSERT_TRUE(first && second);
    NewtonBody watching{}, plain{};
    watching.objectFlag = plain.objectFlag = 1;
    watching.recordsHitter = 1;
    CollisionReport report{};
    report.impulse = 5;
    // Recording the hitter must not depend on the mass check that silences the collision horn.
    report.effectiveMass = 0;  // no mass: the hitter is kept all the same
    report.otherBody = &watching;
    first->OnImpact(&report);
    EXPECT_EQ(first->GetVehicle(), watching.firstHitter);
    second->OnImpact(&report);
    EXPECT_EQ(first->GetVehicle(), watching.firstHitter) << "the first hitter stays";
    report.otherBody = &plain;
    first->OnImpact(&report);
    EXPECT_EQ(nullptr, plain.firstHitter) << "a prop that does not ask keeps nobody";
    EXPECT_STREQ("", first->mHornBuffer) << "a prop never sounds a horn";
}

// Road along the world's +z; the car at x across it (5 m each side) and
// heading at an angle from the road (degrees, positive towards +x).
TEST_F(CarTest, TurnAroundPicksTheLockAndTheGearByHeadingAndPlace) {
    struct Row {
        float degrees, x;
        bool took;
        int steer;
        bool back;
    } rows[] = {
        {0, 0, false, 0, false},    {50, 3, false, 0, false},  // within 60 degrees of the road
        {180, 3, true, 127, true},  {180, -3, true, -127, true}, {180, 1, true, 127, false},
        {180, -1, true, -127, false}, {90, 3, true, 127, true},  {90, -3, true, -127, false},
        {90, 1, true, 127, true},   {-90, 3, true, 127, false}, {-90, 1, true, -127, true},
        {-90, -3, true, -127, true},  {90, 2.5f, false, 0, false},  // c > 0 and b exactly 0.5
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.degrees << " degrees at x " << r.x);
        const float a = r.degrees * float(M_PI) / 180.0f;
        // Each row puts a new car in slot 0, so the manager is cleared of the previous one first.
        manager->LevelDeInit();
        TestCar* car = MakeCar(AI::kEntityTraffic, r.x, 100, 0, 0, {std::sin(a), 0, std::cos(a)});
        ASSERT_TRUE(car);
        ControlInput c = Fresh();
        EXPECT_EQ(r.took, car->TurnAround(&c, 6.70545f));
        if (!r.took) continue;
        EXPECT_EQ(r.steer, c.mSteering);
        // Backing is asked for through the brake pedal. The car stands still, so either pedal
        // shows just the first ramp step: 0.06 * 255 = 15.3, cut to 15.
        EXPECT_EQ(r.back ? 0 : 15, c.mThrottle);
        EXPECT_EQ(r.back ? 15 : 0, c.mBrake);
    }
}

// Pulling over turns into parked once the car has stopped, and parked ends when more than the
// given frames have passed since StartPullingOver. mDeactivateWhenParked picks the ending: the car
// goes inactive and stays kParked, or returns to kNormal.
TEST_F(CarTest, DrivingStatesHaveNamesAndThePullOverCycleEndsInDrivingOn) {
    struct Name {
        int state;
        const char* name;
    } names[] = {{0, "kNormal"},      {1, "kReverse"},      {2, "kReverseTurn"}, {3, "kRockford"},
                 {4, "kParked"},      {5, "kPullingOver"},  {6, "UNKNOWN STATE"}, {7, "UNKNOWN STATE"},
                 {-1, "UNKNOWN STATE"}};
    for (const Name& n : names) EXPECT_STREQ(n.name, AI::Car::GetDrivingStateName(n.state));

    for (bool deactivate : {false, true}) {
        SCOPED_TRACE(deactivate);
        TestCar* car = MakeCar(AI::kEntityTraffic, 0, 100, 0, deactivate ? 1 : 0);
        ASSERT_TRUE(car);
        car->mDeactivateWhenParked = deactivate;
        // Read anew in each round, because the first round has already moved SimTick on by 121.
        const int start = SimTick;
        car->StartPullingOver(120);
        EXPECT_TRUE(car->IsPullingOver());
        EXPECT_TRUE(car->IsStoppedOrInactive());
        car->Drive(true);
        EXPECT_TRUE(car->IsParked()) << "stopped: parked";
        EXPECT_EQ(0, car->mNormalDrives);
        SimTick = start + 120;
        car->Drive(true);
        EXPECT_TRUE(car->IsParked()) << "not more than 120 frames yet";
        SimTick = start + 121;
        car->Drive(true);
        EXPECT_EQ(deactivate, !car->IsActive());
        EXPECT_EQ(deactivate ? AI::kParked : AI::kNormal, car->GetDrivingState());
        EXPECT_EQ(-1, car->mPullOverStart);
        car->Drive(true);
        // The tick that ends the wait does not drive normally yet; the following one does, hence 1
        // and not 2. An inactive car is not driven at all.
        EXPECT_EQ(deactivate ? 0 : 1, car->mNormalDrives);
    }
}

TEST_F(CarTest, ResetPendingRecordsItsFrameAndResetClearsTheCar) {
    TestCar* car = MakeCar(AI::kEntityPlayer, 0, 100, 0, 0);
    ASSERT_TRUE(car);
    car->SetResetPending(true);
    EXPECT_TRUE(car->IsResetPending());
    EXPECT_EQ(SimTick, car->mResetFrame);
    // Everything Reset has to clear is first given another value, including the driving state
    // through Park, so that no check below passes on a fresh car's defaults.
    car->Stun(1.0f);
    car->Honk("A");
    car->mThrottleState = 0.7f;
    car->Park();
    car->Reset();
    EXPECT_FALSE(car->IsResetPending());
    EXPECT_EQ(-1, car->mResetFrame);
    EXPECT_EQ(-1, car->mStunLength);
    EXPECT_EQ(0, car->mHornLength);
    EXPECT_EQ(0.0f, car->mThrottleState);
    EXPECT_EQ(AI::kNormal, car->GetDrivingState());
    EXPECT_TRUE(car->GetSegment()) << "the route found again from where the car is";
    EXPECT_EQ(1200, car->mResetHold);
}

}  // namespace

namespace {

TEST_F(CarTest, ASleepingCarIsMovedTowardsItsTargetWithoutThePhysics) {
    TestCar* car = MakeCar(AI::kEntityTraffic, 0, 100, 0, 0);
    ASSERT_TRUE(car);
    NewtonBody* body = car->GetBody();
    body->active = 0;
    body->velocity = {1, 2, 3};
    const VECTOR3 start = body->position;
    const VECTOR3 target{start.x + 30, start.y, -(start.z + 40)};  // AI frame: 50 m away
    // The move needs both a point and a speed, and the script supplies them from inside Drive. It
    // holds the test's locals by reference, so it must not run after this test returns.
    car->mScript = [&](ControlInput* c) {
        car->SetTarget(&target);
        car->ComputeThrottle(15.0f, c);
    };
    car->Drive(false);
    EXPECT_EQ(1, car->mNormalDrives);
    // A thirtieth of a second at 15 m/s along (0.6, 0, 0.8).
    EXPECT_NEAR(start.x + 0.3f, body->position.x, 1e-4f);
    EXPECT_NEAR(start.z + 0.4f, body->position.z, 1e-4f);
    // The velocity set above is cleared, yet GetSpeed gives 15: for a sleeping car the speed comes
    // from the target, not the body.
    EXPECT_EQ(0.0f, body->velocity.x + body->velocity.y + body->velocity.z);
    EXPECT_EQ(15.0f, car->GetSpeed());
    EXPECT_EQ(0, body->active) << "still asleep";
}

// An all-zero mReverseAnchor means no reversing is under way. The first call stores the car's
// place, and a later call more than 10 units from it sets the anchor back to zero: 10 keeps it,
// 10.5 clears it.
TEST_F(CarTest, ReversingRunsTenUnitsBackFromWhereItBegan) {
    TestCar* car = MakeCar(AI::kEntityTraffic, 0, 100, 0, 0);
    ASSERT_TRUE(car);
    ControlInput c = Fresh();
    car->DriveReverse(&c);
    EXPECT_EQ(255, c.mBrake);
    EXPECT_EQ(0, c.mThrottle);
    // x is left out because the car stands at x 0, where it would be zero with or without an
    // anchor.
    EXPECT_NE(0.0f, car->mReverseAnchor.y + car->mReverseAnchor.z) << "the anchor is where it began";
    car->GetBody()->position.z -= 10.0f;
    c = Fresh();
    car->DriveReverse(&c);
    EXPECT_EQ(AI::kNormal, car->GetDrivingState());
    EXPECT_NE(0.0f, car->mReverseAnchor.z) << "exactly 10 units: not yet";
    car->GetBody()->position.z -= 0.5f;
    car->DriveReverse(&c);
    EXPECT_EQ(0.0f, car->mReverseAnchor.x + car->mReverseAnchor.y + car->mReverseAnchor.z);
}

TEST_F(CarTest, GripIsTheCarsOwnCappedAtOne) {
    TestCar* car = MakeCar(AI::kEntityTraffic, 0, 100, 0, 0);
    ASSERT_TRUE(car);
    struct Row {
        float grip, want;
    } rows[] = {{1.3f, 1.0f}, {0.8f, 0.8f}, {1.0f, 1.0f}};
    // Without a road face under the body the result rests on the wheels alone.
    car->GetBody()->roadContact.face = nullptr;
    for (const Row& r : rows) {
        for (CarWheelConstants& w : car->GetVehicle()->mDerived.wheels) w.widthGrip = r.grip;
        EXPECT_EQ(r.want, car->GetGripFactor()) << r.grip;
    }
}

TEST_F(CarTest, PlacingACarSetsItsPoseAndFindsItsRoute) {
    TestCar* car = MakeCar(AI::kEntityTraffic, 0, 100, 0, 0);
    ASSERT_TRUE(car);
    car->mThrottleState = 0.8f;
    // With the route and throttle state disturbed beforehand, a segment and a zero state
    // afterwards can only come from PlaceAt.
    car->GetRouteFollower()->Clear();
    const VECTOR3 at{1, 2, 300};
    const MATRIX3 turn{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    car->PlaceAt(&at, &turn, false);
    const NewtonBody* body = car->GetBody();
    EXPECT_EQ(1.0f, body->position.x);
    EXPECT_EQ(300.0f, body->position.z);
    EXPECT_EQ(1.0f, body->orientation.m[6]);
    // The inverse of a rotation is its transpose, so the 1 at index 6 must turn up at index 2,
    // where the matrix passed in has -1. A plain copy would fail here.
    EXPECT_EQ(1.0f, body->inverseOrientation.m[2]);
    EXPECT_EQ(0.0f, car->mThrottleState);
    ASSERT_TRUE(car->GetSegment());
    // The road's points start at z -100 and lie 10 m apart: (300 + 100) / 10 = 40.
    EXPECT_EQ(40, car->GetPointIndex()) << "the road point beside it";
}

TEST_F(CarTest, OnlyAGhostInADrivingViewBlinks) {
    TestCar* car = MakeCar(AI::kEntityTraffic, 0, 100, 0, 0);
    ASSERT_TRUE(car);
    car->GetBody()->holdoff = 0;
    EXPECT_FALSE(car->IsHiddenInView(nullptr)) << "no ghost countdown";
    // A running countdown is not enough by itself: with no view given the car stays visible, and
    // an inactive car does too.
    car->GetBody()->holdoff = 30;
    EXPECT_FALSE(car->IsHiddenInView(nullptr)) << "not a driving view";
    car->SetActive(false);
    EXPECT_FALSE(car->IsHiddenInView(nullptr));
}

}  // namespace

TEST_F(CarTest, TheDebugOverlaySaysSpeedsSegmentsAndCourse) {
    TestCar* car = MakeCar(AI::kEntityTraffic, 0, 100, 10, 0);
    ASSERT_TRUE(car);
    ASSERT_TRUE(car->GetSegment());
    char text[256];
    ASSERT_TRUE(car->FormatDebugText(text, sizeof text));
    float speed = -1, route = -1;
    ASSERT_EQ(2, std::sscanf(text, "speed %f / %f", &speed, &route)) << text;
    EXPECT_NEAR(10.0f * 2.23699f, speed, 0.6f) << "in mph";
    EXPECT_NEAR(car->GetRouteSpeed() * 2.23699f, route, 0.6f);
    const std::string lines(text);
    // The name is read up to 16 characters at most, so one that fills its field without a
    // terminator is not overrun.
    const std::string name(car->GetSegment()->GetName(), strnlen(car->GetSegment()->GetName(), 16));
    EXPECT_NE(std::string::npos, lines.find("\n" + name + " - ")) << text;
    // Skips two newlines to the start of the third line, which is either NA or a text beginning
    // with "diff ".
    const size_t third = lines.find('\n', lines.find('\n') + 1) + 1;
    const std::string course = lines.substr(third, lines.find('\n', third) - third);
    EXPECT_TRUE(course == "NA" || course.rfind("diff ", 0) == 0) << course;
    EXPECT_EQ(4, int(std::count(lines.begin(), lines.end(), '\n'))) << "five lines, the last two empty";
    // Off the road there is nothing to say.
    car->GetRouteFollower()->Clear();
    // The marker letter shows that a refusal leaves the caller's buffer as it was, so the text is
    // meaningful only after a true result.
    text[0] = 'x';
    EXPECT_FALSE(car->FormatDebugText(text, sizeof text));
    EXPECT_EQ('x', text[0]);
}
