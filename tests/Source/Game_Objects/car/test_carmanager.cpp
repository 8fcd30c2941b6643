// The car manager: the start grid (empty, sorted records, a player in a
// police car), snapping it to the road, loading the demo cars into slots,
// the car tick's housekeeping, the players' cars and the level's life.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Source/Core/BodyMath.h"
#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/CarsTestEnv.h"
#include "Source/Core/GameMath.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "tests/support/PrintCapture.h"
#include "tools/demo/demotrack.h"
#include "tests/support/FakeCarEntity.h"
#include "Source/View/Camera/CameraDirector.h"

namespace {

// A start-grid record at a simulation-frame position (the file keeps z negated).
LevelDatLevelObject GridRecord(float x, float y, float z, QUATERNION q = {0, 0, 0, 1}) {
    LevelDatLevelObject o;
    o.position[0] = x;
    o.position[1] = y;
    o.position[2] = -z;
    o.rotation[0] = q.x;
    o.rotation[1] = q.y;
    o.rotation[2] = q.z;
    o.rotation[3] = q.w;
    return o;
}

void ExpectVec(const VECTOR3& want, const VECTOR3& got, const char* what) {
    EXPECT_NEAR(want.x, got.x, 1e-4f) << what;
    EXPECT_NEAR(want.y, got.y, 1e-4f) << what;
    EXPECT_NEAR(want.z, got.z, 1e-4f) << what;
}

void ExpectMatrix(const MATRIX3& want, const MATRIX3& got, const char* what) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(want.m[i], got.m[i], 1e-5f) << what << " entry " << i;
}

const MATRIX3 kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

class CarManagerTest : public CarsEnv {};

// ---- the start grid

TEST_F(CarManagerTest, EmptyGridStartsOnADiagonalFromTheOrigin) {
    SetRows({{true, false, 0}, {false, false, 1}, {false, false, 2}});
    manager->PlaceGrid();
    float sum = 0.0f;
    for (int g = 0; g < CarManager::kCarSlots; ++g) {
        sum += float(g);
        ExpectVec({2.0f * sum, 0.0f, 2.0f * sum}, manager->mStartPositions[g], "position");
        ExpectMatrix(kIdentity, manager->mStartOrientations[g], "orientation");
        EXPECT_EQ(1, manager->mNeedsRoadCheck[g]);
    }
}

TEST_F(CarManagerTest, GridPositionsTakeTheRecordsInOrderAlongTheGrid) {
    LevelDat l;
    // Twelve records facing +z, listed out of order along z.
    const float z[12] = {50, 10, 110, 30, 90, 0, 70, 20, 100, 60, 40, 80};
    for (int i = 0; i < 12; ++i) l.levelObjects[0].push_back(GridRecord(float(i), 1.0f, z[i]));
    LoadLevel(l);
    SetRows({{false, false, 3}, {false, false, 0}, {false, false, 7}});
    manager->PlaceGrid();
    ExpectVec({5, 1, 0}, manager->mStartPositions[0], "grid 0 takes the first record in order");
    ExpectVec({1, 1, 10}, manager->mStartPositions[3], "grid 3 the second");
    ExpectVec({7, 1, 20}, manager->mStartPositions[7], "grid 7 the third");
    // The others follow the placed one before them.
    ExpectVec({7, 1, 2}, manager->mStartPositions[1], "grid 1");
    ExpectVec({11, 1, 6}, manager->mStartPositions[2], "grid 2");
    ExpectVec({3, 1, 12}, manager->mStartPositions[4], "grid 4");
    ExpectVec({13, 1, 22}, manager->mStartPositions[6], "grid 6");
    ExpectVec({9, 1, 22}, manager->mStartPositions[8], "grid 8");
    for (int g = 0; g < CarManager::kCarSlots; ++g) ExpectMatrix(kIdentity, manager->mStartOrientations[g], "facing");
}

TEST_F(CarManagerTest, RecordOrientationsCrossIntoTheSimulationFrame) {
    // A record turned a quarter about y: the entries that mix z with x or y
    // change sign, which turns it the other way.
    const float s = std::sqrt(0.5f);
    LevelDat l;
    l.levelObjects[0].push_back(GridRecord(0, 0, 0, {0, s, 0, s}));
    LoadLevel(l);
    SetRows({{false, false, 0}});
    manager->PlaceGrid();
    MATRIX3 turned, back;
    const QUATERNION q = {0, s, 0, s}, inverse = {0, -s, 0, s};
    QuatToMatrix(&q, &turned);
    QuatToMatrix(&inverse, &back);
    ExpectMatrix(back, manager->mStartOrientations[0], "grid 0");
    EXPECT_GT(std::fabs(turned.m[2] - back.m[2]), 1.0f) << "the record's own turn differs";
    ExpectMatrix(back, manager->mStartOrientations[1], "grid 1 follows grid 0");
}

TEST_F(CarManagerTest, PoliceDrivingPlayerStartsAtTheTrackStartAndRacersSpreadAhead) {
    LevelDat l;
    l.levelObjects[0].push_back(GridRecord(500, 0, 500));
    LevelDatPath path;
    path.kind = 20;
    for (int i = 0; i < 41; ++i) path.points.push_back({float(i) * 10.0f, 0.0f, -10.0f});  // sim z = 10
    l.paths.push_back(path);
    LoadLevel(l);
    track->Ring(0).startPosition = {55, 0, 10};
    SetRows({{true, true, 0},
             {false, false, 1},
             {false, false, 2},
             {false, false, 3},
             {false, false, 4},
             {false, true, 5}});
    // The AI's road runs the other way from the drive path there: the player faces along it.
    LoadRoad({100, 0, 10}, {0, 0, 10}, 11);
    manager->PlaceGrid();
    ExpectVec({55, 0, 10}, manager->mStartPositions[0], "the player's own start");
    ExpectMatrix(MATRIX3{{0, 0, 1, 0, 1, 0, -1, 0, 0}}, manager->mStartOrientations[0], "the player faces along the road");
    // Point 9 is the first more than 30 units ahead of the start; then every 41 / 4 points.
    const MATRIX3 alongX = {{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    const float x[4] = {90, 190, 290, 390};
    for (int g = 1; g <= 4; ++g) {
        ExpectVec({x[g - 1], 0, 10}, manager->mStartPositions[g], "racer");
        ExpectMatrix(alongX, manager->mStartOrientations[g], "racer facing along the path");
        EXPECT_EQ(0, manager->mNeedsRoadCheck[g]) << "placed on the path: no road check";
    }
    ExpectVec({392, 0, 12}, manager->mStartPositions[5], "the police car is left to the AI");
    EXPECT_EQ(1, manager->mNeedsRoadCheck[5]);
}

TEST_F(CarManagerTest, TwoPoliceDrivingPlayersShareTheRacersBetweenThem) {
    LevelDat l;
    l.levelObjects[0].push_back(GridRecord(500, 0, 500));
    LevelDatPath path;
    path.kind = 20;
    for (int i = 0; i < 41; ++i) path.points.push_back({float(i) * 10.0f, 0.0f, -10.0f});
    l.paths.push_back(path);
    LoadLevel(l);
    track->Ring(0).startPosition = {55, 0, 10};
    track->Ring(1).startPosition = {305, 0, 10};
    SetRows({{true, true, 0}, {true, true, 1}, {false, false, 2}, {false, false, 3}, {false, false, 4},
             {false, false, 5}});
    LoadRoad({400, 0, 10}, {0, 0, 10}, 41);
    manager->PlaceGrid();
    ExpectVec({55, 0, 10}, manager->mStartPositions[0], "player 0");
    ExpectVec({305, 0, 10}, manager->mStartPositions[1], "player 1");
    // Player 0 clears its start at point 9, player 1 at point 34. The first
    // half of the racers spreads from 9 toward 34 ((34 - 9) / 2 = 12 apart),
    // the second from 34 on round the loop ((9 - 34 + 41) / 2 = 8 apart).
    const float x[4] = {90, 210, 340, 10};
    for (int g = 2; g <= 5; ++g) ExpectVec({x[g - 2], 0, 10}, manager->mStartPositions[g], "racer");
    for (int p = 0; p < 2; ++p)
        ExpectMatrix(MATRIX3{{0, 0, 1, 0, 1, 0, -1, 0, 0}}, manager->mStartOrientations[p], "the player faces along the road");
}

TEST_F(CarManagerTest, GridPositionsOutsideTheGridAreNotPlaced) {
    LevelDat l;
    l.levelObjects[0].push_back(GridRecord(1, 0, 1));
    LoadLevel(l);
    SetRows({{false, false, 30}, {false, false, -2}, {false, false, 0}});  // 30 and -2 are off the grid
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    manager->PlaceGrid();
    ExpectVec({1, 0, 1}, manager->mStartPositions[0], "grid 0 still takes the record");
    EXPECT_NE(std::string::npos, out.takeText().find("grid position 30"));
}

TEST_F(CarManagerTest, SnapMovesOffRoadStartsOntoTheRoad) {
    RoadMesh* mesh = Road({});  // x 0..100, z 0..20
    ASSERT_NE(nullptr, mesh);
    SetRows({});
    manager->PlaceGrid();
    manager->mStartPositions[0] = {50, 0, 10};
    manager->mStartPositions[1] = {500, 0, 10};
    manager->mStartPositions[2] = {500, 0, 10};
    manager->mNeedsRoadCheck[2] = 0;
    LoadProgress::GetTally() = {};
    manager->SnapGridToRoad();
    ExpectVec({50, 0, 10}, manager->mStartPositions[0], "on the road: kept");
    RoadContact c;
    RoadContact::Clear(&c);
    EXPECT_TRUE(RoadMesh::FindFace(&manager->mStartPositions[1], &c)) << "moved onto the road";
    ExpectVec({500, 0, 10}, manager->mStartPositions[2], "no road check: kept");
    EXPECT_EQ(24, LoadProgress::GetTally().lastScopeSteps);
    EXPECT_EQ(24, LoadProgress::GetTally().stepsTaken);
}

TEST_F(CarManagerTest, DemoGridLiesOnTheDemoRoad) {
    std::vector<MeshSimFace> faces;
    for (const auto& compartment : MakeLoopRoad(DemoLoopRoad()))
        faces.insert(faces.end(), compartment.begin(), compartment.end());
    RoadMesh* mesh = Mesh(WriteMeshSim(faces, 25.0f));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    const LevelDat demo = DemoLevel();
    LoadLevel(demo);
    std::vector<Row> rows = {{true, false, 0}};
    for (int g = 1; g < 8; ++g) rows.push_back({false, false, g});
    SetRows(rows);
    manager->PlaceGrid();
    manager->SnapGridToRoad();
    for (int g = 0; g < 8; ++g) {
        SCOPED_TRACE(g);
        RoadContact c;
        RoadContact::Clear(&c);
        EXPECT_TRUE(RoadMesh::FindFace(&manager->mStartPositions[g], &c));
        bool isRecord = false;
        for (const LevelDatLevelObject& o : demo.levelObjects[0])
            isRecord |= o.position[0] == manager->mStartPositions[g].x && -o.position[2] == manager->mStartPositions[g].z;
        EXPECT_TRUE(isRecord) << "a grid record, not a fallback point";
        for (int h = 0; h < g; ++h)
            EXPECT_GT(VecDistance(&manager->mStartPositions[g], &manager->mStartPositions[h]), 1.0f) << h;
    }

    // Both demo cars start on their grid positions, standing on the road.
    WriteCars();
    QVVehicle* a = manager->LoadCar("hsvcgts", 0, Entity(1), 0, true, 0);
    QVVehicle* b = manager->LoadCar("ts50", 0, Entity(0), 2, true, -1);
    ASSERT_TRUE(a && b);
    for (QVVehicle* car : {a, b}) {
        ASSERT_NE(nullptr, car->mBody);
        const VECTOR3 start = manager->mStartPositions[car->mSlot];
        EXPECT_FLOAT_EQ(start.x, car->mBody->position.x);
        EXPECT_FLOAT_EQ(start.z, car->mBody->position.z);
        RoadContact c;
        RoadContact::Clear(&c);
        VECTOR3 ground = start;
        ASSERT_TRUE(RoadMesh::GroundHeight(&c, &ground));
        EXPECT_NEAR(ground.y + car->mBody->halfExtents.y, car->mBody->position.y, 1e-4f);
        EXPECT_NEAR(1.0f, body::Length(body::Row(car->mBody->orientation, 1)), 1e-4f);
        EXPECT_NEAR(c.normal.y, car->mBody->orientation.m[4], 1e-3f) << "stands on the road's slope";
        EXPECT_TRUE(car->mBody->roadContact.face != nullptr);
    }
}

// ---- loading cars

TEST_F(CarManagerTest, LoadCarFillsSlotsAndRegistersPlayers) {
    Road({});
    LevelDat l;
    l.levelObjects[0] = {GridRecord(20, 0, 5), GridRecord(30, 0, 15)};
    LoadLevel(l);
    SetRows({{true, false, 1}, {false, false, 0}});
    LoadRoad({0, 0, 0}, {10, 0, 0}, 2);
    manager->LevelInit();
    EXPECT_EQ(0, ai->GetRoadNetwork(0)->GetSegmentCount()) << "the level's aipaths.dat (none here) was read";
    WriteCars();

    testsupport::FakeCarEntity* player = Entity(1);
    testsupport::FakeCarEntity* racer = Entity(0);
    QVVehicle* mine = manager->LoadCar("hsvcgts", 16, player, 1, false, 0);
    QVVehicle* other = manager->LoadCar("ts50", 0, racer, 2, true, -1);
    ASSERT_TRUE(mine && other);
    EXPECT_EQ(mine, manager->mCars[0]);
    EXPECT_EQ(other, manager->mCars[1]) << "the first free slot";
    EXPECT_EQ(1, other->mSlot);
    EXPECT_EQ(2, manager->mCarCount);
    EXPECT_EQ(2, manager->mSecondCount);
    EXPECT_EQ(1, manager->mOtherCarCount);
    EXPECT_EQ(1, manager->mNextPlayerNumber);
    EXPECT_EQ(5, mine->mKind);
    EXPECT_EQ(0, mine->mPlayerIndex);
    EXPECT_EQ(0, mine->mPlayerIndexCopies[1]);
    EXPECT_EQ(3, other->mKind);
    EXPECT_EQ(-1, other->mPlayerIndex);
    EXPECT_EQ(0, rules->GetRaceEntry(0)->mCarId);
    EXPECT_EQ(1, rules->GetRaceEntry(1)->mCarId);
    EXPECT_EQ(mine, player->mCar) << "the controller knows its car";
    EXPECT_EQ(player, mine->mController);
    EXPECT_FALSE(mine->IsAutomatic());
    EXPECT_STREQ("hsvcgts", mine->mIdentity.name);
    EXPECT_FLOAT_EQ(2.0f, mine->mIdentity.damageScale);

    // The grid row's position names the start: row 0 stands on grid 1.
    EXPECT_FLOAT_EQ(30.0f, mine->mBody->position.x);
    EXPECT_FLOAT_EQ(15.0f, mine->mBody->position.z);
    EXPECT_FLOAT_EQ(1.0f, mine->mBody->position.y) << "half its height above the road";
    EXPECT_EQ(mine, mine->mBody->GetOwnerCar());
    EXPECT_EQ(kBodyMaterialCar, mine->mBody->material);
    EXPECT_FLOAT_EQ(mine->mParams.mass, mine->mBody->mass);

    // Derived tables, and the body's points fitted to the wheels.
    const CarDerived& d = mine->mDerived;
    EXPECT_GT(d.frontTyreRadius, 0.3f);
    EXPECT_GT(mine->mParams.upShiftSpeed[2], 5.0f);
    EXPECT_FLOAT_EQ(mine->mParams.wheelBase / 2.0f + d.frontTyreRadius, mine->mBody->testPoints[0].z);
    EXPECT_FLOAT_EQ(-mine->mParams.wheelBase / 2.0f - d.rearTyreRadius, mine->mBody->testPoints[2].z);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mine, mine->mWheels[i].owner);
        EXPECT_EQ(i < 2 ? &mine->mParams.frontTyre : &mine->mParams.rearTyre, mine->mWheels[i].tyre);
        EXPECT_EQ(i < 2 ? &mine->mParams.frontBrake : &mine->mParams.rearBrake, mine->mWheels[i].brake);
    }

    EXPECT_EQ(mine, manager->GetCar(0));
    EXPECT_EQ(nullptr, manager->GetCar(1));
}

TEST_F(CarManagerTest, LoadCarRefusesFullOrBadSlotsAndCutsLongNames) {
    WriteCars();
    SetRows({});
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    EXPECT_EQ(nullptr, manager->LoadCar("ts50", 0, nullptr, 4, true, 24));
    EXPECT_EQ(nullptr, manager->LoadCar("ts50", 0, nullptr, 4, true, -5));
    ASSERT_NE(nullptr, manager->LoadCar("ts50", 0, nullptr, 4, true, 3));
    EXPECT_EQ(nullptr, manager->LoadCar("ts50", 0, nullptr, 4, true, 3)) << "the slot holds a car";
    EXPECT_NE(std::string::npos, out.takeText().find("no free car slot"));

    QVVehicle* longName = manager->LoadCar("ts50_with_a_long_name", 0, nullptr, 4, true, -1);
    ASSERT_NE(nullptr, longName);
    EXPECT_EQ(0, longName->mSlot);
    const std::string text = out.takeText();
    EXPECT_NE(std::string::npos, text.find("longer than 11")) << text;
    EXPECT_NE(std::string::npos, text.find("QVVehicle ts50_with_a (4,Auto) has a fatal physic problem!")) << text;
    EXPECT_EQ(-1, rules->GetRaceEntry(0)->mCarId) << "not a car of the list";

    for (int s = 0; s < CarManager::kCarSlots; ++s)
        if (!manager->mCars[s]) {
            ASSERT_NE(nullptr, manager->LoadCar("ts50", 0, nullptr, 4, true, -1));
        }
    EXPECT_EQ(nullptr, manager->LoadCar("ts50", 0, nullptr, 4, true, -1)) << "all 24 slots hold cars";
}

TEST_F(CarManagerTest, ACarWithoutABodyFromThePoolStillLoadsAndTicks) {
    WriteCars();
    SetRows({{false, false, 0}});
    std::vector<NewtonBody*> taken;
    while (NewtonBody* b = NEWTON_allocbody()) taken.push_back(b);
    ASSERT_EQ(size_t(kBodyPoolSize), taken.size());

    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    QVVehicle* car = manager->LoadCar("ts50", 0, Entity(0), 2, true, 0);
    ASSERT_NE(nullptr, car);
    EXPECT_EQ(nullptr, car->mBody);
    EXPECT_NE(std::string::npos, out.takeText().find("QVVehicle ts50: no rigid body left"));
    EXPECT_GT(car->mDerived.frontTyreRadius, 0.0f) << "the tables are still derived";

    RaceStarted = true;
    RaceTicks = 700;
    car->mStuckCountdown = 5;
    for (int t = 0; t < 3; ++t) manager->TickAll();
    car->CheckStuck();
    EXPECT_TRUE(car->ResetOnRoad(10.0f));
    car->UpdateStateBlock();
    manager->LevelReset();
    VECTOR3 p = {1, 2, 3};
    car->GetPosition(&p);
    ExpectVec({0, 0, 0}, p, "no body: the origin");
    manager->LevelDeInit();
    EXPECT_EQ(nullptr, manager->mCars[0]);
    for (NewtonBody* b : taken) EXPECT_TRUE(NEWTON_isinuse(b)) << "the others' bodies are left alone";
}

// ---- the car tick

TEST_F(CarManagerTest, TickAllCountsDownAndLooksAfterEachCar) {
    Road({});
    WriteCars();
    SetRows({{false, false, 0}, {false, false, 1}});
    manager->PlaceGrid();
    manager->mStartPositions[0] = {20, 0, 5};
    manager->mStartPositions[1] = {40, 0, 5};
    testsupport::FakeCarEntity* first = Entity(0);
    QVVehicle* a = manager->LoadCar("ts50", 0, first, 2, true, 0);
    QVVehicle* b = manager->LoadCar("ts50", 0, Entity(0), 2, true, 1);
    ASSERT_TRUE(a && b);

    a->mResetCooldown = 2;
    a->mSoundEventCount = 3;
    // A hit by another car at 5 m/s: the driver sounds its first collision horn.
    std::strcpy(first->mHorns[AI::kHornCollision1], "A");
    a->mBody->report.impulse = 5.0f;
    a->mBody->report.effectiveMass = 1.0f;
    a->mBody->report.otherBody = b->mBody;
    manager->TickAll();
    EXPECT_EQ(1, a->mResetCooldown);
    EXPECT_EQ(0, a->mSoundEventCount);
    EXPECT_EQ(5, first->mHornLength) << "a hit goes to the driver";
    manager->TickAll();
    manager->TickAll();
    EXPECT_EQ(0, a->mResetCooldown) << "stops at 0";
    // A hard frontal hit: J 30000 with the damage scale 2 gives (60 / 30)^2 x 0.02.
    a->mBody->holdoff = 0;
    a->mBody->report.impulse = 30000.0f;
    a->mBody->report.contactPoint = body::Mul(body::V(0, 0, a->mBody->halfExtents.z), a->mBody->orientation);
    a->mBody->report.contactPoint.x += a->mBody->position.x;
    a->mBody->report.contactPoint.y += a->mBody->position.y;
    a->mBody->report.contactPoint.z += a->mBody->position.z;
    manager->TickAll();
    EXPECT_NEAR(0.08f, a->mDamage.GetOverall(), 1e-5f) << "the damage state is updated every car tick";

    // A car past a gap in the slots is looked after too.
    QVVehicle* late = manager->LoadCar("ts50", 0, Entity(0), 2, true, 9);
    ASSERT_NE(nullptr, late);
    late->mResetCooldown = 5;
    manager->TickAll();
    EXPECT_EQ(4, late->mResetCooldown);

    // A parked body with a running countdown is put back at once.
    b->mBody->active = 0;
    b->mStuckCountdown = 40;
    b->mResetCooldown = 9;
    b->mBody->report.impulse = 3.0f;
    b->mWheelSkidKind[2] = 4;
    manager->TickAll();
    EXPECT_EQ(0, b->mStuckCountdown);
    EXPECT_EQ(1, b->mState.resetCount);
    EXPECT_EQ(0, b->mResetCooldown);
    EXPECT_EQ(0.0f, b->mBody->report.impulse);
    EXPECT_EQ(0, b->mWheelSkidKind[2]);
}

// ---- players' cars, the level's life, the menus

TEST_F(CarManagerTest, GetCarFollowsTheSlotOrTheCamera) {
    QVVehicle followed, slotted;
    manager->mCars[4] = &slotted;
    rules->mPlayerCarSlot[0] = 4;
    EXPECT_EQ(&slotted, manager->GetCar(0));
    rules->mPlayerCarSlot[0] = 5;
    EXPECT_EQ(nullptr, manager->GetCar(0)) << "an empty slot";
    rules->mPlayerCarSlot[0] = -1;
    EXPECT_EQ(nullptr, manager->GetCar(0)) << "no director";
    HandBuiltDirector director(0, {});
    director.followedCar = &followed;
    gCameraDirectors[0] = &director;
    EXPECT_EQ(&followed, manager->GetCar(0));
    EXPECT_EQ(nullptr, manager->GetCar(2));
    gCameraDirectors[0] = nullptr;
    manager->mCars[4] = nullptr;
}

TEST_F(CarManagerTest, LevelResetPutsCarsBackAndLevelEndFreesThem) {
    Road({});
    WriteCars();
    LevelDat l;
    l.levelObjects[0] = {GridRecord(20, 0, 5), GridRecord(30, 0, 15)};
    LoadLevel(l);
    SetRows({{false, false, 0}, {true, false, 1}});
    HandBuiltDirector director(0, {});
    gCameraDirectors[0] = &director;
    manager->LevelInit();
    QVVehicle* a = manager->LoadCar("ts50", 0, Entity(0), 2, true, 0);
    QVVehicle* b = manager->LoadCar("hsvcgts", 0, Entity(1), 0, true, 1);
    ASSERT_TRUE(a && b);
    NewtonBody* bodies[2] = {a->mBody, b->mBody};
    b->mBody->position = {70, 3, 12};
    b->mState.distance = 500.0f;
    b->mControls.throttle = 200;
    manager->LevelReset();
    EXPECT_FLOAT_EQ(30.0f, b->mBody->position.x);
    EXPECT_FLOAT_EQ(15.0f, b->mBody->position.z);
    EXPECT_EQ(0.0f, b->mState.distance);
    EXPECT_EQ(0, b->mControls.throttle);
    // The slot's entry, not the grid position's, goes to the player's camera.
    ExpectVec(manager->mStartPositions[1], director.focusPoint, "focus");
    gCameraDirectors[0] = nullptr;

    manager->LevelDeInit();
    for (NewtonBody* body : bodies) EXPECT_FALSE(NEWTON_isinuse(body));
    for (int s = 0; s < CarManager::kCarSlots; ++s) EXPECT_EQ(nullptr, manager->mCars[s]);
    EXPECT_EQ(0, manager->mCarCount + manager->mSecondCount + manager->mOtherCarCount + manager->mNextPlayerNumber);
}

TEST_F(CarManagerTest, TheMenusKeepOneEmptyPlaceholder) {
    manager->mCarCount = 3;
    manager->FrontEndInit();
    QVVehicle* placeholder = manager->mCars[0];
    ASSERT_NE(nullptr, placeholder);
    EXPECT_EQ(0, manager->mCarCount);
    EXPECT_EQ(nullptr, placeholder->mBody);
    EXPECT_EQ(nullptr, placeholder->mController);
    EXPECT_EQ(nullptr, placeholder->mVehicle);
    EXPECT_EQ(nullptr, placeholder->mWheels[0].owner);
    EXPECT_EQ(0, placeholder->mGear);
    EXPECT_EQ(0, placeholder->mPlayerIndex);
    VECTOR3 p = {1, 1, 1};
    placeholder->GetPosition(&p);
    ExpectVec({0, 0, 0}, p, "reads zeros");
    EXPECT_FALSE(placeholder->IsHumanDriven());
    manager->FrontEndDeInit();
    EXPECT_EQ(nullptr, manager->mCars[0]);
}

}  // namespace
