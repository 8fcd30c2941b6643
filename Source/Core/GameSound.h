// The sound as the subsystems it serves reach it (the collision code, the
// cars, the world, the camera and the drivers): the calls they make, answered
// by the Audio subsystem in its slot, and the audio car table's row; and the
// police radio the pursuits talk on, answered by the Speech subsystem in its
// slot. Their sound goes through here rather than the whole sound subsystem,
// which is for the game core and the front end.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Source/Core/SystemManager.h"
#include "nixa/math.h"

class QVVehicle;
namespace AI {
class Pursuit;
}

// A row of the audio's car table (one per engine type), which the engine
// sound of a local player's car is loaded from.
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

class GameSound {
public:
    // Starts or updates the sound of a channel: bend 0..127 (64 none), volume
    // 0..127 before scaling, azimuth 0 ahead (0x4000 a quarter turn), full
    // volume non-zero plays at scale 127.
    virtual void PlaySample(int32_t channel, int32_t patch, int32_t bend, int32_t volume, int32_t azimuth,
                            int32_t fullVolume) = 0;
    // An impact at a point: the two collision codes (materials, or 19 road /
    // 20 wall), the impact (1..10 counts) and the caller's speed value.
    virtual void PlayCollisionSound(const VECTOR3* where, int codeA, int codeB, float impact, float speed) = 0;

    // ---- The drivers and the police.
    // A car that drove this tick (every AI car calls it): kept when near a
    // local player's camera.
    virtual void AddNearbyCar(QVVehicle* car, int entityType) = 0;
    virtual void UpdateHelicopterSound(const VECTOR3* position, const VECTOR3* velocity) = 0;
    virtual void PlayPositionalSound(const VECTOR3* position, int32_t patch, float maxDistance) = 0;
    // The pursuit cue of a local player.
    virtual void PlayPursuitCue(int32_t player) = 0;
    // A managed world sound (the request flags of the sound update).
    virtual void StartSound(int32_t flags, int32_t emitter, int32_t patch, int32_t audibleDistance,
                            const VECTOR3* position, const VECTOR3* velocity, int32_t maxVolume,
                            int32_t minVolume) = 0;

    // ---- The camera and the window.
    virtual void PauseAll() = 0;
    // The sound update of an odd simulation tick (the matrix camera runs it
    // while it holds the simulation).
    virtual void Update() = 0;
    // Silent while the window is minimised or has lost the focus.
    virtual void SyncWithWindowFocus() = 0;

    // ---- The level's sounds: the track's tables, the props, the particle
    // emitters and the actors.
    virtual void LoadTrackAudio() = 0;
    // The props' materials ("boomobj.ini"), and a prop type's material and
    // sound rows (-1: none); false when the type is not listed.
    virtual void LoadPropSounds() = 0;
    virtual bool LookupPropSound(const char* typeName, int32_t* material, int32_t* effectRow,
                                 int32_t* triggerRow) = 0;
    // A new id for a sound emitter (1, 2, ...; never 0).
    virtual int32_t NewEmitterId() = 0;
    // A prop material row's effect sound for an emitter at a place.
    virtual void PlayEventSound(int32_t row, int32_t emitter, const VECTOR3* where) = 0;
    // A particle emitter's sound by name (-1: none), and its sound started
    // for an emitter at a place (-1 when the entry plays nothing).
    virtual int32_t FindEmitterSound(const char* name) = 0;
    virtual int32_t StartEmitterSoundAt(int32_t entry, int32_t emitter, const VECTOR3* position,
                                        const VECTOR3* velocity) = 0;
    // The track's anim sounds: the entry of a key (-1 none), a looping or
    // one-shot character sound, an animation event's sound.
    virtual int32_t FindAnimSound(int32_t soundId) = 0;
    virtual void PlayAnimSound(int32_t entry, int32_t emitter, const VECTOR3* where, const VECTOR3* velocity) = 0;
    virtual void PlayAnimEventSound(const void* owner, int32_t value) = 0;

protected:
    virtual ~GameSound() = default;
};

// The game's sound; null when no sound subsystem is in its slot.
inline GameSound* GetGameSound() { return GetSubsystem<GameSound>(SLOT_AUDIO); }

// The police radio: the calls the pursuits make and the radio's state they
// share with it (which unit speaks for whom, what was already called).
class GameRadio {
public:
    // One radio call: the event type, the speaking unit, the flags, offence,
    // speed (mph), extra word and location of its script (p2, p3, p4 and p9
    // are not used).
    virtual void PlayEvent(int type, int unit, int p2, int p3, int p4, int flags, int offence, int speed, int extra,
                           int p9, int location) = 0;
    // An event with its value words, played at once.
    virtual void Say(int event, std::initializer_list<int32_t> values) = 0;
    // The id of the first speech location of the level around the position; -1 none.
    virtual int FindLocation(const VECTOR3* position) = 0;
    // Chooses the unit speaking for a pursuit (second: player 1's).
    virtual void PickVariant(bool second, int key) = 0;
    // 0 or 1 when the pursuit's speeder is local player 0's or 1's car; -1 otherwise.
    virtual int GetPursuitPlayer(const AI::Pursuit* pursuit) = 0;
    virtual void ReportPursuitStatus(const AI::Pursuit* pursuit) = 0;
    virtual void ReportSuspectSpeed(const AI::Pursuit* pursuit) = 0;

    // The state the pursuits and the radio share.
    int32_t mUnit[2] = {-1, -1};
    int32_t mHeatLevel = 0;
    uint8_t mPursuitFlag1 = 0, mPursuitFlag2 = 0, mPursuitStarted = 0;
    // Per local player: the player cop's roadblock and helicopter calls were refused.
    uint8_t mRoadblockRefused[2] = {0, 0};
    uint8_t mHelicopterRefused[2] = {0, 0};

protected:
    virtual ~GameRadio() = default;
};

// The police radio; null when no speech subsystem is in its slot.
inline GameRadio* GetGameRadio() { return GetSubsystem<GameRadio>(SLOT_SPEECH); }
