// Synchronous file API. Thin stand-in until the file system with its device
// threads, archives and caches is built: plain POSIX calls, same signatures.
#pragma once
#include <cstdint>

struct FILEREC;
using FILEHANDLE = FILEREC*;

enum : uint32_t {
    FILEOPEN_READONLY = 1, FILEOPEN_CREATE = 2, FILEOPEN_TRUNCATE = 4,
};

bool FILE_open(const char* name, uint32_t flags, int32_t priority, FILEHANDLE* out);
int32_t FILE_read(FILEHANDLE f, int32_t offset, void* buffer, int32_t size, int32_t priority);
int32_t FILE_write(FILEHANDLE f, int32_t offset, const void* buffer, int32_t size, int32_t priority);
bool FILE_close(FILEHANDLE f, int32_t priority);
bool FILE_exists(const char* name);
