// The camera view (its axes, view matrix, mirror mode, listener and layout
// fields of view), the controller with its behaviour slots, the matrix
// camera's controller and the controller array.
#include <gtest/gtest.h>

#include "tests/Source/Audio/RecordingSoundEngine.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Source/World/Bodies/Newton.h"
#include "tests/Source/CameraTestDirector.h"
#include "Source/Audio/Audio.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/VehicleManager.h"
#include "Source/View/Camera/CameraBehaviors.h"
#include "Source/View/Camera/CameraController.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/TickTrace.h"
#include "tests/Source/TestHeap.h"
#include "gui/GUI.h"
#include "tests/support/PrintCapture.h"

namespace {

void expectVec(const VECTOR3& got, float x, float y, float z, const std::string& what) {
    EXPECT_NEAR(got.x, x, 1e-5f) << what;
    EXPECT_NEAR(got.y, y, 1e-5f) << what;
    EXPECT_NEAR(got.z, z, 1e-5f) << what;
}

float dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A point through a row-vector 4x4 matrix.
VECTOR3 transform(const MATRIX4& m, const VECTOR3& p) {
    // The translation is in elements 12 to 14. The point's fourth coordinate is taken as 1 and the
    // matrix's last column is ignored, which holds only while elements 3, 7, 11 and 15 are 0, 0, 0
    // and 1.
    const float* r = m.m;
    return {p.x * r[0] + p.y * r[4] + p.z * r[8] + r[12], p.x * r[1] + p.y * r[5] + p.z * r[9] + r[13],
            p.x * r[2] + p.y * r[6] + p.z * r[10] + r[14]};
}

// An interface of a given kind shown by the front end.
class Screen : public GUI {
public:
    // Only the pointer is kept, so the kind string must outlive the screen. The tests pass string
    // literals.
    explicit Screen(const char* kind) : GUI(nullptr), mKind(kind) {}
    const char* GetClassName() const override { return mKind; }
    // Answers to its own kind first and leaves other names to GUI, so the screen still counts as
    // whatever its base does.
    int IsKindOf(const char* name) const override { return std::strcmp(name, mKind) == 0 || GUI::IsKindOf(name); }

private:
    const char* mKind;
};

// The subsystems the view and the matrix camera reach.
class CameraViewTest : public ::testing::Test {
protected:
    // The heap is made ready once for the suite, before SetUp makes the first tagged allocation
    // from it.
    static void SetUpTestSuite() { EnsureGameHeap(); }
    void SetUp() override {
        // The manager has to exist before a slot can be filled. The subsystems are handed to it
        // through the slots, and the fixture keeps plain pointers that it never deletes.
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        vehicles = new ("VehicleManager", CLASS_LEVEL) VehicleManager();
        gSystemManager->SetSlot(SLOT_VEHICLEMANAGER, vehicles);
        frontEnd = new ("FrontEnd", CLASS_LEVEL) FrontEnd();
        gSystemManager->SetSlot(SLOT_FRONTEND, frontEnd);
        audio = new ("Audio", CLASS_AUDIO) Audio();
        gSystemManager->SetSlot(SLOT_AUDIO, audio);
        // Zero stands for a race and 1 for the menus, so tests start in a race unless they change
        // it.
        vehicles->mFrontEnd = 0;
    }
    void TearDown() override {
        // The screens and directors are locals of the test bodies and are already gone when
        // TearDown runs. The pointers to them are cleared first so that destroying the subsystems
        // cannot follow them.
        frontEnd->mCurrentInterface = nullptr;
        gCameraDirectors[0] = gCameraDirectors[1] = nullptr;
        // DestroyAll comes before the delete, while gSystemManager still points at a live manager
        // for any subsystem that looks up another as it goes.
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        SimulationPaused = false;
    }

    GameRules* rules = nullptr;
    VehicleManager* vehicles = nullptr;
    FrontEnd* frontEnd = nullptr;
    Audio* audio = nullptr;
};

TEST_F(CameraViewTest, TheDefaultViewLooksDownTheNegativeZAxis) {
    CameraView v;
    EXPECT_EQ(v.owner, nullptr);
    expectVec(v.eye, 0, 0, 1, "eye");
    expectVec(v.target, 0, 0, 0, "target");
    expectVec(v.up, 0, 1, 0, "up");
    EXPECT_EQ(v.type, -1);
    for (float f : {v.fieldOfView, v.baseFieldOfView, v.layoutFieldOfView[0], v.layoutFieldOfView[1],
                    v.layoutFieldOfView[2]})
        EXPECT_EQ(f, 50.0f);
    EXPECT_FLOAT_EQ(v.aspect, 4.0f / 3.0f);
    EXPECT_EQ(v.nearPlane, 1.0f);
    EXPECT_EQ(v.farPlane, 15000.0f);
    MATRIX3 m;
    v.GetOrientation(&m);
    // The rows are right, up and forward. Forward runs from (0, 0, 1) to the origin, so it is (0,
    // 0, -1), and up x forward = (0, 1, 0) x (0, 0, -1) = (-1, 0, 0), which is why right points to
    // negative x.
    const float rows[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], rows[i], 1e-6f) << i;
}

// For views looking in many directions: the basis is the orientation's rows,
// forward points at the target, the rows are orthonormal and right-handed
// as up x forward = right.
TEST_F(CameraViewTest, TheBasisIsOrthonormalWithForwardTowardsTheTarget) {
    struct Case {
        VECTOR3 eye, target;
    };
    // No view looks straight up or down. There forward would be parallel to the up vector, and
    // their cross product would give no right axis.
    const Case cases[] = {{{0, 0, 0}, {1, 0, 0}},  {{0, 0, 0}, {0, 0, 1}},      {{5, 2, -3}, {1, 0, 4}},
                          {{1, 1, 1}, {-2, 3, 1}}, {{10, 0, 10}, {10, -5, 12}}, {{0, 3, 0}, {0.5f, 0, -7}}};
    for (const Case& c : cases) {
        CameraView v;
        v.eye = c.eye;
        v.target = c.target;
        VECTOR3 r, u, f;
        v.GetBasis(&r, &u, &f);
        MATRIX3 m;
        v.GetOrientation(&m);
        const std::string what = std::to_string(c.target.x) + "," + std::to_string(c.target.z);
        expectVec(r, m.m[0], m.m[1], m.m[2], what + " right");
        expectVec(u, m.m[3], m.m[4], m.m[5], what + " up");
        expectVec(f, m.m[6], m.m[7], m.m[8], what + " forward");
        const VECTOR3 d{c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z - c.eye.z};
        // For a forward of length one the dot product equals the distance only if it points
        // exactly at the target. The third case has d = (-4, -2, 7), so the result must be the
        // root of 69, about 8.31.
        EXPECT_NEAR(dot(f, d), std::sqrt(dot(d, d)), 1e-4f) << what;
        EXPECT_NEAR(dot(r, r), 1.0f, 1e-5f) << what;
        EXPECT_NEAR(dot(u, u), 1.0f, 1e-5f) << what;
        EXPECT_NEAR(dot(r, u), 0.0f, 1e-5f) << what;
        EXPECT_NEAR(dot(r, f), 0.0f, 1e-5f) << what;
        EXPECT_GT(u.y, 0.0f) << what << ": up stays on the world's up side";
    }
}

// The view matrix works in the drawing frame (z mirrored): the eye goes to
// the origin and the target onto the negative z axis at its distance.
TEST_F(CameraViewTest, TheViewMatrixPutsTheEyeAtTheOriginLookingDownNegativeZ) {
    struct Case {
        VECTOR3 eye, target;
    };
    // For the last case d = (-10, -2, 10), so the target has to land at (0, 0, -14.28), the root
    // of 204 in front of the eye. Mirroring z does not change the distance, so it can be taken in
    // the world frame.
    const Case cases[] = {{{0, 0, 1}, {0, 0, 0}}, {{5, 2, -3}, {1, 0, 4}}, {{100, 20, 50}, {90, 18, 60}}};
    for (const Case& c : cases) {
        CameraView v;
        v.eye = c.eye;
        v.target = c.target;
        MATRIX4 m;
        v.BuildViewMatrix(&m);
        const VECTOR3 e = transform(m, {c.eye.x, c.eye.y, -c.eye.z});
        expectVec(e, 0, 0, 0, "eye");
        const VECTOR3 d{c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z - c.eye.z};
        const VECTOR3 t = transform(m, {c.target.x, c.target.y, -c.target.z});
        EXPECT_NEAR(t.x, 0.0f, 1e-3f);
        EXPECT_NEAR(t.y, 0.0f, 1e-3f);
        EXPECT_NEAR(t.z, -std::sqrt(dot(d, d)), 1e-3f);
        // The view's right and up (world frame) are the drawing's x and y.
        VECTOR3 r, u, f;
        v.GetBasis(&r, &u, &f);
        // The point one unit to the right of the eye must come out as (1, 0, 0). The offset is
        // added in the world frame and z is negated afterwards, for the eye and the axis together.
        expectVec(transform(m, {c.eye.x + r.x, c.eye.y + r.y, -(c.eye.z + r.z)}), 1, 0, 0, "right");
        expectVec(transform(m, {c.eye.x + u.x, c.eye.y + u.y, -(c.eye.z + u.z)}), 0, 1, 0, "up");
        // These two elements belong to the column that the transform helper leaves out, so they
        // are checked on their own.
        EXPECT_EQ(m.m[3], 0.0f);
        EXPECT_EQ(m.m[15], 1.0f);
    }
}

// Mirrored track variants mirror the picture (the first column negated);
// on the menus only the track-select screen is mirrored.
TEST_F(CameraViewTest, MirrorModeFlipsTheFirstColumnExceptOnOtherMenuScreens) {
    Screen trackSelect("TrackSelectScreen"), options("OptionsScreen");
    struct Case {
        int variant;
        bool menus;
        Screen* shown;
        bool mirrored;
    };
    // Variants 2 and 3 are the mirrored ones. On the menus they also need the track-select screen
    // to be showing, so having no screen at all gives a plain picture, and variant 0 stays plain
    // even on that screen.
    const Case cases[] = {{0, false, nullptr, false},     {1, false, nullptr, false},   {2, false, nullptr, true},
                          {3, false, nullptr, true},      {2, true, &trackSelect, true}, {3, true, &options, false},
                          {2, true, nullptr, false},      {0, true, &trackSelect, false}};
    CameraView v;
    v.eye = {3, 2, 1};
    v.target = {0, 1, 8};
    // The reference matrix is built with variant 0 in a race, where nothing is mirrored.
    rules->SetSetting(kSettingTrackVariant, 0);
    MATRIX4 plain;
    v.BuildViewMatrix(&plain);
    for (const Case& c : cases) {
        rules->SetSetting(kSettingTrackVariant, c.variant);
        vehicles->mFrontEnd = c.menus ? 1 : 0;
        frontEnd->mCurrentInterface = c.shown;
        MATRIX4 m;
        v.BuildViewMatrix(&m);
        const std::string what = std::to_string(c.variant) + (c.menus ? " menus " : " race ") +
                                 (c.shown ? c.shown->GetClassName() : "none");
        EXPECT_EQ(CameraMirrorMode(), c.mirrored) << what;
        for (int i = 0; i < 16; ++i) {
            // With row vectors the elements 0, 4, 8 and 12 make up the resulting x, so negating
            // them flips the picture left to right. Changing a sign is exact in floating point,
            // which allows a comparison without tolerance.
            const bool firstColumn = i % 4 == 0;
            EXPECT_EQ(m.m[i], (c.mirrored && firstColumn) ? -plain.m[i] : plain.m[i]) << what << " " << i;
        }
    }
}

// The listener stands at director 0's followed car in a bumper view (of
// any director); anywhere else, or without that car, at the eye.
TEST_F(CameraViewTest, TheBumperViewListensFromTheFirstDirectorsCar) {
    NewtonBody body{};
    body.position = {7, 8, 9};
    QVVehicle car;
    car.mBody = &body;
    HandBuiltDirector first(0, {}), second(1, {});
    gCameraDirectors[0] = &first;
    gCameraDirectors[1] = &second;
    first.followedCar = &car;
    CameraView v;
    v.eye = {1, 2, 3};
    // The view belongs to the second director while the car is set on the first, so a lookup
    // through the view's owner would not find the car at (7, 8, 9).
    v.owner = &second;
    struct Case {
        int type;
        bool followed;
        VECTOR3 want;
    };
    const Case cases[] = {{CAM_BUMPER, true, {7, 8, 9}},
                          {CAM_LOW, true, {1, 2, 3}},
                          {CAM_HIGH, true, {1, 2, 3}},
                          {CAM_BUMPER, false, {1, 2, 3}}};
    for (const Case& c : cases) {
        v.type = c.type;
        first.followedCar = c.followed ? &car : nullptr;
        VECTOR3 at;
        v.GetListenerPosition(&at);
        expectVec(at, c.want.x, c.want.y, c.want.z, "type " + std::to_string(c.type));
    }
    // The slot itself may be empty too, not just the director's car, and the eye is then used as
    // well.
    gCameraDirectors[0] = nullptr;
    v.type = CAM_BUMPER;
    VECTOR3 at;
    v.GetListenerPosition(&at);
    expectVec(at, 1, 2, 3, "no director 0");
    // The body is a local of this test, so it is taken off the car before the car's destructor
    // runs.
    car.mBody = nullptr;
}

TEST_F(CameraViewTest, LayoutFieldsOfViewAreStoredAndSelectedPerLayout) {
    CameraView v;
    const float values[3] = {71.5f, 60.0f, 65.0f};
    for (int layout = 0; layout < 3; ++layout) {
        // Only the base value is set and fieldOfView stays at its default of 50, so the values
        // read back below prove that the base is what gets stored.
        v.baseFieldOfView = values[layout];
        v.StoreLayoutFieldOfView(layout);
    }
    v.StoreLayoutFieldOfView(3);  // no such layout: nothing written
    v.StoreLayoutFieldOfView(-1);
    for (int layout : {1, 0, 2}) {
        // Both fields are overwritten with 1 first, so the selection has to write both of them.
        // The order 1, 0, 2 shows that a layout does not depend on the one selected before it.
        v.fieldOfView = v.baseFieldOfView = 1.0f;
        v.SelectLayoutFieldOfView(layout);
        EXPECT_EQ(v.fieldOfView, values[layout]);
        EXPECT_EQ(v.baseFieldOfView, values[layout]);
    }
    v.SelectLayoutFieldOfView(5);
    EXPECT_EQ(v.fieldOfView, values[2]) << "an unknown layout changes nothing";
}

TEST_F(CameraViewTest, SmallHelpersCopyAndStore) {
    VECTOR3 a{1, 2, 3}, b{0, 0, 0};
    EXPECT_EQ(Vec3::Assign(&b, &a), &b);
    expectVec(b, 1, 2, 3, "assigned");
    // The default is a global, so it is put back for the tests that follow.
    const float saved = gDefaultFieldOfView;
    SetDefaultFieldOfView(42.0f);
    EXPECT_EQ(gDefaultFieldOfView, 42.0f);
    SetDefaultFieldOfView(saved);
    MATRIX4 m;
    // Filling the matrix with 0x7F bytes gives huge values, so an element the function failed to
    // write would show. The ones belong at 0, 5, 10 and 15, the multiples of 5.
    std::memset(&m, 0x7F, sizeof m);
    CameraView::GetIdentityMatrix(&m);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

// ---- Controllers ---------------------------------------------------------------------------

// Notes each update, reset and destruction as "<name><event>".
class NotingBehavior : public CameraBehavior {
public:
    // The log is borrowed and is written to even by the destructor, so it has to outlive the
    // behaviour.
    NotingBehavior(std::vector<std::string>* log, std::string name) : mLog(log), mName(std::move(name)) {}
    ~NotingBehavior() override { mLog->push_back(mName + "~"); }
    void Update(CameraView* view) override {
        mLog->push_back(mName + "u");
        // Raising the field of view by one leaves a trace in the view, so a test can see that the
        // behaviours worked on the controller's own view and how many ran.
        view->fieldOfView += 1.0f;
    }
    void Reset(CameraView*) override { mLog->push_back(mName + "r"); }

private:
    std::vector<std::string>* mLog;
    std::string mName;
};

TEST_F(CameraViewTest, AControllerRunsItsBehavioursInSlotOrderAndOwnsThem) {
    std::vector<std::string> log;
    CameraController* c = new ("camera controller", CLASS_LEVEL) CameraController(CAM_LOW);
    EXPECT_EQ(c->type, CAM_LOW);
    EXPECT_EQ(c->view.type, CAM_LOW);
    // Filled out of order, with a gap: slots run 0 to 5 whatever the order they were set in.
    for (int slot : {5, 0, 3, 1}) c->behaviors[slot] = new NotingBehavior(&log, std::to_string(slot));
    // Slots 2 and 4 are empty and must be skipped. The four behaviours each add 1 to the default
    // of 50, which gives the 54 below.
    c->Update();
    EXPECT_EQ(log, (std::vector<std::string>{"0u", "1u", "3u", "5u"}));
    EXPECT_EQ(c->view.fieldOfView, 54.0f);
    log.clear();
    c->ResetBehaviors();
    EXPECT_EQ(log, (std::vector<std::string>{"0r", "1r", "3r", "5r"}));
    log.clear();
    // Deleting the controller frees its behaviours in slot order. The test must not delete them
    // itself.
    delete c;
    EXPECT_EQ(log, (std::vector<std::string>{"0~", "1~", "3~", "5~"}));
}

TEST_F(CameraViewTest, TheMatrixCameraStopsTheSimulationAndTheSoundWhileShown) {
    RecordingSoundEngine engine;
    audio->Init();
    MatrixCameraController* c = new ("camera controller", CLASS_LEVEL) MatrixCameraController(CAM_MATRIX);
    std::vector<std::string> log;
    c->behaviors[kBehaviorPosition] = new NotingBehavior(&log, "p");
    // The flag is global, so it is given a known value before the activation is expected to raise
    // it.
    SimulationPaused = false;
    c->OnActivate();
    EXPECT_TRUE(SimulationPaused.load());
    EXPECT_TRUE(audio->IsPaused());
    EXPECT_EQ(0, engine.master) << "paused: silent";
    std::vector<std::string> steps;
    // The sink lambda captures nothing, so it cannot use the local vector directly and reaches it
    // through this static pointer.
    static std::vector<std::string>* gSteps = nullptr;
    gSteps = &steps;
    const TickTrace::Sink saved = TickTrace::SetSink([](const char* step) { gSteps->push_back(step); });
    c->Update();
    // The earlier sink is restored straight after the call, so the list holds only the steps of
    // this one update.
    TickTrace::SetSink(saved);
    EXPECT_EQ(steps, std::vector<std::string>{"Audio::Update"}) << "the sound keeps its update";
    EXPECT_EQ(log, std::vector<std::string>{"pu"}) << "and the behaviours theirs";
    c->OnDeactivate();
    EXPECT_FALSE(SimulationPaused.load());
    EXPECT_FALSE(audio->IsPaused()) << "resumed with its sound";
    EXPECT_EQ(120, engine.master);
    // With the simulation running its tick has the sound update: the camera
    // leaves it alone, so it runs once per update.
    steps.clear();
    TickTrace::SetSink([](const char* step) { gSteps->push_back(step); });
    c->Update();
    TickTrace::SetSink(saved);
    // A camera that updated the sound here as well would have it advance twice in each tick.
    EXPECT_TRUE(steps.empty());
    delete c;
    // The recording engine is a local of this test and is gone before TearDown destroys the audio,
    // so the audio is shut down while the engine still exists.
    audio->DeInit();
}

// An array of four places with cameras of types 10..13 that note their
// activations.
class NotingController : public CameraController {
public:
    // Writes "+type" on activation and "-type" on deactivation. Neither override calls the base
    // class, so whatever else happens when a camera is activated is the work of the array.
    NotingController(int type, std::vector<std::string>* log) : CameraController(type), mLog(log) {}
    void OnActivate() override { mLog->push_back("+" + std::to_string(type)); }
    void OnDeactivate() override { mLog->push_back("-" + std::to_string(type)); }

private:
    std::vector<std::string>* mLog;
};

// The overrides are empty, so the tests exercise only the list handling of the base class.
class TestArray : public CameraControllerArray {
public:
    using CameraControllerArray::CameraControllerArray;
    void Update() override {}
    CameraView* GetCurrentView() override { return nullptr; }
    void BuildCameras() override {}
    void DestroyCameras() override {}
};

class ControllerArrayTest : public CameraViewTest {
protected:
    void SetUp() override {
        CameraViewTest::SetUp();
        array = new TestArray(4);
        for (int t = 10; t < 14; ++t) {
            // The fixture owns the cameras and the array only refers to them. Since controllers
            // follows the order of the types, controllers[1] is type 11 and controllers[3] is type
            // 13.
            controllers.push_back(new ("camera controller", CLASS_LEVEL) NotingController(t, &log));
            EXPECT_TRUE(array->Add(controllers.back()));
        }
    }
    void TearDown() override {
        // The array goes first, while the cameras it refers to still exist. The cameras follow,
        // and the subsystems come last.
        delete array;
        for (CameraController* c : controllers) delete c;
        CameraViewTest::TearDown();
    }
    // The active cameras fill the first places of the array in the order of their activation, so
    // reading up to the active count lists exactly those.
    std::vector<int> ActiveTypes() const {
        std::vector<int> types;
        for (int i = 0; i < array->GetActiveCount(); ++i) types.push_back(array->GetController(i)->type);
        return types;
    }

    std::vector<std::string> log;
    std::vector<std::string> behaviorLog;  // outlives the cameras freed at the end
    std::vector<CameraController*> controllers;
    TestArray* array = nullptr;
};

TEST_F(ControllerArrayTest, AnAddPastTheCapacityIsRefusedWithAReport) {
    EXPECT_EQ(array->GetCount(), 4);
    EXPECT_EQ(array->GetCapacity(), 4);
    testsupport::DeviceCapture report(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    // The array already holds four cameras of four, so this one must be refused. The report has to
    // name its type, 20, while a null camera is refused as well.
    CameraController extra(20);
    EXPECT_FALSE(array->Add(&extra));
    EXPECT_FALSE(array->Add(nullptr));
    EXPECT_EQ(array->GetCount(), 4);
    EXPECT_EQ(array->FindController(20), nullptr);
    EXPECT_TRUE(report.contains({"camera", "20"})) << report.takeText();
}

TEST_F(ControllerArrayTest, PushActivatesOnceAndPopDeactivatesOnlyActiveOnes) {
    EXPECT_TRUE(array->Push(12));
    // Pushing an active camera still returns true, as the camera is active afterwards, but it is
    // neither notified nor listed a second time.
    EXPECT_TRUE(array->Push(12));  // already active: nothing
    EXPECT_TRUE(array->Push(10));
    EXPECT_EQ(log, (std::vector<std::string>{"+12", "+10"}));
    EXPECT_EQ(array->GetActiveCount(), 2);
    EXPECT_EQ(ActiveTypes(), (std::vector<int>{12, 10}));
    EXPECT_TRUE(array->IsActive(array->FindController(10)));
    EXPECT_FALSE(array->IsActive(array->FindController(11)));
    log.clear();
    array->Pop(11);  // not active: nothing
    array->Pop(12);
    array->Pop(12);
    EXPECT_EQ(log, std::vector<std::string>{"-12"});
    EXPECT_EQ(ActiveTypes(), std::vector<int>{10});
    // Every camera is still in the array.
    for (int t = 10; t < 14; ++t) EXPECT_NE(array->FindController(t), nullptr) << t;
    log.clear();
    array->Push(13);
    array->Push(11);
    array->DeactivateAll();
    EXPECT_EQ(array->GetActiveCount(), 0);
    // Two activations, +13 and +11, and then three deactivations, as 10 was still active from
    // before.
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("-10")), 1);
}

TEST_F(ControllerArrayTest, ActivationResetsTheBehaviours) {
    CameraController* c = array->FindController(11);
    c->behaviors[kBehaviorLookAt] = new NotingBehavior(&behaviorLog, "l");
    array->Push(11);
    array->Push(11);
    // NotingController replaces OnActivate without calling the base, so the reset must come from
    // the array's own activation. A camera that overrides the hook therefore still starts with
    // reset behaviours.
    EXPECT_EQ(behaviorLog, std::vector<std::string>{"lr"}) << "reset on activation only";
    array->Pop(11);
    array->Push(11);
    EXPECT_EQ(behaviorLog, (std::vector<std::string>{"lr", "lr"}));
}

TEST_F(ControllerArrayTest, PushingAMissingTypeIsRefusedWithAReport) {
    testsupport::DeviceCapture report(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    EXPECT_FALSE(array->Push(7));
    EXPECT_EQ(array->GetActiveCount(), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(report.contains({"camera", "7"})) << report.takeText();
    // Popping an unknown type is allowed and does nothing, unlike a push, which fails and reports
    // it.
    array->Pop(7);  // nothing to pop either
    EXPECT_TRUE(log.empty());
}

TEST_F(ControllerArrayTest, RemovingByTypeShiftsTheLaterCamerasDown) {
    EXPECT_EQ(array->RemoveByType(17), nullptr);
    // Removal hands the camera back without freeing it. From 10, 11, 12, 13 the array goes to 10,
    // 12, 13 with the order kept, and index 3 then gives null.
    CameraController* removed = array->RemoveByType(11);
    EXPECT_EQ(removed, controllers[1]);
    EXPECT_EQ(array->GetCount(), 3);
    EXPECT_EQ(array->GetController(0)->type, 10);
    EXPECT_EQ(array->GetController(1)->type, 12);
    EXPECT_EQ(array->GetController(2)->type, 13);
    EXPECT_EQ(array->GetController(3), nullptr);
    // An active camera taken out leaves the active part too.
    array->Push(13);
    log.clear();
    // A removal of an active camera deactivates it first, so its "-13" is noted and the active
    // count falls together with the total.
    EXPECT_EQ(array->RemoveByType(13), controllers[3]);
    EXPECT_EQ(log, std::vector<std::string>{"-13"});
    EXPECT_EQ(array->GetActiveCount(), 0);
    EXPECT_EQ(array->GetCount(), 2);
    // Places freed can be used again.
    EXPECT_TRUE(array->Add(removed));
    // The camera put back is the same object, and it never left the controllers list, so TearDown
    // frees it once like the others.
    EXPECT_EQ(array->FindController(11), removed);
}

TEST_F(ControllerArrayTest, UpdateActiveRunsOnlyTheActiveCameras) {
    for (int t = 10; t < 14; ++t)
        array->FindController(t)->behaviors[kBehaviorPosition] = new NotingBehavior(&behaviorLog, std::to_string(t));
    // Activate and Deactivate take the camera itself where Push and Pop take its type.
    array->Activate(array->FindController(12));
    array->Activate(array->FindController(10));
    // Activation has already written "12r" and "10r" to this log, so it is emptied to leave only
    // the updates.
    behaviorLog.clear();
    array->UpdateActive();
    // Sorting leaves the order of the updates open: the test asks which cameras ran, not which
    // came first.
    std::sort(behaviorLog.begin(), behaviorLog.end());
    EXPECT_EQ(behaviorLog, (std::vector<std::string>{"10u", "12u"}));
    array->Deactivate(array->FindController(12));
    EXPECT_EQ(ActiveTypes(), std::vector<int>{10});
    EXPECT_TRUE(array->Remove(array->FindController(12)));
    EXPECT_FALSE(array->Remove(nullptr));
    EXPECT_EQ(array->GetCount(), 3);
    // What was removed is not the array's to free.
    delete controllers[2];
    // The freed camera also leaves the list, or TearDown would delete it a second time. Index 2 is
    // type 12, the one removed above.
    controllers.erase(controllers.begin() + 2);
}

}  // namespace
