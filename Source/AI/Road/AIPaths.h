// "aipaths.dat": the level's AI road networks, layer 0 for the cars and
// layer 1 for the helicopter. Little-endian 32-bit words: the version (1),
// then per layer a list of 3-word records (skipped) and the paths, each a
// 16-byte name, two words the reader ignores, an extra word, the difficulty,
// the point count and 7 floats a point (x, y, z, edge A, edge B, offset C,
// speed). Every count is checked against the bytes and the tables before use.
#pragma once
#include <cstddef>

#include "Source/AI/Road/RoadNetwork.h"

namespace AI {

enum class PathsLoad {
    Loaded,
    Missing,       // no file: the AI has no road
    WrongVersion,  // reported; the networks stay empty
    Refused,       // damaged or beyond the tables: reported, the networks stay empty
};

// Fills both layers' networks from a file image (each cleared first). On any
// refusal both are left empty; with why, the reason is copied there (the
// file's loader reports it).
PathsLoad LoadPathsImage(const void* image, size_t size, RoadNetwork* layer0, RoadNetwork* layer1,
                         char* why = nullptr, int whyLength = 0);
// Reads the file (the level's "aipaths.dat") whole and loads it; a missing
// file is said on the general channel.
PathsLoad LoadPathsFile(const char* path, RoadNetwork* layer0, RoadNetwork* layer1);

constexpr int kRoadLayers = 2;

// The road networks of a level, one a road layer; the AI system owns one,
// loads it when a level starts and clears it when the level ends.
class RoadLayers {
public:
    // The current level's "aipaths.dat".
    PathsLoad LoadLevel();
    PathsLoad Load(const char* path) { return LoadPathsFile(path, &mLayers[0], &mLayers[1]); }
    PathsLoad LoadImage(const void* image, size_t size) { return LoadPathsImage(image, size, &mLayers[0], &mLayers[1]); }
    void Clear() {
        for (RoadNetwork& layer : mLayers) layer.Clear();
    }
    // Null for a layer that does not exist.
    RoadNetwork* Get(int layer) { return (layer >= 0 && layer < kRoadLayers) ? &mLayers[layer] : nullptr; }

private:
    RoadNetwork mLayers[kRoadLayers];
};

}  // namespace AI
