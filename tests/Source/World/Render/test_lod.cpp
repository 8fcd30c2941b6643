// Detail levels: the section each effects detail reads, the built-in values
// when the file or a section or a key is missing, switches, the world
// particles' derived values and the stencil rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/LOD.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "gui/GToolkit.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demolod.h"
#include "tools/formats/lodini.h"

namespace {

// All callbacks are null: the toolkit is started without a host behind it.
const GUIHostCallbacks kLodHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Builds just the subsystems these tests touch: a system manager with the game rules and the LOD
// in their slots. A test writes an LOD.ini or leaves it out, picks an effects detail through the
// rules, has the LOD read its settings and then checks its public fields. SetUp and TearDown reset
// the shared render settings, and TearDown drops the cached ini files, so no test sees another's
// state.
class LODTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_EQ(GUI_Init(&kLodHost, 4 << 20, nullptr, GUI_VERSION), 0);
        FILESYS_setallocator(MEM_alloc, MEM_free);
        scratch.enter();
        ResetRenderSettings();
        // The stencil shadows follow the race's stencil bits, so tests that expect the built-in
        // value 1 rely on this being non-zero.
        gRenderSettings.race.stencilBits = 8;
        gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        lod = new ("LOD", CLASS_LEVEL) LOD();
        gSystemManager->SetSlot(SLOT_LOD, lod);
    }
    void TearDown() override {
        // The fixture does not delete rules or lod itself; it leaves them to the manager, which
        // must therefore still exist here.
        gSystemManager->DestroyAll();
        delete gSystemManager;
        gSystemManager = nullptr;
        ResetRenderSettings();
        // Every test uses the same relative path, so a cached copy would otherwise stand in for
        // the next test's file.
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(GUI_Shutdown(), 0);
        FILESYS_setallocator(nullptr, nullptr);
        EXPECT_TRUE(scratch.remove());
    }

    // A failed ASSERT here returns only from this helper; the calling test carries on with the
    // failure recorded.
    void writeFile(const std::string& text) { ASSERT_TRUE(scratch.write("ZOLT/LOD.ini", text)); }
    // LoadSettings takes no argument, so the detail has to be set in the rules before the call.
    void load(int effectsDetail) {
        rules->SetSetting(kSettingEffectsDetail, effectsDetail);
        lod->LoadSettings();
    }

    // The expected stencil value is passed in because, alone among these built-ins, it depends on
    // the render settings.
    static void expectBuiltIns(const LOD& l, int stencil) {
        EXPECT_EQ(l.mSunOn, 1);
        EXPECT_EQ(l.mStencilShadows, stencil);
        EXPECT_EQ(l.mSplatShadows, 1);
        EXPECT_EQ(l.mSkidsGenerated, 1);
        EXPECT_FLOAT_EQ(l.mSkidMinForce, 0.1f);
        EXPECT_EQ(l.mSkidsDrawn, 1);
        EXPECT_EQ(l.mCarParticlesFull, 1);
        EXPECT_EQ(l.mCarParticlesHalf, 1);
        EXPECT_FLOAT_EQ(l.mCarParticleBurnoutForce, 0.5f);
        EXPECT_EQ(l.mCarParticlesDrawn, 1);
        EXPECT_FLOAT_EQ(l.mWorldParticles.periodFactor, 1.0f);
        EXPECT_FLOAT_EQ(l.mWorldParticles.farLimit, 300.0f);
        EXPECT_FLOAT_EQ(l.mWorldParticles.fadeStart, 325.0f);
    }

    testsupport::TempDir scratch{"qrz_lod"};
    GameRules* rules = nullptr;
    LOD* lod = nullptr;
};

// Values outside 0 to 4 do not clamp to the nearest end: both 7 and -1 give "high", the same as 3.
TEST(LODSections, ByEffectsDetail) {
    const std::vector<std::pair<int, const char*>> cases = {{0, "off"}, {1, "low"},  {2, "med"}, {3, "high"},
                                                            {4, "max"}, {7, "high"}, {-1, "high"}};
    for (const auto& c : cases) EXPECT_STREQ(LOD::SectionOf(c.first), c.second) << c.first;
}

TEST_F(LODTest, EachDetailReadsItsSectionOfTheDemoFile) {
    writeFile(MakeLodIni(DemoLodSections()));
    const std::vector<std::pair<int, std::string>> details = {{0, "off"}, {1, "low"},  {2, "med"},
                                                              {3, "high"}, {4, "max"}, {7, "high"}};
    for (const auto& d : details) {
        SCOPED_TRACE(d.first);
        const LodSection* s = nullptr;
        // The pointer is used after the loop, so DemoLodSections must hand back a lasting list,
        // not a temporary.
        for (const LodSection& candidate : DemoLodSections())
            if (candidate.name == d.second) s = &candidate;
        ASSERT_NE(s, nullptr);
        load(d.first);
        EXPECT_EQ(lod->mSunOn, s->sun);
        EXPECT_EQ(lod->mStencilShadows, s->stencilShadows);
        EXPECT_EQ(lod->mSplatShadows, s->splatShadows);
        EXPECT_EQ(lod->mSkidsGenerated, s->skidsGenerate);
        EXPECT_FLOAT_EQ(lod->mSkidMinForce, s->skidMinForce);
        EXPECT_EQ(lod->mSkidsDrawn, s->skidsRender);
        EXPECT_EQ(lod->mCarParticlesFull, s->particlesFull);
        EXPECT_EQ(lod->mCarParticlesHalf, s->particlesHalf);
        EXPECT_FLOAT_EQ(lod->mCarParticleBurnoutForce, s->burnoutForce);
        EXPECT_EQ(lod->mCarParticlesDrawn, s->particlesRender);
        const WorldParticleSettings& w = lod->mWorldParticles;
        EXPECT_FLOAT_EQ(w.periodFactor, s->period);
        EXPECT_FLOAT_EQ(w.lifetimeFactor, s->lifetime);
        EXPECT_FLOAT_EQ(w.scaleFactor, s->scale);
        // The names cross over: the farFadeIn value becomes farLimit, and farFadeOut becomes
        // fadeStart.
        EXPECT_FLOAT_EQ(w.farLimit, s->farFadeIn);
        EXPECT_FLOAT_EQ(w.fadeStart, s->farFadeOut);
        EXPECT_FLOAT_EQ(w.farLimitSquared, s->farFadeIn * s->farFadeIn);
        EXPECT_FLOAT_EQ(w.fadeStartSquared, s->farFadeOut * s->farFadeOut);
        EXPECT_FLOAT_EQ(w.fadeScale, 1.0f / (s->farFadeIn - s->farFadeOut));
    }
}

TEST_F(LODTest, WithoutTheFileEverySwitchIsOn) {
    for (int stencilBits : {8, 0}) {
        SCOPED_TRACE(stencilBits);
        gRenderSettings.race.stencilBits = stencilBits;
        // Spoils a switch, a force and the fade values first, so a load that merely left the
        // fields alone would fail.
        lod->mSunOn = 0;
        lod->mSkidMinForce = 9.0f;
        lod->mWorldParticles.SetFarFade(1.0f, 2.0f);
        load(2);
        expectBuiltIns(*lod, stencilBits ? 1 : 0);
        // Derived from the built-in 300 and 325: 300 squared is 90000, 325 squared is 105625, and
        // 1 / (300 - 325) is -0.04. The scale is negative because the limit lies below the fade
        // start.
        EXPECT_FLOAT_EQ(lod->mWorldParticles.farLimitSquared, 90000.0f);
        EXPECT_FLOAT_EQ(lod->mWorldParticles.fadeStartSquared, 105625.0f);
        EXPECT_FLOAT_EQ(lod->mWorldParticles.fadeScale, -0.04f);
    }
    // The front end's mode is not the race's: only the race's stencil counts.
    gRenderSettings.race.stencilBits = 0;
    gRenderSettings.frontEnd.stencilBits = 8;
    load(4);
    EXPECT_EQ(lod->mStencilShadows, 0);
}

TEST_F(LODTest, MissingSectionOrKeysStartFromTheBuiltIns) {
    writeFile("[low]\r\nsun.doRender=0\r\nskids.minForce=0.75\r\nworldParticle.farFadeIn=50\r\n"
              "[med]\r\nskids.doRender=0\r\n");
    load(1);
    EXPECT_EQ(lod->mSunOn, 0);
    EXPECT_FLOAT_EQ(lod->mSkidMinForce, 0.75f);
    EXPECT_FLOAT_EQ(lod->mWorldParticles.farLimit, 50.0f);
    // Only farFadeIn is in the file, so the scale mixes the read 50 with the built-in 325: 1 /
    // -275, about -0.0036. It has to be worked out after both values are settled.
    EXPECT_FLOAT_EQ(lod->mWorldParticles.fadeScale, 1.0f / (50.0f - 325.0f));
    EXPECT_EQ(lod->mSkidsDrawn, 1);
    // A later read of another section does not keep what the first one read.
    load(2);
    EXPECT_EQ(lod->mSunOn, 1);
    EXPECT_FLOAT_EQ(lod->mSkidMinForce, 0.1f);
    EXPECT_FLOAT_EQ(lod->mWorldParticles.farLimit, 300.0f);
    EXPECT_EQ(lod->mSkidsDrawn, 0);
    // Detail 4 asks for "max", which this file lacks; the sections it does have lend nothing.
    load(4);
    expectBuiltIns(*lod, 1);
}

TEST_F(LODTest, SwitchesAreOnForAnyValueButZero) {
    // The field holds 1 or 0, not the number read: 2 and -1 both come out as 1.
    const std::vector<std::pair<std::string, int>> cases = {{"2", 1}, {"1", 1}, {"-1", 1}, {"0", 0}, {"", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("skids.doGenerate=" + c.first);
        writeFile("[high]\r\nskids.doGenerate=" + c.first + "\r\n");
        // The file is rewritten on each pass, so the cached copy has to go before the load or the
        // first case's text would be read again.
        ReleaseAllCachedIniFiles();
        load(3);
        EXPECT_EQ(lod->mSkidsGenerated, c.second);
    }
}

// With both at 200 the difference is 0 and its reciprocal has no finite value; the scale is
// exactly 0 instead, while the squares are still worked out (200 squared is 40000).
TEST_F(LODTest, EqualFarLimitAndFadeStartLeaveTheFadeScaleAtZero) {
    writeFile("[high]\r\nworldParticle.farFadeIn=200\r\nworldParticle.farFadeOut=200\r\n");
    load(3);
    EXPECT_FLOAT_EQ(lod->mWorldParticles.farLimitSquared, 40000.0f);
    EXPECT_EQ(lod->mWorldParticles.fadeScale, 0.0f);
}

TEST_F(LODTest, LevelInitReadsAndInitPutsTheBuiltInsBack) {
    writeFile("[high]\r\nsun.doRender=0\r\ncarParticle.burnoutForce=2\r\n");
    // Sets the rule directly instead of calling load(), so that LevelInit itself has to do the
    // reading.
    rules->SetSetting(kSettingEffectsDetail, 3);
    lod->LevelInit();
    EXPECT_EQ(lod->mSunOn, 0);
    EXPECT_FLOAT_EQ(lod->mCarParticleBurnoutForce, 2.0f);
    // The file still says sun 0 and burnout force 2, so getting 1 and 0.5 back shows that Init
    // does not apply it.
    lod->Init();
    expectBuiltIns(*lod, 1);
}

}  // namespace
