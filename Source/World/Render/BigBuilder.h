// "BIGF" archives built in memory one file at a time, in the layout the
// archive reader (nixa/bigdir.h) takes: the header (signature, total size,
// entry count, directory end; big-endian), the directory (offset, size,
// zero-terminated name per entry), then the files, each at a multiple of the
// alignment it was added with. Blocks come from the game heap.
#pragma once
#include <cstdint>

// Memory class of new archive blocks.
extern int32_t gBigMemoryClass;

// An empty archive (tag "BigFile"), null when out of memory.
void* QXSBIG_create();
// Adds a file (null archive: a new one). Returns the archive, possibly
// moved, or null when it cannot grow or is no archive this builder can
// extend; the old archive then stays valid.
void* QXSBIG_add(void* archive, const char* name, uint32_t size, const void* data, uint32_t alignment);
// The last directory entry, null without entries or archive.
uint8_t* QXSBIG_lastentry(void* archive);
// The archive's total size in bytes (0 for null).
uint32_t QXSBIG_size(const void* archive);

// count 1..4 bytes, most significant first; other counts write nothing.
void WriteBigEndian(void* destination, uint32_t value, int count);
// count 1..4 bytes; 0 for other counts.
uint32_t ReadBigEndian(const void* source, int count);
