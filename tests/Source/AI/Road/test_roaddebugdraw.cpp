// The road network's debug views on the null back end: what lines they
// draw, where and in which colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Road/RouteFollower.h"
#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/LevelManager.h"
#include "tests/Source/AI/Road/RoadFixtures.h"
#include "Source/World/Render/SingleDraw.h"
#include "tests/Source/NullGraphicsEnv.h"

using roadtest::Add;
using roadtest::Line;
using roadtest::MakeNetwork;
using roadtest::MakePath;

namespace {

// Drawn in the world, not as an overlay; the map's matrix is not left to
// the drawing of other tests.
class RoadDebugDrawTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        SingleDraw_End2D();
    }
    void TearDown() override {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        SingleDraw_SetMatrix(identity);
        nullgraphics::Env::TearDown();
    }
};

// Vertices drawn, counted by colour.
std::map<uint32_t, int> Colours(const std::vector<nullgraphics::Drawn>& draws) {
    std::map<uint32_t, int> out;
    for (const nullgraphics::Drawn& d : draws)
        for (uint32_t c : d.colour) ++out[c];
    return out;
}

}  // namespace

TEST_F(RoadDebugDrawTest, JunctionsAndTheFourLinesOfEverySegment) {
    auto network = MakeNetwork();
    AI::Path* a = Add(*network, MakePath(Line({0, 0, 0}, {20, 0, 0}, 3), 1, 4.0f, 20.0f, 1.0f));
    // Longer than one piece of the line drawing: 100 points.
    AI::Path* b = Add(*network, MakePath(Line({20, 0, 0}, {20, 0, 990}, 100), 1, 4.0f, 20.0f, 1.0f));
    D3D8_CallLog().Clear();
    network->DrawDebug();
    const std::vector<nullgraphics::Drawn> draws = nullgraphics::Draws();
    const std::map<uint32_t, int> colours = Colours(draws);
    // Three junctions of 12 lines; each segment line one line less than its points.
    const int lines = (3 - 1) + (100 - 1);
    EXPECT_EQ(colours.at(0xFFFFFFFFu), 3 * 12 * 2);
    EXPECT_EQ(colours.at(0xFF00C000u), 2 * lines);
    EXPECT_EQ(colours.at(0xFF507000u), 2 * lines);
    EXPECT_EQ(colours.at(0xFF007050u), 2 * lines);
    EXPECT_EQ(colours.at(0xFFB0B060u), 2 * lines);
    // In the level's frame, which the drawing shares: b runs to z = 990, its
    // edge A 4 to the lateral side (lateral (1, 0, 0) for a road along +z).
    bool far = false, edge = false;
    for (const nullgraphics::Drawn& d : draws)
        for (size_t i = 0; i < d.x.size(); ++i) {
            far = far || (d.colour[i] == 0xFF00C000u && d.z[i] == 990.0f);
            edge = edge || (d.colour[i] == 0xFF507000u && d.x[i] == 24.0f && d.z[i] > 20.0f);
        }
    EXPECT_TRUE(far);
    EXPECT_TRUE(edge);
    // A focus follower picks out its segments' racing lines.
    AI::RouteFollower focus;
    focus.mCurrent = {1, 1, b};
    focus.mPrevious = {1, 1, a};
    D3D8_CallLog().Clear();
    network->DrawDebug(&focus);
    const std::map<uint32_t, int> picked = Colours(nullgraphics::Draws());
    EXPECT_EQ(picked.count(0xFFB0B060u), 0u);
    EXPECT_EQ(picked.at(0xFFFF00FFu), 2 * (3 - 1));
    EXPECT_EQ(picked.at(0xFFFFFFFFu), 3 * 12 * 2 + 2 * (100 - 1));
}

TEST_F(RoadDebugDrawTest, AnEmptyNetworkDrawsNothing) {
    auto network = MakeNetwork();
    D3D8_CallLog().Clear();
    network->DrawDebug();
    EXPECT_TRUE(nullgraphics::Draws().empty());
    network->DrawDebugMap();
    EXPECT_TRUE(nullgraphics::Draws().empty());
}

namespace {

// A car of any entity type.
class MapCar : public AI::Car {
public:
    explicit MapCar(int type) : mType(type) {}
    int GetType() const override { return mType; }
    void DriveNormal(ControlInput*) override {}
    int mType;
};

// What an entity has for a body.
enum class Body { Live, Asleep, None };

// An entity's car and body; registers in the current entity list.
struct MapRig {
    MapRig(int type, Body has) : car(type) {
        if (has == Body::None) return;
        vehicle.mBody = &body;
        car.mCar = &vehicle;
    }
    ~MapRig() {
        car.mCar = nullptr;
        vehicle.mBody = nullptr;
    }
    NewtonBody body{};
    QVVehicle vehicle;
    MapCar car;
};

// A level with arrest spots and the AI's entity list.
class RoadMapDrawTest : public RoadDebugDrawTest {
protected:
    void SetUp() override {
        RoadDebugDrawTest::SetUp();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        level = new ("LevelManager", CLASS_LEVEL) LevelManager();
        gSystemManager->SetSlot(SLOT_LEVELMANAGER, level);
        AI::CreateEntityList();
    }
    void TearDown() override {
        AI::DestroyEntityList();
        rigs.clear();
        strip.reset();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        RoadDebugDrawTest::TearDown();
    }
    void Spots(const std::vector<LevelObjectRecord>& records) {
        spots = records;
        level->mTables.count[LT_ARREST] = int32_t(spots.size());
        level->mTables.start[LT_ARREST] = reinterpret_cast<uint8_t*>(spots.data());
    }

    LevelManager* level = nullptr;
    std::vector<LevelObjectRecord> spots;
    std::vector<std::unique_ptr<MapRig>> rigs;
    std::unique_ptr<AI::Spikestrip> strip;
};

bool At(const nullgraphics::Drawn& d, size_t i, const VECTOR3& p) {
    return std::fabs(d.x[i] - p.x) < 1e-3f && std::fabs(d.y[i] - p.y) < 1e-3f && std::fabs(d.z[i] - p.z) < 1e-3f;
}

// Whether one drawn line of the colour runs from a to b.
bool HasLine(const std::vector<nullgraphics::Drawn>& draws, uint32_t colour, const VECTOR3& a, const VECTOR3& b) {
    for (const nullgraphics::Drawn& d : draws)
        for (size_t i = 0; i + 1 < d.x.size(); ++i)
            if (d.colour[i] == colour && d.colour[i + 1] == colour && At(d, i, a) && At(d, i + 1, b)) return true;
    return false;
}

// Whether anything is drawn through the point.
bool Touches(const std::vector<nullgraphics::Drawn>& draws, const VECTOR3& p) {
    for (const nullgraphics::Drawn& d : draws)
        for (size_t i = 0; i < d.x.size(); ++i)
            if (At(d, i, p)) return true;
    return false;
}

}  // namespace

TEST_F(RoadMapDrawTest, NetworkEntitiesAndArrestSpotsOnTheMap) {
    // a and b join at the course's start; c lies apart and gets no distances.
    auto network = MakeNetwork();
    AI::Path* a = Add(*network, MakePath(Line({0, 0, 0}, {20, 0, 0}, 3)));
    AI::Path* b = Add(*network, MakePath(Line({20, 0, 0}, {20, 0, 990}, 100)));
    AI::Path* c = Add(*network, MakePath(Line({500, 0, 0}, {600, 0, 0}, 11)));
    ASSERT_TRUE(a && b && c);
    const VECTOR3 reference{0, 0, 0};
    network->ComputeCourseDistances(&reference, false);
    for (const AI::Path* s : {a, b})
        for (int j : {s->GetStartJunction(), s->GetEndJunction()})
            ASSERT_NE(network->GetJunction(j)->courseDistance, -1.0f);
    for (int j : {c->GetStartJunction(), c->GetEndJunction()})
        ASSERT_EQ(network->GetJunction(j)->courseDistance, -1.0f);

    constexpr uint32_t kWhite = 0xFFFFFFFFu, kGreen = 0xFF00C000u, kYellow = 0xFFFFFF00u, kRed = 0xFFFF0000u;
    struct Row {
        const char* what;
        int type;
        Body body;
        bool active;
        uint32_t colour;  // 0: not drawn
    } rows[] = {
        {"racer", AI::kEntityRacer, Body::Live, true, 0xFF0000FFu},
        {"player", AI::kEntityPlayer, Body::Live, true, kYellow},
        {"player cop", AI::kEntityPlayerCop, Body::Live, true, kYellow},
        {"cop", AI::kEntityCop, Body::Live, true, kRed},
        {"traffic", AI::kEntityTraffic, Body::Live, true, 0xFF00FF7Fu},
        {"helicopter", AI::kEntityHelicopter, Body::Live, true, 0xFFFF00FFu},
        {"perp", AI::kEntityPerp, Body::Live, true, 0},
        {"remote car", AI::kEntityNetCar, Body::Live, true, 0},
        {"projectile", AI::kEntityHeliProjectile, Body::Live, true, 0},
        {"parked traffic", AI::kEntityTraffic, Body::Asleep, true, kWhite},
        {"racer without a car", AI::kEntityRacer, Body::None, true, kWhite},
        {"inactive cop", AI::kEntityCop, Body::Live, false, 0},
    };
    // Heading up out of the ground too, which the map flattens away.
    const VECTOR3 forwards[2] = {{0.6f, 0.8f, 0.0f}, {0.0f, 0.6f, 0.8f}};
    std::map<uint32_t, int> want;
    const int lines[3] = {3 - 1, 100 - 1, 11 - 1};
    want[kGreen] += 2 * (lines[0] + lines[1]);
    want[kYellow] += 2 * lines[2];
    want[kWhite] += 24 * network->GetJunctionCount();
    int i = 0;
    for (const Row& r : rows) {
        rigs.push_back(std::make_unique<MapRig>(r.type, r.body));
        MapRig& rig = *rigs.back();
        const VECTOR3 f = forwards[i % 2];
        rig.body.position = {100.0f * float(i), 2.0f, 30.0f};
        rig.body.orientation.m[6] = f.x, rig.body.orientation.m[7] = f.y, rig.body.orientation.m[8] = f.z;
        rig.car.SetActive(r.active);
        if (r.body == Body::Asleep) rig.body.active = 0;
        if (r.colour) want[r.colour] += 6;
        ++i;
    }
    // A laid spike strip, heading along the world's x.
    NewtonBody stripBody{};
    stripBody.position = {-40, 1, -60};
    stripBody.orientation.m[6] = 1;
    stripBody.active = 1;
    strip = std::make_unique<AI::Spikestrip>(nullptr);
    strip->mBody = &stripBody;
    strip->mPlaced = true;
    strip->SetActive(true);
    want[0xFFC0C0C0u] += 6;
    Spots({{{7, 0, 9}, {0, 0, 0, 1}, -1, -1}, {{-70, 3, 400}, {0, 0, 0, 1}, -1, -1}});
    want[kRed] += 24 * 2;

    D3D8_CallLog().Clear();
    network->DrawDebugMap();
    const std::vector<nullgraphics::Drawn> draws = nullgraphics::Draws();
    EXPECT_EQ(want, Colours(draws));

    // Each arrow from the entity (the AI's frame: z turned round) 50 along
    // its flattened heading.
    i = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const MapRig& rig = *rigs[size_t(i)];
        const VECTOR3 from{rig.body.position.x, rig.body.position.y, -rig.body.position.z};
        VECTOR3 along{0, 0, 0};
        if (r.body != Body::None) {
            const VECTOR3 f = forwards[i % 2];
            const float flat = std::sqrt(f.x * f.x + f.z * f.z);
            along = {f.x / flat, 0.0f, -f.z / flat};
        }
        const VECTOR3 tip{from.x + 50.0f * along.x, from.y, from.z + 50.0f * along.z};
        if (r.body == Body::None) {
            // No car, no position and no heading: the arrow shrinks to the origin.
            EXPECT_TRUE(HasLine(draws, r.colour, {0, 0, 0}, {0, 0, 0}));
        } else if (r.colour) {
            EXPECT_TRUE(HasLine(draws, r.colour, from, tip));
        } else {
            EXPECT_FALSE(Touches(draws, from));
        }
        ++i;
    }
    EXPECT_TRUE(HasLine(draws, 0xFFC0C0C0u, {-40, 1, 60}, {10, 1, 60}));
    // Spots as they are in the level's table, which the map shares.
    EXPECT_TRUE(HasLine(draws, kRed, {2, -5, 4}, {12, -5, 4}));

    // All of it through the map's camera: the world 0.003 times its size.
    int transforms = 0;
    for (const D3D8Call& call : D3D8_CallLog().Filter("SetTransform")) {
        if (call.args[0] != D3DTS_WORLD) continue;
        ASSERT_GE(call.data.size(), 64u);
        float m[16];
        std::memcpy(m, call.data.data(), sizeof m);
        for (int k = 0; k < 16; ++k) {
            const float diagonal = k == 15 ? 1.0f : 0.003f;
            EXPECT_FLOAT_EQ(k % 5 == 0 ? diagonal : 0.0f, m[k]) << k;
        }
        ++transforms;
    }
    EXPECT_EQ(transforms, int(draws.size()));

    // One end of b without its distance is enough to turn b yellow.
    const int far = b->GetEndJunction() == a->GetEndJunction() ? b->GetStartJunction() : b->GetEndJunction();
    network->mJunctions[far].courseDistance = -1.0f;
    D3D8_CallLog().Clear();
    network->DrawDebugMap();
    const std::map<uint32_t, int> oneEnd = Colours(nullgraphics::Draws());
    EXPECT_EQ(oneEnd.at(kGreen), want[kGreen] - 2 * lines[1]);
    EXPECT_EQ(oneEnd.at(kYellow), want[kYellow] + 2 * lines[1]);
}
