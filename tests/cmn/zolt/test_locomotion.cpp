// Locomotion: scratch buffers, parameters and speeds, phase continuity when
// the blend changes, and the turn added and taken back at cycle boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/anim/Locomotion.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tools/formats/anim.h"

namespace {

using namespace ZOLTAnim;

// Every successful Reserve counts one user of the numbered slot, even when the buffer is already
// big enough and stays where it is. So 64 bytes and then 32 bytes leave two users, the first
// Release keeps the memory, and only the second makes Get return null.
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
    // An index past the end is refused rather than given a new slot; 3 is the first one refused
    // here, after the tests have used 0, 1 and 2.
    EXPECT_FALSE(ScratchBuffer::Reserve(3, 8));
}

// Builds a linked animation image in memory and creates one locomotion object without initialising
// it. Each test calls Init itself, because the choice of gait records (mFacings or mSteps) and of
// motion records or null is part of what is tested.
class LocomotionTest : public ::testing::Test {
protected:
    // The order is fixed: the library is initialised, every record is emitted and named, the image
    // is linked, and only then are the records looked up by name.
    void SetUp() override {
        ASSERT_TRUE(Init(100000));
        // One bone makes the pose 12 floats long, while the three bones of "big" need 36. That
        // difference is what later forces a scratch buffer to grow.
        std::vector<animwriter::BoneSpec> bones(1);
        animwriter::EmitSkeleton(mWriter, "s", bones);
        std::vector<animwriter::BoneSpec> more(3);
        for (int b = 0; b < 3; ++b) more[size_t(b)].name = "big" + std::to_string(b);
        animwriter::EmitSkeleton(mWriter, "big", more);
        // Each cycle turns the root 90 degrees about y over its 11 frames.
        std::vector<std::vector<float>> frames;
        for (int i = 0; i < 11; ++i) {
            // Half the turn, as a quaternion about y is (0, sin h, 0, cos h) with h the half
            // angle. Frame 10 gives h = 45 degrees, a turn of 90; frame 5 gives 22.5, a turn of
            // 45.
            const float h = 4.5f * float(i) * 3.14159265f / 180.0f;
            frames.push_back({0, std::sin(h), 0, std::cos(h)});
        }
        // The three cycles share the same rotation frames and differ in gait duration and motion,
        // so a changed rate or motion vector in a test comes from the pair and weight chosen.
        for (int c = 0; c < 3; ++c) {
            const std::string n = std::to_string(c);
            Name(("cycle" + n).c_str(), animwriter::EmitSignatureChannel(mWriter, uint16_t(c), {{0}}, frames));
            // Gait bytes: duration (10 + 10) / 2 = 10 frames, 20 for the last.
            const uint8_t d = c == 2 ? 20 : 10;
            Name(("facing" + n).c_str(),
                 animwriter::EmitFacingCurve(mWriter, 9, 11, 0, 1 | 2, {d, d}, std::vector<uint8_t>(12, 128)));
            // Half-cycle gait bytes: a cycle of 11 frames is two steps of 5 (10 for the last).
            const uint8_t h = uint8_t(d / 2);
            Name(("step" + n).c_str(),
                 animwriter::EmitFacingCurve(mWriter, 9, 11, 0, 1 | 2, {h, h}, std::vector<uint8_t>(12, 128)));
            animwriter::DeltaBlock block;
            block.bits = 8;
            block.bias = {0, 0};
            block.scale = {1, 1};
            // The motion vectors are (3, 4), (6, 8) and (9, 12), with lengths 5, 10 and 15, so
            // expected speeds and blends come out as round numbers.
            block.first = {3.0f * float(c + 1), 4.0f * float(c + 1)};
            block.rows = {{0, 0}};
            Name(("motion" + n).c_str(), animwriter::EmitDeltaFrameChannel(mWriter, 10, 1, block, 2, {0, 1}));
        }
        mpImage = std::make_unique<animtest::LinkedImage>(mWriter);
        mpSkeleton = mpImage->Object<Skeleton>("Skeleton", "s");
        mpBigSkeleton = mpImage->Object<Skeleton>("Skeleton", "big");
        for (int c = 0; c < 3; ++c) {
            const std::string n = std::to_string(c);
            mCycles[c] = Record(("cycle" + n).c_str());
            mFacings[c] = Record(("facing" + n).c_str());
            mSteps[c] = Record(("step" + n).c_str());
            mMotions[c] = Record(("motion" + n).c_str());
        }
        mpLoco = static_cast<FnLocomotion*>(FnAnimFactory::Create(kTypeLocomotion));
        ASSERT_NE(mpLoco, nullptr);
    }
    // The locomotion object goes first because it was given pointers to records in the image; the
    // image goes next, and the library is shut down last.
    void TearDown() override {
        ReleaseObject(mpLoco);
        mpImage.reset();
        Shutdown();
    }
    // Record finds an entry by the same type string and name, so both must match what is
    // registered here.
    void Name(const char* name, uint32_t at) { mWriter.AddTypedSymbol("TestRecord", name, mWriter.Data(), at, 4); }
    const uint8_t* Record(const char* name) { return mpImage->Object<uint8_t>("TestRecord", name); }

    elfobj::ObjectWriter mWriter;
    std::unique_ptr<animtest::LinkedImage> mpImage;
    const Skeleton* mpSkeleton = nullptr;
    const Skeleton* mpBigSkeleton = nullptr;
    const uint8_t* mCycles[3] = {};
    const uint8_t* mFacings[3] = {};
    // Same cycles with half the gait duration: 5, 5 and 10 frames, against 10, 10 and 20 in
    // mFacings. A test passes one set or the other to Init.
    const uint8_t* mSteps[3] = {};
    const uint8_t* mMotions[3] = {};
    FnLocomotion* mpLoco = nullptr;
    // Exactly as long as the one-bone skeleton needs, so passing 11 as the length is the smallest
    // shortfall. The tests read the root rotation from elements 4 to 7, in x, y, z, w order.
    std::vector<float> mPose = std::vector<float>(12, 0.0f);
};

// With cycle speeds 5, 10 and 15, a speed is placed between its two neighbours: 6.25 gives (6.25 -
// 5) / 5 = 0.25 in pair 0, and 12.5 gives 0.5 in pair 1. Speeds outside the range are held at the
// ends, and the top speed is pair 1 with weight 1, since a pair 2 would have no second cycle.
TEST_F(LocomotionTest, SpeedsChooseTheCyclePairAndWeight) {
    ASSERT_TRUE(mpLoco->Init(mpSkeleton, 3, mCycles, mFacings, mMotions));
    // A cycle's speed is the length of its motion vector: (3, 4) gives 5 and (9, 12) gives 15.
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

namespace {
// Refuses the scratch buffers' allocations while set.
bool gRefuseScratch = false;
// Only allocations carrying the scratch buffer's tag fail; others are still served, so a failing
// Init can be put down to the buffer alone. The tag is tested for null before a string is made
// from it.
void* RefusingScratch(size_t size, const char* tag) {
    if (gRefuseScratch && tag && std::string(tag) == "ScratchBuffer::mBuffer") return nullptr;
    return malloc(size);
}
// Holds the refusal for one scope. The destructor puts the default allocator back and clears the
// flag, so later tests can reserve scratch memory again even if an assertion leaves the scope
// early.
struct ScratchRefusal {
    ScratchRefusal() {
        gRefuseScratch = true;
        ZOLT::SetAllocator(RefusingScratch);
    }
    ~ScratchRefusal() {
        ZOLT::SetAllocator(nullptr);
        gRefuseScratch = false;
    }
};
}  // namespace

// The running object holds slot 0 at the size of one bone. The second object has three bones and
// would have to enlarge that shared buffer, so a refused allocation must leave the old buffer, its
// address and its user count as they were.
TEST_F(LocomotionTest, AScratchBufferThatCannotGrowFailsOnlyTheObjectAskingForIt) {
    ASSERT_TRUE(mpLoco->Init(mpSkeleton, 3, mCycles, mFacings, mMotions));
    void* const buffer = ScratchBuffer::Get(0);
    ASSERT_NE(buffer, nullptr);
    FnLocomotion* big = static_cast<FnLocomotion*>(FnAnimFactory::Create(kTypeLocomotion));
    ASSERT_NE(big, nullptr);
    {
        ScratchRefusal refusal;
        EXPECT_FALSE(big->Init(mpBigSkeleton, 3, mCycles, mFacings, mMotions));
        // Slot 2 has no buffer yet, so this needs a first allocation and fails too. The failed
        // call must not count a user, which is checked below.
        EXPECT_FALSE(ScratchBuffer::Reserve(2, 64));
    }
    // The object already running keeps its buffer and plays on.
    EXPECT_EQ(ScratchBuffer::Get(0), buffer);
    EXPECT_EQ(ScratchBuffer::Users(0), 1);
    EXPECT_EQ(ScratchBuffer::Users(2), 0);
    // Half way between cycles 0 and 1 both have weight, so the calls below run a real blend and
    // not a single cycle.
    mpLoco->SetParameter(0.5f);
    EXPECT_TRUE(mpLoco->EvaluateMasked(3, mPose.data(), 12, nullptr));
    float v[2];
    EXPECT_TRUE(mpLoco->Sample(3, v, 2));
    // The one that failed answers nothing, whatever it is asked.
    std::vector<float> pose(36, 0.0f);
    // The setters return nothing to check; they are called so that the evaluations below also
    // cover an object that had a speed and a parameter set after its Init failed.
    big->SetSpeed(7);
    big->SetParameter(1.5f);
    EXPECT_FALSE(big->EvaluateMasked(3, pose.data(), 36, nullptr));
    EXPECT_FALSE(big->Sample(3, v, 2));
    FnCycleBlender* blender = static_cast<FnCycleBlender*>(FnAnimFactory::Create(kTypeCycleBlender));
    // Both pointers are valid objects, so Init has to look at whether each child was initialised,
    // not just at whether it is null.
    FnLocomotion* pair[2] = {mpLoco, big};
    EXPECT_FALSE(blender->Init(mpSkeleton, 2, pair)) << "a child that failed cannot be blended";
    ReleaseObject(blender);
    // Released, it gives back nothing it did not get.
    ReleaseObject(big);
    // Had the failed object released a use it never obtained, the count would have dropped to 0
    // and the buffer would have been freed while mpLoco still needed it.
    EXPECT_EQ(ScratchBuffer::Users(0), 1);
    EXPECT_EQ(ScratchBuffer::Get(0), buffer);
    EXPECT_TRUE(mpLoco->EvaluateMasked(4, mPose.data(), 12, nullptr));
}

// The phase is (time + offset) * rate. At 1.25 the rate is 0.75/10 + 0.25/20 = 0.0875, so time 7
// stands at phase 0.6125. At 1.75 the rate is 0.0625, and the offset must become 0.6125 / 0.0625 -
// 7 = 2.8 to keep that phase.
TEST_F(LocomotionTest, ChangingTheBlendKeepsThePhase) {
    ASSERT_TRUE(mpLoco->Init(mpSkeleton, 3, mCycles, mFacings, nullptr));
    mpLoco->SetParameter(1.25f);
    // The evaluation records time 7 as the moment at which the phase is held when the parameter
    // changes; without it there would be nothing to rescale.
    EXPECT_TRUE(mpLoco->EvaluateMasked(7, mPose.data(), 12, nullptr));
    const float before = (7 + mpLoco->mOffset) * mpLoco->Rate();
    mpLoco->SetParameter(1.75f);
    const float after = (7 + mpLoco->mOffset) * mpLoco->Rate();
    EXPECT_NEAR(before, after, 1e-5f);
    EXPECT_NEAR(mpLoco->Rate(), 0.25f / 10 + 0.75f / 20, 1e-6f);
    EXPECT_FALSE(mpLoco->EvaluateMasked(7, mPose.data(), 11, nullptr)) << "pose shorter than the skeleton";
}

// The first evaluation takes its time and then chooses parameter 0 with the
// rate still at its initial 1.0, so the offset is rescaled as if the object
// had run at rate 1 until then: at t = 4 with a 10-frame cycle (rate 1/10)
// the offset is 4 * 10 - 4 = 36 and the cycle starts at frame 40, not 4.
// From there the phase runs on at the cycle's own rate. A parameter set
// before the first evaluation rescales nothing.
TEST_F(LocomotionTest, TheFirstEvaluationRescalesFromRateOne) {
    ASSERT_TRUE(mpLoco->Init(mpSkeleton, 3, mCycles, mFacings, nullptr));
    ASSERT_TRUE(mpLoco->EvaluateMasked(4, mPose.data(), 12, nullptr));
    EXPECT_FLOAT_EQ(mpLoco->Rate(), 0.1f);
    EXPECT_FLOAT_EQ(mpLoco->mOffset, 36.0f);
    float a, b;
    int32_t k;
    // (4 + 36) * 0.1 is exactly 4 cycles, so the position within the cycle is 0 and the count of
    // completed cycles is 4.
    mpLoco->Phases(4, &a, &b, &k);
    EXPECT_NEAR(a, 0.0f, 1e-4f) << "frame 40 of a 10-frame cycle";
    EXPECT_EQ(k, 4);
    // (6.5 + 36) * 0.1 = 4.25 cycles, and a quarter of 10 frames is 2.5.
    mpLoco->Phases(6.5f, &a, &b, &k);
    EXPECT_NEAR(a, 2.5f, 1e-4f) << "one frame per unit of time from there";

    FnLocomotion* set = static_cast<FnLocomotion*>(FnAnimFactory::Create(kTypeLocomotion));
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->Init(mpSkeleton, 3, mCycles, mFacings, nullptr));
    set->SetParameter(0);
    ASSERT_TRUE(set->EvaluateMasked(4, mPose.data(), 12, nullptr));
    EXPECT_FLOAT_EQ(set->mOffset, 0.0f);
    set->Phases(4, &a, &b, &k);
    EXPECT_NEAR(a, 4.0f, 1e-4f);
    ReleaseObject(set);
}

TEST_F(LocomotionTest, CrossingACycleBoundaryTurnsAndCrossingBackUndoesIt) {
    ASSERT_TRUE(mpLoco->Init(mpSkeleton, 3, mCycles, mFacings, nullptr));
    // Set before the first evaluation: the phase then runs with the time.
    mpLoco->SetParameter(0);
    // Sine and cosine of 22.5 degrees, the half angle of a 45 degree turn. Swapped, they describe
    // 67.5 degrees, the half angle of 135 = 90 + 45.
    const float s45 = 0.38268343f, c45 = 0.92387953f;
    // The steps depend on their order, because the turn is kept from one evaluation to the next.
    // The last one repeats the same time and must change nothing, since no boundary is crossed.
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
    // The result is two floats, so room for one is refused.
    EXPECT_FALSE(mpLoco->Sample(2, v, 1));
    FnLocomotion* bare = static_cast<FnLocomotion*>(FnAnimFactory::Create(kTypeLocomotion));
    // Init accepts missing motion records; it is only Sample that then fails.
    ASSERT_TRUE(bare->Init(mpSkeleton, 2, mCycles, mFacings, nullptr));
    EXPECT_FALSE(bare->Sample(2, v, 2)) << "no motion records";
    ReleaseObject(bare);
}

// Three locomotion children over the half-cycle gaits: at parameter 0 a
// child's rate is 1/5 (period 5), at 1.5 it is 0.5/5 + 0.5/10 = 0.15.
class CycleBlenderTest : public LocomotionTest {
protected:
    // The base fixture comes first, as the children are built from its skeleton and records. They
    // get the mSteps gaits, whose period is half a cycle, so two periods make up one full turn of
    // the root.
    void SetUp() override {
        LocomotionTest::SetUp();
        for (FnLocomotion*& c : mChildren) {
            c = static_cast<FnLocomotion*>(FnAnimFactory::Create(kTypeLocomotion));
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(c->Init(mpSkeleton, 3, mCycles, mSteps, mMotions));
        }
        mpBlender = static_cast<FnCycleBlender*>(FnAnimFactory::Create(kTypeCycleBlender));
        ASSERT_NE(mpBlender, nullptr);
    }
    // Released from the top down: the blender holds pointers to the children, and the children
    // were given records from the image that the base fixture frees.
    void TearDown() override {
        ReleaseObject(mpBlender);
        for (FnLocomotion* c : mChildren) ReleaseObject(c);
        LocomotionTest::TearDown();
    }
    FnLocomotion* mChildren[3] = {};
    FnCycleBlender* mpBlender = nullptr;
};

TEST_F(CycleBlenderTest, TheFactoryMakesBlendersAndInitReservesItsScratch) {
    EXPECT_EQ(mpBlender->GetType(), kTypeCycleBlender);
    EXPECT_EQ(ScratchBuffer::Users(1), 0);
    ASSERT_TRUE(mpBlender->Init(mpSkeleton, 3, mChildren));
    EXPECT_EQ(ScratchBuffer::Users(1), 1);
    EXPECT_EQ(mpBlender->mChildren[2], mChildren[2]);
    ReleaseObject(mpBlender);
    EXPECT_EQ(ScratchBuffer::Get(1), nullptr) << "the last user frees the scratch pose";
    mpBlender = static_cast<FnCycleBlender*>(FnAnimFactory::Create(kTypeCycleBlender));
    ASSERT_NE(mpBlender, nullptr);
    // A null among the children makes Init fail, even when the first child is good.
    FnLocomotion* gap[2] = {mChildren[0], nullptr};
    EXPECT_FALSE(mpBlender->Init(mpSkeleton, 2, gap));
    EXPECT_FALSE(mpBlender->Init(mpSkeleton, 1, mChildren)) << "one child is nothing to blend";
    // Three children are accepted, so the limit is at least 3 and this count is larger than the
    // array passed. The count has to be refused before the entries are read.
    EXPECT_FALSE(mpBlender->Init(mpSkeleton, FnCycleBlender::kMaxChildren + 1, mChildren));
    EXPECT_FALSE(mpBlender->Init(nullptr, 3, mChildren));
    EXPECT_FALSE(mpBlender->Init(mpSkeleton, 3, nullptr));
    EXPECT_FALSE(mpBlender->EvaluateMasked(0, mPose.data(), 12, nullptr)) << "not initialised";
    // The refused calls above leave the blender fit for use: the same object can still be
    // initialised with good arguments.
    ASSERT_TRUE(mpBlender->Init(mpSkeleton, 3, mChildren));
    EXPECT_FALSE(mpBlender->EvaluateMasked(0, mPose.data(), 11, nullptr)) << "pose shorter than the skeleton";
    EXPECT_FALSE(mpBlender->EvaluateMasked(0, nullptr, 12, nullptr));
    float v[2];
    EXPECT_FALSE(mpBlender->Sample(0, v, 1));
    EXPECT_FALSE(mpBlender->Sample(0, nullptr, 2));
}

// The index is the whole part of the parameter, held between 0 and the count less 2, and the
// weight is what remains. So 1.5 gives pair 1 at 0.5, and 2 gives pair 1 at 1. Only the index is
// held in range: -1 stays in pair 0 with weight -1. NaN falls back to pair 0 with weight 0.
TEST_F(CycleBlenderTest, TheParameterChoosesThePair) {
    ASSERT_TRUE(mpBlender->Init(mpSkeleton, 3, mChildren));
    const struct {
        float p;
        int32_t index;
        float weight;
    } cases[] = {{0, 0, 0}, {0.25f, 0, 0.25f}, {1.5f, 1, 0.5f}, {2, 1, 1}, {-1, 0, -1}, {1, 1, 0}, {NAN, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        mpBlender->SetParameter(c.p);
        EXPECT_EQ(mpBlender->mIndex, c.index);
        EXPECT_FLOAT_EQ(mpBlender->mWeight, c.weight);
        EXPECT_EQ(mpBlender->mpA, mChildren[c.index]);
        EXPECT_EQ(mpBlender->mpB, mChildren[c.index + 1]);
    }
}

// The blender follows the same rule one level up: first evaluated at t = 4,
// its children's first pair has period 5 (rate 1/5), so its offset becomes
// 4 * 5 - 4 = 16; set to parameter 0 first, it stays 0.
TEST_F(CycleBlenderTest, TheFirstEvaluationRescalesFromRateOne) {
    ASSERT_TRUE(mpBlender->Init(mpSkeleton, 3, mChildren));
    ASSERT_TRUE(mpBlender->EvaluateMasked(4, mPose.data(), 12, nullptr));
    EXPECT_FLOAT_EQ(mpBlender->Rate(), 0.2f);
    EXPECT_FLOAT_EQ(mpBlender->mOffset, 16.0f);

    // The two blenders share the same children, but the offset belongs to each blender, so the 16
    // of the first does not carry over to this one.
    FnCycleBlender* set = static_cast<FnCycleBlender*>(FnAnimFactory::Create(kTypeCycleBlender));
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->Init(mpSkeleton, 3, mChildren));
    set->SetParameter(0);
    ASSERT_TRUE(set->EvaluateMasked(4, mPose.data(), 12, nullptr));
    EXPECT_FLOAT_EQ(set->mOffset, 0.0f);
    ReleaseObject(set);
}

TEST_F(CycleBlenderTest, PeriodsAndOffsetsComeFromTheChildren) {
    // Child 1 runs to time 4 at rate 0.2, then moves to rate 0.15:
    // its offset becomes 4 * 0.2 / 0.15 - 4 = 4/3.
    mChildren[1]->SetParameter(0);
    ASSERT_TRUE(mChildren[1]->EvaluateMasked(4, mPose.data(), 12, nullptr));
    mChildren[1]->SetParameter(1.5f);
    ASSERT_TRUE(mpBlender->Init(mpSkeleton, 3, mChildren));
    mpBlender->SetParameter(0.5f);
    EXPECT_FLOAT_EQ(mpBlender->mPeriodA, 5.0f) << "child 0 never run: its first pair";
    EXPECT_FLOAT_EQ(mpBlender->mPeriodB, 20.0f / 3);
    EXPECT_FLOAT_EQ(mpBlender->mOffsetA, 0.0f);
    EXPECT_FLOAT_EQ(mpBlender->mOffsetB, 4.0f / 3);
    EXPECT_FLOAT_EQ(mpBlender->Rate(), 0.5f / 5 + 0.5f / (20.0f / 3));
    // Phases 0.875 t and 7/6 t + 4/3, over 10 and 40/3.
    float a, b;
    int32_t k;
    // The rate is 0.5/5 + 0.5 * 0.15 = 0.175, so time 12 is 2.1 periods. Child 0 stands at 2.1 * 5
    // = 10.5, which wraps over 10 to 0.5. Child 1 stands at 14 + 4/3, which wraps over 40/3 to 2.
    // Each is past its first double period, hence the count of 1.
    mpBlender->Phases(12, &a, &b, &k);
    EXPECT_NEAR(a, 0.5f, 1e-4f);
    EXPECT_NEAR(b, 14 + 4.0f / 3 - 40.0f / 3, 1e-4f);
    EXPECT_EQ(k, 1);
    // Moving the weight keeps the blended phase where it stood.
    ASSERT_TRUE(mpBlender->EvaluateMasked(3, mPose.data(), 12, nullptr));
    const float before = (3 + mpBlender->mOffset) * mpBlender->Rate();
    // At time 3 the phase is 3 * 0.175 = 0.525. Weight 0.75 lowers the rate to 0.1625, so the
    // offset has to rise to about 0.23 to hold it.
    mpBlender->SetParameter(0.75f);
    EXPECT_NEAR((3 + mpBlender->mOffset) * mpBlender->Rate(), before, 1e-5f);
}

TEST_F(CycleBlenderTest, PhasesWrapOverTwoPeriods) {
    ASSERT_TRUE(mpBlender->Init(mpSkeleton, 3, mChildren));
    mpBlender->SetParameter(0);
    // Period 5, rate 1/5: the phase is the time, wrapped over 0..10.
    const struct {
        float t;
        float phase;
        int32_t wraps;
    } cases[] = {{5, 5, 0}, {12, 2, 1}, {25, 5, 2}, {-3, 7, -1}, {-13, 7, -2}, {NAN, 0, 0}, {INFINITY, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        // Start values that no case expects, so an output left unwritten shows up as a failure.
        float a = -1, b = -1;
        int32_t k = 99;
        mpBlender->Phases(c.t, &a, &b, &k);
        EXPECT_NEAR(a, c.phase, 1e-4f);
        EXPECT_NEAR(b, c.phase, 1e-4f);
        EXPECT_EQ(k, c.wraps);
    }
}

TEST_F(CycleBlenderTest, ChildrenGivenOneParameterStayInStep) {
    ASSERT_TRUE(mpBlender->Init(mpSkeleton, 3, mChildren));
    // Gives child 1 a state different from child 0, so that finding both equal afterwards proves
    // that both were set.
    mChildren[1]->SetParameter(0.25f);
    mpBlender->SetParameter(0.5f);
    ASSERT_TRUE(mpBlender->EvaluateMasked(6, mPose.data(), 12, nullptr));
    const float before = (6 + mpBlender->mOffset) * mpBlender->Rate();
    // Both children of the pair change rate from 0.2 to 0.15, so the blender must take over their
    // new periods and offsets and also rescale its own offset. Its phase at time 6 was 1.2, which
    // at the new rate needs 1.2 / 0.15 - 6 = 2.
    mpBlender->SetChildParameter(1.5f);
    for (FnLocomotion* c : {mChildren[0], mChildren[1]}) {
        EXPECT_EQ(c->mIndex, 1);
        EXPECT_FLOAT_EQ(c->mWeight, 0.5f);
        EXPECT_FLOAT_EQ(c->Rate(), 0.15f);
    }
    EXPECT_FLOAT_EQ(mpBlender->mPeriodA, 20.0f / 3);
    EXPECT_FLOAT_EQ(mpBlender->mPeriodB, 20.0f / 3);
    EXPECT_FLOAT_EQ(mpBlender->Rate(), 0.15f);
    EXPECT_FLOAT_EQ(mpBlender->mOffsetA, mChildren[0]->mOffset);
    EXPECT_FLOAT_EQ(mpBlender->mOffsetB, mChildren[1]->mOffset);
    EXPECT_NEAR((6 + mpBlender->mOffset) * mpBlender->Rate(), before, 1e-5f);
}

TEST_F(CycleBlenderTest, CrossingACycleBoundaryTurnsAndCrossingBackUndoesIt) {
    ASSERT_TRUE(mpBlender->Init(mpSkeleton, 3, mChildren));
    mpBlender->SetParameter(0.5f);
    // Both children play cycle 0, turning 90 degrees over a blender cycle.
    const float s45 = 0.38268343f, c45 = 0.92387953f, h = 0.70710678f;
    // A blender cycle is two periods of 5, so boundaries lie at every 10. Going from 5 to 25
    // crosses two of them at once, yet the expected turn grows by one cycle's 90 degrees. At 35
    // the root stands at 180 + 45 = 225 degrees, whose half angle of 112.5 has a negative cosine;
    // the sign is compared as well.
    const struct {
        float t;
        std::vector<float> root;
        std::vector<float> turn;
    } steps[] = {
        {5, {0, s45, 0, c45}, {0, 0, 0, 1}},   // 45 degrees into the first cycle
        {15, {0, c45, 0, s45}, {0, h, 0, h}},  // next cycle: 90 degrees added
        {5, {0, s45, 0, c45}, {0, 0, 0, 1}},   // back again: taken away
        {25, {0, c45, 0, s45}, {0, h, 0, h}},
        {35, {0, c45, 0, -s45}, {0, 1, 0, 0}},  // one more: 180 degrees of turn in all
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.t);
        ASSERT_TRUE(mpBlender->EvaluateMasked(s.t, mPose.data(), 12, nullptr));
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(mPose[4 + i], s.root[i], 1e-4f) << i;
            EXPECT_NEAR(mpBlender->mTurn[i], s.turn[i], 1e-4f) << i;
        }
    }
}

TEST_F(CycleBlenderTest, MotionIsBlendedFromTheChildren) {
    // Parameter 1 selects cycle 1 with no share of cycle 2, while child 0 keeps its first cycle,
    // so the two children supply different vectors.
    mChildren[1]->SetParameter(1);
    ASSERT_TRUE(mpBlender->Init(mpSkeleton, 3, mChildren));
    mpBlender->SetParameter(0.5f);
    // (3, 4) from cycle 0 and (6, 8) from cycle 1 half way: (4.5, 6).
    float v[2];
    ASSERT_TRUE(mpBlender->Sample(2, v, 2));
    EXPECT_NEAR(v[0], 4.5f, 1e-4f);
    EXPECT_NEAR(v[1], 6.0f, 1e-4f);
    FnLocomotion* bare = static_cast<FnLocomotion*>(FnAnimFactory::Create(kTypeLocomotion));
    ASSERT_TRUE(bare->Init(mpSkeleton, 3, mCycles, mSteps, nullptr));
    // One child may fill both places of a pair. As with the locomotion object, missing motion does
    // not stop Init and only makes Sample fail.
    FnLocomotion* pair[2] = {bare, bare};
    FnCycleBlender* other = static_cast<FnCycleBlender*>(FnAnimFactory::Create(kTypeCycleBlender));
    ASSERT_TRUE(other->Init(mpSkeleton, 2, pair));
    EXPECT_FALSE(other->Sample(2, v, 2)) << "children without motion";
    ReleaseObject(other);
    ReleaseObject(bare);
}

}  // namespace
