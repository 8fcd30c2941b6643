/*
 * Blends, merges, retimes and mirrors poses stored as kPoseFloats floats per bone. The free
 * functions work bone by bone on caller-supplied arrays, while the controllers pass time down to
 * child animations and the resulting pose back up through the target pointer. Time wrap, sequence
 * and group let children write straight into that target. The pose blender and the mirror may
 * first need children evaluated into work poses, which must be set beforehand. Children, skeletons
 * and work poses are held as plain pointers that nothing here frees, so they must outlive the
 * controller using them.
 */
#include "cmn/zolt/anim/Controllers.h"

#include <cmath>
#include <cstring>

#include "cmn/zolt/anim/Channels.h"

namespace ZOLTAnim {

using ZOLT::Matrix4;

void Nlerp(const float* a, const float* b, float w, float* out) { BlendQuaternion(a, b, w, out); }

void LerpVector3(float w, const float* a, const float* b, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + w * (b[i] - a[i]);
}

namespace {

// Parts whose flag is false are not written, so out keeps what it held there.
void BlendEntry(float w, const float* a, const float* b, float* out, bool rotation, bool translation, bool scale) {
    if (rotation) Nlerp(a + kPoseRotation, b + kPoseRotation, w, out + kPoseRotation);
    if (translation) LerpVector3(w, a + kPoseTranslation, b + kPoseTranslation, out + kPoseTranslation);
    if (scale) LerpVector3(w, a + kPoseScale, b + kPoseScale, out + kPoseScale);
}

// Bones in both masks are blended by w. Bones in just one mask are copied from that side and
// ignore w, and bones in neither leave out untouched. Scale is never written.
void Merge(int count, float w, const float* a, const BoneMask* maskA, const float* b, const BoneMask* maskB,
           float* out, bool translation) {
    for (int i = 0; i < count; ++i) {
        const bool inA = InMask(maskA, i), inB = InMask(maskB, i);
        const size_t e = size_t(kPoseFloats) * i;
        if (inA && inB) {
            BlendEntry(w, a + e, b + e, out + e, true, translation, false);
        } else if (inA || inB) {
            const float* from = (inA ? a : b) + e;
            memcpy(out + e + kPoseRotation, from + kPoseRotation, 16);
            // Three floats are copied, so the fourth float of the translation slot in out keeps
            // its value.
            if (translation) memcpy(out + e + kPoseTranslation, from + kPoseTranslation, 12);
        }
    }
}

}  // namespace

void BlendRotations(int count, float w, const float* a, const float* b, float* out, const BoneMask* mask) {
    for (int i = 0; i < count; ++i)
        if (InMask(mask, i)) BlendEntry(w, a + kPoseFloats * i, b + kPoseFloats * i, out + kPoseFloats * i, true, false, false);
}

// The last index is inclusive and only the lower end is clamped: -1..2 blends bones 0, 1 and 2.
// The caller must keep last below the bone count of all three poses.
void BlendRotationsRange(int first, int last, float w, const float* a, const float* b, float* out) {
    for (int i = first < 0 ? 0 : first; i <= last; ++i)
        BlendEntry(w, a + kPoseFloats * i, b + kPoseFloats * i, out + kPoseFloats * i, true, false, false);
}

void BlendPoses(int count, float w, const float* a, const float* b, float* out, const BoneMask* mask) {
    for (int i = 0; i < count; ++i)
        if (InMask(mask, i)) BlendEntry(w, a + kPoseFloats * i, b + kPoseFloats * i, out + kPoseFloats * i, true, true, false);
}

void BlendPosesRange(int first, int last, float w, const float* a, const float* b, float* out) {
    for (int i = first < 0 ? 0 : first; i <= last; ++i)
        BlendEntry(w, a + kPoseFloats * i, b + kPoseFloats * i, out + kPoseFloats * i, true, true, false);
}

void BlendPosesWithScale(int count, float w, const float* a, const float* b, float* out) {
    for (int i = 0; i < count; ++i)
        BlendEntry(w, a + kPoseFloats * i, b + kPoseFloats * i, out + kPoseFloats * i, true, true, true);
}

void MergeRotations(int count, float w, const float* a, const BoneMask* maskA, const float* b, const BoneMask* maskB,
                    float* out) {
    Merge(count, w, a, maskA, b, maskB, out, false);
}

void MergePoses(int count, float w, const float* a, const BoneMask* maskA, const float* b, const BoneMask* maskB,
                float* out) {
    Merge(count, w, a, maskA, b, maskB, out, true);
}

// ---- Time wrap

void FnTimeWrap::Set(FnAnim* child, float start, float end, float period) {
    mpChild = child;
    mStart = start;
    mEnd = end;
    mPeriod = period;
}

// Folds the overshoot by whole periods and measures it from the opposite end. With 0..2 and a
// period of 2, t = 5 overshoots by 3, leaves 1 and gives 1, while t = -0.5 gives 1.5. A time
// exactly on either end is returned as is. The result stays within start..end only if the period
// is no longer than that range.
float FnTimeWrap::Wrap(float t) const {
    // A period of 0 (or less) would never bring t back into range.
    if (!(mPeriod > 0.0f)) return t;
    if (t < mStart) return mEnd - ((mStart - t) - mPeriod * std::trunc((mStart - t) / mPeriod));
    if (t > mEnd) return mStart + ((t - mEnd) - mPeriod * std::trunc((t - mEnd) / mPeriod));
    return t;
}

// Both times are wrapped separately, so a span that crosses the end reaches the child with t0
// above t1: with 0..2 and a period of 2, 1.75..2.25 becomes 1.75..0.25. FireEvents passes its span
// on the same way.
void FnTimeWrap::Evaluate(float t0, float t1, void* target, uint32_t targetCount) {
    if (mpChild) mpChild->Evaluate(Wrap(t0), Wrap(t1), target, targetCount);
}
bool FnTimeWrap::EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) {
    return mpChild && mpChild->EvaluateMasked(Wrap(t), pose, poseFloats, mask);
}
bool FnTimeWrap::SampleCurve(float t, float* out) { return mpChild && mpChild->SampleCurve(Wrap(t), out); }
bool FnTimeWrap::FireEvents(float t0, float t1, EventHandler* const* handlers, uint32_t handlerCount, uint32_t user) {
    return mpChild && mpChild->FireEvents(Wrap(t0), Wrap(t1), handlers, handlerCount, user);
}

// ---- Sequence and group

void FnSequence::Init(FnAnim* a, float offsetA, FnAnim* b, float offsetB, float windowStart, float windowLength,
                      int32_t mode) {
    mpA = a;
    mpB = b;
    mOffsetA = offsetA;
    mOffsetB = offsetB;
    mWindowStart = windowStart;
    mWindowLength = windowLength;
    mWindowEnd = windowStart + windowLength;
    mMode = mode;
}

// The choice depends on t1 alone. Inside the window mode 0 plays A, mode 1 plays B and mode 2
// plays both, B after A into the same target. An offset is the sequence time at which that child's
// own time is 0.
void FnSequence::Evaluate(float t0, float t1, void* target, uint32_t targetCount) {
    const bool playA = t1 <= mWindowStart || (t1 < mWindowEnd && (mMode == 0 || mMode == 2));
    // The extra t1 > mWindowStart test matters for a window of length 0: at t1 equal to the start,
    // A plays and B does not.
    const bool playB = (t1 >= mWindowEnd && t1 > mWindowStart) || (t1 > mWindowStart && t1 < mWindowEnd && mMode >= 1);
    if (playA && mpA) mpA->Evaluate(t0 - mOffsetA, t1 - mOffsetA, target, targetCount);
    if (playB && mpB) mpB->Evaluate(t0 - mOffsetB, t1 - mOffsetB, target, targetCount);
}

// Children run in array order on one target. The array itself is not copied, so it must stay valid
// as long as the group is used.
void FnGroup::Evaluate(float t0, float t1, void* target, uint32_t targetCount) {
    for (uint32_t k = 0; k < mCount; ++k)
        if (mpChildren[k]) mpChildren[k]->Evaluate(t0, t1, target, targetCount);
}

// ---- Pose blender

void FnPoseBlender::SetSkeleton(const Skeleton* skeleton, float* workA, float* workB) {
    mpSkeleton = skeleton;
    mpWorkA = workA;
    mpWorkB = workB;
}

// Clearing mAlignBone drops the alignment of an earlier InitAligned. The mDefaultA and mDefaultB
// flags are left as they were.
void FnPoseBlender::Init(FnAnim* a, float offsetA, FnAnim* b, float offsetB, float windowStart, float windowLength) {
    mpA = a;
    mpB = b;
    mOffsetA = offsetA;
    mOffsetB = offsetB;
    mWindowStart = windowStart;
    mWindowLength = windowLength;
    mWindowEnd = windowStart + windowLength;
    mAlignBone = -1;
}

// Samples both children once at the window start and derives a fixed transform for the chosen bone
// of B. Later calls reuse it, so changing a child, an offset or the window requires another call.
// The contents of both work poses are overwritten.
void FnPoseBlender::InitAligned(FnAnim* a, float offsetA, FnAnim* b, float offsetB, int32_t bone, float windowStart,
                                float windowLength) {
    Init(a, offsetA, b, offsetB, windowStart, windowLength);
    mAlignment.SetIdentity();
    if (!mpSkeleton || !mpWorkA || !mpWorkB || bone < 0 || bone >= mpSkeleton->Count()) return;
    mAlignBone = bone;
    const uint32_t floats = uint32_t(mpSkeleton->Count()) * kPoseFloats;
    if (mpA) mpA->EvaluateMasked(windowStart - offsetA, mpWorkA, floats, nullptr);
    if (mpB) mpB->EvaluateMasked(windowStart - offsetB, mpWorkB, floats, nullptr);
    Matrix4 ma, mb;
    PoseEntryToMatrix(mpWorkA + kPoseFloats * bone, &ma, false);
    PoseEntryToMatrix(mpWorkB + kPoseFloats * bone, &mb, false);
    int row = 0;
    float best = -1.0f;
    // Picks the axis of A's bone with the longest horizontal part, since a nearly vertical axis
    // gives no usable heading. If row 0 points straight up its score is 0 and a level row scoring
    // 1 wins. Ties keep the lower row.
    for (int r = 0; r < 3; ++r) {
        const float v = ma.m[4 * r] * ma.m[4 * r] + ma.m[4 * r + 2] * ma.m[4 * r + 2];
        if (v > best) {
            best = v;
            row = r;
        }
    }
    const float a3[3] = {ma.m[4 * row], 0.0f, ma.m[4 * row + 2]};
    const float b3[3] = {mb.m[4 * row], 0.0f, mb.m[4 * row + 2]};
    const float cross[3] = {a3[1] * b3[2] - a3[2] * b3[1], a3[2] * b3[0] - a3[0] * b3[2], a3[0] * b3[1] - a3[1] * b3[0]};
    const float crossLength = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    const float dot = a3[0] * b3[0] + a3[2] * b3[2];
    const float theta = std::atan2(crossLength, dot) * 180.0f / 3.14159265f;
    mAlignment.SetRotation(theta, 0.0f, 1.0f, 0.0f);
    mAlignment.m[12] = ma.m[12] - mb.m[12];
    // With no vertical shift and a turn about y only, Align leaves the height of B's bone
    // unchanged.
    mAlignment.m[13] = 0.0f;
    mAlignment.m[14] = ma.m[14] - mb.m[14];
}

// Rewrites rotation and translation in place; entry[0] to entry[3] and entry[11] keep their
// values.
void FnPoseBlender::Align(float* entry) const {
    Matrix4 local, product;
    PoseEntryToMatrix(entry, &local, false);
    MATH_matmul4(&local, &mAlignment, &product);
    QUATERNION q;
    VECTOR4 row3;
    product.GetQuaternion(&q, &row3);
    entry[4] = q.x;
    entry[5] = q.y;
    entry[6] = q.z;
    entry[7] = q.w;
    entry[8] = product.m[12];
    entry[9] = product.m[13];
    entry[10] = product.m[14];
}

// Returns false if the skeleton or either child is unset, even when t1 needs just one child.
// Outside the window the active child writes directly into pose; inside it both go to the work
// poses first.
bool FnPoseBlender::Run(float t0, float t1, float* pose, uint32_t poseFloats, const BoneMask* mask, bool masked) {
    if (!mpSkeleton || !mpA || !mpB) return false;
    const int n = mpSkeleton->Count();
    // The product is taken in 64 bits so that a large bone count cannot wrap around and pass the
    // size check.
    if (uint64_t(n) * kPoseFloats > poseFloats) return false;
    const uint32_t floats = uint32_t(n) * kPoseFloats;
    auto run = [&](FnAnim* child, float offset, float* target) {
        if (masked) return child->EvaluateMasked(t1 - offset, target, floats, mask);
        child->Evaluate(t0 - offset, t1 - offset, target, floats);
        return true;
    };
    // The bone is checked against the current count because SetSkeleton may have changed the
    // skeleton since InitAligned.
    const bool alignInMask = mAlignBone >= 0 && mAlignBone < n && InMask(mask, mAlignBone);
    if (t1 <= mWindowStart) return run(mpA, mOffsetA, pose);
    if (t1 >= mWindowEnd) {
        if (!run(mpB, mOffsetB, pose)) return false;
        // Alignment continues after the window, so the bone does not jump back to B's own
        // placement once the fade ends.
        if (alignInMask) Align(pose + kPoseFloats * mAlignBone);
        return true;
    }
    if (!mpWorkA || !mpWorkB) return false;
    // The two returns above leave only times strictly inside the window, so the length is above 0
    // and w lies between 0 and 1. A window starting at 2 with length 0.5 gives w = 0.25 at t1 =
    // 2.125.
    const float w = (t1 - mWindowStart) / mWindowLength;
    // Filling in the default pose must precede the child's evaluation, so that values the child
    // does not write come from the skeleton and not from an earlier use of the work pose.
    if (mDefaultA) mpSkeleton->GetDefaultPose(mpWorkA, mask);
    if (mDefaultB) mpSkeleton->GetDefaultPose(mpWorkB, mask);
    if (!run(mpA, mOffsetA, mpWorkA) || !run(mpB, mOffsetB, mpWorkB)) return false;
    for (int i = n - 1; i >= 0; --i) {
        if (!InMask(mask, i)) continue;
        const float* a = mpWorkA + kPoseFloats * i;
        float* b = mpWorkB + kPoseFloats * i;
        float* out = pose + kPoseFloats * i;
        // Translation is blended for one bone only: the aligned bone, or bone 0 without alignment.
        // For the others, pose keeps the translation it already held. Align has to come first,
        // because both the translation and the rotation blend read b.
        if (i == mAlignBone) {
            Align(b);
            LerpVector3(w, a + kPoseTranslation, b + kPoseTranslation, out + kPoseTranslation);
        } else if (mAlignBone < 0 && i == 0) {
            LerpVector3(w, a + kPoseTranslation, b + kPoseTranslation, out + kPoseTranslation);
        }
        Nlerp(a + kPoseRotation, b + kPoseRotation, w, out + kPoseRotation);
    }
    return true;
}

void FnPoseBlender::Evaluate(float t0, float t1, void* target, uint32_t targetCount) {
    Run(t0, t1, static_cast<float*>(target), targetCount, nullptr, false);
}

bool FnPoseBlender::EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) {
    return Run(t, t, pose, poseFloats, mask, true);
}

// ---- Mirror

void FnMirror::Set(FnAnim* child, const Skeleton* skeleton, float* work, bool keepFacing) {
    mpChild = child;
    mpSkeleton = skeleton;
    mpWork = work;
    mKeepFacing = keepFacing;
}

// With mMirror off the child writes directly to the target and neither skeleton nor work pose is
// needed. Otherwise the child fills the work pose, which needs room for every bone, and MirrorPose
// writes the target from it. A target too small for the skeleton is left untouched.
void FnMirror::Evaluate(float t0, float t1, void* target, uint32_t targetCount) {
    if (!mpChild) return;
    if (!mMirror) {
        mpChild->Evaluate(t0, t1, target, targetCount);
        return;
    }
    if (!mpSkeleton || !mpWork || uint64_t(mpSkeleton->Count()) * kPoseFloats > targetCount) return;
    const uint32_t floats = uint32_t(mpSkeleton->Count()) * kPoseFloats;
    mpChild->Evaluate(t0, t1, mpWork, floats);
    mpSkeleton->MirrorPose(mpWork, static_cast<float*>(target), mKeepFacing, nullptr);
}

bool FnMirror::EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) {
    if (!mpChild) return false;
    if (!mMirror) return mpChild->EvaluateMasked(t, pose, poseFloats, mask);
    if (!mpSkeleton || !mpWork || uint64_t(mpSkeleton->Count()) * kPoseFloats > poseFloats) return false;
    const uint32_t floats = uint32_t(mpSkeleton->Count()) * kPoseFloats;
    // A child that fails ends the call before MirrorPose, so pose is not filled from a stale work
    // pose.
    if (!mpChild->EvaluateMasked(t, mpWork, floats, mask)) return false;
    mpSkeleton->MirrorPose(mpWork, pose, mKeepFacing, mask);
    return true;
}

}  // namespace ZOLTAnim
