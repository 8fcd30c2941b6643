// The camera director of one player view: all cameras of the view, the
// stack of camera types whose top is shown, the car they follow, and what
// the renderer, HUD, sound and AI ask about the view.
#pragma once
#include <cstdint>

#include "Source/Core/GameView.h"
#include "Source/View/Camera/CameraController.h"
#include "nixa/math.h"

class CameraBehavior;
class QVVehicle;
class Actor;
namespace ZOLT {
class Viewport;
}

// The camera types (CameraType) and the view block (CameraViewBlock) are the
// player view's face (Source/Core/GameView.h), which the director answers.

// 0 one view, 1 two views side by side ("-2plr"), 2 one above the other ("-2ptb").
enum ViewLayout : int32_t { VIEW_LAYOUT_ONE = 0, VIEW_LAYOUT_SIDE_BY_SIDE = 1, VIEW_LAYOUT_TOP_BOTTOM = 2 };
int GetViewLayout();

// One jump camera set: clock speed, field of view, camera height, lead.
struct JumpCameraSet {
    float clockSpeed = 0.5f;
    float fieldOfView = 45.0f;
    float cameraHeight = 3.0f;
    float leadAmount = 5.0f;
};

class VQCameraDirector : public CameraControllerArray, public PlayerView {
public:
    static constexpr int kCapacity = 12;
    static constexpr int kMaxDepth = 10;
    static constexpr float kJumpMinimumSpeed = 22.3515f;  // 50 mph

    explicit VQCameraDirector(int player);
    ~VQCameraDirector() override;

    // ---- Director slots.
    // Once per simulation tick (and per frame while the simulation is
    // suspended): focus point, matrix countdown, jump camera, top camera.
    void Update() override;
    // The view of the top camera; null when the stack is empty or no camera
    // has the top type.
    CameraView* GetCurrentView() override;
    void BuildCameras() override;
    void DestroyCameras() override;

    // ---- The type stack. A type without a camera is refused with a report,
    // and so is a pop of the empty stack (answering the sentinel).
    bool PushCamera(int type);
    int PopCamera();

    // ---- Queries about the top camera.
    int GetCameraType() const override;
    void GetEyePosition(VECTOR3* out) const override;
    void GetTargetPosition(VECTOR3* out) const;
    void SetupViewport(ZOLT::Viewport* viewport, float aspectScale, float depthOffset) override;
    bool IsDrivingView() const;
    bool InDrivingView() const { return IsDrivingView(); }
    bool IsRearViewAllowed() const;
    bool IsDrivingCamera() const override;
    bool GetFollowedCarPosition(VECTOR3* out) const override;
    const char* GetDebugText();

    // ---- Commands.
    void SetTarget(QVVehicle* car);
    // The next driving camera (high, low, bumper, bird, high); -1 refused.
    int CycleDrivingCamera();
    void ArmMatrixCamera(int value, int frames) override;
    void EndMatrixCamera();
    void ShakeChaseCamera(const VECTOR3* direction, float strength) override;
    static void SetPauseCameraForAll(bool on);
    void SetPauseCamera(bool on);
    void StartArrestCamera() override;
    void AttachActorCamera(Actor* actor);
    void ApplyViewLayout();
    void ChooseFollowedCar(int player);
    void NotifyPursuit() {}
    void SetSetupCamera(bool on);
    void StartMatrixCamera();
    void StartJumpCameraAt(const VECTOR3* eye, float fieldOfView);
    void EndJumpCamera();
    void SetTargetCar(QVVehicle* car);
    void ResetCameras();
    void RequestCamera(int kind);

    // ---- Camera builds (one controller per type, added to the array).
    void BuildLowCamera();
    void BuildHighCamera();
    void BuildBirdCamera();
    void BuildBumperCamera();
    void BuildPauseCamera();
    void BuildMatrixCamera();
    void BuildJumpCamera();
    void BuildActorCamera();
    void BuildFrontEndCamera();
    void BuildSetupCamera();
    // Re-targeting on a new followed car.
    void TargetLowCamera(QVVehicle* car);
    void TargetHighCamera(QVVehicle* car);
    void TargetBirdCamera(QVVehicle* car);
    void TargetBumperCamera(QVVehicle* car);
    void TargetPauseCamera(QVVehicle* car);
    void TargetMatrixCamera(QVVehicle* car);
    void TargetJumpCamera(QVVehicle* car);
    // The driving cameras' parameters for the current view layout.
    void ApplyLowLayout();
    void ApplyHighLayout();
    void ApplyBirdLayout();
    void ApplyBumperLayout();

    // The behaviour in a slot of the camera of a type; null when none.
    CameraBehavior* FindBehavior(int type, int slot) const;

    // (The view block, the focus point, the followed car and the player are
    // PlayerView's.)
    int32_t matrixCountdown = -1;  // frames until the matrix camera; -1 not armed
    uint8_t lookBack = 0;
    uint8_t lookLeft = 0;
    uint8_t lookRight = 0;
    uint8_t lookBackTarget = 1;
    int32_t jumpMode = 2;  // 0 off, 1 always set 1, 2 sets 1, 2, 3 in turn
    uint8_t jumpActive = 0;
    uint8_t jumpHold = 0;  // no new jump camera until the car is down again
    float savedTimeScale = 1.0f;
    float jumpTimer = 0.0f;  // unscaled seconds since the jump camera started
    float jumpThreshold = 16.0f;  // ticks in the air
    float jumpMinimumHold = 0.75f;
    float jumpMaximumHold = 2.75f;
    JumpCameraSet jumpSets[3];
    JumpCameraSet chosenJumpSet;
    uint8_t requestActive = 0;
    int32_t typeStack[kMaxDepth + 1] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int32_t stackDepth = 0;
    char debugText[100] = "";
    int32_t debugCounters[2] = {0, 0};

private:
    // The jump camera step of Update.
    void updateJumpCamera();
    bool tryStartJumpCamera();
    void endJumpCamera();
    void afterStackChange();

public:
    // The game clock's scale for a set's clock speed.
    static float jumpClockScale(float clockSpeed);
};

// The directors of views 0 and 1 (null when the view has none).
extern VQCameraDirector* gCameraDirectors[2];
// Each player's driving camera, kept from race to race.
extern int32_t gDrivingCameraChoice[2];
// The jump set counter shared by all directors (0 at program start).
extern int32_t gJumpSetCounter;
