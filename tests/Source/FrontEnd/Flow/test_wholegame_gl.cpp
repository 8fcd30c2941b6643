// The whole game on the gl back end, headless, driven by a scripted player
// through the game loop: the start-up loading screen, the title, the first
// menu, the race (grid, countdown, a pause, the race, results, the menu after
// it), back to the menu, and out. A frame of each screen is kept and compared, coarsely, with the
// reference pictures in tests/Source/FrontEnd/Flow/reference (a 16 x 12 grid
// of average colours); QRZ_UPDATE_REFERENCES=1 writes them afresh, and
// QRZ_KEEP_FRAMES names a folder that keeps the frames whole (PPM).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/WholeGameFlow.h"

namespace {

constexpr int kGridW = 16, kGridH = 12;
constexpr int kTolerance = 40;  // per channel, per cell

// The average colour of each cell of a 16 x 12 grid, "r g b" per cell.
std::vector<int> coarse(const std::vector<uint32_t>& pixels, int w, int h) {
    std::vector<int> out;
    for (int gy = 0; gy < kGridH; ++gy)
        for (int gx = 0; gx < kGridW; ++gx) {
            long sum[3] = {0, 0, 0};
            long n = 0;
            for (int y = gy * h / kGridH; y < (gy + 1) * h / kGridH; ++y)
                for (int x = gx * w / kGridW; x < (gx + 1) * w / kGridW; ++x) {
                    const uint32_t c = pixels[size_t(y) * size_t(w) + size_t(x)];
                    sum[0] += (c >> 16) & 0xFF, sum[1] += (c >> 8) & 0xFF, sum[2] += c & 0xFF;
                    ++n;
                }
            for (long s : sum) out.push_back(n ? int(s / n) : 0);
        }
    return out;
}

std::string referencePath(const std::string& name) {
    return std::string(QRZ_SOURCE_DIR) + "/tests/Source/FrontEnd/Flow/reference/" + name + ".txt";
}

void writePpm(const std::string& path, const std::vector<uint32_t>& pixels, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (uint32_t c : pixels) {
        const unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

TEST(WholeGameFlow, AScriptedPlayerGoesFromTheTitleThroughARaceBackToTheMenuAndOut) {
    testsupport::Player player;
    player.script = testsupport::DefaultScript();
    std::string why;
    const int exitCode = testsupport::RunScriptedGame(&player, &why);
    ASSERT_NE(exitCode, -1) << why;
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(player.next, player.script.size()) << "the script was played to its end";
    const std::vector<std::string> expected = {"LoadScreen", "TitleScreen", "Main", "QuickRaceLoad", "<STARTGRID>",
                                               "SimGUI", "<PAUSE>", "SimGUI", "<RACERESULTS>", "<ENDGAMEMENU>", "FeatureList",
                                               "TitleScreen", "Main"};
    std::vector<std::string> modal;
    for (const std::string& s : player.seen)
        if (s != "QuickRaceLoad") modal.push_back(s);
    std::vector<std::string> expectedModal;
    for (const std::string& s : expected)
        if (s != "QuickRaceLoad") expectedModal.push_back(s);
    EXPECT_EQ(modal, expectedModal);

    const char* keep = std::getenv("QRZ_KEEP_FRAMES");
    const bool update = std::getenv("QRZ_UPDATE_REFERENCES") != nullptr;
    for (const auto& [name, pixels] : player.frames) {
        SCOPED_TRACE(name);
        ASSERT_EQ(pixels.size(), size_t(player.width) * size_t(player.height)) << "the frame could be read";
        if (keep) writePpm(std::string(keep) + "/" + name + ".ppm", pixels, player.width, player.height);
        const std::vector<int> cells = coarse(pixels, player.width, player.height);
        if (update) {
            std::ofstream out(referencePath(name));
            for (size_t i = 0; i < cells.size(); ++i) out << cells[i] << ((i % 3 == 2) ? "\n" : " ");
            continue;
        }
        std::ifstream in(referencePath(name));
        ASSERT_TRUE(in.good()) << "no reference " << referencePath(name);
        std::vector<int> reference;
        for (int v; in >> v;) reference.push_back(v);
        ASSERT_EQ(reference.size(), cells.size());
        int off = 0;
        for (size_t i = 0; i < cells.size(); ++i)
            if (std::abs(cells[i] - reference[i]) > kTolerance) ++off;
        // A few cells may differ (the cars' places in the race move).
        EXPECT_LE(off, int(cells.size()) / 20) << off << " of " << cells.size() << " colour values differ";
    }
}

}  // namespace
