// The music: tune lists and their choice without repeats, starting and
// servicing the stream, ducking under speech, the bounded fade-out, user
// playlists in the save folder, CD audio without a drive; and the volume
// groups with the engines' gear-change dip and throttle per car.
#include <unistd.h>

#include "platform/window.h"
#include "tests/Source/Audio/AudioTestEnv.h"
#include "tests/support/PrintCapture.h"
#include "tools/demo/gamesounds.h"

namespace {

using audio::gAudio;

class AudioMusic : public AudioEnv {
protected:
    void SetUp() override {
        AudioEnv::SetUp();
        dir.write("AUDIO/MUSIC/music.ini", DemoMusicIni(5, 3));
        for (int i = 0; i < 5; ++i) dir.write("AUDIO/MUSIC/track" + std::to_string(i) + ".asf", "x");
        Open();
    }
    // The tune the next pick makes from a range, by the audio's own numbers.
    static int32_t NextRandom(int32_t start, int32_t size) {
        RAND6 copy = gAudio.random;
        return start + int32_t(RAND6_next(&copy) % uint32_t(size));
    }
};

TEST_F(AudioMusic, MusicIniFillsTheTuneTable) {
    EXPECT_EQ(5, audio->GetTuneCount());
    EXPECT_EQ(3, gAudio.music.vocal);
    EXPECT_EQ(2, gAudio.music.instrumental);
    EXPECT_EQ(3, gAudio.music.firstInstrumental);
    EXPECT_STREQ("Demo Tune 2", gAudio.music.tunes[1].name);
    EXPECT_EQ(dir / "AUDIO/MUSIC/track4.asf", std::string(audio->GetTunePath(4)));
}

TEST_F(AudioMusic, TunesAreChosenWithoutRepeatsUntilAllHavePlayed) {
    audio::Random();  // the generator is seeded
    for (int round = 0; round < 3; ++round) {
        std::vector<int32_t> seen;
        for (int n = 0; n < 3; ++n) seen.push_back(audio->ChooseNextTune());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), seen) << round;
    }
    // A pick that has played gives way to the lowest unplayed tune.
    for (int t = 0; t < 3; ++t) gAudio.music.tunes[t].played = t != 1 ? 1 : 0;
    gAudio.music.tunes[2].played = 0;
    const int32_t r = NextRandom(0, 3);
    EXPECT_EQ(r == 2 ? 2 : 1, audio->ChooseNextTune());
    // Race music on a race of several laps keeps to the instrumental range.
    gAudio.music.mode = audio::kMusicRace;
    rules->SetSetting(kSettingLaps, 3);
    for (int n = 0; n < 4; ++n) {
        const int32_t t = audio->ChooseNextTune();
        EXPECT_TRUE(t == 3 || t == 4) << t;
    }
}

TEST_F(AudioMusic, TuneCountsAreHeldInsideTheTable) {
    const struct {
        const char* ini;
        int32_t total, vocal, inst, first;
    } cases[] = {
        {"[music]\r\nnumtunes = 80\r\nnumvocaltunes = 70\r\nnuminsttunes = 30\r\nfirstinst = 45\r\n", 50, 50, 5, 45},
        {"[music]\r\nnumtunes = 4\r\nnumvocaltunes = 9\r\nnuminsttunes = 9\r\nfirstinst = 60\r\n", 4, 4, 0, 4},
        {"[music]\r\nnumtunes = -3\r\nnumvocaltunes = -1\r\nnuminsttunes = -1\r\nfirstinst = -9\r\n", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        dir.write("AUDIO/MUSIC/music.ini", c.ini);
        audio->LoadPlaylist(0);
        EXPECT_EQ(c.total, gAudio.music.total) << c.ini;
        EXPECT_EQ(c.vocal, gAudio.music.vocal) << c.ini;
        EXPECT_EQ(c.inst, gAudio.music.instrumental) << c.ini;
        EXPECT_EQ(c.first, gAudio.music.firstInstrumental) << c.ini;
        for (int mode : {audio::kMusicFrontEnd, audio::kMusicRace}) {
            gAudio.music.mode = mode;
            for (int n = 0; n < 60; ++n) {
                const int32_t t = audio->ChooseNextTune();
                EXPECT_TRUE(t >= -1 && t < c.total) << t;
            }
        }
    }
}

TEST_F(AudioMusic, FrontEndMusicStartsAStreamAndSaysWhatPlays) {
    rules->SetSetting(kSettingMenuMusicVolume, 100);
    audio->PlayMusic(-1);
    ASSERT_EQ(1u, engine.queued.size());
    EXPECT_TRUE(audio->IsMusicPlaying());
    const int32_t want = Audio::ScaleVolume(70, 4, 127);
    EXPECT_EQ(want, engine.streamVolume);
    EXPECT_EQ(120, engine.master);
    EXPECT_STREQ("The Demo Band", audio->GetNowPlayingArtist());
    EXPECT_TRUE(audio->TakeNowPlayingChanged());
    EXPECT_FALSE(audio->TakeNowPlayingChanged());
    // While the tune plays the service queues nothing; at its end the next.
    Audio::MusicTask(1);
    EXPECT_EQ(1u, engine.queued.size());
    engine.streamPlaying = false;
    Audio::MusicTask(1);
    EXPECT_EQ(2u, engine.queued.size());
    EXPECT_NE(engine.queued[0], engine.queued[1]) << "no repeat";
    // Race music only follows front-end music.
    audio->PlayMusic(-2);
    EXPECT_EQ(audio::kMusicRace, audio->GetMusicMode());
    engine.Clear();
    audio->StopMusic(1);
    EXPECT_FALSE(audio->IsMusicPlaying());
    EXPECT_EQ(1, engine.Count("streamclose"));
    audio->PlayMusic(-2);
    EXPECT_FALSE(audio->IsMusicPlaying());
}

TEST_F(AudioMusic, FrontEndMusicDucksUnderSpeechAndRaceMusicDoesNot) {
    audio->PlayMusic(-1);
    const int32_t v = Audio::ScaleVolume(70, 4, 127);
    speech->mStreamState = 1;
    Audio::MusicTask(1);
    EXPECT_EQ(1, engine.Count("streamfade 50 " + std::to_string(v >> 2)));
    Audio::MusicTask(1);
    EXPECT_EQ(1, engine.Count("streamfade 50 ")) << "once";
    speech->mStreamState = 0;
    Audio::MusicTask(1);
    EXPECT_EQ(1, engine.Count("streamfade 500 " + std::to_string(v)));
    gAudio.music.mode = audio::kMusicRace;
    speech->mStreamState = 1;
    engine.Clear();
    Audio::MusicTask(1);
    EXPECT_EQ(0, engine.Count("streamfade"));
}

// A stream that never reaches silence no longer holds the game thread: the
// wait ends after its fade time and a second.
TEST_F(AudioMusic, TheFadeWaitEndsEvenWithoutSilence) {
    audio->PlayMusic(-1);
    engine.streamStatus = 40;
    audio->StopMusic(1);
    EXPECT_FALSE(audio->IsMusicPlaying());
    EXPECT_LE(engine.streamStatusPolls, 62);
    EXPECT_GE(engine.streamStatusPolls, 2);
    // The front end's leave sound and fade end the same way.
    audio->PlayMusic(-1);
    engine.streamStatusPolls = 0;
    gOptions.flags[OPT_nofrustration] = 1;
    audio->FrontEndDeInit();
    gOptions.flags[OPT_nofrustration] = 0;
    EXPECT_LE(engine.streamStatusPolls, 62);
    EXPECT_FALSE(audio->IsMusicPlaying());
}

// Unloading the banks stops the leave sound where it is, so leaving the
// menus lets it play out first: a voice that never ends is given up after
// its time left and a second (counted in its looks, 10 ms apart, so the
// timer's rate does not change it), and a game asked
// to quit does not wait for it.
TEST_F(AudioMusic, TheLeaveSoundPlaysOutBeforeTheBanksGo) {
    struct Case {
        const char* what;
        int32_t finishAfterPolls;
        bool quit;
        int32_t polls;
    } cases[] = {
        {"it ends", 5, false, 5},
        {"it never ends", -1, false, (12 * 10 + 1000) / 10 + 2},
        {"asked to quit", 5, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PretendBankLoaded(kBankFrontEnd);
        engine.Clear();
        engine.voices.clear();
        engine.timeLeft = 12;
        engine.finishAfterPolls = c.finishAfterPolls;
        engine.finishedPolls = 0;
        if (c.quit) PostQuitMessage(0);
        audio->FrontEndDeInit();
        EXPECT_EQ(c.polls, engine.finishedPolls);
        ASSERT_EQ(1u, engine.voices.size());
        const RecordingSoundEngine::Voice& leave = engine.voices.begin()->second;
        EXPECT_TRUE(leave.bank == 7 && leave.patch >= 10 && leave.patch <= 12) << leave.bank << " " << leave.patch;
        EXPECT_EQ(1, engine.Count("unloadbank -1"));
        EXPECT_EQ(-1, audio->GetBank(kBankFrontEnd)->engineBank);
        WINDOW_forgetquit();
        MSG msg;
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        }
    }
    engine.finishAfterPolls = engine.timeLeft = -1;
}

// Leaving the menus fades the music over three seconds, unless the game was
// asked to quit (the close box, a signal): then it goes at once.
TEST_F(AudioMusic, AQuitRequestDoesNotWaitForTheMusicToFade) {
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "asked to quit" : "leaving for a race");
        audio->PlayMusic(-1);
        engine.Clear();
        if (quit) PostQuitMessage(0);
        audio->FrontEndDeInit();
        EXPECT_EQ(engine.Count(quit ? "streamfade 1 " : "streamfade 3000 "), 1);
        EXPECT_FALSE(audio->IsMusicPlaying());
        WINDOW_forgetquit();
        MSG msg;
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        }
    }
}

// Leaving the menus for a race does not hold the game while the music fades:
// the fade goes on beside the race's loading and music, and its stream is
// closed once silent, or when the level or the device goes.
TEST_F(AudioMusic, TheMenusMusicFadesOnWhileTheRaceLoads) {
    enum class End { kSilence, kLevelGoes, kDeviceGoes };
    for (End end : {End::kSilence, End::kLevelGoes, End::kDeviceGoes}) {
        SCOPED_TRACE(int(end));
        gAudio.music.mode = audio::kMusicFrontEnd;
        audio->PlayMusic(-1);
        engine.streamStatus = 40;  // still sounding
        engine.streamStatusPolls = 0;
        engine.Clear();
        audio->FrontEndDeInit();
        EXPECT_EQ(engine.Count("streamfade 3000 0"), 1);
        EXPECT_EQ(engine.streamStatusPolls, 0) << "nobody waits for the fade";
        EXPECT_EQ(engine.Count("streamclose"), 0) << "the fading music plays on";
        EXPECT_FALSE(audio->IsMusicPlaying());
        EXPECT_TRUE(audio->IsMusicFadingOut());
        // The race's music starts beside it, and the fade goes on.
        audio->PlayMusic(-2);
        EXPECT_TRUE(audio->IsMusicPlaying());
        Audio::MusicTask(1);
        EXPECT_EQ(engine.Count("streamclose"), 0);
        EXPECT_TRUE(audio->IsMusicFadingOut());
        switch (end) {
            case End::kSilence:
                engine.streamStatus = 0;
                Audio::MusicTask(1);
                EXPECT_TRUE(audio->IsMusicPlaying()) << "the race's music plays on";
                break;
            case End::kLevelGoes: audio->LevelDeInit(); break;
            case End::kDeviceGoes: audio->DeInit(); break;
        }
        EXPECT_FALSE(audio->IsMusicFadingOut());
        EXPECT_GE(engine.Count("streamclose"), 1);
        audio->StopMusic(1);
        if (end == End::kDeviceGoes) Open();
    }
}

TEST_F(AudioMusic, UserPlaylistsComeFromTheSaveFolderOnly) {
    dir.write("SAVE/playlist.ini",
              "[playlists]\r\nnumber = 3\r\n[playlist0]\r\nname = mine\r\n[playlist1]\r\nname = ..\\escape\r\n"
              "[playlist2]\r\nname = none\r\n");
    dir.write("SAVE/mine/a.asf", "x");
    dir.write("SAVE/mine/b.asf", "x");
    dir.write("SAVE/mine/notes.txt", "x");
    dir.write("escape/c.asf", "x");
    audio->DeInit();
    audio->Init();
    EXPECT_EQ(3, audio->GetPlaylistCount());
    char before[512], after[512];
    ASSERT_TRUE(getcwd(before, sizeof before));
    audio->SelectPlaylist(1);
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_STREQ(before, after) << "the current folder stays";
    ASSERT_EQ(2, audio->GetTuneCount());
    EXPECT_EQ(2, gAudio.music.vocal);
    EXPECT_EQ(0, gAudio.music.instrumental);
    for (int t = 0; t < 2; ++t) {
        const std::string path = audio->GetTunePath(t);
        EXPECT_EQ(0u, path.find(dir.path() + "/SAVE/")) << path;
        EXPECT_NE(std::string::npos, path.find(".asf")) << path;
    }
    for (int n : {2, 3}) {
        testsupport::WarningCapture warnings;
        audio->SelectPlaylist(n);
        EXPECT_EQ(2, audio->GetTuneCount()) << "the table stays as it was " << n;
        EXPECT_EQ(0u, std::string(audio->GetTunePath(0)).find(dir.path() + "/SAVE/"));
    }
}

TEST_F(AudioMusic, CdAudioCommandsFailAndSaySoOnce) {
    testsupport::WarningCapture warnings;
    EXPECT_FALSE(audio->SelectCDMusic());
    gAudio.music.mode = audio::kMusicCD;
    audio->PlayCDTrack(1);
    audio->NextCDTrack();
    audio->StopCD();
    gAudio.music.mode = audio::kMusicFrontEnd;
    ASSERT_EQ(1u, warnings.size());
    EXPECT_TRUE(warnings.contains({"CD"}));
    EXPECT_FALSE(audio->IsMusicPlaying());
}

// ---- volume groups and the car sounds

TEST_F(AudioMusic, VolumeGroupsRampToTheirTargetAndBack) {
    const int32_t base = audio->GetVolumeBase(kGroupTrack);
    ASSERT_EQ(127, base);
    audio->SetVolumeGroup(kGroupTrack, 27, 10);
    audio->SetVolumeGroup(kGroupTrack, -2, 4);
    std::vector<int32_t> seen;
    for (int t = 1; t <= 30; ++t) {
        SimTick = t;
        audio->UpdateVolumeGroups();
        seen.push_back(audio->GetVolumeSetting(kGroupTrack));
        EXPECT_EQ(seen.back(), audio->GetChannel(8)->baseVolume) << "the channels follow";
    }
    EXPECT_EQ(117, seen[0]);
    EXPECT_EQ(27, seen[9]) << "down over 10 ticks";
    EXPECT_EQ(27, seen[13]) << "held for the restore delay";
    EXPECT_EQ(127, seen[29]) << "back over 15 ticks";
    EXPECT_LT(seen[20], 127);
    // Reset: every group at its base at once.
    audio->SetVolumeGroup(kGroupMusic, 0, 0);
    EXPECT_EQ(0, audio->GetVolumeSetting(kGroupMusic));
    audio->ResetVolumeGroups();
    EXPECT_EQ(70, audio->GetVolumeSetting(kGroupMusic));
}

TEST_F(AudioMusic, EachCarHasItsOwnThrottleAndEachPlayerItsOwnGearDip) {
    QVVehicle* a = AddCar(3, "a", "enginetype = 0\r\n");
    QVVehicle* b = AddCar(5, "b", "enginetype = 0\r\n");
    a->mControls.throttleAnalog = b->mControls.throttleAnalog = true;
    a->mControls.throttle = 200;
    b->mControls.throttle = 0;
    audio->UpdateEngine(a, 0, 65536, 0, 0, 0);
    audio->UpdateEngine(b, 0, 65536, 0, 0, 1);
    EXPECT_EQ(100, audio->GetThrottleLevel(3)) << "half way up";
    EXPECT_EQ(0, audio->GetThrottleLevel(5));
    a->mControls.throttle = 0;
    audio->UpdateEngine(a, 0, 65536, 0, 0, 0);
    EXPECT_EQ(100 - 100 / 8, audio->GetThrottleLevel(3)) << "an eighth down";
    // A digital pedal climbs by 16 a step.
    b->mControls.throttleAnalog = false;
    b->mControls.throttle = 1;
    for (int n = 0; n < 2; ++n) audio->UpdateEngine(b, 0, 65536, 0, 0, 1);
    EXPECT_GT(audio->GetThrottleLevel(5), 0);

    // Player 1's up-shift dips player 1's engine group only.
    audio->ResetVolumeGroups();
    b->mEvents |= 0x1000;
    SimTick = 100;
    audio->UpdateEngine(b, 0, 65536, 0, 0, 1);
    EXPECT_EQ(0, b->mEvents & 0x1000) << "taken";
    for (int t = 1; t <= 5; ++t) {
        SimTick = 100 + t;
        audio->UpdateVolumeGroups();
    }
    EXPECT_EQ(20, audio->GetVolumeSetting(kGroupPlayer2)) << "40% of 50";
    EXPECT_EQ(50, audio->GetVolumeSetting(kGroupPlayer));
    for (int t = 6; t <= 30; ++t) {
        SimTick = 100 + t;
        audio->UpdateVolumeGroups();
    }
    EXPECT_EQ(50, audio->GetVolumeSetting(kGroupPlayer2)) << "back after the delay";
}

}  // namespace
