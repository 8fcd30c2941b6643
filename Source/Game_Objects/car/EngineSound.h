// The engine sound of the local players' cars: up to 16 looping layers per
// player, each a bank patch played at a pitch that follows the engine's RPM
// index and at a level read from the layer's level curve. Layers 0..7 come
// from the coast table (off throttle), 8..15 from the load table; the
// throttle blend cross-fades the two halves and the camera's mix cross-fades
// the engine and exhaust sample sets.
//
// The mixer runs on the sound engine's thread (a tick hook) and on the game
// thread (the audio update); everything it reads or writes is guarded by the
// sound engine's lock (SND_lock).
#pragma once
#include <cstddef>
#include <cstdint>

class QVVehicle;
class PlayerView;
struct AudioCarTableEntry;

namespace EngineAudio {

constexpr int kPlayers = 2;
constexpr int kLayers = 16;
constexpr int kTableLayers = 8;
constexpr int kPatchSlots = 24;
constexpr int kUsedPatchSlots = 12;
// Bytes of a table file up to the end of its second group of offsets.
constexpr int32_t kTableHeaderSize = 360;
constexpr int32_t kTableSlotsAt = 32;
constexpr int32_t kTableCurvesAt = 296;
constexpr int32_t kTableRelocatedFlagAt = 5;
// The camera type of the bumper view.
constexpr int kBumperCamera = 3;
// Mix level until the audio car table gives one.
constexpr int32_t kDefaultMix = 44;

enum : int32_t { kEngineSet = 0, kExhaustSet = 1 };

struct PatchSlot {
    int32_t bank;   // sound bank handle, -1 none
    int32_t kind;   // kEngineSet or kExhaustSet
    void* data;     // the bank's block, null none
    int32_t reserved;  // cents added to the layer's pitch (0)
};

// What was last sent to one voice of a layer, and its sound handle.
struct LayerVoice {
    uint8_t volume;
    uint8_t pan;
    uint16_t rate;
    uint16_t azimuth;
    int32_t handle;  // -1 none
};

struct EngineVoice {
    int32_t reserved;
    int32_t volume;      // 0..127
    int32_t blend;       // 0 coast layers only .. 127 load layers only
    uint16_t pitchScale; // 4096 = 1.0
    uint16_t azimuth;
    uint16_t spread;     // half the angle between the two voices of a layer
    uint8_t mix;         // 0 engine sets only .. 127 exhaust sets only
    uint8_t layerCount;
    int16_t rpmIndexPitch;
    int16_t rpmIndexInput;
    int16_t rpmIndexCurve;
    int32_t pitchRange;  // cents across the RPM range
    int32_t pitchOffset; // cents on every layer
    int32_t insideMix;
    int32_t outsideMix;
    LayerVoice voiceA[kLayers];
    LayerVoice voiceB[kLayers];
    uint8_t startDelay[kLayers];
};

// A coast or load table after its checks: the file's bytes and, per layer,
// its patch slot (-1 none) and where its level curve lies in the bytes.
struct EngineTable {
    uint8_t* data = nullptr;
    int32_t size = 0;
    int8_t slot[kTableLayers] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t curveAt[kTableLayers] = {};
    int32_t curveLength[kTableLayers] = {};
};

// Checks a coast or load table: its header, the slot of every layer (below
// kPatchSlots) and, for each layer with a slot, that its level-curve offset
// lands inside the bytes. Fills *out and marks the file relocated; false with
// the reason in why when the table cannot be used.
bool PrepareEngineTable(uint8_t* data, int32_t size, EngineTable* out, char* why, size_t whyLength);
// The RPM table is only checked to hold its header.
bool CheckRpmTable(const uint8_t* data, int32_t size, char* why, size_t whyLength);

// Everything one player's engine sound holds.
struct PlayerEngine {
    EngineVoice* voice = nullptr;
    bool hasCoast = false, hasLoad = false;
    EngineTable coast, load;
    PatchSlot slots[kPatchSlots];
    PlayerEngine();
};

// The settings the mixer follows: local players (1 or 2) and the audio mode
// (2 = mono). Set by the loader and the per-tick input.
void SetMixSettings(int32_t players, int32_t audioMode);

// The per-tick input once the camera and replay state are known.
struct VoiceInput {
    int32_t volume = 0;
    int32_t rpmIndex = 0;
    int32_t blend = 0;
    int32_t flag = 0;
    int32_t pitchScale = 65536;
    int32_t azimuth = 0;
    int32_t extra = 0;
    bool replayPlayback = false;
    int cameraType = 0;
};
// Stores the input in the player's record under the sound lock.
void ApplyVoiceInput(int player, const VoiceInput& in);

// Hands a loaded engine to the mixer (false when the player has one, or the
// player number is bad); layerCount and the voices are set here.
bool InstallPlayer(int player, const PlayerEngine& engine);
// Takes a player's engine away from the mixer with its voices stopped; the
// caller frees what it holds. False when the player has none.
bool RemovePlayer(int player, PlayerEngine* out);
bool HasPlayer(int player);

void UpdatePlayer(int player);
void UpdateAll();
void SilencePlayer(int player);

// Pitch in cents to a rate with 4096 = unity.
int32_t CentsToRatio(int32_t cents);
// The 128-step equal-loudness fade from 0 to 127.
extern const uint8_t kFadeTable[128];

// ---- The game side (EngineSound.cpp) ----------------------------------------------
// Loads the engine of the audio car table's row for an engine type (null:
// none, the defaults) for a local player: 1 when it ran (also without
// tables), 0 when engine sound is off or the player has one. The engine
// volume read for it goes to volume, which the audio sets (left as it was
// when the load stopped before reading it).
int32_t LoadCar(int32_t audioCarIndex, const AudioCarTableEntry* entry, int32_t player, int32_t* volume);
void UnloadAll();

}  // namespace EngineAudio

// The per-tick input from the audio update (volume 0..127, RPM index, throttle
// blend 0..127, flag, pitch scale with 65536 = 1.0, azimuth, extra, the
// player's camera director, player).
void SetEngineVoiceParams(int32_t volume, int32_t rpmIndex, int32_t blend, int32_t flag, int32_t pitchScale,
                          int32_t azimuth, int32_t extra, const PlayerView* director, int32_t player);
// The car's rpm scaled to 0..127 between its minimum and red line; 0 when
// player 0 has no RPM table.
int32_t DebugEngineRPM(const QVVehicle* car);

