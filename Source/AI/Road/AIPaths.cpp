#include "Source/AI/Road/AIPaths.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Source/AI/Road/RoadNetwork.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/Level/LevelManager.h"
#include "nixa/filesys.h"
#include "nixa/print.h"
#include "platform/littleendian.h"

namespace AI {

namespace {

constexpr int32_t kVersion = 1;
constexpr size_t kSkippedRecordBytes = 12;
constexpr int kWhy = 200;

bool readInt(const uint8_t** at, const uint8_t* end, int32_t* out) {
    if (end - *at < 4) return false;
    const uint8_t* p = *at;
    *out = le::I32(p);
    *at += 4;
    return true;
}

// One layer block at *at into the network; false with the reason.
bool loadLayer(int layer, const uint8_t** at, const uint8_t* end, RoadNetwork* network, char* why) {
    int32_t n;
    if (!readInt(at, end, &n)) {
        snprintf(why, kWhy, "layer %d ends before its first list", layer);
        return false;
    }
    if (n < 0 || size_t(end - *at) / kSkippedRecordBytes < size_t(n)) {
        snprintf(why, kWhy, "layer %d: a list of %d records does not fit in the file", layer, n);
        return false;
    }
    *at += size_t(n) * kSkippedRecordBytes;
    int32_t m;
    if (!readInt(at, end, &m)) {
        snprintf(why, kWhy, "layer %d ends before its path count", layer);
        return false;
    }
    if (m < 0 || m > kMaxSegments) {
        snprintf(why, kWhy, "layer %d has %d paths (at most %d)", layer, m, kMaxSegments);
        return false;
    }
    for (int32_t k = 0; k < m; ++k) {
        Path* path = new ("AI::Path", CLASS_LEVEL) Path();
        if (!path) {
            snprintf(why, kWhy, "layer %d: no memory for path %d", layer, k);
            return false;
        }
        char pathWhy[kWhy - 50];  // room for the layer and path numbers
        if (!path->Load(at, end, pathWhy, sizeof pathWhy)) {
            snprintf(why, kWhy, "layer %d, path %d: %s", layer, k, pathWhy);
            delete path;
            return false;
        }
        if (path->GetPointCount() < 2) {
            delete path;  // no road to follow: left out, as the game always has
            continue;
        }
        if (!network->AddSegment(path)) {
            snprintf(why, kWhy, "layer %d, path %d (\"%.15s\"): its ends make more than %d junctions", layer, k,
                     path->GetName(), kRouteNodes);
            delete path;
            return false;
        }
    }
    return true;
}

}  // namespace

PathsLoad LoadPathsImage(const void* image, size_t size, RoadNetwork* layer0, RoadNetwork* layer1, char* why,
                         int whyLength) {
    layer0->Clear();
    layer1->Clear();
    char reason[kWhy] = "";
    const uint8_t* at = static_cast<const uint8_t*>(image);
    const uint8_t* end = at ? at + size : at;
    PathsLoad result = PathsLoad::Loaded;
    int32_t version = 0;
    if (!at || !readInt(&at, end, &version)) {
        snprintf(reason, sizeof reason, "%zu bytes hold no version", size);
        result = PathsLoad::Refused;
    } else if (version != kVersion) {
        snprintf(reason, sizeof reason, "version %d, not %d", version, kVersion);
        result = PathsLoad::WrongVersion;
    } else if (!loadLayer(0, &at, end, layer0, reason) || !loadLayer(1, &at, end, layer1, reason)) {
        result = PathsLoad::Refused;
    }
    if (result == PathsLoad::Loaded) return result;
    layer0->Clear();
    layer1->Clear();
    if (why && whyLength > 0) snprintf(why, size_t(whyLength), "%s", reason);
    return result;
}

PathsLoad LoadPathsFile(const char* path, RoadNetwork* layer0, RoadNetwork* layer1) {
    int32_t size = 0;
    void* image = path ? FileLoadSized(path, &size, CLASS_LEVEL) : nullptr;
    if (!image) {
        layer0->Clear();
        layer1->Clear();
        PRINT_datafault(path ? path : "aipaths.dat", "%s; the AI has no road",
                        path && FileExists(path) ? "empty or unreadable" : "missing");
        return PathsLoad::Missing;
    }
    char why[200] = "";
    const PathsLoad result = LoadPathsImage(image, size_t(size), layer0, layer1, why, sizeof why);
    if (result != PathsLoad::Loaded) PRINT_datafault(path, "refused: %s; the AI has no road", why);
    FILESYS_free(image);  // the file system's allocator made it
    return result;
}

PathsLoad RoadLayers::LoadLevel() { return Load(GetLevelFilePath("aipaths.dat")); }

}  // namespace AI
