/*
 * Blends two neighbouring gait cycles whose phases advance together, so that a parameter between
 * two recorded cycles gives one continuous motion. Init stores the cycles and reserves shared
 * scratch memory, SetParameter chooses the pair, its weight and the phase rate, and evaluation
 * turns a time into two phases, mixes the poses or motion vectors and applies the heading gathered
 * so far. The cycle blender does the same with locomotion objects that it borrows. Evaluation
 * changes state: the last time lets a parameter change keep the phase, and the last cycle number
 * decides when the heading moves on.
 */
#include "cmn/zolt/anim/Locomotion.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/anim/BlockChannels.h"
#include "cmn/zolt/anim/Channels.h"
#include "cmn/zolt/anim/Controllers.h"
#include "platform/littleendian.h"

namespace ZOLTAnim {

// ---- Scratch buffers

namespace ScratchBuffer {
namespace {
struct Entry {
    void* mpBuffer = nullptr;
    uint32_t mSize = 0;
    int mUsers = 0;
};
// Every object using an entry shares its buffer, so poses left there last only until the next
// evaluation that writes to it.
Entry gEntries[3];
bool Valid(int entry) { return entry >= 0 && entry < 3; }
// Leaves the user count alone, because Reserve calls this to swap in a bigger buffer while others
// still count as users.
void FreeEntry(Entry& e) {
    if (e.mpBuffer) ZOLT::Free(e.mpBuffer, e.mSize);
    e.mpBuffer = nullptr;
    e.mSize = 0;
}
}  // namespace

// Buffers grow but do not shrink while in use, and the old contents are not copied. Growth moves
// the buffer, so users must fetch the pointer through Get each time and not keep it.
bool Reserve(int entry, uint32_t bytes) {
    if (!Valid(entry)) return false;
    Entry& e = gEntries[entry];
    if (e.mSize < bytes) {
        // The old buffer keeps serving its users until a bigger one is had;
        // a caller that gets none is not counted.
        void* bigger = ZOLT::Alloc(bytes, "ScratchBuffer::mBuffer");
        if (!bigger) return false;
        FreeEntry(e);
        e.mpBuffer = bigger;
        e.mSize = bytes;
    }
    ++e.mUsers;
    return true;
}

void Release(int entry) {
    if (!Valid(entry)) return;
    Entry& e = gEntries[entry];
    if (--e.mUsers <= 0) {
        // A surplus release stops at zero; a negative count would make a later Reserve look unused
        // and free its buffer too early.
        e.mUsers = 0;
        FreeEntry(e);
    }
}

void* Get(int entry) { return Valid(entry) ? gEntries[entry].mpBuffer : nullptr; }
int Users(int entry) { return Valid(entry) ? gEntries[entry].mUsers : 0; }

void FreeAll() {
    for (Entry& e : gEntries) {
        FreeEntry(e);
        e.mUsers = 0;
    }
}
}  // namespace ScratchBuffer

// With 5 at offset 6 and gait bytes 12 and 14, the start is 5 + 12 = 17, or just 5 when flag bit 0
// is set, and the duration is 13. Gait bytes beyond the declared count are taken as 0.
Gait ReadGait(const uint8_t* r) {
    Gait g{};
    g.frames = le::U16(r + 4);
    const uint32_t h = r[9];
    const uint32_t g0 = h > 0 ? r[10] : 0, g1 = h > 1 ? r[11] : 0;
    g.start = float(le::U16(r + 6)) + ((r[8] & 1) ? 0.0f : float(g0));
    g.duration = float(g0 + g1) / 2.0f;
    // A cycle of no length would stop the phase rate at a division by 0.
    if (!(g.duration > 0.0f)) g.duration = 1.0f;
    return g;
}

// ---- Locomotion

FnLocomotion::~FnLocomotion() {
    Drop();
    // Only an object that was counted may release; otherwise it would take away another user's
    // share.
    if (mReserved) ScratchBuffer::Release(0);
}

// The caller owns the result and hands it to ReleaseObject. The type test must come before the
// cast, since the factory also makes types, such as locomotion, that do not derive from
// FnDataAnim.
FnAnim* FnLocomotion::Make(const uint8_t* record) {
    if (!record || !IsDataType(le::U16(record))) return nullptr;
    FnAnim* a = FnAnimFactory::Create(le::U16(record));
    if (a) static_cast<FnDataAnim*>(a)->SetData(record);
    return a;
}

void FnLocomotion::Drop() {
    for (FnAnim** p : {&mpA, &mpB, &mpMotionA, &mpMotionB}) {
        ReleaseObject(*p);
        *p = nullptr;
    }
}

bool FnLocomotion::Init(const Skeleton* skeleton, int n, const uint8_t* const* cycles,
                        const uint8_t* const* facingSources, const uint8_t* const* motions) {
    Drop();
    // -100 stands for no pair chosen yet. It is more than one step from any real index, so the
    // first SetParameter builds both objects afresh instead of shifting a pair that does not
    // exist.
    mIndex = -100;
    mLastCycle = -100;
    mTurnStarted = false;
    mRate = 1.0f;
    mOffset = mLastTime = 0;
    // Counted only once everything is in place: an object that failed
    // answers nothing rather than reading a missing gait or scratch pose.
    mCount = 0;
    if (!skeleton || n < 2 || n > kMaxCycles || !cycles || !facingSources) return false;
    mpSkeleton = skeleton;
    // The pose of B and the two poses the turn alignment reads.
    if (!mReserved) mReserved = ScratchBuffer::Reserve(0, uint32_t(3 * 48 * (skeleton->Count() ? skeleton->Count() : 1)));
    if (!mReserved) return false;
    for (int i = 0; i < n; ++i) {
        mCycles[i] = cycles[i];
        // This object serves only to find the curve. The pointer outlives it, so it has to lead
        // into the bank's data and not into the object.
        FnAnim* f = Make(facingSources[i]);
        mGaits[i] = f ? f->GetFacingCurve() : nullptr;
        ReleaseObject(f);
        if (!mGaits[i]) return false;
        mMotions[i] = motions ? motions[i] : nullptr;
        mSpeeds[i] = 0;
        if (motions) {
            FnAnim* m = Make(motions[i]);
            float v[2] = {0, 0};
            // The speed of a cycle is the length of its motion vector at time 0, so (3, 4) gives
            // 5. A cycle without a usable motion record keeps speed 0.
            if (m && m->Sample(0, v, 2)) mSpeeds[i] = std::sqrt(v[0] * v[0] + v[1] * v[1]);
            ReleaseObject(m);
        }
    }
    mCount = n;
    return true;
}

// Expects the cycles in order of rising speed. For speeds 1, 3 and 7, v = 4 lies a quarter of the
// way from the second to the third, which gives p = 1.25.
void FnLocomotion::SetSpeed(float v) {
    if (mCount < 2) return;
    float p;
    if (v <= mSpeeds[0]) {
        p = 0;
    } else if (v >= mSpeeds[mCount - 1]) {
        p = float(mCount - 1);
    } else {
        int i = 1;
        while (i < mCount - 1 && mSpeeds[i] < v) ++i;
        const float span = mSpeeds[i] - mSpeeds[i - 1];
        // Two cycles of equal speed leave no span to divide by, so the lower one is taken.
        p = float(i - 1) + (span > 0 ? (v - mSpeeds[i - 1]) / span : 0.0f);
    }
    SetParameter(p);
}

void FnLocomotion::SetParameter(float p) {
    if (mCount < 2) return;
    // Only NaN differs from itself; it has to go before the conversion to an integer below.
    if (!(p == p)) p = 0;
    int32_t e = p < 0 ? 0 : (p > float(mCount) ? mCount : int32_t(p));
    // The pair needs a cycle above e, so the last cycle is reached as B with full weight: with 4
    // cycles, p = 3 gives e = 2 and weight 1.
    if (e > mCount - 2) e = mCount - 2;
    mWeight = p - float(e);
    if (e != mIndex) {
        const bool motions = mMotions[0] != nullptr;
        // One step up: the old B becomes A and only the new B is made. The old A must be released
        // before its pointer is overwritten.
        if (e == mIndex + 1) {
            ReleaseObject(mpA);
            mpA = mpB;
            mpB = Make(mCycles[e + 1]);
            if (motions) {
                ReleaseObject(mpMotionA);
                mpMotionA = mpMotionB;
                mpMotionB = Make(mMotions[e + 1]);
            }
        } else if (e == mIndex - 1) {
            // One step down is the mirror case: A moves to B, and only the lower cycle is made.
            ReleaseObject(mpB);
            mpB = mpA;
            mpA = Make(mCycles[e]);
            if (motions) {
                ReleaseObject(mpMotionB);
                mpMotionB = mpMotionA;
                mpMotionA = Make(mMotions[e]);
            }
        } else {
            Drop();
            mpA = Make(mCycles[e]);
            mpB = Make(mCycles[e + 1]);
            if (motions) {
                mpMotionA = Make(mMotions[e]);
                mpMotionB = Make(mMotions[e + 1]);
            }
        }
        mIndex = e;
        mGaitA = ReadGait(mGaits[e]);
        mGaitB = ReadGait(mGaits[e + 1]);
    }
    // The rate is in cycles per unit of time. Durations of 20 and 30 at weight 0.5 give 0.025 +
    // 0.0167 = 0.0417, a blended cycle of 24.
    const float rate = (1.0f - mWeight) / mGaitA.duration + mWeight / mGaitB.duration;
    // Keeps (time + offset) * rate unchanged at the last evaluated time, so the pose does not
    // jump. From rate 0.05 to 0.04 at time 12 the offset goes from 0 to 3, and both sides give
    // 0.6. It needs the old mRate, so it comes before the assignment.
    mOffset = (mOffset + mLastTime) * mRate / rate - mLastTime;
    mRate = rate;
}

namespace {

// Wraps a phase into 0..top with period top; counts the wraps.
float WrapPhase(float phase, float top, int32_t* wraps) {
    if (wraps) *wraps = 0;
    // A cycle of one frame has top 0 and cannot be wrapped.
    if (!(top > 0.0f)) return phase;
    if (phase < 0.0f) {
        // With top 10, a phase of -3 becomes 7 with -1 wraps, and 23 becomes 3 with 2 wraps. A
        // phase equal to top stays there and counts no wrap, so the last frame can still be shown.
        const float q = std::trunc((0.0f - phase) / top);
        if (wraps) *wraps = -int32_t(q) - 1;
        return top - ((0.0f - phase) - top * q);
    }
    if (phase > top) {
        const float q = std::trunc((phase - top) / top);
        if (wraps) *wraps = int32_t(q) + 1;
        return (phase - top) - top * q;
    }
    return phase;
}

// Adds to the turn the rotation about y from one horizontal facing to the
// other; stepping back a cycle takes it away again.
void AddTurn(float x0, float z0, float x1, float z1, bool back, float* turn) {
    const float l0 = std::sqrt(x0 * x0 + z0 * z0), l1 = std::sqrt(x1 * x1 + z1 * z1);
    float c = (l0 > 0 && l1 > 0) ? (x0 * x1 + z0 * z1) / (l0 * l1) : 1.0f;
    // Rounding can push the cosine slightly past 1 or -1, which would put a negative number under
    // the square roots below.
    c = c > 1 ? 1 : (c < -1 ? -1 : c);
    // Half-angle form of a rotation about y: at 90 degrees c is 0 and both parts are 0.707. A
    // facing of no length was given c = 1, which means no turn.
    float d[4] = {0, std::sqrt(std::fabs(1.0f - (c + 1) / 2)), 0, std::sqrt((c + 1) / 2)};
    if (x0 * z1 - z0 * x1 > 0) d[1] = -d[1];
    if (back) d[1] = -d[1];
    float t[4];
    QuaternionProduct(d, turn, t);
    memcpy(turn, t, sizeof t);
}

// Blends two motion vectors, keeping the blended length of the two.
void BlendMotion(float w, const float* va, const float* vb, float* v) {
    v[0] = va[0];
    v[1] = va[1];
    if (w == 0.0f) return;
    v[0] = w * vb[0] + (1 - w) * va[0];
    v[1] = w * vb[1] + (1 - w) * va[1];
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // Plain mixing shortens vectors that point apart: (1, 0) and (0, 1) at weight 0.5 give a
    // length of 0.707, where the blended length is 1. The result is stretched back to that, unless
    // the two cancel out and leave no direction.
    const float wanted = (1 - w) * std::sqrt(va[0] * va[0] + va[1] * va[1]) + w * std::sqrt(vb[0] * vb[0] + vb[1] * vb[1]);
    if (length > 0) {
        v[0] *= wanted / length;
        v[1] *= wanted / length;
    }
}

// (x, 0, z) as a row vector through the turn's rotation.
void TurnMotion(const float* turn, const float* v, float* out) {
    // v and out must be different arrays, because out[0] is written before v[0] is read for the
    // second time.
    const float x = turn[0], y = turn[1], z = turn[2], w = turn[3];
    out[0] = v[0] * (1 - 2 * (y * y + z * z)) + v[1] * (2 * (x * z + w * y));
    out[1] = v[0] * (2 * (x * z - w * y)) + v[1] * (1 - 2 * (x * x + y * y));
}

// The pose of a blended pair: a at phase pa, b at pb through the scratch
// entry (only when it weighs anything), mixed by w.
void EvaluatePair(const Skeleton* skeleton, int n, uint32_t floats, FnAnim* a, float pa, FnAnim* b, float pb,
                  float w, int scratchEntry, float* pose) {
    // Starting from the default pose gives a value to whatever the animation does not write, and
    // to the whole pose when the animation is missing.
    skeleton->GetDefaultPose(pose, nullptr);
    if (a) a->EvaluateMasked(pa, pose, floats, nullptr);
    if (w != 0.0f) {
        float* scratch = static_cast<float*>(ScratchBuffer::Get(scratchEntry));
        skeleton->GetDefaultPose(scratch, nullptr);
        if (b) b->EvaluateMasked(pb, scratch, floats, nullptr);
        BlendPoses(n, w, pose, scratch, pose, nullptr);
    }
}

// The pose of a locomotion or a cycle blender at time t, before the turn:
// its pair's phases at t, blended through the scratch entry. False without a
// pose, a pair or room for the skeleton; k is the cycle t falls in.
template <class Blend>
bool EvaluateBlend(Blend* blend, float t, float* pose, uint32_t poseFloats, int scratchEntry, int32_t* k) {
    if (!pose || !blend->mpSkeleton || !blend->mReserved || blend->mCount < 2) return false;
    const int n = blend->mpSkeleton->Count();
    // The product is taken in 64 bits so that a large bone count cannot wrap and pass the size
    // test.
    if (n == 0 || uint64_t(n) * kPoseFloats > poseFloats) return false;
    // Kept for the next parameter change, which holds the phase still at this time.
    blend->mLastTime = t;
    if (blend->mIndex == -100) blend->SetParameter(0);
    float pa, pb;
    blend->Phases(t, &pa, &pb, k);
    EvaluatePair(blend->mpSkeleton, n, uint32_t(n) * kPoseFloats, blend->mpA, pa, blend->mpB, pb, blend->mWeight,
                 scratchEntry, pose);
    return true;
}

// The accumulated turn on the root.
void TurnRoot(const float* turn, float* pose) {
    float r[4];
    QuaternionProduct(turn, pose + kPoseRotation, r);
    memcpy(pose + kPoseRotation, r, sizeof r);
}

}  // namespace

void FnLocomotion::Phases(float t, float* a, float* b, int32_t* wraps) const {
    const float tau = t + mOffset;
    // Far-off times are held where the wrap count still fits.
    float pa = tau * mGaitA.duration * mRate + mGaitA.start;
    float pb = tau * mGaitB.duration * mRate + mGaitB.start;
    // Written as a negated comparison so that NaN fails it too and becomes 0.
    if (!(std::fabs(pa) < 1.0e8f)) pa = 0;
    if (!(std::fabs(pb) < 1.0e8f)) pb = 0;
    *a = WrapPhase(pa, float(mGaitA.frames - 1), wraps);
    *b = WrapPhase(pb, float(mGaitB.frames - 1), nullptr);
}

// Works in the second and third poses of scratch entry 0, as the first is where EvaluatePair puts
// the pose of B. The facing is that of the root after mixing both cycles by the current weight.
float FnLocomotion::RootFacing(float phaseA, float phaseB, float* x, float* z) {
    const int n = mpSkeleton->Count();
    const uint32_t floats = uint32_t(n) * kPoseFloats;
    float* a = static_cast<float*>(ScratchBuffer::Get(0)) + floats;
    float* b = a + floats;
    mpSkeleton->GetDefaultPose(a, nullptr);
    mpSkeleton->GetDefaultPose(b, nullptr);
    if (mpA) mpA->EvaluateMasked(phaseA, a, floats, nullptr);
    if (mpB) mpB->EvaluateMasked(phaseB, b, floats, nullptr);
    float q[4];
    Nlerp(a + kPoseRotation, b + kPoseRotation, mWeight, q);
    // The root's forward (z) axis, kept horizontal.
    *x = 2.0f * (q[0] * q[2] + q[3] * q[1]);
    *z = 1.0f - 2.0f * (q[0] * q[0] + q[1] * q[1]);
    return 0;
}

void FnLocomotion::CycleFacing(bool end, float* x, float* z) {
    if (end) {
        // Each cycle is read at its own last frame, without offset or rate, so the result depends
        // only on the pair and its weight.
        RootFacing(float(mGaitA.frames - 1), float(mGaitB.frames - 1), x, z);
    } else {
        RootFacing(0, 0, x, z);
    }
}

void FnLocomotion::TurnAlign(int32_t k) {
    if (!mTurnStarted) {
        // Starting in cycle k: no turn until a cycle boundary is crossed.
        mTurn[0] = mTurn[1] = mTurn[2] = 0;
        mTurn[3] = 1;
        mLastCycle = k;
        mTurnStarted = true;
        return;
    }
    if (k == mLastCycle) return;
    float x0, z0, x1, z1;
    CycleFacing(false, &x0, &z0);
    CycleFacing(true, &x1, &z1);
    // Going from cycle k + 1 to k is a step back, and the turn of one cycle is then removed
    // instead of added.
    AddTurn(x0, z0, x1, z1, mLastCycle == k + 1, mTurn);
    mLastCycle = k;
}

bool FnLocomotion::EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask*) {
    int32_t k;
    if (!EvaluateBlend(this, t, pose, poseFloats, 0, &k)) return false;
    // The heading must be brought up to cycle k before it is applied, or the first pose after a
    // boundary would still face the old way.
    TurnAlign(k);
    TurnRoot(mTurn, pose);
    return true;
}

void FnLocomotion::Evaluate(float, float t1, void* target, uint32_t targetCount) {
    EvaluateMasked(t1, static_cast<float*>(target), targetCount, nullptr);
}

bool FnLocomotion::Sample(float t, float* out, uint32_t outFloats) {
    if (!mMotions[0] || !mpSkeleton || !mReserved || outFloats < 2 || mCount < 2) return false;
    mLastTime = t;
    if (mIndex == -100) SetParameter(0);
    float pa, pb;
    int32_t k;
    Phases(t, &pa, &pb, &k);
    float va[2] = {0, 0}, vb[2] = {0, 0};
    // Motion is read at the same phases as the poses. Both paths share mTurn and mLastCycle, so
    // asking for pose and motion at one time moves the heading on only once.
    if (mpMotionA) mpMotionA->Sample(pa, va, 2);
    if (mpMotionB) mpMotionB->Sample(pb, vb, 2);
    float v[2];
    BlendMotion(mWeight, va, vb, v);
    TurnAlign(k);
    TurnMotion(mTurn, v, out);
    return true;
}

bool FnLocomotion::FindCrossing(const float* query, float* out) { return SampleCurve(query ? *query : 0, out); }

// ---- Cycle blender

FnCycleBlender::~FnCycleBlender() {
    // The children are borrowed and are not released here; they must outlive the blender's use of
    // them.
    if (mReserved) ScratchBuffer::Release(1);
}

bool FnCycleBlender::Init(const Skeleton* skeleton, int n, FnLocomotion* const* children) {
    mpA = mpB = nullptr;
    mIndex = -100;
    mLastCycle = -100;
    mTurnStarted = false;
    mRate = 1.0f;
    mOffset = mLastTime = 0;
    mCount = 0;
    if (!skeleton || n < 2 || n > kMaxChildren || !children) return false;
    for (int i = 0; i < n; ++i) {
        if (!children[i] || children[i]->GetType() != kTypeLocomotion) return false;
        // A child whose own set-up failed has no scratch poses to turn with.
        if (!children[i]->mReserved || children[i]->mCount < 2) return false;
    }
    mpSkeleton = skeleton;
    // The pose of B.
    if (!mReserved) mReserved = ScratchBuffer::Reserve(1, uint32_t(48 * (skeleton->Count() ? skeleton->Count() : 1)));
    if (!mReserved) return false;
    for (int i = 0; i < n; ++i) mChildren[i] = children[i];
    mCount = n;
    return true;
}

// Copies the children's periods and offsets, so it must run again whenever the pair or a child's
// parameter changes. A child rate of 1/24 becomes a period of 24.
void FnCycleBlender::TakePair() {
    // A child not yet run has no blended rate: give it its first pair.
    for (FnLocomotion* c : {mpA, mpB}) {
        if (c->mIndex == -100) c->SetParameter(0);
    }
    mPeriodA = 1.0f / mpA->Rate();
    mPeriodB = 1.0f / mpB->Rate();
    mOffsetA = mpA->mOffset;
    mOffsetB = mpB->mOffset;
}

// The same phase-keeping step as in FnLocomotion::SetParameter, with periods in place of
// durations.
void FnCycleBlender::Retime() {
    const float rate = (1.0f - mWeight) / mPeriodA + mWeight / mPeriodB;
    mOffset = (mOffset + mLastTime) * mRate / rate - mLastTime;
    mRate = rate;
}

void FnCycleBlender::SetParameter(float p) {
    if (mCount < 2) return;
    if (!(p == p)) p = 0;
    int32_t e = p < 0 ? 0 : (p > float(mCount) ? mCount : int32_t(p));
    if (e > mCount - 2) e = mCount - 2;
    mWeight = p - float(e);
    if (e != mIndex) {
        mpA = mChildren[e];
        mpB = mChildren[e + 1];
        mIndex = e;
        TakePair();
    }
    // Needed even when the pair stays the same, because the weight alone changes the blended rate.
    Retime();
}

void FnCycleBlender::SetChildParameter(float p) {
    if (mCount < 2) return;
    if (mIndex == -100) SetParameter(0);
    mpA->SetParameter(p);
    // One locomotion object may fill two neighbouring places; it is then set just once.
    if (mpB != mpA) mpB->SetParameter(p);
    TakePair();
    Retime();
}

void FnCycleBlender::Phases(float t, float* a, float* b, int32_t* wraps) const {
    const float tau = t + mOffset;
    // tau * mRate counts blended periods. At 2.5 of them, with period 24 and offset 0, the child
    // time is 60, which wraps over 48 to 12 with one wrap.
    float pa = tau * mPeriodA * mRate + mOffsetA;
    float pb = tau * mPeriodB * mRate + mOffsetB;
    if (!(std::fabs(pa) < 1.0e8f)) pa = 0;
    if (!(std::fabs(pb) < 1.0e8f)) pb = 0;
    *a = WrapPhase(pa, 2.0f * mPeriodA, wraps);
    *b = WrapPhase(pb, 2.0f * mPeriodB, nullptr);
}

void FnCycleBlender::TurnAlign(int32_t k) {
    if (!mTurnStarted) {
        mTurn[0] = mTurn[1] = mTurn[2] = 0;
        mTurn[3] = 1;
        mLastCycle = k;
        mTurnStarted = true;
        return;
    }
    if (k == mLastCycle) return;
    float f[2][2][2];  // [child][start, end][x, z]
    FnLocomotion* pair[2] = {mpA, mpB};
    for (int c = 0; c < 2; ++c) {
        pair[c]->CycleFacing(false, &f[c][0][0], &f[c][0][1]);
        pair[c]->CycleFacing(true, &f[c][1][0], &f[c][1][1]);
    }
    float d[2][2];
    for (int s = 0; s < 2; ++s) {
        // The facings of the two children are mixed component by component and not rescaled;
        // AddTurn divides by their lengths itself.
        for (int i = 0; i < 2; ++i) d[s][i] = (1 - mWeight) * f[0][s][i] + mWeight * f[1][s][i];
    }
    AddTurn(d[0][0], d[0][1], d[1][0], d[1][1], mLastCycle == k + 1, mTurn);
    mLastCycle = k;
}

bool FnCycleBlender::EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask*) {
    int32_t k;
    if (!EvaluateBlend(this, t, pose, poseFloats, 1, &k)) return false;
    TurnAlign(k);
    TurnRoot(mTurn, pose);
    return true;
}

void FnCycleBlender::Evaluate(float, float t1, void* target, uint32_t targetCount) {
    EvaluateMasked(t1, static_cast<float*>(target), targetCount, nullptr);
}

bool FnCycleBlender::Sample(float t, float* out, uint32_t outFloats) {
    if (!out || !mpSkeleton || !mReserved || outFloats < 2 || mCount < 2) return false;
    mLastTime = t;
    if (mIndex == -100) SetParameter(0);
    float pa, pb;
    int32_t k;
    Phases(t, &pa, &pb, &k);
    float va[2] = {0, 0}, vb[2] = {0, 0};
    // The children's vectors come back already turned by their own headings, and sampling them
    // updates those headings. B may fail without harm while it has no weight.
    if (!mpA->Sample(pa, va, 2)) return false;
    if (mWeight != 0.0f && !mpB->Sample(pb, vb, 2)) return false;
    float v[2];
    BlendMotion(mWeight, va, vb, v);
    TurnAlign(k);
    TurnMotion(mTurn, v, out);
    return true;
}

}  // namespace ZOLTAnim
