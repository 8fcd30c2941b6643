// Camera behaviours: small objects that each rewrite one aspect of a camera's
// view on every update of its controller (position, look-at, field of view,
// clip, up vector, transformation), and the eye constraints they share.
//
// Angles are in turns. The chase cameras' springs integrate at the fixed
// simulation step of 1/60 s; an update happens once per simulation tick.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Level/RoadMesh.h"
#include "nixa/math.h"

class NewtonBody;
class QVVehicle;

class Actor;

constexpr int kViewLayouts = 3;  // one view, side by side, one above the other

class CameraBehavior : public MemObject {
public:
    CameraBehavior() = default;
    virtual ~CameraBehavior() = default;
    CameraBehavior(const CameraBehavior&) = delete;
    CameraBehavior& operator=(const CameraBehavior&) = delete;
    virtual void Update(CameraView* view) = 0;
    // When the camera is shown again (activation), in slot order.
    virtual void Reset(CameraView*) {}
};

// ---- Chase cameras (low, high, bird).

// The ten tuning values of a chase camera's arm, in the ini keys' order.
struct ChaseArmParams {
    float armHeight;
    float armLength;
    float yawOutTension;
    float yawBackTension;
    float pitchOutTension;
    float pitchBackTension;
    float accSpring;
    float accDamper;
    float deAccSpring;
    float deAccDamper;
};

// Velocity history of a damped spring: the last four velocities, oldest first.
struct SpringHistory {
    float h[4];
    float Weighted() const { return (h[0] + 2.0f * h[1] + 2.0f * h[2] + h[3]) / 6.0f; }
    void Clear() { h[0] = h[1] = h[2] = h[3] = 0.0f; }
    // One 1/60 s step of q with spring term s and damping d; returns the
    // change of q.
    float Step(float s, float d);
};

// The eye orbits the car on a sphere whose yaw and pitch follow the car
// through damped springs, lags under acceleration, holds still while the car
// tumbles and shakes after collisions.
class PositionFollowCarBehavior : public CameraBehavior {
public:
    static constexpr int kTumbleHoldUpdates = 15;

    PositionFollowCarBehavior();
    void Update(CameraView* view) override;
    void Reset(CameraView* view) override;

    void SetCar(QVVehicle* c) { car = c; }
    void ClearHistories();
    // Starts a shake unless one runs; strength 0..1.
    void StartShake(const VECTOR3* direction, float strength);
    void StoreLayout(int layout);
    void SelectLayout(int layout);
    const char* GetDebugText();
    // True while the car tumbles (or the hold after it runs): the eye then
    // keeps its last world offset from the car.
    bool HoldWhileTumbling(CameraView* view);

    QVVehicle* car = nullptr;
    RoadContact contact{};
    float unusedRange = 50.0f;
    uint8_t snapFlag = 0;
    uint8_t accelerationFlag = 0;
    ChaseArmParams params{};
    ChaseArmParams layouts[kViewLayouts]{};
    float accOffset = 0.0f;  // -3 (behind) .. 1 (ahead)
    float shakeAmplitudeFactor = 10.0f;
    float shakeLengthFactor = 15.0f;
    uint8_t shakeStyle = 1;
    char debugText[100] = "";
    VECTOR3 offsetFromCar{0.0f, 0.0f, 0.0f};
    float yawAngle = 0.0f;
    float pitchAngle = 0.0f;
    SpringHistory accHistory{};
    SpringHistory yawHistory{};
    SpringHistory pitchHistory{};
    int32_t snapCountdown = 0;
    VECTOR3 orbitEye{0.0f, 0.0f, 0.0f};
    VECTOR3 previousCarPosition{0.0f, 0.0f, 0.0f};
    int32_t shakeFrames = 0;
    float shakeAmplitude = 0.0f;
    VECTOR3 shakeDirection{0.0f, 0.0f, 0.0f};
    uint8_t pushed = 0;

private:
    void stepAccelerationLag();
    void place(CameraView* view, const VECTOR3* arm, float wallRadius);
    void orbit(CameraView* view, const VECTOR3* arm, float wallRadius);
};

class LookAtFollowCarBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    void Reset(CameraView* view) override;
    void SetBody(NewtonBody* b) { body = b; }
    void StoreLayout(int layout);
    void SelectLayout(int layout);
    const char* GetDebugText();
    // Pulls the target towards each cop of a pursuit among the focus car's
    // neighbours that is within 40 m and an eighth of a turn of the car's
    // nose (aimingAt: the last one's neighbour index), then makes it the
    // view's target. Whether any cop pulled.
    bool AimAtPursuers(CameraView* view, VECTOR3* target);

    NewtonBody* body = nullptr;
    float pitch = 0.0f;  // turns; positive looks down
    float layoutPitch[kViewLayouts] = {};
    char debugText[100] = "";
    int32_t aimingAt = -2;
    float dot = 0.0f;
    float lead = 0.0f;
};

class FovFollowCarBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    void Reset(CameraView* view) override;
    void SetCar(QVVehicle* c) { car = c; }
    void StoreLayout(int layout);
    void SelectLayout(int layout);
    const char* GetDebugText();
    // The field of view this update aims at, without easing.
    float ComputeDesired() const;

    float baseFov = 50.0f;
    float desiredFov = 50.0f;
    float currentFov = 50.0f;
    float layoutBase[kViewLayouts] = {50.0f, 50.0f, 50.0f};
    float oneViewBase = 50.0f;
    uint8_t enabled = 1;
    QVVehicle* car = nullptr;
    char debugText[100] = "";
};

class UpVectorFollowCarBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    void SetCar(QVVehicle* c) { car = c; }
    void StoreLayout(int layout);
    void SelectLayout(int layout);

    QVVehicle* car = nullptr;
    VECTOR3 upVector{0.0f, 1.0f, 0.0f};
    float roll = 0.0f;
    float rotationTension = 1.0f;
    float layoutTension[kViewLayouts] = {1.0f, 1.0f, 1.0f};
};

// ---- Mounted, orbit and scene cameras.

class PositionMountOnCarBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    void Reset(CameraView* view) override;
    void SetBody(NewtonBody* b) { body = b; }
    void SetOffset(float x, float y, float z) { offset = {x, y, z}; }
    void StoreLayout(int layout) { layoutHeight[layout] = height; }
    void SelectLayout(int layout) { height = layoutHeight[layout]; }

    NewtonBody* body = nullptr;
    VECTOR3 offset{0.0f, 1.0f, 0.0f};
    float height = 0.0f;
    float layoutHeight[kViewLayouts] = {};
    RoadContact contact{};
};

class LookAtMountOnCarBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    void SetBody(NewtonBody* b) { body = b; }
    void SetDirection(float x, float y, float z) { direction = {x, y, z}; }
    void StoreLayout(int layout) { layoutPitch[layout] = pitch; }
    void SelectLayout(int layout) { pitch = layoutPitch[layout]; }

    NewtonBody* body = nullptr;
    VECTOR3 direction{0.0f, 0.0f, 1.0f};
    float pitch = 0.0f;  // kept per layout; the view does not use it
    float layoutPitch[kViewLayouts] = {};
};

class LookAtPointBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    const VECTOR3* point = nullptr;  // owned elsewhere
};

// World-axis orbit around a body; the angle carries on from one activation
// to the next.
class PositionPauseBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    void SetBody(NewtonBody* b) { body = b; }

    float angle = 0.0f;
    float speed = 0.0015f;
    float radiusX = 0.0f;
    float height = 0.0f;
    float radiusZ = 0.0f;
    NewtonBody* body = nullptr;
    RoadContact contact{};
};

// One turn of orbit in the car's frame around the frozen car; the camera
// ends itself when the turn is done.
class PositionMatrixBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    void SetBody(NewtonBody* b) { body = b; }

    int32_t unusedWord = 0;
    float angle = -0.25f;
    float speed = 0.01f;
    float triggerValue = 0.0f;
    VECTOR3 arm{0.0f, 1.0f, 0.0f};
    NewtonBody* body = nullptr;
    RoadContact contact{};
};

class ActorClipBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    Actor* actor = nullptr;
};

// The view through the arrest scene's camera character.
class ActorTransformationBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    void Reset(CameraView* view) override { Update(view); }
    Actor* actor = nullptr;
};

// Turntable around the director's focus point, on wall-clock time.
class PositionSetupBehavior : public CameraBehavior {
public:
    void Update(CameraView* view) override;
    void Reset(CameraView* view) override { Update(view); }

    float angle = 0.0f;
    float speed = 0.0005f;
    float radiusX = 0.0f;
    float height = 0.0f;
    float radiusZ = 0.0f;
};

// Rolls the view about its direction while one of two keys is held. The
// arrow-key mask never reports those keys, so no view rolls today; no
// camera is built with it.
class RollBehavior : public CameraBehavior {
public:
    static constexpr int kRollLeftBit = 0x10, kRollRightBit = 0x20;
    void Update(CameraView* view) override;
};

// ---- Eye constraints.

// Keeps the eye on the car's side of the walls (human-driven cars only):
// true when it moved the eye.
bool CameraKeepOutOfWalls(RoadContact* contact, VECTOR3* eye, NewtonBody* body, float radius);
void CameraKeepAboveGround(const RoadContact* contact, VECTOR3* eye, float clearance);
// Pushes the eye out of the car's box and its nearby neighbours' boxes:
// the last push's answer.
bool CameraKeepOutOfCars(VECTOR3* eye, QVVehicle* car, float margin);
// True when the eye is over a road face (the contact then holds it); with a
// body the search starts from the body's contact.
bool CameraUpdateContact(const VECTOR3* eye, const NewtonBody* body, RoadContact* contact);
void CameraWobble(VECTOR3* eye, float amplitude, const VECTOR3* direction);
bool CameraPushOutOfBox(VECTOR3* point, const VECTOR3* position, const VECTOR3* halfExtents,
                        const MATRIX3* orientation, float margin, bool upper);

// Eye, target and up from a 4 x 4 matrix of sixteen floats in rows.
void CameraViewFromMatrix(CameraView* view, const float* m);
// The point where the segment c-d meets the line through a and b (x-z plane).
VECTOR3 SegmentIntersectXZ(const VECTOR3* a, const VECTOR3* b, const VECTOR3* c, const VECTOR3* d);
// An axis byte with a dead zone: -1..0 below 0x60, 0..1 above 0xA0, else 0.
float AxisByteToFloat(uint8_t b);
