// The demo's AI files, hand-written under content/demo/AI.
#include "tools/demo/demoai.h"

#include "tools/demo/democontent.h"

namespace aiini {

std::vector<ProtoSpec> DemoProtos() {
    std::vector<ProtoSpec> protos;
    for (const IniTextSection& section : DemoAIRacersIni()) {
        ProtoSpec proto;
        for (const auto& key : section.keys) {
            // The first non-empty "type" becomes the prototype's type; a later "type" line falls
            // through to the ordinary keys, which keep their file order.
            if (key.first == "type" && proto.type.empty())
                proto.type = key.second;
            else
                proto.keys.push_back(key);
        }
        protos.push_back(proto);
    }
    return protos;
}

IniText DemoAIRacersIni() { return democontent::ReadIni("AI/AIRacers.ini"); }

// The first match wins, and a section lacking the key does not end the search, so a later section
// of the same name can still supply it. A missing key reads as "0", just like a written zero.
std::string DemoTuneValue(const std::string& section, const std::string& key) {
    for (const IniTextSection& s : DemoRaceTuneIni())
        if (s.name == section)
            for (const auto& k : s.keys)
                if (k.first == key) return k.second;
    return "0";
}

IniText DemoRaceTuneIni() { return democontent::ReadIni("AI/racetune.ini"); }

IniText DemoAIChaseDefsIni() { return democontent::ReadIni("AI/AIChaseDefs.ini"); }

bool WriteDemoAIFiles(const std::string& dir, std::string* error) {
    // Stops at the first file that fails; those packed before it are not removed here.
    for (const char* file : {"AIRacers.ini", "racetune.ini", "AIChaseDefs.ini"})
        if (!democontent::PackAs(std::string("AI/") + file, dir + "/" + file, error)) return false;
    return true;
}

}  // namespace aiini
