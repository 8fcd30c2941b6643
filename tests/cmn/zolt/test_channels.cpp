// Key-frame and delta-coded channels and the facing curve, decoding records
// from the animation emitters against hand-worked values; damaged records
// (unknown signatures, offsets past the target, bad code widths, unordered
// key times) write nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cmn/zolt/anim/Channels.h"
#include "cmn/zolt/anim/FnAnim.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tools/formats/anim.h"

namespace {

using namespace ZOLTAnim;
using animwriter::DeltaBlock;

// Sine and cosine of 45 degrees. Quaternions are stored x, y, z, w, so (0, 0, kS, kS) is a turn of
// 90 degrees about z: the half angle goes into both the axis part and w.
constexpr float kS = 0.70710678f;

class ChannelTest : public animtest::RecordTest {
protected:
    // Room for three bones of 12 floats each: scale from 0, rotation from 4, translation from 8,
    // so bone 1's rotation starts at 16. The keys and expected values in these tests stay clear of
    // -7, so a float still holding it was not written.
    std::vector<float> mPose = std::vector<float>(36, -7.0f);
};

// Compares only as many floats as `expected` holds, so a short list checks just the front of an
// entry. `got` must have at least that many readable floats.
void ExpectFloats(const float* got, const std::vector<float>& expected, const char* what) {
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << what << " [" << i << "]";
}

TEST(AnimKeyIndex, TruncatesTowardZero) {
    const struct {
        // The negative rows tell truncation from floor: -0.5 gives 0 and -1.7 gives -1, where
        // floor would give -1 and -2.
        float t;
        int32_t k;
    } cases[] = {{0.0f, 0}, {0.99f, 0}, {1.0f, 1}, {2.5f, 2}, {2.9999f, 2}, {-0.5f, 0}, {-1.0f, -1}, {-1.7f, -1}};
    for (const auto& c : cases) EXPECT_EQ(KeyIndex(c.t), c.k) << c.t;
    // Neither NaN nor 1e30 has an int32_t value, and a plain cast of them is undefined in C++.
    // KeyIndex must settle both itself: NaN becomes key 0, and a huge time stays a large positive
    // index that a later clamp can bring back to the last key.
    EXPECT_EQ(KeyIndex(std::nanf("")), 0);
    EXPECT_GT(KeyIndex(1e30f), 1000000);
}

TEST(AnimQuaternion, BlendTakesTheShorterArcAndNormalises) {
    const float a[4] = {0, 0, 0, 1}, b[4] = {0, 0, kS, kS}, nb[4] = {0, 0, -kS, -kS};
    float r[4];
    // A straight mix at 0.5 gives (0, 0, 0.354, 0.854), of length 0.924. Dividing by that length
    // yields sin and cos of 22.5 degrees, the expected 0.3827 and 0.9239.
    BlendQuaternion(a, b, 0.5f, r);
    ExpectFloats(r, {0, 0, 0.38268343f, 0.92387953f}, "half of 90 degrees");
    // The dot product of a and nb is -0.707, so the blend has to flip the sign of one key first.
    // Without the flip it would mix towards w = 0.146 and come out as a different rotation.
    BlendQuaternion(a, nb, 0.5f, r);
    ExpectFloats(r, {0, 0, 0.38268343f, 0.92387953f}, "the negated key is the same rotation");
    const float e[3] = {90, 0, 0};
    EulerToQuaternion(e, r);
    ExpectFloats(r, {kS, 0, 0, kS}, "90 degrees about x");
}

TEST_F(ChannelTest, SignatureChannelSnapsInterpolatesAndHonoursTheMask) {
    using namespace animwriter;
    // Bone 0: quaternion and translation keys; bone 1: Euler keys.
    const uint32_t at = EmitSignatureChannel(mWriter, 7, {{kSigQuaternion, kSigTranslation}, {kSigEuler}},
                                             {{0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
                                              {0, 0, kS, kS, 2, 4, 6, 90, 0, 0},
                                              {0, 0, 1, 0, 4, 8, 12, 0, 90, 0}});
    Name("sig", at);
    Link();
    auto* c = Bind<FnSignatureChannel>(kTypeSignatureChannel, "sig");
    EXPECT_EQ(c->GetId(), 7);
    float length = 0;
    ASSERT_TRUE(c->GetLength(&length));
    // The length counts key frames, so three keys give 3.0 although the last key lies at time 2.
    // Times beyond it hold that key, as the 9.0 row shows.
    EXPECT_EQ(length, 3.0f);

    const struct {
        float t;
        std::vector<float> rot0, trans0, rot1;
    } cases[] = {
        {-1.0f, {0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0, 1}},
        {1.0f, {0, 0, kS, kS}, {2, 4, 6}, {kS, 0, 0, kS}},
        {0.5f, {0, 0, 0.38268343f, 0.92387953f}, {1, 2, 3}, {0.38268343f, 0, 0, 0.92387953f}},
        {1.5f, {0, 0, 0.92387953f, 0.38268343f}, {3, 6, 9}, {0.40824829f, 0.40824829f, 0, 0.81649658f}},
        {2.0f, {0, 0, 1, 0}, {4, 8, 12}, {0, kS, 0, kS}},
        {9.0f, {0, 0, 1, 0}, {4, 8, 12}, {0, kS, 0, kS}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.t);
        // The 1.5 row shows that Euler keys become quaternions before they are blended. Bone 1
        // goes from (kS, 0, 0, kS) to (0, kS, 0, kS), whose mean (0.354, 0.354, 0, 0.707) has
        // length 0.866 and normalises to (0.408, 0.408, 0, 0.816). Blending the angles themselves
        // would give another result.
        c->Evaluate(0.0f, k.t, mPose.data(), 36);
        ExpectFloats(&mPose[4], k.rot0, "bone 0 rotation");
        ExpectFloats(&mPose[8], k.trans0, "bone 0 translation");
        ExpectFloats(&mPose[16], k.rot1, "bone 1 rotation");
        EXPECT_EQ(mPose[0], -7.0f) << "scales are not written";
    }

    // The flag is changed on the bound object and read again at the next evaluation. It is set
    // back to 1 so that the checks below run with interpolation on.
    c->mInterpolate = 0;
    c->Evaluate(0.0f, 0.5f, mPose.data(), 36);
    ExpectFloats(&mPose[8], {0, 0, 0}, "no interpolation: key frame 0");
    c->mInterpolate = 1;

    // Bone 0 outside the mask keeps its entry; bone 1 still reads its keys.
    std::vector<float> pose(24, -7.0f);
    BoneMask mask;
    mask.ClearAll();
    mask.Set(1);
    EXPECT_TRUE(c->EvaluateMasked(2.0f, pose.data(), 24, &mask));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(pose[i], -7.0f);
    ExpectFloats(&pose[16], {0, kS, 0, kS}, "masked bone 1");

    // A pose too short for the bones the channel addresses is left alone.
    std::vector<float> shortPose(12, -7.0f);
    // Twelve floats would hold bone 0, but bone 1 needs 24. The channel refuses as a whole and
    // does not write the part that fits.
    EXPECT_FALSE(c->EvaluateMasked(2.0f, shortPose.data(), 12, nullptr));
    EXPECT_EQ(shortPose, std::vector<float>(12, -7.0f));
}

TEST_F(ChannelTest, BadSignatureTablesAreRefused) {
    // Unknown signature numbers, a group count running past the table, and
    // key sizes that do not add up to the frame size.
    std::vector<std::vector<uint32_t>> tables = {{1, 3}, {1, 0xFFFFFFFFu}, {5, 0}, {1, 0, 1}};
    for (size_t i = 0; i < tables.size(); ++i) {
        Bytes b;
        PutU16LE(b, 0);
        PutU16LE(b, 1);
        PutU32LE(b, uint32_t(tables[i].size()));
        PutU32LE(b, 4);
        PutU32LE(b, 1);
        for (int k = 0; k < 2; ++k)
            for (uint32_t v : tables[i]) PutU32LE(b, v);
        // 0x3F800000 is the bit pattern of 1.0f. If a damaged table were accepted, its key data
        // would put ones into the pose and the comparison with -7 below would fail.
        for (int k = 0; k < 4; ++k) PutU32LE(b, 0x3F800000u);
        Name(("bad" + std::to_string(i)).c_str(), animwriter::EmitRaw(mWriter, b));
    }
    Link();
    for (size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(i);
        auto* c = Bind<FnSignatureChannel>(kTypeSignatureChannel, ("bad" + std::to_string(i)).c_str());
        // Binding still hands back an object for a damaged record. The damage shows in IsBad() and
        // in the false answer of EvaluateMasked, so a caller has to look at one of them.
        EXPECT_TRUE(c->IsBad());
        EXPECT_FALSE(c->EvaluateMasked(0.0f, mPose.data(), 36, nullptr));
        EXPECT_EQ(mPose, std::vector<float>(36, -7.0f));
    }
}

TEST_F(ChannelTest, RawChannelCopiesAndInterpolatesFrames) {
    std::vector<std::vector<float>> frames;
    // Frame i holds i, 10i and 100i, so the expected values can be read off the time: 2.9 gives
    // 2.9, 29 and 290 with interpolation, and frame 2 without it.
    for (int i = 0; i < 4; ++i) frames.push_back({float(i), 10.0f * i, 100.0f * i});
    // The list {1, 14, 5} gives the pose float that each component goes to. The offsets are
    // deliberately out of order, so a channel that wrote its components side by side would fail.
    Name("raw", animwriter::EmitRawChannel(mWriter, 3, {1, 14, 5}, frames));
    Name("far", animwriter::EmitRawChannel(mWriter, 4, {1, 36}, {{1, 2}}));
    Link();
    auto* c = Bind<FnRawChannel>(kTypeRawChannel, "raw");
    const struct {
        float t;
        bool interpolate;
        std::vector<float> v;
    } cases[] = {{2.9f, true, {2.9f, 29, 290}}, {2.9f, false, {2, 20, 200}}, {-3, true, {0, 0, 0}},
                 {10, true, {3, 30, 300}},      {1, true, {1, 10, 100}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.t);
        c->mInterpolate = k.interpolate;
        c->Evaluate(0, k.t, mPose.data(), 36);
        EXPECT_NEAR(mPose[1], k.v[0], 1e-4f);
        EXPECT_NEAR(mPose[14], k.v[1], 1e-4f);
        // The tolerance is wider here because values near 290 carry a larger float rounding error
        // than those near 2.9.
        EXPECT_NEAR(mPose[5], k.v[2], 1e-3f);
        EXPECT_EQ(mPose[0], -7.0f);
    }
    // An offset at the end of the pose: nothing is written.
    std::vector<float> pose(36, -7.0f);
    // Offset 36 is one past the last float. Offset 1 of the same record would fit, yet it is left
    // alone too, since the offsets are checked before the first write.
    Bind<FnRawChannel>(kTypeRawChannel, "far")->Evaluate(0, 0, pose.data(), 36);
    EXPECT_EQ(pose, std::vector<float>(36, -7.0f));
}

// Three components: +k(k-1)/2, +1 per key, and +0.5 + 0.5r per row.
DeltaBlock StairBlock(uint8_t bits) {
    DeltaBlock b;
    b.bits = bits;
    b.bias = {0, -1, 0.5f};
    b.scale = {1, 0.5f, 0.25f};
    b.first = {10, 0, 1};
    // A code c adds bias + scale * c to its component. Row 3 is {3, 4, 6}, which adds 3, -1 + 0.5
    // * 4 = 1 and 0.5 + 0.25 * 6 = 2. Seven rows make eight keys, as `first` is key 0, and the
    // largest code, 12, still fits into 4 bits.
    for (uint16_t r = 0; r < 7; ++r) b.rows.push_back({r, 4, uint16_t(2 * r)});
    return b;
}

TEST_F(ChannelTest, FrameDeltaChannelStepsForwardAndRestartsBackward) {
    for (uint8_t bits : {4, 8, 16}) {
        const std::string name = "delta" + std::to_string(bits);
        Name(name.c_str(), animwriter::EmitDeltaFrameChannel(mWriter, 10, bits, StairBlock(bits), 8, {0, 20, 35}));
    }
    Link();
    for (uint8_t bits : {4, 8, 16}) {
        SCOPED_TRACE(int(bits));
        auto* c = Bind<FnDeltaFrameChannel>(kTypeDeltaFrameChannel, ("delta" + std::to_string(bits)).c_str());
        float length = 0;
        ASSERT_TRUE(c->GetLength(&length));
        EXPECT_EQ(length, 8.0f);
        const struct {
            float t;
            int32_t key;
            // Key 5 is the first key plus rows 0 to 4: 10 + (0+1+2+3+4) = 20, then 0 + 5 = 5, and
            // 1 + 5 * 0.5 + 0.5 * 10 = 8.5. Time 5.5 lies half way to key 6: 22.5, 5.5 and 10.
            float a, b, c;
        } steps[] = {{5, 5, 20, 5, 8.5f},        {6, 6, 25, 6, 11.5f}, {5, 5, 20, 5, 8.5f},
                     {5.5f, 5, 22.5f, 5.5f, 10}, {-2, 0, 10, 0, 1},    {7, 7, 31, 7, 15},
                     {30, 7, 31, 7, 15}};
        // The order of the steps matters, because the decoder keeps its current key between calls.
        // Going from 6 back to 5 and from 5.5 to -2 needs earlier keys again, which sums of deltas
        // only give when they are rebuilt from the first key.
        for (const auto& s : steps) {
            SCOPED_TRACE(s.t);
            c->Evaluate(0, s.t, mPose.data(), 36);
            EXPECT_EQ(c->mDecoder.mCurrent, s.key);
            EXPECT_NEAR(mPose[0], s.a, 1e-4f);
            EXPECT_NEAR(mPose[20], s.b, 1e-4f);
            EXPECT_NEAR(mPose[35], s.c, 1e-4f);
        }
        float sample[36];
        ASSERT_TRUE(c->SampleAt(6, sample, 36));
        EXPECT_NEAR(sample[0], 25, 1e-4f);
        EXPECT_FALSE(c->Sample(6, sample, 35)) << "offset 35 lies past a 35-float buffer";
    }
}

TEST_F(ChannelTest, FrameDeltaQuaternionsAreNotRenormalised) {
    DeltaBlock b;
    b.bits = 8;
    b.bias = {0, 0, 0, 0};
    b.scale = {0.1f, 0.1f, 0.1f, 0.1f};
    b.first = {0, 0, 0, 1};
    // The single row adds 0.1 * 10 = 1 to z only, so key 1 is (0, 0, 1, 1) with length 1.41. That
    // makes a missing or an added normalisation easy to see: half way must stay (0, 0, 0.5, 1).
    b.rows = {{0, 0, 10, 0}};
    Name("quat", animwriter::EmitDeltaFrameChannel(mWriter, 11, 1, b, 2, {16}));
    Link();
    auto* c = Bind<FnDeltaFrameQuatChannel>(kTypeDeltaFrameQuatChannel, "quat");
    EXPECT_TRUE(c->EvaluateMasked(0.5f, mPose.data(), 36, nullptr));
    ExpectFloats(&mPose[16], {0, 0, 0.5f, 1}, "half way");
    c->Evaluate(0, 1, mPose.data(), 36);
    ExpectFloats(&mPose[16], {0, 0, 1, 1}, "key 1");
    // The quaternion takes floats 16 to 19, so the pose needs at least 20 of them; 19 would cut
    // off w.
    EXPECT_FALSE(c->EvaluateMasked(0.5f, mPose.data(), 19, nullptr));
}

TEST_F(ChannelTest, TimedDeltaChannelFindsItsSegmentBothWays) {
    DeltaBlock b;
    b.bits = 8;
    b.bias = {0};
    b.scale = {1};
    b.first = {2};
    // The deltas build the values 2, 10 and 13 at times 0, 4 and 10; key 0 has no stored time.
    // Time 7 is half way through the second segment and gives 11.5, and 9.5 gives 10 + 3 * 5.5 / 6
    // = 12.75.
    b.rows = {{8}, {3}};
    Name("keys", animwriter::EmitDeltaKeyChannel(mWriter, 12, 1, b, {4, 10}, {9}));
    // Two keys at time 4 leave a segment of length zero, which has no defined blend weight. Key
    // times therefore have to rise strictly, and equal ones are refused too.
    Name("unordered", animwriter::EmitDeltaKeyChannel(mWriter, 12, 2, b, {4, 4}, {9}));
    Link();
    auto* c = Bind<FnDeltaKeyChannel>(kTypeDeltaKeyChannel, "keys");
    float length = 0;
    ASSERT_TRUE(c->GetLength(&length));
    // One more than the last key time of 10, in line with the frame channels, whose length is the
    // last key index plus one.
    EXPECT_EQ(length, 11.0f);
    const struct {
        float t, v;
    } cases[] = {{2, 6}, {4, 10}, {7, 11.5f}, {20, 13}, {-1, 2}, {3, 8}, {10, 13}, {9.5f, 12.75f}};
    for (const auto& k : cases) {
        c->Evaluate(0, k.t, mPose.data(), 36);
        EXPECT_NEAR(mPose[9], k.v, 1e-5f) << k.t;
    }
    auto* bad = Bind<FnDeltaKeyChannel>(kTypeDeltaKeyChannel, "unordered");
    EXPECT_TRUE(bad->IsBad());
    std::vector<float> pose(36, -7.0f);
    EXPECT_FALSE(bad->EvaluateMasked(5, pose.data(), 36, nullptr));
    EXPECT_EQ(pose[9], -7.0f);
}

TEST_F(ChannelTest, TimedDeltaQuaternionsBlendNormalised) {
    DeltaBlock b;
    b.bits = 16;
    // Codes are unsigned, so a component can only fall through a negative bias. Code 0 adds -1 to
    // w and code 1 adds 1 to z, which leads from (0, 0, 0, 1) to (0, 0, 1, 0).
    b.bias = {0, 0, 0, -1};
    b.scale = {1, 1, 1, 1};
    b.first = {0, 0, 0, 1};
    b.rows = {{0, 0, 1, 0}};
    Name("q", animwriter::EmitDeltaKeyChannel(mWriter, 13, 1, b, {2}, {4}));
    Link();
    auto* c = Bind<FnDeltaKeyQuatChannel>(kTypeDeltaKeyQuatChannel, "q");
    c->Evaluate(0, 2, mPose.data(), 36);
    ExpectFloats(&mPose[4], {0, 0, 1, 0}, "key 1");
    // A dot product of 0 is not positive: the blend goes the other way round.
    c->Evaluate(0, 1, mPose.data(), 36);
    ExpectFloats(&mPose[4], {0, 0, -kS, kS}, "half way");
}

TEST_F(ChannelTest, DeltaRecordsWithBadBlocksAreRefused) {
    DeltaBlock odd = StairBlock(8);
    odd.bits = 12;
    Name("width", animwriter::EmitDeltaFrameChannel(mWriter, 10, 1, odd, 8, {0, 1, 2}));
    // The block has three components, one short of the four that a quaternion channel reads for
    // each offset. The record is refused for its type although its code width is good.
    Name("quarter", animwriter::EmitDeltaFrameChannel(mWriter, 11, 1, StairBlock(8), 8, {0}));
    Link();
    for (const char* name : {"width", "quarter"}) {
        auto* c = Bind<FnDeltaFrameBase>(name[0] == 'w' ? kTypeDeltaFrameChannel : kTypeDeltaFrameQuatChannel, name);
        EXPECT_TRUE(c->IsBad()) << name;
        EXPECT_FALSE(c->EvaluateMasked(1, mPose.data(), 36, nullptr));
    }
    EXPECT_EQ(mPose, std::vector<float>(36, -7.0f));
}

// Maps a stored byte to degrees. The factor is 360 / 255, so 0 is -180 and 255 is 180, and
// Byte(50) is about -109.4.
float Byte(int b) { return float(b) * 1.4117647f - 180.0f; }

TEST_F(ChannelTest, FacingCurveWrapsAndExtrapolates) {
    std::vector<uint8_t> samples;
    for (int i = 0; i < 12; ++i) samples.push_back(uint8_t(20 * i));
    Name("cyclic", animwriter::EmitFacingCurve(mWriter, 1, 11, 3, 2, {5, 6, 7}, samples));
    Name("open", animwriter::EmitFacingCurve(mWriter, 2, 11, 0, 0, {}, samples));
    Name("step2", animwriter::EmitFacingCurve(mWriter, 3, 11, 0, 16 | 64, {}, samples));
    Link();
    auto* c = Bind<FnFacingCurve>(kTypeFacingCurve, "cyclic");
    EXPECT_EQ(c->mPhase, 3);
    EXPECT_EQ(c->GetFacingCurve()[10], 5);
    const struct {
        // The cyclic curve repeats after 10 time units although it has 12 samples: -1 reads sample
        // 9, which is 180, and 11 reads sample 1, which is 20. Time 12.5 wraps to 2.5, half way
        // between 40 and 60.
        float t, angle;
    } wraps[] = {{-1, Byte(180)}, {11, Byte(20)}, {2.5f, Byte(50)}, {0, Byte(0)}, {-21, Byte(180)}, {30, Byte(0)}, {12.5f, Byte(50)}};
    for (const auto& w : wraps) {
        float out = 0;
        c->Evaluate(0, w.t, &out, 1);
        EXPECT_NEAR(out, w.angle, 1e-3f) << w.t;
    }
    auto* open = Bind<FnFacingCurve>(kTypeFacingCurve, "open");
    EXPECT_NEAR(open->Angle(11.5f), 1.5f * Byte(220) - 0.5f * Byte(200), 1e-3f) << "past the end: extrapolated";
    EXPECT_NEAR(open->Angle(-5), 6 * Byte(0) - 5 * Byte(20), 1e-3f) << "before the start: from the first samples";
    // The last two samples carry on in a straight line with weight 500 - 10 = 490, giving about
    // 13938 degrees, not wrapped into one turn. The tolerance is 1.0 because the two products are
    // tens of thousands each and lose precision when subtracted.
    EXPECT_NEAR(open->Angle(500), 490 * Byte(220) - 489 * Byte(200), 1.0f) << "never past the samples";
    auto* step2 = Bind<FnFacingCurve>(kTypeFacingCurve, "step2");
    EXPECT_EQ(step2->mStep, 2);
    // With a step of 2 the samples lie two time units apart, so time 3 falls at sample 1.5, half
    // way between 20 and 40.
    EXPECT_NEAR(step2->Angle(3), Byte(30), 1e-3f);
    float time = -1;
    ASSERT_TRUE(open->FindTimeOfAngle(Byte(50), true, &time));
    EXPECT_NEAR(time, 2.5f, 1e-4f);
}

TEST(AnimPool, ArraysUseSizeClassesAndObjectsComeBack) {
    ASSERT_TRUE(Init(1000));
    EXPECT_EQ(GetMemoryUsed(), 0u);
    void* a = PoolAlloc(15);
    // A request for 15 bytes takes 20 from the pool, while one for 16 adds 36. So 16 already
    // belongs to the next size class, and the count covers more than the bytes asked for.
    EXPECT_EQ(GetMemoryUsed(), 20u);
    void* b = PoolAlloc(16);
    EXPECT_EQ(GetMemoryUsed(), 56u);
    PoolFree(a);
    EXPECT_EQ(PoolAlloc(3), a) << "same class comes back from its free list";
    EXPECT_EQ(PoolAlloc(4096), nullptr);
    PoolFree(b);
    FnAnim* o = FnAnimFactory::Create(kTypeRawChannel);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetType(), kTypeRawChannel);
    ReleaseObject(o);
    // A released object is kept for the next request of the same type, so the same address comes
    // back. Pointers to a released object must therefore be dropped, as they may soon refer to
    // another user's object.
    EXPECT_EQ(FnAnimFactory::Create(kTypeRawChannel), o);
    EXPECT_EQ(FnAnimFactory::Create(22), nullptr);
    EXPECT_EQ(FnAnimFactory::Create(-1), nullptr);
    // The pool's end holds: a full pool refuses instead of running past it.
    int made = 0;
    while (PoolAlloc(200) && made < 100) ++made;
    EXPECT_LT(made, 100);
    EXPECT_LE(GetMemoryUsed(), 1000u);
    // The blocks from the loop and the last object are not freed one by one; the reset takes them
    // all back at once, and pointers into the pool are dead afterwards. After Shutdown an
    // allocation answers null until the pool is set up again.
    ResetMemoryPool();
    EXPECT_EQ(GetMemoryUsed(), 0u);
    Shutdown();
    EXPECT_EQ(PoolAlloc(4), nullptr);
}

}  // namespace
