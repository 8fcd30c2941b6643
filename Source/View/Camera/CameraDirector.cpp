/*
 * Decides which camera a player view shows, by a stack of camera types whose top is looked up in
 * the controller array. PushCamera and PopCamera change the stack and the array's active camera
 * together, and the pause, matrix, setup, request and jump commands go through them. Update
 * refreshes the focus point, counts down to the matrix camera, steps the jump camera and then
 * updates the top controller. The jump camera also changes the global TimeScale and later puts the
 * saved value back. Further functions choose the car to follow and answer questions about the
 * view.
 */
#include "Source/View/Camera/CameraDirector.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/AI/AISystem.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/FrontEndServices.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraBehaviors.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Level/RoadMesh.h"
#include "Source/World/Track/Track.h"
#include "nixa/math.h"
#include "Source/World/Characters/CharacterSystem.h"
#include "cmn/zolt/Matrix4.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/print.h"

VQCameraDirector* gCameraDirectors[2] = {nullptr, nullptr};
int32_t gDrivingCameraChoice[2] = {0, 0};
int32_t gJumpSetCounter = 0;

namespace {

// The player views the world, the cars and the drivers read are these
// directors, wherever they were put.
PlayerView* playerView(int view) { return view == 0 || view == 1 ? gCameraDirectors[view] : nullptr; }
// Its constructor registers the lookup during static initialisation. A function is handed over
// rather than the pointers, so directors created or replaced later are still found.
struct PlayerViewsTold {
    PlayerViewsTold() { SetPlayerViews(playerView); }
} gPlayerViewsTold;

constexpr float kTickSeconds = 1.0f / 60.0f;

// Relies on the driving types standing next to each other, from low to bumper.
bool isDrivingType(int type) { return type >= CAM_LOW && type <= CAM_BUMPER; }

GameRules* rules() { return GetSubsystem<GameRules>(SLOT_GAMERULES); }


float distance(const VECTOR3& a, const VECTOR3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The flags of the face a contact found; -1 without a face.
int flagNibble(const RoadContact& contact) { return contact.face ? contact.face->layerFlags >> 4 : -1; }

}  // namespace

VQCameraDirector::VQCameraDirector(int viewPlayer) : PlayerView(viewPlayer) { Init(kCapacity); }

// On false the output is left as it was.
bool VQCameraDirector::GetFollowedCarPosition(VECTOR3* out) const {
    const NewtonBody* body = followedCar ? followedCar->GetBody() : nullptr;
    if (!body) return false;
    *out = body->position;
    return true;
}

// This body runs before the base destructor frees the controller table, so the table can still be
// walked. After an earlier DestroyCameras the array is empty and the loops do nothing.
VQCameraDirector::~VQCameraDirector() {
    // Cameras still here are ours to free; a director destroyed without
    // DestroyCameras would otherwise leak them.
    DestroyCameras();
}

// ---------------------------------------------------------------- stack

void VQCameraDirector::afterStackChange() { CarParticle::ResetViewFlags(player); }

bool VQCameraDirector::PushCamera(int type) {
    // Checked before the stack is touched, so a refused push leaves the shown camera in place.
    if (!FindController(type)) {
        PRINT_printf(PRINTCH_GENERAL, "Cameras: view %d has no camera of type %d to show\n", int(player), type);
        return false;
    }
    // The old top must go while stackDepth still points at it. Entry 0 is the base value and is
    // not activated by the stack, so nothing is popped at depth 0.
    if (stackDepth > 0) Pop(typeStack[stackDepth]);
    // A full stack replaces its top.
    if (stackDepth < kMaxDepth) ++stackDepth;
    typeStack[stackDepth] = type;
    Push(type);
    afterStackChange();
    return true;
}

int VQCameraDirector::PopCamera() {
    if (stackDepth <= 0) {
        PRINT_printf(PRINTCH_GENERAL, "Cameras: view %d has no camera to take off\n", int(player));
        return typeStack[0];
    }
    Pop(typeStack[stackDepth]);
    --stackDepth;
    // The uncovered camera is activated afresh, so its behaviours are reset and do not go on from
    // where they were.
    if (stackDepth > 0) Push(typeStack[stackDepth]);
    afterStackChange();
    return typeStack[stackDepth];
}

int VQCameraDirector::GetCameraType() const { return typeStack[stackDepth]; }

CameraView* VQCameraDirector::GetCurrentView() {
    if (stackDepth <= 0) return nullptr;
    CameraController* c = FindController(typeStack[stackDepth]);
    return c ? &c->view : nullptr;
}

void VQCameraDirector::DestroyCameras() {
    // Deactivating first lets each OnDeactivate run while its controller still exists; for the
    // matrix camera that resumes the simulation.
    DeactivateAll();
    for (int type = 0; type < CAM_TYPE_COUNT; ++type)
        while (CameraController* c = RemoveByType(type)) delete c;
    // Anything left has a type of its own making; it goes too.
    while (mCount > 0) {
        // Taking the last one means Remove has nothing to shift.
        CameraController* c = mControllers[mCount - 1];
        Remove(c);
        delete c;
    }
}

CameraBehavior* VQCameraDirector::FindBehavior(int type, int slot) const {
    const CameraController* c = FindController(type);
    return (c && slot >= 0 && slot < kBehaviorSlots) ? c->behaviors[slot] : nullptr;
}

// ---------------------------------------------------------------- queries

void VQCameraDirector::GetEyePosition(VECTOR3* out) const {
    // With an empty stack GetCameraType answers the base entry, so a camera of that type still
    // supplies the eye, where GetCurrentView would answer null. The focus point serves when no
    // camera has the type.
    if (const CameraController* c = FindController(GetCameraType())) Vec3::Assign(out, &c->view.eye);
    else Vec3::Assign(out, &focusPoint);
}

void VQCameraDirector::GetTargetPosition(VECTOR3* out) const {
    if (const CameraController* c = FindController(GetCameraType())) Vec3::Assign(out, &c->view.target);
    else Vec3::Assign(out, &focusPoint);
}

void VQCameraDirector::SetupViewport(ZOLT::Viewport* viewport, float aspectScale, float depthOffset) {
    const CameraController* c = FindController(GetCameraType());
    if (!viewport || !c) return;
    const CameraView& v = c->view;
    ZOLT::Matrix4 matrix;
    v.BuildViewMatrix(&matrix);
    viewport->SetViewMatrix(&matrix);
    // The offset is added to both planes, so the distance between near and far stays the same.
    viewport->SetPerspective(v.fieldOfView, v.aspect * aspectScale, v.nearPlane + depthOffset,
                             v.farPlane + depthOffset);
}

bool VQCameraDirector::IsDrivingCamera() const {
    // The depth test is needed because the base entry of an empty stack is 1, which itself falls
    // among the driving types.
    return !jumpActive && stackDepth > 0 && isDrivingType(GetCameraType());
}

bool VQCameraDirector::IsDrivingView() const { return IsDrivingCamera() && !lookBack && !lookLeft && !lookRight; }

bool VQCameraDirector::IsRearViewAllowed() const { return IsDrivingView() && GetCameraType() != CAM_BIRD; }

// ---------------------------------------------------------------- update

void VQCameraDirector::Update() {
    // The followed car comes first, then the shown view's target as the previous update left it,
    // then the car manager's spare point.
    if (followedCar) {
        followedCar->GetPosition(&focusPoint);
    } else if (const CameraView* view = GetCurrentView()) {
        Vec3::Assign(&focusPoint, &view->target);
    } else if (const CarManager* cars = GetCarManager()) {
        Vec3::Assign(&focusPoint, &cars->mSpareFocusPoint);
    }
    // A countdown of 3 shows the matrix camera on the third update and then goes back to -1, not
    // armed. Values of 0 or below do nothing.
    if (matrixCountdown > 0 && --matrixCountdown == 0) {
        matrixCountdown = -1;
        PushCamera(CAM_MATRIX);
    }
    // Runs before the controller update, so a jump camera started or ended here has the right
    // camera updated in the same call.
    updateJumpCamera();
    if (stackDepth > 0)
        if (CameraController* c = FindController(GetCameraType())) c->Update();
}

// Watches the AI system's focus car, not followedCar. Each test that fails returns before the
// stack or the clock is changed, so the director can simply try again on the next update.
bool VQCameraDirector::tryStartJumpCamera() {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    QVVehicle* car = ai ? ai->GetFocusCar() : nullptr;
    NewtonBody* body = car ? car->GetBody() : nullptr;
    AI::Car* entity = (car && car->mController) ? car->mController->AsCar() : nullptr;
    if (!jumpMode || !body || !entity) return false;
    if (stackDepth <= 0 || !isDrivingType(GetCameraType())) return false;
    if (!GetGameSetting(kSettingJumpCamera) || GetGameSetting(kSettingHumanPlayers) != 1) return false;
    if (!(float(body->contactCounter) > jumpThreshold)) return false;
    if (body->holdoff != 0) return false;
    if (car->mSpeed < kJumpMinimumSpeed) return false;
    if (car->mWheelsOnGround != 0) return false;
    if (!entity->mResetPending && entity->GetVelocityAlongPath() < 0.0f) return false;
    if (body->orientation.m[4] < 0.707f) return false;

    AI::Car::RoutePoint ahead;
    // The route is sampled half the speed ahead: at a speed of 30 the distance is 15.
    if (!entity->FindPointAhead(car->mSpeed * 0.5f, &ahead)) return false;
    const VECTOR3& side = ahead.sides[entity->GetLateralOffset() > 0.0f ? 0 : 1];
    // Route points carry z with the opposite sign to the camera's eye, so the summed z is negated.
    VECTOR3 eye{ahead.position.x + side.x, ahead.position.y + side.y, -(ahead.position.z + side.z)};

    // Mode 1 stays on the first set. Otherwise the counter is raised before use, so from 0 it
    // gives 1, 2, 0, 1. It moves on before the ground test, so a try refused there still counts.
    if (jumpMode == 1) {
        gJumpSetCounter = 0;
    } else if (++gJumpSetCounter > 2) {
        gJumpSetCounter = 0;
    }
    const JumpCameraSet& set = jumpSets[gJumpSetCounter];

    // Only over road of the same kind as the road under the car.
    RoadContact contact = body->roadContact;
    // The ground query works on copies, so neither the body's own contact nor the eye is changed
    // by it.
    VECTOR3 ground = eye;
    if (!RoadMesh::GroundHeight(&contact, &ground) || flagNibble(contact) != flagNibble(body->roadContact))
        return false;
    // The eye stays at least 2 above the ground. With ground 10, car 12 and camera height 3 it
    // stands at 15; with ground 16 it is lifted to 18.
    eye.y = std::fmax(ground.y + 2.0f, body->position.y + set.cameraHeight);

    chosenJumpSet = set;
    if (!PushCamera(CAM_JUMP)) return false;
    // Written after the push, because activation resets the behaviours on this same view. The base
    // field of view is set too, since updateJumpCamera scales from it.
    if (CameraView* view = GetCurrentView()) {
        Vec3::Assign(&view->eye, &eye);
        view->fieldOfView = view->baseFieldOfView = set.fieldOfView;
    }
    CarManager* cars = GetCarManager();
    TargetJumpCamera(cars ? cars->GetCar(player) : car);
    // Must be read before TimeScale is overwritten below, or endJumpCamera would restore the
    // slowed clock.
    savedTimeScale = TimeScale.load();
    jumpTimer = 0.0f;
    jumpActive = jumpHold = 1;
    TimeScale = jumpClockScale(set.clockSpeed);
    return true;
}

float VQCameraDirector::jumpClockScale(float clockSpeed) {
    // A clock that stood still would never tick the camera to its end: a
    // set without a positive speed leaves the game at full speed.
    return clockSpeed > 0.0f ? clockSpeed : 1.0f;
}

// The clock is restored in any case, but the camera is popped only when it is on top. While
// another camera covers it, jumpActive stays set and updateJumpCamera calls this again.
void VQCameraDirector::endJumpCamera() {
    if (const CameraView* view = GetCurrentView(); view && view->type == CAM_JUMP) {
        jumpActive = 0;
        PopCamera();
    }
    TimeScale = savedTimeScale < 0.0f ? 0.0f : savedTimeScale;
}

void VQCameraDirector::updateJumpCamera() {
    AI::System* ai = GetSubsystem<AI::System>(SLOT_AI);
    QVVehicle* car = ai ? ai->GetFocusCar() : nullptr;
    const NewtonBody* body = car ? car->GetBody() : nullptr;
    // After a jump camera that ended in the air, jumpHold blocks a new one until the contact
    // counter is back at 0.
    if (!jumpActive) {
        if (!jumpHold) tryStartJumpCamera();
        else if (body && body->contactCounter == 0) jumpHold = 0;
        return;
    }
    CameraView* view = GetCurrentView();
    if (view && body) {
        const float d = distance(body->position, view->eye);
        // Zooms in as the car comes closer: a base of 45 gives 42.75 at distance 10 and 33.75 at
        // distance 2. At distance 1 or less the last value is kept, as the factor would reach zero
        // at 0.5 and turn negative below it.
        if (d > 1.0f) view->fieldOfView = view->baseFieldOfView * (1.0f - 0.5f / d);
    }
    // Dividing by the clock scale turns slowed ticks back into unscaled time. At clock speed 0.5
    // each tick adds 1/30 second, so the default maximum of 2.75 is passed on the 83rd tick. The
    // timer stands still while the simulation is paused.
    if (!SimulationPaused.load()) jumpTimer += kTickSeconds / jumpClockScale(chosenJumpSet.clockSpeed);
    const bool down = body && body->contactCounter == 0;
    // The maximum ends the camera even in the air and leaves jumpHold set. After the minimum a
    // landed car ends it and clears the hold at once.
    if (jumpTimer > jumpMaximumHold) {
        endJumpCamera();
    } else if (jumpTimer > jumpMinimumHold && down) {
        jumpHold = 0;
        endJumpCamera();
    }
}

// ---------------------------------------------------------------- commands

void VQCameraDirector::SetTargetCar(QVVehicle* car) {
    // Every car-following camera is re-targeted, not just the shown one, so a later push finds it
    // already on this car.
    followedCar = car;
    TargetLowCamera(car);
    TargetHighCamera(car);
    TargetBirdCamera(car);
    TargetBumperCamera(car);
    TargetPauseCamera(car);
    TargetMatrixCamera(car);
    TargetJumpCamera(car);
}

// Falls back from the given car to the one already followed, then to the player's car, then to the
// first occupied slot among the racers. With no car at all nothing changes.
void VQCameraDirector::SetTarget(QVVehicle* car) {
    if (!car) car = followedCar;
    CarManager* cars = GetCarManager();
    if (!car && cars) car = cars->GetCar(player);
    if (!car && cars) {
        const int count = GetGameSetting(kSettingAIRacers) + GetGameSetting(kSettingHumanPlayers);
        for (int s = 0; s < CarManager::kCarSlots && s < count && !car; ++s) car = cars->GetCarInSlot(s);
    }
    if (!car) return;
    SetTargetCar(car);
    GameRules* r = rules();
    // During replay playback the profiles are not read, so the choices already in
    // gDrivingCameraChoice stand.
    if (r && !r->mReplayPlayback) {
        for (int p = 0; p < 2; ++p) {
            const int chosen = r->GetDriverProfile(p)->mDrivingCamera;
            // A profile value outside 1 to 3 becomes 0, so the push below gets a driving type.
            gDrivingCameraChoice[p] = (chosen >= 1 && chosen <= 3) ? chosen : 0;
        }
    }
    PushCamera(gDrivingCameraChoice[player == 1 ? 1 : 0]);
}

int VQCameraDirector::CycleDrivingCamera() {
    const CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER);
    if (characters && characters->IsArrestSceneActive()) return -1;
    if (jumpActive || stackDepth <= 0 || !isDrivingType(GetCameraType())) return -1;
    static constexpr int kNext[4] = {CAM_BUMPER, CAM_LOW, CAM_HIGH, CAM_BIRD};  // after low, high, bird, bumper
    // The table is indexed by the type itself, so it depends on the driving types being 0 to 3;
    // the range test above keeps other types out.
    const int next = kNext[GetCameraType()];
    if (!FindController(next)) {
        PRINT_printf(PRINTCH_GENERAL, "Cameras: view %d has no camera of type %d to cycle to\n", int(player), next);
        return -1;
    }
    // Popping before pushing replaces the top and keeps the depth; a push alone would add a level
    // on each cycle.
    PopCamera();
    PushCamera(next);
    if (GameRules* r = rules())
        if (PlayerProfile* profile = r->GetDriverProfile(player)) profile->mDrivingCamera = next;
    return next;
}

void VQCameraDirector::EndMatrixCamera() {
    if (const CameraView* view = GetCurrentView(); view && view->type == CAM_MATRIX) PopCamera();
}

void VQCameraDirector::SetPauseCamera(bool on) {
    if (on) {
        // The matrix camera is taken off rather than covered. Left in the stack, it would come
        // back when the pause ends and suspend the simulation again.
        if (const CameraView* view = GetCurrentView(); view && view->type == CAM_MATRIX) PopCamera();
        // Skipped when the pause camera is already on top, so a single call with false takes it
        // off.
        if (stackDepth <= 0 || GetCameraType() != CAM_PAUSE) PushCamera(CAM_PAUSE);
    } else if (stackDepth > 0 && GetCameraType() == CAM_PAUSE) {
        PopCamera();
    }
}

void VQCameraDirector::SetPauseCameraForAll(bool on) {
    for (VQCameraDirector* d : gCameraDirectors)
        if (d) d->SetPauseCamera(on);
}

void VQCameraDirector::StartArrestCamera() {
    ShowCinematicLetterBox();
    CharacterSystem* characters = GetSubsystem<CharacterSystem>(SLOT_CHARACTER);
    if (Actor* actor = characters ? characters->FindActorByName("camera") : nullptr) AttachActorCamera(actor);
    PushCamera(CAM_ACTOR);
    // Brings the new view up to date at once. It is a full update, so an armed matrix countdown
    // also moves on by one.
    Update();
}

// Sets followedCar only; the cameras are re-targeted when SetTarget is called, and with a null car
// it picks up this choice.
void VQCameraDirector::ChooseFollowedCar(int viewPlayer) {
    followedCar = nullptr;
    CarManager* cars = GetCarManager();
    GameRules* r = rules();
    if (!cars) return;
    // A player with an assigned slot gets that slot's car, even when the slot is empty and the
    // result is null.
    if (r && (viewPlayer == 0 || viewPlayer == 1) && r->mPlayerCarSlot[viewPlayer] != -1) {
        followedCar = cars->GetCarInSlot(r->mPlayerCarSlot[viewPlayer]);
        return;
    }
    const RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
    QVVehicle *first = nullptr, *second = nullptr, *inUse = nullptr, *any = nullptr;
    for (int s = 0; s < CarManager::kCarSlots; ++s) {
        QVVehicle* car = cars->GetCarInSlot(s);
        if (!car) continue;
        // Overwritten on each pass, so the highest occupied slot remains. With cars in slots 0, 2
        // and 5, four entries and no race positions, inUse ends at slot 2, any at slot 5, and slot
        // 2 is followed.
        any = car;
        if (!r || s >= r->mTotalEntries) continue;
        inUse = car;
        const int position = races ? races->GetRacerPosition(s) : -1;
        if (position == 1) first = car;
        else if (position == 0) second = car;
    }
    followedCar = first ? first : second ? second : inUse ? inUse : any;
}

void VQCameraDirector::SetSetupCamera(bool on) {
    if (on) PushCamera(CAM_SETUP);
    else if (stackDepth > 0 && GetCameraType() == CAM_SETUP && FindController(CAM_SETUP)) PopCamera();
}

void VQCameraDirector::StartMatrixCamera() {
    // Disarms a running countdown, which would otherwise push the matrix camera a second time.
    matrixCountdown = -1;
    PushCamera(CAM_MATRIX);
}

// Leaves jumpActive, the timer and TimeScale alone, so updateJumpCamera does not end this camera;
// EndJumpCamera takes it off.
void VQCameraDirector::StartJumpCameraAt(const VECTOR3* eye, float fieldOfView) {
    if (!PushCamera(CAM_JUMP)) return;
    if (CameraView* view = GetCurrentView()) {
        Vec3::Assign(&view->eye, eye);
        view->fieldOfView = view->baseFieldOfView = fieldOfView;
    }
}

void VQCameraDirector::EndJumpCamera() {
    jumpActive = 0;
    if (stackDepth > 0 && GetCameraType() == CAM_JUMP) PopCamera();
}

// Popping level by level runs the deactivation of each shown camera, which a bare reset of the
// depth would skip. The controllers stay in the array.
void VQCameraDirector::ResetCameras() {
    while (stackDepth > 0) PopCamera();
    lookBack = lookLeft = lookRight = 0;
    jumpActive = jumpHold = 0;
    followedCar = nullptr;
    stackDepth = 0;
    jumpMode = 2;
    matrixCountdown = -1;
}

void VQCameraDirector::RequestCamera(int kind) {
    if (kind == 0) {
        if (requestActive && stackDepth > 0 &&
            (GetCameraType() == CAM_REQUEST || GetCameraType() == CAM_REQUEST_ALT))
            PopCamera();
        requestActive = 0;
        return;
    }
    const CameraView* old = GetCurrentView();
    // A copy is needed because the pushed camera may be the very one that old points into, and
    // activation resets its view.
    const CameraView copy = old ? *old : CameraView();
    if (!PushCamera(kind == 3 ? CAM_REQUEST_ALT : CAM_REQUEST)) return;
    if (CameraView* view = GetCurrentView(); view && old) {
        const int32_t type = view->type;
        *view = copy;
        // The copy brought the old camera's type along. The view must keep its own, as other
        // methods tell cameras apart by it.
        view->type = type;
    }
    requestActive = 1;
}

const char* VQCameraDirector::GetDebugText() {
    char controllers[64] = "";
    int at = snprintf(controllers, sizeof controllers, "%d( ", int(mCount));
    // snprintf returns the length it wanted to write, so the position can pass the buffer's end.
    // The tests stop the loop before the remaining size would wrap round as an unsigned number.
    for (int i = 0; i < mCount && at > 0 && at < int(sizeof controllers); ++i)
        at += snprintf(controllers + at, sizeof controllers - size_t(at), "%d ", int(mControllers[i]->type));
    if (at > 0 && at < int(sizeof controllers)) snprintf(controllers + at, sizeof controllers - size_t(at), ")");
    const int type = GetCameraType();
    const CameraView* view = GetCurrentView();
    // The overlay turns through the position, field-of-view and look-at
    // behaviours' own texts and the eye and target, a second on each.
    if (++debugCounters[0] >= 60) {
        debugCounters[0] = 0;
        debugCounters[1] = (debugCounters[1] + 1) % 4;
    }
    const CameraBehavior* position = FindBehavior(type, kBehaviorPosition);
    const CameraBehavior* fov = FindBehavior(type, kBehaviorFieldOfView);
    const CameraBehavior* lookAt = FindBehavior(type, kBehaviorLookAt);
    // Made in a roomy buffer, then cut to the 100 characters kept.
    char text[256];
    if (type == CAM_BUMPER) {
        snprintf(text, sizeof text, "N/A for Bumper Cam ...yet\nControllers = %s", controllers);
    } else if (type == CAM_PAUSE) {
        snprintf(text, sizeof text, "N/A for Pause Cam\nControllers = %s", controllers);
    } else if (debugCounters[1] == 0) {
        // The cast gives null both for an empty slot and for a behaviour of another class, so both
        // show the fixed text.
        auto* b = dynamic_cast<PositionFollowCarBehavior*>(const_cast<CameraBehavior*>(position));
        snprintf(text, sizeof text, "%s", b ? b->GetDebugText() : "No PFC behavior for this camera");
    } else if (debugCounters[1] == 1) {
        auto* b = dynamic_cast<FovFollowCarBehavior*>(const_cast<CameraBehavior*>(fov));
        snprintf(text, sizeof text, "%s", b ? b->GetDebugText() : "No FOVFPC behavior for this camera");
    } else if (debugCounters[1] == 2) {
        auto* b = dynamic_cast<LookAtFollowCarBehavior*>(const_cast<CameraBehavior*>(lookAt));
        snprintf(text, sizeof text, "%s", b ? b->GetDebugText() : "No LAFC behavior for this camera");
    } else if (view) {
        snprintf(text, sizeof text, "VW: %0.1f,%0.1f,%0.1f\nCW: %0.1f,%0.1f,%0.1f\nControllers = %s",
                 double(view->target.x), double(view->target.y), double(view->target.z), double(view->eye.x),
                 double(view->eye.y), double(view->eye.z), controllers);
    } else {
        snprintf(text, sizeof text, "Controllers = %s", controllers);
    }
    // 99 characters and the terminator fill debugText exactly. The returned pointer is the
    // director's own buffer, which the next call overwrites.
    snprintf(debugText, sizeof debugText, "%.99s", text);
    return debugText;
}

// The point the view's cameras look at leads the streaming; the direction
// follows the car's motion along its route.
bool CameraDirectorView(int player, TrackView* view) {
    const VQCameraDirector* director = (player == 0 || player == 1) ? gCameraDirectors[player] : nullptr;
    // The caller's view is left untouched when there is no director.
    if (!director) return false;
    view->focusPoint = director->focusPoint;
    const QVVehicle* car = director->followedCar;
    view->followsCar = car != nullptr;
    const AI::Car* route = (car && car->mController) ? car->mController->AsCar() : nullptr;
    // Without a car under an AI car controller both speeds are 0 and no reset is pending.
    view->velocityAlongPath = route ? route->GetVelocityAlongPath() : 0.0f;
    view->speedAlongRoute = view->velocityAlongPath;
    view->resetPending = route && route->mResetPending;
    return true;
}
