/*
 * Owns the vertex and index arrays of a draw array and keeps track of which copy of each is bound.
 * Setup allocates the arrays and binds them by name; after that the caller fills what the write
 * getters return and calls Draw, which rebinds the arrays that were handed out and then draws. One
 * flag word carries both the set-up choices and the swap state, and the slot table ties its bits
 * to the arrays, so the same loops serve all four kinds.
 */
#include "Source/World/Render/DynamicMesh.h"

#include <algorithm>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/memory.h"
#include "nixa/print.h"

// The rows must stand in the order of the Slot enumeration, because the table is indexed by slot.
const DynamicMesh::SlotInfo DynamicMesh::kSlotInfo[kSlots] = {
    {kCoordinates, kDoubleCoordinates, kBoundCoordinates, kSwapCoordinates, "Coordinates", 12},
    {kUV, kDoubleUV, kBoundUV, kSwapUV, "UV", 8},
    {kColours, kDoubleColours, kBoundColours, kSwapColours, "Colours", 4},
    {kInterleaved, kDoubleInterleaved, kBoundInterleaved, kSwapInterleaved, "InterleavedVertices", 24},
};

DynamicMesh::~DynamicMesh() { FreeArrays(); }

void** DynamicMesh::Buffers(Slot slot) {
    switch (slot) {
        case kUVSlot:
            return mpUV;
        case kColourSlot:
            return mpColours;
        default:  // the interleaved arrays take the coordinates' place
            return mpCoordinates;
    }
}

void DynamicMesh::FreeArrays() {
    for (void** buffers : {mpCoordinates, mpUV, mpColours})
        for (int i = 0; i < 2; ++i) {
            MEM_free(buffers[i]);
            buffers[i] = nullptr;
        }
    MEM_free(mpIndices);
    mpIndices = nullptr;
}

bool DynamicMesh::Setup(int32_t vertexCount, uint32_t primitiveType, ZOLT::GeoPrim* geometry,
                        ZOLT::GeoPrimState* state, ZOLT::TAR* texture, uint32_t flags, const char* tag,
                        uint32_t memoryClass) {
    // A mesh is set up once: its draw array keeps the first primitive (and
    // would go on drawing it from the arrays a second set-up frees).
    if (GetGeoPrim()) {
        PRINT_printf(PRINTCH_GENERAL, "DynamicMesh::Setup - the mesh is set up already.\n");
        return false;
    }
    FreeArrays();
    mVertexCount = 0;
    mFlags = 0;
    mCountValue = 0;
    if (vertexCount <= 0 || vertexCount > kMaxVertices) {
        PRINT_printf(PRINTCH_GENERAL, "DynamicMesh::Setup - vertex count %d outside 1..%d.\n", vertexCount, kMaxVertices);
        return false;
    }
    // Keeps a caller from presetting the state bits, which start at bit 16: a stray bound bit
    // would select a second buffer that may not exist.
    flags &= 0xFFFFu;
    const bool interleaved = (flags & kInterleaved) != 0;
    bool allocated = true;
    for (int s = 0; s < kSlots; ++s) {
        const SlotInfo& info = kSlotInfo[s];
        // With kInterleaved set only the interleaved slot passes, whatever other array bits are
        // given, since it shares its pointers with the coordinates.
        if (!(flags & info.present) || interleaved != (s == kInterleavedSlot)) continue;
        void** buffers = Buffers(Slot(s));
        const int32_t bytes = vertexCount * info.vertexBytes;
        buffers[0] = MEM_alloc(tag, bytes, memoryClass);
        if (flags & info.doubled) buffers[1] = MEM_alloc(tag, bytes, memoryClass);
        allocated = allocated && buffers[0] && (!(flags & info.doubled) || buffers[1]);
    }
    mpIndices = static_cast<uint16_t*>(MEM_alloc(tag, vertexCount * 2, memoryClass));
    // The primitive is taken last, after the memory checks. A mesh that ran out of memory
    // therefore has none, and the test at the top lets it be set up again.
    if (!allocated || !mpIndices || !SetGeoPrim(geometry)) {
        PRINT_printf(PRINTCH_GENERAL, "DynamicMesh::Setup - no memory or no render method for %d vertices.\n", vertexCount);
        FreeArrays();
        return false;
    }
    // The flags must be stored before the binding loop below, because BoundBuffer reads them to
    // tell which arrays exist.
    mVertexCount = vertexCount;
    mFlags = flags;
    mCountValue = vertexCount;

    Begin();
    SetPrimitiveType(primitiveType);
    SetCountParameter("Parameters");
    SetParameter("Texture", texture, 48);
    for (int s = 0; s < kSlots; ++s)
        if (void* bound = BoundBuffer(Slot(s))) SetParameter(kSlotInfo[s].name, bound, kSlotInfo[s].vertexBytes);
    SetParameter("Indices", mpIndices, 2);
    SetParameter("Parameters", &mCountValue, 4);
    SetParameter("MyMatrix", &ZOLT::ViewPort::gpModelViewProjectionMatrix, 64);
    SetParameter("ModelMatrix", &ZOLT::ViewPort::gpModelMatrix, 64);
    SetParameter("ViewMatrix", &ZOLT::ViewPort::gpViewMatrix, 64);
    SetParameter("ProjectionMatrix", &ZOLT::ViewPort::gpProjectionMatrix, 64);
    SetParameter("FogParams", ZOLT::RenderMethodConstants::gFogParameters, 16);
    if (state) {
        state->SetPrimitiveType(int32_t(primitiveType));
        SetParameter("State", state, 68);
    }
    ZOLT::Matrix4 identity;
    identity.SetIdentity();
    SetModelMatrix(&identity);
    End();
    return true;
}

void DynamicMesh::SetTexture(ZOLT::TAR* texture) { SetParameter("Texture", texture, 48); }

void* DynamicMesh::BoundBuffer(Slot slot) const {
    const SlotInfo& info = kSlotInfo[slot];
    const bool interleaved = (mFlags & kInterleaved) != 0;
    if (!(mFlags & info.present) || interleaved != (slot == kInterleavedSlot)) return nullptr;
    return Buffers(slot)[(mFlags & info.bound) ? 1 : 0];
}

void* DynamicMesh::WriteBuffer(Slot slot) {
    void* bound = BoundBuffer(slot);
    const SlotInfo& info = kSlotInfo[slot];
    // Before the first draw, and for arrays with a single buffer, the bound array itself is handed
    // out and no swap is needed.
    if (!bound || !(mFlags & kDrawnOnce) || !(mFlags & info.doubled)) return bound;
    // Asking for the pointer schedules the swap, whether or not anything is written. The back
    // buffer holds vertices older than the bound ones, so whatever is to be drawn must be filled
    // in again. Asking twice before a draw gives the same array.
    mFlags |= info.swap;
    return Buffers(slot)[(mFlags & info.bound) ? 0 : 1];
}

void DynamicMesh::Draw(int32_t count) {
    if (!mVertexCount) return;
    Begin();
    for (int s = 0; s < kSlots; ++s) {
        const SlotInfo& info = kSlotInfo[s];
        if (!(mFlags & info.swap)) continue;
        // With buffer 0 bound and a swap pending, this clears the swap bit and sets the bound bit,
        // so buffer 1 is drawn and the next WriteBuffer returns buffer 0.
        mFlags = (mFlags & ~info.swap) ^ info.bound;
        SetParameter(info.name, BoundBuffer(Slot(s)), info.vertexBytes);
    }
    End();
    // Returning here leaves kDrawnOnce unset, so a mesh suppressed from the start goes on handing
    // out its bound arrays.
    if (mFlags & kSuppressed) return;
    // The arrays hold the vertex count: a larger count would draw past them.
    const int32_t n = count == -1 ? mVertexCount : std::clamp(count, 0, mVertexCount);
    if (n != 0) DrawArray::Draw(uint32_t(n));
    mFlags |= kDrawnOnce;
}
