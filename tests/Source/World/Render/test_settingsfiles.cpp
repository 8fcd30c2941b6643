// The settings files the game writes over on every start ("rendercaps.ini",
// "TexConv.ini"): settings that did not change leave the file alone, and a
// write that cannot finish (a full disk) leaves the old file whole and is
// reported.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Source/Core/IniLayer.h"
#include "Source/World/Render/RenderCaps.h"
#include "Source/World/Render/RenderCapsTestSeam.h"
#include "Source/World/Render/TextureImage.h"
#include "gui/GToolkit.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

const GUIHostCallbacks kSettingsfilesHost = {nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr uint32_t A8R8G8B8 = 21, R5G6B5 = 23, DXT5 = 0x35545844u;

// Both tests run against one known state: a working GUI and file system, default render settings
// with a few fields set by hand, and an image whose limits are fixed. They work in a scratch
// folder, so the real settings files are never touched.
class SettingsFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_EQ(GUI_Init(&kSettingsfilesHost, 4 << 20, nullptr, GUI_VERSION), 0);
        FILESYS_setallocator(MEM_alloc, MEM_free);
        scratch.enter();
        SetRenderCapsFolder("");
        ResetRenderSettings();
        gRenderSettings.race = {3, 16, 24, 8, 640, 480};
        gRenderSettings.frontEnd = {4, 32, 16, 0, 800, 600};
        gRenderSettings.gammaScale = 0.75f;
        const uint32_t formats[] = {DXT5, A8R8G8B8, R5G6B5};
        image.SetDeviceFormats(formats, 3);
        image.mMaxWidth = 2048;
        image.mMaxHeight = 1024;
        image.mPowerOfTwo = true;
        image.mState = 0;
    }
    void TearDown() override {
        SetRenderCapsFolder(nullptr);
        ResetRenderSettings();
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(GUI_Shutdown(), 0);
        FILESYS_setallocator(nullptr, nullptr);
        EXPECT_TRUE(scratch.remove());
    }

    struct SettingsFile {
        const char* name;
        std::function<void()> save;
        std::function<void()> change;
    };
    // The lambdas for the image capture the fixture, so the returned list must not outlive the
    // test. Each change builds on the last: gammaScale goes from 0.75 to 1.0, a sum that floats
    // hold exactly, and mMaxWidth from 2048 to 4096, so the saved values really differ.
    std::vector<SettingsFile> files() {
        return {
            {"rendercaps.ini",
             [] {
                 RenderCapabilities::Save();
                 ReleaseAllCachedIniFiles();
             },
             [] { gRenderSettings.gammaScale += 0.25f; }},
            {"TexConv.ini",
             [this] {
                 EXPECT_EQ(image.SaveSettings("TexConv.ini", "."), 0);
                 ReleaseAllCachedIniFiles();
             },
             [this] { image.mMaxWidth *= 2; }},
        };
    }

    testsupport::TempDir scratch{"qrz_settingsfiles"};
    TextureImage image;
};

TEST_F(SettingsFilesTest, SettingsThatDidNotChangeLeaveTheFileAlone) {
    for (const SettingsFile& f : files()) {
        SCOPED_TRACE(f.name);
        f.save();
        // The file is aged before it is stamped, so that a rewrite within the same clock tick
        // would still show up as a different stamp.
        ASSERT_TRUE(testsupport::AgeFile(f.name));
        const testsupport::FileStamp before = testsupport::StampOf(f.name);
        const std::string text = testsupport::ReadFile(f.name);
        f.save();
        EXPECT_EQ(testsupport::StampOf(f.name), before) << "the same settings were written again";
        EXPECT_EQ(testsupport::ReadFile(f.name), text);

        // The opposite check: without it, a save that never wrote after the first time would pass
        // the comparisons above.
        f.change();
        f.save();
        EXPECT_NE(testsupport::StampOf(f.name), before);
        EXPECT_NE(testsupport::ReadFile(f.name), text);
    }
}

TEST_F(SettingsFilesTest, AWriteThatCannotFinishKeepsTheOldFile) {
    for (const SettingsFile& f : files()) {
        SCOPED_TRACE(f.name);
        f.save();
        const std::string old = testsupport::ReadFile(f.name);
        // The old text must be longer than the 16 bytes allowed below, so that a file cut short at
        // the limit could not be mistaken for it.
        ASSERT_GT(old.size(), 32u);
        // The change has to come before the limited save, because unchanged settings are not
        // written and the limit would never be met.
        f.change();
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        {
            // The limit ends with this inner block, so the reads and the last save run without it;
            // the print capture is declared outside and lives on for the check.
            testsupport::FileSizeLimit limit(16);
            ASSERT_TRUE(limit.Active());
            f.save();
        }
        EXPECT_EQ(testsupport::ReadFile(f.name), old);
        EXPECT_TRUE(printed.contains({f.name, "not written"}));
        // No stray temporary file beside it.
        for (const std::string& name : testsupport::ListVisible("."))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        // Nothing is changed again here: the failed save must not count as done, or this one would
        // find the settings unchanged and skip the write.
        f.save();
        EXPECT_NE(testsupport::ReadFile(f.name), old) << "with room again the new settings are written";
    }
}

}  // namespace
