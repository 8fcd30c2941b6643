// Vehicle geometry: parts drawn by detail percentage and pass as
// "geomdata.ini" and their names say, add-ons and the steering wheel, at most
// 77 parts; the car detail percentage by distance; and the vehicle skeleton's
// bone table, nodes and node transforms over the demo cars' skeletons.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/IniLayer.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarRenderModel.h"
#include "Source/Game_Objects/car/VehicleGeometry.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "cmn/zolt/anim/Skeleton.h"
#include "cmn/zolt/Model.h"
#include "tests/Source/TestHeap.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tests/support/TempDir.h"
#include "tools/formats/initext.h"
#include "tools/demo/democar.h"
#include "tools/formats/model.h"

namespace {

// A model of named parts (no draw list: only the switches matter here).
class PartsModel {
public:
    // Writes a one-model object, links it in memory and looks the model up by type and name. The
    // draw tests flip and read switches on this linked model, so no file on disk is involved.
    explicit PartsModel(const std::vector<std::string>& parts) {
        elfobj::ObjectWriter w;
        modelobj::ModelSpec spec;
        spec.name = "car";
        spec.parts = parts;
        modelobj::AddModel(w, w.Data(), spec);
        mImage = std::make_unique<animtest::LinkedImage>(w);
        model = mImage->Object<ZOLT::Model>("Model", "car");
    }
    // The result of FindPart is used unchecked, so the name must be one the model was built with.
    bool On(const char* part) { return model->FindPart(part)->mOn != 0; }
    ZOLT::Model* model = nullptr;

private:
    // Holds the linked image that `model` was taken from, so the pointer stays usable as long as
    // this object lives.
    std::unique_ptr<animtest::LinkedImage> mImage;
};

class VehicleGeometryTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureGameHeap(); }
    // Tests write different text under the same file name, so cached ini files are dropped before
    // the next test runs.
    void TearDown() override { ReleaseAllCachedIniFiles(); }
    // Loads geometry for the parts with this ini text.
    void Load(PartsModel& parts, const IniText& ini) {
        // A failed ASSERT leaves this helper but not the test that called it, which is a rule of
        // gtest for checks made in subroutines.
        std::string error;
        ASSERT_TRUE(WriteIniText(dir / "geomdata.ini", ini, &error)) << error;
        geometry.LoadFromFile(parts.model, (dir / "geomdata.ini").c_str());
    }
    testsupport::TempDir dir{"qrz_geometry"};
    VehicleGeometry geometry;
};

// The range is open at the bottom and closed at the top. With the body on 40 to 100 and the far
// part on 0 to 40, detail 40 draws the far part alone and 41 the body alone, so the two swap
// without a gap or an overlap.
TEST_F(VehicleGeometryTest, APartIsDrawnAboveItsLodOffAndUpToItsLodOn) {
    PartsModel parts({"GEOM_BODY", "GEOM_FAR"});
    IniText ini;
    SetIniKey(&ini, "geomdata", "geomnum", "2");
    SetIniKey(&ini, "GEOM_BODY", "lodoff", "40");
    SetIniKey(&ini, "GEOM_BODY", "lodon", "100");
    // No "lodoff" is written here, so the default of 0 applies: detail 1 draws the far part and
    // detail 0 does not.
    SetIniKey(&ini, "GEOM_FAR", "lodon", "40");
    Load(parts, ini);
    ASSERT_NE(parts.model, nullptr);
    EXPECT_EQ(geometry.mPartCount, 2);
    EXPECT_EQ(geometry.mLoaded, 1);
    const struct {
        float detail;
        bool body, far;
    } cases[] = {{41, true, false}, {100, true, false}, {40, false, true}, {100.5f, false, false}, {1, false, true},
                 {0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        EXPECT_EQ(geometry.IsPartVisible(0, kPassOpaque, c.detail, false), c.body);
        // IsPartVisible just answers, while this call writes the switches that On reads. The cases
        // share one model, so parts must be turned off as well as on: the body drawn at 100 has to
        // be off at 40, and the far part drawn at 40 off at 100.5.
        geometry.SetPassVisibility(kPassOpaque, c.detail, false);
        EXPECT_EQ(parts.On("GEOM_BODY"), c.body);
        EXPECT_EQ(parts.On("GEOM_FAR"), c.far);
    }
}

TEST_F(VehicleGeometryTest, NamesChooseThePassAddOnsWaitForTheirSkinAndTheWheelForTheMenus) {
    // The third name contains both the trans and the add marker. It is expected to get the add
    // flag alone, so the add marker wins over the trans one.
    PartsModel parts({"GEOM_BODY", "GEOM_GLASS_ALPHA_TRANS", "GEOM_LAMP_ALPHA_TRANS_ALPHA_ADD", "GEOM_ADDON_WING",
                      "GEOM_STEERINGWHEEL"});
    IniText ini;
    SetIniKey(&ini, "geomdata", "geomnum", "5");
    SetIniKey(&ini, "GEOM_STEERINGWHEEL", "lodoff", "60");
    SetIniKey(&ini, "GEOM_BODY", "damagezoneid", "3");
    SetIniKey(&ini, "GEOM_BODY", "damageversion", "2");
    Load(parts, ini);
    EXPECT_EQ(geometry.mParts[0].flags, kPassOpaque);
    EXPECT_EQ(geometry.mParts[0].damageZoneId, 3);
    // The version is stored one lower than written, 2 in the file becoming 1 here, while the zone
    // id above is kept as it stands.
    EXPECT_EQ(geometry.mParts[0].damageVersion, 1);
    EXPECT_EQ(geometry.mParts[1].flags, kPassAlphaTrans);
    EXPECT_EQ(geometry.mParts[2].flags, kPassAlphaAdd);
    // An add-on keeps its opaque flag beside the add-on flag, so once enabled it answers to both
    // passes.
    EXPECT_EQ(geometry.mParts[3].flags, kPassOpaque + kPassAddOn);
    EXPECT_EQ(geometry.mParts[3].addOn, 1);
    EXPECT_EQ(geometry.mParts[4].steeringWheel, 1);
    // Part index by pass: which are drawn at detail 80 in a race.
    const struct {
        // Detail 80 lies inside the range of all five parts, even the wheel's 60 to 100. A false
        // therefore comes from the pass, from an add-on not yet enabled or from being in a race,
        // not from the detail.
        int pass;
        bool drawn[5];
    } race[] = {{kPassOpaque, {true, false, false, false, false}},
                {kPassAlphaTrans, {false, true, false, false, false}},
                {kPassAlphaAdd, {false, false, true, false, false}},
                {kPassAddOn, {false, false, false, false, false}}};
    for (const auto& r : race)
        for (int i = 0; i < 5; ++i) EXPECT_EQ(geometry.IsPartVisible(i, r.pass, 80, false), r.drawn[i]) << r.pass << " " << i;
    // The add-on once the skin enables it; the steering wheel in the menus at
    // any detail, even below its own range.
    geometry.EnableAllAddOns();
    EXPECT_TRUE(geometry.IsPartVisible(3, kPassAddOn, 80, false));
    EXPECT_TRUE(geometry.IsPartVisible(3, kPassOpaque, 80, false));
    for (float detail : {1.0f, 30.0f, 100.0f}) {
        EXPECT_TRUE(geometry.IsPartVisible(4, kPassOpaque, detail, true)) << detail;
        // Outside the menus the wheel stays hidden even at 100, which is within its own range.
        EXPECT_FALSE(geometry.IsPartVisible(4, kPassOpaque, detail, false)) << detail;
    }
    // The menus lift the detail limit but not the pass: the wheel is an opaque part and stays out
    // of the add pass.
    EXPECT_FALSE(geometry.IsPartVisible(4, kPassAlphaAdd, 80, true));
    geometry.SetPassVisibility(kPassOpaque, 10, true);
    EXPECT_TRUE(parts.On("GEOM_STEERINGWHEEL"));
    EXPECT_TRUE(parts.On("GEOM_ADDON_WING"));
    EXPECT_FALSE(parts.On("GEOM_GLASS_ALPHA_TRANS"));
}

// The ini text is empty, so the wing counts as an add-on by its name alone, and the body must come
// through with its enabled mark still 0.
TEST_F(VehicleGeometryTest, OnlyAddOnPartsAreEnabledByTheSecondForm) {
    PartsModel parts({"GEOM_BODY", "GEOM_ADDON_WING"});
    Load(parts, {});
    geometry.EnableAddOnParts();
    EXPECT_EQ(geometry.mParts[0].addOnEnabled, 0);
    EXPECT_EQ(geometry.mParts[1].addOnEnabled, 1);
}

TEST_F(VehicleGeometryTest, WithoutTheFileEveryPartKeepsItsDefaults) {
    PartsModel parts({"GEOM_BODY", "GEOM_WHEEL"});
    // A marker value unlike the model's two parts, so that a load which wrote the count anyway
    // would show.
    geometry.mPartCount = 9;
    geometry.LoadFromFile(parts.model, (dir / "missing.ini").c_str());
    EXPECT_EQ(geometry.mPartCount, 9);  // no "geomnum": unchanged
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(geometry.mParts[i].lodOn, 100.0f);
        EXPECT_EQ(geometry.mParts[i].lodOff, 0.0f);
        EXPECT_EQ(geometry.mParts[i].flags, kPassOpaque);
        EXPECT_EQ(geometry.mParts[i].damageZoneId, -1);
        EXPECT_NE(geometry.mParts[i].node, nullptr);
        EXPECT_TRUE(geometry.IsPartVisible(i, kPassOpaque, 0.5f, false));
        EXPECT_FALSE(geometry.IsPartVisible(i, kPassOpaque, 0.0f, false));
    }
}

// With "lodoff" at 90, detail 50 switches off parts 0 to 76. Parts 77 to 79 have the same key in
// the file but must still be on, as they were when the model was linked.
TEST_F(VehicleGeometryTest, AModelWithMoreThan77PartsUsesTheFirst77AndLeavesTheRestAlone) {
    std::vector<std::string> names;
    for (int i = 0; i < 80; ++i) names.push_back("GEOM_P" + std::to_string(i));
    PartsModel parts(names);
    IniText ini;
    SetIniKey(&ini, "geomdata", "geomnum", "80");
    for (const std::string& n : names) SetIniKey(&ini, n, "lodoff", "90");
    Load(parts, ini);
    EXPECT_EQ(geometry.ModelPartCount(), kMaxGeometryParts);
    geometry.EnableAllAddOns();  // "geomnum" 80 is held to the list too
    geometry.SetPassVisibility(kPassOpaque, 50, false);
    for (int i = 0; i < 80; ++i) EXPECT_EQ(parts.On(names[size_t(i)].c_str()), i >= kMaxGeometryParts) << i;
}

TEST(CarDetailTest, DetailFallsWithDistanceWithinTheCeilingsAndTrafficGetsMore) {
    // The expected values fit a start of 100, or 65 with drivers off, less a loss for distance: at
    // 25 the loss is 50 on level 0 and 25 on level 3. The result is capped by the ceiling and held
    // to at least 1. Traffic gets 10 more, up to 100, so 1 becomes 11. The menus ignore both
    // distance and ceiling, giving 65 despite a ceiling of 20.
    const struct {
        const char* label;
        CarDetailInputs in;
        float detail;
    } cases[] = {
        {"level 0 at 25", {false, 100, 100, 0, 25, false}, 50},
        {"level 3 at 25", {false, 100, 100, 3, 25, false}, 75},
        {"drivers off", {false, 65, 100, 3, 25, false}, 40},
        {"ceiling below 100", {false, 100, 50, 3, 25, false}, 50},
        {"ceiling above the distance", {false, 100, 90, 3, 25, false}, 75},
        {"far beyond the range", {false, 100, 100, 3, 300, false}, 1},
        {"far with drivers off", {false, 65, 100, 3, 99, false}, 1},
        {"traffic close by", {false, 100, 100, 3, 5, true}, 100},
        {"traffic far off", {false, 100, 100, 3, 300, true}, 11},
        {"menus", {true, 65, 20, 3, 300, false}, 65},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(CarRenderModel::ComputeDetail(c.in), c.detail) << c.label;
    // The eye's z is taken negated.
    EXPECT_FLOAT_EQ(CarDetailDistance({3, 0, 10}, {0, 4, -10}), 5.0f);
}

// ---------------------------------------------------------------- skeleton

class VehicleSkeletonTest : public ::testing::Test {
protected:
    // The heap comes first because the tagged allocations follow it. The skeleton system is
    // initialised before it goes into its slot, from where it is the manager's to destroy.
    void SetUp() override {
        EnsureGameHeap();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        skeletons = new ("Skeleton System", CLASS_LEVEL) SkeletonSystem();
        skeletons->Init();
        skeletons->LevelInit();
        gSystemManager->SetSlot(SLOT_SKELETON, skeletons);
    }
    // The skeleton system has no delete of its own here, as DestroyAll deals with what sits in the
    // slots. The global is cleared so the next test does not find a dead manager.
    void TearDown() override {
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
    }
    // The caller must hold the returned image for as long as it uses a skeleton built from the
    // image's loader.
    std::unique_ptr<animtest::LinkedImage> Link(const std::vector<animwriter::BoneSpec>& bones) {
        elfobj::ObjectWriter w;
        animwriter::EmitSkeleton(w, "car", bones);
        return std::make_unique<animtest::LinkedImage>(w);
    }
    SkeletonSystem* skeletons = nullptr;
};

// Matching is exact: case counts and a path such as "Root.Root" is not accepted. Unknown, empty
// and null names all give -1.
TEST_F(VehicleSkeletonTest, BoneNamesAreLookedUpInTableOrder) {
    const struct {
        const char* name;
        int index;
    } cases[] = {{"DOOR_FRONT_RIGHT", 30}, {"Root", 0}, {"DAMAGE08", 44}, {"PLAYER", 40},
                 {"WHEEL_FRONT", 1},       {"Root.Root", -1}, {"door_front_right", -1}, {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(VehicleSkeleton::FindBoneIndex(c.name), c.index) << c.name;
    EXPECT_EQ(VehicleSkeleton::FindBoneIndex(nullptr), -1);
    // Two slots share one name. A lookup by that name gives 30, the first in the table, so slot 32
    // cannot be reached by name.
    EXPECT_STREQ(VehicleBoneName(32), VehicleBoneName(30));
    EXPECT_EQ(VehicleBoneName(45), nullptr);
    EXPECT_EQ(VehicleBoneName(-1), nullptr);
    // The demo car writer has its own list of names. Comparing it entry by entry keeps both tables
    // in the same order, and the size is asserted first so the indexing stays in range.
    const auto& written = democar::VehicleBoneNames();
    ASSERT_EQ(written.size(), size_t(kVehicleBones));
    for (int i = 0; i < kVehicleBones; ++i) EXPECT_EQ(written[size_t(i)], VehicleBoneName(i)) << i;
}

TEST_F(VehicleSkeletonTest, TheDemoSkeletonGetsItsBonesAndTheStandardNodesWithTheirPlaces) {
    const auto bones = democar::Bones("ts50");
    auto image = Link(bones);
    VehicleSkeleton skeleton;
    ASSERT_TRUE(skeleton.Build(&image->Loader()));
    for (int i = 0; i < kVehicleBones; ++i) {
        bool written = false;
        // Presence is worked out by name, so the slots 30 and 32 with their shared name expect the
        // same answer.
        for (const auto& b : bones) written = written || b.name == VehicleBoneName(i);
        EXPECT_EQ(skeleton.HasBone(i), written) << VehicleBoneName(i);
    }
    int standard = 0;
    for (int bone : kStandardNodeBones) {
        EXPECT_EQ(skeleton.Node(bone) != nullptr, skeleton.HasBone(bone)) << bone;
        standard += skeleton.HasBone(bone) ? 1 : 0;
    }
    // The pool count equals the standard bones present, so Build took no nodes for other bones.
    // The next check adds that this car has the full standard set.
    EXPECT_EQ(skeletons->UsedBoneNodes(), standard);
    EXPECT_EQ(standard, kStandardBoneNodes);
    EXPECT_EQ(skeleton.Node(kBoneWheelFrontLeft), nullptr);

    // At rest the driver's node sits where the writer put the bone.
    skeleton.SetRestPose();
    // This is the bone's index in the model, not in the vehicle table. It also indexes the written
    // list, and the model wants the full path where the table has the bare name.
    const int at = skeleton.Model()->BoneIndexOf(skeleton.Model()->GetBone("Root.PLAYER"));
    ASSERT_GE(at, 0);
    // The pose record of a bone (before skinning reuses the pose half), and
    // none for a bone the module lacks.
    ASSERT_NE(skeleton.GetBonePose(kBonePlayer), nullptr);
    EXPECT_FLOAT_EQ(skeleton.GetBonePose(kBonePlayer)[ZOLTAnim::kPoseTranslation + 1], bones[size_t(at)].translation[1]);
    EXPECT_EQ(skeleton.GetBonePose(kBoneDoorFrontRight + 1), nullptr);  // no rear door on the demo cars
    skeleton.ComputeMatrices();
    QUATERNION q;
    VECTOR3 p;
    ASSERT_TRUE(skeleton.GetNodeTransform(kBonePlayer, &q, &p));
    // The written translation is relative to the parent, so these checks hold because Root adds no
    // offset of its own.
    EXPECT_FLOAT_EQ(p.x, bones[size_t(at)].translation[0]);
    EXPECT_FLOAT_EQ(p.y, bones[size_t(at)].translation[1]);
    EXPECT_FLOAT_EQ(p.z, bones[size_t(at)].translation[2]);
    // Squared because a quaternion and its negative are the same rotation; a w of 1 or -1 means no
    // turn.
    EXPECT_NEAR(q.w * q.w, 1.0f, 1e-5f);
    // The trunk bone exists, as the attach below shows, but it has no node yet, and a transform
    // needs one.
    EXPECT_FALSE(skeleton.GetNodeTransform(kBoneTrunk, &q, &p));

    // Nodes by name, once per bone; release gives every node back.
    EXPECT_TRUE(skeleton.AttachNodeByName("TRUNK"));
    EXPECT_FALSE(skeleton.AttachNodeByName("TRUNK"));
    EXPECT_FALSE(skeleton.AttachNodeByName("LIGHT_COP_B"));
    // Just one node was taken by the three calls, so the two refused ones cost the pool nothing.
    EXPECT_EQ(skeletons->UsedBoneNodes(), standard + 1);
    skeleton.DetachNodeByName("TRUNK");
    EXPECT_EQ(skeletons->UsedBoneNodes(), standard);
    EXPECT_EQ(skeleton.Model()->FindBoneNode(skeleton.Model()->BoneIndexOf(skeleton.Model()->GetBone("Root.TRUNK"))),
              nullptr);
    skeleton.Release();
    EXPECT_EQ(skeletons->UsedBoneNodes(), 0);
    EXPECT_FALSE(skeleton.HasBone(kBonePlayer));
    EXPECT_EQ(skeleton.Model(), nullptr);
}

TEST_F(VehicleSkeletonTest, AnEmptyNodePoolLeavesTheSlotsWithoutNodes) {
    // Drains the pool by allocating until it returns null. The nodes are dropped on purpose, as
    // the test needs nothing but the shortage.
    while (skeletons->AllocBoneNode()) {
    }
    auto image = Link(democar::Bones("hsvcgts"));
    VehicleSkeleton skeleton;
    // Running out of nodes does not fail the build: the bones are found, and just the node slots
    // stay null.
    ASSERT_TRUE(skeleton.Build(&image->Loader()));
    EXPECT_TRUE(skeleton.HasBone(kBonePlayer));
    EXPECT_EQ(skeleton.Node(kBonePlayer), nullptr);
    QUATERNION q;
    VECTOR3 p;
    EXPECT_FALSE(skeleton.GetNodeTransform(kBonePlayer, &q, &p));
    // No expectation follows, since the point is that posing and matrices run through with null
    // node slots.
    skeleton.SetRestPose();
    skeleton.ComputeMatrices();
}

TEST_F(VehicleSkeletonTest, ASkeletonTooBigForTheBufferBuildsNothing) {
    auto bones = democar::Bones("hsvcgts");
    bones.resize(kSkeletonMaxBones + 1);
    // The added bones need a valid parent, so all but bone 0 are hung on the root. That leaves the
    // count, one above the limit, as the reason for the refusal.
    for (size_t i = 1; i < bones.size(); ++i) bones[i].parent = 0;
    auto image = Link(bones);
    VehicleSkeleton skeleton;
    EXPECT_FALSE(skeleton.Build(&image->Loader()));
    EXPECT_EQ(skeleton.Model(), nullptr);
    // A refused build must leave no half-filled state: even the root, which the data does contain,
    // is not reported.
    EXPECT_FALSE(skeleton.HasBone(kBoneRoot));
    EXPECT_EQ(skeletons->UsedBoneNodes(), 0);
    EXPECT_EQ(skeleton.GetRootPose(), nullptr);
}

}  // namespace
