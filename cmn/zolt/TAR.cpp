// Texture handles: shapes into device textures, sampler states per stage,
// render targets and their restore list, and the type constructors that
// build TARs over relocatable-object records and from property strings.
#include "cmn/zolt/TAR.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/Properties.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/TextureRenderContext.h"
#include "cmn/zolt/TextureStageCache.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3dx8.h"
#include "platform/littleendian.h"

namespace ZOLT {

namespace {

using ::ZOLTInternal::SharedData;

// Turns shapes into Direct3D 8 textures and binds them with sampler settings to texture stages. A
// TAR holds the settings and points to a reference-counted SharedData block that owns the texture
// or surface; TARs over one shape can meet in the same block through a tag written into the
// shape's info data. Apply sends a stage's texture and states to the device but skips what the
// caches say is already set, so ResetStateCache is needed once the device no longer matches them.
// Render targets and depth surfaces sit in a restore list, which is released before a device reset
// and restored after it. The type constructors at the end build TARs in place over loaded records,
// or as arrays from property strings.
constexpr uint32_t kSharedConstructed = 1;
constexpr uint32_t kSharedPrivate = 2;  // the block belongs to one TAR
// The kinds are bits and are tested with a mask in RestoreRenderTargetTARs.
constexpr uint32_t kKindRenderTarget = 1;
constexpr uint32_t kKindDepthStencil = 2;
constexpr int kPaletteType = 0x2A;
constexpr int kAlphaIndexType = 0x64;  // 8-bit indexes
constexpr uint32_t kStages = TextureStageCache::kStageCount;

// ---- Library state --------------------------------------------------------------------------
struct StageSampler {
    uint32_t address[3];
    uint32_t anisotropy;
    // One value stands for both the magnification and the minification filter, which Apply sends
    // together.
    uint32_t filter;
    uint32_t mipFilter;
    uint32_t lodBias;  // float bits
};
StageSampler gSamplers[kStages];
bool gSamplersKnown = false;  // false: every value is unknown

// For both filter overrides -1 means that each TAR's own setting counts.
int32_t gFilterOverride = -1;
int32_t gMipFilterOverride = -1;
// Here 0.0 means no override.
float gLODBiasOverride = 0.0f;
// Counts up with each palette taken and is not wound back when a block is freed, so a palette
// number is not handed to a second block.
int32_t gNextPaletteNumber = 0;

// A list node refers to its TAR without owning it. The TAR destructor takes the node out, so the
// list holds no dead TARs.
struct TARToRestore {
    TAR* mpTar;
    uint32_t mKind;
    TARToRestore* mpNext;
    TARToRestore* mpPrev;
};
TARToRestore* gpTARsToRestore = nullptr;

// Blocks kept in shapes' info data, so an address found behind a "USED" tag
// is only trusted when it is one of ours for that shape.
struct SharedEntry {
    SharedData* shared;
    uint8_t* info;
};
// The vector is made on first use and not deleted, so TARs destroyed while static destructors run
// can still look up their blocks here.
std::vector<SharedEntry>& SharedBlocks() {
    static auto* blocks = new std::vector<SharedEntry>();
    return *blocks;
}
// Records the record constructor built a TAR over (the others were refused).
std::vector<const void*>& BuiltRecords() {
    static auto* records = new std::vector<const void*>();
    return *records;
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

const SHAPEHEADER* Header(const void* shape) { return static_cast<const SHAPEHEADER*>(shape); }

// ---- The fallback shape ----------------------------------------------------------------------
constexpr int32_t kFallbackSize = 11072;
constexpr int32_t kFallbackShapeOffset = 32;
constexpr int kFallbackSide = 64;
// Seven levels lead from 64 down to 1, as 64 >> 6 is 1.
constexpr int kFallbackLevels = 7;
constexpr uint16_t kFallbackPixel = 0xE800;

alignas(16) uint8_t gFallbackFile[kFallbackSize];

// The static's initializer fills the buffer on the first call, and later calls return the same
// bytes.
const uint8_t* FallbackFile() {
    static const bool built = [] {
        uint8_t* f = gFallbackFile;
        auto put32 = [](uint8_t* p, uint32_t v) { memcpy(p, &v, 4); };
        auto put16 = [](uint8_t* p, uint16_t v) { memcpy(p, &v, 2); };
        memcpy(f, "SHPI", 4);
        put32(f + 4, kFallbackSize);
        put32(f + 8, 1);
        memcpy(f + 12, "G335", 4);
        memcpy(f + 16, "fail", 4);
        put32(f + 20, kFallbackShapeOffset);
        memcpy(f + 24, "Buy QWIM", 8);
        uint8_t* h = f + kFallbackShapeOffset;
        // Type 0x78 maps to R5G6B5 in GetShapeFormat, which fits the 2-byte pixels written below.
        h[0] = 0x78;
        put16(h + 4, kFallbackSide);
        put16(h + 6, kFallbackSide);
        // The field holds the number of levels below the first; MakeTexture adds 1 and gets 7
        // back.
        put32(h + 12, uint32_t(kFallbackLevels - 1) << SHAPEF_MIPSHIFT);
        uint8_t* pixel = h + 16;
        for (int level = 0; level < kFallbackLevels; ++level) {
            const int side = kFallbackSide >> level;
            for (int i = 0; i < side * side; ++i, pixel += 2) put16(pixel, kFallbackPixel);
        }
        return true;
    }();
    (void)built;
    return gFallbackFile;
}

// ---- Formats -----------------------------------------------------------------------------------
bool FormatUsable(uint32_t format) {
    // The top bit is GetShapeFormat's mark for swizzled pixels, which are not accepted as a linear
    // texture.
    if (format == 0 || (format & 0x80000000u)) return false;
    const DeviceCapabilities* caps = GetDeviceCaps();
    // Without device caps no format counts as usable, and Take then works with the fallback shape.
    if (!caps) return false;
    for (uint32_t available : caps->textureFormats)
        if (available != 0 && available == format) return true;
    return false;
}

// Bytes from one row (of 4x4 blocks for DXT) of a level to the next.
uint32_t LevelPitch(const void* shape, int level) {
    // The pitch is measured as the distance between two pixel addresses, so whatever row layout
    // SHAPE_pixeladdress applies is followed here. For DXT the second address lies 4 rows down,
    // where the next row of blocks begins.
    const SHAPEHEADER* h = Header(shape);
    const int type = SHAPE_type(h) & 0x7F;
    const bool dxt = type == 0x60 || type == 0x61 || type == 0x62;
    const uint8_t* first = SHAPE_pixeladdress(h, 0, 0, level);
    const uint8_t* next = SHAPE_pixeladdress(h, 0, dxt ? 4 : 1, level);
    return static_cast<uint32_t>(next - first);
}

// Sides stop at 1: a 64 by 16 shape at level 5 gives 64 >> 5 = 2, and 16 >> 5 = 0 is raised to 1.
int LevelSide(int side, int level) { return std::max(1, side >> level); }

// The first 0x2A block of the chain.
const SHAPEHEADER* FindPaletteBlock(const void* shape) {
    for (const SHAPEHEADER* b = Header(shape); b; b = SHAPE_next(b))
        if (SHAPE_type(b) == kPaletteType) return b;
    return nullptr;
}

// 256 device entries from a palette block: ARGB words to red, green, blue,
// flags. Entries the block does not have stay 0.
void ReadPaletteEntries(const SHAPEHEADER* palette, PALETTEENTRY* out) {
    memset(out, 0, sizeof(PALETTEENTRY) * 256);
    const uint8_t* data = SHAPE_data(palette);
    // The output has 256 entries, so a wider block is cut off there and a negative width reads
    // nothing.
    const int count = std::min(256, std::max(0, SHAPE_width(palette)));
    for (int i = 0; i < count; ++i) {
        const uint32_t argb = le::U32(data + 4 * i);
        // The word 0x80FF4020 becomes red 0xFF, green 0x40, blue 0x20 and flags 0x80; Direct3D 8
        // takes a palette entry's alpha from the flags byte.
        out[i] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
    }
}

// ---- Shared blocks -----------------------------------------------------------------------------
SharedData* NewSharedBlock(uint32_t flags) {
    // The block comes without a reference for its caller, who has to count itself in. Null means
    // out of memory.
    void* memory = Alloc(sizeof(SharedData), "ZOLTInternal::SharedData");
    if (!memory) return nullptr;
    auto* shared = new (memory) SharedData();
    shared->flags = kSharedConstructed | flags;
    return shared;
}

// Private blocks were never registered, so the search is skipped for them. For the others the
// shape's info data is written to here, so that memory must outlive the last TAR using the shape.
void FreeSharedBlock(SharedData* shared) {
    if (!(shared->flags & kSharedPrivate)) {
        auto& blocks = SharedBlocks();
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->shared != shared) continue;
            memset(it->info, 0, 8);  // the shape forgets its texture
            blocks.erase(it);
            break;
        }
    }
    shared->~SharedData();
    Free(shared, sizeof(SharedData));
}

// The shape's block ("USED" in its info data) or a private one.
SharedData* FindOrMakeShared(const void* shape) {
    // Tag and address need 8 bytes of info data, whose size is read from the header 16 bytes
    // before it. A shape without that room gets a private block, so each TAR over it makes its own
    // texture.
    auto* info = static_cast<uint8_t*>(SHAPE_findinfo(Header(shape)));
    if (!info || SHAPE_infosize(reinterpret_cast<const SHAPEHEADER*>(info - 16)) < 8)
        return NewSharedBlock(kSharedPrivate);
    if (memcmp(info, "USED", 4) == 0) {
        const uint32_t address = le::U32(info + 4);
        // A tag whose address is not registered for this info data is ignored and overwritten
        // below with a new block.
        for (const SharedEntry& e : SharedBlocks())
            if (e.info == info && ToAddr32(e.shared) == address) return e.shared;
    }
    SharedData* shared = NewSharedBlock(0);
    if (!shared) return nullptr;
    try {
        // Registering comes before tagging. If the list cannot grow, the info data is still
        // untouched and the block simply turns private.
        SharedBlocks().push_back({shared, info});
    } catch (const std::bad_alloc&) {
        shared->flags |= kSharedPrivate;
        return shared;
    }
    memcpy(info, "USED", 4);
    const uint32_t address = ToAddr32(shared);
    memcpy(info + 4, &address, 4);
    return shared;
}

// ---- Textures ------------------------------------------------------------------------------------
bool Upload(SharedData* s) {
    IDirect3DTexture8* texture = s->texture;
    if (!texture || !s->shape || !s->pixels) return false;
    const SHAPEHEADER* shape = Header(s->shape);
    const uint8_t* data = SHAPE_data(shape);
    bool ok = true;
    for (int level = 0; level < s->mipCount; ++level) {
        D3DLOCKED_RECT locked = {};
        // The lock just reads the texture's row pitch for the table; no pixels pass through it,
        // and a failed lock does not count as a failed upload.
        if (SUCCEEDED(texture->LockRect(UINT(level), &locked, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK))) {
            if (s->pitch) s->pitch[level] = uint32_t(locked.Pitch);
            texture->UnlockRect(UINT(level));
        }
        IDirect3DSurface8* surface = nullptr;
        if (FAILED(texture->GetSurfaceLevel(UINT(level), &surface)) || !surface) {
            ok = false;
            continue;
        }
        const RECT rect = {0, 0, LevelSide(s->width, level), LevelSide(s->height, level)};
        // The shape's own row pitch: the texture's may be padded past the shape's rows.
        const uint8_t* pixels = static_cast<const uint8_t*>(s->pixels) + (SHAPE_pixeladdress(shape, 0, 0, level) - data);
        // Source and target rectangles are equal and no filter is used, so pixels are copied one
        // to one without scaling.
        if (FAILED(D3DXLoadSurfaceFromMemory(surface, nullptr, &rect, pixels, s->format, LevelPitch(shape, level),
                                             nullptr, &rect, D3DX_FILTER_NONE, 0)))
            ok = false;
        // GetSurfaceLevel added a reference that would otherwise keep the surface, and with it the
        // texture, alive.
        surface->Release();
    }
    return ok;
}

// The block keeps a pointer into the palette's own data, not a copy, while the device gets
// converted entries under a new number.
void SetPalette(SharedData* s, const SHAPEHEADER* palette) {
    s->palette = SHAPE_data(palette);
    s->paletteNumber = gNextPaletteNumber++;
    PALETTEENTRY entries[256];
    ReadPaletteEntries(palette, entries);
    if (IDirect3DDevice8* device = GetD3DDevice()) device->SetPaletteEntries(UINT(s->paletteNumber), entries);
}

// A 0x64 shape is indexed through its palette of whatever type, or without
// one through the alpha ramp (white, alpha = index).
void SetAlphaIndexPalette(SharedData* s, const SHAPEHEADER* shape) {
    uint32_t decoded[256];
    const uint32_t* argb = SHAPE_getpalette(shape, decoded);
    // An attached palette is recorded by its own data address, though the device entries below
    // come from the decoded ARGB words in either case.
    const SHAPEHEADER* attached = SHAPE_findpalette(shape);
    s->palette = attached ? static_cast<const void*>(SHAPE_data(attached)) : static_cast<const void*>(argb);
    s->paletteNumber = gNextPaletteNumber++;
    PALETTEENTRY entries[256];
    for (int i = 0; i < 256; ++i)
        entries[i] = {uint8_t(argb[i] >> 16), uint8_t(argb[i] >> 8), uint8_t(argb[i]), uint8_t(argb[i] >> 24)};
    if (IDirect3DDevice8* device = GetD3DDevice()) device->SetPaletteEntries(UINT(s->paletteNumber), entries);
}

// Type 0x64 is tested first because it needs device entries even without a palette block. Other
// shapes without one keep their palette number, which MakeTexture has set to -1 so that Apply
// leaves the device palette alone.
void TakePalette(SharedData* s, const void* shape) {
    const SHAPEHEADER* h = Header(shape);
    if ((SHAPE_type(h) & 0x7F) == kAlphaIndexType) SetAlphaIndexPalette(s, h);
    else if (const SHAPEHEADER* palette = FindPaletteBlock(shape)) SetPalette(s, palette);
}

// First use of a block: the shape's size, palette and managed texture.
bool MakeTexture(SharedData* s, const void* shape) {
    const SHAPEHEADER* h = Header(shape);
    s->shape = shape;
    s->width = SHAPE_width(h);
    s->height = SHAPE_height(h);
    s->mipCount = SHAPE_mips(h) + 1;
    s->bits = SHAPE_bits(h);
    s->format = static_cast<D3DFORMAT>(GetShapeFormat(shape));
    s->paletteNumber = -1;
    if (!s->pitch) {
        // One pitch for each of up to 16 levels; Release frees the table with the same size.
        // Upload does without it if the allocation fails.
        s->pitch = static_cast<uint32_t*>(Alloc(sizeof(uint32_t) * 16, "TARPrivate::mShared.mpPitch"));
        if (s->pitch) memset(s->pitch, 0, sizeof(uint32_t) * 16);
    }
    TakePalette(s, shape);
    s->pixels = SHAPE_data(h);
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device || s->width <= 0 || s->height <= 0) return false;
    // Direct3D keeps managed textures across a device reset, which is why shape textures do not go
    // into the restore list.
    if (FAILED(device->CreateTexture(UINT(s->width), UINT(s->height), UINT(s->mipCount), 0, s->format, D3DPOOL_MANAGED,
                                     &s->texture))) {
        s->texture = nullptr;
        return false;
    }
    // The result is not used: a texture with a failed level still counts as made.
    Upload(s);
    return true;
}

// Bits per pixel of the formats shapes map to (4 and 8 for the blocks of DXT1
// and DXT3/5); 0 for others.
int FormatPixelBits(uint32_t format) {
    switch (format) {
    case D3DFMT_DXT1: return 4;
    case D3DFMT_DXT3: case D3DFMT_DXT5: case D3DFMT_P8: case D3DFMT_A8: return 8;
    case D3DFMT_A4R4G4B4: case D3DFMT_R5G6B5: case D3DFMT_A1R5G5B5: return 16;
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8: return 32;
    default: return 0;
    }
}

// The texture reads as many bytes per level as the shape holds: an upload in
// a format of another size would scramble the levels and read past the shape.
bool PixelSizeMatches(const void* shape) {
    int bits = SHAPE_bits(Header(shape));
    // Shapes with 1-5-5-5 pixels may give their depth as 15, yet each pixel fills 2 bytes, as the
    // table's 16 for A1R5G5B5 says.
    if (bits == 15) bits = 16;
    return bits != 0 && bits == FormatPixelBits(GetShapeFormat(shape));
}

// A shape the device can take as it is: linear, unpacked, of a format the
// adapter accepts and of that format's pixel size, with a size.
bool UsableShape(const void* shape) {
    if (!shape) return false;
    const SHAPEHEADER* h = Header(shape);
    // GetShapeFormat masks this bit out, so a packed shape would pass the format check further
    // down.
    if (SHAPE_type(h) & 0x80) return false;  // a packed stream is not pixels
    if (SHAPE_width(h) <= 0 || SHAPE_height(h) <= 0) return false;
    return FormatUsable(GetShapeFormat(shape)) && PixelSizeMatches(shape);
}

// ---- Restore list ---------------------------------------------------------------------------------
void AddToRestoreList(TAR* tar, uint32_t kind) {
    void* memory = Alloc(sizeof(TARToRestore), "TARExtension::TARToRestore new");
    if (!memory) {
        Report(1, "ZOLT -- WARNING: render target %p will not survive a device reset (out of memory).\n",
               static_cast<void*>(tar));
        return;
    }
    // The node goes in at the head: its next is the old head, and its previous is null.
    TARToRestore* entry = new (memory) TARToRestore{tar, kind, gpTARsToRestore, nullptr};
    if (gpTARsToRestore) gpTARsToRestore->mpPrev = entry;
    gpTARsToRestore = entry;
}

// Runs for each TAR that is destroyed, so finding no entry is the normal case for TARs that are
// not render targets. It returns at once after the Free, since the loop step would read the freed
// node.
void RemoveFromRestoreList(TAR* tar) {
    for (TARToRestore* e = gpTARsToRestore; e; e = e->mpNext) {
        if (e->mpTar != tar) continue;
        if (e->mpPrev) e->mpPrev->mpNext = e->mpNext;
        else gpTARsToRestore = e->mpNext;
        if (e->mpNext) e->mpNext->mpPrev = e->mpPrev;
        Free(e, sizeof(TARToRestore));
        return;
    }
}

D3DFORMAT RenderTargetFormat(int32_t bits) {
    // The context's choice comes first. Without one, 32 bits give A8R8G8B8 and 16 bits give
    // R5G6B5.
    if (RenderContext* context = GetRenderContext()) {
        const uint32_t format = context->FindRenderTargetFormat(bits);
        if (format != D3DFMT_UNKNOWN) return static_cast<D3DFORMAT>(format);
    }
    return bits > 16 ? D3DFMT_A8R8G8B8 : D3DFMT_R5G6B5;
}

bool CanRenderToTextures() {
    const DeviceCapabilities* caps = GetDeviceCaps();
    // With no caps known the answer is yes, and the create call then decides.
    return !(caps && (caps->quirks & QUIRK_NO_RENDER_TARGET_TEXTURES));
}

TAR* NewTAR() {
    void* memory = Alloc(sizeof(TAR), "ZOLT::TAR new");
    if (!memory) return nullptr;
    TAR* tar = new (memory) TAR();
    // A constructor cannot return an error, so a missing block is how it shows that memory ran
    // out. DestroyTAR copes with the null block.
    if (!tar->mpShared) {
        DestroyTAR(tar);
        return nullptr;
    }
    return tar;
}

// Size, mip count and format must already be in the block. Direct3D requires the default pool for
// render targets, and such textures do not survive a reset, hence the restore list.
HRESULT CreateRenderTargetTexture(SharedData* shared) {
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return D3DERR_INVALIDCALL;
    return device->CreateTexture(static_cast<UINT>(shared->width), static_cast<UINT>(shared->height),
                                 static_cast<UINT>(shared->mipCount), D3DUSAGE_RENDERTARGET, shared->format,
                                 D3DPOOL_DEFAULT, &shared->texture);
}

HRESULT CreateDepthSurface(SharedData* shared) {
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return D3DERR_INVALIDCALL;
    RenderContext* context = GetRenderContext();
    // Direct3D wants a depth surface and its render target to have the same multisample type, so
    // the context's is used; without a context it is 0, none.
    const auto multiSample = static_cast<D3DMULTISAMPLE_TYPE>(context ? context->GetMultiSampleType() : 0);
    return device->CreateDepthStencilSurface(static_cast<UINT>(shared->width), static_cast<UINT>(shared->height),
                                             shared->format, multiSample, &shared->surface);
}

// ---- Shapes named by objects ------------------------------------------------------------------------
// "shape_" + name: the global symbol pool's (shapes the game has checked),
// else the loader's "SHAPE" symbol, checked against the section holding it;
// null when neither gives a good shape.
const void* FindNamedShape(const char* name4, DynamicLoader* loader) {
    // The unused part of the array is zero. At most 6 + 4 = 10 characters are filled, so the name
    // stays terminated even when name4 has no terminator within its four bytes.
    char name[16] = "shape_";
    for (int i = 0; i < 4 && name4[i]; ++i) name[6 + i] = name4[i];
    int32_t found = 0;
    // The found flag decides, not the address: a symbol stored as 0 gives null here without the
    // loader being asked.
    if (void* address = FindGlobalSymbol(name, &found); found) return address;
    void* address = nullptr;
    if (loader && loader->GetAddr("SHAPE", name, &address) && address) {
        // A shape header takes 16 bytes, so less room is refused before the chain is read. The
        // room is capped because the check takes a signed size.
        const uint32_t room = loader->RoomAt(address);
        if (room >= 16 && SHAPE_checkchain(address, int32_t(std::min<uint32_t>(room, 0x7FFFFFFF)))) return address;
        Report(0, "ZOLT::TAR -- '%s' is not a good shape; the fallback texture stands in.\n", name);
    }
    return nullptr;
}

// ---- Enum names of property strings ---------------------------------------------------------------
struct EnumName {
    const char* name;
    uint32_t value;
};
constexpr EnumName kTARNames[] = {
    {"ZOLT::CM_CLAMP", CM_CLAMP},     {"ZOLT::CM_WRAP", CM_WRAP},           {"ZOLT::CM_MIRROR", CM_MIRROR},
    {"ZOLT::FM_POINT", FM_POINT},     {"ZOLT::FM_BILINEAR", FM_BILINEAR},   {"ZOLT::FM_ANISOTROPIC", FM_ANISOTROPIC},
    {"ZOLT::MMM_OFF", MMM_OFF},       {"ZOLT::MMM_NEAREST", MMM_NEAREST}, {"ZOLT::MMM_LINEAR", MMM_LINEAR},
};
constexpr EnumName kPCNames[] = {
    {"ZOLT::STAGE_ONE", STAGE_ONE},     {"ZOLT::STAGE_TWO", STAGE_TWO},   {"ZOLT::STAGE_THREE", STAGE_THREE},
    {"ZOLT::STAGE_FOUR", STAGE_FOUR},   {"ZOLT::STAGE_FIVE", STAGE_FIVE}, {"ZOLT::STAGE_SIX", STAGE_SIX},
    {"ZOLT::PCCM_CLAMP", PCCM_CLAMP},   {"ZOLT::PCCM_WRAP", PCCM_WRAP},   {"ZOLT::PCCM_MIRROR", PCCM_MIRROR},
    {"ZOLT::PCCM_BORDER", PCCM_BORDER}, {"ZOLT::PCCM_CLAMPTOEDGE", PCCM_CLAMPTOEDGE},
};

// Unknown names are reported and count as 0.
uint32_t LookUpApiName(const char* value) {
    // Names are compared whole, with the "ZOLT::" prefix and in the same case.
    for (const EnumName& e : kTARNames)
        if (strcmp(e.name, value) == 0) return e.value;
    Report(0, "INTERNAL ERROR: Invalid TAR api function parameter '%s'\n", value);
    return 0;
}
uint32_t LookUpPCName(const char* value) {
    for (const EnumName& e : kPCNames)
        if (strcmp(e.name, value) == 0) return e.value;
    Report(0, "INTERNAL ERROR: Invalid TAR value %s\n", value);
    return 0;
}

}  // namespace

// ---- Formats ----------------------------------------------------------------------------------------
uint32_t GetShapeFormat(const void* shape) {
    if (!shape) return 0;
    const SHAPEHEADER* h = Header(shape);
    uint32_t format = 0;
    switch (SHAPE_type(h) & 0x7F) {
    case 0x60: format = D3DFMT_DXT1; break;
    case 0x61: format = D3DFMT_DXT3; break;
    case 0x62: format = D3DFMT_DXT5; break;
    case kAlphaIndexType: format = D3DFMT_P8; break;  // indexes through its palette or the alpha ramp
    case 0x6D: format = D3DFMT_A4R4G4B4; break;
    case 0x78: format = D3DFMT_R5G6B5; break;
    case 0x7B: format = D3DFMT_P8; break;
    case 0x7D: format = D3DFMT_A8R8G8B8; break;
    case 0x7E: format = D3DFMT_A1R5G5B5; break;
    case 0x7F: format = D3DFMT_R8G8B8; break;
    default: break;
    }
    if (SHAPE_flags(h) & SHAPEF_SWIZZLED) format |= 0x80000000u;
    return format;
}

// Not an exact inverse of GetShapeFormat, as several formats share a type: A8 gives 0x6D, which
// maps back to A4R4G4B4, and P8 gives 0x7B but not 0x64.
int GetShapeTypeForFormat(uint32_t format) {
    switch (format) {
    case D3DFMT_R8G8B8: return 0x7F;
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: return 0x7D;
    case D3DFMT_R5G6B5: return 0x78;
    case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: return 0x7E;
    case D3DFMT_A4R4G4B4: case D3DFMT_A8: case D3DFMT_X4R4G4B4: return 0x6D;
    case D3DFMT_P8: return 0x7B;
    case D3DFMT_DXT1: return 0x60;
    case D3DFMT_DXT3: return 0x61;
    case D3DFMT_DXT5: return 0x62;
    default: return 0;
    }
}

const void* GetFallbackShapeFile() { return FallbackFile(); }
int32_t GetFallbackShapeFileSize() { return kFallbackSize; }
// Points into the static file buffer, so callers must not free it.
const void* GetFallbackShape() { return FallbackFile() + kFallbackShapeOffset; }

// The overrides hold for all TARs, but a stage picks them up at its next Apply.
void SetTARFilterOverride(int32_t filter) { gFilterOverride = filter; }
int32_t GetTARFilterOverride() { return gFilterOverride; }
void SetTARMipFilterOverride(int32_t filter) { gMipFilterOverride = filter; }
int32_t GetTARMipFilterOverride() { return gMipFilterOverride; }
void SetTARLODBiasOverride(float bias) { gLODBiasOverride = bias; }

// ---- TAR ------------------------------------------------------------------------------------------
void TAR::Defaults() {
    mStage = 0;
    mClampMode = CM_WRAP;
    mAddressU = mAddressV = mAddressW = CM_WRAP;
    mFilter = FM_BILINEAR;
    mMipLODBias = 0.0f;
    mMipFilter = MMM_LINEAR;
    mpShared = nullptr;
    mExtension = 0;
    mReserved = 0;
}

// A TAR without a shape gets a private block with no texture, which the Create functions then fill
// in.
TAR::TAR() {
    Defaults();
    mMaxAnisotropy = kDefaultMaxAnisotropy;
    mpShared = NewSharedBlock(kSharedPrivate);
    if (mpShared) mpShared->refCount = 1;
}

// Failure is not reported. The block may be missing or have no texture afterwards.
TAR::TAR(const void* shape) {
    Defaults();
    mMaxAnisotropy = kDefaultMaxAnisotropy;
    Take(shape);
}

// The copy has its own sampler settings but shares the block, so SetPixels or RefreshPalette on
// either one changes the texture of both.
TAR::TAR(const TAR& other)
    : mStage(other.mStage),
      mClampMode(other.mClampMode),
      mAddressU(other.mAddressU),
      mAddressV(other.mAddressV),
      mAddressW(other.mAddressW),
      mMaxAnisotropy(other.mMaxAnisotropy),
      mFilter(other.mFilter),
      mMipLODBias(other.mMipLODBias),
      mMipFilter(other.mMipFilter),
      mpShared(other.mpShared) {
    if (mpShared) ++mpShared->refCount;
}

TAR::~TAR() {
    ::ZOLTInternal::ForgetTextureSlots(this);
    // Other code must forget this TAR before its memory goes, or the next walk of the restore list
    // would read a dead object.
    RemoveFromRestoreList(this);
    TextureRenderContext::ForgetTarget(this);
    Release();
}

void TAR::Release() {
    SharedData* shared = mpShared;
    // The pointer is cleared before anything else, so a second Release on the same TAR does
    // nothing.
    mpShared = nullptr;
    if (!shared || --shared->refCount > 0) return;
    if (shared->texture) {
        // Every stage still bound to it lets go, or a later texture at the same
        // address would be taken for bound.
        for (uint32_t stage = 0; stage < kStages; ++stage)
            if (TextureStageCache::GetTexture(stage) == shared->texture) TextureStageCache::UnbindStage(stage);
        shared->texture->Release();
    }
    if (shared->surface) shared->surface->Release();
    if (shared->pitch) Free(shared->pitch, sizeof(uint32_t) * 16);
    FreeSharedBlock(shared);
}

// Does not drop a block the TAR already has, so callers begin with none; SetShape releases first.
// The shape itself must stay in memory, since the block keeps pointers to it and its pixels.
bool TAR::Take(const void* shape) {
    const void* use = UsableShape(shape) ? shape : GetFallbackShape();
    SharedData* shared = FindOrMakeShared(use);
    if (!shared) return false;
    mpShared = shared;
    ++shared->refCount;
    // Another TAR over this shape has already uploaded it, so its texture is used as it is.
    if (shared->texture) return true;
    return MakeTexture(shared, use);
}

// If this TAR held the last reference, setting the same shape again frees the block and uploads
// the texture anew.
bool TAR::SetShape(const void* shape) {
    Release();
    return Take(shape);
}

void TAR::SetClampMode(uint32_t mode) { mClampMode = mAddressU = mAddressV = mAddressW = mode; }

// The texture block is shared, while the sampler settings of this TAR stay as they are.
bool TAR::ShareTexture(const TAR& other) {
    if (&other == this || other.mpShared == mpShared) return true;
    SharedData* theirs = other.mpShared;
    if (theirs) ++theirs->refCount;  // before dropping ours: it may be the last link to theirs
    Release();
    mpShared = theirs;
    return true;
}

// Both caches describe the same device, so they are forgotten together; the next Apply then sends
// its states again.
void TAR::ResetStateCache() {
    TextureStageCache::Reset();
    gSamplersKnown = false;
}

void TAR::Apply() {
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device || !mpShared) return;
    if (mStage >= kStages) {
        Report(0, "ZOLT::TAR::Apply() -- stage %u out of range; nothing bound.\n", mStage);
        return;
    }
    if (!gSamplersKnown) {
        // Fills the cache of all stages with 0xFFFFFFFF, a value the modes and filters here do not
        // use and which is a NaN pattern as a LOD bias, so the first Apply on each stage sends its
        // states.
        for (StageSampler& s : gSamplers) memset(&s, 0xFF, sizeof(s));
        gSamplersKnown = true;
    }
    const uint32_t stage = mStage;
    IDirect3DTexture8* texture = mpShared->texture;
    // A block without a texture binds null, which clears the stage.
    if (TextureStageCache::GetTexture(stage) != texture) {
        device->SetTexture(stage, texture);
        TextureStageCache::SetTexture(stage, texture);
    }
    // The device has one current palette for all stages, so it is sent with each paletted TAR and
    // not cached by stage.
    if (mpShared->paletteNumber >= 0) device->SetCurrentTexturePalette(UINT(mpShared->paletteNumber));

    StageSampler& cache = gSamplers[stage];
    // Sends a state when it differs from the cached value and records it first. Code that sets
    // these states on the device directly leaves the cache wrong until ResetStateCache.
    auto set = [&](uint32_t& cached, D3DTEXTURESTAGESTATETYPE state, uint32_t value) {
        if (cached == value) return;
        cached = value;
        device->SetTextureStageState(stage, state, value);
    };
    set(cache.address[0], D3DTSS_ADDRESSU, mAddressU);
    set(cache.address[1], D3DTSS_ADDRESSV, mAddressV);
    set(cache.address[2], D3DTSS_ADDRESSW, mAddressW);
    set(cache.anisotropy, D3DTSS_MAXANISOTROPY, mMaxAnisotropy);
    // The TAR's own filter is left unchanged, so it counts again once the override goes back to
    // -1.
    const uint32_t filter = gFilterOverride != -1 ? uint32_t(gFilterOverride) : mFilter;
    if (cache.filter != filter) {
        cache.filter = filter;
        device->SetTextureStageState(stage, D3DTSS_MAGFILTER, filter);
        device->SetTextureStageState(stage, D3DTSS_MINFILTER, filter);
    }
    set(cache.mipFilter, D3DTSS_MIPFILTER, gMipFilterOverride != -1 ? uint32_t(gMipFilterOverride) : mMipFilter);
    set(cache.lodBias, D3DTSS_MIPMAPLODBIAS, FloatBits(gLODBiasOverride != 0.0f ? gLODBiasOverride : mMipLODBias));
}

// Writes level 0 to out as rows without padding, top row first. Each step runs only if the ones
// before it succeeded, and the end releases whatever was obtained.
HRESULT TAR::ReadTexture(void* out, size_t size) const {
    IDirect3DDevice8* device = GetD3DDevice();
    IDirect3DTexture8* texture = GetTexture();
    if (!device || !texture || !out) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc = {};
    HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) return hr;
    const int bits = GetFormatBitDepth(desc.Format);
    const bool compressed = desc.Format == D3DFMT_DXT1 || desc.Format == D3DFMT_DXT3 || desc.Format == D3DFMT_DXT5;
    if (bits <= 0 || compressed) return D3DERR_INVALIDCALL;  // compressed levels have no rows of pixels
    const size_t bytes = bits <= 16 ? 2 : bits <= 24 ? 3 : 4;
    // A 64 by 64 texture of 32 bits needs 4 * 64 * 64 = 16384 bytes; a smaller buffer is refused
    // before anything is copied.
    if (size < bytes * desc.Width * desc.Height) return D3DERR_INVALIDCALL;
    IDirect3DSurface8* level = nullptr;
    IDirect3DSurface8* image = nullptr;
    hr = texture->GetSurfaceLevel(0, &level);
    if (SUCCEEDED(hr)) hr = device->CreateImageSurface(desc.Width, desc.Height, desc.Format, &image);
    // Textures in the default pool cannot be locked in general, so the level is copied into a
    // system-memory surface and read from there.
    if (SUCCEEDED(hr)) hr = device->CopyRects(level, nullptr, 0, image, nullptr);
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(hr)) hr = image->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (SUCCEEDED(hr)) {
        auto* to = static_cast<uint8_t*>(out);
        const auto* from = static_cast<const uint8_t*>(locked.pBits);
        // The surface's pitch may exceed the width in bytes, so rows are copied one by one and
        // their padding is dropped.
        for (UINT y = 0; y < desc.Height; ++y)
            memcpy(to + size_t(y) * desc.Width * bytes, from + size_t(y) * size_t(locked.Pitch), desc.Width * bytes);
        image->UnlockRect();
    }
    if (image) image->Release();
    if (level) level->Release();
    return hr;
}

// Upload finds each level at the offset it has in the block's shape, so the new pixels must have
// the same size, format and mip layout. The pointer is kept and must stay valid for later uploads.
// A TAR that was not made from a shape uploads nothing.
void TAR::SetPixels(const void* pixels) {
    if (!mpShared || !pixels) return;
    mpShared->pixels = pixels;
    Upload(mpShared);
}

void TAR::RefreshPalette() {
    SharedData* s = mpShared;
    if (!s || !s->shape) return;
    // The palette is read again from the shape and gets a new device number, so the next Apply
    // selects the fresh entries.
    TakePalette(s, s->shape);
    Upload(s);
}

// ---- Made in code ------------------------------------------------------------------------------------
TAR* CreateTAR(int32_t width, int32_t height, int32_t bits) {
    IDirect3DDevice8* device = GetD3DDevice();
    RenderContext* context = GetRenderContext();
    if (!device || !context || width <= 0 || height <= 0) return nullptr;
    TAR* tar = NewTAR();
    if (!tar) return nullptr;
    SharedData* shared = tar->mpShared;
    shared->width = width;
    shared->height = height;
    shared->mipCount = 1;
    shared->format = static_cast<D3DFORMAT>(context->FindTextureFormat(bits));
    shared->bits = GetFormatBitDepth(shared->format);
    if (FAILED(device->CreateTexture(UINT(width), UINT(height), 1, 0, shared->format, D3DPOOL_DEFAULT,
                                     &shared->texture)))
        shared->texture = nullptr;
    return tar;
}

TAR* CreateTARFromShape(const void* shape) {
    // NewTAR gives a private block, so the shape's info data is not touched and each call makes a
    // texture of its own. Without a shape the TAR comes back empty.
    TAR* tar = NewTAR();
    if (!tar || !shape) return tar;
    // Unchecked formats are the caller's affair, but a packed stream or
    // pixels of another size than the format's are never uploaded.
    const uint32_t format = GetShapeFormat(shape);
    // An unknown or swizzled format goes on to CreateTexture as it stands, and a refusal there
    // leaves the TAR without a texture.
    const bool known = format != 0 && !(format & 0x80000000u);
    const bool packed = (SHAPE_type(Header(shape)) & 0x80) != 0;
    MakeTexture(tar->mpShared, known && (packed || !PixelSizeMatches(shape)) ? GetFallbackShape() : shape);
    return tar;
}

TAR* CreateRenderTargetTAR(int32_t width, int32_t height, int32_t bits) {
    if (!GetD3DDevice() || width <= 0 || height <= 0 || !CanRenderToTextures()) return nullptr;
    TAR* tar = NewTAR();
    if (!tar) return nullptr;
    SharedData* shared = tar->mpShared;
    shared->width = width;
    shared->height = height;
    shared->mipCount = 1;
    shared->format = RenderTargetFormat(bits);
    shared->bits = GetFormatBitDepth(shared->format);
    // Unlike CreateTAR, a target without its texture is of no use to the caller and is destroyed
    // again.
    if (FAILED(CreateRenderTargetTexture(shared))) {
        DestroyTAR(tar);
        return nullptr;
    }
    // Listed after the texture exists, so the failure path above has nothing to take out.
    AddToRestoreList(tar, kKindRenderTarget);
    return tar;
}

TAR* CreateDepthStencilTAR(RenderContext* context, int32_t width, int32_t height, int32_t depthBits) {
    if (!context || !GetD3DDevice() || width <= 0 || height <= 0 || !CanRenderToTextures()) return nullptr;
    int depth = depthBits;
    int stencil = 0;
    uint32_t format = D3DFMT_UNKNOWN;
    // Depth and stencil go in by pointer. The depth the call leaves there is what the block
    // records as its bits.
    if (!context->ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, &depth, &stencil, &format)) return nullptr;
    TAR* tar = NewTAR();
    if (!tar) return nullptr;
    SharedData* shared = tar->mpShared;
    shared->width = width;
    shared->height = height;
    shared->mipCount = 1;
    shared->format = static_cast<D3DFORMAT>(format);
    shared->bits = depth;
    if (FAILED(CreateDepthSurface(shared))) {
        DestroyTAR(tar);
        return nullptr;
    }
    AddToRestoreList(tar, kKindDepthStencil);
    return tar;
}

// For TARs that came from NewTAR. One built over a loaded record must go through TARDestructor, as
// its memory is not an allocation of its own.
void DestroyTAR(TAR* tar) {
    if (!tar) return;
    tar->~TAR();
    Free(tar, sizeof(TAR));
}

// Must run before the device is reset, because Direct3D 8 refuses a reset while default-pool
// resources are alive. The blocks keep size and format, from which the restore makes the resources
// again.
void ReleaseRenderTargetTARs() {
    for (TARToRestore* e = gpTARsToRestore; e; e = e->mpNext) {
        SharedData* shared = e->mpTar->mpShared;
        if (!shared) continue;
        if (shared->texture) {
            for (uint32_t stage = 0; stage < kStages; ++stage)
                if (TextureStageCache::GetTexture(stage) == shared->texture) TextureStageCache::UnbindStage(stage);
            shared->texture->Release();
        }
        if (shared->surface) shared->surface->Release();
        // Null marks the resource as missing for the restore, and keeps a second list entry with
        // the same block from releasing it twice.
        shared->texture = nullptr;
        shared->surface = nullptr;
    }
}

// Runs after a successful reset. Resources that exist are skipped, and one that fails stays null
// and is tried again at the next call. The old contents are gone, so targets have to be drawn
// again.
void RestoreRenderTargetTARs() {
    for (TARToRestore* e = gpTARsToRestore; e; e = e->mpNext) {
        SharedData* shared = e->mpTar->mpShared;
        if (!shared) continue;
        if ((e->mKind & kKindRenderTarget) && !shared->texture && FAILED(CreateRenderTargetTexture(shared)))
            shared->texture = nullptr;
        if ((e->mKind & kKindDepthStencil) && !shared->surface && FAILED(CreateDepthSurface(shared)))
            shared->surface = nullptr;
    }
}

// ---- Type constructors -----------------------------------------------------------------------------
namespace Constructors {

void TARConstructor(void* object, DynamicLoader* loader) {
    if (!object) return;
    if (loader && loader->RoomAt(object) < sizeof(TAR)) {
        Report(0, "Constructors::TARConstructor() -- ERROR: a TAR record needs %u bytes; %u are there. Not built.\n",
               unsigned(sizeof(TAR)), loader->RoomAt(object));
        return;
    }
    // The TAR is built over the record's own bytes, so the record is copied first; its name and
    // settings are read from the copy.
    uint8_t record[sizeof(TAR)];
    memcpy(record, object, sizeof(TAR));
    char name[5] = {};
    memcpy(name, record + 4, 4);
    const void* shape = FindNamedShape(name, loader);

    // A null shape makes the TAR use the fallback shape, so the record still becomes a TAR.
    auto* tar = new (object) TAR(shape);
    // The record's anisotropy stays the TAR's.
    tar->mMaxAnisotropy = le::U32(record + 20);
    try {
        BuiltRecords().push_back(object);
    } catch (const std::bad_alloc&) {
        // TARDestructor would not know this object, so the TAR is taken down at once and its bytes
        // are cleared.
        tar->~TAR();
        memset(object, 0, sizeof(TAR));
        return;
    }
    const int32_t uWrap = le::I32(record + 28);
    const int32_t vWrap = le::I32(record + 32);
    // The U setting goes to all three axes and V then replaces its own, so the order matters: U =
    // 1 with V = 0 gives wrap, clamp, wrap. Any other value is reported and leaves the mode as it
    // was.
    if (uWrap == 0) tar->SetClampMode(CM_CLAMP);
    else if (uWrap == 1) tar->SetClampMode(CM_WRAP);
    else Report(0, "Constructors::TARConstructor() -- ERROR: Invalid U wrap/clamp setting '%d'. See ZOLT::FilterMode.\n", uWrap);
    if (vWrap == 0) tar->mAddressV = CM_CLAMP;
    else if (vWrap == 1) tar->mAddressV = CM_WRAP;
    else Report(0, "Constructors::TARConstructor() -- ERROR: Invalid V wrap/clamp setting '%d'. See ZOLT::FilterMode.\n", vWrap);
}

void TARDestructor(void* object) {
    auto& built = BuiltRecords();
    const auto it = std::find(built.begin(), built.end(), object);
    if (it == built.end()) return;  // refused: nothing was built there
    // Taking the record off the list makes a second call for the same object do nothing. The
    // memory is not freed, as the TAR was built in place.
    built.erase(it);
    static_cast<TAR*>(object)->~TAR();
}

// Most TARs one property string may ask for.
constexpr uint32_t kMaxRuntimeTARs = 4096;

// Works through the properties in order. SHAPENAME allocates the array and builds its first TAR,
// later keys change that TAR, and the copies are made at the end. Settings before SHAPENAME are
// skipped, and without one the result is null.
void* RuntimeAllocTARConstructor(const char* text, DynamicLoader* loader, uint32_t* count, int32_t* success) {
    if (count) *count = 0;
    if (success) *success = 0;
    const ::ZOLTInternal::PropertyList properties(text ? text : "");
    TAR* array = nullptr;
    uint32_t n = 0;
    for (uint32_t i = 0; i < properties.GetCount(); ++i) {
        const ::ZOLTInternal::Property& property = properties.Get(i);
        const char* key = property.mpKey;
        const uint32_t values = property.mValueCount;
        const char* const* value = property.mpValues;
        if (strcmp(key, "UID") == 0) continue;
        if (!array) {
            if (strcmp(key, "SHAPENAME") != 0) continue;
            if (values < 2) {
                Report(0, "Constructors::RuntimeAllocTARConstructor() -- SHAPENAME needs a name and a count.\n");
                return nullptr;
            }
            char* end = nullptr;
            const unsigned long asked = strtoul(value[1], &end, 10);
            // Rejects text without leading digits and a count of 0 or above 4096; "-1" turns into
            // a huge number in strtoul and falls under the same limit.
            if (end == value[1] || asked == 0 || asked > kMaxRuntimeTARs) {
                Report(0, "Constructors::RuntimeAllocTARConstructor() -- invalid TAR count '%s'.\n", value[1]);
                return nullptr;
            }
            n = uint32_t(asked);
            array = static_cast<TAR*>(Alloc(sizeof(TAR) * n, "Constructors::RuntimeAllocTARConstructor - TAR"));
            if (!array) return nullptr;
            // The remaining elements stay raw memory until the settings are complete.
            new (array) TAR(FindNamedShape(value[0], loader));
            continue;
        }
        if (values != 1) continue;
        TAR& first = array[0];
        if (strcmp(key, "SHAPENAME") == 0) continue;
        if (strcmp(key, "CLUTNAME") == 0) {
            const void* shape = FindNamedShape(value[0], loader);
            const SHAPEHEADER* palette = shape ? FindPaletteBlock(shape) : nullptr;
            SharedData* shared = first.mpShared;
            // The colors go into the number the block already has, so TARs that share the block
            // change with it. A block without a palette is left alone.
            if (palette && shared && shared->paletteNumber >= 0) {
                PALETTEENTRY entries[256];
                ReadPaletteEntries(palette, entries);
                shared->palette = SHAPE_data(palette);
                if (IDirect3DDevice8* device = GetD3DDevice())
                    device->SetPaletteEntries(UINT(shared->paletteNumber), entries);
            }
        } else if (strncmp(key, "PCEXTOBJ", 8) != 0) {
            // SetClampMode covers all three axes, so a PCEXTOBJ_SetClampU, V or W has to come
            // after it in the string to have an effect.
            if (strcmp(key, "SetClampMode") == 0) first.SetClampMode(LookUpApiName(value[0]));
            else if (strcmp(key, "SetFilterMode") == 0) first.mFilter = LookUpApiName(value[0]);
            else if (strcmp(key, "SetMIPMAPLODBias") == 0) first.mMipLODBias = strtof(value[0], nullptr);
            else if (strcmp(key, "SetMIPMAPMode") == 0) first.mMipFilter = LookUpApiName(value[0]);
        } else {
            if (strcmp(key, "PCEXTOBJ_SetStage") == 0) first.mStage = LookUpPCName(value[0]);
            else if (strcmp(key, "PCEXTOBJ_SetClampU") == 0) first.mAddressU = LookUpPCName(value[0]);
            else if (strcmp(key, "PCEXTOBJ_SetClampV") == 0) first.mAddressV = LookUpPCName(value[0]);
            else if (strcmp(key, "PCEXTOBJ_SetClampW") == 0) first.mAddressW = LookUpPCName(value[0]);
            else if (strcmp(key, "PCEXTOBJ_SetAnisotropy") == 0)
                first.mMaxAnisotropy = uint32_t(strtoul(value[0], nullptr, 10));
        }
    }
    if (!array) return nullptr;
    // Copying carries the finished settings over and adds a reference instead of a texture: a
    // count of 3 makes two copies that share the first TAR's block.
    for (uint32_t i = 1; i < n; ++i) new (&array[i]) TAR(array[0]);
    if (count) *count = n;
    // Every array made here goes with its loader, "UID" or not: nothing else
    // would ever free it.
    if (success) *success = 1;
    return array;
}

// The count must be the one the constructor gave back, because it sets both the number of
// destructor calls and the size passed to Free.
void RuntimeAllocTARDestructor(void* object, uint32_t count) {
    if (!object) return;
    auto* array = static_cast<TAR*>(object);
    for (uint32_t i = 0; i < count; ++i) array[i].~TAR();
    Free(array, sizeof(TAR) * count);
}

}  // namespace Constructors
}  // namespace ZOLT
