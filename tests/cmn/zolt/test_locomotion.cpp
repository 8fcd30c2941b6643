// Locomotion: scratch buffers, parameters and speeds, phase continuity when
// the blend changes, and the turn added and taken back at cycle boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cmn/zolt/anim/Locomotion.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tools/writers/anim.h"

namespace {

using namespace ZOLTAnim;

TEST(ScratchBufferTest, TheLastReleaseFrees) {
    ASSERT_TRUE(ScratchBuffer::Reserve(2, 64));
    void* first = ScratchBuffer::Get(2);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(ScratchBuffer::Reserve(2, 32));
    EXPECT_EQ(ScratchBuffer::Get(2), first) << "big enough already";
    EXPECT_EQ(ScratchBuffer::Users(2), 2);
    ScratchBuffer::Release(2);
    EXPECT_NE(ScratchBuffer::Get(2), nullptr);
    ScratchBuffer::Release(2);
    EXPECT_EQ(ScratchBuffer::Get(2), nullptr);
    EXPECT_FALSE(ScratchBuffer::Reserve(3, 8));
}

class LocomotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Init(100000));
        std::vector<animwriter::BoneSpec> bones(1);
        animwriter::EmitSkeleton(mWriter, "s", bones);
        // Each cycle turns the root 90 degrees about y over its 11 frames.
        std::vector<std::vector<float>> frames;
        for (int i = 0; i < 11; ++i) {
            const float h = 4.5f * float(i) * 3.14159265f / 180.0f;
            frames.push_back({0, std::sin(h), 0, std::cos(h)});
        }
        for (int c = 0; c < 3; ++c) {
            const std::string n = std::to_string(c);
            Name(("cycle" + n).c_str(), animwriter::EmitSignatureChannel(mWriter, uint16_t(c), {{0}}, frames));
            // Gait bytes: duration (10 + 10) / 2 = 10 frames, 20 for the last.
            const uint8_t d = c == 2 ? 20 : 10;
            Name(("facing" + n).c_str(),
                 animwriter::EmitFacingCurve(mWriter, 9, 11, 0, 1 | 2, {d, d}, std::vector<uint8_t>(12, 128)));
            animwriter::DeltaBlock block;
            block.bits = 8;
            block.bias = {0, 0};
            block.scale = {1, 1};
            block.first = {3.0f * float(c + 1), 4.0f * float(c + 1)};
            block.rows = {{0, 0}};
            Name(("motion" + n).c_str(), animwriter::EmitDeltaFrameChannel(mWriter, 10, 1, block, 2, {0, 1}));
        }
        mpImage = std::make_unique<animtest::LinkedImage>(mWriter);
        mpSkeleton = mpImage->Object<Skeleton>("Skeleton", "s");
        for (int c = 0; c < 3; ++c) {
            const std::string n = std::to_string(c);
            mCycles[c] = Record(("cycle" + n).c_str());
            mFacings[c] = Record(("facing" + n).c_str());
            mMotions[c] = Record(("motion" + n).c_str());
        }
        mpLoco = static_cast<FnLocomotion*>(FnAnimFactory::Create(kTypeLocomotion));
        ASSERT_NE(mpLoco, nullptr);
    }
    void TearDown() override {
        ReleaseObject(mpLoco);
        mpImage.reset();
        Shutdown();
    }
    void Name(const char* name, uint32_t at) { mWriter.AddTypedSymbol("TestRecord", name, mWriter.Data(), at, 4); }
    const uint8_t* Record(const char* name) { return mpImage->Object<uint8_t>("TestRecord", name); }

    elfobj::ObjectWriter mWriter;
    std::unique_ptr<animtest::LinkedImage> mpImage;
    const Skeleton* mpSkeleton = nullptr;
    const uint8_t* mCycles[3] = {};
    const uint8_t* mFacings[3] = {};
    const uint8_t* mMotions[3] = {};
    FnLocomotion* mpLoco = nullptr;
    std::vector<float> mPose = std::vector<float>(12, 0.0f);
};

TEST_F(LocomotionTest, SpeedsChooseTheCyclePairAndWeight) {
    ASSERT_TRUE(mpLoco->Init(mpSkeleton, 3, mCycles, mFacings, mMotions));
    EXPECT_FLOAT_EQ(mpLoco->mSpeeds[0], 5.0f);
    EXPECT_FLOAT_EQ(mpLoco->mSpeeds[2], 15.0f);
    const struct {
        float speed;
        int32_t index;
        float weight;
    } cases[] = {{0, 0, 0}, {6.25f, 0, 0.25f}, {7.5f, 0, 0.5f}, {12.5f, 1, 0.5f}, {15, 1, 1}, {99, 1, 1}};
    for (const auto& c : cases) {
        mpLoco->SetSpeed(c.speed);
        EXPECT_EQ(mpLoco->mIndex, c.index) << c.speed;
        EXPECT_FLOAT_EQ(mpLoco->mWeight, c.weight) << c.speed;
    }
    EXPECT_FALSE(mpLoco->Init(mpSkeleton, 1, mCycles, mFacings, nullptr)) << "one cycle is nothing to blend";
}

TEST_F(LocomotionTest, ChangingTheBlendKeepsThePhase) {
    ASSERT_TRUE(mpLoco->Init(mpSkeleton, 3, mCycles, mFacings, nullptr));
    mpLoco->SetParameter(1.25f);
    EXPECT_TRUE(mpLoco->EvaluateMasked(7, mPose.data(), 12, nullptr));
    const float before = (7 + mpLoco->mOffset) * mpLoco->Rate();
    mpLoco->SetParameter(1.75f);
    const float after = (7 + mpLoco->mOffset) * mpLoco->Rate();
    EXPECT_NEAR(before, after, 1e-5f);
    EXPECT_NEAR(mpLoco->Rate(), 0.25f / 10 + 0.75f / 20, 1e-6f);
    EXPECT_FALSE(mpLoco->EvaluateMasked(7, mPose.data(), 11, nullptr)) << "pose shorter than the skeleton";
}

TEST_F(LocomotionTest, CrossingACycleBoundaryTurnsAndCrossingBackUndoesIt) {
    ASSERT_TRUE(mpLoco->Init(mpSkeleton, 3, mCycles, mFacings, nullptr));
    // Set before the first evaluation: the phase then runs with the time.
    mpLoco->SetParameter(0);
    const float s45 = 0.38268343f, c45 = 0.92387953f;
    const struct {
        float t;
        std::vector<float> root;
    } steps[] = {
        {5, {0, s45, 0, c45}},            // 45 degrees into cycle 0, no turn yet
        {15, {0, c45, 0, s45}},           // next cycle: the 90 degrees of cycle 0 added
        {5, {0, s45, 0, c45}},            // back again: taken away
        {5, {0, s45, 0, c45}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.t);
        ASSERT_TRUE(mpLoco->EvaluateMasked(s.t, mPose.data(), 12, nullptr));
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(mPose[4 + i], s.root[i], 1e-4f) << i;
    }
}

TEST_F(LocomotionTest, MotionIsBlendedAndTurned) {
    ASSERT_TRUE(mpLoco->Init(mpSkeleton, 3, mCycles, mFacings, mMotions));
    float v[2];
    mpLoco->SetParameter(0.5f);
    ASSERT_TRUE(mpLoco->Sample(2, v, 2));
    // (3, 4) and (6, 8) half way: (4.5, 6), length 7.5.
    EXPECT_NEAR(v[0], 4.5f, 1e-4f);
    EXPECT_NEAR(v[1], 6.0f, 1e-4f);
    EXPECT_FALSE(mpLoco->Sample(2, v, 1));
    FnLocomotion* bare = static_cast<FnLocomotion*>(FnAnimFactory::Create(kTypeLocomotion));
    ASSERT_TRUE(bare->Init(mpSkeleton, 2, mCycles, mFacings, nullptr));
    EXPECT_FALSE(bare->Sample(2, v, 2)) << "no motion records";
    ReleaseObject(bare);
}

}  // namespace
