// Ini files in memory and as the game's files are written: sections of
// "key = value" lines ending CR LF.
#pragma once
#include <string>
#include <utility>
#include <vector>

// An ini file as ordered sections of ordered (key, value) pairs.
struct IniTextSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};
using IniText = std::vector<IniTextSection>;

// "[section]" and "key = value" lines ending CR LF.
std::string BuildIniText(const IniText& ini);
// The sections and keys of an ini text (";" lines are comments; keys before
// any section and lines without "=" are skipped).
IniText ParseIniText(const std::string& text);
// Sets a key (adding the section or key when missing); removes a key. Both
// act on the first section of that name.
void SetIniKey(IniText* ini, const std::string& section, const std::string& key, const std::string& value);
bool RemoveIniKey(IniText* ini, const std::string& section, const std::string& key);

// BuildIniText written to path; false with the reason in *error.
bool WriteIniText(const std::string& path, const IniText& ini, std::string* error = nullptr);
