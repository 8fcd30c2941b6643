// Gait cycles played at any speed between the recorded ones: two neighbouring
// cycles time-warped to stay in step, the heading change accumulated from
// cycle to cycle, and the shared scratch buffers.
#pragma once
#include <cstdint>

#include "cmn/zolt/anim/FnAnim.h"
#include "cmn/zolt/anim/Skeleton.h"

namespace ZOLTAnim {

namespace ScratchBuffer {
// Entries 0 (locomotion), 1 (cycle blender) and 2.
bool Reserve(int entry, uint32_t bytes);
void Release(int entry);
void* Get(int entry);
int Users(int entry);
void FreeAll();
}  // namespace ScratchBuffer

// Gait values of a cycle from its facing-curve record.
struct Gait {
    int32_t frames;
    float start;     // phase of the cycle's start
    float duration;  // frames of one cycle
};
Gait ReadGait(const uint8_t* facingRecord);

class FnLocomotion : public FnAnim {
public:
    static constexpr int kMaxCycles = 16;

    FnLocomotion() { mType = kTypeLocomotion; }
    ~FnLocomotion() override;
    // False when a cycle has no facing curve or the counts are out of range.
    bool Init(const Skeleton* skeleton, int n, const uint8_t* const* cycles, const uint8_t* const* facingSources,
              const uint8_t* const* motions);
    void SetSpeed(float v);
    void SetParameter(float p);
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) override;
    bool Sample(float t, float* out, uint32_t outFloats) override;
    bool SampleAt(float t, float* out, uint32_t outFloats) override { return Sample(t, out, outFloats); }
    bool SampleCurve(float, float*) override { return false; }
    bool FindCrossing(const float* query, float* out) override;

    // Blended phase rate and where the phases stand at a time.
    float Rate() const { return mRate; }
    void Phases(float t, float* a, float* b, int32_t* wraps) const;
    // Horizontal facing of the root in the blended cycle at its start or end.
    void CycleFacing(bool end, float* x, float* z);

    const uint8_t* mCycles[kMaxCycles] = {};
    const uint8_t* mGaits[kMaxCycles] = {};
    const uint8_t* mMotions[kMaxCycles] = {};
    float mSpeeds[kMaxCycles] = {};
    FnAnim* mpA = nullptr;
    FnAnim* mpB = nullptr;
    FnAnim* mpMotionA = nullptr;
    FnAnim* mpMotionB = nullptr;
    float mWeight = 0;
    int32_t mCount = 0;
    int32_t mIndex = -100;
    const Skeleton* mpSkeleton = nullptr;
    Gait mGaitA{}, mGaitB{};
    float mRate = 1.0f;
    float mLastTime = 0;
    float mOffset = 0;
    int32_t mLastCycle = -100;
    float mTurn[4] = {0, 0, 0, 1};
    bool mTurnStarted = false;
    bool mReserved = false;

private:
    static FnAnim* Make(const uint8_t* record);
    void Drop();
    void TurnAlign(int32_t k);
    float RootFacing(float phaseA, float phaseB, float* x, float* z);
};

// The same scheme one level up: neighbouring pairs of locomotion objects,
// each child's blended period standing in for a cycle's duration.
class FnCycleBlender : public FnAnim {
public:
    static constexpr int kMaxChildren = 16;

    FnCycleBlender() { mType = kTypeCycleBlender; }
    ~FnCycleBlender() override;
    // False when a child is missing or not a locomotion object, or the count is out of range.
    bool Init(const Skeleton* skeleton, int n, FnLocomotion* const* children);
    void SetParameter(float p);
    // Gives both current children the parameter p and keeps the phase where it stands.
    void SetChildParameter(float p);
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) override;
    bool Sample(float t, float* out, uint32_t outFloats) override;
    bool SampleAt(float t, float* out, uint32_t outFloats) override { return Sample(t, out, outFloats); }

    float Rate() const { return mRate; }
    // Child times of A and B at a time, wrapped over two of their periods.
    void Phases(float t, float* a, float* b, int32_t* wraps) const;

    FnLocomotion* mChildren[kMaxChildren] = {};
    FnLocomotion* mpA = nullptr;
    FnLocomotion* mpB = nullptr;
    float mWeight = 0;
    int32_t mCount = 0;
    int32_t mIndex = -100;
    const Skeleton* mpSkeleton = nullptr;
    float mPeriodA = 1, mPeriodB = 1;
    float mOffsetA = 0, mOffsetB = 0;
    float mRate = 1.0f;
    float mLastTime = 0;
    float mOffset = 0;
    int32_t mLastCycle = -100;
    float mTurn[4] = {0, 0, 0, 1};
    bool mTurnStarted = false;
    bool mReserved = false;

private:
    void TakePair();
    void Retime();
    void TurnAlign(int32_t k);
};

}  // namespace ZOLTAnim
