// Audio and video services the game core calls (stubs until audio exists).
#pragma once
#include <cstdint>
#include "Source/Core/Subsystem.h"
#include "nixa/math.h"

class Audio : public EmptySubsystem {
public:
    // Opens the sound engine (unless "nosnd" is given); without a sound
    // device the game carries on silent. DeInit closes it.
    void Init() override;
    void DeInit() override;
    // Lets the local players' engine sound go.
    void LevelDeInit() override;
    bool IsSoundOpen() const { return mSoundOpen; }
    void Update();
    void ResumeAll();
    // Stub: pauses every sound (the matrix camera); counts the calls.
    void PauseAll() { ++mPauseAllCount; }
    int mPauseAllCount = 0;
    void StopAllSounds();
    bool IsRunning() const { return false; }
    // Stub: the window gained or lost the focus; counts the calls.
    void SyncWithWindowFocus() { ++mFocusSyncCount; }
    int mFocusSyncCount = 0;
    bool mPaused = false;  // written by ResumeSimulation
    int mStopAllCount = 0;  // stub: calls of StopAllSounds
    // Stub: an impact sound at a point (material, the other material or the
    // kind 19 road / 20 wall, impact speed, the other body's mass). Only
    // counted and remembered until the sound banks exist.
    void PlayCollisionSound(const VECTOR3* where, int material, int kind, float speed, float mass);
    struct CollisionSound {
        VECTOR3 where;
        int material, kind;
        float speed, mass;
    };
    int mCollisionSoundCount = 0;
    CollisionSound mLastCollisionSound = {};
    // Stub: a sample on a channel (patch, pan 0..127, volume 0..127). Only
    // counted and remembered until the sound banks exist.
    void PlaySample(int channel, int patch, int pan, int volume);
    struct Sample {
        int channel, patch, pan, volume;
    };
    int mSampleCount = 0;
    Sample mLastSample = {};

private:
    bool mSoundOpen = false;
};

class AudioLoader : public EmptySubsystem {};

// Stub: the prop sound table ("boomobj.ini" rows). Finds a type name (exact
// letters, any case) among its built-in rows and gives the row's material
// and its effect and trigger rows (-1: none); false when not listed.
bool Audio_LookupPropSound(const char* typeName, int32_t* material, int32_t* effectRow, int32_t* triggerRow);
// Stub: loads "boomobj.ini" into the prop sound table at level start.
void Audio_LoadBoomObjectSounds();
// Stub: a new id for a sound emitter (1, 2, ...; never 0).
int32_t Audio_NewEmitterId();
// Stub: plays a prop sound table row's effect for an emitter at a place.
void Audio_PlayEventSound(int32_t row, int32_t emitter, const VECTOR3* where);
// Stub: what the prop sound calls asked, for tests.
struct AudioPropSoundCalls {
    int loads = 0;
    int events = 0;
    int32_t lastRow = -1, lastEmitter = 0;
    VECTOR3 lastWhere{0, 0, 0};
};
AudioPropSoundCalls& Audio_PropSoundCalls();

// Stubs until the track's anim sound tables exist. The entry of an anim
// sound key; -1 (none) while no table is loaded.
int32_t Audio_FindAnimSound(int32_t soundId);
// A looping character sound at a place, moving with a velocity.
void Audio_PlayAnimSound(int32_t entry, int32_t emitter, const VECTOR3* where, const VECTOR3* velocity);
// A character's animation event sound (values 2000..2999); owner is the actor.
void Audio_PlayAnimEventSound(const void* owner, int32_t value);
// What the anim sound calls asked, for tests.
struct AudioAnimSoundCalls {
    int loops = 0;
    int events = 0;
    int32_t lastEntry = -1, lastEmitter = 0, lastValue = 0;
    const void* lastOwner = nullptr;
    VECTOR3 lastWhere{0, 0, 0};
    VECTOR3 lastVelocity{0, 0, 0};
};
AudioAnimSoundCalls& Audio_AnimSoundCalls();

// Stub until the car sounds: the audio car table, one row per engine type,
// read from "car.ini" in the effects folder (section "carinfo", key
// "maxcars"; sections "car%d"). Rows a file does not give keep the defaults.
struct AudioCarTableEntry {
    int32_t volume;       // 0: the "player" volume of "volumes.ini"
    int32_t pitchRange;   // cents across the RPM range
    int32_t pitchOffset;  // cents
    int32_t insideMix;    // engine/exhaust mix with the bumper camera
    int32_t outsideMix;   // with any other camera
    char folder[16];      // the engine archive's name
    char enginePrefix[8];
    char exhaustPrefix[8];
};
constexpr int kAudioCarTableRows = 25;
// The row of an engine type (read on first use), null outside the table.
const AudioCarTableEntry* Audio_GetCarTableEntry(int32_t index);
// Reads the table again from the effects folder.
void Audio_LoadCarTable();
// Replaces the table (tests).
void Audio_SetCarTable(const AudioCarTableEntry* rows, int count);
// Stub: engine sound plays while the sound engine is open.
bool Audio_EngineSoundEnabled();
// Stub: the engine volume of both players' audio blocks (the volume groups
// reset with it).
void Audio_SetEngineVolume(int32_t volume);
int32_t Audio_GetEngineVolume(int player);
// Stub: the engine sound's per-update feed for player 0's car, loading its
// engine set on first use; and its unloading at level end.
void Audio_UpdateEngineStandIn();
void Audio_UnloadEnginesStandIn();

class Speech : public EmptySubsystem {
public:
    void AnnounceRaceResult(int place1, int place2);
    void PlayLapPhrase(int kind);
    // Stub: what was asked last, and how often.
    int mAnnounceCount = 0;
    int mAnnouncedPlaces[2] = {0, 0};
    int mLapPhraseCount = 0;
    int mLastLapPhrase = -1;
};

void BuildIntroMovieName(char* buffer, bool logo);
// True when a movie was shown (the game loop then holds its picture a while).
bool PlayMovie(const char* fileName, int unused, bool withSound);
