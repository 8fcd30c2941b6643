// Controllers (objects that combine other animation objects) and the pose
// blend functions. Poses are 12 floats per bone; counts are bones.
#pragma once
#include <cstdint>

#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "cmn/zolt/anim/Skeleton.h"

namespace ZOLTAnim {

// Normalised blend of quaternions by the shorter arc (w: 0 = a, 1 = b).
void Nlerp(const float* a, const float* b, float w, float* out);
void BlendRotations(int count, float w, const float* a, const float* b, float* out, const BoneMask* mask);
void BlendRotationsRange(int first, int last, float w, const float* a, const float* b, float* out);
void BlendPoses(int count, float w, const float* a, const float* b, float* out, const BoneMask* mask);
void BlendPosesRange(int first, int last, float w, const float* a, const float* b, float* out);
void BlendPosesWithScale(int count, float w, const float* a, const float* b, float* out);
void MergeRotations(int count, float w, const float* a, const BoneMask* maskA, const float* b, const BoneMask* maskB,
                    float* out);
void MergePoses(int count, float w, const float* a, const BoneMask* maskA, const float* b, const BoneMask* maskB,
                float* out);
void LerpVector3(float w, const float* a, const float* b, float* out);

// Type 3: wraps time into start..end before the child sees it.
class FnTimeWrap : public FnAnim {
public:
    FnTimeWrap() { mType = kTypeTimeWrap; }
    void Set(FnAnim* child, float start, float end, float period);
    float Wrap(float t) const;
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) override;
    bool SampleCurve(float t, float* out) override;
    bool FireEvents(float t0, float t1, EventHandler* const* handlers, uint32_t handlerCount, uint32_t user) override;

    float mStart = 0, mEnd = 0, mPeriod = 0;
    FnAnim* mpChild = nullptr;
};

// Type 4: child A, then child B, switched at a time window.
class FnSequence : public FnAnim {
public:
    FnSequence() { mType = kTypeSequence; }
    void Init(FnAnim* a, float offsetA, FnAnim* b, float offsetB, float windowStart, float windowLength, int32_t mode);
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;

    FnAnim* mpA = nullptr;
    FnAnim* mpB = nullptr;
    float mOffsetA = 0, mOffsetB = 0, mWindowStart = 0, mWindowEnd = 0, mWindowLength = 0;
    int32_t mMode = 0;
};

// Type 5: every child into the same target.
class FnGroup : public FnAnim {
public:
    FnGroup() { mType = kTypeGroup; }
    void Set(FnAnim* const* children, uint32_t count) {
        mpChildren = children;
        mCount = count;
    }
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;

    FnAnim* const* mpChildren = nullptr;
    uint32_t mCount = 0;
};

// Type 6: cross-fade of two children with optional bone alignment.
class FnPoseBlender : public FnAnim {
public:
    FnPoseBlender() { mType = kTypePoseBlender; }
    // Work poses hold one entry per bone of the skeleton.
    void SetSkeleton(const Skeleton* skeleton, float* workA, float* workB);
    void Init(FnAnim* a, float offsetA, FnAnim* b, float offsetB, float windowStart, float windowLength);
    void InitAligned(FnAnim* a, float offsetA, FnAnim* b, float offsetB, int32_t bone, float windowStart,
                     float windowLength);
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) override;

    const Skeleton* mpSkeleton = nullptr;
    float* mpWorkA = nullptr;
    float* mpWorkB = nullptr;
    FnAnim* mpA = nullptr;
    FnAnim* mpB = nullptr;
    float mOffsetA = 0, mOffsetB = 0;
    int32_t mAlignBone = -1;
    ZOLT::Matrix4 mAlignment;
    float mWindowStart = 0, mWindowLength = 0, mWindowEnd = 0;
    uint8_t mDefaultA = 0, mDefaultB = 0;

private:
    bool Run(float t0, float t1, float* pose, uint32_t poseFloats, const BoneMask* mask, bool masked);
    void Align(float* entry) const;
};

// Type 7: a child's pose mirrored left to right.
class FnMirror : public FnAnim {
public:
    FnMirror() { mType = kTypeMirror; }
    void Set(FnAnim* child, const Skeleton* skeleton, float* work, bool keepFacing);
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) override;

    FnAnim* mpChild = nullptr;
    const Skeleton* mpSkeleton = nullptr;
    float* mpWork = nullptr;
    uint8_t mKeepFacing = 0;
    uint8_t mMirror = 1;
};

}  // namespace ZOLTAnim
