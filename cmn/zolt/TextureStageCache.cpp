/*
 * Keeps one texture pointer per stage in gBound, where lookups stay off the device; only
 * UnbindStage makes a device call, and out-of-range stages are ignored.
 */
#include "cmn/zolt/TextureStageCache.h"

#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"

namespace ZOLT {
namespace TextureStageCache {
namespace {
IDirect3DBaseTexture8* gBound[kStageCount] = {};
}

void Reset() {
    for (auto& texture : gBound) texture = nullptr;
}

IDirect3DBaseTexture8* GetTexture(uint32_t stage) { return stage < kStageCount ? gBound[stage] : nullptr; }

void SetTexture(uint32_t stage, IDirect3DBaseTexture8* texture) {
    if (stage < kStageCount) gBound[stage] = texture;
}

void UnbindStage(uint32_t stage) {
    if (stage >= kStageCount) return;
    if (IDirect3DDevice8* device = GetD3DDevice()) device->SetTexture(stage, nullptr);
    // Forgotten even without a device, so no stale pointer stays behind.
    gBound[stage] = nullptr;
}

}  // namespace TextureStageCache
}  // namespace ZOLT
