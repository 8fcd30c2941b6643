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
#include <atomic>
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
// Creates the folder and every missing folder above it. Existing folders
// are found in any letter case; new ones keep the spelling given. 1 when the
// folder exists afterwards.
int FILEW32_createfolder(const char* name);
// Writes a whole file without ever leaving a partial one under its name: the
// bytes go to a temporary file beside it (the name + ".tmp"), which is
// flushed to the disk and renamed over the file; then the folder's entry is
// flushed too. An existing file is found in any letter case and keeps its
// spelling. A file that already holds exactly these bytes is not written
// at all (it keeps its time and identity). 1 when done; otherwise the old
// file is untouched and the temporary file gone.
int FILEW32_replace(const char* name, const void* data, int32_t size);
// Test seam: the rename that ends FILEW32_replace, given the POSIX paths
// (null: the system's). Nonzero when the temporary file took the name.
extern int (*FILEW32_replacerenamehook)(const char* from, const char* to);

// Windows attributes of a file or folder.
enum : uint32_t { FILEATTR_READONLY = 0x01, FILEATTR_DIRECTORY = 0x10, FILEATTR_NORMAL = 0x80 };
// False (last error set) when nothing exists under the name. A file without
// any write permission bit counts as read-only even for a user who could
// override it, like the read-only attribute.
bool FILEW32_getattributes(const char* name, uint32_t* attributes);
// The running program's file as a POSIX path; false when it cannot be
// found or does not fit.
bool FILEW32_executablepath(char* buffer, size_t size);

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
// A game path as a player on this system reads it, for messages: its POSIX
// spelling (FILEW32_posixpath: "/" for "\", no "." folders, each existing
// folder and file as spelt on disk), or where that cannot be made the same
// text change alone. Returns the buffer, always terminated, cut to fit.
const char* FILEW32_shownpath(const char* name, char* buffer, size_t size);
// Windows wildcard match ('*', '?', letter case ignored; "x.*" also finds "x").
bool FILEW32_wildmatch(const char* pattern, const char* name);
// Drops every cached folder listing.
void FILEW32_forgetlistings();

// Called on the reading thread after every piece a read moves (null: none);
// lets tests step a transfer piece by piece.
extern void (*FILEW32_piecehook)(FILEHANDLE file, int32_t moved);

// Disk-cache lookup, null until the disk cache exists: nonzero when `name`
// has a copy in the cache, whose path it then writes to `cachedPath`. Set
// while the device threads open files.
using FILECACHELOOKUPFN = int (*)(const char* name, char* cachedPath, int32_t pathSize);
extern std::atomic<FILECACHELOOKUPFN> FILEW32_cachelookuphook;
