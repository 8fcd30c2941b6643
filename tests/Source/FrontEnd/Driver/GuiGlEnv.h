// The game's display driver on the gl back end, headless, in a scratch folder
// (the current one while a test runs) holding the demo GUI art, palettes and
// fonts: the toolkit started with a 640 x 480 view, the back buffer read back
// after drawing, and frames kept in the folder QRZ_KEEP_FRAMES names (PPM).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Options.h"
#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "cmn/zolt/RenderContext.h"
#include "gui/GUI.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/BackBuffer.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"

class GuiGlTest : public ::testing::Test {
protected:
    explicit GuiGlTest(const char* folderPrefix) : mData(folderPrefix) {}

    void SetUp() override {
        EnsureGameHeap();
        gltestenv::KeepGlDriverLoaded();
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        D3D8_SetBackend(D3D8Backend::GL);
        SetRenderCapsFolder("");
        mSavedScreenshots = gOptions.flags[OPT_screenshots];
        gOptions.flags[OPT_screenshots] = 1;  // a back buffer that can be read
        std::string error;
        ASSERT_TRUE(guiart::WriteDemoGuiArt(".", &error)) << error;
        ASSERT_TRUE(demofonts::WriteDemoFonts(".", &error)) << error;
        WriteData();
        if (HasFatalFailure()) return;
        ASSERT_EQ(StartGraphics(), 0);
        ASSERT_EQ(gSystemManager, nullptr);
        drivertest::InstallFrontEndPaths();
        ASSERT_EQ(GUI_Init(&drivertest::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        RegisterFrontEndClasses();
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, 640, 480));
        driver = new ZOLTDisplayDriver(GetGraphicsContext());
        driver->MakeCurrent();
        driver->ReloadResources();
    }
    void TearDown() override {
        delete driver;
        driver = nullptr;
        GUI_Shutdown();
        drivertest::RemoveFrontEndPaths();
        ShutdownGraphics();
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        gOptions.flags[OPT_screenshots] = mSavedScreenshots;
        EXPECT_EQ(chdir(mSavedDir), 0);
    }
    // More files for the data folder, written before the graphics start.
    virtual void WriteData() {}

    // The back buffer of the frame being drawn.
    std::vector<uint32_t> Read() {
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        width = int(w), height = int(h);
        return ReadBackBuffer(GetGraphicsContext(), width, height);
    }

    void Keep(const std::vector<uint32_t>& pixels, const char* name) {
        const char* folder = std::getenv("QRZ_KEEP_FRAMES");
        if (!folder || !*folder || pixels.empty()) return;
        FILE* f = std::fopen((std::string(folder) + "/" + name).c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (uint32_t p : pixels) {
            const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }

    // The pixel at a view-space point.
    uint32_t At(const std::vector<uint32_t>& pixels, int vx, int vy) const {
        const GPoint p = GUI_ViewToScreenPoint(GPoint(vx, vy));
        if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return 0xDEADBEEFu;
        return pixels[size_t(p.y) * size_t(width) + size_t(p.x)] & 0x00FFFFFFu;
    }

    static bool Near(uint32_t got, uint32_t want, int tolerance) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
        return true;
    }

    testsupport::TempDir mData;
    char mSavedDir[4096] = {};
    int mSavedScreenshots = 0;
    ZOLTDisplayDriver* driver = nullptr;
    int width = 0, height = 0;
};
