// A car's light glows on the null back end over the demo car's skeleton: what
// "vehicle.ini" gives (glows, groups, bones), the bounds of the group and glow
// tables, which groups a car's state lights, blinking restarted when a group
// comes on, the glows' places on their bones, and what is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/VehicleGeometry.h"
#include "Source/Game_Objects/car/VehicleLightGlows.h"
#include "Source/World/Render/SingleDraw.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "nixa/math.h"
#include "Source/View/Camera/CameraDirector.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/TAR.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"
#include "tests/Source/CameraTestDirector.h"
#include "tests/support/LowHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tools/demo/democarini.h"
#include "tools/formats/initext.h"
#include "tools/demo/democar.h"

namespace {

using nullgraphics::Draws;
using nullgraphics::Drawn;

// The eye is the high camera's, the one an empty stack reads.
class Director : public HandBuiltDirector {
public:
    // The eye sits at the origin, so the translation in a model matrix is also the car's offset
    // from the eye. The blinking and drawing tests rely on this when they put the car at z = -10.
    Director() : HandBuiltDirector(0, {CAM_HIGH}) { FindController(CAM_HIGH)->view.eye = {0.0f, 0.0f, 0.0f}; }
};

// Draw takes this as its second argument wherever the car is not turned. The one test that views
// the car from in front passes a half turn about y instead, matching its model matrix.
const MATRIX3 kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// The demo car's glows: 0 red brake, 1 white reverse, 2 head lights.
const char kDemoCar[] = "ts50";

// Sets up a skeleton built from the demo car's bones and a set of glows that stays empty until a
// test loads it. Tests usually load an ini text, compute the skeleton's matrices, update the glow
// positions from a model matrix, then draw and look at the recorded calls. The skeleton has to
// stay alive as long as the glows, which are loaded against it.
class VehicleLightGlowsTest : public nullgraphics::Env {
protected:
    // The system manager and its two slots are filled before the skeleton is built. If the ASSERT
    // on the build fails, the test body is skipped, but TearDown still runs and clears up what was
    // made.
    void SetUp() override {
        nullgraphics::Env::SetUp();
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        skeletons = new ("Skeleton System", CLASS_LEVEL) SkeletonSystem();
        skeletons->Init();
        skeletons->LevelInit();
        gSystemManager->SetSlot(SLOT_SKELETON, skeletons);
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        // The skeleton comes from the same bone list that BonePlace searches, so expected places
        // and built bones cannot drift apart.
        elfobj::ObjectWriter w;
        animwriter::EmitSkeleton(w, kDemoCar, democar::Bones(kDemoCar));
        image = std::make_unique<animtest::LinkedImage>(w);
        ASSERT_TRUE(skeleton.Build(&image->Loader()));
        skeleton.SetRestPose();
        ReleaseAllCachedIniFiles();
        // Loading stamps the glows with the current time, so the clock starts from a known tick in
        // each test.
        SimTick = 0;
    }
    // Things go in the reverse order of their dependence: the glows were loaded against the
    // skeleton, and the skeleton was built from the image. The skeleton system and the rules sit
    // in the manager's slots, so they are left to DestroyAll instead of being deleted here.
    void TearDown() override {
        glows.Release();
        skeleton.Release();
        image.reset();
        ReleaseAllCachedIniFiles();
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        SimTick = 0;
        nullgraphics::Env::TearDown();
    }
    // Loads the glows from the ini (the demo car's when none is given).
    void Load(const IniText& ini) {
        // A failed ASSERT here leaves only this helper, not the calling test, which then goes on
        // with whatever glows it had before.
        ASSERT_TRUE(WriteIniText(scratch / "vehicle.ini", ini));
        // Tests load several texts in turn under the same path. Without dropping the cache, a
        // later load could be served the text of an earlier one.
        ReleaseAllCachedIniFiles();
        IniHandle handle((scratch / "vehicle.ini").c_str(), false);
        // The null last argument means no shared shapes, so the textures made here are the
        // fallback's.
        glows.LoadFrom(handle, &skeleton, nullptr);
    }
    void LoadDemo() { Load(DemoVehicleIni(kDemoCar)); }
    // The bone's rest place in car space.
    VECTOR3 BonePlace(const char* name) const {
        // The list names bones with their parent in front, so "LIGHT_TAIL_LEFT1" is looked up as
        // "Root.LIGHT_TAIL_LEFT1". The bone's own translation is returned with no parent added,
        // which is its place in car space only while the root rests at the origin.
        for (const animwriter::BoneSpec& b : democar::Bones(kDemoCar))
            if (b.name == std::string("Root.") + name) return {b.translation[0], b.translation[1], b.translation[2]};
        // An unknown name marks the test as failed but does not stop it; the zero vector just lets
        // the caller carry on.
        ADD_FAILURE() << name;
        return {0, 0, 0};
    }
    // Builds an ini with a glow count and one 1 by 1 glow section per glow, but no light groups.
    // Tests append the groups they need. Keys left out here, such as the flash period, take the
    // loader's defaults; a count of 0 leaves just the "lightglows" section.
    static IniText Groupless(int glowCount) {
        IniText ini = {{"lightglows", {{"glow_num", std::to_string(glowCount)}}}};
        for (int i = 0; i < glowCount; ++i)
            ini.push_back({"lightglow" + std::to_string(i), {{"glow_sizex", "1"}, {"glow_sizey", "1"}}});
        return ini;
    }

    // Both are owned through the manager's slots; these pointers are only for the tests' access
    // and dangle after DestroyAll.
    SkeletonSystem* skeletons = nullptr;
    GameRules* rules = nullptr;
    // Holds the linked data the skeleton is built from, so it must outlive the skeleton's Release.
    std::unique_ptr<animtest::LinkedImage> image;
    VehicleSkeleton skeleton;
    VehicleLightGlows glows;
    Director director;
};

TEST_F(VehicleLightGlowsTest, TheDemoCarsGlowsAndGroupsAreRead) {
    // A data fault is said only once, so one already reported by an earlier test would stay silent
    // here. Forgetting them makes the empty alert capture below mean that the demo ini has no
    // faults.
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    LoadDemo();
    EXPECT_TRUE(alert.empty()) << alert.takeText();
    ASSERT_TRUE(glows.IsLoaded());
    ASSERT_EQ(glows.GetGlowCount(), 5);
    const LightGlow* brake = glows.GetGlow(0);
    ASSERT_NE(brake, nullptr);
    EXPECT_EQ(brake->mScale, 1.0f);
    EXPECT_EQ(brake->mBlinkPeriod, 0.0f);
    EXPECT_EQ(brake->mDirectional, 1);
    EXPECT_EQ(brake->mRed, 255);
    EXPECT_EQ(brake->mGreen, 40);
    EXPECT_EQ(brake->mBlue, 30);
    // The colour is packed as alpha, red, green, blue: FF for full alpha, then 255 = FF, 40 = 28
    // and 30 = 1E.
    EXPECT_EQ(brake->mColour, 0xFFFF281Eu);
    EXPECT_EQ(brake->mIntensity, 1.0f);
    EXPECT_NE(brake->mTexture, nullptr) << "made even without the shape: the fallback";
    // A quad of the glow's size centred on it, the texture upright.
    EXPECT_FLOAT_EQ(brake->mCorners[0][0], -0.3f);
    // Corners 0 and 2 are diagonal opposites, so -0.3 to 0.3 on both axes is a quad 0.6 across at
    // a scale of 1.
    EXPECT_FLOAT_EQ(brake->mCorners[0][1], -0.3f);
    EXPECT_FLOAT_EQ(brake->mCorners[2][0], 0.3f);
    EXPECT_FLOAT_EQ(brake->mCorners[2][1], 0.3f);
    EXPECT_EQ(brake->mTexCoords[0][1], 1.0f);
    EXPECT_EQ(brake->mTexCoords[2][1], 0.0f);
    // Five glows have the indices 0 to 4, so 5 is the first past the end. Both ends must give
    // null, not a neighbour's memory.
    EXPECT_EQ(glows.GetGlow(5), nullptr);
    EXPECT_EQ(glows.GetGlow(-1), nullptr);
    // The police lights blink, each at its own pace.
    EXPECT_GT(glows.GetGlow(3)->mBlinkPeriod, 0.0f);
    EXPECT_GT(glows.GetGlow(4)->mBlinkPeriod, 0.0f);
    EXPECT_NE(glows.GetGlow(3)->mBlinkPeriod, glows.GetGlow(4)->mBlinkPeriod);

    // The glows test against depth but do not write it: solid things in front still hide them,
    // while overlapping glows add up instead of cutting each other out.
    const ZOLT::GeoPrimState& s = glows.mRenderState;
    EXPECT_EQ(s.mShading, ZOLT::S_GOURAUD);
    EXPECT_EQ(s.mAlphaBlendMode, ZOLT::ABM_ADD);
    EXPECT_EQ(s.mTransparencyMethod, ZOLT::TM_ALPHA);
    EXPECT_EQ(s.mCullEnable, 0);
    EXPECT_EQ(s.mAlphaTestEnable, 0);
    EXPECT_EQ(s.mDepthTestMethod, ZOLT::CMP_LEQUAL);
    EXPECT_EQ(s.mTextureEnable, 1);
    EXPECT_EQ(s.mZWrites, 0) << "glows never write depth";

    // One row per group. The two glow numbers are those of its first and second place: the same
    // glow twice for brake, head and reverse lights, but 3 and 4 for the cop lights, so that their
    // two sides can blink at different paces. A facing z of -1 points backwards, 1 forwards.
    struct Expected {
        int group;
        bool exists;
        float facingZ;
        uint8_t facingFlag;
        int glow, glow2;
        const char* left;
    } const expected[] = {
        {VehicleLightGlows::kBrakeLights, true, -1.0f, 1, 0, 0, "LIGHT_TAIL_LEFT1"},
        {VehicleLightGlows::kCopLights, true, 1.0f, 0, 3, 4, "LIGHT_HEAD_LEFT1"},
        {VehicleLightGlows::kHeadLights, true, 1.0f, 1, 2, 2, "LIGHT_HEAD_LEFT1"},
        {VehicleLightGlows::kReverseLights, true, -1.0f, 1, 1, 1, "LIGHT_TAIL_LEFT1"},
    };
    for (const Expected& e : expected) {
        const VehicleLightGlows::LightGroup* g = glows.GetGroup(e.group);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->exists, e.exists ? 1 : 0) << e.group;
        EXPECT_EQ(g->on, 0) << e.group;
        if (!e.exists) {
            EXPECT_EQ(g->glowCount, 0);
            continue;
        }
        EXPECT_EQ(g->facing.z, e.facingZ) << e.group;
        EXPECT_EQ(g->facingFlag, e.facingFlag) << e.group;
        ASSERT_EQ(g->glowCount, 2) << e.group;
        EXPECT_EQ(g->glowIndices[0], e.glow);
        EXPECT_EQ(g->glowIndices[1], e.glow2);
        EXPECT_EQ(g->boneIndices[0], VehicleSkeleton::FindBoneIndex(e.left));
        EXPECT_NE(skeleton.Node(g->boneIndices[0]), nullptr) << "a node hangs on the glow's bone";
    }
    // The groups are numbered 0 to 3, so 4 is the first index past the table.
    EXPECT_EQ(glows.GetGroup(4), nullptr);
    EXPECT_EQ(glows.GetGroup(-1), nullptr);
}

// A glow value of the car's file spoilt: said once on the alert channel,
// naming the file, the key and what the car does instead.
TEST_F(VehicleLightGlowsTest, EachDamagedGlowValueIsNamedOnceWithWhatTheCarDoesInstead) {
    // Each row spoils one key of an otherwise good demo ini and lists the fragments its alert must
    // hold, the glows left on the car and the places left in the brake group. With a brake
    // "glow_num" of 9 the group is cut to 7, and the places without keys take glow 0. With
    // "attach_glow1" = 40 on a car of 5 glows, that place is dropped and 1 of 2 remains.
    const struct {
        const char *section, *key, *value;
        std::vector<const char*> said;
        int glows, brakeAttached;
    } rows[] = {
        {"lightglow0", "glow_red", "300", {"[lightglow0] glow_red = 300 is outside 0..255", "255 is used"}, 5, 2},
        {"lightglow1", "glow_sizex", "wide", {"[lightglow1] glow_sizex", "not a finite number", "0 is used"}, 5, 2},
        {"lightglow1", "glow_flashfreq", "inf", {"[lightglow1] glow_flashfreq", "0 is used"}, 5, 2},
        {"lightglow0", "glow_fadeonangle", "yes", {"[lightglow0] glow_fadeonangle", "not a number", "0 is used"}, 5, 2},
        {"lightglows", "glow_num", "-3", {"[lightglows] glow_num -3 is outside", "no light glows"}, 0, 0},
        {"lightglows", "glow_num", "many", {"[lightglows] glow_num", "not a number", "0 is used"}, 0, 0},
        {"brakelights", "glow_num", "-1", {"[brakelights] glow_num -1", "no brakelights"}, 5, 0},
        {"brakelights", "glow_num", "9", {"[brakelights] glow_num 9", "the first 7 are used"}, 5, 7},
        {"brakelights", "attach_glow1", "40", {"[brakelights] attach_glow1 = 40 names no glow", "left out"}, 5, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.section) + " " + r.key + " = " + r.value);
        IniText ini = DemoVehicleIni(kDemoCar);
        SetIniKey(&ini, r.section, r.key, r.value);
        // Forgetting per row lets this row's fault be said again even if an earlier row or test
        // has already raised it.
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        // The second load stands for another car with the same file. It must end with the same
        // glows and groups but add no second alert, which is why exactly one is expected after
        // both loads.
        for (int car = 0; car < 2; ++car) {
            Load(ini);
            EXPECT_EQ(glows.GetGlowCount(), r.glows);
            EXPECT_EQ(glows.GetGroup(VehicleLightGlows::kBrakeLights)->glowCount, r.brakeAttached);
        }
        // This has to be an ASSERT, since the lines below read alert[0].
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        EXPECT_NE(alert[0].find("vehicle.ini"), std::string::npos) << alert[0];
        for (const char* word : r.said) EXPECT_NE(alert[0].find(word), std::string::npos) << alert[0];
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty capture.
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    // Leaves no remembered faults behind that would silence the same ones in a later test.
    PRINT_forgetdatafaults();
}

TEST_F(VehicleLightGlowsTest, GroupAndGlowTablesAreNeverWrittenPastTheirEnds) {
    // The glow count goes into "lightglows", the key pairs into "brakelights". Case one: 9 is cut
    // to 7, place 1 takes glow 1, places 2 to 7 default to glow 0, and keys 8 and 9 are past the
    // end. Case two: with 2 glows only indices 0 and 1 are valid, so 2, -1 and 100 are skipped and
    // the one good entry moves up to the front. A group exists by its own count, even when nothing
    // could be attached to it.
    struct Case {
        const char* what;
        int glowNum;
        std::vector<std::pair<std::string, std::string>> group;  // [brakelights]
        int expectedGlows, expectedAttached;
        bool expectedExists;
        std::vector<int> expectedIndices;
    } const cases[] = {
        {"nine attached: seven kept", 2,
         {{"glow_num", "9"}, {"attach_glow1", "1"}, {"attach_glow8", "1"}, {"attach_glow9", "1"}}, 2, 7, true,
         {1, 0, 0, 0, 0, 0, 0}},
        {"indices past the count or negative are skipped", 2,
         {{"glow_num", "4"}, {"attach_glow1", "2"}, {"attach_glow2", "-1"}, {"attach_glow3", "1"},
          {"attach_glow4", "100"}},
         2, 1, true, {1}},
        {"a car without glows attaches none", 0, {{"glow_num", "2"}}, 0, 0, true, {}},
        {"a negative glow count gives no glows", -3, {{"glow_num", "1"}}, 0, 0, true, {}},
        {"an absurd glow count gives no glows", 100000, {{"glow_num", "1"}}, 0, 0, true, {}},
        {"a negative group count: no group", 2, {{"glow_num", "-2"}}, 2, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts outside 1 to 99 start from an ini without glow sections, so 100000 does not write
        // that many. The next line then puts in the raw count being tested.
        IniText ini = Groupless(c.glowNum > 0 && c.glowNum < 100 ? c.glowNum : 0);
        SetIniKey(&ini, "lightglows", "glow_num", std::to_string(c.glowNum));
        IniTextSection group{"brakelights", {}};
        for (const auto& kv : c.group) group.keys.push_back(kv);
        ini.push_back(group);
        Load(ini);
        EXPECT_EQ(glows.GetGlowCount(), c.expectedGlows);
        const VehicleLightGlows::LightGroup* g = glows.GetGroup(VehicleLightGlows::kBrakeLights);
        EXPECT_EQ(g->glowCount, c.expectedAttached);
        EXPECT_EQ(g->exists, c.expectedExists ? 1 : 0);
        // Stops the test before the loop could read more indices than the group holds.
        ASSERT_EQ(size_t(g->glowCount), c.expectedIndices.size());
        for (size_t j = 0; j < c.expectedIndices.size(); ++j) EXPECT_EQ(g->glowIndices[j], c.expectedIndices[j]) << j;
        // Drawing the lit group touches only glows that exist.
        glows.SetGroup(VehicleLightGlows::kBrakeLights, true);
        ZOLT::Matrix4 model;
        model.SetIdentity();
        glows.UpdatePositions(model);
        glows.Draw(&director, &kIdentity);
    }
}

TEST_F(VehicleLightGlowsTest, MissingOrUnknownBonesHangTheGlowOnTheRoot) {
    IniText ini = Groupless(1);
    ini.push_back({"brakelights", {{"glow_num", "3"}, {"attach_bone1", "LIGHT_COP_B"}, {"attach_bone2", "NO_SUCH"},
                                    {"attach_bone3", "LIGHT_TAIL_RIGHT1"}}});
    Load(ini);
    const VehicleLightGlows::LightGroup* g = glows.GetGroup(VehicleLightGlows::kBrakeLights);
    ASSERT_EQ(g->glowCount, 3);
    EXPECT_EQ(g->boneIndices[0], 0) << "a bone the demo car lacks";
    EXPECT_EQ(g->boneIndices[1], 0) << "a name the table lacks";
    EXPECT_EQ(g->boneIndices[2], VehicleSkeleton::FindBoneIndex("LIGHT_TAIL_RIGHT1"));
    EXPECT_EQ(g->glowIndices[0], 0) << "attach_glow defaults to 0";
    // Glow positions are taken from the bones' computed matrices, so these must be up to date
    // before UpdatePositions.
    skeleton.ComputeMatrices();
    ZOLT::Matrix4 model;
    model.SetIdentity();
    // Elements 12 to 14 hold the translation. Glows on the root land at x = 5 exactly, while the
    // one on the tail bone lands at 5 plus the bone's own x.
    model.m[12] = 5.0f;
    glows.UpdatePositions(model);
    EXPECT_FLOAT_EQ(g->worldPositions[0].x, 5.0f);
    EXPECT_FLOAT_EQ(g->worldPositions[0].y, 0.0f);
    EXPECT_FLOAT_EQ(g->worldPositions[1].z, 0.0f);
    const VECTOR3 tail = BonePlace("LIGHT_TAIL_RIGHT1");
    EXPECT_FLOAT_EQ(g->worldPositions[2].x, tail.x + 5.0f);
    EXPECT_FLOAT_EQ(g->worldPositions[2].z, tail.z);
}

TEST_F(VehicleLightGlowsTest, ASectionWithoutACountLeavesTheGroupOffForGood) {
    IniText ini = Groupless(1);
    ini.push_back({"coplights", {{"attach_bone1", "LIGHT_TAIL_RIGHT1"}, {"attach_glow1", "0"}}});
    Load(ini);
    const VehicleLightGlows::LightGroup* g = glows.GetGroup(VehicleLightGlows::kCopLights);
    EXPECT_EQ(g->exists, 0);
    // The state reads: not in the front end, no brake, cop lights wanted, gear 1. The group's
    // switch follows the state even though the group does not exist.
    glows.UpdateGroups({false, 0.0f, true, 1});
    EXPECT_EQ(g->on, 1) << "switched, but nothing to light";
    // The matrix is static because the lambda returns its address, which must still be valid when
    // UpdatePositions reads it.
    glows.UpdatePositions(*[] {
        static ZOLT::Matrix4 m;
        m.SetIdentity();
        return &m;
    }());
    // Draws reads from the call log, so the log is cleared just before each Draw that is to be
    // counted.
    D3D8_CallLog().Clear();
    glows.Draw(&director, &kIdentity);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(VehicleLightGlowsTest, TheCarsStateSwitchesTheGroupsAndHeadlightsStayDarkInARace) {
    LoadDemo();
    // Gear 0 is reverse, and a brake factor above zero lights the brakes. The last case asks for
    // brake, cop and reverse lights at once, yet the front end puts all four groups out.
    struct Case {
        VehicleLightGlows::CarState car;
        int brake, cop, head, reverse;
    } const cases[] = {
        {{false, 0.0f, false, 2}, 0, 0, 0, 0},
        {{false, 0.7f, false, 2}, 1, 0, 0, 0},
        {{false, 0.0f, true, 1}, 0, 1, 0, 0},
        {{false, 0.0f, false, 0}, 0, 0, 0, 1},
        {{false, 1.0f, true, 0}, 1, 1, 0, 1},
        {{true, 1.0f, true, 0}, 0, 0, 0, 0},
    };
    // Headlights on beforehand: a race puts them out, as does the front end.
    for (const Case& c : cases) {
        // Switched on again for each case, because the previous UpdateGroups has put it out; a
        // dark headlight then shows that this call did it.
        glows.SetGroup(VehicleLightGlows::kHeadLights, true);
        glows.UpdateGroups(c.car);
        SCOPED_TRACE(c.car.inFrontEnd ? "front end" : "race");
        EXPECT_EQ(glows.GetGroup(VehicleLightGlows::kBrakeLights)->on, c.brake) << c.car.brakeFactor;
        EXPECT_EQ(glows.GetGroup(VehicleLightGlows::kCopLights)->on, c.cop);
        EXPECT_EQ(glows.GetGroup(VehicleLightGlows::kHeadLights)->on, c.head);
        EXPECT_EQ(glows.GetGroup(VehicleLightGlows::kReverseLights)->on, c.reverse) << c.car.gear;
    }
    EXPECT_FALSE(glows.SetGroup(4, true));
    EXPECT_FALSE(glows.SetGroup(-1, true));
}

TEST_F(VehicleLightGlowsTest, SwitchingAGroupOnRestartsItsBlinkingFromThatMoment) {
    // Two glows with the same half second period, each in a group of its own, so that restarting
    // one can be seen to leave the other alone.
    IniText ini = Groupless(2);
    SetIniKey(&ini, "lightglow0", "glow_flashfreq", "0.5");
    SetIniKey(&ini, "lightglow1", "glow_flashfreq", "0.5");
    ini.push_back({"coplights", {{"glow_num", "1"}, {"attach_bone1", "LIGHT_TAIL"}, {"attach_glow1", "0"}}});
    ini.push_back({"brakelights", {{"glow_num", "1"}, {"attach_bone1", "LIGHT_TAIL"}, {"attach_glow1", "1"}}});
    // The clock runs at 60 ticks a second, so tick 600 is the 10 seconds expected after the load.
    SimTick = 600;
    Load(ini);
    EXPECT_FLOAT_EQ(glows.GetGlow(0)->mLastToggle, 10.0f) << "start time at load";
    skeleton.ComputeMatrices();
    ZOLT::Matrix4 model;
    model.SetIdentity();
    model.m[14] = -10.0f;

    SimTick = 1000;
    ASSERT_TRUE(glows.SetGroup(VehicleLightGlows::kCopLights, true));
    EXPECT_FLOAT_EQ(glows.GetGlow(0)->mLastToggle, 1000.0f / 60.0f);
    EXPECT_FLOAT_EQ(glows.GetGlow(1)->mLastToggle, 10.0f) << "another group's glow keeps its phase";
    glows.SetGroup(VehicleLightGlows::kCopLights, true);
    EXPECT_FLOAT_EQ(glows.GetGlow(0)->mLastToggle, 1000.0f / 60.0f) << "no change, no restart";
    glows.UpdatePositions(model);
    // Shown for half a second from the moment it came on, then hidden.
    struct Step {
        int tick;
        // Half a second is 30 ticks. Switched on at 1000, the glow shows for ticks 1000 to 1029,
        // is hidden for 1030 to 1059 and shows again from 1060.
        bool drawn;
    } const steps[] = {{1000, true}, {1029, true}, {1030, false}, {1059, false}, {1060, true}};
    for (const Step& s : steps) {
        SimTick = s.tick;
        D3D8_CallLog().Clear();
        glows.Draw(&director, &kIdentity);
        EXPECT_EQ(Draws().size(), s.drawn ? 1u : 0u) << s.tick;
    }
    // Off and on again later: the phase starts at the new moment.
    glows.SetGroup(VehicleLightGlows::kCopLights, false);
    // Under the old phase the glow would show until 1089 and be hidden from 1090. Restarted at
    // 1075 it shows up to 1104, so the draw at tick 1104 can only come from the new phase.
    SimTick = 1075;
    glows.SetGroup(VehicleLightGlows::kCopLights, true);
    EXPECT_FLOAT_EQ(glows.GetGlow(0)->mLastToggle, 1075.0f / 60.0f);
    for (const Step& s : {Step{1104, true}, Step{1105, false}}) {
        SimTick = s.tick;
        D3D8_CallLog().Clear();
        glows.Draw(&director, &kIdentity);
        EXPECT_EQ(Draws().size(), s.drawn ? 1u : 0u) << s.tick;
    }
}

TEST_F(VehicleLightGlowsTest, GlowsSitOnTheirBonesInTheWorldMirroredWithTheTrack) {
    LoadDemo();
    skeleton.ComputeMatrices();
    ZOLT::Matrix4 model;
    model.SetIdentity();
    // The quarter turn about y carries the car's x axis onto the world's z axis, so a mirror
    // wrongly applied in world space would give a different place. The translation is written
    // after the rotation.
    model.SetRotation(90.0f, 0.0f, 1.0f, 0.0f);
    model.m[12] = 10.0f, model.m[13] = 1.0f, model.m[14] = -20.0f;
    const VECTOR3 left = BonePlace("LIGHT_TAIL_LEFT1");
    for (int variant : {0, 1, 2, 3}) {
        rules->SetSetting(kSettingTrackVariant, variant);
        glows.UpdatePositions(model);
        VECTOR3 local = left;
        // Variants 2 and 3 mirror the track. The bone's x is negated in car space, before the
        // model matrix is applied.
        if (variant >= 2) local.x = -local.x;
        VECTOR3 expected;
        MATH_transformpoint(&local, &model, &expected);
        const VECTOR3& got = glows.GetGroup(VehicleLightGlows::kBrakeLights)->worldPositions[0];
        // Rotation brings rounding, so a small tolerance is used in place of an exact match.
        EXPECT_NEAR(got.x, expected.x, 1e-4f) << variant;
        EXPECT_NEAR(got.y, expected.y, 1e-4f) << variant;
        EXPECT_NEAR(got.z, expected.z, 1e-4f) << variant;
        EXPECT_EQ(glows.GetGroup(VehicleLightGlows::kCopLights)->facingFlag, 0);
        EXPECT_EQ(glows.GetGroup(VehicleLightGlows::kHeadLights)->facingFlag, 1);
    }
}

TEST_F(VehicleLightGlowsTest, OnlyLitGroupsDrawEachGlowAtItsPlaceWithDepthWritesOff) {
    LoadDemo();
    skeleton.ComputeMatrices();
    ZOLT::Matrix4 model;
    model.SetIdentity();
    model.m[14] = -10.0f;  // the car ahead of the eye, its tail towards it
    glows.UpdatePositions(model);
    D3D8_CallLog().Clear();
    glows.Draw(&director, &kIdentity);
    EXPECT_TRUE(Draws().empty()) << "every group off";

    // A brake factor of 0.5 and gear 0 light two groups of two glows each, hence four draws.
    glows.UpdateGroups({false, 0.5f, false, 0});
    D3D8_CallLog().Clear();
    glows.Draw(&director, &kIdentity);
    const std::vector<Drawn> draws = Draws();
    ASSERT_EQ(draws.size(), 4u) << "two brake and two reverse lights";
    // Brake lights face backwards, towards the eye behind the car: bright
    // (a little off the line of sight, being beside the middle).
    EXPECT_GE(draws[0].colour[0] >> 24, 250u);
    // The low three bytes are the brake glow's red, green and blue, 255, 40 and 30. The fade by
    // viewing angle touches only the alpha in the top byte.
    EXPECT_EQ(draws[0].colour[0] & 0xFFFFFFu, 0xFF281Eu);
    // Depth writes go off for the glows and on again after them.
    std::vector<uint32_t> depthWrites;
    // State 14 is Direct3D's depth write switch. Each value but the last must be 0, and the last
    // must be 1, or whatever is drawn next would leave no depth.
    for (const D3D8Call& call : D3D8_CallLog().Filter("SetRenderState"))
        if (call.args[0] == 14) depthWrites.push_back(call.args[1]);
    ASSERT_GE(depthWrites.size(), 2u);
    for (size_t i = 0; i + 1 < depthWrites.size(); ++i) EXPECT_EQ(depthWrites[i], 0u) << i;
    EXPECT_EQ(depthWrites.back(), 1u);
    // The reverse group is drawn after the brakes, so its second glow is the last one, and the
    // shared draw object still holds that glow's model matrix.
    const VECTOR3& last = glows.GetGroup(VehicleLightGlows::kReverseLights)->worldPositions[1];
    const float* m = gpZOLTSingleDrawTex->GetModelMatrix().m;
    EXPECT_FLOAT_EQ(m[12], last.x);
    EXPECT_FLOAT_EQ(m[13], last.y);
    EXPECT_FLOAT_EQ(m[14], last.z);

    // Seen from in front, the lamps pointing backwards fade out entirely.
    ZOLT::Matrix4 turned;
    turned.SetIdentity();
    turned.SetRotation(180.0f, 0.0f, 1.0f, 0.0f);
    turned.m[14] = -10.0f;
    glows.UpdatePositions(turned);
    // The same half turn about y as in the model matrix above, which negates x and z. Both must
    // agree, since one places the glows and the other turns the way they face.
    const MATRIX3 round = {{-1, 0, 0, 0, 1, 0, 0, 0, -1}};
    D3D8_CallLog().Clear();
    glows.Draw(&director, &round);
    for (const Drawn& d : Draws()) EXPECT_EQ(d.colour[0] >> 24, 0u);
}

TEST_F(VehicleLightGlowsTest, LoadReadsTheFileInTheCarsFolderWithItsTexturesFromTheSharedShapes) {
    // Without the Path System the cars folder is the current one.
    ASSERT_TRUE(scratch.makeDir(kDemoCar));
    ASSERT_TRUE(WriteIniText(scratch / (std::string(kDemoCar) + "/vehicle.ini"), DemoVehicleIni(kDemoCar)));
    const Bytes shapes = democar::BuildCommonShapes();
    void* common = testsupport::LowCopy(shapes.data(), shapes.size());
    // The shape data is checked before the glows look anything up in it.
    ASSERT_TRUE(SHAPE_checkfile(common, int32_t(shapes.size())));
    glows.Load(kDemoCar, &skeleton, common);
    EXPECT_TRUE(glows.IsLoaded());
    EXPECT_EQ(glows.mCarName, kDemoCar);
    ASSERT_EQ(glows.GetGlowCount(), 5);
    ASSERT_NE(glows.GetGlow(0)->mTexture, nullptr);
    // The "glow" shape's texture, not the fallback's.
    EXPECT_NE(glows.GetGlow(0)->mTexture->GetSharedData()->shape, ZOLT::GetFallbackShape());
    // The texture uses the shape inside the shared block itself, not a copy, so the block must
    // stay allocated while the glows are loaded.
    EXPECT_EQ(glows.GetGlow(0)->mTexture->GetSharedData()->shape, SHAPE_find(common, "glow"));
    glows.Release();
    glows.Load("nosuchcar", &skeleton, common);
    EXPECT_TRUE(glows.IsLoaded()) << "no file: a car without glows";
    EXPECT_EQ(glows.GetGlowCount(), 0);
    // Comes before the block is freed, because glow textures may point into it.
    glows.Release();
    testsupport::LowFree(common);
}

TEST_F(VehicleLightGlowsTest, ReleaseFreesTheGlowsAndAcceptsAReload) {
    // Taken before the load, so that Release can be held to giving back exactly what was allocated
    // from this memory class.
    const int32_t before = MEM_totalfree(CLASS_CARS);
    LoadDemo();
    EXPECT_LT(MEM_totalfree(CLASS_CARS), before);
    glows.Release();
    EXPECT_EQ(MEM_totalfree(CLASS_CARS), before);
    EXPECT_FALSE(glows.IsLoaded());
    EXPECT_EQ(glows.GetGlowCount(), 0);
    EXPECT_EQ(glows.GetGlow(0), nullptr);
    LoadDemo();
    // No Release comes between the two loads. The count must be 5, not 10.
    LoadDemo();  // loading again lets the earlier glows go first
    EXPECT_EQ(glows.GetGlowCount(), 5);
}

}  // namespace
