// What texture each of the eight stages has bound on the device. The texture
// code binds through it; the state caches unbind through it. Only the parts
// the screen and the state caches need exist yet.
#pragma once
#include <cstdint>

class IDirect3DBaseTexture8;

namespace ZOLT {
namespace TextureStageCache {

constexpr uint32_t kStageCount = 8;

// Forgets every stage's bound texture (after every open and device reset).
void Reset();
IDirect3DBaseTexture8* GetTexture(uint32_t stage);
// Cache only; the caller has made the device call.
void SetTexture(uint32_t stage, IDirect3DBaseTexture8* texture);
// SetTexture(stage, null) on the device and forgets the entry.
void UnbindStage(uint32_t stage);

}  // namespace TextureStageCache
}  // namespace ZOLT
