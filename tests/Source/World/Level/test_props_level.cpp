// Props in a running level: created and filed at level start from
// "level.dat", attached to their parents, taking and giving back bodies in
// the level-object tick, and reset and released at level init, reset and end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Source/Audio/Audio.h"
#include "Source/Audio/AudioWorld.h"
#include "tests/Source/PhysicsTestEnv.h"
#include "Source/World/Level/BoomObject.h"
#include "Source/World/Level/GOBManager.h"
#include "Source/World/Level/LevelData.h"
#include "Source/World/Level/StaticRefs.h"
#include "Source/World/Track/TrackManager.h"
#include "Source/World/Level/LevelObjects.h"
#include "nixa/memory.h"
#include "tools/demo/demotrack.h"
#include "tools/formats/leveldat.h"

namespace {

constexpr uint16_t kNoParent = 0xFFFF;

class PropsLevelTest : public PhysicsEnv {
protected:
    void SetUp() override {
        PhysicsEnv::SetUp();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        carManager = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, carManager);
        tracks = new ("TrackManager", CLASS_TRACK) TrackManager();
        gSystemManager->SetSlot(SLOT_TRACKMANAGER, tracks);
    }
    void TearDown() override {
        if (gGOBDatabase) tracks->LevelDeInit();
        PhysicsEnv::TearDown();
    }

    // The level's "level.dat" as the level manager takes it, then the track
    // manager's level start.
    void Start(const LevelDat& l) {
        const Bytes bytes = WriteLevelDat(l);
        void* image = MEM_alloc("level.dat", int32_t(bytes.size()), uint32_t(CLASS_LEVEL));
        ASSERT_NE(nullptr, image);
        memcpy(image, bytes.data(), bytes.size());
        ASSERT_TRUE(level->SetUpImage(image, bytes.size(), -1, -1));
        tracks->LevelInit();
        ASSERT_NE(nullptr, gGOBDatabase);
    }
    BoomObject& Boom(int k) { return gGOBDatabase->mBooms[k]; }

    // One prop type ("pole", half extents 0.2, 1, 0.2) and objects of it.
    static LevelDat PoleLevel() {
        LevelDat l;
        const float half[3] = {0.2f, 1.0f, 0.2f};
        l.rows[0].push_back(LevelDatTypePhysics(40, 500, kShapeCylinder, 0, half, 1.04f, "pole"));
        l.defs.push_back({0, -1, -1, -1, -1});
        return l;
    }
    static LevelDatObject Object(float x, float y, float z, int kind = 0, uint16_t parent = kNoParent,
                                 int def = 0) {
        LevelDatObject o;
        o.position[0] = x;
        o.position[1] = y;
        o.position[2] = z;
        o.kind = int16_t(kind);
        o.parent = parent;
        o.def = def;
        return o;
    }
    static bool InList(const StaticRefCell* list, const StaticRefNode* node) {
        for (const StaticRefNode* n = list->head.mNext; n; n = n->mNext)
            if (n == node) return true;
        return false;
    }
    bool InItsCell(BoomObject& b) {
        VECTOR3 at;
        b.GetPosition(&at);
        return InList(StaticRefs_CellAt(&at), &b);
    }
    static int ObjectBodies() {
        int n = 0;
        for (int i = 0; i < kBodyPoolSize; ++i) {
            const NewtonBody* b = NEWTON_getbody(i);
            if (NEWTON_isinuse(b) && b->objectFlag == 1) ++n;
        }
        return n;
    }
    // Player 0's car with its sphere the gap away from the sphere of the
    // prop, along +x in the simulation frame.
    NewtonBody* PlayerCarAt(BoomObject& prop, float gap) {
        NewtonBody* b = Car({0, 0, 0}, false, 0);
        carManager->mCars[0] = cars.back().get();
        PlaceCar(b, prop, gap);
        return b;
    }
    static void PlaceCar(NewtonBody* car, BoomObject& prop, float gap) {
        VECTOR3 at;
        prop.GetPosition(&at);
        car->position = car->lastOnRoad = {at.x + gap + prop.Type()->radius + car->radius, at.y, at.z};
    }

    GameRules* rules = nullptr;
    CarManager* carManager = nullptr;
    TrackManager* tracks = nullptr;
};

TEST_F(PropsLevelTest, DemoLevelPropsStandOnTheRoadInTheirCells) {
    // The demo loop as one mesh, so every prop has road under it.
    std::vector<MeshSimFace> faces;
    for (const auto& part : MakeLoopRoad(DemoLoopRoad())) faces.insert(faces.end(), part.begin(), part.end());
    RoadMesh* mesh = Mesh(WriteMeshSim(faces, 32.0f));
    ASSERT_NE(nullptr, mesh);
    Ring(mesh);
    // The prop sounds load before the props: a stale material goes.
    audio::gWorld.materials[1].effect.patch = 77;
    Start(DemoLevel());
    EXPECT_EQ(-1, audio::gWorld.materials[1].effect.patch);

    // The road-side props; the police's follow them (kDemoPoliceProps).
    ASSERT_EQ(16, gGOBDefs->ObjectCount());
    ASSERT_EQ(16, gGOBDatabase->mBoomCount);
    ASSERT_NE(nullptr, gGOBDatabase->mBoomCRCs);
    const struct {
        const char* name;
        int material;  // from the prop sound table
    } types[] = {{"sign", 0}, {"meter", 9}, {"steeldrum", 14}};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        BoomObject& b = Boom(k);
        const GOBObjectRecord* r = gGOBDefs->Object(k);
        EXPECT_EQ(r, b.mRecord);
        ASSERT_NE(nullptr, b.Type());
        EXPECT_STREQ(types[k % 3].name, b.Type()->name);
        EXPECT_EQ(types[k % 3].material, b.Type()->material);
        EXPECT_EQ(0, b.mNeedsGroundSnap);
        // On the road: the road height under it plus its half height.
        VECTOR3 sim;
        b.GetPosition(&sim);
        EXPECT_FLOAT_EQ(-r->position[2], sim.z);
        VECTOR3 ground = sim;
        RoadContact contact;
        RoadContact::Clear(&contact);
        ASSERT_TRUE(RoadMesh::GroundHeight(&contact, &ground));
        EXPECT_NEAR(ground.y + b.Type()->halfExtents[1], b.mPosition.y, 1e-4f);
        EXPECT_TRUE(InItsCell(b));
        EXPECT_EQ(nullptr, b.mFirstAttached);
        EXPECT_EQ(nullptr, b.Body());
    }
    EXPECT_EQ(0, ObjectBodies());
}

TEST_F(PropsLevelTest, ParentLinksSurviveEveryResetOnce) {
    Road({});  // simulation frame: x 0..100, z 0..20
    LevelDat l = PoleLevel();
    l.objects = {
        Object(20, 0, -10),                    // 0: on the road, in the grid
        Object(0, 2, 0, 1, 0),                 // 1: on 0
        Object(0, 4, 0, 1, 0),                 // 2: on 0, after 1
        Object(0, 1, 0, 1, 1),                 // 3: on 1
        Object(40, 0, -10, 0, 99),             // 4: a parent past the objects
        Object(40, 0, -10, 1, 5),              // 5: its own parent
        Object(40, 0, -10, 1, 7),              // 6, 7: each other's parent
        Object(40, 0, -10, 1, 6),
        Object(40, 0, -10, 2, kNoParent, -1),  // 8: kind 2, no definition: not placed
        Object(60, 0, -5),                     // 9: in the grid
    };
    Start(l);
    ASSERT_EQ(10, gGOBDatabase->mBoomCount);
    // Level start files them once; the level init's reset and every level
    // reset file them again.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        if (pass > 0) ResetBooms();
        EXPECT_EQ(&Boom(1), Boom(0).mFirstAttached);
        EXPECT_EQ(&Boom(2), Boom(1).mNextSibling);
        EXPECT_EQ(nullptr, Boom(2).mNextSibling);
        EXPECT_EQ(&Boom(3), Boom(1).mFirstAttached);
        EXPECT_EQ(nullptr, Boom(3).mNextSibling);
        EXPECT_EQ(nullptr, Boom(0).mNextSibling);
        EXPECT_TRUE(InItsCell(Boom(0)));
        EXPECT_TRUE(InItsCell(Boom(9)));
        for (int k : {1, 2, 3}) EXPECT_FALSE(Boom(k).IsLinked()) << k << ": attached objects are not in the grid";
        for (int k : {4, 5, 6, 7, 8}) {
            EXPECT_FALSE(Boom(k).IsLinked()) << k;
            EXPECT_EQ(nullptr, Boom(k).mFirstAttached) << k;
            EXPECT_EQ(nullptr, Boom(k).mNextSibling) << k;
        }
        EXPECT_EQ(nullptr, Boom(8).Type());
        EXPECT_FLOAT_EQ(1.0f, Boom(0).mPosition.y) << "snapped: road at 0 plus the half height";
        EXPECT_FLOAT_EQ(2.0f, Boom(1).mPosition.y) << "kind 1 keeps its height (relative to its parent)";
    }
}

TEST_F(PropsLevelTest, TickTakesABodyNearACarAndGivesItBackAtTheGaps) {
    Road({});
    LevelDat l = PoleLevel();
    l.objects = {Object(30, 0, -10), Object(80, 0, -10)};
    Start(l);
    struct Row {
        float gap;
        bool wantKept;
    } rows[] = {{1.0f, true}, {10.0f, true}, {25.0f, false}, {600.0f, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.gap);
        ResetBooms();
        NEWTON_resetbodies();
        cars.clear();
        BoomObject& prop = Boom(0);
        NewtonBody* car = PlayerCarAt(prop, 2.0f);
        TickLevelObjects();
        NewtonBody* body = prop.Body();
        ASSERT_NE(nullptr, body) << "a car within the take gap";
        EXPECT_EQ(&prop, body->owner);
        EXPECT_EQ(1, body->objectFlag);
        EXPECT_EQ(nullptr, Boom(1).Body()) << "the far prop stays static";
        // The car moves off; the anchored body rests where it stands.
        PlaceCar(car, prop, r.gap);
        TickLevelObjects();
        EXPECT_EQ(r.wantKept, prop.Body() != nullptr);
        EXPECT_EQ(r.wantKept, NEWTON_isinuse(body));
        EXPECT_EQ(0, prop.mKnockedLoose) << "it was never knocked loose";
        EXPECT_TRUE(InItsCell(prop)) << "re-filed at the end of the tick";
        EXPECT_TRUE(NEWTON_isinuse(car));
    }
}

TEST_F(PropsLevelTest, LevelEndAndResetGiveEveryBodyBack) {
    Road({});
    LevelDat l = PoleLevel();
    for (int k = 0; k < 5; ++k) l.objects.push_back(Object(30.0f + float(k), 0, -10));
    Start(l);
    NewtonBody* car = PlayerCarAt(Boom(2), 0.5f);
    TickLevelObjects();
    ASSERT_EQ(5, ObjectBodies()) << "every prop near the car took a body";

    // A level reset puts the props back without bodies.
    Boom(0).Body()->anchorEnergy = 0.0f;
    Boom(0).Body()->position.x += 1.0f;
    Boom(0).SyncFromBody();
    ResetBooms();
    EXPECT_EQ(0, ObjectBodies());
    EXPECT_FLOAT_EQ(30.0f, Boom(0).mPosition.x);
    EXPECT_EQ(0, Boom(0).mKnockedLoose);
    EXPECT_TRUE(NEWTON_isinuse(car));

    // The level end gives back what the props hold, and only that.
    TickLevelObjects();
    ASSERT_EQ(5, ObjectBodies());
    tracks->LevelDeInit();
    EXPECT_EQ(nullptr, gGOBDatabase);
    EXPECT_EQ(0, ObjectBodies());
    for (int i = 0; i < kBodyPoolSize; ++i) {
        const NewtonBody* b = NEWTON_getbody(i);
        EXPECT_EQ(b == car, NEWTON_isinuse(b)) << i;
    }
}

TEST_F(PropsLevelTest, APropNeverFreesABodyThePoolGaveToSomeoneElse) {
    Road({});
    LevelDat l = PoleLevel();
    l.objects = {Object(30, 0, -10)};
    Start(l);
    PlayerCarAt(Boom(0), 1.0f);
    TickLevelObjects();
    NewtonBody* held = Boom(0).Body();
    ASSERT_NE(nullptr, held);
    // The pool is reset under the prop (a level init) and the same body goes
    // to a car.
    NEWTON_resetbodies();
    cars.clear();
    NewtonBody* car = Car({0, 0, 0}, false);
    while (car && car != held) car = Car({0, 0, 0}, false);
    ASSERT_EQ(held, car);
    ResetBooms();
    EXPECT_EQ(nullptr, Boom(0).Body());
    EXPECT_TRUE(NEWTON_isinuse(car)) << "the car keeps its body";
    EXPECT_EQ(cars.back().get(), car->owner);
}

}  // namespace
