// The HUD's pictures (the dials, needles, marks and shift lamp, the pursuit
// meter's stars and bars, the map's car arrow) have smoothed edges: each
// fades out over many levels of cover, never a hard cut from full to none.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "nixa/shape.h"
#include "tools/demo/guiart.h"
#include "tools/demo/hudart.h"

namespace {

TEST(HudArt, EveryPictureHasSmoothEdges) {
    const Bytes gauges = hudart::BuildHudArtFile();
    const Bytes pursuit = guiart::BuildPursuitArtFile();
    const struct {
        const Bytes* file;
        const char* name;
    } pictures[] = {{&gauges, "DIAL"},  {&gauges, "NDL "},  {&gauges, "MARK"},  {&gauges, "SHFT"},
                    {&gauges, "MAPF"},  {&pursuit, "STAR"}, {&pursuit, "BAR "}, {&pursuit, "BAR2"},
                    {&pursuit, "MARK"}};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const SHAPEHEADER* h = SHAPE_find(picture.file->data(), picture.name);
        ASSERT_NE(h, nullptr);
        const uint8_t* px = reinterpret_cast<const uint8_t*>(h) + 16;
        std::set<int> partial;  // levels of cover between none and full
        int opaque = 0;
        for (int i = 0; i < h->width * h->height; ++i) {
            const int alpha = px[size_t(i) * 4 + 3];
            if (alpha > 8 && alpha < 247) partial.insert(alpha / 16);
            opaque += alpha >= 247 ? 1 : 0;
        }
        EXPECT_GE(partial.size(), 2u) << "levels of cover along the edges";
        EXPECT_GT(opaque, 0) << "a solid middle";
    }
}

// The speed and revs readouts sit in the dial's bottom quarter, where the
// needles never go: no tick is drawn under them.
TEST(HudArt, TheDialLeavesTheReadoutsPlaceClear) {
    const Bytes gauges = hudart::BuildHudArtFile();
    const SHAPEHEADER* h = SHAPE_find(gauges.data(), "DIAL");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->width, 128);
    const uint8_t* px = reinterpret_cast<const uint8_t*>(h) + 16;
    auto light = [&](int x, int y) {
        const uint8_t* p = px + (size_t(y) * 128 + size_t(x)) * 4;
        return (p[0] + p[1] + p[2]) / 3 > 120;
    };
    int underReadout = 0, elsewhere = 0;
    // Inside the rim: the readout's box, and the same box mirrored to the top.
    for (int y = 100; y < 118; ++y)
        for (int x = 44; x < 84; ++x) underReadout += light(x, y) ? 1 : 0;
    for (int y = 10; y < 28; ++y)
        for (int x = 44; x < 84; ++x) elsewhere += light(x, y) ? 1 : 0;
    EXPECT_EQ(underReadout, 0);
    EXPECT_GT(elsewhere, 20) << "the ticks themselves are drawn";
}

}  // namespace
