#include "Source/World/Characters/ActorDefinition.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/Characters/CharacterTable.h"
#include "nixa/print.h"

namespace {

const char kSection[] = "actor";

// Rates and scales divide and multiply every frame: only positive, finite
// numbers of a sane size are kept.
bool UsableFactor(float v) { return std::isfinite(v) && v > 0.0f && v < 100000.0f; }

}  // namespace

bool ActorDefinitionPath(const char* name, char* out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!name) return false;
    const int n = snprintf(out, size, "%sActorDef\\%s.adf", GetPath(kActorsPathIndex), name);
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
    ActorDefinition read = *def;
    ini.GetInt(kSection, "modelNumber", &read.modelNumber);
    ini.GetInt(kSection, "textureNumber", &read.textureNumber);
    char name[256];
    if (ini.GetString(kSection, "actorName", name, sizeof name)) {
        if (strlen(name) >= kActorDefNameLength)
            PRINT_printf(PRINTCH_GENERAL, "Actors - %s: the character name \"%s\" is longer than %d characters; cut\n",
                         path, name, int(kActorDefNameLength - 1));
        const size_t length = strnlen(name, kActorDefNameLength - 1);
        memcpy(read.actorName, name, length);
        read.actorName[length] = 0;
    }
    float fps = read.fps;
    if (ini.GetFloat(kSection, "fps", &fps)) {
        if (UsableFactor(fps))
            read.fps = fps;
        else
            PRINT_printf(PRINTCH_GENERAL, "Actors - %s: fps %g is no usable frame rate; %g kept\n", path, double(fps),
                         double(read.fps));
    }
    ini.GetInt(kSection, "defaultAnimation", &read.defaultAnimation);
    ini.GetInt(kSection, "soundID", &read.soundID);
    float scale = read.scale;
    if (ini.GetFloat(kSection, "scale", &scale)) {
        if (UsableFactor(scale))
            read.scale = scale;
        else
            PRINT_printf(PRINTCH_GENERAL, "Actors - %s: scale %g is no usable scale; %g kept\n", path, double(scale),
                         double(read.scale));
    }
    *def = read;
    return true;
}

bool ReadActorDefinition(const char* name, ActorDefinition* def) {
    char path[2 * kPathLength];
    if (!ActorDefinitionPath(name, path, sizeof path)) return false;
    return ReadActorDefinitionFile(path, def);
}
