// Actor definitions: the ".adf" files under the actors' folder that say
// which character, model and texture an actor shows, how fast it plays and
// how it starts. All keys lie in section "actor"; absent keys keep their
// defaults.
#pragma once
#include <cstddef>
#include <cstdint>

// The character folder name field: at most 31 characters.
constexpr size_t kActorDefNameLength = 32;

struct ActorDefinition {
    int32_t modelNumber = 0;    // "Model%d"
    int32_t textureNumber = 0;  // "Tex%d.fsh"
    char actorName[kActorDefNameLength] = {};
    float fps = 20.0f;
    int32_t defaultAnimation = 0;
    int32_t soundID = 0;
    float scale = 1.0f;
};

// "<actors folder>ActorDef\<name>.adf". A name that would not fit the path is
// refused (empty result).
bool ActorDefinitionPath(const char* name, char* out, size_t size);

// Reads the file at path into def (keys absent keep def's values). False,
// def untouched, when the file does not exist. Values the game cannot use
// (a frame rate or scale that is not a positive finite number) keep their
// defaults with a report; the name is cut to its field.
bool ReadActorDefinitionFile(const char* path, ActorDefinition* def);
// The same by definition name.
bool ReadActorDefinition(const char* name, ActorDefinition* def);
