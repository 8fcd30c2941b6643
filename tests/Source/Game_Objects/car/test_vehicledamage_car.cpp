// Damage on the drawn car: collisions of the physics car landing in the
// rendered car's zones, the damaged skeleton posed away from the undamaged
// one, the wheels and brakes posed from the physics car, and the hood and
// trunk swinging only once their zones are past their shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/Bank.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/ZoltHeap.h"
#include "tools/demo/democarini.h"
#include "tools/formats/anim.h"
#include "tools/formats/initext.h"
#include "tools/demo/democar.h"

namespace {

constexpr VECTOR3 kCarMin = {-1.0f, -0.5f, -2.0f};
constexpr VECTOR3 kCarMax = {1.0f, 0.5f, 2.0f};
constexpr float kPi = 3.14159265f;

class CarDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_TRUE(ZOLTAnim::Init(200000));
        savedTick = SimTick;
        SimTick = 5000;
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        skeletons = new ("Skeleton System", CLASS_LEVEL) SkeletonSystem();
        skeletons->Init();
        skeletons->LevelInit();
        gSystemManager->SetSlot(SLOT_SKELETON, skeletons);

        // The demo car's skeleton, with its hood and trunk lid, and its
        // damage bank. No game tick since the last frame: the springs hold.
        savedRendered = gLastRenderedTick;
        gLastRenderedTick = SimTick;
        const std::string name = DemoCarNames().front();
        const std::vector<animwriter::BoneSpec> bones = democar::Bones(name);
        elfobj::ObjectWriter w;
        animwriter::EmitSkeleton(w, "car", bones);
        skeletonImage = std::make_unique<animtest::LinkedImage>(w);
        vehicle = std::make_unique<Vehicle>();
        ASSERT_TRUE(vehicle->mSkeleton.Build(&skeletonImage->Loader()));
        const Bytes bank = democar::BuildDamageBank(name);
        bankImage = testsupport::LowCopy(bank.data(), bank.size());
        bankLoader = std::make_unique<ZOLT::DynamicLoader>(bankImage, uint32_t(bank.size()), ResolveAnimBankSymbol);
        ASSERT_TRUE(vehicle->mDamage.mAnimTable.Fill(bankLoader.get(), nullptr, false, true, CLASS_CARS));
        ASSERT_TRUE(vehicle->mDamage.SetupZones(kCarMin, kCarMax));

        body.halfExtents = VECTOR3{1.0f, 0.5f, 2.0f};
        body.inverseOrientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        car.mBody = &body;
        car.mVehicle = vehicle.get();
        car.mIdentity.damageScale = 1.0f;
        vehicle->AttachPhysicsCar(&car);
    }
    void TearDown() override {
        car.mBody = nullptr;
        car.mVehicle = nullptr;
        vehicle.reset();
        bankLoader.reset();
        testsupport::LowFree(bankImage);
        skeletonImage.reset();
        ShutdownAnimEvents();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        ZOLTAnim::Shutdown();
        SimTick = savedTick;
        gLastRenderedTick = savedRendered;
    }

    // One collision step of the physics car: impulse J at a body-frame point.
    void Collide(float impulse, VECTOR3 point, VECTOR3 push) {
        body.report.impulse = impulse;
        body.report.contactPoint = point;
        body.report.normalImpulse = push;
        car.mDamage.Update();
    }
    // The pose as the draw leaves it: rest, damage, wheels and panels.
    std::vector<float> DrawnPose() {
        vehicle->mSkeleton.SetRestPose();
        float* pose = GetSkeletonBuffers().pose;
        const uint32_t floats = uint32_t(vehicle->mSkeleton.Model()->BoneCount()) * uint32_t(ZOLTAnim::kPoseFloats);
        vehicle->mDamage.ApplyToPose(pose, floats);
        vehicle->UpdateHoodAndTrunk(false);
        return std::vector<float>(pose, pose + floats);
    }
    std::vector<float> Bone(const std::vector<float>& pose, const char* name) {
        const float* at = vehicle->mSkeleton.GetBonePose(VehicleSkeleton::FindBoneIndex(name));
        const float* base = GetSkeletonBuffers().pose;
        const size_t first = size_t(at - base);
        return std::vector<float>(pose.begin() + long(first), pose.begin() + long(first) + ZOLTAnim::kPoseFloats);
    }
    // The turn about x (radians) that takes the base bone's rotation to the posed one's.
    static float TurnAboutX(const std::vector<float>& base, const std::vector<float>& posed) {
        const float* a = &base[ZOLTAnim::kPoseRotation];
        const float* b = &posed[ZOLTAnim::kPoseRotation];
        // conj(a) * b
        const float x = a[3] * b[0] - a[0] * b[3] - a[1] * b[2] + a[2] * b[1];
        const float w = a[3] * b[3] + a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        return 2.0f * std::atan2(x, w);
    }

    testsupport::LowZoltHeap heap;
    GameRules* rules = nullptr;
    SkeletonSystem* skeletons = nullptr;
    std::unique_ptr<animtest::LinkedImage> skeletonImage;
    void* bankImage = nullptr;
    std::unique_ptr<ZOLT::DynamicLoader> bankLoader;
    std::unique_ptr<Vehicle> vehicle;
    NewtonBody body{};
    QVVehicle car;
    int savedTick = 0;
    int32_t savedRendered = 0;
};

TEST_F(CarDamageTest, CollisionsLandInTheZonesAtTheirContactPoint) {
    const float full = float(democar::kDamageBankFrames);
    const struct {
        const char* what;
        float impulse;
        VECTOR3 point, push;
        int zone;  // -1: no zone takes damage
        float damage;
    } cases[] = {
        {"a hard frontal hit crumples the hood end", 40000.0f, {0, 0, 1.9f}, {0, 0, -1}, 0, full},
        {"a hard rear hit crumples the trunk end", 40000.0f, {0, 0, -1.9f}, {0, 0, 1}, 6, full},
        {"a side hit dents the side", 40000.0f, {0.95f, 0, 0}, {-1, 0, 0}, 5, full},
        {"a light knock adds less", 20000.0f, {0, 0, 1.9f}, {0, 0, -1}, 0, 0.25f * full},
        {"a knock from below leaves no mark", 40000.0f, {0, -0.4f, 0}, {0, 1, 0}, -1, 0.0f},
        {"a graze under the threshold leaves no mark", 4000.0f, {0, 0, 1.9f}, {0, 0, -1}, -1, 0.0f},
    };
    for (const auto& c : cases) {
        vehicle->mDamage.Reset();
        Collide(c.impulse, c.point, c.push);
        for (int n = 0; n < kDamageZones; ++n) {
            const bool inZone = c.zone >= 0 && vehicle->mDamage.ZoneContains(n, VECTOR3{c.point.x, c.point.y, -c.point.z});
            EXPECT_NEAR(vehicle->mDamage.GetZoneDamage(n), inZone ? c.damage : 0.0f, 1e-4f) << c.what << " zone " << n;
        }
        if (c.zone >= 0) {
            EXPECT_GT(vehicle->mDamage.GetZoneDamage(c.zone), 0.0f) << c.what;
            EXPECT_EQ(vehicle->mDamage.mLastHitKind, kDamageZoneShapes[c.zone].reaction) << c.what;
        }
    }
    // The car's reset clears the zones.
    vehicle->Reset();
    for (int n = 0; n < kDamageZones; ++n) EXPECT_EQ(vehicle->mDamage.GetZoneDamage(n), 0.0f) << n;
}

// The demo car's own box stands on its floor (y = 0 at the tyres' foot);
// the body is that box about its middle. Wall contacts at bumper and sill
// height, measured from the body's centre, dent the zone at that place.
TEST_F(CarDamageTest, WallContactsAtBumperHeightLandInTheirZoneOnTheCarsOwnBox) {
    const democar::CarSize size = democar::SizeOf(DemoCarNames().front());
    vehicle->mNormalMin = VECTOR3{-size.halfWidth, 0.0f, -size.halfLength};
    vehicle->mNormalMax = VECTOR3{size.halfWidth, size.height, size.halfLength};
    ASSERT_TRUE(vehicle->mDamage.SetupZones(vehicle->mNormalMin, vehicle->mNormalMax));
    body.halfExtents = QVVehicle::BodyHalfExtents(vehicle.get());
    EXPECT_FLOAT_EQ(body.halfExtents.y, size.height * 0.5f);
    EXPECT_FLOAT_EQ(body.halfExtents.z, size.halfLength);

    const float bumper = 0.35f - body.halfExtents.y;  // 35 cm off the road
    const struct {
        const char* what;
        VECTOR3 point, push;
        int zone;
    } cases[] = {
        {"the front bumper into a wall", {0, bumper, 0.95f * size.halfLength}, {0, 0, -1}, 0},
        {"the rear bumper into a wall", {0, bumper, -0.95f * size.halfLength}, {0, 0, 1}, 6},
        {"the side scraping a wall", {0.95f * size.halfWidth, bumper, 0}, {-1, 0, 0}, 5},
    };
    for (const auto& c : cases) {
        vehicle->mDamage.Reset();
        Collide(40000.0f, c.point, c.push);
        EXPECT_GT(vehicle->mDamage.GetZoneDamage(c.zone), 0.0f) << c.what;
        EXPECT_EQ(vehicle->mDamage.mLastHitKind, kDamageZoneShapes[c.zone].reaction) << c.what;
        // In the model's frame the point lies that high above the floor.
        const VECTOR3 model{c.point.x, c.point.y + body.halfExtents.y, -c.point.z};
        EXPECT_TRUE(vehicle->mDamage.ZoneContains(c.zone, model)) << c.what;
    }
}

// The body takes the rendered car's box when it is usable; a box from the
// file that is flat, huge or not a number leaves the unit box.
TEST_F(CarDamageTest, TheBodyTakesTheCarsBoxOnlyWhenItIsUsable) {
    const float nan = std::nanf("");
    const struct {
        VECTOR3 min, max, half;
    } cases[] = {
        {{-0.9f, 0.0f, -2.2f}, {0.9f, 1.4f, 2.2f}, {0.9f, 0.7f, 2.2f}},
        {{-0.9f, 0.0f, -2.2f}, {0.9f, 0.0f, 2.2f}, {1, 1, 1}},
        {{-0.9f, 0.0f, -2.2f}, {0.9f, 1.4f, 900.0f}, {1, 1, 1}},
        {{-0.9f, 0.0f, -2.2f}, {0.9f, nan, 2.2f}, {1, 1, 1}},
        {{0.9f, 1.4f, 2.2f}, {-0.9f, 0.0f, -2.2f}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max.x << " " << c.max.y << " " << c.max.z);
        vehicle->mNormalMin = c.min;
        vehicle->mNormalMax = c.max;
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        for (int reset = 0; reset < 2; ++reset) {
            const VECTOR3 half = QVVehicle::BodyHalfExtents(vehicle.get());
            EXPECT_FLOAT_EQ(half.x, c.half.x);
            EXPECT_FLOAT_EQ(half.y, c.half.y);
            EXPECT_FLOAT_EQ(half.z, c.half.z);
        }
        // An unusable box is the bounds file's fault: said once.
        EXPECT_TRUE(general.empty()) << general.front();
        if (c.half.x == 1.0f) {
            ASSERT_EQ(alert.size(), 1u) << alert.takeText();
            EXPECT_TRUE(alert.contains({"bounds.ini: [boundsnormal]", "unusable", "the car's body is a unit box"}))
                << alert[0];
        } else {
            EXPECT_TRUE(alert.empty()) << alert.takeText();
        }
    }
    PRINT_forgetdatafaults();
    const VECTOR3 none = QVVehicle::BodyHalfExtents(nullptr);
    EXPECT_EQ(none.x, 1.0f);
    EXPECT_EQ(none.y, 1.0f);
}

TEST_F(CarDamageTest, ADamagedCarIsPosedAwayFromTheUndamagedOne) {
    const std::vector<float> clean = DrawnPose();
    Collide(40000.0f, {0, 0, 1.9f}, {0, 0, -1});
    ASSERT_GT(vehicle->mDamage.GetZoneDamage(0), 0.0f);
    const std::vector<float> damaged = DrawnPose();
    ASSERT_EQ(clean.size(), damaged.size());
    size_t moved = 0;
    for (size_t i = 0; i < clean.size(); ++i) moved += std::fabs(clean[i] - damaged[i]) > 1e-4f ? 1 : 0;
    EXPECT_GT(moved, 0u);
    // The car's reset draws it clean again.
    vehicle->Reset();
    EXPECT_EQ(DrawnPose(), clean);
    // A released damage state poses nothing and the car looks clean again.
    Collide(40000.0f, {0, 0, 1.9f}, {0, 0, -1});
    vehicle->mDamage.Release();
    EXPECT_EQ(DrawnPose(), clean);
    EXPECT_EQ(vehicle->mDamage.GetZoneDamage(0), 0.0f);
}

// A hit dents where it lands: each zone's damage moves only the bones of
// its own part of the body (and the panel over it at the front and back),
// never the root, and moves them in towards the car's middle from the
// zone's side.
TEST_F(CarDamageTest, EachZonesDamageDentsOnlyItsOwnPartOfTheBody) {
    const std::vector<float> clean = DrawnPose();
    const auto bones = democar::Bones(DemoCarNames().front());
    ASSERT_EQ(clean.size(), bones.size() * size_t(ZOLTAnim::kPoseFloats));
    for (int n = 0; n < kDamageZones; ++n) {
        SCOPED_TRACE(n);
        vehicle->mDamage.SetZoneDamage(-1, 0.0f);
        vehicle->mDamage.mpZones[n].mDamage = vehicle->mDamage.GetZoneMaxDamage(n);
        const std::vector<float> dented = DrawnPose();
        const DamageZoneShape& zone = kDamageZoneShapes[n];
        int moved = 0;
        for (size_t b = 0; b < bones.size(); ++b) {
            const float* was = &clean[b * ZOLTAnim::kPoseFloats];
            const float* now = &dented[b * ZOLTAnim::kPoseFloats];
            bool differs = false;
            for (int k = 0; k < ZOLTAnim::kPoseFloats; ++k) differs = differs || std::fabs(was[k] - now[k]) > 1e-5f;
            if (!differs) continue;
            ++moved;
            const std::string& name = bones[b].name;
            EXPECT_NE(b, 0u) << "the root moved";
            const float* at = bones[b].translation;  // the bone's rest place (front is -z)
            // On the zone's side of the car: its x and z agree in sign with
            // the zone's centre (a middle zone's bones lie near the middle).
            if (zone.centre.x != 0.0f) EXPECT_GT(at[0] * zone.centre.x, 0.0f) << name;
            if (zone.centre.z != 0.0f) EXPECT_GT(at[2] * zone.centre.z, 0.0f) << name;
            // A bone that is moved goes in (a panel only turns).
            const float* t = now + ZOLTAnim::kPoseTranslation;
            const float* t0 = was + ZOLTAnim::kPoseTranslation;
            if (t[0] != t0[0] || t[2] != t0[2])
                EXPECT_LT(std::fabs(t[0] * zone.centre.x) + std::fabs(t[2] * zone.centre.z),
                          std::fabs(t0[0] * zone.centre.x) + std::fabs(t0[2] * zone.centre.z))
                    << name << " goes in";
        }
        EXPECT_GE(moved, 1) << "the zone dents";
        EXPECT_LE(moved, 4) << "its own bones (an end's three at most) and at most a panel";
    }
}

TEST_F(CarDamageTest, WheelsSpinSteerAndRideTheSuspensionBrakesDoNotSpin) {
    const std::vector<float> rest = DrawnPose();
    TyreParams tyre;
    for (VehicleWheel& w : car.mWheels) w.tyre = &tyre;
    car.mWheelPhase[1] = 0.125f;  // front, turns
    car.mWheelPhase[0] = 0.25f;   // rear
    car.mWheels[0].steerAngle = 0.05f;
    car.mWheels[0].travel = 0.05f;
    car.mWheels[3].travel = 1.0f;  // past the upward limit
    vehicle->mFrontWheelOffset = 0.01f;
    vehicle->mRearWheelOffset = 0.02f;
    const std::vector<float> posed = DrawnPose();
    const int y = ZOLTAnim::kPoseTranslation + 1;

    const std::vector<float> fl = Bone(posed, "WHEEL_FRONT_LEFT"), flRest = Bone(rest, "WHEEL_FRONT_LEFT");
    EXPECT_NEAR(fl[y] - flRest[y], 0.05f + 0.01f, 1e-5f);
    const std::vector<float> rl = Bone(posed, "WHEEL_REAR_LEFT"), rlRest = Bone(rest, "WHEEL_REAR_LEFT");
    EXPECT_NEAR(rl[y] - rlRest[y], tyre.renderTravelUp + 0.02f, 1e-5f) << "travel held to the tyre's limit";
    // A rear wheel without steering turns only about x by its phase.
    const std::vector<float> rr = Bone(posed, "WHEEL_REAR_RIGHT");
    EXPECT_NEAR(std::fabs(TurnAboutX(Bone(rest, "WHEEL_REAR_RIGHT"), rr)), 0.5f * kPi, 1e-4f);
    EXPECT_NEAR(rr[ZOLTAnim::kPoseRotation + 1], 0.0f, 1e-6f);
    // The front left wheel steers: its rotation has a y part.
    EXPECT_GT(std::fabs(fl[ZOLTAnim::kPoseRotation + 1]), 0.01f);
    // Brakes follow the steering and the lift but never spin.
    const std::vector<float> brr = Bone(posed, "BRAKE_REAR_RIGHT"), brrRest = Bone(rest, "BRAKE_REAR_RIGHT");
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(brr[size_t(ZOLTAnim::kPoseRotation + i)], brrRest[size_t(ZOLTAnim::kPoseRotation + i)], 1e-6f);
    EXPECT_NEAR(brr[y] - brrRest[y], 0.02f, 1e-5f);

    // A blown tyre leans 4 degrees, wobbles and sinks no higher than rest.
    car.mDamage.BlowTire(0);
    const std::vector<float> blown = Bone(DrawnPose(), "WHEEL_FRONT_LEFT");
    EXPECT_NEAR(blown[y] - flRest[y], 0.01f, 1e-5f);
    EXPECT_NE(blown[ZOLTAnim::kPoseRotation + 2], fl[ZOLTAnim::kPoseRotation + 2]);

    // In the front end everything sits still but for one degree of spin.
    vehicle->mSkeleton.SetRestPose();
    PoseVehicleWheels(vehicle->mSkeleton, &car, true, 0.0f, 0.0f);
    const float* menu = vehicle->mSkeleton.GetBonePose(VehicleSkeleton::FindBoneIndex("WHEEL_REAR_LEFT"));
    EXPECT_NEAR(menu[y], rlRest[y], 1e-6f);
    EXPECT_GT(std::fabs(menu[ZOLTAnim::kPoseRotation + 2]), 0.005f) << "one degree of body roll";
}

TEST_F(CarDamageTest, TheHoodSwingsOnlyPast70PercentAndTheTrunkPast90) {
    vehicle->mBounceHood = 1.0f;
    vehicle->mBounceTrunk = 1.0f;
    const struct {
        const char* bone;
        int zone;
        float share;
        bool swings;
        float sign;
    } cases[] = {
        {"DAMAGE02", 0, kHoodOpensAt, false, 1.0f},   {"DAMAGE02", 0, 0.71f, true, 1.0f},
        {"DAMAGE08", 7, kTrunkOpensAt, false, -1.0f}, {"DAMAGE08", 7, 0.91f, true, -1.0f},
    };
    auto spring = [&](float turns) {
        for (int i = 0; i < 4; ++i) car.mRollSpring[i] = car.mPitchSpring[i] = turns;
    };
    for (const auto& c : cases) {
        vehicle->mDamage.SetZoneDamage(-1, 0.0f);
        vehicle->mDamage.mpZones[c.zone].mDamage = c.share * vehicle->mDamage.GetZoneMaxDamage(c.zone);
        spring(0.0f);
        const std::vector<float> still = Bone(DrawnPose(), c.bone);
        spring(0.02f);
        const std::vector<float> swung = Bone(DrawnPose(), c.bone);
        EXPECT_NEAR(TurnAboutX(still, swung), c.swings ? c.sign * 0.02f * 2.0f * kPi : 0.0f, 1e-4f)
            << c.bone << " at " << c.share;
        // A spring swinging the other way leaves the panel shut.
        spring(-0.02f);
        EXPECT_NEAR(TurnAboutX(still, Bone(DrawnPose(), c.bone)), 0.0f, 1e-5f) << c.bone;
    }
}

// A wrecked car driven on: each drawn frame steps the panel springs by the
// game ticks since the last, and the hood and the trunk lid swing open, no
// further than their bounce angles, while a lightly damaged car's stay shut.
TEST_F(CarDamageTest, AWreckedCarsHoodAndTrunkSwingOverTheTicks) {
    vehicle->mBounceHood = 40.0f;
    vehicle->mBounceTrunk = 35.0f;
    body.roadNormalInBody = {0.0f, 1.0f, 0.0f};
    const struct {
        const char* what;
        const char* bone;
        int zone;
        float share;
        VECTOR3 accel, velocity;  // the car's motion, body frame
        float sign;               // the panel's swing about its bone's x axis
        bool opens;
    } cases[] = {
        {"a wrecked hood flaps in the wind", "DAMAGE02", 0, 0.8f, {0, 0, 0}, {0, 0, 30.0f}, 1.0f, true},
        {"a wrecked trunk lid swings up under braking", "DAMAGE08", 7, 0.95f, {0, 0, -8.0f}, {0, 0, 20.0f}, -1.0f,
         true},
        {"a dented hood stays shut", "DAMAGE02", 0, 0.5f, {0, 0, 0}, {0, 0, 30.0f}, 1.0f, false},
        {"a dented trunk stays shut", "DAMAGE08", 7, 0.85f, {0, 0, -8.0f}, {0, 0, 20.0f}, -1.0f, false},
    };
    for (const auto& c : cases) {
        std::fill(car.mRollSpring, car.mRollSpring + 8, 0.0f);
        std::fill(car.mPitchSpring, car.mPitchSpring + 8, 0.0f);
        car.mLocalAccel = car.mLocalVelocity = VECTOR3{0, 0, 0};
        vehicle->mDamage.SetZoneDamage(-1, 0.0f);
        vehicle->mDamage.mpZones[c.zone].mDamage = c.share * vehicle->mDamage.GetZoneMaxDamage(c.zone);
        const std::vector<float> shut = Bone(DrawnPose(), c.bone);
        car.mLocalAccel = c.accel;
        car.mLocalVelocity = c.velocity;
        const float limit = (c.zone == 0 ? vehicle->mBounceHood : vehicle->mBounceTrunk) / 360.0f * 2.0f * kPi;
        std::vector<float> angles;
        for (int frame = 0; frame < 40; ++frame) {
            SimTick += 2;
            angles.push_back(c.sign * TurnAboutX(shut, Bone(DrawnPose(), c.bone)));
            gLastRenderedTick = SimTick;
        }
        float widest = 0.0f;
        int changes = 0;
        for (size_t i = 0; i < angles.size(); ++i) {
            EXPECT_GE(angles[i], -1e-5f) << c.what << " frame " << i;
            EXPECT_LE(angles[i], limit + 1e-4f) << c.what << " frame " << i;
            widest = std::max(widest, angles[i]);
            if (i > 0 && std::fabs(angles[i] - angles[i - 1]) > 1e-5f) ++changes;
        }
        if (c.opens) {
            EXPECT_GT(widest, 2.0f * kPi / 360.0f) << c.what << ": more than a degree open";
            EXPECT_GT(changes, 20) << c.what << ": it moves from frame to frame";
            EXPECT_NEAR(angles.front(), 0.0f, 0.01f) << c.what << ": it starts from shut";
        } else {
            EXPECT_EQ(widest, 0.0f) << c.what;
        }
    }
    car.mLocalAccel = car.mLocalVelocity = VECTOR3{0, 0, 0};
}

}  // namespace
