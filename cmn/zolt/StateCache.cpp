/*
 * Remembers in file-level globals what was last sent to the device, so setters can return early
 * when nothing would change. Indices take two steps: SetIndices and SetBaseVertexIndex record a
 * pending pair, and CommitIndices sends it, which has to happen before an indexed draw.
 * User-pointer draws disturb the device's bindings, so they clear the matching entries. Texture
 * stages are held as a whole block: Reset forces the defaults onto the device and Apply sends the
 * differences, but only while no pixel shader is cached.
 */
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/StateCacheTestSeam.h"

#include <cstring>

#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Shaders.h"
#include "cmn/zolt/TextureStageCache.h"
#include "platform/d3d8/d3d8.h"
#include "platform/littleendian.h"

namespace ZOLT {
namespace {

DWORD gVertexShader = 0;
DWORD gPixelShader = 0;
// Entries are compared by object address, so a new device buffer behind the same VertexBuffer goes
// unnoticed until the entry is cleared.
VertexBuffer* gStreams[DeviceStateCache::kStreamCount] = {};
// What callers last asked for; the device hears of it only in CommitIndices.
IndexBuffer* gPendingIndices = nullptr;
uint32_t gPendingBase = 0;
// The committed pair starts unknown so the first commit always reaches the device.
bool gCommittedKnown = false;
IndexBuffer* gCommittedIndices = nullptr;
uint32_t gCommittedBase = 0;
DWORD gTextureFactor = 0xFFFFFFFFu;
// Not a device state: Direct3D takes the type with each draw, so this value is simply passed
// along.
D3DPRIMITIVETYPE gPrimitiveType = D3DPT_TRIANGLELIST;

TextureStageStates gStageCache;

// The primitive count is (vertices - subtrahend) / divisor. A triangle list {3, 0} of 7 vertices
// gives 2, dropping the odd vertex; a strip {1, 2} of 6 gives 4.
struct PrimitiveShape {
    uint32_t divisor;
    uint32_t subtrahend;
};
// Indexed by Direct3D primitive type; 0 is not a type.
constexpr PrimitiveShape kPrimitiveShapes[] = {
    {0, 0}, {1, 0}, {2, 0}, {1, 1}, {3, 0}, {1, 2}, {1, 2},
};

IDirect3DDevice8* Dev() { return GetD3DDevice(); }

}  // namespace

// ---- Shaders -------------------------------------------------------------------------

HRESULT DeviceStateCache::SetVertexShader(const VertexShader* shader) {
    // Null is an error here, unlike in SetPixelShader, where it selects handle 0.
    if (!shader) return D3DERR_INVALIDCALL;
    return SetVertexShaderHandle(shader->mHandle);
}

HRESULT DeviceStateCache::SetVertexShaderHandle(DWORD handle) {
    // Compared before the device is looked up, so a redundant call succeeds even without a device.
    // The handle may also be an FVF code.
    if (handle == gVertexShader) return D3D_OK;
    IDirect3DDevice8* device = Dev();
    if (!device) return D3DERR_INVALIDCALL;
    gVertexShader = handle;
    return device->SetVertexShader(handle);
}

// Constants are not cached, so each call goes to the device; count is in registers of four floats,
// not in bytes.
HRESULT DeviceStateCache::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
    IDirect3DDevice8* device = Dev();
    return device ? device->SetVertexShaderConstant(reg, data, count) : D3DERR_INVALIDCALL;
}

HRESULT DeviceStateCache::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) {
    IDirect3DDevice8* device = Dev();
    return device ? device->SetPixelShaderConstant(reg, data, count) : D3DERR_INVALIDCALL;
}

HRESULT DeviceStateCache::SetPixelShader(const PixelShader* shader) {
    const DWORD handle = shader ? shader->mHandle : 0;
    if (handle == gPixelShader) return D3D_OK;
    IDirect3DDevice8* device = Dev();
    if (!device) return D3DERR_INVALIDCALL;
    gPixelShader = handle;
    return device->SetPixelShader(handle);
}

HRESULT DeviceStateCache::ClearPixelShader() {
    if (gPixelShader == 0) return D3D_OK;
    IDirect3DDevice8* device = Dev();
    if (!device) return D3DERR_INVALIDCALL;
    gPixelShader = 0;
    return device->SetPixelShader(0);
}

DWORD DeviceStateCache::GetPixelShader() { return gPixelShader; }

// ---- Streams and indices -----------------------------------------------------------------

HRESULT DeviceStateCache::SetStreamSource(uint32_t stream, VertexBuffer* buffer) {
    if (stream >= kStreamCount) {
        Report(0, "DeviceStateCache::SetStreamSource - stream %u out of range\n", stream);
        return D3DERR_INVALIDCALL;
    }
    if (gStreams[stream] == buffer) return D3D_OK;
    IDirect3DDevice8* device = Dev();
    if (!device) return D3DERR_INVALIDCALL;
    // Recorded only once a device is known to exist; otherwise a later call with the same buffer
    // would be skipped though nothing was ever bound.
    gStreams[stream] = buffer;
    return device->SetStreamSource(stream, buffer ? buffer->GetDeviceBuffer() : nullptr,
                                   buffer ? buffer->GetStride() : 0);
}

void DeviceStateCache::SetIndices(IndexBuffer* buffer) { gPendingIndices = buffer; }
void DeviceStateCache::SetBaseVertexIndex(uint32_t base) { gPendingBase = base; }

HRESULT DeviceStateCache::CommitIndices() {
    // Direct3D 8 sets the buffer and the base vertex in one call, so a change of either sends
    // both: the same buffer with base 0 and then 100 needs a second call.
    if (gCommittedKnown && gCommittedIndices == gPendingIndices && gCommittedBase == gPendingBase) return D3D_OK;
    IDirect3DDevice8* device = Dev();
    if (!device) return D3DERR_INVALIDCALL;
    gCommittedKnown = true;
    gCommittedIndices = gPendingIndices;
    gCommittedBase = gPendingBase;
    return device->SetIndices(gPendingIndices ? gPendingIndices->GetDeviceBuffer() : nullptr, gPendingBase);
}

// Touches only the cache. With the committed pair unknown, the next CommitIndices reaches the
// device even if the pending buffer is still null.
void DeviceStateCache::InvalidateIndices() {
    gPendingIndices = nullptr;
    gPendingBase = 0;
    gCommittedKnown = false;
    gCommittedIndices = nullptr;
    gCommittedBase = 0;
}

void DeviceStateCache::ForgetVertexBuffer(const VertexBuffer* buffer) {
    if (!buffer) return;
    // One buffer may be bound to several streams, so the walk does not stop at the first match. A
    // leftover entry could match a new buffer at the same address and skip its binding.
    for (auto& entry : gStreams)
        if (entry == buffer) entry = nullptr;
}

void DeviceStateCache::ForgetIndexBuffer(const IndexBuffer* buffer) {
    if (!buffer) return;
    if (gPendingIndices == buffer) gPendingIndices = nullptr;
    // A stale committed pair would skip binding a new buffer at the same address.
    if (gCommittedIndices == buffer) gCommittedKnown = false;
}

IndexBuffer* DeviceStateCache::GetPendingIndices() { return gPendingIndices; }
uint32_t DeviceStateCacheTestSeam::GetPendingBaseVertexIndex() { return gPendingBase; }
VertexBuffer* DeviceStateCache::GetStreamSource(uint32_t stream) {
    return stream < kStreamCount ? gStreams[stream] : nullptr;
}

// ---- Draws -------------------------------------------------------------------------------

void DeviceStateCache::SetPrimitiveType(D3DPRIMITIVETYPE type) { gPrimitiveType = type; }
D3DPRIMITIVETYPE DeviceStateCache::GetPrimitiveType() { return gPrimitiveType; }

namespace {
// Primitives made of `vertices` vertices of the given type; 0 for unknown types.
uint32_t CountPrimitives(D3DPRIMITIVETYPE type, uint32_t vertices) {
    const auto index = static_cast<uint32_t>(type);
    // Also keeps entry 0, whose divisor is 0, away from the division below.
    if (index == 0 || index >= sizeof(kPrimitiveShapes) / sizeof(kPrimitiveShapes[0])) return 0;
    const PrimitiveShape& shape = kPrimitiveShapes[index];
    // The subtraction is unsigned: one vertex of a strip would give 1 - 2, which wraps to
    // 4294967295 primitives.
    if (vertices < shape.subtrahend) return 0;
    return (vertices - shape.subtrahend) / shape.divisor;
}
}  // namespace

uint32_t DeviceStateCacheTestSeam::PrimitiveCount(D3DPRIMITIVETYPE type, uint32_t vertices) {
    return CountPrimitives(type, vertices);
}

HRESULT DeviceStateCache::DrawPrimitive(uint32_t startVertex, uint32_t primitiveCount) {
    IDirect3DDevice8* device = Dev();
    return device ? device->DrawPrimitive(gPrimitiveType, startVertex, primitiveCount) : D3DERR_INVALIDCALL;
}

// Does not commit the pending indices itself; the caller must run CommitIndices first or the draw
// uses whatever pair the device still has.
HRESULT DeviceStateCache::DrawIndexedPrimitive(uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                                               uint32_t primitiveCount) {
    IDirect3DDevice8* device = Dev();
    return device ? device->DrawIndexedPrimitive(gPrimitiveType, minIndex, vertexCount, startIndex, primitiveCount)
                  : D3DERR_INVALIDCALL;
}

HRESULT DeviceStateCache::DrawPrimitiveUP(uint32_t vertexCount, const void* vertexData, uint32_t stride) {
    IDirect3DDevice8* device = Dev();
    if (!device) return D3DERR_INVALIDCALL;
    // Checked before the arguments, so a lost device is reported even when there is nothing to
    // draw.
    if (device->TestCooperativeLevel() == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
    const uint32_t primitives = CountPrimitives(gPrimitiveType, vertexCount);
    if (primitives == 0 || !vertexData) return D3D_OK;  // nothing to draw
    device->DrawPrimitiveUP(gPrimitiveType, primitives, vertexData, stride);
    // The device unbinds the stream and the indices after a user-pointer draw.
    gPendingIndices = nullptr;
    gPendingBase = 0;
    // With the old entry kept, setting the same buffer on stream 0 again would be skipped and the
    // next draw would have no vertices. Callers must likewise set their indices again.
    gStreams[0] = nullptr;
    return D3D_OK;
}

HRESULT DeviceStateCache::DrawIndexedPrimitiveUP(uint32_t minIndex, uint32_t vertexCount, const void* indexData,
                                                 const void* vertexData, uint32_t indexCount, uint32_t stride) {
    IDirect3DDevice8* device = Dev();
    if (!device) return D3DERR_INVALIDCALL;
    if (device->TestCooperativeLevel() == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
    // Primitives are counted from the indices, not the vertices: a triangle list of 6 indices over
    // 4 vertices makes 2. The indices must be 16 bits wide.
    const uint32_t primitives = CountPrimitives(gPrimitiveType, indexCount);
    if (primitives == 0 || !indexData || !vertexData) return D3D_OK;
    device->DrawIndexedPrimitiveUP(gPrimitiveType, minIndex, vertexCount, primitives, indexData, D3DFMT_INDEX16,
                                   vertexData, stride);
    gPendingIndices = nullptr;
    gPendingBase = 0;
    gStreams[0] = nullptr;
    // The device's index binding is gone too, so the committed pair becomes unknown and the next
    // CommitIndices cannot be skipped.
    gCommittedKnown = false;
    gCommittedIndices = nullptr;
    gCommittedBase = 0;
    return D3D_OK;
}

// ---- Whole-cache operations -------------------------------------------------------------

void DeviceStateCache::Reset() {
    ClearStreams();
    // The handles are only recorded as 0, with no device call, so the next nonzero shader is sent.
    gVertexShader = 0;
    gPixelShader = 0;
    InvalidateIndices();
    gTextureFactor = 0xFFFFFFFFu;
    // Sent directly, because SetTextureFactor would find the cache already white and skip the call
    // while the device might hold another value.
    if (IDirect3DDevice8* device = Dev()) device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
}

void DeviceStateCache::ClearStreams() {
    // Nothing is unbound on the device; empty entries just make the next real buffer on each
    // stream go through.
    for (auto& entry : gStreams) entry = nullptr;
}

HRESULT DeviceStateCache::SetTextureFactor(DWORD argb) {
    if (argb == gTextureFactor) return D3D_OK;
    IDirect3DDevice8* device = Dev();
    if (!device) return D3DERR_INVALIDCALL;
    gTextureFactor = argb;
    return device->SetRenderState(D3DRS_TEXTUREFACTOR, argb);
}

DWORD DeviceStateCacheTestSeam::GetTextureFactor() { return gTextureFactor; }

// ---- Texture-stage states -------------------------------------------------------------

namespace {
// Must stay in the order of TextureStageStates::Index, since Reset and Apply use one index for
// both the cached value and the device state. The Direct3D numbers are not consecutive, so they
// cannot be computed from it.
constexpr D3DTEXTURESTAGESTATETYPE kStageStates[TextureStageStates::kStateCount] = {
    D3DTSS_COLOROP,       D3DTSS_COLORARG0,     D3DTSS_COLORARG1,     D3DTSS_COLORARG2,
    D3DTSS_ALPHAOP,       D3DTSS_ALPHAARG0,     D3DTSS_ALPHAARG1,     D3DTSS_ALPHAARG2,
    D3DTSS_RESULTARG,     D3DTSS_BUMPENVMAT00,  D3DTSS_BUMPENVMAT01,  D3DTSS_BUMPENVMAT10,
    D3DTSS_BUMPENVMAT11,  D3DTSS_TEXCOORDINDEX, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET,
    D3DTSS_TEXTURETRANSFORMFLAGS,
};
}  // namespace

TextureStageStates::TextureStageStates() {
    for (uint32_t stage = 0; stage < kStageCount; ++stage) {
        // Only stage 0 starts enabled: it modulates the texture with the current colour, which at
        // the first stage is the diffuse colour.
        mStates[COLOROP][stage] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        mStates[COLORARG0][stage] = D3DTA_CURRENT;
        mStates[COLORARG1][stage] = D3DTA_TEXTURE;
        mStates[COLORARG2][stage] = D3DTA_CURRENT;
        mStates[ALPHAOP][stage] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        mStates[ALPHAARG0][stage] = D3DTA_CURRENT;
        mStates[ALPHAARG1][stage] = D3DTA_TEXTURE;
        mStates[ALPHAARG2][stage] = D3DTA_CURRENT;
        mStates[RESULTARG][stage] = D3DTA_CURRENT;
        // The bump matrix entries and the luminance scale and offset are floats carried as raw
        // 32-bit words; a zero word is 0.0f.
        mStates[BUMPENVMAT00][stage] = 0;
        mStates[BUMPENVMAT01][stage] = 0;
        mStates[BUMPENVMAT10][stage] = 0;
        mStates[BUMPENVMAT11][stage] = 0;
        // Each stage starts with the texture coordinate set of its own number.
        mStates[TEXCOORDINDEX][stage] = stage;
        mStates[BUMPENVLSCALE][stage] = 0;
        mStates[BUMPENVLOFFSET][stage] = 0;
        mStates[TEXTURETRANSFORMFLAGS][stage] = 0;
    }
    mLastStage = 0;
}

D3DTEXTURESTAGESTATETYPE TextureStageStatesTestSeam::StateOf(uint32_t index) {
    return index < TextureStageStates::kStateCount ? kStageStates[index] : static_cast<D3DTEXTURESTAGESTATETYPE>(0);
}

bool TextureStageStates::FromBytes(const void* bytes, size_t size, TextureStageStates* out) {
    // A larger buffer is accepted and its tail ignored; on failure *out is left untouched.
    if (!bytes || !out || size < kFileBytes) return false;
    const auto* in = static_cast<const uint8_t*>(bytes);
    auto word = [in](size_t at) { return le::U32(in + at); };
    // The block is stored state by state, eight stages each, so a value lies at (state * 8 +
    // stage) * 4: ALPHAOP, index 4, of stage 2 is at byte 136. The last stage follows at byte 544
    // and is not range-checked here; Apply does that.
    size_t at = 0;
    for (uint32_t state = 0; state < kStateCount; ++state)
        for (uint32_t stage = 0; stage < kStageCount; ++stage, at += 4) out->mStates[state][stage] = word(at);
    out->mLastStage = word(at);
    return true;
}

const TextureStageStates& TextureStageStates::Cache() { return gStageCache; }

void TextureStageStates::Reset() {
    // The cache takes the defaults even when there is no device.
    gStageCache = TextureStageStates();
    IDirect3DDevice8* device = Dev();
    if (!device) return;
    D3DCAPS8 caps = {};
    uint32_t stages = 0;
    if (device->GetDeviceCaps(&caps) == D3D_OK) stages = caps.MaxTextureBlendStages;
    if (stages > kStageCount) stages = kStageCount;
    // Every value is sent without comparing, because the device's real state is not known at this
    // point. With 4 supported stages this makes 4 * 17 = 68 calls.
    for (uint32_t stage = 0; stage < stages; ++stage)
        for (uint32_t state = 0; state < kStateCount; ++state)
            device->SetTextureStageState(stage, kStageStates[state], gStageCache.mStates[state][stage]);
    // Stages beyond what the device reports get just their two operations switched off and their
    // coordinate index.
    for (uint32_t stage = stages; stage < kStageCount; ++stage) {
        device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, gStageCache.mStates[TEXCOORDINDEX][stage]);
    }
}

void TextureStageStates::Apply(const TextureStageStates* block) {
    // A pixel shader replaces the fixed-function stage operations. The block is dropped, not
    // saved, so it has to be applied again once the pixel shader is cleared.
    if (!block || gPixelShader != 0) return;
    IDirect3DDevice8* device = Dev();
    if (!device) return;
    uint32_t last = block->mLastStage;
    if (last >= kStageCount) {
        Report(0, "TextureStageStates::Apply - last stage %u out of range\n", last);
        last = kStageCount - 1;
    }
    auto& cache = gStageCache.mStates;
    const auto& want = block->mStates;
    for (uint32_t stage = 0; stage <= last; ++stage) {
        // The colour operation is handled apart from the loop below because changing it may also
        // have to unbind the texture. A change of argument alone does not trigger that check.
        const uint32_t op = want[COLOROP][stage];
        if (op != cache[COLOROP][stage]) {
            cache[COLOROP][stage] = op;
            device->SetTextureStageState(stage, D3DTSS_COLOROP, op);
            // A stage that passes the diffuse colour through must not keep a texture bound.
            if ((op == D3DTOP_SELECTARG1 && want[COLORARG1][stage] == D3DTA_DIFFUSE) ||
                (op == D3DTOP_SELECTARG2 && want[COLORARG2][stage] == D3DTA_DIFFUSE))
                TextureStageCache::UnbindStage(stage);
        }
        // Starts at COLORARG0 since COLOROP, index 0, is done. Values are compared as raw words,
        // floats included.
        for (uint32_t state = COLORARG0; state < kStateCount; ++state) {
            if (want[state][stage] == cache[state][stage]) continue;
            cache[state][stage] = want[state][stage];
            device->SetTextureStageState(stage, kStageStates[state], want[state][stage]);
        }
    }
    // Stages past the last are disabled; the device follows the cache so the two never disagree.
    for (uint32_t stage = last + 1; stage < kStageCount; ++stage) {
        // Going from a block ending at stage 3 to one ending at stage 1 disables stages 2 and 3
        // and skips 4 to 7. Their other states stay cached as the device has them, so a later
        // block that uses these stages again still sends only differences.
        if (cache[COLOROP][stage] == D3DTOP_DISABLE) continue;
        cache[COLOROP][stage] = D3DTOP_DISABLE;
        device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
    // Stores the clamped value, so a block asking for last stage 9 leaves 7 in the cache.
    gStageCache.mLastStage = block->mLastStage < kStageCount ? block->mLastStage : kStageCount - 1;
}

}  // namespace ZOLT
