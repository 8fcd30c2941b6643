// Test seam of the device-state caches: cache contents and helpers only the
// tests read.
#pragma once
#include <cstdint>

#include "cmn/zolt/StateCache.h"

namespace ZOLT {

struct DeviceStateCacheTestSeam {
    static uint32_t GetPendingBaseVertexIndex();
    static DWORD GetTextureFactor();
    // Primitives made of `vertices` vertices of the given type; 0 for unknown types.
    static uint32_t PrimitiveCount(D3DPRIMITIVETYPE type, uint32_t vertices);
};

struct TextureStageStatesTestSeam {
    // The Direct3D texture-stage state an array of the block drives.
    static D3DTEXTURESTAGESTATETYPE StateOf(uint32_t index);
};

}  // namespace ZOLT
