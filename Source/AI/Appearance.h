// How an AI vehicle looks and sounds: the fixed tables of skins, paint
// colours and car models an AI vehicle can have, and the reader of the
// vehicle part of a prototype in "AIRacers.ini" (name, model, skin, horn
// patterns; for traffic also the cruising speed and respawn delay).
#pragma once
#include <cstdint>

class IniHandle;

namespace AI {

// ---- skins: "skin00" and "skin01" are both 0, every later name one below its number.
// The id of a skin name (exact, case-sensitive); 0 when null or not found.
int FindSkinByName(const char* name);
// The id when the table has it, else 0.
int ValidateSkin(int id);
// The same with the caller's answer for a name or id not in the table.
int FindSkinByName(const char* name, int fallback);
const char* GetSkinName(int id, const char* fallback);
int ValidateSkin(int id, int fallback);
// The name of a skin id, "???" when not found.
const char* GetSkinName(int id);
// The skin table's names by row (both names of skin 0 included); null past the end.
const char* GetSkinTableName(int row);

// ---- paint colours: ids 0..12, bit 1 << id, colour ARGB.
constexpr int kPaintColourCount = 13;
constexpr uint32_t kUnknownPaintColourBit = 0x2000;
// The id of a colour name (exact); -1 when not found.
int FindPaintColour(const char* name);
// The bit of a colour id; 0x2000 when not found.
uint32_t GetPaintColourBit(int id);
// The name of a colour id, "unknown" when not found.
const char* GetPaintColourName(int id);
// The ARGB colour of an id, 255, 127, 127, 172 when not found.
uint32_t GetPaintColour(int id);
// The id of a colour bit, -1 when not found.
int FindPaintColourByBit(uint32_t bit);

// ---- car models: 0 "hsvcgts", 1 "ts50", 2 "troadstr".
constexpr int kModelCount = 3;
// The name of a model id; "unknown" when not found.
const char* GetModelName(int id);
// The id of a model name (exact); -1 when not found.
int FindModelByName(const char* name);
// The id when the table has it, else -1.
int ValidateModel(int id);
// The bits of a model id; 0 when not found.
uint32_t GetModelBits(int id);
// The id of a model's bits, -1 when not found.
int FindModelByBits(uint32_t bits);

// ---- the vehicle part of a prototype
enum HornPattern {
    kHornBlocking = 0,
    kHornOncoming,
    kHornAngry,
    kHornCollision1,
    kHornCollision2,
    kHornCollision3,
    kHornCollision4,
    kHornPatternCount
};
constexpr int kHornPatternSize = 16;  // 15 letters and the terminator
constexpr int kVehicleNameSize = 32;  // 31 characters and the terminator
// The keys of the seven patterns, in pattern order.
extern const char* const kHornKeys[kHornPatternCount];

struct VehicleDescription {
    char horns[kHornPatternCount][kHornPatternSize] = {};
    char name[kVehicleNameSize] = {};
    int32_t model = 0;
    int32_t skin = 0;
};

struct TrafficAttributes {
    float speed = 24.58665f;  // m/s (55 mph)
    float delay = 0.0f;       // seconds before a respawn
};

constexpr float kMetresPerSecondPerMph = 0.44703f;

// Whether a horn pattern is sound: letters only (either case; each lasts
// by its place in the alphabet). An empty pattern is sound (no horn).
bool IsValidHornPattern(const char* pattern);

// Fills the description from the section: name (cut to 31 characters), model
// ("car": -1 for a name not in the model table, 0 when absent), skin (0 when
// absent or unknown) and the seven horn patterns (at most 15 letters each;
// a pattern with anything but letters is refused: that event has no horn).
// Names not in their tables and refused patterns are said once as damaged
// data of the file. Returns 3.
int ReadVehicleDescription(const IniHandle& ini, const char* section, VehicleDescription* out);
// The description, then the traffic keys: "speed" in mph (55 when absent)
// and "delay" in seconds; values that are not numbers in range keep the
// default, with a report. Returns 1.
int ReadTrafficDescription(const IniHandle& ini, const char* section, VehicleDescription* out,
                           TrafficAttributes* traffic);

// Reads a number the way the loaders here do: the text must start with one
// and it must be finite; false otherwise.
bool ParseFloatValue(const char* text, float* out);
bool ParseIntValue(const char* text, int32_t* out);

}  // namespace AI
