// Block-compressed channels: keys in blocks of 2^S, each opening with a full
// key followed by small delta rows, so any time decodes at most one block and
// a step to a neighbouring key costs one row.
#pragma once
#include <cstdint>

#include "cmn/zolt/anim/FnAnim.h"
#include "cmn/zolt/anim/Skeleton.h"

namespace ZOLTAnim {

class FnBlockChannel : public FnDataAnim {
public:
    ~FnBlockChannel() override;
    void SetData(const void* record) override;
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool GetLength(float* length) const override;
    bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) override;

    int32_t mCurrentKey = -1;
    int32_t mNextKey = -1;
    // Rows added or taken away and full keys decoded since binding (for tests
    // and profiling).
    uint32_t mRowsApplied = 0;
    uint32_t mFullKeysDecoded = 0;

protected:
    // Layout of the type, filled by Parse from the record.
    virtual bool Parse() = 0;
    // Values of the full key of a row / the deltas of a delta row.
    virtual void DecodeFull(const uint8_t* row, float* values) const = 0;
    virtual void DecodeDelta(const uint8_t* row, float* deltas) const = 0;
    // After a step to in-block key m (type 17 rebuilds w).
    virtual void AfterStep(const uint8_t* blockStart, int32_t m, float* values) const;
    // Writes the values (and constants); false when a place lies outside.
    virtual void Write(const float* values, float* out, const BoneMask* mask) const = 0;
    virtual void Blend(const float* a, const float* b, float f, float* out) const;
    // False when a row cannot be taken back exactly (type 17 shortens keys
    // longer than 1): stepping back then restarts from the block's full key.
    virtual bool CanStepBack() const { return true; }

    int32_t KeyTime(int32_t key) const;
    const uint8_t* BlockStart(int32_t block) const { return mpBlocks + size_t(block) * mBlockBytes; }
    const uint8_t* Row(int32_t key) const;
    void FullKey(int32_t key, float* values);
    void Step(int32_t from, int32_t to, float* values);  // same block
    void Reach(int32_t key);
    bool Run(float t, float* out, uint32_t outFloats, const BoneMask* mask);

    // Layout.
    const uint8_t* mpTimes = nullptr;
    const uint8_t* mpBlocks = nullptr;
    int32_t mKeys = 0;
    int32_t mShift = 0;
    uint32_t mValues = 0;  // floats decoded per key
    uint32_t mFullRowBytes = 0, mDeltaRowBytes = 0, mBlockBytes = 0;
    uint32_t mEnd = 0;     // one past the highest float written
    bool mForgetAfterMask = false;
    bool mResetOnMaskChange = false;
    BoneMask mLastMask;
    bool mHadMask = false;
    float* mpCurrent = nullptr;
    float* mpNext = nullptr;
    float* mpScratch = nullptr;
};

// Types 20 and 21: scalars or 3-float groups at output offsets.
class FnScalarBlockBase : public FnBlockChannel {
public:
    bool Sample(float t, float* out, uint32_t outFloats) override { return Run(t, out, outFloats, nullptr); }
    bool SampleAt(float t, float* out, uint32_t outFloats) override { return Run(t, out, outFloats, nullptr); }

protected:
    bool Parse() override;
    void DecodeFull(const uint8_t* row, float* values) const override;
    void DecodeDelta(const uint8_t* row, float* deltas) const override;
    void Write(const float* values, float* out, const BoneMask* mask) const override;

    uint32_t mWidth = 1;  // floats per output offset
    const uint8_t* mpOffsets = nullptr;
    uint32_t mConstCount = 0;
    const uint8_t* mpConstOffsets = nullptr;
    const uint8_t* mpConstValues = nullptr;
};

class FnScalarChannel : public FnScalarBlockBase {
public:
    FnScalarChannel() {
        mType = kTypeScalarChannel;
        mResetOnMaskChange = true;
    }
};

class FnVectorChannel : public FnScalarBlockBase {
public:
    FnVectorChannel() {
        mType = kTypeVectorChannel;
        mWidth = 3;
        mResetOnMaskChange = true;
    }
};

// Types 17, 18 and 19: one rotation per channel into floats 4-7 of a bone.
class FnRotationBlockBase : public FnBlockChannel {
public:
    virtual bool EvaluateRotations(float t, const BoneMask* mask, float* pose, uint32_t poseFloats) {
        return Run(t, pose, poseFloats, mask);
    }

protected:
    void Write(const float* values, float* out, const BoneMask* mask) const override;
    virtual void Rotation(const float* values, uint32_t channel, float* q) const = 0;
    virtual void ConstantRotation(const uint8_t* key, float* q) const { (void)key, (void)q; }
    // The layout the two quaternion types share: 3-byte delta rows, 6-byte
    // full rows, per-channel records of `recordBytes`.
    bool ParseQuatLayout(uint32_t recordBytes);

    uint32_t mChannels = 0;
    const uint8_t* mpBones = nullptr;
    uint32_t mConstCount = 0;
    const uint8_t* mpConstBones = nullptr;
    const uint8_t* mpConstKeys = nullptr;
    uint32_t mPerChannel = 4;  // floats decoded per channel
};

class FnQuat15Channel : public FnRotationBlockBase {
public:
    FnQuat15Channel() {
        mType = kTypeQuat15Channel;
        mForgetAfterMask = true;
    }

protected:
    bool Parse() override;
    void DecodeFull(const uint8_t* row, float* values) const override;
    void DecodeDelta(const uint8_t* row, float* deltas) const override;
    void AfterStep(const uint8_t* blockStart, int32_t m, float* values) const override;
    bool CanStepBack() const override { return false; }
    void Blend(const float* a, const float* b, float f, float* out) const override;
    void Rotation(const float* values, uint32_t channel, float* q) const override;
    void ConstantRotation(const uint8_t* key, float* q) const override;
};

class FnQuat12Channel : public FnRotationBlockBase {
public:
    FnQuat12Channel() {
        mType = kTypeQuat12Channel;
        mResetOnMaskChange = true;
    }

protected:
    bool Parse() override;
    void DecodeFull(const uint8_t* row, float* values) const override;
    void DecodeDelta(const uint8_t* row, float* deltas) const override;
    void Rotation(const float* values, uint32_t channel, float* q) const override;
    void ConstantRotation(const uint8_t* key, float* q) const override;
};

class FnAxisRotationChannel : public FnRotationBlockBase {
public:
    FnAxisRotationChannel() {
        mType = kTypeAxisRotationChannel;
        mPerChannel = 2;
    }

protected:
    bool Parse() override;
    void DecodeFull(const uint8_t* row, float* values) const override;
    void DecodeDelta(const uint8_t* row, float* deltas) const override;
    void Blend(const float* a, const float* b, float f, float* out) const override;
    void Rotation(const float* values, uint32_t channel, float* q) const override;
};

// Hamilton product p * q (q applies first), components x, y, z, w.
void QuaternionProduct(const float* p, const float* q, float* out);
// Rotation about x, then y, then z (radians).
void EulerRadiansToQuaternion(float a, float b, float c, float* q);

}  // namespace ZOLTAnim
