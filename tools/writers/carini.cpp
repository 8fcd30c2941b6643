// Writer for the car ini set (see carini.h). The demo cars' files are
// hand-written under content/demo/CARS.
#include "tools/writers/carini.h"

#include "tools/writers/bytes.h"
#include "tools/writers/democontent.h"

namespace {

const char* const kEol = "\r\n";

std::string trimmed(const std::string& s) {
    // Dropping the carriage return here lets CR LF text parse after a split on the line feed
    // alone.
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The demo's car files by the variant number the game picks.
const char* variantFile(int carType) {
    static const char* const kFiles[] = {"car.ini", "car_qr.ini", "carracer.ini", "car_cop.ini"};
    // The table order is the variant number, so entries must not be reordered. A number outside 0
    // to 3 gets "car.ini".
    return carType >= 0 && carType < 4 ? kFiles[carType] : kFiles[0];
}

}  // namespace

std::string BuildIniText(const IniText& ini) {
    std::string s;
    for (const IniTextSection& section : ini) {
        s += "[" + section.name + "]" + kEol;
        for (const auto& k : section.keys) s += k.first + " = " + k.second + kEol;
        s += kEol;
    }
    return s;
}

void SetIniKey(IniText* ini, const std::string& section, const std::string& key, const std::string& value) {
    for (IniTextSection& s : *ini) {
        if (s.name != section) continue;
        for (auto& k : s.keys)
            if (k.first == key) {
                // Only the first key of that name changes; later duplicates keep their value.
                k.second = value;
                return;
            }
        s.keys.emplace_back(key, value);
        // Returning here keeps a later section of the same name from getting the key too.
        return;
    }
    ini->push_back({section, {{key, value}}});
}

bool RemoveIniKey(IniText* ini, const std::string& section, const std::string& key) {
    for (IniTextSection& s : *ini) {
        if (s.name != section) continue;
        for (auto it = s.keys.begin(); it != s.keys.end(); ++it)
            if (it->first == key) {
                // Erasing invalidates the iterator, so the function has to leave at once.
                s.keys.erase(it);
                return true;
            }
        return false;
    }
    return false;
}

// Repeated sections and keys are kept as separate entries in file order. Comments are lost, so
// parsing and building again doesn't restore them.
IniText ParseIniText(const std::string& text) {
    IniText ini;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(at, end - at));
        // After a last line without a line feed this passes the end of the text, which ends the
        // loop.
        at = end + 1;
        // A semicolon counts only at the start of a line; one after a value stays part of the
        // value.
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            ini.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        const size_t eq = line.find('=');
        // The check for an empty list also protects the back() call below.
        if (eq == std::string::npos || ini.empty()) continue;
        // The first "=" splits the line, so "a = b = c" gives key "a" and value "b = c".
        ini.back().keys.emplace_back(trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)));
    }
    return ini;
}

std::vector<std::string> DemoCarNames() {
    std::vector<std::string> names;
    // The names double as folder names below CARS. A section without a "name" key adds nothing.
    for (const IniTextSection& s : DemoCarsIni())
        for (const auto& k : s.keys)
            if (k.first == "name") names.push_back(k.second);
    return names;
}

IniText DemoCarsIni() { return democontent::ReadIni("CARS/Cars.ini"); }

IniText DemoCarPhysicsIni(const std::string& car, int carType) {
    return democontent::ReadIni("CARS/" + car + "/" + variantFile(carType));
}

IniText DemoVehicleIni(const std::string& car) { return democontent::ReadIni("CARS/" + car + "/vehicle.ini"); }

IniText DemoBoundsIni(const std::string& car) { return democontent::ReadIni("CARS/" + car + "/bounds.ini"); }

bool WriteIniText(const std::string& path, const IniText& ini, std::string* error) {
    const std::string text = BuildIniText(ini);
    // The text already holds its CR LF endings and goes out as plain bytes.
    if (WriteBytesToFile(path, Bytes(text.begin(), text.end()))) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

bool WriteDemoCars(const std::string& dir, std::string* error) {
    // The list goes first, then six files per car named in the demo's own list. The first failure
    // ends the run and leaves earlier files in place.
    if (!democontent::PackAs("CARS/Cars.ini", dir + "/Cars.ini", error)) return false;
    for (const std::string& car : DemoCarNames())
        for (const char* file : {"car.ini", "carracer.ini", "car_cop.ini", "car_qr.ini", "vehicle.ini", "bounds.ini"})
            if (!democontent::PackAs("CARS/" + car + "/" + file, dir + "/" + car + "/" + file, error)) return false;
    return true;
}
