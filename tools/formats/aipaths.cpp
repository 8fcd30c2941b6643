/*
 * Serialises an AiPathsFile into one byte buffer, the version word first and then both layers in
 * array order. No offsets are stored, so a reader can find a record only by walking the counts
 * written ahead of each list.
 */
#include "tools/formats/aipaths.h"

#include <algorithm>
#include <cstring>

namespace {

void putFloat(Bytes& b, float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    PutU32LE(b, w);
}

}  // namespace

Bytes BuildAiPaths(const AiPathsFile& file) {
    Bytes b;
    PutU32LE(b, uint32_t(file.version));
    for (const AiPathsLayer& layer : file.layers) {
        PutU32LE(b, uint32_t(layer.list.size()));
        for (const auto& r : layer.list)
            for (float v : r) putFloat(b, v);
        PutU32LE(b, uint32_t(layer.paths.size()));
        for (const AiPath& path : layer.paths) {
            // Zero-filled, so a short name is padded out; a name of 16 bytes or more fills the
            // field with no terminator.
            char name[16] = {};
            std::memcpy(name, path.name.data(), std::min(path.name.size(), sizeof name));
            PutBytes(b, name, sizeof name);
            PutU32LE(b, uint32_t(path.startJunction));
            PutU32LE(b, uint32_t(path.endJunction));
            PutU32LE(b, path.extra);
            PutU32LE(b, uint32_t(path.difficulty));
            PutU32LE(b, uint32_t(path.points.size()));
            for (const AiPathPoint& p : path.points)
                for (float v : {p.x, p.y, p.z, p.edgeA, p.edgeB, p.offsetC, p.speed}) putFloat(b, v);
        }
    }
    return b;
}
