// Car particles: the pool and its replacement rule, the detail and delay
// gates, the camera distance, swirl, pendulum, colour and burst of the tick,
// splatters, the cars' spawners, and "carfx.ini" / "particle.mpb" loading with
// good and bad values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/GameClock.h"
#include "Source/Core/IniLayer.h"
#include "Source/Game_Objects/car/CarParticle.h"
#include "Source/Game_Objects/car/CarParticleTestSeam.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraDirector.h"
#include "Source/World/Bodies/Newton.h"
#include "Source/World/Effects/ParticleSystem.h"
#include "Source/World/Level/Surfaces.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/math.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tools/demo/carfx.h"

namespace {

using namespace CarParticle;

// The demo's car particle files in the scratch folder, loaded on the null
// device; the camera at the origin and full detail.
class CarParticleTest : public nullgraphics::Env {
protected:
    // The overrides go in before LoadAll, so the load and each test run against the fixture's
    // detail settings, eye and data root. TearDown undoes them roughly in reverse.
    void SetUp() override {
        nullgraphics::Env::SetUp();
        // SimTick is a global that outlives the test, so its value is kept here and put back in
        // TearDown. Starting from 0 gives the delay gate and the swirl step a known tick.
        savedTick = SimTick;
        SimTick = 0;
        // A fixed seed makes the random parts of a spawn, such as colour variance and spark life,
        // come out the same on each run.
        MATH_seedrandom(99);
        // The address of the member is handed over, so a test changes the detail gate just by
        // writing to detail. TearDown must pass nullptr before the fixture goes away.
        CarParticleTestSeam::SetDetail(&detail);
        const VECTOR3 eye{0, 0, 0};
        CarParticleTestSeam::SetEyes(&eye, 1);
        CarParticleTestSeam::SetDataRoot("");
        WriteFiles(DemoCarFxIni(), BuildParticleMpb(DemoCarFxMpb()));
        LoadAll();
    }
    void TearDown() override {
        // The tables are emptied first, while the null device and the scratch folder of the base
        // class are still up.
        FreeAll();
        CarParticleTestSeam::SetDetail(nullptr);
        CarParticleTestSeam::SetEyes(nullptr, 0);
        CarParticleTestSeam::SetDataRoot(nullptr);
        SimTick = savedTick;
        nullgraphics::Env::TearDown();
    }
    // The ASSERTs return from this helper alone. A caller carries on after a failed write,
    // although the test is already marked as failed.
    void WriteFiles(const std::string& ini, const Bytes& mpb,
                    const std::vector<std::string>& images = {"smok", "sprk"}) {
        // The images go to particle.fsh, while carfx.fsh gets dirt and drop whatever the caller
        // passes. With the default names the art table is therefore 0 smok, 1 sprk, 2 dirt, 3
        // drop, and tests use those indexes directly.
        const Bytes shapes = BuildCarFxShapes(images), extra = BuildCarFxShapes({"dirt", "drop"});
        ASSERT_TRUE(scratch.write("Particle/particle.fsh", std::string(shapes.begin(), shapes.end())));
        ASSERT_TRUE(scratch.write("Particle/carfx.fsh", std::string(extra.begin(), extra.end())));
        ASSERT_TRUE(scratch.write("Particle/particle.mpb", std::string(mpb.begin(), mpb.end())));
        ASSERT_TRUE(scratch.write("Particle/carfx.ini", ini));
    }
    void Reload(const std::string& ini, const Bytes& mpb, const std::vector<std::string>& images = {"smok", "sprk"}) {
        // The old tables go first, so what a test finds afterwards comes from the new files and
        // not from the load in SetUp.
        FreeAll();
        WriteFiles(ini, mpb, images);
        LoadAll();
    }
    // A hand-made emitter in the first slot, the only valid one.
    CarEffectEmitter* OnlyEmitter(int id, int life, int number = 1) {
        CarEffectEmitter* e = &Emitters()[0];
        // Zeroing clears the variances, spreads, spins and splatter fields that the loaded emitter
        // had in this slot. Spawns then give exact values, and a test sets just the fields it is
        // about. The lines below must stay after it.
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        e->name = "test";
        e->id = id;
        e->life = life;
        e->number = number;
        // A drag of 1 leaves velocity unchanged from tick to tick, because the tick multiplies by
        // it. With 0 a particle would stop on its first tick.
        e->drag = 1.0f;
        e->size = 1.0f;
        e->renderDist = 150.0f;
        e->c_start = e->c_end = 0xFF808080u;
        e->art = &Art()[0];
        e->state = CarParticleTestSeam::State(0);
        // A count of one hides the emitters loaded into the later slots. Tests that fill slots 1
        // and 2 by hand have to raise the count again.
        CarParticleTestSeam::SetEmitterCount(1);
        return e;
    }
    CarParticleRecord* Make(CarEffectEmitter* e, VECTOR3 at = {0, 0, 10}, bool gated = false, float u = 1.0f) {
        const VECTOR3 d{0, 0, 1};
        // This goes straight to SpawnParticle, so it makes one particle at most, whatever the
        // emitter's number, and skips the camera distance test that Emit applies. A particle 200
        // units away can be made this way. The detail gate still holds.
        return SpawnParticle(e, &at, u, &d, nullptr, nullptr, gated, false);
    }
    int Live(const CarEffectEmitter* e) const {
        int n = 0;
        // A slot counts as used while its life is above 0. Comparing the emitter pointer as well
        // leaves out particles of other types, which LiveCount would include.
        for (int i = 0; i < kPoolSize; ++i) n += (Pool()[i].life > 0 && Pool()[i].emitter == e) ? 1 : 0;
        return n;
    }

    Detail detail;
    int savedTick = 0;
};

// ---- Loading ---------------------------------------------------------------------------

TEST_F(CarParticleTest, DemoFilesGiveArtEmittersAndTheirDefaults) {
    // Two images from particle.fsh and then two from carfx.fsh, in load order, which is why index
    // 3 is the drop.
    ASSERT_EQ(ArtCount(), 4);
    EXPECT_STREQ(Art()[0].name, "smok");
    EXPECT_STREQ(Art()[3].name, "drop");
    for (int i = 0; i < ArtCount(); ++i) EXPECT_NE(Art()[i].texture, nullptr) << i;
    // The cars', the helicopter barrels' and the rotor wash's types, in
    // type-table order.
    const int ids[] = {kDirt,      kSparks,    kGrass, kSmoke,      kWater, kExhaust,
                       kSmokeBomb, kExplosion, kBurst, kBombSparks, kWash};
    ASSERT_EQ(EmitterCount(), int(std::size(ids)));
    for (int i = 0; i < int(std::size(ids)); ++i) EXPECT_EQ(Emitters()[i].id, ids[i]) << i;

    const CarEffectEmitter* smoke = FindEmitter(kSmoke);
    ASSERT_NE(smoke, nullptr);
    EXPECT_STREQ(smoke->name, "emitter_smoke");
    EXPECT_EQ(smoke->life, 45);                 // the ini's
    EXPECT_FLOAT_EQ(smoke->growth, 1.5f);       // 3.0 held to 1.5 for smoke
    EXPECT_EQ(smoke->tickDelay, 1);             // 30 / 30 per second
    EXPECT_FLOAT_EQ(smoke->size, 1.0f);         // width 2 x 0.5 x start scale 1
    EXPECT_FLOAT_EQ(smoke->spread, 0.6f);
    EXPECT_FLOAT_EQ(smoke->rotation, 90.0f / 10800.0f);
    EXPECT_FLOAT_EQ(smoke->speedVariance, 0.5f);
    EXPECT_FLOAT_EQ(smoke->speedZ, 2.0f);
    EXPECT_FLOAT_EQ(smoke->drag, 0.96f);        // the ini's
    EXPECT_EQ(smoke->c_start, 0xA0C0C0C0u);
    EXPECT_EQ(smoke->c_end, 0x00E0E0E0u);
    EXPECT_EQ(smoke->c_variance, 0x28141414u);
    EXPECT_FLOAT_EQ(smoke->renderDist, 150.0f);
    EXPECT_EQ(smoke->state, CarParticleTestSeam::State(0));
    EXPECT_EQ(smoke->splatterArt, nullptr);

    const CarEffectEmitter* sparks = FindEmitter(kSparks);
    ASSERT_NE(sparks, nullptr);
    EXPECT_EQ(sparks->state, CarParticleTestSeam::State(1));  // additive
    EXPECT_EQ(sparks->number, 6);
    EXPECT_EQ(sparks->life, 12);
    EXPECT_FLOAT_EQ(sparks->streaky, 1.0f);

    const CarEffectEmitter* water = FindEmitter(kWater);  // no defaults: all from the ini
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->art, &Art()[3]);
    EXPECT_EQ(water->splatterArt, &Art()[3]);
    EXPECT_EQ(water->splatterState, CarParticleTestSeam::State(2));
    EXPECT_EQ(water->numSplatters, 2);
    EXPECT_EQ(water->splatterLife, 60);
    EXPECT_EQ(water->splatterARGB, 0xB4C8DCFFu);
    // The demo ini has no fire section, so looking the type up gives null and not an empty
    // emitter.
    EXPECT_EQ(FindEmitter(kFire), nullptr);
}

TEST_F(CarParticleTest, LevelLifeEmptiesAndFreesTheTables) {
    CarEffectEmitter* e = OnlyEmitter(kSmoke, 10);
    ASSERT_NE(Make(e), nullptr);
    // ClearAll kills particles and resets the motion clock but keeps the loaded tables. FreeAll
    // drops the tables as well, and a later LoadAll has to bring back the full set of 11.
    ClearAll();
    EXPECT_EQ(LiveCount(), 0);
    EXPECT_EQ(EmitterCount(), 1) << "emitters and art stay";
    EXPECT_EQ(MotionClock(), 0u);
    FreeAll();
    EXPECT_EQ(EmitterCount(), 0);
    EXPECT_EQ(ArtCount(), 0);
    // The slot is looked at after the count has gone to 0, to show that no pointer to a released
    // texture stays in the table.
    EXPECT_EQ(Art()[0].texture, nullptr);
    LoadAll();
    EXPECT_EQ(EmitterCount(), 11);
}

TEST_F(CarParticleTest, BadIniValuesAreHeldToSafeOnes) {
    // Each row is an ini text, the type to look up and the values expected after loading. A field
    // that the ini leaves out shows the type's default, so smoke has life 45 and delay 1 unless
    // the row changes them.
    struct Case {
        const char* ini;
        int id;
        int number, life, tickDelay, numSplatters, splatterLife, splatterMaxPerPlayer;
    };
    // The lower bounds differ by type and use. Smoke's life stops at 1 but sparks' at 2. A
    // splatterLife of 1 stays 1 in the sparks row, where numSplatters is held to 0, and becomes 2
    // in the water row, which has two splatters.
    const Case cases[] = {
        {"[emitter_smoke]\nart=smok\nnumber=-4\n", kSmoke, 0, 45, 1, 0, 0, 0},
        {"[emitter_smoke]\nart=smok\nnumber=2000000\n", kSmoke, kPoolSize, 45, 1, 0, 0, 0},
        {"[emitter_smoke]\nart=smok\nlife=0\ntickDelay=-3\n", kSmoke, 1, 1, 0, 0, 0, 0},
        {"[emitter_smoke]\nart=smok\nlife=99999\n", kSmoke, 1, 32767, 1, 0, 0, 0},
        {"[emitter_sparks]\nart=sprk\nlife=1\n", kSparks, 3, 2, 0, 0, 0, 0},
        {"[emitter_sparks]\nart=sprk\nsplatterArt=drop\nnumSplatters=-2\nsplatterLife=1\nsplatterMaxPerPlayer=-1\n",
         kSparks, 3, 15, 0, 0, 1, 0},
        {"[emitter_water]\nart=drop\nsplatterArt=drop\nnumSplatters=2\nsplatterLife=1\n", kWater, 0, 0, 0, 2, 2, 0},
    };
    for (const Case& c : cases) {
        Reload(c.ini, BuildParticleMpb(DemoCarFxMpb()));
        const CarEffectEmitter* e = FindEmitter(c.id);
        ASSERT_NE(e, nullptr) << c.ini;
        EXPECT_EQ(e->number, c.number) << c.ini;
        // A life of 0 in the table stands for a type that gets no life from either file. The water
        // row has no defaults and no life key, so the loader's lowest value, 1, is expected.
        EXPECT_EQ(e->life, c.life == 0 ? 1 : c.life) << c.ini;
        EXPECT_EQ(e->tickDelay, c.tickDelay) << c.ini;
        EXPECT_EQ(e->numSplatters, c.numSplatters) << c.ini;
        EXPECT_EQ(e->splatterLife, c.splatterLife) << c.ini;
        EXPECT_EQ(e->splatterMaxPerPlayer, c.splatterMaxPerPlayer) << c.ini;
    }
}

TEST_F(CarParticleTest, DefaultsFromTheFileAreHeldToSafeValuesToo) {
    MpbFile mpb = DemoCarFxMpb();
    // The edit below goes by index, so this stops the test if the demo table no longer has smoke
    // first.
    ASSERT_EQ(mpb.emitters[0].name, "emitter_smoke");
    mpb.emitters[0].rate = 1.0e7f;  // far more a tick than the pool holds
    Reload("[emitter_smoke]\nart=smok\n", BuildParticleMpb(mpb));
    const CarEffectEmitter* smoke = FindEmitter(kSmoke);
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->number, kPoolSize);
    // The delay is 30 divided by the rate, here 30 / 10000000, which as a whole number is 0. The
    // excess goes into number, which is held to the pool size.
    EXPECT_EQ(smoke->tickDelay, 0);
    // One throw fills the pool; the next replaces its own particles.
    const VECTOR3 at{0, 0, -10}, up{0, 1, 0}, still{0, 0, 0};
    // The first pass fills an empty pool, and the second finds no free slot and has to replace
    // live particles. The live count must be the same both times.
    for (int i = 0; i < 2; ++i) {
        Emit(&at, &up, kSmoke, 1.0f, &still, 0.0f, 0.0f);
        EXPECT_EQ(LiveCount(), kPoolSize) << i;
    }
}

TEST_F(CarParticleTest, MissingOrBrokenFilesGiveNoEmittersAndNoDefaults) {
    const std::string ini = "[emitter_smoke]\nart=smok\n";
    Bytes good = BuildParticleMpb(DemoCarFxMpb());
    // A bad first effect index: the smoke record is found but gives nothing.
    MpbFile badIndex = DemoCarFxMpb();
    badIndex.emitters[0].effects = {77};
    // The cut copy keeps the first 40 bytes, so the file opens properly and then ends early.
    Bytes truncated(good.begin(), good.begin() + 40);
    Bytes wrongType = good;
    wrongType[0] = 6;
    const Bytes cases[] = {BuildParticleMpb(badIndex), truncated, wrongType};
    for (const Bytes& mpb : cases) {
        Reload(ini, mpb);
        const CarEffectEmitter* smoke = FindEmitter(kSmoke);
        ASSERT_NE(smoke, nullptr) << mpb.size();
        // The ini section names just the art, so with the defaults unusable life would be 0 and is
        // raised to 1. The emitter itself still exists, because its art was found.
        EXPECT_EQ(smoke->life, 1) << "no defaults";
        EXPECT_EQ(smoke->number, 0);
        EXPECT_FLOAT_EQ(smoke->size, 0.0f);
    }
    // Without the ini nothing is configured.
    FreeAll();
    ASSERT_TRUE(scratch.write("Particle/carfx.ini", ""));
    // The removal has to succeed. An ini left from the loop above would still give a smoke emitter
    // and spoil the count of 0.
    ASSERT_EQ(std::remove((scratch / "Particle/carfx.ini").c_str()), 0);
    LoadAll();
    EXPECT_EQ(EmitterCount(), 0);
}

// The car effects' files missing, empty, cut short or garbage: each named on
// one line of the alert channel with what the cars do without it, however
// often a level loads them, and never through an assertion box. (A carfx.ini
// cut to its first section is a smaller good file.)
TEST_F(CarParticleTest, EachDamagedEffectFileIsNamedOnceWithWhatTheCarsDoInstead) {
    using testsupport::Damage;
    const std::string ini = DemoCarFxIni();
    const Bytes mpb = BuildParticleMpb(DemoCarFxMpb());
    const struct {
        const char* file;
        std::vector<Damage> damages;
    } cases[] = {
        {"Particle/particle.mpb", {Damage::kMissing, Damage::kEmpty, Damage::kCut, Damage::kGarbage}},
        {"Particle/carfx.ini", {Damage::kMissing, Damage::kEmpty, Damage::kGarbage}},
    };
    for (const auto& c : cases) {
        for (Damage damage : c.damages) {
            SCOPED_TRACE(std::string(c.file) + " " + testsupport::DamageName(damage));
            // Both files are written whole again before one is damaged, so a fault from the
            // previous case cannot add a second line to this one.
            FreeAll();
            WriteFiles(ini, mpb);
            const std::string good = scratch.read(c.file);
            // The path prefix "Particle/" is nine characters long, so character 9 is the first of
            // the file name. It is 'c' for carfx.ini and 'p' for particle.mpb, which sets the last
            // argument for the ini alone.
            if (damage == Damage::kMissing) ASSERT_TRUE(testsupport::RemoveTree(scratch / c.file));
            else ASSERT_TRUE(scratch.write(c.file, testsupport::Damaged(good, damage, c.file[9] == 'c')));
            // Two memories must be cleared before the load. A cached ini would hide the damage on
            // disk, and a fault already reported would not be printed again.
            ReleaseAllCachedIniFiles();
            PRINT_forgetdatafaults();
            testsupport::WarningCapture warnings;
            testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
            // Two loads stand for two levels. The single line expected below shows that the second
            // load does not repeat the message.
            for (int level = 0; level < 2; ++level) {
                FreeAll();
                LoadAll();
            }
            ASSERT_EQ(printed.size(), 1u) << printed.takeText();
            const std::string name = std::string(c.file).substr(9);
            EXPECT_TRUE(printed.contains({name, "; "})) << printed[0];
            // The argument of front() is evaluated only when the check fails, which is when there
            // is a warning to show.
            EXPECT_TRUE(warnings.empty()) << "no assertion box: " << warnings.front();
        }
    }
    // The whole files again: nothing is said.
    FreeAll();
    WriteFiles(ini, mpb);
    ReleaseAllCachedIniFiles();
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    LoadAll();
    EXPECT_TRUE(printed.empty()) << printed.front();
    EXPECT_GT(EmitterCount(), 0);
    // Reported faults are remembered outside the fixture, so they are cleared for whichever test
    // runs next.
    PRINT_forgetdatafaults();
}

TEST_F(CarParticleTest, ATypeWithoutArtIsSkippedAndLeavesNothingBehind) {
    // Smoke's defaults name "smok", which is not loaded here; fire follows with no defaults.
    Reload("[emitter_fire]\nart=sprk\n", BuildParticleMpb(DemoCarFxMpb()), {"sprk"});
    EXPECT_EQ(FindEmitter(kSmoke), nullptr);
    const CarEffectEmitter* fire = FindEmitter(kFire);
    ASSERT_NE(fire, nullptr);
    // Smoke's defaults carry a start colour of 0xA0C0C0C0. If the loader reused a half-filled
    // record after skipping smoke, that colour would turn up here, since fire's section sets
    // nothing but its art.
    EXPECT_EQ(fire->c_start, 0u) << "no colour left over from a skipped type";
    EXPECT_FLOAT_EQ(fire->drag, 0.0f);
}

TEST_F(CarParticleTest, MoreThanThirtyTwoImagesFillTheTableAndTheRestAreLeftOut) {
    std::vector<std::string> names;
    // The padding keeps each name at four characters: 9 gives m009 and 10 gives m010.
    for (int i = 0; i < 40; ++i) names.push_back(std::string(i < 10 ? "m00" : "m0") + std::to_string(i));
    Reload(DemoCarFxIni(), BuildParticleMpb(DemoCarFxMpb()), names);
    // With dirt and drop, 42 images are offered. Images are taken in load order until the table is
    // full, so slot 31 holds m031 and the two from the second file find no room.
    EXPECT_EQ(ArtCount(), kMaxArt);
    EXPECT_STREQ(Art()[31].name, "m031");
    EXPECT_NE(Art()[31].texture, nullptr);
}

// ---- The pool and the gates ------------------------------------------------------------

TEST_F(CarParticleTest, AFullPoolReplacesTheLeastLifeLastInPoolOrder) {
    CarEffectEmitter* e = OnlyEmitter(kSmoke, 100);
    // The particles all start with life 100, so the three slots lowered below are the sole
    // candidates for replacement.
    for (int i = 0; i < kPoolSize; ++i) ASSERT_NE(Make(e), nullptr);
    EXPECT_EQ(LiveCount(), kPoolSize);
    Pool()[10].life = 5;
    Pool()[20].life = 5;
    Pool()[30].life = 7;
    CarParticleRecord* p = Make(e, {1, 2, 3});
    // Slots 10 and 20 tie at life 5 and the later one wins. Its new life of 100 takes slot 20 out
    // of the running, so the next spawn gets slot 10, while slot 30 with life 7 is never reached.
    EXPECT_EQ(p, &Pool()[20]);
    EXPECT_EQ(p->life, 100);
    EXPECT_FLOAT_EQ(p->position.x, 1.0f);
    EXPECT_EQ(Make(e), &Pool()[10]);
}

TEST_F(CarParticleTest, DetailAndDelayGateTheSpawns) {
    struct Case {
        // full and half are the two detail switches, gated says whether the emitter's tickDelay
        // applies to the spawn, and made is the expected result.
        uint8_t full, half;
        int tickDelay, tick;
        bool gated, made;
    };
    // The rows fit a count of tick / 4. With delay 1, tick 4 is step 1 and refused, and tick 8 is
    // step 2 and passes. With delay 2, step 2 is refused unless ungated. Half detail lets through
    // every other allowed step: ungated, tick 0 fails and tick 4 passes; with delay 1, tick 8
    // passes and tick 16 fails.
    const Case cases[] = {
        {1, 1, 0, 0, true, true},   {1, 1, 1, 4, true, false},  {1, 1, 1, 8, true, true},
        {1, 1, 2, 8, true, false},  {1, 1, 2, 8, false, true},  {0, 1, 0, 0, false, false},
        {0, 1, 0, 4, false, true},  {0, 1, 1, 16, true, false}, {0, 1, 1, 8, true, true},
        {0, 0, 0, 4, false, false}, {1, 0, 0, 4, false, true},
    };
    for (const Case& c : cases) {
        // The pool is emptied and the emitter rebuilt for each row, so neither a live particle nor
        // an earlier delay carries over.
        ClearAll();
        detail.generateFull = c.full, detail.generateHalf = c.half;
        CarEffectEmitter* e = OnlyEmitter(kSmoke, 10);
        e->tickDelay = c.tickDelay;
        SimTick = c.tick;
        EXPECT_EQ(Make(e, {0, 0, 10}, c.gated) != nullptr, c.made)
            << int(c.full) << int(c.half) << " delay " << c.tickDelay << " tick " << c.tick;
    }
}

TEST_F(CarParticleTest, NothingSpawnsBeyondOneHundredFiftyUnitsFromTheCamera) {
    CarEffectEmitter* e = OnlyEmitter(kSmoke, 10, 3);
    const VECTOR3 dir{0, 0, 1}, still{0, 0, 0};
    // The limit itself is inside: 150.0 units still spawns and 150.001 does not.
    const VECTOR3 edge{150.0f, 0, 0}, beyond{150.001f, 0, 0};
    Emit(&beyond, &dir, kSmoke, 1.0f, &still, 0, 0);
    EXPECT_EQ(LiveCount(), 0);
    Emit(&edge, &dir, kSmoke, 1.0f, &still, 0, 0);
    EXPECT_EQ(Live(e), 3);
    Emit(&edge, &dir, kFire, 1.0f, &still, 0, 0);  // no emitter of that type
    // A negative number must make nothing. The count stays at the three particles from the throw
    // at the edge.
    e->number = -1;
    Emit(&edge, &dir, kSmoke, 1.0f, &still, 0, 0);
    EXPECT_EQ(LiveCount(), 3);
    // The second player's camera counts too.
    const VECTOR3 eyes[2] = {{0, 0, 0}, {0, 0, 400}};
    // The eyes are given with world z, so the second one, at 400, is at -400 in the level frame.
    // The point at -390 is 10 units from it. The point at 390 is 790 from it and 390 from the
    // first eye, so neither is near.
    CarParticleTestSeam::SetEyes(eyes, 2);
    const VECTOR3 far{0, 0, 390};
    EXPECT_TRUE(IsNearCamera(&far) == false) << "level frame mirrors z";
    const VECTOR3 nearSecond{0, 0, -390};
    EXPECT_TRUE(IsNearCamera(&nearSecond));
}

TEST_F(CarParticleTest, SpawnSetsUpTheParticle) {
    CarEffectEmitter* e = OnlyEmitter(kSmoke, 10);
    e->speedY = 2.0f, e->speedZ = 4.0f, e->speedX = 1.0f, e->vortex = 0.5f;
    e->growth = 3.0f, e->rotation = 0.1f, e->spinV = 0.2f, e->spinR = 0.3f, e->spinRV = 0.4f;
    e->c_start = 0xC0804020u, e->c_end = 0x40FFFFFFu;
    const VECTOR3 at{1, 2, 3}, d{0, 0, 1}, side{1, 0, 0}, v{0, 0, 10};
    // The strength is 0.5 and fading is on, so the speeds, growth, rotation and both alphas come
    // out halved. The carrier's velocity of 10 adds another 5 along z.
    CarParticleRecord* p = SpawnParticle(e, &at, 0.5f, &d, &side, &v, false, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->life, 10);
    EXPECT_FLOAT_EQ(p->invLife, 0.1f);
    EXPECT_FLOAT_EQ(p->velocity.x, 0.5f * 1.0f);
    EXPECT_FLOAT_EQ(p->velocity.y, 0.5f * 2.0f);
    EXPECT_FLOAT_EQ(p->velocity.z, 0.5f * 4.0f + 5.0f);
    // Growth is spread over the life: 0.5 x 3 x 1/10 gives 0.15 a step.
    EXPECT_FLOAT_EQ(p->growthRate, 0.5f * 3.0f * 0.1f);
    EXPECT_FLOAT_EQ(p->angleRate, 0.05f);
    EXPECT_FLOAT_EQ(p->swirlAngleRate, 0.2f);
    // Fading scales the alpha byte alone: 0xC0 becomes 0x60 and 0x40 becomes 0x20, while red,
    // green and blue stay as they were.
    EXPECT_EQ(p->startColour, 0x60804020u) << "fading halves the alpha";
    EXPECT_EQ(p->endColour, 0x20FFFFFFu);
    EXPECT_EQ(p->colour, p->startColour);
    EXPECT_EQ(p->seen[0] | p->seen[1], 0);
    // An emitter without art or state makes nothing.
    e->state = nullptr;
    // Only the state is cleared and the art is still set, so a missing state is enough to refuse
    // the spawn.
    EXPECT_EQ(Make(e), nullptr);
}

TEST_F(CarParticleTest, ColourVarianceLowersEachByteAndNeverWraps) {
    CarEffectEmitter* e = OnlyEmitter(kSmoke, 10);
    e->c_start = 0x10FF2000u;
    e->c_end = e->c_start;
    // The variance is larger than the start value in alpha, green and blue, so a plain subtraction
    // could wrap round to a large byte. Blue starts at 0 and must stay 0. Red has room: 0xFF less
    // at most 0x40 gives 0xBF or more.
    e->c_variance = 0xFF40FFFFu;
    // The amounts are random, so one spawn could miss a wrap by luck.
    for (int i = 0; i < 50; ++i) {
        CarParticleRecord* p = Make(e);
        ASSERT_NE(p, nullptr);
        EXPECT_LE(p->startColour >> 24, 0x10u);
        EXPECT_GE((p->startColour >> 16) & 0xFF, 0xFFu - 0x40u);
        EXPECT_LE((p->startColour >> 8) & 0xFF, 0x20u);
        EXPECT_EQ(p->startColour & 0xFF, 0u);
        // The colour stays the varied start colour when start and end are equal.
        const uint32_t start = p->colour;
        // Eight ticks of a life of 10 leave 2, so the particle is alive throughout and p still
        // points at it. Mixing equal colours gives the start back at any age, provided the
        // variance lowered both ends by the same amounts.
        for (int t = 0; t < 8; ++t) {
            SimTick = t;
            Tick();
        }
        EXPECT_EQ(p->colour, start);
        ClearAll();
    }
}

// ---- The tick ---------------------------------------------------------------------------

TEST_F(CarParticleTest, TickAgesSwirlsFadesAndDrags) {
    CarEffectEmitter* e = OnlyEmitter(kSmoke, 8);
    e->drag = 0.5f;
    e->c_start = 0xFF000000u, e->c_end = 0x00FF0000u;
    e->spinV = 0.25f, e->spinR = 2.0f, e->spinRV = 1.0f;
    CarParticleRecord* p = Make(e);
    ASSERT_NE(p, nullptr);
    // An angle of 0 makes the swirl's cosine 1, so the expected push along z is simply the radius.
    p->swirlAngle = 0.0f;
    p->velocity = {0, 4, 0};
    SimTick = 1;  // no swirl step
    Tick();
    EXPECT_EQ(p->life, 7);
    EXPECT_FLOAT_EQ(p->velocity.y, 2.0f);
    EXPECT_FLOAT_EQ(p->velocity.z, 0.0f);
    // 5 is binary 101, while the 1 used before has bit 2 clear.
    SimTick = 5;  // swirl step: bit 2 set
    Tick();
    EXPECT_EQ(p->life, 6);
    EXPECT_FLOAT_EQ(p->velocity.z, (0.0f + 2.0f) * 0.5f) << "cos(0) x radius, then drag";
    // The push uses the radius and angle from before this step, and only then do both advance by
    // half their rates: 2 + 1 x 0.5 = 2.5 and 0 + 0.25 x 0.5 = 0.125.
    EXPECT_FLOAT_EQ(p->swirlRadius, 2.0f + 0.5f);
    EXPECT_FLOAT_EQ(p->swirlAngle, 0.125f);
    // s = 1 / 8 of the life gone when the colour was mixed.
    EXPECT_EQ(p->colour >> 24, uint32_t(255 * (1.0f - 0.125f)));
    // The colour is mixed before the life is counted down, so life 7 of 8 gives 0.125. Red is 255
    // x 0.125 = 31.875, cut to 31, and alpha is 223.125, cut to 223.
    EXPECT_EQ((p->colour >> 16) & 0xFF, uint32_t(255 * 0.125f));
    for (int i = 0; i < 6; ++i) Tick();
    EXPECT_EQ(p->life, 0);
    EXPECT_EQ(LiveCount(), 0);
}

TEST_F(CarParticleTest, ASparkThatDiesMovingBurstsIntoHalfLifeChildren) {
    CarEffectEmitter* e = OnlyEmitter(kSparks, 10);
    struct Case {
        VECTOR3 velocity;
        int children;
    };
    for (const Case& c : {Case{{0, 0, 5}, 2}, Case{{0, 0, 0}, 0}}) {
        ClearAll();
        CarParticleRecord* p = Make(e);
        ASSERT_NE(p, nullptr);
        p->velocity = c.velocity;
        // With a life of 1 the next tick kills the spark, which is the moment it can burst. The
        // parent is gone afterwards, so LiveCount gives the children alone.
        p->life = 1;
        p->burstCount = 2;
        SimTick = 1;
        Tick();
        EXPECT_EQ(LiveCount(), c.children);
        for (int i = 0; i < kPoolSize; ++i) {
            const CarParticleRecord& child = Pool()[i];
            if (child.life <= 0) continue;
            // Children get half of the emitter's life of 10, not half of what the parent had left.
            // Their burst count of 0 ends the chain after one generation.
            EXPECT_EQ(child.life, 5);
            EXPECT_EQ(child.burstCount, 0);
        }
    }
}

TEST_F(CarParticleTest, ABottomHeavySpriteSwingsLikeAPendulum) {
    // The life of 1000 outlasts the 400 passes below.
    CarEffectEmitter* e = OnlyEmitter(kLeaves, 1000);
    e->bottomHeavy = 1;
    CarParticleRecord* p = Make(e);
    ASSERT_NE(p, nullptr);
    p->angle = 0.6f;
    p->angleRate = 0.05f;
    float lo = 1.0f, hi = -1.0f;
    for (int t = 0; t < 400; ++t) {
        // Ticks fall on odd values and moves on even ones. The motion clock is SimTick / 2, so it
        // goes up by exactly one per pass.
        SimTick = 2 * t + 1;
        Tick();
        SimTick = 2 * t + 2;
        MoveParticles();
        // The first 41 passes are left out, so the start at 0.6 does not count and the bounds show
        // the settled swing. lo and hi start crossed over, so the first sample replaces both.
        if (t > 40) lo = std::fmin(lo, p->angle), hi = std::fmax(hi, p->angle);
    }
    EXPECT_NEAR(lo, -0.25f, 0.06f);
    EXPECT_NEAR(hi, 0.25f, 0.06f);
}

TEST_F(CarParticleTest, MotionCatchesUpByTheHalfTicksSinceTheLastMove) {
    CarEffectEmitter* e = OnlyEmitter(kSmoke, 100);
    e->gravity = -1.0f;
    CarParticleRecord* p = Make(e, {0, 0, 10});
    ASSERT_NE(p, nullptr);
    p->velocity = {60, 0, 0};
    p->growthRate = 0.1f;
    SimTick = 10;
    // Without this first call only setting the clock, the ten ticks before it would be taken as
    // motion and the particle would jump.
    MoveParticles();  // first call sets the clock only
    EXPECT_EQ(MotionClock(), 5u);
    EXPECT_FLOAT_EQ(p->position.x, 0.0f);
    SimTick = 14;  // two half ticks: n = 2
    MoveParticles();
    // The clock goes from 5 to 7, and those two half ticks make one full step: gravity adds -1 to
    // the velocity, growth adds 0.1 to the size, and the position moves by velocity / 60.
    EXPECT_FLOAT_EQ(p->position.x, 60.0f * 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(p->velocity.y, -1.0f);
    // The fall already shows in this step, so gravity changes the velocity before the position is
    // moved. In the other order y would still be 0.
    EXPECT_FLOAT_EQ(p->position.y, -1.0f / 60.0f);
    EXPECT_FLOAT_EQ(p->size, p->startSize + 0.1f);
}

// ---- Drawing and splatters --------------------------------------------------------------

TEST_F(CarParticleTest, AParticleJustBehindTheCameraSplattersOnce) {
    CarEffectEmitter* e = OnlyEmitter(kWater, 100);
    e->splatterArt = &Art()[3];
    e->splatterState = CarParticleTestSeam::State(2);
    e->numSplatters = 3;
    e->splatterLife = 40;
    e->splatterMaxSize = 0.2f;
    e->splatterARGB = 0xC0FFFFFFu;
    e->splatterMaxPerPlayer = 5;
    ParticleCamera camera;  // at the origin looking down +z
    // The particle is one unit behind the eye, so its sideways offset of 0.5 over a depth of 1
    // gives the splatter's x of 0.5.
    ASSERT_NE(Make(e, {0.5f, 0, -1}), nullptr);
    SortForView(0, camera);
    int made = 0;
    for (int i = 0; i < kMaxSplatters; ++i) {
        const ScreenSplatter& s = Splatters(0)[i];
        if (s.life <= 0) continue;
        ++made;
        EXPECT_FLOAT_EQ(s.x, 0.5f);
        EXPECT_FLOAT_EQ(s.y, 0.0f);
        // The life is drawn from the upper half of splatterLife, above 20 and up to 40, so
        // splatters do not vanish together.
        EXPECT_GT(s.life, 20);
        EXPECT_LE(s.life, 40);
        EXPECT_EQ(s.colour, 0xC0FFFFFFu);
    }
    // One particle leaves one splatter, even with numSplatters at 3.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Splatters(1)[0].life, 0) << "the other view has none";
    // The tick counts and fades it; a full view refuses more.
    const int32_t life = Splatters(0)[0].life;
    Tick();
    EXPECT_EQ(SplatterCount(0, kWater), 1);
    // The alpha follows the life from before the countdown. A splatter with 30 of its 40 ticks
    // left would get 30 x 0xC0 / 40 = 144.
    EXPECT_EQ(Splatters(0)[0].colour >> 24, uint32_t(life * 0xC0 / 40));
    EXPECT_EQ(Splatters(0)[0].life, life - 1);
    // A limit of 0 is already exceeded by the splatter on the screen, so the new particle must add
    // none. The first particle is still behind the camera too and must not splatter again.
    e->splatterMaxPerPlayer = 0;
    ASSERT_NE(Make(e, {-0.5f, 0.5f, -1}), nullptr);
    SortForView(0, camera);
    int after = 0;
    for (int i = 0; i < kMaxSplatters; ++i) after += Splatters(0)[i].life > 0 ? 1 : 0;
    EXPECT_EQ(after, 1);
}

TEST_F(CarParticleTest, ParticlesAreSortedByArtAndStreaksAndSeenFlagsReset) {
    CarEffectEmitter* e = OnlyEmitter(kSmoke, 100);
    ParticleCamera camera;
    CarParticleRecord* inFront = Make(e, {0, 0, 10});
    // This one is past the emitter's renderDist of 150, and the next is behind the camera. Neither
    // may enter the art's list, so the head has no successor.
    CarParticleRecord* tooFar = Make(e, {0, 0, 200});
    CarParticleRecord* behind = Make(e, {0, 0, -10});
    ASSERT_TRUE(inFront && tooFar && behind);
    // The flag is set by hand to show that sorting clears it for a particle the view does not
    // draw. A streak could otherwise be drawn from an outdated place.
    behind->seen[0] = 1;
    SortForView(0, camera);
    EXPECT_EQ(Art()[0].head, inFront);
    EXPECT_EQ(inFront->next, nullptr);
    EXPECT_EQ(behind->seen[0], 0) << "not drawn: not seen";
    inFront->seen[0] = inFront->seen[1] = 1;
    // The reset is for one view, so the second player's flag has to survive it.
    ResetViewFlags(0);
    EXPECT_EQ(inFront->seen[0], 0);
    EXPECT_EQ(inFront->seen[1], 1);
}

// ---- Drawing ---------------------------------------------------------------------------

// The corners of a drawn quad or streak average to its middle.
VECTOR3 Middle(const nullgraphics::Drawn& d, size_t first, size_t count) {
    VECTOR3 m{0, 0, 0};
    // A quad comes as two triangles, so two opposite corners are counted twice. They lie evenly
    // about the centre, which leaves the average of the six at the centre.
    for (size_t k = first; k < first + count; ++k) m.x += d.x[k], m.y += d.y[k], m.z += d.z[k];
    return {m.x / float(count), m.y / float(count), m.z / float(count)};
}

void ExpectNear(const VECTOR3& a, const VECTOR3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// A view's particles go out as quads around them, one batch for each run of
// one render state and one image in the art's lists; a lost screen stops the
// drawing.
TEST_F(CarParticleTest, ParticlesAreDrawnInOneBatchPerStateAndImage) {
    CarEffectEmitter* smoke = OnlyEmitter(kSmoke, 100);
    CarEffectEmitter* glowing = &Emitters()[1];
    CarEffectEmitter* other = &Emitters()[2];
    *glowing = *smoke;
    glowing->state = CarParticleTestSeam::State(1);  // the same image, added
    *other = *smoke;
    other->art = &Art()[1];
    // OnlyEmitter set the count to 1, so the two copies in slots 1 and 2 need it raised.
    CarParticleTestSeam::SetEmitterCount(3);
    const struct {
        CarEffectEmitter* emitter;
        VECTOR3 at;
    } made[] = {{smoke, {0, 0, 10}}, {glowing, {1, 0, 12}}, {smoke, {-1, 1, 20}}, {other, {2, -1, 30}},
                {smoke, {0, 2, 40}}};
    // Newest first, the first image's list is z 40, 20, 12, 10. The added particle at 12 splits
    // the run, so the smoke at 10 needs its own batch although its state and image match the first
    // one.
    for (const auto& m : made) ASSERT_NE(Make(m.emitter, m.at), nullptr);
    ParticleCamera camera;
    // The log is cleared right before drawing, so calls from loading or from an earlier view are
    // not counted.
    D3D8_CallLog().Clear();
    DrawView(0, camera);
    const std::vector<nullgraphics::Drawn> draws = nullgraphics::Draws();
    // The first image's list runs newest first: two smoke, the added one, smoke; then the other image.
    const std::vector<std::vector<VECTOR3>> batches = {
        {{0, 2, 40}, {-1, 1, 20}}, {{1, 0, 12}}, {{0, 0, 10}}, {{2, -1, 30}}};
    ASSERT_EQ(draws.size(), batches.size());
    for (size_t b = 0; b < batches.size(); ++b) {
        ASSERT_EQ(draws[b].x.size(), 6 * batches[b].size()) << b;
        EXPECT_EQ(draws[b].primitives, 2 * batches[b].size()) << b;
        for (size_t q = 0; q < batches[b].size(); ++q) ExpectNear(Middle(draws[b], 6 * q, 6), batches[b][q], "quad");
    }

    SwitchAway();
    D3D8_CallLog().Clear();
    DrawView(0, camera);
    EXPECT_TRUE(nullgraphics::Draws().empty());
}

// A streak joins where the particle was when the view last drew it to where
// it is now; the first sight only marks it seen.
TEST_F(CarParticleTest, AStreakJoinsTheLastSeenPlaceToTheParticle) {
    CarEffectEmitter* e = OnlyEmitter(kSparks, 100);
    e->streaky = 1.0f;
    CarParticleRecord* p = Make(e, {1, 0, 10});
    ASSERT_NE(p, nullptr);
    ParticleCamera camera;
    D3D8_CallLog().Clear();
    DrawView(0, camera);
    EXPECT_TRUE(nullgraphics::Draws().empty());
    // The first draw has no earlier place to join to, so it draws nothing and just records the
    // particle as seen by this view.
    EXPECT_EQ(p->seen[0], 1);
    p->position = {1, 1, 12};
    D3D8_CallLog().Clear();
    DrawView(0, camera);
    const std::vector<nullgraphics::Drawn> draws = nullgraphics::Draws();
    ASSERT_EQ(draws.size(), 1u);
    // The streak is a single triangle. Its first two corners lie either side of the particle's
    // present place and the third sits at the last seen one.
    ASSERT_EQ(draws[0].x.size(), 3u);
    ExpectNear(Middle(draws[0], 0, 2), {1, 1, 12}, "head");
    ExpectNear(Middle(draws[0], 2, 1), {1, 0, 10}, "tail");
}

// Splatters are quads on the screen around their view point, one batch per
// render state and image.
TEST_F(CarParticleTest, SplattersAreDrawnOnTheScreenAroundTheirPoint) {
    CarEffectEmitter* e = OnlyEmitter(kWater, 100);
    e->splatterArt = &Art()[3];
    e->splatterState = CarParticleTestSeam::State(2);
    e->splatterLife = 40;
    const struct {
        float x, y;
        int art;
    } placed[] = {{0.5f, 0.0f, 3}, {-0.5f, 0.5f, 3}, {0.0f, -0.25f, 2}};
    CarEffectEmitter* other = &Emitters()[1];
    *other = *e;
    other->splatterArt = &Art()[2];
    CarParticleTestSeam::SetEmitterCount(2);
    // The slots are filled directly, without SortForView, so the size, angle and place are exact.
    // The differing angles show that the turn is about the splatter's own point and does not shift
    // its middle.
    for (int i = 0; i < 3; ++i) {
        ScreenSplatter& s = Splatters(0)[i];
        s.emitter = placed[i].art == 3 ? e : other;
        s.life = 10;
        s.size = 0.1f;
        s.angle = 0.1f * float(i);
        s.colour = 0x80FFFFFFu;
        s.x = placed[i].x, s.y = placed[i].y;
    }
    float W = 0.0f, H = 0.0f;
    ASSERT_NE(ZOLT::GetRenderContext(), nullptr);
    ZOLT::GetRenderContext()->GetResolution(&W, &H);
    VQCameraDirector director(0);
    D3D8_CallLog().Clear();
    DrawScreenSprites(&director);
    const std::vector<nullgraphics::Drawn> draws = nullgraphics::Draws();
    ASSERT_EQ(draws.size(), 2u);
    const std::vector<std::vector<int>> batches = {{0, 1}, {2}};
    for (size_t b = 0; b < batches.size(); ++b) {
        ASSERT_EQ(draws[b].x.size(), 6 * batches[b].size()) << b;
        for (size_t q = 0; q < batches[b].size(); ++q) {
            const auto& s = placed[batches[b][q]];
            // View coordinates from -1 to 1 become pixels, with y turned over because the screen
            // counts downwards. The point (0.5, 0) lands at 0.75 W and 0.5 H.
            ExpectNear(Middle(draws[b], 6 * q, 6), {(s.x + 1.0f) * W * 0.5f, (1.0f - s.y) * H * 0.5f, -1.0f}, "splatter");
        }
    }
}

// ---- The cars' spawners ------------------------------------------------------------------

class CarParticleCarTest : public CarParticleTest {
protected:
    void SetUp() override {
        CarParticleTest::SetUp();
        body.Reset();
        // With no turn, body offsets and world offsets are the same, which keeps the expected
        // positions simple.
        body.orientation = MATRIX3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        body.position = {0, 0, -20};  // level z 20
        body.velocity = {0, 0, 30};
        car = std::make_unique<QVVehicle>();
        car->mBody = &body;
    }
    void TearDown() override {
        // The body is a member of the fixture, so the car lets go of it before it is destroyed.
        car->mBody = nullptr;
        car.reset();
        CarParticleTest::TearDown();
    }
    NewtonBody body;
    std::unique_ptr<QVVehicle> car;
};

TEST_F(CarParticleCarTest, SparksFlyAlongTheSlidingContactAndBurstLater) {
    CarEffectEmitter* e = FindEmitter(kSparks);
    ASSERT_NE(e, nullptr);
    body.report.frictionKind = 2;
    body.report.frictionImpulse = {10, 0, 0};
    body.report.normalImpulse = {0, 5, 0};
    const VECTOR3 at{0, 0, 20};
    car->EmitSparks(&at, 0.5f, nullptr);
    // The count goes with the square of the strength: 0.5 squared is 0.25, and 6 x 0.25 is cut to
    // 1. The floor of 1 keeps a weak contact visible.
    const int expected = std::max(1, int(e->number * 0.25f));
    EXPECT_EQ(Live(e), expected);
    for (int i = 0; i < kPoolSize; ++i) {
        const CarParticleRecord& p = Pool()[i];
        if (p.life <= 0) continue;
        EXPECT_LE(p.life, e->life);
        // Sparks start with a random life in the upper half, 7 to 12 for the demo's 12, so they do
        // not go out on the same tick.
        EXPECT_GT(p.life, e->life / 2);
        EXPECT_LT(p.burstCount, 3);
    }
    // A computer-driven car far from every camera makes none.
    ClearAll();
    // The contact point stays 20 units from the camera and just the body is moved, so it is the
    // car's own distance that stops the sparks.
    body.position = {0, 0, -500};
    car->EmitSparks(&at, 1.0f, nullptr);
    EXPECT_EQ(LiveCount(), 0);
}

// A car scraping a wall throws its sparks where it touches the wall: the
// report's point is in the world, the particles in the level frame (z turned).
TEST_F(CarParticleCarTest, SparksFromAWallHitAppearAtTheHitPoint) {
    CarEffectEmitter* e = FindEmitter(kSparks);
    ASSERT_NE(e, nullptr);
    // Wheel 0 on a hard road: sparks are only thrown on hard materials.
    // Outlives the test: the car keeps pointing at it.
    static RoadFace face;
    face = RoadFace{};
    for (int id = 0; id < kSurfaceCount; ++id)
        if (QVVehicle::IsHardMaterial(SURFACE_getinfo(id)->material)) face.surface = uint8_t(id);
    // The loop keeps the last hard surface it meets. If there were none, the face would keep its
    // default surface and the test would fail later for the wrong reason.
    ASSERT_TRUE(QVVehicle::IsHardMaterial(SURFACE_getinfo(face.surface)->material));
    car->mWheels[0].contact.face = &face;
    body.horizontalSpeed = 30.0f;
    const struct {
        VECTOR3 world;  // the contact point
    } hits[] = {{{2.0f, 0.5f, -20.0f}}, {{-1.0f, 1.0f, -45.0f}}, {{0.5f, 0.2f, 30.0f}}};
    for (const auto& h : hits) {
        ClearAll();
        CollisionReport& r = body.report;
        // The report is built afresh for each hit, so nothing that the previous update wrote into
        // it can affect this one.
        r = CollisionReport{};
        r.kind = 1;  // the world
        r.impulse = 500.0f;
        r.effectiveMass = 100.0f;  // p = 5: no shake, no hit rumble
        r.frictionKind = 2;        // sliding
        r.frictionImpulse = {0, 0, -200.0f};
        r.normalImpulse = {-400.0f, 0, 0};
        r.contactPoint = h.world;
        car->UpdateCollisionEffects();
        // The loop below checks live particles only and would pass with none, so at least one is
        // demanded first.
        ASSERT_GT(Live(e), 0) << h.world.z;
        for (int i = 0; i < kPoolSize; ++i) {
            const CarParticleRecord& p = Pool()[i];
            if (p.life <= 0) continue;
            EXPECT_FLOAT_EQ(p.position.x, h.world.x);
            EXPECT_FLOAT_EQ(p.position.y, h.world.y);
            // A hit at world z -45 has to show at level z 45, and one at 30 at -30. Passing the
            // point on unturned would put the sparks on the wrong side of the origin.
            EXPECT_FLOAT_EQ(p.position.z, -h.world.z) << "level frame";
        }
    }
    car->mWheels[0].contact.face = nullptr;
}

TEST_F(CarParticleCarTest, ExhaustAndWheelEffectsFollowTheirRules) {
    const VECTOR3 at{1, 0, 20};
    car->EmitExhaust(&at, 2.0f);
    CarEffectEmitter* exhaust = FindEmitter(kExhaust);
    ASSERT_NE(exhaust, nullptr);
    EXPECT_EQ(Live(exhaust), 1);

    CarEffectEmitter* dirt = FindEmitter(kDirt);
    ASSERT_NE(dirt, nullptr);
    struct Case {
        int wheel;
        float intensity;
        int made;
        float spinSign;
    };
    // A strength of 5, 1 or 0.5 gives the emitter's full number, and zero or less gives none.
    // Wheel 4 is outside the range 0 to 3 and makes nothing. Wheels 0 and 3 spin their particles
    // one way and wheel 1 the other.
    const Case cases[] = {{0, 1.0f, dirt->number, -1.0f}, {1, 5.0f, dirt->number, 1.0f},
                          {2, 0.0f, 0, 1.0f},             {3, -1.0f, 0, 1.0f},
                          {4, 1.0f, 0, 1.0f},             {3, 0.5f, dirt->number, -1.0f}};
    for (const Case& c : cases) {
        ClearAll();
        car->EmitWheelParticles(c.wheel, &at, kDirt, c.intensity);
        EXPECT_EQ(Live(dirt), c.made) << c.wheel;
        for (int i = 0; i < kPoolSize; ++i) {
            const CarParticleRecord& p = Pool()[i];
            if (p.life <= 0) continue;
            // The spawn point is at height 0, so the particle's height is the lift alone.
            EXPECT_FLOAT_EQ(p.position.y, p.size * 0.5f) << "raised by half its size";
            // Without rotation there is no sign to compare. The place checked next comes from the
            // velocity: 30 along world z is -30 in the level frame, so a step back of 1 puts the
            // front wheels' particles at 21.
            if (dirt->rotation != 0.0f) EXPECT_GT(p.angleRate * c.spinSign, 0.0f) << c.wheel;
            // Front wheels start a step back along the car's motion.
            EXPECT_FLOAT_EQ(p.position.z, c.wheel <= 1 ? 20.0f + 1.0f : 20.0f) << c.wheel;
        }
    }
    // Spawn at a body point: the offset turns with the body.
    ClearAll();
    const VECTOR3 offset{0, 1, 2};
    // The offset's 2 along world z moves the point from -20 to -18, which is 18 in the level
    // frame, hence 20 - 2.
    Spawn(&body, kSmoke, 1.0f, &offset);
    CarEffectEmitter* smoke = FindEmitter(kSmoke);
    ASSERT_GT(Live(smoke), 0);
    for (int i = 0; i < kPoolSize; ++i)
        if (Pool()[i].life > 0) EXPECT_FLOAT_EQ(Pool()[i].position.z, 20.0f - 2.0f);
}

}  // namespace
