// What a car shows and makes felt besides its body: skid marks, sparks and
// smoke, skid and collision sound events, the controller rumble, and the
// wheel phases and body springs the rendered car is posed with.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Source/Core/GameSound.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/InputSystem.h"
#include "Source/Core/Game/Rumble.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameMath.h"
#include "Source/Core/GameView.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Effects/SkidMarks.h"
#include "Source/World/Level/Surfaces.h"

namespace {

// Turns a car's simulated state into what the player sees, hears and feels. UpdateEffects runs the
// collision, wheel and damage steps in that order; they emit particles, push sound events and
// raise mRumble, which goes to the controller and is then cleared. Slip is worked out per wheel
// and stored in mWheelSlip, which the skid marks and skid sounds read later in the same pass. The
// wheel phases and the two body springs sit outside that path: they advance by the ticks since the
// last rendered frame. Points taken from the body have z negated before they reach particles or
// skid strips, which use the level frame.
constexpr float kTwoPi = 6.2831853f;
constexpr float kMph = 2.23699f;  // m/s to miles per hour

// Detail switches; the built-in values stand when there is no LOD subsystem.
struct SkidDetail {
    // These two thresholds are slip values from 0 to 1. A threshold of 1 or more switches its
    // effect off, because the users test for below 1 before dividing by one minus the threshold.
    bool generate = true;
    float minForce = 0.1f;
    float burnoutForce = 0.5f;
};
// Read afresh on each call, so a changed LOD setting takes effect at the next wheel update.
SkidDetail Detail() {
    SkidDetail d;
    if (const LOD* lod = GetSubsystem<LOD>(SLOT_LOD)) {
        d.generate = lod->mSkidsGenerated != 0;
        d.minForce = lod->mSkidMinForce;
        d.burnoutForce = lod->mCarParticleBurnoutForce;
    }
    return d;
}

// Material numbers for which the rear axle pushes a rolling sound event, whether or not a wheel
// slips.
bool IsRollingMaterial(int m) { return m == 4 || m == 23 || m == 25 || m == 29 || m == 30; }

// Dereferences the lookup directly, so SURFACE_getinfo must have an entry for each id passed in.
// The ids come from WheelSurface and lie between 0 and 31.
const SurfaceInfo& Surface(int id) { return *SURFACE_getinfo(id); }

// A float turned to an integer feedback term; out-of-range values saturate
// instead of overflowing.
int64_t Trunc(double v) {
    // NaN is the one value that differs from itself; it has to go first, since both range tests
    // below are false for it and the cast would be undefined.
    if (!(v == v)) return 0;
    if (v > 1e12) return int64_t(1e12);
    if (v < -1e12) return int64_t(-1e12);
    return int64_t(v);
}

// Game ticks (1/60 s) since the last rendered frame; 0 when none passed
// (or the clock was set back).
int32_t ticksSinceLastFrame() {
    const int32_t ticks = SimTick - gLastRenderedTick;
    return ticks > 0 ? ticks : 0;
}

// A render spring's constants and the one step they share.
struct SpringConstants {
    // k pulls towards the rest position and damping works against velocity. The mass is not used
    // by stepSpring: callers divide their drive terms by it.
    float k, damping, mass;
};
constexpr SpringConstants kPitchSpring{2.4f, 0.2f, 100.0f};
constexpr SpringConstants kRollSpring{2.4f, 0.3f, 200.0f};

// `s`: positions p1..p4 then velocities u1..u4. `drive` is the push of the
// car's motion on top of the spring's own pull; `up` the road normal's up
// part in the body frame (a car on its roof lets the panel fall open).
void stepSpring(float* s, const SpringConstants& c, float limit, float dt, float up, float drive) {
    // Each history runs from oldest at index 0 to newest at index 3.
    float* p = s;
    float* u = s + 4;
    // Upright (up = 1) gives max(-0.25, 0) = 0, so the panel rests closed. Upside down (up = -1)
    // gives a rest position of 0.25.
    const float rest = std::max(-up / 4.0f, 0.0f);
    // Position and velocity enter as means of the last four samples, weighted 1, 2, 2, 1 over 6,
    // which smooths the pull against uneven frame steps.
    const float acc = c.k * (rest - (p[0] + 2.0f * p[1] + 2.0f * p[2] + p[3]) / 6.0f) -
                      c.damping * (u[0] + 2.0f * u[1] + 2.0f * u[2] + u[3]) / 6.0f + drive;
    const float uNew = u[3] + dt * acc;
    // A is six times the weighted mean velocity, with the new sample already shifted in. Dividing
    // by 6 below gives the mean that moves the position.
    const float A = u[1] + 2.0f * (u[2] + u[3]) + uNew;
    const float pNew = p[3] + dt * A / 6.0f;
    // The limits are tested against this weighted mean and not against pNew, so a single new
    // sample may lie slightly outside the range.
    const float w = (p[1] + 2.0f * (p[2] + p[3]) + pNew) / 6.0f;
    // A motion that is not a number would hold the panel at NaN for good:
    // the spring starts again from rest instead.
    if (!std::isfinite(w) || !std::isfinite(A)) {
        std::fill(s, s + 8, 0.0f);
        return;
    }
    // At either stop the whole history is overwritten, so older samples cannot pull the panel back
    // through it. The velocity is reversed and reduced: with a mean of 3 (A = 18), the upper stop
    // returns -1.5, half the speed. The lower stop returns a fifth, so a mean of -3 becomes 0.6.
    if (w < 0.0f) {
        std::fill(p, p + 4, 0.0f);
        std::fill(u, u + 4, -A / 30.0f);
    } else if (w > limit) {
        std::fill(p, p + 4, limit);
        std::fill(u, u + 4, -A / 12.0f);
    } else {
        p[0] = p[1], p[1] = p[2], p[2] = p[3], p[3] = pNew;
        u[0] = u[1], u[1] = u[2], u[2] = u[3], u[3] = uNew;
    }
}

}  // namespace

// Hard materials are the ones that give sparks. After the exclusions these remain: 0, 5, 7 to 11,
// 13 to 15, 19 to 22, 29 and 30. Negative numbers also pass as hard.
bool QVVehicle::IsHardMaterial(int m) {
    if (m > 30) return false;
    if ((m >= 1 && m <= 4) || m == 6 || m == 12 || (m >= 16 && m <= 18) || (m >= 23 && m <= 28)) return false;
    return true;
}

// The surface id is the low five bits of the face's surface value, so 0x45 gives 5. A wheel with
// no face under it reports surface 0, the same as a face whose low bits are 0.
int QVVehicle::WheelSurface(int wheel) const {
    const RoadFace* face = mWheels[wheel].contact.face;
    return face ? (face->surface & 0x1F) : 0;
}

// Keeps the strongest request per motor instead of adding them up, so several events in one tick
// do not build on each other.
void QVVehicle::RaiseRumble(int32_t value) {
    mRumble[0] = std::max(mRumble[0], value);
    mRumble[1] = std::max(mRumble[1], value);
}

void QVVehicle::EndWheelSkid(int wheel) {
    VehicleWheel& w = mWheels[wheel];
    if (w.skidStrip) {
        const SkidSystem* skids = GetSubsystem<SkidSystem>(SLOT_SKIDS);
        // A strip from before a pool reset is someone else's node by now.
        if (skids && skids->Epoch() == w.skidEpoch) w.skidStrip->Finish();
        w.skidStrip = nullptr;
    }
    // Cleared even when the wheel had no strip, because ExtendWheelSkidMark records a kind also
    // when no strip could be obtained.
    mWheelSkidKind[wheel] = 0;
}

// CarManager::TickAll calls this for a car whose body is inactive, since UpdateEffects does not
// run then and open strips would stay unfinished.
void QVVehicle::StopWheelEffects() {
    for (int i = 0; i < 4; ++i) {
        EndWheelSkid(i);
        mWheelSkidFlag[i] = 0;
    }
    mSkidSound[0] = mSkidSound[1] = mSkidSound[2] = 0;
}

void QVVehicle::UpdateEffects() {
    UpdateCollisionEffects();
    UpdateWheelEffects();
    UpdateDamageSmoke();
    if (mPlayerIndex == 0 || mPlayerIndex == 1) {
        const GameRules* rules = GetGameRules();
        const int setting = mPlayerIndex == 0 ? kSettingPlayer1Vibration : kSettingPlayer2Vibration;
        // Rumble is sent for the two local players, with their vibration setting on and outside
        // replay playback.
        if (rules && rules->GetSetting(setting) != 0 && !rules->mReplayPlayback)
            SetRumble(mPlayerIndex, uint32_t(mRumble[0]) & 0xFFFF, uint32_t(mRumble[1]) & 0xFFFF);
    }
    // Cleared for all cars, sent or not. A value raised on this car after this point, for example
    // by a collision handled in a later slot's update, waits for this car's next UpdateEffects.
    mRumble[0] = mRumble[1] = 0;
}

// Sorts the body's collision report by kind and turns the size of the hit into sparks, rumble and
// camera shake. A zero impulse means nothing to report, and a zero mass would divide by zero
// below.
void QVVehicle::UpdateCollisionEffects() {
    if (!mBody) return;
    const CollisionReport& r = mBody->report;
    if (r.impulse == 0.0f || r.effectiveMass == 0.0f) return;
    // Impulse over mass is the change of speed the hit caused, so the thresholds below do not
    // depend on the car's weight. An impulse of 15000 on a mass of 1000 gives p = 15.
    const float p = r.impulse / r.effectiveMass;
    QVVehicle* other = nullptr;
    if (r.otherBody && r.otherBody->IsPlayerBody()) other = r.otherBody->GetOwnerCar();
    // Without this test a report that names the car's own body would raise its rumble twice.
    if (other == this) other = nullptr;
    auto raiseBoth = [&](int32_t value) {
        RaiseRumble(value);
        if (other) other->RaiseRumble(value);
    };
    const VECTOR3 up{0.0f, 1.0f, 0.0f};
    // The report's point is in the world; the sparks live in the level frame.
    const VECTOR3 hit{r.contactPoint.x, r.contactPoint.y, -r.contactPoint.z};
    if (r.kind == 1) {
        // The surface under wheel 0 stands for the road under the whole car.
        const int material = Surface(WheelSurface(0)).material;
        if (IsHardMaterial(material) && r.frictionKind == 2 && mBody->horizontalSpeed > 1.0f) {
            const float fx = r.frictionImpulse.x, fy = r.frictionImpulse.y, fz = r.frictionImpulse.z;
            EmitSparks(&hit, std::sqrt(fx * fx + fy * fy + fz * fz) * 5.0f / r.effectiveMass, &up);
            PushSoundEvent(7, 15, r.otherMaterial, std::min(std::fabs(mSpeed) * kMph / 120.0f, 10.0f), 0);
            raiseBoth(RumbleValues::nFeedback_CarRampCollision);
        }
        if (p > 20.0f) RaiseRumble(RumbleValues::nFeedback_CarHitsCar_Hard);
        else if (p > 10.0f) RaiseRumble(RumbleValues::nFeedback_CarHitsCar_Light);
    } else if (r.kind == 2) {
        if (r.otherBody && r.otherBody->GetOwnerCar()) {
            QVVehicle* car = r.otherBody->GetOwnerCar();
            int32_t value = RumbleValues::nFeedback_CarHitsCar_Light;
            if (p > 20.0f) {
                EmitSparks(&hit, p * 0.025f, &up);
                value = RumbleValues::nFeedback_CarHitsCar_Hard;
            }
            RaiseRumble(value);
            // The other car is raised from here as well, so both drivers feel the hit even if just
            // one of the bodies carries the report.
            if (car != this) car->RaiseRumble(value);
        } else if (r.otherBody && p > 20.0f && IsHardMaterial(r.otherBody->material)) {
            EmitSparks(&hit, p * 0.025f, &up);
        }
    } else if (p > 3.0f) {
        raiseBoth(RumbleValues::nFeedback_CarLightCollision);
    }
    const QVVehicle* otherCar = r.otherBody ? r.otherBody->GetOwnerCar() : nullptr;
    // The camera shakes for hits against no body or against another car; a loose body without an
    // owner car does not shake it. With p = 12 the strength is 0.4, doubled to 0.8 when the other
    // side is a car.
    if (p > 10.0f && (!r.otherBody || otherCar) && IsHumanDriven() && (mPlayerIndex == 0 || mPlayerIndex == 1)) {
        float strength = p / 30.0f;
        if (otherCar) strength *= 2.0f;
        strength = std::min(std::max(strength, 0.0f), 1.0f);
        if (PlayerView* director = GetPlayerView(mPlayerIndex)) director->ShakeChaseCamera(&r.normal, strength);
    }
}

// Gives slip from 0 (gripping) to 1. The speed of the tyre surface is compared with the speed of
// the ground beneath the wheel, along and across the wheel's heading. The result is combined with
// the slip ratio and scaled by the wheel's share of the load.
float QVVehicle::GetWheelSlip(int wheel) const {
    if (wheel < 0 || wheel > 3) return 0.0f;
    const VehicleWheel& w = mWheels[wheel];
    if (!w.inContact) return 0.0f;
    // Angular velocity and steer angle are stored in turns, so both need the factor of two pi. The
    // wheel's spin is already in radians.
    const float yaw = mLocalAngularVelocity.y * kTwoPi;
    const float c = w.radius * w.spin;
    float e, d;
    if (wheel >= 2) {
        d = mLocalVelocity.x - yaw * mDerived.cogToRear;
        // Yaw makes one side of the car travel faster than the other. Wheels 1 and 2 lose half a
        // track width's worth, wheels 0 and 3 gain it.
        const float half = yaw * mParams.rearTrack * 0.5f;
        const float g = wheel == 2 ? mLocalVelocity.z - half : mLocalVelocity.z + half;
        e = c - g;
    } else {
        const float a = w.steerAngle * kTwoPi;
        const float h = mLocalVelocity.x + yaw * mDerived.cogToFront;
        const float half = yaw * mParams.frontTrack * 0.5f;
        const float g = wheel == 1 ? mLocalVelocity.z - half : mLocalVelocity.z + half;
        // The front wheels are steered, so the ground velocity is first rotated into the wheel's
        // own heading: e is slip along it, d across it.
        e = c - std::cos(a) * g - std::sin(a) * h;
        d = std::cos(a) * h - std::sin(a) * g;
    }
    const float f = std::sqrt(e * e + d * d);
    // Sliding at up to 1 m/s counts as grip, which keeps a standing car from flickering. The
    // negated test also rejects NaN.
    if (!(f > 1.0f)) return 0.0f;
    // The divisor of at least 20 keeps slow slides from reading as full slip. At a speed of 60 a
    // slide of 15 gives 15 / 30 = 0.5, which enters below as 0.25 after squaring.
    float q = f / std::max(std::fabs(mSpeed) * 0.5f, 20.0f);
    q = std::min(std::max(q, 0.0f), 1.0f);
    const float mean = (mWheels[0].Load() + mWheels[1].Load() + mWheels[2].Load() + mWheels[3].Load()) * 0.25f;
    if (mean == 0.0f) return 0.0f;
    // With q * q = 0.25, a slip ratio of 0.2 gives the larger value 0.4. A wheel carrying 1.2
    // times the mean load then returns 0.48.
    const float s = w.Load() / mean * std::max(std::fabs(2.0f * w.slipRatio), q * q);
    // A negative load or a non-finite input is no slip at all.
    if (!(s > 0.0f)) return 0.0f;
    return std::min(1.0f, s);
}

// Gives the wheel's attachment point, the body's orientation and the body's velocity in the level
// frame. Each output pointer may be null. Without a body or with a wheel outside 0 to 3 the
// outputs are zero. The velocity leaves out the part due to the car's rotation.
void QVVehicle::GetWheelWorldFrame(int wheel, MATRIX3* orientation, VECTOR3* position, VECTOR3* velocity) const {
    MATRIX3 m{};
    VECTOR3 at{}, vel{};
    if (mBody && wheel >= 0 && wheel < 4) {
        m = mBody->orientation;
        const VECTOR3& p = mWheels[wheel].attachPoint;
        const float* r = m.m;
        at = {p.x * r[0] + p.y * r[3] + p.z * r[6] + mBody->position.x,
              p.x * r[1] + p.y * r[4] + p.z * r[7] + mBody->position.y,
              p.x * r[2] + p.y * r[5] + p.z * r[8] + mBody->position.z};
        vel = mBody->velocity;
    }
    at.z = -at.z;
    vel.z = -vel.z;
    m.m[2] = -m.m[2];
    m.m[5] = -m.m[5];
    m.m[8] = -m.m[8];
    // Wheels 0 and 3 are on the opposite side from 1 and 2, so their first row is turned round.
    // This must follow the z changes above, as m[2] is changed by both.
    if (wheel == 0 || wheel == 3) m.m[0] = -m.m[0], m.m[1] = -m.m[1], m.m[2] = -m.m[2];
    if (orientation) *orientation = m;
    if (position) *position = at;
    if (velocity) *velocity = vel;
}

// Works through the wheels in three cases: off the road, blown, or rolling normally. Each case
// settles the slip, the skid strip and a rumble term l for that wheel. The terms are then summed
// per side and the sounds are updated from the stored slips.
void QVVehicle::UpdateWheelEffects() {
    const SkidDetail detail = Detail();
    const float v = std::fabs(mSpeed);
    const float start = RumbleValues::fRumbleStartSpeed;
    const int32_t blown = RumbleValues::nFeedback_TireBlown;
    const VECTOR3 up{0.0f, 1.0f, 0.0f};
    int64_t sums[2] = {0, 0};
    const float roadUp = mBody ? mBody->roadNormalInBody.y : 1.0f;
    for (int i = 0; i < 4; ++i) {
        VehicleWheel& w = mWheels[i];
        const SurfaceInfo& info = Surface(WheelSurface(i));
        int64_t l = 0;
        mWheelSkidFlag[i] = 0;
        // A road normal under 0.9 means the car leans more than about 26 degrees from the road.
        // Such a wheel is treated as airborne: l stays 0 and the strip ends.
        if (!w.inContact || roadUp < 0.9f) {
            EndWheelSkid(i);
            mWheelSlip[i] = 0.0f;
        } else if (mDamage.IsTireBlown(i)) {
            EndWheelSkid(i);
            const float s = GetWheelSlip(i);
            if (IsHardMaterial(info.material) && (v > 4.4703f || s != 0.0f)) {
                // A blown tyre throws sparks above 10 mph even without slip. The speed factor
                // reaches full strength at 30 mph (13.41 m/s).
                const float x = std::max(s, std::min(v * 0.07456621f, 1.0f));
                mWheelSlip[i] = x;
                VECTOR3 at{};
                GetWheelWorldFrame(i, nullptr, &at, nullptr);
                EmitSparks(&at, x, &up);
                l = blown;
            } else {
                mWheelSlip[i] = 0.0f;
                l = v > start ? blown / 2 + Trunc(double(RumbleValues::fSpeedFactor) * v * (blown / 2)) : 0;
            }
        } else {
            const float s = GetWheelSlip(i);
            // Stored before UpdateWheelSkidMark is called, because that method takes the slip from
            // here.
            mWheelSlip[i] = s;
            bool skidding = false;
            if (detail.minForce < 1.0f && s > detail.minForce) {
                UpdateWheelSkidMark(i);
                l = RumbleValues::nFeedback_TireSkids;
                skidding = true;
                mWheelSkidFlag[i] = 1;
            } else {
                EndWheelSkid(i);
            }
            const float b = detail.burnoutForce;
            if (b < 1.0f && s > b) {
                l += info.burnoutFeedback;
                if (info.slipEmitter != 0) {
                    VECTOR3 at{};
                    GetWheelWorldFrame(i, nullptr, &at, nullptr);
                    // Rescales the slip above the threshold to 0 to 1: with b = 0.5 a slip of 0.75
                    // gives a strength of 0.5.
                    EmitWheelParticles(i, &at, info.slipEmitter, std::min((s - b) / (1.0f - b), 1.0f));
                }
            } else {
                l += info.normalFeedback;
                if (v > start) {
                    const float factor = skidding ? RumbleValues::fSpeedFactorSkid : RumbleValues::fSpeedFactor;
                    // Rumble grows with speed: l = 100 at v = 20 with a factor of 0.01 becomes
                    // 120. At or below the start speed the term is dropped, including any skid
                    // part added above.
                    l += Trunc(double(l) * v * factor);
                } else {
                    l = 0;
                }
            }
            if (info.rollEmitter != 0 && v > info.rollFrom) {
                // A zero fade-in range would divide by zero: full strength at once.
                const float range = info.rollFull > 0.0f ? info.rollFull : 1.0f;
                VECTOR3 at{};
                GetWheelWorldFrame(i, nullptr, &at, nullptr);
                EmitWheelParticles(i, &at, info.rollEmitter, std::min((v - info.rollFrom) / range, 1.0f));
            }
        }
        // One sum per side of the car: wheels 0 and 3 feed the first motor, 1 and 2 the second.
        sums[(i == 0 || i == 3) ? 0 : 1] += l;
    }
    for (int m = 0; m < 2; ++m) {
        // UpdateEffects keeps the low 16 bits, so a larger sum would wrap round to a weak rumble
        // if it were not capped here.
        const int64_t sum = std::min<int64_t>(std::max<int64_t>(sums[m], 0), 65535);
        mRumble[m] = std::max(mRumble[m], int32_t(sum));
    }
    // The surfaces must be given in the order UpdateSkidSounds reads the slips: wheels 0 and 1 in
    // front, 3 and 2 at the rear.
    UpdateSkidSounds(false, WheelSurface(0), WheelSurface(1));
    UpdateSkidSounds(true, WheelSurface(3), WheelSurface(2));
}

void QVVehicle::UpdateWheelSkidMark(int wheel) {
    const SkidDetail detail = Detail();
    if (!detail.generate) {
        EndWheelSkid(wheel);
        return;
    }
    const VehicleWheel& w = mWheels[wheel];
    if (!w.contact.face) return;
    const int k = Surface(WheelSurface(wheel)).skidKind;
    const float t = detail.minForce;
    const float s = mWheelSlip[wheel];
    // The strength runs from 0 at the threshold to 1 at full slip: s = 0.55 with t = 0.1 gives
    // 0.5.
    if (t < 1.0f && k != 0 && w.inContact && (k == 3 || s >= t)) ExtendWheelSkidMark(wheel, k, (s - t) / (1.0f - t));
}

// Adds a point to the wheel's strip, starting a strip if there is none. The point is the wheel's
// attachment point dropped onto the road, with z turned back for the road search and then again
// for the level frame.
void QVVehicle::ExtendWheelSkidMark(int wheel, int kind, float x) {
    VehicleWheel& w = mWheels[wheel];
    if (!w.contact.face) return;
    VECTOR3 point{};
    GetWheelWorldFrame(wheel, nullptr, &point, nullptr);
    // Dropped onto the road; a copy of the contact, so the search leaves the
    // wheel's own contact as the suspension found it.
    RoadContact contact = w.contact;
    point.z = -point.z;
    RoadMesh::GroundHeight(&contact, &point);
    point.z = -point.z;
    float factor = 1.0f;
    if (kind == 2) {
        factor = 2.25f;
        x = 1.0f;
    } else if (kind == 4) {
        factor = 1.5f;
    }
    if (kind == 3) x = 1.0f;
    else if (kind != 2) x = std::min(std::max(x, 0.0f), 1.0f);
    SkidSystem* skids = GetSubsystem<SkidSystem>(SLOT_SKIDS);
    if (skids) {
        // After a pool reset the old pointer is dropped without Finish, and a new strip is started
        // under the current epoch.
        if (w.skidStrip && w.skidEpoch != skids->Epoch()) w.skidStrip = nullptr;
        if (!w.skidStrip) {
            w.skidStrip = skids->NewStrip();
            w.skidEpoch = skids->Epoch();
        }
        if (w.skidStrip) {
            const TyreParams& tyre = wheel < 2 ? mParams.frontTyre : mParams.rearTyre;
            // The tyre width is scaled by 0.001, so 245 becomes 0.245, and a wheel sliding
            // sideways widens the mark by up to 30.3 percent.
            const float width = factor * float(tyre.sectionWidth) * 0.001f *
                                (std::fabs(std::sin(kTwoPi * w.slipAngle)) * 0.303f + 1.0f);
            skids->ExtendStripOrRecycle(w.skidStrip, point, width, kind, x);
        }
    }
    mLastSkidPoint[wheel] = point;
    mWheelSkidKind[wheel] = uint8_t(kind);
}

// Handles one axle. Rolling sound comes from the rear call alone, so it is pushed at most once per
// update, and the first wheel's material wins if both qualify.
void QVVehicle::UpdateSkidSounds(bool rear, int surfaceA, int surfaceB) {
    const int mA = Surface(surfaceA).material, mB = Surface(surfaceB).material;
    const float sA = mWheelSlip[rear ? 3 : 0], sB = mWheelSlip[rear ? 2 : 1];
    const float v = std::fabs(mSpeed);
    if (rear) {
        const float rolling = std::min(v * kMph / 120.0f, 10.0f);
        if (IsRollingMaterial(mA)) PushSoundEvent(6, 18, mA | 0x100, rolling, 0);
        else if (IsRollingMaterial(mB)) PushSoundEvent(6, 18, mB | 0x100, rolling, 0);
    }
    // The axle makes one skid sound, with the material under the wheel that slips more; a tie goes
    // to the first wheel.
    const int m = sA >= sB ? mA : mB;
    const float blownIntensity = std::min(v * kMph / 30.0f, 1.0f);
    const bool frontBlown = mDamage.IsTireBlown(0) || mDamage.IsTireBlown(1);
    const bool rearBlown = mDamage.IsTireBlown(2) || mDamage.IsTireBlown(3);
    uint8_t& flag = mSkidSound[rear ? 1 : 0];
    if (!rear && frontBlown) {
        PushSoundEvent(3, 0, m, blownIntensity, 0);
    } else if (rear && rearBlown) {
        // When a front tyre is blown as well, the front call has already pushed the blown sound,
        // so the rear stays silent.
        if (!frontBlown) PushSoundEvent(4, 0, m, blownIntensity, 0);
    } else if (sA == 0.0f && sB == 0.0f) {
        flag = 0;
    } else {
        PushSoundEvent(rear ? 4 : 3, 18, m, std::max(sA, sB), 0);
        flag = 1;
    }
}

void QVVehicle::UpdateDamageSmoke() {
    const float damage = mDamage.GetOverall();
    // Written as a negated test so that a NaN damage value also stops here.
    if (!(damage >= 0.25f) || !mBody) return;
    // Maps damage from 0.25 to 1 onto 0 to 1, so 0.625 gives 0.5.
    const float strength = (damage - 0.25f) * 1.3333334f;
    VECTOR3 points[2] = {{0.8f, -0.5f, 3.0f}, {-0.8f, -0.5f, 3.0f}};
    int found = 0;
    if (mVehicle) {
        for (int b = 0; b < 2; ++b) {
            QUATERNION q{};
            VECTOR3 p{};
            if (mVehicle->GetBoneTransform(19 + b, &q, &p)) {
                points[b] = p;
                ++found;
            }
        }
    }
    const float* r = mBody->orientation.m;
    for (int i = 0; i < found; ++i) {
        const VECTOR3& p = points[i];
        VECTOR3 at{p.x * r[0] + p.y * r[3] + p.z * r[6] + mBody->position.x,
                   p.x * r[1] + p.y * r[4] + p.z * r[7] + mBody->position.y,
                   p.x * r[2] + p.y * r[5] + p.z * r[8] + mBody->position.z};
        at.z = -at.z;
        EmitExhaust(&at, strength);
    }
}

// Records the hit first, so the count and impact are kept even for a car without a body. The
// impact then sets the sparks, one of three rumble strengths and the collision sound.
void QVVehicle::OnBottomOut(float impactSpeed) {
    ++mBottomOutCount;
    mBottomOutImpact = impactSpeed;
    if (!mBody) return;
    // Sparks need more than 1 mph (0.44703 m/s) and a hard surface under wheel 3. They come from
    // the body's underside and reach full strength at an impact of 5.
    if (IsHardMaterial(Surface(WheelSurface(3)).material) && impactSpeed > 0.44703f) {
        VECTOR3 at{mBody->position.x, mBody->position.y - mBody->halfExtents.y, -mBody->position.z};
        const VECTOR3 up{0.0f, 1.0f, 0.0f};
        EmitSparks(&at, std::min(impactSpeed * 0.2f, 1.0f), &up);
    }
    if (impactSpeed > 5.0f) RaiseRumble(RumbleValues::nFeedback_BottomOutHeavy);
    else if (impactSpeed > 3.0f) RaiseRumble(RumbleValues::nFeedback_BottomOutMedium);
    else RaiseRumble(RumbleValues::nFeedback_BottomOutLight);
    if (GameSound* sound = GetGameSound()) sound->PlayCollisionSound(&mBody->position, 18, 19, impactSpeed, 0.0f);
}

void QVVehicle::UpdateWheelPhases(float maxSpin) {
    const int32_t ticks = ticksSinceLastFrame();
    // A negative table value is taken as its size; zero or NaN spins nothing.
    const float most = std::fabs(maxSpin);
    if (ticks <= 0 || !(most > 0.0f)) return;
    const float elapsed = float(ticks) / 60.0f;
    const float snapshot = GetFrameRateSnapshot();
    // Caps the turn per frame: a snapshot of 60 allows half a turn, 30 a quarter. Without a cap a
    // fast wheel drawn once per frame can seem to stand still or run backwards.
    const float limit = snapshot > 0.0f ? snapshot * 0.5f / 60.0f : 0.5f;
    // The front phase follows wheel 0, the rear phase wheel 3.
    const struct {
        int phase, wheel;
    } axles[2] = {{1, 0}, {0, 3}};
    for (const auto& a : axles) {
        // Converts the spin to turns per second. A NaN passes through this clamp unchanged and is
        // caught by the self-comparison below.
        const float r = std::min(std::max(mWheels[a.wheel].spin / kTwoPi, -most), most);
        if (r == 0.0f || !(r == r)) continue;
        // The phase runs against the sign of the spin. At 2 turns per second over 3 ticks the step
        // is -0.1, and the wrap keeps the phase within one turn.
        const float step = std::min(std::max(-r * elapsed, -limit), limit);
        mWheelPhase[a.phase] = WrapUnitFloat(mWheelPhase[a.phase] + step);
    }
}

void QVVehicle::UpdateBodyPitch(float limit) {
    const int32_t ticks = ticksSinceLastFrame();
    // The stored tick lets the spring step once per simulation tick, however many times the method
    // is called between two ticks.
    if (ticks <= 0 || mPitchSpringTick == SimTick) return;
    mPitchSpringTick = SimTick;
    if (!(limit > 0.0f)) {
        std::fill(mPitchSpring, mPitchSpring + 4, 0.0f);
        return;
    }
    const SpringConstants& c = kPitchSpring;
    float drive = 0.0f;
    // Small inputs are ignored, so the spring settles when the car is nearly still. An
    // acceleration of -10 gives a drive of 0.1.
    if (std::fabs(mLocalAccel.z) > 0.1f) drive -= mLocalAccel.z / c.mass;
    if (std::fabs(mLocalVelocity.y) > 0.35f) drive -= 3.0f * mLocalVelocity.y / c.mass;
    if (std::fabs(mLocalAngularVelocity.x) > 0.01f) drive += 36.0f * mLocalAngularVelocity.x;
    const float up = mBody ? mBody->roadNormalInBody.y : 1.0f;
    stepSpring(mPitchSpring, c, limit, float(ticks) / 60.0f, up, drive);
}

void QVVehicle::UpdateBodyRoll(float limit) {
    const int32_t ticks = ticksSinceLastFrame();
    if (ticks <= 0 || mRollSpringTick == SimTick) return;
    mRollSpringTick = SimTick;
    if (!(limit > 0.0f)) {
        std::fill(mRollSpring, mRollSpring + 4, 0.0f);
        return;
    }
    const SpringConstants& c = kRollSpring;
    float drive = 0.0f;
    // Reads the same motion values as UpdateBodyPitch, but acceleration and angular velocity push
    // the opposite way, and the larger mass halves the effect of an equal acceleration.
    if (std::fabs(mLocalAccel.z) > 0.1f) drive += mLocalAccel.z / c.mass;
    if (std::fabs(mLocalVelocity.y) > 0.35f) drive -= mLocalVelocity.y / c.mass;
    if (std::fabs(mLocalAngularVelocity.x) > 0.01f) drive -= 12.0f * mLocalAngularVelocity.x;
    // The wind of the car's own speed lifts a loose hood.
    if (mLocalVelocity.z > 0.0f) drive += 0.3f * mLocalVelocity.z / c.mass;
    const float up = mBody ? mBody->roadNormalInBody.y : 1.0f;
    stepSpring(mRollSpring, c, limit, float(ticks) / 60.0f, up, drive);
}
