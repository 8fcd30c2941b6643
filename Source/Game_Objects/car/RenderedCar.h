// The drawable side of one car: its model with skin, paint and lighting, its
// skeleton, its damage amounts, its driver and its shadows. The vehicle manager keeps 16
// in its list; the car manager sets one up for every car it loads and links
// it to the physics car. Each frame the race view draws every car through
// Vehicle::Draw, which first decides whether the car can be seen at all.
#pragma once
#include <cstdint>

#include "Source/Core/Memory.h"
#include "Source/Game_Objects/car/CarRenderModel.h"
#include "Source/Game_Objects/car/VehicleDamage.h"
#include "Source/Game_Objects/car/VehicleDriver.h"
#include "Source/Game_Objects/car/VehicleGeometry.h"
#include "Source/Game_Objects/car/VehicleLightGlows.h"
#include "Source/Game_Objects/car/VehicleResources.h"
#include "cmn/zolt/Matrix4.h"
#include "nixa/math.h"

class QVVehicle;
class PlayerView;
namespace ZOLT {
class Viewport;
}

// What Vehicle::Draw asks of the view it draws for. FromDirector fills it
// from a camera director and the world view port; tests fill it themselves.
struct VehicleView {
    static constexpr int kBumperCamera = 3;

    VECTOR3 eye{0.0f, 0.0f, 0.0f};  // the current camera's eye, simulation frame (z negated)
    int32_t cameraType = 0;
    // The car-manager slot of the car the view follows; -1 none.
    int32_t followedSlot = -1;
    // The view's sphere test; null passes every sphere.
    const ZOLT::Viewport* port = nullptr;
    // The draw-own-car byte of the vehicle manager.
    bool drawOwnCar = true;
    // The director the view belongs to (what the driver is drawn for); may be null.
    PlayerView* director = nullptr;

    static VehicleView FromDirector(PlayerView* director);
};

class Vehicle : public MemObject {
public:
    static constexpr float kNearRoadRange = 100.0f;  // beyond it only cars over the road are drawn
    static constexpr float kFarRange = 300.0f;       // beyond it no car is drawn
    static constexpr float kDriverDetail = 75.0f;    // the driver is drawn from this detail percentage

    Vehicle();
    ~Vehicle() { Release(); }
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    // Sets the car up from the car table, the shared car files and the skin
    // (skin 0 when the car has no texture for the one asked).
    void Init(int carId, int skin);
    void Release();
    QVVehicle* AttachPhysicsCar(QVVehicle* car);
    void SetLinkFlag() { mLinkFlag = 1; }
    void Reset();
    void Update();
    // Seats a driver in a car that is not traffic and has a "Root.PLAYER"
    // bone (a driver already there stays).
    void CreateDriver();
    void RemoveDriver() { mDriver.Release(); }
    // Whether the car's driver actor is still in the character system's list.
    bool HasDriver() { return mDriver.liveActor() != nullptr; }
    // The driver is drawn with the driver detail switch on and the car drawn
    // in enough detail.
    static bool DrawsDriver(bool driverDetail, float detail) { return driverDetail && detail >= kDriverDetail; }
    // A collision's visible damage at a body-frame point, amount 0..1. The
    // body's centre is the middle of the car's bounds; the zones are in the
    // model's own frame (z turned round), where the bounds are.
    void Hit(const VECTOR3& point, float amount) {
        const VECTOR3 c = BoundsCentre();
        VECTOR3 p{point.x + c.x, point.y + c.y, point.z - c.z};  // the damage turns z round in place
        mDamage.Hit(&p, amount);
    }
    // The middle of the car's bounds in the model's frame.
    VECTOR3 BoundsCentre() const {
        return VECTOR3{(mNormalMin.x + mNormalMax.x) * 0.5f, (mNormalMin.y + mNormalMax.y) * 0.5f,
                       (mNormalMin.z + mNormalMax.z) * 0.5f};
    }
    // Where the model's origin goes for a body centred at `centre` (level
    // frame, rows right, up, forward): the bounds' middle lands on the centre.
    VECTOR3 ModelOrigin(const VECTOR3& centre, const MATRIX3& orientation) const;
    // The wheels posed from the physics car, then the hood and the trunk
    // swung by the body springs once their zones are wrecked enough.
    void UpdateHoodAndTrunk(bool inFrontEnd);

    // Stores position (level frame) and orientation, decides visibility and,
    // when visible, draws. Returns and keeps the visible flag.
    bool Draw(const VehicleView& view, const VECTOR3& position, const MATRIX3& orientation);
    bool Draw(PlayerView* director, const VECTOR3& position, const MATRIX3& orientation) {
        return Draw(VehicleView::FromDirector(director), position, orientation);
    }
    // The lit glows of a car the last draw found visible.
    void DrawLightGlows(PlayerView* director);
    // The visibility rule of Draw for the stored position.
    bool IsVisibleFrom(const VehicleView& view);

    void GetBounds(VECTOR3* min, VECTOR3* max);
    void GetHalfExtents(VECTOR3* out);
    void RecomputeBounds();
    // The add-ons flag of the car's skin again from its table entry; when
    // set, the model's add-on parts are switched on.
    void RefreshAddOns(const CarTableEntry& entry);
    bool GetBoneTransform(int bone, QUATERNION* rotation, VECTOR3* position) const;
    int GetSkinColorId(int skin) const;

    // What the vehicle list and the tests read.
    int32_t mCarId = -1;
    int32_t mSkin = 0;
    bool mInUse = false;
    int32_t mResets = 0;   // Reset calls since Init
    int32_t mUpdates = 0;  // Update calls since Init

    VehicleDamage mDamage;
    VehicleLightGlows mLightGlows;
    VehicleDriver mDriver;
    ZOLT::Matrix4 mModelMatrix;
    void* mpSkinShape = nullptr;
    CarRenderModel mRenderModel;
    float mFrontWheelOffset = 0.0f, mRearWheelOffset = 0.0f;
    VehicleSkeleton mSkeleton;
    VECTOR3 mPosition{0.0f, 0.0f, 0.0f};
    MATRIX3 mOrientation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    uint8_t mTraffic = 0;
    const char* mpCarName = nullptr;
    uint8_t mLinkFlag = 0;
    uint8_t mAddOnsEnabled = 0;
    QVVehicle* mpPhysicsCar = nullptr;
    VECTOR3 mNormalMin{0, 0, 0}, mNormalMax{0, 0, 0};
    VECTOR3 mAddOnMin{0, 0, 0}, mAddOnMax{0, 0, 0};
    VECTOR3 mHalfExtents{0, 0, 0};
    float mBounceTrunk = 0.0f, mBounceHood = 0.0f;
    float mWheelAnimSpeed = 2.5f;
    uint8_t mVisible = 0;
    uint32_t mPaintColour = 0;
    // Written by the menus' car widget before each draw: set while the mirror
    // image below the car is drawn; the car's tint and one spare word.
    uint8_t mMirrorDraw = 0;
    float mTint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t mTintSpare = 0;

    // The car's files and skin from the shared resources (empty without).
    CarResourceSet mResources;
    bool mHoldsResources = false;

private:
    void visibleDraw(const VehicleView& view);
    // The lamp groups from the physics car (brake, siren, reverse); all off
    // in the front end.
    void UpdateLightGroups(bool inFrontEnd);
    void halfExtents();
};

// Multiplies the four wheel bones (and the brake bones present) of the
// current pose by their spin, steering, body attitude and suspension lift
// from the physics car (none: everything at rest).
void PoseVehicleWheels(const VehicleSkeleton& skeleton, const QVVehicle* car, bool inFrontEnd, float frontOffset,
                       float rearOffset);
// A render spring's angle: the weighted mean of its last four positions (turns).
float RenderSpringAngle(const float* spring);

// The body's position and orientation (simulation frame) in the level frame
// the car is drawn in.
void BodyToLevelFrame(const VECTOR3& position, const MATRIX3& orientation, VECTOR3* levelPosition,
                      MATRIX3* levelOrientation);
// The race view's car pass: every loaded car with a body and a rendered car,
// attached to it, drawn for the director's view. Returns how many were
// visible.
int DrawRaceVehicles(PlayerView* director);
// One loaded car with a body and a rendered car, attached to it and drawn
// for the view; false when it has none or is not visible.
bool DrawRaceVehicle(QVVehicle* car, const VehicleView& view);
// That car's lamps, when it was drawn attached to its rendered car.
void DrawRaceVehicleGlow(QVVehicle* car, PlayerView* director);
// The lamps of every car drawn in the car pass, after the cars.
void DrawRaceVehicleGlows(PlayerView* director);
// The passes go into the frame's car slots when those are free, and out
// again only when they are still there.
void InstallRaceVehiclePass();
void RemoveRaceVehiclePass();
