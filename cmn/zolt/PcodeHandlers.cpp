// The p-code instruction handlers. Each reads its operands at gPcode.ip and
// its data from the current parameter (or one named by an operand); the
// program passed the check at construction, so operands are in range here.
// Device state goes through the caches.
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/Caps.h"
#include "cmn/zolt/ETTObject.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/cpu.h"
#include "platform/d3d8/d3d8.h"

using namespace ZOLT::Pcode;
using ZOLT::BufferManager;
using ZOLT::DeviceStateCache;
using ZOLT::GeoPrimParam;
using ZOLT::IndexBuffer;
using ZOLT::StreamTableEntry;
using ZOLT::VertexBuffer;

namespace ZOLTInternal {

PcodeContext gPcode;
// Aligned because SkinVertices reads the rows with aligned loads.
alignas(16) ZOLT::Matrix4 gPalette[kPaletteSize];
alignas(16) ZOLT::Matrix4 gScratchMatrix;
// Outlives the draw: CopyState falls back on the last copy when its parameter has no data.
ZOLT::GeoPrimState gCopiedState;
ZOLT::GeoPrimState gDefaultState;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// What the handlers last sent beyond the shared handler cache.
struct Sent {
    // Nothing sent yet: NaN equals no range, where -1 was a real one (a fog
    // starting 1 unit away) and was then never sent.
    float fogStart = std::numeric_limits<float>::quiet_NaN();
    float fogEnd = std::numeric_limits<float>::quiet_NaN();
    uint32_t ambient = 0;
    // A flag of its own, since a packed colour can take any 32-bit value and none is free to mean
    // unsent.
    bool ambientKnown = false;
    // Inputs of the last post-projection fog range.
    float projection[4] = {};
    float contextStart = 0.0f, contextEnd = 0.0f;
    bool projectedKnown = false;
};
Sent gSent;

IDirect3DDevice8* Device() { return ZOLT::GetD3DDevice(); }

inline const uint32_t* Ip() { return gPcode.ip; }
inline GeoPrimParam& Current() { return *gPcode.param; }
inline GeoPrimParam& Param(uint32_t index) { return gPcode.paramBase[index]; }

inline ZOLT::GeoPrimState* State() { return gPcode.state; }

void SetCachedRenderState(uint32_t* cache, D3DRENDERSTATETYPE state, uint32_t value) {
    if (*cache == value) return;
    *cache = value;
    if (IDirect3DDevice8* d = Device()) d->SetRenderState(state, value);
}

// Direct3D takes float states as raw bits, so 1.0f goes out as 0x3F800000. The starting NaN
// compares unequal even to itself, which lets the first value through.
void SetFloatState(float* cache, D3DRENDERSTATETYPE state, float value) {
    if (*cache == value) return;
    *cache = value;
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    if (IDirect3DDevice8* d = Device()) d->SetRenderState(state, bits);
}

// ---- Draws ----------------------------------------------------------------------------
uint32_t PrimitivesFrom(uint32_t count) {
    // Twelve vertices give 12 points, 6 lines, 11 lines of a strip, 4 triangles of a list or 10 of
    // a strip or fan. The guards keep short counts at 0, where the unsigned subtraction would
    // wrap.
    switch (DeviceStateCache::GetPrimitiveType()) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count / 2;
    case D3DPT_LINESTRIP: return count >= 1 ? count - 1 : 0;
    case D3DPT_TRIANGLELIST: return count / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count >= 2 ? count - 2 : 0;
    default: return 0;
    }
}

enum class DrawKind { Plain, Indexed, Counted, IndexedCounted };

void DrawOnce(DrawKind kind) {
    const ZOLT::DrawRecord& r = gPcode.draw;
    switch (kind) {
    case DrawKind::Plain: DeviceStateCache::DrawPrimitive(0, r.mPrimitiveCount); break;
    case DrawKind::Counted: DeviceStateCache::DrawPrimitive(0, PrimitivesFrom(r.mVertexCount)); break;
    case DrawKind::Indexed:
    case DrawKind::IndexedCounted:
        // Direct3D 8 takes the base vertex together with the index buffer, so it is set before the
        // indices are committed. It is 0 unless SkinStream moved it.
        DeviceStateCache::SetBaseVertexIndex(gPcode.baseVertex);
        DeviceStateCache::CommitIndices();
        DeviceStateCache::DrawIndexedPrimitive(
            0, r.mIndexCount, 0, kind == DrawKind::Indexed ? r.mPrimitiveCount : PrimitivesFrom(r.mIndexCount));
        break;
    }
}

// Runs the effect's passes for a draw without nested instructions. Pass receives the state block
// before Apply and the draw, so a change it makes there is part of what is applied. The state
// pointer can be fetched once, as no handler runs between the passes.
void PassLoop(DrawKind kind) {
    ZOLT::ETTObject* effect = gPcode.effect;
    ZOLT::GeoPrimState* state = State();
    uint32_t passes = 0;
    effect->Begin(&passes, state);
    for (uint32_t pass = 0; pass < passes; ++pass) {
        effect->Pass(pass, state);
        state->Apply();
        DrawOnce(kind);
    }
    effect->End();
}

// Like PassLoop, but the block's nested instructions run after Begin and before the first pass,
// once however many passes follow; with no passes they do not run at all.
void Block(DrawKind kind) {
    uint32_t* const saved = gPcode.ip;
    ZOLT::ETTObject* effect = gPcode.effect;
    ZOLT::GeoPrimState* state = nullptr;
    uint32_t passes = 0;
    effect->Begin(&passes, State());
    for (uint32_t pass = 0; pass < passes; ++pass) {
        if (pass == 0) {
            // Nested instructions run once, before the first pass.
            for (uint32_t* at = saved + 1; *at != 0 && OpcodeOf(*at) != END_NESTED;) {
                const uint32_t word = *at;
                gPcode.ip = at;
                gPcodeHandlers[OpcodeOf(word)]();
                at += LengthOf(word);
            }
        }
        // Read again because a nested SetState or CopyState may have switched the state block.
        state = State();
        effect->Pass(pass, state);
        state->Apply();
        DrawOnce(kind);
    }
    effect->End();
    gPcode.ip = saved;
}

void Nop() {}
void Draw() { PassLoop(DrawKind::Plain); }
void DrawIndexed() { PassLoop(DrawKind::Indexed); }
void DrawCounted() { PassLoop(DrawKind::Counted); }
void DrawIndexedCounted() { PassLoop(DrawKind::IndexedCounted); }
void DrawBlock() { Block(DrawKind::Plain); }
void DrawIndexedBlock() { Block(DrawKind::Indexed); }
void DrawCountedBlock() { Block(DrawKind::Counted); }
void DrawIndexedCountedBlock() { Block(DrawKind::IndexedCounted); }

// ---- Constants and matrices ---------------------------------------------------------------
void SetVertexShaderConstants() {
    const uint32_t* in = Ip();
    // The operand counts floats and the device counts registers of 4: 16 floats set 4 registers,
    // and a remainder is dropped. A parameter without data leaves the registers as they were.
    if (const void* data = Current().mpData) DeviceStateCache::SetVertexShaderConstant(in[1], data, in[2] / 4);
}

void SetPixelShaderConstants() {
    const uint32_t* in = Ip();
    if (const void* data = Current().mpData) DeviceStateCache::SetPixelShaderConstant(in[1], data, in[2] / 4);
}

// Writes the transpose into gScratchMatrix, so a register uploaded from it holds a column of the
// source: elements 12 to 14 land at 3, 7 and 11. The result lasts until the next transpose. False
// means there was no matrix, and the callers then upload nothing.
bool TransposeCurrent() {
    const auto* m = static_cast<const float*>(Current().mpData.get());
    if (!m) return false;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) gScratchMatrix.m[c * 4 + r] = m[r * 4 + c];
    return true;
}

void SetVertexShaderMatrix() {
    if (TransposeCurrent()) DeviceStateCache::SetVertexShaderConstant(Ip()[1], gScratchMatrix.m, 4);
}

void SetPixelShaderMatrix() {
    if (TransposeCurrent()) DeviceStateCache::SetPixelShaderConstant(Ip()[1], gScratchMatrix.m, 4);
}

// ---- Streams ---------------------------------------------------------------------------------
int32_t VariantFor(int32_t copies) {
    // A variant outside the stored copies falls back to copy 0: with 3 copies, 2 stays 2 while 3
    // and -1 become 0.
    const int32_t v = gPcode.variant;
    return copies < 1 || v < 0 || v >= copies ? 0 : v;
}

// Binds the buffer of the current variant and copies no vertices; changed vertices are uploaded by
// UpdateProgramStreams.
void SetStreamFromTable() {
    const uint32_t* in = Ip();
    const auto* table = FromAddr32<const StreamTableEntry>(in[4]);
    if (!table) return;
    const StreamTableEntry& entry = table[VariantFor(static_cast<int32_t>(in[8]))];
    DeviceStateCache::SetStreamSource(in[1], FromAddr32<VertexBuffer>(entry.mBuffer));
}

// Keeps a buffer in the instruction's own words, the address in word 4 and the capacity in
// vertices in word 5, and refills it from the parameter. It is made for four times the vertices
// asked: 100 vertices make room for 400, and 401 then force a new buffer.
void DynamicStream(const GeoPrimParam& param) {
    auto* in = gPcode.ip;
    const uint32_t stride = in[2];
    const uint32_t n = param.mCount;
    // Done in 64 bits, so the 32-bit size passed to CreateVertexBuffer below cannot overflow. An
    // oversized count leaves the previous stream bound.
    if (uint64_t(n) * stride * 4 > 0x7FFFFFFFu) return;
    if (in[4] == kNone || in[5] < n) {
        VertexBuffer* old = in[4] == kNone ? nullptr : FromAddr32<VertexBuffer>(in[4]);
        if (old) BufferManager::DestroyVertexBuffer(&old, in[1]);
        VertexBuffer* buffer =
            BufferManager::CreateVertexBuffer(n * stride * 4, stride, 0x208, in[3], gPcode.processingMode);
        in[4] = buffer ? ToAddr32(buffer) : kNone;
        in[5] = buffer ? 4 * n : 0;
        if (!buffer) return;
    }
    auto* buffer = FromAddr32<VertexBuffer>(in[4]);
    if (!gPcode.draw.mStatic && param.mpData && n) {
        uint8_t* data = nullptr;
        if (SUCCEEDED(buffer->Lock(0, n * stride, &data, D3DLOCK_DISCARD)) && data) {
            std::memcpy(data, param.mpData.get(), size_t(n) * stride);
            buffer->Unlock();
        }
    }
    DeviceStateCache::SetStreamSource(in[1], buffer);
}

void SetDynamicStream() { DynamicStream(Current()); }
void SetDynamicStreamByIndex() { DynamicStream(Param(Ip()[10])); }

void SetIndexBuffer() {
    const uint32_t word = Ip()[3];
    DeviceStateCache::SetIndices(word == kNone ? nullptr : FromAddr32<IndexBuffer>(word));
}

// The index counterpart of DynamicStream. Capacity is asked from the buffer in bytes instead of
// kept in a word: 300 indices of 2 bytes need 600 bytes and get a 2400-byte buffer.
void SetDynamicIndices() {
    auto* in = gPcode.ip;
    const GeoPrimParam& param = Current();
    const uint64_t bytes64 = uint64_t(in[1]) * param.mCount;
    if (bytes64 * 4 > 0x7FFFFFFFu) return;
    const uint32_t bytes = static_cast<uint32_t>(bytes64);
    IndexBuffer* buffer = in[2] == kNone ? nullptr : FromAddr32<IndexBuffer>(in[2]);
    if (!buffer || buffer->GetLength() < bytes) {
        if (buffer) BufferManager::DestroyIndexBuffer(&buffer);
        buffer = BufferManager::CreateIndexBuffer(4 * bytes, gPcode.processingMode, 0x208);
        in[2] = buffer ? ToAddr32(buffer) : kNone;
        if (!buffer) return;
    }
    if (!gPcode.draw.mStatic && param.mpData && bytes) {
        uint8_t* data = nullptr;
        if (SUCCEEDED(buffer->Lock(0, bytes, &data, D3DLOCK_DISCARD)) && data) {
            std::memcpy(data, param.mpData.get(), bytes);
            buffer->Unlock();
        }
    }
    DeviceStateCache::SetIndices(buffer);
}

// ---- Textures and states ---------------------------------------------------------------------
void SetTextureSlot() {
    const uint32_t* in = Ip();
    // The parameter points at attributes in[2] bytes apart, picked by variant. The slot keeps a
    // bare pointer, so an attribute that goes away must be dropped through ForgetTextureSlots.
    auto* data = static_cast<uint8_t*>(Current().mpData.get());
    gPcode.textures[in[1]] =
        data ? reinterpret_cast<ZOLT::TAR*>(data + size_t(in[2]) * static_cast<uint32_t>(gPcode.variant)) : nullptr;
}

void SetState() {
    if (auto* state = static_cast<ZOLT::GeoPrimState*>(Current().mpData.get())) gPcode.state = state;
}

// Switches to a private copy, so what happens to the current state during the passes does not
// touch the primitive's block.
void CopyState() {
    if (const auto* state = static_cast<const ZOLT::GeoPrimState*>(Current().mpData.get())) gCopiedState = *state;
    gPcode.state = &gCopiedState;
}

void SetTextureFactor() {
    const auto* c = static_cast<const float*>(Param(Ip()[1]).mpData.get());
    if (!c) return;
    // Channels are cut, not rounded: colour 1, 0.5, 0 with alpha 1 packs to 0xFFFF7F00, as 127.5
    // becomes 127.
    auto channel = [](float v) -> uint32_t { return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFF; };
    DeviceStateCache::SetTextureFactor(channel(c[3]) << 24 | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]));
}

// ---- Transforms ---------------------------------------------------------------------------------
void Transform(D3DTRANSFORMSTATETYPE which) {
    const auto* m = static_cast<const D3DMATRIX*>(Param(Ip()[1]).mpData.get());
    IDirect3DDevice8* d = Device();
    if (m && d) d->SetTransform(which, m);
}

void SetWorldTransform() {
    Transform(D3DTS_WORLD);
    GetHandlerStateCache().viewProjectionIdentity = 0;
}
void SetViewTransform() {
    Transform(D3DTS_VIEW);
    // The device's view matrix may no longer be identity, so SetWorldViewProjection has to send
    // its pair again.
    GetHandlerStateCache().viewProjectionIdentity = 0;
}
void SetProjectionTransform() {
    Transform(D3DTS_PROJECTION);
    GetHandlerStateCache().viewProjectionIdentity = 0;
}
void SetTextureTransform() {
    // The stage is the distance from TEXTURE_TRANSFORM_0, so the opcode 2 above it sets
    // D3DTS_TEXTURE0 + 2. Both runs must stay consecutive.
    Transform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + (OpcodeOf(*Ip()) - TEXTURE_TRANSFORM_0)));
}
// The combined matrix goes into the world slot, so view and projection must be identity for the
// device's product to come out right. The flag avoids sending both again for consecutive draws;
// code that sets either transform has to clear it.
void SetWorldViewProjection() {
    Transform(D3DTS_WORLD);
    if (GetHandlerStateCache().viewProjectionIdentity) return;
    if (IDirect3DDevice8* d = Device()) {
        D3DMATRIX identity = {};
        for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
        d->SetTransform(D3DTS_PROJECTION, &identity);
        d->SetTransform(D3DTS_VIEW, &identity);
    }
    GetHandlerStateCache().viewProjectionIdentity = 1;
}

// ---- Lighting -------------------------------------------------------------------------------------
void SetLighting() {
    const uint32_t* in = Ip();
    const uint32_t on = in[2] != 0 ? 1u : 0u;
    SetCachedRenderState(&GetHandlerStateCache().lighting, D3DRS_LIGHTING, on);
    if (!on) return;
    // The block has 28 floats: the directions of three lights as rows of x, y and z, three RGBA
    // colours from 12, and the ambient colour from 24.
    const auto* L = static_cast<const float*>(Param(in[1]).mpData.get());
    IDirect3DDevice8* d = Device();
    const ZOLT::DeviceCapabilities* caps = ZOLT::GetDeviceCaps();
    if (!L || !d || !caps) return;
    const float* ambient = L + 24;
    const uint32_t lights = caps->caps.MaxActiveLights;
    if (lights == 0) {
        auto channel = [](float v) -> uint32_t {
            const long c = std::lround(v * 255.0f);
            return static_cast<uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c);
        };
        const uint32_t argb =
            channel(ambient[3]) << 24 | channel(ambient[0]) << 16 | channel(ambient[1]) << 8 | channel(ambient[2]);
        if (!gSent.ambientKnown || gSent.ambient != argb) {
            gSent.ambient = argb;
            gSent.ambientKnown = true;
            d->SetRenderState(D3DRS_AMBIENT, argb);
        }
        return;
    }
    const uint32_t count = lights < 3 ? lights : 3;
    for (uint32_t i = 0; i < count; ++i) {
        D3DLIGHT8 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        const float* colour = L + 12 + 4 * i;
        light.Diffuse = {colour[0], colour[1], colour[2], colour[3]};
        light.Ambient = {ambient[0], ambient[1], ambient[2], ambient[3]};
        // Direct3D wants the way the light travels; the block stores the opposite vector, so it is
        // negated. Light 1 takes elements 1, 5 and 9.
        light.Direction = {-L[i], -L[4 + i], -L[8 + i]};
        d->SetLight(i, &light);
    }
}

// ---- Technique header and fog -----------------------------------------------------------------------
// Eye distance d along the view axis in post-projection depth (z / w).
float ProjectedDepth(const float* p, float distance) {
    // With p of -1, -1, -1, 0, a distance of 10 gives z 9, w 10 and a depth of 0.9. A w of 0
    // yields 0 in place of a division by zero.
    const float z = -distance * p[0] + p[1];
    const float w = -distance * p[2] + p[3];
    return w != 0.0f ? z / w : 0.0f;
}

void PostProjectionFog(const RenderContext* context) {
    // Fog start and end are the context's eye distances, each projected on
    // its own (a single point at the near plane would make them equal).
    const float* m = ZOLT::ViewPort::gpProjectionMatrix.m;
    // What eye z and the constant 1 contribute to projected z and w. The x and y elements are left
    // out, as the points lie on the view axis.
    const float p[4] = {m[10], m[14], m[11], m[15]};
    const float start = context->GetFogStart();
    const float end = context->GetFogEnd();
    if (gSent.projectedKnown && std::memcmp(p, gSent.projection, sizeof p) == 0 && gSent.contextStart == start &&
        gSent.contextEnd == end)
        return;
    std::memcpy(gSent.projection, p, sizeof p);
    gSent.contextStart = start;
    gSent.contextEnd = end;
    gSent.projectedKnown = true;
    SetFloatState(&gSent.fogStart, D3DRS_FOGSTART, ProjectedDepth(p, start));
    SetFloatState(&gSent.fogEnd, D3DRS_FOGEND, ProjectedDepth(p, end));
}

// Begins a program by putting back what an earlier one may have changed: lighting off, base vertex
// 0, and the processing mode that later buffer creation reads. It then matches the fog to the
// mode, in device states for fixed function and in shader constants otherwise.
void TechniqueHeader() {
    HandlerStateCache& cache = GetHandlerStateCache();
    SetCachedRenderState(&cache.lighting, D3DRS_LIGHTING, 0);
    const int32_t mode = static_cast<int32_t>(Ip()[1]);
    gPcode.processingMode = mode;
    // A skinned stream in an earlier program may have left an offset that would shift this
    // program's indexed draws.
    gPcode.baseVertex = 0;
    RenderContext* context = ZOLT::GetRenderContext();
    if (!context) return;
    const bool software = (ZOLT::ProcessingUsage(0, mode) & D3DUSAGE_SOFTWAREPROCESSING) != 0;
    context->SetSoftwareVertexProcessing(software);
    const uint32_t fog = context->GetFogEnable() ? 1u : 0u;
    SetCachedRenderState(&cache.fogEnable, D3DRS_FOGENABLE, fog);
    if (!fog) return;
    if (mode == ZOLT::PROCESSING_FIXED_FUNCTION) {
        SetCachedRenderState(&cache.fogVertexMode, D3DRS_FOGVERTEXMODE, context->GetFogVertexMode());
        SetCachedRenderState(&cache.fogTableMode, D3DRS_FOGTABLEMODE, context->GetFogTableMode());
        const ZOLT::DeviceCapabilities* caps = ZOLT::GetDeviceCaps();
        const bool wFog = caps && (caps->caps.RasterCaps & D3DPRASTERCAPS_WFOG) != 0;
        if (!software && wFog) {
            SetFloatState(&gSent.fogStart, D3DRS_FOGSTART, -context->GetFogStart());
            SetFloatState(&gSent.fogEnd, D3DRS_FOGEND, -context->GetFogEnd());
            // This branch has overwritten fog start and end. Without this line, PostProjectionFog
            // could find its inputs unchanged, return early and leave these values in force.
            gSent.projectedKnown = false;
        } else {
            PostProjectionFog(context);
        }
    } else {
        float* f = ZOLT::RenderMethodConstants::gFogParameters;
        const float start = context->GetFogStart();
        const float end = context->GetFogEnd();
        const float range = end - start;
        // The two terms form the linear factor (end - d) / (end - start): for 10 to 110 they are
        // -0.01 and 1.1, so d = 60 gives 0.5. Equal start and end would divide by zero, so the old
        // terms stay.
        if (range != 0.0f) {
            f[0] = -1.0f / range;
            f[1] = end / range;
        }
        const uint32_t vertexMode = context->GetFogVertexMode();
        if (vertexMode == 1) f[3] = context->GetFogDensity() * 1.442695f;
        if (vertexMode == 2) f[3] = context->GetFogDensity() * 1.2011224f;
        SetCachedRenderState(&cache.fogVertexMode, D3DRS_FOGVERTEXMODE, 0);
        SetCachedRenderState(&cache.fogTableMode, D3DRS_FOGTABLEMODE, 0);
    }
}

// ---- Skinning ----------------------------------------------------------------------------------------
void SetBlendTable() {
    // Records the table for the blend opcodes and sends nothing, so it must run before them. The
    // pointer is kept, not the data, which has to stay valid until they have run.
    const uint32_t* in = Ip();
    gPcode.blendTable = static_cast<const float*>(Current().mpData.get());
    gPcode.blendCount = gPcode.blendTable ? Current().mCount : 0;
    gPcode.blend3 = in[1];
    gPcode.blend2 = in[2];
    gPcode.blend1 = in[3];
}

// Blends the palette from the current parameter's matrices; returns the
// number of palette entries for the registers available.
uint32_t BlendPalette() {
    const auto* matrices = static_cast<const float*>(Current().mpData.get());
    const uint32_t matrixCount = matrices ? Current().mCount : 0;
    const float* table = gPcode.blendTable;
    const uint32_t entries = gPcode.blendCount < kPaletteSize ? gPcode.blendCount : kPaletteSize;
    uint32_t e = 0;
    auto weightOf = [&](uint32_t entry, int w, uint32_t* index) {
        // An entry is four floats, and the low byte of a weight's bits doubles as the matrix
        // index: 0x3F000005 is matrix 5 at a weight of about 0.5. The byte stays in the weight,
        // where it changes the value by a tiny fraction.
        float weight = table[entry * 4 + w];
        uint32_t bits;
        std::memcpy(&bits, &weight, 4);
        *index = bits & 0xFF;
        return weight;
    };
    auto blend = [&](uint32_t entry, int terms) {
        float* out = gPalette[entry].m;
        for (int i = 0; i < 16; ++i) out[i] = 0.0f;
        for (int t = 0; t < terms; ++t) {
            uint32_t index;
            const float weight = weightOf(entry, t, &index);
            if (index >= matrixCount) continue;  // the matrix array is shorter than the table says
            const float* m = matrices + index * 16;
            // A single matrix is taken at full weight; its weight word serves for the index alone.
            for (int i = 0; i < 16; ++i) out[i] += terms == 1 ? m[i] : weight * m[i];
        }
    };
    if (table && matrices) {
        // Entries come in the order of three, two and one matrices. Counts of 2, 1 and 4 fill
        // entries 0 to 1, 2, and 3 to 6.
        for (uint32_t i = 0; i < gPcode.blend3 && e < entries; ++i) blend(e++, 3);
        for (uint32_t i = 0; i < gPcode.blend2 && e < entries; ++i) blend(e++, 2);
        for (uint32_t i = 0; i < gPcode.blend1 && e < entries; ++i) blend(e++, 1);
    }
    // Word 2 counts registers and a matrix takes 4, so 96 allows 24 matrices and a table of 30 is
    // cut to 24.
    const uint32_t available = Ip()[2] / 4;
    return gPcode.blendCount < available ? gPcode.blendCount : available;
}

void BlendMatricesToShader() {
    uint32_t m = BlendPalette();
    if (m > kPaletteSize) m = kPaletteSize;
    if (m) DeviceStateCache::SetVertexShaderConstant(Ip()[1], gPalette, 4 * m);
}

// Leaves the palette transposed for SkinVertices and uploads nothing; a SkinStream that uses it
// has to come later in the program.
void BlendMatricesToPalette() {
    uint32_t m = BlendPalette();
    if (m > kPaletteSize) m = kPaletteSize;
    for (uint32_t e = 0; e < m; ++e) {
        float* p = gPalette[e].m;
        // Starting at r + 1 visits each pair once; visiting both halves would swap the pairs back.
        for (int r = 0; r < 4; ++r)
            for (int c = r + 1; c < 4; ++c) {
                const float t = p[r * 4 + c];
                p[r * 4 + c] = p[c * 4 + r];
                p[c * 4 + r] = t;
            }
    }
}

// The first three lanes of v, and nothing past them.
inline void StoreXyz(uint8_t* to, __m128 v) {
    // Eight bytes and then four, so the word after a position in the output vertex is left as it
    // is.
    _mm_storel_pi(reinterpret_cast<__m64*>(to), v);
    _mm_store_ss(reinterpret_cast<float*>(to + 8), _mm_movehl_ps(v, v));
}

// (x, y, z, 1) x P for each record: the matrices come in the skinning layout
// (the vertex shaders' transposed form), which the blend transposed back.
// Each lane adds its products in the order x, y, z, w as the scalar sum
// does, so the vertices come out bit for bit the same, four lanes at once
// and without a trip through memory between the sum and the store.
template <bool kNormals>
void SkinVertices(const uint8_t* at, uint8_t* out, uint32_t count, uint32_t stride) {
    // The record sizes FillDuplicateCoordinates writes: position and index word, and with normals
    // another 16 bytes.
    constexpr size_t kRecord = kNormals ? 32 : 16;
    for (uint32_t v = 0; v < count; ++v, at += kRecord, out += stride) {
        uint32_t index;
        std::memcpy(&index, at + 12, 4);
        const float* P = gPalette[index % kPaletteSize].m;
        const __m128 row0 = _mm_load_ps(P), row1 = _mm_load_ps(P + 4), row2 = _mm_load_ps(P + 8);
        // The fourth lane picks up the index word, which the three shuffles below leave out.
        const __m128 p = _mm_loadu_ps(reinterpret_cast<const float*>(at));
        const __m128 x = _mm_shuffle_ps(p, p, 0x00), y = _mm_shuffle_ps(p, p, 0x55), z = _mm_shuffle_ps(p, p, 0xAA);
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, row0), _mm_mul_ps(y, row1)), _mm_mul_ps(z, row2));
        StoreXyz(out, _mm_add_ps(sum, _mm_load_ps(P + 12)));
        // Normals skip the translation row and are not brought back to unit length.
        if (kNormals) {
            const __m128 n = _mm_loadu_ps(reinterpret_cast<const float*>(at + 16));
            const __m128 nx = _mm_shuffle_ps(n, n, 0x00), ny = _mm_shuffle_ps(n, n, 0x55), nz = _mm_shuffle_ps(n, n, 0xAA);
            StoreXyz(out + 16, _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, row0), _mm_mul_ps(ny, row1)), _mm_mul_ps(nz, row2)));
        }
    }
}

// Skins the current variant on the CPU: LockRegion gives the place for the output,
// FillDuplicateCoordinates has built the input records, and gPalette holds the matrices an earlier
// instruction blended.
void SkinStream() {
    const uint32_t* in = Ip();
    auto* buffer = FromAddr32<ZOLT::SkinnedVertexBuffer>(in[4]);
    const auto* records = FromAddr32<const uint8_t>(in[10]);
    if (!buffer || in[4] == kNone || !records || in[10] == kNone) return;
    const int32_t copies = static_cast<int32_t>(in[8]);
    const int32_t variant = VariantFor(copies);
    const uint32_t stride = in[2];
    const uint32_t vertices = in[7];
    const auto* source = FromAddr32<const uint8_t>(in[6]);
    const uint8_t* fill = copies < 0 ? source : source + size_t(vertices) * variant * stride;
    uint8_t* out = nullptr;
    const int32_t first = buffer->LockRegion(&out, fill, variant);
    if (first < 0 || !out) return;
    // The region can begin at different vertices in the buffer, and the base vertex lets the same
    // indices address it.
    gPcode.baseVertex = static_cast<uint32_t>(first);
    const bool normals = (in[3] & 0x10) != 0;
    const size_t record = normals ? 32 : 16;
    const uint8_t* at = records + record * vertices * static_cast<uint32_t>(copies < 1 ? 0 : variant);
    if (normals)
        SkinVertices<true>(at, out, vertices, stride);
    else
        SkinVertices<false>(at, out, vertices, stride);
    buffer->Unlock();
    DeviceStateCache::SetStreamSource(in[1], buffer);
}

void EndNested() {}

// Pairs opcodes with handlers at compile time. The numbers must agree with the rules in
// PcodeCheck.cpp, because a handler reads operands that the rule of its number has to cover.
struct HandlerTable {
    PcodeHandler h[ZOLT::Pcode::kOpcodeCount];
    constexpr HandlerTable() : h() {
        for (auto& entry : h) entry = &Nop;
        h[2] = h[30] = h[31] = h[46] = &SetVertexShaderConstants;
        h[4] = &SetStreamFromTable;
        h[5] = &SetDynamicStream;
        h[7] = &SetIndexBuffer;
        h[8] = &SetDynamicIndices;
        h[9] = h[32] = &SetTextureSlot;
        h[10] = &SetState;
        h[12] = h[35] = &SetVertexShaderMatrix;
        h[16] = &Draw;
        h[17] = h[18] = &DrawIndexed;
        h[19] = h[20] = h[21] = h[37] = h[38] = h[39] = &BlendMatricesToShader;
        h[22] = h[23] = h[24] = h[40] = h[41] = h[42] = &BlendMatricesToPalette;
        h[28] = &SetBlendTable;
        h[33] = &CopyState;
        h[47] = &DrawCounted;
        h[48] = h[49] = &DrawIndexedCounted;
        h[50] = &SetLighting;
        h[51] = &SetWorldTransform;
        h[52] = &SetViewTransform;
        for (uint32_t op = 53; op <= 60; ++op) h[op] = &SetTextureTransform;
        h[61] = &SetProjectionTransform;
        h[62] = &SetWorldViewProjection;
        h[64] = &DrawBlock;
        h[65] = &DrawIndexedBlock;
        h[66] = &DrawCountedBlock;
        h[67] = &DrawIndexedCountedBlock;
        h[68] = &EndNested;
        h[69] = &TechniqueHeader;
        h[70] = h[71] = &SetPixelShaderMatrix;
        h[72] = h[73] = &SetPixelShaderConstants;
        h[75] = &SkinStream;
        h[76] = &SetDynamicStreamByIndex;
        h[77] = &SetTextureFactor;
    }
};
constexpr HandlerTable kHandlers;

}  // namespace

const PcodeHandler* const gPcodeHandlers = kHandlers.h;

// Flattens the source vertices of all copies into the records SkinVertices reads. The records need
// room for 16 bytes a vertex, or 32 with normals, times the number of copies.
void FillDuplicateCoordinates(const uint32_t* in, uint8_t* records) {
    const bool normals = (in[3] & 0x10) != 0;
    const uint32_t stride = in[2];
    const uint32_t vertices = in[7];
    const int32_t copies = static_cast<int32_t>(in[8]);
    const uint32_t n = copies < 1 ? 1u : static_cast<uint32_t>(copies);
    const auto* source = FromAddr32<const uint8_t>(in[6]);
    if (!source || !records) return;
    for (uint32_t v = 0; v < vertices * n; ++v, source += stride) {
        uint32_t r[8] = {};
        std::memcpy(r, source, 12);
        // The blend word's low byte names the vertex's matrix (checked against
        // the palette when the method was made).
        std::memcpy(&r[3], source + 12, 4);
        r[3] = (r[3] & 0xFF) % kPaletteSize;
        if (normals) std::memcpy(&r[4], source + 16, 12);
        std::memcpy(records, r, normals ? 32 : 16);
        records += normals ? 32 : 16;
    }
}

void UpdateProgramStreams(uint32_t* program, GeoPrimParam* params, uint32_t parameterCount) {
    // Refreshes the current variant's vertices when its change flag is set. The flags of other
    // variants are left alone until those become current.
    auto upload = [](uint32_t* in, const uint8_t* data) {
        auto* table = FromAddr32<StreamTableEntry>(in[4]);
        if (!table || !data) return;
        const int32_t copies = static_cast<int32_t>(in[8]);
        const uint32_t n = copies < 1 ? 1u : static_cast<uint32_t>(copies);
        const int32_t variant = VariantFor(copies);
        const StreamTableEntry& entry = table[variant];
        auto* buffer = FromAddr32<VertexBuffer>(entry.mBuffer);
        if (!buffer) return;
        const uint32_t bytes = in[7] * in[2];
        // The flags follow the last copy and are cleared in place, hence the cast: 2 copies of
        // 2400 bytes put the flag of variant 1 at offset 4804.
        auto* flags = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(data) + size_t(bytes) * n);
        uint32_t& flag = flags[copies < 1 ? 0 : variant];
        if (!(flag & 1)) return;
        uint8_t* out = nullptr;
        if (SUCCEEDED(buffer->Lock(entry.mFirstVertex * in[2], bytes, &out, 0)) && out) {
            std::memcpy(out, data + size_t(bytes) * (copies < 1 ? 0 : variant), bytes);
            buffer->Unlock();
        }
        flag &= ~1u;
    };
    auto skin = [](uint32_t* in) {
        auto* buffer = FromAddr32<ZOLT::SkinnedVertexBuffer>(in[4]);
        if (!buffer || in[4] == kNone || in[10] == 0 || in[10] == kNone) return;
        FillDuplicateCoordinates(in, FromAddr32<uint8_t>(in[10]));
        buffer->RefreshCopy(VariantFor(static_cast<int32_t>(in[8])));
    };
    uint32_t* at = program + LengthOf(*program);
    for (uint32_t k = 1; *at != 0; ++k) {
        const uint32_t op = OpcodeOf(*at);
        const uint32_t parameter = k - 1;
        // At top level the vertices come from the current parameter, whose index is tested here;
        // in a block they come from the instruction's own source word.
        if (op == STREAM_FROM_TABLE && parameter < parameterCount)
            upload(at, static_cast<const uint8_t*>(params[parameter].mpData.get()));
        else if (op == SKIN_STREAM)
            skin(at);
        else if (op == DRAW_BLOCK || op == DRAW_INDEXED_BLOCK || op == DRAW_COUNTED_BLOCK ||
                 op == DRAW_INDEXED_COUNTED_BLOCK) {
            for (uint32_t* nested = at + 1; *nested != 0 && OpcodeOf(*nested) != END_NESTED;
                 nested += LengthOf(*nested)) {
                if (OpcodeOf(*nested) == STREAM_FROM_TABLE)
                    upload(nested, FromAddr32<const uint8_t>(nested[6]));
                else if (OpcodeOf(*nested) == SKIN_STREAM)
                    skin(nested);
            }
        }
        at += LengthOf(*at);
    }
}

void SetVariantIndex(int32_t variant) { gPcode.variant = variant; }
int32_t GetVariantIndex() { return gPcode.variant; }
void ClearTextureSlots() { std::memset(gPcode.textures, 0, sizeof gPcode.textures); }

void ForgetTextureSlots(const ZOLT::TAR* tar) {
    for (ZOLT::TAR*& slot : gPcode.textures)
        if (slot == tar) slot = nullptr;
}

// After a reset the device no longer holds what was sent. A fresh Sent brings back the NaN and
// false values, so the next use sends again.
void ResetHandlerCaches() {
    gSent = Sent();
    GetHandlerStateCache().viewProjectionIdentity = 0;
    ClearTextureSlots();
}

}  // namespace ZOLTInternal
