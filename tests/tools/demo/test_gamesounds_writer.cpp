// The game's sound data as the demo writes it: the same bytes on every run,
// every bank passes the audio's check and registers with the engine with a
// sample for every patch it holds, and the archives and ini files hold what
// the audio reads; every tune of the playlist plays long enough that the
// caption naming it is up for only a small part of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/Audio/Audio.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/system.h"
#include "platform/dsound/dsoundext.h"
#include "tests/support/TempDir.h"
#include "tests/tools/NullSoundSession.h"
#include "tools/demo/demosounds.h"
#include "tools/demo/gamesounds.h"

namespace {

class GameSoundsWriter : public ::testing::Test {
protected:
    void SetUp() override {
        THREAD_init();
        for (const char* d : {"AUDIO", "AUDIO/SFX", "AUDIO/MUSIC", "TRACKS", "TRACKS/Demo"}) ASSERT_TRUE(dir_.makeDir(d));
        std::string error;
        ASSERT_TRUE(WriteDemoGameSounds(dir_.path(), 2, dir_ / "TRACKS/Demo", &error)) << error;
        ASSERT_NE(nullptr, testsupport::OpenNullSound(workspace_));
    }
    void TearDown() override {
        testsupport::CloseNullSound();
    }
    testsupport::TempDir dir_{"qrz_gamesounds"};
    std::vector<uint8_t> workspace_ = std::vector<uint8_t>(2 << 20);
};

}  // namespace

TEST_F(GameSoundsWriter, SameBytesEveryRun) {
    testsupport::TempDir other("qrz_gamesounds");
    for (const char* d : {"AUDIO", "AUDIO/SFX", "AUDIO/MUSIC", "TRACKS", "TRACKS/Demo"}) ASSERT_TRUE(other.makeDir(d));
    ASSERT_TRUE(WriteDemoGameSounds(other.path(), 2, other / "TRACKS/Demo"));
    for (const char* name : {"AUDIO/SFX/Gen.bnk", "AUDIO/SFX/oppbnk.viv", "AUDIO/SFX/hornz.viv", "AUDIO/SFX/hornz.ini",
                             "AUDIO/SFX/volumes.ini", "AUDIO/MUSIC/music.ini", "AUDIO/MUSIC/track1.asf",
                             "TRACKS/Demo/track.bnk"}) {
        const std::string a = dir_.read(name), b = other.read(name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
    }
}

TEST_F(GameSoundsWriter, EveryBankIsSoundAndPlaysEachPatch) {
    const struct {
        const char* file;
        int patches;
    } banks[] = {{"AUDIO/SFX/Gen.bnk", kDemoGeneralPatches},    {"AUDIO/SFX/siren.bnk", kDemoSirenPatches},
                 {"AUDIO/SFX/gencar.bnk", kDemoGenericCarPatches}, {"AUDIO/SFX/genopp.bnk", kDemoOpponentPatches},
                 {"AUDIO/SFX/fesfx.bnk", kDemoFrontEndPatches}, {"TRACKS/Demo/track.bnk", kDemoTrackPatches}};
    for (const auto& b : banks) {
        const std::string bytes = dir_.read(b.file);
        std::vector<uint8_t> bank(bytes.begin(), bytes.end());
        char why[128] = "";
        ASSERT_TRUE(Audio_CheckBank(bank.data(), int32_t(bank.size()), why, sizeof why)) << b.file << ": " << why;
        int32_t slot = -1;
        ASSERT_EQ(8, SND_addbank(&slot, bank.data(), uint32_t(bank.size()))) << b.file;
        SNDPARAMS p;
        SND_initparams(&p);
        for (int patch = 0; patch < b.patches; ++patch) {
            const int32_t h = SND_play(slot, patch, &p);
            EXPECT_GE(h, 0) << b.file << " patch " << patch;
            if (h >= 0) SND_stop(h);
        }
        EXPECT_LT(SND_play(slot, b.patches, &p), 0) << b.file;
        SND_unloadbank(slot);
    }
}

TEST_F(GameSoundsWriter, TheIniFilesSetEveryCount) {
    const std::string music = dir_.read("AUDIO/MUSIC/music.ini");
    for (const char* key : {"numtunes = 2", "numvocaltunes = 1", "numinsttunes = 1", "firstinst = 1", "[track1]"})
        EXPECT_NE(std::string::npos, music.find(key)) << key;
    const std::string horns = dir_.read("AUDIO/SFX/hornz.ini");
    EXPECT_NE(std::string::npos, horns.find("[horn15]\r\nname = horn3"));
    const std::string volumes = dir_.read("AUDIO/SFX/volumes.ini");
    for (const char* key : {"player", "carcol", "boomcol", "music", "boomloop", "boomoneshot", "speech", "opponent",
                            "track", "playerskid", "traffic"})
        EXPECT_NE(std::string::npos, volumes.find(std::string("\n") + key + " = ")) << key;
}

// The caption that names a new tune stays four seconds; a tune of a few
// seconds would keep it up the whole race.
TEST_F(GameSoundsWriter, EveryTuneLastsManyTimesAsLongAsItsCaption) {
    ASSERT_TRUE(WriteDemoSounds(dir_.path()));
    const std::string music = dir_.read("AUDIO/MUSIC/music.ini");
    const size_t at = music.find("numtunes = ");
    ASSERT_NE(std::string::npos, at);
    const int tunes = std::atoi(music.c_str() + at + 11);
    ASSERT_GT(tunes, 0);
    constexpr int kCaptionMs = 4000;
    testsupport::DiskSoundStream disk;
    const int32_t stream = disk.handle();
    ASSERT_GE(stream, 0);
    std::vector<int16_t> out(2 * 441);
    for (int t = 0; t < tunes; ++t) {
        const std::string path = dir_ / ("AUDIO/MUSIC/track" + std::to_string(t) + ".asf");
        const int32_t item = SND_streamqueuefile(stream, 0, path.c_str(), 0);
        ASSERT_GE(item, 0) << path;
        // Play a moment of it, then ask how long it runs in all. The device
        // thread reads it meanwhile, as late as a busy machine runs it.
        SNDITEMINFO info{};
        for (int rounds = 0; rounds < 20000 && !(info.state == 2 && info.played > 0); ++rounds) {
            SNDTEST_pump();
            SNDTEST_render(out.data(), 441);
            SND_streamiteminfo(item, &info);
            THREAD_sleep(1);
        }
        ASSERT_EQ(2, info.state) << path;
        EXPECT_GE(info.played + info.remaining, 6 * kCaptionMs) << path;
        SND_streamstop(stream);
    }
}

// The sounds a player must tell apart from the beeps around them, played
// from the demo's general bank through the engine: the helicopter's rotor
// pulses at a blade rate and keeps going (a loop), an explosion rumbles on
// for over a second.
TEST_F(GameSoundsWriter, TheHelicopterThrobsAndAnExplosionRumbles) {
    const std::string bytes = dir_.read("AUDIO/SFX/Gen.bnk");
    std::vector<uint8_t> bank(bytes.begin(), bytes.end());
    int32_t slot = -1;
    ASSERT_EQ(8, SND_addbank(&slot, bank.data(), uint32_t(bank.size())));
    SNDCONFIG config{};
    SND_getconfig(&config);
    const int rate = int(config.rate), channels = std::max<int>(1, config.outchannels);
    ASSERT_GT(rate, 0);
    // Plays a patch for `seconds` and gives its level in 10 ms windows.
    auto levels = [&](int patch, double seconds) {
        SNDPARAMS p;
        SND_initparams(&p);
        const int32_t h = SND_play(slot, patch, &p);
        EXPECT_GE(h, 0) << "patch " << patch;
        const int window = rate / 100;
        std::vector<int16_t> out(size_t(window * channels));
        std::vector<double> rms;
        for (int w = 0; w < int(seconds * 100); ++w) {
            SNDTEST_render(out.data(), uint32_t(window));
            double sum = 0;
            for (int f = 0; f < window; ++f) {
                const int v = out[size_t(f * channels)];
                sum += double(v) * v;
            }
            rms.push_back(std::sqrt(sum / window));
        }
        if (h >= 0) SND_stop(h);
        return rms;
    };
    const std::vector<double> rotor = levels(kDemoHelicopterPatch, 2.0);
    // Skip the first half second; then count the throbs: rises through the
    // middle of the level's range (twelve and a half a second).
    const auto [lo, hi] = std::minmax_element(rotor.begin() + 50, rotor.end());
    ASSERT_GT(*hi, 500.0) << "the rotor is heard";
    const double middle = (*lo + *hi) / 2;
    int throbs = 0;
    for (size_t i = 51; i < rotor.size(); ++i) throbs += rotor[i - 1] < middle && rotor[i] >= middle;
    EXPECT_GE(throbs, 15) << "in 1.5 s";
    EXPECT_LE(throbs, 25) << "in 1.5 s";
    EXPECT_LT(*lo * 3, *hi) << "a throb, not a steady tone";

    const std::vector<double> boom = levels(kDemoExplosionPatch, 1.5);
    EXPECT_GT(*std::max_element(boom.begin(), boom.begin() + 20), 1500.0);
    EXPECT_GT(*std::max_element(boom.begin() + 100, boom.begin() + 110), 30.0) << "still heard after a second";
    SND_unloadbank(slot);
}
