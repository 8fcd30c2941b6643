// Disk cache: copies data files from a slow source folder into a cache folder
// and keeps a database of the copies ("cache.dat" in the cache folder), so
// that later opens of a relative name are served from the cache. Files are
// copied on request, queued for the caching thread, or handed over right
// after loading (FILE_load with FILEMEM_CACHECOPY).
//
// Nothing starts it in the game: until FCACHE_init the database is absent,
// lookups answer "not cached" and the file system's two cache hooks stay
// null. FCACHE_init installs them; FCACHE_shutdown (also run at exit) takes
// them out again.
#pragma once
#include <cstdint>

#include "nixa/filesys.h"

enum : int32_t {
    FCACHE_HEADERSIZE = 296,
    FCACHE_VERSION = 1,
    FCACHE_ENTRYSIZE = 261,
    FCACHE_CRCSEED = 0xFBEA,   // CRC-16 of the bytes of an interrupted copy
};

// The settings of the cache. The first word is the size of the block the
// caller passes; a block shorter than this one sets only its first part.
struct FCACHESETTINGS {
    int32_t size;
    FILEALLOCFN allocate;      // null: the file system's hooks
    FILEFREEFN release;
    char cachefolder[260];     // ends in a separator once set
    uint64_t maxcachesize;     // the cache stays below this many bytes
    char sourcefolder[260];
    uint32_t spare;
    uint64_t minfreespace;     // left free on the cache folder's disk
};

// One database entry as stored in "cache.dat".
struct FCACHEENTRY {
    char name[260];
    uint8_t flag;              // 1: in the cache
};
static_assert(sizeof(FCACHEENTRY) == FCACHE_ENTRYSIZE, "database entries are 261 bytes");

// A name record of FCACHE_queuefiles.
struct FCACHENAME {
    char name[260];
    int32_t priority;
    int32_t fileoppriority;
};
static_assert(sizeof(FCACHENAME) == 268, "name records are 268 bytes");

void FCACHE_init();
void FCACHE_shutdown();
// The entry's flag (1 when cached), 0 when the name is not in the database.
int FCACHE_lookup(const char* name);
void FCACHE_queuefiles(const FCACHENAME* names, int32_t count);
// Lines "priority,number,name"; returns the files queued.
int32_t FCACHE_queuelist(const char* listFile);
// With a buffer the buffer is written; without one the file is copied from
// the source folder. 1 when the file is (or already was) cached.
int CacheDataFile(const char* name, const void* buffer, int32_t size, int32_t priority);
int FCACHE_cachefilestream(const char* name, int32_t priority);
bool FCACHE_notefile(const char* name);
void FCACHE_makepath(const char* path);
void FCACHE_savedatabase();
// Valid until the database changes again.
FCACHEENTRY* FCACHE_addentry(const char* name);
void FCACHE_getsettings(FCACHESETTINGS* settings);
void FCACHE_setsettings(const FCACHESETTINGS* settings);
