// Writer for "particle.mpb", the particle effects and emitters of a level
// (record type 7), little-endian:
//   0 type (7), 4 effect count E, 8 emitter count N,
//   12: E effect records of 124 bytes, then N emitter records, each 104
//   bytes followed by its effect indices and its emitter references (int32).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"

struct MpbEffect {
    int32_t lifeMode = 1;  // 1 fixed, 2 centred (life +- spread / 2)
    float life = 1.0f, lifeSpread = 0.0f;
    int32_t phaseMode = 0;  // 1 one burst, 2 on/off, other continuous
    float onTime[2] = {1, 1}, offTime[2] = {1, 1};
    float width[2] = {1, 1}, height[2] = {1, 1};  // full sizes
    float startScale[2] = {1, 1}, endScale[2] = {1, 1};
    float rotation[2] = {0, 0}, spin[2] = {0, 0};  // degrees, degrees per second
    float velocityInheritance = 0.0f;
    uint32_t colourA = 0xFFFFFFFFu, colourB = 0xFFFFFFFFu, colourC = 0xFFFFFFFFu;  // ARGB
    float gravity[3] = {0, 0, 0};
    float airFriction = 0.0f;
    std::string texture;  // up to 7 characters; empty: untextured
};

struct MpbEmitter {
    std::string name;  // up to 31 characters
    float position[3] = {0, 0, 0};
    int32_t directionMode = 0;  // 0 cone, 1 sphere, other box
    float rate = 10.0f;         // particles per second
    float radius[2] = {0, 0};
    float axis[3] = {0, 1, 0};
    float coneSize = 0.25f;
    float speedCentre = 1.0f, speedWidth = 0.0f;
    std::string sound;  // up to 11 characters
    std::vector<int32_t> effects, references;
};

struct MpbFile {
    uint32_t type = 7;
    std::vector<MpbEffect> effects;
    std::vector<MpbEmitter> emitters;
};

constexpr size_t kMpbEffectBytes = 124;
constexpr size_t kMpbEmitterBytes = 104;

Bytes BuildParticleMpb(const MpbFile& file);
