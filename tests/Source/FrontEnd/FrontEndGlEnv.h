// The front end drawn by the game's display driver on the gl back end,
// headless: a scratch folder (the current one while a test runs) holding the
// demo GUI art, palettes and fonts, the graphics started, the toolkit on the
// render context's screen and the back buffer read after drawing (see
// tests/support/Frame.h; QRZ_KEEP_FRAMES keeps the frames). With the front
// end asked for, GameRules and the FrontEnd stand in their slots and the
// layouts come from the demo's GUI archive with the game's widget classes.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "cmn/zolt/RenderContext.h"
#include "gui/GUI.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Frame.h"
#include "tests/Source/GlDataFolder.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"

class FrontEndGl : public ::testing::Test {
protected:
    // The scratch folder's prefix; withFrontEnd: GameRules, the FrontEnd and
    // the demo's GUI archive.
    explicit FrontEndGl(const char* folderPrefix, bool withFrontEnd = false)
        : mData(folderPrefix), mWithFrontEnd(withFrontEnd) {}

    void SetUp() override {
        EnsureGameHeap();
        RegisterFrontEndClasses();
        RegisterFrontEndHandlers();
        ASSERT_TRUE(mFolder.Enter(mData.path()));
        std::string error;
        ASSERT_TRUE(guiart::WriteDemoGuiArt(".", &error)) << error;
        ASSERT_TRUE(demofonts::WriteDemoFonts(".", &error)) << error;
        WriteData();
        if (HasFatalFailure()) return;
        ASSERT_EQ(StartGraphics(), 0);
        ASSERT_EQ(gSystemManager, nullptr);
        drivertest::InstallFrontEndPaths();
        if (mWithFrontEnd) {
            rules = new ("GameRules", CLASS_LEVEL) GameRules();
            gSystemManager->SetSlot(SLOT_GAMERULES, rules);
            fe = new ("FrontEnd", CLASS_LEVEL) FrontEnd();
            gSystemManager->SetSlot(SLOT_FRONTEND, fe);
        }
        ASSERT_EQ(GUI_Init(&drivertest::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        if (mWithFrontEnd) GUI_SetArchive(fetest::DemoGuiArchive().data(), fetest::DemoGuiArchive().size());
        driver = drivertest::StartDisplayDriver();
    }
    void TearDown() override {
        if (fe) {
            if (fe->mCurrentInterface) GUI_DestroyWidget(fe->mCurrentInterface);
            fe->mCurrentInterface = nullptr;
            if (fe->mRaceDriver == driver) fe->mRaceDriver = nullptr;
            fe->DestroyDisplayDrivers();
        }
        delete driver;
        driver = nullptr;
        GUI_Shutdown();
        drivertest::RemoveFrontEndPaths();
        rules = nullptr;
        fe = nullptr;
        ShutdownGraphics();
        ResetRenderSettings();
        EXPECT_TRUE(mFolder.Leave());
    }
    // More files for the data folder, written before the graphics start.
    virtual void WriteData() {}

    // The back buffer of the frame being drawn.
    std::vector<uint32_t> Read() {
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        width = int(w), height = int(h);
        return testsupport::ReadBackBuffer(GetGraphicsContext(), width, height);
    }
    // Draws the widget's tree as one frame (over a ground of one colour when
    // given), reads it and keeps it under the name.
    std::vector<uint32_t> Frame(GUI* root, const char* name, const GColor* ground = nullptr) {
        driver->BeginFrame();
        if (ground) driver->DrawRect(GUI_ViewSpaceRect(), ground, 1);
        root->DrawTree(driver, GUIDRAW_LAYOUT);
        std::vector<uint32_t> pixels = Read();
        driver->EndFrame();
        Keep(pixels, name);
        return pixels;
    }
    void Keep(const std::vector<uint32_t>& pixels, const std::string& name) const {
        testsupport::KeepFrame(name, pixels, width, height);
    }

    // The colour at a view-space point (testsupport::kOutside off the screen).
    uint32_t At(const std::vector<uint32_t>& pixels, int vx, int vy) const {
        const GPoint p = GUI_ViewToScreenPoint(GPoint(vx, vy));
        return testsupport::PixelAt(pixels, width, height, p.x, p.y);
    }
    static bool Near(uint32_t got, uint32_t want, int tolerance) { return testsupport::NearColour(got, want, tolerance); }
    void ExpectNear(const std::vector<uint32_t>& pixels, int x, int y, uint32_t rgb, int tolerance, const char* what) {
        const uint32_t got = At(pixels, x, y);
        EXPECT_TRUE(Near(got, rgb, tolerance)) << what << " at (" << x << ", " << y << "): " << testsupport::Hex(got);
    }

    testsupport::TempDir mData;
    const bool mWithFrontEnd;
    gltestenv::DataFolder mFolder;
    ZOLTDisplayDriver* driver = nullptr;
    GameRules* rules = nullptr;
    FrontEnd* fe = nullptr;
    int width = 0, height = 0;
};

// The front end's screens from the demo's layouts, fonts and art.
class ScreensGl : public FrontEndGl {
protected:
    ScreensGl() : FrontEndGl("qrz_screens_gl", true) {}
};
