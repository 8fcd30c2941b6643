// Writers for the AI's ini files in the AI folder: "AIRacers.ini" (the
// prototypes: "entity0", "entity1", ... with a "type" and its keys) and
// "racetune.ini" (the tuning block: every key in each difficulty section, in
// each cop-mode section and in "Observations").
#pragma once
#include <string>
#include <vector>

#include "tools/formats/initext.h"

namespace aiini {

// One prototype as the file holds it: its type name and its keys in order.
struct ProtoSpec {
    std::string type;
    std::vector<std::pair<std::string, std::string>> keys;
};
// Sections "entity0".. in the order given.
IniText BuildAIRacersIni(const std::vector<ProtoSpec>& protos);

// The 61 tuning keys in block order, each with whether it is a whole number.
struct TuneKey {
    const char* name;
    bool isInt;
};
const std::vector<TuneKey>& RaceTuneKeys();
// Section names: difficulty 0..2, their cop-mode twins, and the observations.
const std::vector<std::string>& RaceTuneSections();

}  // namespace aiini
