// Library-wide caches of what the Direct3D device currently holds: shaders,
// streams, indices, the texture factor and the texture-stage states. Every
// call through them that would not change the device is skipped. The device
// layer resets them when the device is opened, reset or comes back after a
// loss. Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/d3d8/d3d8types.h"

namespace ZOLT {

class VertexBuffer;
class IndexBuffer;
class VertexShader;
class PixelShader;

class DeviceStateCache {
public:
    static constexpr uint32_t kStreamCount = 16;

    // The shader object's first word is its handle.
    static HRESULT SetVertexShader(const VertexShader* shader);
    static HRESULT SetVertexShaderHandle(DWORD handle);
    static HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count);
    static HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count);

    static HRESULT SetStreamSource(uint32_t stream, VertexBuffer* buffer);

    // Indices are only pending until CommitIndices.
    static void SetIndices(IndexBuffer* buffer);
    static void SetBaseVertexIndex(uint32_t base);
    static HRESULT CommitIndices();
    static void InvalidateIndices();

    static HRESULT SetPixelShader(const PixelShader* shader);
    static HRESULT ClearPixelShader();
    static DWORD GetPixelShader();

    // Draws with the cached primitive type.
    static HRESULT DrawPrimitive(uint32_t startVertex, uint32_t primitiveCount);
    static HRESULT DrawIndexedPrimitive(uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                                        uint32_t primitiveCount);
    // User-pointer draws: D3DERR_DEVICELOST without drawing while the device is lost.
    static HRESULT DrawPrimitiveUP(uint32_t vertexCount, const void* vertexData, uint32_t stride);
    static HRESULT DrawIndexedPrimitiveUP(uint32_t minIndex, uint32_t vertexCount, const void* indexData,
                                          const void* vertexData, uint32_t indexCount, uint32_t stride);

    static void Reset();
    static void ClearStreams();
    // Forgets every stream entry that holds this buffer (it is about to go away).
    static void ForgetVertexBuffer(const VertexBuffer* buffer);
    // Forgets the pending and committed indices when they are this buffer.
    static void ForgetIndexBuffer(const IndexBuffer* buffer);
    static HRESULT SetTextureFactor(DWORD argb);

    static void SetPrimitiveType(D3DPRIMITIVETYPE type);
    static D3DPRIMITIVETYPE GetPrimitiveType();

    // Cache contents, for the device layer.
    static VertexBuffer* GetStreamSource(uint32_t stream);
    static IndexBuffer* GetPendingIndices();
};

// One texture-stage block: 17 arrays of 8 stage values, then the last stage
// in use. Effect descriptions store the same 548 bytes inline, little endian.
struct TextureStageStates {
    static constexpr uint32_t kStageCount = 8;
    static constexpr uint32_t kStateCount = 17;
    static constexpr size_t kFileBytes = 548;

    // Array order of the block.
    enum Index : uint32_t {
        COLOROP,
        COLORARG0,
        COLORARG1,
        COLORARG2,
        ALPHAOP,
        ALPHAARG0,
        ALPHAARG1,
        ALPHAARG2,
        RESULTARG,
        BUMPENVMAT00,
        BUMPENVMAT01,
        BUMPENVMAT10,
        BUMPENVMAT11,
        TEXCOORDINDEX,
        BUMPENVLSCALE,
        BUMPENVLOFFSET,
        TEXTURETRANSFORMFLAGS,
    };

    uint32_t mStates[kStateCount][kStageCount];
    uint32_t mLastStage;

    TextureStageStates();  // the defaults

    // Reads a stored block; false when fewer than 548 bytes are given.
    static bool FromBytes(const void* bytes, size_t size, TextureStageStates* out);

    // Defaults into the cache, forced onto the device.
    static void Reset();
    // Makes the device match the block, touching only what differs. A last
    // stage beyond 7 is reported and clamped.
    static void Apply(const TextureStageStates* block);
    // The cache block mirroring the device.
    static const TextureStageStates& Cache();
};
static_assert(sizeof(TextureStageStates) == TextureStageStates::kFileBytes, "texture-stage block is 548 bytes");

}  // namespace ZOLT
