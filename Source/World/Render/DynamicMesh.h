// A draw array over vertex and index arrays the game refills every frame
// (skid marks, the environment reflection). Arrays can be double-buffered:
// the game writes next frame's vertices into one while the other stays bound
// to the draw, and the draw swaps them in.
#pragma once
#include <cstdint>

#include "cmn/zolt/DrawArray.h"

class RenderContext;

namespace ZOLT {
class GeoPrimState;
class TAR;
}  // namespace ZOLT

class DynamicMesh : public ZOLT::DrawArray {
public:
    // Setup flags.
    enum : uint32_t {
        kCoordinates = 1u << 0,   // 12 bytes a vertex (x, y, z), "Coordinates"
        kColours = 1u << 1,       // 4 bytes a vertex (ARGB), "Colours"
        kUV = 1u << 2,            // 8 bytes a vertex (u, v), "UV"
        kInterleaved = 1u << 3,   // 24 bytes a vertex instead of the three, "InterleavedVertices"
        kDoubleCoordinates = 1u << 4,
        kDoubleColours = 1u << 5,
        kDoubleUV = 1u << 6,
        kDoubleInterleaved = 1u << 7,
        kSuppressed = 1u << 8,  // nothing is drawn
    };
    // State bits kept beside the setup flags.
    enum : uint32_t {
        kBoundCoordinates = 1u << 16,  // second buffer bound
        kBoundUV = 1u << 17,
        kBoundColours = 1u << 18,
        kBoundInterleaved = 1u << 19,
        kSwapCoordinates = 1u << 20,  // back buffer handed out, swapped in at the draw
        kSwapUV = 1u << 21,
        kSwapColours = 1u << 22,
        kSwapInterleaved = 1u << 23,
        kDrawnOnce = 1u << 24,
    };
    // Index arrays hold 16-bit indexes.
    static constexpr int32_t kMaxVertices = 0x10000;

    DynamicMesh() = default;
    ~DynamicMesh();

    // Allocates the arrays from the memory class under the tag and binds
    // them, the texture, the state and the library's current matrices and
    // fog block to the method's parameters by name. False for a vertex count
    // outside 1..kMaxVertices, without memory or without a usable primitive;
    // the mesh then has no arrays and draws nothing. A mesh is set up once:
    // later set-ups are refused and leave it as it is.
    bool Setup(int32_t vertexCount, uint32_t primitiveType, ZOLT::GeoPrim* geometry, ZOLT::GeoPrimState* state,
               ZOLT::TAR* texture, uint32_t flags, const char* tag, uint32_t memoryClass);
    void SetTexture(ZOLT::TAR* texture);

    // The arrays to fill for the next draw (null when the mesh has none).
    float* GetWriteCoordinates() { return static_cast<float*>(WriteBuffer(kCoordSlot)); }
    float* GetWriteUV() { return static_cast<float*>(WriteBuffer(kUVSlot)); }
    uint32_t* GetWriteColours() { return static_cast<uint32_t*>(WriteBuffer(kColourSlot)); }
    void* GetWriteInterleaved() { return WriteBuffer(kInterleavedSlot); }
    uint16_t* GetIndices() const { return mpIndices; }
    // The arrays bound to the draw now.
    float* GetBoundCoordinates() const { return static_cast<float*>(BoundBuffer(kCoordSlot)); }
    float* GetBoundUV() const { return static_cast<float*>(BoundBuffer(kUVSlot)); }
    uint32_t* GetBoundColours() const { return static_cast<uint32_t*>(BoundBuffer(kColourSlot)); }
    void* GetBoundInterleaved() const { return BoundBuffer(kInterleavedSlot); }

    // Swaps in what was written, then draws `count` vertices (-1: all; never
    // more than the mesh holds). Suppressed meshes only swap.
    void Draw(int32_t count);

    int32_t GetVertexCount() const { return mVertexCount; }
    uint32_t GetFlags() const { return mFlags; }
    void SetSuppressed(bool on) { mFlags = on ? mFlags | kSuppressed : mFlags & ~kSuppressed; }

private:
    // The four kinds of array: which setup, double-buffer, bound and swap
    // bits belong to each, its parameter name and vertex size.
    enum Slot { kCoordSlot, kUVSlot, kColourSlot, kInterleavedSlot, kSlots };
    struct SlotInfo {
        uint32_t present, doubled, bound, swap;
        const char* name;
        int32_t vertexBytes;
    };
    static const SlotInfo kSlotInfo[kSlots];

    void** Buffers(Slot slot);
    void* const* Buffers(Slot slot) const { return const_cast<DynamicMesh*>(this)->Buffers(slot); }
    void* WriteBuffer(Slot slot);
    void* BoundBuffer(Slot slot) const;
    void FreeArrays();

    int32_t mVertexCount = 0;
    uint32_t mFlags = 0;
    int32_t mCountValue = 0;  // bound as "Parameters"
    void* mpCoordinates[2] = {};  // or the interleaved arrays
    void* mpUV[2] = {};
    void* mpColours[2] = {};
    uint16_t* mpIndices = nullptr;
};
