// Writer for the controller files (see controllers.h).
#include "tools/formats/controllers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "tools/formats/bytes.h"

namespace {
const char* const kCtlEol = "\r\n";

std::string section(size_t n) { return "[joystick " + std::to_string(n) + "]" + kCtlEol; }

// The text goes out through the binary writer, so its CR LF ends reach the disk unchanged. A null
// error pointer just drops the message.
bool writeText(const std::string& path, const std::string& text, std::string* error) {
    Bytes b(text.begin(), text.end());
    if (WriteBytesToFile(path, b)) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

// Makes one level only, so the parent must exist. A path that already exists counts as success.
bool makeDir(const std::string& path, std::string* error) {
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
        // Key numbers come from the position in each list, so reordering the buttons, axes or hats
        // renumbers them.
        for (size_t i = 0; i < c.buttons.size(); ++i) s += "button" + std::to_string(i) + " = " + c.buttons[i] + kCtlEol;
        for (size_t i = 0; i < c.axes.size(); ++i) {
            const ControllerAxisDef& a = c.axes[i];
            // Axis 1, direction up, ends 128 and 0 and label X, first in the list, give "axis0 =
            // 1, up, 128, 0, X".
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
        // Keys and values are written as given, in list order, with no escaping.
        for (const auto& e : maps[n].entries) s += e.first + " = " + e.second + kCtlEol;
        s += kCtlEol;
    }
    return s;
}

bool WriteControllerFiles(const std::string& dir, const std::vector<ControllerDef>& controllers,
                          const std::vector<ControllerMapDef>& maps, std::string* error) {
    const std::string folder = dir + "/Controllers";
    // The steps stop at the first failure, so *error names that one. If the second file fails, the
    // first has already been written and stays.
    return makeDir(folder, error) &&
           writeText(folder + "/definitions.ini", BuildDefinitionsIni(controllers), error) &&
           writeText(folder + "/defaults.ini", BuildDefaultsIni(maps), error);
}
