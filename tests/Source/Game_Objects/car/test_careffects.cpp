// Car effects: the rumble sums of the wheels and their saturation, the
// collision and bottom-out rumble, the skid sound events and the cap of the
// event list, and which surfaces lay skid marks at what intensity.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/Source/CarsTestEnv.h"
#include "tests/Source/Audio/SoundProbe.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/World/Effects/SkidMarks.h"
#include "Source/World/Level/Surfaces.h"

namespace {

class CarEffectsTest : public CarsEnv {
protected:
    void SetUp() override {
        CarsEnv::SetUp();
        saved = Saved::Take();
        skids = new ("SkidSystem", CLASS_LEVEL) SkidSystem();
        gSystemManager->SetSlot(SLOT_SKIDS, skids);
        skids->LevelReset();
    }
    void TearDown() override {
        saved.Restore();
        CarsEnv::TearDown();
    }
    // The rumble tuning is global: every test puts it back.
    struct Saved {
        float start, factor, factorSkid;
        int32_t blown, skids, hard, light, ramp, lightHit, heavy, medium, low;
        static Saved Take() {
            using namespace RumbleValues;
            return {fRumbleStartSpeed,         fSpeedFactor,           fSpeedFactorSkid,
                    nFeedback_TireBlown,       nFeedback_TireSkids,    nFeedback_CarHitsCar_Hard,
                    nFeedback_CarHitsCar_Light, nFeedback_CarRampCollision, nFeedback_CarLightCollision,
                    nFeedback_BottomOutHeavy,  nFeedback_BottomOutMedium, nFeedback_BottomOutLight};
        }
        void Restore() const {
            using namespace RumbleValues;
            fRumbleStartSpeed = start;
            fSpeedFactor = factor;
            fSpeedFactorSkid = factorSkid;
            nFeedback_TireBlown = blown;
            nFeedback_TireSkids = skids;
            nFeedback_CarHitsCar_Hard = hard;
            nFeedback_CarHitsCar_Light = light;
            nFeedback_CarRampCollision = ramp;
            nFeedback_CarLightCollision = lightHit;
            nFeedback_BottomOutHeavy = heavy;
            nFeedback_BottomOutMedium = medium;
            nFeedback_BottomOutLight = low;
        }
    };

    QVVehicle* MakeCar() {
        Road({});
        WriteCarsWithBodies();
        SetRows({{false, false, 0}});
        manager->PlaceGrid();
        manager->mStartPositions[0] = {50, 0, 10};
        QVVehicle* car = manager->LoadCar("ts50", 0, Entity(0), 2, true, 0);
        if (car) car->mBody->roadNormalInBody = {0, 1, 0};
        return car;
    }
    // Puts a wheel on a surface, in contact, slipping fully (slip ratio 1,
    // equal loads, a spin far above the road speed) or not at all.
    void OnSurface(QVVehicle* car, int wheel, int surface, bool slipping) {
        faces[wheel] = RoadFace{};
        faces[wheel].surface = uint8_t(surface);
        VehicleWheel& w = car->mWheels[wheel];
        w.contact.face = &faces[wheel];
        w.inContact = 1;
        w.force.y = 3000.0f;
        w.slipRatio = slipping ? 1.0f : 0.0f;
        w.radius = 0.3f;
        w.spin = slipping ? 200.0f : 0.0f;
        w.steerAngle = 0.0f;
    }
    static int SurfaceWithSkidKind(int kind) {
        for (int id = 0; id < kSurfaceCount; ++id)
            if (SURFACE_getinfo(id)->skidKind == kind) return id;
        return -1;
    }
    static int SurfaceWithSkidKindAndFeedback(int kind) {
        for (int id = 0; id < kSurfaceCount; ++id)
            if (SURFACE_getinfo(id)->skidKind == kind && SURFACE_getinfo(id)->burnoutFeedback > 0) return id;
        return -1;
    }

    SkidSystem* skids = nullptr;
    Saved saved{};
    RoadFace faces[4] = {};
};

TEST_F(CarEffectsTest, WheelRumbleSumsPerMotorAndSaturates) {
    QVVehicle* car = MakeCar();
    ASSERT_NE(car, nullptr);
    const int id = SurfaceWithSkidKindAndFeedback(1);
    ASSERT_GE(id, 0);
    const int32_t burnout = SURFACE_getinfo(id)->burnoutFeedback;
    RumbleValues::fRumbleStartSpeed = 100.0f;
    struct Case {
        int32_t tireSkids;
        int32_t motor0;  // wheels 0 and 3 slip; 1 and 2 are in the air
    } cases[] = {
        {1000, std::min(2 * (1000 + burnout), 65535)},
        {60000, 65535},
    };
    for (const Case& c : cases) {
        RumbleValues::nFeedback_TireSkids = c.tireSkids;
        for (int i = 0; i < 4; ++i) OnSurface(car, i, id, i == 0 || i == 3);
        car->mWheels[1].inContact = car->mWheels[2].inContact = 0;
        car->mRumble[0] = car->mRumble[1] = 0;
        car->UpdateWheelEffects();
        EXPECT_EQ(car->mRumble[0], c.motor0) << c.tireSkids;
        EXPECT_EQ(car->mRumble[1], 0);
        EXPECT_FLOAT_EQ(car->mWheelSlip[0], 1.0f);
        EXPECT_EQ(car->mWheelSkidFlag[0], 1);
        car->StopWheelEffects();
    }
    // A level already higher stays: the sums only raise it.
    car->mRumble[1] = 500;
    car->UpdateWheelEffects();
    EXPECT_EQ(car->mRumble[1], 500);
    // The levels go to the controller and are cleared every car tick.
    car->UpdateEffects();
    EXPECT_EQ(car->mRumble[0], 0);
    EXPECT_EQ(car->mRumble[1], 0);
}

TEST_F(CarEffectsTest, CollisionAndBottomOutRaiseTheRumble) {
    QVVehicle* car = MakeCar();
    ASSERT_NE(car, nullptr);
    RumbleValues::nFeedback_CarHitsCar_Hard = 9000;
    RumbleValues::nFeedback_CarHitsCar_Light = 4000;
    RumbleValues::nFeedback_CarLightCollision = 1500;
    struct Hit {
        int kind;
        float p;
        int32_t rumble;
    } hits[] = {{1, 15.0f, 4000}, {1, 25.0f, 9000}, {1, 5.0f, 0}, {3, 5.0f, 1500}, {3, 2.0f, 0}};
    for (const Hit& h : hits) {
        car->mRumble[0] = car->mRumble[1] = 0;
        CollisionReport& r = car->mBody->report;
        r = CollisionReport{};
        r.kind = h.kind;
        r.effectiveMass = 100.0f;
        r.impulse = h.p * 100.0f;
        car->UpdateCollisionEffects();
        EXPECT_EQ(car->mRumble[0], h.rumble) << h.kind << " " << h.p;
        EXPECT_EQ(car->mRumble[1], h.rumble);
    }
    car->mBody->report = CollisionReport{};
    RumbleValues::nFeedback_BottomOutHeavy = 800;
    RumbleValues::nFeedback_BottomOutMedium = 500;
    RumbleValues::nFeedback_BottomOutLight = 200;
    struct Drop {
        float impact;
        int32_t rumble;
    } drops[] = {{6.0f, 800}, {5.0f, 500}, {3.5f, 500}, {3.0f, 200}, {0.1f, 200}};
    SoundProbe probe;
    for (const Drop& d : drops) {
        car->mRumble[0] = car->mRumble[1] = 0;
        car->OnBottomOut(d.impact);
        EXPECT_EQ(car->mRumble[0], d.rumble) << d.impact;
        EXPECT_FLOAT_EQ(car->mBottomOutImpact, d.impact);
    }
    // Each landing of at least 1 plays a bottoming-out thump from the road table on channel 116.
    if (audio) {
        EXPECT_EQ(4, probe.engine.Count("play 2 "));
        for (const auto& v : probe.engine.voices) EXPECT_TRUE(v.second.patch >= 90 && v.second.patch <= 92) << v.second.patch;
    }
}

TEST_F(CarEffectsTest, SkidSoundEventsAndTheListCap) {
    QVVehicle* car = MakeCar();
    ASSERT_NE(car, nullptr);
    const int id = SurfaceWithSkidKind(1);
    ASSERT_GE(id, 0);
    const int material = SURFACE_getinfo(id)->material;
    car->mSoundEventCount = 0;
    car->mWheelSlip[0] = 0.25f;
    car->mWheelSlip[1] = 0.5f;
    car->UpdateSkidSounds(false, id, id);
    ASSERT_EQ(car->mSoundEventCount, 1);
    EXPECT_EQ(car->mSoundEvents[0].kind, 3);
    EXPECT_EQ(car->mSoundEvents[0].subKind, 18);
    EXPECT_EQ(car->mSoundEvents[0].value, material);
    EXPECT_EQ(car->mSkidSound[0], 1);
    // Full list: the event is dropped, the flag still set.
    car->mSoundEventCount = QVVehicle::kMaxSoundEvents;
    car->mWheelSlip[2] = 0.75f;
    car->UpdateSkidSounds(true, id, id);
    EXPECT_EQ(car->mSoundEventCount, QVVehicle::kMaxSoundEvents);
    EXPECT_EQ(car->mSkidSound[1], 1);
    // No slip: the flag drops.
    car->mWheelSlip[2] = car->mWheelSlip[3] = 0.0f;
    car->UpdateSkidSounds(true, id, id);
    EXPECT_EQ(car->mSkidSound[1], 0);
    car->StopWheelEffects();
    EXPECT_EQ(car->mSkidSound[0], 0);
}

TEST_F(CarEffectsTest, SurfacesDecideWhetherAndHowDarkMarksAreLaid) {
    QVVehicle* car = MakeCar();
    ASSERT_NE(car, nullptr);
    car->mParams.frontTyre.sectionWidth = 200;
    struct Case {
        int kind;
        float slip;
        bool laid;
        float intensity;
    } cases[] = {
        {0, 1.0f, false, 0.0f},  // ice
        {3, 0.2f, true, 1.0f},   // water: always full
        {1, 0.55f, true, 0.5f},  // (0.55 - 0.1) / 0.9
    };
    for (const Case& c : cases) {
        const int id = SurfaceWithSkidKind(c.kind);
        if (id < 0) continue;  // no such surface in the table
        skids->LevelReset();
        OnSurface(car, 0, id, true);
        car->mWheels[0].skidStrip = nullptr;
        car->mWheelSlip[0] = c.slip;
        // Two points a metre apart lay one quad.
        for (int step = 0; step < 2; ++step) {
            car->mBody->position.x = 50.0f + float(step);
            car->UpdateWheelSkidMark(0);
        }
        EXPECT_EQ(skids->StripCount(), c.laid ? 1 : 0) << "kind " << c.kind;
        EXPECT_EQ(car->mWheelSkidKind[0], c.laid ? c.kind : 0);
        if (c.laid) {
            ASSERT_NE(skids->Newest()->newest, nullptr);
            EXPECT_NEAR(skids->Newest()->newest->intensity, c.intensity, 1e-5f);
        }
        car->EndWheelSkid(0);
        if (c.laid) {
            EXPECT_EQ(skids->Newest()->finished, 1);
        }
    }
    // A strip held across a pool reset is dropped, not written to.
    skids->LevelReset();
    OnSurface(car, 0, SurfaceWithSkidKind(3), true);
    car->UpdateWheelSkidMark(0);
    ASSERT_NE(car->mWheels[0].skidStrip, nullptr);
    skids->LevelReset();
    car->EndWheelSkid(0);
    EXPECT_EQ(car->mWheels[0].skidStrip, nullptr);
    EXPECT_EQ(skids->FreeNodes(), SkidSystem::kPoolNodes);
}

}  // namespace
