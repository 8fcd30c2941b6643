/*
 * Holds ini text as ordered sections of ordered pairs, edits them in memory and writes them back.
 * Parsing drops comments and blank lines, so parsing and then building gives normalised text
 * rather than the input. Repeated sections survive that round trip, but the editing functions act
 * on just the first match.
 */
#include "tools/formats/initext.h"

#include "tools/formats/bytes.h"

namespace {

const char* const kEol = "\r\n";

std::string trimmed(const std::string& s) {
    // CR counts as blank here, which lets ParseIniText split at LF alone and still read CR LF
    // lines.
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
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
                k.second = value;
                return;
            }
        s.keys.emplace_back(key, value);
        return;
    }
    ini->push_back({section, {{key, value}}});
}

bool RemoveIniKey(IniText* ini, const std::string& section, const std::string& key) {
    for (IniTextSection& s : *ini) {
        if (s.name != section) continue;
        for (auto it = s.keys.begin(); it != s.keys.end(); ++it)
            if (it->first == key) {
                s.keys.erase(it);
                return true;
            }
        // The first section of this name decides the result, even if a later one with the same
        // name holds the key.
        return false;
    }
    return false;
}

IniText ParseIniText(const std::string& text) {
    IniText ini;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without LF runs to the end of the text; at then becomes size + 1, which ends
        // the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            ini.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        // The first '=' splits the line, so "a = b = c" gives the key "a" and the value "b = c".
        const size_t eq = line.find('=');
        if (eq == std::string::npos || ini.empty()) continue;
        ini.back().keys.emplace_back(trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)));
    }
    return ini;
}

bool WriteIniText(const std::string& path, const IniText& ini, std::string* error) {
    const std::string text = BuildIniText(ini);
    if (WriteBytesToFile(path, Bytes(text.begin(), text.end()))) return true;
    if (error) *error = "cannot write " + path;
    return false;
}
