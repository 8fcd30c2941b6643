// The demo characters in ACTORS: "Driver" and "CopDriver", each a folder
// with its animation bank ("animbank.o": "t1_q" a short sway of the hips
// and its event track "E_t1") and one model folder "Model0" holding the
// skinned model ("model.o": the small figure's skeleton and a box model
// named after the character, texture group "body") and its texture
// "Tex0.fsh"; and their actor definitions "ActorDef\<name>.adf".
// The model imports its render method from ZOLT\zoltrm.o. Same bytes on
// every run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace demoactor {

struct Character {
    std::string name;
    uint32_t colour;  // the texture's colour
};
const std::vector<Character>& DemoCharacters();
// The animation id of the demo characters' one animation.
constexpr int32_t kIdleAnimation = 1;

Bytes BuildCharacterModel(const Character& c);
Bytes BuildCharacterBank();
Bytes BuildCharacterTexture(const Character& c);
// The definition text: model 0, texture 0, the character, 20 frames per second.
std::string ActorDefinitionText(const Character& c);

// Writes everything under outDir/ACTORS; false with the reason in *error.
bool WriteDemoActors(const std::string& outDir, std::string* error);

}  // namespace demoactor
