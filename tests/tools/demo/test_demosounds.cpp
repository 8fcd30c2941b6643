// The demo data's sounds: written the same on every run, the bank registers
// and every sample plays, and the music file streams from disk through the
// file system to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "nixa/print.h"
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
    // Until the good file has been heard a while: the device thread reads
    // both files as late as a busy machine runs it.
    for (int rounds = 0; rounds < 20000 && loud <= 10000; ++rounds) {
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

// A recording damaged inside a file the stream reads (as the police radio's
// archives are read) is named once on the alert channel, never through a
// warning box, its audio is dropped, and the stream goes on to the next item.
TEST_F(DemoSounds, DamagedRecordingInAFileIsNamedOnce) {
    SoundStreamItem item;
    item.channels = {std::vector<int16_t>(4000, 6000)};
    item.blockSamples = 1000;
    const Bytes good = BuildSoundStreamItem(item);
    const size_t header = size_t(good[4]) | size_t(good[5]) << 8;
    const size_t block = (header + 3) & ~size_t(3);
    struct Case {
        const char* what;
        void (*spoil)(Bytes& bytes, size_t header, size_t block);
    };
    const Case cases[] = {
        {"random bytes throughout",
         [](Bytes& b, size_t, size_t) {
             uint32_t x = 12345;
             for (uint8_t& c : b) c = uint8_t((x = x * 1103515245u + 12345u) >> 16);
         }},
        {"a chunk after the header of impossible size",
         [](Bytes& b, size_t, size_t block) { b[block + 4] = 3, b[block + 5] = b[block + 6] = 0; }},
        {"a header whose first tag runs past it", [](Bytes& b, size_t, size_t) { b[13] = 0xF0; }},
        {"an audio block's channel data outside it",
         [](Bytes& b, size_t, size_t block) { b[block + 12] = 0xF0, b[block + 13] = 0xFF; }},
    };
    const std::string music = dir_ / "AUDIO/MUSIC/track0.asf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes spoilt = good;
        c.spoil(spoilt, header, block);
        ASSERT_TRUE(dir_.write("AUDIO/SFX/click.dat", std::string(spoilt.begin(), spoilt.end())));
        const std::string path = dir_ / "AUDIO/SFX/click.dat";
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        testsupport::DiskSoundStream disk;
        const int32_t stream = disk.handle();
        ASSERT_GE(stream, 0);
        // Twice, as the radio says a word again; then the music.
        std::vector<int16_t> out(2 * 441);
        for (int pass = 0; pass < 2; ++pass) {
            const int32_t bad = SND_streamqueuefile(stream, 0, path.c_str(), 0);
            ASSERT_GE(bad, 0);
            SNDITEMINFO info{};
            for (int rounds = 0; rounds < 20000 && (SND_streamiteminfo(bad, &info), info.state != 3); ++rounds) {
                SNDTEST_pump();
                SNDTEST_render(out.data(), 441);
                THREAD_sleep(1);
            }
            EXPECT_EQ(3, info.state) << "the damaged item is passed over";
        }
        const int32_t next = SND_streamqueuefile(stream, 0, music.c_str(), 0);
        ASSERT_GE(next, 0);
        int after = 0;
        for (int rounds = 0; rounds < 20000 && after <= 10000; ++rounds) {
            SNDTEST_pump();
            SNDTEST_render(out.data(), 441);
            for (size_t i = 0; i < out.size(); i += 2) after += std::abs(int(out[i])) > 500;
            THREAD_sleep(1);
        }
        EXPECT_GT(after, 10000) << "the stream goes on";
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        const std::vector<std::string> lines = alerts.take();
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("damaged"), std::string::npos) << lines[0];
    }
}
