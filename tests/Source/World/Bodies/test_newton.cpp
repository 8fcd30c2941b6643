// Rigid bodies: the pool, the set-up by shape, integration and pose advance,
// and the queries that keep a body over the road.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/Source/PhysicsTestEnv.h"
#include "tests/support/PrintCapture.h"

namespace {

class NewtonTest : public PhysicsEnv {};

TEST_F(NewtonTest, PoolGivesFortyAndRefusesTheFortyFirst) {
    NewtonBody* bodies[kBodyPoolSize];
    for (int i = 0; i < kBodyPoolSize; ++i) {
        bodies[i] = NEWTON_allocbody();
        ASSERT_NE(nullptr, bodies[i]);
        EXPECT_EQ(i, bodies[i]->poolIndex);
        EXPECT_EQ(i, NEWTON_highestinuse());
    }
    {
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
        EXPECT_EQ(nullptr, NEWTON_allocbody());
        EXPECT_TRUE(out.contains({"NEWTON", "40", "no body"})) << out.takeText();
    }
    // The callers of the pool: a car without a body is refused a place, an
    // object stays static (the helpers pass the null on).
    EXPECT_EQ(nullptr, Box({0, 0, 0}));
    EXPECT_EQ(nullptr, Car({0, 0, 0}, false));

    // Freeing the highest lowers it to the last body still in use.
    NEWTON_freebody(bodies[38]);
    NEWTON_freebody(bodies[39]);
    EXPECT_EQ(37, NEWTON_highestinuse());
    EXPECT_FALSE(NEWTON_isinuse(bodies[39]));
    EXPECT_EQ(0, bodies[39]->active);
    // The lowest free body comes back first.
    NEWTON_freebody(bodies[3]);
    EXPECT_EQ(bodies[3], NEWTON_allocbody());
    // Freeing a body that is not in the pool does nothing.
    NewtonBody stray{};
    NEWTON_freebody(&stray);
    NEWTON_freebody(nullptr);
    EXPECT_EQ(37, NEWTON_highestinuse());
    NEWTON_resetbodies();
    EXPECT_EQ(0, NEWTON_highestinuse());
    for (int i = 0; i < kBodyPoolSize; ++i) EXPECT_FALSE(NEWTON_isinuse(NEWTON_getbody(i)));
}

TEST_F(NewtonTest, SetupByShape) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float mass;
        VECTOR3 half;
        int shape, material;
        float wantMass;
        VECTOR3 wantHalf, wantArea, wantInertia;
        float wantDrag;
    } rows[] = {
        {12, {1, 2, 3}, kShapeBox, 1, 12, {1, 2, 3}, {1, 1, 1}, {12 * (16 + 36) / 12.0f, 12 * (4 + 36) / 12.0f, 12 * (4 + 16) / 12.0f}, 0.31f},
        {0, {0.1f, 0.1f, 0.1f}, kShapeBox, 6, 1000, {0.25f, 0.25f, 0.25f}, {1, 1, 1},
         {1000 * 0.5f / 12, 1000 * 0.5f / 12, 1000 * 0.5f / 12}, 0.37f},
        {10, {0.3f, 0.5f, 0.4f}, kShapeSphere, 1, 10, {0.5f, 0.5f, 0.5f}, {0.707f, 0.707f, 0.707f},
         {0.4f * 10 * 0.25f, 0.4f * 10 * 0.25f, 0.4f * 10 * 0.25f}, 0.31f},
        {nan, {nan, 1, 1}, kShapeCylinder, 1, 1000, {0.25f, 1, 1}, {1, 0.707f, 1},
         {1000 * (4 + 4) / 12.0f, 1000 * (0.0625f + 1) / 2, 1000 * (0.25f + 4) / 12.0f}, 0.31f},
        {10, {1, 1, 2}, kShapePyramidDown, 1, 10, {1, 1, 2}, {0.5f, 1, 0.5f},
         {0.0125f * 10 * (64 + 32), 0.05f * 10 * (16 + 4), 0.0125f * 10 * (16 + 32)}, 0.31f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "shape " << r.shape << " mass " << r.mass);
        NewtonBody* b = NEWTON_allocbody();
        ASSERT_NE(nullptr, b);
        const uint8_t index = b->poolIndex;
        EXPECT_TRUE(b->Setup(r.mass, r.half.x, r.half.y, r.half.z, r.shape, r.material));
        EXPECT_EQ(index, b->poolIndex);
        EXPECT_FLOAT_EQ(r.wantMass, b->mass);
        EXPECT_FLOAT_EQ(1.0f / r.wantMass, b->inverseMass);
        EXPECT_FLOAT_EQ(r.wantHalf.x, b->halfExtents.x);
        EXPECT_FLOAT_EQ(r.wantHalf.y, b->halfExtents.y);
        EXPECT_FLOAT_EQ(r.wantHalf.z, b->halfExtents.z);
        EXPECT_FLOAT_EQ(std::sqrt(r.wantHalf.x * r.wantHalf.x + r.wantHalf.y * r.wantHalf.y +
                                  r.wantHalf.z * r.wantHalf.z), b->radius);
        EXPECT_FLOAT_EQ(r.wantArea.x, b->areaFactors.x);
        EXPECT_FLOAT_EQ(r.wantArea.y, b->areaFactors.y);
        EXPECT_FLOAT_EQ(r.wantArea.z, b->areaFactors.z);
        EXPECT_NEAR(r.wantInertia.x, b->inertia.x, 1e-3f * r.wantInertia.x);
        EXPECT_NEAR(r.wantInertia.y, b->inertia.y, 1e-3f * r.wantInertia.y);
        EXPECT_NEAR(r.wantInertia.z, b->inertia.z, 1e-3f * r.wantInertia.z);
        EXPECT_FLOAT_EQ(r.wantDrag, b->dragCoefficient);
        EXPECT_EQ(1, b->active);
        EXPECT_EQ(1, b->visible);
        EXPECT_FLOAT_EQ(1.0f, b->roadNormalInBody.y);
        EXPECT_FLOAT_EQ(1.0f, b->orientation.m[0]);
        EXPECT_FLOAT_EQ(1.0f, b->inverseOrientation.m[8]);
    }
}

TEST_F(NewtonTest, TestPointsOfShapes) {
    NewtonBody* b = NEWTON_allocbody();
    ASSERT_NE(nullptr, b);
    // Box: corners, face centres, edge midpoints.
    b->Setup(1, 1, 2, 3, kShapeBox, 1);
    struct Point {
        int index;
        VECTOR3 want;
    } box[] = {{0, {-1, -2, 3}}, {2, {1, -2, -3}}, {6, {1, 2, -3}}, {8, {0, 0, 3}},   {9, {0, 0, -3}},
               {10, {-1, 0, 0}}, {11, {1, 0, 0}},  {12, {0, 2, 0}},  {13, {0, -2, 0}}, {14, {0, 2, 3}},
               {19, {1, -2, 0}}, {22, {-1, 0, 3}}, {25, {-1, 0, -3}}};
    for (const Point& p : box) {
        SCOPED_TRACE(p.index);
        EXPECT_FLOAT_EQ(p.want.x, b->testPoints[p.index].x);
        EXPECT_FLOAT_EQ(p.want.y, b->testPoints[p.index].y);
        EXPECT_FLOAT_EQ(p.want.z, b->testPoints[p.index].z);
    }
    // Pyramid apex down: the bottom corners meet under the centre.
    b->Setup(1, 1, 2, 3, kShapePyramidDown, 1);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(0.0f, b->testPoints[i].x);
    EXPECT_FLOAT_EQ(-2.0f, b->testPoints[13].y);
    EXPECT_FLOAT_EQ(0.0f, b->testPoints[13].z);
    // Wedge longer in z: the ridge runs along z.
    b->Setup(1, 1, 2, 3, kShapeWedge, 1);
    EXPECT_FLOAT_EQ(0.0f, b->testPoints[4].x);
    EXPECT_FLOAT_EQ(3.0f, b->testPoints[4].z);
    EXPECT_FLOAT_EQ(-3.0f, b->testPoints[7].z);
    // Sphere: corners pulled in by 0.707.
    b->Setup(1, 1, 1, 1, kShapeSphere, 1);
    EXPECT_FLOAT_EQ(0.707f, b->testPoints[5].x);
    EXPECT_FLOAT_EQ(0.707f, b->testPoints[14].y);
    // An unknown shape raises the assertion and reports failure.
    testsupport::WarningCapture warnings;
    EXPECT_FALSE(b->Setup(1, 1, 1, 1, 9, 1));
    EXPECT_TRUE(warnings.contains({"Undefined Object Shape"}));
}

TEST_F(NewtonTest, AnchorHoldsAndGravityPulls) {
    Road({});
    NewtonBody* b = Box({20, 1, 10});
    ASSERT_NE(nullptr, b);
    b->anchorEnergy = 1000.0f;
    b->velocity = {3, 4, 5};
    b->angularVelocity = {1, 0, 0};
    for (int i = 0; i < 50; ++i) {
        b->Integrate();
        ASSERT_EQ(0.0f, b->velocity.x);
        ASSERT_EQ(0.0f, b->velocity.y);
        ASSERT_EQ(0.0f, b->angularVelocity.x);
    }
    b->anchorEnergy = 0.0f;
    for (int i = 1; i <= 3; ++i) {
        b->Integrate();
        EXPECT_NEAR(-9.81f / 30.0f * float(i), b->velocity.y, 1e-5f);
    }
}

TEST_F(NewtonTest, SpinLimitOnlyForObjects) {
    Road({});
    NewtonBody* object = Box({20, 1, 10});
    NewtonBody* car = Car({40, 1, 10}, false, 0);
    ASSERT_TRUE(object && car);
    for (NewtonBody* b : {object, car}) b->angularVelocity = {12, 16, 0};  // length 20
    object->Integrate();
    car->Integrate();
    const auto length = [](const VECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    EXPECT_NEAR(10.0f, length(object->angularVelocity), 1e-4f);
    EXPECT_NEAR(20.0f, length(car->angularVelocity), 1e-4f);
}

TEST_F(NewtonTest, NotANumberIsRefusedNotIntegrated) {
    Road({});
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const VECTOR3 bad[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
    for (const VECTOR3& v : bad) {
        for (int angular = 0; angular < 2; ++angular) {
            NewtonBody* b = Box({20, 1, 10});
            ASSERT_NE(nullptr, b);
            (angular ? b->angularVelocity : b->velocity) = v;
            testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
            b->Integrate();
            b->AdvancePose(1.0f / 30.0f, 1);
            EXPECT_TRUE(std::isfinite(b->velocity.x) && std::isfinite(b->velocity.y) && std::isfinite(b->velocity.z));
            EXPECT_TRUE(std::isfinite(b->angularVelocity.x) && std::isfinite(b->angularVelocity.y));
            EXPECT_TRUE(std::isfinite(b->position.x) && std::isfinite(b->position.y) && std::isfinite(b->position.z));
            EXPECT_TRUE(std::isfinite(b->orientation.m[0]) && std::isfinite(b->orientation.m[4]));
            EXPECT_TRUE(std::isfinite(b->kineticEnergy));
            EXPECT_TRUE(out.contains({"not a number"})) << out.takeText();
            NEWTON_freebody(b);
        }
    }
}

TEST_F(NewtonTest, PoseTurnsAboutTheCentreOfMass) {
    NewtonBody* b = NEWTON_allocbody();
    ASSERT_NE(nullptr, b);
    b->Setup(10, 1, 1, 1, kShapeBox, 1);
    b->objectFlag = 1;
    b->position = {5, 2, 3};
    b->comOffset = {0, -0.5f, 0};
    b->velocity = {6, 0, 0};
    b->angularVelocity = {0, 0, 0.25f};  // a quarter turn a second about z
    const VECTOR3 c0 = {5, 1.5f, 3};
    b->AdvancePose(1.0f, 7);  // a whole second: a quarter turn
    // The centre of mass moved by the velocity only.
    const VECTOR3 offset = {b->comOffset.x * b->orientation.m[0] + b->comOffset.y * b->orientation.m[3],
                            b->comOffset.x * b->orientation.m[1] + b->comOffset.y * b->orientation.m[4], 0};
    EXPECT_NEAR(c0.x + 6.0f, b->position.x + offset.x, 1e-5f);
    EXPECT_NEAR(c0.y, b->position.y + offset.y, 1e-5f);
    // A quarter turn about z: x axis now along y.
    EXPECT_NEAR(0.0f, b->orientation.m[0], 1e-5f);
    EXPECT_NEAR(1.0f, std::fabs(b->orientation.m[1]), 1e-5f);
    // The inverse orientation is the transpose.
    EXPECT_FLOAT_EQ(b->orientation.m[1], b->inverseOrientation.m[3]);
}

TEST_F(NewtonTest, ForceResponse) {
    NewtonBody* b = NEWTON_allocbody();
    ASSERT_NE(nullptr, b);
    b->Setup(2, 1, 1, 1, kShapeBox, 1);
    struct Row {
        VECTOR3 force, offset;
        VECTOR3 wantLinear;
        bool wantSpin;
    } rows[] = {
        {{-4, 0, 0}, {1, 0, 0}, {-2, 0, 0}, false},  // pushing straight at the centre
        {{4, 0, 0}, {1, 0, 0}, {0, 0, 0}, false},    // pulling away: no linear part
        {{0, 0, -4}, {1, 0, 0}, {0, 0, 0}, true},    // sideways at the edge: only a turn
    };
    for (const Row& r : rows) {
        const float l = std::sqrt(r.offset.x * r.offset.x + r.offset.y * r.offset.y + r.offset.z * r.offset.z);
        const VECTOR3 unit = {r.offset.x / l, r.offset.y / l, r.offset.z / l};
        VECTOR3 linear, angular;
        COLLIDE_applyforce(b, &r.force, &r.offset, &unit, &linear, &angular);
        EXPECT_FLOAT_EQ(r.wantLinear.x, linear.x);
        EXPECT_FLOAT_EQ(r.wantLinear.z, linear.z);
        EXPECT_EQ(r.wantSpin, angular.y != 0.0f);
    }
}

TEST_F(NewtonTest, LeavingTheRoad) {
    Road({});  // x 0..100, z 0..20
    struct Row {
        int kind;  // 0 human car, 1 computer car, 2 object
        bool wantActive, wantParked, wantBack, wantFreed;
    } rows[] = {{0, true, false, true, false}, {1, false, true, false, false}, {2, true, false, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        NewtonBody* b = r.kind == 2 ? Box({50, 1, 10}) : Car({50, 1, 10}, r.kind == 1, r.kind == 0 ? 0 : -1);
        ASSERT_NE(nullptr, b);
        b->KeepOverRoad();
        ASSERT_TRUE(b->roadContact.face != nullptr);
        b->position = {150, 1, 10};  // off the mesh
        b->velocity = {5, -1, 2};
        b->visible = 1;
        b->KeepOverRoad();
        EXPECT_EQ(r.wantActive, b->active != 0);
        if (r.kind != 2) EXPECT_EQ(r.wantParked, controllers.empty() ? false : b->visible == 0);
        if (r.wantBack) {
            EXPECT_FLOAT_EQ(50.0f, b->position.x);
        }
        if (r.kind == 0) {
            EXPECT_EQ(0.0f, b->velocity.x);
            EXPECT_EQ(0.0f, b->velocity.z);
        }
        // An object whose road is gone altogether gives its body back.
        if (r.wantFreed) {
            b->lastOnRoad = {150, 1, 10};
            b->position = {150, 1, 10};
            b->KeepOverRoad();
            EXPECT_FALSE(NEWTON_isinuse(b));
        }
    }
}

TEST_F(NewtonTest, SettleLiftsASunkenBody) {
    Road({});
    NewtonBody* b = Box({20, -1.5f, 10});
    ASSERT_NE(nullptr, b);
    b->velocity = {0, -2, 0};
    b->SettleOnRoad();
    EXPECT_NEAR(b->radius, b->position.y, 1e-5f);
    EXPECT_FLOAT_EQ(-1.9f, b->velocity.y);
}

// A big body pushed under the road deeper than the face search reaches,
// then sliding onto the next face, comes back onto the road instead of
// falling for ever beneath it.
TEST_F(NewtonTest, BodyPushedUnderTheRoadComesBack) {
    Road({});
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        NEWTON_resetbodies();
        tick = 0;
        NewtonBody* b = kind ? Car({5, -1.5f, 10}, false, 0) : Box({5, -1.5f, 10}, {2, 2, 2});
        ASSERT_NE(nullptr, b);
        ASSERT_GT(b->radius, 2.0f);
        b->KeepOverRoad();  // the road is found, but the last on-road position stays on it
        EXPECT_FLOAT_EQ(0.0f, b->lastOnRoad.y);
        b->position.y = -2.5f;  // deeper than the face search reaches
        b->velocity = {20, -1, 0};
        Ticks(240);
        EXPECT_TRUE(NEWTON_isinuse(b));
        EXPECT_GT(b->position.y, -0.1f);
        EXPECT_LT(b->position.y, 5.0f);
        EXPECT_GT(b->velocity.y, -2.0f);
    }
}

}  // namespace
