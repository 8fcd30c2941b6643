// The perpetrator (see Perp.h).
#include "Source/AI/Pursuit/Perp.h"

#include <cmath>

#include "Source/AI/AISystem.h"
#include "Source/AI/Pursuit/AICop.h"
#include "Source/AI/Pursuit/PlayerCop.h"
#include "Source/AI/Pursuit/Pursuit.h"
#include "Source/AI/Pursuit/PursuitDirector.h"
#include "Source/AI/Pursuit/Spikestrip.h"
#include "Source/AI/Road/Path.h"
#include "Source/AI/Vehicles/LookAhead.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameView.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/Game_Objects/car/RenderedCar.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Render/CameraView.h"
#include "Source/World/Render/SingleDraw.h"

namespace AI {

namespace {

const Tuning* tuning() {
    System* ai = GetSubsystem<System>(SLOT_AI);
    return ai ? &ai->GetTuning() : nullptr;
}

// A null prototype gives default attributes, so the constructor can call this before its base is
// built.
RacerAttributes personalityOf(const PerpProto* proto) { return proto ? proto->mAttributes : RacerAttributes{}; }

// The remaining course distance of the entity; negative when it has none.
// The player cop, the target a perpetrator is paired with, races nobody:
// its course distance is its own, measured each time it drives.
float remainingOf(const Entity* e) {
    Entity* entity = const_cast<Entity*>(e);
    CopCar* copCar = entity ? entity->AsCopCar() : nullptr;
    // The type is tested before the cast, since AsCopCar alone does not prove a PlayerCop.
    if (copCar && entity->GetType() == kEntityPlayerCop) return static_cast<PlayerCop*>(copCar)->GetCourseDistance();
    const RaceCar* car = entity ? entity->AsRaceCar() : nullptr;
    return car ? car->GetRemainingDistance() : -1.0f;
}

}  // namespace

// Gives 1 within the dead zone, then slides to defaultGlue over glueDist. With a dead zone of 20,
// a glueDist of 100 and a default of 0.6, a distance of 70 gives 0.8, and 120 or more gives 0.6. A
// zero glueDist returns early because it is the divisor.
float PerpGlue(bool hasTarget, float distance, float deadZone, float glueDist, float defaultGlue) {
    if (!hasTarget) return 1.0f;
    if (glueDist == 0.0f) return 0.0f;
    const float b = (distance - deadZone) / glueDist;
    if (b < 0.0f) return 1.0f;
    return 1.0f + (defaultGlue - 1.0f) * std::fmin(b, 1.0f);
}

float PerpRamDamage(float damage, float v, float minImpact, float maxImpact) {
    // Written as a negation so that a NaN impact also leaves the damage as it was.
    if (!(v > minImpact)) return damage;
    // A zero-width band is a step: any hit above the minimum is a full one.
    if (v >= maxImpact || !(maxImpact > minImpact)) return 1.0f;
    // Hits add up: with a band from 5 to 15, an impact of 10 adds 0.5, so two of them fill the
    // damage. An impact of 15 fills it alone.
    return std::fmin(damage + (v - minImpact) / (maxImpact - minImpact), 1.0f);
}

Perp::Perp(const PerpProto* proto) : AIRacer(proto, personalityOf(proto)) {
    mDrivingState = kParked;
}

// ---------------------------------------------------------------- lifecycle

void Perp::Reset() {
    mBlink = false;
    AIRacer::Reset();
    mEvades = true;
    mDamage = 0.0f;
    // Warp places the car relative to this target, so it has to be set again before Respawn, or
    // the car stays where it was.
    mTarget = nullptr;
    SetActive(false);
    mPullOverFrame = 0;
    mDrivingState = kParked;
}

void Perp::Respawn(bool first) {
    SetActive(true);
    SetParked(false);
    Warp(first);
    // This clears the physics car and its own damage record. The ram damage in Perp::mDamage is
    // separate and is cleared by Reset, JoinPursuit and LeavePursuit.
    if (QVVehicle* car = GetVehicle()) {
        if (car->mVehicle) car->mVehicle->Reset();
        car->mDamage.Reset();
    }
}

void Perp::Warp(bool first) {
    const Tuning* t = tuning();
    Vehicle* target = mTarget ? mTarget->AsVehicle() : nullptr;
    if (!t || !target) return;
    const float distance = first ? t->perp.firstWarpTo : t->perp.warpTo;
    // The first warp asks for no clearance. Later ones do, but no more than the warp distance
    // itself.
    const float clearance = first ? 0.0f : std::fmin(kPerpWarpWitnessRadius, t->perp.warpTo);
    Path* segment = nullptr;
    int point = -1;
    // When no road point is found the car keeps its present place, and the caller is not told.
    if (!target->FindRoadPointAhead(false, distance, clearance, &segment, &point) || !segment) return;
    VECTOR3 position;
    MATRIX3 orientation;
    segment->GetPlacement(point, false, &position, &orientation);
    PlaceAt(&position, &orientation, false);
}

float Perp::CourseGap() const {
    const float own = GetRemainingDistance();
    const float theirs = remainingOf(mTarget);
    if (own < 0.0f || theirs < 0.0f) return kNoCourseGap;
    // Positive when the perpetrator is ahead, having less course left than its target. On a course
    // of 1000 with 950 left against 50, the difference of -900 wraps to +100: it has just crossed
    // the line in front of the target.
    float d = theirs - own;
    RoadNetwork* network = const_cast<Perp*>(this)->GetRoadNetwork();
    const float length = network ? network->GetCourseLength() : 0.0f;
    if (length > 0.0f) {
        while (d > 0.5f * length) d -= length;
        while (d < -0.5f * length) d += length;
    }
    return d;
}

bool Perp::CheckWarp() {
    const Tuning* t = tuning();
    if (!t || !IsActive()) return false;
    const float d = CourseGap();
    // The sentinel comes back from CourseGap unchanged, so the exact comparison works. It has to
    // be tested apart from the distance, as it stands for "unknown" and not for a length.
    if (d == kNoCourseGap || std::fabs(d) < t->perp.warpFrom) return false;
    System* ai = GetSubsystem<System>(SLOT_AI);
    // The car is not moved while a player is near enough to see it vanish.
    if (ai && ai->IsNearPlayer(GetPosition(), kPerpWarpWitnessRadius)) return false;
    Warp(false);
    return true;
}

bool Perp::Think() {
    // The warp comes first, so the base class thinks from the new place.
    CheckWarp();
    return AIRacer::Think();
}

bool Perp::IsHiddenInView(const PlayerView* view) const {
    // The hidden half of a blink wins over the view test. Without an active body the car is
    // reported as not hidden and the view is not asked.
    if (mBlink) return true;
    const NewtonBody* body = GetBodyConst();
    return body && body->active ? Car::IsHiddenInView(view) : false;
}

// ---------------------------------------------------------------- stopping

void Perp::Park() {
    mDrivingState = kParked;
    // DriveParked compares the frame with this deadline and then takes the car out.
    mParkedUntil = CurrentFrame() + kPerpParkedFrames;
}

void Perp::PullOver() {
    const int now = CurrentFrame();
    mDrivingState = kPullingOver;
    mNextBlink = now + kPerpBlinkFrames;
    // The blink starts with the hidden phase, and BlinkStep flips it at mNextBlink.
    mBlink = true;
    mPullOverFrame = now;
}

void Perp::BlinkStep() {
    const int now = CurrentFrame();
    if (now < mNextBlink) return;
    // The next flip is counted from the present frame, so a late step delays the rhythm and causes
    // no burst of flips.
    mNextBlink = now + kPerpBlinkFrames;
    mBlink = !mBlink;
}

void Perp::DriveNormal(ControlInput* control) {
    CheckSpikeStrips();
    AIRacer::DriveNormal(control);
}

void Perp::DrivePullingOver(ControlInput* control) {
    AIRacer::DrivePullingOver(control);
    BlinkStep();
}

void Perp::DriveParked(ControlInput* control) {
    AIRacer::DriveParked(control);
    BlinkStep();
    if (CurrentFrame() >= mParkedUntil) {
        // The blink may stop in its hidden phase. Clearing it keeps the car visible when it is
        // activated again.
        mBlink = false;
        SetActive(false);
    }
}

// ---------------------------------------------------------------- pursuit

void Perp::JoinPursuit(Pursuit* pursuit) {
    const PursuitDirector* director = GetPursuitDirector();
    const float evade = director ? director->GetDefs().perpEvadeRoadblock : DefaultChaseDefs().perpEvadeRoadblock;
    // Drawn once per pursuit, so the car treats roadblock cops and spike strips the same way
    // throughout. A higher perpEvadeRoadblock makes evading likelier.
    mEvades = GameRandomFloat() <= evade;
    mDamage = 0.0f;
    AIRacer::JoinPursuit(pursuit);
}

void Perp::LeavePursuit(Pursuit* pursuit) {
    PursuitMember::LeavePursuit(pursuit);
    mSlow = false;
    mSlowSince = 0;
    mEvades = true;
    mDamage = 0.0f;
}

void Perp::bust() {
    Pursuit* pursuit = GetPursuit();
    // Only an undecided, running pursuit is resolved, so further hits at full damage do not bust
    // it again.
    if (pursuit && pursuit->IsRunning() && pursuit->mResult == kPursuitUndecided) pursuit->Resolve(kPursuitBust);
}

void Perp::AddDamage(float amount) {
    // The amount is clamped to 0..1, so a negative one cannot repair the car.
    const float x = amount < 0.0f ? 0.0f : (amount > 1.0f ? 1.0f : amount);
    mDamage = std::fmin(mDamage + x, 1.0f);
    if (mDamage >= 1.0f) bust();
}

void Perp::OnImpact(const CollisionReport* report) {
    AIRacer::OnImpact(report);
    Pursuit* pursuit = GetPursuit();
    if (!report || !pursuit || pursuit->mCopCount == 0 || report->kind != 2) return;
    // Only hits by the first cop of the pursuit count as ramming.
    if (EntityOfBody(report->otherBody) != pursuit->mCops[0]) return;
    const Tuning* t = tuning();
    const NewtonBody* body = GetBodyConst();
    if (!t || !body || !(body->mass > 0.0f)) return;
    // Impulse over mass is the change of speed: 6000 on a car of 1500 kg gives 4 m/s. The mass was
    // checked above because it is the divisor here.
    mDamage = PerpRamDamage(mDamage, report->impulse / body->mass, t->perp.minDamageImpact, t->perp.maxDamageImpact);
    if (mDamage >= 1.0f) bust();
}

// ---------------------------------------------------------------- driving among others

float Perp::GetGlueFactor() {
    const Tuning* t = tuning();
    if (!t) return 1.0f;
    const float distance = mTarget ? GetDistanceTo(mTarget) : 0.0f;
    return PerpGlue(mTarget != nullptr, distance, t->perp.glueDeadZone, t->perp.glueDist, t->perp.defaultGlue);
}

void Perp::ObserveEntity(LookAhead* planner, Entity* entity, float speed) {
    if (!planner || !entity) return;
    if (IsCopAtRoadblock(entity)) {
        const Tuning* t = tuning();
        Car* cop = entity->AsCar();
        // A perpetrator that does not evade leaves the roadblock cops out of its planning
        // altogether, so they do not make it brake or swerve. The spike strip test below follows
        // the same choice.
        if (mEvades && cop && t) {
            planner->ObserveClosing(cop, -20.0f, nullptr);
            planner->ObserveSide(cop, t->racerCar.side, 3.0f, 3.0f);
        }
        return;
    }
    if (entity->GetType() == kEntitySpikestrip && !mEvades) return;
    AIRacer::ObserveEntity(planner, entity, speed);
}

// ---------------------------------------------------------------- markers

void Perp::DrawSuspectMarker(PlayerView* view, bool highlighted) {
    const CameraView* camera = view ? view->GetCurrentView() : nullptr;
    if (!camera) return;
    if (highlighted)
        DrawDamageMarker(camera);
    else
        DrawMarker(camera, 0, 255, 0);
}

void Perp::DrawDamageMarker(const CameraView* camera) const {
    const NewtonBody* body = GetBodyConst();
    if (!camera || !body) return;
    VECTOR3 right, up, forward;
    camera->GetBasis(&right, &up, &forward);
    const VECTOR3& p = body->position;
    const VECTOR3 d{p.x - camera->eye.x, p.y - camera->eye.y, p.z - camera->eye.z};
    // The sign is turned, so a car in front of the camera gives a negative value. The range test
    // keeps cars from 2 to 240 along the view direction.
    const float f = -(d.x * forward.x + d.y * forward.y + d.z * forward.z);
    if (!(f >= -240.0f && f <= -2.0f)) return;
    // The tenth root makes the bar grow slowly with distance, from about 1.07 at 2 to 1.73 at 240,
    // so it remains readable far away.
    const float l = std::pow(std::fabs(f), 0.1f);
    const float halfLength = 0.5f * l, halfHeight = 0.1f * l;
    const VECTOR3 centre{p.x, p.y + 0.4f * l + body->halfExtents.y + 0.2f, p.z};
    // Corners are laid out along the camera's right and up axes, so the bar faces the viewer
    // however the car is turned.
    const auto at = [&](float along, float high) {
        return VECTOR3{centre.x + along * right.x + high * up.x, centre.y + along * right.y + high * up.y,
                       centre.z + along * right.z + high * up.z};
    };
    const auto vertex = [](const VECTOR3& v, uint32_t colour) { return SingleDrawVertex{v.x, v.y, v.z, colour, 0, 0}; };
    // The strength left fills the bar from its left end.
    const float strength = 1.0f - 0.95f * (mDamage < 0.0f ? 0.0f : (mDamage > 1.0f ? 1.0f : mDamage));
    // At damage 0.5 the strength is 0.525, which puts the split just right of the middle. Full
    // damage still leaves a twentieth of the bar red.
    const float split = -halfLength + 2.0f * halfLength * strength;
    const uint32_t red = 0xFFFF0000u, black = 0xFF000000u;
    const VECTOR3 a = at(-halfLength, -halfHeight), b = at(-halfLength, halfHeight);
    const VECTOR3 c = at(halfLength, halfHeight), e = at(halfLength, -halfHeight);
    const VECTOR3 sb = at(split, halfHeight), se = at(split, -halfHeight);

    const MarkerDrawState state;
    SingleDraw_SetAlpha(false);
    if (strength > 0.0f) SingleDraw_Quad(vertex(a, red), vertex(b, red), vertex(sb, red), vertex(se, red));
    // The outline comes after the fill and goes round the whole bar, so the lost part shows as an
    // empty frame.
    SingleDraw_Line(vertex(a, black), vertex(b, black));
    SingleDraw_Line(vertex(b, black), vertex(c, black));
    SingleDraw_Line(vertex(c, black), vertex(e, black));
    SingleDraw_Line(vertex(e, black), vertex(a, black));
}

}  // namespace AI
