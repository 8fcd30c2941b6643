// Disk cache (see fcache.h).
//
// The database mutex is never held across a file operation: the device
// thread calls the lookup hook (and with it the mutex) for every open.
#include "nixa/fcache.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "nixa/cpu.h"
#include "nixa/file.h"
#include "nixa/print.h"
#include "nixa/system.h"
#include "nixa/timer.h"
#include "platform/littleendian.h"

namespace {

// Serves files from a cache folder and fills that folder, partly in the background. The database
// is one memory block, a header followed by entries sorted by name; lookupHook gives out a cached
// path only for an entry whose flag is set. CacheDataFile writes a caller's buffer to the folder
// or, without a buffer, copies from the source folder through a temporary file; queued names take
// the second way on the caching thread. gMutex guards the database, gCopyMutex the temporary file.
// The cache folder must be set before FCACHE_init, and FCACHE_shutdown saves the database before
// freeing it.
constexpr int32_t kPath = 260;
constexpr int32_t kPiece = 8192;
constexpr int32_t kListPriority = 200;
constexpr const char* kDatabaseName = "cache.dat";
constexpr const char* kTempName = "C_TMP00_.DAT";

// Header offsets of "cache.dat".
constexpr int32_t kOffHeaderSize = 0;
constexpr int32_t kOffVersion = 4;
constexpr int32_t kOffCrc = 8;
constexpr int32_t kOffCount = 12;
constexpr int32_t kOffTotal = 16;
constexpr int32_t kOffCopied = 24;
constexpr int32_t kOffCopyName = 28;
// The name field before it takes kPath bytes: 28 + 260 = 288. These offsets describe saved files,
// so moving one calls for a new FCACHE_VERSION.
constexpr int32_t kOffCopyCrc = 288;

struct QueuedFile {
    // Must stay the first member: list nodes are cast to QueuedFile, and the whole block is freed
    // through the node's pointer.
    LISTNODE link;
    char name[kPath];
    int32_t priority;
    int32_t fileoppriority;
};

FCACHESETTINGS gSettings = {int32_t(sizeof(FCACHESETTINGS)), nullptr, nullptr, "", 0, "", 0, 0};
// The two locks live as long as the program: a device thread may be inside
// the lookup hook, about to take the database lock, while the cache shuts
// down.
MUTEX gMutex{};
MUTEX gCopyMutex{};      // one copy through the temporary file at a time
struct LocksMade {
    LocksMade() {
        MUTEX_init(&gMutex);
        MUTEX_init(&gCopyMutex);
    }
} gLocksMade;
std::atomic<bool> gInit{false};
bool gLookups = false;   // under gMutex
uint8_t* gDb = nullptr;  // header + entries, as saved
int32_t gCount = 0;
bool gChanged = false;
LOCKEDLIST gQueue{};
EVENT gEvent{};
THREAD gThread{};
std::atomic<bool> gStop{false};
std::atomic<bool> gWorking{false};

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t get64(const uint8_t* p) { return uint64_t(le::U32(p)) | uint64_t(le::U32(p + 4)) << 32; }
void put64(uint8_t* p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// The allocate and release settings work as a pair: a block from one goes back through the other,
// so they must not change while a database exists.
void* dbAlloc(int32_t size) {
    return gSettings.allocate ? gSettings.allocate("FCache Info", size, 0) : FILESYS_alloc("FCache Info", size, 0);
}
void dbFree(void* p) {
    if (!p) return;
    if (gSettings.release)
        gSettings.release(p);
    else
        FILESYS_free(p);
}

FCACHEENTRY* entries() { return reinterpret_cast<FCACHEENTRY*>(gDb + FCACHE_HEADERSIZE); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Names compare without regard to case, and either separator matches the other.
int foldChar(char c) { return c == '/' ? '\\' : std::tolower(static_cast<unsigned char>(c)); }
// The saved entries are sorted in this function's order. With a different folding, validDatabase
// could refuse an existing file.
int compareNames(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = foldChar(*a), y = foldChar(*b);
        if (x != y || !x) return x - y;
    }
}

// The database's form of a name: relative, without a leading "." folder.
const char* relativeName(const char* name) {
    // Names with a leading separator or a drive such as "c:" are not relative and give null. The
    // result points into name and lives only as long as the caller's string: ".\data\a.bin" gives
    // its tail "data\a.bin".
    if (!name || !name[0] || isSeparator(name[0]) || (name[0] && name[1] == ':')) return nullptr;
    if (name[0] == '.' && isSeparator(name[1])) name += 2;
    return name[0] ? name : nullptr;
}

// A name that is written below the cache folder must stay below it.
const char* cacheableName(const char* name) {
    const char* rel = relativeName(name);
    if (!rel || strlen(rel) >= size_t(kPath)) return nullptr;
    for (const char* p = rel; *p;) {
        const char* end = p;
        while (*end && !isSeparator(*end)) ++end;
        // Only a part that is exactly ".." is refused: "a\..\b" fails, while "a..b" passes.
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return nullptr;
        p = *end ? end + 1 : end;
    }
    return rel;
}

// Plain concatenation, so the folder must already end in a separator. FCACHE_setsettings adds one
// to the cache folder but not to the source folder. A result of 260 characters or more is refused,
// not used cut short.
bool joinPath(char* out, const char* folder, const char* name) {
    int n = snprintf(out, kPath, "%s%s", folder, name);
    return n > 0 && n < kPath;
}

// Under the mutex. Index of the name, or -(insertion point + 1).
int32_t findEntry(const char* rel) {
    int32_t lo = 0, hi = gCount - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int c = compareNames(entries()[mid].name, rel);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // The extra 1 keeps "insert at 0" (-1) apart from "found at 0". With entries a, c, e a search
    // for d ends with lo = 2 and returns -3, which addEntry turns back into 2.
    return -(lo + 1);
}

bool ensureDb() {
    if (gDb) return true;
    gDb = static_cast<uint8_t*>(dbAlloc(FCACHE_HEADERSIZE));
    if (!gDb) return false;
    memset(gDb, 0, FCACHE_HEADERSIZE);
    put32(gDb + kOffHeaderSize, FCACHE_HEADERSIZE);
    put32(gDb + kOffVersion, FCACHE_VERSION);
    gCount = 0;
    return true;
}

// Under the mutex.
FCACHEENTRY* addEntry(const char* rel) {
    if (!ensureDb() || strlen(rel) >= size_t(kPath)) return nullptr;
    int32_t at = findEntry(rel);
    if (at >= 0) return &entries()[at];
    at = -at - 1;
    // The block is replaced by one that is an entry larger, so an insertion makes earlier entry
    // pointers invalid. If the allocation fails, the old database is left as it was.
    const int32_t bytes = FCACHE_HEADERSIZE + (gCount + 1) * FCACHE_ENTRYSIZE;
    uint8_t* grown = static_cast<uint8_t*>(dbAlloc(bytes));
    if (!grown) return nullptr;
    const size_t before = size_t(FCACHE_HEADERSIZE) + size_t(at) * FCACHE_ENTRYSIZE;
    memcpy(grown, gDb, before);
    memcpy(grown + before + FCACHE_ENTRYSIZE, gDb + before, size_t(gCount - at) * FCACHE_ENTRYSIZE);
    FCACHEENTRY* e = reinterpret_cast<FCACHEENTRY*>(grown + before);
    // A new entry has flag 0, so lookups do not offer it until a caller sets the flag.
    memset(e, 0, sizeof *e);
    memcpy(e->name, rel, strlen(rel) + 1);
    dbFree(gDb);
    gDb = grown;
    ++gCount;
    put32(gDb + kOffCount, uint32_t(gCount));
    gChanged = true;
    return e;
}

uint64_t totalBytes() { return gDb ? get64(gDb + kOffTotal) : 0; }
void addTotal(uint64_t n) {
    if (ensureDb()) put64(gDb + kOffTotal, totalBytes() + n);
}

// Under the mutex: the cache stays below its largest size and leaves the
// smallest free space on its disk.
bool withinLimits(uint64_t size) {
    // Reaching the largest size counts as too much: with a limit of 1000 and a total of 600, a
    // file of 399 bytes fits and one of 400 does not.
    if (totalBytes() + size >= gSettings.maxcachesize) return false;
    const uint64_t space = FILEW32_freespace(gSettings.cachefolder);
    // The first comparison keeps the unsigned subtraction from wrapping when the disk has less
    // room than the file needs.
    return space >= size && space - size > gSettings.minfreespace;
}

// A count of 0 means there is nothing to resume, which is also how the record is cleared. Zeroing
// the name field first keeps it terminated, as at most 259 characters are copied.
void setInterrupted(uint32_t bytes, const char* rel, uint16_t crc) {
    if (!ensureDb()) return;
    put32(gDb + kOffCopied, bytes);
    memset(gDb + kOffCopyName, 0, kPath);
    if (rel) memcpy(gDb + kOffCopyName, rel, strlen(rel) < size_t(kPath) ? strlen(rel) : size_t(kPath - 1));
    gDb[kOffCopyCrc] = uint8_t(crc);
    gDb[kOffCopyCrc + 1] = uint8_t(crc >> 8);
    gChanged = true;
}

// Synchronous calls here may run inside an atomic section of the device (the
// copy after FILE_load): a less urgent operation would wait for ever.
int32_t usablePriority(const char* name, int32_t priority) {
    FILEDEVICE* d = FILESYS_device(FILE_device(name));
    int32_t floor = d ? d->floor.load() : 255;
    // Lower numbers are more urgent, so the smaller one wins: 200 under a floor of 50 becomes 50,
    // while 10 stays 10.
    return priority > floor ? floor : priority;
}

// The size of a file in the cache folder, -1 when it is not there.
int64_t sizeOnDisk(const char* path) {
    char real[PATH_MAX];
    struct stat st;
    if (!FILEW32_posixpath(path, real, sizeof real) || stat(real, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

bool validDatabase(const uint8_t* data, int32_t size) {
    if (size < FCACHE_HEADERSIZE || le::U32(data + kOffHeaderSize) != uint32_t(FCACHE_HEADERSIZE) ||
        le::U32(data + kOffVersion) != uint32_t(FCACHE_VERSION))
        return false;
    const uint32_t count = le::U32(data + kOffCount);
    // Dividing the available bytes, instead of multiplying the count, keeps a huge count from
    // overflowing; after this test the product below fits within size.
    if (count > uint32_t(size - FCACHE_HEADERSIZE) / FCACHE_ENTRYSIZE) return false;
    const int32_t bytes = int32_t(count) * FCACHE_ENTRYSIZE;
    // The checksum covers the entries only, not the header with its total and its record of an
    // interrupted copy.
    if (CRC_crc32(data + FCACHE_HEADERSIZE, bytes) != le::U32(data + kOffCrc)) return false;
    // Lookups search the entries in order: they must be names, and sorted.
    const FCACHEENTRY* e = reinterpret_cast<const FCACHEENTRY*>(data + FCACHE_HEADERSIZE);
    for (uint32_t i = 0; i < count; ++i) {
        if (!memchr(e[i].name, 0, sizeof e[i].name)) return false;
        // Equal neighbours are refused too, since a name may have only one entry.
        if (i && compareNames(e[i - 1].name, e[i].name) >= 0) return false;
    }
    return true;
}

void loadDatabase() {
    char path[kPath];
    if (!joinPath(path, gSettings.cachefolder, kDatabaseName)) return;
    int32_t size = 0;
    uint8_t* data = static_cast<uint8_t*>(FILE_loadsizequiet(path, &size, 0));
    if (!data) return;
    if (!validDatabase(data, size)) {
        PRINT_printf(PRINTCH_FILE, "FCACHE_init - %s is damaged and was discarded.\n", path);
        FILESYS_free(data);
        return;
    }
    const uint32_t count = le::U32(data + kOffCount);
    const int32_t bytes = FCACHE_HEADERSIZE + int32_t(count) * FCACHE_ENTRYSIZE;
    // Copied because dbFree may hand the block to the settings' release function, while data has
    // to go back to FILESYS_free. Bytes after the last entry are dropped.
    uint8_t* db = static_cast<uint8_t*>(dbAlloc(bytes));
    if (db) {
        memcpy(db, data, size_t(bytes));
        // The header lies outside the checksum, so the recorded name is terminated here.
        db[kOffCopyName + kPath - 1] = 0;
        MUTEX_lock(&gMutex);
        dbFree(gDb);
        gDb = db;
        gCount = int32_t(count);
        gChanged = false;
        MUTEX_unlock(&gMutex);
    }
    FILESYS_free(data);
}

int lookupHook(const char* name, char* cachedPath, int32_t pathSize) {
    const char* rel = relativeName(name);
    if (!rel || !FCACHE_lookup(name) || !cachedPath || pathSize <= 0) return 0;
    char folder[kPath];
    // FCACHE_lookup has already let go of the mutex. The folder is copied under a lock of its own
    // because FCACHE_setsettings may be replacing it.
    MUTEX_lock(&gMutex);
    memcpy(folder, gSettings.cachefolder, sizeof folder);
    MUTEX_unlock(&gMutex);
    int n = snprintf(cachedPath, size_t(pathSize), "%s%s", folder, rel);
    if (n <= 0 || n >= pathSize) {
        cachedPath[0] = 0;
        return 0;
    }
    return 1;
}

bool queueName(const char* name, int32_t priority, int32_t fileOpPriority) {
    const size_t length = strlen(name);
    if (length >= size_t(kPath)) return false;
    QueuedFile* q = static_cast<QueuedFile*>(FILESYS_alloc("queued file", int32_t(sizeof(QueuedFile)), 0));
    if (!q) return false;
    memset(static_cast<void*>(q), 0, sizeof *q);
    memcpy(q->name, name, length + 1);
    q->priority = priority;
    q->fileoppriority = fileOpPriority;
    // From here the queue owns the block, and whoever pops it must free it.
    LIST_insertsorted(&gQueue, &q->link);
    return true;
}

// For example, -1 becomes 0x7FFFFFFF, 0 becomes 0x80000000 and 5 becomes 0x80000005, so unsigned
// order matches signed order.
uint32_t queueKey(LISTNODE* n, void*) {
    // Most urgent (lowest) first; the sign bit flipped keeps negative ones first.
    return uint32_t(reinterpret_cast<QueuedFile*>(n)->priority) ^ 0x80000000u;
}

// Not cached yet but already in the cache folder: only the database is behind.
bool noteIfPresent(const char* name) {
    const char* rel = cacheableName(name);
    char path[kPath];
    if (!rel || !joinPath(path, gSettings.cachefolder, rel) || sizeOnDisk(path) < 0) return false;
    PRINT_printf(PRINTCH_FILE, "Already in cache, updating database.\n");
    return FCACHE_notefile(name);
}

void cachingThread() {
    for (;;) {
        EVENT_wait(&gEvent);
        if (gStop.load()) break;
        gWorking.store(true);
        // One signal may stand for many names, so the queue is drained before the next wait, and
        // the database is saved once for the whole batch.
        while (!gStop.load()) {
            QueuedFile* q = reinterpret_cast<QueuedFile*>(LIST_pop(&gQueue));
            if (!q) break;
            // The null buffer makes CacheDataFile copy from the source folder. A file that fails
            // is not put back in the queue.
            CacheDataFile(q->name, nullptr, 0, q->fileoppriority);
            FILESYS_free(q);
        }
        FCACHE_savedatabase();
        gWorking.store(false);
    }
    FCACHE_savedatabase();
}

struct Copy {
    FILEHANDLE in = 0;
    FILEHANDLE out = 0;
    uint8_t* buffers[2] = {nullptr, nullptr};
    uint32_t reads[2] = {0, 0};
};

// The order matters: a read in flight still fills its buffer from the input file, so reads are
// completed before the buffers are freed and the files closed. Zeroed handles mark reads already
// collected, which are skipped.
void endCopy(Copy& c, int32_t priority) {
    for (uint32_t& h : c.reads) {
        if (!h) continue;
        FILESYS_waitop(h);
        FILESYS_completeop(h);
        h = 0;
    }
    for (uint8_t*& b : c.buffers) {
        FILESYS_free(b);
        b = nullptr;
    }
    if (c.in) FILE_close(c.in, priority);
    if (c.out) FILE_close(c.out, priority);
    c.in = c.out = 0;
}

// The CRC-16 of the first `bytes` of an open file, false when it is shorter.
bool crcOfFile(FILEHANDLE f, uint32_t bytes, uint8_t* buffer, int32_t priority, uint16_t* crc) {
    uint16_t c = uint16_t(FCACHE_CRCSEED);
    // The checksum is carried from piece to piece; 20000 bytes are read as 8192, 8192 and 3616.
    for (uint32_t done = 0; done < bytes;) {
        int32_t piece = bytes - done < uint32_t(kPiece) ? int32_t(bytes - done) : kPiece;
        if (FILE_read(f, int32_t(done), buffer, piece, priority) != piece) return false;
        c = CRC_crc16(buffer, piece, c);
        done += uint32_t(piece);
    }
    *crc = c;
    return true;
}

// Builds the file under the temporary name and renames it once complete, so this path leaves no
// partial file under the target name. The caller holds gCopyMutex; gMutex is taken only in short
// sections between file operations.
int copyFromSource(const char* rel, int32_t requested) {
    char source[kPath], target[kPath], temp[kPath];
    if (!joinPath(source, gSettings.sourcefolder, rel) || !joinPath(target, gSettings.cachefolder, rel) ||
        !joinPath(temp, gSettings.cachefolder, kTempName))
        return 0;
    // Source and temporary file may lie on different devices; nesting the calls gives a priority
    // that meets both floors.
    const int32_t priority = usablePriority(source, usablePriority(temp, requested));
    Copy c;
    if (!FILE_open(source, FILEOPEN_READONLY | FILEOPEN_NOCACHE, priority, &c.in)) return 0;
    const int32_t size = FILE_getsize(c.in, priority);
    MUTEX_lock(&gMutex);
    bool ok = size >= 0 && withinLimits(uint64_t(size));
    uint32_t copied = 0;
    uint16_t recordedCrc = 0;
    char interrupted[kPath] = "";
    // Copied to locals because the mutex cannot be held during the file operations that use them.
    if (gDb) {
        copied = le::U32(gDb + kOffCopied);
        memcpy(interrupted, gDb + kOffCopyName, kPath);
        interrupted[kPath - 1] = 0;
        recordedCrc = uint16_t(gDb[kOffCopyCrc] | gDb[kOffCopyCrc + 1] << 8);
    }
    MUTEX_unlock(&gMutex);
    c.buffers[0] = static_cast<uint8_t*>(FILESYS_alloc("FCACHE copy", kPiece, 0));
    c.buffers[1] = static_cast<uint8_t*>(FILESYS_alloc("FCACHE copy", kPiece, 0));
    if (!ok || !c.buffers[0] || !c.buffers[1]) {
        endCopy(c, priority);
        return 0;
    }

    // An interrupted copy of this very file goes on where it stopped, once
    // the bytes already copied prove to be the ones recorded.
    int32_t position = 0;
    uint16_t crc = uint16_t(FCACHE_CRCSEED);
    if (copied > 0 && copied <= uint32_t(size) && compareNames(interrupted, rel) == 0 &&
        FILE_open(temp, FILEOPEN_NOCACHE, priority, &c.out)) {
        uint16_t found = 0;
        // A write that failed half-way can leave the file longer than the recorded count. The size
        // test catches that, and the copy starts again from 0.
        if (FILE_getsize(c.out, priority) == int32_t(copied) && crcOfFile(c.out, copied, c.buffers[0], priority, &found) &&
            found == recordedCrc) {
            position = int32_t(copied);
            // Going on from the checksum of the resumed bytes lets a second interruption record
            // one that covers the whole temporary file.
            crc = found;
        } else {
            FILE_close(c.out, priority);
            c.out = 0;
        }
    }
    if (!c.out) {
        if (!FILE_open(temp, FILEOPEN_TRUNCATE | FILEOPEN_NOCACHE, priority, &c.out)) {
            PRINT_printf(PRINTCH_FILE, "FCACHE_cachefilestream - first open attempt failed on file %s.\n", temp);
            if (!FILE_open(temp, FILEOPEN_CREATE | FILEOPEN_TRUNCATE | FILEOPEN_NOCACHE, priority, &c.out)) {
                endCopy(c, priority);
                return 0;
            }
        }
    }

    // Two reads in flight; each finished piece is written in order.
    bool failed = false, stopped = false;
    c.reads[0] = FILE_readasync(c.in, position, c.buffers[0], kPiece, priority, nullptr);
    c.reads[1] = FILE_readasync(c.in, position + kPiece, c.buffers[1], kPiece, priority, nullptr);
    for (int i = 0;; i ^= 1) {
        if (!c.reads[i]) {
            failed = true;
            break;
        }
        const int32_t status = FILESYS_waitop(c.reads[i]);
        const int32_t n = FILESYS_completeop(c.reads[i]);
        c.reads[i] = 0;
        if (status != FILEOPST_DONE || n < 0) {
            failed = true;
            break;
        }
        if (n > 0) {
            // Waits for the write to finish, since the same buffer is handed to the next read
            // below.
            if (FILE_write(c.out, position, c.buffers[i], n, priority) != n) {
                failed = true;
                break;
            }
            // Checksum and position advance only after a full write, so they describe the same
            // bytes if the copy stops at any later point.
            crc = CRC_crc16(c.buffers[i], n, crc);
            position += n;
        }
        // A piece shorter than 8192 bytes, zero included, ends the copy. A file of 16384 bytes
        // therefore ends on a third read that gives 0.
        if (n < kPiece) break;
        if (gStop.load()) {
            stopped = true;
            break;
        }
        // position now stands at the piece the other buffer is reading, so this buffer takes the
        // one after it. With reads out at 0 and 8192, writing the first moves position to 8192 and
        // the new read starts at 16384.
        c.reads[i] = FILE_readasync(c.in, position + kPiece, c.buffers[i], kPiece, priority, nullptr);
    }
    endCopy(c, priority);

    if (stopped || failed) {
        // Kept for the next attempt.
        MUTEX_lock(&gMutex);
        // If nothing was written, position is 0 and the next attempt finds nothing to resume.
        setInterrupted(uint32_t(position), rel, crc);
        MUTEX_unlock(&gMutex);
        return 0;
    }
    MUTEX_lock(&gMutex);
    setInterrupted(0, nullptr, 0);
    // A short read before the end leaves position below size and fails here. The limits are tested
    // again because other files may have joined the cache during the copy.
    ok = position == size && withinLimits(uint64_t(size));
    MUTEX_unlock(&gMutex);
    if (ok) {
        FCACHE_makepath(target);
        ok = FILEW32_rename(temp, target) != 0;
    }
    if (!ok) {
        FILE_delete(temp, priority);
        return 0;
    }
    MUTEX_lock(&gMutex);
    FCACHEENTRY* e = addEntry(rel);
    // Flagged only after the rename, when the file is in place. The test keeps an entry that is
    // already flagged from having its size added to the total twice.
    if (e && !e->flag) {
        e->flag = 1;
        addTotal(uint64_t(size));
    }
    gChanged = true;
    MUTEX_unlock(&gMutex);
    return e ? 1 : 0;
}

// Writes straight to the final name, unlike copyFromSource. A new entry goes in with flag 0 and is
// flagged only after the file has been written in full and closed; on failure the file is deleted
// and the entry stays.
int writeBuffer(const char* rel, const char* name, const void* buffer, int32_t size, int32_t requested) {
    char target[kPath];
    if (size < 0 || !joinPath(target, gSettings.cachefolder, rel)) return 0;
    MUTEX_lock(&gMutex);
    bool ok = withinLimits(uint64_t(size));
    MUTEX_unlock(&gMutex);
    if (!ok) return 0;
    const int32_t priority = usablePriority(target, requested);
    FCACHE_makepath(target);
    FILEHANDLE f = 0;
    if (!FILE_open(target, FILEOPEN_TRUNCATE | FILEOPEN_NOCACHE, priority, &f)) {
        PRINT_printf(PRINTCH_FILE, "CacheDataFile - first open attempt failed on file %s.\n", target);
        if (!FILE_open(target, FILEOPEN_CREATE | FILEOPEN_TRUNCATE | FILEOPEN_NOCACHE, priority, &f)) return 0;
    }
    PRINT_printf(PRINTCH_FILE, "CacheDataFile - Writing file %s to disk cache.\n", name);
    MUTEX_lock(&gMutex);
    addEntry(rel);
    MUTEX_unlock(&gMutex);
    const int32_t put = size > 0 ? FILE_write(f, 0, buffer, size, priority) : 0;
    const bool closed = FILE_close(f, priority);
    if (put != size || !closed) {
        FILE_delete(target, priority);
        return 0;
    }
    MUTEX_lock(&gMutex);
    ok = withinLimits(uint64_t(size));
    // Looked up again instead of keeping the first call's pointer, since another insertion may
    // have replaced the block while the mutex was free.
    FCACHEENTRY* e = ok ? addEntry(rel) : nullptr;
    if (e) {
        if (!e->flag) addTotal(uint64_t(size));
        e->flag = 1;
        gChanged = true;
    }
    MUTEX_unlock(&gMutex);
    if (!e) {
        FILE_delete(target, priority);
        return 0;
    }
    return 1;
}

}  // namespace

// The caller sets size to the room it has, and no more than that is copied. The copy overwrites
// size, so the caller's value is put back.
void FCACHE_getsettings(FCACHESETTINGS* settings) {
    if (!settings || settings->size < int32_t(sizeof(int32_t))) return;
    const int32_t keep = settings->size;
    size_t n = size_t(keep) < sizeof(FCACHESETTINGS) ? size_t(keep) : sizeof(FCACHESETTINGS);
    memcpy(static_cast<void*>(settings), &gSettings, n);
    settings->size = keep;
}

// A size smaller than the structure sets only the leading fields; the others keep their values.
void FCACHE_setsettings(const FCACHESETTINGS* settings) {
    if (!settings || settings->size < int32_t(sizeof(int32_t))) return;
    const bool full = size_t(settings->size) >= sizeof(FCACHESETTINGS);
    size_t n = full ? sizeof(FCACHESETTINGS) : size_t(settings->size);
    if (gInit) MUTEX_lock(&gMutex);
    memcpy(static_cast<void*>(&gSettings), settings, n);
    gSettings.size = int32_t(sizeof(FCACHESETTINGS));
    gSettings.cachefolder[kPath - 1] = 0;
    gSettings.sourcefolder[kPath - 1] = 0;
    char* cache = gSettings.cachefolder;
    if (cache[0] && cache[1] == ':') cache[0] = char(std::toupper(static_cast<unsigned char>(cache[0])));
    size_t length = strlen(cache);
    // joinPath relies on this separator: "d:\cache" is stored as "D:\cache\". A folder of 259
    // characters has no room for it and stays as given.
    if (length && !isSeparator(cache[length - 1]) && length + 1 < size_t(kPath)) {
        cache[length] = '\\';
        cache[length + 1] = 0;
    }
    if (full && gSettings.sourcefolder[0])
        gSettings.sourcefolder[0] = char(std::toupper(static_cast<unsigned char>(gSettings.sourcefolder[0])));
    if (gInit) MUTEX_unlock(&gMutex);
}

void FCACHE_init() {
    if (gInit) return;
    if (!gSettings.cachefolder[0]) {
        // An empty folder would make the current folder the cache.
        PRINT_warning("FCACHE_init - no cache folder set\n");
        return;
    }
    LIST_init(&gQueue, queueKey, nullptr);
    EVENT_create(&gEvent);
    gStop.store(false);
    gWorking.store(false);
    MUTEX_lock(&gMutex);
    gLookups = true;
    MUTEX_unlock(&gMutex);
    gInit = true;
    loadDatabase();
    MUTEX_lock(&gMutex);
    // When the file was missing or refused, this supplies an empty database; a loaded one is kept.
    ensureDb();
    MUTEX_unlock(&gMutex);
    // Installed after the database is in place, so loading it does not go through lookupHook.
    FILEW32_cachelookuphook = lookupHook;
    FILE_cachedatafilehook = CacheDataFile;
    // Without the thread, lookups and direct calls still work, but queued names stay in the queue.
    if (!THREAD_create(&gThread, cachingThread, nullptr, 0, -3))
        PRINT_warning("FCACHE_init - unable to start the caching thread\n");
    SYS_atexit(FCACHE_shutdown);
}

void FCACHE_shutdown() {
    if (!gInit) return;
    SYS_removeatexit(FCACHE_shutdown);
    // Stored before the event is set, so the woken thread sees it. A copy under way stops after
    // its current full piece and records its position, from which a later attempt can go on.
    gStop.store(true);
    EVENT_set(&gEvent);
    // Run on the caching thread itself (a fatal error raised there), the
    // shutdown cannot wait for that thread: it never comes back. The process
    // is ending then and other threads may still queue files, so the queue
    // and its event stay for them.
    const bool onCachingThread = gThread.handle && THREAD_iscurrent(&gThread);
    if (gThread.handle && !onCachingThread) {
        const bool mainThread = THREAD_iscurrent(nullptr);
        while (!THREAD_isfinished(&gThread)) {
            if (mainThread) SYNCTASK_poll(0);
            THREAD_sleep(10);
        }
        THREAD_join(&gThread);
        THREAD_close(&gThread);
        gThread = THREAD{};
    }
    // Names still in the queue are dropped here, not copied.
    if (!onCachingThread) {
        while (LISTNODE* n = LIST_pop(&gQueue)) FILESYS_free(n);
        LIST_destroy(&gQueue);
        EVENT_close(&gEvent);
    }
    MUTEX_lock(&gMutex);
    // A thread already inside the hook and waiting for the mutex now gets 0 from FCACHE_lookup.
    gLookups = false;
    // Each hook is cleared only if it is still the one set by FCACHE_init, so a replacement stays
    // installed.
    if (FILEW32_cachelookuphook == lookupHook) FILEW32_cachelookuphook = nullptr;
    if (FILE_cachedatafilehook == CacheDataFile) FILE_cachedatafilehook = nullptr;
    MUTEX_unlock(&gMutex);
    // Must run while gInit is true and gDb exists, or it would return without saving. It takes
    // gMutex itself, hence the unlock before it.
    FCACHE_savedatabase();
    MUTEX_lock(&gMutex);
    dbFree(gDb);
    gDb = nullptr;
    gCount = 0;
    gChanged = false;
    gInit = false;
    MUTEX_unlock(&gMutex);
}

int FCACHE_lookup(const char* name) {
    const char* rel = relativeName(name);
    if (!gInit || !rel) return 0;
    MUTEX_lock(&gMutex);
    int flag = 0;
    if (gLookups && gDb) {
        int32_t at = findEntry(rel);
        if (at >= 0) flag = entries()[at].flag;
    }
    MUTEX_unlock(&gMutex);
    return flag;
}

void FCACHE_queuefiles(const FCACHENAME* names, int32_t count) {
    if (!gInit || !names) return;
    for (int32_t i = 0; i < count; ++i) {
        const FCACHENAME& n = names[i];
        // The terminator is looked for first, because the calls that follow read the name as a
        // string.
        if (!memchr(n.name, 0, sizeof n.name) || FCACHE_lookup(n.name)) continue;
        if (noteIfPresent(n.name)) continue;
        queueName(n.name, n.priority, n.fileoppriority);
    }
    // Signalled even when nothing was queued: noteIfPresent may have changed the database, and the
    // caching thread saves it after draining the queue.
    EVENT_set(&gEvent);
}

int32_t FCACHE_queuelist(const char* listFile) {
    if (!gInit) return 0;
    int32_t size = 0;
    char* text = static_cast<char*>(FILE_loadsizequiet(listFile, &size, 0));
    if (!text) return 0;
    int32_t queued = 0;
    for (int32_t at = 0; at < size;) {
        int32_t end = at;
        while (end < size && text[end] != '\n') ++end;
        char line[kPath + 64];
        int32_t length = end - at;
        // A line that does not fit the 324-byte buffer with its terminator is skipped as a whole.
        if (length < int32_t(sizeof line)) {
            memcpy(line, text + at, size_t(length));
            line[length] = 0;
            while (length > 0 && std::isspace(static_cast<unsigned char>(line[length - 1]))) line[--length] = 0;
            int priority = 0, second = 0, consumed = 0;
            // The %n is not counted in the result and leaves consumed at 0 if the second comma is
            // missing. "10,5,data\a.bin" gives 2 with consumed = 5, where the name starts. The
            // second number is only parsed; kListPriority is queued in its place.
            if (sscanf(line, "%d,%d,%n", &priority, &second, &consumed) == 2 && consumed > 0) {
                const char* name = line + consumed;
                // The order of the tests matters: a file already in the cache folder is noted
                // whatever its priority, while a priority of 1 or less only keeps a file from
                // being queued.
                if (name[0] && strlen(name) < size_t(kPath) && !FCACHE_lookup(name) && !noteIfPresent(name) &&
                    priority > 1 && queueName(name, priority, kListPriority))
                    ++queued;
            }
        }
        at = end + 1;
    }
    FILESYS_free(text);
    if (queued) EVENT_set(&gEvent);
    return queued;
}

// Returns 1 also for a file that was cached before. size is used only together with a buffer; a
// null buffer selects the copy from the source folder.
int CacheDataFile(const char* name, const void* buffer, int32_t size, int32_t priority) {
    if (!gInit || !name) return 0;
    PRINT_printf(PRINTCH_FILE, "Caching file %s... ", name);
    if (FCACHE_lookup(name)) {
        PRINT_printf(PRINTCH_FILE, "Already cached.\n");
        return 1;
    }
    const char* rel = cacheableName(name);
    if (!rel) return 0;
    if (!buffer) return FCACHE_cachefilestream(name, priority);
    return writeBuffer(rel, name, buffer, size, priority);
}

int FCACHE_cachefilestream(const char* name, int32_t priority) {
    const char* rel = cacheableName(name);
    if (!gInit || !rel) return 0;
    // Held for the whole copy, as there is one temporary file and one record of an interrupted
    // copy. gMutex is taken inside it, so a thread that holds gMutex must not call this.
    MUTEX_lock(&gCopyMutex);
    int result = copyFromSource(rel, priority);
    MUTEX_unlock(&gCopyMutex);
    return result;
}

// Takes the size from the disk and adds it only while the flag is 0, so noting a file twice does
// not raise the total again. The contents are not compared with the source.
bool FCACHE_notefile(const char* name) {
    const char* rel = cacheableName(name);
    char path[kPath];
    if (!gInit || !rel || !joinPath(path, gSettings.cachefolder, rel)) return false;
    const int64_t size = sizeOnDisk(path);
    if (size < 0) return false;
    MUTEX_lock(&gMutex);
    FCACHEENTRY* e = addEntry(rel);
    if (e && !e->flag) {
        e->flag = 1;
        addTotal(uint64_t(size));
    }
    gChanged = true;
    MUTEX_unlock(&gMutex);
    return e != nullptr;
}

void FCACHE_makepath(const char* path) {
    if (!path) return;
    // The folders of the path: everything before its last separator.
    const char* last = nullptr;
    for (const char* c = path; *c; ++c)
        if (isSeparator(*c)) last = c;
    // "D:\cache\sub\a.bin" gives the folder "D:\cache\sub". A bare name, or one whose only
    // separator is its first character, has no folder to create.
    if (!last || last == path) return;
    char folder[kPath];
    const size_t n = size_t(last - path);
    if (n >= sizeof folder) return;
    memcpy(folder, path, n);
    folder[n] = 0;
    // Existing folders are found in any letter case; new ones keep the
    // spelling given.
    if (!FILEW32_createfolder(folder)) {
        char text[kPath + 64];
        snprintf(text, sizeof text, "FCACHE_makepath - unable to create folder %s (error %u)\n", folder,
                 FILEW32_getlasterror());
        PRINT_debuggeroutput(text);
    }
}

void FCACHE_savedatabase() {
    if (!gInit) return;
    char path[kPath];
    MUTEX_lock(&gMutex);
    if (!gChanged || !gDb || !joinPath(path, gSettings.cachefolder, kDatabaseName)) {
        MUTEX_unlock(&gMutex);
        return;
    }
    const int32_t bytes = FCACHE_HEADERSIZE + gCount * FCACHE_ENTRYSIZE;
    put32(gDb + kOffHeaderSize, FCACHE_HEADERSIZE);
    put32(gDb + kOffVersion, FCACHE_VERSION);
    put32(gDb + kOffCount, uint32_t(gCount));
    put32(gDb + kOffCrc, CRC_crc32(gDb + FCACHE_HEADERSIZE, gCount * FCACHE_ENTRYSIZE));
    // Saved from a copy: the save waits for the device thread, which may
    // need the mutex for a lookup.
    uint8_t* copy = static_cast<uint8_t*>(FILESYS_alloc("FCache Info", bytes, 0));
    if (copy) {
        memcpy(copy, gDb, size_t(bytes));
        // Cleared under the same lock as the copy, so a change made during the save sets it again
        // and goes out with a later save. A failed save sets it back for another try.
        gChanged = false;
    }
    MUTEX_unlock(&gMutex);
    if (!copy) return;
    FCACHE_makepath(path);
    if (!FILE_savequiet(path, copy, bytes)) {
        MUTEX_lock(&gMutex);
        gChanged = true;
        MUTEX_unlock(&gMutex);
    }
    FILESYS_free(copy);
}

// The pointer leads into the database block and is valid only until the next insertion or the
// shutdown. The flag of a new entry is 0, so adding it does not make lookups offer the file.
FCACHEENTRY* FCACHE_addentry(const char* name) {
    const char* rel = relativeName(name);
    if (!gInit || !rel) return nullptr;
    MUTEX_lock(&gMutex);
    FCACHEENTRY* e = addEntry(rel);
    MUTEX_unlock(&gMutex);
    return e;
}
