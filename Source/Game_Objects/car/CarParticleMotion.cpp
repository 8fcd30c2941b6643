// The car particles' motion: making particles (the world's and the cars'
// spawners), the tick that ages, swirls and bursts them, and the motion
// that catches up before each frame is drawn.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/GameClock.h"
#include "Source/Core/GameView.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/Game_Objects/car/CarParticleInternal.h"
#include "Source/Game_Objects/car/CarParticleTestSeam.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/TickTrace.h"

namespace CarParticle {

using namespace internal;

namespace {

// The tests' camera eyes.
VECTOR3 gEyeOverride[kViews];
// Above 0, the tests' eyes replace the players' views. SetEyes keeps it within 0 to kViews, so
// playerEyes stays inside both arrays.
int gEyeOverrideCount = 0;

struct Eyes {
    VECTOR3 eye[kViews];
    int count = 0;
};
// Gives the eyes in the level frame, z negated by mirror. Positions compared with them must be
// mirrored too, or the distances are wrong.
Eyes playerEyes() {
    Eyes out;
    if (gEyeOverrideCount > 0) {
        for (int i = 0; i < gEyeOverrideCount; ++i) out.eye[i] = mirror(gEyeOverride[i]);
        out.count = gEyeOverrideCount;
        return out;
    }
    GameRules* rules = GetSubsystem<GameRules>(SLOT_GAMERULES);
    const int players = (rules && rules->IsTwoPlayer()) ? 2 : 1;
    for (int i = 0; i < players; ++i) {
        // A view that does not exist is skipped and the rest are packed: with only view 1 present,
        // its eye lands in slot 0 and count is 1.
        if (!GetPlayerView(i)) continue;
        VECTOR3 e;
        GetPlayerView(i)->GetEyePosition(&e);
        out.eye[out.count++] = mirror(e);
    }
    return out;
}

// Body orientation into the level frame: the entries mixing z with x or y flip.
MATRIX3 mirrorOrientation(const MATRIX3& m) {
    MATRIX3 o = m;
    // Mirroring z on both sides of the matrix flips its third column and third row. m[8] lies in
    // both, is flipped twice and so keeps its sign.
    o.m[2] = -o.m[2], o.m[5] = -o.m[5], o.m[6] = -o.m[6], o.m[7] = -o.m[7];
    return o;
}
// Row vector times matrix. With the vector and the matrix both mirrored, the result is the mirror
// of the unmirrored product, which is what Spawn relies on for its offset.
VECTOR3 rowTimes(const VECTOR3& v, const MATRIX3& m) {
    return {v.x * m.m[0] + v.y * m.m[3] + v.z * m.m[6], v.x * m.m[1] + v.y * m.m[4] + v.z * m.m[7],
            v.x * m.m[2] + v.y * m.m[5] + v.z * m.m[8]};
}

}  // namespace

// The position must already be in the level frame. The nearest eye decides, so with two players
// being near either one is enough.
bool IsNearCamera(const VECTOR3* position) {
    const Eyes eyes = playerEyes();
    if (eyes.count == 0) return true;  // no camera to be far from
    float best = -1.0f;
    for (int i = 0; i < eyes.count; ++i) {
        const VECTOR3 d = sub(*position, eyes.eye[i]);
        const float d2 = dot(d, d);
        if (best < 0.0f || d2 < best) best = d2;
    }
    return best <= kSpawnDistance * kSpawnDistance;
}

// ---- Making particles ----------------------------------------------------------------

CarParticleRecord* SpawnParticle(CarEffectEmitter* E, const VECTOR3* P, float u, const VECTOR3* D, const VECTOR3* A,
                                 const VECTOR3* V, bool gated, bool fading) {
    if (!E || !E->art || !E->art->texture || !E->state || !P) return nullptr;
    // t stays the same for four SimTick values, so the gates below give one answer for all of
    // them.
    const int32_t t = SimTick > 0 ? SimTick / 4 : 0;
    const int32_t k = (E->tickDelay > 0 ? E->tickDelay : 0) + 1;
    const Detail detail = CurrentDetail();
    if (!detail.generateFull) {
        if (!detail.generateHalf) return nullptr;
        // With a tickDelay of 2 (k = 3), t = 0, 6, 12 are refused here. Gated calls pass only at
        // multiples of 3, which leaves 3, 9, 15: half of them.
        if (t % (2 * k) == 0) return nullptr;
    }
    if (gated && t % k != 0) return nullptr;

    CarParticleRecord* p = nullptr;
    for (CarParticleRecord& r : gPool)
        if (r.life <= 0) {
            p = &r;
            break;
        }
    // With no free slot the particle with the least life left is overwritten, so a new effect is
    // not refused for want of room. On a tie the later slot wins, because of the <=.
    if (!p) {
        p = &gPool[0];
        for (CarParticleRecord& r : gPool)
            if (r.life <= p->life) p = &r;
    }
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    p->emitter = E;
    // Held to 1 to 32767 so that it fits int16_t, keeps the division below finite and does not
    // leave the slot reading as free.
    const int16_t life = int16_t(std::max(1, std::min<int32_t>(E->life, kMaxLife)));
    p->life = p->maxLife = life;
    p->invLife = 1.0f / float(life);
    p->position = *P;
    p->previous[0] = p->previous[1] = *P;

    const float w = E->speedVariance;
    const float a = E->speedZ * (1.0f + (random01() - 0.5f) * w);
    const float b = E->speedX * (1.0f + (random01() - 0.5f) * w);
    const float c = E->speedY * (1.0f + (random01() - 0.5f) * w);
    const VECTOR3 zero{0, 0, 0};
    VECTOR3 dir = D ? *D : zero;
    if (E->spread != 0.0f && D) RandomDirectionInCone(D, E->spread * 0.5f, &dir);
    const VECTOR3 side = A ? *A : zero, inherited = V ? *V : zero;
    // speedX acts along A, speedY along the level's y and speedZ along the cone direction, all
    // scaled by u. The inherited velocity is scaled by vortex alone, so a vortex of 0 drops it.
    p->velocity = add(add(scale(side, u * b), VECTOR3{0, u * c, 0}), add(scale(dir, u * a), scale(inherited, E->vortex)));

    p->size = p->startSize = E->size + random01() * E->variance * E->size;
    p->growthRate = u * E->growth * p->invLife;
    p->angle = random01();
    p->angleRate = u * E->rotation;
    p->swirlAngle = random01();
    p->swirlAngleRate = E->spinV;
    p->swirlRadius = E->spinR;
    p->swirlRadiusRate = E->spinRV;

    uint32_t start = E->c_start;
    if (E->c_variance != 0) {
        uint32_t varied = 0;
        for (int byte = 0; byte < 4; ++byte) {
            const int32_t drop = int32_t(random01() * float(byteOf(E->c_variance, byte)));
            // Held at 0: a wrapped byte would turn a dark colour bright.
            const int32_t v = std::max(0, int32_t(byteOf(start, byte)) - drop);
            varied |= uint32_t(v) << (8 * byte);
        }
        start = varied;
    }
    uint32_t end = E->c_end;
    // Both ends are scaled, so the blend in Tick stays faint throughout: alpha 200 at u = 0.5
    // becomes 100. u must lie in 0 to 1, since withAlpha keeps only the low eight bits.
    if (fading) {
        start = withAlpha(start, uint32_t(float(byteOf(start, 3)) * u));
        end = withAlpha(end, uint32_t(float(byteOf(end, 3)) * u));
    }
    p->startColour = start;
    p->endColour = end;
    p->colour = start;
    return p;
}

void Emit(const VECTOR3* position, const VECTOR3* direction, int typeId, float intensity, const VECTOR3* velocity,
          float minRadius, float maxRadius) {
    if (!position || !direction || !velocity) return;
    const float u = std::min(1.0f, std::max(0.0f, intensity));
    VECTOR3 P = mirror(*position);
    if (!IsNearCamera(&P)) return;
    CarEffectEmitter* E = FindEmitter(typeId);
    if (!E || E->number <= 0) return;
    const VECTOR3 V = mirror(*velocity);
    // Either radius at 0 turns the ring offset off. The point is drawn once, so all particles of
    // this call start from the same place.
    if (minRadius != 0.0f && maxRadius != 0.0f) {
        const float radius = minRadius + random01() * (maxRadius - minRadius);
        const float angle = random01() * kTurn;
        P.x += std::sin(angle) * radius;
        P.z += std::cos(angle) * radius;
    }
    const VECTOR3 D = normalised(*direction);
    for (int i = 0; i < E->number; ++i) SpawnParticle(E, &P, u, &D, nullptr, &V, true, IsFadingType(typeId));
}

void Spawn(const NewtonBody* body, int typeId, float intensity, const VECTOR3* offset) {
    if (!body) return;
    const float u = std::min(1.0f, std::max(0.0f, intensity));
    const VECTOR3 at = mirror(body->position);
    if (!IsNearCamera(&at)) return;
    CarEffectEmitter* E = FindEmitter(typeId);
    if (!E || E->number <= 0) return;
    const VECTOR3 o = offset ? mirror(*offset) : VECTOR3{0, 0, 0};
    const VECTOR3 P = add(rowTimes(o, mirrorOrientation(body->orientation)), at);
    const VECTOR3 V = mirror(body->velocity);
    const VECTOR3 D = normalised(V);
    for (int i = 0; i < E->number; ++i) SpawnParticle(E, &P, u, &D, nullptr, &V, true, IsFadingType(typeId));
}

// ---- The tick ------------------------------------------------------------------------

void TickSplatters(int view) {
    if (view != 0 && view != 1) return;
    // Counts are rebuilt from nothing and taken before ageing, so a splatter that dies in this
    // pass is still counted until the next one.
    std::memset(gSplatterCounts[view], 0, sizeof gSplatterCounts[view]);
    for (ScreenSplatter& s : gSplatters[view]) {
        if (s.life <= 0 || !s.emitter) continue;
        const int32_t id = s.emitter->id;
        if (id >= 1 && id < kCountedIds) ++gSplatterCounts[view][id];
        const int32_t full = s.emitter->splatterLife > 0 ? s.emitter->splatterLife : 1;
        // Alpha falls in step with life: 30 of 60 left with a full alpha of 200 gives 100.
        const uint32_t alpha = uint32_t(int64_t(s.life) * int64_t(byteOf(s.emitter->splatterARGB, 3)) / full) & 0xFFu;
        s.colour = withAlpha(s.colour, alpha);
        --s.life;
        if (alpha == 0) s.life = 0;
    }
}

void Tick() {
    TickTrace::Note("CarParticle::Tick");  // where the tick runs it, for the game loop's tests
    TickSplatters(0);
    TickSplatters(1);
    // True for SimTick 4 to 7, 12 to 15 and so on, so swirl and colour change only in those spans.
    const bool swirlStep = (SimTick & 4) != 0;
    // Children born in this tick (bursts) are not aged by it.
    bool live[kPoolSize];
    for (int i = 0; i < kPoolSize; ++i) live[i] = gPool[i].life > 0 && gPool[i].emitter;
    for (int i = 0; i < kPoolSize; ++i) {
        if (!live[i]) continue;
        CarParticleRecord& p = gPool[i];
        CarEffectEmitter* E = p.emitter;
        if (E->bottomHeavy) {
            // The sign is forced, not flipped, so a particle still beyond the limit on the next
            // tick keeps heading back.
            if (p.angle > 0.25f) p.angleRate = -std::fabs(p.angleRate);
            else if (p.angle < -0.25f) p.angleRate = std::fabs(p.angleRate);
        }
        if (swirlStep) {
            if (p.swirlAngleRate != 0.0f) {
                p.velocity.x += std::sin(p.swirlAngle * kTurn) * p.swirlRadius;
                p.velocity.z += std::cos(p.swirlAngle * kTurn) * p.swirlRadius;
                p.swirlRadiusRate *= E->drag;
                p.swirlAngleRate *= E->drag;
                p.swirlRadius += p.swirlRadiusRate;
                p.swirlAngle += p.swirlAngleRate;
            }
            if (E->c_end != E->c_start) {
                // s grows from 0 towards 1 over the life: maxLife 40 with 10 left gives 0.75, so
                // bytes 200 and 40 blend to 50 + 30 = 80.
                const float s = float(p.maxLife - p.life) * p.invLife;
                uint32_t c = 0;
                for (int byte = 0; byte < 4; ++byte) {
                    const uint32_t v = uint32_t(float(byteOf(p.startColour, byte)) * (1.0f - s)) +
                                       uint32_t(float(byteOf(p.endColour, byte)) * s);
                    c |= std::min(v, 255u) << (8 * byte);
                }
                p.colour = c;
            }
        }
        p.angleRate *= E->drag;
        p.velocity = scale(p.velocity, E->drag);
        if (--p.life > 0) continue;
        const int children = p.burstCount;
        // A particle at rest does not burst, as its children take their direction from its
        // velocity.
        if (children <= 0 || dot(p.velocity, p.velocity) == 0.0f) continue;
        // The parent's life is now 0, so SpawnParticle may give its slot to a child. These copies,
        // and children above, must be taken before that overwrites p.
        const VECTOR3 at = p.position, v = p.velocity, d = normalised(v);
        for (int i = 0; i < children; ++i) {
            CarParticleRecord* child = SpawnParticle(E, &at, 0.25f + 0.75f * random01(), &d, nullptr, &v, false, false);
            if (!child) continue;
            // maxLife keeps the full value, so a child starts about half way through the colour
            // blend.
            child->life = int16_t(std::max(1, child->life >> 1));
            child->burstCount = 0;
        }
    }
}

void MoveParticles() {
    const uint32_t now = SimTick > 0 ? uint32_t(SimTick) / 2 : 0;
    // 0 means the clock has not started: the first call adopts the present time instead of moving
    // particles by all the time gone by.
    if (gMotionClock == 0) gMotionClock = now;
    if (now <= gMotionClock) return;
    // A clock going from 10 to 13 gives 1.5, so steps missed between frames are made up in one.
    // The return above keeps the unsigned difference from wrapping.
    const float half = 0.5f * float(now - gMotionClock);
    gMotionClock = now;
    for (CarParticleRecord& p : gPool) {
        if (p.life <= 0 || !p.emitter) continue;
        p.size += half * p.growthRate;
        p.angle += half * p.angleRate;
        p.velocity.y += half * p.emitter->gravity;
        p.position = add(p.position, scale(p.velocity, half / 60.0f));
    }
}

}  // namespace CarParticle

// ---- The cars' spawners --------------------------------------------------------------

using namespace CarParticle;
using namespace CarParticle::internal;

namespace {

// The distance rule for a car's effect: only computer-driven cars are held to it.
bool carMaySpawn(const QVVehicle* car, const NewtonBody* body) {
    if (!car->IsComputerDriven()) return true;
    const VECTOR3 p = mirror(body->position);
    return IsNearCamera(&p);
}

}  // namespace

void QVVehicle::EmitSparks(const VECTOR3* position, float intensity, const VECTOR3* /*direction*/) {
    const NewtonBody* body = GetBody();
    if (!body || !position || !carMaySpawn(this, body)) return;
    CarEffectEmitter* E = FindEmitter(kSparks);
    if (!E || E->number <= 0) return;
    const float i = std::min(1.0f, std::max(0.0f, intensity));
    // The count falls with the square of the intensity: a number of 20 gives 5 at 0.5, and at 0.1
    // the 0.2 is raised to 1.
    const int count = std::max(1, int(float(E->number) * i * i));
    const CollisionReport& r = body->report;
    const VECTOR3 D = normalised(mirror(r.frictionKind == 2 ? r.frictionImpulse : body->velocity));
    const VECTOR3 A = normalised(mirror(r.normalImpulse));
    const VECTOR3 base = mirror(body->velocity);
    for (int n = 0; n < count; ++n) {
        const float u = 0.75f + 0.25f * random01();
        VECTOR3 V = base;
        V.x += 6.0f * random01() - 3.0f;
        V.y += 6.0f * random01() - 3.0f;
        V.z += 6.0f * random01() - 3.0f;
        CarParticleRecord* p = SpawnParticle(E, position, u, &D, &A, &V, true, false);
        if (!p) continue;
        // With life 30, 0 to 14 is taken off, leaving 16 to 30. maxLife is unchanged, so a
        // shortened spark starts part way through its colour blend.
        p->life = int16_t(std::max(1, p->life - randomBelow(p->life / 2)));
        p->burstCount = uint8_t(randomBelow(3));
    }
}

void QVVehicle::EmitExhaust(const VECTOR3* position, float intensity) {
    const NewtonBody* body = GetBody();
    if (!body || !position || !carMaySpawn(this, body)) return;
    CarEffectEmitter* E = FindEmitter(kExhaust);
    if (!E || E->number <= 0) return;
    const float u = std::min(1.0f, std::max(0.0f, intensity));
    const MATRIX3& m = body->orientation;
    // In x and z this is the reverse of the body's third axis in the level frame: for z, reversing
    // and mirroring cancel out.
    const VECTOR3 D{-m.m[6], m.m[7], m.m[8]};
    const VECTOR3 V = mirror(body->velocity);
    SpawnParticle(E, position, u, &D, nullptr, &V, true, true);
}

void QVVehicle::EmitWheelParticles(int wheel, const VECTOR3* position, int typeId, float intensity) {
    // The negated test also refuses NaN. The wheel number is checked here because it indexes
    // mWheels below.
    if (!(intensity > 0.0f) || wheel < 0 || wheel > 3 || !position) return;
    const NewtonBody* body = GetBody();
    if (!body || !carMaySpawn(this, body)) return;
    CarEffectEmitter* E = FindEmitter(typeId);
    if (!E || E->number <= 0) return;
    const float u = std::min(1.0f, intensity);
    const bool rightSide = wheel == 1 || wheel == 2;
    const MATRIX3& m = body->orientation;
    const VECTOR3 f{m.m[6], m.m[7], m.m[8]}, r{m.m[0], m.m[1], m.m[2]};
    VECTOR3 h{-f.x, 0.0f, f.z};
    float angle = mWheels[wheel].slipAngle;
    // A wheel with negative spin throws the opposite way, with the angle shifted by an eighth of a
    // turn, in opposite senses on the two sides.
    if (mWheels[wheel].spin < 0.0f) {
        h = {f.x, 0.0f, -f.z};
        angle += (rightSide ? -0.125f : 0.125f) * kTurn;
    }
    const float s = std::sin(angle), c = std::cos(angle);
    // Turns h about the vertical: h = (0, 0, 1) gives (sin angle, 0, cos angle).
    const VECTOR3 D{s * h.z + c * h.x, 0.0f, c * h.z - s * h.x};
    const VECTOR3 A = rightSide ? VECTOR3{r.x, r.y, -r.z} : VECTOR3{-r.x, -r.y, r.z};
    const VECTOR3 V = mirror(body->velocity);
    VECTOR3 P = *position;
    // Wheels 0 and 1 start back along the car's path by a thirtieth of its velocity: 30 along x
    // moves the start by 1.
    if (wheel <= 1) P = sub(P, scale(V, 1.0f / 30.0f));
    const float spinSign = rightSide ? 1.0f : -1.0f;
    for (int n = 0; n < E->number; ++n) {
        CarParticleRecord* p = SpawnParticle(E, &P, u, &D, &A, &V, true, IsFadingType(typeId));
        if (!p) continue;
        p->angleRate *= spinSign;
        // The lift of half the size puts the lower edge at the given position. Size is drawn per
        // particle, so this has to follow the spawn.
        p->position.y += p->size * 0.5f;
    }
}

// ---- Test seam -----------------------------------------------------------------------

void CarParticleTestSeam::SetEyes(const VECTOR3* eyes, int count) {
    // Null eyes or a count of 0 or less hand control back to the players' views. The eyes are
    // given unmirrored; playerEyes mirrors them.
    gEyeOverrideCount = eyes ? std::max(0, std::min(count, kViews)) : 0;
    for (int i = 0; i < gEyeOverrideCount; ++i) gEyeOverride[i] = eyes[i];
}
