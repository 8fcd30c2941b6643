// The library's memory pool: one block from the host, a bump pointer, free
// lists of small arrays by 16-byte size class and of objects by type.
#include <cstddef>
#include <cstring>
#include <new>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/anim/Bank.h"
#include "cmn/zolt/anim/BlockChannels.h"
#include "cmn/zolt/anim/Channels.h"
#include "cmn/zolt/anim/Controllers.h"
#include "cmn/zolt/anim/Locomotion.h"
#include "cmn/zolt/anim/FnAnim.h"

namespace ZOLTAnim {

namespace {

// Laid over the first bytes of a released object's storage, so a free list costs no memory of its
// own. The link is valid only between ReleaseObject and the next Create of that type.
struct FreeLink {
    FreeLink* mpNext;
};

// A null mpBlock is the state before Init and after Shutdown. While a block exists mUsed stays at
// or below mSize, and every free-list entry lies in storage that was carved earlier.
struct PoolState {
    uint8_t* mpBlock = nullptr;
    uint32_t mSize = 0;
    uint32_t mUsed = 0;
    uint32_t mArrays[256] = {};  // 1 + offset of the first free array, 0 = none
    FreeLink* mObjects[kTypeCount] = {};
};
PoolState gPool;

// Carves bytes at the bump pointer, or null when the pool would run past its
// end (the caller reports).
uint8_t* Carve(uint32_t bytes, uint32_t align) {
    if (!gPool.mpBlock) return nullptr;
    // Rounds up to the alignment, which must be a power of two: with mUsed 20 and align 16, (20 +
    // 15) & ~15 gives 32. It is the offset that gets aligned, so the address is only as aligned as
    // the block itself.
    const uint32_t at = (gPool.mUsed + align - 1) & ~(align - 1);
    // Testing at first keeps the subtraction from wrapping. mUsed moves only on success, so after
    // a refusal a smaller request can still fit.
    if (at > gPool.mSize || bytes > gPool.mSize - at) return nullptr;
    gPool.mUsed = at + bytes;
    return gPool.mpBlock + at;
}

// Must go with every reset of mUsed: a list left over would hand out storage that the bump pointer
// is about to carve again.
void ClearLists() {
    for (uint32_t& l : gPool.mArrays) l = 0;
    for (FreeLink*& l : gPool.mObjects) l = nullptr;
}

// Has to list the same types as Construct. A type found only here would use up storage and still
// come back null; one found only there would be refused by Create, which reads 0 as "no such
// type".
size_t ObjectSize(int32_t type) {
    switch (type) {
        case kTypeSignatureChannel: return sizeof(FnSignatureChannel);
        case kTypeRawChannel: return sizeof(FnRawChannel);
        case kTypeDeltaFrameChannel: return sizeof(FnDeltaFrameChannel);
        case kTypeDeltaFrameQuatChannel: return sizeof(FnDeltaFrameQuatChannel);
        case kTypeDeltaKeyChannel: return sizeof(FnDeltaKeyChannel);
        case kTypeDeltaKeyQuatChannel: return sizeof(FnDeltaKeyQuatChannel);
        case kTypeFacingCurve: return sizeof(FnFacingCurve);
        case kTypeTimeWrap: return sizeof(FnTimeWrap);
        case kTypeSequence: return sizeof(FnSequence);
        case kTypeGroup: return sizeof(FnGroup);
        case kTypePoseBlender: return sizeof(FnPoseBlender);
        case kTypeMirror: return sizeof(FnMirror);
        case kTypeLocomotion: return sizeof(FnLocomotion);
        case kTypeCycleBlender: return sizeof(FnCycleBlender);
        case kTypeEventTrack: return sizeof(FnEventTrack);
        case kTypeComposite: return sizeof(FnComposite);
        case kTypeAttributeTrack: return sizeof(FnAttributeTrack);
        case kTypeQuat15Channel: return sizeof(FnQuat15Channel);
        case kTypeQuat12Channel: return sizeof(FnQuat12Channel);
        case kTypeAxisRotationChannel: return sizeof(FnAxisRotationChannel);
        case kTypeVectorChannel: return sizeof(FnVectorChannel);
        case kTypeScalarChannel: return sizeof(FnScalarChannel);
        default: return 0;
    }
}

FnAnim* Construct(int32_t type, void* at) {
    switch (type) {
        case kTypeSignatureChannel: return new (at) FnSignatureChannel;
        case kTypeRawChannel: return new (at) FnRawChannel;
        case kTypeDeltaFrameChannel: return new (at) FnDeltaFrameChannel;
        case kTypeDeltaFrameQuatChannel: return new (at) FnDeltaFrameQuatChannel;
        case kTypeDeltaKeyChannel: return new (at) FnDeltaKeyChannel;
        case kTypeDeltaKeyQuatChannel: return new (at) FnDeltaKeyQuatChannel;
        case kTypeFacingCurve: return new (at) FnFacingCurve;
        case kTypeTimeWrap: return new (at) FnTimeWrap;
        case kTypeSequence: return new (at) FnSequence;
        case kTypeGroup: return new (at) FnGroup;
        case kTypePoseBlender: return new (at) FnPoseBlender;
        case kTypeMirror: return new (at) FnMirror;
        case kTypeLocomotion: return new (at) FnLocomotion;
        case kTypeCycleBlender: return new (at) FnCycleBlender;
        case kTypeEventTrack: return new (at) FnEventTrack;
        case kTypeComposite: return new (at) FnComposite;
        case kTypeAttributeTrack: return new (at) FnAttributeTrack;
        case kTypeQuat15Channel: return new (at) FnQuat15Channel;
        case kTypeQuat12Channel: return new (at) FnQuat12Channel;
        case kTypeAxisRotationChannel: return new (at) FnAxisRotationChannel;
        case kTypeVectorChannel: return new (at) FnVectorChannel;
        case kTypeScalarChannel: return new (at) FnScalarChannel;
        default: return nullptr;
    }
}

}  // namespace

// A second Init shuts the first pool down, so pointers from the old block die with it. On failure
// no block is set and no type is registered.
bool Init(uint32_t poolBytes) {
    if (gPool.mpBlock) Shutdown();
    gPool.mpBlock = static_cast<uint8_t*>(ZOLT::Alloc(poolBytes, "ZOLTAnim Memory Pool"));
    if (!gPool.mpBlock) return false;
    gPool.mSize = poolBytes;
    gPool.mUsed = 0;
    ClearLists();
    ZOLT::TypeConstructorPool().Add("AnimationBank", &AnimationBank::Construct, &AnimationBank::Destruct);
    return true;
}

// Does nothing without a pool, so repeated calls are harmless. The state is reset last because
// Free needs both the pointer and the size. Objects still living in the block get no destructor
// call.
void Shutdown() {
    if (!gPool.mpBlock) return;
    ZOLT::TypeConstructorPool().Remove("AnimationBank");
    ScratchBuffer::FreeAll();
    ZOLT::Free(gPool.mpBlock, gPool.mSize);
    gPool = PoolState();
}

bool IsInitialised() { return gPool.mpBlock != nullptr; }

// Keeps the block but forgets everything in it, without running destructors. Earlier pointers must
// be neither used nor released afterwards, since the next carve starts again at offset 0.
void ResetMemoryPool() {
    gPool.mUsed = 0;
    ClearLists();
}

// Counts alignment gaps and the class words of arrays, and does not fall when something is freed,
// because freed storage goes to a list and not back to the bump pointer.
uint32_t GetMemoryUsed() { return gPool.mUsed; }

void* PoolAlloc(uint32_t bytes) {
    // Class c holds 16 * c + 16 usable bytes, always more than asked for: 40 bytes give class 2
    // and 48 usable bytes. Zero bytes give class 0 and a real pointer; 4095 is the largest request
    // accepted.
    const uint32_t c = bytes / 16;
    if (c > 255) {
        ZOLT::Report(1, "ZOLTAnim::PoolAlloc - %u bytes is beyond the largest array\n", bytes);
        return nullptr;
    }
    if (const uint32_t head = gPool.mArrays[c]) {
        uint8_t* p = gPool.mpBlock + (head - 1);
        // The first four bytes of a free array hold the next list value, which becomes the new
        // head. The class word in front of the array is still there from its first carve.
        memcpy(&gPool.mArrays[c], p, 4);
        return p;
    }
    // Four bytes for the class word plus the 16 * (c + 1) usable ones. The word lets PoolFree find
    // the list without being told a size.
    uint8_t* p = Carve(16 * c + 20, 4);
    if (!p) {
        ZOLT::Report(1, "ZOLTAnim::PoolAlloc - the animation pool is full\n");
        return nullptr;
    }
    const uint32_t word = c;
    memcpy(p, &word, 4);
    return p + 4;
}

void PoolFree(void* p) {
    if (!p) return;
    uint8_t* bytes = static_cast<uint8_t*>(p);
    uint32_t c;
    memcpy(&c, bytes - 4, 4);
    // Keeps the index inside the 256 lists.
    c &= 255;
    // Arrays are only 4-byte aligned: the link is a 32-bit offset.
    if (!gPool.mpBlock || bytes < gPool.mpBlock || bytes >= gPool.mpBlock + gPool.mSize) return;
    memcpy(bytes, &gPool.mArrays[c], 4);
    // The array goes to the front of its list, so the last one freed is the first reused, and only
    // for its own class. An array at offset 4 is stored as 5.
    gPool.mArrays[c] = uint32_t(bytes - gPool.mpBlock) + 1;
}

FnAnim* FnAnimFactory::Create(int32_t type) {
    const size_t size = (type >= 0 && type < kTypeCount) ? ObjectSize(type) : 0;
    if (!size) {
        ZOLT::Report(1, "ZOLTAnim::FnAnimFactory::Create - no animation type %d\n", type);
        return nullptr;
    }
    void* at = gPool.mObjects[type];
    if (at) {
        // The link has to be read before Construct runs, since the new object overwrites it.
        gPool.mObjects[type] = gPool.mObjects[type]->mpNext;
    } else {
        at = Carve(uint32_t(size), alignof(std::max_align_t));
        if (!at) {
            ZOLT::Report(1, "ZOLTAnim::FnAnimFactory::Create - the animation pool is full\n");
            return nullptr;
        }
    }
    return Construct(type, at);
}

void ReleaseObject(FnAnim* object) {
    if (!object) return;
    // Read before the destructor ends the object's life; it decides which list takes the storage.
    // It must still be the type given to Create, or a later object could be built in storage of
    // the wrong size.
    const int32_t type = object->mType;
    object->~FnAnim();
    if (type < 0 || type >= kTypeCount) return;
    // The FnAnim pointer is taken as the start of the storage, so FnAnim has to sit at offset 0 of
    // every type built here.
    FreeLink* link = reinterpret_cast<FreeLink*>(object);
    link->mpNext = gPool.mObjects[type];
    gPool.mObjects[type] = link;
}

}  // namespace ZOLTAnim
