// Writer for the front end's GUI archive "FRONTEND/gui/GUI.viv": the text
// layouts, the view-space file and the value lists, hand-written under
// content/gui in the source tree. An archive member may be made of several
// files, joined in the order listed (INI sections from different files).
// The archive also holds the palette and font files the display driver reads.
#pragma once
#include <string>
#include <vector>

#include "tools/formats/bytes.h"
#include "tools/formats/viv.h"

namespace guilayouts {

struct ArchiveEntry {
    const char* member;               // the name the game asks for
    std::vector<const char*> parts;   // files under content/gui
};

// Every member of the archive with the files it is made of.
const std::vector<ArchiveEntry>& ArchiveEntries();

// The folder holding the hand-written layouts (content/gui of the sources).
std::string ContentFolder();

// The members read from the content folder; false (the reason in *error)
// when a file is missing or cannot be read.
bool ReadArchiveMembers(std::vector<VivMember>* members, std::string* error = nullptr);

// The archive under outDir + "/FRONTEND/gui" (folders made when missing).
bool WriteDemoGuiArchive(const std::string& outDir, std::string* error = nullptr);

}  // namespace guilayouts
