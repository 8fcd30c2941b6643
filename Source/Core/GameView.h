// A player's view as the world, the cars and the drivers read it: where the
// eye is, what the top camera shows, the car it follows, and the little they
// ask of its cameras (a shake, the matrix and arrest cameras). The camera
// director of the view answers; the world, the cars and the drivers never
// include the cameras, which follow the cars and the drivers from above.
#pragma once
#include <cstdint>

#include "nixa/math.h"

class CameraView;
class QVVehicle;
namespace ZOLT {
class Viewport;
}

enum CameraType : int32_t {
    CAM_LOW = 0,
    CAM_HIGH = 1,
    CAM_BIRD = 2,
    CAM_BUMPER = 3,
    CAM_JUMP = 4,
    CAM_REQUEST = 5,  // reserved: no camera
    CAM_ACTOR = 6,
    CAM_REQUEST_ALT = 7,  // reserved: no camera
    CAM_PAUSE = 8,
    CAM_MATRIX = 9,
    CAM_FRONTEND = 10,
    CAM_SETUP = 11,
    CAM_TYPE_COUNT = 12,
};

// What the renderer writes once per frame from the top camera, read by the
// world render and the effects of the view.
struct CameraViewBlock {
    VECTOR3 position{0.0f, 0.0f, 0.0f};
    MATRIX3 orientation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};  // rows right, up, forward
    VECTOR3 translation{0.0f, 0.0f, 0.0f};               // -position through the transpose
    MATRIX3 transpose{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    float fieldOfView = 50.0f;
    // Screen rectangle x, y, width, height; view rectangle x, y, width,
    // height; aspect factor.
    float screen[9] = {0, 0, 800, 600, 0, 0, 800, 600, 1};
};

class PlayerView {
public:
    // The top camera's type (CameraType), its eye and its view; null when the
    // stack is empty or no camera has the top type.
    virtual int GetCameraType() const = 0;
    virtual void GetEyePosition(VECTOR3* out) const = 0;
    virtual CameraView* GetCurrentView() = 0;
    virtual bool IsDrivingCamera() const = 0;
    bool InDrivingCamera() const { return IsDrivingCamera(); }
    // Where the followed car is; false without one or without its body.
    virtual bool GetFollowedCarPosition(VECTOR3* out) const = 0;
    // The top camera's projection on a view port.
    virtual void SetupViewport(ZOLT::Viewport* viewport, float aspectScale, float depthOffset) = 0;

    // A hit shakes the chase camera; a driver arms the matrix camera; the
    // arrest scene starts its camera.
    virtual void ShakeChaseCamera(const VECTOR3* direction, float strength) = 0;
    virtual void ArmMatrixCamera(int value, int frames) = 0;
    virtual void StartArrestCamera() = 0;

    // ---- The view block (written by the renderer).
    CameraViewBlock viewBlock;
    VECTOR3 focusPoint{0.0f, 0.0f, 0.0f};
    QVVehicle* followedCar = nullptr;
    int32_t player = 0;

protected:
    explicit PlayerView(int viewPlayer) : player(viewPlayer) {}
    virtual ~PlayerView() = default;
};

// The view of player 0 or 1; null when it has none. The cameras tell it
// where the views are (SetPlayerViews); until then there are none.
using PlayerViewLookup = PlayerView* (*)(int view);
inline PlayerViewLookup gPlayerViewLookup = nullptr;
inline PlayerView* GetPlayerView(int view) { return gPlayerViewLookup ? gPlayerViewLookup(view) : nullptr; }
inline void SetPlayerViews(PlayerViewLookup lookup) { gPlayerViewLookup = lookup; }
