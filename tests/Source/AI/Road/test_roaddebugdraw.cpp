// The road network's debug view on the null back end: what lines it draws,
// where and in which colours.
#include <gtest/gtest.h>

#include <map>

#include "Source/AI/Road/RouteFollower.h"
#include "tests/Source/AI/Road/RoadFixtures.h"
#include "Source/World/Render/SingleDraw.h"
#include "tests/Source/NullGraphicsEnv.h"

using roadtest::Add;
using roadtest::Line;
using roadtest::MakeNetwork;
using roadtest::MakePath;

namespace {

// Drawn in the world, not as an overlay.
class RoadDebugDrawTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        SingleDraw_End2D();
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
}
