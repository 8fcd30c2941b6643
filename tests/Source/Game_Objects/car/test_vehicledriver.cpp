// The driver at the wheel: the steering moved in steps towards the physics
// car's, gear changes and hit reactions chosen and played to their end, the
// demo characters' seated figure and its animations.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/Game_Objects/car/VehicleDriver.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Characters/Actor.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "Source/World/Characters/CharacterTable.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "tests/Source/CarDataEnv.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tools/demo/democarini.h"
#include "tools/formats/anim.h"
#include "tools/formats/initext.h"
#include "tools/demo/demoactor.h"
#include "tools/demo/democar.h"

namespace {

// ---------------------------------------------------------------- choices

class DriverStepTest : public ::testing::Test {
protected:
    // With 20 steering frames a fraction maps straight to a frame: 0.6 must pose frame 12, and
    // full right must pose frame 20.
    void SetUp() override { driver.mSteeringLength = 20.0f; }
    VehicleDriver driver;
};

// The wheel starts centred at 0.5, and full right asks for 1.0, so five steps of a tenth get it
// there. However long the gap between two calls, one call moves the wheel by one step at most: the
// row with 9 ticks still goes only from 0.8 to 0.9.
TEST_F(DriverStepTest, FullRightSteeringMovesTheWheelInFiveStepsOfATenthEachAtLeastFourTicksApart) {
    // (ticks since the last call, fraction after the call)
    const struct {
        // These ticks count from the previous call, but the driver counts from its last step.
        // After the step to 0.6 the rows 1, 2 and 1 add up to 4, so only the third of them moves
        // the wheel.
        int32_t ticks;
        float fraction;
    } calls[] = {
        {4, 0.6f}, {1, 0.6f}, {2, 0.6f}, {1, 0.7f},  // three ticks after a step are not enough; the fourth is
        {4, 0.8f}, {3, 0.8f}, {9, 0.9f}, {4, 1.0f}, {4, 1.0f}, {100, 1.0f},
    };
    int32_t tick = 1000;
    // The first call comes 4 ticks after this stamp, which makes it due a step at once.
    driver.mSteeringTick = tick;
    int steps = 0;
    float last = driver.mSteeringFraction;
    for (const auto& c : calls) {
        tick += c.ticks;
        // Gear 1 is the gear a new driver already remembers and hit kind 0 is no reaction, so the
        // decision falls through to the steering.
        const DriverStep step = driver.Decide(1, 1.0f, 0, tick);
        EXPECT_EQ(step.action, DriverStep::kPoseSteering);
        EXPECT_EQ(step.animation, kDriverSteerAnimation);
        EXPECT_NEAR(driver.mSteeringFraction, c.fraction, 1e-6f) << "at tick " << tick;
        EXPECT_FLOAT_EQ(step.frame, 20.0f * driver.mSteeringFraction);
        // An exact comparison is enough here, because a call that takes no step leaves the
        // fraction untouched.
        steps += driver.mSteeringFraction != last ? 1 : 0;
        last = driver.mSteeringFraction;
    }
    EXPECT_EQ(steps, 5);
    // Compared exactly on purpose: tenths added up in floats need not land on 1.0, so the last
    // step has to end on the target itself.
    EXPECT_EQ(driver.mSteeringFraction, 1.0f) << "never past full lock";
}

TEST_F(DriverStepTest, TheWheelStopsAtItsTargetAndUnusableSteeringHoldsItCentred) {
    // The target is 0.5 plus half the steering, with the steering limited to -1 and 1. Steering
    // 0.5 gives 0.75, -1 gives 0.0, and 7 counts as 1 and gives 1.0. The step that would pass the
    // target is cut short, as in 0.7 to 0.75. Steering that is not finite aims at 0.5, and the
    // wheel still walks there in steps.
    const struct {
        const char* what;
        float start, steering;
        std::vector<float> fractions;
    } cases[] = {
        {"half right stops at three quarters", 0.5f, 0.5f, {0.6f, 0.7f, 0.75f, 0.75f}},
        {"full left from the right", 0.8f, -1.0f, {0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.0f, 0.0f}},
        {"more than full lock is full lock", 0.9f, 7.0f, {1.0f, 1.0f}},
        {"not a number centres", 0.2f, std::numeric_limits<float>::quiet_NaN(), {0.3f, 0.4f, 0.5f, 0.5f}},
        {"an infinity centres", 0.7f, std::numeric_limits<float>::infinity(), {0.6f, 0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        // One driver serves all the cases, so both the fraction and the step stamp are set anew;
        // otherwise a case would start from where the last one ended.
        driver.mSteeringFraction = c.start;
        int32_t tick = 50;
        driver.mSteeringTick = tick;
        for (float want : c.fractions) {
            // The waiting time has to be exceeded, not just reached, so one tick more than the
            // constant makes every call due a step.
            tick += VehicleDriver::kSteeringStepTicks + 1;
            driver.Decide(1, c.steering, 0, tick);
            EXPECT_NEAR(driver.mSteeringFraction, want, 1e-6f) << c.what;
        }
    }
}

TEST_F(DriverStepTest, StepsCountTicksAcrossTheWrapAndAClockThatWentBackStepsAtOnce) {
    // Three ticks from 0x7FFFFFFE is 0x80000001, which is negative as a signed number. A plain
    // signed comparison of the two ticks would see time running far backwards; the distance
    // between them is still 3, one short of a step.
    driver.mSteeringTick = 0x7FFFFFFE;
    driver.Decide(1, 1.0f, 0, int32_t(0x80000001u));  // three ticks on, across the wrap
    EXPECT_FLOAT_EQ(driver.mSteeringFraction, 0.5f);
    driver.Decide(1, 1.0f, 0, int32_t(0x80000002u));
    EXPECT_NEAR(driver.mSteeringFraction, 0.6f, 1e-6f);
    // The game clock started again below the last step.
    driver.Decide(1, 1.0f, 0, 10);
    // Taken as unsigned, 10 minus 0x80000002 is 0x80000008, far beyond the waiting time. The wheel
    // therefore moves at once instead of standing still until the new clock catches up with the
    // old stamp.
    EXPECT_NEAR(driver.mSteeringFraction, 0.7f, 1e-6f);
    // The stamp follows the restarted clock, so the steps after this one are spaced normally
    // again.
    EXPECT_EQ(driver.mSteeringTick, 10);
}

TEST_F(DriverStepTest, AGearChangeComesFirstAndTakesTheHandOfTheLeverSide) {
    // Either flag alone selects the left hand, and both together still do. The two do not cancel
    // each other out, which the last row pins down.
    const struct {
        const char* what;
        bool leftSideDrive, mirrored;
        int32_t animation;
    } cases[] = {
        {"right-hand lever", false, false, kDriverGearRightAnimation},
        {"left-side drive", true, false, kDriverGearLeftAnimation},
        {"mirrored track", false, true, kDriverGearLeftAnimation},
        {"left-side drive on a mirrored track", true, true, kDriverGearLeftAnimation},
    };
    for (const auto& c : cases) {
        // A new driver for each case, because Decide remembers the gear and the next case has to
        // start from gear 1 again.
        VehicleDriver d;
        d.mLeftSideDrive = c.leftSideDrive;
        d.mMirrored = c.mirrored;
        // The same gear: the wheel.
        EXPECT_EQ(d.Decide(1, 0.0f, 0, 100).action, DriverStep::kPoseSteering) << c.what;
        // A new gear wins over a hit, and is remembered.
        DriverStep step = d.Decide(2, 0.0f, 3, 200);
        EXPECT_EQ(step.action, DriverStep::kPlay) << c.what;
        EXPECT_EQ(step.animation, c.animation) << c.what;
        EXPECT_FLOAT_EQ(step.frame, 0.0f);
        // Remembering the gear is what makes the change play once. If it stayed at 1, the next
        // call with gear 2 would start the lever again.
        EXPECT_EQ(d.mLastGear, 2);
        EXPECT_EQ(d.Decide(2, 0.0f, 0, 300).action, DriverStep::kPoseSteering) << c.what;
        // Down a gear (and reverse) changes again.
        EXPECT_EQ(d.Decide(-1, 0.0f, 0, 400).animation, c.animation) << c.what;
        EXPECT_EQ(d.mLastGear, -1);
    }
}

TEST_F(DriverStepTest, HitsOfKindsOneToThreeThrowTheDriverOthersLeaveTheWheel) {
    // Kinds 1, 2 and 3 mean left, right and front. Zero, negative numbers and larger numbers all
    // have to be accepted as input and fall back to the steering.
    const struct {
        int32_t kind;
        DriverStep::Action action;
        int32_t animation;
    } cases[] = {
        {1, DriverStep::kPlay, kDriverHitLeftAnimation},   {2, DriverStep::kPlay, kDriverHitRightAnimation},
        {3, DriverStep::kPlay, kDriverHitFrontAnimation},  {4, DriverStep::kPoseSteering, kDriverSteerAnimation},
        {0, DriverStep::kPoseSteering, kDriverSteerAnimation}, {-1, DriverStep::kPoseSteering, kDriverSteerAnimation},
        {99, DriverStep::kPoseSteering, kDriverSteerAnimation},
    };
    for (const auto& c : cases) {
        const float before = driver.mSteeringFraction;
        // With the last step at tick 0 and the call at 500 a steering step is long overdue, so a
        // fraction that stays put shows that the reaction suppressed it and not the waiting time.
        driver.mSteeringTick = 0;
        const DriverStep step = driver.Decide(1, 1.0f, c.kind, 500);
        EXPECT_EQ(step.action, c.action) << c.kind;
        EXPECT_EQ(step.animation, c.animation) << c.kind;
        // A reaction leaves the steering where it was.
        if (c.action == DriverStep::kPlay) EXPECT_EQ(driver.mSteeringFraction, before) << c.kind;
        // Back to the centre, so that the steps taken for the harmless kinds do not add up over
        // the table.
        driver.mSteeringFraction = 0.5f;
    }
}

TEST_F(DriverStepTest, AOneShotIsOverOnlyOnceItsLengthHasPassedInGameTime) {
    driver.mOneShotTick = -5;  // started just before the count wrapped
    // Started at -5, the 48 ticks are used up at tick 43. The animation still counts as running on
    // that tick and is over from 44 on, so the length has to be passed, not merely reached.
    driver.mOneShotLength = 16.0f;  // 48 ticks at a third of a frame per tick
    EXPECT_FALSE(driver.OneShotOver(-5));
    EXPECT_FALSE(driver.OneShotOver(43));
    EXPECT_TRUE(driver.OneShotOver(44));
    EXPECT_TRUE(driver.OneShotOver(4000));
}

// ---------------------------------------------------------------- content

class DriverFigureTest : public nullgraphics::Env {
protected:
    // Puts one demo character on disk in the current folder, laid out as the table looks for it: a
    // folder with the character's name, the animation bank in it, and the model and texture under
    // Model1. The tests then load it through the ordinary table calls.
    void SetUp() override {
        nullgraphics::Env::SetUp();
        // Made here, from the game heap the set-up readies.
        table = std::make_unique<CharacterTable>();
        ASSERT_TRUE(ZOLTAnim::Init(200000));
        ShutdownAnimEvents();
        const demoactor::Character& c = demoactor::DemoCharacters().front();
        std::filesystem::create_directories(c.name + "/Model1");
        ASSERT_TRUE(WriteBytesToFile(c.name + "/animbank.o", demoactor::BuildCharacterBank()));
        ASSERT_TRUE(WriteBytesToFile(c.name + "/Model1/model.o", demoactor::BuildDriverModel(c)));
        ASSERT_TRUE(WriteBytesToFile(c.name + "/Model1/Tex1.fsh", demoactor::BuildDriverTexture(c)));
        // The tests ask the table for this name, so it has to match the folder written above.
        name = c.name;
    }
    void TearDown() override {
        table.reset();  // its animations live in the pool
        ShutdownAnimEvents();
        ZOLTAnim::Shutdown();
        // The game heap goes last, since the table and the animation pool have to be gone before
        // it.
        nullgraphics::Env::TearDown();
    }
    // The pose of an animation at a frame over the figure at rest.
    std::vector<float> PoseAt(const AnimTableEntry* entry, const ModelTableEntry* model, float frame) {
        std::vector<float> pose(size_t(model->BoneCount()) * ZOLTAnim::kPoseFloats, 0.0f);
        // The rest pose is filled in first, so a bone the animation does not write keeps its rest
        // values. Left at zero, such a bone would have an all-zero rotation, which is no rotation
        // at all.
        model->mpSkeleton->GetDefaultPose(pose.data(), nullptr);
        entry->mpAnimation->Evaluate(frame, frame, pose.data(), uint32_t(pose.size()));
        return pose;
    }
    // Gives the x part of the bone's rotation quaternion. For a turn about x alone that is the
    // sine of half the angle, so it must be compared with such a sine and not with the angle.
    static float TurnX(const std::vector<float>& pose, int bone) {
        return pose[size_t(bone) * ZOLTAnim::kPoseFloats + ZOLTAnim::kPoseRotation];
    }
    // Where a point fixed to a bone (in the bone's frame) lies in figure
    // space once the skeleton takes the pose.
    static VECTOR3 PosedPoint(ModelTableEntry* model, int bone, const std::vector<float>& pose, const VECTOR3& local) {
        BoneNode node;
        // The node is tied to the bone before the matrices are computed, because that computation
        // is what fills in its matrix.
        model->AttachBoneNode(bone, &node);
        model->ComputeSkinningMatrices(pose.data());
        // The node is a local variable, so the bone has to let go of it before the function
        // returns; otherwise the model would keep a pointer into a dead stack frame.
        model->DetachBoneNode(bone);
        const float* m = node.mMatrix.m;  // row vectors
        // The point times the matrix: m[0], m[4] and m[8] build the new x, and m[12] to m[14] hold
        // the bone's position. A zero point therefore gives the place of the joint itself.
        return VECTOR3{local.x * m[0] + local.y * m[4] + local.z * m[8] + m[12],
                       local.x * m[1] + local.y * m[5] + local.z * m[9] + m[13],
                       local.x * m[2] + local.y * m[6] + local.z * m[10] + m[14]};
    }
    // The same for a turn about z, two floats after the x part.
    static float TurnZ(const std::vector<float>& pose, int bone) {
        return pose[size_t(bone) * ZOLTAnim::kPoseFloats + ZOLTAnim::kPoseRotation + 2];
    }
    std::string name;
    std::unique_ptr<CharacterTable> table;
};

TEST(DriverFigureIds, TheDemoBankFilesTheAnimationsUnderTheIdsTheDriverPlays) {
    // The demo tool and the game each have their own constants for the same ids. If they drifted
    // apart, the bank would still load but the driver would ask for animations that are not filed
    // under those numbers.
    const std::pair<int32_t, int32_t> ids[] = {
        {demoactor::kSteerAnimation, kDriverSteerAnimation},      {demoactor::kGearRightAnimation, kDriverGearRightAnimation},
        {demoactor::kHitFrontAnimation, kDriverHitFrontAnimation}, {demoactor::kHitLeftAnimation, kDriverHitLeftAnimation},
        {demoactor::kHitRightAnimation, kDriverHitRightAnimation}, {demoactor::kGearLeftAnimation, kDriverGearLeftAnimation},
    };
    for (const auto& [written, played] : ids) EXPECT_EQ(written, played);
}

TEST_F(DriverFigureTest, TheSeatedFigureLoadsAndItsAnimationsTurnTheArmsAndThrowTheBody) {
    CharacterTableEntry* character = table->FindOrLoadCharacter(name.c_str());
    ASSERT_NE(character, nullptr);
    ModelTableEntry* model = character->FindOrLoadModel(name.c_str(), "Model1");
    ASSERT_NE(model, nullptr);
    // An entry can be there without its model, so finding the entry is not enough; the model
    // behind it has to have loaded too.
    ASSERT_NE(model->mpModel, nullptr);
    ASSERT_EQ(model->BoneCount(), 5);
    TextureFile* texture = model->FindOrLoadTexture(name.c_str(), "Model1", "Tex1.fsh");
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->mpShapeFile, nullptr);
    const int armL = model->BoneIndexOf(model->GetBone("arm_l")), armR = model->BoneIndexOf(model->GetBone("arm_r"));
    const int spine = model->BoneIndexOf(model->GetBone("spine"));
    // The indices are used below as offsets into the pose array, so a bone that was not found must
    // stop the test before a negative index reads outside it.
    ASSERT_GE(armL, 0);
    ASSERT_GE(armR, 0);
    ASSERT_GE(spine, 0);

    const AnimTable& anims = character->mAnimTable;
    const AnimTableEntry* steer = anims.FindEntry(kDriverSteerAnimation);
    ASSERT_NE(steer, nullptr);
    float length = 0.0f;
    ASSERT_TRUE(steer->mpAnimation->GetLength(&length));
    EXPECT_FLOAT_EQ(length, float(demoactor::kSteerFrames));
    // Full left (frame 0): the left hand down (a negative turn about x), the
    // right up; centred: both at rest; full right: the other way round.
    const float full = std::sin(demoactor::kSteerArmAngle * 3.14159265f / 360.0f);
    const struct {
        float frame, left, right;
    } steering[] = {{0.0f, -full, full}, {length * 0.5f, 0.0f, 0.0f}, {length, full, -full}};
    for (const auto& s : steering) {
        const std::vector<float> pose = PoseAt(steer, model, s.frame);
        EXPECT_NEAR(TurnX(pose, armL), s.left, 1e-4f) << s.frame;
        EXPECT_NEAR(TurnX(pose, armR), s.right, 1e-4f) << s.frame;
        // Steering is the arms' work alone; the body has to stay upright at every wheel position.
        EXPECT_NEAR(TurnX(pose, spine), 0.0f, 1e-6f) << s.frame;
    }

    // Each one-shot moves its bone about its axis half-way through and
    // leaves everything at rest at its ends.
    const struct {
        int32_t id;
        int bone;
        bool aboutZ;
        float sign;
    } oneShots[] = {
        {kDriverGearRightAnimation, armR, false, -1.0f}, {kDriverGearLeftAnimation, armL, false, -1.0f},
        {kDriverHitFrontAnimation, spine, false, -1.0f}, {kDriverHitLeftAnimation, spine, true, 1.0f},
        {kDriverHitRightAnimation, spine, true, -1.0f},
    };
    for (const auto& o : oneShots) {
        const AnimTableEntry* entry = anims.FindEntry(o.id);
        ASSERT_NE(entry, nullptr) << o.id;
        ASSERT_TRUE(entry->mpAnimation->GetLength(&length));
        EXPECT_FLOAT_EQ(length, float(demoactor::kOneShotFrames)) << o.id;
        const std::vector<float> middle = PoseAt(entry, model, length * 0.5f);
        const float turn = o.aboutZ ? TurnZ(middle, o.bone) : TurnX(middle, o.bone);
        // As the sine of a half angle, 0.05 is a turn of a little under 6 degrees, enough to tell
        // a real movement from rounding.
        EXPECT_GT(turn * o.sign, 0.05f) << o.id;
        // Starting and ending at rest lets the driver go over to a centred wheel and back without
        // a visible jump.
        for (float end : {0.0f, length}) {
            const std::vector<float> rest = PoseAt(entry, model, end);
            EXPECT_NEAR(TurnX(rest, o.bone), 0.0f, 1e-5f) << o.id;
            EXPECT_NEAR(TurnZ(rest, o.bone), 0.0f, 1e-5f) << o.id;
        }
    }
    // The scene animation is still there.
    EXPECT_NE(anims.FindEntry(demoactor::kIdleAnimation), nullptr);
}

// The figure faces the car's front (-z), its left at -x: at rest both hands
// reach ahead of the shoulders, each on its own side; the steering's first
// frame (full left) lowers the left hand and raises the right, its last
// frame (full right) the other way round. A gear change takes the hand down.
TEST_F(DriverFigureTest, TheSeatedFigureFacesTheFrontAndItsHandsTurnTheWheelTheRightWay) {
    CharacterTableEntry* character = table->FindOrLoadCharacter(name.c_str());
    ASSERT_NE(character, nullptr);
    ModelTableEntry* model = character->FindOrLoadModel(name.c_str(), "Model1");
    ASSERT_NE(model, nullptr);
    const int armL = model->BoneIndexOf(model->GetBone("arm_l")), armR = model->BoneIndexOf(model->GetBone("arm_r"));
    ASSERT_GE(armL, 0);
    ASSERT_GE(armR, 0);
    const AnimTableEntry* steer = character->mAnimTable.FindEntry(kDriverSteerAnimation);
    ASSERT_NE(steer, nullptr);
    float length = 0.0f;
    ASSERT_TRUE(steer->mpAnimation->GetLength(&length));
    // A point in the arm bone's own frame: the full reach straight ahead and slightly below the
    // joint. Once posed it shows where the hand goes, which the bone's rotation alone does not.
    const VECTOR3 hand{0.0f, -0.06f, -demoactor::kArmReach};  // from the shoulder
    const VECTOR3 shoulder{0.0f, 0.0f, 0.0f};

    // The middle frame is the centred wheel, where the arms are at rest.
    const std::vector<float> centred = PoseAt(steer, model, length * 0.5f);
    const VECTOR3 leftShoulder = PosedPoint(model, armL, centred, shoulder);
    const VECTOR3 rightShoulder = PosedPoint(model, armR, centred, shoulder);
    EXPECT_LT(leftShoulder.x, -0.1f) << "the left side is -x";
    EXPECT_GT(rightShoulder.x, 0.1f);
    for (int arm : {armL, armR}) {
        // The same hand point is used for both arms, since it is given relative to each arm's own
        // joint.
        const VECTOR3 h = PosedPoint(model, arm, centred, hand);
        EXPECT_LT(h.z, -0.4f) << "the hands reach ahead, to -z";
        EXPECT_NEAR(h.y, 0.36f, 0.02f) << "level with the shoulders";
    }

    // A hand at arm's reach moves up or down by about the reach times the sine of the full angle,
    // hence 180 here. Half of that is asked for: at 30 degrees the movement is 0.5 of the reach
    // and the limit 0.25. That leaves room for the hand's small offset below the joint.
    const float drop = 0.5f * demoactor::kArmReach * std::sin(demoactor::kSteerArmAngle * 3.14159265f / 180.0f);
    const struct {
        float frame;
        int lower, upper;
        const char* label;
    } locks[] = {{0.0f, armL, armR, "full left"}, {length, armR, armL, "full right"}};
    for (const auto& l : locks) {
        const std::vector<float> pose = PoseAt(steer, model, l.frame);
        // Each call poses the whole skeleton again from the same pose, so the two points belong to
        // the same moment.
        const VECTOR3 down = PosedPoint(model, l.lower, pose, hand), up = PosedPoint(model, l.upper, pose, hand);
        EXPECT_LT(down.y, 0.36f - drop) << l.label;
        EXPECT_GT(up.y, 0.36f + drop) << l.label;
        // At full lock the hands must still be in front of the body; an arm turned about the wrong
        // axis could pass the height checks and fail here.
        EXPECT_LT(down.z, -0.4f) << l.label;
        EXPECT_LT(up.z, -0.4f) << l.label;
    }

    const struct {
        int32_t id;
        int arm;
    } gears[] = {{kDriverGearRightAnimation, armR}, {kDriverGearLeftAnimation, armL}};
    for (const auto& g : gears) {
        const AnimTableEntry* entry = character->mAnimTable.FindEntry(g.id);
        ASSERT_NE(entry, nullptr) << g.id;
        // The variable is reused for the gear animations; the steering frames above have already
        // been taken from it.
        ASSERT_TRUE(entry->mpAnimation->GetLength(&length));
        EXPECT_LT(PosedPoint(model, g.arm, PoseAt(entry, model, length * 0.5f), hand).y, 0.36f - drop) << g.id;
    }
}

// ---------------------------------------------------------------- in the car

// A rendered car with the demo car's skeleton, a physics car, and the
// character system holding the demo characters (in the current folder).
class DriverCarTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        // The game clock is a global, so its value is kept here and put back in TearDown for the
        // tests that follow.
        savedTick = SimTick;
        SimTick = 1000;
        for (const demoactor::Character& c : demoactor::DemoCharacters()) {
            std::filesystem::create_directories(c.name + "/Model1");
            ASSERT_TRUE(WriteBytesToFile(c.name + "/animbank.o", demoactor::BuildCharacterBank()));
            ASSERT_TRUE(WriteBytesToFile(c.name + "/Model1/model.o", demoactor::BuildDriverModel(c)));
            ASSERT_TRUE(WriteBytesToFile(c.name + "/Model1/Tex1.fsh", demoactor::BuildDriverTexture(c)));
        }
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        // The rules are needed because the track variant, which decides whether the driver is
        // mirrored, is a setting in them.
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        skeletons = new ("Skeleton System", CLASS_LEVEL) SkeletonSystem();
        skeletons->Init();
        skeletons->LevelInit();
        gSystemManager->SetSlot(SLOT_SKELETON, skeletons);
        vehicles = new ("VehicleManager", CLASS_LEVEL) VehicleManager();
        // Race mode; in the menus cars get no driver.
        vehicles->mFrontEnd = 0;
        gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, vehicles);
        characters = new ("Character System", CLASS_LEVEL) CharacterSystem();
        gSystemManager->SetSlot(SLOT_CHARACTER, characters);
        characters->Init();
        characters->LevelInit();
        ShutdownAnimEvents();

        seated = Skeleton(true);
        seatless = Skeleton(false);
        vehicle = std::make_unique<Vehicle>();
        vehicle->mInUse = true;
        // The skeleton is built from the image's data, so the image is held by the fixture and
        // outlives the vehicle.
        ASSERT_TRUE(vehicle->mSkeleton.Build(&seated->Loader()));
        body.roadContact.face = &face;
        car.mBody = &body;
        // From here on a draw reads the steering and the gear from this physics car, so a test
        // drives the figure by setting mSteerOutput and mGear.
        vehicle->AttachPhysicsCar(&car);
    }
    void TearDown() override {
        // The vehicle goes first, while the image behind its skeleton and the character system
        // that owns its driver's actor still exist.
        vehicle.reset();
        seated.reset();
        seatless.reset();
        // The body is a member of the fixture and not the car's to keep, so the pointer is cleared
        // before the systems go down.
        car.mBody = nullptr;
        characters->LevelDeInit();
        characters->DeInit();
        ShutdownAnimEvents();
        // The fixture deletes none of the systems itself; they go with the manager through their
        // slots. A test that empties a slot therefore has to fill it again.
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        SimTick = savedTick;
        nullgraphics::Env::TearDown();
    }
    // The demo car's skeleton, with or without its seat bone.
    static std::unique_ptr<animtest::LinkedImage> Skeleton(bool withSeat) {
        // Both versions start from the same demo car bones, so the seat bone is the only
        // difference between a car that can have a driver and one that cannot.
        std::vector<animwriter::BoneSpec> bones = democar::Bones(DemoCarNames().front());
        if (!withSeat)
            for (size_t i = 0; i < bones.size(); ++i)
                if (bones[i].name == "Root.PLAYER") bones.erase(bones.begin() + long(i));
        elfobj::ObjectWriter w;
        animwriter::EmitSkeleton(w, "car", bones);
        return std::make_unique<animtest::LinkedImage>(w);
    }
    // Where the demo car's seat bone sits.
    static VECTOR3 DemoSeat() {
        for (const animwriter::BoneSpec& b : democar::Bones(DemoCarNames().front()))
            if (b.name == "Root.PLAYER") return VECTOR3{b.translation[0], b.translation[1], b.translation[2]};
        // Without a seat bone this gives the origin; the test that relies on the seat checks first
        // that its x is not zero.
        return VECTOR3{0.0f, 0.0f, 0.0f};
    }
    Actor* DriverActor() { return vehicle->mDriver.mpActor; }
    // A visible draw of the car at the origin, facing along +z.
    bool DrawCar(const MATRIX3& orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}},
                 VECTOR3 position = VECTOR3{0.0f, 0.0f, 0.0f}) {
        VehicleView view;
        // Ten units away is close enough for full detail, which matters because the driver is only
        // posed and drawn from a certain detail upwards.
        view.eye = VECTOR3{0.0f, 2.0f, -10.0f};
        return vehicle->Draw(view, position, orientation);
    }
    // Ticks pass, then the car is drawn.
    void Tick(int ticks) {
        // The clock moves before the draw, since the draw is where the driver looks at the ticks
        // passed and decides what to do.
        SimTick += ticks;
        ASSERT_TRUE(DrawCar());
    }

    GameRules* rules = nullptr;
    SkeletonSystem* skeletons = nullptr;
    VehicleManager* vehicles = nullptr;
    CharacterSystem* characters = nullptr;
    std::unique_ptr<animtest::LinkedImage> seated, seatless;
    std::unique_ptr<Vehicle> vehicle;
    RoadFace face{};
    NewtonBody body{};
    QVVehicle car;
    int savedTick = 0;
};

TEST_F(DriverCarTest, ACarWithASeatGetsADriverActorSetUpForTheCarToPoseAndDraw) {
    // Skin and track variant are independent choices: the skin picks the character, while variants
    // 2 and 3 mirror the seat. The four rows cover both characters on both kinds of track.
    const struct {
        const char* what;
        int skin;
        int trackVariant;
        const char* character;
        float seatSign;
    } cases[] = {
        {"a racer", 0, 0, "Driver", 1.0f},
        {"a cop", VehicleDriver::kCopSkin, 1, "CopDriver", 1.0f},
        {"a racer on a mirrored track", 1, 2, "Driver", -1.0f},
        {"a cop on the other mirrored track", VehicleDriver::kCopSkin, 3, "CopDriver", -1.0f},
    };
    const VECTOR3 seat = DemoSeat();
    ASSERT_NE(seat.x, 0.0f) << "the seat is off the car's middle, so mirroring shows";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vehicle->mSkin = c.skin;
        // The setting has to be in place before the driver is made, because the mirrored flag and
        // the seat are worked out at creation.
        rules->SetSetting(kSettingTrackVariant, c.trackVariant);
        vehicle->CreateDriver();
        ASSERT_TRUE(vehicle->HasDriver());
        Actor* actor = DriverActor();
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(characters->GetActorCount(), 1);
        EXPECT_EQ(characters->GetActor(0), actor);
        ASSERT_NE(actor->mpCharacter, nullptr);
        EXPECT_STREQ(actor->mpCharacter->CharacterName(), c.character);
        ASSERT_NE(actor->mpModel, nullptr);
        EXPECT_STREQ(actor->mpModel->GetName(), "Model1");
        EXPECT_STREQ(actor->mpTexture->mName, "Tex1.fsh");
        EXPECT_EQ(actor->mActorNumber, kActorNumberDriver);
        EXPECT_EQ(actor->mOwnOrientationFlag, 1);
        EXPECT_EQ(actor->mRootMode, kRootAbsolute);
        EXPECT_EQ(actor->mVisible, 1);
        EXPECT_EQ(actor->mChannels.mAuto, 0);
        EXPECT_EQ(actor->mChannels.mStopped, 0);
        EXPECT_EQ(actor->mChannels.Count(), kActorChannels);
        EXPECT_FLOAT_EQ(actor->mActivationRadius, VehicleDriver::kActivationRadius);
        // A third of a frame per tick: a 16-frame animation takes 48 ticks, the same rate the
        // driver uses to tell when a one-shot is over.
        EXPECT_FLOAT_EQ(actor->mRate, 1.0f / 3.0f);
        EXPECT_EQ(actor->mCurrentAnimation, kDriverSteerAnimation);
        const VehicleDriver& d = vehicle->mDriver;
        EXPECT_FLOAT_EQ(d.mSteeringLength, float(demoactor::kSteerFrames));
        EXPECT_FLOAT_EQ(d.mSteeringFraction, 0.5f);
        EXPECT_EQ(d.mLastGear, 1);
        EXPECT_EQ(d.mMirrored, c.seatSign < 0.0f ? 1 : 0);
        // Mirroring flips only the sideways part of the seat; height and depth stay as the bone
        // has them.
        EXPECT_NEAR(d.mSeat.x, c.seatSign * seat.x, 1e-5f);
        EXPECT_NEAR(d.mSeat.y, seat.y, 1e-5f);
        EXPECT_NEAR(d.mSeat.z, seat.z, 1e-5f);
        // Asking again keeps the one driver.
        vehicle->CreateDriver();
        // Create reports success when a driver is already there, without adding a second actor.
        EXPECT_TRUE(vehicle->mDriver.Create());
        EXPECT_EQ(DriverActor(), actor);
        EXPECT_EQ(characters->GetActorCount(), 1);
        // Removing the driver takes its actor out of the system too, so the next case starts from
        // an empty one and reads its skin and variant afresh.
        vehicle->RemoveDriver();
        EXPECT_FALSE(vehicle->HasDriver());
        EXPECT_EQ(characters->GetActorCount(), 0);
    }
}

TEST_F(DriverCarTest, NoDriverWithoutASeatForTrafficOrWithoutTheCharacterSystem) {
    // No seat bone.
    Vehicle seatlessCar;
    ASSERT_TRUE(seatlessCar.mSkeleton.Build(&seatless->Loader()));
    seatlessCar.CreateDriver();
    EXPECT_FALSE(seatlessCar.HasDriver());
    // No skeleton at all.
    Vehicle bare;
    bare.CreateDriver();
    EXPECT_FALSE(bare.HasDriver());
    // Traffic.
    vehicle->mTraffic = 1;
    vehicle->CreateDriver();
    EXPECT_FALSE(vehicle->HasDriver());
    EXPECT_EQ(characters->GetActorCount(), 0);
    // No character system.
    vehicle->mTraffic = 0;
    gSystemManager->SetSlot(SLOT_CHARACTER, nullptr);
    vehicle->CreateDriver();
    EXPECT_FALSE(vehicle->HasDriver());
    // The slot is filled again both for the check below and for TearDown, where the system is
    // destroyed through it.
    gSystemManager->SetSlot(SLOT_CHARACTER, characters);
    // The same car now gets its driver: earlier refusals leave nothing behind that would block a
    // later attempt.
    vehicle->CreateDriver();
    EXPECT_TRUE(vehicle->HasDriver());
}

TEST_F(DriverCarTest, TheDriverSteersInStepsAndSitsAtTheSeatOfTheDrawnCar) {
    vehicle->CreateDriver();
    Actor* actor = DriverActor();
    ASSERT_NE(actor, nullptr);
    car.mSteerOutput = 1.0f;
    const float fractions[] = {0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.0f};
    for (float want : fractions) {
        Tick(2);  // half-way to the next step: no step
        Tick(2);
        EXPECT_NEAR(vehicle->mDriver.mSteeringFraction, want, 1e-6f);
        EXPECT_EQ(actor->mCurrentAnimation, kDriverSteerAnimation);
        // The fraction has to reach the actor as a frame: 0.6 of the steering's length on the
        // first round, the whole length at full right.
        EXPECT_NEAR(actor->mChannels.Channel(0)->mFrame, want * float(demoactor::kSteerFrames), 1e-4f);
    }
    // Drawn turned a quarter round about y and moved: the seat goes with the car.
    const MATRIX3 turned{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    const VECTOR3 at{10.0f, 1.0f, -4.0f};
    ASSERT_TRUE(DrawCar(turned, at));
    const VECTOR3 seat = vehicle->mDriver.mSeat;
    EXPECT_NEAR(actor->mPosition.x, at.x + seat.z, 1e-5f);
    EXPECT_NEAR(actor->mPosition.y, at.y + seat.y, 1e-5f);
    EXPECT_NEAR(actor->mPosition.z, at.z - seat.x, 1e-5f);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(actor->mOwnOrientation.m[i], turned.m[i]) << i;
    // The same place as the car's own model matrix puts the seat.
    const float* m = vehicle->mModelMatrix.m;
    EXPECT_NEAR(actor->mPosition.x, seat.x * m[0] + seat.y * m[4] + seat.z * m[8] + m[12], 1e-5f);
    EXPECT_NEAR(actor->mPosition.z, seat.x * m[2] + seat.y * m[6] + seat.z * m[10] + m[14], 1e-5f);
}

TEST_F(DriverCarTest, AGearChangePlaysToItsEndAndAHitMeanwhileIsUsedUpUnseen) {
    const struct {
        const char* what;
        bool leftSideDrive;
        int trackVariant;
        int32_t animation;
    } cases[] = {
        {"right-hand lever", false, 0, kDriverGearRightAnimation},
        {"left-side drive", true, 0, kDriverGearLeftAnimation},
        {"mirrored track", false, 2, kDriverGearLeftAnimation},
    };
    // The hit zones are laid out over this box first, so that the hits below can be matched to a
    // part of the car.
    ASSERT_TRUE(vehicle->mDamage.SetupZones(VECTOR3{-0.9f, 0.0f, -2.2f}, VECTOR3{0.9f, 1.4f, 2.2f}));
    const VECTOR3 front{0.0f, 0.7f, 1.8f};  // in the hood end's zones
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rules->SetSetting(kSettingTrackVariant, c.trackVariant);
        vehicle->CreateDriver();
        Actor* actor = DriverActor();
        ASSERT_NE(actor, nullptr);
        // Set after the driver is made, because the lever side is looked up when a gear changes
        // and not at creation.
        vehicle->mDriver.mLeftSideDrive = c.leftSideDrive;
        // Starting from the gear the driver remembers makes the first draw a plain steering one,
        // so the change below is the only thing that can start the lever.
        car.mGear = vehicle->mDriver.mLastGear;
        Tick(1);
        EXPECT_EQ(actor->mCurrentAnimation, kDriverSteerAnimation);
        car.mGear += 1;
        Tick(1);
        EXPECT_EQ(actor->mCurrentAnimation, c.animation);
        EXPECT_EQ(vehicle->mDriver.mLastGear, car.mGear);
        // A hit at the front while the lever moves: no reaction, and the draw
        // uses the hit up.
        vehicle->Hit(front, 0.5f);
        // Kind 3 is the front hit the driver would react to if its hands were free, so the missing
        // reaction below really comes from the lever.
        ASSERT_EQ(vehicle->mDamage.mLastHitKind, 3);
        Tick(3);
        EXPECT_EQ(actor->mCurrentAnimation, c.animation);
        // The hit is cleared by the draw even though nothing played. Left standing, it would throw
        // the driver as soon as the lever was done, long after the impact.
        EXPECT_EQ(vehicle->mDamage.mLastHitKind, 0);
        // The lever takes its 16 frames (48 ticks) and then lets go.
        Tick(42);  // 45 ticks in
        EXPECT_EQ(actor->mCurrentAnimation, c.animation);
        // 50 ticks after the start, past the 48 the animation lasts.
        Tick(5);
        EXPECT_EQ(actor->mCurrentAnimation, kDriverSteerAnimation) << "back at the wheel, the hit forgotten";
        // Now a hit throws the driver forward.
        vehicle->Hit(front, 0.5f);
        // With the lever finished, the same hit is acted on at the very next draw.
        Tick(1);
        EXPECT_EQ(actor->mCurrentAnimation, kDriverHitFrontAnimation);
        vehicle->RemoveDriver();
    }
}

TEST_F(DriverCarTest, AOneShotEndsByItsLengthEvenWhenTheCharacterSystemSawTheEnd) {
    vehicle->CreateDriver();
    Actor* actor = DriverActor();
    ASSERT_NE(actor, nullptr);
    car.mGear = 2;
    Tick(1);
    ASSERT_EQ(actor->mCurrentAnimation, kDriverGearRightAnimation);
    // The actors' update advances the driver past the end between two draws.
    for (int i = 0; i < 25; ++i) {
        SimTick += 2;
        characters->UpdateActors();
    }
    Tick(1);
    EXPECT_EQ(actor->mCurrentAnimation, kDriverSteerAnimation);
}

TEST_F(DriverCarTest, RestartCentresTheWheelAndReleaseGivesTheActorBack) {
    vehicle->CreateDriver();
    Actor* actor = DriverActor();
    ASSERT_NE(actor, nullptr);
    car.mSteerOutput = -1.0f;
    car.mGear = 3;
    // The first draw starts a gear change and the other two come only 5 and 10 ticks into it, so
    // the reset below cuts a one-shot off in the middle.
    for (int i = 0; i < 3; ++i) Tick(5);
    VehicleDriver& d = vehicle->mDriver;
    EXPECT_EQ(d.mLastGear, 3);
    // Switched off by hand, so that the 1 after the reset can only come from the restart.
    d.mActive = 0;
    vehicle->Reset();
    EXPECT_EQ(d.mLastGear, 1);
    EXPECT_FLOAT_EQ(d.mSteeringFraction, 0.5f);
    EXPECT_EQ(d.mSteeringTick, 0);
    // The driver's own record is cleared to -1 while the actor has already been given the steering
    // animation; the two fields are separate and are checked separately.
    EXPECT_EQ(d.mCurrentAnimation, -1);
    EXPECT_EQ(d.mActive, 1);
    EXPECT_EQ(actor->mCurrentAnimation, kDriverSteerAnimation);
    // The restart leaves the animation at its first frame although the fraction says centred; the
    // frame follows the fraction when a draw poses the wheel.
    EXPECT_FLOAT_EQ(actor->mChannels.Channel(0)->mFrame, 0.0f);
    // A traffic car's reset leaves its driver alone.
    d.mSteeringFraction = 0.2f;
    vehicle->mTraffic = 1;
    vehicle->Reset();
    EXPECT_FLOAT_EQ(d.mSteeringFraction, 0.2f);
    vehicle->mTraffic = 0;

    vehicle->Release();
    EXPECT_FALSE(vehicle->HasDriver());
    EXPECT_EQ(characters->GetActorCount(), 0);
    vehicle->Release();  // twice is harmless
    // A driver restarted without an actor stays without one.
    d.Restart();
    EXPECT_FALSE(d.Exists());
}

TEST_F(DriverCarTest, ADriverTheCharacterSystemDeletedIsForgottenNotUsed) {
    vehicle->CreateDriver();
    ASSERT_TRUE(vehicle->HasDriver());
    // The system deletes the actor while the vehicle still holds its pointer, so the draw has to
    // find out that the actor is gone before it uses it.
    characters->ClearActors();
    Tick(5);  // must not touch the deleted actor
    EXPECT_FALSE(vehicle->HasDriver());
    // Because the old pointer was dropped, creating again makes a new actor instead of returning
    // early with the dead one.
    vehicle->CreateDriver();
    EXPECT_TRUE(vehicle->HasDriver());
    EXPECT_EQ(characters->GetActorCount(), 1);
}

TEST_F(DriverCarTest, AllDriversComeAndGoTogether) {
    vehicles->mVehicles = new ("Vehicle list", CLASS_CARS) Vehicle[VehicleManager::kVehicleSlots];
    // The list has all its slots, but only the first three count as vehicles.
    vehicles->mVehicleCount = 3;
    Vehicle* list = vehicles->GetVehicleList();
    ASSERT_NE(list, nullptr);
    std::unique_ptr<animtest::LinkedImage> images[3];
    for (int i = 0; i < 3; ++i) {
        images[i] = Skeleton(true);
        // The middle slot gets a skeleton with a seat like the others, so being free is the only
        // reason it is passed over.
        list[i].mInUse = i != 1;  // the middle one is free
        ASSERT_TRUE(list[i].mSkeleton.Build(&images[i]->Loader()));
    }
    vehicles->CreateAllDrivers();
    EXPECT_TRUE(list[0].HasDriver());
    EXPECT_FALSE(list[1].HasDriver());
    EXPECT_TRUE(list[2].HasDriver());
    EXPECT_EQ(characters->GetActorCount(), 2);
    vehicles->RemoveAllDrivers();
    EXPECT_FALSE(list[0].HasDriver());
    EXPECT_FALSE(list[2].HasDriver());
    EXPECT_EQ(characters->GetActorCount(), 0);
    // The skeletons are released by hand while the images they were built from are still alive,
    // before the manager takes the list down.
    for (int i = 0; i < 3; ++i) list[i].mSkeleton.Release();
    vehicles->LevelDeInit();
}

TEST_F(DriverCarTest, TheDriverIsDrawnOnlyWithTheSwitchOnAndEnoughDetail) {
    const struct {
        bool on;
        float detail;
        bool drawn;
    } cases[] = {{true, 74.0f, false}, {true, 75.0f, true}, {true, 100.0f, true}, {false, 100.0f, false}};
    for (const auto& c : cases) EXPECT_EQ(Vehicle::DrawsDriver(c.on, c.detail), c.drawn) << c.detail;
    // Through the car's draw: a close car is drawn in full detail.
    vehicle->CreateDriver();
    Actor* actor = DriverActor();
    ASSERT_NE(actor, nullptr);
    // A marker position no draw would produce: drawing the driver overwrites it with the seat, so
    // if it is still there the driver was skipped.
    actor->mPosition = VECTOR3{999.0f, 999.0f, 999.0f};
    vehicles->mDriverDetail = 0;
    Tick(1);
    EXPECT_FLOAT_EQ(actor->mPosition.x, 999.0f) << "not drawn with the switch off";
    vehicles->mDriverDetail = 1;
    Tick(1);
    EXPECT_GE(vehicle->mRenderModel.mDetail, Vehicle::kDriverDetail);
    // The car is drawn at the origin without a turn, so the driver's place is the seat itself.
    EXPECT_NEAR(actor->mPosition.x, vehicle->mDriver.mSeat.x, 1e-5f) << "drawn at the seat";
}

// ---------------------------------------------------------------- the demo cars

// The demo cars and characters on disk, the character system in its slot.
class DriverCarData : public CarDataEnv {
protected:
    void SetUp() override {
        CarDataEnv::SetUp();
        std::string error;
        ASSERT_TRUE(demoactor::WriteDemoActors(dir.path(), &error)) << error;
        // Here the characters are found through the path table and not in the current folder, so
        // the entry has to point at the folder the demo actors were written to.
        std::snprintf(paths->mPaths[kActorsPathIndex], kPathLength, "%s/ACTORS/", dir.path().c_str());
        characters = new ("Character System", CLASS_LEVEL) CharacterSystem();
        gSystemManager->SetSlot(SLOT_CHARACTER, characters);
        characters->Init();
        vehicles->PostInit();
    }
    void TearDown() override {
        // The character system is shut down while the environment it was set up in still stands;
        // the rest goes with that environment.
        characters->DeInit();
        ShutdownAnimEvents();
        CarDataEnv::TearDown();
    }
    CharacterSystem* characters = nullptr;
};

TEST_F(DriverCarData, RaceCarsGetTheirDriverTrafficAndTheMenusCarsDoNot) {
    // A race: the car gets a driver bound to the seated figure.
    characters->LevelInit();
    vehicles->mFrontEnd = 0;
    vehicles->LevelInit();
    // No call to CreateDriver here: adding the car to a race is enough to seat one.
    Vehicle* racer = vehicles->AddVehicle(0, 0);
    ASSERT_NE(racer, nullptr);
    ASSERT_TRUE(racer->HasDriver());
    const Actor* actor = racer->mDriver.mpActor;
    ASSERT_NE(actor->mpModel, nullptr);
    EXPECT_NE(actor->mpModel->mpModel, nullptr) << "Model1 of the demo driver loaded";
    EXPECT_FLOAT_EQ(racer->mDriver.mSteeringLength, float(demoactor::kSteerFrames));
    // A traffic car of the same table gets none.
    CarTableEntry* entry = vehicles->mCarTable.FindEntry(1);
    ASSERT_NE(entry, nullptr);
    // The mark has to be in the car table before the car is added, since the driver is decided on
    // at that moment.
    entry->traffic = 1;
    Vehicle* traffic = vehicles->AddVehicle(1, 0);
    ASSERT_NE(traffic, nullptr);
    EXPECT_FALSE(traffic->HasDriver());
    EXPECT_EQ(characters->GetActorCount(), 1);
    // The cars leave the level before the character system does, so that each can still give its
    // actor back.
    vehicles->LevelDeInit();
    EXPECT_EQ(characters->GetActorCount(), 0) << "the car gave its driver back";
    characters->LevelDeInit();

    // The menus: no driver.
    entry->traffic = 0;
    characters->FrontEndInit();
    vehicles->mFrontEnd = 1;
    vehicles->FrontEndInit();
    // The same car that got a driver in the race, so the missing driver is due to the menus alone.
    Vehicle* shown = vehicles->AddVehicle(0, 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->HasDriver());
    EXPECT_EQ(characters->GetActorCount(), 0);
    vehicles->FrontEndDeInit();
    characters->FrontEndDeInit();
}

}  // namespace
