// AI prototypes and their reader (see Protos.h).
#include "Source/AI/Protos.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/AI/DataFiles.h"
#include "Source/AI/Entity.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/PathSystem.h"
#include "nixa/file.h"
#include "nixa/print.h"

namespace AI {

namespace {

// Turns the numbered [entityN] sections of an ini file into prototype objects held by a
// ProtoTable. LoadProtosFrom walks the numbers upward from 0, maps the type name to a number, has
// CreateProto build the matching object and calls its Load to read the keys. The table then owns
// the object until DestroyAll. A bad value is reported and replaced or left at its default, so one
// faulty key does not stop the load.
struct NamedNumber {
    int32_t number;
    const char* name;
};
const NamedNumber kStyles[] = {{1, "defaultStyle"}};
const NamedNumber kAttitudes[] = {
    {kAttitudeTimid, "timid"}, {kAttitudeCautious, "cautious"}, {kAttitudeNeutral, "neutral"},
    {kAttitudeAggressive, "aggressive"}, {kAttitudeAngry, "angry"},
};

template <size_t N>
int numberOf(const NamedNumber (&table)[N], const char* name) {
    // A null name matches no row. The 0 returned for a miss means that a row numbered 0 could not
    // be told from a failure.
    for (const NamedNumber& row : table)
        if (name && strcmp(name, row.name) == 0) return row.number;
    return 0;
}

template <size_t N>
const char* nameOf(const NamedNumber (&table)[N], int number) {
    for (const NamedNumber& row : table)
        if (row.number == number) return row.name;
    return "???";
}

constexpr size_t kProtoValueSize = 64;
constexpr int kSkillMax = 10;

// The racer keys that racers and perpetrators share; absent keys keep the
// defaults. Names not in their tables and skills outside 0..10 are said.
void readRacerKeys(const IniHandle& ini, const char* section, RacerAttributes* a) {
    char value[kProtoValueSize] = {};
    if (ini.GetString(section, "skill", value, sizeof value)) {
        // An absent key skips this block and keeps the default, while text that is no number sets
        // 0. Numbers are clamped: 12 becomes 10 and -3 becomes 0, so the narrowing to int16_t
        // below loses nothing.
        int32_t skill = 0;
        if (!ParseIntValue(value, &skill)) {
            SayIniValueFault(ini, "[%s] skill \"%s\" is not a number; skill 0 is used", section, value);
            skill = 0;
        } else if (skill < 0 || skill > kSkillMax) {
            const int32_t held = skill < 0 ? 0 : kSkillMax;
            SayIniValueFault(ini, "[%s] skill %d is outside 0..%d; skill %d is used", section, int(skill), kSkillMax,
                             int(held));
            skill = held;
        }
        a->skill = int16_t(skill);
    }
    if (ini.GetString(section, "style", value, sizeof value)) {
        // An unknown name overwrites the default with 0; only an absent key leaves it alone. The
        // attitude below behaves the same way.
        a->style = GetStyleByName(value);
        if (a->style == 0)
            SayIniValueFault(ini, "[%s] style \"%s\" is not a driving style; style 0 (none) is used", section, value);
    }
    if (ini.GetString(section, "attitude", value, sizeof value)) {
        a->attitude = GetAttitudeByName(value);
        if (a->attitude == 0)
            SayIniValueFault(ini, "[%s] attitude \"%s\" is not an attitude; attitude 0 (none) is used", section,
                             value);
    }
    if (ini.GetString(section, "color", value, sizeof value)) {
        a->colour = FindPaintColour(value);
        // A miss is negative here, not 0 as for style and attitude, because 0 is a valid colour
        // id.
        if (a->colour < 0)
            SayIniValueFault(ini, "[%s] color \"%s\" is not a paint colour; a skin of any colour is picked", section,
                             value);
    }
}

// Indexed by entity type number, so the order must follow that numbering. The null entry marks a
// type without a prototype, and the projectile type lies past the end.
const char* const kProtoTags[] = {
    "AI::AIRacerProto", "AI::AIPlayerProto", "AI::PlayerCopProto", "AI::AICopProto", "AI::TrafficCarProto",
    "AI::PerpProto",    nullptr,             "AI::Helicopter",     "AI::SpikestripProto",
};

}  // namespace

int GetStyleByName(const char* name) { return numberOf(kStyles, name); }
const char* GetStyleName(int style) { return nameOf(kStyles, style); }
int GetAttitudeByName(const char* name) { return numberOf(kAttitudes, name); }
const char* GetAttitudeName(int attitude) { return nameOf(kAttitudes, attitude); }

// ---------------------------------------------------------------- prototypes

int Proto::Load(const IniHandle&, const char* section) {
    int id = -1;
    // "entity12" sets mId to 12; a section name of another form, or null, leaves mId as it was.
    if (section && sscanf(section, "entity%d", &id) == 1) mId = id;
    return 0;
}

int VehicleProto::Load(const IniHandle& ini, const char* section) {
    Proto::Load(ini, section);
    return ReadVehicleDescription(ini, section, &mDescription);
}

int AIRacerProto::Load(const IniHandle& ini, const char* section) {
    const int result = VehicleProto::Load(ini, section);
    readRacerKeys(ini, section, &mAttributes);
    return result;
}

int PerpProto::Load(const IniHandle& ini, const char* section) {
    const int result = VehicleProto::Load(ini, section);
    readRacerKeys(ini, section, &mAttributes);
    return result;
}

int TrafficCarProto::Load(const IniHandle& ini, const char* section) {
    // Skips VehicleProto::Load on purpose of order: ReadTrafficDescription reads the vehicle
    // description itself, and going through both would read it, and report its faults, twice.
    Proto::Load(ini, section);
    return ReadTrafficDescription(ini, section, &mDescription, &mTraffic);
}

int HelicopterProto::Load(const IniHandle& ini, const char* section) {
    const int result = Proto::Load(ini, section);
    char value[kProtoValueSize] = {};
    if (ini.GetString(section, "maxspeed", value, sizeof value)) {
        float mph = 0.0f;
        // A value of 100 becomes 44.703 m/s. Zero, negative numbers and anything above 1000 are
        // refused, and mMaxSpeed then stays as constructed.
        if (ParseFloatValue(value, &mph) && mph > 0.0f && mph <= 1000.0f)
            mMaxSpeed = mph * kMetresPerSecondPerMph;
        else
            SayIniValueFault(ini, "[%s] maxspeed \"%s\" is not a speed above 0 mph; 300 mph is used", section, value);
    }
    return result;
}

Proto* CreateProto(int type) {
    // An unknown type name arrives as -1, so the range test must come before the table is indexed.
    // The caller owns the object returned.
    if (type < 0 || type >= int(sizeof kProtoTags / sizeof kProtoTags[0]) || !kProtoTags[type]) return nullptr;
    const char* tag = kProtoTags[type];
    switch (type) {
        case kEntityRacer: return new (tag, CLASS_LEVEL) AIRacerProto();
        case kEntityPlayer: return new (tag, CLASS_LEVEL) AIPlayerProto();
        case kEntityPlayerCop: return new (tag, CLASS_LEVEL) PlayerCopProto();
        case kEntityCop: return new (tag, CLASS_LEVEL) AICopProto();
        case kEntityTraffic: return new (tag, CLASS_LEVEL) TrafficCarProto();
        case kEntityPerp: return new (tag, CLASS_LEVEL) PerpProto();
        case kEntityHelicopter: return new (tag, CLASS_LEVEL) HelicopterProto();
        case kEntitySpikestrip: return new (tag, CLASS_LEVEL) SpikestripProto();
        default: return nullptr;
    }
}

namespace {
// The number of the first section "entity<N>" above `after`; -1 when none.
int laterEntitySection(const IniHandle& ini, int after) {
    const CachedIniFile* file = ini.GetFile();
    int first = -1;
    for (uint32_t i = 0; file && i < file->GetSectionCount(); ++i) {
        const INISection* section = file->GetSection(i);
        const char* name = section ? section->GetName().GetNarrow() : nullptr;
        bool entity = name != nullptr;
        // Ignores case and stops at the first mismatch, the terminator included, so a short name
        // is not read past its end and name[6] is readable once all six letters match.
        for (int c = 0; entity && c < 6; ++c) entity = tolower(static_cast<unsigned char>(name[c])) == "entity"[c];
        if (!entity || !isdigit(static_cast<unsigned char>(name[6]))) continue;
        char* end = nullptr;
        const long number = strtol(name + 6, &end, 10);
        // The whole rest of the name must be digits: "entity7" counts, "entity7b" does not. The
        // upper limit keeps the cast to int exact.
        if (*end || number <= after || number > INT32_MAX) continue;
        // Sections may stand in any order in the file, so the lowest number found so far is kept.
        if (first < 0 || number < first) first = int(number);
    }
    return first;
}
}  // namespace

// ---------------------------------------------------------------- the table

bool ProtoTable::Add(Proto* proto) {
    // On false the caller still owns the prototype and must delete it.
    if (!proto || count >= kMaxProtos) return false;
    protos[count++] = proto;
    return true;
}

void ProtoTable::DestroyAll() {
    for (int i = 0; i < count; ++i) {
        delete protos[i];
        protos[i] = nullptr;
    }
    count = 0;
}

int LoadProtos(ProtoTable* table) {
    char path[kPathLength];
    if (!MakeAIDataPath(path, sizeof path, "AIRacers.ini")) {
        PRINT_printf(PRINTCH_GENERAL, "AIRacers.ini: the path of the AI data folder is too long\n");
        return -1;
    }
    return LoadProtosFrom(path, table);
}

int LoadProtosFrom(const char* path, ProtoTable* table) {
    // The table is not emptied first; prototypes are added after those it already holds.
    if (!path || !table) return -1;
    if (!FILE_exists(path)) {
        PRINT_datafault(path, "missing; there are no AI prototypes");
        return -1;
    }
    IniHandle ini(path, false);
    CheckIniRecords(ini, path, "the AI prototypes are read as far as they are whole");
    int n = 0;
    for (;; ++n) {
        char section[32], type[64] = {};
        snprintf(section, sizeof section, "entity%d", n);
        // The first section without a type (absent or empty) ends the file.
        if (!ini.GetString(section, "type", type, sizeof type) || !type[0]) break;
        const int entityType = GetEntityTypeByName(type);
        Proto* proto = CreateProto(entityType);
        if (!proto) {
            // Null from CreateProto has two causes: a type that has no prototype, which is a fault
            // of the file, or a failed allocation for a type that has one.
            if (entityType < 0 || entityType == kEntityNetCar || entityType == kEntityHeliProjectile)
                SayIniValueFault(ini, "[%s] type \"%s\" makes no prototype; the section is skipped", section, type);
            else
                PRINT_printf(PRINTCH_GENERAL, "AIRacers.ini: [%s] no memory for its prototype; skipped\n", section);
            // The loop still moves on to the next number, so a bad type costs one section and does
            // not end the file.
            continue;
        }
        // Loading comes before adding, so a prototype that the full table then refuses has still
        // had its bad values reported.
        proto->Load(ini, section);
        if (!table->Add(proto)) {
            SayIniValueFault(ini, "[%s] is past the %dth prototype; it is left out", section, kMaxProtos);
            delete proto;
        }
    }
    if (n == 0) PRINT_datafault(path, "has no [entity0] with a type (empty or damaged); there are no AI prototypes");
    // Sections past the first one without a type are never read: the file
    // contradicts itself.
    const int later = laterEntitySection(ini, n);
    if (later > n)
        PRINT_datafault(path, "[entity%d] is missing or has no type, so [entity%d] and those after it are never "
                        "read (damaged); the sections before it are used", n, later);
    // Counts the sections walked, including those skipped or left out, so it can be larger than
    // the number of prototypes added.
    return n;
}

}  // namespace AI
