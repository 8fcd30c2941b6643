// A director's camera builds: which behaviours each camera gets, the tuning
// read from "Cameras.ini" (and the built-in values without it), the view
// layouts, the re-targeting on a car, and the director commands that reach
// into the behaviours.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/Source/PhysicsTestEnv.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Simulation.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/View/Camera/CameraBehaviors.h"
#include "Source/View/Camera/CameraDirector.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/democameras.h"
#include "tools/formats/camerasini.h"

namespace {

// Each row holds the values a chase camera must end up with. The same row is checked with no file
// and with the demo file, so a change to the tuning has to be made in the built-in values, in the
// demo file and here. The section text only labels the failure trace.
struct ChaseTable {
    int type;
    const char* section;
    ChaseArmParams arm;  // the bird's acceleration values are the behaviour's own (1.5, 0.4, 0, 0)
    // Pitch is checked against the look-at behaviour and tension against the up-vector behaviour.
    // The field of view is checked twice, in its own behaviour and in the camera's view.
    float pitch, fov, tension;
};
// The ten inner numbers fill ChaseArmParams by position, so inserting or reordering a member there
// shifts them without a compile error. Low and high differ only in arm length, 5.1 against 6.3.
const ChaseTable kChase[] = {
    {CAM_LOW, "low", {1.5f, 5.1f, 0.5f, 0.2f, 1.5f, 0.25f, 3.0f, 2.0f, 20.0f, 12.0f}, 0.026f, 71.5f, 4.0f},
    {CAM_HIGH, "high", {1.5f, 6.3f, 0.5f, 0.2f, 1.5f, 0.25f, 3.0f, 2.0f, 20.0f, 12.0f}, 0.026f, 71.5f, 4.0f},
    {CAM_BIRD, "bird", {3.75f, 17.0f, 0.5f, 0.2f, 1.5f, 0.25f, 1.5f, 0.4f, 0.0f, 0.0f}, 1.009f, 55.0f, 4.0f},
};

// Uses EXPECT rather than ASSERT, so one run reports every field that differs. A failure names the
// field but not the camera or layout, which is why callers set a SCOPED_TRACE first. A field added
// to ChaseArmParams goes unchecked until it gets a line here.
void ExpectArm(const ChaseArmParams& want, const ChaseArmParams& got) {
    EXPECT_FLOAT_EQ(want.armHeight, got.armHeight);
    EXPECT_FLOAT_EQ(want.armLength, got.armLength);
    EXPECT_FLOAT_EQ(want.yawOutTension, got.yawOutTension);
    EXPECT_FLOAT_EQ(want.yawBackTension, got.yawBackTension);
    EXPECT_FLOAT_EQ(want.pitchOutTension, got.pitchOutTension);
    EXPECT_FLOAT_EQ(want.pitchBackTension, got.pitchBackTension);
    EXPECT_FLOAT_EQ(want.accSpring, got.accSpring);
    EXPECT_FLOAT_EQ(want.accDamper, got.accDamper);
    EXPECT_FLOAT_EQ(want.deAccSpring, got.deAccSpring);
    EXPECT_FLOAT_EQ(want.deAccDamper, got.deAccDamper);
}

// Gives each test its own temporary folder, a fresh GameRules and PathSystem in the system
// manager's slots, and room for one director. The usual course of a test is to write the ini file,
// call Build, then fetch behaviours by camera type and slot and compare their fields.
class CameraBuildTest : public PhysicsEnv {
protected:
    void SetUp() override {
        PhysicsEnv::SetUp();
        // The fixture keeps a plain pointer, used to change settings during a test, and does not
        // delete the object itself. The same goes for the path system below.
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        paths = new ("PathSystem", CLASS_LEVEL) PathSystem();
        gSystemManager->SetSlot(SLOT_PATH, paths);
        // Path entry 8 is pointed at the CARS folder inside the test's own directory. WriteIni
        // puts Cameras.ini in that same folder, so the two places must stay in step or the cameras
        // would not find the test's file.
        snprintf(paths->mPaths[8], kPathLength, "%s/CARS/", dir.path().c_str());
        // The folder has to exist before a test writes into it. A failed ASSERT in SetUp makes
        // gtest skip the test body.
        ASSERT_TRUE(dir.makeDir("CARS"));
        // With one player GetViewLayout gives 0 whatever the split setting is, so every test
        // starts in layout 0 until it changes the settings.
        rules->SetSetting(kSettingHumanPlayers, 1);
    }
    void TearDown() override {
        // The director is destroyed here, while the environment it was built in still stands. Left
        // to the fixture's destructor, it would go only after PhysicsEnv::TearDown had run.
        director.reset();
        // Nothing read from this test's folder may stay cached for the next test.
        ReleaseAllCachedIniFiles();
        PhysicsEnv::TearDown();
    }

    // The ASSERT leaves only this helper: after a failed write the test is marked as failed but
    // its body carries on.
    void WriteIni(const IniText& ini) {
        std::string error;
        ASSERT_TRUE(WriteIniText(dir / "CARS/Cameras.ini", ini, &error)) << error;
        // Must follow the write. Tests write the same path more than once, and a cached copy would
        // give the next Build the former text.
        ReleaseAllCachedIniFiles();
    }
    // The tuning is taken while the cameras are built, so the file must be in place before this
    // call. The assignment destroys the former director, and with it every controller, view and
    // behaviour a test fetched earlier; pointers must be fetched again after each Build.
    VQCameraDirector* Build() {
        director = std::make_unique<VQCameraDirector>(0);
        director->BuildCameras();
        return director.get();
    }
    template <typename T>
    T* Behavior(int type, int slot) {
        // The cast gives null both when the slot is empty and when it holds another class, so a
        // plain non-null check proves presence and type together. The director must exist, and it
        // keeps ownership of the result.
        return dynamic_cast<T*>(director->FindBehavior(type, slot));
    }
    // Views and split for a layout: 0 one view, 1 side by side, 2 one above the other.
    void SetLayout(int layout) {
        // Changes only the settings; the cameras keep their present values until a layout step
        // runs. Layout 2, for example, becomes two players with split 1, which GetViewLayout turns
        // back into 2.
        rules->SetSetting(kSettingHumanPlayers, layout == 0 ? 1 : 2);
        rules->SetSetting(kSettingSplitScreen, layout == 2 ? 1 : 0);
    }

    testsupport::TempDir dir{"qrz-cameras"};
    GameRules* rules = nullptr;
    PathSystem* paths = nullptr;
    // Null until a test calls Build or makes a director itself, so Behavior must not be used
    // before that.
    std::unique_ptr<VQCameraDirector> director;
};

TEST_F(CameraBuildTest, ViewLayoutFromViewsAndSplit) {
    // The second row is the edge case: with one view, a split setting that is still on has no
    // effect and the layout stays 0.
    struct Row {
        int views, split, layout;
    } rows[] = {{1, 0, 0}, {1, 1, 0}, {2, 0, 1}, {2, 1, 2}};
    for (const Row& r : rows) {
        rules->SetSetting(kSettingHumanPlayers, r.views);
        rules->SetSetting(kSettingSplitScreen, r.split);
        EXPECT_EQ(r.layout, GetViewLayout()) << r.views << " views, split " << r.split;
    }
}

TEST_F(CameraBuildTest, CamerasAndTheirBehaviours) {
    Build();
    // Built in the order high, bird, low, bumper, pause, matrix, jump, actor.
    const int order[] = {CAM_HIGH, CAM_BIRD, CAM_LOW, CAM_BUMPER, CAM_PAUSE, CAM_MATRIX, CAM_JUMP, CAM_ACTOR};
    // An ASSERT, because the loop below fetches controllers by index up to 7.
    ASSERT_EQ(8, director->GetCount());
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(order[i]);
        CameraController* c = director->GetController(i);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(order[i], c->type);
        // The type is stored in the controller and again in its view, and the view also points
        // back to its director. All three links are set during the build.
        EXPECT_EQ(order[i], c->view.type);
        EXPECT_EQ(director.get(), c->view.owner);
        EXPECT_EQ(1.0f, c->view.up.y);
    }
    // Building shows no camera; one becomes active only when it is pushed.
    EXPECT_EQ(0, director->GetActiveCount());
    for (const ChaseTable& t : kChase) {
        SCOPED_TRACE(t.section);
        EXPECT_NE(nullptr, (Behavior<PositionFollowCarBehavior>(t.type, kBehaviorPosition)));
        EXPECT_NE(nullptr, (Behavior<LookAtFollowCarBehavior>(t.type, kBehaviorLookAt)));
        EXPECT_NE(nullptr, (Behavior<FovFollowCarBehavior>(t.type, kBehaviorFieldOfView)));
        auto* up = Behavior<UpVectorFollowCarBehavior>(t.type, kBehaviorUpVector);
        // Stops here on null because the next line reads through the pointer. The checks above
        // only compare pointers, so they can go on after a failure.
        ASSERT_NE(nullptr, up);
        EXPECT_EQ(1.0f, up->upVector.y);
    }
    EXPECT_NE(nullptr, (Behavior<PositionMountOnCarBehavior>(CAM_BUMPER, kBehaviorPosition)));
    EXPECT_NE(nullptr, (Behavior<LookAtMountOnCarBehavior>(CAM_BUMPER, kBehaviorLookAt)));
    EXPECT_NE(nullptr, (Behavior<PositionPauseBehavior>(CAM_PAUSE, kBehaviorPosition)));
    EXPECT_NE(nullptr, (Behavior<LookAtPointBehavior>(CAM_PAUSE, kBehaviorLookAt)));
    EXPECT_NE(nullptr, (Behavior<PositionMatrixBehavior>(CAM_MATRIX, kBehaviorPosition)));
    // The matrix camera has a controller class of its own. The cast on the low camera is the
    // counter-check that the other kind of controller is told apart.
    EXPECT_NE(nullptr, dynamic_cast<MatrixCameraController*>(director->FindController(CAM_MATRIX)));
    EXPECT_EQ(nullptr, dynamic_cast<MatrixCameraController*>(director->FindController(CAM_LOW)));
    // The jump camera only looks; the actor camera clips and copies a matrix.
    EXPECT_EQ(nullptr, director->FindBehavior(CAM_JUMP, kBehaviorPosition));
    EXPECT_NE(nullptr, (Behavior<LookAtPointBehavior>(CAM_JUMP, kBehaviorLookAt)));
    EXPECT_NE(nullptr, (Behavior<ActorClipBehavior>(CAM_ACTOR, kBehaviorClip)));
    EXPECT_NE(nullptr, (Behavior<ActorTransformationBehavior>(CAM_ACTOR, kBehaviorTransformation)));
    EXPECT_EQ(nullptr, director->FindBehavior(CAM_ACTOR, kBehaviorUpVector));
    // No front-end or set-up camera in a race.
    EXPECT_EQ(nullptr, director->FindController(CAM_FRONTEND));
    EXPECT_EQ(nullptr, director->FindController(CAM_SETUP));
}

// Without "Cameras.ini", and with the demo file (which holds the shipped
// tuning), every camera takes the table's values in every layout.
TEST_F(CameraBuildTest, BuiltInTuningWithAndWithoutTheFile) {
    // The order matters: the first pass relies on the folder still being empty, and the file
    // written in the second pass stays there.
    for (bool file : {false, true}) {
        SCOPED_TRACE(file ? "demo file" : "no file");
        if (file) {
            std::string error;
            ASSERT_TRUE(WriteDemoCamerasIni(dir / "CARS", &error)) << error;
            // Drops whatever the first pass left in the ini cache, so that the second Build looks
            // at the new file.
            ReleaseAllCachedIniFiles();
        }
        Build();
        for (const ChaseTable& t : kChase) {
            SCOPED_TRACE(t.section);
            auto* position = Behavior<PositionFollowCarBehavior>(t.type, kBehaviorPosition);
            auto* look = Behavior<LookAtFollowCarBehavior>(t.type, kBehaviorLookAt);
            auto* fov = Behavior<FovFollowCarBehavior>(t.type, kBehaviorFieldOfView);
            auto* up = Behavior<UpVectorFollowCarBehavior>(t.type, kBehaviorUpVector);
            // All four are dereferenced below, so one missing behaviour ends the test instead of
            // crashing it.
            ASSERT_TRUE(position && look && fov && up);
            const CameraView& view = director->FindController(t.type)->view;
            for (int layout = 0; layout < kViewLayouts; ++layout) {
                SCOPED_TRACE(layout);
                // The layouts array holds one set of values per layout, while params, checked
                // after the loop, is the set in use.
                ExpectArm(t.arm, position->layouts[layout]);
                EXPECT_FLOAT_EQ(t.pitch, look->layoutPitch[layout]);
                EXPECT_FLOAT_EQ(t.fov, fov->layoutBase[layout]);
                // The layout's field of view is kept both in the behaviour and in the view, and
                // the two copies must agree.
                EXPECT_FLOAT_EQ(t.fov, view.layoutFieldOfView[layout]);
                EXPECT_FLOAT_EQ(t.tension, up->layoutTension[layout]);
            }
            // The set in use is already filled after Build, without a separate layout step.
            ExpectArm(t.arm, position->params);
            // Built with the lag on except for the bird; the file's master
            // switch then sets all three (the bird's update never lags).
            EXPECT_EQ(t.type == CAM_BIRD && !file ? 0 : 1, position->accelerationFlag);
            EXPECT_EQ(1, fov->enabled);
        }
        auto* mount = Behavior<PositionMountOnCarBehavior>(CAM_BUMPER, kBehaviorPosition);
        auto* mountLook = Behavior<LookAtMountOnCarBehavior>(CAM_BUMPER, kBehaviorLookAt);
        ASSERT_TRUE(mount && mountLook);
        for (int layout = 0; layout < kViewLayouts; ++layout) {
            // The bumper camera has no arm to tune: a height, a pitch and a field of view per
            // layout are all it takes here.
            EXPECT_FLOAT_EQ(0.38f, mount->layoutHeight[layout]);
            EXPECT_FLOAT_EQ(0.418f, mountLook->layoutPitch[layout]);
            EXPECT_FLOAT_EQ(90.0f, director->FindController(CAM_BUMPER)->view.layoutFieldOfView[layout]);
        }
        auto* matrix = Behavior<PositionMatrixBehavior>(CAM_MATRIX, kBehaviorPosition);
        ASSERT_NE(nullptr, matrix);
        EXPECT_FLOAT_EQ(0.1f, matrix->speed);
        // The matrix arm, 4.5 across and 7.88 along, has the same measures as the pause camera's
        // two radii checked below.
        EXPECT_FLOAT_EQ(4.5f, matrix->arm.x);
        EXPECT_FLOAT_EQ(0.0f, matrix->arm.y);
        EXPECT_FLOAT_EQ(7.88f, matrix->arm.z);
        EXPECT_FLOAT_EQ(60.0f, director->FindController(CAM_MATRIX)->view.fieldOfView);
        EXPECT_FLOAT_EQ(60.0f, director->FindController(CAM_MATRIX)->view.baseFieldOfView);
        auto* pause = Behavior<PositionPauseBehavior>(CAM_PAUSE, kBehaviorPosition);
        ASSERT_NE(nullptr, pause);
        EXPECT_EQ(4.5f, pause->radiusX);
        EXPECT_EQ(0.0f, pause->height);
        EXPECT_EQ(7.88f, pause->radiusZ);
        EXPECT_EQ(50.0f, director->FindController(CAM_PAUSE)->view.fieldOfView);
        EXPECT_FLOAT_EQ(16.0f, director->jumpThreshold);
        EXPECT_FLOAT_EQ(0.75f, director->jumpMinimumHold);
        EXPECT_FLOAT_EQ(2.75f, director->jumpMaximumHold);
        // Every jump camera set starts from the same values, so a set that the build skipped would
        // show up here.
        for (const JumpCameraSet& set : director->jumpSets) {
            EXPECT_FLOAT_EQ(0.5f, set.clockSpeed);
            EXPECT_FLOAT_EQ(45.0f, set.fieldOfView);
            EXPECT_FLOAT_EQ(3.0f, set.cameraHeight);
            EXPECT_FLOAT_EQ(5.0f, set.leadAmount);
        }
        // The jump camera's view takes the same 45 degrees as its sets, in both the current and
        // the base field of view.
        EXPECT_EQ(45.0f, director->FindController(CAM_JUMP)->view.fieldOfView);
        EXPECT_EQ(45.0f, director->FindController(CAM_JUMP)->view.baseFieldOfView);
        EXPECT_EQ(2, director->jumpMode);
        EXPECT_EQ(1, director->lookBackTarget);
    }
}

TEST_F(CameraBuildTest, MasterSwitches) {
    // The ini values are text, as they would stand in the file. JumpCamera keeps 0 and 1, and
    // anything else, such as 7 or -1, becomes 2. The other switches come down to 0 or 1:
    // AccelerationEnhancement "2" gives the flag 1.
    struct Row {
        const char* jump;
        const char* acceleration;
        const char* speed;
        const char* lookBack;
        int wantJumpMode;
        uint8_t wantFlags;
        uint8_t wantLookBack;
    } rows[] = {
        {"0", "0", "0", "0", 0, 0, 0},
        {"1", "1", "1", "1", 1, 1, 1},
        {"7", "0", "1", "1", 2, 0, 1},
        {"-1", "2", "0", "0", 2, 1, 0},
    };
    for (const Row& r : rows) {
        // The JumpCamera text differs in all four rows, so it is enough to tell which row failed.
        SCOPED_TRACE(r.jump);
        // Each row starts again from the full demo tuning, so no switch carries over from the row
        // before.
        IniText ini = DemoCamerasIni();
        SetIniKey(&ini, "master", "JumpCamera", r.jump);
        SetIniKey(&ini, "master", "AccelerationEnhancement", r.acceleration);
        SetIniKey(&ini, "master", "SpeedEnhancement", r.speed);
        SetIniKey(&ini, "master", "LookBackTarget", r.lookBack);
        WriteIni(ini);
        Build();
        EXPECT_EQ(r.wantJumpMode, director->jumpMode);
        EXPECT_EQ(r.wantLookBack, director->lookBackTarget);
        // All three chase cameras, the bird included (its lag stays off in its update).
        for (const ChaseTable& t : kChase) {
            EXPECT_EQ(r.wantFlags, (Behavior<PositionFollowCarBehavior>(t.type, kBehaviorPosition)->accelerationFlag));
            // Looking at the first character is enough because the rows use only "0" and "1" for
            // this switch. A row with a text such as "0.5" would need a column of its own.
            EXPECT_EQ(r.speed[0] != '0' ? 1 : 0, (Behavior<FovFollowCarBehavior>(t.type, kBehaviorFieldOfView)->enabled));
        }
    }
}

// Each layout's section feeds its layout; the layout step picks by the
// current views and split, and a later change of the split is picked up by
// the next step.
TEST_F(CameraBuildTest, LayoutStepsTakeTheirSectionsValues) {
    // Every value is a base plus the layout number, so ArmLength is 8, 9 and 10 for layouts 0, 1
    // and 2. A value taken from the wrong section is then off by at least one and cannot pass by
    // chance.
    IniText ini = DemoCamerasIni();
    for (int layout = 0; layout < kViewLayouts; ++layout) {
        const std::string suffix = kCameraLayoutSuffixes[layout];
        const float k = float(layout);
        for (const char* section : {"low", "high", "bird"}) {
            // std::to_string writes six decimals, enough for these numbers to come back within the
            // tolerance of EXPECT_FLOAT_EQ.
            SetIniKey(&ini, section + suffix, "ArmLength", std::to_string(8.0f + k));
            SetIniKey(&ini, section + suffix, "YawOutTension", std::to_string(0.6f + k));
            SetIniKey(&ini, section + suffix, "Pitch", std::to_string(0.03f + k));
            SetIniKey(&ini, section + suffix, "FOV", std::to_string(60.0f + k));
            SetIniKey(&ini, section + suffix, "RotationTension", std::to_string(2.0f + k));
        }
        // Set for the low camera only, with 13 as the base so that it differs from the built-in
        // 12. The bird does not take the acceleration keys from the file.
        SetIniKey(&ini, "low" + suffix, "DeAccDamper", std::to_string(13.0f + k));
        SetIniKey(&ini, "bumper" + suffix, "ArmHeight", std::to_string(0.5f + k));
        SetIniKey(&ini, "bumper" + suffix, "Pitch", std::to_string(0.25f + k));
        SetIniKey(&ini, "bumper" + suffix, "FOV", std::to_string(80.0f + k));
    }
    WriteIni(ini);
    Build();
    // Build ran in layout 0, so starting with 1 forces a real change at once. Coming back to 1 at
    // the end shows that the steps between left the stored layouts intact.
    for (int layout : {1, 0, 2, 1}) {
        SCOPED_TRACE(layout);
        SetLayout(layout);
        // One call brings all the chase cameras and the bumper to the layout that the settings now
        // describe.
        director->ApplyViewLayout();
        const float k = float(layout);
        for (const ChaseTable& t : kChase) {
            SCOPED_TRACE(t.section);
            auto* position = Behavior<PositionFollowCarBehavior>(t.type, kBehaviorPosition);
            const CameraView& view = director->FindController(t.type)->view;
            EXPECT_FLOAT_EQ(8.0f + k, position->params.armLength);
            EXPECT_FLOAT_EQ(0.6f + k, position->params.yawOutTension);
            EXPECT_FLOAT_EQ(0.03f + k, (Behavior<LookAtFollowCarBehavior>(t.type, kBehaviorLookAt)->pitch));
            EXPECT_FLOAT_EQ(2.0f + k, (Behavior<UpVectorFollowCarBehavior>(t.type, kBehaviorUpVector)->rotationTension));
            EXPECT_FLOAT_EQ(60.0f + k, view.fieldOfView);
            EXPECT_FLOAT_EQ(60.0f + k, view.baseFieldOfView);
            // The bird is left out because its field-of-view behaviour does not follow the layout
            // step; it is checked after the loop through Reset. Its view does follow, as the two
            // checks above show.
            if (t.type != CAM_BIRD) {
                auto* fov = Behavior<FovFollowCarBehavior>(t.type, kBehaviorFieldOfView);
                EXPECT_FLOAT_EQ(60.0f + k, fov->baseFov);
                EXPECT_FLOAT_EQ(60.0f + k, fov->currentFov);
            }
        }
        EXPECT_FLOAT_EQ(13.0f + k, (Behavior<PositionFollowCarBehavior>(CAM_LOW, kBehaviorPosition)->params.deAccDamper));
        EXPECT_FLOAT_EQ(0.5f + k, (Behavior<PositionMountOnCarBehavior>(CAM_BUMPER, kBehaviorPosition)->height));
        EXPECT_FLOAT_EQ(0.25f + k, (Behavior<LookAtMountOnCarBehavior>(CAM_BUMPER, kBehaviorLookAt)->pitch));
        EXPECT_FLOAT_EQ(80.0f + k, director->FindController(CAM_BUMPER)->view.fieldOfView);
    }
    // The bird's field-of-view behaviour takes its layout when the camera is shown.
    SetLayout(1);
    auto* birdFov = Behavior<FovFollowCarBehavior>(CAM_BIRD, kBehaviorFieldOfView);
    // Reset is called directly, in place of showing the camera. In layout 1 it picks up 60 + 1 =
    // 61.
    birdFov->Reset(&director->FindController(CAM_BIRD)->view);
    EXPECT_FLOAT_EQ(61.0f, birdFov->baseFov);
}

TEST_F(CameraBuildTest, KeyOnlyInTheBaseSectionServesOneViewOnly) {
    // Only the base section exists, with just two keys. Layout 0 takes 8.5 and 65 from it. Layouts
    // 1 and 2 do not fall back to the base section but to the built-in 5.1 and 71.5.
    WriteIni({{"low", {{"ArmLength", "8.5"}, {"FOV", "65"}}}});
    Build();
    // Fetched once before the loop, which is fine because no Build follows. The layout steps
    // change the values in place.
    auto* position = Behavior<PositionFollowCarBehavior>(CAM_LOW, kBehaviorPosition);
    const CameraView& view = director->FindController(CAM_LOW)->view;
    struct Row {
        int layout;
        float armLength, fov;
    } rows[] = {{0, 8.5f, 65.0f}, {1, 5.1f, 71.5f}, {2, 5.1f, 71.5f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.layout);
        SetLayout(r.layout);
        // Runs the layout step of the low camera alone.
        director->ApplyLowLayout();
        EXPECT_FLOAT_EQ(r.armLength, position->params.armLength);
        EXPECT_FLOAT_EQ(r.fov, view.fieldOfView);
        // The stored value of layout 1 stays at 5.1 whichever layout was just applied: a step
        // copies out of the table and does not write to it.
        EXPECT_FLOAT_EQ(5.1f, (Behavior<PositionFollowCarBehavior>(CAM_LOW, kBehaviorPosition)->layouts[1].armLength));
    }
    // The other cameras keep their own values.
    EXPECT_FLOAT_EQ(6.3f, (Behavior<PositionFollowCarBehavior>(CAM_HIGH, kBehaviorPosition)->layouts[0].armLength));
}

TEST_F(CameraBuildTest, BirdIgnoresTheAccelerationKeys) {
    IniText ini = DemoCamerasIni();
    // The same four keys go into the bird's and the low camera's sections. The low camera serves
    // as the control: its 91 and 94 prove that the file was read, so the bird's unchanged values
    // mean that the keys were ignored.
    for (const char* suffix : kCameraLayoutSuffixes)
        for (const char* section : {"bird", "low"}) {
            const std::string name = std::string(section) + suffix;
            SetIniKey(&ini, name, "AccSpring", "91");
            SetIniKey(&ini, name, "AccDamper", "92");
            SetIniKey(&ini, name, "DeAccSpring", "93");
            SetIniKey(&ini, name, "DeAccDamper", "94");
        }
    WriteIni(ini);
    Build();
    auto* bird = Behavior<PositionFollowCarBehavior>(CAM_BIRD, kBehaviorPosition);
    auto* low = Behavior<PositionFollowCarBehavior>(CAM_LOW, kBehaviorPosition);
    for (int layout = 0; layout < kViewLayouts; ++layout) {
        SCOPED_TRACE(layout);
        EXPECT_EQ(1.5f, bird->layouts[layout].accSpring);
        EXPECT_EQ(0.4f, bird->layouts[layout].accDamper);
        EXPECT_EQ(0.0f, bird->layouts[layout].deAccSpring);
        EXPECT_EQ(0.0f, bird->layouts[layout].deAccDamper);
        EXPECT_EQ(91.0f, low->layouts[layout].accSpring);
        EXPECT_EQ(94.0f, low->layouts[layout].deAccDamper);
    }
}

TEST_F(CameraBuildTest, ValueThatIsNotANumberKeepsTheDefault) {
    // C's own float parsing accepts "nan", "inf" and "-nan", so a successful parse is not enough
    // for a value to be used. Each of the three must leave the built-in value standing: 6.3, 71.5
    // and 0.1.
    WriteIni({{"high", {{"ArmLength", "nan"}, {"FOV", "inf"}}}, {"matrix", {{"MatrixSpeed", "-nan"}}}});
    // A data fault is reported once and then remembered. Without this call, a report made by an
    // earlier test could keep this one from appearing.
    PRINT_forgetdatafaults();
    // The capture has to be in place before Build, since that is when the message is printed.
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    Build();
    EXPECT_FLOAT_EQ(6.3f, (Behavior<PositionFollowCarBehavior>(CAM_HIGH, kBehaviorPosition)->layouts[0].armLength));
    EXPECT_FLOAT_EQ(71.5f, director->FindController(CAM_HIGH)->view.layoutFieldOfView[0]);
    EXPECT_FLOAT_EQ(0.1f, (Behavior<PositionMatrixBehavior>(CAM_MATRIX, kBehaviorPosition)->speed));
    EXPECT_TRUE(out.contains({"Cameras.ini", "[high] ArmLength \"nan\" is not a number"})) << out.takeText();
    // Forgets the faults raised here, so that later tests get their own reports.
    PRINT_forgetdatafaults();
}

// The demo's tuning file spoilt: the file is named once with what the
// cameras use instead, and that value is in the built camera.
TEST_F(CameraBuildTest, EachDamagedTuningFileIsNamedOnceWithTheValueUsed) {
    std::string error;
    ASSERT_TRUE(WriteDemoCamerasIni(dir / "CARS", &error)) << error;
    const std::string path = dir / "CARS/Cameras.ini";
    // The intact text is the starting point for all the cases: it is damaged as a whole, or parsed
    // and given one bad value.
    const std::string good = dir.read("CARS/Cameras.ini");
    ASSERT_FALSE(good.empty());
    using Check = std::function<void(const VQCameraDirector&)>;
    // Gives -1 when the behaviour is missing, so that the comparison with 6.3 fails plainly
    // instead of reading through null.
    auto highArm = [](const VQCameraDirector& d) {
        auto* p = dynamic_cast<PositionFollowCarBehavior*>(d.FindBehavior(CAM_HIGH, kBehaviorPosition));
        return p ? p->layouts[0].armLength : -1.0f;
    };
    // One spoilt file: its label, its text, the words the alert must contain, and a check on the
    // director that was built from it. The label also steers the loop below, where "missing" means
    // deleting the file instead of writing one.
    struct Case {
        std::string what, text;  // what "missing": no file
        std::vector<const char*> said;
        Check check;
    };
    std::vector<Case> cases;
    // Damage to the file as a whole makes the cameras fall back to the built-in tuning altogether.
    // The alert must then name the file as missing, or else the [master] section.
    for (testsupport::Damage damage : testsupport::kEveryDamage)
        cases.push_back({testsupport::DamageName(damage), testsupport::Damaged(good, damage, true),
                         {damage == testsupport::Damage::kMissing ? "missing" : "[master]", "built-in camera tuning"},
                         [highArm](const VQCameraDirector& d) {
                             EXPECT_FLOAT_EQ(6.3f, highArm(d));
                             EXPECT_EQ(2, d.jumpMode);
                         }});
    // Here the file is sound but for one value, and only that value is replaced. The alert must
    // quote the default taken in its place, such as 16 for a JumpThreshold of "inf". JumpCamera
    // "5" is a proper number but not an accepted mode, so it is reported too and becomes 2.
    const struct {
        const char *section, *key, *value, *said;
        Check check;
    } values[] = {
        {"high", "ArmLength", "long", "6.3 is used", [highArm](const VQCameraDirector& d) { EXPECT_FLOAT_EQ(6.3f, highArm(d)); }},
        {"jump", "JumpThreshold", "inf", "16 is used",
         [](const VQCameraDirector& d) { EXPECT_FLOAT_EQ(16.0f, d.jumpThreshold); }},
        {"master", "LookBackTarget", "front", "1 is used",
         [](const VQCameraDirector& d) { EXPECT_EQ(1, d.lookBackTarget); }},
        {"master", "JumpCamera", "5", "2 is used", [](const VQCameraDirector& d) { EXPECT_EQ(2, d.jumpMode); }},
    };
    for (const auto& v : values) {
        // Parsed afresh from the intact text each time, so each case has exactly one bad key.
        IniText ini = ParseIniText(good);
        SetIniKey(&ini, v.section, v.key, v.value);
        cases.push_back({std::string(v.section) + " " + v.key, BuildIniText(ini),
                         {"[", v.section, v.key, v.value, v.said}, v.check});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A later case does not depend on the file still being there, because the other branch
        // writes it anew.
        if (c.what == "missing") ASSERT_TRUE(testsupport::RemoveTree(path));
        else ASSERT_TRUE(dir.write("CARS/Cameras.ini", c.text));
        // Both memories must be cleared for each case: the cached file, or Build would see the
        // former text, and the reported faults, or the alert could be held back.
        ReleaseAllCachedIniFiles();
        PRINT_forgetdatafaults();
        // The three captures split the output: the alert must get exactly one message, while the
        // general channel and the warnings must stay empty.
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        Build();
        c.check(*director);
        // Neither the cache nor the list of reported faults is cleared before this second build,
        // so a repeated message would make the count below 2.
        Build();  // every race builds its cameras: said once
        // An ASSERT, because alert[0] is read right after it.
        ASSERT_EQ(1u, alert.size()) << alert.takeText();
        EXPECT_NE(std::string::npos, alert[0].find("Cameras.ini")) << alert[0];
        // Each word is searched for on its own, so the order and the wording between them are free
        // to change.
        for (const char* word : c.said) EXPECT_NE(std::string::npos, alert[0].find(word)) << alert[0];
        // gtest evaluates the streamed part only when the check fails, so front() is not called on
        // an empty capture.
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    PRINT_forgetdatafaults();
}

TEST_F(CameraBuildTest, TargetingBindsTheCarAndMountsTheBumper) {
    // The two lengths take one branch of the minimum each. For 2.2 it is 2.2 - 1 = 1.2, below 0.85
    // * 2.2 = 1.87; for 10 it is 0.85 * 10 = 8.5, below 10 - 1 = 9.
    struct Row {
        float halfLength, mountZ;
    } rows[] = {{2.2f, 1.2f}, {10.0f, 8.5f}};  // min(L - 1, 0.85 L)
    // Built once for both rows, so the second pass tests moving cameras that are already bound
    // over to another car.
    Build();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.halfLength);
        // Each row starts with a new body. Until the Target calls below, the behaviours still hold
        // the pointers of the row before, so no camera may be updated in between.
        NEWTON_resetbodies();
        NewtonBody* body = Car({0.0f, 0.6f, 0.0f}, false, 0);
        ASSERT_NE(nullptr, body);
        // Must be set before the bumper is targeted, because the mount offset is worked out from
        // the half length at that moment.
        body->halfExtents.z = r.halfLength;
        QVVehicle* car = body->GetOwnerCar();
        director->TargetHighCamera(car);
        director->TargetLowCamera(car);
        director->TargetBirdCamera(car);
        director->TargetBumperCamera(car);
        director->TargetPauseCamera(car);
        director->TargetMatrixCamera(car);
        director->TargetJumpCamera(car);
        for (const ChaseTable& t : kChase) {
            EXPECT_EQ(car, (Behavior<PositionFollowCarBehavior>(t.type, kBehaviorPosition)->car));
            EXPECT_EQ(car, (Behavior<FovFollowCarBehavior>(t.type, kBehaviorFieldOfView)->car));
            EXPECT_EQ(car, (Behavior<UpVectorFollowCarBehavior>(t.type, kBehaviorUpVector)->car));
            // The look-at behaviour stores the car's body, while the other three store the car
            // itself.
            EXPECT_EQ(body, (Behavior<LookAtFollowCarBehavior>(t.type, kBehaviorLookAt)->body));
        }
        auto* mount = Behavior<PositionMountOnCarBehavior>(CAM_BUMPER, kBehaviorPosition);
        EXPECT_EQ(body, mount->body);
        EXPECT_FLOAT_EQ(r.mountZ, mount->offset.z);
        EXPECT_EQ(0.5f, mount->offset.y);
        EXPECT_FLOAT_EQ(0.38f, mount->height);  // the layout step put the layout's height in
        EXPECT_EQ(body, (Behavior<LookAtMountOnCarBehavior>(CAM_BUMPER, kBehaviorLookAt)->body));
        EXPECT_EQ(body, (Behavior<PositionPauseBehavior>(CAM_PAUSE, kBehaviorPosition)->body));
        EXPECT_EQ(body, (Behavior<PositionMatrixBehavior>(CAM_MATRIX, kBehaviorPosition)->body));
        // These cameras hold the address of the body's position, not a copy. They therefore follow
        // the car without being targeted again, but the body must outlive the binding.
        for (int type : {CAM_PAUSE, CAM_MATRIX, CAM_JUMP})
            EXPECT_EQ(&body->position, (Behavior<LookAtPointBehavior>(type, kBehaviorLookAt)->point)) << type;
    }
    // No car: everything lets go.
    director->TargetLowCamera(nullptr);
    director->TargetJumpCamera(nullptr);
    // Targeting with null is allowed and clears the stored pointers, so nothing is left pointing
    // at a car that is gone.
    EXPECT_EQ(nullptr, (Behavior<LookAtFollowCarBehavior>(CAM_LOW, kBehaviorLookAt)->body));
    EXPECT_EQ(nullptr, (Behavior<LookAtPointBehavior>(CAM_JUMP, kBehaviorLookAt)->point));
}

TEST_F(CameraBuildTest, FrontEndAndSetupCameras) {
    // Made directly rather than through Build, which would add the race cameras.
    director = std::make_unique<VQCameraDirector>(0);
    director->BuildFrontEndCamera();
    // The front-end camera is the current one as soon as it is built; no PushCamera is needed.
    EXPECT_EQ(CAM_FRONTEND, director->GetCameraType());
    CameraView* view = director->GetCurrentView();
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(50.0f, view->fieldOfView);
    EXPECT_EQ(50.0f, view->baseFieldOfView);
    EXPECT_EQ(1.0f, view->nearPlane);
    EXPECT_EQ(10000.0f, view->farPlane);
    // It orbits the origin and looks at it.
    for (int t = 0; t < 5; ++t) director->FindController(CAM_FRONTEND)->Update();
    EXPECT_EQ(0.0f, view->target.x);
    EXPECT_EQ(0.0f, view->target.z);
    auto* orbit = Behavior<PositionPauseBehavior>(CAM_FRONTEND, kBehaviorPosition);
    ASSERT_NE(nullptr, orbit);
    float s, c;
    // The expected eye is worked out again from the orbit's own angle: cosine times 4.5 for x and
    // sine times 7.88 for z. The check therefore does not depend on how fast the orbit turns.
    MATH_sincos(orbit->angle, &s, &c);
    EXPECT_FLOAT_EQ(4.5f * c, view->eye.x);
    EXPECT_FLOAT_EQ(7.88f * s, view->eye.z);

    director->BuildSetupCamera();
    auto* turntable = Behavior<PositionSetupBehavior>(CAM_SETUP, kBehaviorPosition);
    ASSERT_NE(nullptr, turntable);
    EXPECT_EQ(4.5f, turntable->radiusX);
    EXPECT_EQ(1.0f, turntable->height);
    EXPECT_EQ(4.5f, turntable->radiusZ);
    // Set after the camera was built, which shows that the focus point is read at update time.
    director->focusPoint = {10.0f, 2.0f, -3.0f};
    CameraView& setup = director->FindController(CAM_SETUP)->view;
    turntable->Update(&setup);
    EXPECT_EQ(10.0f, setup.target.x);
    // The height is added to the focus point: 2 + 1 = 3.
    EXPECT_FLOAT_EQ(3.0f, setup.eye.y);
    // Both radii are 4.5, so the eye lies on a circle and its level distance from (10, -3) is 4.5
    // at any angle. That spares the test from knowing the turntable's angle.
    EXPECT_NEAR(4.5f, std::hypot(setup.eye.x - 10.0f, setup.eye.z + 3.0f), 1e-4f);
    EXPECT_EQ(75.0f, setup.fieldOfView);
}

// ---------------------------------------------------------------- director commands on behaviours

TEST_F(CameraBuildTest, ShakeReachesOnlyTheLowAndHighCameras) {
    Build();
    NewtonBody* body = Car({0.0f, 0.6f, 0.0f}, false, 0);
    ASSERT_NE(nullptr, body);
    QVVehicle* car = body->GetOwnerCar();
    // The car is bound straight to the three position behaviours. The bumper is not targeted,
    // since it is only shown here and not updated.
    for (int type : {CAM_LOW, CAM_HIGH, CAM_BIRD}) Behavior<PositionFollowCarBehavior>(type, kBehaviorPosition)->SetCar(car);
    const VECTOR3 d = {1.0f, 0.0f, 0.0f};
    director->ShakeChaseCamera(&d, 1.0f);  // no camera shown: nothing
    struct Row {
        int type;
        bool shakes;
    } rows[] = {{CAM_LOW, true}, {CAM_HIGH, true}, {CAM_BIRD, false}, {CAM_BUMPER, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // The shake goes to the camera being shown, so each type is pushed first and popped at the
        // end of its row.
        ASSERT_TRUE(director->PushCamera(r.type));
        director->ShakeChaseCamera(&d, 1.0f);
        for (int type : {CAM_LOW, CAM_HIGH, CAM_BIRD}) {
            auto* p = Behavior<PositionFollowCarBehavior>(type, kBehaviorPosition);
            // Only the shown camera gets the 15 frames. With the low camera shown, the high one
            // must stay at 0, and with the bird or the bumper shown all three do.
            EXPECT_EQ(r.shakes && type == r.type ? 15 : 0, p->shakeFrames) << type;
        }
        director->PopCamera();
        // No update runs in this test to count the frames down, so they are cleared by hand. The
        // bird needs no clearing because it must never have left 0.
        for (int type : {CAM_LOW, CAM_HIGH}) Behavior<PositionFollowCarBehavior>(type, kBehaviorPosition)->shakeFrames = 0;
    }
}

TEST_F(CameraBuildTest, MatrixCameraArmsOnTheGroundAndEndsAfterOneTurn) {
    Build();
    NewtonBody* body = Car({0.0f, 0.6f, 0.0f}, false, 0);
    ASSERT_NE(nullptr, body);
    director->TargetMatrixCamera(body->GetOwnerCar());
    auto* orbit = Behavior<PositionMatrixBehavior>(CAM_MATRIX, kBehaviorPosition);
    // Each of the first three rows breaks one condition: the setting is off, there are two views,
    // or the contact counter is 3 instead of 0. Only the last row meets all three and arms the
    // camera.
    struct Row {
        int setting, views, contact;
        bool arms;
    } rows[] = {{0, 1, 0, false}, {1, 2, 0, false}, {1, 1, 3, false}, {1, 1, 0, true}};
    for (const Row& r : rows) {
        rules->SetSetting(kSettingMatrixCamera, r.setting);
        rules->SetSetting(kSettingHumanPlayers, r.views);
        body->contactCounter = uint16_t(r.contact);
        // Both values are put back before each row, so a refused call can be told from one that
        // armed: a refusal must leave exactly these.
        director->matrixCountdown = -1;
        orbit->triggerValue = 0.0f;
        // The first argument ends up as the orbit's trigger value, the second as the director's
        // countdown.
        director->ArmMatrixCamera(2, 4);
        EXPECT_EQ(r.arms ? 4 : -1, director->matrixCountdown);
        EXPECT_EQ(r.arms ? 2.0f : 0.0f, orbit->triggerValue);
    }
    // One turn from -0.25 to 0.75; an eighth of a turn per update: eight updates.
    orbit->speed = 0.125f;
    // The last row above left 2 here; the turns below start from a cleared trigger value.
    orbit->triggerValue = 0.0f;
    // The second run shows that the camera can be shown again and makes a full turn each time.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(director->PushCamera(CAM_MATRIX));
        EXPECT_EQ(-0.25f, orbit->angle);
        CameraController* c = director->FindController(CAM_MATRIX);
        int updates = 0;
        // The limit of 20 ends the loop with a failed count, instead of hanging, if the camera
        // does not leave by itself.
        while (director->GetCameraType() == CAM_MATRIX && updates < 20) {
            c->Update();
            ++updates;
        }
        EXPECT_EQ(8, updates);
        // No PopCamera is called here: the camera took itself off the stack when its turn was
        // done.
        EXPECT_EQ(0, director->stackDepth);
        EXPECT_EQ(-0.25f, orbit->angle);
    }
}

TEST_F(CameraBuildTest, ActorCameraBindsTheActor) {
    Build();
    alignas(16) static char storage[16];
    Actor* actor = reinterpret_cast<Actor*>(storage);  // never read through: only stored
    director->AttachActorCamera(actor);
    // A single call must reach both behaviours of the actor camera, the one that clips and the one
    // that copies the matrix.
    EXPECT_EQ(actor, (Behavior<ActorClipBehavior>(CAM_ACTOR, kBehaviorClip)->actor));
    EXPECT_EQ(actor, (Behavior<ActorTransformationBehavior>(CAM_ACTOR, kBehaviorTransformation)->actor));
}

// The look-around flags of the director move the chase and bumper eyes.
TEST_F(CameraBuildTest, LookBackFlipsTheArmAndSnapsBackAfterwards) {
    Build();
    NewtonBody* body = Car({0.0f, 0.6f, 0.0f}, false, 0);
    ASSERT_NE(nullptr, body);
    body->active = 1;
    QVVehicle* car = body->GetOwnerCar();
    director->TargetLowCamera(car);
    director->TargetBumperCamera(car);
    ASSERT_TRUE(director->PushCamera(CAM_LOW));
    CameraController* low = director->FindController(CAM_LOW);
    // The arm length of 5.1 is the slanted distance, with the height of 1.5 as one side of the
    // triangle. The level reach is therefore sqrt(26.01 - 2.25), about 4.87.
    const float reach = std::sqrt(5.1f * 5.1f - 1.5f * 1.5f);
    director->lookBack = 1;
    for (int t = 0; t < 3; ++t) {
        // The car moves before each update, so an eye that lagged behind would miss the expected
        // place.
        body->position.z += 1.0f;
        low->Update();
        EXPECT_NEAR(body->position.z + reach, low->view.eye.z, 1e-4f) << t;  // in front, every update
    }
    director->lookBack = 0;
    // A single update must bring the eye all the way back behind the car; there is no swing round
    // from the front.
    low->Update();
    EXPECT_NEAR(body->position.z - reach, low->view.eye.z, 1e-4f);  // straight back behind
    EXPECT_NEAR(body->position.y + 1.5f, low->view.eye.y, 1e-4f);

    // The bumper: the eye at the rear, looking back twice the half length, up the car's up.
    ASSERT_TRUE(director->PushCamera(CAM_BUMPER));
    CameraController* bumper = director->FindController(CAM_BUMPER);
    director->lookBack = 1;
    bumper->Update();
    EXPECT_NEAR(body->position.z - body->halfExtents.z, bumper->view.eye.z, 1e-4f);
    // The target is measured from the eye, so starting at the rear it lies twice the half length
    // further back.
    EXPECT_NEAR(-2.0f * body->halfExtents.z, bumper->view.target.z - bumper->view.eye.z, 1e-4f);
    // Cleared before the left flag is set, so that only one look direction is on at a time.
    director->lookBack = 0;
    director->lookLeft = 1;
    bumper->Update();
    // Left is the negative x side for this car. The eye sits on that side, half the width out, and
    // the target lies twice the half width further the same way.
    EXPECT_NEAR(body->position.x - body->halfExtents.x, bumper->view.eye.x, 1e-4f);
    EXPECT_NEAR(-2.0f * body->halfExtents.x, bumper->view.target.x - bumper->view.eye.x, 1e-4f);
    director->lookLeft = 0;
}

}  // namespace
