// Frames compared coarsely with reference pictures kept in the repository: a
// 16 x 12 grid of average colours, "r g b" per cell, one text file per frame.
// QRZ_UPDATE_REFERENCES=1 writes the references afresh instead of comparing;
// QRZ_KEEP_FRAMES names a folder that keeps the frames whole (PPM).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace referenceframes {

constexpr int kGridW = 16, kGridH = 12;

inline std::vector<int> Coarse(const std::vector<uint32_t>& pixels, int w, int h) {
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

inline void WritePpm(const std::string& path, const std::vector<uint32_t>& pixels, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (uint32_t c : pixels) {
        const unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// Compares the frame with folder/name.txt (or writes it); at most one cell
// value in `slack` may differ by more than the tolerance.
inline void Check(const std::string& folder, const std::string& name, const std::vector<uint32_t>& pixels, int w,
                  int h, int tolerance = 40, int slack = 20) {
    SCOPED_TRACE(name);
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h)) << "the frame could be read";
    if (const char* keep = std::getenv("QRZ_KEEP_FRAMES")) WritePpm(std::string(keep) + "/" + name + ".ppm", pixels, w, h);
    const std::vector<int> cells = Coarse(pixels, w, h);
    const std::string path = folder + "/" + name + ".txt";
    if (std::getenv("QRZ_UPDATE_REFERENCES")) {
        std::ofstream out(path);
        for (size_t i = 0; i < cells.size(); ++i) out << cells[i] << ((i % 3 == 2) ? "\n" : " ");
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "no reference " << path;
    std::vector<int> reference;
    for (int v; in >> v;) reference.push_back(v);
    ASSERT_EQ(reference.size(), cells.size());
    int off = 0;
    for (size_t i = 0; i < cells.size(); ++i)
        if (std::abs(cells[i] - reference[i]) > tolerance) ++off;
    EXPECT_LE(off, int(cells.size()) / slack) << off << " of " << cells.size() << " colour values differ";
}

}  // namespace referenceframes
