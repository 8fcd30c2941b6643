// The demo's hand-written text files under content/ of the sources: ini
// files laid out as the demo tree holds them (content/demo for the data
// folder, content/exe for the folder beside the executable). They are kept
// with plain line ends and may carry ";" comment lines; packed, a file
// loses its comments and its lines end CR LF as the game's own files do.
#pragma once
#include <string>

#include "tools/formats/initext.h"

namespace democontent {

// The text of content/demo/<relPath> as packed (comments dropped, CR LF);
// false with the reason in *error when it cannot be read.
bool ReadPacked(const std::string& relPath, std::string* text, std::string* error = nullptr);
// The same parsed as ini sections; an empty list when it cannot be read.
IniText ReadIni(const std::string& relPath);

// Packs content/demo/<relPath> as the file destPath, making its folder
// (whose parent must exist).
bool PackAs(const std::string& relPath, const std::string& destPath, std::string* error = nullptr);
// The same for a file of content/exe.
IniText ReadExeIni(const std::string& relPath);

// Packs every file under content/demo into outDir, and every file under
// content/exe (the files beside the executable) into exeDir; the folder is
// made when missing (its parent must exist).
bool PackDemoFiles(const std::string& outDir, std::string* error = nullptr);
bool PackExeFiles(const std::string& exeDir, std::string* error = nullptr);

}  // namespace democontent
