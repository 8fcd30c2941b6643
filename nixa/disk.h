// Disk back end of the file system: a table of open-file slots over file
// descriptors (optionally mapped into memory) and memory files that present a
// range of memory as a file. The device threads do their actual work here.
//
// Game paths arrive with backslashes and in any letter case. Every path is
// turned into a POSIX one ("\" becomes "/") and each component is matched
// without regard to case against the real folder, through a cache of folder
// listings: files created, deleted or renamed here update the cache, a name
// the cache does not know re-reads the folder, and a cached name that has
// vanished behind our back is looked up afresh. New files keep the spelling
// given. There are no drive letters: every name belongs to device 0.
#pragma once
#include <cstddef>
#include <cstdint>

// Open-file handles are negative: slot i is ~i (that is -(i + 1)); 0 is none.
using FILEHANDLE = int32_t;

enum : uint32_t {
    FILEOPEN_READONLY = 0x01,    // read access only; otherwise read and write
    FILEOPEN_CREATE = 0x02,      // with TRUNCATE: create or replace; alone: create a new file only
    FILEOPEN_TRUNCATE = 0x04,    // alone: empty an existing file
    FILEOPEN_MAP = 0x08,         // map the whole file into memory
    FILEOPEN_UNBUFFERED = 0x10,  // a hint only on this platform
    FILEOPEN_SEQUENTIAL = 0x20,  // read-ahead hint
    FILEOPEN_NOCACHE = 0x40,     // do not look for a copy in the disk cache
};

// Last-error codes are errno values (0: none), kept per thread.
uint32_t FILEW32_getlasterror();
void FILEW32_setlasterror(uint32_t error);

// Bytes of an open-file table with n slots (0 or less: 64).
int32_t FILEW32_tablesize(int32_t slots);
// Shuts a previous table down and starts a new one of n slots in `memory`
// (FILEW32_tablesize(n) bytes).
void FILEW32_init(int32_t slots, void* memory);
void FILEW32_shutdown();

// 1 when opened; 0 otherwise. With FILEOPEN_MAP a file that cannot be mapped
// still gives its handle (and 0), the mapping flag cleared.
int FILEW32_open(const char* name, uint32_t flags, FILEHANDLE* out);
int FILEW32_openmemory(void* address, int32_t size, int drive, FILEHANDLE* out);
int FILEW32_close(FILEHANDLE file);
// Moves at most count bytes at the current position, in pieces of the file's
// transfer size; a read stops between pieces when cancelled.
int32_t FILEW32_read(FILEHANDLE file, void* buffer, int32_t count);
int32_t FILEW32_write(FILEHANDLE file, const void* buffer, int32_t count);
// A position beyond the size becomes the size, a negative one 0.
int FILEW32_seek(FILEHANDLE file, int32_t position);
int32_t FILEW32_tell(FILEHANDLE file);
// Gives the file exactly `size` bytes and puts the position there.
int FILEW32_setsize(FILEHANDLE file, int32_t size);
int FILEW32_getinfo(FILEHANDLE file, uint32_t* flags, int32_t* size);
void* FILEW32_mappedaddress(FILEHANDLE file);
// 1 when a read was in progress (it stops after its current piece).
int FILEW32_cancel(FILEHANDLE file);
int FILEW32_handledrive(FILEHANDLE file);
bool FILEW32_ismemoryfile(FILEHANDLE file);
int FILEW32_delete(const char* name);
// Moves a file (the disk cache moves its finished copies into place).
int FILEW32_rename(const char* from, const char* to);

int FILEW32_drivedevice(const char* name);
// The root of a path ("/"); buffer of 260 characters.
void FILEW32_root(const char* path, char* buffer);
// Absolute path with the spelling found on disk, at most 259 characters;
// 0 (and the name copied as given) when it cannot be made.
int FILE_fullpath(const char* name, char* buffer);
uint64_t FILEW32_freespace(const char* root);
int FILEW32_logicaldrive(const char* path);

// The POSIX spelling of a game path, each existing component as found on
// disk; false when the name is empty or the result does not fit.
bool FILEW32_posixpath(const char* name, char* buffer, size_t size);
// Windows wildcard match ('*', '?', letter case ignored; "x.*" also finds "x").
bool FILEW32_wildmatch(const char* pattern, const char* name);
// Drops every cached folder listing.
void FILEW32_forgetlistings();

// Called on the reading thread after every piece a read moves (null: none);
// lets tests step a transfer piece by piece.
extern void (*FILEW32_piecehook)(FILEHANDLE file, int32_t moved);

// Disk-cache lookup, null until the disk cache exists: nonzero when `name`
// has a copy in the cache, whose path it then writes to `cachedPath`.
extern int (*FILEW32_cachelookuphook)(const char* name, char* cachedPath, int32_t pathSize);
