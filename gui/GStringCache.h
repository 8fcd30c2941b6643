// Where the toolkit's files come from, and the shared cache of parsed
// INI-syntax files. ".gui" layouts are read from the host's GUI archive held
// in memory, else from the data folder on disk, and parsed once: every widget
// and property store naming the same file (in any letter case) shares one
// reference-counted copy.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/GContainer.h"
#include "gui/GStrProvider.h"
#include "gui/GUIStr.h"
#include "gui/INIFile.h"

// Room of the data folders, terminator included.
constexpr int GUI_DATAPATH_SIZE = 260;

// Copies path into the data folder (prefixed to file names read from disk);
// null empties it. A path of GUI_DATAPATH_SIZE characters or more is refused
// with a warning and leaves the folder as it was.
void GUI_SetDataPath(const char* path);
const char* GUI_GetDataPath();
// A second folder for the host; the toolkit does not read it.
void GUI_SetDataPath2(const char* path);
const char* GUI_GetDataPath2();

// The host's GUI archive in memory (a ".viv" image of `size` bytes; null =
// none). The toolkit never reads past `size`.
void GUI_SetArchive(const void* archive, size_t size);
const void* GUI_GetArchive();

// While on, widgets naming a children file hold a cache reference to it.
void GUI_SetKeepChildFiles(int on);
int GUI_GetKeepChildFiles();

// A layout may be written as the changes to another: a section "[BASE]"
// whose key FILE names the base layout. The base is read first (with its own
// base, at most this many deep), then the file's sections change it: a key
// given replaces the base's, keys the base lacks are added, and a section
// the base lacks follows the one written before it in the file (an empty
// section places it). A missing base or a chain of bases leading back to itself
// is reported, and the file keeps only its own sections.
constexpr int GUI_LAYOUT_BASE_DEPTH = 8;
constexpr const char* GUI_LAYOUT_BASE_SECTION = "BASE";
constexpr const char* GUI_LAYOUT_BASE_KEY = "FILE";

class GINIDataCache : public INIFile {
public:
    // Loads the file: the archive's entry of that name when it has one of
    // non-zero size, else the data folder's file; else the entry stays empty.
    // A base it names is applied (see GUI_LAYOUT_BASE_SECTION).
    explicit GINIDataCache(const GUIStr& fileName);
    ~GINIDataCache() override = default;

    // The entry of a name with its count raised; a new one loaded when none
    // exists. Null for an empty name or when memory is short.
    static GINIDataCache* Acquire(const GUIStr& fileName);
    // Lowers the entry's count; at 0 it is removed and deleted.
    static void Release(const GUIStr& fileName);
    static uint32_t MakeKey(const GUIStr& fileName);
    // The live entry of a name, its count unchanged; null when none.
    static GINIDataCache* Find(const GUIStr& fileName);

    uint32_t mKey = 0;
    int32_t mRefCount = 0;
};

// Number of cached files.
uint32_t GUI_GetCacheCount();

// The whole file (archive first, else the data folder) into out; 1 when read.
int GUI_LoadTextFile(const GUIStr& fileName, GUIStr& out);

// Part of GUI_Init: keep-child-files on, an empty cache, no provider; 0, or 1
// when the cache list cannot be made.
int GUI_InitCaches();
// Part of GUI_Shutdown: archive and provider forgotten, every entry deleted; 0.
int GUI_ShutdownCaches();
