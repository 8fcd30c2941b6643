// Frames read back from the gl back end compared, coarsely, with reference
// pictures kept in the repository: a 16 x 12 grid of average colours, one
// "r g b" line per cell. QRZ_UPDATE_REFERENCES=1 writes the references
// afresh; QRZ_KEEP_FRAMES names a folder that keeps the frames whole (PPM).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Frame.h"

namespace testsupport {

constexpr int kReferenceGridW = 16, kReferenceGridH = 12;

// The average colour of each cell of the grid, three values a cell.
inline std::vector<int> CoarseFrame(const std::vector<uint32_t>& pixels, int w, int h) {
    std::vector<int> out;
    for (int gy = 0; gy < kReferenceGridH; ++gy)
        for (int gx = 0; gx < kReferenceGridW; ++gx) {
            const Mean m = MeanIn(pixels, w, h,
                                  {gx * w / kReferenceGridW, gy * h / kReferenceGridH, (gx + 1) * w / kReferenceGridW,
                                   (gy + 1) * h / kReferenceGridH});
            out.insert(out.end(), {int(m.r), int(m.g), int(m.b)});
        }
    return out;
}

// What comparing a frame with its reference found.
struct ReferenceCheck {
    bool updated = false;   // the reference was written instead
    bool missing = false;   // no reference to compare with
    int cells = 0;          // colour values compared
    int off = 0;            // values further than the tolerance from the reference
};

// Keeps the frame when asked, then writes or compares the reference
// folder/name.txt (folder relative to the source tree).
inline ReferenceCheck CheckAgainstReference(const std::string& folder, const std::string& name,
                                            const std::vector<uint32_t>& pixels, int w, int h, int tolerance) {
    ReferenceCheck check;
    KeepFrame(name, pixels, w, h);
    const std::vector<int> cells = CoarseFrame(pixels, w, h);
    check.cells = int(cells.size());
    const std::string path = std::string(QRZ_SOURCE_DIR) + "/" + folder + "/" + name + ".txt";
    if (std::getenv("QRZ_UPDATE_REFERENCES")) {
        std::ofstream out(path);
        for (size_t i = 0; i < cells.size(); ++i) out << cells[i] << ((i % 3 == 2) ? "\n" : " ");
        check.updated = true;
        return check;
    }
    std::ifstream in(path);
    std::vector<int> reference;
    for (int v; in >> v;) reference.push_back(v);
    if (reference.size() != cells.size()) {
        check.missing = true;
        return check;
    }
    for (size_t i = 0; i < cells.size(); ++i)
        if (std::abs(cells[i] - reference[i]) > tolerance) ++check.off;
    return check;
}

// Every frame against its reference; at most one colour value in twenty may
// be off (what moves on screen between runs).
inline void ExpectFramesMatchReferences(const std::map<std::string, std::vector<uint32_t>>& frames, int w, int h,
                                        const std::string& folder, int tolerance) {
    for (const auto& [name, pixels] : frames) {
        SCOPED_TRACE(name);
        ASSERT_EQ(pixels.size(), size_t(w) * size_t(h)) << "the frame could be read";
        const ReferenceCheck check = CheckAgainstReference(folder, name, pixels, w, h, tolerance);
        if (check.updated) continue;
        ASSERT_FALSE(check.missing) << "no reference for " << name;
        EXPECT_LE(check.off, check.cells / 20) << check.off << " of " << check.cells << " colour values differ";
    }
}

}  // namespace testsupport
