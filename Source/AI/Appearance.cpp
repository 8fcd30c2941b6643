// The AI vehicles' skin, paint-colour and model tables and the vehicle
// description reader (see Appearance.h).
#include "Source/AI/Appearance.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "nixa/print.h"

namespace AI {

namespace {

// Translates vehicle looks between the names in ini files and the ids, bits and colours used in
// code, and reads whole vehicle descriptions from ini sections. Each lookup walks a small constant
// table and returns the first match, or a fallback when nothing fits. The description readers
// reset their output first, then overwrite the fields whose keys are present. A value that fails
// its check is reported through SayIniValueFault and replaced by a default, so a bad entry does
// not stop the load.
struct SkinRow {
    int32_t id;
    const char* name;
};
// Both skin00 and skin01 have id 0, so from skin02 to skin15 the id is the number in the name less
// one. Row order matters: turning id 0 back into a name gives skin00, the first match.
const SkinRow kSkins[] = {
    {0, "skin00"},  {0, "skin01"},  {1, "skin02"},  {2, "skin03"},  {3, "skin04"},   {4, "skin05"},
    {5, "skin06"},  {6, "skin07"},  {7, "skin08"},  {8, "skin09"},  {9, "skin10"},   {10, "skin11"},
    {11, "skin12"}, {12, "skin13"}, {13, "skin14"}, {14, "skin15"}, {15, "skincop"}, {16, "skinqr"},
};

// Each bit is 1 shifted left by the id, for example gold with id 6 has 0x40. Colours are not
// unique, as white and silver share one, so a colour cannot be turned back into an id.
struct PaintRow {
    int32_t id;
    uint32_t bit;
    const char* name;
    uint32_t colour;  // ARGB
};
const PaintRow kPaints[kPaintColourCount] = {
    {0, 0x1, "black", 0xFF646464u},         {1, 0x2, "blue", 0xFF0000AAu},
    {2, 0x4, "red", 0xFFAA0000u},           {3, 0x8, "yellow", 0xFFFFFF50u},
    {4, 0x10, "white", 0xFFE0E0E0u},        {5, 0x20, "silver", 0xFFE0E0E0u},
    {6, 0x40, "gold", 0xFF808020u},         {7, 0x80, "purple", 0xFFAA00AAu},
    {8, 0x100, "green", 0xFF00AA00u},       {9, 0x200, "brown", 0xFFAA5000u},
    {10, 0x400, "orange", 0xFFFF8000u},     {11, 0x800, "light blue", 0xFF5050FFu},
    {12, 0x1000, "light green", 0xFF50FF50u},
};

// The bits of id 0 are 0, which is also what GetModelBits returns for an unknown id, so a result
// of 0 does not prove the id valid.
struct ModelRow {
    int32_t id;
    uint32_t bits;
    const char* name;
};
const ModelRow kModels[kModelCount] = {{0, 0, "hsvcgts"}, {1, 0x80000, "ts50"}, {2, 0x400, "troadstr"}};

// Text values are read into a buffer this long; longer ones are cut.
constexpr size_t kValueSize = 256;

}  // namespace

// The order fixes which entry of VehicleDescription::horns each key fills, and the keys are looked
// up exactly as spelt here.
const char* const kHornKeys[kHornPatternCount] = {"HonkBlocking",   "HonkOnComming",  "HonkAngry",     "HonkCollision1",
                                                  "HonkCollision2", "HonkCollision3", "HonkCollision4"};

// ---------------------------------------------------------------- tables

int FindSkinByName(const char* name) { return FindSkinByName(name, 0); }

// An unknown id becomes 0, the first skin.
int ValidateSkin(int id) { return ValidateSkin(id, 0); }

int FindSkinByName(const char* name, int fallback) {
    // The match is exact and minds case, so "Skin02" is not found. A null name matches no row and
    // gives the fallback.
    for (const SkinRow& row : kSkins)
        if (name && strcmp(name, row.name) == 0) return row.id;
    return fallback;
}

const char* GetSkinName(int id, const char* fallback) {
    for (const SkinRow& row : kSkins)
        if (row.id == id) return row.name;
    return fallback;
}

int ValidateSkin(int id, int fallback) {
    for (const SkinRow& row : kSkins)
        if (row.id == id) return id;
    return fallback;
}

const char* GetSkinName(int id) { return GetSkinName(id, "???"); }

const char* GetSkinTableName(int row) {
    // Indexes rows, not ids, so skin00 and skin01 are both listed. The null past the end lets a
    // caller count upwards until it stops.
    constexpr int rows = int(sizeof kSkins / sizeof kSkins[0]);
    return row >= 0 && row < rows ? kSkins[row].name : nullptr;
}

int FindPaintColour(const char* name) {
    for (const PaintRow& row : kPaints)
        if (name && strcmp(name, row.name) == 0) return row.id;
    return -1;
}

uint32_t GetPaintColourBit(int id) {
    for (const PaintRow& row : kPaints)
        if (row.id == id) return row.bit;
    // An unknown id gets a bit value of its own rather than 0.
    return kUnknownPaintColourBit;
}

const char* GetPaintColourName(int id) {
    for (const PaintRow& row : kPaints)
        if (row.id == id) return row.name;
    return "unknown";
}

uint32_t GetPaintColour(int id) {
    for (const PaintRow& row : kPaints)
        if (row.id == id) return row.colour;
    return 0xFF7F7FACu;
}

int FindPaintColourByBit(uint32_t bit) {
    // Expects one whole bit, not a mask: 0x2 gives blue, but 0x3 matches no row and gives -1.
    for (const PaintRow& row : kPaints)
        if (row.bit == bit) return row.id;
    return -1;
}

const char* GetModelName(int id) {
    for (const ModelRow& row : kModels)
        if (row.id == id) return row.name;
    return "unknown";
}

int FindModelByName(const char* name) {
    for (const ModelRow& row : kModels)
        if (name && strcmp(name, row.name) == 0) return row.id;
    return -1;
}

int ValidateModel(int id) {
    for (const ModelRow& row : kModels)
        if (row.id == id) return id;
    // Unlike ValidateSkin, an unknown id becomes -1 and not 0, because 0 is a real model.
    return -1;
}

uint32_t GetModelBits(int id) {
    for (const ModelRow& row : kModels)
        if (row.id == id) return row.bits;
    return 0;
}

int FindModelByBits(uint32_t bits) {
    // The whole value must match, and 0 finds the first model.
    for (const ModelRow& row : kModels)
        if (row.bits == bits) return row.id;
    return -1;
}

// ---------------------------------------------------------------- numbers

bool ParseFloatValue(const char* text, float* out) {
    if (!text || !out) return false;
    char* end = nullptr;
    errno = 0;
    const float v = strtof(text, &end);
    // Text with no number at its start fails, as do infinities, overflow and NaN. Text after the
    // number is ignored, so "55mph" reads as 55. On failure the output is left untouched.
    if (end == text || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool ParseIntValue(const char* text, int32_t* out) {
    if (!text || !out) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long v = strtol(text, &end, 10);
    // The explicit limits matter where long has 64 bits, since there 3000000000 parses without
    // ERANGE yet does not fit in 32 bits.
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}

// ---------------------------------------------------------------- descriptions

bool IsValidHornPattern(const char* pattern) {
    // A missing or empty pattern is valid and simply means no horn.
    if (!pattern) return true;
    for (const char* p = pattern; *p; ++p) {
        // The cast is needed because toupper is undefined for negative char values. Lower-case
        // letters pass as well.
        const int c = toupper(static_cast<unsigned char>(*p));
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

int ReadVehicleDescription(const IniHandle& ini, const char* section, VehicleDescription* out) {
    if (!out) return 3;
    *out = VehicleDescription{};
    char value[kValueSize] = {};
    if (ini.GetString(section, "name", value, sizeof value)) {
        strncpy(out->name, value, kVehicleNameSize - 1);
        // strncpy adds no terminator when the name fills the space, so the last byte is set by
        // hand.
        out->name[kVehicleNameSize - 1] = 0;
    }
    if (ini.GetString(section, "car", value, sizeof value)) {
        out->model = FindModelByName(value);
        if (out->model < 0)
            SayIniValueFault(ini, "[%s] car \"%s\" is not a model of this game; the vehicle has no model", section,
                             value);
    }
    if (ini.GetString(section, "skin", value, sizeof value)) {
        // Looked up with -1 so that an unknown skin can be reported before 0 takes its place.
        const int skin = FindSkinByName(value, -1);
        out->skin = skin < 0 ? 0 : skin;
        if (skin < 0)
            SayIniValueFault(ini, "[%s] skin \"%s\" is not a skin of this game; skin00 stands in", section, value);
    }
    for (int k = 0; k < kHornPatternCount; ++k) {
        char* pattern = out->horns[k];
        // The text is read straight into the description, so a pattern that fails the check has to
        // be wiped afterwards.
        if (!ini.GetString(section, kHornKeys[k], pattern, kHornPatternSize)) continue;
        if (IsValidHornPattern(pattern)) continue;
        SayIniValueFault(ini, "[%s] %s \"%s\" holds a character that is not a letter; no horn", section, kHornKeys[k],
                         pattern);
        memset(pattern, 0, kHornPatternSize);
    }
    return 3;
}

int ReadTrafficDescription(const IniHandle& ini, const char* section, VehicleDescription* out,
                           TrafficAttributes* traffic) {
    // The shared fields are read first and are filled even when the caller passes no traffic
    // attributes.
    ReadVehicleDescription(ini, section, out);
    if (!traffic) return 1;
    *traffic = TrafficAttributes{};
    char value[kValueSize] = {};
    if (ini.GetString(section, "speed", value, sizeof value)) {
        float mph = 0.0f;
        // The limits are in mph, as written in the ini, and the stored speed is in metres per
        // second. Any failed test keeps the default set by the reset above.
        if (ParseFloatValue(value, &mph) && mph >= 0.0f && mph <= 300.0f)
            traffic->speed = mph * kMetresPerSecondPerMph;
        else
            SayIniValueFault(ini, "[%s] speed \"%s\" is not a speed of 0 to 300 mph; 55 mph is used", section, value);
    }
    if (ini.GetString(section, "delay", value, sizeof value)) {
        float delay = 0.0f;
        // Only negative or unreadable delays are refused; there is no upper limit.
        if (ParseFloatValue(value, &delay) && delay >= 0.0f)
            traffic->delay = delay;
        else
            SayIniValueFault(ini, "[%s] delay \"%s\" is not a time in seconds; no delay is used", section, value);
    }
    return 1;
}

}  // namespace AI
