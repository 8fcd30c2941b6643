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
    virtual void LoadBoomObjectSounds() = 0;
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

// The police radio's calls: what the pursuits tell it, each with its script
// (SpeechRadio.cpp). The numbers are the calls' own; types above the last do
// nothing.
enum RadioCallType : int {
    RADIO_POSITION = 0,                  // a unit says where it is
    RADIO_PURSUIT_STARTED = 1,           // the car's first pursuit
    RADIO_PURSUIT_AGAIN = 2,             // a later pursuit of the same car
    RADIO_PURSUIT_ANNOUNCED = 3,
    RADIO_ROADBLOCK = 4,                 // set up without a strip
    RADIO_ROADBLOCK_STRUCK = 5,          // the speeder passed it, hitting it
    RADIO_ROADBLOCK_PASSED = 6,          // ... clean
    RADIO_PLAYER_BUSTED = 7,             // a human player's car; ends the radio
    RADIO_ESCAPED_FAR = 8,               // the nearest cop over 200 away
    RADIO_ESCAPED = 9,
    RADIO_STATUS = 10,
    RADIO_OUT_OF_CONTROL = 11,
    RADIO_BUSTED = 12,
    RADIO_HELICOPTER_CALLED = 13,
    RADIO_HELICOPTER_REFUSED = 14,
    RADIO_HELICOPTER_ARRIVED = 15,
    RADIO_PLACE_OR_SPEED = 16,
    RADIO_ROADBLOCK_STRIP = 17,          // set up with a spike strip
    RADIO_ROADBLOCK_STRIP_OFF_ROAD = 18,
    RADIO_ROADBLOCK_STRIP_ON_ROAD = 19,
    RADIO_SPEED = 20,                    // the suspect's speed, once a pursuit
    RADIO_ROADBLOCK_REQUESTED = 21,
    RADIO_ROADBLOCK_REFUSED = 22,
    RADIO_STATUS_SHORT = 23,             // stands in for the status when the pursuit is hot
    RADIO_STATUS_OTHER_UNIT = 24,
    RADIO_BACKUP_CALLED = 25,
    RADIO_HELICOPTER_LEAVING = 26,
    RADIO_OTHER_BUSTED = 27,
    RADIO_ROADBLOCK_REQUESTED_STRIP = 28,
    RADIO_CALL_TYPES = 29,
};

// The radio's phrases (events of the speech banks) that the calls say. Only
// the numbers are the banks'; the names say what each is for.
enum RadioPhrase : int32_t {
    PHRASE_SUSPECT_SPEEDING = 7,
    PHRASE_PURSUIT_ANNOUNCED = 11,
    PHRASE_SIGN_OFF = 13,
    PHRASE_SUSPECT_SPEED_BAND = 15,
    PHRASE_OFFENCE = 16,
    PHRASE_SUSPECT_CAR = 17,
    PHRASE_BACKUP_SENT = 19,
    PHRASE_STATUS_ASKED = 23,
    PHRASE_STATUS_BY_OTHER_UNIT = 25,
    PHRASE_STATUS_CALL_SIGN = 28,
    PHRASE_ROADBLOCK_REQUESTED = 31,
    PHRASE_ROADBLOCK_REQUESTED_STRIP = 32,
    PHRASE_ROADBLOCK_PASSED = 33,
    PHRASE_ROADBLOCK_STRUCK = 34,
    PHRASE_ROADBLOCK_AT = 35,
    PHRASE_SPEED = 37,
    PHRASE_STRIP_OFF_ROAD_AT = 38,
    PHRASE_STRIP_ON_ROAD_AT = 39,
    PHRASE_STRIP_AT = 40,
    PHRASE_POSITION = 41,
    PHRASE_POSITION_AT = 42,
    PHRASE_STATUS_SPEED = 47,
    PHRASE_STATUS = 50,
    PHRASE_HELICOPTER_CALLED = 53,
    PHRASE_STATUS_AT = 56,
    PHRASE_OUT_OF_CONTROL = 58,
    PHRASE_ESCAPED_FAR = 63,
    PHRASE_ROADBLOCK_AT_PLACE = 71,
    PHRASE_HELICOPTER_ARRIVED = 72,
    PHRASE_ROADBLOCK_READY = 73,
    PHRASE_ANNOUNCED_CLOSE_1 = 85,
    PHRASE_ANNOUNCED_CLOSE_2 = 86,
    PHRASE_FAST_CLOSE_1 = 90,
    PHRASE_FAST_CLOSE_2 = 91,
    PHRASE_HELICOPTER_LEAVING = 103,
    PHRASE_SUSPECT_PLACE = 109,
    PHRASE_SUSPECT_SPEED_WORD = 112,
    PHRASE_ROADBLOCK_PLACE = 170,
    PHRASE_ROADBLOCK_SET = 171,
    PHRASE_ROADBLOCK = 172,
    PHRASE_STRIP = 173,
    PHRASE_STRIP_OFF_ROAD = 174,
    PHRASE_STRIP_ON_ROAD = 175,
    PHRASE_CAUGHT = 178,
    PHRASE_ESCAPED = 187,
    PHRASE_CAUGHT_CAR = 188,
    PHRASE_PURSUIT_JOINED_CAR = 199,
    PHRASE_ROADBLOCK_REFUSED = 201,
    PHRASE_HELICOPTER_REFUSED = 202,
    PHRASE_PURSUIT_OVER = 206,
    PHRASE_STATUS_SHORT = 219,
    PHRASE_DISPATCH = 221,
    PHRASE_CLICK = 222,  // the radio's click before and after a call
};

// The police radio: the calls the pursuits make and the radio's state they
// share with it (which unit speaks for whom, what was already called).
class GameRadio {
public:
    // One radio call (RadioCallType): the speaking unit, the flags, offence,
    // speed (mph), extra word and location its script uses.
    virtual void PlayEvent(int type, int unit, int flags, int offence, int speed, int extra, int location) = 0;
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
