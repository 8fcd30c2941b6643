/*
 * Evaluates uncompressed and delta-coded animation records and holds the quaternion and key-index
 * helpers they share. Each SetData binds a record, checks it and sets mBad on refusal; the
 * evaluating methods test that flag before reading further. They then limit the time, turn it into
 * a key number with KeyIndex, and either hold one key or blend it with the next. The delta types
 * keep a DeltaDecoder that remembers its summed key between calls, so moving forward in time is
 * cheap and moving back starts again from the first key.
 */
#include "cmn/zolt/anim/Channels.h"

#include <cmath>
#include <cstring>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "platform/littleendian.h"

namespace ZOLTAnim {


// When the dot product is not positive it blends towards -b, which is the same rotation by the
// shorter way. With a = (0, 0, 0, 1), b = (0, 0, 0, -1) and f = 0.5 the result is a itself. A
// blend of zero length comes out as all zeros instead of dividing by zero.
void BlendQuaternion(const float* a, const float* b, float f, float* out) {
    const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float r[4];
    for (int i = 0; i < 4; ++i) r[i] = dot > 0.0f ? a[i] + f * (b[i] - a[i]) : a[i] - f * (b[i] + a[i]);
    const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
    for (int i = 0; i < 4; ++i) out[i] = r[i] * inverse;
}

void EulerToQuaternion(const float* d, float* q) {
    // Turns degrees into half angles in radians: 180 about x gives sin 1 and cos 0, so q is (1, 0,
    // 0, 0) up to rounding.
    const float k = 3.14159265f / 360.0f;
    const float sx = std::sin(d[0] * k), cx = std::cos(d[0] * k);
    const float sy = std::sin(d[1] * k), cy = std::cos(d[1] * k);
    const float sz = std::sin(d[2] * k), cz = std::cos(d[2] * k);
    q[0] = sx * cy * cz - cx * sy * sz;
    q[1] = cx * sy * cz + sx * cy * sz;
    q[2] = cx * cy * sz - sx * sy * cz;
    q[3] = cx * cy * cz + sx * sy * sz;
}

namespace {

// Times far outside any animation are held where integer steps stay exact.
float TameTime(float t) {
    // This test is true for NaN alone, which would otherwise pass both limits below.
    if (!(t == t)) return 0.0f;
    if (t > 1.0e7f) return 1.0e7f;
    if (t < -1.0e7f) return -1.0e7f;
    return t;
}

// Always returns false, so callers can report and set the flag in one line with mBad =
// !Refuse(...).
bool Refuse(FnDataAnim* anim, const char* why) {
    ZOLT::Report(1, "ZOLTAnim - animation record of type %d refused: %s\n", anim->GetType(), why);
    return false;
}

// ---- Signature readers

constexpr uint32_t SignatureWords(uint32_t signature) { return signature == 0 ? 4 : 3; }

// Signature 0 is a quaternion of four floats, 1 is three Euler angles in degrees, and the
// remaining one is a translation of three floats.
void ReadKey(uint32_t signature, const uint8_t* key, float* entry) {
    float v[4];
    for (uint32_t i = 0; i < SignatureWords(signature); ++i) v[i] = le::F32(key + 4 * i);
    switch (signature) {
        case 0: memcpy(entry + kPoseRotation, v, 16); break;
        case 1: EulerToQuaternion(v, entry + kPoseRotation); break;
        default: memcpy(entry + kPoseTranslation, v, 12); break;
    }
}

void ReadKeyPair(uint32_t signature, const uint8_t* a, const uint8_t* b, float f, float* entry) {
    float va[4], vb[4];
    for (uint32_t i = 0; i < SignatureWords(signature); ++i) {
        va[i] = le::F32(a + 4 * i);
        vb[i] = le::F32(b + 4 * i);
    }
    if (signature == 2) {
        for (int i = 0; i < 3; ++i) entry[kPoseTranslation + i] = va[i] + f * (vb[i] - va[i]);
        return;
    }
    // Euler angles are turned into quaternions before blending, so the blend runs along the
    // rotation and not through each angle separately.
    float qa[4], qb[4];
    if (signature == 1) {
        EulerToQuaternion(va, qa);
        EulerToQuaternion(vb, qb);
    } else {
        memcpy(qa, va, 16);
        memcpy(qb, vb, 16);
    }
    BlendQuaternion(qa, qb, f, entry + kPoseRotation);
}

}  // namespace

// Moves t almost half a unit towards zero and then rounds, so 2.9 becomes about 2.4 and gives 2,
// 3.0 gives 3, and -1.2 gives -1. It relies on lrint rounding to nearest, the default mode.
int32_t KeyIndex(float t) {
    t = TameTime(t);
    return int32_t(std::lrint(t >= 0.0f ? t - 0.499999f : t + 0.499999f));
}

// ---- Base behaviour

void FnAnim::Evaluate(float, float, void*, uint32_t) {}
// These defaults answer false, meaning that the type does not offer the operation; a type that
// does overrides them.
bool FnAnim::GetLength(float*) const { return false; }
bool FnAnim::FindCrossing(const float*, float*) { return false; }
bool FnAnim::EvaluateMasked(float, float*, uint32_t, const BoneMask*) { return false; }
bool FnAnim::SampleCurve(float, float*) { return false; }
bool FnAnim::Sample(float, float*, uint32_t) { return false; }
bool FnAnim::FireEvents(float, float, EventHandler* const*, uint32_t, uint32_t) { return false; }
bool FnAnim::SampleAt(float, float*, uint32_t) { return false; }
bool FnAnim::DecodeAttributes(float, uint8_t*, uint32_t) { return false; }
bool FnAnim::FindNextEvent(AttributePredicate*, float, float*) { return false; }

// The id is the second 16-bit word of the record; an unbound object answers 0.
uint16_t FnDataAnim::GetId() const { return mpData ? le::U16(mpData + 2) : 0; }

// Keeps the pointer without copying, so the record must outlive its use here. Derived versions
// call this first and then test mBad before they read the record.
void FnDataAnim::SetData(const void* record) {
    mpData = static_cast<const uint8_t*>(record);
    mBad = mpData == nullptr;
}

// ---- Type 0

bool FnSignatureChannel::CheckRecord(const uint8_t* r) {
    if (!r || le::U16(r) != kTypeSignatureChannel) return false;
    const int32_t g = int32_t(le::U32(r + 4)), w = int32_t(le::U32(r + 8)), frames = int32_t(le::U32(r + 12));
    // The limits keep the int32_t sums and byte offsets below from overflowing.
    if (g < 0 || w < 0 || frames < 0 || g > (1 << 20) || w > (1 << 20)) return false;
    // Two tables of g words follow the 16-byte head. EvaluateMasked uses the first to hold a frame
    // and the second to blend, so both are checked.
    for (int table = 0; table < 2; ++table) {
        const uint8_t* words = r + 16 + 4 * g * table;
        int32_t pos = 0, keyWords = 0, groups = 0;
        while (pos < g) {
            // Each group is a count followed by that many signatures. The words 2, 0, 2 describe
            // one bone with a quaternion and a translation, seven floats in each frame.
            const uint32_t n = le::U32(words + 4 * pos++);
            // A count larger than what is left would carry the walk out of the table.
            if (n > uint32_t(g - pos)) return false;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t s = le::U32(words + 4 * pos++);
                if (s > 2) return false;
                keyWords += int32_t(SignatureWords(s));
            }
            ++groups;
        }
        // Each table must account for exactly the w floats stored per frame, or bones would read
        // each other's values.
        if (keyWords != w || groups > kMaxMaskBones) return false;
    }
    return true;
}

void FnSignatureChannel::SetData(const void* record) {
    FnDataAnim::SetData(record);
    mGroups = 0;
    if (mBad) return;
    if (!CheckRecord(mpData)) {
        mBad = !Refuse(this, "bad signature table");
        return;
    }
    const int32_t g = int32_t(le::U32(mpData + 4));
    // Steps over each count word and its signatures to count the groups. CheckRecord has already
    // proved that this walk ends exactly at g.
    for (int32_t pos = 0; pos < g; ++mGroups) pos += 1 + int32_t(le::U32(mpData + 16 + 4 * pos));
}

bool FnSignatureChannel::GetLength(float* length) const {
    if (!mpData) return false;
    *length = float(int32_t(le::U32(mpData + 12)));
    return true;
}

void FnSignatureChannel::Evaluate(float, float t1, void* target, uint32_t targetCount) {
    EvaluateMasked(t1, static_cast<float*>(target), targetCount, nullptr);
}

bool FnSignatureChannel::EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) {
    if (mBad || !mpData) return false;
    // The pose must have room for all groups, even those the mask leaves out. The product is
    // formed in 64 bits so that it cannot wrap.
    if (uint64_t(mGroups) * kPoseFloats > poseFloats) return false;
    t = TameTime(t);
    const int32_t g = int32_t(le::U32(mpData + 4)), w = int32_t(le::U32(mpData + 8));
    const int32_t frames = int32_t(le::U32(mpData + 12));
    if (frames <= 0) return true;
    // Frames start after the head and both tables, 4 * g bytes each.
    const uint8_t* keyFrames = mpData + 16 + 8 * g;
    int32_t k = KeyIndex(t);
    // Blending needs a following frame and a time off the frame itself; before the first frame,
    // from the last one on, or with interpolation off, a single frame is held.
    const bool blend = k >= 0 && k < frames - 1 && t != float(k) && mInterpolate;
    const uint8_t* table = mpData + 16 + (blend ? 4 * g : 0);
    // Holding clamps to the stored frames: with 10 frames, t = 12 reads frame 9.
    if (!blend) k = k < 0 ? 0 : (k > frames - 1 ? frames - 1 : k);
    const uint8_t* a = keyFrames + size_t(4) * size_t(w) * size_t(k);
    // For the last frame this points past the data, but b is read in the blending case alone.
    const uint8_t* b = a + 4 * size_t(w);
    const float f = t - float(k);
    int32_t pos = 0;
    for (int bone = 0; pos < g; ++bone) {
        const uint32_t n = le::U32(table + 4 * pos++);
        const bool in = InMask(mask, bone);
        float* entry = pose + kPoseFloats * bone;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t s = le::U32(table + 4 * pos++);
            if (in) {
                if (blend)
                    ReadKeyPair(s, a, b, f, entry);
                else
                    ReadKey(s, a, entry);
            }
            // Both pointers advance even for a bone the mask leaves out, otherwise the bones after
            // it would read the wrong floats.
            a += 4 * SignatureWords(s);
            b += 4 * SignatureWords(s);
        }
    }
    return true;
}

// ---- Type 2

void FnRawChannel::SetData(const void* record) {
    FnDataAnim::SetData(record);
    mEnd = 0;
    if (mBad) return;
    // Finds one past the highest offset once, so Evaluate can check the target size with a single
    // comparison.
    const uint32_t k = le::U16(mpData + 4);
    for (uint32_t i = 0; i < k; ++i) {
        const uint32_t o = le::U16(mpData + 8 + 2 * i) + 1u;
        if (o > mEnd) mEnd = o;
    }
}

bool FnRawChannel::GetLength(float* length) const {
    if (!mpData) return false;
    *length = float(le::U16(mpData + 6));
    return true;
}

void FnRawChannel::Evaluate(float, float t, void* target, uint32_t targetCount) {
    if (mBad || !mpData || mEnd > targetCount) return;
    float* out = static_cast<float*>(target);
    t = TameTime(t);
    const int32_t k = le::U16(mpData + 4), frames = le::U16(mpData + 6);
    if (frames == 0) return;
    const uint8_t* offsets = mpData + 8;
    // The offset list is padded to an even count, which keeps the floats on a multiple of 4: three
    // offsets take 8 bytes, and the data begins at byte 16.
    const uint8_t* data = offsets + 2 * ((k + 1) & ~1);
    const int32_t key = KeyIndex(t);
    const float f = t - float(key);
    int32_t frame = key < 0 ? 0 : (key >= frames - 1 ? frames - 1 : key);
    // At the last frame there is no next row to blend with, so b goes unread there.
    const bool blend = key >= 0 && key < frames - 1 && f != 0.0f && mInterpolate;
    const uint8_t* a = data + 4 * size_t(k) * size_t(frame);
    const uint8_t* b = a + 4 * size_t(k);
    for (int32_t i = 0; i < k; ++i) {
        const float va = le::F32(a + 4 * i);
        out[le::U16(offsets + 2 * i)] = blend ? va + f * (le::F32(b + 4 * i) - va) : va;
    }
}

// ---- Delta decoding

DeltaDecoder::~DeltaDecoder() { Release(); }

void DeltaDecoder::Release() {
    if (mpValues) PoolFree(mpValues);
    mpValues = nullptr;
    mCapacity = 0;
}

bool DeltaDecoder::Bind(const uint8_t* block) {
    // Clears the old state first, so a failed bind leaves no components to decode, and the -1
    // makes the next BringTo load the start values.
    mCurrent = -1;
    mpBlock = nullptr;
    mComponents = 0;
    if (!block) return false;
    const uint32_t n = le::U16(block);
    const uint32_t bits = block[2];
    if (bits != 4 && bits != 8 && bits != 16) return false;
    // A block with as many components as the old one or more gets a fresh
    // buffer; a smaller one reuses the old.
    if (!mpValues || n >= mCapacity) {
        Release();
        mpValues = static_cast<float*>(PoolAlloc(4 * (n ? n : 1)));
        if (!mpValues) return false;
        mCapacity = n;
    }
    mpBlock = block;
    mComponents = n;
    mBits = bits;
    // Rows are whole bytes, so with 4-bit codes an odd count leaves half a byte spare: five
    // components take three bytes.
    mRowBytes = bits == 16 ? 2 * n : (bits == 8 ? n : (n + 1) / 2);
    return true;
}

// Gives the change of component j from key row to key row + 1. Each component has 12 bytes after
// the 4-byte head: base, scale and start value.
float DeltaDecoder::Delta(int32_t row, uint32_t j) const {
    const uint8_t* comp = mpBlock + 4 + 12 * j;
    const uint8_t* r = mpBlock + 4 + 12 * mComponents + size_t(mRowBytes) * size_t(row);
    uint32_t code;
    if (mBits == 16)
        code = le::U16(r + 2 * j);
    else if (mBits == 8)
        code = r[j];
    else
        code = (r[j / 2] >> (4 * (j & 1))) & 15;
    // The code is scaled directly, with no division by its largest value: base -0.5, scale 0.25
    // and code 6 give 1.0.
    return le::F32(comp) + le::F32(comp + 4) * float(code);
}

// Sums rows on top of the start values. From key 5 to key 7 it adds rows 5 and 6; from key 5 to
// key 3 it reloads the start values and adds rows 0, 1 and 2. A block must be bound and the key
// must not lie past the stored rows.
void DeltaDecoder::BringTo(int32_t key) {
    if (key == mCurrent) return;
    if (key < mCurrent || key == 0 || mCurrent < 0) {
        for (uint32_t j = 0; j < mComponents; ++j) mpValues[j] = le::F32(mpBlock + 4 + 12 * j + 8);
        mCurrent = 0;
    }
    for (int32_t r = mCurrent; r < key; ++r)
        for (uint32_t j = 0; j < mComponents; ++j) mpValues[j] += Delta(r, j);
    mCurrent = key;
}

namespace {

// Checks the offsets of a delta record against its block and finds one past
// the highest float they write.
bool DeltaOffsets(const uint8_t* offsets, uint32_t components, uint32_t width, uint32_t* end) {
    // Quaternion groups must be complete, since each offset stands for four floats.
    if (width == 4 && components % 4) return false;
    *end = 0;
    for (uint32_t i = 0; i < components / width; ++i) {
        const uint32_t e = le::U16(offsets + 2 * i) + width;
        if (e > *end) *end = e;
    }
    return true;
}

}  // namespace

// ---- Types 10 and 11

void FnDeltaFrameBase::SetData(const void* record) {
    FnDataAnim::SetData(record);
    if (mBad) return;
    // Bind has to come first, because the offset check takes its component count from the decoder.
    if (!mDecoder.Bind(reinterpret_cast<const uint8_t*>(uintptr_t(le::U32(mpData + 4)))) ||
        !DeltaOffsets(mpData + 10, mDecoder.Components(), mWidth, &mEnd)) {
        mBad = !Refuse(this, "bad delta key block");
    }
}

bool FnDeltaFrameBase::GetLength(float* length) const {
    if (!mpData) return false;
    *length = float(le::U16(mpData + 8));
    return true;
}

bool FnDeltaFrameBase::Write(float t, float* out, uint32_t outFloats) {
    if (mBad || !mpData || mEnd > outFloats) return false;
    const int32_t frames = le::U16(mpData + 8);
    if (frames == 0) return true;
    t = TameTime(t);
    const int32_t k = KeyIndex(t);
    // The decoder is left at the held key, and the blend below depends on that.
    mDecoder.BringTo(k < 0 ? 0 : (k > frames - 1 ? frames - 1 : k));
    const bool step = k >= 0 && k < frames - 1 && t != float(k);
    const float f = t - float(k);
    const uint32_t n = mDecoder.Components();
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t at = le::U16(mpData + 10 + 2 * (j / mWidth)) + j % mWidth;
        // Row k is the whole change to the next key, so a fraction of it gives the value in
        // between without moving the decoder: value 2, delta 0.5 and f = 0.5 give 2.25.
        out[at] = step ? mDecoder.mpValues[j] + f * mDecoder.Delta(k, j) : mDecoder.mpValues[j];
    }
    return true;
}

void FnDeltaFrameBase::Evaluate(float, float t1, void* target, uint32_t targetCount) {
    Write(t1, static_cast<float*>(target), targetCount);
}

bool FnDeltaFrameBase::EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask*) {
    return Write(t, pose, poseFloats);
}

// ---- Types 12 and 13

int32_t FnDeltaKeyBase::KeyTime(int32_t key) const {
    // Key 0 has time 0 and no table entry, so a record with one key needs no time table.
    if (key <= 0) return 0;
    const uint8_t* times = reinterpret_cast<const uint8_t*>(uintptr_t(le::U32(mpData + 8)));
    return le::U16(times + 2 * (key - 1));
}

void FnDeltaKeyBase::SetData(const void* record) {
    FnDataAnim::SetData(record);
    if (mBad) return;
    const uint8_t* block = reinterpret_cast<const uint8_t*>(uintptr_t(le::U32(mpData + 4)));
    const uint32_t keys = le::U16(mpData + 12);
    // The chain stops at the first failure, so component counts are read after a successful bind
    // and key times after the table address is known to be non-zero.
    bool good = mDecoder.Bind(block) && DeltaOffsets(mpData + 14, mDecoder.Components(), mWidth, &mEnd) &&
                (keys < 2 || le::U32(mpData + 8) != 0);
    // Key times must climb: a repeated time would divide by zero.
    for (uint32_t k = 1; good && k < keys; ++k) good = KeyTime(int32_t(k)) > KeyTime(int32_t(k) - 1);
    if (!good) mBad = !Refuse(this, "bad delta key block or key times");
}

// One past the time of the last key; a single key gives a length of 1.
bool FnDeltaKeyBase::GetLength(float* length) const {
    if (!mpData || mBad) return false;
    const int32_t keys = le::U16(mpData + 12);
    *length = float(KeyTime(keys - 1) + 1);
    return true;
}

void FnDeltaKeyBase::Evaluate(float, float t1, void* target, uint32_t targetCount) {
    EvaluateMasked(t1, static_cast<float*>(target), targetCount, nullptr);
}

bool FnDeltaKeyBase::EvaluateMasked(float t, float* out, uint32_t outFloats, const BoneMask*) {
    if (mBad || !mpData || mEnd > outFloats) return false;
    const int32_t keys = le::U16(mpData + 12);
    if (keys == 0) return true;
    t = TameTime(t);
    const int32_t ki = KeyIndex(t);
    int32_t j = 0;
    if (keys > 1 && !(t < float(KeyTime(1)))) {
        // The search starts just before the key last decoded and walks both ways from there, so
        // steady playback takes few steps. It ends on the last key whose time is not above ki.
        j = mDecoder.mCurrent - 1;
        if (j < 0) j = 0;
        if (j > keys - 1) j = keys - 1;
        while (j > 0 && ki < KeyTime(j)) --j;
        while (j + 1 < keys && KeyTime(j + 1) <= ki) ++j;
    }
    mDecoder.BringTo(j);
    const float b = float(KeyTime(j));
    const uint32_t n = mDecoder.Components();
    const uint8_t* offsets = mpData + 14;
    // Holds the key itself when t is exactly on it, after the last key or before time 0, so there
    // is no extrapolation in those cases.
    if (t == b || (j == keys - 1 && t > b) || (j == 0 && t < 0.0f)) {
        for (uint32_t c = 0; c < n; ++c) out[le::U16(offsets + 2 * (c / mWidth)) + c % mWidth] = mDecoder.mpValues[c];
        return true;
    }
    // Keys at 10 and 14 with t = 11 give f = 0.25. SetData made sure that the times climb, so the
    // divisor is above zero.
    const float f = (t - b) / (float(KeyTime(j + 1)) - b);
    if (mWidth == 1) {
        for (uint32_t c = 0; c < n; ++c) out[le::U16(offsets + 2 * c)] = mDecoder.mpValues[c] + f * mDecoder.Delta(j, c);
        return true;
    }
    for (uint32_t q = 0; q < n / 4; ++q) {
        float next[4];
        // Quaternions cannot use a fraction of the delta as the scalars above do: the complete
        // next key is formed first, so that BlendQuaternion can choose the sign and restore unit
        // length.
        for (uint32_t c = 0; c < 4; ++c) next[c] = mDecoder.mpValues[4 * q + c] + mDecoder.Delta(j, 4 * q + c);
        BlendQuaternion(mDecoder.mpValues + 4 * q, next, f, out + le::U16(offsets + 2 * q));
    }
    return true;
}

// ---- Type 14

void FnFacingCurve::SetData(const void* record) {
    FnDataAnim::SetData(record);
    if (mBad) return;
    const uint8_t flags = mpData[8];
    mNoInterpolation = flags & 1;
    mCyclic = (flags & 2) != 0;
    // Frames per stored sample. The lowest of these flag bits that is set decides, and 1 is used
    // when none is.
    mStep = (flags & 8) ? 1 : (flags & 16) ? 2 : (flags & 32) ? 4 : (flags & 64) ? 8 : 1;
    mPhase = le::U16(mpData + 6);
    mCursor = 0;
    const uint32_t h = mpData[9];
    // The samples start after a byte count taken from the record, but at least 2 bytes past the
    // 10-byte head.
    mpSamples = mpData + 10 + (h > 2 ? h : 2);
    mLast = int32_t(le::U16(mpData + 4)) - 1;
    // At least one frame is needed, so mLast is 0 or more wherever the flag is clear.
    if (mLast < 0) mBad = !Refuse(this, "facing curve without frames");
}

bool FnFacingCurve::GetLength(float* length) const {
    if (!mpData) return false;
    *length = float(le::U16(mpData + 4));
    return true;
}

// One byte covers a full turn: 0 is -180 degrees and 255 is 180.
float FnFacingCurve::SampleAngle(int32_t index) const { return float(mpSamples[index]) * 1.4117647f - 180.0f; }

float FnFacingCurve::Angle(float t) const {
    if (mBad || !mpData) return 0.0f;
    t = TameTime(t);
    const float last = float(mLast);
    // Wraps into 0..last. With last = 10, t = 23 becomes 3 and t = -3 becomes 7. A curve of one
    // frame has last = 0 and is kept out, as it would divide by zero.
    if (mCyclic && mLast > 0 && (t < 0.0f || t > last)) {
        if (t < 0.0f) {
            const float k = std::trunc((0.0f - t) / last);
            t = last - ((0.0f - t) - last * k);
        } else {
            const float k = std::trunc((t - last) / last);
            t = (t - last) - last * k;
        }
    }
    // With mLast 10 and mStep 4 this is 3: samples stand for frames 0, 4, 8 and 12, the last one
    // reaching past the end so that frame 10 still lies between two samples.
    const int32_t top = mLast / mStep + 1;  // index of the last stored sample
    int32_t c = int32_t(std::trunc(t)) / mStep;
    // Times before the start or past the end of a curve that does not wrap
    // extrapolate from the end samples instead of reading outside them.
    if (c < 0) c = 0;
    if (c > top) c = top;
    // After the clamping of c, f can be below 0 or above 1, which is what carries the line on
    // beyond the end samples.
    const float f = (t - float(mStep * c)) / float(mStep);
    if (c < top) return (1.0f - f) * SampleAngle(c) + f * SampleAngle(c + 1);
    // Continues the line through the last two samples. top is at least 1, so sample c - 1 exists.
    return (1.0f + f) * SampleAngle(c) - f * SampleAngle(c - 1);
}

void FnFacingCurve::Evaluate(float, float t1, void* target, uint32_t targetCount) {
    if (mBad || !mpData || targetCount < 1) return;
    *static_cast<float*>(target) = Angle(t1);
}

// Walks the segments between neighbouring samples in the asked direction and takes the first that
// contains the angle. If none does, it answers with the time of the segment start nearest to the
// angle.
bool FnFacingCurve::FindTimeOfAngle(float degrees, bool forward, float* time) const {
    if (mBad || !mpData) return false;
    const int32_t top = mLast / mStep + 1;
    float bestDistance = 1.0e30f;
    int32_t best = -1;
    for (int32_t n = 0; n < top; ++n) {
        const int32_t i = forward ? n : top - 1 - n;
        const float a = SampleAngle(i), b = SampleAngle(i + 1);
        if ((a <= degrees && degrees <= b) || (b <= degrees && degrees <= a)) {
            // A flat segment would divide by zero, so its start is used. Otherwise, samples of 10
            // and 30 at segment 3 with mStep 2 and a wanted 15 give f = 0.25 and time 6.5.
            const float f = a == b ? 0.0f : (degrees - a) / (b - a);
            *time = float(mStep) * (float(i) + f);
            return true;
        }
        const float d = std::fabs(a - degrees);
        // The strict comparison keeps the first of several equally near samples in scan order.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    // best stays -1 when no distance compares as smaller, as with a NaN angle.
    if (best < 0) return false;
    *time = float(mStep * best);
    return true;
}

}  // namespace ZOLTAnim
