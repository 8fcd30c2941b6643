// The fog system: the sinusoidal ease of start, end and densities from one
// compartment's fog to the next, what switches at once, and the densities
// given to the render context for the world and the sky.
#include <gtest/gtest.h>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/SystemManager.h"
#include "Source/World/Render/FogSystem.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "tests/Source/TestHeap.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/support/TempDir.h"

namespace {

// Makes the game heap before the class-level new below, which allocates from it. The caller owns
// the result and deletes it at the end of its test.
FogSystem* MakeFog() {
    EnsureGameHeap();
    return new ("FogSystem", CLASS_LEVEL) FogSystem();
}

// SetFog plants the start values together with the ramp length; each Update then names the target
// and moves one frame towards it. From 0.07 to 0.03 over 90 frames the middle is 0.05, due at
// frame 45.
TEST(FogSystem, ANinetyFrameRampIsHalfWayAfterFortyFiveFramesAndThereOneFrameBeforeTheEnd) {
    FogSystem* fog = MakeFog();
    fog->SetFog(0.07f, 0.004f, 0, 0, 2, 0xFF858379u, 90);
    float previous = fog->mDensity;
    for (int frame = 1; frame <= 89; ++frame) {
        fog->Update(0.03f, 0.004f, 0, 0, 2, 0xFF858379u, 90);
        // The small slack lets float rounding lift a step slightly without failing the test.
        EXPECT_LE(fog->mDensity, previous + 1e-7f) << "falls steadily, frame " << frame;
        previous = fog->mDensity;
        if (frame == 45) EXPECT_NEAR(fog->mDensity, 0.05f, 1e-5f);
        if (frame < 89) EXPECT_GT(fog->mDensity, 0.03f) << frame;
    }
    // Compared exactly: the last step has to land on the target itself, not merely come within
    // rounding of it. The loop made 89 updates, one fewer than the ramp's length.
    EXPECT_EQ(fog->mDensity, 0.03f);
    // Settled: further updates keep it there.
    fog->Update(0.03f, 0.004f, 0, 0, 2, 0xFF858379u, 90);
    EXPECT_EQ(fog->mDensity, 0.03f);
    EXPECT_EQ(fog->mSkyDensity, 0.004f);
    delete fog;
}

TEST(FogSystem, TheEaseIsSlowAtBothEndsAndFastInTheMiddle) {
    FogSystem* fog = MakeFog();
    fog->SetFog(0.0f, 0.0f, 0, 0, 2, 0, 20);
    float values[20] = {};
    for (int frame = 1; frame < 20; ++frame) {
        fog->Update(1.0f, 0.0f, 0, 0, 2, 0, 20);
        values[frame] = fog->mDensity;
    }
    // Three single-frame steps of the same ramp. The first and last frames are left out, so
    // neither the start from rest nor the final landing on the target distorts the comparison.
    const float early = values[2] - values[1], middle = values[10] - values[9], late = values[18] - values[17];
    EXPECT_GT(middle, early);
    EXPECT_GT(middle, late);
    EXPECT_EQ(values[19], 1.0f);
    delete fog;
}

TEST(FogSystem, ARampOfNoFramesLeavesTheValuesButColourAndModeSwitchAtOnce) {
    FogSystem* fog = MakeFog();
    fog->SetFog(0.07f, 0.004f, 1, 2, 2, 0xFF102030u, 90);
    // Every argument differs from the SetFog above, so each field shows whether it switched or
    // stayed. With 0 frames the start, end and both densities keep their old values, as there is
    // no ramp to carry them.
    fog->Update(0.03f, 0.008f, 5, 6, 3, 0xFF405060u, 0);
    EXPECT_EQ(fog->mDensity, 0.07f);
    EXPECT_EQ(fog->mSkyDensity, 0.004f);
    EXPECT_EQ(fog->mStart, 1.0f);
    EXPECT_EQ(fog->mEnd, 2.0f);
    EXPECT_EQ(fog->mVertexMode, 3);
    // The colour is split by byte: 0xFF405060 gives red 0x40, green 0x50 and blue 0x60.
    EXPECT_EQ(fog->mRed, 0x40);
    EXPECT_EQ(fog->mGreen, 0x50);
    EXPECT_EQ(fog->mBlue, 0x60);
    // The new length replaces the 90 frames set before, even though it is zero.
    EXPECT_EQ(fog->mRampFrames, 0);
    delete fog;
}

TEST(FogSystem, ATargetChangedDuringARampIsReachedAfterTheRampEnds) {
    FogSystem* fog = MakeFog();
    fog->SetFog(0.0f, 0.0f, 0, 0, 2, 0, 10);
    for (int frame = 1; frame <= 4; ++frame) fog->Update(1.0f, 0, 0, 0, 2, 0, 10);
    const float mid = fog->mDensity;
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 1.0f);
    // The new target does not restart the ramp. Four updates went before and five follow, nine in
    // all of a ramp of 10, and 0.5 is reached exactly; a ramp begun again at frame 5 would be only
    // part of the way there.
    for (int frame = 5; frame <= 9; ++frame) fog->Update(0.5f, 0, 0, 0, 2, 0, 10);
    EXPECT_EQ(fog->mDensity, 0.5f);
    delete fog;
}

// The stored densities are scaled differently for each pass: 0.004 becomes 0.0000112 for the sky,
// a factor of 0.0028, and 0.07 becomes 0.0007 for the world, a factor of 0.01.
TEST(FogSystem, TheSkyIsFoggedMoreStronglyThanTheWorld) {
    FogSystem* fog = MakeFog();
    fog->SetFog(0.07f, 0.004f, 0, 0, 2, 0, 90);
    EXPECT_NEAR(fog->AppliedDensity(true), 0.0000112f, 1e-10f);
    EXPECT_NEAR(fog->AppliedDensity(false), 0.0007f, 1e-9f);
    // The applied density is held between 0 and 1: 500 times 0.01 would be 5 and gives 1, and a
    // negative density gives 0.
    fog->SetFog(500.0f, 0.0f, 0, 0, 2, 0, 90);
    EXPECT_EQ(fog->AppliedDensity(false), 1.0f);
    fog->SetFog(-1.0f, 0.0f, 0, 0, 2, 0, 90);
    EXPECT_EQ(fog->AppliedDensity(false), 0.0f);
    delete fog;
}

// The render context's fog: only inside the world pass, only at the highest
// effects detail, and stronger for the sky.
TEST(FogSystem, ApplySetsTheContextsFogOnlyWhenEnabledAndAllowed) {
    EnsureGameHeap();
    // The graphics start writes its settings files into the current folder.
    testsupport::TempDir scratch{"qrz_fogsystem"};
    scratch.enter();
    // The null back end has to be chosen before StartGraphics, which brings up the device on it.
    D3D8_SetBackend(D3D8Backend::Null);
    D3D8_ResetNullConfig();
    ASSERT_EQ(StartGraphics(), 0);
    RenderContext* context = GetGraphicsContext();
    ASSERT_NE(context, nullptr);
    gSystemManager = new ("System Manager", CLASS_LEVEL) SystemManager();
    GameRules* rules = new ("GameRules", CLASS_LEVEL) GameRules();
    gSystemManager->SetSlot(SLOT_GAMERULES, rules);
    FogSystem* fog = MakeFog();
    fog->Init();
    fog->SetFog(0.07f, 0.004f, 0, 0, 2, 0xFF858379u, 90);
    const struct {
        int detail;
        bool enabled;
        bool sky;
        bool on;
        bool fogged;
        // Not read in the rows where fog stays off.
        float density;
    } cases[] = {{4, true, false, true, true, 0.0007f}, {4, true, true, true, true, 0.0000112f},
                 {4, true, false, false, false, 0}, {4, false, false, true, false, 0},
                 {3, true, false, true, false, 0}};
    for (const auto& c : cases) {
        // Packs the row into one number for failure messages: detail 4, enabled, world, on reads
        // as 4101.
        SCOPED_TRACE(c.detail * 1000 + c.enabled * 100 + c.sky * 10 + c.on);
        rules->SetSetting(kSettingEffectsDetail, c.detail);
        // Runs after the setting is written, so the level starts with this row's effects detail.
        // The third row follows two fogged ones, so fog left on in the context would show there.
        fog->LevelInit();
        if (c.enabled) fog->Enable();
        else fog->Disable();
        fog->Apply(c.sky, c.on);
        EXPECT_EQ(context->GetFogEnable(), c.fogged);
        if (c.fogged) {
            EXPECT_NEAR(context->GetFogDensity(), c.density, 1e-9f);
            EXPECT_EQ(context->GetFogColour(), 0xFF858379u);
            EXPECT_EQ(context->GetFogVertexMode(), 2u);
            EXPECT_EQ(context->GetFogTableMode(), 0u);
        }
    }
    fog->Disable();
    EXPECT_FALSE(context->GetFogEnable());
    // Deleted by hand because this fog was not put in a slot of the system manager; the rules
    // were.
    delete fog;
    gSystemManager->DestroyAll();
    delete gSystemManager;
    gSystemManager = nullptr;
    ShutdownGraphics();
    ResetRenderSettings();
    D3D8_ResetNullConfig();
    // The back end is switched back after the graphics have shut down, so later tests start from
    // GL.
    D3D8_SetBackend(D3D8Backend::GL);
    EXPECT_TRUE(scratch.remove());
}

}  // namespace
