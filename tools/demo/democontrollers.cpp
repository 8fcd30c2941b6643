// The demo's controller files (content/exe/Controllers).
#include "tools/demo/democontrollers.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/demo/democontent.h"

namespace {

// The comma-separated fields of a value, spaces trimmed.
std::vector<std::string> fields(const std::string& value) {
    std::vector<std::string> out;
    size_t at = 0;
    // The test is <= so that the end of the string still yields a field: "a, b," gives "a", "b"
    // and "", and an empty value gives one empty field.
    while (at <= value.size()) {
        size_t end = value.find(',', at);
        if (end == std::string::npos) end = value.size();
        std::string f = value.substr(at, end - at);
        // For a field of spaces alone the search returns npos and this erases everything; the next
        // line's npos + 1 then wraps to 0, which is valid on the empty string.
        f.erase(0, f.find_first_not_of(' '));
        f.erase(f.find_last_not_of(' ') + 1);
        out.push_back(f);
        at = end + 1;
    }
    return out;
}

}  // namespace

std::vector<ControllerDef> DemoControllerDefinitions() {
    std::vector<ControllerDef> defs;
    // Each section becomes one definition in file order, even when it has no name; an unreadable
    // file gives an empty list.
    for (const IniTextSection& section : democontent::ReadExeIni("Controllers/definitions.ini")) {
        ControllerDef def;
        for (const auto& [key, value] : section.keys) {
            const std::vector<std::string> f = fields(value);
            if (key == "name") {
                def.name = value;
            } else if (key.rfind("button", 0) == 0) {
                // Just the key's prefix is tested, so buttons are ordered by their place in the
                // section, not by a number in the key. The value is kept whole, commas included.
                def.buttons.push_back(value);
            } else if (key.rfind("axis", 0) == 0 && f.size() == 5) {
                // An axis needs exactly five fields, a pov below exactly three; with another count
                // the entry is skipped without an error. atoi turns text that is not a number into
                // 0.
                def.axes.push_back(
                    {std::atoi(f[0].c_str()), f[1], std::atoi(f[2].c_str()), std::atoi(f[3].c_str()), f[4]});
            } else if (key.rfind("pov", 0) == 0 && f.size() == 3) {
                def.povs.push_back({std::atoi(f[0].c_str()), f[1], f[2]});
            }
        }
        defs.push_back(def);
    }
    return defs;
}

std::vector<ControllerMapDef> DemoControllerMaps() {
    std::vector<ControllerMapDef> maps;
    for (const IniTextSection& section : democontent::ReadExeIni("Controllers/defaults.ini")) {
        ControllerMapDef map;
        for (const auto& entry : section.keys) {
            // The "name" key is taken out and a repeated one overwrites the last; the other pairs
            // stay in file order, duplicates included.
            if (entry.first == "name")
                map.name = entry.second;
            else
                map.entries.push_back(entry);
        }
        maps.push_back(map);
    }
    return maps;
}

bool WriteDemoControllerFiles(const std::string& dir, std::string* error) {
    // This packs the whole content/exe tree, and the Controllers folder appears under dir because
    // relative paths are kept.
    return democontent::PackExeFiles(dir, error);
}
