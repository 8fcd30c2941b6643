// Smashable props: placement on the road, taking a body when a car comes
// near, being knocked loose, and giving the body back at rest or far away.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "Source/Audio/Audio.h"
#include "tests/Source/Audio/SoundProbe.h"
#include "tests/Source/PhysicsTestEnv.h"
#include "Source/Core/GameMath.h"
#include "Source/World/Level/BoomObject.h"
#include "tests/support/LowHeap.h"
#include "Source/World/Level/LevelData.h"

namespace {

// One prop's records as "level.dat" holds them (below 4 GiB: the records
// point at each other through 32-bit slots).
struct PropData {
    GOBObjectRecord object;
    GOBDefRecord def;
    BoomTypePhysics type;
    uint32_t further[17];
};

class PropsTest : public PhysicsEnv {
protected:
    void SetUp() override {
        PhysicsEnv::SetUp();
        Road({});  // simulation frame: x 0..100, z 0..20, y 0
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        carManager = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, carManager);
    }
    void TearDown() override {
        props.clear();
        for (PropData* d : data) testsupport::LowFree(d);
        data.clear();
        PhysicsEnv::TearDown();
    }

    // A prop of the type named at a level-frame position (z mirrored from the
    // simulation frame).
    BoomObject* Prop(const char* name, VECTOR3 levelAt, float anchor = 1000.0f, int kind = 0, float mass = 50.0f,
                     bool keepHeight = false) {
        auto* d = static_cast<PropData*>(testsupport::LowAlloc(sizeof(PropData), "prop"));
        memset(static_cast<void*>(d), 0, sizeof *d);
        d->object.rotation[3] = 1.0f;
        d->object.position[0] = levelAt.x;
        d->object.position[1] = levelAt.y;
        d->object.position[2] = levelAt.z;
        d->object.kind = int16_t(kind);
        d->object.parent = 0xFFFF;
        d->object.def = &d->def;
        d->def.ref[0] = reinterpret_cast<uint8_t*>(&d->type);
        if (keepHeight) {
            d->further[0] = 1;
            d->def.ref[2] = reinterpret_cast<uint8_t*>(d->further);
        }
        d->type.mass = mass;
        d->type.anchorEnergy = anchor;
        d->type.shape = kShapeBox;
        d->type.material = 3;
        d->type.halfExtents[0] = 0.3f;
        d->type.halfExtents[1] = 0.5f;
        d->type.halfExtents[2] = 0.3f;
        d->type.radius = 0.7f;
        strncpy(d->type.name, name, sizeof d->type.name);
        data.push_back(d);
        props.push_back(std::make_unique<BoomObject>());
        props.back()->Init(&d->object);
        return props.back().get();
    }
    // Player 0's car at a simulation-frame position.
    NewtonBody* PlayerCar(VECTOR3 at) {
        NewtonBody* b = Car(at, false, 0);
        carManager->mCars[0] = cars.back().get();
        return b;
    }

    GameRules* rules = nullptr;
    CarManager* carManager = nullptr;
    std::vector<PropData*> data;
    std::vector<std::unique_ptr<BoomObject>> props;
};

TEST_F(PropsTest, Placement) {
    struct Row {
        const char* name;
        VECTOR3 levelAt;
        int kind;
        float mass;
        bool keepHeight;
        float wantY;
        bool wantSnapPending;
        int wantMaterial;
        float wantMass;
    } rows[] = {
        {"sign", {30, 5, -10}, 0, 50, false, 0.5f, false, 0, 50},      // on the road: half height above it
        {"METER", {30, 5, -10}, 0, 10, false, 0.5f, false, 9, 25},     // meters are metal 9; mass at least 25
        {"crate", {30, 5, -10}, 0, 50, false, 0.5f, false, 3, 50},     // not in the sound table: its own material
        {"pole", {30, 5, 50}, 0, 50, false, 5.0f, true, 8, 50},        // no road under it: snapped later
        {"pole", {30, 5, -10}, 1, 50, false, 5.0f, false, 8, 50},      // kind 1 keeps its height
        {"hydrant", {30, 5, -10}, 0, 50, true, 5.0f, false, 7, 50},    // the further reference keeps its height
        {"dumpster", {30, 5, -10}, 0, std::nanf(""), false, 0.5f, false, 11, 25},  // a mass that is no number
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.name << " kind " << r.kind);
        BoomObject* p = Prop(r.name, r.levelAt, 1000, r.kind, r.mass, r.keepHeight);
        EXPECT_FLOAT_EQ(r.wantY, p->mPosition.y);
        EXPECT_EQ(r.wantSnapPending, p->mNeedsGroundSnap != 0);
        EXPECT_EQ(r.wantMaterial, p->Type()->material);
        EXPECT_FLOAT_EQ(r.wantMass, p->Type()->mass);
        VECTOR3 sim;
        p->GetPosition(&sim);
        EXPECT_FLOAT_EQ(-r.levelAt.z, sim.z);
    }
}

TEST_F(PropsTest, EachPropHasItsOwnEmitterAndPlaysItsEffectRowOnEveryUpdate) {
    BoomObject* sign = Prop("sign", {30, 0, -10});
    BoomObject* meter = Prop("meter", {40, 0, -10});
    BoomObject* fixed = Prop("pole", {50, 5, -10}, 1000, 1);
    EXPECT_NE(0, sign->mSoundEmitter);
    EXPECT_NE(sign->mSoundEmitter, meter->mSoundEmitter);
    EXPECT_NE(meter->mSoundEmitter, fixed->mSoundEmitter);

    SoundProbe probe;
    sign->Update();  // the built-in rows have no effect patch
    EXPECT_EQ(0, probe.Player().requestCount);
    // Record 4 with a looping effect sound: every update asks for it again,
    // as one emitter.
    audio::gWorld.materials[4].effect = audio::MaterialSound{12, 0, 500, 90};
    sign->mEffectSoundRow = 4;
    fixed->mEffectSoundRow = 4;
    for (int i = 1; i <= 2; ++i) {
        sign->Update();
        ASSERT_EQ(1, probe.Player().requestCount);
        const SoundRequest& r = probe.Player().requests[0];
        EXPECT_EQ(sign->mSoundEmitter, r.emitter);
        EXPECT_EQ(0x101, r.flags);
        EXPECT_EQ(12, r.patch);
        EXPECT_EQ(500, r.audibleDistance);
        EXPECT_FLOAT_EQ(sign->mPosition.x, r.position.x);
        EXPECT_FLOAT_EQ(sign->mPosition.z, r.position.z);
    }
    fixed->Update();  // kind 1 does nothing at all
    EXPECT_EQ(1, probe.Player().requestCount);
}

TEST_F(PropsTest, TakesABodyWhenACarComesNear) {
    struct Row {
        float gap;
        bool wantBody;
    } rows[] = {{3.5f, true}, {3.6f, false}, {0.0f, true}, {100.0f, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.gap);
        NEWTON_resetbodies();
        props.clear();
        BoomObject* p = Prop("sign", {30, 0, -10});
        // Prop at (30, 0.5, 10) in the simulation frame; the car along x.
        NewtonBody* car = Car({0, 0.6f, 10}, false, 0);
        ASSERT_NE(nullptr, car);
        car->position.x = 30.0f + r.gap + 0.7f + car->radius;
        car->position.y = 0.5f;
        EXPECT_NEAR(r.gap, p->DistanceToNearestCar(), 1e-4f);
        p->Update();
        ASSERT_EQ(r.wantBody, p->Body() != nullptr);
        if (!r.wantBody) continue;
        NewtonBody* b = p->Body();
        EXPECT_EQ(1, b->objectFlag);
        EXPECT_EQ(p, b->owner);
        EXPECT_EQ(1000.0f, b->anchorEnergy);
        EXPECT_FLOAT_EQ(10.0f, b->position.z);  // mirrored into the simulation frame
        EXPECT_FLOAT_EQ(0.25f, b->comOffset.y);  // a sign turns about half its height
        EXPECT_FLOAT_EQ(50.0f, b->mass);
    }
}

TEST_F(PropsTest, NoBodyAwayFromTheRoadOrWhenThePoolIsFull) {
    BoomObject* p = Prop("pole", {30, 5, 50});  // no road under it
    p->mNeedsGroundSnap = 0;
    EXPECT_FALSE(p->MakePhysical(false));
    EXPECT_EQ(nullptr, p->Body());
    EXPECT_EQ(-1, NEWTON_highestinuse() > 0 ? 1 : -1);  // nothing kept from the pool
    EXPECT_TRUE(p->MakePhysical(true));  // forced
    p->ReleaseBody();
    while (NEWTON_allocbody()) {
    }
    BoomObject* q = Prop("sign", {30, 0, -10});
    EXPECT_FALSE(q->MakePhysical(false));
    EXPECT_EQ(nullptr, q->Body());
}

TEST_F(PropsTest, GivesTheBodyBackAtTheGaps) {
    struct Row {
        float gap;
        bool resting, mayRelease;
        bool wantReleased;
    } rows[] = {
        {10.0f, true, true, false},   // resting near the player: kept
        {25.0f, true, true, true},    // resting far enough: given back
        {25.0f, false, true, false},  // still moving: kept
        {300.0f, false, true, true},  // far away: given back even moving
        {300.0f, true, false, false}, // the AI keeps its objects' bodies
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.gap << (r.resting ? " resting" : " moving"));
        NEWTON_resetbodies();
        props.clear();
        BoomObject* p = Prop("garbagecan", {30, 0, -10}, 0.0f);
        ASSERT_TRUE(p->MakePhysical(false));
        p->mMayRelease = r.mayRelease ? 1 : 0;
        NewtonBody* b = p->Body();
        EXPECT_EQ(1.0f, b->anchorEnergy);  // a body always starts anchored, at least by 1
        b->anchorEnergy = 0.0f;            // knocked loose
        b->contactCounter = 0;
        b->velocity = r.resting ? VECTOR3{0.1f, 0.3f, 0} : VECTOR3{2, 0, 0};
        b->horizontalSpeed = r.resting ? 0.1f : 2.0f;
        b->angularVelocity = {0.04f, -0.04f, 0.0f};
        NewtonBody* car = PlayerCar({0, 0.5f, 10});
        car->position.x = 30.0f - (r.gap + 0.7f + car->radius);
        p->UpdateBody();
        EXPECT_EQ(r.wantReleased, p->Body() == nullptr);
        EXPECT_EQ(r.wantReleased, !NEWTON_isinuse(b));
        if (r.wantReleased) EXPECT_EQ(1, p->mKnockedLoose);  // its body had no anchor
    }
}

TEST_F(PropsTest, KnockedLooseByAHardHit) {
    struct Row {
        float carSpeed;
        bool wantKnocked;
    } rows[] = {{3.0f, true}, {0.5f, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.carSpeed);
        NEWTON_resetbodies();
        props.clear();
        tick = 0;
        BoomObject* p = Prop("haybale", {30, 0, -10}, 1000.0f);  // simulation (30, 0.5, 10)
        NewtonBody* car = PlayerCar({30, 0.6f, 10.0f - 2.2f - 0.3f + 0.1f});
        car->velocity = {0, 0, r.carSpeed};
        p->Update();
        ASSERT_NE(nullptr, p->Body());
        NewtonBody* body = p->Body();
        for (int i = 0; i < 4; ++i) Tick();
        EXPECT_EQ(r.wantKnocked, body->anchorEnergy == 0.0f) << "car energy " << car->kineticEnergy;
        // The player drives far away: the prop gives its body back; a knocked
        // prop remembers it and its next body starts loose.
        car->position.x = 600.0f;
        p->UpdateBody();
        EXPECT_EQ(nullptr, p->Body());
        EXPECT_EQ(r.wantKnocked, p->mKnockedLoose == 1);
        car->position = {p->mPosition.x, 0.6f, -p->mPosition.z - 3.0f};
        p->Update();
        ASSERT_NE(nullptr, p->Body());
        EXPECT_EQ(r.wantKnocked ? 0.0f : 1000.0f, p->Body()->anchorEnergy);
        // A reset puts the prop back where the level placed it, anchored.
        p->Reset();
        EXPECT_EQ(nullptr, p->Body());
        EXPECT_EQ(0, p->mKnockedLoose);
        EXPECT_FLOAT_EQ(-10.0f, p->mPosition.z);
    }
}

TEST_F(PropsTest, BodyFollowsAndMirrors) {
    BoomObject* p = Prop("steeldrum", {30, 0, -10}, 0.0f);
    ASSERT_TRUE(p->MakePhysical(false));
    NewtonBody* b = p->Body();
    b->position = {31, 2, 12};
    MatrixRotateXYZ(&b->orientation, 0.1f, 0.05f, 0.02f, &b->orientation);
    p->SyncFromBody();
    EXPECT_FLOAT_EQ(-12.0f, p->mPosition.z);
    EXPECT_FLOAT_EQ(-b->orientation.m[2], p->mOrientation.m[2]);
    EXPECT_FLOAT_EQ(-b->orientation.m[7], p->mOrientation.m[7]);
    EXPECT_FLOAT_EQ(b->orientation.m[8], p->mOrientation.m[8]);
    MATRIX3 back;
    p->GetOrientation(&back);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(b->orientation.m[i], back.m[i]);
    // A body that leaves the road for good goes back through its prop.
    b->lastOnRoad = b->position = {31, 2, 500};
    b->KeepOverRoad();
    EXPECT_EQ(nullptr, p->Body());
    EXPECT_FALSE(NEWTON_isinuse(b));
}

}  // namespace
