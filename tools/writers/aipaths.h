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

#include "tools/writers/bytes.h"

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

// The demo loop's road networks, derived from the demo road: on layer 0 the
// loop in four quarters (difficulty 1) driven the way the race runs, with a
// short dead-end spur (difficulty 6) leaving the halfway junction along the
// inner lane; on layer 1 the loop again, raised for the helicopter. It flies
// a little below its road, so the lift keeps it within the barrels' drop
// height over the cars ("helicopterProjectileDropHeight", 25).
constexpr int kDemoAiLoopPieces = 4;
constexpr int kDemoAiSpurDifficulty = 6;
constexpr float kDemoAiHeliHeight = 20.0f;
AiPathsFile DemoAiPaths();
// Writes levelFolder/aipaths.dat; false with the reason in *error.
bool WriteDemoAiPaths(const std::string& levelFolder, std::string* error);
