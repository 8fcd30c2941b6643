// Writer for the controller files (see controllers.h).
#include "tools/writers/controllers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/writers/bytes.h"
#include "tools/writers/democontent.h"

namespace {
const char* const kCtlEol = "\r\n";

// Sections are numbered from 0 by position in the list, so reordering the list renumbers the
// controllers.
std::string section(size_t n) { return "[joystick " + std::to_string(n) + "]" + kCtlEol; }

bool writeText(const std::string& path, const std::string& text, std::string* error) {
    Bytes b(text.begin(), text.end());
    if (WriteBytesToFile(path, b)) return true;
    // The error pointer may be null; the result alone then tells of the failure.
    if (error) *error = "cannot write " + path;
    return false;
}

// The comma-separated fields of a value, spaces trimmed.
std::vector<std::string> fields(const std::string& value) {
    std::vector<std::string> out;
    size_t at = 0;
    // The "<=" keeps an empty last field: "1,,2" gives three fields, "1," gives two and an empty
    // value gives one. The field counts checked by the definitions reader depend on this.
    while (at <= value.size()) {
        size_t end = value.find(',', at);
        if (end == std::string::npos) end = value.size();
        std::string f = value.substr(at, end - at);
        // For a field of spaces only, the search finds nothing and the whole field is erased; the
        // next line then gets npos + 1 = 0 and is harmless.
        f.erase(0, f.find_first_not_of(' '));
        f.erase(f.find_last_not_of(' ') + 1);
        out.push_back(f);
        at = end + 1;
    }
    return out;
}

bool makeDir(const std::string& path, std::string* error) {
    // mkdir makes one level only, so the parent must exist. A path that already exists counts as
    // success, which lets the writer run again over an earlier result.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    if (error) *error = "cannot make the folder " + path;
    return false;
}
}  // namespace

std::string BuildDefinitionsIni(const std::vector<ControllerDef>& controllers) {
    std::string s;
    for (size_t n = 0; n < controllers.size(); ++n) {
        const ControllerDef& c = controllers[n];
        s += section(n);
        s += "name = " + c.name + kCtlEol;
        // Key numbers restart at 0 for each controller and follow the vector's order.
        for (size_t i = 0; i < c.buttons.size(); ++i) s += "button" + std::to_string(i) + " = " + c.buttons[i] + kCtlEol;
        for (size_t i = 0; i < c.axes.size(); ++i) {
            const ControllerAxisDef& a = c.axes[i];
            // The field order must match what DemoControllerDefinitions reads back. Axis 2,
            // direction "+", ends 0 and 100 and label "Up" give "axis0 = 2, +, 0, 100, Up". A
            // comma in the label would make a sixth field, and the reader would drop the line.
            s += "axis" + std::to_string(i) + " = " + std::to_string(a.axis) + ", " + a.direction + ", " +
                 std::to_string(a.zeroEnd) + ", " + std::to_string(a.fullEnd) + ", " + a.label + kCtlEol;
        }
        for (size_t i = 0; i < c.povs.size(); ++i) {
            const ControllerPovDef& p = c.povs[i];
            s += "pov" + std::to_string(i) + " = " + std::to_string(p.hat) + ", " + p.direction + ", " + p.label + kCtlEol;
        }
        s += kCtlEol;
    }
    return s;
}

std::string BuildDefaultsIni(const std::vector<ControllerMapDef>& maps) {
    std::string s;
    for (size_t n = 0; n < maps.size(); ++n) {
        s += section(n);
        s += "name = " + maps[n].name + kCtlEol;
        // Entries are written as they stand, in order, with no check of key or value.
        for (const auto& e : maps[n].entries) s += e.first + " = " + e.second + kCtlEol;
        s += kCtlEol;
    }
    return s;
}

std::vector<ControllerDef> DemoControllerDefinitions() {
    std::vector<ControllerDef> defs;
    for (const IniTextSection& section : democontent::ReadExeIni("Controllers/definitions.ini")) {
        ControllerDef def;
        for (const auto& [key, value] : section.keys) {
            // Split for every key, though only axes and hats use the fields.
            const std::vector<std::string> f = fields(value);
            if (key == "name") {
                def.name = value;
            } else if (key.rfind("button", 0) == 0) {
                // The whole value is kept, commas included. The number in the key is ignored:
                // position in the file decides the index, here and for axes and hats.
                def.buttons.push_back(value);
            } else if (key.rfind("axis", 0) == 0 && f.size() == 5) {
                // atoi turns text that isn't a number into 0 without an error. Lines with another
                // field count are skipped.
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
            // Everything but the name is kept unparsed and in file order, so BuildDefaultsIni can
            // write it back.
            if (entry.first == "name")
                map.name = entry.second;
            else
                map.entries.push_back(entry);
        }
        maps.push_back(map);
    }
    return maps;
}

bool WriteControllerFiles(const std::string& dir, const std::vector<ControllerDef>& controllers,
                          const std::vector<ControllerMapDef>& maps, std::string* error) {
    const std::string folder = dir + "/Controllers";
    // The folder has to exist before the files, and "&&" stops at the first step that fails.
    return makeDir(folder, error) &&
           writeText(folder + "/definitions.ini", BuildDefinitionsIni(controllers), error) &&
           writeText(folder + "/defaults.ini", BuildDefaultsIni(maps), error);
}

bool WriteDemoControllerFiles(const std::string& dir, std::string* error) {
    // Goes straight to the packer, so neither the parsed structures nor the text builders above
    // take part.
    return democontent::PackExeFiles(dir, error);
}
