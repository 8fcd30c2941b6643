// The library's texture handle: a device texture made from a shape plus the
// sampling settings of one texture stage. Every TAR of one shape shares one
// reference-counted block (found through the shape's info attachment), so a
// shape is uploaded once however many models use it. TARs are made in code,
// built in place over 48-byte records of relocatable objects, made from
// property strings, or made as render targets (re-created after every device
// reset).
//
// Shapes given to a TAR must have been checked (SHAPE_checkfile or
// SHAPE_checkchain); shapes found through a loader are checked here against
// the section that holds them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/addr32.h"
#include "platform/d3d8/d3d8.h"

class RenderContext;

namespace ZOLTInternal {
// One shape's texture. It lives beside the shape: the shape's info data holds
// the tag "USED" and the block's 32-bit address (the device objects are native
// pointers and do not fit the info data). Without an info attachment every TAR
// has a private block.
struct SharedData {
    int32_t refCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 0;
    int32_t bits = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    IDirect3DTexture8* texture = nullptr;
    IDirect3DSurface8* surface = nullptr;  // depth-stencil targets
    int32_t paletteNumber = -1;
    const void* shape = nullptr;
    const void* palette = nullptr;  // the palette attachment's entries
    const void* pixels = nullptr;
    uint32_t flags = 0;
    uint32_t* pitch = nullptr;  // one row pitch per level
};
}  // namespace ZOLTInternal

namespace ZOLT {

// Enum values of the property strings' names ("ZOLT::CM_WRAP" and so on).
enum : uint32_t { CM_WRAP = 1, CM_MIRROR = 2, CM_CLAMP = 3 };
enum : uint32_t { FM_POINT = 1, FM_BILINEAR = 2, FM_ANISOTROPIC = 3 };
enum : uint32_t { MMM_OFF = 0, MMM_NEAREST = 1, MMM_LINEAR = 2 };
enum : uint32_t { STAGE_ONE = 0, STAGE_TWO, STAGE_THREE, STAGE_FOUR, STAGE_FIVE, STAGE_SIX };
enum : uint32_t { PCCM_WRAP = 1, PCCM_MIRROR = 2, PCCM_CLAMP = 3, PCCM_BORDER = 4, PCCM_CLAMPTOEDGE = 5 };

// The anisotropy of TARs made in code (records bring their own).
constexpr uint32_t kDefaultMaxAnisotropy = 1;

class TAR {
public:
    // Defaults and a private block without shape or texture.
    TAR();
    // Defaults, then the shape's texture (null or unusable: the fallback).
    explicit TAR(const void* shape);
    // Same settings and texture (one more reference).
    TAR(const TAR& other);
    TAR& operator=(const TAR&) = delete;
    ~TAR();

    // Drops the current texture and takes the shape's (null: the fallback).
    // False when the texture cannot be made.
    bool SetShape(const void* shape);
    // Binds the texture to the stage and sends the sampler states that differ.
    void Apply();

    void SetClampMode(uint32_t mode);  // also U, V and W
    void SetFilterMode(uint32_t filter) { mFilter = filter; }
    void SetMipMapMode(uint32_t mode) { mMipFilter = mode; }
    void SetMipMapLODBias(float bias) { mMipLODBias = bias; }
    void SetStage(uint32_t stage) { mStage = stage; }
    uint32_t GetStage() const { return mStage; }
    // Drops this TAR's texture and shares the other's. False when unbinding fails.
    bool ShareTexture(const TAR& other);

    // Level 0, packed rows (2, 3 or 4 bytes a pixel), into `out` of `size` bytes.
    HRESULT ReadTexture(void* out, size_t size) const;
    // Uploads every level again from other pixels of the same layout.
    void SetPixels(const void* pixels);
    // Reads the shape's palette again under a new palette number.
    void RefreshPalette();

    // Forgets the bound textures and sampler values of every stage (after
    // opening and after every device reset).
    static void ResetStateCache();

    ::ZOLTInternal::SharedData* GetSharedData() const { return mpShared.get(); }
    IDirect3DTexture8* GetTexture() const { return mpShared ? mpShared->texture : nullptr; }
    IDirect3DSurface8* GetSurface() const { return mpShared ? mpShared->surface : nullptr; }

    // The 48-byte record layout (see the static_asserts below).
    uint32_t mStage = 0;
    uint32_t mClampMode = CM_WRAP;
    uint32_t mAddressU = CM_WRAP, mAddressV = CM_WRAP, mAddressW = CM_WRAP;
    uint32_t mMaxAnisotropy = kDefaultMaxAnisotropy;
    uint32_t mFilter = FM_BILINEAR;
    float mMipLODBias = 0.0f;
    uint32_t mMipFilter = MMM_LINEAR;
    Addr32<::ZOLTInternal::SharedData> mpShared;
    // The PC-only part: here the TAR is its own extension, so nothing is kept.
    uint32_t mExtension = 0;
    uint32_t mReserved = 0;

private:
    void Defaults();
    void Release();
    bool Take(const void* shape);
};
static_assert(sizeof(TAR) == 48, "a TAR record is 48 bytes");
static_assert(offsetof(TAR, mClampMode) == 4, "the record's shape name sits where the clamp mode goes");
static_assert(offsetof(TAR, mMaxAnisotropy) == 20, "anisotropy at 20");
static_assert(offsetof(TAR, mMipLODBias) == 28, "the record's U wrap sits where the LOD bias goes");
static_assert(offsetof(TAR, mMipFilter) == 32, "the record's V wrap sits where the mip filter goes");
static_assert(offsetof(TAR, mpShared) == 36, "shared data after the settings");

// Shape type and texture format (bit 31 marks a swizzled shape and matches no format).
uint32_t GetShapeFormat(const void* shape);
int GetShapeTypeForFormat(uint32_t format);

// The built-in fallback shape file and its one shape (64 x 64 red 5:6:5, 7 levels).
const void* GetFallbackShapeFile();
int32_t GetFallbackShapeFileSize();
const void* GetFallbackShape();

// Filter overrides of every TAR (the render context sets them).
void SetTARFilterOverride(int32_t filter);  // -1 = none
int32_t GetTARFilterOverride();
void SetTARMipFilterOverride(int32_t filter);  // -1 = none
int32_t GetTARMipFilterOverride();
void SetTARLODBiasOverride(float bias);  // 0.0 = none

// An empty one-level texture in the default pool (not restored after a reset).
TAR* CreateTAR(int32_t width, int32_t height, int32_t bits);
// A TAR with its own managed texture of the shape: no format check, no fallback.
TAR* CreateTARFromShape(const void* shape);
// A one-level render-target texture in the default pool, re-created after a
// device reset; null without a device or when the card cannot render to
// textures.
TAR* CreateRenderTargetTAR(int32_t width, int32_t height, int32_t bits);
// A depth-stencil surface, likewise re-created after a reset.
TAR* CreateDepthStencilTAR(RenderContext* context, int32_t width, int32_t height, int32_t depthBits);
// Destroys and frees a TAR made by the functions above (null is ignored).
void DestroyTAR(TAR* tar);
// Around a device reset: release the default-pool objects of every
// render-target TAR before, re-create them after.
void ReleaseRenderTargetTARs();
void RestoreRenderTargetTARs();

}  // namespace ZOLT
