/*
 * Decodes block-compressed animation channels at a time t and writes the result into a float
 * array. SetData checks the record through the type's Parse and allocates three buffers. Run then
 * picks a key for t, has Reach bring the cached key there, prepares the following key, blends the
 * two and hands the result to the type's Write. The derived types supply the layout, the row
 * decoding and the placing of values in the output. Decoded keys stay cached between calls, so an
 * evaluation near the last one applies few rows, and SetData must succeed before Run produces
 * output.
 */
#include "cmn/zolt/anim/BlockChannels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/anim/Channels.h"
#include "platform/littleendian.h"

namespace ZOLTAnim {

namespace {

constexpr float kPi = 3.14159265f;

uint32_t RoundEven(uint32_t v) { return (v + 1) & ~1u; }
// Maps a 16-bit code to -1..1: 0 gives -1 and 65535 gives 1.
float Signed16(uint32_t code) { return float(code) * 2.0f / 65535.0f - 1.0f; }
// Maps a 16-bit code to 0..2, wide enough for a span that covers the whole of -1..1.
float Unsigned16(uint32_t code) { return float(code) * 2.0f / 65535.0f; }
// The record stores a 32-bit absolute address, not an offset, so the tables it names must lie in
// the low 4 GB of the address space.
const uint8_t* Pointer(const uint8_t* at) { return reinterpret_cast<const uint8_t*>(uintptr_t(le::U32(at))); }

// w from x, y and z; a vector longer than 1 is shortened to unit length.
void RebuildW(float* q, bool negative) {
    const float s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    if (s > 1.0f) {
        // Scaling x, y and z here loses their summed values, which is why a type that uses this
        // cannot undo a step by subtracting the same row.
        const float inverse = 1.0f / std::sqrt(s);
        q[0] *= inverse;
        q[1] *= inverse;
        q[2] *= inverse;
        q[3] = 0.0f;
    } else {
        q[3] = negative ? -std::sqrt(1.0f - s) : std::sqrt(1.0f - s);
    }
}

// Three 16-bit words: x has the upper 15 bits of the first, whose lowest bit is the sign of w; y
// and z have a full word each.
void FullKey17(const uint8_t* p, float* q) {
    const uint32_t u0 = le::U16(p), u1 = le::U16(p + 2), u2 = le::U16(p + 4);
    q[0] = float(u0 >> 1) * 2.0f / 32767.0f - 1.0f;
    q[1] = Signed16(u1);
    q[2] = Signed16(u2);
    RebuildW(q, (u0 & 1) != 0);
}

void FullKey18(const uint8_t* p, float* q) {
    const uint32_t u0 = le::U16(p), u1 = le::U16(p + 2), u2 = le::U16(p + 4);
    q[0] = float(u0 >> 4) * 2.0f / 4095.0f - 1.0f;
    q[1] = float(u1 >> 4) * 2.0f / 4095.0f - 1.0f;
    q[2] = float(u2 >> 4) * 2.0f / 4095.0f - 1.0f;
    // The low four bits of the three words join into a 12-bit w, first word highest: nibbles 15,
    // 15, 15 give 4095 and so w = 1.
    q[3] = float(((u0 & 15) << 8) | ((u1 & 15) << 4) | (u2 & 15)) * 2.0f / 4095.0f - 1.0f;
}

}  // namespace

// All four sums are finished before out is written, so out may be the same array as p or q.
void QuaternionProduct(const float* p, const float* q, float* out) {
    const float x = p[3] * q[0] + p[0] * q[3] + p[1] * q[2] - p[2] * q[1];
    const float y = p[3] * q[1] - p[0] * q[2] + p[1] * q[3] + p[2] * q[0];
    const float z = p[3] * q[2] + p[0] * q[1] - p[1] * q[0] + p[2] * q[3];
    const float w = p[3] * q[3] - p[0] * q[0] - p[1] * q[1] - p[2] * q[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

void EulerRadiansToQuaternion(float a, float b, float c, float* q) {
    // EulerToQuaternion takes degrees, so pi goes in as 180.
    const float d[3] = {a * 180.0f / kPi, b * 180.0f / kPi, c * 180.0f / kPi};
    EulerToQuaternion(d, q);
}

// ---- Shared stepping

FnBlockChannel::~FnBlockChannel() {
    PoolFree(mpCurrent);
    PoolFree(mpNext);
    PoolFree(mpScratch);
}

// Forgets the cached key numbers first, so none of them outlives a change of record. The old
// buffers are freed after the checks; when a record is refused they stay owned here until a later
// bind or the destructor.
void FnBlockChannel::SetData(const void* record) {
    FnDataAnim::SetData(record);
    mCurrentKey = mNextKey = -1;
    mHadMask = false;
    mEnd = 0;
    if (mBad) return;
    // Step holds its deltas in a stack array of 1000 floats, so mValues must not exceed that.
    if (!Parse() || mShift > 15 || mValues > 1000) {
        mBad = true;
        ZOLT::Report(1, "ZOLTAnim - block channel of type %d refused: bad layout\n", mType);
        return;
    }
    // Key 0 stands at time 0, so the first stored time must be above 0. Run divides by the gap
    // between neighbouring key times, which a repeated time would make zero.
    for (int32_t k = 1; k < mKeys && mpTimes; ++k) {
        if (KeyTime(k) <= KeyTime(k - 1)) {
            mBad = true;
            ZOLT::Report(1, "ZOLTAnim - block channel of type %d refused: key times do not climb\n", mType);
            return;
        }
    }
    PoolFree(mpCurrent);
    PoolFree(mpNext);
    PoolFree(mpScratch);
    // Asks for at least one float, so a record with constants but no keyed values does not request
    // zero bytes.
    const uint32_t bytes = 4 * (mValues ? mValues : 1);
    mpCurrent = static_cast<float*>(PoolAlloc(bytes));
    mpNext = static_cast<float*>(PoolAlloc(bytes));
    mpScratch = static_cast<float*>(PoolAlloc(bytes));
    if (!mpCurrent || !mpNext || !mpScratch) mBad = true;
}

// The table leaves out key 0, whose time is 0, so key 3 reads entry 2. Without a table the key
// number itself is the time.
int32_t FnBlockChannel::KeyTime(int32_t key) const {
    if (key <= 0) return 0;
    return mpTimes ? le::U16(mpTimes + 2 * (key - 1)) : key;
}

// With a time table the length is the last key's time plus one: keys at 0, 4 and 10 give 11.
// Without one it is the number of keys.
bool FnBlockChannel::GetLength(float* length) const {
    if (!mpData || mBad) return false;
    *length = mpTimes ? float(KeyTime(mKeys - 1) + 1) : float(mKeys);
    return true;
}

const uint8_t* FnBlockChannel::Row(int32_t key) const {
    // m is the key's place in its block. With mShift 2, key 4 is block 1, m 0, the full row; key 6
    // is m 2, which lies one delta row past the end of the full row.
    const int32_t m = key & ((1 << mShift) - 1);
    return BlockStart(key >> mShift) + (m == 0 ? 0 : mFullRowBytes + (m - 1) * mDeltaRowBytes);
}

void FnBlockChannel::AfterStep(const uint8_t*, int32_t, float*) const {}

void FnBlockChannel::Blend(const float* a, const float* b, float f, float* out) const {
    for (uint32_t i = 0; i < mValues; ++i) out[i] = a[i] + f * (b[i] - a[i]);
}

// Decodes the full key that opens the block of this key, not the key itself. Unless the key is the
// first of its block, the caller must Step the rest of the way.
void FnBlockChannel::FullKey(int32_t key, float* values) {
    DecodeFull(Row(key & ~((1 << mShift) - 1)), values);
    ++mFullKeysDecoded;
}

// Row k holds the change from key k - 1 to key k. Going from 4 to 6 adds rows 5 and 6; going from
// 6 to 4 subtracts rows 6 and 5. Both keys must share a block, since the first row of a block is a
// full key and not a delta. AfterStep is told the key just arrived at, hence k - 1 on the way
// down.
void FnBlockChannel::Step(int32_t from, int32_t to, float* values) {
    float deltas[1000];
    const uint8_t* block = BlockStart(from >> mShift);
    const int32_t mask = (1 << mShift) - 1;
    for (int32_t k = from + 1; k <= to; ++k) {
        DecodeDelta(Row(k), deltas);
        for (uint32_t i = 0; i < mValues; ++i) values[i] += deltas[i];
        AfterStep(block, k & mask, values);
        ++mRowsApplied;
    }
    for (int32_t k = from; k > to; --k) {
        DecodeDelta(Row(k), deltas);
        for (uint32_t i = 0; i < mValues; ++i) values[i] -= deltas[i];
        AfterStep(block, (k - 1) & mask, values);
        ++mRowsApplied;
    }
}

void FnBlockChannel::Reach(int32_t key) {
    if (key == mCurrentKey) return;
    // In forward playback the wanted key is often the one already decoded for blending. Swapping
    // the buffers makes it current without decoding, and the old current key stays usable as the
    // next one if time turns back.
    if (key == mNextKey) {
        std::swap(mpCurrent, mpNext);
        mNextKey = mCurrentKey;
        mCurrentKey = key;
        return;
    }
    // Restarts from the block's full key when nothing is cached, the block differs, the key opens
    // the block, or a step back is not allowed. With mShift 2 and key 5 cached, key 7 costs two
    // rows, while key 9 needs full key 8 and one row.
    const int32_t first = key & ~((1 << mShift) - 1);
    if (mCurrentKey < 0 || (mCurrentKey >> mShift) != (key >> mShift) || key == first ||
        (key < mCurrentKey && !CanStepBack())) {
        FullKey(key, mpCurrent);
        Step(first, key, mpCurrent);
    } else {
        Step(mCurrentKey, key, mpCurrent);
    }
    mCurrentKey = key;
}

bool FnBlockChannel::Run(float t, float* out, uint32_t outFloats, const BoneMask* mask) {
    // mEnd was computed at binding as one past the highest float written, so this single test
    // covers the writes made by Write.
    if (mBad || !mpData || mEnd > outFloats) return false;
    if (mResetOnMaskChange) {
        // The decoded values never depend on the mask here; the cache is
        // still dropped on a change, as a skipped decode would need.
        if ((mask != nullptr) != mHadMask || (mask && !mask->Equals(&mLastMask))) mCurrentKey = mNextKey = -1;
        // mHadMask tells a null mask from a real one, as mLastMask is refreshed for real masks
        // alone.
        mHadMask = mask != nullptr;
        if (mask) mLastMask.Copy(mask);
    }
    if (mKeys > 0) {
        // Only NaN differs from itself; it is evaluated as time 0.
        if (!(t == t)) t = 0.0f;
        const int32_t ki = KeyIndex(t);
        int32_t d;
        if (!mpTimes) {
            d = ki < 0 ? 0 : (ki > mKeys - 1 ? mKeys - 1 : ki);
        } else if (mKeys < 2 || ki < KeyTime(1)) {
            d = 0;
        } else {
            // Starts the search at the cached key, so steady playback walks a step or two. The
            // loops end on the last key whose time is not above ki.
            d = mCurrentKey < 0 ? 0 : (mCurrentKey > mKeys - 1 ? mKeys - 1 : mCurrentKey);
            while (d > 0 && ki < KeyTime(d)) --d;
            while (d + 1 < mKeys && KeyTime(d + 1) <= ki) ++d;
        }
        Reach(d);
        const float time = float(KeyTime(d));
        // Exactly on a key, or at the last one, there is nothing to blend with, so the key is
        // written as it is.
        if (t == time || d == mKeys - 1) {
            Write(mpCurrent, out, mask);
        } else {
            // Keys at times 4 and 10 with t = 7 give f = (7 - 4) / 6 = 0.5. Without a table keys
            // are one unit apart and the fraction of t serves directly.
            const float f = mpTimes ? (t - time) / (float(KeyTime(d + 1)) - time) : t - std::trunc(t);
            const int32_t n = d + 1;
            if (mNextKey != n) {
                // A next key that opens a new block cannot be reached by a delta row, so its full
                // key is decoded. With mShift 2 this happens going from key 3 to key 4.
                if ((n & ((1 << mShift) - 1)) == 0) {
                    FullKey(n, mpNext);
                } else {
                    // Starts from a copy of the current key, so one row is enough and mpCurrent
                    // keeps its own values.
                    memcpy(mpNext, mpCurrent, 4 * mValues);
                    Step(d, n, mpNext);
                }
                mNextKey = n;
            }
            // Blends into a third buffer, because both decoded keys remain the base for later
            // steps.
            Blend(mpCurrent, mpNext, f, mpScratch);
            Write(mpScratch, out, mask);
        }
    } else {
        // A record without keys can still hold constants; null values tell Write to place just
        // those.
        Write(nullptr, out, mask);
    }
    if (mask && mForgetAfterMask) mCurrentKey = mNextKey = -1;
    return true;
}

void FnBlockChannel::Evaluate(float, float t1, void* target, uint32_t targetCount) {
    Run(t1, static_cast<float*>(target), targetCount, nullptr);
}

bool FnBlockChannel::EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) {
    return Run(t, pose, poseFloats, mask);
}

// ---- Types 20 and 21

bool FnScalarBlockBase::Parse() {
    const uint8_t* r = mpData;
    mpOffsets = Pointer(r + 4);
    mpTimes = Pointer(r + 8);
    mKeys = le::U16(r + 12);
    const uint32_t n = le::U16(r + 14);
    mShift = r[16];
    mConstCount = r[17];
    // The shift is checked before it is used below to size the blocks.
    if (mShift > 15 || (n && !mpOffsets)) return false;
    mValues = n * mWidth;
    mFullRowBytes = 2 * mValues;
    mDeltaRowBytes = mValues;
    // A full row takes two bytes per value and each of the 2^S - 1 delta rows one, which adds up
    // to mValues * (2^S + 1). Three values with S = 2 need 15 bytes, padded to 16.
    mBlockBytes = RoundEven(mValues * ((1u << mShift) + 1));
    mpBlocks = r + 20 + 12 * mValues;
    const uint32_t full = uint32_t(mKeys) >> mShift, rest = uint32_t(mKeys) & ((1u << mShift) - 1);
    // A last block with fewer keys is stored short, with only the rows it has. The constants
    // follow it, so their place depends on this sum.
    uint32_t end = uint32_t(mpBlocks - r) + full * mBlockBytes + (rest ? RoundEven(mValues * (rest + 1)) : 0);
    end = RoundEven(end);
    mpConstOffsets = r + end;
    // Constant values begin at the next multiple of 4 from the record start: with end = 50 and two
    // offsets, 54 moves up to 56.
    mpConstValues = r + ((end + 2 * mConstCount + 3) & ~3u);
    mEnd = 0;
    for (uint32_t j = 0; j < n; ++j) mEnd = std::max<uint32_t>(mEnd, le::U16(mpOffsets + 2 * j) + mWidth);
    for (uint32_t j = 0; j < mConstCount; ++j) mEnd = std::max<uint32_t>(mEnd, le::U16(mpConstOffsets + 2 * j) + mWidth);
    return true;
}

// Component records: per float, min and range floats and two 16-bit codes
// (type 21: 12 bytes each; type 20: per group, x y z of each field).
void FnScalarBlockBase::DecodeFull(const uint8_t* row, float* values) const {
    for (uint32_t i = 0; i < mValues; ++i) {
        const uint32_t g = i / mWidth, a = i % mWidth;
        const uint8_t* rec = mpData + 20 + 12 * mWidth * g;
        const float minimum = le::F32(rec + 4 * a), range = le::F32(rec + 4 * mWidth + 4 * a);
        // The code runs over the component's range: minimum -1, range 4 and code 65535 give 3.
        values[i] = minimum + float(le::U16(row + 2 * i)) * range / 65535.0f;
    }
}

void FnScalarBlockBase::DecodeDelta(const uint8_t* row, float* deltas) const {
    for (uint32_t i = 0; i < mValues; ++i) {
        const uint32_t g = i / mWidth, a = i % mWidth;
        const uint8_t* rec = mpData + 20 + 12 * mWidth * g;
        const float range = le::F32(rec + 4 * mWidth + 4 * a);
        const float dm = float(le::U16(rec + 8 * mWidth + 2 * a));
        const float dr = float(le::U16(rec + 10 * mWidth + 2 * a));
        // The 16-bit codes dm and dr place the lowest delta and the span relative to the
        // component's range. With range 10, dm 0 and dr 65535, byte 0 gives -10 and byte 255 gives
        // 10.
        deltas[i] = float(row[i]) * (2.0f * range * dr / 65535.0f) / 255.0f + (2.0f * range * dm / 65535.0f - range);
    }
}

void FnScalarBlockBase::Write(const float* values, float* out, const BoneMask* mask) const {
    const uint32_t groups = mValues / mWidth;
    for (uint32_t g = 0; values && g < groups; ++g) {
        const uint32_t o = le::U16(mpOffsets + 2 * g);
        // The mask works per bone, so the group's first float decides for the whole group.
        if (!InMask(mask, int(o / kPoseFloats))) continue;
        for (uint32_t a = 0; a < mWidth; ++a) out[o + a] = values[mWidth * g + a];
    }
    // Constants are placed last, so where a constant and a keyed value share an offset the
    // constant stays.
    for (uint32_t c = 0; c < mConstCount; ++c) {
        const uint32_t o = le::U16(mpConstOffsets + 2 * c);
        if (!InMask(mask, int(o / kPoseFloats))) continue;
        for (uint32_t a = 0; a < mWidth; ++a) out[o + a] = le::F32(mpConstValues + 4 * (mWidth * c + a));
    }
}

// ---- Rotations

void FnRotationBlockBase::Write(const float* values, float* out, const BoneMask* mask) const {
    for (uint32_t c = 0; values && c < mChannels; ++c) {
        const int bone = mpBones[c];
        if (InMask(mask, bone)) Rotation(values, c, out + kPoseFloats * bone + kPoseRotation);
    }
    for (uint32_t c = 0; c < mConstCount; ++c) {
        const int bone = mpConstBones[c];
        if (InMask(mask, bone)) ConstantRotation(mpConstKeys + 6 * c, out + kPoseFloats * bone + kPoseRotation);
    }
}

namespace {

// Head of types 17 and 18: channel records of the given size at 18.
bool ParseRotationHead(const uint8_t* r, uint32_t recordBytes, int32_t* keys, uint32_t* channels,
                       uint32_t* constants, const uint8_t** times, const uint8_t** bones, int32_t* shift) {
    *keys = le::U16(r + 4);
    *channels = r[6];
    *constants = r[7];
    *times = Pointer(r + 8);
    *bones = Pointer(r + 12);
    *shift = r[16];
    (void)recordBytes;
    // A missing bone table is accepted when there are no keyed channels, since it is then not
    // read.
    return *shift <= 15 && (*channels == 0 || *bones);
}

// Takes a starting value so that calls can be chained over keyed and constant bones. Bone 0 alone
// gives 8, one past its rotation in floats 4 to 7.
uint32_t BoneEnd(const uint8_t* bones, uint32_t count, uint32_t end) {
    for (uint32_t c = 0; c < count; ++c) end = std::max<uint32_t>(end, uint32_t(bones[c]) * kPoseFloats + 8);
    return end;
}

}  // namespace

bool FnRotationBlockBase::ParseQuatLayout(uint32_t recordBytes) {
    if (!ParseRotationHead(mpData, recordBytes, &mKeys, &mChannels, &mConstCount, &mpTimes, &mpBones, &mShift)) return false;
    mValues = 4 * mChannels;
    mFullRowBytes = 6 * mChannels;
    mDeltaRowBytes = 3 * mChannels;
    mBlockBytes = RoundEven(3 * mChannels * ((1u << mShift) + 1));
    mpBlocks = mpData + 18 + recordBytes * mChannels;
    const uint32_t full = uint32_t(mKeys) >> mShift, rest = uint32_t(mKeys) & ((1u << mShift) - 1);
    // The short last block is not padded here. The constant bone bytes follow it directly, and
    // their 6-byte keys start at the next even offset: end 101 with two bones gives 104.
    const uint32_t end = uint32_t(mpBlocks - mpData) + full * mBlockBytes + (rest ? 3 * mChannels * (rest + 1) : 0);
    mpConstBones = mpData + end;
    mpConstKeys = mpData + RoundEven(end + mConstCount);
    mEnd = BoneEnd(mpConstBones, mConstCount, BoneEnd(mpBones, mChannels, 0));
    return true;
}

bool FnQuat15Channel::Parse() { return ParseQuatLayout(12); }

void FnQuat15Channel::DecodeFull(const uint8_t* row, float* values) const {
    for (uint32_t c = 0; c < mChannels; ++c) FullKey17(row + 6 * c, values + 4 * c);
}

void FnQuat15Channel::DecodeDelta(const uint8_t* row, float* deltas) const {
    for (uint32_t c = 0; c < mChannels; ++c) {
        const uint8_t* rec = mpData + 18 + 12 * c;
        const uint8_t* b = row + 3 * c;
        float* d = deltas + 4 * c;
        // x has seven bits, because the lowest bit of its byte is the sign of w that AfterStep
        // reads.
        d[0] = float(b[0] >> 1) * Unsigned16(le::U16(rec + 6)) / 127.0f + Signed16(le::U16(rec));
        d[1] = float(b[1]) * Unsigned16(le::U16(rec + 8)) / 255.0f + Signed16(le::U16(rec + 2));
        d[2] = float(b[2]) * Unsigned16(le::U16(rec + 10)) / 255.0f + Signed16(le::U16(rec + 4));
        // w is not summed; AfterStep rebuilds it from x, y and z.
        d[3] = 0.0f;
    }
}

void FnQuat15Channel::AfterStep(const uint8_t* block, int32_t m, float* values) const {
    for (uint32_t c = 0; c < mChannels; ++c) {
        // The sign comes from the row of the key arrived at, and channels lie 6 bytes apart in a
        // full row but 3 in a delta row.
        const bool negative = m == 0 ? (block[6 * c] & 1) != 0
                                     : (block[mFullRowBytes + (m - 1) * mDeltaRowBytes + 3 * c] & 1) != 0;
        RebuildW(values + 4 * c, negative);
    }
}

// A straight blend of two unit quaternions is shorter than 1, so each result is scaled back; a
// zero result is left alone to avoid dividing by zero.
void FnQuat15Channel::Blend(const float* a, const float* b, float f, float* out) const {
    FnBlockChannel::Blend(a, b, f, out);
    for (uint32_t c = 0; c < mChannels; ++c) {
        float* q = out + 4 * c;
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (length > 0.0f)
            for (int i = 0; i < 4; ++i) q[i] /= length;
    }
}

void FnQuat15Channel::Rotation(const float* values, uint32_t channel, float* q) const {
    memcpy(q, values + 4 * channel, 16);
}

void FnQuat15Channel::ConstantRotation(const uint8_t* key, float* q) const { FullKey17(key, q); }

bool FnQuat12Channel::Parse() { return ParseQuatLayout(16); }

void FnQuat12Channel::DecodeFull(const uint8_t* row, float* values) const {
    for (uint32_t c = 0; c < mChannels; ++c) FullKey18(row + 6 * c, values + 4 * c);
}

void FnQuat12Channel::DecodeDelta(const uint8_t* row, float* deltas) const {
    for (uint32_t c = 0; c < mChannels; ++c) {
        const uint8_t* rec = mpData + 18 + 16 * c;
        const uint8_t* b = row + 3 * c;
        // Four 6-bit codes in three bytes; the fourth collects the low bit pairs, first byte
        // highest. Pairs 1, 2, 3 give 16 + 8 + 3 = 27.
        const uint32_t codes[4] = {uint32_t(b[0] >> 2), uint32_t(b[1] >> 2), uint32_t(b[2] >> 2),
                                   uint32_t(((b[0] & 3) << 4) | ((b[1] & 3) << 2) | (b[2] & 3))};
        for (int i = 0; i < 4; ++i)
            deltas[4 * c + i] =
                float(codes[i]) * Unsigned16(le::U16(rec + 8 + 2 * i)) / 63.0f + Signed16(le::U16(rec + 2 * i));
    }
}

void FnQuat12Channel::Rotation(const float* values, uint32_t channel, float* q) const {
    memcpy(q, values + 4 * channel, 16);
}

void FnQuat12Channel::ConstantRotation(const uint8_t* key, float* q) const { FullKey18(key, q); }

bool FnAxisRotationChannel::Parse() {
    const uint8_t* r = mpData;
    mKeys = le::U16(r + 4);
    mChannels = r[6];
    mShift = r[7];
    mpTimes = Pointer(r + 8);
    mpBones = Pointer(r + 12);
    mConstCount = 0;
    if (mShift > 15 || (mChannels && !mpBones)) return false;
    // Rotation uses this word as an index into a quaternion, where 3 would overwrite w, so just 0,
    // 1 and 2 pass.
    for (uint32_t c = 0; c < mChannels; ++c)
        if (le::U16(r + 16 + 14 * c + 12) > 2) return false;
    // Each channel decodes to two floats: the component on the turning axis and w. They take two
    // bytes in a full row and share one byte in a delta row.
    mValues = 2 * mChannels;
    mFullRowBytes = 2 * mChannels;
    mDeltaRowBytes = mChannels;
    mBlockBytes = RoundEven(mChannels * ((1u << mShift) + 1));
    mpBlocks = r + 16 + 14 * mChannels;
    mEnd = BoneEnd(mpBones, mChannels, 0);
    return true;
}

void FnAxisRotationChannel::DecodeFull(const uint8_t* row, float* values) const {
    for (uint32_t i = 0; i < mValues; ++i) values[i] = float(row[i]) * 2.0f / 255.0f - 1.0f;
}

void FnAxisRotationChannel::DecodeDelta(const uint8_t* row, float* deltas) const {
    for (uint32_t c = 0; c < mChannels; ++c) {
        const uint8_t* rec = mpData + 16 + 14 * c;
        // The high four bits step the axis component and the low four step w, each with its own
        // lowest delta and span from the record.
        deltas[2 * c] = float(row[c] >> 4) * Unsigned16(le::U16(rec + 8)) / 15.0f + Signed16(le::U16(rec + 4));
        deltas[2 * c + 1] = float(row[c] & 15) * Unsigned16(le::U16(rec + 10)) / 15.0f + Signed16(le::U16(rec + 6));
    }
}

void FnAxisRotationChannel::Blend(const float* a, const float* b, float f, float* out) const {
    FnBlockChannel::Blend(a, b, f, out);
    for (uint32_t c = 0; c < mChannels; ++c) {
        // Scales the pair to length 1, which makes the single-axis quaternion built from it in
        // Rotation a unit one.
        const float length = std::sqrt(out[2 * c] * out[2 * c] + out[2 * c + 1] * out[2 * c + 1]);
        if (length > 0.0f) {
            out[2 * c] /= length;
            out[2 * c + 1] /= length;
        }
    }
}

// Joins one animated axis with two fixed angles from the record, keeping the order x, then y, then
// z. The factor that applies first stands on the right, so an animated x goes right of the fixed
// part, an animated z goes left, and an animated y sits between two separate products.
void FnAxisRotationChannel::Rotation(const float* values, uint32_t channel, float* q) const {
    const uint8_t* rec = mpData + 16 + 14 * channel;
    // Codes 0 to 65535 cover -pi to pi.
    const float a = float(le::U16(rec)) * 2.0f * kPi / 65535.0f - kPi;
    const float b = float(le::U16(rec + 2)) * 2.0f * kPi / 65535.0f - kPi;
    const uint32_t axis = le::U16(rec + 12);
    float r[4] = {0, 0, 0, values[2 * channel + 1]};
    r[axis] = values[2 * channel];
    float e[4], t[4];
    switch (axis) {
        case 0:
            EulerRadiansToQuaternion(0, a, b, e);
            QuaternionProduct(e, r, q);
            break;
        case 1:
            EulerRadiansToQuaternion(0, 0, b, e);
            QuaternionProduct(e, r, t);
            EulerRadiansToQuaternion(a, 0, 0, e);
            QuaternionProduct(t, e, q);
            break;
        default:
            EulerRadiansToQuaternion(a, b, 0, e);
            QuaternionProduct(r, e, q);
            break;
    }
}

}  // namespace ZOLTAnim
