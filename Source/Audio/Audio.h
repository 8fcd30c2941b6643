// The game's sound: the Audio subsystem (the sound device, the channel table
// through which every game sound plays, the volume settings and groups, the
// music, the sound banks, the car sounds, the sound update and the world's
// sounds) and the AudioLoader subsystem (the level's common banks). Speech
// is its own subsystem (Speech.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include "Source/Core/GameSound.h"
#include "Source/Core/Subsystem.h"
#include "nixa/math.h"
#include "Source/Audio/Speech.h"

class QVVehicle;
namespace AI {
class Pursuit;
}

// A channel word: low byte the channel 0..123, high byte the local player.
constexpr int kAudioChannels = 124;
// Channels 0..111 hold one voice each and are kept alive by the sound
// update; 112..123 are fire and forget.
constexpr int kAudioManagedChannels = 112;
constexpr int kAudioLocalPlayers = 2;
constexpr int kAudioBanks = 49;
// Car slots that have banks and channels of their own (opponent engines,
// horns). The bank table and the channel layout hold 16; the cars of a
// larger grid in slots 16 and up play no engine layers or horn of their own.
constexpr int kAudioCarSlotsWithSounds = 16;
// The front end's bank and the common level banks.
enum : int32_t {
    kBankGenericCar = 1, kBankGeneral = 2, kBankTrack = 3, kBankSiren = 5, kBankFirstHorn = 13,
    kBankPlayerHorn = 29, kBankPlayer2Horn = 30, kBankFirstOpponent = 32, kBankFrontEnd = 48,
};

// The twelve volume groups (and the volume settings each ramps).
enum AudioVolumeGroup : int {
    kGroupPlayer = 0, kGroupPlayer2, kGroupOpponent, kGroupPlayerSkid, kGroupBoomCol, kGroupBoomLoop, kGroupCarCol,
    kGroupTrack, kGroupTraffic, kGroupSpeech, kGroupMusic, kGroupBoomOneShot, kVolumeGroups
};

struct AudioChannel {
    int32_t handle;      // the voice on the channel, -1 none, 0 when its bank was missing
    int32_t patch;       // last started, -1 none
    uint8_t bank;        // bank table number
    int32_t baseVolume;  // 0..127, from the volume settings
    int32_t category;    // volume category (1 engine, 2/6/7/8 effects, 3 voice, 4/5 music)
    int32_t scrapeBend;  // the bend a scrape started with (64 at reset)
};

struct AudioBank {
    int32_t engineBank;  // the sound engine's slot, -1 empty or failed
    int32_t spare;
    void* memory;        // owned; null when the entry shares another's bank
    int32_t engineType;  // banks 32..47: the engine type loaded there, -1 after a fallback
    int32_t size;        // bytes of the loaded file
};

// A managed world sound: position, velocity (0 when static), the looping
// emitter's identifier, request flags (0x001/0x002/0x004/0x008 one-shot
// channels, 0x010 the general bank's loop channels, 0x100 looping, 0x200
// one-shot at once, 0x400 no direction, 0x800 full volume, 0x1000 distance
// from the player's car), patch, audible distance, volumes at 0 and at the
// audible distance.
struct SoundRequest {
    VECTOR3 position, velocity;
    int32_t emitter, flags, patch, audibleDistance, maxVolume, minVolume;
};

class Audio : public Subsystem, public GameSound {
public:
    ~Audio() override;
    void Init() override;
    void DeInit() override;
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;
    void FrontEndInit() override;
    void FrontEndDeInit() override;

    // ---- Channels, volume categories, pause and focus.
    // volume x setting(category) x scale >> 14; 0 for an unknown category.
    static int32_t ScaleVolume(int32_t volume, int32_t category, int32_t scale);
    // Starts or updates the sound of a channel: bend 0..127 (64 none), volume
    // 0..127 before scaling, azimuth 0 ahead (0x4000 a quarter turn), full
    // volume non-zero plays at scale 127. Playing does not keep a managed
    // channel alive: a loop the sound update still wants is marked with
    // KeepChannel, and a one-shot is left to finish.
    void PlaySample(int32_t channel, int32_t patch, int32_t bend, int32_t volume, int32_t azimuth,
                    int32_t fullVolume) override;
    // Fades the channel's voice out over 5 engine ticks and frees the channel.
    void StopChannel(int32_t channel);
    // A looping channel still wanted in this sound update (channels 0..111):
    // the end of the update stops every marked channel not marked again.
    void KeepChannel(int32_t channel);
    // Fire and forget; the voice's handle (negative when nothing plays).
    int32_t PlayFrontEndSound(int32_t patch, int32_t volume);
    void StopAllSounds();
    void PauseAll() override;
    void ResumeAll();
    void ResetAllSounds() { LevelReset(); }
    // Master volume 0 while the window is minimised, not active, or audio is
    // paused; else 120. A periodic task, and called when the focus changes.
    void SyncWithWindowFocus() override;
    bool HasSurroundOutput() const;
    bool IsSoundOpen() const;
    bool IsPaused() const;
    void SetPaused(bool paused);
    void SetEffectsMuted(bool muted);
    void ToggleMusicMute();
    // The channel record of a channel word, null outside the table.
    const AudioChannel* GetChannel(int32_t channel) const;
    // The sound update of an odd simulation tick.
    void Update() override;
    bool IsRunning() const { return false; }

    // ---- Music, playlists and CD audio.
    void PlayMusic(int32_t request);  // -1 front-end music, -2 race music
    void StopMusic(int32_t milliseconds);
    void UpdateMusicVolume();
    // Puts the playing music at that volume (0..127): the CD line at once,
    // the stream at once or over a fade.
    void SetMusicVolume(int32_t volume, int32_t fadeMilliseconds);
    // The music group's base volume, before the menu or race music setting.
    int32_t GetMusicBaseVolume() const { return GetVolumeSetting(kGroupMusic); }
    int32_t GetSelectedPlaylist() const;
    void LoadPlaylist(int32_t n);
    void StartFrontEndMusic();
    // The toolkit task that runs the music service every frame.
    static void MusicTask(int32_t elapsedTicks);
    void ServiceMusic(int32_t mode);
    int32_t ChooseNextTune();
    void StartTune();
    bool OpenMusicStream();
    void CloseMusicStream();
    bool IsMusicPlaying() const;
    int32_t GetMusicMode() const;
    int32_t GetTuneCount() const;
    const char* GetTunePath(int32_t tune) const;
    int32_t GetPlaylistCount() const;
    void SelectPlaylist(int32_t n);
    // Now playing: the banner reads the texts and takes the changed flag.
    const char* GetNowPlayingName() const;
    const char* GetNowPlayingArtist() const;
    const char* GetNowPlayingAlbum() const;
    bool TakeNowPlayingChanged();
    // CD audio: present, but no CD drive exists on this platform; every
    // command fails (said once) and nothing selects CD music.
    bool SelectCDMusic();
    void NextCDTrack();
    void PlayCDTrack(int32_t track);
    void StopCD();
    void SetCDVolume(int32_t volume);

    // ---- Volume settings and groups.
    void LoadVolumes();
    void ApplyChannelVolumes();
    // target -1 the group's base, -2 sets the shared restore delay to ticks.
    void SetVolumeGroup(int32_t group, int32_t target, int32_t ticks);
    void UpdateVolumeGroups();
    void ResetVolumeGroups();
    // A volume setting (by group number) now and its base copy.
    int32_t GetVolumeSetting(int32_t group) const;
    int32_t GetVolumeBase(int32_t group) const;

    // ---- Sound banks.
    void LoadBank(const char* path, int32_t bank, int32_t memoryFlags);
    int32_t LoadBankFromArchive(const char* archive, const char* member, int32_t bank, int32_t memoryFlags);
    void FreeFrontEndBank();
    const AudioBank* GetBank(int32_t bank) const;

    // ---- Car sounds.
    void LoadCarBanks();
    void UpdateEngine(QVVehicle* car, int32_t distanceSquared, int32_t doppler, int32_t azimuth, int32_t facing,
                      int32_t player);
    void HandleCarEvents(QVVehicle* car, int32_t player);
    void UpdateReverbZone(int32_t zone);
    // The engine sound's throttle level of a car slot (0..255).
    int32_t GetThrottleLevel(int32_t slot) const;

    // ---- The sound update: listener geometry, the own car, the nearby AI
    // cars, sirens, the helicopter.
    // A car that drove this tick (every AI car calls it): kept when near a
    // local player's camera.
    void AddNearbyCar(QVVehicle* car, int entityType) override;
    void UpdateHelicopterSound(const VECTOR3* position, const VECTOR3* velocity) override;
    void PlayPursuitCue(int32_t player) override;
    void StartSiren(int32_t entry, bool forced, int32_t player);
    void UpdateSiren(int32_t entry, int32_t volume, int32_t doppler, int32_t azimuth, int32_t player);
    void StopSiren(int32_t entry, int32_t player);
    bool IsSirenOn(int32_t entry, int32_t player) const;
    void SetSirensSuspended(bool suspended);
    // Rounded distance from the player's listener; 10000 when beyond.
    static int32_t DistanceTo(int32_t player, const VECTOR3* point);
    static int32_t AzimuthTo(int32_t player, const VECTOR3* point);
    // 65536 = no shift; null velocities are left out.
    static int32_t DopplerFactor(const VECTOR3* source, const VECTOR3* sourceVelocity, const VECTOR3* listener,
                                 const VECTOR3* listenerVelocity);
    void PlayAttenuated(int32_t channel, int32_t patch, int32_t bend, int32_t doppler, int32_t distanceSquared,
                        int32_t azimuth, int32_t audibleSquared, int32_t maxVolume, int32_t minVolume,
                        int32_t fullVolume);
    void PlayScrapeSound(int32_t channel, int32_t surfaceClass, int32_t surfaceType, int32_t amount,
                         int32_t distanceSquared, int32_t azimuth);

    // ---- World sounds: the track's sound tables, managed 3D requests,
    // emitters, sound points, wind, props and collisions.
    void LoadTrackAudio() override;
    void LoadTrackAudioSettings();
    static int32_t FindEmitter(const char* name);
    static int32_t StartEmitterSound(int32_t index, int32_t emitter, const VECTOR3* position, const VECTOR3* velocity);
    void StartSound(int32_t flags, int32_t emitter, int32_t patch, int32_t audibleDistance, const VECTOR3* position,
                    const VECTOR3* velocity, int32_t maxVolume, int32_t minVolume) override;
    void PlayPositionalSound(const VECTOR3* position, int32_t patch, float maxDistance) override;
    // An impact at a point: the two collision codes (materials, or 19 road /
    // 20 wall), the impact (1..10 counts) and the caller's speed value.
    void PlayCollisionSound(const VECTOR3* where, int codeA, int codeB, float impact, float speed) override;
    void QueueDelayedSound(const SoundRequest& request, int32_t delayTicks, int32_t bend, int32_t volume,
                           int32_t azimuth);
    void UpdateTrackSounds(QVVehicle* car, int32_t player);
    // The world's side of the game's sound: the props', particle emitters'
    // and actors' sounds (the free functions below).
    void LoadBoomObjectSounds() override;
    bool LookupPropSound(const char* typeName, int32_t* material, int32_t* effectRow, int32_t* triggerRow) override;
    int32_t NewEmitterId() override;
    void PlayEventSound(int32_t row, int32_t emitter, const VECTOR3* where) override;
    int32_t FindEmitterSound(const char* name) override { return FindEmitter(name); }
    int32_t StartEmitterSoundAt(int32_t entry, int32_t emitter, const VECTOR3* position,
                                const VECTOR3* velocity) override {
        return StartEmitterSound(entry, emitter, position, velocity);
    }
    int32_t FindAnimSound(int32_t soundId) override;
    void PlayAnimSound(int32_t entry, int32_t emitter, const VECTOR3* where, const VECTOR3* velocity) override;
    void PlayAnimEventSound(const void* owner, int32_t value) override;

    // ---- The music stream's spectrum analyser (nothing reads its output).
    static void AttachSpectrum(int32_t stream);
    static void DetachSpectrum(int32_t stream);

    // The music fading out on its own stream while the game goes on (the
    // menus' music while the race loads): closed once silent or well past
    // its fade time, at the latest when the level or the device goes.
    void FadeOutMusicStream(int32_t milliseconds);
    void ServiceFadingMusic(bool closeNow);
    bool IsMusicFadingOut() const { return mFadingStreamMemory != nullptr; }

    int32_t mCurrentMusicItem = 0;        // the queued stream item
    void* mMusicStreamMemory = nullptr;   // the music stream's block, owned
    int32_t mFadingStream = -1;           // the stream fading out, and its block
    void* mFadingStreamMemory = nullptr;
    uint32_t mFadingCloseTick = 0;        // timer tick to give up waiting (0: none)
    int32_t mLastMusicVolume = 0;

private:
    void openDevice();
};

// Checks a ".bnk" file before the engine sees it: the header, the sample
// offset table and every sample's tag stream (lengths inside the file, an end
// mark). False with the reason in why.
bool Audio_CheckBank(const uint8_t* data, int32_t size, char* why, size_t whyLength);

class AudioLoader : public EmptySubsystem {
public:
    // The level's common banks: "Gen", the track's "track" and "siren".
    void LevelInit() override;
};


// The prop materials ("boomobj.ini" over the built-in rows). Finds a prop
// type name (any case) and gives its material code and its material record
// for the effect and trigger sounds (-1: none); false when not listed.
bool Audio_LookupPropSound(const char* typeName, int32_t* material, int32_t* effectRow, int32_t* triggerRow);
// Reads "boomobj.ini" of the effects folder at level start.
void Audio_LoadBoomObjectSounds();
// A new id for a sound emitter (1, 2, ...; never 0).
int32_t Audio_NewEmitterId();
// A material record's effect sound for an emitter at a place.
void Audio_PlayEventSound(int32_t row, int32_t emitter, const VECTOR3* where);
// The track's anim sounds: the entry of a key (-1 none), a looping or
// one-shot character sound, an animation event's sound (events from 2000).
int32_t Audio_FindAnimSound(int32_t soundId);
void Audio_PlayAnimSound(int32_t entry, int32_t emitter, const VECTOR3* where, const VECTOR3* velocity);
void Audio_PlayAnimEventSound(const void* owner, int32_t value);

// The audio car table (AudioCarTableEntry rows), one row per engine type,
// read from "car.ini" in the effects folder (section "carinfo", key
// "maxcars"; sections "car%d") when audio starts. Rows a file does not give
// keep the defaults.
constexpr int kAudioCarTableRows = 25;
// The row of an engine type (read on first use), null outside the table.
const AudioCarTableEntry* Audio_GetCarTableEntry(int32_t index);
// Reads the table again from the effects folder.
void Audio_LoadCarTable();
// Replaces the table (tests).
void Audio_SetCarTable(const AudioCarTableEntry* rows, int count);
// The horn names of "hornz.ini" (16 of them, "genhorn" by default); null
// outside 0..15.
const char* Audio_GetHornName(int32_t index);
// Reads "hornz.ini" again from the effects folder.
void Audio_LoadHornNames();
// The engine volume ("player" setting and its base copy) of both local
// players, as the engine sound's loader read it; the volume groups reset with it.
void Audio_SetEngineVolume(int32_t volume);

void BuildIntroMovieName(char* buffer, bool logo);
// True when a movie was shown.
bool PlayMovie(const char* fileName, int unused, bool withSound);
