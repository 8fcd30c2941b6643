// The collision step with scripted bodies: resting on the road, walls and
// static objects, body against body, many bodies over many ticks, and runs
// that repeat bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/Source/CarsTestEnv.h"
#include "tests/Source/Audio/SoundProbe.h"
#include "Source/Core/GameMath.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/FakeCarEntity.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/StaticRefs.h"
#include "tools/demo/democarini.h"

namespace {

class CollideTest : public PhysicsEnv {};

bool finite(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

TEST_F(CollideTest, DroppedBoxComesToRest) {
    SoundProbe probe;
    Road({});
    struct Row {
        VECTOR3 half;
        int shape;
        float dropHeight;
        VECTOR3 spin;
    } rows[] = {
        {{0.5f, 0.5f, 0.5f}, kShapeBox, 2.0f, {0, 0, 0}},
        {{0.4f, 0.8f, 0.4f}, kShapeBox, 1.0f, {0, 0, 0}},
        {{1.0f, 0.3f, 0.6f}, kShapeBox, 3.0f, {0.05f, 0, 0.05f}},
        {{0.5f, 0.7f, 0.5f}, kShapeCylinder, 1.0f, {0, 0, 0}},
        {{0.6f, 0.4f, 0.6f}, kShapePyramidUp, 1.0f, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "shape " << r.shape << " half y " << r.half.y);
        NewtonBody* b = Box({30, r.half.y + r.dropHeight, 10}, r.half, 80.0f, r.shape);
        ASSERT_NE(nullptr, b);
        b->angularVelocity = r.spin;
        int restedAt = -1;
        for (int i = 0; i < 1200 && restedAt < 0; ++i) {
            Tick();
            ASSERT_TRUE(finite(b->position));
            if (i > 10 && b->contactCounter == 0) restedAt = i;
        }
        EXPECT_GE(restedAt, 0) << "never came to rest; counter " << b->contactCounter;
        // Once resting it slides and rocks to a standstill on the road, not
        // in it and not floating above it.
        Ticks(300);
        EXPECT_EQ(0, b->contactCounter);
        EXPECT_GT(b->heightAboveRoad, 0.0f);
        EXPECT_LT(b->heightAboveRoad, b->radius + 0.1f);
        const VECTOR3 at = b->position;
        Ticks(60);
        EXPECT_NEAR(at.x, b->position.x, 0.01f);
        EXPECT_NEAR(at.y, b->position.y, 0.01f);
        EXPECT_NEAR(at.z, b->position.z, 0.01f);
        EXPECT_NEAR(30.0f, b->position.x, 2.0f);
        EXPECT_NEAR(10.0f, b->position.z, 2.0f);
        NEWTON_freebody(b);
    }
    // The landing played a sound.
    EXPECT_GT(probe.engine.Count("play "), 0);
}

TEST_F(CollideTest, WorldImpulse) {
    Road({});
    struct Row {
        VECTOR3 velocity;
        int want;
        int wantFriction;
    } rows[] = {
        {{0, 1, 0}, 0, 0},     // already leaving the road: nothing at all
        {{0, -2, 0}, 1, 0},    // straight down: stopped, no sliding part
        {{0.2f, -2, 0}, 1, 1}, // a little sideways: it sticks
        {{6, -2, 0}, 1, 2},    // much sideways: it slides
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.velocity.x << "," << r.velocity.y);
        NEWTON_resetbodies();
        NewtonBody* b = Box({30, 0.5f, 10});
        ASSERT_NE(nullptr, b);
        b->velocity = r.velocity;
        const VECTOR3 point = {30, 0, 10};  // under the centre
        const VECTOR3 up = {0, 1, 0};
        EXPECT_EQ(r.want, COLLIDE_worldimpulse(b, &point, &up, &kRoadFriction, 4));
        EXPECT_EQ(r.want ? 1 : 0, b->report.kind);
        if (!r.want) {
            EXPECT_EQ(r.velocity.y, b->velocity.y);
            continue;
        }
        EXPECT_EQ(nullptr, b->report.otherBody);
        EXPECT_EQ(4, b->report.otherMaterial);
        EXPECT_FLOAT_EQ(b->mass, b->report.effectiveMass);
        EXPECT_FLOAT_EQ(-r.velocity.y * b->mass, b->report.impulse);
        EXPECT_EQ(r.wantFriction, b->report.frictionKind);
        EXPECT_GT(b->velocity.y, r.velocity.y);  // no longer driving into the road as hard
        EXPECT_GE(b->velocity.y, -0.2f);
        // Friction under the centre only turns the body (the force response
        // moves the centre only with the part of a force aimed at it).
        EXPECT_EQ(r.wantFriction != 0, b->angularVelocity.z != 0.0f);
    }
    // A shape the rest check does not know is not resting, with the assertion.
    NewtonBody* odd = Box({30, 0.5f, 10});
    ASSERT_NE(nullptr, odd);
    odd->shape = 7;
    testsupport::WarningCapture warnings;
    EXPECT_FALSE(COLLIDE_restcheck(odd));
    EXPECT_TRUE(warnings.contains({"Undefined Object Shape"}));
}

// Against a wall (normal +z) a body moving into it and down it: the road's
// response rubs the fall away too, the wall's only stops the motion into it
// and rubs along it, level: it never holds the body up.
TEST_F(CollideTest, AWallRubsAlongItButNeverHoldsABodyUp) {
    Road({});
    const VECTOR3 normal = {0, 0, 1};
    struct Row {
        VECTOR3 velocity;
        bool wall;
    } rows[] = {
        {{0, -2, -3}, false},
        {{0, -2, -3}, true},
        {{2, -2, -3}, true},
        {{2, 0, -3}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.wall ? "wall " : "road response ") << r.velocity.x << ","
                                        << r.velocity.y);
        NEWTON_resetbodies();
        NewtonBody* b = Box({30, 0.5f, 10});
        ASSERT_NE(nullptr, b);
        b->velocity = r.velocity;
        const VECTOR3 point = {30, 0.5f, 9.5f};  // the centre of its face against the wall
        const int applied = r.wall ? COLLIDE_wallimpulse(b, &point, &normal, &kRoadFriction, 0)
                                   : COLLIDE_worldimpulse(b, &point, &normal, &kRoadFriction, 0);
        ASSERT_EQ(1, applied);
        // The velocity of the point against the wall.
        const VECTOR3 r0 = COLLIDE_centreoffset(b, &point);
        const VECTOR3 w = {b->angularVelocity.x * 6.2831853f, b->angularVelocity.y * 6.2831853f,
                           b->angularVelocity.z * 6.2831853f};
        const VECTOR3 at = {b->velocity.x + w.y * r0.z - w.z * r0.y, b->velocity.y + w.z * r0.x - w.x * r0.z,
                            b->velocity.z + w.x * r0.y - w.y * r0.x};
        EXPECT_GT(at.z, -0.2f) << "stopped going into the wall";
        if (r.wall) {
            EXPECT_EQ(r.velocity.y, at.y) << "the fall goes on";
            EXPECT_EQ(0.0f, b->report.frictionImpulse.y);
            if (r.velocity.x != 0.0f) {
                EXPECT_LT(at.x, r.velocity.x - 0.5f) << "rubbed along the wall";
                EXPECT_GT(at.x, -0.01f);
            }
        } else {
            EXPECT_GT(at.y, r.velocity.y + 0.5f) << "the road's friction takes up the fall";
        }
    }
}

TEST_F(CollideTest, AirborneBodyGetsNoRoadContact) {
    Road({});
    NewtonBody* b = Box({30, 5, 10});
    ASSERT_NE(nullptr, b);
    b->contactCounter = 3;
    b->KeepOverRoad();
    COLLIDE_step(true);
    EXPECT_EQ(0, b->report.kind);
    EXPECT_EQ(4, b->contactCounter);
}

// The wall case: a road of 10 m rows, the wall at z = 0 (or beyond x = 30 for
// the cell cases), with more road beyond it so that passing is possible.
struct WallRow {
    const char* name;
    int kind;  // 0 object, 1 human car, 2 computer car far from players, 3 computer car near
    uint8_t mark;
    bool beyondOnOtherMesh;  // the road beyond the wall lies in the next compartment
    float speed;
    bool wantPass;
    float cell = 10.0f;  // rows and cells this long: short ones make the sweep span several cells
};

// Each car row runs with each demo car, in the body the game builds for it.
struct WallCase {
    WallRow row;
    std::string car;  // empty for an object
};

class WallTest : public CarsEnv, public testing::WithParamInterface<WallCase> {};

TEST_P(WallTest, DrivenAtAWall) {
    SoundProbe probe;
    const WallRow& r = GetParam().row;
    // The wall runs along x = 30, facing -x: the road x 0..30 ends there;
    // more road x 30..60 lies beyond.
    StraightRoad near;
    near.length = r.cell;
    near.rows = int(30.0f / r.cell);
    near.sideMark = 1;
    near.endMark = 0;
    std::vector<MeshSimFace> faces = MakeStraightRoad(near);
    for (MeshSimFace& f : faces)
        if (f.corner[1][0] == 30.0f) f.edge[1] = r.mark;  // the far end
    StraightRoad far = near;
    far.x0 = 30.0f;
    far.rows = 3;
    far.length = 10.0f;
    far.endMark = 0;  // a one-sided wall: nothing stops a body coming back
    std::vector<MeshSimFace> beyond = MakeStraightRoad(far);
    if (r.beyondOnOtherMesh) {
        Ring(Mesh(WriteMeshSim(faces, r.cell)), Mesh(WriteMeshSim(beyond, r.cell)));
    } else {
        faces.insert(faces.end(), beyond.begin(), beyond.end());
        Ring(Mesh(WriteMeshSim(faces, r.cell)));
    }
    NewtonBody* b = nullptr;
    if (r.kind == 0) {
        b = Box({24, 0.5f, 10});
    } else {
        // Nose first at the wall.
        SetRows({{r.kind == 1, false, 0}});
        manager->PlaceGrid();
        testsupport::FakeCarEntity* driver = Entity(r.kind == 1 ? 1 : 0);
        // The nearest human player 400 units away (far), else 100 (near).
        testsupport::FakeCarEntity* human = Entity(1);
        human->mPosition = {24.0f + (r.kind == 2 ? 400.0f : 100.0f), 0.0f, -10.0f};
        ai->SetPlayerEntity(0, human);
        QVVehicle* car = DemoCar(GetParam().car, driver, r.kind == 1 ? 0 : 2, true, 0, {24, 0, 10});
        ASSERT_NE(nullptr, car);
        b = car->mBody;
    }
    ASSERT_NE(nullptr, b);
    b->KeepOverRoad();
    b->velocity = {r.speed, 0, 0};
    // How far the body reaches ahead of its centre.
    const VECTOR3* points = COLLIDE_getworldpoints(b);
    float reach = 0.0f;
    for (int i = 0; i < kBodyTestPoints; ++i) reach = std::fmax(reach, points[i].x - b->position.x);
    float furthest = b->position.x;
    for (int i = 0; i < 240; ++i) {
        Tick();
        ASSERT_TRUE(finite(b->position) && finite(b->velocity));
        if (b->position.x > furthest) furthest = b->position.x;
    }
    if (r.wantPass) {
        EXPECT_GT(furthest, 30.0f + reach);
    } else {
        // Stopped at the wall: the centre never came nearer than the
        // body's reach (give or take a tick's motion) and the front stands
        // against it.
        EXPECT_LT(furthest, 30.0f - reach + r.speed / 60.0f);
        EXPECT_LT(b->position.x, 30.0f - reach + 0.05f);
        EXPECT_LT(b->velocity.x, 0.5f);
        EXPECT_GT(probe.engine.Count("play "), 0);
    }
}

const WallRow kWallRows[] = {
    {"ObjectMark1", 0, 1, false, 12.0f, false},
    {"ObjectMark255", 0, 255, false, 12.0f, false},
    {"ObjectOpenSeam", 0, 255, true, 12.0f, true},
    {"ObjectMark1NextCompartment", 0, 1, true, 12.0f, false},
    {"HumanCar255", 1, 255, false, 15.0f, false},
    {"FarComputerCar255", 2, 255, false, 15.0f, true},
    {"FarComputerCarMark1", 2, 1, false, 15.0f, false},
    {"NearComputerCar255", 3, 255, false, 15.0f, false},
    {"FastObject", 0, 1, false, 60.0f, false, 0.5f},
    {"FastCar", 1, 1, false, 90.0f, false, 0.5f},
    {"FastCarOpenSeam", 1, 255, true, 90.0f, true, 0.5f},
};

std::vector<WallCase> WallCases() {
    std::vector<WallCase> cases;
    for (const WallRow& row : kWallRows) {
        if (row.kind == 0) cases.push_back({row, ""});
        else
            for (const std::string& car : DemoCarNames()) cases.push_back({row, car});
    }
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Walls, WallTest, testing::ValuesIn(WallCases()),
                         [](const testing::TestParamInfo<WallCase>& info) {
                             const std::string& car = info.param.car;
                             return std::string(info.param.row.name) + (car.empty() ? "" : "_" + car);
                         });

TEST_F(CollideTest, SegmentTests) {
    // One face 0..10 x 0..10 with a wall on its z = 0 edge; one 10..12 x 0..10
    // with a wall on its x = 12 edge; cells 1 m wide.
    std::vector<MeshSimFace> faces = {Quad(0, 0, 10, 10, 0), Quad(10, 0, 12, 10, 0)};
    faces[0].edge[0] = 7;
    faces[1].edge[1] = 1;
    RoadMesh* mesh = Mesh(WriteMeshSim(faces, 1.0f));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    struct Row {
        VECTOR3 s, e;
        int want;
        VECTOR3 wantNormal;
    } rows[] = {
        {{5, 0, 1}, {5, 0, -1}, 7, {0, 0, 1}},    // out through the wall
        {{5, 0, -1}, {5, 0, 1}, 0, {}},           // in from outside: no hit
        {{5, 0, 2}, {5, 0, 1}, 0, {}},            // short of the wall
        {{11, 0, 5}, {13, 0, 5}, 1, {-1, 0, 0}},  // out through x = 12
        // Longer than many cells: the wall face is listed only in cells the
        // segment passes over between its ends.
        {{8, 0, 5}, {16, 0, 5}, 1, {-1, 0, 0}},
        {{2, 0, 5}, {40, 0, 5}, 1, {-1, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.s.x << "," << r.s.z << " -> " << r.e.x << "," << r.e.z);
        VECTOR3 normal{}, hit{};
        float top = 0;
        EXPECT_EQ(r.want, TestSegmentAgainstWorld(&r.s, &r.e, &normal, &hit, &top, -1, 0));
        if (r.want) {
            EXPECT_NEAR(r.wantNormal.x, normal.x, 1e-6f);
            EXPECT_NEAR(r.wantNormal.z, normal.z, 1e-6f);
            EXPECT_EQ(10000.0f, top);
        }
    }
    // The layer: a face on layer 2 is seen from layers 0 and 2, not from 1.
    mesh->faceBlock->faces.get()[0].layerFlags = 2;
    const VECTOR3 s = {5, 0, 1}, e = {5, 0, -1};
    VECTOR3 normal, hit;
    float top;
    EXPECT_EQ(7, TestSegmentAgainstWorld(&s, &e, &normal, &hit, &top, -1, 0));
    EXPECT_EQ(7, TestSegmentAgainstWorld(&s, &e, &normal, &hit, &top, -1, 2));
    EXPECT_EQ(0, TestSegmentAgainstWorld(&s, &e, &normal, &hit, &top, -1, 1));
}

TEST_F(CollideTest, StaticObjects) {
    // A footprint wound so that its outside is the inner side of its edges.
    StaticObjectRecord objects[2] = {};
    const float square[4][2] = {{10, 10}, {10, 14}, {14, 14}, {14, 10}};
    memcpy(objects[0].corner, square, sizeof square);
    const float faraway[4][2] = {{200, 200}, {200, 204}, {204, 204}, {204, 200}};
    memcpy(objects[1].corner, faraway, sizeof faraway);
    level->mTables.start[LT_D] = reinterpret_cast<uint8_t*>(objects);
    level->mTables.count[LT_D] = 2;
    ASSERT_TRUE(StaticRefs_BuildFrom(objects, 2));
    struct Row {
        VECTOR3 s, e;
        int want;
    } rows[] = {
        {{12, 0, 8}, {12, 0, 11}, 1},    // from outside into the footprint
        {{12, 0, 12}, {12, 0, 16}, 0},   // from inside out
        {{5, 0, 5}, {8, 0, 8}, 0},       // nowhere near
        {{202, 0, 150}, {202, 0, 260}, 1},  // long: the object is in a cell between the ends
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.s.x << "," << r.s.z);
        VECTOR3 normal, hit;
        float top;
        EXPECT_EQ(r.want, TestSegmentAgainstWorld(&r.s, &r.e, &normal, &hit, &top, -1, 0));
        if (r.want) {
            EXPECT_NEAR(-1.0f, normal.z, 1e-6f);
        }
    }
    // The statics block is checked before use: a grid reference past the
    // level's table is skipped with a report, not read.
    level->mTables.count[LT_D] = 1;
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    VECTOR3 normal, hit;
    float top;
    const VECTOR3 s = {202, 0, 150}, e = {202, 0, 260};
    EXPECT_EQ(0, TestSegmentAgainstWorld(&s, &e, &normal, &hit, &top, -1, 0));
    EXPECT_TRUE(out.contains({"static object 1"})) << out.takeText();
    // A level without the table at all.
    level->mTables = LevelTables{};
    const VECTOR3 s2 = {12, 0, 8}, e2 = {12, 0, 11};
    EXPECT_EQ(0, TestSegmentAgainstWorld(&s2, &e2, &normal, &hit, &top, -1, 0));
    // A footprint that is not numbers is skipped, said once as a fault of
    // the level file however many ticks meet it.
    objects[0].corner[2][0] = std::nanf("");
    level->mTables.start[LT_D] = reinterpret_cast<uint8_t*>(objects);
    level->mTables.count[LT_D] = 2;
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture alert(PRINTDEV_DEBUGGER, PRINTCH_ALERT);
    out.clear();
    for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(0, TestSegmentAgainstWorld(&s2, &e2, &normal, &hit, &top, -1, 0));
    ASSERT_EQ(1u, alert.size()) << alert.takeText();
    EXPECT_TRUE(alert.contains({"level.dat: ", "static object 0", "not a number", "cars pass through it"})) << alert[0];
    EXPECT_TRUE(out.empty()) << out.takeText();
    PRINT_forgetdatafaults();
}

// ---- body against body

struct PairRow {
    const char* name;
    VECTOR3 velocityA, velocityB;
    int wantFriction;
};

TEST_F(CollideTest, BoxesPushedTogetherSeparate) {
    SoundProbe probe;
    const PairRow rows[] = {
        {"HeadOn", {2, 0, 0}, {-2, 0, 0}, 0},
        {"Grazing", {2, 0, 0.05f}, {-2, 0, 0}, 1},  // little sideways motion: it sticks
        {"Sliding", {2, 0, 6}, {-2, 0, -3}, 2},     // much sideways motion: it slides
    };
    for (const PairRow& r : rows) {
        SCOPED_TRACE(r.name);
        NEWTON_resetbodies();
        NewtonBody* a = Box({0, 10, 0});
        NewtonBody* b = Box({0.9f, 10, 0.1f});  // overlapping by a tenth
        ASSERT_TRUE(a && b);
        a->velocity = r.velocityA;
        b->velocity = r.velocityB;
        ASSERT_EQ(1, COLLIDE_separateboxes(a, b));
        // The normal runs from a toward b.
        EXPECT_GT(COLLIDE_contactnormal()->x, 0.9f);
        for (int i = 1; i < 31; ++i)
            if (!COLLIDE_separateboxes(a, b)) break;
        // Pushed apart until no point of one lies in the other.
        EXPECT_EQ(0, COLLIDE_separateboxes(a, b));
        EXPECT_GE(b->position.x - a->position.x, 0.9f);
        VECTOR3 n = {-COLLIDE_contactnormal()->x, -COLLIDE_contactnormal()->y, -COLLIDE_contactnormal()->z};
        const float before = (a->velocity.x - b->velocity.x) * n.x + (a->velocity.z - b->velocity.z) * n.z;
        EXPECT_LT(before, 0.0f);  // approaching
        const float massBefore = a->velocity.x * a->mass + b->velocity.x * b->mass;
        ASSERT_EQ(1, COLLIDE_bodyimpulse(a, b, COLLIDE_contactpoint(), &n));
        const float after = (a->velocity.x - b->velocity.x) * n.x + (a->velocity.z - b->velocity.z) * n.z;
        EXPECT_GT(after, before) << a->velocity.x << " " << b->velocity.x << " " << a->angularVelocity.y;
        EXPECT_GE(after, -0.2f * std::fabs(before));  // no longer running into each other
        // Equal and opposite up to the smoothing of the sub-steps.
        EXPECT_NEAR(massBefore, a->velocity.x * a->mass + b->velocity.x * b->mass, 0.03f * 2.0f * a->mass);
        // Both reports: kind 2, each other, the same normal, opposite impulses.
        EXPECT_EQ(2, a->report.kind);
        EXPECT_EQ(2, b->report.kind);
        EXPECT_EQ(b, a->report.otherBody);
        EXPECT_EQ(a, b->report.otherBody);
        EXPECT_EQ(r.wantFriction, a->report.frictionKind);
        EXPECT_FLOAT_EQ(a->report.normal.x, b->report.normal.x);
        EXPECT_FLOAT_EQ(a->report.normalImpulse.x, -b->report.normalImpulse.x);
        EXPECT_FLOAT_EQ(a->report.frictionImpulse.z, -b->report.frictionImpulse.z);
        EXPECT_FLOAT_EQ(a->mass * b->mass / (a->mass + b->mass), a->report.effectiveMass);
        EXPECT_GT(a->report.impulse, 0.0f);
        // Moving apart already: no impulse, no report, no sound.
        const int sounds = probe.engine.Count("play ");
        a->ClearReport();
        b->ClearReport();
        a->velocity = {-1, 0, 0};
        b->velocity = {1, 0, 0};
        a->angularVelocity = b->angularVelocity = {0, 0, 0};
        EXPECT_EQ(0, COLLIDE_bodyimpulse(a, b, COLLIDE_contactpoint(), &n));
        EXPECT_EQ(0, a->report.kind);
        EXPECT_EQ(0, b->report.kind);
        EXPECT_EQ(-1.0f, a->velocity.x);
        EXPECT_EQ(sounds, probe.engine.Count("play "));
    }
}

TEST_F(CollideTest, TouchingWithoutPointsInsideIsNoContact) {
    NewtonBody* a = Box({0, 10, 0});
    NewtonBody* b = Box({1.0f, 10, 0});  // faces touch: every point on the boundary or outside?
    ASSERT_TRUE(a && b);
    b->position.x = 1.01f;
    EXPECT_EQ(0, COLLIDE_separateboxes(a, b));
    // Rotated 45 degrees about y, edge to edge beside the cube: no point inside.
    MatrixRotateXYZ(&b->orientation, 0, 0.125f, 0, &b->orientation);
    b->inverseOrientation = {{b->orientation.m[0], b->orientation.m[3], b->orientation.m[6], b->orientation.m[1],
                              b->orientation.m[4], b->orientation.m[7], b->orientation.m[2], b->orientation.m[5],
                              b->orientation.m[8]}};
    b->position.x = 0.5f + 0.7072f + 0.01f;
    EXPECT_EQ(0, COLLIDE_separateboxes(a, b));
}

TEST_F(CollideTest, AnchoredObjectAgainstACar) {
    struct Row {
        float carEnergy;
        bool wantKnocked;
    } rows[] = {{500.0f, false}, {999.0f, false}, {1000.0f, true}, {5000.0f, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.carEnergy);
        NEWTON_resetbodies();
        NewtonBody* car = Car({0, 10, 0}, false, 0);
        NewtonBody* prop = Box({0, 10, 2.6f}, {0.5f, 0.5f, 0.5f}, 50.0f);
        ASSERT_TRUE(car && prop);
        prop->anchorEnergy = 1000.0f;
        car->velocity = {0, 0, 1};
        car->kineticEnergy = r.carEnergy;
        const VECTOR3 propAt = prop->position, carAt = car->position;
        ASSERT_EQ(1, COLLIDE_separateboxes(car, prop));
        if (!r.wantKnocked) {
            // The prop held: the car alone was pushed back, by the full
            // 1/30 a pass.
            EXPECT_EQ(propAt.z, prop->position.z);
            const float passes = (carAt.z - car->position.z) * 30.0f;
            EXPECT_GE(passes, 1.0f - 1e-4f);
            EXPECT_NEAR(std::round(passes), passes, 1e-4f);
        } else {
            EXPECT_GT(prop->position.z, propAt.z);
        }
        VECTOR3 n = {-COLLIDE_contactnormal()->x, -COLLIDE_contactnormal()->y, -COLLIDE_contactnormal()->z};
        ASSERT_EQ(1, COLLIDE_bodyimpulse(car, prop, COLLIDE_contactpoint(), &n));
        if (r.wantKnocked) {
            EXPECT_EQ(0.0f, prop->anchorEnergy);
            EXPECT_GT(prop->velocity.z, 0.0f);
            EXPECT_FLOAT_EQ(car->mass * prop->mass / (car->mass + prop->mass), car->report.effectiveMass);
        } else {
            EXPECT_EQ(1000.0f, prop->anchorEnergy);
            EXPECT_EQ(0.0f, prop->velocity.z);
            EXPECT_FLOAT_EQ(car->mass, car->report.effectiveMass);
            EXPECT_LE(car->velocity.z, 0.0f);
        }
    }
}

TEST_F(CollideTest, FrictionAndAverage) {
    const FrictionPair pair = {0.5f, 0.43f};
    const VECTOR3 n = {0, 1, 0};
    struct Row {
        VECTOR3 p;
        int want;
        VECTOR3 wantF;
    } rows[] = {
        {{0, 1, 0}, 0, {0, 0, 0}},        // leaving: nothing
        {{0, -2, 0}, 0, {0, 0, 0}},       // straight in: no tangential part
        {{0.5f, -2, 0}, 1, {-0.5f, 0, 0}},  // 0.5 < 2 x 0.5: sticks, all of it removed
        {{3, -2, 0}, 2, {-0.86f, 0, 0}},  // slides: 2 x 0.43 against the motion
    };
    for (const Row& r : rows) {
        VECTOR3 f;
        EXPECT_EQ(r.want, COLLIDE_friction(&r.p, r.p.y, &n, &pair, &f));
        EXPECT_NEAR(r.wantF.x, f.x, 1e-6f);
    }
    const VECTOR3 history[4] = {{6, 0, 0}, {0, 6, 0}, {0, 0, 6}, {6, 6, 6}};
    const VECTOR3 avg = COLLIDE_rk4average(history);
    EXPECT_FLOAT_EQ(2.0f, avg.x);
    EXPECT_FLOAT_EQ(3.0f, avg.y);
    EXPECT_FLOAT_EQ(3.0f, avg.z);
}

TEST_F(CollideTest, HoldoffSkipsPairsButNotTheRoad) {
    Road({});
    NewtonBody* a = Box({30, 0.5f, 10});
    NewtonBody* b = Box({30.8f, 0.5f, 10});
    ASSERT_TRUE(a && b);
    a->holdoff = 5;
    const VECTOR3 bAt = b->position;
    Tick();  // odd: the full step
    EXPECT_NE(2, a->report.kind);
    EXPECT_NE(2, b->report.kind);
    EXPECT_EQ(bAt.x, b->position.x);
    EXPECT_EQ(4, a->holdoff);
    a->holdoff = 0;
    Tick();
    Tick();
    EXPECT_GT(b->position.x - a->position.x, 0.8f);  // now pushed apart
}

// ---- many bodies, many ticks, repeatable

// 40 bodies (a few cars among them) thrown about a walled road.
void Scatter(PhysicsEnv& env, std::vector<NewtonBody*>& out, const std::function<NewtonBody*(VECTOR3, int)>& make) {
    (void)env;
    for (int i = 0; i < kBodyPoolSize; ++i) {
        const VECTOR3 at = {10.0f + float(i % 10) * 8.0f, 1.0f + float(i % 3), 3.0f + float(i / 10) * 4.5f};
        NewtonBody* b = make(at, i);
        ASSERT_NE(nullptr, b);
        b->velocity = {float((i * 7) % 11) - 5.0f, float(i % 4), float((i * 5) % 9) - 4.0f};
        b->angularVelocity = {0.1f * float(i % 3), 0.2f * float(i % 5), 0.05f * float(i % 7)};
        out.push_back(b);
    }
}

class ManyBodies : public CollideTest {
protected:
    void Run(int ticks, std::vector<NewtonBody*>& bodies) {
        NEWTON_resetbodies();
        tick = 0;
        bodies.clear();
        // Every car near the human player: they test against the walls.
        PlayerStandingAt({50, 0, 10});
        Scatter(*this, bodies, [&](VECTOR3 at, int i) {
            if (i % 8 == 0) return Car(at, i % 16 == 0, -1);
            return Box(at, {0.3f + 0.1f * float(i % 4), 0.4f, 0.5f}, 40.0f + float(i), i % 6);
        });
        // Scripted car logic: the cars push forward every car tick.
        for (int i = 0; i < ticks; ++i)
            Tick([&] {
                for (NewtonBody* b : bodies)
                    if (b->objectFlag == 0 && NEWTON_isinuse(b)) b->velocity.x += 0.2f;
            });
    }
};

TEST_F(ManyBodies, FortyBodiesStayFinite) {
    Road({});
    std::vector<NewtonBody*> bodies;
    Run(10000, bodies);
    for (NewtonBody* b : bodies) {
        SCOPED_TRACE(int(b->poolIndex));
        if (!NEWTON_isinuse(b)) continue;
        EXPECT_TRUE(finite(b->position));
        EXPECT_TRUE(finite(b->velocity));
        EXPECT_TRUE(finite(b->angularVelocity));
        for (float m : b->orientation.m) EXPECT_TRUE(std::isfinite(m));
        // Still on the road, between its walls.
        EXPECT_GE(b->position.z, -1.0f);
        EXPECT_LE(b->position.z, 21.0f);
        EXPECT_GT(b->position.y, -b->radius - 0.01f);
        EXPECT_LT(b->position.y, 50.0f);
    }
}

struct Snapshot {
    VECTOR3 position, velocity, angularVelocity;
    MATRIX3 orientation;
    uint16_t counter;
    float energy;
    uint8_t active, inUse;
};

TEST_F(ManyBodies, TwoRunsAreIdentical) {
    Road({});
    std::vector<NewtonBody*> bodies;
    std::vector<Snapshot> first;
    for (int run = 0; run < 2; ++run) {
        Run(1500, bodies);
        std::vector<Snapshot> now;
        for (NewtonBody* b : bodies)
            now.push_back({b->position, b->velocity, b->angularVelocity, b->orientation, b->contactCounter,
                           b->kineticEnergy, b->active, uint8_t(NEWTON_isinuse(b))});
        if (run == 0) {
            first = now;
            continue;
        }
        ASSERT_EQ(first.size(), now.size());
        bool moved = false;
        for (size_t i = 0; i < now.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(0, memcmp(&first[i].position, &now[i].position, sizeof(VECTOR3)));
            EXPECT_EQ(0, memcmp(&first[i].velocity, &now[i].velocity, sizeof(VECTOR3)));
            EXPECT_EQ(0, memcmp(&first[i].angularVelocity, &now[i].angularVelocity, sizeof(VECTOR3)));
            EXPECT_EQ(0, memcmp(&first[i].orientation, &now[i].orientation, sizeof(MATRIX3)));
            EXPECT_EQ(first[i].counter, now[i].counter);
            EXPECT_EQ(0, memcmp(&first[i].energy, &now[i].energy, sizeof(float)));
            EXPECT_EQ(first[i].active, now[i].active);
            EXPECT_EQ(first[i].inUse, now[i].inUse);
            moved = moved || now[i].position.x != 10.0f + float(i % 10) * 8.0f;
        }
        EXPECT_TRUE(moved);
    }
}

}  // namespace
