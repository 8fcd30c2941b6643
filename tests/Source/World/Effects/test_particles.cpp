// World particles: the pool's ageing and moving, the emitters' spawn rate and
// phases, "particle.mpb" parsing (good and bad files), the far limit, fade and
// colour ramp of a view, the 50-unit bands, the quads, and the subsystem's
// level life.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/Source/CameraTestDirector.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarParticleTestSeam.h"
#include "Source/Game_Objects/car/Cars.h"
#include "Source/World/Render/FrameRender.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Render/SingleDraw.h"
#include "cmn/zolt/GeoPrimState.h"
#include "nixa/math.h"
#include "tests/Source/Audio/SoundProbe.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/Source/TestHeap.h"
#include "gui/GToolkit.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demoparticles.h"
#include "tools/formats/initext.h"
#include "tools/formats/particlempb.h"

namespace {

// A pool and a renderer of the game heap, the default settings published,
// and a fixed random sequence.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        // The same seed for each test makes the random draws repeat, so a count that falls within
        // its tolerance does so on each run.
        MATH_seedrandom(1234);
        pool = new ("test particles", CLASS_LEVEL) ParticlePool();
        renderer = new ("test particle renderer", CLASS_LEVEL) ParticleRenderer();
        ASSERT_NE(pool, nullptr);
        ASSERT_NE(renderer, nullptr);
        settings.SetDefaults();
        // Code under test reads its factors through this global pointer, so a test changes them by
        // writing to settings. The old pointer is put back in TearDown, because settings dies with
        // the fixture.
        saved = gWorldParticleSettings;
        gWorldParticleSettings = &settings;
    }
    void TearDown() override {
        gWorldParticleSettings = saved;
        delete renderer;
        delete pool;
    }
    // A live particle of the effect at a place, moving with a velocity.
    Particle* Add(const ParticleEffect* e, VECTOR3 at, float life = 10.0f, float age = 0.0f) {
        // Alloc gives null when the pool is full, and Add hands that on. The record is overwritten
        // whole, with no velocity or spin, so a test sets those afterwards. Life is stored as its
        // inverse: a life of 10 becomes 0.1, and the particle is done when age times that reaches
        // 1.
        Particle* p = pool->Alloc(e);
        if (!p) return nullptr;
        *p = Particle{at, age, {0, 0, 0}, 1.0f / life, 1, 1, 0, 0, 0, 0, 0, e, 0};
        return p;
    }
    ParticleEffect effect;
    ParticlePool* pool = nullptr;
    ParticleRenderer* renderer = nullptr;
    WorldParticleSettings settings;
    WorldParticleSettings* saved = nullptr;
};

// ---- Pool ----------------------------------------------------------------------------

TEST_F(ParticleTest, ThePoolHoldsAThousandAndTakesANewOneOnceOneDies) {
    for (int i = 0; i < ParticlePool::kCapacity; ++i) ASSERT_NE(Add(&effect, {0, 0, 0}), nullptr) << i;
    EXPECT_EQ(pool->Alloc(&effect), nullptr) << "the 1,001st is not made";
    // The default life in Add is 10 seconds, so an age of 10 gives 10 * 0.1 = 1 and the next tick
    // frees this record alone.
    pool->Live(500)->age = 10.0f;  // past its life on the next tick
    pool->Tick();
    EXPECT_EQ(pool->Count(), ParticlePool::kCapacity - 1);
    EXPECT_NE(pool->Alloc(&effect), nullptr);
    pool->Reset();
    EXPECT_EQ(pool->Count(), 0);
    // After a death and a new Alloc the free records are no longer in order. Reset restores it, so
    // two Allocs in a row give neighbouring records.
    Particle* first = pool->Alloc(&effect);
    Particle* second = pool->Alloc(&effect);
    EXPECT_EQ(second, first + 1) << "back in record order";
}

TEST_F(ParticleTest, ATickMovesThenDragsThenAddsGravityAndSpins) {
    effect.drag = 0.5f;
    effect.gravity = {0, -30, 0};
    // Complete works out the per-tick values, such as the gravity step, from the fields above, so
    // it has to come after they are set.
    effect.Complete();
    Particle* p = Add(&effect, {1, 2, 3});
    p->velocity = {30, 60, 0};
    p->spin = 3.0f;
    // One tick is 1/30 s. The move uses the old velocity: 1 + 30/30 = 2 and 2 + 60/30 = 4. Then
    // drag and gravity: 60 * 0.5 - 30/30 = 29. Gravity before drag would give 29.5, and drag
    // before the move would leave x at 1.5.
    pool->Tick();
    EXPECT_FLOAT_EQ(p->position.x, 2.0f);
    EXPECT_FLOAT_EQ(p->position.y, 4.0f);
    EXPECT_FLOAT_EQ(p->velocity.x, 15.0f);
    EXPECT_FLOAT_EQ(p->velocity.y, 29.0f);
    // Spin is in turns a second: 3 / 30 = 0.1 turn.
    EXPECT_FLOAT_EQ(p->rotation, 0.1f);
    EXPECT_FLOAT_EQ(p->age, 1.0f / 30.0f);
}

TEST_F(ParticleTest, AParticleDiesOnTheTickItsLifeIsReachedAndTheSwappedInOneIsTicked) {
    // Life 0.09 s: alive after two ticks, gone on the third.
    Particle* dying = Add(&effect, {0, 0, 0}, 0.09f);
    Particle* other = Add(&effect, {0, 0, 0});
    pool->Tick();
    pool->Tick();
    EXPECT_EQ(pool->Count(), 2);
    // Two ticks make an age of 0.0667, and 0.0667 / 0.09 is about 0.74. The third makes 0.1, which
    // is past the life.
    EXPECT_LT(dying->age * dying->inverseLife, 1.0f);
    pool->Tick();
    EXPECT_EQ(pool->Count(), 1);
    // The last live particle fills the gap at index 0. The tick has to look at that index again,
    // or the moved particle would miss a step and be 2/30 old.
    EXPECT_EQ(pool->Live(0), other);
    EXPECT_FLOAT_EQ(other->age, 3.0f / 30.0f) << "the particle swapped into the dead one's place aged too";
}

TEST_F(ParticleTest, RemovingAnEffectFreesEveryParticleOfItAndNoOther) {
    ParticleEffect other;
    // Indices 0, 3, 6 and 9 go to other, which makes the four that must be left; the remaining six
    // belong to effect.
    for (int i = 0; i < 10; ++i) Add(i % 3 == 0 ? &other : &effect, {float(i), 0, 0});
    Add(&effect, {10, 0, 0});
    Add(&effect, {11, 0, 0});  // two of the removed effect last: swapped in and examined again
    // Filling a gap from the end can bring in another particle of the same effect, so a removal
    // that moved straight on to the next index would leave some behind.
    pool->RemoveEffect(&effect);
    ASSERT_EQ(pool->Count(), 4);
    for (int i = 0; i < pool->Count(); ++i) EXPECT_EQ(pool->Live(i)->effect, &other);
}

// ---- Emitters ------------------------------------------------------------------------

class EmitterTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        // A life of 100 seconds outlasts the longest run here, 120 ticks or 4 seconds. No particle
        // dies, so growth of the pool's count equals the number spawned.
        effect.life.Set(100.0f, 100.0f);
        effect.Complete();
        emitter = new ("test emitter", CLASS_LEVEL) ParticleEmitter();
        // Tick spawns nothing while active is 0, so the fixture switches the emitter on by hand.
        emitter->active = 1;
    }
    void TearDown() override {
        delete emitter;
        ParticleTest::TearDown();
    }
    // The effect stores seconds between particles, not a rate: 10 a second becomes 0.1. Equal ends
    // of the range take the randomness out of the timing.
    void SetRate(float perSecond) { effect.spawnInterval.Set(1.0f / perSecond, 1.0f / perSecond); }
    // Particles spawned on each of `ticks` steps.
    std::vector<int> Run(int ticks) {
        std::vector<int> spawned;
        for (int t = 0; t < ticks; ++t) {
            const int before = pool->Count();
            // Only the emitter is ticked, not the pool. Particles therefore keep the age and place
            // they were born with, which the tests below depend on.
            emitter->Tick(pool);
            spawned.push_back(pool->Count() - before);
        }
        return spawned;
    }
    // Sums from up to but not including to, and stops at the end of v. An empty range such as 0, 0
    // gives 0.
    static int Sum(const std::vector<int>& v, int from, int to) {
        int n = 0;
        for (int i = from; i < to && i < int(v.size()); ++i) n += v[i];
        return n;
    }
    ParticleEmitter* emitter = nullptr;
};

TEST_F(EmitterTest, RateTenSpawnsTenASecondEvenlySpacedAlongTheirPaths) {
    // An interval of 0.1 s is three ticks, so 90 ticks make about 30 particles and no tick makes
    // more than one.
    SetRate(10.0f);
    effect.boxMinimum = effect.boxMaximum = {3, 0, 0};  // every particle flies along x at 3 units/s
    effect.Complete();
    ASSERT_TRUE(emitter->AddEffect(&effect));
    const std::vector<int> spawned = Run(90);
    EXPECT_NEAR(Sum(spawned, 0, 90), 30, 1);
    for (int n : spawned) EXPECT_LE(n, 1);
    // Each particle is placed where its age offset has carried it.
    for (int i = 0; i < pool->Count(); ++i) {
        // A particle due partway through a tick is born with the time since then as its age and is
        // moved along by it: 0.02 s late at 3 units a second puts it at x = 0.06. An age above one
        // tick would mean it was due in an earlier one.
        const Particle* p = pool->Live(i);
        EXPECT_NEAR(p->position.x, 3.0f * p->age, 1e-4f);
        EXPECT_GE(p->age, 0.0f);
        EXPECT_LE(p->age, 1.0f / 30.0f + 1e-6f);
    }
}

TEST_F(EmitterTest, PhasesAlternateOnAndOffOrBurstOnceUntilARestart) {
    struct Case {
        int mode;
        int onFrom, onTo, offFrom, offTo, againFrom, againTo;
    };
    // 30 steps a second: on 1 s, off 2 s, on again (mode 2); once (mode 1).
    const Case cases[] = {{PHASE_ALTERNATING, 1, 29, 31, 88, 92, 119}, {PHASE_BURST, 1, 29, 31, 120, 0, 0}};
    // The windows count ticks: on for 0 to 29, off for 30 to 89, on again from 90. They stop a
    // tick or two short of each change, so rounding at the edge doesn't matter. At 30 a second one
    // particle is due per tick, so the expected number is the length of the window.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        pool->Reset();
        delete emitter;
        // A new emitter for each mode, so that no phase or spawn time is carried over from the
        // case before.
        emitter = new ("test emitter", CLASS_LEVEL) ParticleEmitter();
        emitter->active = 1;
        effect.phaseMode = c.mode;
        effect.onTime.Set(1.0f, 1.0f);
        effect.offTime.Set(2.0f, 2.0f);
        SetRate(30.0f);
        ASSERT_TRUE(emitter->AddEffect(&effect));
        const std::vector<int> spawned = Run(120);
        EXPECT_NEAR(Sum(spawned, c.onFrom, c.onTo), c.onTo - c.onFrom, 2);
        EXPECT_EQ(Sum(spawned, c.offFrom, c.offTo), 0);
        EXPECT_NEAR(Sum(spawned, c.againFrom, c.againTo), c.againTo - c.againFrom, 2);
        if (c.mode == PHASE_BURST) {
            // A burst stays off for the rest of the run, so Rewind is what makes it start over.
            // Twenty ticks all lie within the one-second on time, so close to twenty particles are
            // due.
            emitter->Rewind();
            EXPECT_GT(Sum(Run(20), 0, 20), 15) << "a restart bursts again";
        }
    }
}

TEST_F(EmitterTest, AnInactiveEmitterAndAnEmptyPoolSpawnNothing) {
    SetRate(30.0f);
    ASSERT_TRUE(emitter->AddEffect(&effect));
    emitter->active = 0;
    EXPECT_EQ(Sum(Run(30), 0, 30), 0);
    emitter->active = 1;
    // Takes every free record; Alloc's null ends the loop.
    while (pool->Alloc(&effect)) {
    }
    EXPECT_EQ(Sum(Run(30), 0, 30), 0);
    // A full pool turns new particles away and does not replace old ones, so the count neither
    // grows nor shrinks.
    EXPECT_EQ(pool->Count(), ParticlePool::kCapacity);
}

TEST_F(EmitterTest, ABornDeadParticleGivesItsRecordBack) {
    // With no life at all a particle is already over when it is born. Its record has to go
    // straight back, or 30 ticks would leave dead records counted as live.
    effect.life.Set(0.0f, 0.0f);
    SetRate(30.0f);
    ASSERT_TRUE(emitter->AddEffect(&effect));
    Run(30);
    EXPECT_EQ(pool->Count(), 0);
}

TEST_F(EmitterTest, AZeroOrNegativeIntervalStillEndsTheSpawnLoop) {
    // The factor scales the spawn interval. At zero or below, the loop that uses up the tick's
    // time would not get to its end, so the interval has a floor. NaN is tried as well because it
    // fails every ordered comparison, so a plain "less than the floor" test would let it through.
    for (float factor : {0.0f, -1.0f, std::nanf("")}) {
        pool->Reset();
        settings.periodFactor = factor;
        SetRate(10.0f);
        delete emitter;
        emitter = new ("test emitter", CLASS_LEVEL) ParticleEmitter();
        emitter->active = 1;
        ASSERT_TRUE(emitter->AddEffect(&effect));
        Run(1);
        EXPECT_GT(pool->Count(), 0);
        // The most that fits into one tick of 1/30 s at the shortest interval, plus one for a
        // particle due right at the start.
        EXPECT_LE(pool->Count(), int(1.0f / 30.0f / kMinSpawnInterval) + 1) << factor;
    }
}

TEST_F(EmitterTest, AnEmitterTakesFiveEffects) {
    // The same effect may fill several slots; AddEffect does not look for duplicates. The sixth
    // call returns false and leaves the slots as they are.
    for (int i = 0; i < ParticleEmitter::kSlots; ++i) EXPECT_TRUE(emitter->AddEffect(&effect));
    EXPECT_FALSE(emitter->AddEffect(&effect));
    EXPECT_EQ(emitter->slotCount, ParticleEmitter::kSlots);
}

TEST(ParticleDirections, ConesCoverACapAndSpheresTheWholeSphere) {
    MATH_seedrandom(99);
    // The axes must have length 1, since the dot product below is taken as the cosine directly;
    // the third one is 0.36 + 0.64 = 1.
    const VECTOR3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0.6f, 0, 0.8f}};
    struct Case {
        float spread, lowestCos, highestCos;
    };
    // Spread 1 - cos t: 2 is the whole sphere, 1 a hemisphere, 0.1 a narrow cone.
    const Case cases[] = {{2.0f, -1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {0.1f, 0.9f, 1.0f}, {5.0f, -1.0f, 1.0f}};
    // The lowest cosine allowed is 1 - spread: 0.1 gives 0.9. A spread of 5 would give -4, which
    // no direction can have, so it must act like the whole sphere.
    for (const VECTOR3& axis : axes)
        for (const Case& c : cases) {
            // Starts above any cosine, so the first direction drawn replaces it.
            float lowest = 2.0f;
            for (int i = 0; i < 2000; ++i) {
                VECTOR3 d;
                RandomDirectionInCone(&axis, c.spread, &d);
                const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                ASSERT_NEAR(len, 1.0f, 1e-4f);
                const float cosine = d.x * axis.x + d.y * axis.y + d.z * axis.z;
                ASSERT_GE(cosine, c.lowestCos - 1e-4f);
                lowest = std::fmin(lowest, cosine);
            }
            EXPECT_LT(lowest, c.lowestCos + 0.05f) << "the whole cap is reached, spread " << c.spread;
        }
}

// ---- "particle.mpb" ------------------------------------------------------------------

class MpbTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        manager = new ("test manager", CLASS_LEVEL) ParticleManager(nullptr, CLASS_LEVEL);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        // The manager goes before the base fixture takes down the pool and the settings.
        delete manager;
        ParticleTest::TearDown();
    }
    int Parse(const Bytes& b) { return manager->Parse(b.data(), b.size()); }
    // The smallest useful file: two default effects and one emitter naming both. The damage tests
    // start from it, so a refusal can be put down to the one change they make.
    static MpbFile TwoEffects() {
        MpbFile f;
        f.effects.resize(2);
        MpbEmitter m;
        m.name = "one";
        m.effects = {0, 1};
        f.emitters.push_back(m);
        return f;
    }
    ParticleManager* manager = nullptr;
};

TEST_F(MpbTest, RecordsBecomeEffectsOfEachEmitter) {
    MpbFile f;
    MpbEffect e;
    // The spread is the whole width around the centre: 3 with a spread of 1 runs from 2.5 to 3.5.
    e.lifeMode = 2, e.life = 3.0f, e.lifeSpread = 1.0f;
    e.phaseMode = 2;
    e.onTime[0] = 0.5f, e.onTime[1] = 1.5f;
    e.width[0] = 2.0f, e.width[1] = 4.0f, e.height[0] = 6.0f, e.height[1] = 8.0f;
    // Angles are in degrees in the file and in turns in the effect: -90 / 360 = -0.25 and 72 / 360
    // = 0.2.
    e.rotation[0] = -90.0f, e.rotation[1] = 180.0f, e.spin[0] = 36.0f, e.spin[1] = 72.0f;
    // Packed as alpha, red, green, blue from the top byte down, while the effect's arrays run red,
    // green, blue, alpha. So 0x80102030 puts 0x10 at index 0 and 0x80 at index 3.
    e.colourA = 0x80102030u, e.colourB = 0xFF405060u, e.colourC = 0x00708090u;
    // Both become per-tick values at 30 ticks a second: -15 / 30 = -0.5 for the gravity step, and
    // exp(-3 / 30) = exp(-0.1) for the drag factor.
    e.gravity[1] = -15.0f, e.airFriction = 3.0f;
    e.texture = "none";  // no shape file: untextured
    f.effects.push_back(e);
    MpbEmitter m;
    m.name = "a very long emitter name that is cut off";
    m.position[0] = 5.0f, m.position[2] = -7.0f;
    m.directionMode = 0, m.rate = 4.0f, m.axis[0] = 0.0f, m.axis[1] = 2.0f, m.axis[2] = 0.0f;
    // The speed's width is spread evenly around its centre: 10 with a width of 4 gives 8 to 12.
    m.coneSize = 1.0f, m.speedCentre = 10.0f, m.speedWidth = 4.0f;
    m.radius[0] = 1.0f, m.radius[1] = 2.0f;
    // One character more than the check below would need to show a cut: 11 are kept, so the "p"
    // and the "!" are both lost.
    m.sound = "fountainloop!";
    m.effects = {0};
    f.emitters.push_back(m);
    // Copies of m, so the three emitters differ in direction mode and rate alone. Mode 7 is
    // neither the cone's 0 nor the sphere's 1 and falls to the box. A rate of 0 can't be turned
    // into 1 / rate, so it becomes an interval of 1000000 seconds.
    MpbEmitter sphere = m, box = m;
    sphere.directionMode = 1, box.directionMode = 7, box.rate = 0.0f;
    f.emitters.push_back(sphere);
    f.emitters.push_back(box);
    ASSERT_EQ(Parse(BuildParticleMpb(f)), 3);
    ASSERT_EQ(manager->EmitterCount(), 3);
    // An effect takes in its emitter's direction, rate and speed as well as the file's record, so
    // one record used by three emitters has to become three effects.
    ASSERT_EQ(manager->EffectCount(), 3) << "one effect per (emitter, index) pair";
    const ParticleEmitter* em = manager->Emitter(0);
    EXPECT_EQ(std::string(em->name), std::string(m.name, 0, 31));
    EXPECT_EQ(std::string(em->soundName), "fountainloo");
    // The position is reached through a pointer, which after parsing leads to the emitter's own
    // copy.
    EXPECT_EQ(em->position, &em->ownPosition);
    EXPECT_FLOAT_EQ(em->ownPosition.x, 5.0f);
    EXPECT_FLOAT_EQ(em->ownPosition.z, -7.0f);
    EXPECT_EQ(em->active, 0) << "emitters start inactive";
    ASSERT_EQ(em->slotCount, 1);
    const ParticleEffect* x = em->slots[0].effect;
    EXPECT_FLOAT_EQ(x->life.minimum, 2.5f);
    EXPECT_FLOAT_EQ(x->life.maximum, 3.5f);
    EXPECT_EQ(x->phaseMode, 2);
    EXPECT_FLOAT_EQ(x->onTime.span, 1.0f);
    EXPECT_FLOAT_EQ(x->width.minimum, 1.0f) << "widths are halved";
    EXPECT_FLOAT_EQ(x->height.maximum, 4.0f);
    EXPECT_FLOAT_EQ(x->rotation.minimum, -0.25f) << "degrees become turns";
    EXPECT_FLOAT_EQ(x->spin.maximum, 0.2f);
    EXPECT_FLOAT_EQ(x->colourA[0], 0x10);
    EXPECT_FLOAT_EQ(x->colourA[3], 0x80);
    EXPECT_FLOAT_EQ(x->colourC[2], 0x90);
    // The ramp is the change per whole life, but A to B takes only half of it, hence the factor 2:
    // 2 * (255 - 128) = 254.
    EXPECT_FLOAT_EQ(x->rampAB[3], 2.0f * (0xFF - 0x80));
    EXPECT_FLOAT_EQ(x->gravityStep.y, -0.5f);
    EXPECT_FLOAT_EQ(x->drag, std::exp(-0.1f));
    EXPECT_EQ(x->texture, nullptr);
    EXPECT_EQ(x->emissionMode, EMIT_CONE);
    EXPECT_FLOAT_EQ(x->spawnInterval.minimum, 0.25f);
    EXPECT_FLOAT_EQ(x->spawnInterval.span, 0.0f);
    EXPECT_FLOAT_EQ(x->axis.y, 1.0f) << "the axis is normalised";
    EXPECT_FLOAT_EQ(x->coneAngle, 0.5f);
    EXPECT_NEAR(x->spread, 1.0f, 1e-6f) << "a cone size of 1 is a hemisphere";
    EXPECT_FLOAT_EQ(x->speed.minimum, 8.0f);
    EXPECT_FLOAT_EQ(x->speed.maximum, 12.0f);
    EXPECT_FLOAT_EQ(x->radius.maximum, 2.0f);
    EXPECT_EQ(manager->Emitter(1)->slots[0].effect->emissionMode, EMIT_SPHERE);
    EXPECT_EQ(manager->Emitter(2)->slots[0].effect->emissionMode, EMIT_BOX);
    EXPECT_FLOAT_EQ(manager->Emitter(2)->slots[0].effect->spawnInterval.minimum, 1000000.0f);
    manager->ActivateAll();
    EXPECT_EQ(manager->Emitter(2)->active, 1);
    // Reset switches the emitters off again but keeps them, so Emitter(2) can still be read.
    manager->Reset();
    EXPECT_EQ(manager->Emitter(2)->active, 0);
}

TEST_F(MpbTest, SixIndicesKeepFiveAndReferencesBorrowTheOtherEmittersEffects) {
    MpbFile f;
    f.effects.resize(6);
    MpbEmitter six;
    six.name = "six";
    // An emitter has five slots, so the sixth index has nowhere to go, yet its effect is still
    // made: 6 here and 2 for the last emitter give the 8 below.
    six.effects = {0, 1, 2, 3, 4, 5};
    MpbEmitter empty;  // no effects and no references: no emitter
    empty.name = "empty";
    MpbEmitter borrower;
    borrower.name = "borrower";
    borrower.position[0] = 50.0f;
    borrower.references = {3, 1, 0};  // a later record, the empty one, and the first
    MpbEmitter two;
    two.name = "two";
    two.effects = {4, 5};
    f.emitters = {six, empty, borrower, two};
    // The return value is not the number of emitters made: the empty record is counted in the 4
    // but makes none.
    ASSERT_EQ(Parse(BuildParticleMpb(f)), 4);
    ASSERT_EQ(manager->EmitterCount(), 3);
    EXPECT_EQ(manager->EffectCount(), 8) << "the sixth effect is made but not added";
    EXPECT_EQ(manager->Emitter(0)->slotCount, 5);
    const ParticleEmitter* b = manager->Emitter(1);
    ASSERT_EQ(std::string(b->name), "borrower");
    ASSERT_EQ(b->slotCount, 5);
    // References name records in the file, not made emitters: record 3 is Emitter(2), because the
    // empty record before it made nothing. The borrower gets two effects from it, none from the
    // empty one, and the first three of six's, which fills its five slots. Borrowing from a later
    // record needs all emitters made first.
    EXPECT_EQ(b->slots[0].effect, manager->Emitter(2)->slots[0].effect);
    EXPECT_EQ(b->slots[1].effect, manager->Emitter(2)->slots[1].effect);
    EXPECT_EQ(b->slots[2].effect, manager->Emitter(0)->slots[0].effect);
    // The borrowed effects spawn from the borrower's own place.
    ParticleEmitter* live = manager->Emitter(1);
    // Parsing leaves emitters switched off.
    live->active = 1;
    for (int i = 0; i < 60; ++i) live->Tick(pool);
    ASSERT_GT(pool->Count(), 0);
    for (int i = 0; i < pool->Count(); ++i) EXPECT_NEAR(pool->Live(i)->position.x, 50.0f, 5.0f);
}

TEST_F(MpbTest, IndicesAndReferencesOutsideTheFileAreLeftOut) {
    MpbFile f = TwoEffects();
    // With two effects in the file, 0 and 1 are the usable indices; -1, 2 and 1000000 are skipped
    // without refusing the file.
    f.emitters[0].effects = {-1, 0, 2, 1, 1000000};
    f.emitters[0].references = {-5, 1, 0};
    ASSERT_EQ(Parse(BuildParticleMpb(f)), 1);
    ASSERT_EQ(manager->EmitterCount(), 1);
    EXPECT_EQ(manager->EffectCount(), 2);
    // The borrowing must stop at the two slots held when it began. Reading the count while adding
    // to it would run on until all five slots were full.
    EXPECT_EQ(manager->Emitter(0)->slotCount, 4) << "its own two, then itself borrowed once";
}

TEST_F(MpbTest, DamagedFilesAreRefusedWholeAndMakeNothing) {
    const Bytes good = BuildParticleMpb(TwoEffects());
    // A header of three 32-bit words (type, effect count, emitter count) takes 12 bytes, and the
    // two effect records follow. The emitter record holds its effect index count at byte 96 and
    // its reference count at byte 100.
    const size_t emitterAt = 12 + 2 * kMpbEffectBytes;
    struct Case {
        const char* what;
        size_t at;  // where to write the word (SIZE_MAX: cut the file to `value` bytes)
        uint32_t value;
    };
    // Every case changes one word or cuts the file once. The huge counts also check the size sums:
    // 0x7FFFFFFF records times their size does not fit in 32 bits and could wrap round to a length
    // that seems to fit.
    const Case cases[] = {
        {"wrong record type", 0, 6},
        {"negative effect count", 4, uint32_t(-1)},
        {"negative emitter count", 8, 0x80000000u},
        {"effect records past the end", 4, 0x7FFFFFFFu},
        {"emitter records past the end", 8, 2},
        {"negative effect index count", emitterAt + 96, uint32_t(-2)},
        {"negative reference count", emitterAt + 100, uint32_t(-1)},
        {"index lists past the end", emitterAt + 96, 3},
        {"huge reference count", emitterAt + 100, 0x7FFFFFFFu},
        {"shorter than the header", SIZE_MAX, 11},
        {"cut inside an effect record", SIZE_MAX, 100},
        {"cut inside an emitter record", SIZE_MAX, uint32_t(emitterAt + 50)},
        {"cut inside the index list", SIZE_MAX, uint32_t(good.size() - 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        if (c.at == SIZE_MAX) b.resize(c.value);
        else SetU32LE(b, c.at, c.value);
        EXPECT_EQ(Parse(b), 0);
        // A refused file must leave nothing half made. The same manager serves all the cases, so
        // leftovers would show up in the next one and in the good file at the end.
        EXPECT_EQ(manager->EmitterCount(), 0);
        EXPECT_EQ(manager->EffectCount(), 0);
    }
    // The length claims 100 bytes, so it is the null pointer itself that has to be refused.
    EXPECT_EQ(manager->Parse(nullptr, 100), 0);
    EXPECT_EQ(Parse(good), 1) << "the undamaged file is taken";
}

// A damaged or missing file is named once, on the alert channel a normal run
// keeps on, with what the game does instead; never through an assertion box.
TEST_F(MpbTest, ADamagedOrMissingFileIsNamedOnceWithWhatTheGameDoesInstead) {
    testsupport::TempDir dir{"qrz_mpbfault"};
    const Bytes built = BuildParticleMpb(TwoEffects());
    const std::string good(built.begin(), built.end());
    const std::string path = dir / "particle.mpb";
    for (testsupport::Damage damage : testsupport::kEveryDamage) {
        SCOPED_TRACE(testsupport::DamageName(damage));
        if (damage == testsupport::Damage::kMissing) ASSERT_TRUE(testsupport::RemoveTree(path));
        else ASSERT_TRUE(dir.write("particle.mpb", testsupport::Damaged(good, damage, false)));
        // Each kind of damage concerns the same path, so the report of the one before must be
        // forgotten or this one would stay silent.
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        // Read at every level start: said once.
        manager->LoadFile(path.c_str());
        // The second load of the same bad file must add nothing to the one report.
        manager->LoadFile(path.c_str());
        ASSERT_EQ(printed.size(), 1u) << printed.takeText();
        EXPECT_NE(printed[0].find("particle.mpb"), std::string::npos) << printed[0];
        EXPECT_NE(printed[0].find("; no particle effects"), std::string::npos) << printed[0];
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    ASSERT_TRUE(dir.write("particle.mpb", good));
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    // The good file also shows that earlier failures leave nothing behind that spoils a later
    // load.
    manager->LoadFile(path.c_str());
    EXPECT_TRUE(printed.empty()) << printed.front();
    PRINT_forgetdatafaults();
}

TEST_F(MpbTest, BeyondAHundredEmittersAndEffectsNothingMoreIsMade) {
    MpbFile f;
    f.effects.resize(1);
    for (int i = 0; i < 120; ++i) {
        MpbEmitter m;
        m.name = "e" + std::to_string(i);
        m.effects = {0};
        f.emitters.push_back(m);
    }
    // The first emitter takes three effects and the others one each. After emitter 97 that makes 3
    // + 97 = 100, so emitters 98 and 99 are still made but stay without effects. The last 20
    // records make nothing.
    f.emitters[0].effects = {0, 0, 0};
    EXPECT_EQ(Parse(BuildParticleMpb(f)), 100);
    EXPECT_EQ(manager->EmitterCount(), 100);
    EXPECT_EQ(manager->EffectCount(), 100);
    EXPECT_EQ(manager->Emitter(97)->slotCount, 1);
    EXPECT_EQ(manager->Emitter(98)->slotCount, 0) << "the effects ran out after 98 emitters";
}

TEST_F(MpbTest, ABadSpawnRateNeverSpawns) {
    for (float rate : {-5.0f, std::nanf("")}) {
        delete manager;
        // A new manager for each rate, so that Emitter(0) is the one made from this file.
        manager = new ("test manager", CLASS_LEVEL) ParticleManager(nullptr, CLASS_LEVEL);
        MpbFile f = TwoEffects();
        f.emitters[0].rate = rate;
        ASSERT_EQ(Parse(BuildParticleMpb(f)), 1);
        ParticleEmitter* em = manager->Emitter(0);
        em->active = 1;
        // Ten seconds of ticks. A bad rate in the file stops the spawning, unlike a bad
        // periodFactor, which falls back to the shortest interval and goes on spawning.
        for (int i = 0; i < 300; ++i) em->Tick(pool);
        EXPECT_EQ(pool->Count(), 0) << rate;
    }
}

TEST_F(MpbTest, TheManagerTicksOnOddTicksUnlessParticlesAreOff) {
    // Runs through a whole life in order: Init, LevelInit, ticks, LevelReset, LevelDeInit, DeInit.
    // Pool and manager are there between LevelInit and LevelDeInit.
    ParticleSystem system;
    system.Init();
    system.LevelInit();  // no level files here: an empty manager and the car effects loaded
    ASSERT_NE(system.Manager(), nullptr);
    ASSERT_EQ(system.Manager()->EmitterCount(), 0);
    const Bytes demo = BuildParticleMpb(DemoParticleMpb());
    ASSERT_EQ(system.Manager()->Parse(demo.data(), demo.size()), 3);
    system.Manager()->ActivateAll();
    // A global option, so its old value is put back before the test ends.
    const uint8_t saved = gOptions.flags[OPT_noparticles];
    gOptions.flags[OPT_noparticles] = 1;
    // t & 1 is true on odd ticks, so 30 of these 60 calls would spawn if the option didn't prevent
    // it.
    for (int t = 0; t < 60; ++t) system.Tick(t & 1);
    EXPECT_EQ(system.Pool()->Count(), 0) << "noparticles stops the emitters";
    gOptions.flags[OPT_noparticles] = 0;
    for (int t = 0; t < 60; t += 2) system.Tick(false);
    EXPECT_EQ(system.Pool()->Count(), 0) << "even ticks do nothing";
    for (int t = 0; t < 60; ++t) system.Tick(t & 1);
    EXPECT_GT(system.Pool()->Count(), 0);
    gOptions.flags[OPT_noparticles] = saved;
    system.LevelReset();
    // A reset empties the pool and switches the emitters off, but keeps the emitters for the next
    // start of the level.
    EXPECT_EQ(system.Pool()->Count(), 0);
    EXPECT_EQ(system.Manager()->Emitter(0)->active, 0);
    system.LevelDeInit();
    EXPECT_EQ(system.Pool(), nullptr);
    EXPECT_EQ(system.Manager(), nullptr);
    system.DeInit();
    EXPECT_EQ(gParticleSystem, nullptr);
}

TEST_F(MpbTest, TheIniDescriptionMakesEffectsWithItsDefaults) {
    static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(GUI_Init(&host, 4 << 20, nullptr, GUI_VERSION), 0);
    FILESYS_setallocator(MEM_alloc, MEM_free);
    testsupport::TempDir dir{"qrz_particle_ini"};
    const std::string path = dir.path() + "/efx.ini";
    // Three effects are announced but 001 has no section, which shows the defaults. Lifetimes
    // count sixtieths of a second: 120 is 2 s and 30 is 0.5 s. Colours are signed decimals:
    // -16711936 is 0xFF00FF00, and 16777215 is 0x00FFFFFF, white with no alpha.
    const IniText text = {
        {"efx", {{"numParticles", "3"}}},
        {"efx000-3-000-000",
         {{"airFriction", "0.9"}, {"lifetime", "120"}, {"randemit.x", "-2"}, {"randemit.y", "3"},
          {"randrotation", "0.25"}, {"spawnRate", "2"}, {"spawnCnt", "4"}, {"startsize", "2"}, {"endsize", "6"},
          {"weight", "5"}, {"color.0", "-16711936"}, {"color.2", "16777215"}, {"matid", "1936682091"}}},
        {"efx002-3-000-000", {{"lifetime", "30"}}},
    };
    ASSERT_TRUE(WriteIniText(path, text));
    ParticleEmitter* emitter = manager->NewEmitter();
    {
        // The handle lives in a scope of its own, so it is closed before the cached files are
        // released at the end.
        IniHandle ini(path.c_str(), false);
        EXPECT_EQ(manager->LoadIniFrom(emitter, ini), 3);
    }
    ASSERT_EQ(emitter->slotCount, 3);
    const ParticleEffect* e = emitter->slots[0].effect;
    EXPECT_FLOAT_EQ(e->drag, 0.9f);
    EXPECT_FLOAT_EQ(e->life.minimum, 2.0f);
    // A negative randemit gives the same box as a positive one: -2 becomes -2 to 2, with the ends
    // in order.
    EXPECT_FLOAT_EQ(e->boxMinimum.x, -2.0f);
    EXPECT_FLOAT_EQ(e->boxMaximum.x, 2.0f);
    EXPECT_FLOAT_EQ(e->boxMaximum.y, 3.0f);
    EXPECT_FLOAT_EQ(e->spin.minimum, -0.25f);
    // spawnCnt sixtieths of a second, divided by the rate: 4 / 2.001 / 60 is about 0.0333 s. The
    // 0.001 added to the rate keeps a rate of 0 from dividing by zero.
    EXPECT_NEAR(e->spawnInterval.minimum, 4.0f / 2.001f / 60.0f, 1e-6f);
    EXPECT_FLOAT_EQ(e->width.maximum, 2.0f);
    // The end size is stored relative to the start size, with the same small addition under the
    // division: 6 / 2.001 is about 2.9985.
    EXPECT_NEAR(e->endScale.minimum, 6.0f / 2.001f, 1e-5f);
    EXPECT_FLOAT_EQ(e->gravity.y, -5.0f);
    EXPECT_FLOAT_EQ(e->colourA[1], 255.0f) << "0xFF00FF00: green";
    EXPECT_FLOAT_EQ(e->colourA[0], 0.0f);
    EXPECT_FLOAT_EQ(e->colourA[3], 255.0f);
    EXPECT_FLOAT_EQ(e->colourB[0], 255.0f) << "absent: opaque white";
    EXPECT_FLOAT_EQ(e->colourC[3], 0.0f);
    EXPECT_EQ(e->texture, nullptr) << "no shape file";
    // An effect with no section keeps the defaults the program lacks.
    const ParticleEffect* d = emitter->slots[1].effect;
    // The defaults: a drag factor of 1 keeps the whole speed, the life is a single sixtieth of a
    // second, and with sizes of 1 the end scale is 1 / 1.001.
    EXPECT_FLOAT_EQ(d->drag, 1.0f);
    EXPECT_NEAR(d->life.minimum, 1.0f / 60.0f, 1e-7f);
    EXPECT_FLOAT_EQ(d->width.minimum, 1.0f);
    EXPECT_NEAR(d->endScale.minimum, 1.0f / 1.001f, 1e-6f);
    EXPECT_FLOAT_EQ(d->gravity.y, 0.0f);
    EXPECT_FLOAT_EQ(emitter->slots[2].effect->life.minimum, 0.5f);
    // The cached files go first, while the toolkit and the allocator set up at the start are still
    // in place.
    ReleaseAllCachedIniFiles();
    EXPECT_EQ(GUI_Shutdown(), 0);
    FILESYS_setallocator(nullptr, nullptr);
}

TEST_F(MpbTest, EmittersAreFoundByNameCopiedAndMoved) {
    SoundProbe probe;  // the emitters' sound ids come from the game's sound
    const Bytes demo = BuildParticleMpb(DemoParticleMpb());
    ASSERT_EQ(manager->Parse(demo.data(), demo.size()), 3);
    ParticleEmitter* fountain = manager->FindEmitter("SparkFountain");
    ASSERT_NE(fountain, nullptr);
    EXPECT_EQ(fountain, manager->Emitter(1));
    EXPECT_EQ(manager->FindEmitter("nothing"), nullptr);
    // Switched on before copying, so that an inactive copy proves the state is not taken over.
    fountain->SetActive(true);
    ParticleEmitter* copy = manager->CopyEmitter(fountain);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->active, 0);
    EXPECT_EQ(copy->slotCount, fountain->slotCount);
    // The copy shares the effects themselves, so changing one shows in both emitters; the place,
    // the active state and the sound id are its own.
    EXPECT_EQ(copy->slots[0].effect, fountain->slots[0].effect);
    EXPECT_NE(copy->soundId, fountain->soundId);
    copy->SetName("a name longer than the thirty-one characters kept");
    EXPECT_EQ(std::string(copy->name), "a name longer than the thirty-o");
    copy->SetPosition({1, 2, 3});
    EXPECT_FLOAT_EQ(copy->position->y, 2.0f);
    EXPECT_FLOAT_EQ(fountain->position->y, 1.0f) << "the copy has its own place";
    const MATRIX3 turned{{0, 0, 1, 0, 1, 0, -1, 0, 0}};
    copy->SetOrientation(turned);
    EXPECT_FLOAT_EQ(copy->orientation->m[2], 1.0f);
    copy->SetVelocity({0, 0, 9});
    EXPECT_FLOAT_EQ(copy->velocity->z, 9.0f);
    float c[4];
    UnpackColour(0x80102030u, c);
    EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{16, 32, 48, 128}));
    // DrawWidth, DrawHeight and DrawLife read the published settings: 1.5 * 2 = 3 for the width,
    // the default half height of 1 * 2 = 2, and 2 * 3 = 6 for the life.
    settings.scaleFactor = 2.0f;
    settings.lifetimeFactor = 3.0f;
    effect.width.Set(1.5f, 1.5f);
    effect.life.Set(2.0f, 2.0f);
    EXPECT_FLOAT_EQ(DrawWidth(&effect), 3.0f);
    EXPECT_FLOAT_EQ(DrawHeight(&effect), 2.0f);
    EXPECT_FLOAT_EQ(DrawLife(&effect), 6.0f);
    for (int i = 0; i < 100; ++i) {
        VECTOR3 v;
        RandomUnitVector(&v);
        EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0f, 1e-5f);
    }
}

TEST(ParticleSystemLevel, LoadsFreesAndClearsTheCarEffectsWithTheLevel) {
    EnsureGameHeap();
    // The car effects are the cars': the particle system asks the car
    // manager in its slot for them.
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    gSystemManager->SetSlot(SLOT_CARMANAGER, new ("CarManager", CLASS_CARS) CarManager());
    {
        ParticleSystem system;
        system.Init();
        EXPECT_EQ(gParticleSystem, &system);
        // A live record is planted by hand; without it an empty pool after LevelInit would prove
        // nothing.
        CarParticle::Pool()[0].life = 3;
        system.LevelInit();
        EXPECT_EQ(CarParticle::LiveCount(), 0) << "loading empties the car particles' pool";
        EXPECT_NE(GetFrameNeighbours().drawCarParticles, nullptr);
        CarParticle::Pool()[7].life = 3;
        system.LevelReset();
        EXPECT_EQ(CarParticle::LiveCount(), 0) << "a reset clears them";
        // Sets the count alone through the test seam, as a mark that shows whether de-init did its
        // work.
        CarParticleTestSeam::SetEmitterCount(1);
        system.LevelDeInit();
        EXPECT_EQ(CarParticle::EmitterCount(), 0) << "de-init frees the emitters";
        EXPECT_EQ(GetFrameNeighbours().drawCarParticles, nullptr);
        // Marked again after the level's end. If the second de-init ran the freeing again the
        // count would drop to 0, so the 1 below shows it returned early.
        CarParticleTestSeam::SetEmitterCount(1);
        system.LevelDeInit();  // a second de-init has nothing to free
        EXPECT_EQ(CarParticle::EmitterCount(), 1);
        // Takes the mark back, so later code does not count on an emitter that was not made.
        CarParticleTestSeam::SetEmitterCount(0);
        system.DeInit();
    }
    // The particle system has left its scope by now, so nothing that asks the car manager is left
    // when the slots are destroyed.
    gSystemManager->DestroyAll();
    delete gSystemManager;
    gSystemManager = nullptr;
}

// ---- A view's drawing ----------------------------------------------------------------

TEST_F(ParticleTest, DepthFarLimitAndFadeDecideWhatIsDrawnAndHowClear) {
    // The same alpha at birth, half life and death, so any difference in the result comes from the
    // distance and not from the age.
    effect.colourA[3] = effect.colourB[3] = effect.colourC[3] = 200.0f;
    effect.Complete();
    struct Case {
        VECTOR3 at;
        bool drawn;
        uint32_t alpha;
    };
    // The camera at the origin looking along +z.
    const Case cases[] = {
        {{0, 0, 0.9f}, false, 0},   {{0, 0, -5}, false, 0},    {{0, 0, 1.25f}, true, 100},
        {{0, 0, 299}, true, 200},   {{0, 0, 301}, false, 0},   {{0, 200, 250}, false, 0},  // 320 away
        {{0, 0, 10}, true, 200},
    };
    ParticleCamera camera;
    // Nothing dies here, so Live(i) stays in step with cases[i]. The near and far limits are tried
    // from both sides. The case at 200 up and 250 ahead has a depth under 300 but lies 320 away,
    // so the far limit goes by distance.
    for (const Case& c : cases) Add(&effect, c.at);
    DrawParticles(pool, renderer, camera, settings);
    int drawn = 0;
    for (int i = 0; i < pool->Count(); ++i) {
        const Case& c = cases[i];
        const Particle* p = pool->Live(i);
        SCOPED_TRACE(c.at.z);
        // The depth is written for particles that are not drawn as well; their colour is not
        // checked.
        EXPECT_FLOAT_EQ(p->depth, c.at.z);
        if (c.drawn) {
            EXPECT_EQ(p->colour >> 24, c.alpha);
        }
        drawn += c.drawn;
    }
    EXPECT_EQ(renderer->Count(), drawn);
}

TEST_F(ParticleTest, AFadeStartInsideTheFarLimitFadesTheAlpha) {
    // The limit comes first, then where the fade starts. At 80 the particle keeps (100 - 80) /
    // (100 - 60) = 0.5 of its alpha, and 255 * 0.5 = 127.5 is cut to 127.
    settings.SetFarFade(100.0f, 60.0f);
    Add(&effect, {0, 0, 80});
    DrawParticles(pool, renderer, ParticleCamera{}, settings);
    ASSERT_EQ(renderer->Count(), 1);
    EXPECT_EQ(pool->Live(0)->colour >> 24, 127u) << "half way from the fade start to the limit";
}

TEST_F(ParticleTest, TheColourRunsFromBirthThroughHalfLifeToDeath) {
    const float a[4] = {0, 100, 200, 255}, b[4] = {100, 100, 100, 128}, c[4] = {200, 0, 0, 0};
    std::memcpy(effect.colourA, a, sizeof a);
    std::memcpy(effect.colourB, b, sizeof b);
    std::memcpy(effect.colourC, c, sizeof c);
    effect.Complete();
    struct Case {
        float h;
        uint32_t colour;
    };
    // At a quarter of the life the colour is half way from a to b: red 50 (0x32), green 100
    // (0x64), blue 150 (0x96), alpha 191.5 cut to 191 (0xBF). At three quarters it is half way
    // from b to c: 150, 50, 50 and 64.
    const Case cases[] = {{0.0f, 0xFF0064C8u}, {0.25f, 0xBF326496u}, {0.5f, 0x80646464u}, {0.75f, 0x40963232u}};
    for (const Case& k : cases) Add(&effect, {0, 0, 10}, 1.0f, k.h);
    DrawParticles(pool, renderer, ParticleCamera{}, settings);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pool->Live(i)->colour, cases[i].colour) << cases[i].h;
}

TEST_F(ParticleTest, BandsOfFiftyUnitsAreQueuedFarFirstAndKeepPoolOrderWithin) {
    // 30, 10 and 49 fall into band 0, 120 into band 2, and 900 and 2000 share the last one.
    const float depths[] = {30, 10, 120, 900, 2000, 49};
    for (float d : depths) Add(&effect, {0, 0, d});
    // The limit is moved out to 3000, or the particles at 900 and 2000 would be beyond the default
    // of 300 and not be drawn.
    settings.SetFarFade(3000.0f, 3000.0f);
    DrawParticles(pool, renderer, ParticleCamera{}, settings);
    ASSERT_EQ(renderer->Count(), 6);
    TranslucentQueue queue;
    renderer->Queue(ParticleCamera{}, &queue);
    const ParticleBucket& near = renderer->Bucket(0);
    ASSERT_EQ(near.end - near.first, 3);
    EXPECT_FLOAT_EQ(renderer->Drawn(near.first)->depth, 30.0f) << "pool order, though the next is nearer";
    EXPECT_FLOAT_EQ(renderer->Drawn(near.first + 1)->depth, 10.0f);
    // The band's depth is the mean of its first and last particle in pool order. The 10 between
    // them has no part in it, though it is the nearest.
    EXPECT_FLOAT_EQ(near.depth, (30.0f + 49.0f) / 2.0f);
    EXPECT_EQ(renderer->Bucket(2).end - renderer->Bucket(2).first, 1);
    const ParticleBucket& last = renderer->Bucket(ParticleRenderer::kBuckets - 1);
    EXPECT_EQ(last.end - last.first, 2) << "850 and beyond share the last band";
    EXPECT_FLOAT_EQ(last.depth, (900.0f + 2000.0f) / 2.0f);
    int queued = 0;
    for (int b = 0; b < TranslucentQueue::kBuckets; ++b) queued += queue.Count(b);
    EXPECT_EQ(queued, 3) << "three bands hold particles (the one at 1,450 units' mean depth is kept)";
    renderer->Clear();
    EXPECT_EQ(renderer->Count(), 0);
    // A head of -1 marks an empty band; one left over would link to particles of the frame before.
    for (int b = 0; b < ParticleRenderer::kBuckets; ++b) EXPECT_EQ(renderer->Bucket(b).head, -1);
}

TEST_F(ParticleTest, TheRenderStatesAreFlatAlphaBlendedAndAlphaTested) {
    // Both states must agree on all of this; the texture switch checked below is what sets them
    // apart. Testing for alpha greater than 0 drops the pixels that are wholly clear.
    for (const ZOLT::GeoPrimState* s : {&renderer->UntexturedState(), &renderer->TexturedState()}) {
        int32_t v;
        uint8_t on;
        s->GetShading(&v);
        EXPECT_EQ(v, ZOLT::S_FLAT);
        s->GetAlphaBlendMode(&v);
        EXPECT_EQ(v, ZOLT::ABM_BLEND);
        s->GetDepthTestMethod(&v);
        EXPECT_EQ(v, ZOLT::CMP_LEQUAL);
        s->GetAlphaTestMethod(&v);
        EXPECT_EQ(v, ZOLT::CMP_GREATER);
        s->GetAlphaCompareValue(&v);
        EXPECT_EQ(v, 0);
        s->GetAlphaTestEnable(&on);
        EXPECT_EQ(on, 1);
    }
    uint8_t a, b;
    renderer->UntexturedState().GetTextureEnable(&a);
    renderer->TexturedState().GetTextureEnable(&b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

// The quads through the single-draw batchers on the null device.
class ParticleQuadTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        pool = new ("test particles", CLASS_LEVEL) ParticlePool();
        renderer = new ("test particle renderer", CLASS_LEVEL) ParticleRenderer();
    }
    // The pool and renderer go before the null device is taken down.
    void TearDown() override {
        delete renderer;
        delete pool;
        nullgraphics::Env::TearDown();
    }
    ParticleEffect effect;
    ParticlePool* pool = nullptr;
    ParticleRenderer* renderer = nullptr;
};

TEST_F(ParticleQuadTest, EachParticleIsOneFanFacingTheCameraWithItsSizeAndTurn) {
    WorldParticleSettings settings;
    Particle* p = pool->Alloc(&effect);
    // Half width 1 growing by 2 over its life, half height 2; a quarter of the
    // way through its life, a quarter turn.
    *p = Particle{{0, 0, 10}, 0.25f, {0, 0, 0}, 1.0f, 1, 2, 2, 0, 0.25f, 0, 0, &effect, 0};
    ParticleCamera camera;
    DrawParticles(pool, renderer, camera, settings);
    // Queue sorts the drawn particles into buckets, which has to happen before Bucket(0) can be
    // drawn. With a null queue it does just that and hands nothing on.
    renderer->Queue(camera, nullptr);
    // Emptied right before the draw, so the log holds this bucket's calls and nothing from the
    // setup.
    D3D8_CallLog().Clear();
    renderer->DrawBucket(renderer->Bucket(0));
    const std::vector<nullgraphics::Drawn> draws = nullgraphics::Draws();
    ASSERT_EQ(draws.size(), 1u);
    const nullgraphics::Drawn& d = draws[0];
    EXPECT_EQ(d.type, uint32_t(ZOLT::PT_TRIANGLEFAN));
    ASSERT_EQ(d.x.size(), 4u);
    // W = 1.5, H = 2; s = 1, c = 0: A = H right = (2, 0, 0), B = W up = (0, 1.5, 0).
    const float want[4][2] = {{-2, -1.5f}, {2, -1.5f}, {2, 1.5f}, {-2, 1.5f}};
    // The half width has grown to 1 + 2 * 0.25 = 1.5. The corners are the centre -A-B, +A-B, +A+B
    // and -A+B, so the fan starts at (-2, -1.5) and goes round. The quarter turn lays the height
    // along x and the width along y.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(d.x[k], want[k][0], 1e-5f) << k;
        EXPECT_NEAR(d.y[k], want[k][1], 1e-5f) << k;
        EXPECT_FLOAT_EQ(d.z[k], 10.0f);
        EXPECT_EQ(d.colour[k], 0xFFFFFFFFu);
    }
    // Nothing while the game is switched away.
    SwitchAway();
    D3D8_CallLog().Clear();
    renderer->DrawBucket(renderer->Bucket(0));
    EXPECT_TRUE(nullgraphics::Draws().empty());
}

TEST_F(ParticleQuadTest, TheSubsystemDrawsThroughTheDirectorsViewInTheDrawingFrame) {
    HandBuiltDirector director(0, {CAM_HIGH});
    CameraController* camera = director.FindController(CAM_HIGH);
    ASSERT_NE(camera, nullptr);
    camera->view.eye = {0, 0, 0};
    camera->view.target = {0, 0, -10};  // down the world's -z: the drawing frame's +z
    ASSERT_TRUE(director.PushCamera(CAM_HIGH));
    ParticleSystem system;
    system.Init();
    system.LevelInit();
    ASSERT_NE(system.Pool(), nullptr);
    // One particle on either side of the eye. The camera looks towards -10, so the one at world z
    // = -10 is in front and ends up at +10 in the drawing frame.
    for (float z : {10.0f, -10.0f}) {
        Particle* p = system.Pool()->Alloc(&effect);
        *p = Particle{{0, 0, z}, 0, {0, 0, 0}, 0.5f, 1, 1, 0, 0, 0, 0, 0, &effect, 0};
    }
    D3D8_CallLog().Clear();
    system.Draw(&director);
    EXPECT_EQ(system.Renderer()->Count(), 1) << "only the particle in front of the camera";
    system.QueueTranslucent(&director);
    // QueueTranslucent merely queues the buckets; the draw calls come with this flush.
    // ClearBuckets has to wait until after it, since the queued buckets are drawn from the
    // renderer's lists.
    GetTranslucentQueue().Flush();
    system.ClearBuckets();
    EXPECT_EQ(system.Renderer()->Count(), 0);
    const std::vector<nullgraphics::Drawn> draws = nullgraphics::Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].z.size(), 4u);
    for (float z : draws[0].z) EXPECT_FLOAT_EQ(z, 10.0f);
    system.LevelDeInit();
    system.DeInit();
}

}  // namespace
