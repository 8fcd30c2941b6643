// Skeletons, poses and bone masks of the animation library. A skeleton is a
// record inside a loaded ".o" image (bone hierarchy, default pose, inverse
// bind matrices); a pose is 12 floats per bone; matrices are caller-owned
// arrays of one Matrix4 per bone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cmn/zolt/Matrix4.h"
#include "platform/addr32.h"

namespace ZOLTAnim {

// Pose entry layout (float index within the 12 floats of a bone).
constexpr int kPoseScale = 0;        // x, y, z
constexpr int kPoseStretch = 3;      // extra scale of the output x column
constexpr int kPoseRotation = 4;     // quaternion x, y, z, w
constexpr int kPoseTranslation = 8;  // x, y, z
constexpr int kPoseOne = 11;         // always 1.0
constexpr int kPoseFloats = 12;
constexpr int kMaxMaskBones = 256;

class BoneMask {
public:
    uint32_t mWords[8];

    void SetAll();
    void ClearAll();
    void Copy(const BoneMask* other);
    void Set(int bone);
    void Clear(int bone);
    bool Test(int bone) const;  // bones outside 0..255 are never in a mask
    void And(const BoneMask* other);
    void Or(const BoneMask* other);
    void Xor(const BoneMask* other);
    static void And(const BoneMask* a, const BoneMask* b, BoneMask* out);
    static void Or(const BoneMask* a, const BoneMask* b, BoneMask* out);
    static void Xor(const BoneMask* a, const BoneMask* b, BoneMask* out);
    void FromBytes(const uint8_t bytes[32]);
    bool Equals(const BoneMask* other) const;
};
static_assert(sizeof(BoneMask) == 32, "a bone mask is eight words");

// A null mask means every bone.
inline bool InMask(const BoneMask* mask, int bone) { return !mask || mask->Test(bone); }

struct Bone {
    float mScale[3];
    int32_t mParent;  // -1 for a root; below the bone's own index
    float mRotation[4];
    float mTranslation[3];
    int32_t mMirror;  // the bone that takes this one's transform when mirrored
    ZOLT::Matrix4 mInverseBind;
};
static_assert(sizeof(Bone) == 112, "bone record size");
static_assert(offsetof(Bone, mParent) == 12 && offsetof(Bone, mRotation) == 16 &&
                  offsetof(Bone, mTranslation) == 32 && offsetof(Bone, mMirror) == 44 &&
                  offsetof(Bone, mInverseBind) == 48,
              "bone record layout");

class Skeleton {
public:
    uint32_t mWord0;
    uint32_t mWord1;
    int32_t mBoneCount;
    Addr32<float> mStretch;  // compensation array (n floats) or null
    Bone mBones[1];          // mBoneCount of them

    // Checks a skeleton taken from data: count within 0..256, every parent -1
    // or below its bone, every mirror index a bone. The operations below also
    // skip a bad index instead of following it, so a skeleton that fails here
    // can never make them read or write outside the caller's arrays.
    bool IsValid() const;
    // Record size for a bone count (for writers and bounds checks).
    static size_t RecordSize(int32_t boneCount) { return 16 + 112 * size_t(boneCount > 0 ? boneCount : 0); }

    void GetDefaultPose(float* pose, const BoneMask* mask) const;
    void GetBoneDefaultPose(int bone, float* entry) const;
    void GetDefaultTranslations(float (*out)[3]) const;
    void PoseToLocalMatrices(const float* pose, ZOLT::Matrix4* local, const BoneMask* mask) const;
    void ComputeWorldMatrices(const ZOLT::Matrix4* local, ZOLT::Matrix4* world, const BoneMask* mask) const;
    void PoseToWorldMatrices(const float* pose, ZOLT::Matrix4* world, const BoneMask* mask) const;
    void PoseToSkinningMatrices(const float* pose, ZOLT::Matrix4* skinning, const BoneMask* mask) const;
    void WorldToSkinningMatrices(const ZOLT::Matrix4* world, ZOLT::Matrix4* skinning, const BoneMask* mask) const;
    void MirrorPose(const float* source, float* target, bool keepFacing, const BoneMask* mask) const;
    void MirrorPoseRange(const float* source, float* target, bool keepFacing, int first, int last) const;

    // Range forms (bones first..last) without the stretch compensation.
    void PoseToWorldMatricesRange(const float* pose, ZOLT::Matrix4* world, int first, int last) const;
    void TranslationWorldMatricesRange(const float* pose, ZOLT::Matrix4* world, int first, int last) const;
    void PoseToSkinningMatricesRange(const float* pose, ZOLT::Matrix4* skinning, int first, int last) const;
    void ComputeBoneWorldMatrix(int bone, const float* pose, ZOLT::Matrix4* out) const;
    void BuildSkinningFromPositions(const float (*positions)[3], ZOLT::Matrix4* skinning) const;
    void PostMultiplyBindMatrix(int bone, const ZOLT::Matrix4* m);
    void GetBoneScalesX(float* out) const;
    void SetBoneScalesX(const float* in);
    void StretchBone(int bone, float factor, float* compensation);

    void BuildChainMask(int bone, bool withDescendants, BoneMask* out, int lowest) const;
    void MirrorMask(const BoneMask* source, BoneMask* target) const;
    void SymmetricMask(const BoneMask* source, BoneMask* target) const;

    // Parent index as the passes use it: -1 for a root or a bad index.
    int ParentOf(int bone) const {
        int p = mBones[bone].mParent;
        return (p >= 0 && p < bone) ? p : -1;
    }
    // Mirror index, or -1 when it names no bone.
    int MirrorOf(int bone) const {
        int m = mBones[bone].mMirror;
        return (m >= 0 && m < Count()) ? m : -1;
    }
    int Count() const { return mBoneCount > 0 ? mBoneCount : 0; }
};
static_assert(offsetof(Skeleton, mBoneCount) == 8 && offsetof(Skeleton, mStretch) == 12 &&
                  offsetof(Skeleton, mBones) == 16,
              "skeleton record layout");

// Local matrix of one pose entry (with the stretch compensation).
void PoseEntryToMatrix(const float* entry, ZOLT::Matrix4* out, bool applyStretch);

}  // namespace ZOLTAnim
