// The audio subsystems' shared state: one instance for the channels, banks,
// volumes, music and car sounds. Only the audio code includes this; the rest
// of the game goes through Audio.h.
#pragma once
#include <cstdint>

#include "Source/Audio/Audio.h"
#include "Source/Audio/SoundEngine.h"
#include "nixa/random.h"

class GameRules;

namespace audio {

constexpr int kMusicTunes = 50;
constexpr int kTextLength = 260;
constexpr int kEffectUnitSoftware = 16;
constexpr int kEffectUnitHardware = 128;
constexpr int kReverbZones = 8;
constexpr int kReverbFiles = 7;
constexpr int32_t kMasterNormal = 120;

// Music modes and sources.
enum : int32_t { kMusicFrontEnd = -1, kMusicRace = -2, kMusicCD = -3, kSourceFiles = -4, kSourceCD = -3 };

struct Tune {
    char path[kTextLength];
    int32_t played;
    char name[kTextLength];
    char artist[kTextLength];
    char album[kTextLength];
};

struct MusicState {
    int32_t stream = -1;
    int32_t mode = kMusicFrontEnd;
    int32_t source = 0;
    bool playing = false;
    bool ducked = false;
    bool taskAdded = false;
    int32_t selectedPlaylist = 0;
    int32_t playlistCount = 0;
    // The list in the table: 0 the game's own tunes, n the user's playlist n.
    int32_t listInTable = 0;
    Tune tunes[kMusicTunes];
    int32_t total = 0, vocal = 8, instrumental = 15, firstInstrumental = 8;
    int32_t current = -1;
    char currentPath[kTextLength] = {};
    char nowName[kTextLength] = {};
    char nowArtist[kTextLength] = {};
    char nowAlbum[kTextLength] = {};
    bool nowChanged = false;
};

struct CdState {
    bool opened = false;
    int32_t trackCount = 0;
    int32_t track = 1;
    bool doorOpen = false;
    int32_t lastPoll = 0;
    bool reported = false;  // "no CD drive" said
};

struct VolumeSetting {
    int32_t value;
    int32_t base;
};

struct VolumeGroup {
    float base, current, target, rate;
    int32_t lastTick;
    int32_t restoreTick;
    uint8_t muted;
};

struct Reverb {
    int32_t zone = -1;
    int32_t level[2] = {0, 0};    // [0] hardware unit, [1] software unit
    int32_t target[2] = {64, 127};
    bool active[2] = {false, false};
    bool started = false;         // current levels taken from the targets
    void* files[kReverbFiles] = {};
    int32_t fileSizes[kReverbFiles] = {};
};

struct CarSounds {
    int32_t throttle[24] = {};
    int32_t lastRaw = 0;
    int32_t lapRecord = 0;
    bool enginesLoaded = false;
};

struct Module {
    Audio* owner = nullptr;  // the subsystem that opened the device
    bool soundEnabled = false;
    bool soundOpen = false;
    bool paused = false;
    bool effectsMuted = false;
    bool musicMuted = false;
    bool reverbInUse = false;
    bool hardwareEffects = false;
    SNDCONFIG config{};
    AudioChannel channels[kAudioLocalPlayers][kAudioChannels];
    uint8_t keep[kAudioLocalPlayers][kAudioManagedChannels];
    int32_t variationCursor = 0;
    AudioBank banks[kAudioBanks];
    VolumeSetting volumes[kVolumeGroups];
    VolumeGroup groups[kVolumeGroups];
    int32_t restoreDelay = 0;
    MusicState music;
    CdState cd;
    Reverb reverb;
    CarSounds car;
    RAND6 random{};
    bool randomSeeded = false;
    // Window state for the focus mute (tests replace it).
    bool (*windowMinimised)() = nullptr;
    bool (*windowActive)() = nullptr;
};

extern Module gAudio;

// The audio's own generator (the game's generator belongs to the simulation).
uint32_t Random();

// GameRules setting n, 0 without GameRules.
int32_t Setting(int n);
bool ReplayPlayback();
int32_t LocalPlayers();

// The channel record of a channel word, null outside the table.
AudioChannel* ChannelOf(int32_t word);

// Where a channel plays from: its bank, its base volume (a fixed value, or
// the volume setting of a group) and its volume category.
struct ChannelLayout {
    int32_t bank;
    int32_t volume;  // fixed base volume when group is -1
    int32_t group;
    int32_t category;
};
ChannelLayout LayoutOf(int player, int channel);
void ApplyChannelVolumesNow();
// The keep-alive pass of a sound update: marks every requested channel, and
// at the end stops what was not requested again.
void BeginSoundUpdate();
void EndSoundUpdate(Audio& audio);
void LoadMusicSettings();
// A file read whole into a block of the memory class (null when missing,
// empty or unreadable). With `instead`, a file that is not there whole is
// said once (PRINT_datafault) with what the game does without it.
void* LoadWholeFile(const char* name, int32_t* size, int32_t memoryFlags, const char* instead = nullptr);

// The module's own steps, shared between its files (not for other callers).
void ResetChannelTable();
void LoadSettings();
void InitVolumeDefaults();
void ResetMusicState();
void FreeAllBanks();
void UnloadEverything();
void LoadReverbFiles();
void FreeReverbFiles();
void SilenceEngines();
void LoadAudioCarTables();
void CloseMusicForLevel();
void WaitForStreamSilence(int32_t stream, int32_t milliseconds);
bool CdCommand(const char* command, char* answer, int answerSize);

}  // namespace audio
