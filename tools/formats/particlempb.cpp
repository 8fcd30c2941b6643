/*
 * Builds the particle file by appending fields to one byte buffer: the header with both counts,
 * then the effects, then the emitters. The order of the calls is itself the format, so moving a
 * line shifts all the fields after it. Modes, indices and references are written as given, without
 * checks.
 */
#include "tools/formats/particlempb.h"

#include <cmath>
#include <cstring>

namespace {

void putF32(Bytes& b, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32LE(b, u);
}

// A fixed-size text field, zero-padded (and cut when longer).
void putText(Bytes& b, const std::string& s, size_t size) {
    // Text that fills the field leaves no room for a closing zero, hence the limit of 7 characters
    // for the 8-byte texture.
    for (size_t i = 0; i < size; ++i) PutU8(b, i < s.size() ? uint8_t(s[i]) : 0);
}

// Bytes alpha, red, green, blue.
void putColour(Bytes& b, uint32_t argb) {
    // 0x80112233 is written as 80 11 22 33, the reverse of what PutU32LE would produce.
    PutU8(b, argb >> 24), PutU8(b, argb >> 16), PutU8(b, argb >> 8), PutU8(b, argb);
}

}  // namespace

Bytes BuildParticleMpb(const MpbFile& file) {
    Bytes b;
    PutU32LE(b, file.type);
    PutU32LE(b, uint32_t(file.effects.size()));
    PutU32LE(b, uint32_t(file.emitters.size()));
    for (const MpbEffect& e : file.effects) {
        PutU32LE(b, uint32_t(e.lifeMode));
        putF32(b, e.life);
        putF32(b, e.lifeSpread);
        PutU32LE(b, 0);
        PutU32LE(b, uint32_t(e.phaseMode));
        // The eight pairs take 64 of the record's 124 bytes, after 20 and before 40.
        for (const float* pair : {e.onTime, e.offTime, e.width, e.height, e.startScale, e.endScale, e.rotation, e.spin})
            putF32(b, pair[0]), putF32(b, pair[1]);
        putF32(b, e.velocityInheritance);
        putColour(b, e.colourA);
        putColour(b, e.colourB);
        putColour(b, e.colourC);
        for (float g : e.gravity) putF32(b, g);
        putF32(b, e.airFriction);
        putText(b, e.texture, 8);
    }
    for (const MpbEmitter& m : file.emitters) {
        putText(b, m.name, 32);
        for (float p : m.position) putF32(b, p);
        PutU32LE(b, uint32_t(m.directionMode));
        putF32(b, m.rate);
        putF32(b, m.radius[0]), putF32(b, m.radius[1]);
        for (float a : m.axis) putF32(b, a);
        putF32(b, m.coneSize);
        putF32(b, m.speedCentre);
        putF32(b, m.speedWidth);
        putText(b, m.sound, 12);
        // Both counts come before either list: 2 effects and 1 reference bring the emitter to 104
        // + 12 = 116 bytes.
        PutU32LE(b, uint32_t(m.effects.size()));
        PutU32LE(b, uint32_t(m.references.size()));
        for (int32_t i : m.effects) PutU32LE(b, uint32_t(i));
        for (int32_t i : m.references) PutU32LE(b, uint32_t(i));
    }
    return b;
}
