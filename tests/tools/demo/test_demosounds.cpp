// The demo data's sounds: written the same on every run, the bank registers
// and every sample plays, and the music file streams from disk through the
// file system to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/system.h"
#include "platform/dsound/dsoundext.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tests/tools/NullSoundSession.h"
#include "tools/demo/demosounds.h"
#include "tools/formats/sound.h"

namespace {

class DemoSounds : public ::testing::Test {
protected:
    void SetUp() override {
        THREAD_init();
        ASSERT_TRUE(dir_.makeDir("AUDIO"));
        ASSERT_TRUE(dir_.makeDir("AUDIO/SFX"));
        ASSERT_TRUE(dir_.makeDir("AUDIO/MUSIC"));
        std::string error;
        ASSERT_TRUE(WriteDemoSounds(dir_.path(), &error)) << error;
        null_ = testsupport::OpenNullSound(workspace_);
        ASSERT_NE(nullptr, null_);
    }
    void TearDown() override {
        testsupport::CloseNullSound();
    }

    testsupport::TempDir dir_{"qrzsound"};
    dsound::NullBackend* null_ = nullptr;
    std::vector<uint8_t> workspace_ = std::vector<uint8_t>(2 << 20);
};

}  // namespace

TEST_F(DemoSounds, SameBytesEveryRun) {
    testsupport::TempDir other("qrzsound");
    ASSERT_TRUE(other.makeDir("AUDIO"));
    ASSERT_TRUE(other.makeDir("AUDIO/SFX"));
    ASSERT_TRUE(other.makeDir("AUDIO/MUSIC"));
    ASSERT_TRUE(WriteDemoSounds(other.path()));
    for (const char* name : {"AUDIO/SFX/fesfx.bnk", "AUDIO/MUSIC/track0.asf"}) {
        const std::string a = dir_.read(name), b = other.read(name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
    }
    EXPECT_FALSE(WriteDemoSounds(dir_ / "missing"));
}

TEST_F(DemoSounds, BankPlaysEverySample) {
    std::string bytes = dir_.read("AUDIO/SFX/fesfx.bnk");
    std::vector<uint8_t> bank(bytes.begin(), bytes.end());
    int32_t slot = -1;
    ASSERT_EQ(8, SND_addbank(&slot, bank.data(), uint32_t(bank.size())));
    SNDPARAMS p;
    SND_initparams(&p);
    for (int s = 0; s < 3; ++s) {
        const int32_t h = SND_play(slot, s, &p);
        ASSERT_GE(h, 0) << s;
        std::vector<int16_t> out(2 * 2000);
        SNDTEST_render(out.data(), 2000);
        int peak = 0;
        for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 2000) << s;
        SND_stop(h);
        SNDTEST_render(out.data(), 64);
    }
    EXPECT_EQ(SNDERR_BADHANDLE, SND_play(slot, 3, &p));
}

TEST_F(DemoSounds, MusicStreamsFromDiskToItsEnd) {
    testsupport::DiskSoundStream disk;
    const int32_t stream = disk.handle();
    ASSERT_GE(stream, 0);
    const std::string path = dir_ / "AUDIO/MUSIC/track0.asf";
    const int32_t item = SND_streamqueuefile(stream, 0, path.c_str(), 0);
    ASSERT_GE(item, 0);
    // Half a minute of music: pump and mix until the item retires. The mix
    // waits for the device thread's reading rather than run dry: on a busy
    // machine the reader falls behind, and what it has not read would be
    // mixed as silence.
    std::vector<int16_t> out(2 * 441);
    int loud = 0;
    SNDITEMINFO info{};
    int32_t playedMs = 0;
    for (int rounds = 0; rounds < 40000; ++rounds) {
        SNDTEST_pump();
        SND_streamiteminfo(item, &info);
        if (info.state == 3) break;
        playedMs = std::max(playedMs, info.played);
        if (info.state == 2 && info.handed < 100 && info.remaining > info.handed) {
            THREAD_sleep(1);
            continue;
        }
        SNDTEST_render(out.data(), 441);
        for (size_t i = 0; i < out.size(); i += 2) loud += std::abs(int(out[i])) > 500;
    }
    EXPECT_EQ(3, info.state);      // played through and retired
    EXPECT_GE(playedMs, 29000);    // not before half a minute of it
    EXPECT_GT(loud, 22050);
}

TEST_F(DemoSounds, UnreadableFileIsPassedOver) {
    testsupport::WarningCapture warnings;
    testsupport::DiskSoundStream disk;
    const int32_t stream = disk.handle();
    ASSERT_GE(stream, 0);
    const std::string missing = dir_ / "AUDIO/MUSIC/track9.asf";
    const std::string path = dir_ / "AUDIO/MUSIC/track0.asf";
    const int32_t gone = SND_streamqueuefile(stream, 0, missing.c_str(), 0);
    const int32_t item = SND_streamqueuefile(stream, 0, path.c_str(), 0);
    ASSERT_GE(gone, 0);
    ASSERT_GE(item, 0);
    std::vector<int16_t> out(2 * 441);
    SNDITEMINFO info{};
    int loud = 0;
    for (int rounds = 0; rounds < 300; ++rounds) {
        SNDTEST_pump();
        SNDTEST_render(out.data(), 441);
        for (size_t i = 0; i < out.size(); i += 2) loud += std::abs(int(out[i])) > 500;
        THREAD_sleep(1);
    }
    SND_streamiteminfo(gone, &info);
    EXPECT_EQ(3, info.state);  // gone from the queue
    SND_streamiteminfo(item, &info);
    EXPECT_NE(0, info.state);
    EXPECT_GT(loud, 10000);  // the good file played after it
    EXPECT_TRUE(warnings.contains({"without a header"}));
}
