// Pose blend functions and the controllers: time wrap, sequence, group,
// pose blender (plain and aligned) and mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cmn/zolt/anim/Controllers.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tools/formats/anim.h"

namespace {

using namespace ZOLTAnim;

// Sine and cosine of 45 degrees, the two non-zero parts of a quaternion that turns 90 degrees
// about one axis.
constexpr float kSControllers = 0.70710678f;

// Writes a fixed pose (and records the times it was asked for).
class FixedPose : public FnAnim {
public:
    explicit FixedPose(std::vector<float> pose) : mPose(std::move(pose)) {}
    void Evaluate(float t0, float t1, void* target, uint32_t count) override {
        // Evaluate records two times and EvaluateMasked one, so the size of mTimes shows which of
        // them a controller called and how often.
        mTimes.push_back(t0);
        mTimes.push_back(t1);
        Write(static_cast<float*>(target), count);
    }
    bool EvaluateMasked(float t, float* pose, uint32_t count, const BoneMask*) override {
        mTimes.push_back(t);
        Write(pose, count);
        return mAnswer;
    }
    void Write(float* out, uint32_t count) const {
        // Stops at the shorter of the pose and the target. A short mPose leaves the rest of the
        // target as it was, which the group and default-pose checks rely on.
        for (size_t i = 0; i < mPose.size() && i < count; ++i) out[i] = mPose[i];
    }
    std::vector<float> mPose;
    std::vector<float> mTimes;
    bool mAnswer = true;
};

// Builds one bone's 12 floats: scale with a 1 behind it, rotation at 4, translation at 8 and a
// closing 1. The rotation must have four values and the translation three, or the bones joined
// after it would shift.
std::vector<float> Entry(std::vector<float> rotation, std::vector<float> translation, float scale = 1) {
    std::vector<float> e = {scale, scale, scale, 1};
    e.insert(e.end(), rotation.begin(), rotation.end());
    e.insert(e.end(), translation.begin(), translation.end());
    e.push_back(1);
    return e;
}

std::vector<float> Join(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

void ExpectNear(const float* got, const std::vector<float>& expected, const char* what) {
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << what << " [" << i << "]";
}

TEST(BlendFunctions, RotationsPosesAndMerges) {
    const auto a = Join(Entry({0, 0, 0, 1}, {0, 0, 0}, 1), Entry({0, 0, 0, 1}, {2, 0, 0}, 1));
    const auto b = Join(Entry({0, 0, kSControllers, kSControllers}, {4, 0, 0}, 3), Entry({0, 0, 0, -1}, {4, 0, 0}, 3));
    std::vector<float> out(24, -7.0f);
    BlendRotations(2, 0.5f, a.data(), b.data(), out.data(), nullptr);
    ExpectNear(&out[4], {0, 0, 0.38268343f, 0.92387953f}, "half of 90 degrees");
    ExpectNear(&out[16], {0, 0, 0, 1}, "q and -q blend without passing through zero");
    EXPECT_EQ(out[8], -7.0f) << "rotations only";

    // At weight 0.25 the x translations move a quarter of the way to the second pose: 0 to 4 gives
    // 1, and 2 to 4 gives 2.5.
    BlendPoses(2, 0.25f, a.data(), b.data(), out.data(), nullptr);
    EXPECT_FLOAT_EQ(out[8], 1.0f);
    EXPECT_FLOAT_EQ(out[20], 2.5f);
    EXPECT_EQ(out[0], -7.0f) << "scales are not blended";
    BlendPosesWithScale(2, 0.5f, a.data(), b.data(), out.data());
    EXPECT_FLOAT_EQ(out[0], 2.0f);
    std::vector<float> range(24, -7.0f);
    BlendPosesRange(1, 1, 0.5f, a.data(), b.data(), range.data());
    EXPECT_EQ(range[8], -7.0f);
    EXPECT_FLOAT_EQ(range[20], 3.0f);
    // First and last bone are both included in a range: (0, 0) still writes bone 0, and (1, 1)
    // above wrote bone 1 only.
    BlendRotationsRange(0, 0, 1.0f, a.data(), b.data(), range.data());
    ExpectNear(&range[4], {0, 0, kSControllers, kSControllers}, "w = 1 gives the second");

    const auto c = Join(Entry({0, 0, 0, 1}, {0, 0, 0}), Join(Entry({0, 0, kSControllers, kSControllers}, {4, 0, 0}), Entry({1, 0, 0, 0}, {9, 9, 9})));
    const auto d = Join(Entry({0, 0, kSControllers, kSControllers}, {4, 0, 0}), Join(Entry({0, 1, 0, 0}, {5, 0, 0}), Entry({0, 1, 0, 0}, {8, 8, 8})));
    BoneMask maskA, maskB;
    maskA.ClearAll();
    maskB.ClearAll();
    maskA.Set(0);
    maskB.Set(0);
    maskB.Set(1);
    std::vector<float> merged(36, -7.0f);
    // The weight counts only for bone 0, which is in both masks. Bone 1 is in B's mask alone and
    // takes B's entry in full, x = 5 rather than half of it.
    MergePoses(3, 0.5f, c.data(), &maskA, d.data(), &maskB, merged.data());
    ExpectNear(&merged[4], {0, 0, 0.38268343f, 0.92387953f}, "in both masks");
    EXPECT_FLOAT_EQ(merged[8], 2.0f);
    ExpectNear(&merged[16], {0, 1, 0, 0}, "only in B: copied");
    EXPECT_FLOAT_EQ(merged[20], 5.0f);
    for (int i = 24; i < 36; ++i) EXPECT_EQ(merged[i], -7.0f) << "in neither mask: untouched";
    merged.assign(36, -7.0f);
    MergeRotations(3, 0.5f, c.data(), &maskA, d.data(), &maskB, merged.data());
    EXPECT_EQ(merged[8], -7.0f);
    float v[3];
    const float p[3] = {0, 2, 4}, q[3] = {2, 2, 0};
    LerpVector3(0.5f, p, q, v);
    ExpectNear(v, {1, 2, 2}, "lerp");
}

TEST(Controllers, TimeWrapSequenceAndGroup) {
    FixedPose child({1});
    FnTimeWrap wrap;
    // The wrap covers 0 to 10 with a period of 10. Times several periods out still land inside, as
    // 35 gives 5, and negative times count back from the end, as -2 gives 8.
    wrap.Set(&child, 0, 10, 10);
    EXPECT_FLOAT_EQ(wrap.Wrap(13), 3);
    EXPECT_FLOAT_EQ(wrap.Wrap(-2), 8);
    EXPECT_FLOAT_EQ(wrap.Wrap(5), 5);
    EXPECT_FLOAT_EQ(wrap.Wrap(35), 5);
    float out[12] = {};
    wrap.Evaluate(12, 13, out, 12);
    // Both ends of the time step are wrapped before the child sees them: 12 and 13 arrive as 2 and
    // 3.
    EXPECT_EQ(child.mTimes, (std::vector<float>{2, 3}));
    FnTimeWrap still;
    still.Set(&child, 0, 10, 0);
    EXPECT_FLOAT_EQ(still.Wrap(13), 13) << "no period: no wrap";

    FixedPose a({1}), b({2});
    FnSequence sequence;
    const struct {
        int mode;
        float t;
        float value;
        size_t aCalls, bCalls;
    } cases[] = {{0, 10, 1, 2, 0}, {0, 12, 1, 2, 0}, {1, 12, 2, 0, 2}, {2, 12, 2, 2, 2}, {0, 15, 2, 0, 2}, {1, 5, 1, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.t);
        a.mTimes.clear();
        b.mTimes.clear();
        // A's clock starts at 1, B's at 10, and the hand-over window runs from 10 for 5 units.
        // Inside it, at 12, mode 0 stays with A, mode 1 is already at B and mode 2 runs both, with
        // B's value left standing. At 15 the window is over and B runs alone.
        sequence.Init(&a, 1, &b, 10, 10, 5, c.mode);
        out[0] = 0;
        sequence.Evaluate(c.t - 1, c.t, out, 12);
        EXPECT_EQ(out[0], c.value);
        EXPECT_EQ(a.mTimes.size(), c.aCalls);
        EXPECT_EQ(b.mTimes.size(), c.bCalls);
        if (c.aCalls) EXPECT_EQ(a.mTimes[1], c.t - 1);
        // Each child gets its own local time, the global time less its start. At 12 in mode 2, A
        // is asked for 11 and B for 2.
        if (c.bCalls) EXPECT_EQ(b.mTimes[1], c.t - 10);
    }

    FixedPose g1({5, 6}), g2({7});
    FnAnim* children[] = {&g1, &g2};
    FnGroup group;
    group.Set(children, 2);
    float pair[2] = {};
    group.Evaluate(0, 1, pair, 2);
    // The children run in list order on the same target, so a later one overwrites an earlier one
    // where both write. g2 replaces the 5 by 7, and the 6 from g1 stays because g2 has only one
    // float.
    EXPECT_EQ(pair[0], 7);
    EXPECT_EQ(pair[1], 6);
}

class SkeletonFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<animwriter::BoneSpec> bones(2);
        bones[1].parent = 0;
        bones[1].translation[1] = 1;
        // This value ends up in float 12 + 4 + 2 = 18 of a default pose. The poses used in the
        // blender tests do not hold 0.5 there, so finding it proves that the skeleton's pose was
        // copied in.
        bones[1].rotation[2] = 0.5f;  // default pose marker
        elfobj::ObjectWriter w;
        animwriter::EmitSkeleton(w, "s", bones);
        mpImage = std::make_unique<animtest::LinkedImage>(w);
        mpSkeleton = mpImage->Object<Skeleton>("Skeleton", "s");
        ASSERT_NE(mpSkeleton, nullptr);
    }
    // Holds the linked image for the whole test, since mpSkeleton is a plain pointer obtained from
    // it and does not keep it alive.
    std::unique_ptr<animtest::LinkedImage> mpImage;
    const Skeleton* mpSkeleton = nullptr;
    std::vector<float> mWorkA = std::vector<float>(24), mWorkB = std::vector<float>(24);
};

TEST_F(SkeletonFixture, PoseBlenderCrossFadesRotationsAndTheRoot) {
    FixedPose a(Join(Entry({0, 0, 0, 1}, {0, 0, 0}), Entry({0, 0, 0, 1}, {0, 1, 0})));
    FixedPose b(Join(Entry({0, kSControllers, 0, kSControllers}, {4, 0, 0}), Entry({0, 0, 1, 0}, {0, 3, 0})));
    FnPoseBlender blender;
    blender.SetSkeleton(mpSkeleton, mWorkA.data(), mWorkB.data());
    // Both children start at time 0 and the cross-fade runs from 10 for 10 units, so the weight of
    // B is 0 at 10, 0.5 at 15 and 1 at 20.
    blender.Init(&a, 0, &b, 0, 10, 10);
    std::vector<float> pose(24, -7.0f);
    EXPECT_TRUE(blender.EvaluateMasked(10, pose.data(), 24, nullptr));
    ExpectNear(&pose[4], {0, 0, 0, 1, 0, 0, 0}, "A at the window start");
    EXPECT_TRUE(blender.EvaluateMasked(20, pose.data(), 24, nullptr));
    ExpectNear(&pose[4], {0, kSControllers, 0, kSControllers}, "B at the window end");
    // Refilled with -7 so that the checks below see only what the blend at 15 writes, not what the
    // calls at 10 and 20 left behind.
    pose.assign(24, -7.0f);
    EXPECT_TRUE(blender.EvaluateMasked(15, pose.data(), 24, nullptr));
    ExpectNear(&pose[4], {0, 0.38268343f, 0, 0.92387953f}, "root half way");
    ExpectNear(&pose[8], {2, 0, 0}, "root translation lerped");
    EXPECT_EQ(pose[20], -7.0f) << "other translations are not written";
    EXPECT_EQ(pose[0], -7.0f) << "scales are not written";
    // A dot product of 0 is not positive: the blend takes the other way round.
    ExpectNear(&pose[16], {0, 0, -kSControllers, kSControllers}, "child bone half way");
    EXPECT_FALSE(blender.EvaluateMasked(15, pose.data(), 23, nullptr)) << "pose shorter than the skeleton";

    // Default-pose flag: A's work pose starts from the skeleton; a child
    // that answers false stops the blend.
    a.mAnswer = false;
    EXPECT_FALSE(blender.EvaluateMasked(15, pose.data(), 24, nullptr));
    // Time 5 lies before the window, where A alone is in charge; its false answer is passed on
    // there as well.
    EXPECT_FALSE(blender.EvaluateMasked(5, pose.data(), 24, nullptr));
    blender.mDefaultA = 1;
    // Cut to four floats, the child writes just the root's scale. The rest of the work pose then
    // has to come from the skeleton's default pose.
    a.mPose.resize(4);
    a.mAnswer = true;
    EXPECT_TRUE(blender.EvaluateMasked(15, pose.data(), 24, nullptr));
    EXPECT_FLOAT_EQ(mWorkA[18], 0.5f) << "default pose under the child's entries";
}

TEST_F(SkeletonFixture, AlignedBlenderTurnsBOntoA) {
    // A faces along x at (1, 0, 5); B is turned 90 degrees about y at (3, 0, 2).
    FixedPose a(Join(Entry({0, 0, 0, 1}, {1, 0, 5}), Entry({0, 0, 0, 1}, {0, 1, 0})));
    FixedPose b(Join(Entry({0, kSControllers, 0, kSControllers}, {3, 0, 2}), Entry({0, 0, 0, 1}, {0, 1, 0})));
    FnPoseBlender blender;
    blender.SetSkeleton(mpSkeleton, mWorkA.data(), mWorkB.data());
    blender.InitAligned(&a, 0, &b, 0, 0, 10, 10);
    EXPECT_EQ(blender.mAlignBone, 0);
    // The alignment moves B's root onto A's in the ground plane: 1 - 3 = -2 along x and 5 - 2 = 3
    // along z. InitAligned works this out at once, so both children must be able to give a pose by
    // then.
    EXPECT_NEAR(blender.mAlignment.m[12], -2, 1e-5f);
    EXPECT_NEAR(blender.mAlignment.m[14], 3, 1e-5f);
    std::vector<float> pose(24, -7.0f);
    EXPECT_TRUE(blender.EvaluateMasked(20, pose.data(), 24, nullptr));
    // The aligned root's rotation has turned by 90 degrees more or less.
    const float turned = std::fabs(pose[5] * pose[5] + pose[7] * pose[7] - 1.0f);
    EXPECT_LT(turned, 1e-4f);
    EXPECT_GT(std::fabs(pose[5] - kSControllers) + std::fabs(pose[7] - kSControllers), 0.1f) << "B's root was aligned";
}

TEST_F(SkeletonFixture, MirrorEvaluatesTheChildThenMirrors) {
    // The root's values are all different and its rotation is not of unit length, so each sign
    // change can be told apart and a normalisation would show.
    FixedPose child(Join(Entry({1, 2, 3, 4}, {5, 6, 7}), Entry({0, 0, 0, 1}, {0, 1, 2})));
    std::vector<float> work(24);
    FnMirror mirror;
    mirror.Set(&child, mpSkeleton, work.data(), true);
    std::vector<float> pose(24, 0.0f);
    EXPECT_TRUE(mirror.EvaluateMasked(1, pose.data(), 24, nullptr));
    // Mirroring across the plane z = 0 flips z of the translation, but x and y of the quaternion,
    // because a rotation axis changes sign the opposite way to a position: (5, 6, 7) becomes (5,
    // 6, -7) and (1, 2, 3, 4) becomes (-1, -2, 3, 4).
    ExpectNear(&pose[4], {-1, -2, 3, 4, 5, 6, -7}, "centre bone mirrored");
    mirror.mMirror = 0;
    EXPECT_TRUE(mirror.EvaluateMasked(1, pose.data(), 24, nullptr));
    ExpectNear(&pose[4], {1, 2, 3, 4}, "mirror flag clear: straight through");
    mirror.mMirror = 1;
    child.mAnswer = false;
    EXPECT_FALSE(mirror.EvaluateMasked(1, pose.data(), 24, nullptr));
    EXPECT_FALSE(mirror.EvaluateMasked(1, pose.data(), 12, nullptr));
}

}  // namespace
