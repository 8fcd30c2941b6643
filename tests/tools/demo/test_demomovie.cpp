// The demo's intro movie as its writer makes it and the decoder will show
// it: the title's art in motion, short and small, the same on every run.
// QRZ_KEEP_FRAMES names a folder that keeps every decoded frame (PPM).
#include "tools/demo/demomovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct MovieRgb {
    int r, g, b;
};

// The decoder's colour of a sample, BT.601 studio range.
MovieRgb MovieAt(const MadPicture& p, int x, int y) {
    const int Y = p.y[size_t(y) * size_t(p.width) + size_t(x)];
    const int U = p.u[size_t(y / 2) * size_t(p.width / 2) + size_t(x / 2)];
    const int V = p.v[size_t(y / 2) * size_t(p.width / 2) + size_t(x / 2)];
    auto c = [](double d) { return std::clamp(int(d + 0.5), 0, 255); };
    const double l = 1.164 * (Y - 16);
    return {c(l + 1.596 * (V - 128)), c(l - 0.813 * (V - 128) - 0.391 * (U - 128)), c(l + 2.018 * (U - 128))};
}

// Samples of a band of rows (fractions of the height) matching `test`.
template <class F>
int MovieCount(const MadPicture& p, float fromRow, float toRow, F test) {
    int n = 0;
    for (int y = int(fromRow * p.height); y < int(toRow * p.height); ++y)
        for (int x = 0; x < p.width; ++x) n += test(MovieAt(p, x, y)) ? 1 : 0;
    return n;
}

double MovieMeanLight(const MadPicture& p) {
    double sum = 0;
    for (uint8_t y : p.y) sum += y;
    return sum / double(p.y.size());
}

void KeepMovieFrames(const std::vector<MadPicture>& frames) {
    const char* folder = std::getenv("QRZ_KEEP_FRAMES");
    if (!folder) return;
    for (size_t f = 0; f < frames.size(); ++f) {
        const MadPicture& p = frames[f];
        char name[64];
        std::snprintf(name, sizeof name, "/intro%02zu.ppm", f);
        FILE* out = std::fopen((std::string(folder) + name).c_str(), "wb");
        if (!out) return;
        std::fprintf(out, "P6\n%d %d\n255\n", p.width, p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const MovieRgb c = MovieAt(p, x, y);
                const unsigned char rgb[3] = {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)};
                std::fwrite(rgb, 1, 3, out);
            }
        std::fclose(out);
    }
}

TEST(DemoIntroMovie, TheTitlesArtInMotionShortSmallAndTheSameEveryRun) {
    const MadMovieSpec spec = DemoIntroMovieSpec();
    std::vector<MadPicture> frames;
    const Bytes movie = BuildMadMovie(spec, &frames);
    KeepMovieFrames(frames);
    ASSERT_EQ(frames.size(), spec.pictures.size());
    const double seconds = double(frames.size()) / spec.fps;
    EXPECT_GE(seconds, 3.0) << "long enough to watch";
    EXPECT_LE(seconds, 6.0) << "short: the player waits through it";
    EXPECT_LE(movie.size(), 400u * 1024u) << "small";
    EXPECT_FALSE(spec.sound.empty()) << "with sound";
    // The same pictures and sound on every run (the encoder's own output
    // follows from them).
    const MadMovieSpec again = DemoIntroMovieSpec();
    ASSERT_EQ(again.pictures.size(), spec.pictures.size());
    for (size_t f = 0; f < spec.pictures.size(); ++f) {
        const MadPicture &a = spec.pictures[f], &b = again.pictures[f];
        EXPECT_TRUE(a.y == b.y && a.u == b.u && a.v == b.v) << "frame " << f << " differs from one run to the next";
    }
    EXPECT_EQ(spec.sound, again.sound);

    // Out of the dark...
    EXPECT_LT(MovieMeanLight(frames.front()), 24.0) << "the first frame is dark";
    // ...into the title's picture: the gold of the name above the city, the
    // grey road below it.
    const MadPicture& last = frames.back();
    const int gold = MovieCount(last, 0.05f, 0.55f, [](MovieRgb c) { return c.r > 200 && c.g > 140 && c.r > c.b + 60; });
    const int road = MovieCount(last, 0.8f, 1.0f, [](MovieRgb c) {
        return c.r > 30 && c.r < 110 && std::abs(c.r - c.g) < 16 && std::abs(c.g - c.b) < 20;
    });
    EXPECT_GT(gold, last.width * last.height / 60) << "the name's gold letters";
    EXPECT_GT(road, last.width * last.height / 20) << "the road";
    // And once out of the dark it moves all the way: the road's dashes and
    // the traffic's lights change from each frame to the next.
    int still = 0;
    for (size_t f = size_t(spec.fps / 2); f < frames.size(); ++f) {
        int changed = 0;
        for (int y = frames[f].height * 2 / 3; y < frames[f].height; ++y)
            for (int x = 0; x < frames[f].width; ++x) {
                const size_t i = size_t(y) * size_t(frames[f].width) + size_t(x);
                changed += std::abs(int(frames[f].y[i]) - int(frames[f - 1].y[i])) > 12 ? 1 : 0;
            }
        still += changed < 40 ? 1 : 0;
    }
    EXPECT_EQ(still, 0) << "frames in which the road stood still";
}

}  // namespace
