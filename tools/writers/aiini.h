// Writers for the AI's ini files in the AI folder: "AIRacers.ini" (the
// prototypes: "entity0", "entity1", ... with a "type" and its keys) and
// "racetune.ini" (the tuning block: every key in each difficulty section, in
// each cop-mode section and in "Observations"). The demo's files are
// hand-written under content/demo/AI.
#pragma once
#include <string>
#include <vector>

#include "tools/writers/carini.h"

namespace aiini {

// One prototype as the file holds it: its type name and its keys in order.
struct ProtoSpec {
    std::string type;
    std::vector<std::pair<std::string, std::string>> keys;
};
// Sections "entity0".. in the order given.
IniText BuildAIRacersIni(const std::vector<ProtoSpec>& protos);

// The demo's prototypes as its "AIRacers.ini" holds them.
std::vector<ProtoSpec> DemoProtos();
IniText DemoAIRacersIni();

// The 61 tuning keys in block order, each with whether it is a whole number.
struct TuneKey {
    const char* name;
    bool isInt;
};
const std::vector<TuneKey>& RaceTuneKeys();
// Section names: difficulty 0..2, their cop-mode twins, and the observations.
const std::vector<std::string>& RaceTuneSections();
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
