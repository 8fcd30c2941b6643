// Block-compressed channels from the emitter: full keys and delta rows,
// stepping forward and back inside a block, key times, constants, the
// rebuilt w of three-component rotations, 12-bit rotations, rotations about
// one axis, masks, and records naming places outside the pose.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cmn/zolt/anim/BlockChannels.h"
#include "cmn/zolt/anim/Channels.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tools/formats/anim.h"

namespace {

using namespace ZOLTAnim;
using animwriter::BlockComponent;
using animwriter::BlockKeys;

// Holds a pose of 36 floats, where the offsets used here put three bones 12 floats apart: a scalar
// at 13 belongs to bone 1, and the rotation of bone n starts at 12 * n + 4.
class BlockChannelTest : public animtest::RecordTest {
protected:
    // The -7 is a marker that none of the expected results produce, so a float still at -7 was not
    // written.
    std::vector<float> mPose = std::vector<float>(36, -7.0f);
};

// Full value = 100 + code; every delta row adds 2 * code + 1.
const BlockComponent kStairs{100, 65535, 32768, 255};

// Compares four consecutive floats, so the vector test can pass -7 as the fourth to check that
// nothing is written past z.
void ExpectQuat(const float* got, const std::vector<float>& q, float tolerance, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], q[i], tolerance) << what << " [" << i << "]";
}

TEST_F(BlockChannelTest, ScalarsDecodeOneBlockAndStepOneRowAtATime) {
    BlockKeys keys;
    keys.shift = 2;
    // A shift of 2 makes blocks of four keys, so row 4 starts a second block and holds a full
    // code. Summing gives 100, then 100 + 3, + 5 and + 1 = 109 at key 3; key 4 is 100 + 50 = 150
    // and key 5 adds 2 * 4 + 1 to reach 159.
    keys.rows = {{0}, {1}, {2}, {0}, {50}, {4}};
    Name("s", animwriter::EmitScalarBlockChannel(mWriter, 21, 9, {13}, keys, {kStairs}, {30}, {2.5f}));
    Link();
    auto* c = Bind<FnScalarChannel>(kTypeScalarChannel, "s");
    EXPECT_EQ(c->GetId(), 9);
    float length = 0;
    ASSERT_TRUE(c->GetLength(&length));
    EXPECT_EQ(length, 6.0f);
    // The counters run on from step to step, so the order of this table matters. Time 9 is held at
    // key 5 and costs nothing. Time 1.5 goes back to the first block, which takes one full key and
    // two rows, and lies midway between 103 and 108. Time -1 is held at key 0 and decodes the full
    // key again instead of taking two rows away.
    const struct {
        float t, value;
        uint32_t fullKeys, rows;
    } steps[] = {{0, 100, 1, 0},   {1, 103, 1, 1},    {2, 108, 1, 2}, {3, 109, 1, 3},
                 {4, 150, 2, 3},   {5, 159, 2, 4},    {9, 159, 2, 4}, {1.5f, 105.5f, 3, 6},
                 {2, 108, 3, 6},   {-1, 100, 4, 6}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.t);
        c->Evaluate(0, s.t, mPose.data(), 36);
        EXPECT_FLOAT_EQ(mPose[13], s.value);
        EXPECT_EQ(mPose[30], 2.5f) << "constants are written every time";
        EXPECT_EQ(c->mFullKeysDecoded, s.fullKeys);
        EXPECT_EQ(c->mRowsApplied, s.rows);
    }
    float sample[36];
    ASSERT_TRUE(c->SampleAt(3, sample, 36));
    EXPECT_FLOAT_EQ(sample[13], 109);
    // An index of 30 needs at least 31 floats, although the animated value at 13 would fit.
    EXPECT_FALSE(c->Sample(3, sample, 30)) << "constant at 30 lies past a 30-float buffer";
}

TEST_F(BlockChannelTest, SteppingBackInsideABlockTakesRowsAway) {
    BlockKeys keys;
    keys.shift = 3;
    // With a shift of 3 all eight keys share one block. Key 5 is 100 + 3 + 5 + 7 + 9 + 11 = 135.
    keys.rows = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
    Name("s", animwriter::EmitScalarBlockChannel(mWriter, 21, 1, {0}, keys, {kStairs}));
    Link();
    auto* c = Bind<FnScalarChannel>(kTypeScalarChannel, "s");
    c->Evaluate(0, 5, mPose.data(), 36);
    EXPECT_FLOAT_EQ(mPose[0], 135);
    EXPECT_EQ(c->mRowsApplied, 5u);
    c->Evaluate(0, 3, mPose.data(), 36);
    EXPECT_FLOAT_EQ(mPose[0], 115);
    // Rows 5 and 4 are subtracted, 135 - 11 - 9 = 115, and each counts as an applied row: 5 + 2 =
    // 7. The full key count stays at 1, which shows that the block was not decoded again.
    EXPECT_EQ(c->mRowsApplied, 7u);
    EXPECT_EQ(c->mFullKeysDecoded, 1u);
}

TEST_F(BlockChannelTest, KeyTimesMasksAndBadOffsets) {
    BlockKeys keys;
    keys.shift = 2;
    keys.rows = {{0}, {1}, {2}};
    // Key 0 is at time 0 and is not listed, so three keys need two times. The length is the last
    // time plus one, here 11.
    keys.times = {4, 10};
    Name("timed", animwriter::EmitScalarBlockChannel(mWriter, 21, 1, {13}, keys, {kStairs}, {30}, {2.5f}));
    Name("far", animwriter::EmitScalarBlockChannel(mWriter, 21, 2, {36}, keys, {kStairs}));
    BlockKeys unordered = keys;
    // Two keys at the same time would leave a span of zero to divide by when blending; such a
    // record is marked bad when it is bound and then refuses to evaluate.
    unordered.times = {4, 4};
    Name("unordered", animwriter::EmitScalarBlockChannel(mWriter, 21, 3, {13}, unordered, {kStairs}));
    Link();
    auto* c = Bind<FnScalarChannel>(kTypeScalarChannel, "timed");
    float length = 0;
    ASSERT_TRUE(c->GetLength(&length));
    EXPECT_EQ(length, 11.0f);
    // The blend weight comes from the key times: 2 is halfway from 0 to 4, giving 101.5, and 7 is
    // halfway from 4 to 10, giving 105.5. Time 20 is held at the last key.
    for (auto [t, v] : std::vector<std::pair<float, float>>{{2, 101.5f}, {7, 105.5f}, {20, 108}, {4, 103}, {0, 100}}) {
        c->Evaluate(0, t, mPose.data(), 36);
        EXPECT_FLOAT_EQ(mPose[13], v) << t;
    }
    // Bone 1 (offset 13) outside the mask is skipped, bone 2 still gets its
    // constant; another mask decodes from the block start again.
    BoneMask mask;
    mask.ClearAll();
    mask.Set(2);
    mPose.assign(36, -7.0f);
    const uint32_t full = c->mFullKeysDecoded;
    EXPECT_TRUE(c->EvaluateMasked(7, mPose.data(), 36, &mask));
    EXPECT_EQ(mPose[13], -7.0f);
    EXPECT_EQ(mPose[30], 2.5f);
    // The block's full key is decoded even though the mask leaves out the bone it drives.
    EXPECT_EQ(c->mFullKeysDecoded, full + 1);
    mask.Set(1);
    EXPECT_TRUE(c->EvaluateMasked(7, mPose.data(), 36, &mask));
    EXPECT_FLOAT_EQ(mPose[13], 105.5f);
    EXPECT_EQ(c->mFullKeysDecoded, full + 2);

    std::vector<float> pose(36, -7.0f);
    // Offset 36 is one past the end of the pose. The record itself can be bound; the offset is
    // refused when evaluated against a pose of this size.
    EXPECT_FALSE(Bind<FnScalarChannel>(kTypeScalarChannel, "far")->EvaluateMasked(1, pose.data(), 36, nullptr));
    auto* bad = Bind<FnScalarChannel>(kTypeScalarChannel, "unordered");
    EXPECT_TRUE(bad->IsBad());
    EXPECT_FALSE(bad->EvaluateMasked(5, pose.data(), 36, nullptr));
    EXPECT_EQ(pose, std::vector<float>(36, -7.0f));
}

TEST_F(BlockChannelTest, VectorsDecodeThreeAxes) {
    BlockKeys keys;
    keys.shift = 1;
    // Key 0 is (0 + 1, 10 + 2, 20 + 3) = (1, 12, 23). The second row adds 2 * code + 1 for each
    // axis, (1, 3, 5), giving (2, 15, 28).
    keys.rows = {{1, 2, 3}, {0, 1, 2}};
    BlockComponent x = kStairs, y = kStairs, z = kStairs;
    x.minimum = 0;
    y.minimum = 10;
    z.minimum = 20;
    Name("v", animwriter::EmitScalarBlockChannel(mWriter, 20, 1, {24}, keys, {x, y, z}, {32}, {7, 8, 9}));
    Link();
    auto* c = Bind<FnVectorChannel>(kTypeVectorChannel, "v");
    c->Evaluate(0, 0.5f, mPose.data(), 36);
    ExpectQuat(&mPose[24], {1.5f, 13.5f, 25.5f, -7.0f}, 1e-5f, "half way");
    ExpectQuat(&mPose[32], {7, 8, 9, -7.0f}, 0, "constant group");
    c->Evaluate(0, 1, mPose.data(), 36);
    ExpectQuat(&mPose[24], {2, 15, 28, -7.0f}, 1e-5f, "key 1");
}

// Three stored components: x about 0, y about 0, z 0.6 with w rebuilt.
constexpr uint16_t kZero15 = 16384 << 1;
// Codes map to -1..1 by 2 * code / max - 1, so the middle code is only about zero. The 15-bit x
// code sits above the low bit, which carries the sign of w. For z, 52428 gives 2 * 52428 / 65535 -
// 1 = 0.6, and w is then sqrt(1 - 0.36) = 0.8.
constexpr uint16_t kZero16 = 32768;

TEST_F(BlockChannelTest, ThreeComponentRotationsRebuildW) {
    BlockKeys keys;
    keys.shift = 2;
    // Key 1: z down 0.2 with the sign bit set; key 2: z up by 1, too long.
    keys.rows = {{kZero15, kZero16, 52428}, {1, 0, 102}, {0, 0, 255}};
    // Three delta minimums come first, then three ranges. For z the minimum is -1 and the range 2,
    // so code 102 means -1 + 2 * 102 / 255 = -0.2 and code 255 means +1. The x and y deltas stay
    // near zero.
    const std::vector<uint16_t> codes = {kZero16, kZero16, 0, 0, 0, 65535};
    Name("q", animwriter::EmitRotationBlockChannel(mWriter, 17, 1, keys, {1}, codes, {2},
                                                   {kZero15, kZero16, 52428}));
    Link();
    auto* c = Bind<FnQuat15Channel>(kTypeQuat15Channel, "q");
    // Key 2 sums z to 1.4, which is scaled to length 1 with w at 0. Returning to key 1 must still
    // give 0.4, so the scaled value may not replace the running sum. At 0.5 the keys are blended
    // without flipping a sign, though their dot product is negative: (0.5, -0.058) before
    // normalising.
    const struct {
        float t;
        std::vector<float> q;
    } cases[] = {{0, {0, 0, 0.6f, 0.8f}},
                 {1, {0, 0, 0.4f, -0.9165151f}},
                 {2, {0, 0, 1, 0}},
                 {1, {0, 0, 0.4f, -0.9165151f}},
                 {0.5f, {0, 0, 0.9932787f, -0.1157347f}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.t);
        c->Evaluate(0, k.t, mPose.data(), 36);
        ExpectQuat(&mPose[16], k.q, 2e-4f, "bone 1");
        ExpectQuat(&mPose[28], {0, 0, 0.6f, 0.8f}, 2e-4f, "constant bone 2");
    }
    BoneMask mask;
    mask.ClearAll();
    mask.Set(2);
    mPose.assign(36, -7.0f);
    EXPECT_TRUE(c->EvaluateRotations(1, &mask, mPose.data(), 36));
    EXPECT_EQ(mPose[16], -7.0f);
    EXPECT_EQ(c->mCurrentKey, -1) << "forgets its key after a masked evaluation";
    EXPECT_FALSE(c->EvaluateMasked(1, mPose.data(), 31, nullptr)) << "bone 2 lies past a 31-float pose";
}

TEST_F(BlockChannelTest, TwelveBitRotationsAreNotRenormalised) {
    // The low four bits of the three words together hold the 12-bit w. All ones is 4095, which
    // decodes to exactly 1.
    constexpr uint16_t kZeroW1 = (2048 << 4) | 15;
    BlockKeys keys;
    keys.shift = 2;
    // In a delta row the top six bits of each byte are the x, y or z code and the low two bits
    // form the w code. Bytes 1, 2 and 67 give x = 0, y = 0, z = 16 and w = 0b011011 = 27, hence 32
    // / 63 for z and 54 / 63 for w.
    keys.rows = {{kZeroW1, kZeroW1, kZeroW1}, {1, 2, 67}};
    const std::vector<uint16_t> codes = {kZero16, kZero16, kZero16, 0, 65535, 65535, 65535, 65535};
    Name("q", animwriter::EmitRotationBlockChannel(mWriter, 18, 1, keys, {0}, codes));
    Link();
    auto* c = Bind<FnQuat12Channel>(kTypeQuat12Channel, "q");
    const float small = float(kZero16) * 2 / 65535 - 1;  // the minimum codes of x, y, z
    const float x0 = 2048 * 2.0f / 4095 - 1;
    c->Evaluate(0, 0, mPose.data(), 36);
    ExpectQuat(&mPose[4], {x0, x0, x0, 1}, 1e-5f, "key 0");
    const std::vector<float> key1 = {x0 + small, x0 + 2 * 0 + small, x0 + 32.0f / 63 + small, 1 + 54.0f / 63 - 1};
    c->Evaluate(0, 1, mPose.data(), 36);
    ExpectQuat(&mPose[4], key1, 1e-5f, "key 1");
    c->Evaluate(0, 0.5f, mPose.data(), 36);
    ExpectQuat(&mPose[4], {x0 + small / 2, x0 + small / 2, x0 + (32.0f / 63 + small) / 2, 1 - 9.0f / 126}, 1e-5f,
               "half way, not renormalised");
}

TEST_F(BlockChannelTest, AxisRotationsComposeWithTheFixedAngles) {
    BlockKeys keys;
    keys.shift = 2;
    // The full key is the pair (204, 230), the sine part and w: 2 * 204 / 255 - 1 = 0.6 and about
    // 0.804. The delta packs both codes in one byte, 3 in the high half for the sine part and 7 in
    // the low half for w, adding 6 / 15 and 14 / 15 - 1.
    keys.rows = {{204, 230}, {(3 << 4) | 7}};
    // Axis y, both fixed angles about 0; axis z with angle A a quarter turn.
    Name("y", animwriter::EmitAxisRotationChannel(mWriter, 1, keys, {1},
                                                  {kZero16, kZero16, kZero16, 0, 65535, 65535, 1}));
    Name("z", animwriter::EmitAxisRotationChannel(mWriter, 2, keys, {2},
                                                  {49151, kZero16, kZero16, 0, 65535, 65535, 2}));
    Name("bad", animwriter::EmitAxisRotationChannel(mWriter, 3, keys, {2}, {0, 0, 0, 0, 0, 0, 3}));
    Link();
    const float a = 0.6f, w = 230 * 2.0f / 255 - 1;
    auto* y = Bind<FnAxisRotationChannel>(kTypeAxisRotationChannel, "y");
    y->Evaluate(0, 0, mPose.data(), 36);
    ExpectQuat(&mPose[16], {0, a, 0, w}, 1e-4f, "axis rotation alone");
    y->Evaluate(0, 1, mPose.data(), 36);
    const float a1 = a + 6.0f / 15, w1 = w + 14.0f / 15 - 1;
    ExpectQuat(&mPose[16], {0, a1, 0, w1}, 1e-4f, "key 1");
    y->Evaluate(0, 0.5f, mPose.data(), 36);
    // The keys themselves come out as stored, with a length other than 1; the blend between them
    // is normalised.
    const float ah = (a + a1) / 2, wh = (w + w1) / 2, len = std::sqrt(ah * ah + wh * wh);
    ExpectQuat(&mPose[16], {0, ah / len, 0, wh / len}, 1e-4f, "blend normalised");

    auto* z = Bind<FnAxisRotationChannel>(kTypeAxisRotationChannel, "z");
    z->Evaluate(0, 0, mPose.data(), 36);
    const float s = 0.70710678f;
    // The sign of the y term shows the order of the product: the quarter turn applied on the other
    // side would give -a * s.
    ExpectQuat(&mPose[28], {w * s, a * s, a * s, w * s}, 1e-4f, "q then a quarter turn about x");

    EXPECT_TRUE(Bind<FnAxisRotationChannel>(kTypeAxisRotationChannel, "bad")->IsBad()) << "axis 3 names no axis";
}

}  // namespace
