// Data paths, the save folder, thin file helpers over the platform file API,
// and the game's table of open archives.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "nixa/file.h"

constexpr int kPathSlots = 32;
constexpr int kPathLength = 260;

class PathSystem : public EmptySubsystem {
public:
    PathSystem();
    void Init() override;
    bool CreateSaveFolder();
    char mPaths[kPathSlots][kPathLength];
};

// Path slot by index ("" when the Path System does not exist).
const char* GetPath(int index);

bool FindModuleFolder();
const char* GetModuleFolder();
int GetModuleFolderError();
// The user's documents folder (POSIX form, no trailing slash).
bool GetDocumentsFolder(char* buffer, size_t size);
// True when a savedata value is a plain folder-name suffix (no separator, no "..").
bool IsSafeSaveDataValue(const char* value);

bool FileExists(const char* name);
// Deletes the "*.tmp" files a killed save left in the folder (a path ending
// in a separator); how many were deleted.
int RemoveStaleTemporaryFiles(const char* folder);
// The whole file in a new block of the memory class; null, without a word,
// when it is missing or cannot be read. With `size`, the file's length (0
// when not loaded), which every loader checks before it reads the file.
void* FileLoad(const char* name, int32_t memoryClass, int32_t* size = nullptr);
void* FileLoadSized(const char* name, int32_t* size, int32_t memoryClass);
int32_t FileLoadInto(const char* name, void* buffer, int32_t maximum);
bool FileOpen(const char* name, uint32_t flags, int32_t priority, FILEHANDLE* out);
int32_t FileRead(FILEHANDLE file, int32_t offset, void* buffer, int32_t length, int32_t priority);
bool FileQuerySize(const char* name, int32_t* size);

// One open archive: its file, its directory in memory and its path.
struct BigArchiveRecord {
    FILEHANDLE handle;
    void* directory;
    uint32_t directorySize;
    char path[kPathLength];
};
constexpr int kBigArchiveRecords = 9;

void InitBigArchiveLock();
void ShutdownBigArchives();
BigArchiveRecord* OpenBigArchive(const char* path, int32_t memoryClass);
void* LoadFileFromBigArchive(const char* archivePath, const char* memberName, int32_t memoryClass, bool keepFolders,
                             int32_t* sizeOut = nullptr);
int LoadFilesFromBigArchive(const char* archivePath, const char* const* memberNames, int count, void** outBlocks,
                            int32_t memoryClass);
// The member's offset in the archive (its size into sizeOut when given); -1
// when the archive or the member is not there.
int32_t FindFileInBigArchive(const char* archivePath, const char* memberName, int32_t memoryClass,
                             int32_t* sizeOut = nullptr);
// Reads `length` bytes at `offset` of the archive's file; false when the
// archive cannot be opened or the bytes are not all there.
bool ReadFromBigArchive(const char* archivePath, int32_t offset, void* buffer, int32_t length, int32_t memoryClass);
int CloseAllBigArchives();
// Records in use (tests).
int BigArchivesOpen();

// The save folder, with the savedata option's value glued on.
const char* GetSaveFolder();
