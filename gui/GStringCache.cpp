// The data folders, the GUI archive and the cache of parsed INI-syntax files.
#include "gui/GStringCache.h"
#include "gui/GStringCacheTestSeam.h"

#include <cstring>

#include "gui/GFile.h"
#include "gui/GMemBlock.h"
#include "nixa/bigdir.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {

char gDataPath[GUI_DATAPATH_SIZE] = {};
char gDataPath2[GUI_DATAPATH_SIZE] = {};
const void* gArchive = nullptr;
size_t gArchiveSize = 0;
int gKeepChildFiles = 0;
GContainer* gCache = nullptr;

void DeleteEntry(void* item) { delete static_cast<GINIDataCache*>(item); }

// Copies a folder with its bound; an over-long path is refused, not cut
// short (a shortened path would name some other folder).
void SetFolder(char (&folder)[GUI_DATAPATH_SIZE], const char* path, const char* what) {
    if (!path) {
        folder[0] = 0;
        return;
    }
    const size_t length = strnlen(path, GUI_DATAPATH_SIZE);
    if (length >= size_t(GUI_DATAPATH_SIZE)) {
        PRINT_warning("%s: path longer than %d characters refused\n", what, GUI_DATAPATH_SIZE - 1);
        return;
    }
    memcpy(folder, path, length + 1);
}

// Narrow characters of a name (a wide name narrowed when it can be); empty
// when there are none.
GUIStr NarrowName(const GUIStr& name) {
    GUIStr narrow(name);
    if (narrow.IsWide() && !narrow.MakeNarrow()) narrow.Empty();
    return narrow;
}

// The archive entry of a name: its bytes within the archive, size 0 when the
// archive has no such entry. An entry that claims bytes beyond the archive is
// treated as absent (the archive's damage was said when it was set).
const char* FindInArchive(const char* name, uint32_t* size) {
    *size = 0;
    if (!gArchive || !name || !*name) return nullptr;
    uint32_t offset = 0, length = 0;
    if (!BIGFILE_find(gArchive, gArchiveSize, name, 0, &offset, &length)) return nullptr;
    if (offset > gArchiveSize || length > gArchiveSize - offset) return nullptr;
    *size = length;
    return static_cast<const char*>(gArchive) + offset;
}

GUIStr DiskPath(const char* name) {
    GUIStr path(gDataPath);
    path.AppendA(name);
    return path;
}

}  // namespace

void GUI_SetDataPath(const char* path) { SetFolder(gDataPath, path, "GUI_SetDataPath"); }
const char* GUI_GetDataPath() { return gDataPath; }
void GUI_SetDataPath2(const char* path) { SetFolder(gDataPath2, path, "GUI_SetDataPath2"); }
const char* GUI_GetDataPath2() { return gDataPath2; }

void GUI_SetArchive(const void* archive, size_t size) {
    gArchive = archive;
    gArchiveSize = archive ? size : 0;
    // Damaged data is said once, here; look-ups stay quiet.
    char why[160];
    if (archive && BIGFILE_check(archive, size, size, why, sizeof why) != BIGFILE_SOUND)
        PRINT_printf(PRINTCH_FILE, "GUI archive: %s\n", why);
}
const void* GUI_GetArchive() { return gArchive; }
size_t GUI_GetArchiveSize() { return gArchiveSize; }

void GUI_SetKeepChildFiles(int on) { gKeepChildFiles = on ? 1 : 0; }
int GUI_GetKeepChildFiles() { return gKeepChildFiles; }

// ---------------------------------------------------------------- the cache

namespace {

// A file's own text parsed into ini: the archive's entry of that name when
// it has one of non-zero size, else the data folder's file. False when
// neither has it.
bool LoadOwn(INIFile& ini, const char* name) {
    if (gArchive) {
        uint32_t size = 0;
        if (const char* text = FindInArchive(name, &size)) {
            if (size != 0) {
                ini.Parse(text, size, 1, 1);
                return true;
            }
        }
    }
    const GUIStr path = DiskPath(name);
    if (!FILE_exists(path.GetNarrow())) return false;
    GFile file(path.GetNarrow(), GFile::MODE_READ, GUI_GetFilePriority());
    if (!file.IsOpen() || file.GetSize() == 0) return false;
    void* block = file.Load(gGUIHeap | GUI_MEM_SCRATCH);
    if (!block) return false;
    // Only the bytes actually read: a short read leaves the rest unset.
    ini.Parse(static_cast<const char*>(block), file.GetPosition(), 1, 1);
    MEM_free(block);
    return true;
}

// Applies the base a file names in its "[BASE]" section (key FILE): the
// base is read first, with its own base, and the file's sections change it.
// chain holds the keys of the files that led here, depth + 1 of them. A
// missing base, a chain leading back to one of its files or one deeper than
// GUI_LAYOUT_BASE_DEPTH is reported, and the file keeps what it has.
void ApplyBase(INIFile& ini, const char* name, const uint32_t* chain, int depth) {
    const INISection* marker = ini.FindSection(GUI_LAYOUT_BASE_SECTION);
    if (!marker) return;
    const INIKey* key = marker->FindKey(GUI_LAYOUT_BASE_KEY);
    const GUIStr baseName = key ? key->mValue : GUIStr();
    ini.RemoveSection(GUI_LAYOUT_BASE_SECTION);
    const char* base = baseName.GetNarrow();
    if (!base || !*base) {
        PRINT_printf(PRINTCH_FILE, "GUI layout %s: [%s] names no %s; its base is ignored\n", name,
                     GUI_LAYOUT_BASE_SECTION, GUI_LAYOUT_BASE_KEY);
        return;
    }
    uint32_t links[GUI_LAYOUT_BASE_DEPTH + 1];
    const uint32_t baseKey = GINIDataCache::MakeKey(baseName);
    for (int i = 0; i <= depth; ++i) {
        if (chain[i] == baseKey) {
            PRINT_printf(PRINTCH_FILE, "GUI layout %s: its base %s leads back to itself; the base is ignored\n",
                         name, base);
            return;
        }
        links[i] = chain[i];
    }
    if (depth >= GUI_LAYOUT_BASE_DEPTH) {
        PRINT_printf(PRINTCH_FILE, "GUI layout %s: its base %s is more than %d bases deep; the base is ignored\n",
                     name, base, GUI_LAYOUT_BASE_DEPTH);
        return;
    }
    links[depth + 1] = baseKey;
    INIFile baseFile(nullptr, nullptr);
    if (!LoadOwn(baseFile, base)) {
        PRINT_printf(PRINTCH_FILE, "GUI layout %s: its base %s is missing\n", name, base);
        return;
    }
    ApplyBase(baseFile, base, links, depth + 1);
    ini.MergeOnto(baseFile);
}

}  // namespace

GINIDataCache::GINIDataCache(const GUIStr& fileName)
    : INIFile(gDataPath, NarrowName(fileName).GetNarrow()), mKey(MakeKey(fileName)) {
    const GUIStr narrow = NarrowName(fileName);
    const char* name = narrow.GetNarrow();
    if (!name || !*name) return;
    if (!LoadOwn(*this, name)) return;
    const uint32_t chain[1] = {mKey};
    ApplyBase(*this, name, chain, 0);
}

uint32_t GINIDataCache::MakeKey(const GUIStr& fileName) {
    if (fileName.IsEmpty()) return 0;
    const GUIStr upper = fileName.UpperCopy();
    if (upper.IsWide()) return GCrc::FromWide(upper.GetWide());
    return GCrc::FromString(upper.GetNarrow());
}

GINIDataCache* GINIDataCache::Find(const GUIStr& fileName) {
    if (!gCache || fileName.IsEmpty()) return nullptr;
    const uint32_t key = MakeKey(fileName);
    for (uint32_t i = 0; i < gCache->GetCount(); ++i) {
        GINIDataCache* entry = static_cast<GINIDataCache*>(gCache->GetAt(i));
        if (entry && entry->mKey == key) return entry;
    }
    return nullptr;
}

GINIDataCache* GINIDataCache::Acquire(const GUIStr& fileName) {
    if (!gCache || fileName.IsEmpty()) return nullptr;
    if (GINIDataCache* entry = Find(fileName)) {
        ++entry->mRefCount;
        return entry;
    }
    GINIDataCache* entry = new (0, "GINIDataCache") GINIDataCache(fileName);
    if (!entry) return nullptr;
    if (gCache->Add(entry, DeleteEntry) != 0) {
        delete entry;
        return nullptr;
    }
    entry->mRefCount = 1;
    return entry;
}

void GINIDataCache::Release(const GUIStr& fileName) {
    GINIDataCache* entry = Find(fileName);
    if (!entry) return;
    if (--entry->mRefCount <= 0) gCache->Remove(entry);
}

uint32_t GUI_GetCacheCount() { return gCache ? gCache->GetCount() : 0; }

// ---------------------------------------------------------------- whole files

int GUI_LoadTextFile(const GUIStr& fileName, GUIStr& out) {
    const GUIStr narrow = NarrowName(fileName);
    const char* name = narrow.GetNarrow();
    if (!name || !*name) return 0;
    uint32_t size = 0;
    if (const char* data = FindInArchive(name, &size)) {
        if (size != 0) {
            char* text = static_cast<char*>(GUI_NewTagged(size_t(size) + 1, GUI_MEM_SCRATCH, "GUI_LoadTextFile"));
            if (!text) return 0;
            memcpy(text, data, size);
            text[size] = 0;
            out.AssignA(text);
            GUI_Delete(text);
            return 1;
        }
    }
    const GUIStr path = DiskPath(name);
    if (!FILE_exists(path.GetNarrow())) return 0;
    GFile file(path.GetNarrow(), GFile::MODE_READ, GUI_GetFilePriority());
    const uint32_t length = file.GetSize();
    if (!file.IsOpen() || length == 0 || length >= uint32_t(INT32_MAX)) return 0;
    char* text = static_cast<char*>(GUI_NewTagged(size_t(length) + 1, GUI_MEM_SCRATCH, "GUI_LoadTextFile"));
    if (!text) return 0;
    const uint32_t got = file.Read(text, length);
    text[got] = 0;
    if (got) out.AssignA(text);
    GUI_Delete(text);
    return got ? 1 : 0;
}

// ---------------------------------------------------------------- start and stop

int GUI_InitCaches() {
    gKeepChildFiles = 1;
    if (!gCache) gCache = new (0, "GContainer") GContainer;
    GUI_SetStringProvider(nullptr);
    // Without the list every file would read as empty: report it.
    return gCache ? 0 : 1;
}

int GUI_ShutdownCaches() {
    gArchive = nullptr;
    gArchiveSize = 0;
    GUI_SetStringProvider(nullptr);
    delete gCache;
    gCache = nullptr;
    return 0;
}
