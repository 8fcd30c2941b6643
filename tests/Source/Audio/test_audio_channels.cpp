// The channel table: starting, updating and keeping voices alive, the skid
// variations, the volume categories, pause, resume and the focus mute.
#include "tests/Source/Audio/AudioTestEnv.h"

namespace {

// Opens the sound device, then marks two bank slots as loaded without reading files: slot 2 stands
// for engine bank 4 and slot 3 for engine bank 5. Other slots stay empty, which the missing-bank
// check on channel 20 relies on.
class AudioChannels : public AudioEnv {
protected:
    void SetUp() override {
        AudioEnv::SetUp();
        Open();
        PretendBankLoaded(2, 4);
        PretendBankLoaded(3, 5);
    }
};

// Volume, the category's slider and scale are multiplied, then shifted right by 14, which drops
// the fraction. With both factors at 127, 100 becomes 1612900 >> 14 = 98, so even full settings
// lose a little. With the engine slider at 64, 127 becomes 1032256 >> 14 = 63.
TEST_F(AudioChannels, ScaleVolumeMultipliesBySliderAndScale) {
    rules->SetSetting(kSettingRaceMusicVolume, 127);
    rules->SetSetting(kSettingEngineVolume, 64);
    const struct {
        int32_t volume, category, scale, want;
    } cases[] = {
        {100, 5, 127, 100 * 127 * 127 >> 14},  // 98: race music
        {127, 1, 127, 127 * 64 * 127 >> 14},   // engine slider at 64
        {127, 9, 127, 0},                      // unknown category
        {127, 0, 127, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.want, Audio::ScaleVolume(c.volume, c.category, c.scale)) << c.category;
    EXPECT_EQ(98, Audio::ScaleVolume(100, 5, 127));
}

// A loop lives only as long as it is asked for between one Update and the next. The first of the
// three requests starts the voice and the other two only set its volume, hence one play and two
// volume calls.
TEST_F(AudioChannels, ALoopRequestedEveryUpdateKeepsOneVoiceAndStopsWhenNotRequested) {
    // The helicopter near the listener asks for its loop on channel 10 in each update.
    const VECTOR3 at{10, 0, 0}, still{0, 0, 0};
    for (int update = 0; update < 3; ++update) {
        audio->UpdateHelicopterSound(&at, &still);
        audio->Update();
    }
    EXPECT_EQ(1, engine.Count("play ")) << "one voice for the same patch";
    const int32_t handle = audio->GetChannel(10)->handle;
    ASSERT_GT(handle, 0);
    EXPECT_EQ(2, engine.Count("volume " + std::to_string(handle))) << "the later requests update it";
    // Not requested in an update: the loop stops at that update's end.
    audio->Update();
    EXPECT_EQ(-1, audio->GetChannel(10)->handle);
    EXPECT_EQ(1, engine.Count("fade " + std::to_string(handle) + " 5 -1"));
    // A different patch stops the old voice at once.
    audio->PlaySample(10, 3, 64, 100, 0, 0);
    const int32_t first = audio->GetChannel(10)->handle;
    audio->PlaySample(10, 4, 64, 100, 0, 0);
    EXPECT_TRUE(engine.voices[first].stopped);
    EXPECT_EQ(1, engine.Count("stop " + std::to_string(first)));
    EXPECT_EQ(4, audio->GetChannel(10)->patch);
}

// Unlike a loop channel, channel 113 starts a second voice even when the patch is the same. The
// bend of 90 is replaced by 64 there, while channel 118 passes it through.
TEST_F(AudioChannels, FireAndForgetChannelsStartANewVoiceEachTime) {
    audio->PlaySample(113, 7, 90, 127, 0, 0);
    audio->PlaySample(113, 7, 90, 127, 0, 0);
    EXPECT_EQ(2, engine.Count("play 5 7"));
    EXPECT_EQ(64, engine.Last()->bend) << "only channels 118 and 119 bend";
    audio->PlaySample(118, 7, 90, 127, 0, 0);
    EXPECT_EQ(90, engine.Last()->bend);
    // Two updates without a request would have faded a loop channel at the first one.
    audio->Update();
    audio->Update();
    EXPECT_EQ(0, engine.Count("fade ")) << "the keep-alive pass leaves them alone";
}

TEST_F(AudioChannels, Patch22OnTheSkidChannelsRunsThroughItsVariations) {
    // The cursor is global state, so it is set to a known start; otherwise the sequence would
    // depend on what played before.
    audio::gAudio.variationCursor = 0;
    std::vector<int32_t> played;
    audio->PlaySample(5, 22, 64, 100, 0, 0);
    for (int n = 0; n < 17; ++n) {
        // The old voice must have ended before the next request, or the same patch would just keep
        // its voice and no new variation would be picked.
        engine.FinishAll();
        audio->PlaySample(5, 22, 64, 100, 0, 0);
        played.push_back(engine.Last()->patch);
        // The channel remembers the requested patch 22, not the variation sent to the engine, so a
        // repeated request still matches it.
        EXPECT_EQ(22, audio->GetChannel(5)->patch);
    }
    const std::vector<int32_t> want = {22, 23, 24, 25, 26, 23, 25, 22, 24, 26, 25, 24, 23, 22, 24, 26, 22};
    EXPECT_EQ(want, played);
}

TEST_F(AudioChannels, VolumeMuteMonoAndThePlayerChannels) {
    // Channel 10 plays at its fixed 127, scaled by the effects slider.
    rules->SetSetting(kSettingEffectsVolume, 64);
    audio->PlaySample(10, 1, 64, 100, 0x4000, 0);
    // 127 * 64 * 100 >> 14 gives 49.
    EXPECT_EQ(127 * 64 * 100 >> 14, engine.Last()->volume);
    EXPECT_EQ(0x4000, engine.Last()->azimuth);
    // The last argument asks for full volume: the 10 is replaced by 127, so the result is 63 and
    // still follows the effects slider.
    audio->PlaySample(114, 1, 64, 10, 0, 1);
    EXPECT_EQ(127 * 64 * 127 >> 14, engine.Last()->volume) << "full volume ignores the volume given";
    audio->SetEffectsMuted(true);
    audio->PlaySample(114, 1, 64, 100, 0, 0);
    EXPECT_EQ(0, engine.Last()->volume);
    audio->SetEffectsMuted(false);
    rules->SetSetting(kSettingMusicType, 2);
    audio->PlaySample(113, 1, 64, 100, 0x4000, 0);
    EXPECT_EQ(0, engine.Last()->azimuth) << "mono: straight ahead";
    // Stereo is put back so the mono setting does not reach the checks below.
    rules->SetSetting(kSettingMusicType, 1);
    // Player 1's copy of a channel has its own voice; a missing bank plays nothing.
    audio->PlaySample(0x10A, 1, 64, 100, 0, 0);
    EXPECT_NE(audio->GetChannel(0x10A)->handle, audio->GetChannel(10)->handle);
    audio->PlaySample(20, 1, 64, 100, 0, 0);
    // A request that finds no bank leaves 0 in the handle, unlike the -1 of a channel that was
    // stopped or never used.
    EXPECT_EQ(0, audio->GetChannel(20)->handle) << "bank 1 is not loaded";
    EXPECT_EQ(nullptr, audio->GetChannel(124));
    // 0x27C is 0x200 plus 124, and is refused just as plain 124 is.
    EXPECT_EQ(nullptr, audio->GetChannel(0x27C));
    EXPECT_EQ(120, audio->GetChannel(78)->baseVolume) << "police sirens";
    EXPECT_EQ(0, audio->GetChannel(0x100 | 122)->baseVolume) << "the gear channel is silent";
}

// The paused flag outranks both other ways of raising the master volume: neither a focus check nor
// ResumeAll brings it back until SetPaused(false) has been called, and then ResumeAll must follow.
TEST_F(AudioChannels, PauseResumeAndTheFocusMute) {
    audio->PlaySample(10, 1, 64, 100, 0, 0);
    const int32_t handle = audio->GetChannel(10)->handle;
    audio->PauseAll();
    EXPECT_TRUE(audio->IsPaused());
    EXPECT_EQ(0, engine.master);
    EXPECT_TRUE(engine.voices[handle].stopped);
    audio->SyncWithWindowFocus();
    EXPECT_EQ(0, engine.master) << "paused stays silent";
    audio->ResumeAll();
    EXPECT_EQ(0, engine.master) << "still paused";
    audio->SetPaused(false);
    audio->ResumeAll();
    EXPECT_EQ(120, engine.master);

    // Static variables let the two lambdas read them without a capture, which a lambda needs to
    // convert to a plain function pointer.
    static bool minimised = false, active = true;
    audio::gAudio.windowMinimised = [] { return minimised; };
    audio::gAudio.windowActive = [] { return active; };
    const struct {
        bool minimised, active;
        int32_t master;
    } cases[] = {{false, true, 120}, {true, true, 0}, {false, false, 0}, {false, true, 120}};
    for (const auto& c : cases) {
        minimised = c.minimised;
        active = c.active;
        audio->SyncWithWindowFocus();
        EXPECT_EQ(c.master, engine.master) << c.minimised << c.active;
    }
    // The hooks sit in a global and would otherwise stay in place for later tests.
    audio::gAudio.windowMinimised = nullptr;
    audio::gAudio.windowActive = nullptr;
}

// One voice is started for each player, so the two fades show that the reset covers both sets of
// channels.
TEST_F(AudioChannels, LevelResetSilencesEveryChannelAndStepsTheMasterUp) {
    audio->PlaySample(10, 1, 64, 100, 0, 0);
    audio->PlaySample(0x103, 1, 64, 100, 0, 0);
    engine.Clear();
    audio->LevelReset();
    EXPECT_EQ(2, engine.Count("fade "));
    EXPECT_EQ(-1, audio->GetChannel(10)->handle);
    EXPECT_EQ(-1, audio->GetChannel(0x103)->patch);
    // At least three steps mean there is a value between 0 and 120, so the volume does not jump.
    // The assertion also guards front() and back(), which are undefined on an empty vector.
    ASSERT_GE(engine.masterSteps.size(), 3u);
    EXPECT_EQ(0, engine.masterSteps.front());
    EXPECT_EQ(120, engine.masterSteps.back());
    EXPECT_EQ(64, audio->GetChannel(4)->scrapeBend);
}

}  // namespace

// Without a sound device (or with "nosnd") no engine call is made and every
// operation does nothing.
class AudioClosed : public AudioEnv {};

TEST_F(AudioClosed, NoSoundMakesNoEngineCalls) {
    // Set before Init, which decides there whether the device is opened.
    gOptions.flags[OPT_nosnd] = 1;
    audio->Init();
    EXPECT_FALSE(audio->IsSoundOpen());
    // Whatever Init recorded is dropped, so the final check covers only the operations that
    // follow.
    engine.Clear();
    audio->FrontEndInit();
    audio->PlayMusic(-1);
    audio->PlaySample(10, 1, 64, 100, 0, 0);
    audio->PlayFrontEndSound(1, 127);
    audio->LevelReset();
    audio->PauseAll();
    audio->ResumeAll();
    audio->Update();
    audio->SyncWithWindowFocus();
    audio->FrontEndDeInit();
    EXPECT_EQ(std::vector<std::string>{}, engine.calls);
    EXPECT_TRUE(engine.masterSteps.empty());
    // The handle is still -1, not the 0 left by a missing bank: the request never got as far as
    // the channel.
    EXPECT_EQ(-1, audio->GetChannel(10)->handle);
}

// Here the option is not what keeps sound closed: the engine itself refuses to open, and Init has
// to cope with that.
TEST_F(AudioClosed, ADeviceThatCannotOpenLeavesSoundClosed) {
    engine.failOpen = true;
    audio->Init();
    EXPECT_FALSE(audio->IsSoundOpen());
}
