// The render-state cache that applying a draw's render-state block uses, and
// the depth-write cache it shares with the render context. Only what the
// screen and the state caches need exists yet; the render-state block itself
// comes with the render-method code.
#pragma once
#include <cstdint>

namespace ZOLT {

class GeoPrimState {
public:
    // Forgets the cache so that the next apply sets every state (after every
    // open of the device and every reset).
    static void ResetStateCache();

    // Sets D3DRS_ZWRITEENABLE only when the value differs from the cache;
    // true when the device was called.
    static bool ApplyDepthWrite(bool on);
};

}  // namespace ZOLT
