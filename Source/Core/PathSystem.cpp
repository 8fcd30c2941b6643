/*
 * Builds the game's folder paths, makes the save folder, and keeps up to nine archives open with
 * their directories in memory. PathSystem::Init fills the path slots that GetPath hands out,
 * points slot 12 at the documents folder and then clears stale temporaries. Every archive look-up
 * goes through OpenBigArchive, which returns a record already open or reads the directory, and
 * then through findMember or a direct read at an offset. One recursive lock covers the record
 * table. Pointers to records hold only while that lock is held, since a later open may reuse the
 * record.
 */
#include "Source/Core/PathSystem.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Text.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/SystemManager.h"
#include "nixa/bigdir.h"
#include "nixa/cpu.h"
#include "nixa/disk.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "platform/msgbox.h"

namespace {
// With moduleBase the folder hangs off the executable's folder, otherwise off the current
// directory.
struct FolderRow {
    int index;
    const char* folder;
    bool moduleBase;
};
// The index is the slot in mPaths, so callers of GetPath depend on these numbers. Slot 12 is only
// a first value, which CreateSaveFolder replaces. Slots 16 to 31 stay empty strings.
const FolderRow kFolders[] = {
    {0, "", false},           {1, "ZOLT\\", false},        {2, "TRACKS\\", false},
    {3, "ACTORS\\", false},   {4, "AUDIO\\MUSIC\\", false}, {5, "AUDIO\\SFX\\", false},
    {6, "AUDIO\\SPEECH\\", false}, {7, "MOVIES\\", false},  {8, "CARS\\", false},
    {9, "FRONTEND\\", false}, {10, "FRONTEND\\GUI\\", false}, {11, "..\\..\\ART\\UI\\", true},
    {12, "SAVEDATA\\", true}, {13, "TEXT\\", false},       {14, "AI\\", false},
    {15, "Controllers\\", true},
};

char gModuleFolder[499];
bool gModuleFolderFound = false;

// Bytes read from an archive before its directory size is known. A directory no larger than this
// needs no second read.
constexpr uint32_t kFirstRead = 2704;
// Recursive because the loaders hold it while they call OpenBigArchive, which takes it again.
std::recursive_mutex* gArchiveLock = nullptr;
// A record is in use exactly when its directory is not null; the other fields mean nothing until
// then.
BigArchiveRecord gArchives[kBigArchiveRecords];
int gArchiveCount = 0;
int gArchiveNext = 0;

std::recursive_mutex& archiveLock() {
    // Made on first use as well, so loads before the Platform System still lock.
    if (!gArchiveLock) gArchiveLock = new std::recursive_mutex();
    return *gArchiveLock;
}

// Leaves the text as it is when there is no room for both the backslash and the closing zero. An
// empty text becomes a lone backslash.
void ensureTrailingBackslash(char* s, size_t size) {
    size_t n = strlen(s);
    if (n == 0 || (s[n - 1] != '\\' && s[n - 1] != '/')) {
        if (n + 1 < size) {
            s[n] = '\\';
            s[n + 1] = 0;
        }
    }
}

// Does no harm to an unused record: the handle is closed only when there is a directory. Setting
// the pointer to null is what keeps a second call from freeing and closing again.
void clearRecord(BigArchiveRecord& r) {
    if (r.directory) {
        MEM_free(r.directory);
        FILE_close(r.handle, 100);
    }
    r.handle = 0;
    r.directory = nullptr;
    r.directorySize = 0;
    r.path[0] = 0;
}

const char* lastPart(const char* name) {
    const char* slash = strrchr(name, '\\');
    return slash ? slash + 1 : name;
}

// The member whose name equals `name` without regard to case: false when
// none. One walk of the directory (a walk per entry by index made each
// look-up grow with the square of the members: the radio's hundreds of banks).
bool findMember(const BigArchiveRecord& r, const char* name, uint32_t* offset, uint32_t* size) {
    return name && BIGFILE_find(static_cast<const BIGDIR*>(r.directory), r.directorySize, name, 0, offset, size);
}

// The caller must hold the archive lock and owns the returned block. Offset 0 and size 0 count as
// not found, and values above 0x7FFFFFFF are refused because the file calls take 32-bit signed
// numbers. sizeOut is written only on success.
void* loadMember(BigArchiveRecord* r, const char* lookup, int32_t memoryClass, int32_t* sizeOut) {
    uint32_t offset = 0, size = 0;
    if (!findMember(*r, lookup, &offset, &size) || offset == 0 || size == 0 || size > 0x7FFFFFFFu ||
        offset > 0x7FFFFFFFu)
        return nullptr;
    void* block = MEM_alloc(lookup, int32_t(size), uint32_t(memoryClass));
    if (!block) return nullptr;
    // A short read counts as failure, so a caller never gets a partly filled block.
    if (FileRead(r->handle, int32_t(offset), block, int32_t(size), 100) != int32_t(size)) {
        MEM_free(block);
        return nullptr;
    }
    if (sizeOut) *sizeOut = int32_t(size);
    return block;
}
}  // namespace

// Until Init has run, GetPath gives empty strings instead of stray bytes.
PathSystem::PathSystem() { memset(mPaths, 0, sizeof mPaths); }

void PathSystem::Init() {
    // Has to come first: the rows with moduleBase are built on the folder it finds.
    if (!FindModuleFolder()) {
        SetInitError(6);
        return;
    }
    memset(mPaths, 0, sizeof mPaths);
    char baseA[512] = ".\\";
    char baseB[512];
    snprintf(baseB, sizeof baseB, "%.511s", gModuleFolder);
    ensureTrailingBackslash(baseA, sizeof baseA);
    ensureTrailingBackslash(baseB, sizeof baseB);
    // The base is cut at 240 characters, so with the longest folder here, 13 characters, and the
    // closing zero it needs 254 of the 260 bytes in a slot.
    for (const FolderRow& row : kFolders)
        snprintf(mPaths[row.index], kPathLength, "%.240s%s", row.moduleBase ? baseB : baseA, row.folder);

    // The savedata value is glued onto the save folder's path: a separator or
    // ".." would steer it out of the documents folder.
    if (OptionSet(OPT_savedata) && !IsSafeSaveDataValue(OptionValue(OPT_savedata))) {
        char text[200];
        snprintf(text, sizeof text,
                 "The savedata value \"%s\" is ignored: it must be a plain name without \"/\", \"\\\" or \"..\".",
                 OptionValue(OPT_savedata));
        MessageBoxA(text, "Tarvex Brakhan 2", MB_ICONWARNING);
        // Clearing the flag and the text makes GetSaveFolder, and every other reader of the
        // option, act as if it had not been given.
        gOptions.flags[OPT_savedata] = 0;
        gOptions.values[OPT_savedata][0] = 0;
    }
    if (!CreateSaveFolder()) {
        SetInitError(8);
        return;
    }
    // A save killed between its temporary file and the rename leaves the
    // temporary behind; the file it was to replace is whole. Two games share
    // the folder only as dedicated servers, whose saves may be under way.
    if (!OptionSet(OPT_dedicated)) {
        // Runs after CreateSaveFolder, so slot 12 is already the documents folder and not the one
        // beside the executable.
        RemoveStaleTemporaryFiles(mPaths[12]);
        // With a savedata value the saves go to a sibling folder, which needs its own sweep.
        // Without one both paths are equal and a second sweep would be idle.
        if (strcmp(GetSaveFolder(), mPaths[12]) != 0) RemoveStaleTemporaryFiles(GetSaveFolder());
    }
}

int RemoveStaleTemporaryFiles(const char* folder) {
    // An empty folder would make the pattern "*.tmp", which matches files in the current
    // directory.
    if (!folder || !*folder) return 0;
    char pattern[kPathLength + 8];
    if (snprintf(pattern, sizeof pattern, "%s*.tmp", folder) >= int(sizeof pattern)) return 0;
    // Names are gathered first and deleted once the search is closed, so the folder does not
    // change during the walk.
    std::vector<std::string> stale;
    FINDDATA find;
    if (FILE_findfirst(pattern, &find)) {
        do {
            if (!(find.attributes & FILEATTR_DIRECTORY)) stale.push_back(std::string(folder) + find.name);
        } while (FILE_findnext(&find));
    }
    FILE_findclose(&find);
    int removed = 0;
    for (const std::string& path : stale)
        if (FILE_delete(path.c_str(), 100)) ++removed;
    return removed;
}

// Works from the documents folder downwards, as each folder must exist before the one inside it.
// Slot 12 is written last, so a failure on the way leaves it unchanged.
bool PathSystem::CreateSaveFolder() {
    // Each folder is made (or found, in any letter case) through the disk
    // back end, so its folder listings know of it.
    char docs[512];
    if (!GetDocumentsFolder(docs, sizeof docs) || !FILEW32_createfolder(docs)) return false;
    char path[kPathLength];
    // The limit of 200 characters leaves room in the 260 bytes for both folder names that follow.
    snprintf(path, sizeof path, "%.200s\\QX Games\\", docs);
    if (!FILEW32_createfolder(path)) return false;
    size_t n = strlen(path);
    // The folder name depends on the language, so saves made under language 1 lie apart from the
    // others.
    snprintf(path + n, sizeof path - n, "%s", GetLanguage() == 1 ? "Brakhan 2 (DEMO)\\" : "Tarvex Brakhan 2 (DEMO)\\");
    if (!FILEW32_createfolder(path)) return false;
    snprintf(mPaths[12], kPathLength, "%s", path);
    return true;
}

// The pointer leads into the Path System's own table, so it is good only as long as that object
// lives. An index outside 0 to 31 gives "".
const char* GetPath(int index) {
    PathSystem* p = GetSubsystem<PathSystem>(SLOT_PATH);
    return (p && index >= 0 && index < kPathSlots) ? p->mPaths[index] : "";
}

// XDG_DOCUMENTS_DIR is preferred; when it is unset or empty, "Documents" under HOME is used.
bool GetDocumentsFolder(char* buffer, size_t size) {
    const char* docs = getenv("XDG_DOCUMENTS_DIR");
    int n;
    if (docs && *docs) {
        n = snprintf(buffer, size, "%s", docs);
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home) return false;
        n = snprintf(buffer, size, "%s/Documents", home);
    }
    // A result of size or more means snprintf cut the path; failing is better than going on with a
    // different folder.
    if (n <= 0 || size_t(n) >= size) return false;
    while (n > 1 && buffer[n - 1] == '/') buffer[--n] = 0;
    return true;
}

// An empty value passes. Two dots are refused anywhere, so "a..b" fails as well, while "a.b"
// passes.
bool IsSafeSaveDataValue(const char* value) {
    if (!value) return false;
    return !strchr(value, '/') && !strchr(value, '\\') && !strstr(value, "..");
}

// Keeps the path up to and including the last backslash: "/opt/game/run" becomes "\opt\game\". On
// failure gModuleFolder keeps what it held.
bool FindModuleFolder() {
    char exe[499];
    gModuleFolderFound = FILEW32_executablepath(exe, sizeof exe);
    if (!gModuleFolderFound) return false;
    // Game paths use backslashes; the disk back end turns them back.
    for (char* c = exe; *c; ++c)
        if (*c == '/') *c = '\\';
    char* last = strrchr(exe, '\\');
    if (last) last[1] = 0;
    else snprintf(exe, sizeof exe, ".\\");
    snprintf(gModuleFolder, sizeof gModuleFolder, "%s", exe);
    return true;
}

const char* GetModuleFolder() { return gModuleFolder; }
// The 6 is the code that Init reports for the same failure.
int GetModuleFolderError() { return gModuleFolderFound ? 0 : 6; }

bool FileExists(const char* name) { return FILE_exists(name); }
void* FileLoad(const char* name, int32_t memoryClass, int32_t* size) {
    return size ? FILE_loadsizequiet(name, size, uint32_t(memoryClass)) : FILE_loadquiet(name, uint32_t(memoryClass));
}
// Takes the size before the memory class, the other way round from FileLoad.
void* FileLoadSized(const char* name, int32_t* size, int32_t memoryClass) {
    return FILE_loadsizequiet(name, size, uint32_t(memoryClass));
}
int32_t FileLoadInto(const char* name, void* buffer, int32_t maximum) {
    return FILE_loadintoquiet(name, buffer, maximum);
}
bool FileOpen(const char* name, uint32_t flags, int32_t priority, FILEHANDLE* out) {
    return FILE_open(name, flags, priority, out);
}
int32_t FileRead(FILEHANDLE file, int32_t offset, void* buffer, int32_t length, int32_t priority) {
    return FILE_read(file, offset, buffer, length, priority);
}
// A size of 0 gives false, and *size is written in either case.
bool FileQuerySize(const char* name, int32_t* size) {
    *size = FILE_size(name);
    return *size != 0;
}

void InitBigArchiveLock() { archiveLock(); }

// The records are closed under the lock, which is released before it is deleted. No other thread
// may be inside an archive function at this point. A later archive call makes a new lock.
void ShutdownBigArchives() {
    CloseAllBigArchives();
    delete gArchiveLock;
    gArchiveLock = nullptr;
}

// A path already open is matched letter for letter, case included, and its record is returned
// without touching the file; memoryClass matters only for a new one.
BigArchiveRecord* OpenBigArchive(const char* path, int32_t memoryClass) {
    std::lock_guard<std::recursive_mutex> guard(archiveLock());
    for (int i = 0; i < gArchiveCount; ++i)
        if (gArchives[i].directory && strcmp(gArchives[i].path, path) == 0) return &gArchives[i];

    // Records are reused in turn, whatever their use since: a look-up that hits does not move an
    // archive back in the queue. Once the count has reached nine, the record whose turn it is gets
    // closed before the new file is opened.
    BigArchiveRecord& r = gArchives[gArchiveNext];
    if (gArchiveCount < kBigArchiveRecords) ++gArchiveCount;
    else clearRecord(r);

    FILEHANDLE handle = 0;
    if (!FileOpen(path, FILEOPEN_READONLY, 100, &handle)) return nullptr;
    // Callers pass their class with MEMF_HIGHEND flipped, but setting the bit here makes the
    // outcome the same either way.
    uint32_t topClass = uint32_t(memoryClass) | MEMF_HIGHEND;
    void* first = MEM_alloc(path, int32_t(kFirstRead), topClass);
    if (!first) {
        FILE_close(handle, 99);
        return nullptr;
    }
    int32_t got = FileRead(handle, 0, first, int32_t(kFirstRead), 99);
    // The size check keeps a failed read from turning a negative count into a huge size_t.
    // BIGFILE_headersize is told how many bytes really arrived.
    uint32_t dirSize = got > 0 ? BIGFILE_headersize(first, size_t(got)) : 0;
    void* dir = first;
    if (dirSize == 0) {
        // Not an archive: nothing to keep.
        ReportDataRefusal(path, "%s is no archive; nothing in it can be found\n", path);
        MEM_free(first);
        FILE_close(handle, 99);
        return nullptr;
    }
    // The first 2704 bytes are moved to a block of full size and only the rest is read: a
    // 10000-byte directory needs 7296 more from offset 2704. A directory size above INT32_MAX gets
    // no block and is refused like a failed allocation.
    if (dirSize > kFirstRead) {
        dir = dirSize <= uint32_t(INT32_MAX) ? MEM_alloc(path, int32_t(dirSize), topClass) : nullptr;
        if (!dir) {
            ReportDataRefusal(path, "%s: no room for the archive's %u-byte directory; refused\n", path, dirSize);
            MEM_free(first);
            FILE_close(handle, 99);
            return nullptr;
        }
        MEM_copy(dir, first, kFirstRead);
        MEM_free(first);
        int32_t rest = int32_t(dirSize - kFirstRead);
        // Also catches a file shorter than the first read, as nothing then lies at offset 2704.
        if (FileRead(handle, int32_t(kFirstRead), static_cast<char*>(dir) + kFirstRead, rest, 99) != rest) {
            ReportDataRefusal(path, "%s: the archive's %u-byte directory is cut short; refused\n", path, dirSize);
            MEM_free(dir);
            FILE_close(handle, 99);
            return nullptr;
        }
    } else if (uint32_t(got) < dirSize) {
        ReportDataRefusal(path, "%s: the archive's %u-byte directory is cut short; refused\n", path, dirSize);
        MEM_free(first);
        FILE_close(handle, 99);
        return nullptr;
    }
    // Damage is said once here; look-ups in the directory stay quiet. A
    // damaged directory is read up to what it really holds.
    char why[160];
    if (BIGFILE_check(dir, dirSize, 0, why, sizeof why) != BIGFILE_SOUND)
        ReportDataRefusal(path, "%s: %s\n", path, why);
    // The turn moves on only after success, so after a failed open the next attempt uses the same
    // record.
    gArchiveNext = (gArchiveNext + 1) % kBigArchiveRecords;
    snprintf(r.path, sizeof r.path, "%s", path);
    r.handle = handle;
    r.directory = dir;
    r.directorySize = dirSize;
    return &r;
}

void* LoadFileFromBigArchive(const char* archivePath, const char* memberName, int32_t memoryClass, bool keepFolders,
                             int32_t* sizeOut) {
    std::lock_guard<std::recursive_mutex> guard(archiveLock());
    BigArchiveRecord* r = OpenBigArchive(archivePath, memoryClass ^ int32_t(MEMF_HIGHEND));
    if (!r) return nullptr;
    const char* lookup = memberName;
    // With keepFolders "\CARS\A.BIN" is looked up as "CARS\A.BIN", without it as "A.BIN". The name
    // must match the form in which the archive stores its members.
    if (keepFolders || !strchr(memberName, '\\')) {
        if (lookup[0] == '\\') ++lookup;
    } else {
        lookup = lastPart(memberName);
    }
    return loadMember(r, lookup, memoryClass, sizeOut);
}

// Looks up only the last part of each name. A member that fails leaves null in its place and the
// rest are still loaded, so on a result of 0 the caller still owns the blocks that are not null.
int LoadFilesFromBigArchive(const char* archivePath, const char* const* memberNames, int count, void** outBlocks,
                            int32_t memoryClass) {
    std::lock_guard<std::recursive_mutex> guard(archiveLock());
    int all = 1;
    for (int i = 0; i < count; ++i) {
        outBlocks[i] = nullptr;
        // Only the first turn can read the directory; once the archive is open the later ones find
        // its record, as the lock is held throughout.
        BigArchiveRecord* r = OpenBigArchive(archivePath, memoryClass ^ int32_t(MEMF_HIGHEND));
        if (r) outBlocks[i] = loadMember(r, lastPart(memberNames[i]), memoryClass, nullptr);
        if (!outBlocks[i]) all = 0;
    }
    return all;
}

// The name is looked up just as given, folders and leading backslash included, unlike in the
// loaders.
int32_t FindFileInBigArchive(const char* archivePath, const char* memberName, int32_t memoryClass,
                             int32_t* sizeOut) {
    std::lock_guard<std::recursive_mutex> guard(archiveLock());
    if (sizeOut) *sizeOut = 0;
    BigArchiveRecord* r = OpenBigArchive(archivePath, memoryClass ^ int32_t(MEMF_HIGHEND));
    uint32_t offset = 0, size = 0;
    if (!r || !findMember(*r, memberName, &offset, &size)) return -1;
    if (sizeOut) *sizeOut = size > 0x7FFFFFFFu ? INT32_MAX : int32_t(size);
    return int32_t(offset);
}

// Takes an offset into the archive file, such as FindFileInBigArchive returns, so part of a member
// can be read without loading it whole. Bad arguments are turned away before the archive is
// opened.
bool ReadFromBigArchive(const char* archivePath, int32_t offset, void* buffer, int32_t length, int32_t memoryClass) {
    if (offset < 0 || length <= 0 || !buffer) return false;
    std::lock_guard<std::recursive_mutex> guard(archiveLock());
    BigArchiveRecord* r = OpenBigArchive(archivePath, memoryClass ^ int32_t(MEMF_HIGHEND));
    return r && FileRead(r->handle, offset, buffer, length, 100) == length;
}

// Makes every record pointer handed out earlier useless. Count and turn go back to 0 together,
// because OpenBigArchive searches only the counted records.
int CloseAllBigArchives() {
    std::lock_guard<std::recursive_mutex> guard(archiveLock());
    int used = gArchiveCount;
    for (BigArchiveRecord& r : gArchives) clearRecord(r);
    gArchiveCount = 0;
    gArchiveNext = 0;
    return used;
}

int BigArchivesOpen() {
    std::lock_guard<std::recursive_mutex> guard(archiveLock());
    int n = 0;
    for (const BigArchiveRecord& r : gArchives) n += r.directory != nullptr;
    return n;
}

namespace {
// Shared by all calls of GetSaveFolder; the next call with a savedata value overwrites the text.
char gSaveFolderBuffer[300];
}

const char* GetSaveFolder() {
    const char* folder = GetPath(12);
    // A value with a separator or ".." would leave the documents folder.
    if (!OptionSet(OPT_savedata) || !IsSafeSaveDataValue(OptionValue(OPT_savedata))) return folder;
    // The value is glued onto the folder's own name: a sibling folder.
    size_t len = strlen(folder);
    // Drops the closing backslash so that the value joins the folder's name: "Docs\Game\" with
    // "_b" gives "Docs\Game_b\".
    if (len > 0) --len;
    snprintf(gSaveFolderBuffer, sizeof gSaveFolderBuffer, "%.*s%s\\", int(len), folder, OptionValue(OPT_savedata));
    return gSaveFolderBuffer;
}
