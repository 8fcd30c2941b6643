/*
 * Draws text through Direct3D 8 by collecting glyph quads in one batch, and converts glyph sheets
 * the device cannot texture from. The drawing code is reached through a table of callbacks:
 * creating a font prepares its texture, beginning a run sets the device state and copies the
 * font's settings, each glyph adds a quad, and ending the run draws what is pending. Batch, run
 * settings and state are shared by all fonts, so only one run can be open at a time. The batch is
 * allocated with the first font and freed with the last. Sheet conversion builds a padded copy
 * whose size is stored in front of it, so only its matching free function may release it.
 */
#include "cmn/zolt/Font.h"

#include <cstring>
#include <new>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/FontTestSeam.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/TAR.h"
#include "platform/d3d8/d3d8.h"

namespace ZOLT {
namespace {

// The field order must follow kFontFVF: position with rhw, colour, then one texture coordinate
// pair. Having rhw means the vertices are already in screen space, so no matrix moves them.
struct FontVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(FontVertex) == 28, "font vertices are 28 bytes");
constexpr DWORD kFontFVF = 0x144;  // XYZRHW | DIFFUSE | TEX1

// Four vertices a glyph, and 16-bit indices must reach the last of them.
constexpr uint32_t kMaxGlyphsPerDraw = 0x10000 / 4;
constexpr uint32_t kDefaultBatchLimit = 1024;

// The batch, shared by every font.
FontVertex* gVertices = nullptr;
uint16_t* gIndices = nullptr;
uint32_t gCapacity = 0;  // glyphs
// Counts vertices, four a glyph, while gCapacity counts glyphs and gIndexCount grows by six a
// glyph.
uint32_t gVertexCount = 0;
uint32_t gIndexCount = 0;
int gLiveFonts = 0;

GeoPrimState gFontState;
TextureStageStates gFontStages;
int gFontShapeType = 0;

// The run: the font being drawn (null when its run draws nothing) and its
// settings, copied at the start.
struct RunSettings {
    float z = 0.0f, rhw = 1.0f;
    float uOffset = 0.0f, vOffset = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    float invWidth = 1.0f, invHeight = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
};
RunSettings gRun;
FONTDATA* gRunFont = nullptr;

const uint8_t* Bytes(const FONTDATA* font) { return reinterpret_cast<const uint8_t*>(font); }

// A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32. Zero
// would pass that test, hence the first condition.
bool IsPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// The state every run draws with (the depth fields change with the font's
// depth mode).
void SetFontState(uint32_t textureOpCaps) {
    gFontState = GeoPrimState();
    gFontState.SetPrimitiveType(PT_TRIANGLELIST);
    gFontState.SetAlphaBlendMode(ABM_BLEND);
    gFontState.SetAlphaTestMethod(CMP_GREATER);
    gFontState.SetCullEnable(0);
    gFontState.SetDepthTestMethod(CMP_LEQUAL);
    gFontState.SetShading(S_GOURAUD);
    gFontState.SetTextureEnable(1);
    gFontState.SetTransparencyMethod(TM_ALPHA);

    gFontStages = TextureStageStates();
    // Modulating multiplies the sheet by the vertex colour. A device without it, or unknown
    // capabilities passed as 0, shows the sheet's own colours and ignores the font's.
    const uint32_t op = (textureOpCaps & D3DTEXOPCAPS_BIT(D3DTOP_MODULATE)) ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
    gFontStages.mStates[TextureStageStates::COLOROP][0] = op;
    gFontStages.mStates[TextureStageStates::COLORARG1][0] = D3DTA_TEXTURE;
    gFontStages.mStates[TextureStageStates::COLORARG2][0] = D3DTA_DIFFUSE;
    gFontStages.mStates[TextureStageStates::ALPHAOP][0] = op;
    gFontStages.mStates[TextureStageStates::ALPHAARG1][0] = D3DTA_TEXTURE;
    gFontStages.mStates[TextureStageStates::ALPHAARG2][0] = D3DTA_DIFFUSE;
}

// Does nothing while a batch exists, so a changed limit counts only after the last font is
// released. The limit is held between 1 and 16384 glyphs; 1024 glyphs take 4096 vertices and 6144
// indices.
void AllocateBatch() {
    if (gVertices && gIndices) return;
    uint32_t limit = kDefaultBatchLimit;
    if (const Device* device = GetDevice()) {
        const int32_t wanted = device->GetFontBatchLimit();
        limit = wanted < 1 ? 1u : uint32_t(wanted);
    }
    if (limit > kMaxGlyphsPerDraw) limit = kMaxGlyphsPerDraw;
    gVertices = static_cast<FontVertex*>(Alloc(sizeof(FontVertex) * 4 * limit, "FontVertex new[]"));
    gIndices = static_cast<uint16_t*>(Alloc(sizeof(uint16_t) * 6 * limit, "Font indices"));
    if (!gVertices || !gIndices) {
        Report(1, "ZOLT -- WARNING: no memory for the font batch of %u glyphs; text will not draw.\n", limit);
        // Both buffers or neither: one alone is given back, and BeginRun then refuses to start a
        // run.
        if (gVertices) Free(gVertices, sizeof(FontVertex) * 4 * limit);
        if (gIndices) Free(gIndices, sizeof(uint16_t) * 6 * limit);
        gVertices = nullptr;
        gIndices = nullptr;
        return;
    }
    gCapacity = limit;
    gVertexCount = gIndexCount = 0;
}

void FreeBatch() {
    // Free needs the allocated size, so gCapacity may be cleared only after both calls.
    if (gVertices) Free(gVertices, sizeof(FontVertex) * 4 * gCapacity);
    if (gIndices) Free(gIndices, sizeof(uint16_t) * 6 * gCapacity);
    gVertices = nullptr;
    gIndices = nullptr;
    gCapacity = 0;
    gVertexCount = gIndexCount = 0;
}

// The device can texture from the sheet as it is.
bool SheetUsable(const SHAPEHEADER* sheet) {
    if (SHAPE_type(sheet) & 0x80) return false;  // a packed stream
    if (!IsPowerOfTwo(SHAPE_height(sheet))) return false;
    const uint32_t format = GetShapeFormat(sheet);
    if (format == 0 || (format & 0x80000000u)) return false;
    const DeviceCapabilities* caps = GetDeviceCaps();
    // Without capabilities the sheet counts as unusable, which sends CreateFont to the conversion.
    if (!caps) return false;
    for (uint32_t available : caps->textureFormats)
        if (available != 0 && available == format) return true;
    return false;
}

TAR* MakeTAR(const SHAPEHEADER* shape) {
    void* memory = Alloc(sizeof(TAR), "ZOLT::TAR new");
    if (!memory) return nullptr;
    return new (memory) TAR(shape);
}

// Draws what the run has collected and starts the batch again.
void DrawBatch() {
    // The indices count from the start of the batch, so any base left by earlier drawing would
    // shift them.
    DeviceStateCache::SetBaseVertexIndex(0);
    if (gVertexCount != 0) {
        DeviceStateCache::SetPrimitiveType(D3DPT_TRIANGLELIST);
        DeviceStateCache::DrawIndexedPrimitiveUP(0, gVertexCount, gIndices, gVertices, gIndexCount,
                                                 sizeof(FontVertex));
    }
    gVertexCount = gIndexCount = 0;
}

// ---- The callbacks ------------------------------------------------------------------------------

void CreateFont(FONTDATA* font) {
    if (!font) return;
    // Counted before anything can fail, because ReleaseFont counts down even for a font whose
    // sheet was refused.
    ++gLiveFonts;
    font->texture = nullptr;
    font->convertedsheet = nullptr;
    // The record passed its check, which puts the sheet header inside it;
    // the pixels and attachments the texture reads are checked here.
    const auto* sheet = reinterpret_cast<const SHAPEHEADER*>(Bytes(font) + font->sheetoffset);
    // Bytes from the sheet header to the end of the record: a size of 5000 with the sheet at 1000
    // leaves 4000.
    const int32_t room = int32_t(font->size - font->sheetoffset);
    const SHAPEHEADER* used = nullptr;
    if (!SHAPE_checkchain(sheet, room)) {
        Report(1, "ZOLT -- WARNING: font %p: glyph sheet refused; its text will not draw.\n",
               static_cast<void*>(font));
    } else if (SheetUsable(sheet)) {
        used = sheet;
    } else if (SHAPEHEADER* converted = FONT_convertshapetype(sheet)) {
        font->convertedsheet = converted;
        used = converted;
    }
    if (used) {
        TAR* tar = MakeTAR(used);
        font->texture = tar;
        font->invsheetwidth = 1.0f / float(SHAPE_width(used));
        // Taken from the sheet actually used. A 100-row sheet padded to 128 rows divides by 128,
        // so row 64 maps to 0.5.
        font->invsheetheight = 1.0f / float(SHAPE_height(used));
    }
    font->z = 0.0f;
    font->rhw = 1.0f;
    font->uoffset = 0.0f;
    font->voffset = 0.0f;
    font->scalex = 1.0f;
    font->scaley = 1.0f;

    const DeviceCapabilities* caps = GetDeviceCaps();
    SetFontState(caps ? caps->caps.TextureOpCaps : 0);
    AllocateBatch();
}

int ReleaseFont(FONTDATA* font) {
    if (!font) return 0;
    // Releasing the font being drawn ends its run: later glyphs are ignored and the pending ones
    // are never drawn.
    if (gRunFont == font) gRunFont = nullptr;
    // The texture goes before the converted sheet it was made from.
    if (TAR* tar = static_cast<TAR*>(font->texture.get())) DestroyTAR(tar);
    font->texture = nullptr;
    if (gLiveFonts > 0 && --gLiveFonts == 0) FreeBatch();
    if (void* converted = font->convertedsheet.get()) FONT_freeconvertedshape(static_cast<SHAPEHEADER*>(converted));
    font->convertedsheet = nullptr;
    return 1;
}

void BeginRun(FONTDATA* font) {
    // Cleared first, so each early return leaves a run in which DrawGlyph and EndRun do nothing.
    gRunFont = nullptr;
    gVertexCount = gIndexCount = 0;
    if (!font) return;
    TAR* tar = static_cast<TAR*>(font->texture.get());
    if (!tar || !gVertices || !gIndices) return;

    DeviceStateCache::SetVertexShaderHandle(kFontFVF);
    tar->SetFilterMode(font->filter == 1 ? FM_BILINEAR : FM_POINT);
    // The depth mode rides in the run's state, so the cache sends it.
    GeoPrimState state = gFontState;
    // Mode 0 draws over everything and leaves depth alone; mode 1 tests and writes depth. Any
    // other value keeps what SetFontState chose.
    if (font->depthmode == 0) {
        state.SetZWritesEnable(0);
        state.SetDepthTestMethod(CMP_ALWAYS);
    } else if (font->depthmode == 1) {
        state.SetZWritesEnable(1);
        state.SetDepthTestMethod(CMP_LEQUAL);
    }
    state.Apply();
    DeviceStateCache::ClearPixelShader();
    TextureStageStates::Apply(&gFontStages);
    tar->Apply();
    GouraudInternal::LightingOff();
    GouraudInternal::FogOff();

    // Copied once, so changes to the font record during a run show only in the next one.
    gRun.z = font->z;
    gRun.rhw = font->rhw;
    gRun.uOffset = font->uoffset;
    gRun.vOffset = font->voffset;
    gRun.scaleX = font->scalex;
    gRun.scaleY = font->scaley;
    gRun.invWidth = font->invsheetwidth;
    gRun.invHeight = font->invsheetheight;
    gRun.colour = font->colour;
    gRunFont = font;
}

void DrawGlyph(FONTDATA*, const FONTGLYPH* glyph, float x, float y) {
    if (!gRunFont || !glyph) return;
    // A full batch goes out now; the run carries on in a fresh one.
    if (gVertexCount + 4 > gCapacity * 4) DrawBatch();

    const RunSettings& r = gRun;
    const float w = float(glyph->width), h = float(glyph->height);
    // Scaling applies to offset and size, not to the pen position: x 100, offset 2, width 8 and
    // scale 2 give 104 to 120.
    const float left = x + float(glyph->xoffset) * r.scaleX;
    const float right = x + (float(glyph->xoffset) + w) * r.scaleX;
    const float top = y + float(glyph->yoffset) * r.scaleY;
    const float bottom = y + (float(glyph->yoffset) + h) * r.scaleY;
    // Texture coordinates use the unscaled size: column 16, width 8 and a 128-wide sheet give
    // 0.125 to 0.1875.
    const float u0 = (float(glyph->sheetx) + r.uOffset) * r.invWidth;
    const float u1 = (float(glyph->sheetx) + w + r.uOffset) * r.invWidth;
    const float v0 = (float(glyph->sheety) + r.vOffset) * r.invHeight;
    const float v1 = (float(glyph->sheety) + h + r.vOffset) * r.invHeight;

    const uint32_t n = gVertexCount;
    FontVertex* v = gVertices + n;
    v[0] = {left, top, r.z, r.rhw, r.colour, u0, v0};
    v[1] = {right, top, r.z, r.rhw, r.colour, u1, v0};
    v[2] = {right, bottom, r.z, r.rhw, r.colour, u1, v1};
    v[3] = {left, bottom, r.z, r.rhw, r.colour, u0, v1};
    uint16_t* i = gIndices + gIndexCount;
    // Two triangles share the diagonal from top right to bottom left. With n = 4 the indices are
    // 4, 5, 7 and 7, 5, 6.
    i[0] = uint16_t(n);
    i[1] = uint16_t(n + 1);
    i[2] = uint16_t(n + 3);
    i[3] = uint16_t(n + 3);
    i[4] = uint16_t(n + 1);
    i[5] = uint16_t(n + 2);
    gVertexCount += 4;
    gIndexCount += 6;
}

void EndRun(FONTDATA*) {
    if (gRunFont) DrawBatch();
    gRunFont = nullptr;
}

// Filled by position, so the order must match the members of FONTRENDEROPS.
const FONTRENDEROPS kFontOps = {&DrawGlyph, &BeginRun, &EndRun, &CreateFont, &ReleaseFont};

}  // namespace

const FONTRENDEROPS* GetFontRenderOps() { return &kFontOps; }

void SetFontShapeType(int type) { gFontShapeType = type; }
int GetFontShapeType() { return gFontShapeType; }
uint32_t GetFontBatchCapacity() { return gCapacity; }
int GetLiveFontCount() { return gLiveFonts; }

// Compares sizes only; the field order of the two structs has to be kept equal by hand, since the
// batch is handed out by a cast.
static_assert(sizeof(FontTestSeam::Vertex) == sizeof(FontVertex), "the seam sees the batch as it is");
const FontTestSeam::Vertex* FontTestSeam::PendingVertices() {
    return reinterpret_cast<const FontTestSeam::Vertex*>(gVertices);
}
uint32_t FontTestSeam::PendingVertexCount() { return gVertexCount; }
const uint16_t* FontTestSeam::PendingIndices() { return gIndices; }
uint32_t FontTestSeam::PendingIndexCount() { return gIndexCount; }

}  // namespace ZOLT

// ---- Sheet conversion -------------------------------------------------------------------------

namespace {
constexpr char kConvertedTrailer[4] = {'C', 'S', 'H', 'P'};
constexpr uint32_t kSizeWordBytes = 4;
}  // namespace

SHAPEHEADER* FONT_convertshapetype(const SHAPEHEADER* shape) {
    if (!shape) return nullptr;
    int type = ZOLT::GetFontShapeType();
    // Zero means not chosen yet. The type derived from the back buffer is stored and reused for
    // later sheets, even if the back buffer format changes.
    if (type == 0) {
        const RenderContext* context = ZOLT::GetRenderContext();
        type = context ? ZOLT::GetShapeTypeForFormat(context->GetBackBufferFormat()) : 0;
        if (type <= 0) {
            ZOLT::Report(1, "ZOLT -- WARNING: FONT_convertshapetype - no shape type for the back buffer.\n");
            return nullptr;
        }
        ZOLT::SetFontShapeType(type);
    }
    // The padded copy is rows of whole pixels without attachments: indexed
    // types would lose their palette, block-compressed ones have no rows.
    if (SHAPE_typebits(type & 0x7F) <= 8) {
        ZOLT::Report(1, "ZOLT -- WARNING: FONT_convertshapetype - type $%02x is no font sheet type.\n", unsigned(type));
        return nullptr;
    }
    SHAPEHEADER* converted = SHAPE_converttype(shape, type, 1, 0, 0);
    if (!converted) {
        ZOLT::Report(1, "ZOLT -- WARNING: FONT_convertshapetype - cannot convert type $%02x to $%02x.\n",
                     unsigned(SHAPE_type(shape)), unsigned(type));
        return nullptr;
    }
    const int width = SHAPE_width(converted);
    const int height = SHAPE_height(converted);
    // Doubles up to the first power of two that fits: 100 rows become 128, and 128 stays.
    int paddedHeight = 1;
    while (paddedHeight < height) paddedHeight *= 2;
    // Rows as the converted type lays them out (not the screen's depth, which
    // may differ from the configured type's).
    const int32_t rowBytes = SHAPE_pitch(converted);
    // Computed in 64 bits so that a large product cannot wrap before the limit test below.
    const uint64_t pixelBytes = uint64_t(rowBytes) * uint64_t(paddedHeight);
    const uint64_t total = kSizeWordBytes + sizeof(SHAPEHEADER) + pixelBytes + sizeof kConvertedTrailer;
    if (width <= 0 || height <= 0 || rowBytes <= 0 || paddedHeight > 0x4000 || total > 0x7FFFFFFFu) {
        ZOLT::Report(1, "ZOLT -- WARNING: FONT_convertshapetype - a %d x %d sheet is too large.\n", width, height);
        SHAPE_free(converted);
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(ZOLT::Alloc(size_t(total), "FONT_convertshapetype - Shape"));
    if (!block) {
        SHAPE_free(converted);
        return nullptr;
    }
    const uint32_t size = uint32_t(total);
    // The block starts with its own size, then header, pixels and trailer. The caller gets the
    // address of the header, four bytes in.
    std::memcpy(block, &size, sizeof size);
    SHAPEHEADER header = {};
    header.type = uint8_t(SHAPE_type(converted) & 0x7F);
    header.width = int16_t(width);
    header.height = int16_t(paddedHeight);
    header.xcentre = converted->xcentre;
    header.ycentre = converted->ycentre;
    // One level, pixels right after the header.
    header.flags = SHAPE_flags(converted) & ~((0xFu << SHAPEF_MIPSHIFT) | SHAPEF_ELSEWHERE | SHAPEF_SWIZZLED);
    uint8_t* out = block + kSizeWordBytes;
    std::memcpy(out, &header, sizeof header);
    uint8_t* pixels = out + sizeof header;
    // With 512-byte rows, 100 of 128, 51200 bytes are copied and the remaining 14336 are zeroed.
    const size_t usedBytes = size_t(rowBytes) * size_t(height);
    std::memcpy(pixels, SHAPE_data(converted), usedBytes);
    std::memset(pixels + usedBytes, 0, size_t(pixelBytes) - usedBytes);
    std::memcpy(pixels + pixelBytes, kConvertedTrailer, sizeof kConvertedTrailer);
    SHAPE_free(converted);
    return reinterpret_cast<SHAPEHEADER*>(out);
}

void FONT_freeconvertedshape(SHAPEHEADER* shape) {
    if (!shape) return;
    // Accepts only pointers from FONT_convertshapetype, since it steps back to the size word to
    // learn what to free.
    uint8_t* block = reinterpret_cast<uint8_t*>(shape) - kSizeWordBytes;
    uint32_t size;
    std::memcpy(&size, block, sizeof size);
    ZOLT::Free(block, size);
}
