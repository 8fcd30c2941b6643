// The demo's AI files, hand-written under content/demo/AI.
#pragma once
#include <string>
#include <vector>

#include "tools/formats/aiini.h"

namespace aiini {

// The demo's prototypes as its "AIRacers.ini" holds them.
std::vector<ProtoSpec> DemoProtos();
IniText DemoAIRacersIni();

// The demo's value of a key in a section (as written).
std::string DemoTuneValue(const std::string& section, const std::string& key);
// Every section with every key.
IniText DemoRaceTuneIni();

// The demo's "AIChaseDefs.ini", the police tuning: sections "chase",
// "roadblock", "helicopter" and "cop stun" with every key the game reads.
IniText DemoAIChaseDefsIni();

// Packs dir/AIRacers.ini, dir/racetune.ini and dir/AIChaseDefs.ini (dir is the AI folder; made
// when missing); false with the reason in *error.
bool WriteDemoAIFiles(const std::string& dir, std::string* error = nullptr);

}  // namespace aiini
