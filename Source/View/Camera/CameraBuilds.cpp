// How a director builds its cameras, re-targets them on a new car and
// switches the driving cameras' tuning between the view layouts. The tuning
// comes from "Cameras.ini" in the cars folder; a missing file or key keeps
// the built-in value (a missing or empty file is said once).
#include <cmath>
#include <cstdio>
#include <optional>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/PathSystem.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraBehaviors.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Bodies/Newton.h"
#include "nixa/print.h"

namespace {
constexpr int kCarsPathSlot = 8;
// Indexed by the layout number that StoreLayout and SelectLayout also take, so the order must
// match the VIEW_LAYOUT values. Layout 1 of the low camera is read from [low-2plr].
const char* const kLayoutSuffix[kViewLayouts] = {"", "-2plr", "-2ptb"};

// The tuning of one chase camera as shipped; the bird reads no acceleration keys.
struct ChaseDefaults {
    const char* section;
    ChaseArmParams arm;
    float pitch;
    float fieldOfView;
    float rotationTension;
    bool readsAcceleration;
};
// Arm: height, length, yaw out, yaw back, pitch out, pitch back, acc spring,
// acc damper, de-acc spring, de-acc damper.
const ChaseDefaults kLow = {"low", {1.5f, 5.1f, 0.5f, 0.2f, 1.5f, 0.25f, 3.0f, 2.0f, 20.0f, 12.0f},
                            0.026f, 71.5f, 4.0f, true};
const ChaseDefaults kHigh = {"high", {1.5f, 6.3f, 0.5f, 0.2f, 1.5f, 0.25f, 3.0f, 2.0f, 20.0f, 12.0f},
                             0.026f, 71.5f, 4.0f, true};
const ChaseDefaults kBird = {"bird", {3.75f, 17.0f, 0.5f, 0.2f, 1.5f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f},
                             1.009f, 55.0f, 4.0f, false};
constexpr float kBumperHeight = 0.38f, kBumperPitch = 0.418f, kBumperFov = 90.0f;
// Shared by the pause orbit and the front-end orbit.
constexpr float kOrbitRadiusX = 4.5f, kOrbitHeight = 0.0f, kOrbitRadiusZ = 7.88f;

// The file while BuildCameras runs, so that it is parsed once per director.
const IniHandle* gBuildIni = nullptr;

// Gives the builders access to the tuning file. While BuildCameras runs, each instance borrows the
// handle it published; a builder called on its own opens the file for itself.
class CamerasIni {
public:
    CamerasIni() {
        if (gBuildIni) {
            mIni = gBuildIni;
            return;
        }
        // The handle is constructed in place and mIni then points into this very object, so get()
        // and the readers need not know whether the handle is owned or borrowed.
        mOwn.emplace(path(), false);
        mIni = &*mOwn;
    }
    // The returned text sits in one static buffer that each call writes again, so it must not be
    // freed or changed. A path longer than kPathLength is cut.
    static const char* path() {
        static char buffer[kPathLength];
        snprintf(buffer, sizeof buffer, "%sCameras.ini", GetPath(kCarsPathSlot));
        return buffer;
    }
    const IniHandle& get() const { return *mIni; }

    // A number of the file; a value that is not a finite number keeps the default.
    float Float(const char* section, const char* key, float value) const {
        // Starts from the default, so a key the reader does not find gives that default back.
        float v = value;
        if (ReadIniFloat(*mIni, section, key, &v) == IniNumber::kDamaged) {
            sayNotANumber(section, key, double(value));
            return value;
        }
        return v;
    }
    // Joins the camera's section name and the layout's suffix, so "bumper" with layout 2 reads
    // [bumper-2ptb]. A key missing there falls back to the built-in value, not to the one-player
    // section. The layout indexes the suffix table unchecked and must be below kViewLayouts.
    float Layout(const char* base, int layout, const char* key, float value) const {
        char section[64];
        snprintf(section, sizeof section, "%s%s", base, kLayoutSuffix[layout]);
        return Float(section, key, value);
    }
    int Int(const char* section, const char* key, int value) const {
        int32_t v = value;
        if (ReadIniInt(*mIni, section, key, &v) == IniNumber::kDamaged) sayNotANumber(section, key, value);
        return v;
    }

private:
    // Reads the raw text again so that the message can quote what the file holds, cut to 31
    // characters. The value is a double so that Int and Float share one format.
    void sayNotANumber(const char* section, const char* key, double used) const {
        char text[32] = "";
        mIni->GetString(section, key, text, sizeof text);
        SayIniValueFault(*mIni, "[%s] %s \"%s\" is not a number; %g is used", section, key, text, used);
    }

    std::optional<IniHandle> mOwn;
    // May point into mOwn of the same object, so an instance must not be copied or moved: the copy
    // would still refer to the handle of the first.
    const IniHandle* mIni = nullptr;
};

// Publishes a handle in gBuildIni for the length of a scope and puts the former value back on
// every way out, which matters because BuildCameras has several returns. Copying is barred because
// a second destructor would restore the old value again at the wrong time.
class BuildScope {
public:
    explicit BuildScope(const IniHandle* ini) : mPrevious(gBuildIni) { gBuildIni = ini; }
    ~BuildScope() { gBuildIni = mPrevious; }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

private:
    const IniHandle* mPrevious;
};

// The cast gives null both for an empty slot and for a behaviour of another class, so callers must
// test the result before using it.
template <typename T>
T* behaviorOf(const VQCameraDirector* director, int type, int slot) {
    return dynamic_cast<T*>(director->FindBehavior(type, slot));
}

// A null car gives a null body, which lets the Target methods unbind a camera by the same path
// that binds it.
NewtonBody* bodyOf(QVVehicle* car) { return car ? car->mBody : nullptr; }

// The front-end camera orbits this: a body of its own that never moves.
NewtonBody* frontEndBody() {
    // Made on the first call and kept until the program ends, so the orbit can hold its address.
    // All front-end cameras share this one body.
    static NewtonBody body = [] {
        NewtonBody b{};
        b.objectFlag = 1;  // belongs to no car
        return b;
    }();
    return &body;
}
// Needs static storage because the front-end look-at keeps a pointer to it.
const VECTOR3 kOrigin = {0.0f, 0.0f, 0.0f};
}  // namespace

// Exactly one human player gives the single view. Any other count, 0 included, takes one of the
// split layouts, and the split-screen setting then picks which.
int GetViewLayout() {
    if (GetGameSetting(kSettingHumanPlayers) == 1) return VIEW_LAYOUT_ONE;
    return GetGameSetting(kSettingSplitScreen) != 0 ? VIEW_LAYOUT_TOP_BOTTOM : VIEW_LAYOUT_SIDE_BY_SIDE;
}

namespace {
// A new controller of the type with the world's up vector, owned by the director.
template <typename Controller = CameraController>
Controller* newController(VQCameraDirector* director, int type) {
    // This new can give null, so builders must test the result. The controller does not belong to
    // the director's array yet: the caller has to pass it to addController or delete it.
    Controller* c = new ("camera controller", CLASS_LEVEL) Controller(type);
    if (!c) {
        PRINT_printf(PRINTCH_GENERAL, "Cameras: no memory for camera type %d\n", type);
        return nullptr;
    }
    // Behaviours reach the director's look flags and focus point through view.owner, so it is set
    // before the controller is handed out.
    c->view.owner = director;
    c->view.type = type;
    c->view.up = {0.0f, 1.0f, 0.0f};
    return c;
}

// Adds the finished controller; one the array refuses is destroyed.
void addController(VQCameraDirector* director, CameraController* c) {
    // Takes over the controller either way, so a caller must not touch c afterwards. A null is
    // ignored.
    if (c && !director->Add(c)) delete c;
}

// Builds one chase camera with the tuning of all the view layouts in it. Each pass of the loop
// fills the live fields from the file and files them under the layout number; applyChaseLayout
// later brings one set back, so a layout change needs no new read of the file.
void buildChase(VQCameraDirector* director, int type, const ChaseDefaults& d) {
    CameraController* c = newController(director, type);
    if (!c) return;
    auto* position = new ("behavior - position follow car", CLASS_LEVEL) PositionFollowCarBehavior();
    auto* look = new ("behavior - look at follow car", CLASS_LEVEL) LookAtFollowCarBehavior();
    auto* fov = new ("behavior - FOV follow player car", CLASS_LEVEL) FovFollowCarBehavior();
    auto* up = new ("behavior - up vector follow player car", CLASS_LEVEL) UpVectorFollowCarBehavior();
    // Stored before the null test, so when one allocation fails the controller that gets deleted
    // already holds the others.
    c->behaviors[kBehaviorPosition] = position;
    c->behaviors[kBehaviorLookAt] = look;
    c->behaviors[kBehaviorFieldOfView] = fov;
    c->behaviors[kBehaviorUpVector] = up;
    if (!position || !look || !fov || !up) {
        PRINT_printf(PRINTCH_GENERAL, "Cameras: no memory for the behaviours of camera type %d\n", type);
        delete c;
        return;
    }
    up->upVector = {0.0f, 1.0f, 0.0f};
    // The lag is on unless the master section turns it off; the bird never lags.
    position->accelerationFlag = d.readsAcceleration ? 1 : 0;

    const CamerasIni ini;
    for (int layout = 0; layout < kViewLayouts; ++layout) {
        // A reference to the live parameters, not a copy: each pass overwrites the values of the
        // pass before.
        ChaseArmParams& p = position->params;
        p.armLength = ini.Layout(d.section, layout, "ArmLength", d.arm.armLength);
        p.armHeight = ini.Layout(d.section, layout, "ArmHeight", d.arm.armHeight);
        p.yawBackTension = ini.Layout(d.section, layout, "YawBackTension", d.arm.yawBackTension);
        p.yawOutTension = ini.Layout(d.section, layout, "YawOutTension", d.arm.yawOutTension);
        p.pitchBackTension = ini.Layout(d.section, layout, "PitchBackTension", d.arm.pitchBackTension);
        p.pitchOutTension = ini.Layout(d.section, layout, "PitchOutTension", d.arm.pitchOutTension);
        look->pitch = ini.Layout(d.section, layout, "Pitch", d.pitch);
        // For the bird these four fields keep what the behaviour was constructed with; the zeros
        // in its table are not copied.
        if (d.readsAcceleration) {
            p.accSpring = ini.Layout(d.section, layout, "AccSpring", d.arm.accSpring);
            p.accDamper = ini.Layout(d.section, layout, "AccDamper", d.arm.accDamper);
            p.deAccSpring = ini.Layout(d.section, layout, "DeAccSpring", d.arm.deAccSpring);
            p.deAccDamper = ini.Layout(d.section, layout, "DeAccDamper", d.arm.deAccDamper);
        }
        // Read once and given to both the behaviour and the view, so the two agree on the base
        // angle for this layout.
        const float fieldOfView = ini.Layout(d.section, layout, "FOV", d.fieldOfView);
        fov->baseFov = fieldOfView;
        c->view.baseFieldOfView = fieldOfView;
        up->rotationTension = ini.Layout(d.section, layout, "RotationTension", d.rotationTension);
        // Storing has to follow all the reads of the pass, or a layout would be filed with values
        // of the one before. After the loop the live fields hold the last layout until one is
        // selected.
        position->StoreLayout(layout);
        look->StoreLayout(layout);
        fov->StoreLayout(layout);
        up->StoreLayout(layout);
        c->view.StoreLayoutFieldOfView(layout);
    }
    addController(director, c);
}

// Hands the car, or null, to each behaviour that exists; one that is missing does not keep the
// rest from being re-targeted. The look-at is given the body, the others the car itself.
void targetChase(VQCameraDirector* director, int type, QVVehicle* car) {
    if (auto* p = behaviorOf<PositionFollowCarBehavior>(director, type, kBehaviorPosition)) p->SetCar(car);
    if (auto* f = behaviorOf<FovFollowCarBehavior>(director, type, kBehaviorFieldOfView)) f->SetCar(car);
    if (auto* u = behaviorOf<UpVectorFollowCarBehavior>(director, type, kBehaviorUpVector)) u->SetCar(car);
    if (auto* l = behaviorOf<LookAtFollowCarBehavior>(director, type, kBehaviorLookAt)) l->SetBody(bodyOf(car));
}

// Brings back the stored tuning for the layout the game settings call for now. A camera that was
// never built is skipped, so this may be called at any time.
void applyChaseLayout(VQCameraDirector* director, int type) {
    CameraController* c = director->FindController(type);
    if (!c) return;
    auto* position = behaviorOf<PositionFollowCarBehavior>(director, type, kBehaviorPosition);
    auto* look = behaviorOf<LookAtFollowCarBehavior>(director, type, kBehaviorLookAt);
    auto* up = behaviorOf<UpVectorFollowCarBehavior>(director, type, kBehaviorUpVector);
    auto* fov = behaviorOf<FovFollowCarBehavior>(director, type, kBehaviorFieldOfView);
    // For the bird only the view's own field of view is switched, so its behaviour is not required
    // here.
    const bool takesFov = type != CAM_BIRD;
    // Tested before anything is selected, so a camera is switched as a whole or not at all, never
    // left with a mix of two layouts.
    if (!position || !look || !up || (takesFov && !fov)) return;
    const int layout = GetViewLayout();
    c->view.SelectLayoutFieldOfView(layout);
    position->SelectLayout(layout);
    look->SelectLayout(layout);
    up->SelectLayout(layout);
    if (takesFov) fov->SelectLayout(layout);
}

// The look-at of a camera that watches a point bound elsewhere.
LookAtPointBehavior* newLookAtPoint(CameraController* c) {
    // The point stays unbound here; a Target method or the front-end builder sets it. If memory
    // runs out the slot holds null and the caller gets null too.
    auto* look = new ("behavior - look at point", CLASS_LEVEL) LookAtPointBehavior();
    c->behaviors[kBehaviorLookAt] = look;
    return look;
}

// These cameras have no behaviour that carries the base angle over to the current one, so both are
// set together.
void setBothFieldsOfView(CameraController* c, float degrees) { c->view.fieldOfView = c->view.baseFieldOfView = degrees; }
}  // namespace

// ---------------------------------------------------------------- builds

void VQCameraDirector::BuildCameras() {
    // Declared before the scope object and therefore destroyed after it: gBuildIni is put back
    // before the handle it pointed to goes away. At this point gBuildIni is normally null, so this
    // instance opens the file and the builders below borrow it.
    const CamerasIni file;
    const BuildScope scope(&file.get());
    BuildHighCamera();
    BuildBirdCamera();
    BuildLowCamera();
    BuildBumperCamera();
    BuildPauseCamera();
    BuildMatrixCamera();
    BuildJumpCamera();
    BuildActorCamera();
    // Tested only after the builders have run, because they work without the file on built-in
    // values. Leaving here skips just the master switches, so the director's jumpMode and
    // lookBackTarget stay as they were.
    if (!FileExists(CamerasIni::path())) {
        PRINT_datafault(CamerasIni::path(), "missing; the built-in camera tuning is used");
        return;
    }
    // Every shipped file holds the master switches: without them it is cut short or damaged.
    CheckIniSection(file.get(), CamerasIni::path(), "master", "the built-in camera tuning is used where it is missing",
                    {"JumpCamera", "AccelerationEnhancement", "SpeedEnhancement", "LookBackTarget"});

    const int jump = file.Int("master", "JumpCamera", 2);
    // Only 0 and 1 pass through besides 2. A 5 in the file becomes 2, differs from jump and is
    // reported below.
    jumpMode = (jump == 0 || jump == 1) ? jump : 2;
    if (jump != jumpMode)
        SayIniValueFault(file.get(), "[master] JumpCamera %d is not 0, 1 or 2; 2 is used", jump);
    const int acceleration = file.Int("master", "AccelerationEnhancement", 1);
    const int speed = file.Int("master", "SpeedEnhancement", 1);
    lookBackTarget = uint8_t(file.Int("master", "LookBackTarget", 1));
    const int chase[3] = {CAM_HIGH, CAM_LOW, CAM_BIRD};
    PositionFollowCarBehavior* positions[3];
    FovFollowCarBehavior* fovs[3];
    // Collects the behaviours of all three chase cameras first. If one is missing the method
    // returns before the second loop, so the two enhancement switches are set on all three cameras
    // or on none; the jump mode and look-back target are already stored by then.
    for (int i = 0; i < 3; ++i) {
        positions[i] = behaviorOf<PositionFollowCarBehavior>(this, chase[i], kBehaviorPosition);
        fovs[i] = behaviorOf<FovFollowCarBehavior>(this, chase[i], kBehaviorFieldOfView);
        if (!positions[i] || !fovs[i]) return;
    }
    for (int i = 0; i < 3; ++i) {
        // Any nonzero setting counts as on and is stored as 1, in place of the flag that
        // buildChase gave the camera.
        positions[i]->accelerationFlag = acceleration != 0 ? 1 : 0;
        fovs[i]->enabled = speed != 0 ? 1 : 0;
    }
}

void VQCameraDirector::BuildLowCamera() { buildChase(this, CAM_LOW, kLow); }
void VQCameraDirector::BuildHighCamera() { buildChase(this, CAM_HIGH, kHigh); }
void VQCameraDirector::BuildBirdCamera() { buildChase(this, CAM_BIRD, kBird); }

// Works like buildChase, with one set of values stored for each layout, but copes with a missing
// behaviour: the camera is still added with the one it has.
void VQCameraDirector::BuildBumperCamera() {
    CameraController* c = newController(this, CAM_BUMPER);
    if (!c) return;
    auto* mount = new ("behavior - position mount on car", CLASS_LEVEL) PositionMountOnCarBehavior();
    auto* look = new ("behavior - look at mount on car", CLASS_LEVEL) LookAtMountOnCarBehavior();
    c->behaviors[kBehaviorPosition] = mount;
    c->behaviors[kBehaviorLookAt] = look;
    const CamerasIni ini;
    for (int layout = 0; layout < kViewLayouts; ++layout) {
        const float height = ini.Layout("bumper", layout, "ArmHeight", kBumperHeight);
        const float pitch = ini.Layout("bumper", layout, "Pitch", kBumperPitch);
        // Goes through the base field, because StoreLayoutFieldOfView on the next line takes the
        // layout's angle from the view.
        c->view.baseFieldOfView = ini.Layout("bumper", layout, "FOV", kBumperFov);
        c->view.StoreLayoutFieldOfView(layout);
        if (mount) {
            mount->height = height;
            mount->StoreLayout(layout);
        }
        if (look) {
            look->pitch = pitch;
            look->StoreLayout(layout);
        }
    }
    addController(this, c);
}

void VQCameraDirector::BuildPauseCamera() {
    CameraController* c = newController(this, CAM_PAUSE);
    if (!c) return;
    // The orbit has no body yet and its Update leaves the eye alone until TargetPauseCamera gives
    // it one. The turning angle runs on meanwhile.
    if (auto* orbit = new ("behavior - position pause", CLASS_LEVEL) PositionPauseBehavior()) {
        orbit->radiusX = kOrbitRadiusX;
        orbit->height = kOrbitHeight;
        orbit->radiusZ = kOrbitRadiusZ;
        c->behaviors[kBehaviorPosition] = orbit;
    }
    newLookAtPoint(c);
    setBothFieldsOfView(c, 50.0f);
    addController(this, c);
}

void VQCameraDirector::BuildMatrixCamera() {
    CameraController* c = newController<MatrixCameraController>(this, CAM_MATRIX);
    if (!c) return;
    const CamerasIni ini;
    if (auto* orbit = new ("behavior - position matrix", CLASS_LEVEL) PositionMatrixBehavior()) {
        // The built-in arm is the same ellipse as the pause orbit, but applied in the car's own
        // axes. The values are a base: the trigger value is added to x and z on each update.
        orbit->arm = {ini.Float("matrix", "MatrixArmVectorX", 4.5f), ini.Float("matrix", "MatrixArmVectorY", 0.0f),
                      ini.Float("matrix", "MatrixArmVectorZ", 7.88f)};
        // Added to an angle counted in turns on each call of PositionMatrixBehavior::Update, so
        // larger values shorten the shot.
        orbit->speed = ini.Float("matrix", "MatrixSpeed", 0.1f);
        c->behaviors[kBehaviorPosition] = orbit;
    }
    newLookAtPoint(c);
    setBothFieldsOfView(c, ini.Float("matrix", "MatrixFOV", 60.0f));
    addController(this, c);
}

void VQCameraDirector::BuildJumpCamera() {
    // A failed allocation is not acted on until the tuning has been read, because the thresholds,
    // holds and sets below belong to the director and not to the controller.
    CameraController* c = newController(this, CAM_JUMP);
    const CamerasIni ini;
    jumpThreshold = ini.Float("jump", "JumpThreshold", 16.0f);
    jumpMinimumHold = ini.Float("jump", "JumpMinimumHold", 0.75f);
    jumpMaximumHold = ini.Float("jump", "JumpMaximumHold", 2.75f);
    for (int i = 0; i < 3; ++i) {
        char key[32];
        JumpCameraSet& set = jumpSets[i];
        // The file counts the sets from 1 and the array from 0, so JumpClockSpeed1 and JumpFOV1
        // fill jumpSets[0].
        snprintf(key, sizeof key, "JumpClockSpeed%d", i + 1);
        set.clockSpeed = ini.Float("jump", key, 0.5f);
        snprintf(key, sizeof key, "JumpFOV%d", i + 1);
        set.fieldOfView = ini.Float("jump", key, 45.0f);
        snprintf(key, sizeof key, "JumpCameraHeight%d", i + 1);
        set.cameraHeight = ini.Float("jump", key, 3.0f);
        snprintf(key, sizeof key, "JumpAmountLeadCar%d", i + 1);
        set.leadAmount = ini.Float("jump", key, 5.0f);
    }
    if (!c) return;
    newLookAtPoint(c);
    // Starts on the first set's angle, so the sets must be read before this.
    setBothFieldsOfView(c, jumpSets[0].fieldOfView);
    addController(this, c);
}

void VQCameraDirector::BuildActorCamera() {
    CameraController* c = newController(this, CAM_ACTOR);
    if (!c) return;
    // The slots take whatever new returns, null included. The actor itself is bound later by
    // AttachActorCamera.
    c->behaviors[kBehaviorClip] = new ("behavior - Actor Clip", CLASS_LEVEL) ActorClipBehavior();
    c->behaviors[kBehaviorTransformation] =
        new ("behavior - Actor Transformation", CLASS_LEVEL) ActorTransformationBehavior();
    addController(this, c);
}

void VQCameraDirector::BuildFrontEndCamera() {
    CameraController* c = newController(this, CAM_FRONTEND);
    if (!c) return;
    if (auto* orbit = new ("behavior - position pause", CLASS_LEVEL) PositionPauseBehavior()) {
        orbit->radiusX = kOrbitRadiusX;
        orbit->height = kOrbitHeight;
        orbit->radiusZ = kOrbitRadiusZ;
        // There is no car to wait for, so this builder binds the body and the look-at point itself
        // and needs no Target call.
        orbit->SetBody(frontEndBody());
        c->behaviors[kBehaviorPosition] = orbit;
    }
    if (LookAtPointBehavior* look = newLookAtPoint(c)) look->point = &kOrigin;
    setBothFieldsOfView(c, 50.0f);
    // Gives the view a valid target even before its first update, or if the look-at got no memory.
    c->view.target = kOrigin;
    c->view.nearPlane = 1.0f;
    c->view.farPlane = 10000.0f;
    // Calls Add directly because the outcome matters here: a camera the array refused must not be
    // pushed as the current one.
    if (!Add(c)) {
        delete c;
        return;
    }
    PushCamera(CAM_FRONTEND);
}

void VQCameraDirector::BuildSetupCamera() {
    CameraController* c = newController(this, CAM_SETUP);
    if (!c) return;
    // One behaviour is enough, since PositionSetupBehavior::Update also writes the target, field
    // of view and up vector. Equal radii make the path a circle of 4.5 around the focus point, 1
    // above it.
    if (auto* turntable = new ("behavior - position Setup", CLASS_LEVEL) PositionSetupBehavior()) {
        turntable->radiusX = 4.5f;
        turntable->height = 1.0f;
        turntable->radiusZ = 4.5f;
        c->behaviors[kBehaviorPosition] = turntable;
    }
    addController(this, c);
}

// ---------------------------------------------------------------- re-targeting

void VQCameraDirector::TargetLowCamera(QVVehicle* car) {
    // The new car is bound first and the layout chosen after it, so a player count or split
    // setting that changed meanwhile takes effect here too. The high and bird cameras do the same.
    targetChase(this, CAM_LOW, car);
    ApplyLowLayout();
}
void VQCameraDirector::TargetHighCamera(QVVehicle* car) {
    targetChase(this, CAM_HIGH, car);
    ApplyHighLayout();
}
void VQCameraDirector::TargetBirdCamera(QVVehicle* car) {
    targetChase(this, CAM_BIRD, car);
    ApplyBirdLayout();
}

void VQCameraDirector::TargetBumperCamera(QVVehicle* car) {
    NewtonBody* body = bodyOf(car);
    if (auto* mount = behaviorOf<PositionMountOnCarBehavior>(this, CAM_BUMPER, kBehaviorPosition)) {
        mount->SetBody(body);
        // On the nose: at most a metre inside the front of the box.
        const float l = body ? body->halfExtents.z : 0.0f;
        // The smaller value wins. A half length of 2.4 gives 1.4 against 2.04, so the mount sits
        // 1.4 ahead of the centre; 0.85 * l is the smaller only above about 6.67. Without a body l
        // is 0, but the mount's Update then returns before using the offset.
        mount->SetOffset(0.0f, 0.5f, std::fmin(l - 1.0f, 0.85f * l));
    }
    if (auto* look = behaviorOf<LookAtMountOnCarBehavior>(this, CAM_BUMPER, kBehaviorLookAt)) {
        look->SetBody(body);
        // Straight ahead in car axes; the flags for looking back or aside replace it during the
        // update.
        look->SetDirection(0.0f, 0.0f, 1.0f);
    }
    ApplyBumperLayout();
}

void VQCameraDirector::TargetPauseCamera(QVVehicle* car) {
    NewtonBody* body = bodyOf(car);
    // The orbit keeps the body and the look-at keeps the address of its position, so the view
    // follows a moving car without further calls. Before the body is destroyed the camera must be
    // given another car or null.
    if (auto* orbit = behaviorOf<PositionPauseBehavior>(this, CAM_PAUSE, kBehaviorPosition)) orbit->SetBody(body);
    if (auto* look = behaviorOf<LookAtPointBehavior>(this, CAM_PAUSE, kBehaviorLookAt))
        look->point = body ? &body->position : nullptr;
}

void VQCameraDirector::TargetMatrixCamera(QVVehicle* car) {
    NewtonBody* body = bodyOf(car);
    // As with the pause camera, both pointers refer to the live body. A null car stops the eye and
    // the target from being updated, while the angle still advances.
    if (auto* orbit = behaviorOf<PositionMatrixBehavior>(this, CAM_MATRIX, kBehaviorPosition)) orbit->SetBody(body);
    if (auto* look = behaviorOf<LookAtPointBehavior>(this, CAM_MATRIX, kBehaviorLookAt))
        look->point = body ? &body->position : nullptr;
}

void VQCameraDirector::TargetJumpCamera(QVVehicle* car) {
    NewtonBody* body = bodyOf(car);
    // Only the look-at is bound: BuildJumpCamera gives this camera no position behaviour.
    if (auto* look = behaviorOf<LookAtPointBehavior>(this, CAM_JUMP, kBehaviorLookAt))
        look->point = body ? &body->position : nullptr;
}

// ---------------------------------------------------------------- layout steps

void VQCameraDirector::ApplyLowLayout() { applyChaseLayout(this, CAM_LOW); }
void VQCameraDirector::ApplyHighLayout() { applyChaseLayout(this, CAM_HIGH); }
void VQCameraDirector::ApplyBirdLayout() { applyChaseLayout(this, CAM_BIRD); }

void VQCameraDirector::ApplyBumperLayout() {
    CameraController* c = FindController(CAM_BUMPER);
    if (!c) return;
    const int layout = GetViewLayout();
    // Done ahead of the test for the behaviours, so the field of view follows the layout even when
    // the mount or the look-at is missing.
    c->view.SelectLayoutFieldOfView(layout);
    auto* mount = behaviorOf<PositionMountOnCarBehavior>(this, CAM_BUMPER, kBehaviorPosition);
    auto* look = behaviorOf<LookAtMountOnCarBehavior>(this, CAM_BUMPER, kBehaviorLookAt);
    if (!mount || !look) return;
    mount->SelectLayout(layout);
    look->SelectLayout(layout);
}

// To be called when the number of players or the split setting changes. These four cameras are the
// ones with tuning stored for each layout; each step asks for the current layout itself, so their
// order does not matter.
void VQCameraDirector::ApplyViewLayout() {
    ApplyHighLayout();
    ApplyLowLayout();
    ApplyBirdLayout();
    ApplyBumperLayout();
}

// ---------------------------------------------------------------- behaviour bindings of the director's commands

void VQCameraDirector::ShakeChaseCamera(const VECTOR3* direction, float strength) {
    const CameraView* view = GetCurrentView();
    // The bird uses the same position behaviour but is left out on purpose of this test, so a
    // shake reaches only the low and high cameras, and only while one of them is current.
    if (!view || (view->type != CAM_LOW && view->type != CAM_HIGH)) return;
    if (auto* position = behaviorOf<PositionFollowCarBehavior>(this, view->type, kBehaviorPosition))
        position->StartShake(direction, strength);
}

void VQCameraDirector::ArmMatrixCamera(int value, int frames) {
    // Needs the matrix setting switched on and exactly one human player. A refused request changes
    // nothing, so an earlier countdown and trigger value stay in force.
    if (GetGameSetting(kSettingMatrixCamera) == 0 || GetGameSetting(kSettingHumanPlayers) != 1) return;
    auto* orbit = behaviorOf<PositionMatrixBehavior>(this, CAM_MATRIX, kBehaviorPosition);
    if (!orbit || !orbit->body || orbit->body->contactCounter != 0) return;  // only a car on the ground
    matrixCountdown = frames;
    // Widens the orbit: a value of 2 on the built-in arm gives radii of 6.5 and 9.88.
    orbit->triggerValue = float(value);
}

void VQCameraDirector::AttachActorCamera(Actor* actor) {
    // The two behaviours are bound separately, so one that is missing does not keep the other from
    // getting the actor.
    if (auto* clip = behaviorOf<ActorClipBehavior>(this, CAM_ACTOR, kBehaviorClip)) clip->actor = actor;
    if (auto* transform = behaviorOf<ActorTransformationBehavior>(this, CAM_ACTOR, kBehaviorTransformation))
        transform->actor = actor;
}
