// Skeletons from the object writer: default poses, local, model-space and
// skinning matrices against hand-worked values, bone masks, mirroring,
// stretching, and the refusal of bad parent and mirror indexes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cmn/zolt/anim/Skeleton.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tools/formats/anim.h"

namespace {

using animwriter::BoneSpec;
using ZOLT::Matrix4;
using ZOLTAnim::BoneMask;
using ZOLTAnim::Skeleton;

// Writes small skeletons with the object writer, loads them and compares the results with values
// worked by hand. A pose has twelve floats per bone: scale at 0 to 2, compensation at 3, a
// quaternion at 4 to 7, translation at 8 to 10 and a constant 1 at 11. It is turned into local,
// then model-space, then skinning matrices, and both the stages and the one-pass routes are
// checked. Matrices keep their translation in elements 12 to 14, except for skinning matrices,
// which are transposed and have it in 3, 7 and 11.
constexpr float kHalf = 0.70710678f;

// The expected vector must have 16 elements. The tolerance absorbs the rounding of kHalf.
void ExpectMatrix(const Matrix4& m, const std::vector<float>& expected, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected[i], 1e-5f) << what << " element " << i;
}

// SetTranslation also fills the rest of the matrix as an identity, which the checks on untouched
// and inherited matrices rely on.
Matrix4 TranslationSkeleton(float x, float y, float z) {
    Matrix4 m;
    m.SetTranslation(x, y, z);
    return m;
}

// Root turned 90 degrees about y at (1, 2, 3); a child with x scale 2 one
// unit up; a grandchild one unit along x.
std::vector<BoneSpec> ChainBones() {
    std::vector<BoneSpec> bones(3);
    bones[0].name = "root";
    // A turn by 90 degrees has the half angle 45 degrees, whose sine and cosine are both 0.7071;
    // they go into the quaternion's y and w.
    bones[0].rotation[1] = kHalf;
    bones[0].rotation[3] = kHalf;
    bones[0].translation[0] = 1;
    bones[0].translation[1] = 2;
    bones[0].translation[2] = 3;
    // Undoes the root's translation but not its turn, so the root's skinning matrix does not come
    // out as the identity.
    Matrix4 bind = TranslationSkeleton(-1, -2, -3);
    memcpy(bones[0].inverseBind, bind.m, 64);
    bones[1].name = "arm";
    bones[1].parent = 0;
    bones[1].scale[0] = 2;
    bones[1].translation[1] = 1;
    bones[2].name = "hand";
    bones[2].parent = 1;
    bones[2].translation[0] = 1;
    return bones;
}

class SkeletonTest : public ::testing::Test {
protected:
    void Load(const std::vector<BoneSpec>& bones) {
        elfobj::ObjectWriter w;
        animwriter::EmitSkeleton(w, "body", bones);
        // The image owns the memory that mpSkeleton points into, so loading again in the same test
        // ends the life of the earlier skeleton.
        mpImage = std::make_unique<animtest::LinkedImage>(w);
        mpSkeleton = mpImage->Object<Skeleton>("Skeleton", "body");
        ASSERT_NE(mpSkeleton, nullptr);
        // A filler no default pose here contains, so entries that a masked pass left alone can be
        // recognised.
        mPose.assign(12 * bones.size(), -7.0f);
        mMatrices.resize(bones.size());
    }
    std::unique_ptr<animtest::LinkedImage> mpImage;
    Skeleton* mpSkeleton = nullptr;
    std::vector<float> mPose;
    std::vector<Matrix4> mMatrices;
};

// The turn takes x to -z and z to x; the last row is the root's translation.
const std::vector<float> kWorld0 = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1};
// The arm's x scale of 2 makes the first row (0, 0, -2), and its step of one up lifts the origin
// from (1, 2, 3) to (1, 3, 3).
const std::vector<float> kWorld1 = {0, 0, -2, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 3, 3, 1};
// The hand's x column halved by its compensation of 0.5.
const std::vector<float> kWorld2 = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 3, 1, 1};

TEST_F(SkeletonTest, BonesAreNamedAndTheRecordIsValid) {
    Load(ChainBones());
    EXPECT_EQ(mpSkeleton->mBoneCount, 3);
    EXPECT_TRUE(mpSkeleton->IsValid());
    // The bone's own symbol leads to the entry inside the skeleton record, not to a copy.
    EXPECT_EQ(mpImage->Object<ZOLTAnim::Bone>("Bone", "arm"), &mpSkeleton->mBones[1]);
}

TEST_F(SkeletonTest, DefaultPoseCopiesTheBonesAndFillsTheConstants) {
    Load(ChainBones());
    BoneMask mask;
    mask.ClearAll();
    mask.Set(0);
    mask.Set(1);
    mpSkeleton->GetDefaultPose(mPose.data(), &mask);
    const std::vector<float> root = {1, 1, 1, 1, 0, kHalf, 0, kHalf, 1, 2, 3, 1};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(mPose[i], root[i]) << i;
    EXPECT_FLOAT_EQ(mPose[12 + 0], 2.0f);
    EXPECT_FLOAT_EQ(mPose[12 + 3], 1.0f);
    EXPECT_FLOAT_EQ(mPose[12 + 9], 1.0f);
    for (int i = 24; i < 36; ++i) EXPECT_EQ(mPose[i], -7.0f) << "bone outside the mask kept " << i;
}

TEST_F(SkeletonTest, LocalWorldAndSkinningMatricesMatchHandValues) {
    Load(ChainBones());
    mpSkeleton->GetDefaultPose(mPose.data(), nullptr);
    // Cancels the arm's x scale of 2 for the hand's own axes. The hand's offset is still stretched
    // by the arm: one unit along x becomes two along -z, from (1, 3, 3) to (1, 3, 1).
    mPose[24 + 3] = 0.5f;
    std::vector<Matrix4> local(3);
    mpSkeleton->PoseToLocalMatrices(mPose.data(), local.data(), nullptr);
    ExpectMatrix(local[0], kWorld0, "local root");
    ExpectMatrix(local[2], {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1}, "local hand");

    mpSkeleton->ComputeWorldMatrices(local.data(), mMatrices.data(), nullptr);
    ExpectMatrix(mMatrices[0], kWorld0, "world root");
    ExpectMatrix(mMatrices[1], kWorld1, "world arm");
    ExpectMatrix(mMatrices[2], kWorld2, "world hand");

    // In place, and in one pass from the pose.
    mpSkeleton->ComputeWorldMatrices(local.data(), local.data(), nullptr);
    ExpectMatrix(local[2], kWorld2, "world hand in place");
    std::vector<Matrix4> direct(3);
    mpSkeleton->PoseToWorldMatrices(mPose.data(), direct.data(), nullptr);
    ExpectMatrix(direct[2], kWorld2, "world hand from the pose");

    // Root: (inverse bind x world) transposed; the bind moves (1, 2, 3) to 0.
    mpSkeleton->PoseToSkinningMatrices(mPose.data(), mMatrices.data(), nullptr);
    ExpectMatrix(mMatrices[0], {0, 0, 1, -2, 0, 1, 0, 0, -1, 0, 0, 4, 0, 0, 0, 1}, "skinning root");
    // The arm's bind matrix changes nothing, so this is kWorld1 transposed, with the translation
    // (1, 3, 3) now in elements 3, 7 and 11.
    ExpectMatrix(mMatrices[1], {0, 0, 1, 1, 0, 1, 0, 3, -2, 0, 0, 3, 0, 0, 0, 1}, "skinning arm");
    // Starting from finished model-space matrices must give the same result as the single pass
    // from the pose.
    std::vector<Matrix4> fromWorld(3);
    mpSkeleton->WorldToSkinningMatrices(direct.data(), fromWorld.data(), nullptr);
    for (int b = 0; b < 3; ++b) ExpectMatrix(fromWorld[b], std::vector<float>(mMatrices[b].m, mMatrices[b].m + 16), "world to skinning");
}

TEST_F(SkeletonTest, MaskedPassesLeaveOtherBonesAndReadHeldParents) {
    Load(ChainBones());
    mpSkeleton->GetDefaultPose(mPose.data(), nullptr);
    BoneMask hand;
    hand.ClearAll();
    hand.Set(2);
    // Skinning still computes every bone's model-space matrix first.
    mpSkeleton->PoseToSkinningMatrices(mPose.data(), mMatrices.data(), &hand);
    ExpectMatrix(mMatrices[0], kWorld0, "unmasked entry holds the model-space matrix");
    // Element 8 is -2 here, not -1, because this pose keeps the default compensation of 1 and the
    // arm's scale reaches the hand in full.
    ExpectMatrix(mMatrices[2], {0, 0, 1, 1, 0, 1, 0, 3, -2, 0, 0, 1, 0, 0, 0, 1}, "masked hand skinned");

    // A masked world pass reads the parent the caller already holds.
    std::vector<Matrix4> local(3), world(3);
    mpSkeleton->PoseToLocalMatrices(mPose.data(), local.data(), nullptr);
    // Made-up parents that no pose gives: the hand's x must be the held 10 plus its own 1.
    // Recomputing the arm, or starting from the root, would give other numbers.
    world[1] = TranslationSkeleton(10, 0, 0);
    world[0] = TranslationSkeleton(99, 99, 99);
    mpSkeleton->ComputeWorldMatrices(local.data(), world.data(), &hand);
    ExpectMatrix(world[2], {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 11, 0, 0, 1}, "hand below the held parent");
    ExpectMatrix(world[0], {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 99, 99, 99, 1}, "root untouched");
}

TEST_F(SkeletonTest, StretchingABoneCompensatesItsChildren) {
    Load(ChainBones());
    // The skeleton keeps a 32-bit address of the array: it lives below 4 GiB.
    float* compensation = static_cast<float*>(testsupport::LowAlloc(3 * sizeof(float)));
    // Deliberately not 1, to show that the first StretchBone resets the whole array when it takes
    // it over.
    for (int i = 0; i < 3; ++i) compensation[i] = 5.0f;
    // The arm's x scale goes from 2 to 4, and its child, the hand, gets 1 / 2 = 0.5 so that it
    // keeps its own size.
    mpSkeleton->StretchBone(1, 2.0f, compensation);
    EXPECT_EQ((std::vector<float>(compensation, compensation + 3)), (std::vector<float>{1, 1, 0.5f}));
    // The hand has no children, so this stretch changes no compensation value.
    mpSkeleton->StretchBone(2, 3.0f, compensation);
    EXPECT_EQ((std::vector<float>(compensation, compensation + 3)), (std::vector<float>{1, 1, 0.5f}))
        << "the adopted array is not reset";
    mpSkeleton->GetDefaultPose(mPose.data(), nullptr);
    EXPECT_FLOAT_EQ(mPose[12 + 0], 4.0f);
    EXPECT_FLOAT_EQ(mPose[24 + 3], 0.5f);
    float scales[3];
    mpSkeleton->GetBoneScalesX(scales);
    EXPECT_FLOAT_EQ(scales[1], 4.0f);
    // Writes back the same scales that were just read, so the change checked below is in the
    // compensation alone.
    mpSkeleton->SetBoneScalesX(scales);
    mpSkeleton->GetDefaultPose(mPose.data(), nullptr);
    EXPECT_FLOAT_EQ(mPose[24 + 3], 1.0f) << "setting the scales drops the compensation";
    // Freed after the last pose pass, because the skeleton has been holding this array's address.
    testsupport::LowFree(compensation);
}

TEST_F(SkeletonTest, BoneWorldMatrixAndTranslationPassesSkipTheCompensation) {
    Load(ChainBones());
    mpSkeleton->GetDefaultPose(mPose.data(), nullptr);
    mPose[24 + 3] = 0.5f;
    Matrix4 hand;
    mpSkeleton->ComputeBoneWorldMatrix(2, mPose.data(), &hand);
    // The first row keeps the arm's -2, where kWorld2 has -1: this route ignores the 0.5 in the
    // pose.
    ExpectMatrix(hand, {0, 0, -2, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 3, 1, 1}, "bone world without compensation");
    // The range includes its last index, as bone 2 is filled in. Rotations and scales are left
    // out, so the translations simply add up: (1, 2, 3) + (0, 1, 0) + (1, 0, 0) = (2, 3, 3).
    mpSkeleton->TranslationWorldMatricesRange(mPose.data(), mMatrices.data(), 0, 2);
    ExpectMatrix(mMatrices[2], {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 3, 1}, "translations only");
}

// Centre spine 0, left 1 and right 2 mirroring each other.
std::vector<BoneSpec> PairBones() {
    std::vector<BoneSpec> bones(3);
    bones[1].parent = 0;
    bones[1].mirror = 2;
    bones[2].parent = 0;
    bones[2].mirror = 1;
    return bones;
}

// Makes each value tell its place: slot k of bone b holds 12 x b + k + 1, so quaternion x of bone
// 2 is 24 + 4 + 1 = 29.
void FillPose(std::vector<float>& pose) {
    for (size_t i = 0; i < pose.size(); ++i) pose[i] = float(i + 1);
}

TEST_F(SkeletonTest, MirroringOntoItselfTwiceWithFacingKeptRestoresThePose) {
    Load(PairBones());
    FillPose(mPose);
    const std::vector<float> original = mPose;
    // Source and target are the same, so the pair must be exchanged without one side overwriting
    // the other before it has been read.
    mpSkeleton->MirrorPose(mPose.data(), mPose.data(), true, nullptr);
    // Centre bone: quaternion x, y and translation z negated.
    EXPECT_EQ(mPose[4], -5.0f);
    EXPECT_EQ(mPose[5], -6.0f);
    EXPECT_EQ(mPose[6], 7.0f);
    EXPECT_EQ(mPose[10], -11.0f);
    // The pair exchanged rotations and translations, scales stayed.
    EXPECT_EQ(mPose[12 + 0], 13.0f);
    // Bone 1 now holds the quaternion x of bone 2, which was 29, with its sign turned.
    EXPECT_EQ(mPose[12 + 4], -29.0f);
    EXPECT_EQ(mPose[12 + 6], 31.0f);
    EXPECT_EQ(mPose[12 + 10], -35.0f);
    EXPECT_EQ(mPose[24 + 4], -17.0f);
    // All sign changes and exchanges cancel out, and the values are small whole numbers, so the
    // comparison can be exact.
    mpSkeleton->MirrorPose(mPose.data(), mPose.data(), true, nullptr);
    EXPECT_EQ(mPose, original);
}

TEST_F(SkeletonTest, MirroringIntoAnotherPoseTurnsTheRootUnlessFacingIsKept) {
    Load(PairBones());
    FillPose(mPose);
    std::vector<float> target(36, 0.0f);
    BoneMask left;
    left.ClearAll();
    left.Set(1);
    mpSkeleton->MirrorPose(mPose.data(), target.data(), false, &left);
    // Left bone's entry lands on the right bone, scale copied, 3 and 11 kept.
    const std::vector<float> right = {13, 14, 15, 0, -17, -18, 19, 20, 21, 22, -23, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(target[24 + i], right[i]) << i;
    // Root turned half way round about y though outside the mask.
    EXPECT_EQ(target[4], 0.0f);
    EXPECT_EQ(target[5], 0.0f);
    EXPECT_EQ(target[6], -0.0f);
    EXPECT_EQ(target[8], -0.0f);
    // The mask names the source bone. The right bone is not in it, so nothing is written to the
    // left one.
    for (int i = 12; i < 24; ++i) EXPECT_EQ(target[i], 0.0f);

    // Gives the root entry of the target known values. The half turn works on what the target
    // holds: the quaternion (1, 2, 3, 4) becomes (3, 4, -1, -2), and translation x and z change
    // sign, while y stays.
    target.assign(36, 0.0f);
    target[4] = 1;
    target[5] = 2;
    target[6] = 3;
    target[7] = 4;
    target[8] = 5;
    target[10] = 6;
    mpSkeleton->MirrorPose(mPose.data(), target.data(), false, &left);
    EXPECT_EQ((std::vector<float>(target.begin() + 4, target.begin() + 11)), (std::vector<float>{3, 4, -1, -2, -5, 0, -6}));
}

TEST_F(SkeletonTest, MaskOperations) {
    BoneMask a, b, c;
    a.ClearAll();
    a.Set(0);
    a.Set(33);
    a.Set(255);
    a.Set(256);  // beyond what a mask addresses: ignored
    // Bone n is bit n % 32 of word n / 32: 33 gives bit 1 of word 1, and 255 gives the top bit of
    // word 7.
    EXPECT_EQ(a.mWords[0], 1u);
    EXPECT_EQ(a.mWords[1], 2u);
    EXPECT_EQ(a.mWords[7], 0x80000000u);
    EXPECT_FALSE(a.Test(256));
    EXPECT_FALSE(a.Test(-1));
    b.ClearAll();
    b.Set(33);
    b.Set(40);
    // With a = {0, 33, 255} and b = {33, 40}, And leaves {33}, Or gives {0, 33, 40, 255} and Xor
    // gives {0, 40, 255}.
    BoneMask::And(&a, &b, &c);
    EXPECT_TRUE(c.Test(33));
    EXPECT_FALSE(c.Test(40));
    EXPECT_FALSE(c.Test(0));
    BoneMask::Or(&a, &b, &c);
    EXPECT_TRUE(c.Test(40) && c.Test(0) && c.Test(255));
    BoneMask::Xor(&a, &b, &c);
    EXPECT_FALSE(c.Test(33));
    EXPECT_TRUE(c.Test(40));
    c.Copy(&a);
    EXPECT_TRUE(c.Equals(&a));
    // From here the member forms change c in place: {33, 255} after the clear, {0} after Xor with
    // a, {0, 33, 40} after Or with b, and b itself after And.
    c.Clear(0);
    EXPECT_FALSE(c.Equals(&a));
    c.Xor(&a);
    EXPECT_EQ(c.mWords[0], 1u);
    c.Or(&b);
    c.And(&b);
    EXPECT_TRUE(c.Equals(&b));
    uint8_t bytes[32] = {};
    // Byte 4 starts at bit 32, so the value 2 sets bit 33.
    bytes[4] = 0x02;
    c.FromBytes(bytes);
    EXPECT_TRUE(c.Test(33));
    EXPECT_FALSE(c.Test(0));
    c.SetAll();
    EXPECT_TRUE(c.Test(0) && c.Test(255));
}

TEST_F(SkeletonTest, ChainMirrorAndSymmetricMasks) {
    std::vector<BoneSpec> bones = PairBones();
    bones.push_back(BoneSpec());
    // Bone 3 hangs below the right bone and mirrors onto itself, as a centre bone does.
    bones[3].parent = 2;
    bones[3].mirror = 3;
    Load(bones);
    BoneMask m, out;
    // Walks up from bone 3 over 2 to 0; the left bone 1 is on no step of that way.
    mpSkeleton->BuildChainMask(3, false, &m, 0);
    EXPECT_TRUE(m.Test(3) && m.Test(2) && m.Test(0) && !m.Test(1));
    mpSkeleton->BuildChainMask(3, false, &m, 1);
    EXPECT_FALSE(m.Test(0)) << "ancestors below the lowest index stay out";
    // With the flag set, the bones below the given one are added to its ancestors: 3 from below, 0
    // from above.
    mpSkeleton->BuildChainMask(2, true, &m, 0);
    EXPECT_TRUE(m.Test(2) && m.Test(3) && m.Test(0) && !m.Test(1));
    m.ClearAll();
    m.Set(1);
    m.Set(3);
    mpSkeleton->MirrorMask(&m, &out);
    EXPECT_TRUE(out.Test(2) && out.Test(3) && !out.Test(1));
    // The output may be the input: bit 1 has to move to bit 2 without disturbing the bits still to
    // be read.
    mpSkeleton->MirrorMask(&m, &m);
    EXPECT_TRUE(m.Equals(&out));
    m.ClearAll();
    m.Set(1);
    // The mask together with its mirror image: 1 stays and its partner 2 joins it.
    mpSkeleton->SymmetricMask(&m, &out);
    EXPECT_TRUE(out.Test(1) && out.Test(2) && !out.Test(0));
}

// Damaged records: a parent at or after its bone, or out of range, and a
// mirror index naming no bone. The record is refused, and the passes neither
// follow the bad parent nor write a mirrored entry past the pose.
TEST_F(SkeletonTest, BadParentAndMirrorIndexesAreRefusedAndNeverFollowed) {
    // The first four cases spoil the parent and keep a valid mirror, the bone itself; the last
    // three keep parent 0 and spoil the mirror, where 3 is just one past the last bone.
    struct Case {
        int32_t parent, mirror;
    } cases[] = {{2, 1}, {1, 1}, {-2, 1}, {1000, 1}, {0, 3}, {0, -5}, {0, 1 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parent " << c.parent << " mirror " << c.mirror);
        std::vector<BoneSpec> bones = ChainBones();
        bones[1].parent = c.parent;
        bones[1].mirror = c.mirror;
        Load(bones);
        EXPECT_FALSE(mpSkeleton->IsValid());
        // The results are not compared. The passes have to come to an end and stay inside buffers
        // sized for exactly three bones.
        mpSkeleton->GetDefaultPose(mPose.data(), nullptr);
        mpSkeleton->PoseToSkinningMatrices(mPose.data(), mMatrices.data(), nullptr);
        std::vector<float> target(mPose.size(), 0.0f);
        mpSkeleton->MirrorPose(mPose.data(), target.data(), true, nullptr);
        mpSkeleton->MirrorPose(mPose.data(), mPose.data(), true, nullptr);
        Matrix4 m;
        mpSkeleton->ComputeBoneWorldMatrix(2, mPose.data(), &m);
    }
    // A mask has 8 words of 32 bits, so 256 bones are the limit and 257 is the first count beyond
    // it.
    std::vector<BoneSpec> many(257);
    Load(many);
    EXPECT_FALSE(mpSkeleton->IsValid()) << "more bones than a mask can address";
}

}  // namespace
