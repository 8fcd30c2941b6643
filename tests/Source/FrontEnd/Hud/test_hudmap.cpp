// The HUD map: the outline made from the road network's main segments and
// its extents, map coordinates (mirrored tracks, the physics frame's z, a
// flat outline), the heading filter (a jump across half a turn, following
// at half a turn a second, a small step taken at once), the heading of a
// body, the map matrix, visibility from the settings, and the background.
#include <cmath>
#include <vector>

#include "Source/AI/Road/Path.h"
#include "Source/AI/Road/RoadNetwork.h"
#include "Source/FrontEnd/Hud/HudMap.h"
#include "Source/View/Camera/CameraDirector.h"
#include "gui/GClassRegistry.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"

namespace {

class HudMapTest : public FrontEndWidgetTest {
protected:
    HudMap* MakeMap(GUI* parent) {
        GUI* w = GUI_CreateClass("HudMap", parent);
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(w && w->IsKindOf("HudMap"));
        w->mBounds = GRect(500, 20, 120, 120);
        return static_cast<HudMap*>(w);
    }
    // A segment of the given class through the points (x, z), 4 wide.
    static AI::Path* Segment(int cls, std::vector<std::pair<float, float>> points) {
        std::vector<AI::RoadPoint> rp;
        for (auto [x, z] : points) rp.push_back(AI::RoadPoint{x, 0.0f, z, 2.0f, -2.0f, 0.0f, 20.0f, 0.0f});
        auto* path = new ("test path", CLASS_LEVEL) AI::Path();
        EXPECT_TRUE(path->SetPoints(rp.data(), int(rp.size())));
        path->mDifficulty = cls;
        return path;
    }
};

TEST_F(HudMapTest, OutlineComesFromTheMainRoadsAndSpansTheUnitSquare) {
    HudMap* map = MakeMap(Screen());
    map->mSpline = 0xFF406080u;
    AI::RoadNetwork network;
    ASSERT_TRUE(network.AddSegment(Segment(0, {{0, 0}, {100, 0}, {100, 50}})));
    ASSERT_TRUE(network.AddSegment(Segment(1, {{100, 50}, {0, 50}})));
    ASSERT_TRUE(network.AddSegment(Segment(2, {{0, 50}, {-400, 300}})));  // a side road: not drawn
    std::vector<HudMap::OutlineVertex> v;
    map->BuildOutline(&network, &v);
    ASSERT_EQ(v.size(), size_t(6 * 2 + 6 * 1));
    // Extents over the points that start a quad.
    EXPECT_FLOAT_EQ(map->mHalfWidth, 50.0f);
    EXPECT_FLOAT_EQ(map->mHalfHeight, 25.0f);
    EXPECT_FLOAT_EQ(map->mCentreX, 50.0f);
    EXPECT_FLOAT_EQ(map->mCentreZ, 25.0f);
    // The first quad: (p0 + l0, p0 + r0, p1 + r1) and (p0 + l0, p1 + r1, p1 + l1).
    const AI::Path* first = network.GetSegment(0);
    const AI::RoadFrame a = first->GetFrame(0), b = first->GetFrame(1);
    const VECTOR3 want[6] = {
        {a.position.x + a.edgeA.x, 0, a.position.z + a.edgeA.z}, {a.position.x + a.edgeB.x, 0, a.position.z + a.edgeB.z},
        {b.position.x + b.edgeB.x, 0, b.position.z + b.edgeB.z}, {a.position.x + a.edgeA.x, 0, a.position.z + a.edgeA.z},
        {b.position.x + b.edgeB.x, 0, b.position.z + b.edgeB.z}, {b.position.x + b.edgeA.x, 0, b.position.z + b.edgeA.z},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[size_t(i)].x, (50.0f - want[i].x) / 50.0f);
        EXPECT_FLOAT_EQ(v[size_t(i)].y, (want[i].z - 25.0f) / 25.0f);
        EXPECT_EQ(v[size_t(i)].z, -1.0f);
        EXPECT_EQ(v[size_t(i)].colour, 0xFF406080u);
    }
    for (const auto& p : v) {
        EXPECT_LE(std::fabs(p.x), 1.1f);
        EXPECT_LE(std::fabs(p.y), 1.2f);
    }

    // No main road: no outline.
    AI::RoadNetwork sideRoads;
    ASSERT_TRUE(sideRoads.AddSegment(Segment(3, {{0, 0}, {10, 0}})));
    map->BuildOutline(&sideRoads, &v);
    EXPECT_TRUE(v.empty());
    map->BuildOutline(nullptr, &v);
    EXPECT_TRUE(v.empty());

    // A straight road has no height: raw coordinates.
    AI::RoadNetwork straight;
    ASSERT_TRUE(straight.AddSegment(Segment(0, {{0, 10}, {40, 10}, {80, 10}})));
    map->BuildOutline(&straight, &v);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(map->mHalfHeight, 0.0f);
    const AI::RoadFrame s0 = straight.GetSegment(0)->GetFrame(0);
    EXPECT_FLOAT_EQ(v[0].x, s0.position.x + s0.edgeA.x);
    EXPECT_FLOAT_EQ(v[0].y, s0.position.z + s0.edgeA.z);
}

TEST_F(HudMapTest, MapCoordinates) {
    HudMap* map = MakeMap(Screen());
    map->mHalfWidth = 50.0f;
    map->mHalfHeight = 25.0f;
    map->mCentreX = 50.0f;
    map->mCentreZ = 25.0f;
    struct Case {
        bool mirror;
        float x, z;   // road frame
        float X, Y;
    } const cases[] = {
        {false, 50, 25, 0, 0},    {false, 0, 0, 1, -1},   {false, 100, 50, -1, 1},
        {false, 75, 30, -0.5f, 0.2f}, {true, 0, 0, -1, -1}, {true, 100, 50, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mirror << " " << c.x << "," << c.z);
        map->mMirror = c.mirror;
        float X, Y;
        map->MapRoad(c.x, c.z, &X, &Y);
        EXPECT_FLOAT_EQ(X, c.X);
        EXPECT_FLOAT_EQ(Y, c.Y);
        // The physics frame has z the other way round.
        map->MapWorld(VECTOR3{c.x, 7.0f, -c.z}, &X, &Y);
        EXPECT_FLOAT_EQ(X, c.X);
        EXPECT_FLOAT_EQ(Y, c.Y);
    }
    // The mirror follows the track direction setting at construction.
    for (int direction : {0, 1, 2, 3}) {
        rules->SetSetting(kSettingTrackVariant, direction);
        HudMap* m = MakeMap(Screen());
        EXPECT_EQ(m->mMirror, direction >= 2) << direction;
    }
}

TEST_F(HudMapTest, HeadingFilterFollowsResetsAndSnaps) {
    HudMap* map = MakeMap(Screen());
    auto samples = [&] { return std::vector<float>(map->mHeading, map->mHeading + HudMap::kHeadingSamples); };

    map->StepHeading(0.1f, 0.0f, false);
    EXPECT_EQ(samples(), std::vector<float>(4, 0.1f)) << "without smoothing every sample takes it";
    EXPECT_FLOAT_EQ(map->FilteredHeading(), 0.1f);

    // Between one step and a quarter turn: followed at half a turn a second.
    map->StepHeading(0.0f, 0.0f, false);
    map->StepHeading(0.2f, 0.1f, true);
    EXPECT_EQ(samples(), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.05f}));
    map->StepHeading(0.2f, 0.1f, true);
    EXPECT_EQ(samples(), (std::vector<float>{0.0f, 0.0f, 0.05f, 0.1f}));
    EXPECT_FLOAT_EQ(map->FilteredHeading(), (2 * 0.05f + 0.1f) / 6.0f);
    // The other way round.
    map->StepHeading(0.0f, 0.0f, false);
    map->StepHeading(-0.2f, 0.2f, true);
    EXPECT_EQ(samples(), (std::vector<float>{0.0f, 0.0f, 0.0f, -0.1f}));

    // Within one step of the filtered heading: taken at once.
    map->StepHeading(0.0f, 0.0f, false);
    map->StepHeading(0.04f, 0.1f, true);
    EXPECT_EQ(samples(), std::vector<float>(4, 0.04f));

    // Across half a turn the heading jumps by almost a whole turn: the filter
    // resets instead of spinning the map round.
    map->StepHeading(0.49f, 0.0f, false);
    map->StepHeading(-0.49f, 1.0f / 60.0f, true);
    EXPECT_EQ(samples(), std::vector<float>(4, -0.49f));
    // More than a quarter turn away, anywhere: reset too.
    map->StepHeading(0.0f, 0.0f, false);
    map->StepHeading(0.26f, 0.01f, true);
    EXPECT_EQ(samples(), std::vector<float>(4, 0.26f));
    // Exactly a quarter turn is still followed.
    map->StepHeading(0.0f, 0.0f, false);
    map->StepHeading(0.25f, 0.1f, true);
    EXPECT_EQ(samples(), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.05f}));
}

TEST_F(HudMapTest, HeadingOfABodyAndTheMapMatrix) {
    struct Case {
        float fx, fz;
        bool mirror;
        float turns;
    } const cases[] = {
        {0, -1, false, 0.0f}, {1, 0, false, 0.25f}, {1, 0, true, -0.25f}, {-1, 0, false, -0.25f}, {0.7071f, -0.7071f, false, 0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fx << "," << c.fz << " " << c.mirror);
        MATRIX3 m = {{1, 0, c.fx, 0, 1, 0, 0, 0, c.fz}};
        EXPECT_NEAR(HudMap::HeadingOf(m, c.mirror), c.turns, 1e-5f);
    }

    HudMap* map = MakeMap(Screen());
    // Without tracking (or without a car) the whole outline is shown unturned
    // and centred, scaled by the zoom.
    map->mHMStyle = 0;
    map->mZoom = 2.5f;
    map->StepHeading(0.3f, 0.0f, false);
    map->Track(nullptr, 0.1f, true);
    EXPECT_EQ(map->FilteredHeading(), 0.0f);
    MATRIX4 matrix;
    map->GetMapMatrix(&matrix);
    const float want[16] = {2.5f, 0, 0, 0, 0, 2.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(matrix.m[i], want[i], 1e-6f) << i;

    // Translated first, then turned, then scaled: the car's own point lands
    // on the centre whatever the heading.
    map->mTranslation = {-0.3f, 0.4f, 0.0f};
    map->StepHeading(0.125f, 0.0f, false);
    map->GetMapMatrix(&matrix);
    VECTOR3 car{0.3f, -0.4f, -1.0f}, out;
    MATH_transformpoint(&car, &matrix, &out);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, 0.0f, 1e-6f);
    VECTOR3 ahead{0.3f, -0.3f, -1.0f};
    MATH_transformpoint(&ahead, &matrix, &out);
    EXPECT_NEAR(std::hypot(out.x, out.y), 0.1f * 2.5f, 1e-5f) << "turning keeps distances, the zoom scales them";
}

TEST_F(HudMapTest, ShownWithTheMapOptionInADrivingViewAndDrawsItsBackground) {
    VQCameraDirector* saved[2] = {gCameraDirectors[0], gCameraDirectors[1]};
    gCameraDirectors[0] = gCameraDirectors[1] = nullptr;
    GUI* screen = Screen();
    HudMap* map = MakeMap(screen);
    map->mBackground = 0x80102030u;
    map->Begin();
    rules->SetSetting(kSettingHudMap, 0);
    EXPECT_FALSE(HudMap::WantVisible());
    map->OnIdle(1);
    EXPECT_TRUE(map->mStyle & GS_HIDE);
    rules->SetSetting(kSettingHudMap, 1);
    EXPECT_TRUE(HudMap::WantVisible()) << "no camera director counts as driving";
    map->OnIdle(1);
    EXPECT_FALSE(map->mStyle & GS_HIDE);

    driver->calls.clear();
    driver->RenderTree(screen);
    std::vector<RecordingDriver::DrawCall> rects;
    for (const auto& c : driver->calls)
        if (c.op == "DrawRect") rects.push_back(c);
    ASSERT_EQ(rects.size(), 2u) << "without an outline only the background";
    EXPECT_EQ(rects[0].rect, GRect(500, 20, 120, 120));
    EXPECT_EQ(rects[0].colors[0], 0x80102030u);
    EXPECT_EQ(rects[0].mode, 1);
    EXPECT_EQ(rects[1].colors[0], 0x9F102030u);
    EXPECT_EQ(rects[1].mode, 0);
    EXPECT_EQ(driver->GetClipDepth(), 0);
    gCameraDirectors[0] = saved[0];
    gCameraDirectors[1] = saved[1];
}

TEST_F(HudMapTest, MarkersOfCarsWithoutDriverAreWhite) { EXPECT_EQ(HudMap::MarkerColour(nullptr, 0), 0xFFFFFFFFu); }

}  // namespace
