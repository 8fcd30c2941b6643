/*
 * Writes the glow list and then the light list, each behind its count, with fields in a fixed
 * order and no padding beyond what is written here. Lights refer to glows by number, so the order
 * of the glows matters; the number is not checked.
 */
#include "tools/formats/lightglowdat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
void putF32(Bytes& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32LE(b, v);
}
}  // namespace

Bytes BuildLightGlowDat(const LightGlowDat& file) {
    Bytes out;
    PutU32LE(out, uint32_t(file.glows.size()));
    for (const LightGlowDatGlow& g : file.glows) {
        PutU8(out, g.red);
        PutU8(out, g.green);
        PutU8(out, g.blue);
        PutU8(out, g.transparency);
        putF32(out, g.blinkPeriod);
        PutU32LE(out, 0);
        putF32(out, g.size);
        PutU32LE(out, uint32_t(g.image));
    }
    PutU32LE(out, uint32_t(file.lights.size()));
    for (const LightGlowDatLight& l : file.lights) {
        PutU32LE(out, uint32_t(l.glow));
        for (float p : l.position) putF32(out, p);
        putF32(out, l.extra);
        for (const auto& c : l.corners)
            for (float v : c) putF32(out, v);
        // The fields so far take 92 bytes; these zeros fill the record to 132.
        out.insert(out.end(), 40, 0);
    }
    return out;
}

void LightGlowSquare(float h, float corners[6][3]) {
    // Round the quad: top left, bottom left, bottom right, top right.
    const float quad[4][3] = {{-h, h, 0}, {-h, -h, 0}, {h, -h, 0}, {h, h, 0}};
    // The triangles 0, 1, 3 and 2, 3, 1 share a diagonal and wind the same way.
    static const int kPoint[6] = {0, 1, 3, 2, 3, 1};
    for (int p = 0; p < 6; ++p) std::memcpy(corners[p], quad[kPoint[p]], sizeof quad[0]);
}
