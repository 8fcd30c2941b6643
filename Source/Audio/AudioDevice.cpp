// The Audio subsystem's sound device and its life cycle: the engine opened at
// start-up on a static workspace (unless "nosnd" is given, or there is no
// device), the front end's bank and music, the level's banks, music and car
// sounds, and the focus mute.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/Audio/AudioModule.h"
#include "Source/Audio/AudioAnalyser.h"
#include "Source/Audio/AudioWorld.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "Source/Core/SystemManager.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/World/Level/LevelManager.h"
#include "gui/GToolkit.h"
#include "nixa/system.h"
#include "nixa/timer.h"
#include "nixa/window.h"
#include "platform/window.h"

namespace audio {

Module gAudio;

namespace {

constexpr int32_t kWorkspaceSize = 409600;
alignas(16) uint8_t gWorkspace[kWorkspaceSize];

// The mixing format: a voice for every channel that can sound at once (the
// engine layers of a car alone take up to 28) and a bank slot for every
// bank the game keeps loaded (the bank table's and the engine sets').
constexpr uint8_t kSoftVoices = 96;
constexpr uint16_t kBankSlots = 96;
constexpr uint16_t kMixRate = 22050;

bool windowMinimised() {
    const HWND w = getmainwindow();
    return w != 0 && IsIconic(w);
}

bool windowActive() {
    const HWND w = getmainwindow();
    // Without a window (no graphics) nothing takes the focus away.
    return w == 0 || GetActiveWindow() == w;
}

uint32_t focusTask(int32_t, int32_t) {
    if (gAudio.owner) gAudio.owner->SyncWithWindowFocus();
    return 0;
}

// The surround test: a capable device with a surround output.
bool deviceHasSurround(const SNDCONFIG& c) {
    if (c.maxhardvoices < 16) return false;
    for (int i = 0; i < c.deviceclasscount && i < 6; ++i)
        if (c.deviceclasses[i] & SNDCLASS_HARDWARE) return true;
    return false;
}

}  // namespace

uint32_t Random() {
    if (!gAudio.randomSeeded) {
        RAND6_seed(&gAudio.random, 0x41554449u);
        gAudio.randomSeeded = true;
    }
    return RAND6_next(&gAudio.random);
}

int32_t Setting(int n) { return GetGameSetting(n); }

bool ReplayPlayback() {
    const GameRules* rules = GetGameRules();
    return rules && rules->mReplayPlayback != 0;
}

int32_t LocalPlayers() { return Setting(kSettingHumanPlayers) == 2 ? 2 : 1; }

}  // namespace audio

using namespace audio;

Audio::~Audio() {
    if (gAudio.owner == this) gAudio.owner = nullptr;
}

bool Audio::IsSoundOpen() const { return gAudio.soundOpen; }
bool Audio::IsPaused() const { return gAudio.paused; }
void Audio::SetPaused(bool paused) { gAudio.paused = paused; }
void Audio::SetEffectsMuted(bool muted) { gAudio.effectsMuted = muted; }
void Audio::ToggleMusicMute() { gAudio.musicMuted = !gAudio.musicMuted; }

bool Audio::HasSurroundOutput() const {
    SNDCONFIG c;
    return Snd().GetConfig(&c) >= 0 && deviceHasSurround(c);
}

void Audio::Init() {
    gAudio.owner = this;
    gAudio.soundEnabled = true;
    gAudio.soundOpen = true;
    gAudio.paused = false;
    gAudio.effectsMuted = false;
    gAudio.musicMuted = false;
    gAudio.reverbInUse = false;
    gAudio.hardwareEffects = false;
    if (!gAudio.windowMinimised) gAudio.windowMinimised = windowMinimised;
    if (!gAudio.windowActive) gAudio.windowActive = windowActive;
    ResetChannelTable();
    for (AudioBank& b : gAudio.banks) b = AudioBank{-1, 0, nullptr, -1, 0};
    ResetMusicState();
    gAudio.cd = CdState{};
    gAudio.car = CarSounds{};
    gAudio.reverb = Reverb{};
    ResetWorldState();
    ResetWorldTables();
    ResetSpectrum();
    mCurrentMusicItem = 0;
    mLastMusicVolume = 0;
    LoadSettings();

    if (GameRules* rules = GetGameRules(); rules && rules->GetSetting(kSettingMusicType) == 3) {
        SNDCONFIG c;
        if (Snd().GetConfig(&c) < 0 || !deviceHasSurround(c)) rules->SetSetting(kSettingMusicType, 1);
    }
    openDevice();
    mMusicStreamMemory = nullptr;
    SYNCTASK_add(focusTask, 0, 3);
}

void Audio::openDevice() {
    SoundEngine& e = Snd();
    SNDCONFIG c;
    if (!gAudio.soundEnabled || OptionSet(OPT_nosnd) || e.GetConfig(&c) < 0) {
        gAudio.soundEnabled = false;
        gAudio.soundOpen = false;
        return;
    }
    const int32_t mode = Setting(kSettingMusicType);
    c.outchannels = c.maxchannels;
    c.speakerbuffers = c.maxchannels > 2 ? 1 : 0;
    c.eaxwanted = c.eaxavailable;
    if (c.maxhardvoices < 16 || mode < 3) {
        c.speakerbuffers = 0;
        c.eaxwanted = 0;
        c.outchannels = mode == 2 ? 1 : 2;
    }
    c.rate = kMixRate;
    c.softvoices = kSoftVoices;
    c.bankslots = kBankSlots;
    c.streamslots = 8;
    c.mixperiod = 10;
    c.resamplequality = c.speakerbuffers ? 25 : 50;
    e.SetConfig(&c);
    SNDCONFIG applied;
    gAudio.hardwareEffects = e.GetConfig(&applied) >= 0 && applied.eaxwanted != 0;
    gAudio.config = applied;
    e.StartService();
    if (e.Open(gWorkspace, kWorkspaceSize) < 0) {
        gAudio.soundEnabled = false;
        gAudio.soundOpen = false;
        return;
    }
    gAudio.soundOpen = true;
}

void Audio::DeInit() {
    if (gAudio.music.mode == kMusicCD) {
        char answer[32];
        if (CdCommand("status cdaudio current track", answer, sizeof answer))
            gAudio.cd.track = int32_t(strtol(answer, nullptr, 10));
        CdCommand("stop cdaudio", nullptr, 0);
        GUI_RemoveTask(MusicTask);
        gAudio.music.taskAdded = false;
    } else if (mMusicStreamMemory && !OptionSet(OPT_nomusic)) {
        CloseMusicStream();
    }
    ServiceFadingMusic(true);
    if (gAudio.soundOpen) {
        FreeAllBanks();
        Snd().Close();
    }
    gAudio.soundOpen = false;
    gAudio.soundEnabled = false;
    SYNCTASK_remove(focusTask);
}

void Audio::SyncWithWindowFocus() {
    if (!gAudio.soundOpen) return;
    const bool minimised = gAudio.windowMinimised && gAudio.windowMinimised();
    const bool active = !gAudio.windowActive || gAudio.windowActive();
    Snd().SetMasterVolume((minimised || !active || gAudio.paused) ? 0 : kMasterNormal);
}

void Audio::FrontEndInit() {
    gAudio.paused = false;
    char path[300];
    snprintf(path, sizeof path, "%sfesfx", GetPath(5));
    LoadBank(path, kBankFrontEnd, CLASS_AUDIO | 0x500);
}

namespace {
// Past its time left, a leave sound that has not ended is given up.
constexpr int32_t kLeaveSoundGraceMs = 1000;
// Looked at this often while it plays (in milliseconds, whatever the
// timer's rate).
constexpr int32_t kLeaveSoundLookMs = 10;

// Waits until a one-shot voice has played to its end (its last samples
// mixed), bounded by its time left and a grace.
void WaitForVoiceEnd(int32_t handle) {
    if (handle < 0) return;
    int32_t hundredths;
    {
        SndLock lock;
        hundredths = Snd().TimeLeft(handle);
    }
    // Gone already, looping, or not telling: nothing to wait for.
    if (hundredths < 0 || hundredths == 0x7FFFFFFF) return;
    const int32_t looks = (hundredths * 10 + kLeaveSoundGraceMs) / kLeaveSoundLookMs + 1;
    for (int32_t look = 0; look <= looks; ++look) {
        {
            SndLock lock;
            if (Snd().IsFinished(handle) != 0) return;
        }
        THREAD_sleep(uint32_t(kLeaveSoundLookMs));
    }
}
}  // namespace

void Audio::FrontEndDeInit() {
    if (!gAudio.soundOpen) return;
    const int32_t leave = PlayFrontEndSound(10 + int32_t(Random() % 3u), 127);
    if (gAudio.music.mode != kMusicCD) {
        if (gAudio.music.playing) {
            if (OptionSet(OPT_nofrustration) || WINDOW_quitrequested()) {
                // A game asked to quit (the close box, a signal) does not
                // wait for the music to fade.
                {
                    SndLock lock;
                    Snd().StreamFade(gAudio.music.stream, 1, 0);
                }
                WaitForStreamSilence(gAudio.music.stream, 1);
            } else {
                // The fade goes on while the race loads; the stream is
                // closed once it is silent.
                FadeOutMusicStream(3000);
            }
        }
        GUI_RemoveTask(MusicTask);
        gAudio.music.taskAdded = false;
        CloseMusicStream();
        gAudio.music.playing = false;
    }
    // Unloading the banks stops the leave sound where it is: a moment after
    // it starts, whatever the mixer had taken of it by then would be heard,
    // a click or nothing. It plays out first, unless the game is quitting.
    if (!WINDOW_quitrequested()) WaitForVoiceEnd(leave);
    FreeFrontEndBank();
}

void Audio::LevelInit() {
    gAudio.effectsMuted = false;
    gAudio.musicMuted = false;
    ResetChannelTable();
    ResetWorldState();
    LoadTrackAudioSettings();
    LoadReverbFiles();
    LoadCarBanks();
    if (!gAudio.soundOpen || gAudio.music.mode != kMusicFrontEnd) return;
    if (!OptionSet(OPT_nomusic)) {
        OpenMusicStream();
        gAudio.music.mode = kMusicRace;
        StartTune();
    } else {
        gAudio.music.mode = kMusicRace;
    }
    if (!gAudio.music.taskAdded) GUI_AddTask(MusicTask);
    gAudio.music.taskAdded = true;
}

void Audio::LevelDeInit() {
    UnloadEverything();
    if (gAudio.music.mode != kMusicCD) CloseMusicForLevel();
}

void Audio::LevelReset() {
    if (!gAudio.soundOpen) return;
    SoundEngine& e = Snd();
    gAudio.paused = false;
    e.SetMasterVolume(0);
    for (int p = 0; p < kAudioLocalPlayers; ++p)
        for (int ch = 0; ch < kAudioChannels; ++ch) StopChannel(p << 8 | ch);
    for (int v = 0; v < 120; ++v) e.SetMasterVolume(v);
    if (gAudio.reverbInUse) {
        e.SetEffect(0, 0, 0, -1, -1);
        e.SetEffectEnable(0, 0);
    }
    if (!gAudio.musicMuted) UpdateMusicVolume();
    ResetChannelTable();
    gAudio.reverb.zone = -1;
    if (CarManager* cars = GetCarManager())
        for (int k = 0; k < CarManager::kCarSlots; ++k)
            if (QVVehicle* car = cars->GetCarInSlot(k)) car->ClearAudioEvents();
    gAudio.reverbInUse = false;
    gAudio.paused = false;
    e.SetMasterVolume(kMasterNormal);
    gAudio.car.lapRecord = 0;
    SilenceEngines();
    ResetWorldState();
}

void AudioLoader::LevelInit() {
    if (!gAudio.soundOpen) return;
    for (int b = 0; b < 16; ++b) gAudio.banks[b].engineBank = -1;
    Audio* audio = GetSubsystem<Audio>(SLOT_AUDIO);
    if (!audio) audio = gAudio.owner;
    if (!audio) return;
    char path[300];
    snprintf(path, sizeof path, "%sGen", GetPath(5));
    audio->LoadBank(path, kBankGeneral, CLASS_AUDIO | 0x400);
    snprintf(path, sizeof path, "%s", GetTrackFilePath("track"));
    audio->LoadBank(path, kBankTrack, CLASS_AUDIO | 0x400);
    snprintf(path, sizeof path, "%ssiren", GetPath(5));
    audio->LoadBank(path, kBankSiren, CLASS_AUDIO | 0x400);
}
