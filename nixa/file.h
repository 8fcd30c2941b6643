// Synchronous file API: each call queues file operations on the file's device
// (nixa/filesys.h) and waits for them. Whole-file calls run as one atomic
// section of the device at priority 100, so background streaming on the same
// device yields to them; the plain forms report failures through
// PRINT_warning, the quiet forms do not. None of these may be called from a
// completion callback: callbacks run on the device thread they would wait for.
#pragma once
#include <atomic>
#include <cstdint>

#include "nixa/disk.h"

// Memory flag: keep a copy of the loaded file in the disk cache.
enum : uint32_t { FILEMEM_CACHECOPY = 0x10000 };

bool FILE_open(const char* name, uint32_t flags, int32_t priority, FILEHANDLE* out);
int32_t FILE_read(FILEHANDLE f, int32_t offset, void* buffer, int32_t size, int32_t priority);
int32_t FILE_write(FILEHANDLE f, int32_t offset, const void* buffer, int32_t size, int32_t priority);
bool FILE_close(FILEHANDLE f, int32_t priority);
int32_t FILE_getsize(FILEHANDLE f, int32_t priority);
bool FILE_setsize(FILEHANDLE f, int32_t size, int32_t priority);
bool FILE_existsat(const char* name, int32_t priority);
bool FILE_exists(const char* name);
bool FILE_delete(const char* name, int32_t priority);
bool FILE_openbigfile(const char* name, uint32_t memoryFlags, int32_t priority, int32_t* archiveId);
bool FILE_closebigfile(int32_t archiveId, int32_t priority);

int32_t FILE_size(const char* name);
int32_t FILE_sizequiet(const char* name);
// Buffers come from the file system's allocation hook (FILESYS_setallocator).
void* FILE_load(const char* name, uint32_t memoryFlags);
void* FILE_loadquiet(const char* name, uint32_t memoryFlags);
void* FILE_loadsize(const char* name, int32_t* size, uint32_t memoryFlags);
void* FILE_loadsizequiet(const char* name, int32_t* size, uint32_t memoryFlags);
// At most `maximum` bytes from the start (0 or less: the whole file).
int32_t FILE_loadinto(const char* name, void* buffer, int32_t maximum);
int32_t FILE_loadintoquiet(const char* name, void* buffer, int32_t maximum);
bool FILE_loadmany(int32_t count, const char* const* names, void** buffers, uint32_t memoryFlags);
bool FILE_loadmanyquiet(int32_t count, const char* const* names, void** buffers, uint32_t memoryFlags);
// The archive's header and whole directory in one buffer.
void* FILE_loadbigdir(const char* name, uint32_t memoryFlags);
void* FILE_loadbigdirquiet(const char* name, uint32_t memoryFlags);
bool FILE_save(const char* name, const void* buffer, int32_t size);
bool FILE_savequiet(const char* name, const void* buffer, int32_t size);
// Writes the whole file without ever leaving a partial one under its name
// (FILEW32_replace), as one atomic section of the name's device. False when
// it failed (FILEW32_getlasterror tells why); the old file is then untouched.
bool FILE_replace(const char* name, const void* buffer, int32_t size);

// Disk-cache copy of a freshly loaded file, null until the disk cache exists:
// (name, buffer, size, file-operation priority) -> 1 when cached. Set while
// loads may run on other threads.
using FILECACHEDATAFN = int (*)(const char* name, const void* buffer, int32_t size, int32_t priority);
extern std::atomic<FILECACHEDATAFN> FILE_cachedatafilehook;
