// Writer for "aipaths.dat", a level's AI road networks, little-endian 32-bit
// words: the version (1), then two layer blocks (layer 0 the cars' roads,
// layer 1 the helicopter's), each a count and that many 3-word records (the
// reader skips them; we write the layer's junction points), then a path
// count and the paths: a 16-byte name, the two junction indices (the reader
// works them out again), an extra word, the difficulty, the point count and
// 7 floats a point (x, y, z, edge A >= 0, edge B <= 0, offset C, speed).
// Positions in the level file's frame (z negated against the road mesh).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"

struct AiPathPoint {
    float x = 0, y = 0, z = 0;
    float edgeA = 0, edgeB = 0, offsetC = 0;
    float speed = 0;
};

struct AiPath {
    std::string name;  // at most 16 bytes are kept
    int32_t startJunction = -1, endJunction = -1;
    uint32_t extra = 0;
    int32_t difficulty = 0;
    std::vector<AiPathPoint> points;
};

struct AiPathsLayer {
    std::vector<std::array<float, 3>> list;  // the skipped 3-word records
    std::vector<AiPath> paths;
};

struct AiPathsFile {
    int32_t version = 1;
    AiPathsLayer layers[2];
};

constexpr size_t kAiPathHeaderBytes = 36;
constexpr size_t kAiPathPointBytes = 28;

Bytes BuildAiPaths(const AiPathsFile& file);
