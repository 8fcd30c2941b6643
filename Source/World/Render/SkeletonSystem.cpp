// The skeleton system and skeleton models (see SkeletonSystem.h).
#include "Source/World/Render/SkeletonSystem.h"

#include <cstdio>
#include <cstring>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderModule.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/Skeleton.h"

namespace {

// Shared by all models: the matrices of one skinning last only until the next one, so they must be
// used or copied before then. The second half starts at byte 8192 and so is 16-byte aligned as
// well.
alignas(16) uint8_t gAnimationBuffer[kAnimationBufferBytes];
SkeletonBuffers gBuffers;

// Adapts the game's resolver, which reports through a bool, to the module loader's callback with
// its integer flag. The flag pointer may be null.
void* resolveSkeletonSymbol(const char* name, int32_t* found) {
    bool known = false;
    void* address = ResolveGameSymbol(name, &known);
    if (found) *found = known ? 1 : 0;
    return address;
}

}  // namespace

void* GetAnimationBuffer() { return gAnimationBuffer; }
const SkeletonBuffers& GetSkeletonBuffers() { return gBuffers; }

SkeletonSystem* GetSkeletonSystem() { return GetSubsystem<SkeletonSystem>(SLOT_SKELETON); }

// ---------------------------------------------------------------- system

void SkeletonSystem::Init() {
    // matrices and first point to the same bytes, as do pose and second; only the types differ.
    gBuffers.matrices = reinterpret_cast<ZOLT::Matrix4*>(gAnimationBuffer);
    gBuffers.pose = reinterpret_cast<float*>(gAnimationBuffer + kAnimationHalfBytes);
    gBuffers.first = gAnimationBuffer;
    gBuffers.second = gAnimationBuffer + kAnimationHalfBytes;
}

void SkeletonSystem::LevelInit() {
    // Only the flags are cleared. A model that still links a node from the last level would share
    // it with the next user, so such lists must be gone by now.
    std::memset(mNodeUsed, 0, sizeof mNodeUsed);
    std::memset(mSpareUsed, 0, sizeof mSpareUsed);
}

BoneNode* SkeletonSystem::AllocBoneNode() {
    for (int i = 0; i < kBoneNodeCount; ++i)
        if (!mNodeUsed[i]) {
            mNodeUsed[i] = 1;
            // Only the link is reset: the key and matrix are still those of the previous user
            // until the node is attached and a skinning fills it.
            mNodes[i].mpNext = nullptr;
            return &mNodes[i];
        }
    return nullptr;
}

// Does not unlink the node from a model. Call SkeletonModel::DetachBoneNode first, or the next
// AllocBoneNode clears the link and cuts that model's list short.
void SkeletonSystem::FreeBoneNode(BoneNode* node) {
    for (int i = 0; i < kBoneNodeCount; ++i)
        if (node == &mNodes[i]) {
            mNodeUsed[i] = 0;
            return;
        }
}

int SkeletonSystem::UsedBoneNodes() const {
    int n = 0;
    for (uint8_t used : mNodeUsed) n += used ? 1 : 0;
    return n;
}

SkeletonSpareRecord* SkeletonSystem::AllocSpareRecord() {
    for (int i = 0; i < kSkeletonSpareRecords; ++i)
        if (!mSpareUsed[i]) {
            mSpareUsed[i] = 1;
            // The record's words are handed out as the last user left them.
            return &mSpare[i];
        }
    return nullptr;
}

void SkeletonSystem::FreeSpareRecord(SkeletonSpareRecord* record) {
    for (int i = 0; i < kSkeletonSpareRecords; ++i)
        if (record == &mSpare[i]) mSpareUsed[i] = 0;
}

// ---------------------------------------------------------------- model

bool SkeletonFitsBuffer(const ZOLTAnim::Skeleton* skeleton, uint32_t room, char* why, size_t whyLength) {
    const char* reason = nullptr;
    long bones = 0;
    // The order of the tests matters: alignment and room for the fixed part are checked before the
    // bone count is read from the record.
    if (!skeleton) {
        reason = "no skeleton";
    } else if (reinterpret_cast<uintptr_t>(skeleton) % alignof(ZOLTAnim::Skeleton)) {
        reason = "a misaligned skeleton record";
    } else if (room < ZOLTAnim::Skeleton::RecordSize(0)) {
        reason = "the skeleton record is cut short";
    } else {
        // A negative count is refused before the casts to size_t, which would turn it into a huge
        // number. At the limit of 128 bones, the 8192-byte pose half leaves 64 bytes, or 16
        // floats, per bone. IsValid comes last, once the whole record is known to lie within the
        // room.
        bones = skeleton->mBoneCount;
        if (bones < 0)
            reason = "a negative bone count";
        else if (bones > kSkeletonMaxBones)
            reason = "more bones than the matrix buffer holds (128)";
        else if (size_t(bones) * ZOLTAnim::kPoseFloats * sizeof(float) > kAnimationHalfBytes)
            reason = "a pose larger than the pose buffer";
        else if (ZOLTAnim::Skeleton::RecordSize(int32_t(bones)) > room)
            reason = "a skeleton record that runs past its module";
        else if (!skeleton->IsValid())
            reason = "bad parent or mirror indexes";
    }
    if (!reason) return true;
    // The count reads 0 when the record was refused before its bones could be read.
    if (why && whyLength) std::snprintf(why, whyLength, "%s (%ld bones)", reason, bones);
    return false;
}

SkeletonModel::~SkeletonModel() { releaseModule(); }

void SkeletonModel::releaseModule() {
    // An attached module is left to its owner. The skeleton pointer leads into the module, so it
    // is dropped along with it; attached bone nodes stay linked.
    if (mOwnsModule) DestroyRenderModule(mpModule, mpImage);
    mpModule = nullptr;
    mpImage = nullptr;
    mpSkeleton = nullptr;
    mOwnsModule = false;
}

bool SkeletonModel::findSkeleton() {
    mpSkeleton = nullptr;
    if (!mpModule || !mpModule->IsGood()) return false;
    int32_t index = 0;
    void* address = nullptr;
    // Starting from index 0, this takes the module's first skeleton; further ones are not looked
    // at.
    if (!mpModule->FindNextObjectOfType("Skeleton", &index, &address) || !address) {
        DebugPrintf("Skeleton model: the module holds no skeleton\n");
        return false;
    }
    auto* skeleton = static_cast<ZOLTAnim::Skeleton*>(address);
    char why[96] = "";
    if (!SkeletonFitsBuffer(skeleton, mpModule->RoomAt(address), why, sizeof why)) {
        DebugPrintf("Skeleton model: skeleton refused: %s\n", why);
        return false;
    }
    // The stretch compensation, when there is one, holds a float per bone.
    const float* stretch = skeleton->mStretch.get();
    // Alignment is tested before the room. A skeleton of 30 bones needs 120 bytes from the table's
    // start to the end of the module.
    if (stretch && (reinterpret_cast<uintptr_t>(stretch) % alignof(float) ||
                    mpModule->RoomAt(stretch) < uint32_t(skeleton->Count()) * sizeof(float))) {
        DebugPrintf("Skeleton model: skeleton refused: its stretch table lies outside the module\n");
        return false;
    }
    // Set only after all the checks, so a non-null mpSkeleton means one that fits the animation
    // buffer.
    mpSkeleton = skeleton;
    return true;
}

bool SkeletonModel::Load(const char* path, int32_t memoryClass) {
    releaseModule();
    mpModule = LoadRenderModule(path, resolveSkeletonSymbol, &mpImage, memoryClass);
    // Ownership is taken before the skeleton is looked for, so a module whose skeleton is refused
    // is still destroyed by the next Load, Attach or the destructor.
    mOwnsModule = mpModule != nullptr;
    return findSkeleton();
}

bool SkeletonModel::Attach(ZOLT::DynamicLoader* module) {
    // The old module goes first, so the new one must not be the module this model already owns. It
    // must also outlive its use here.
    releaseModule();
    mpModule = module;
    mOwnsModule = false;
    return findSkeleton();
}

void* SkeletonModel::GetBone(const char* name) const {
    void* address = nullptr;
    if (!mpModule || !name || !mpModule->GetAddr("Bone", name, &address)) return nullptr;
    return address;
}

int SkeletonModel::BoneCount() const { return mpSkeleton ? mpSkeleton->Count() : 0; }

int SkeletonModel::BoneIndexOf(const void* bone) const {
    if (!mpSkeleton || !bone) return -1;
    const auto* first = reinterpret_cast<const uint8_t*>(&mpSkeleton->mBones[0]);
    const auto* at = static_cast<const uint8_t*>(bone);
    // Tested before the subtraction, since a negative distance would wrap to a large size_t.
    if (at < first) return -1;
    const size_t offset = size_t(at - first);
    // The address must be the exact start of a bone: two bone sizes past the first gives index 2,
    // one byte further gives -1.
    if (offset % sizeof(ZOLTAnim::Bone)) return -1;
    const size_t index = offset / sizeof(ZOLTAnim::Bone);
    return index < size_t(BoneCount()) ? int(index) : -1;
}

void SkeletonModel::AttachBoneNode(int boneIndex, BoneNode* node) {
    if (!node) return;
    // The node goes to the front of the list, so of two nodes for one bone the later is found
    // first. It must not be linked already, or the list would be broken. The index is not checked
    // here; skinning skips one that is out of range.
    node->mKey = boneIndex;
    node->mpNext = mpNodes;
    mpNodes = node;
}

BoneNode* SkeletonModel::FindBoneNode(int boneIndex) const {
    for (BoneNode* n = mpNodes; n; n = n->mpNext)
        if (n->mKey == boneIndex) return n;
    return nullptr;
}

BoneNode* SkeletonModel::DetachBoneNode(int boneIndex) {
    // link is the address of the pointer that leads to the node, so the head and later nodes are
    // unlinked the same way. The node stays marked used until FreeBoneNode.
    for (BoneNode** link = &mpNodes; *link; link = &(*link)->mpNext)
        if ((*link)->mKey == boneIndex) {
            BoneNode* node = *link;
            *link = node->mpNext;
            node->mpNext = nullptr;
            return node;
        }
    return nullptr;
}

void SkeletonModel::ComputeSkinningMatrices(const float* pose) {
    const ZOLTAnim::Skeleton* skeleton = mpSkeleton;
    if (!skeleton || !pose) return;
    ZOLT::Matrix4* matrices = reinterpret_cast<ZOLT::Matrix4*>(gAnimationBuffer);
    // With no node waiting for a world matrix, one call goes straight from pose to skinning
    // matrices.
    if (!mpNodes && !mpSpareLists[0] && !mpSpareLists[1]) {
        skeleton->PoseToSkinningMatrices(pose, matrices, nullptr);
        return;
    }
    const int bones = skeleton->Count();
    skeleton->PoseToLocalMatrices(pose, matrices, nullptr);
    if (bones > 0) {
        // Row vectors: the root matrix places bone 0 after its own transform.
        ZOLT::Matrix4 rooted;
        // The product goes to a temporary because matrices[0] is itself an input. Bones below the
        // root inherit the change through ComputeWorldMatrices.
        matrices[0].Multiply(&mRootMatrix, &rooted);
        matrices[0] = rooted;
    }
    // The pose has been read: its half now holds the world matrices.
    ZOLT::Matrix4* world = reinterpret_cast<ZOLT::Matrix4*>(gAnimationBuffer + kAnimationHalfBytes);
    // If the caller's pose lies in the shared buffer, it is gone after this and must be written
    // again before the next skinning.
    skeleton->ComputeWorldMatrices(matrices, world, nullptr);
    // Nodes get copies, which outlast the next use of the buffer. A node with a key outside the
    // skeleton keeps its old matrix.
    for (BoneNode* n = mpNodes; n; n = n->mpNext)
        if (n->mKey >= 0 && n->mKey < bones) n->mMatrix = world[n->mKey];
    // Overwrites the local matrices, no longer needed, so the result ends up in the first half on
    // both paths.
    skeleton->WorldToSkinningMatrices(world, matrices, nullptr);
}
