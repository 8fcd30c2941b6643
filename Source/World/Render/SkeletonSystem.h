// The skeleton system (System Manager slot 10): the one animation buffer in
// which every skinned model computes its pose and bone matrices, and a pool
// of bone nodes through which game code reads the world matrix of a chosen
// bone after each skinning. SkeletonModel is the handle on one skeleton (a
// module's "Skeleton" object, its bones by name, a root matrix and the nodes
// attached to it); car skeletons and character models build on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "cmn/zolt/Matrix4.h"

namespace ZOLT {
class DynamicLoader;
}
namespace ZOLTAnim {
class Skeleton;
}

constexpr size_t kAnimationBufferBytes = 16384;
constexpr size_t kAnimationHalfBytes = kAnimationBufferBytes / 2;
// The matrix half holds one skinning matrix per bone.
constexpr int kSkeletonMaxBones = int(kAnimationHalfBytes / sizeof(ZOLT::Matrix4));
static_assert(kSkeletonMaxBones == 128, "the matrix half holds 128 matrices");
constexpr int kBoneNodeCount = 256;
constexpr int kSkeletonSpareRecords = 10;

// The static animation buffer (16 KiB, 16-byte aligned, below 4 GiB since the
// executable is not position independent): what render modules import as
// "ZOLTAnimationBuffer".
void* GetAnimationBuffer();

// The four pointers Init publishes; null before the first Init.
struct SkeletonBuffers {
    ZOLT::Matrix4* matrices = nullptr;  // first half: the skinning matrices
    float* pose = nullptr;              // second half: the pose, and world matrices while skinning
    void* first = nullptr;
    void* second = nullptr;
};
const SkeletonBuffers& GetSkeletonBuffers();

// A node that receives the world matrix of one bone at each skinning.
class BoneNode {
public:
    BoneNode() { mMatrix.SetIdentity(); }
    virtual ~BoneNode() = default;

    ZOLT::Matrix4 mMatrix;
    int32_t mKey = 0;  // the bone whose world matrix it receives
    BoneNode* mpNext = nullptr;
};

// Kept for completeness: allocated and released, never used by the game.
class SkeletonSpareRecord {
public:
    virtual ~SkeletonSpareRecord() = default;
    void* mpWords[3] = {nullptr, nullptr, nullptr};
};

class SkeletonSystem : public Subsystem {
public:
    void Init() override;
    void DeInit() override {}
    // Every node and spare record free again: nodes a user forgot come back here.
    void LevelInit() override;
    void LevelDeInit() override {}
    void LevelReset() override {}

    // The first free node, marked used; null when all 256 are taken.
    BoneNode* AllocBoneNode();
    // A pointer that is not one of the pool's nodes is ignored.
    void FreeBoneNode(BoneNode* node);
    int UsedBoneNodes() const;

    SkeletonSpareRecord* AllocSpareRecord();
    void FreeSpareRecord(SkeletonSpareRecord* record);

    BoneNode mNodes[kBoneNodeCount];
    uint8_t mNodeUsed[kBoneNodeCount] = {};
    SkeletonSpareRecord mSpare[kSkeletonSpareRecords];
    uint8_t mSpareUsed[kSkeletonSpareRecords] = {};
};

// The system in its slot, or null.
SkeletonSystem* GetSkeletonSystem();

class SkeletonModel : public MemObject {
public:
    SkeletonModel() { mRootMatrix.SetIdentity(); }
    virtual ~SkeletonModel();
    SkeletonModel(const SkeletonModel&) = delete;
    SkeletonModel& operator=(const SkeletonModel&) = delete;

    // Loads and links the module (the game's symbol resolver), keeps module
    // and image, and finds its "Skeleton". False, with a report, when the
    // module cannot be loaded or holds no usable skeleton: more bones than
    // the matrix buffer holds, a pose larger than its half of the buffer, or
    // a record that does not fit the module are refused.
    bool Load(const char* path, int32_t memoryClass);
    // Uses a module someone else owns; the same checks.
    bool Attach(ZOLT::DynamicLoader* module);

    // The address of the module's "Bone" symbol of that name; null when missing.
    void* GetBone(const char* name) const;
    bool HasBone(const char* name) const { return GetBone(name) != nullptr; }
    // The index of a bone symbol in the skeleton; -1 when it is none of its bones.
    int BoneIndexOf(const void* bone) const;
    int BoneCount() const;

    void AttachBoneNode(int boneIndex, BoneNode* node);
    BoneNode* FindBoneNode(int boneIndex) const;
    // Unlinks and returns the first node of that bone; null when none.
    BoneNode* DetachBoneNode(int boneIndex);

    // The skinning matrices of the pose into the matrix buffer; attached nodes
    // receive their bones' world matrices (root matrix included). Nothing
    // happens without a skeleton.
    void ComputeSkinningMatrices(const float* pose);

    bool mOwnsModule = false;
    ZOLT::DynamicLoader* mpModule = nullptr;
    void* mpImage = nullptr;
    ZOLTAnim::Skeleton* mpSkeleton = nullptr;
    BoneNode* mpNodes = nullptr;
    void* mpSpareLists[2] = {nullptr, nullptr};  // only operations without callers fill these
    ZOLT::Matrix4 mRootMatrix;

private:
    bool findSkeleton();
    void releaseModule();
};

// Whether a skeleton record from data can be skinned here: valid, fits the
// room the module gives it, and within the buffer's bone and pose limits.
// why (when given) receives the reason of a refusal.
bool SkeletonFitsBuffer(const ZOLTAnim::Skeleton* skeleton, uint32_t room, char* why, size_t whyLength);
