/*
 * Collects vertices made at run time in a fixed array and sends them to the Direct3D 8 device as
 * user-pointer draws. Init has to come first, because it allocates the array; AddVertex then
 * stores a vertex through Push and lets AfterAdd decide whether the array must go out. Flush
 * prepares the device, applies the stage states and hands over to Batch::Draw, which empties the
 * batch. The two batchers share all of this through Batch and differ mainly in vertex format,
 * stage states and texture.
 */
#include "cmn/zolt/DrawGouraud.h"

#include <cstring>
#include <new>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/RenderMethod.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/Viewport.h"
#include "platform/d3d8/d3d8.h"

namespace ZOLT {
namespace {

// Stage 0 of the two batchers: the diffuse colour alone, or texture x diffuse.
TextureStageStates MakeUntexturedStages() {
    TextureStageStates s;
    // SELECTARG2 passes its second argument on unchanged, so with the diffuse colour there no
    // first argument has to be set.
    s.mStates[TextureStageStates::COLOROP][0] = D3DTOP_SELECTARG2;
    s.mStates[TextureStageStates::COLORARG2][0] = D3DTA_DIFFUSE;
    s.mStates[TextureStageStates::ALPHAOP][0] = D3DTOP_SELECTARG2;
    s.mStates[TextureStageStates::ALPHAARG2][0] = D3DTA_DIFFUSE;
    return s;
}

TextureStageStates MakeTexturedStages() {
    TextureStageStates s;
    s.mStates[TextureStageStates::COLOROP][0] = D3DTOP_MODULATE;
    s.mStates[TextureStageStates::COLORARG1][0] = D3DTA_TEXTURE;
    s.mStates[TextureStageStates::COLORARG2][0] = D3DTA_DIFFUSE;
    s.mStates[TextureStageStates::ALPHAOP][0] = D3DTOP_MODULATE;
    s.mStates[TextureStageStates::ALPHAARG1][0] = D3DTA_TEXTURE;
    s.mStates[TextureStageStates::ALPHAARG2][0] = D3DTA_DIFFUSE;
    return s;
}

const TextureStageStates gUntexturedStages = MakeUntexturedStages();
const TextureStageStates gTexturedStages = MakeTexturedStages();

}  // namespace

void GouraudInternal::LightingOff() {
    ZOLTInternal::HandlerStateCache& cache = ZOLTInternal::GetHandlerStateCache();
    // The cached flag spares a device call when lighting is already off. Without a device the flag
    // stays as it is, so a later call tries again.
    if (!cache.lighting) return;
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return;
    cache.lighting = 0;
    device->SetRenderState(D3DRS_LIGHTING, 0);
}

void GouraudInternal::FogOff() {
    ZOLTInternal::HandlerStateCache& cache = ZOLTInternal::GetHandlerStateCache();
    if (!cache.fogEnable) return;
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return;
    cache.fogEnable = 0;
    device->SetRenderState(D3DRS_FOGENABLE, 0);
}

namespace {
using GouraudInternal::FogOff;
using GouraudInternal::LightingOff;

// Everything before the draw call that both batchers share: processing mode,
// fog and lighting off, the vertex format, no pixel shader, then the state.
void PrepareDraw(DWORD fvf, const GeoPrimState& state) {
    if (RenderContext* context = GetRenderContext())
        context->SetSoftwareVertexProcessing(!HasHardwareTransformAndLight());
    FogOff();
    LightingOff();
    DeviceStateCache::SetVertexShaderHandle(fvf);
    DeviceStateCache::ClearPixelShader();
    state.Apply();
}

// World = the batcher's model matrix, view and projection = the view port's.
void SetTransforms(const Matrix4& model) {
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return;
    // The model matrix is read here, at the draw, so one matrix places the whole batch.
    device->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(model.m));
    device->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(GetCurrentViewMatrix()->m));
    device->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(GetCurrentProjectionMatrix()->m));
    // The p-code's shortcut for identity view and projection no longer holds.
    ZOLTInternal::GetHandlerStateCache().viewProjectionIdentity = 0;
}

static_assert(sizeof(Matrix4::m) == sizeof(D3DMATRIX), "a Matrix4 is a device matrix");

}  // namespace

namespace GouraudInternal {

template <typename Vertex>
Batch<Vertex>::~Batch() {
    if (mpVertices) Free(mpVertices, sizeof(Vertex) * kCapacity);
}

template <typename Vertex>
bool Batch<Vertex>::Allocate(const char* tag) {
    // A second Init keeps the array it has and only forgets the vertices in it.
    if (!mpVertices) mpVertices = static_cast<Vertex*>(Alloc(sizeof(Vertex) * kCapacity, tag));
    mCount = 0;
    return mpVertices != nullptr;
}

template <typename Vertex>
bool Batch<Vertex>::Push(const Vertex& vertex) {
    if (!mpVertices || mCount >= kCapacity) return false;
    mpVertices[mCount++] = vertex;
    return true;
}

template <typename Vertex>
void Batch<Vertex>::AfterAdd() {
    // Each list goes out at the last whole primitive that fits. A triangle list leaves at 16,383
    // vertices, which is 5,461 triangles, since the one slot left cannot hold another; a line list
    // leaves at 16,384, which is 8,192 lines. Below 16,382 vertices the first test returns at
    // once.
    const uint32_t n = mCount;
    if (n + 3 <= kCapacity) return;
    if (mPrimitiveType == PT_TRIANGLELIST && n % 3 == 0) {
        FlushBatch();
        return;
    }
    if (n + 2 <= kCapacity) return;
    if (mPrimitiveType == PT_LINELIST && n % 2 == 0) {
        FlushBatch();
        return;
    }
    if (n + 1 <= kCapacity) return;
    // Full. Strips and fans carry what the next primitive needs.
    const Vertex first = mpVertices[0];
    // A triangle strip needs its last two vertices for the next triangle, so they become vertices
    // 0 and 1 of the new batch. The full count is even, so that triangle keeps its winding.
    const Vertex beforeLast = mpVertices[n - 2];
    const Vertex last = mpVertices[n - 1];
    FlushBatch();
    switch (mPrimitiveType) {
        case PT_LINESTRIP: Push(last); break;
        case PT_TRIANGLESTRIP: Push(beforeLast); Push(last); break;
        case PT_TRIANGLEFAN: Push(first); Push(last); break;
        default: break;  // points, and lists that ended mid-primitive, start afresh
    }
}

template <typename Vertex>
HRESULT Batch<Vertex>::Draw() {
    const uint32_t count = mCount;
    // Cleared before the draw, whatever its result; AfterAdd relies on this when it pushes the
    // carried vertices from slot 0 on.
    mCount = 0;
    DeviceStateCache::SetPrimitiveType(static_cast<D3DPRIMITIVETYPE>(mPrimitiveType));
    SetTransforms(mModelMatrix);
    return DeviceStateCache::DrawPrimitiveUP(count, mpVertices, sizeof(Vertex));
}

// The member templates are defined here and not in the header, so another vertex type needs its
// own line here to link.
template class Batch<ColourVertex>;
template class Batch<TexturedVertex>;

}  // namespace GouraudInternal

// ---- DrawGouraud ------------------------------------------------------------------------------

bool DrawGouraud::Init() {
    if (!Allocate("ZOLT::DrawGouraud::GouraudVertex new[]")) return false;
    mModelMatrix.SetIdentity();
    LightingOff();
    mState.SetTextureEnable(0);
    mState.SetShading(S_GOURAUD);
    mState.SetAlphaBlendMode(ABM_BLEND);
    mState.SetTransparencyMethod(TM_ALPHA);
    mState.SetCullEnable(0);
    mState.SetPrimitiveType(mPrimitiveType);
    return true;
}

void DrawGouraud::SetPrimitiveType(int32_t type) {
    if (type == mPrimitiveType) return;
    // Flush comes before the new type is stored, because Draw reads mPrimitiveType and the waiting
    // vertices belong to the old one.
    Flush();
    mPrimitiveType = type;
    mState.SetPrimitiveType(type);
}

void DrawGouraud::SetState(const GeoPrimState& state) {
    mState = state;
    mState.SetPrimitiveType(mPrimitiveType);
}

void DrawGouraud::AddVertex(const VECTOR4& p, uint32_t colour) {
    // w must not be zero. For example (2, 4, 6, 2) is stored as (1, 2, 3). Push refuses the vertex
    // when Init has not allocated the array, and AfterAdd is then skipped.
    if (!Push(GouraudVertex{p.x / p.w, p.y / p.w, p.z / p.w, colour})) return;
    AfterAdd();
}

void DrawGouraud::EndPrimitive() {
    // Triangle lists and points stay in the array so that several primitives share a draw. Strips
    // and fans have to go out, or the next one's vertices would join on to them.
    if (mCount + 3 > kCapacity || mPrimitiveType == PT_LINELIST || mPrimitiveType == PT_LINESTRIP ||
        mPrimitiveType == PT_TRIANGLESTRIP || mPrimitiveType == PT_TRIANGLEFAN)
        Flush();
}

HRESULT DrawGouraud::Flush() {
    if (mCount == 0) return D3D_OK;
    PrepareDraw(kFVF, mState);
    TextureStageStates::Apply(&gUntexturedStages);
    return Draw();
}

// ---- DrawGouraudTextured ----------------------------------------------------------------------

bool DrawGouraudTextured::Init() {
    if (!Allocate("ZOLT::DrawGouraud::TexturedVertex new[]")) return false;
    mModelMatrix.SetIdentity();
    LightingOff();
    mState.SetTextureEnable(1);
    mState.SetShading(S_GOURAUD);
    mState.SetAlphaBlendMode(ABM_OFF);
    mState.SetTransparencyMethod(TM_OPAQUE);
    mState.SetCullEnable(0);
    mState.SetPrimitiveType(mPrimitiveType);
    return true;
}

void DrawGouraudTextured::SetPrimitiveType(int32_t type) {
    if (type == mPrimitiveType) return;
    Flush();
    mPrimitiveType = type;
    mState.SetPrimitiveType(type);
}

void DrawGouraudTextured::SetState(const GeoPrimState& state) {
    mState = state;
    mState.SetPrimitiveType(mPrimitiveType);
}

void DrawGouraudTextured::SetTexture(TAR* texture) {
    // The waiting vertices still need the old texture, so they are drawn before the pointer
    // changes. The batcher does not free the texture, which must live until the last Flush that
    // uses it.
    Flush();
    mpTexture = texture;
}

void DrawGouraudTextured::AddVertex(const VECTOR4& p, uint32_t colour, const VECTOR3& t) {
    // r divides the texture coordinates as w divides the position: (1, 0.5, 2) becomes (0.5,
    // 0.25). Neither may be zero.
    if (!Push(TexturedVertex{p.x / p.w, p.y / p.w, p.z / p.w, colour, t.x / t.z, t.y / t.z})) return;
    AfterAdd();
}

void DrawGouraudTextured::EndPrimitive() {
    if (mCount + 3 > kCapacity || mPrimitiveType == PT_LINESTRIP || mPrimitiveType == PT_TRIANGLESTRIP ||
        mPrimitiveType == PT_TRIANGLEFAN)
        Flush();
}

HRESULT DrawGouraudTextured::Flush() {
    if (mCount == 0) return D3D_OK;
    PrepareDraw(kFVF, mState);
    TextureStageStates::Apply(&gTexturedStages);
    if (mpTexture) mpTexture->Apply();
    return Draw();
}

}  // namespace ZOLT
