// Channels that store keys uncompressed or delta-coded, and the facing curve.
// Output offsets are float indexes into the target (12 per bone for a pose).
#pragma once
#include <cstdint>

#include "cmn/zolt/anim/FnAnim.h"

namespace ZOLTAnim {

// Reads of little-endian fields inside records (records need not be aligned).

// Normalised blend of two quaternions by the shorter arc.
void BlendQuaternion(const float* a, const float* b, float f, float* out);
// Degrees about x, then y, then z, to a quaternion.
void EulerToQuaternion(const float* degrees, float* q);

// Type 0: per-bone key frames read through signature readers.
class FnSignatureChannel : public FnDataAnim {
public:
    FnSignatureChannel() { mType = kTypeSignatureChannel; }
    // Checks a type-0 record: group counts inside the tables, signature
    // numbers 0..2, key sizes adding up to the key-frame size.
    static bool CheckRecord(const uint8_t* record);
    void SetData(const void* record) override;
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool GetLength(float* length) const override;
    bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) override;

    uint8_t mInterpolate = 1;

private:
    int32_t mGroups = 0;  // bones the tables address
};

// Type 2: frames of raw floats at target offsets.
class FnRawChannel : public FnDataAnim {
public:
    FnRawChannel() { mType = kTypeRawChannel; }
    void SetData(const void* record) override;
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool GetLength(float* length) const override;

    uint8_t mInterpolate = 1;

private:
    uint32_t mEnd = 0;  // one past the highest offset written
};

// The decoder shared by the delta channels: a key block and the values at
// the current key.
class DeltaDecoder {
public:
    ~DeltaDecoder();
    // False for a block with a bad code width.
    bool Bind(const uint8_t* block);
    void Release();
    void BringTo(int32_t key);  // key >= 0
    float Delta(int32_t row, uint32_t component) const;  // bias + scale * code
    uint32_t Components() const { return mComponents; }

    int32_t mCurrent = -1;
    float* mpValues = nullptr;

private:
    const uint8_t* mpBlock = nullptr;
    uint32_t mComponents = 0;
    uint32_t mCapacity = 0;
    uint32_t mBits = 0;
    uint32_t mRowBytes = 0;
};

// Types 10 and 11: one key per frame.
class FnDeltaFrameBase : public FnDataAnim {
public:
    void SetData(const void* record) override;
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool GetLength(float* length) const override;
    bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) override;

    DeltaDecoder mDecoder;

protected:
    bool Write(float t, float* out, uint32_t outFloats);
    uint32_t mWidth = 1;  // components per offset
    uint32_t mEnd = 0;
};

class FnDeltaFrameChannel : public FnDeltaFrameBase {
public:
    FnDeltaFrameChannel() { mType = kTypeDeltaFrameChannel; }
    bool Sample(float t, float* out, uint32_t outFloats) override { return Write(t, out, outFloats); }
    bool SampleAt(float t, float* out, uint32_t outFloats) override { return Write(t, out, outFloats); }
};

class FnDeltaFrameQuatChannel : public FnDeltaFrameBase {
public:
    FnDeltaFrameQuatChannel() {
        mType = kTypeDeltaFrameQuatChannel;
        mWidth = 4;
    }
};

// Types 12 and 13: keys at stored times.
class FnDeltaKeyBase : public FnDataAnim {
public:
    void SetData(const void* record) override;
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool GetLength(float* length) const override;
    bool EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) override;

    DeltaDecoder mDecoder;

protected:
    int32_t KeyTime(int32_t key) const;
    uint32_t mWidth = 1;
    uint32_t mEnd = 0;
};

class FnDeltaKeyChannel : public FnDeltaKeyBase {
public:
    FnDeltaKeyChannel() { mType = kTypeDeltaKeyChannel; }
};

class FnDeltaKeyQuatChannel : public FnDeltaKeyBase {
public:
    FnDeltaKeyQuatChannel() {
        mType = kTypeDeltaKeyQuatChannel;
        mWidth = 4;
    }
};

// Type 14: a byte-coded heading angle over time.
class FnFacingCurve : public FnDataAnim {
public:
    FnFacingCurve() { mType = kTypeFacingCurve; }
    void SetData(const void* record) override;
    void Evaluate(float t0, float t1, void* target, uint32_t targetCount) override;
    bool GetLength(float* length) const override;
    const uint8_t* GetFacingCurve() const override { return mpData; }
    // Heading in degrees at t.
    float Angle(float t) const;
    // Angle of one stored sample.
    float SampleAngle(int32_t index) const;
    // First time at or after the start (searching forward) or at or before
    // the end (backward) where the curve passes the angle; false when it
    // never does.
    bool FindTimeOfAngle(float degrees, bool forward, float* time) const;

    uint16_t mCursor = 0;
    uint16_t mPhase = 0;
    uint8_t mNoInterpolation = 0;
    int32_t mStep = 1;

private:
    const uint8_t* mpSamples = nullptr;
    int32_t mLast = 0;  // frames - 1
    bool mCyclic = false;
};

}  // namespace ZOLTAnim
