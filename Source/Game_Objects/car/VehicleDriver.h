// The driver at the wheel of a drawn car: an actor seated at the car's
// "Root.PLAYER" bone who turns the wheel with the physics car's steering,
// reaches for the gear lever when the gear changes and is thrown about when
// the car is hit. The car owns and draws its driver; the character system
// lists the actor but leaves its drawing to the car.
#pragma once
#include <cstdint>

#include "nixa/math.h"

class Actor;
class QVVehicle;
class VehicleSkeleton;

// The driver's animations in its character's animation table.
constexpr int32_t kDriverSteerAnimation = 90902;     // posed at the steering fraction, never played
constexpr int32_t kDriverGearRightAnimation = 90903;  // the lever at the right hand
constexpr int32_t kDriverHitFrontAnimation = 90904;   // reaction kind 3: the hood end
constexpr int32_t kDriverHitLeftAnimation = 90905;    // kind 1: the -x side
constexpr int32_t kDriverHitRightAnimation = 90906;   // kind 2: the +x side
constexpr int32_t kDriverGearLeftAnimation = 90907;   // the lever at the left hand (left-side drive, mirrored track)

// The gear changes and hit reactions play to their end before anything else.
inline bool IsDriverOneShot(int32_t animation) {
    return animation >= kDriverGearRightAnimation && animation <= kDriverGearLeftAnimation;
}

// What the driver does at a draw once no gear change or hit reaction plays.
struct DriverStep {
    enum Action { kPlay, kPoseSteering };
    Action action = kPoseSteering;
    int32_t animation = kDriverSteerAnimation;
    float frame = 0.0f;
};

class VehicleDriver {
public:
    static constexpr float kRate = 1.0f / 3.0f;          // frames per tick (20 a second)
    static constexpr float kSteeringStep = 0.1f;         // fraction moved per step
    static constexpr int32_t kSteeringStepTicks = 3;     // a step once more ticks than this have passed
    static constexpr float kActivationRadius = 1000.0f;  // never out of reach of the player's car
    static constexpr int32_t kCopSkin = 15;

    VehicleDriver() = default;
    ~VehicleDriver() { Release(); }
    VehicleDriver(const VehicleDriver&) = delete;
    VehicleDriver& operator=(const VehicleDriver&) = delete;

    // Seats the driver at the skeleton's "Root.PLAYER" bone, which must be
    // posed at rest with its root at identity (car space), and creates the
    // actor. A skeleton without the bone gets no driver. The seat's x turns
    // round on a mirrored track.
    void Place(bool copDriver, bool leftSideDrive, VehicleSkeleton* skeleton, QVVehicle* car);
    // Creates the actor from the character system and binds the driver
    // character's seated model. False (no driver) when the actor cannot be had.
    bool Create();
    // One visible draw's animation: a gear change or hit reaction plays to
    // its end; then a new gear, a hit of kind 1..3, or else a step of the
    // steering towards the physics car's.
    void Animate(int32_t hitKind);
    // The actor at the seat of the car drawn at this position and orientation
    // (level frame), turned with the car, drawn for the view.
    void Draw(void* director, void* viewport, const MATRIX3& orientation, const VECTOR3& position);
    // Back to the wheel centred and the first gear (level reset).
    void Restart();
    // Gives the actor back to the character system.
    void Release();
    void SetPhysicsCar(QVVehicle* car) { mpPhysicsCar = car; }

    bool Exists() const { return mCreated && mpActor; }
    // The actor while the character system still lists it; otherwise the
    // driver forgets it and has none.
    Actor* liveActor();
    // The choice Animate makes when no one-shot plays, from the gear, the
    // steering output (-1 full left .. 1 full right), the hit kind and the
    // tick; it moves the steering and keeps the gear seen.
    DriverStep Decide(int32_t gear, float steering, int32_t hitKind, int32_t tick);
    // Whether the one-shot started at mOneShotTick has run its length by now.
    bool OneShotOver(int32_t tick) const;

    VECTOR3 mSeat{0.0f, 0.0f, 0.0f};
    uint8_t mCreated = 0;
    uint8_t mActive = 1;
    int32_t mSteeringTick = 0;
    VehicleSkeleton* mpSkeleton = nullptr;
    QVVehicle* mpPhysicsCar = nullptr;
    int32_t mLastGear = 1;
    float mSteeringFraction = 0.5f;
    float mSteeringLength = 0.0f;
    int32_t mCurrentAnimation = -1;
    uint8_t mLeftSideDrive = 0;
    Actor* mpActor = nullptr;
    uint8_t mCopDriver = 0;
    // The track is mirrored: every gear change is made with the left hand.
    uint8_t mMirrored = 0;
    // The gear change or hit reaction playing: its start and length.
    int32_t mOneShotTick = 0;
    float mOneShotLength = 0.0f;
};
