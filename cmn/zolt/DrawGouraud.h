// Immediate-mode batchers for geometry built at run time: coloured (and, in
// the textured twin, textured) vertices are added one by one into an array
// allocated once, and go out in user-pointer draws of up to 16,384 vertices.
// A draw happens only at a type, state or texture change, at the end of a
// strip or fan, or when the array is full, so a frame of HUD quads costs a
// few draw calls. Strips and fans that overflow carry their last vertices
// (a fan its first) into the next batch, so no primitive is lost at a seam.
// Game thread only.
#pragma once
#include <cstdint>

#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/math.h"
#include "platform/d3d8/d3d8types.h"

namespace ZOLT {

class TAR;

namespace GouraudInternal {

struct ColourVertex {
    float x, y, z;
    uint32_t colour;  // ARGB
};
static_assert(sizeof(ColourVertex) == 16, "coloured vertices are 16 bytes");

struct TexturedVertex {
    float x, y, z;
    uint32_t colour;  // ARGB
    float u, v;
};
static_assert(sizeof(TexturedVertex) == 24, "textured vertices are 24 bytes");

// What both batchers share: the array, the type, the state, the overflow
// rules. Vertex is one of the two vertex records above.
template <typename Vertex>
class Batch {
public:
    static constexpr uint32_t kCapacity = 0x4000;

    Batch() { mModelMatrix.SetIdentity(); }
    virtual ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    int32_t GetPrimitiveType() const { return mPrimitiveType; }
    const GeoPrimState& GetState() const { return mState; }
    void SetModelMatrix(const Matrix4& matrix) { mModelMatrix = matrix; }
    const Matrix4& GetModelMatrix() const { return mModelMatrix; }
    // What has been added and not drawn yet.
    uint32_t GetVertexCount() const { return mCount; }
    const Vertex* GetVertices() const { return mpVertices; }
    bool IsInitialised() const { return mpVertices != nullptr; }

protected:
    bool Allocate(const char* tag);
    // After a vertex was stored: flushes (and carries vertices over) when the
    // array cannot take what the primitive type needs next.
    void AfterAdd();
    // The stored vertex (w and r already divided out); false before Init.
    bool Push(const Vertex& vertex);
    // The draw call itself; the caller has made the device ready.
    HRESULT Draw();
    virtual HRESULT FlushBatch() = 0;

    int32_t mPrimitiveType = PT_TRIANGLELIST;
    GeoPrimState mState;
    Vertex* mpVertices = nullptr;
    uint32_t mCount = 0;
    Matrix4 mModelMatrix;
};

// Lighting and fog off through the handler caches (the batchers and the
// font runs draw unlit and unfogged).
void LightingOff();
void FogOff();

}  // namespace GouraudInternal

class DrawGouraud : public GouraudInternal::Batch<GouraudInternal::ColourVertex> {
public:
    using GouraudVertex = GouraudInternal::ColourVertex;
    using TexturedVertex = GouraudInternal::TexturedVertex;
    static constexpr DWORD kFVF = 0x42;  // XYZ | DIFFUSE

    DrawGouraud() = default;
    virtual ~DrawGouraud() = default;

    // Allocates the vertex array (false when that fails) and sets the state:
    // untextured, Gouraud shading, alpha blending on, culling off. Lighting
    // goes off.
    bool Init();
    // Flushes first when the type changes.
    void SetPrimitiveType(int32_t type);
    // Copies the state; the batcher's primitive type is put back into it.
    void SetState(const GeoPrimState& state);
    // Position (x, y, z, w) is stored as (x/w, y/w, z/w); colour is ARGB.
    void AddVertex(const VECTOR4& position, uint32_t colour);
    // Flushes at the end of a list of lines, a strip or a fan, or when fewer
    // than 3 slots remain.
    void EndPrimitive();
    // Draws what was added; D3D_OK when there was nothing. The vertices are
    // dropped either way (also on a lost device).
    HRESULT Flush();

private:
    HRESULT FlushBatch() override { return Flush(); }
};

class DrawGouraudTextured : public GouraudInternal::Batch<GouraudInternal::TexturedVertex> {
public:
    using TexturedVertex = GouraudInternal::TexturedVertex;
    static constexpr DWORD kFVF = 0x142;  // XYZ | DIFFUSE | TEX1

    DrawGouraudTextured() = default;
    virtual ~DrawGouraudTextured() = default;

    // As DrawGouraud::Init, but textured and with alpha blending off.
    bool Init();
    void SetPrimitiveType(int32_t type);
    void SetState(const GeoPrimState& state);
    // Flushes, then draws with this texture (null: none bound by the batcher).
    void SetTexture(TAR* texture);
    TAR* GetTexture() const { return mpTexture; }
    // Texture (u, v, r) is stored as (u/r, v/r).
    void AddVertex(const VECTOR4& position, uint32_t colour, const VECTOR3& texture);
    // As DrawGouraud::EndPrimitive, except that a list of lines does not flush.
    void EndPrimitive();
    HRESULT Flush();

private:
    HRESULT FlushBatch() override { return Flush(); }
    TAR* mpTexture = nullptr;
};

}  // namespace ZOLT
