// The front end's screens drawn by the game's display driver on the gl back
// end, headless, from the demo's layouts, fonts and art: a frame is drawn and
// its back buffer read. QRZ_KEEP_FRAMES names a folder to keep each frame in
// (PPM).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/FrontEnd/Flow/FrontEndClasses.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/FrontEnd/Handlers/FEHandlers.h"
#include "Source/FrontEnd/Screens/LoadProgress.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "cmn/zolt/RenderContext.h"
#include "gui/GInterface.h"
#include "gui/GStringCache.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tests/Source/FrontEnd/FrontEndTestEnv.h"
#include "tests/Source/BackBuffer.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/TempDir.h"

namespace screensgl {

// Fixture that brings the game up from the heap to the display driver in a temporary folder, and
// takes it down again after each test. A test builds a widget tree, draws it with Frame, then
// samples the pixels with At or ExpectNear; both rely on the width and height that Frame stored.
class ScreensGl : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        RegisterFrontEndClasses();
        RegisterFrontEndHandlers();
        gltestenv::KeepGlDriverLoaded();
        // Saved before the chdir below: the art and fonts are written to ".", and TearDown needs
        // the way back.
        ASSERT_NE(getcwd(mSavedDir, sizeof mSavedDir), nullptr);
        ASSERT_EQ(chdir(mData.path().c_str()), 0);
        D3D8_SetBackend(D3D8Backend::GL);
        SetRenderCapsFolder("");
        mSavedScreenshots = gOptions.flags[OPT_screenshots];
        gOptions.flags[OPT_screenshots] = 1;  // a back buffer that can be read
        std::string error;
        ASSERT_TRUE(guiart::WriteDemoGuiArt(".", &error)) << error;
        ASSERT_TRUE(demofonts::WriteDemoFonts(".", &error)) << error;
        ASSERT_EQ(StartGraphics(), 0);
        // A manager left by an earlier test stops the set-up here. The slots are filled right
        // after InstallFrontEndPaths, so the manager has to exist by then.
        ASSERT_EQ(gSystemManager, nullptr);
        drivertest::InstallFrontEndPaths();
        rules = new ("GameRules", CLASS_LEVEL) GameRules();
        gSystemManager->SetSlot(SLOT_GAMERULES, rules);
        fe = new ("FrontEnd", CLASS_LEVEL) FrontEnd();
        gSystemManager->SetSlot(SLOT_FRONTEND, fe);
        ASSERT_EQ(GUI_Init(&drivertest::kHost, 4 << 20, nullptr, GUI_VERSION), GUI_OK);
        GUI_SetArchive(fetest::DemoGuiArchive().data(), fetest::DemoGuiArchive().size());
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        // Layouts use a 640 by 480 view that is stretched over the whole back buffer; at 1280 by
        // 960 the view point (320, 240) lands at (640, 480).
        GUI_SetViewSpace(GRect(0, 0, 640, 480), GRect(0, 0, int(w), int(h)));
        driver = new ZOLTDisplayDriver(GetGraphicsContext());
        driver->MakeCurrent();
        driver->ReloadResources();
    }
    void TearDown() override {
        // Widgets go first, while the GUI and the driver they were drawn with still exist.
        if (fe->mCurrentInterface) GUI_DestroyWidget(fe->mCurrentInterface);
        fe->mCurrentInterface = nullptr;
        // The fixture owns this driver and deletes it below, so the front end must let go of it
        // before it destroys its own drivers.
        if (fe->mRaceDriver == driver) fe->mRaceDriver = nullptr;
        fe->DestroyDisplayDrivers();
        delete driver;
        driver = nullptr;
        GUI_Shutdown();
        drivertest::RemoveFrontEndPaths();
        ShutdownGraphics();
        ResetRenderSettings();
        SetRenderCapsFolder(nullptr);
        gOptions.flags[OPT_screenshots] = mSavedScreenshots;
        // The fixture's members outlive TearDown, so the process has left the temporary folder
        // before mData is destroyed.
        EXPECT_EQ(chdir(mSavedDir), 0);
    }

    // Draws the widget's tree as one frame and reads the back buffer.
    std::vector<uint32_t> Frame(GUI* root, const char* name) {
        driver->BeginFrame();
        root->DrawTree(driver, GUIDRAW_LAYOUT);
        float w = 0, h = 0;
        GetGraphicsContext()->GetResolution(&w, &h);
        width = int(w), height = int(h);
        // Read before EndFrame, while the finished picture is still in the back buffer.
        std::vector<uint32_t> pixels = ReadBackBuffer(GetGraphicsContext(), width, height);
        driver->EndFrame();
        Keep(pixels, name);
        return pixels;
    }

    // Saving is optional: with no folder named, no pixels or a file that won't open, it returns
    // quietly and the test result is unaffected. SetUp changed the working folder, so a relative
    // folder name is resolved inside the temporary one.
    void Keep(const std::vector<uint32_t>& pixels, const char* name) {
        const char* folder = std::getenv("QRZ_KEEP_FRAMES");
        if (!folder || !*folder || pixels.empty()) return;
        FILE* f = std::fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (uint32_t p : pixels) {
            // Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; 0xFFC01818 is
            // written as C0 18 18, without its alpha.
            const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }

    // Takes view coordinates and drops alpha. A point off the frame gives a marker with a non-zero
    // top byte, which no masked pixel can equal.
    uint32_t At(const std::vector<uint32_t>& pixels, int vx, int vy) const {
        const GPoint p = GUI_ViewToScreenPoint(GPoint(vx, vy));
        if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return 0xDEADBEEFu;
        return pixels[size_t(p.y) * size_t(width) + size_t(p.x)] & 0x00FFFFFFu;
    }
    // Each channel is compared by itself and the limit is inclusive: C01818 against B81810 passes
    // at tolerance 8 and fails at 7.
    static bool Near(uint32_t got, uint32_t want, int tolerance) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
        return true;
    }
    void ExpectNear(const std::vector<uint32_t>& pixels, int x, int y, uint32_t rgb, int tolerance, const char* what) {
        const uint32_t got = At(pixels, x, y);
        char text[32];
        std::snprintf(text, sizeof text, "%06X", got);
        EXPECT_TRUE(Near(got, rgb, tolerance)) << what << " at (" << x << ", " << y << "): " << text;
    }

    testsupport::TempDir mData{"qrz_screens_gl"};
    char mSavedDir[4096] = {};
    int mSavedScreenshots = 0;
    ZOLTDisplayDriver* driver = nullptr;
    GameRules* rules = nullptr;
    FrontEnd* fe = nullptr;
    // Zero until the first Frame, so before that At finds every point off the frame.
    int width = 0, height = 0;
};

}  // namespace screensgl
