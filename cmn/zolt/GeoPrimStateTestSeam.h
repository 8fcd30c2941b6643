// Test seam of the render-state cache: what only the tests reach.
#pragma once
#include <cstdint>

#include "cmn/zolt/GeoPrimState.h"

namespace ZOLT {

struct GeoPrimStateTestSeam {
    // The depth-write value last sent to the device: 0 or 1, -2 = unknown.
    static int32_t GetDepthWriteCache();
    static void SetDepthWriteCache(int32_t value);
};

}  // namespace ZOLT
