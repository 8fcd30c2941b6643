/*
 * Turns an actor definition name into a file path and reads that file's settings into an
 * ActorDefinition. ReadActorDefinition builds the path and hands it to ReadActorDefinitionFile,
 * which works on a copy of the caller's values and stores it back at the end. A value that can't
 * be used is reported and doesn't stop the keys after it from being read.
 */
#include "Source/World/Characters/ActorDefinition.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "Source/Core/IniValueFault.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/Characters/CharacterTable.h"
#include "nixa/print.h"

namespace {

const char kSection[] = "actor";

// Rates and scales divide and multiply every frame: only positive, finite
// numbers of a sane size are kept.
bool UsableFactor(float v) { return std::isfinite(v) && v > 0.0f && v < 100000.0f; }

void readInt(const IniHandle& ini, const char* key, int32_t* value) {
    if (ReadIniInt(ini, kSection, key, value) == IniNumber::kDamaged)
        SayIniValueFault(ini, "[%s] %s is not a number; %d is used", kSection, key, int(*value));
}

// A rate or scale that is not usable keeps the value before.
void readFactor(const IniHandle& ini, const char* key, const char* what, float* value) {
    // The raw text is fetched first: an absent key returns without a report, and a bad value can
    // be quoted as written.
    char text[64] = "";
    if (!ini.GetString(kSection, key, text, sizeof text)) return;
    float v = 0.0f;
    // Parsed into a local, so a refused number never reaches the caller: fps "0" fails v > 0, and
    // the default 20 stays and is reported.
    if (ReadIniFloat(ini, kSection, key, &v) == IniNumber::kRead && UsableFactor(v)) {
        *value = v;
        return;
    }
    SayIniValueFault(ini, "[%s] %s \"%s\" is no usable %s; %g is used", kSection, key, text, what, double(*value));
}

}  // namespace

bool ActorDefinitionPath(const char* name, char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!name) return false;
    const int n = snprintf(out, size, "%sActorDef\\%s.adf", GetPath(kActorsPathIndex), name);
    // snprintf returns the full length without the terminator, so n equal to size already means a
    // cut path.
    if (n < 0 || size_t(n) >= size) {
        PRINT_printf(PRINTCH_GENERAL, "Actors - the definition name \"%.40s...\" is too long\n", name);
        out[0] = 0;
        return false;
    }
    return true;
}

bool ReadActorDefinitionFile(const char* path, ActorDefinition* def) {
    if (!path || !path[0] || !def || !FileExists(path)) return false;
    IniHandle ini(path, false);
    CheckIniSection(ini, path, kSection, "the character keeps its default definition");
    ActorDefinition read = *def;
    readInt(ini, "modelNumber", &read.modelNumber);
    readInt(ini, "textureNumber", &read.textureNumber);
    char name[256];
    if (ini.GetString(kSection, "actorName", name, sizeof name)) {
        // Stops at 31 at most. A 31-character name has its terminator at name[31]; a 40-character
        // one has a letter there and is reported and cut.
        const size_t length = strnlen(name, kActorDefNameLength - 1);
        if (name[length] != 0)
            SayIniValueFault(ini, "[%s] actorName \"%s\" is longer than %d characters; \"%.*s\" is used", kSection,
                             name, int(kActorDefNameLength - 1), int(length), name);
        memcpy(read.actorName, name, length);
        read.actorName[length] = 0;
    }
    readFactor(ini, "fps", "frame rate", &read.fps);
    readInt(ini, "defaultAnimation", &read.defaultAnimation);
    readInt(ini, "soundID", &read.soundID);
    readFactor(ini, "scale", "scale", &read.scale);
    *def = read;
    // True even when values were refused.
    return true;
}

bool ReadActorDefinition(const char* name, ActorDefinition* def) {
    char path[2 * kPathLength];
    if (!ActorDefinitionPath(name, path, sizeof path)) return false;
    return ReadActorDefinitionFile(path, def);
}
