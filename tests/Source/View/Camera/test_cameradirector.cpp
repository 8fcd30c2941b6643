// The camera director: its type stack, the queries about the shown camera,
// the driving-camera cycle, the pause and matrix cameras, the followed car,
// the jump camera's trigger, sets and slowed clock; and the camera system's
// directors over a level.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/Source/CameraTestDirector.h"
#include "tests/Source/PhysicsTestEnv.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/View/Camera/CameraSystem.h"
#include "tests/support/PrintCapture.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "tools/formats/aipaths.h"

namespace {

// These tests drive a camera director directly, by pushing and popping camera types, changing its
// flags and calling Update, then check the type stack, the active camera and the global clock
// state. The fixture puts the game systems a director consults into the system manager's slots,
// then creates a director for player 0. JumpCameraTest builds on it with a road, AI routes and a
// flying car, so that a single Update can start the jump camera. Much of the state is global
// (TimeScale, SimulationPaused, the director array, the jump counter), so TearDown puts it back
// before the next test.
class CameraDirectorTest : public PhysicsEnv {
protected:
    void SetUp() override {
        PhysicsEnv::SetUp();
        // The rules start with one human player and no car slot for either player, so a test that
        // needs the player's own car must fill mPlayerCarSlot itself. The systems created here go
        // into the manager's slots, and TearDown deletes just the director.
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        rules->mHumanPlayers = 1;
        rules->mPlayerCarSlot[0] = rules->mPlayerCarSlot[1] = -1;
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        manager = new ("CarManager", CLASS_CARS) CarManager();
        gSystemManager->SetSlot(SLOT_CARMANAGER, manager);
        ai = new ("AI::System", CLASS_LEVEL) AI::System();
        gSystemManager->SetSlot(SLOT_AI, ai);
        characters = new ("CharacterSystem", CLASS_LEVEL) CharacterSystem();
        gSystemManager->SetSlot(SLOT_CHARACTER, characters);
        frontEnd = new ("FrontEnd", CLASS_LEVEL) FrontEnd();
        gSystemManager->SetSlot(SLOT_FRONTEND, frontEnd);
        // The counter that picks the jump camera's set is global and moves on with the jumps. It
        // is saved here and written back in TearDown, so a jump in one test does not change which
        // set the next test starts with.
        savedCounter = gJumpSetCounter;
        director = new HandBuiltDirector(0);
    }
    void TearDown() override {
        // The director goes first, while the systems it was built over still exist; the base class
        // ends its environment last. The car table is emptied before that, so it keeps no pointers
        // to the test's vehicles.
        delete director;
        for (QVVehicle*& car : manager->mCars) car = nullptr;
        // A test may have stored its own director or a local one here, and both are gone by the
        // end of TearDown. Clearing the array keeps a later test from reaching a dead object.
        gCameraDirectors[0] = gCameraDirectors[1] = nullptr;
        gDrivingCameraChoice[0] = gDrivingCameraChoice[1] = 0;
        gJumpSetCounter = savedCounter;
        TimeScale = 1.0f;
        SimulationPaused = false;
        PhysicsEnv::TearDown();
    }
    // The types on the stack, bottom first (without the sentinel).
    std::vector<int> Stack(const VQCameraDirector* d) const {
        // Entry 0 of typeStack is the sentinel, so the pushed types lie at 1 to stackDepth. With a
        // depth of 2 the range copied is entries 1 and 2; a depth of 0 gives an empty vector.
        return std::vector<int>(d->typeStack + 1, d->typeStack + 1 + d->stackDepth);
    }
    // Exactly the top camera is active.
    void ExpectOnlyTopActive(const VQCameraDirector* d, const std::string& what) const {
        // The count and the check of the top type are both needed: the count alone would accept
        // one wrong camera left active, and the top check alone would accept a second active
        // camera below it.
        EXPECT_EQ(d->GetActiveCount(), d->stackDepth > 0 ? 1 : 0) << what;
        if (d->stackDepth > 0) EXPECT_TRUE(d->IsActive(d->FindController(d->GetCameraType()))) << what;
    }

    GameRules* rules = nullptr;
    CarManager* manager = nullptr;
    AI::System* ai = nullptr;
    CharacterSystem* characters = nullptr;
    FrontEnd* frontEnd = nullptr;
    HandBuiltDirector* director = nullptr;
    int32_t savedCounter = 0;
};

TEST_F(CameraDirectorTest, ANewDirectorHasAnEmptyStackOverTheSentinel) {
    // An empty stack answers in two ways. GetCameraType and GetEyePosition fall through to the
    // sentinel, CAM_HIGH, while GetCurrentView gives null and IsDrivingCamera says false, although
    // CAM_HIGH is a driving type. Callers that need to know whether a camera is shown must not go
    // by the type alone.
    HandBuiltDirector d(1);
    EXPECT_EQ(d.player, 1);
    EXPECT_EQ(d.stackDepth, 0);
    EXPECT_EQ(d.GetCurrentView(), nullptr);
    EXPECT_EQ(d.GetCameraType(), CAM_HIGH) << "the sentinel";
    EXPECT_EQ(d.jumpMode, 2);
    EXPECT_EQ(d.matrixCountdown, -1);
    EXPECT_FALSE(d.jumpActive || d.jumpHold || d.lookBack || d.lookLeft || d.lookRight);
    EXPECT_EQ(d.followedCar, nullptr);
    EXPECT_EQ(d.GetCapacity(), VQCameraDirector::kCapacity);
    // The queries of an empty stack read the sentinel's camera.
    d.FindController(CAM_HIGH)->view.eye = {4, 5, 6};
    VECTOR3 eye;
    d.GetEyePosition(&eye);
    EXPECT_EQ(eye.y, 5.0f);
    EXPECT_FALSE(d.IsDrivingCamera()) << "no camera is shown";
}

TEST_F(CameraDirectorTest, PushAndPopKeepOnlyTheTopCameraActive) {
    struct Step {
        int push;  // -1: pop
        std::vector<int> stack;
        int top;
    };
    // Each row holds the stack and top type expected after its step. CAM_LOW is pushed twice in a
    // row to show that duplicates are separate entries: {1, 0, 0} needs two pops to get back to
    // {1}, and after the first of them the low camera must still be active. The last pop empties
    // the stack, and the type read is then the sentinel's 1.
    const Step steps[] = {{CAM_HIGH, {1}, 1},       {CAM_PAUSE, {1, 8}, 8},  {CAM_MATRIX, {1, 8, 9}, 9},
                          {-1, {1, 8}, 8},          {-1, {1}, 1},           {CAM_LOW, {1, 0}, 0},
                          {CAM_LOW, {1, 0, 0}, 0}, {-1, {1, 0}, 0},        {-1, {1}, 1}, {-1, {}, 1}};
    // A live car particle with a streak drawn in this view: every change of
    // the camera must forget it, so no streak joins two cameras.
    CarParticle::CarParticleRecord& streak = CarParticle::Pool()[0];
    for (const Step& s : steps) {
        const std::string what = "push " + std::to_string(s.push);
        // The streak is set up again for each step, because the camera change of the step before
        // has already cleared its seen flag. Without this, later steps would pass whatever the
        // director did.
        streak.life = 5;
        streak.seen[0] = 1;
        if (s.push >= 0) EXPECT_TRUE(director->PushCamera(s.push)) << what;
        else EXPECT_EQ(director->PopCamera(), s.top) << what;
        EXPECT_EQ(Stack(director), s.stack) << what;
        EXPECT_EQ(director->GetCameraType(), s.top) << what;
        if (!s.stack.empty()) EXPECT_EQ(director->GetCurrentView()->type, s.top) << what;
        ExpectOnlyTopActive(director, what);
        EXPECT_EQ(streak.seen[0], 0) << what << ": the car particles are told of each change";
    }
    // The particle pool is shared between tests, so the live record made here must not be left
    // behind.
    CarParticle::ClearAll();
    EXPECT_EQ(director->GetCurrentView(), nullptr);
    SimulationPaused = false;  // the matrix camera stopped it while shown
}

TEST_F(CameraDirectorTest, AFullStackReplacesItsTop) {
    // Even turns push CAM_HIGH and odd ones CAM_LOW, so the tenth entry is low and the ninth,
    // typeStack[9], is high. The bird camera then takes the place of that low entry and the bumper
    // camera takes the bird's, with the depth staying at 10. One pop therefore shows the high
    // camera of entry 9, not the bird.
    for (int i = 0; i < 10; ++i) director->PushCamera(i % 2 ? CAM_LOW : CAM_HIGH);
    EXPECT_EQ(director->stackDepth, 10);
    director->PushCamera(CAM_BIRD);
    director->PushCamera(CAM_BUMPER);
    EXPECT_EQ(director->stackDepth, 10);
    EXPECT_EQ(director->GetCameraType(), CAM_BUMPER);
    EXPECT_EQ(director->typeStack[9], CAM_HIGH) << "the entries below stay";
    ExpectOnlyTopActive(director, "full");
    EXPECT_EQ(director->PopCamera(), CAM_HIGH);
    ExpectOnlyTopActive(director, "popped");
}

TEST_F(CameraDirectorTest, UnbuiltTypesAndAnEmptyStackAreRefusedWithAReport) {
    testsupport::DeviceCapture report(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    // The named types have no controller in this director, and 40 and -1 name no camera at all. A
    // refusal must leave the depth at 0 and put the type's number in the console report. The
    // capture is cleared after each type, so one report cannot satisfy the check for the next.
    for (int type : {int(CAM_REQUEST), int(CAM_REQUEST_ALT), int(CAM_SETUP), int(CAM_FRONTEND), 40, -1}) {
        EXPECT_FALSE(director->PushCamera(type)) << type;
        EXPECT_EQ(director->stackDepth, 0) << type;
        EXPECT_TRUE(report.contains({"camera", std::to_string(type)})) << report.takeText();
        report.clear();
    }
    EXPECT_EQ(director->PopCamera(), CAM_HIGH) << "the sentinel";
    EXPECT_EQ(director->stackDepth, 0);
    EXPECT_FALSE(report.empty());
    // A refused push leaves the camera shown alone.
    director->PushCamera(CAM_BIRD);
    EXPECT_FALSE(director->PushCamera(CAM_SETUP));
    EXPECT_EQ(Stack(director), std::vector<int>{CAM_BIRD});
    ExpectOnlyTopActive(director, "after a refusal");
    // A request for a camera of a reserved type changes nothing either.
    director->RequestCamera(3);
    EXPECT_EQ(director->requestActive, 0);
    EXPECT_EQ(director->GetCameraType(), CAM_BIRD);
}

TEST_F(CameraDirectorTest, CyclingGoesHighLowBumperBirdAndIsStoredInTheProfile) {
    director->PushCamera(CAM_HIGH);
    // The order does not follow the type numbers: from high (1) it goes to low (0), bumper (3),
    // bird (2) and back to high. The fifth entry shows that the cycle wraps. Cycling replaces the
    // top entry instead of pushing one, which is why the depth stays 1 throughout.
    const int order[] = {CAM_LOW, CAM_BUMPER, CAM_BIRD, CAM_HIGH, CAM_LOW};
    for (int want : order) {
        EXPECT_EQ(director->CycleDrivingCamera(), want);
        EXPECT_EQ(director->GetCameraType(), want);
        EXPECT_EQ(director->stackDepth, 1);
        EXPECT_EQ(rules->GetDriverProfile(0)->mDrivingCamera, want);
        ExpectOnlyTopActive(director, std::to_string(want));
    }
    // Refused: a jump camera running, a camera that is not a driving one,
    // an arrest scene, an empty stack.
    director->jumpActive = 1;
    EXPECT_EQ(director->CycleDrivingCamera(), -1);
    director->jumpActive = 0;
    director->PushCamera(CAM_PAUSE);
    EXPECT_EQ(director->CycleDrivingCamera(), -1);
    director->PopCamera();
    characters->mSceneActive = true;
    EXPECT_EQ(director->CycleDrivingCamera(), -1);
    characters->mSceneActive = false;
    EXPECT_EQ(director->GetCameraType(), CAM_LOW);
    // With the stack empty GetCameraType reads CAM_HIGH from the sentinel, which is a driving
    // type, yet cycling must still refuse. The profile keeps the low camera of the last successful
    // turn, so the refusals above stored nothing either.
    director->PopCamera();
    EXPECT_EQ(director->CycleDrivingCamera(), -1);
    EXPECT_EQ(director->stackDepth, 0);
    EXPECT_EQ(rules->GetDriverProfile(0)->mDrivingCamera, CAM_LOW);
}

TEST_F(CameraDirectorTest, DrivingViewTestsByTopTypeFlagsAndJumpCamera) {
    // The three answers grow stricter. A driving camera needs a driving type on top and no jump
    // camera running; a driving view also needs the look-back and look-left flags clear; the rear
    // view is refused for the bird camera as well. The high camera with lookBack set is thus still
    // a driving camera but no driving view.
    struct Case {
        int top;
        bool jump, lookBack, lookLeft;
        bool drivingCamera, drivingView, rearView;
    };
    const Case cases[] = {
        {CAM_LOW, false, false, false, true, true, true},     {CAM_HIGH, false, false, false, true, true, true},
        {CAM_BIRD, false, false, false, true, true, false},   {CAM_BUMPER, false, false, false, true, true, true},
        {CAM_JUMP, false, false, false, false, false, false}, {CAM_PAUSE, false, false, false, false, false, false},
        {CAM_MATRIX, false, false, false, false, false, false}, {CAM_LOW, true, false, false, false, false, false},
        {CAM_HIGH, false, true, false, true, false, false},   {CAM_BUMPER, false, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        // Each case pushes its own camera and pops it at the end. The flags are assigned anew from
        // the case each time, so a flag set by one row does not reach the next.
        director->PushCamera(c.top);
        director->jumpActive = c.jump;
        director->lookBack = c.lookBack;
        director->lookLeft = c.lookLeft;
        const std::string what = std::to_string(c.top) + (c.jump ? " jump" : "") + (c.lookBack ? " back" : "") +
                                 (c.lookLeft ? " left" : "");
        EXPECT_EQ(director->IsDrivingCamera(), c.drivingCamera) << what;
        EXPECT_EQ(director->InDrivingCamera(), c.drivingCamera) << what;
        EXPECT_EQ(director->IsDrivingView(), c.drivingView) << what;
        EXPECT_EQ(director->InDrivingView(), c.drivingView) << what;
        EXPECT_EQ(director->IsRearViewAllowed(), c.rearView) << what;
        director->PopCamera();
    }
    SimulationPaused = false;
}

TEST_F(CameraDirectorTest, ThePauseCameraReplacesTheMatrixCameraAndIsPushedOnce) {
    // This director lives on the test's stack while its address sits in the global array. It is
    // destroyed when the test body ends, and TearDown then clears the entry.
    HandBuiltDirector second(1);
    gCameraDirectors[0] = director;
    gCameraDirectors[1] = &second;
    director->PushCamera(CAM_LOW);
    director->PushCamera(CAM_MATRIX);
    second.PushCamera(CAM_BIRD);
    EXPECT_TRUE(SimulationPaused.load()) << "the matrix camera stops the simulation";
    // The second call must change nothing, or the stack would hold two pause cameras and one
    // release would leave the game on the pause view. For player 0, {low, matrix} becomes {low,
    // pause}: the matrix entry is replaced, not covered, so the release returns straight to the
    // low camera.
    VQCameraDirector::SetPauseCameraForAll(true);
    VQCameraDirector::SetPauseCameraForAll(true);
    EXPECT_EQ(Stack(director), (std::vector<int>{CAM_LOW, CAM_PAUSE}));
    EXPECT_EQ(Stack(&second), (std::vector<int>{CAM_BIRD, CAM_PAUSE}));
    EXPECT_FALSE(SimulationPaused.load()) << "and lets it go when it leaves";
    VQCameraDirector::SetPauseCameraForAll(false);
    VQCameraDirector::SetPauseCameraForAll(false);
    EXPECT_EQ(Stack(director), std::vector<int>{CAM_LOW});
    EXPECT_EQ(Stack(&second), std::vector<int>{CAM_BIRD});
    ExpectOnlyTopActive(director, "after the pause");
}

TEST_F(CameraDirectorTest, TheMatrixCountdownPushesTheMatrixCameraAndItsEndPopsIt) {
    director->PushCamera(CAM_HIGH);
    // The count falls by one with each Update: 3 is still above zero after two calls, and the
    // third pushes the camera. The field then returns to -1, the idle value a new director has, so
    // the camera is not pushed again by later updates.
    director->matrixCountdown = 3;
    director->Update();
    director->Update();
    EXPECT_EQ(director->GetCameraType(), CAM_HIGH);
    director->Update();
    EXPECT_EQ(director->GetCameraType(), CAM_MATRIX);
    EXPECT_EQ(director->matrixCountdown, -1);
    EXPECT_TRUE(SimulationPaused.load());
    director->EndMatrixCamera();
    EXPECT_EQ(director->GetCameraType(), CAM_HIGH);
    EXPECT_FALSE(SimulationPaused.load());
    director->EndMatrixCamera();  // not on top: nothing
    EXPECT_EQ(director->stackDepth, 1);
    director->StartMatrixCamera();
    EXPECT_EQ(director->GetCameraType(), CAM_MATRIX);
    director->EndMatrixCamera();
}

// The focus point: the followed car, else what the shown camera looks at,
// else the car manager's spare point.
TEST_F(CameraDirectorTest, TheFocusPointFollowsTheCarTheViewOrTheSparePoint) {
    // The three sources get different z values, 3, 9 and 30, so the focus point shows which one
    // was used. They are added from the lowest priority to the highest, and each must win over
    // those already there.
    manager->mSpareFocusPoint = {1, 2, 3};
    director->Update();
    EXPECT_EQ(director->focusPoint.z, 3.0f);
    director->PushCamera(CAM_LOW);
    director->GetCurrentView()->target = {7, 8, 9};
    director->Update();
    EXPECT_EQ(director->focusPoint.z, 9.0f);
    NewtonBody* body = Car({20, 1, 30}, false, 0);
    // The field is set directly, since SetTarget would also change the camera shown. The low
    // camera and its target at z = 9 stay in place, which proves that the car comes before the
    // view.
    director->followedCar = static_cast<QVVehicle*>(body->owner);
    director->Update();
    EXPECT_EQ(director->focusPoint.x, 20.0f);
    EXPECT_EQ(director->focusPoint.z, 30.0f);
}

TEST_F(CameraDirectorTest, TheTargetCarIsChosenAndTheDrivingChoiceShown) {
    QVVehicle* a = static_cast<QVVehicle*>(Car({0, 0, 0}, false, 0)->owner);
    QVVehicle* b = static_cast<QVVehicle*>(Car({5, 0, 0}, true)->owner);
    // The two cars stand in slots 3 and 4 with the slots before them empty, so the search for the
    // first car has to pass over null entries to reach the one in slot 3.
    manager->mCars[3] = a;
    manager->mCars[4] = b;
    rules->mAIRacers = 5;
    // No car given, none followed, the player has no slot: the first car.
    rules->GetDriverProfile(0)->mDrivingCamera = 2;
    director->SetTarget(nullptr);
    EXPECT_EQ(director->followedCar, a);
    EXPECT_EQ(director->GetCameraType(), CAM_BIRD);
    // The profile's choice: 1 to 3 as they are, anything else low.
    struct Case {
        int profile;
        int shown;
    };
    // Besides the camera shown, each case checks gDrivingCameraChoice, where the choice is
    // remembered. The last case, -1, leaves low there, and the playback check below relies on it:
    // the profile then says 3, but low must still be shown.
    for (const Case& c : {Case{1, CAM_HIGH}, Case{3, CAM_BUMPER}, Case{0, CAM_LOW}, Case{7, CAM_LOW}, Case{-1, CAM_LOW}}) {
        rules->GetDriverProfile(0)->mDrivingCamera = c.profile;
        director->SetTarget(b);
        EXPECT_EQ(director->followedCar, b);
        EXPECT_EQ(director->GetCameraType(), c.shown) << c.profile;
        EXPECT_EQ(gDrivingCameraChoice[0], c.shown) << c.profile;
    }
    // Played back, the choice made before stays.
    rules->mReplayPlayback = 1;
    rules->GetDriverProfile(0)->mDrivingCamera = 3;
    director->SetTarget(nullptr);
    EXPECT_EQ(director->followedCar, b) << "the car followed already";
    EXPECT_EQ(director->GetCameraType(), CAM_LOW);
    rules->mReplayPlayback = 0;
    // The player's own car comes before the first one.
    rules->mPlayerCarSlot[0] = 4;
    // The followed car is cleared so that it cannot supply the answer. The car in slot 4 can then
    // come just from the player's slot, since a search for the first car would give the one in
    // slot 3.
    director->followedCar = nullptr;
    director->SetTarget(nullptr);
    EXPECT_EQ(director->followedCar, b);
}

TEST_F(CameraDirectorTest, TheFollowedCarAtLevelResetIsThePlayersOrTheLeader) {
    QVVehicle* cars[3];
    for (int i = 0; i < 3; ++i) {
        cars[i] = static_cast<QVVehicle*>(Car({float(i), 0, 0}, true)->owner);
        manager->mCars[2 + i] = cars[i];
    }
    // The cars stand in slots 2, 3 and 4, so slot number and array index differ by two: player
    // slot 3 means cars[1]. With three entries the records cover slots 0 to 2 and leave cars[0];
    // with none the search takes the last car, cars[2]; with an empty table the result is null.
    rules->mPlayerCarSlot[0] = 3;
    director->ChooseFollowedCar(0);
    EXPECT_EQ(director->followedCar, cars[1]);
    rules->mPlayerCarSlot[0] = -1;
    rules->mTotalEntries = 3;  // slots 0..2: only the car in slot 2 has a record
    director->ChooseFollowedCar(0);
    EXPECT_EQ(director->followedCar, cars[0]) << "no race: the last car with a record";
    rules->mTotalEntries = 0;
    director->ChooseFollowedCar(0);
    EXPECT_EQ(director->followedCar, cars[2]) << "no records: the last car";
    for (QVVehicle*& car : manager->mCars) car = nullptr;
    director->ChooseFollowedCar(0);
    EXPECT_EQ(director->followedCar, nullptr);
}

// ---- The jump camera ------------------------------------------------------------------------

// The player's car flying fast and level over a flat road, the route ahead
// with a point to each side.
class JumpCameraTest : public CameraDirectorTest {
protected:
    void SetUp() override {
        CameraDirectorTest::SetUp();
        // Both faces lie at height 0 and together cover x from -200 to 400 and z from -200 to 200.
        // The car stays 6 m above the first one, whose kind of road is what the jump camera's
        // place is compared with.
        std::vector<MeshSimFace> faces = {Quad(-200, -200, 200, 200, 0.0f)};
        MeshSimFace other = Quad(200, -200, 400, 200, 0.0f);
        other.flags = 3;  // road of another kind beyond x = 200
        faces.push_back(other);
        Ring(Mesh(WriteMeshSim(faces, 50.0f)));
        body = Car({0, 6, 0}, false, 0);
        car = static_cast<QVVehicle*>(body->owner);
        manager->mCars[0] = car;
        rules->mPlayerCarSlot[0] = 0;
        rules->SetSetting(kSettingJumpCamera, 1);
        // The contact is cleared and then found again from a copy of the car's position, so the
        // body knows the road below it before the first Update. This is done by hand because no
        // physics step runs here to do it.
        VECTOR3 under = body->position;
        RoadContact::Clear(&body->roadContact);
        ASSERT_TRUE(RoadMesh::GroundHeight(&body->roadContact, &under));
        entity = car->mController->AsCar();
        // Three straight AI roads along world z, 6 m to each side: the car's
        // at x = 0, one over the road of another kind at x = 250 and one far
        // beyond the mesh at z = -900.
        AiPathsFile file;
        const VECTOR3 starts[3] = {{0, 0, -100}, {250, 0, -100}, {0, 0, -1000}};
        for (const VECTOR3& a : starts) {
            AiPath road;
            road.name = "road";
            // Each road has 31 points 10 m apart, so the first two run from world z -100 to 200
            // and the third from -1000 to -700. The file stores z with the opposite sign, hence
            // the minus.
            for (int i = 0; i <= 30; ++i) road.points.push_back({a.x, a.y, -(a.z + 10.0f * float(i)), 6, -6, 0, 20});
            file.layers[0].paths.push_back(road);
        }
        const Bytes bytes = BuildAiPaths(file);
        ASSERT_EQ(AI::PathsLoad::Loaded, ai->mRoads.LoadImage(bytes.data(), bytes.size()));
        // Right of the route's centre line.
        body->position.x = 2.0f;
        Fly();
        entity->UpdateRoute();
        ASSERT_TRUE(entity->GetSegment());
        // The three speeds differ, so a test can tell from TimeScale alone which set was used.
        // They are powers of two, which a float holds exactly, so they can be compared for
        // equality. The fields of view 40, 41 and 42 serve the same purpose.
        const float speeds[3] = {0.5f, 0.25f, 0.125f};
        for (int s = 0; s < 3; ++s) {
            director->jumpSets[s].clockSpeed = speeds[s];
            director->jumpSets[s].fieldOfView = 40.0f + float(s);
        }
        // The jump camera starts over a driving camera, so one must be on the stack; it is also
        // the camera the tests expect back afterwards. The counter is zeroed so that the first
        // jump uses set 2.
        director->PushCamera(CAM_HIGH);
        gJumpSetCounter = 0;
    }
    // Puts the car in a state that meets the trigger's conditions on the car itself: 30 m/s
    // forward, no wheel down, a contact counter of 20, no holdoff, and an identity orientation,
    // which is level. The position and the route are left alone.
    void Fly() {
        body->velocity = {0, 0, 30};
        body->contactCounter = 20;
        body->holdoff = 0;
        car->mSpeed = 30.0f;
        car->mWheelsOnGround = 0;
        body->orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    }
    // The car moved to (x, z) of the world and its route found there.
    void OnRoadAt(float x, float z) {
        body->position.x = x;
        body->position.z = z;
        // The follower is cleared first, so that UpdateRoute finds the road at the new position
        // instead of going on from the segment of the old one.
        entity->GetRouteFollower()->Clear();
        entity->UpdateRoute();
    }
    // Landing is expressed by the contact counter and the wheels alone. The speed and velocity
    // stay as they were, so Fly must be called before the next jump to bring the other two back.
    void Land() {
        body->contactCounter = 0;
        car->mWheelsOnGround = 4;
    }

    NewtonBody* body = nullptr;
    QVVehicle* car = nullptr;
    AI::Car* entity = nullptr;
};

TEST_F(JumpCameraTest, ALongFastLevelJumpStartsTheJumpCameraBesideTheRoad) {
    director->Update();
    ASSERT_EQ(director->GetCameraType(), CAM_JUMP);
    EXPECT_TRUE(director->jumpActive);
    EXPECT_TRUE(director->jumpHold);
    const CameraView* view = director->GetCurrentView();
    // The route point half a second (15 m) ahead plus the road's side on the
    // car's side of the route, z back into the world; above the car by the
    // set's height.
    AI::Car::RoutePoint ahead;
    // At 30 m/s half a second is 15 m, and the car is at z = 0, so the eye is expected at z = 15.
    // The car is 2 m from the centre line and the road reaches 6 m to each side; the sign of the
    // lateral offset picks the side, and the eye's x must come out 6 m from the centre.
    ASSERT_TRUE(entity->FindPointAhead(15.0f, &ahead));
    const VECTOR3& side = ahead.sides[entity->GetLateralOffset() > 0.0f ? 0 : 1];
    EXPECT_EQ(view->eye.x, ahead.position.x + side.x);
    EXPECT_NEAR(std::fabs(view->eye.x), 6.0f, 1e-4f);
    EXPECT_NEAR(view->eye.z, 15.0f, 1e-3f);
    EXPECT_EQ(view->eye.y, 6.0f + director->jumpSets[1].cameraHeight);
    EXPECT_EQ(view->baseFieldOfView, 41.0f) << "the first jump of a run uses set 2";
    EXPECT_EQ(TimeScale.load(), 0.25f);
    EXPECT_FALSE(director->IsDrivingCamera());
    EXPECT_EQ(director->CycleDrivingCamera(), -1);
}

TEST_F(JumpCameraTest, EachConditionOfTheTriggerHolds) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // Each row breaks one condition and leaves the others met, so a failure points to that
    // condition. Going backwards, for example, turns the velocity but keeps mSpeed at 30, so the
    // speed test still passes. The tilted matrix has 0.7 as the vertical part of its up axis, just
    // below the cosine of 45 degrees, about 0.707.
    const Case cases[] = {
        {"two views", [this] { rules->mHumanPlayers = 2; }},
        {"switched off", [this] { rules->SetSetting(kSettingJumpCamera, 0); }},
        {"jump mode 0", [this] { director->jumpMode = 0; }},
        {"not long enough", [this] { body->contactCounter = 16; }},
        {"being put back", [this] { body->holdoff = 3; }},
        {"too slow", [this] { car->mSpeed = 22.3f; }},
        {"a wheel down", [this] { car->mWheelsOnGround = 1; }},
        {"going backwards", [this] { body->velocity = {0, 0, -1}; }},
        {"tilted past 45 degrees",
         [this] { body->orientation = MATRIX3{{1, 0, 0, 0, 0.7f, 0.714f, 0, -0.714f, 0.7f}}; }},
        {"no route ahead", [this] { entity->GetRouteFollower()->Clear(); }},
        {"other road under the eye", [this] { OnRoadAt(250, 0); }},
        {"no road under the eye", [this] { OnRoadAt(0, -900); }},
        {"not a driving camera", [this] { director->PushCamera(CAM_PAUSE); }},
        {"held from the last jump", [this] { director->jumpHold = 1; }},
        {"no controlling entity", [this] { car->mController = nullptr; }},
    };
    // One of the cases sets the car's controller to null, so the pointer is kept here to be put
    // back after each case.
    AI::Entity* controller = AI::EntityOf(car->mController);
    for (const Case& c : cases) {
        c.spoil();
        director->Update();
        EXPECT_FALSE(director->jumpActive) << c.what;
        EXPECT_NE(director->GetCameraType(), CAM_JUMP) << c.what;
        EXPECT_EQ(TimeScale.load(), 1.0f) << c.what;
        // Put right again.
        rules->mHumanPlayers = 1;
        rules->SetSetting(kSettingJumpCamera, 1);
        director->jumpMode = 2;
        director->jumpHold = 0;
        car->mController = controller;
        OnRoadAt(2, 0);
        while (director->stackDepth > 1) director->PopCamera();
        Fly();
    }
    // A car that is being put back on the road may go backwards.
    body->velocity = {0, 0, -1};
    entity->mResetPending = true;
    director->Update();
    EXPECT_TRUE(director->jumpActive);
}

TEST_F(JumpCameraTest, TheCameraHoldsThenEndsOnLandingAndGivesTheClockBack) {
    // A scale other than 1 is set before the jump, to show that the end of the camera restores the
    // value it found and does not simply write 1.
    TimeScale = 0.9f;
    director->Update();
    ASSERT_TRUE(director->jumpActive);
    // The timer counts unscaled seconds, so each Update adds 1/60 divided by the scale: at 0.25
    // that is 1/15 s, and a hold of one second would take 15 updates. The Update that started the
    // camera adds nothing, hence minimumTicks - 1 updates give exactly that many steps on the
    // timer.
    const float speed = TimeScale.load();
    // Before the minimum hold a landing does not end it: ticks of unscaled time.
    const int minimumTicks = int(director->jumpMinimumHold * 60.0f * speed);
    Land();
    for (int i = 0; i < minimumTicks - 1; ++i) director->Update();
    EXPECT_TRUE(director->jumpActive);
    EXPECT_NEAR(director->jumpTimer, float(minimumTicks - 1) / 60.0f / speed, 1e-4f);
    // The timer stands while the simulation is suspended.
    SimulationPaused = true;
    const float held = director->jumpTimer;
    director->Update();
    EXPECT_EQ(director->jumpTimer, held);
    SimulationPaused = false;
    // One more update would bring the timer to the truncated tick count, which may still lie a
    // fraction below the minimum hold. The two extra ones cover that rounding.
    for (int i = 0; i < 3; ++i) director->Update();
    EXPECT_FALSE(director->jumpActive);
    EXPECT_FALSE(director->jumpHold) << "landed";
    EXPECT_EQ(director->GetCameraType(), CAM_HIGH);
    EXPECT_EQ(TimeScale.load(), 0.9f);
}

TEST_F(JumpCameraTest, InTheAirTheCameraEndsAtTheMaximumHoldAndWaitsForALanding) {
    director->Update();
    ASSERT_TRUE(director->jumpActive);
    // A pause camera pushed over it: at the maximum hold the clock comes
    // back, and the jump camera goes once it is on top again.
    director->PushCamera(CAM_PAUSE);
    // The pause camera is pushed without suspending the simulation, so the timer goes on under it.
    // Two updates before the limit the clock must still be slow; four more pass the limit
    // whichever way the truncation fell.
    const int maximumTicks = int(director->jumpMaximumHold * 60.0f * TimeScale.load());
    for (int i = 0; i < maximumTicks - 2; ++i) director->Update();
    EXPECT_EQ(TimeScale.load(), 0.25f) << "still slowed";
    for (int i = 0; i < 4; ++i) director->Update();
    EXPECT_EQ(TimeScale.load(), 1.0f);
    EXPECT_EQ(director->GetCameraType(), CAM_PAUSE);
    director->PopCamera();
    director->Update();
    EXPECT_FALSE(director->jumpActive);
    EXPECT_EQ(director->GetCameraType(), CAM_HIGH);
    EXPECT_TRUE(director->jumpHold) << "still in the air: no new jump camera yet";
    // The car still meets the conditions of the trigger here, so jumpHold is what keeps this
    // Update from starting a second camera in the same flight.
    director->Update();
    EXPECT_FALSE(director->jumpActive);
    Land();
    director->Update();
    EXPECT_FALSE(director->jumpHold);
}

TEST_F(JumpCameraTest, SuccessiveJumpsUseSetsTwoThreeOneTwo) {
    // The speeds name the sets: 0.25 is set 2, 0.125 set 3 and 0.5 set 1. Starting from a counter
    // of 0, the fourth jump shows the turn coming round to set 2 again.
    const float want[] = {0.25f, 0.125f, 0.5f, 0.25f};
    for (float speed : want) {
        director->Update();
        ASSERT_TRUE(director->jumpActive);
        EXPECT_EQ(TimeScale.load(), speed);
        EXPECT_EQ(director->chosenJumpSet.clockSpeed, speed);
        // Down again after the minimum hold: the camera ends and the hold clears.
        Land();
        // The limit of 400 updates keeps the test from hanging if the camera never ends; the
        // assertion after the loop then reports it. The further Update lets the hold clear while
        // the car is still down, and Fly then prepares the next jump.
        for (int i = 0; i < 400 && director->jumpActive; ++i) director->Update();
        ASSERT_FALSE(director->jumpActive);
        director->Update();
        EXPECT_FALSE(director->jumpHold);
        Fly();
    }
    // Jump mode 1: always set 1.
    director->jumpMode = 1;
    // After the four jumps above the turn would be at set 3, with a speed of 0.125. Getting 0.5
    // twice shows that mode 1 ignores the turn.
    for (int i = 0; i < 2; ++i) {
        director->Update();
        EXPECT_EQ(TimeScale.load(), 0.5f);
        Land();
        for (int k = 0; k < 400 && director->jumpActive; ++k) director->Update();
        director->Update();
        Fly();
    }
}

TEST_F(JumpCameraTest, ASetWithoutAPositiveClockSpeedDoesNotStopTheGame) {
    // A speed of zero or less would stop the game clock, and the jump timer divides by the scale.
    // Such a set therefore runs at normal speed. The car never lands here, so the camera ends at
    // its maximum hold; at 1/60 s per update, the 1000 updates allow for more than 16 seconds.
    for (JumpCameraSet& s : director->jumpSets) s.clockSpeed = -2.0f;
    director->Update();
    ASSERT_TRUE(director->jumpActive);
    EXPECT_EQ(TimeScale.load(), 1.0f);
    for (int i = 0; i < 1000 && director->jumpActive; ++i) director->Update();
    EXPECT_FALSE(director->jumpActive) << "the timer still runs out";
}

TEST_F(JumpCameraTest, DuringTheJumpTheClockGivesSixtyTicksPerSecondOfGameTime) {
    GameClockSeconds = 12.0f;
    director->Update();
    ASSERT_EQ(TimeScale.load(), 0.25f);
    // The clock starts at 12 seconds, so ticks are compared as a difference from this reading.
    // Each timer step adds a quarter of 1/120 s: 240 steps give 0.5 s, which at 60 ticks per
    // second is 30.
    const int first = GameClockTicks();
    // Two real seconds of the 120 Hz timer at a quarter speed: half a second
    // of game time.
    for (int i = 0; i < 240; ++i) AdvanceGameClock();
    EXPECT_EQ(GameClockTicks() - first, 30);
    for (int i = 0; i < 240; ++i) AdvanceGameClock();
    EXPECT_EQ(GameClockTicks() - first, 60);
    GameClockSeconds = 0.0f;
}

// ---- The camera system ----------------------------------------------------------------------

TEST_F(CameraDirectorTest, TheSystemMakesADirectorPerViewAndShowsEachPlayersCamera) {
    CameraSystem* system = new ("CameraSystem", CLASS_LEVEL) CameraSystem();
    gSystemManager->SetSlot(SLOT_CAMERAS, system);
    QVVehicle* cars[2];
    for (int p = 0; p < 2; ++p) {
        cars[p] = static_cast<QVVehicle*>(Car({float(10 * p), 0, 0}, false, p)->owner);
        manager->mCars[p] = cars[p];
        rules->mPlayerCarSlot[p] = p;
    }
    // The number of players must be set before LevelInit, which makes one director per view. The
    // second player's remembered choice is put to low and the profile to 3, so the bumper camera
    // after the reset can have come just from the profile.
    rules->mHumanPlayers = 2;
    gDrivingCameraChoice[1] = 0;
    rules->GetDriverProfile(1)->mDrivingCamera = 3;
    system->LevelInit();
    for (int p = 0; p < 2; ++p) {
        ASSERT_NE(gCameraDirectors[p], nullptr) << p;
        EXPECT_EQ(gCameraDirectors[p]->player, p);
        EXPECT_EQ(gCameraDirectors[p]->GetCurrentView(), nullptr) << "empty until the level reset";
        for (int type : {CAM_LOW, CAM_HIGH, CAM_BIRD, CAM_BUMPER, CAM_JUMP, CAM_ACTOR, CAM_PAUSE, CAM_MATRIX})
            EXPECT_NE(gCameraDirectors[p]->FindController(type), nullptr) << type;
    }
    // The first director is put out of its starting state, with the jump camera off and a pause
    // camera on the stack. After LevelReset its stack must hold the low camera alone, which shows
    // that the reset empties the stack instead of pushing on top of what is there.
    gCameraDirectors[0]->jumpMode = 0;
    gCameraDirectors[0]->PushCamera(CAM_PAUSE);
    system->LevelReset();
    EXPECT_EQ(gCameraDirectors[0]->followedCar, cars[0]);
    EXPECT_EQ(gCameraDirectors[1]->followedCar, cars[1]);
    EXPECT_EQ(Stack(gCameraDirectors[0]), std::vector<int>{CAM_LOW});
    EXPECT_EQ(Stack(gCameraDirectors[1]), std::vector<int>{CAM_BUMPER});
    EXPECT_EQ(gCameraDirectors[0]->jumpMode, 2) << "each reset puts the jump camera back";
    ExpectOnlyTopActive(gCameraDirectors[0], "reset");
    system->LevelDeInit();
    EXPECT_EQ(gCameraDirectors[0], nullptr);
    EXPECT_EQ(gCameraDirectors[1], nullptr);
    // The menus: director 0 with the front-end orbit shown.
    system->FrontEndInit();
    ASSERT_NE(gCameraDirectors[0], nullptr);
    // The menu director is ready as soon as FrontEndInit returns, unlike the level's directors,
    // whose stacks stay empty until LevelReset. It also has a controller for CAM_FRONTEND, a type
    // the hand-built director refuses.
    EXPECT_EQ(gCameraDirectors[0]->GetCameraType(), CAM_FRONTEND);
    system->FrontEndDeInit();
    EXPECT_EQ(gCameraDirectors[0], nullptr);
}

}  // namespace

namespace {

// The developer overlay's text: the cameras' types, then in turn (a second
// each) the behaviours' own texts or what is missing, and the eye and target.
TEST_F(CameraDirectorTest, TheDebugTextNamesTheCamerasAndTurnsThroughTheBehaviours) {
    director->PushCamera(CAM_LOW);
    const std::string first = director->GetDebugText();
    EXPECT_EQ(first, "No PFC behavior for this camera");
    // The text turns by the number of calls, 60 to each. The call above and these 59 use up the
    // first turn, so the next call, the 61st, gives the second text. The same pattern leads to the
    // third text at call 121 and the fourth at 181.
    for (int i = 0; i < 59; ++i) director->GetDebugText();
    // The result is wrapped in a std::string so that the characters are compared; two plain char
    // pointers would be compared by address.
    EXPECT_EQ(std::string(director->GetDebugText()), "No FOVFPC behavior for this camera");
    for (int i = 0; i < 59; ++i) director->GetDebugText();
    EXPECT_EQ(std::string(director->GetDebugText()), "No LAFC behavior for this camera");
    for (int i = 0; i < 59; ++i) director->GetDebugText();
    director->GetCurrentView()->eye = {1, 2, 3};
    director->GetCurrentView()->target = {4, 5, 6};
    EXPECT_EQ(std::string(director->GetDebugText()),
              "VW: 4.0,5.0,6.0\nCW: 1.0,2.0,3.0\nControllers = 7( 0 1 2 3 4 8 9 )");
    // The list of controllers shows that pushing reorders them: 0 and 3 have changed places, with
    // the shown camera now in front. A controller's position is therefore not stable, and it
    // should be looked up by type with FindController.
    director->PushCamera(CAM_BUMPER);
    EXPECT_EQ(std::string(director->GetDebugText()), "N/A for Bumper Cam ...yet\nControllers = 7( 3 1 2 0 4 8 9 )");
    director->PushCamera(CAM_PAUSE);
    const std::string pause = director->GetDebugText();
    // rfind with a start position of 0 can match just at the beginning, so this tests the prefix
    // and leaves the order of the types after it open. The length check holds the text to 99
    // characters.
    EXPECT_EQ(pause.rfind("N/A for Pause Cam\nControllers = 7( ", 0), 0u) << pause;
    EXPECT_LE(pause.size(), 99u);
}

// An arrest scene shows the letterbox and the actor camera, with or
// without an actor named "camera".
TEST_F(CameraDirectorTest, AnArrestSceneWithoutACameraActorStillShowsTheActorCamera) {
    // The list names the types to build. It is needed because the default set, whose seven types
    // appear in the debug text as 0 1 2 3 4 8 9, has no actor camera, and a push of a type without
    // a controller is refused.
    HandBuiltDirector d(0, {CAM_LOW, CAM_ACTOR});
    d.PushCamera(CAM_LOW);
    // Makes sure that no such actor exists, so that the test really covers the case without one.
    ASSERT_EQ(characters->FindActorByName("camera"), nullptr);
    d.StartArrestCamera();
    EXPECT_EQ(d.GetCameraType(), CAM_ACTOR);
    EXPECT_EQ(frontEnd->mLetterBoxCount, 1);
    EXPECT_FALSE(d.IsDrivingCamera());
    ExpectOnlyTopActive(&d, "arrest");
}

}  // namespace
