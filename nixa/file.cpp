// Synchronous file API (see file.h).
#include "nixa/file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "nixa/bigdir.h"
#include "nixa/filesys.h"
#include "nixa/print.h"

// Blocking file calls built on the asynchronous operations of nixa/filesys.h. Simple calls queue
// one operation, wait for it and take its result with waitAndComplete. Reads and writes go through
// a Transfer record on the caller's stack, whose pieces queue one another from the completion
// callback until the waiting caller sees it finished. Whole-file calls pack their arguments into a
// WholeFile or Many record and pass a section function to FILESYS_atomic, which runs it on the
// calling thread while less urgent work on the device is held back.
std::atomic<FILECACHEDATAFN> FILE_cachedatafilehook{nullptr};

namespace {

constexpr int32_t kPiece = 8192;
// Lower numbers are more urgent. A section entered at 100 opens its file at 100 and does the rest
// at 99, so its later steps sort ahead of other requests waiting at 100.
constexpr int32_t kWholeFilePriority = 100;
constexpr int32_t kCachePriority = 200;
// Size of the first read of an archive directory. A directory that fits needs no second read; a
// longer one is completed from this offset on.
constexpr int32_t kBigDirFirstRead = 2704;

// The status has to be fetched before the completion, because FILESYS_completeop recycles the
// block and the handle then means nothing. The return value is the operation's result: a handle, a
// byte count, a size or a yes/no, depending on its type.
int32_t waitAndComplete(uint32_t handle, int32_t* status) {
    int32_t s = FILESYS_waitop(handle);
    if (status) *status = s;
    return FILESYS_completeop(handle);
}

// A read or write in pieces of at most 8,192 bytes: each completion, on the
// device thread, queues the next piece until one fails or comes back short.
struct Transfer {
    uint8_t type;
    FILEHANDLE file;
    int32_t offset;
    uint8_t* buffer;
    int32_t left;
    int32_t piece;
    int32_t priority;
    // Sum of the bytes of the pieces that ended well. Only the piece callback adds to it; the
    // caller reads it once the transfer has finished.
    std::atomic<int32_t> moved{0};
    std::atomic<bool> finished{false};
};

void pieceDone(uint32_t handle, int32_t status, void* user);

// The callback always runs on the device thread, so a long transfer never
// recurses on the caller's stack.
bool queuePiece(Transfer* t) {
    // A transfer of 20,000 bytes goes out as pieces of 8,192, 8,192 and 3,616. The size asked for
    // is kept in the record so that pieceDone can tell a full piece from a short one.
    t->piece = t->left < kPiece ? t->left : kPiece;
    // Allocation resets the fields of the block, so the file, offset, size and buffer can only be
    // filled in afterwards, and must be before the block is queued.
    FILEOP* op = FILE_allocateop(t->type, t->priority, t, FILE_filedevice(t->file));
    if (!op) return false;
    op->file = t->file;
    op->a = t->offset;
    op->b = t->piece;
    op->buffer = t->buffer;
    FILE_queuecallback(op, pieceDone);
    return true;
}

// Completing the operation comes first whatever its status, since that returns the block to the
// free list; a long transfer thus holds one block at a time. Bytes of a failed or cancelled piece
// are not counted.
void pieceDone(uint32_t handle, int32_t status, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    int32_t n = FILESYS_completeop(handle);
    if (status == FILEOPST_DONE) {
        t->moved.fetch_add(n);
        // A short piece, such as one that meets the end of the file, is counted but ends the
        // chain. If the next piece cannot be queued the transfer ends here too, with the bytes
        // moved so far.
        if (n == t->piece) {
            t->offset += n;
            t->buffer += n;
            t->left -= n;
            if (t->left > 0 && queuePiece(t)) return;
        }
    }
    // The caller may return (and the record vanish) as soon as this is seen.
    t->finished.store(true, std::memory_order_release);
}

// The acquire load pairs with the release store in pieceDone, so a caller that sees the flag also
// sees the final byte count and the data in its buffer.
bool transferFinished(void* arg) { return static_cast<Transfer*>(arg)->finished.load(std::memory_order_acquire); }

// Returns the bytes moved, which may be fewer than asked; callers that need everything must
// compare. Zero also stands for an empty request, a null buffer or a first piece that could not be
// queued. The buffer must stay valid until the call returns, as the device thread works on it
// directly.
int32_t transfer(uint8_t type, FILEHANDLE file, int32_t offset, const void* buffer, int32_t size, int32_t priority) {
    if (size <= 0 || !buffer) return 0;
    Transfer t;
    t.type = type;
    t.file = file;
    t.offset = offset;
    t.buffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
    t.left = size;
    t.piece = 0;
    t.priority = priority;
    if (!queuePiece(&t)) return 0;
    FILESYS_waituntil(FILE_filedevice(file), transferFinished, &t);
    return t.moved.load();
}

// ---------------------------------------------------------- whole-file sections

struct WholeFile {
    const char* name;
    bool quiet;
    uint32_t memoryFlags;
    void* buffer;       // loadinto: the caller's buffer; save: the data
    int32_t size;       // loadsize: bytes loaded; loadinto: maximum; save: bytes
};

int32_t device(const char* name) { return FILE_device(name); }

// The priority handed in is the one the section was entered with. Operations queued above it would
// not be taken until the section ends, so everything here uses it or one less.
intptr_t sizeSection(int32_t p, void* arg) {
    WholeFile* w = static_cast<WholeFile*>(arg);
    FILEHANDLE f = 0;
    if (!FILE_open(w->name, FILEOPEN_READONLY, p, &f)) {
        if (!w->quiet) PRINT_warning("FILE_size - unable to open file %s\n", w->name);
        return 0;
    }
    int32_t size = FILE_getsize(f, p - 1);
    FILE_close(f, p - 1);
    return size;
}

intptr_t loadSection(int32_t p, void* arg) {
    WholeFile* w = static_cast<WholeFile*>(arg);
    w->size = 0;
    FILEHANDLE f = 0;
    if (!FILE_open(w->name, FILEOPEN_READONLY, p, &f)) {
        if (!w->quiet) PRINT_warning("FILE_load - unable to open file %s\n", w->name);
        return 0;
    }
    const int32_t size = FILE_getsize(f, p - 1);
    // An empty file still gets a buffer, so that success is never null.
    void* buffer = FILESYS_alloc(w->name, size > 0 ? size : 1, w->memoryFlags & ~FILEMEM_CACHECOPY);
    if (!buffer) {
        if (!w->quiet) PRINT_warning("FILE_load - unable to reserve memory for file %s\n", w->name);
        FILE_close(f, p - 1);
        return 0;
    }
    // For an empty file the transfer returns 0 at once, which equals the size, so the load
    // succeeds with a one-byte buffer.
    const int32_t got = FILE_read(f, 0, buffer, size, p - 1);
    if (got != size) {
        // A file cut short under us must not pass for a whole one.
        if (!w->quiet) PRINT_warning("FILE_load - unable to read file %s\n", w->name);
        FILESYS_free(buffer);
        FILE_close(f, p - 1);
        return 0;
    }
    // Read once into a local: the hook may be taken out by another thread between the test and the
    // call.
    const FILECACHEDATAFN cacheCopy = FILE_cachedatafilehook.load();
    // The copy is made while the file is still open, because the memory-file test needs its
    // handle. With bit 0 of the flags set, files served from memory are not copied. The hook's
    // answer is ignored: a failed copy does not fail the load.
    if ((w->memoryFlags & FILEMEM_CACHECOPY) && cacheCopy && !((w->memoryFlags & 1) && FILESYS_backend()->ismemoryfile(f)))
        cacheCopy(w->name, buffer, size, kCachePriority);
    FILE_close(f, p - 1);
    w->size = size;
    return reinterpret_cast<intptr_t>(buffer);
}

intptr_t loadIntoSection(int32_t p, void* arg) {
    WholeFile* w = static_cast<WholeFile*>(arg);
    FILEHANDLE f = 0;
    if (!FILE_open(w->name, FILEOPEN_READONLY, p, &f)) {
        if (!w->quiet) PRINT_warning("FILE_loadinto - unable to open file %s\n", w->name);
        return 0;
    }
    int32_t size = FILE_getsize(f, p - 1);
    // The limit only ever shortens the read: with a limit of 1,000 a file of 5,000 bytes gives
    // 1,000, and one of 300 gives 300. Without a limit the caller's buffer has to hold the whole
    // file.
    if (w->size > 0 && w->size < size) size = w->size;
    int32_t got = FILE_read(f, 0, w->buffer, size, p - 1);
    FILE_close(f, p - 1);
    return got;
}

struct Many {
    int32_t count;
    const char* const* names;
    void** buffers;
    uint32_t memoryFlags;
};

// Each load enters FILESYS_atomic again at priority 100, which is allowed because it is not above
// the floor already set. A failure does not stop the loop, so after a false result the buffers
// that are not null still belong to the caller.
intptr_t manySection(int32_t, void* arg) {
    Many* m = static_cast<Many*>(arg);
    bool all = true;
    for (int32_t i = 0; i < m->count; ++i) {
        m->buffers[i] = FILE_loadquiet(m->names[i], m->memoryFlags);
        if (!m->buffers[i]) all = false;
    }
    return all ? 1 : 0;
}

intptr_t bigDirSection(int32_t p, void* arg) {
    WholeFile* w = static_cast<WholeFile*>(arg);
    FILEHANDLE f = 0;
    if (!FILE_open(w->name, FILEOPEN_READONLY, p, &f)) {
        if (!w->quiet) PRINT_warning("FILE_loadbigdir - unable to open file %s\n", w->name);
        return 0;
    }
    const uint32_t flags = w->memoryFlags & ~FILEMEM_CACHECOPY;
    uint8_t* first = static_cast<uint8_t*>(FILESYS_alloc(w->name, kBigDirFirstRead, flags));
    if (!first) {
        if (!w->quiet) PRINT_warning("FILE_loadbigdir - unable to reserve memory for file %s\n", w->name);
        FILE_close(f, p - 1);
        return 0;
    }
    const int32_t got = FILE_read(f, 0, first, kBigDirFirstRead, p - 1);
    const uint32_t dirSize = got > 0 && BIGFILE_type(first, size_t(got)) ? BIGFILE_headersize(first, size_t(got)) : 0;
    // A file that is not recognised as an archive gives null without a warning, even in the plain
    // form.
    if (!dirSize) {
        FILESYS_free(first);
        FILE_close(f, p - 1);
        return 0;
    }
    // The directory must lie within the file: its size comes from the file.
    const int32_t fileSize = FILE_getsize(f, p - 1);
    // A directory of 2,000 bytes needs at least 2,000 from the first read; one of 5,000 needs the
    // first read to be full, as the second starts right behind it.
    if (dirSize > uint32_t(fileSize) || (dirSize <= uint32_t(kBigDirFirstRead) ? int32_t(dirSize) > got : got != kBigDirFirstRead)) {
        if (!w->quiet) PRINT_warning("FILE_loadbigdir - archive directory of %s is cut short\n", w->name);
        FILESYS_free(first);
        FILE_close(f, p - 1);
        return 0;
    }
    // The first buffer is handed over as it is, so it may be larger than the directory it holds.
    if (dirSize <= uint32_t(kBigDirFirstRead)) {
        FILE_close(f, p - 1);
        return reinterpret_cast<intptr_t>(first);
    }
    uint8_t* whole = static_cast<uint8_t*>(FILESYS_alloc(w->name, int32_t(dirSize), flags));
    if (!whole) {
        if (!w->quiet) PRINT_warning("FILE_loadbigdir - unable to reserve memory for file %s\n", w->name);
        FILESYS_free(first);
        FILE_close(f, p - 1);
        return 0;
    }
    memcpy(whole, first, kBigDirFirstRead);
    FILESYS_free(first);
    // For a directory of 5,000 bytes this leaves 2,296 to read at offset 2,704.
    const int32_t rest = int32_t(dirSize) - kBigDirFirstRead;
    if (FILE_read(f, kBigDirFirstRead, whole + kBigDirFirstRead, rest, p - 1) != rest) {
        if (!w->quiet) PRINT_warning("FILE_loadbigdir - archive directory of %s is cut short\n", w->name);
        FILESYS_free(whole);
        FILE_close(f, p - 1);
        return 0;
    }
    FILE_close(f, p - 1);
    return reinterpret_cast<intptr_t>(whole);
}

intptr_t saveSection(int32_t p, void* arg) {
    WholeFile* w = static_cast<WholeFile*>(arg);
    FILEHANDLE f = 0;
    if (!FILE_open(w->name, FILEOPEN_CREATE | FILEOPEN_TRUNCATE, p, &f)) return 0;
    int32_t put = w->size > 0 ? FILE_write(f, 0, w->buffer, w->size, p - 1) : 0;
    bool closed = FILE_close(f, p - 1);
    // An empty save succeeds because 0 equals 0. The close counts as well: a file that did not
    // close properly is not reported as saved.
    return put == w->size && closed ? 1 : 0;
}

// Works directly on the calling thread instead of queueing operations; the section around it keeps
// other sections of the device out meanwhile.
intptr_t replaceSection(int32_t, void* arg) {
    WholeFile* w = static_cast<WholeFile*>(arg);
    return FILEW32_replace(w->name, w->buffer, w->size);
}

int32_t sizeOf(const char* name, bool quiet) {
    WholeFile w{name, quiet, 0, nullptr, 0};
    return int32_t(FILESYS_atomic(sizeSection, device(name), kWholeFilePriority, &w));
}

void* load(const char* name, int32_t* size, uint32_t memoryFlags, bool quiet) {
    WholeFile w{name, quiet, memoryFlags, nullptr, 0};
    void* buffer = reinterpret_cast<void*>(FILESYS_atomic(loadSection, device(name), kWholeFilePriority, &w));
    if (size) *size = buffer ? w.size : 0;
    return buffer;
}

int32_t loadInto(const char* name, void* buffer, int32_t maximum, bool quiet) {
    if (!buffer) return 0;
    WholeFile w{name, quiet, 0, buffer, maximum};
    return int32_t(FILESYS_atomic(loadIntoSection, device(name), kWholeFilePriority, &w));
}

bool loadMany(int32_t count, const char* const* names, void** buffers, uint32_t memoryFlags) {
    if (count <= 0 || !names || !buffers) return false;
    // Cleared before the section is entered, so that the caller finds nulls rather than leftovers
    // even when the section never runs.
    for (int32_t i = 0; i < count; ++i) buffers[i] = nullptr;
    Many m{count, names, buffers, memoryFlags};
    return FILESYS_atomic(manySection, device(names[0]), kWholeFilePriority, &m) != 0;
}

void* loadBigDir(const char* name, uint32_t memoryFlags, bool quiet) {
    WholeFile w{name, quiet, memoryFlags, nullptr, 0};
    return reinterpret_cast<void*>(FILESYS_atomic(bigDirSection, device(name), kWholeFilePriority, &w));
}

bool save(const char* name, const void* buffer, int32_t size) {
    if (size < 0 || (size > 0 && !buffer)) return false;
    WholeFile w{name, true, 0, const_cast<void*>(buffer), size};
    return FILESYS_atomic(saveSection, device(name), kWholeFilePriority, &w) != 0;
}

}  // namespace

// ---------------------------------------------------------- blocking operations

bool FILE_open(const char* name, uint32_t flags, int32_t priority, FILEHANDLE* out) {
    FILEHANDLE f = 0;
    int32_t status = 0;
    uint32_t h = FILE_openasync(name, flags, priority, nullptr);
    if (h) f = waitAndComplete(h, &status);
    if (out) *out = f;
    return h && status == FILEOPST_DONE && f != 0;
}

int32_t FILE_read(FILEHANDLE f, int32_t offset, void* buffer, int32_t size, int32_t priority) {
    return transfer(FILEOP_READ, f, offset, buffer, size, priority);
}

int32_t FILE_write(FILEHANDLE f, int32_t offset, const void* buffer, int32_t size, int32_t priority) {
    return transfer(FILEOP_WRITE, f, offset, buffer, size, priority);
}

bool FILE_close(FILEHANDLE f, int32_t priority) {
    uint32_t h = FILE_closeasync(f, priority, nullptr);
    return h && waitAndComplete(h, nullptr) != 0;
}

int32_t FILE_getsize(FILEHANDLE f, int32_t priority) {
    uint32_t h = FILE_getsizeasync(f, priority, nullptr);
    return h ? waitAndComplete(h, nullptr) : 0;
}

bool FILE_setsize(FILEHANDLE f, int32_t size, int32_t priority) {
    uint32_t h = FILE_setsizeasync(f, size, priority, nullptr);
    return h && waitAndComplete(h, nullptr) != 0;
}

bool FILE_existsat(const char* name, int32_t priority) {
    uint32_t h = FILE_existsasync(name, priority, nullptr);
    return h && waitAndComplete(h, nullptr) != 0;
}

bool FILE_exists(const char* name) { return FILE_existsat(name, FILESYS_DEFAULTPRIORITY); }

bool FILE_delete(const char* name, int32_t priority) {
    uint32_t h = FILE_deleteasync(name, priority, nullptr);
    return h && waitAndComplete(h, nullptr) != 0;
}

// Archive ids count down from -1, so success is any value other than 0, not a positive one.
bool FILE_openbigfile(const char* name, uint32_t memoryFlags, int32_t priority, int32_t* archiveId) {
    uint32_t h = FILE_openbigfileasync(name, memoryFlags, priority, nullptr);
    int32_t id = h ? waitAndComplete(h, nullptr) : 0;
    if (archiveId) *archiveId = id;
    return id != 0;
}

bool FILE_closebigfile(int32_t archiveId, int32_t priority) {
    uint32_t h = FILE_closebigfileasync(archiveId, priority, nullptr);
    return h && waitAndComplete(h, nullptr) != 0;
}

// ---------------------------------------------------------- whole-file operations

int32_t FILE_size(const char* name) { return sizeOf(name, false); }
int32_t FILE_sizequiet(const char* name) { return sizeOf(name, true); }
void* FILE_load(const char* name, uint32_t memoryFlags) { return load(name, nullptr, memoryFlags, false); }
void* FILE_loadquiet(const char* name, uint32_t memoryFlags) { return load(name, nullptr, memoryFlags, true); }
void* FILE_loadsize(const char* name, int32_t* size, uint32_t memoryFlags) {
    return load(name, size, memoryFlags, false);
}
void* FILE_loadsizequiet(const char* name, int32_t* size, uint32_t memoryFlags) {
    return load(name, size, memoryFlags, true);
}
int32_t FILE_loadinto(const char* name, void* buffer, int32_t maximum) { return loadInto(name, buffer, maximum, false); }
int32_t FILE_loadintoquiet(const char* name, void* buffer, int32_t maximum) {
    return loadInto(name, buffer, maximum, true);
}
bool FILE_loadmany(int32_t count, const char* const* names, void** buffers, uint32_t memoryFlags) {
    return loadMany(count, names, buffers, memoryFlags);
}
bool FILE_loadmanyquiet(int32_t count, const char* const* names, void** buffers, uint32_t memoryFlags) {
    return loadMany(count, names, buffers, memoryFlags);
}
void* FILE_loadbigdir(const char* name, uint32_t memoryFlags) { return loadBigDir(name, memoryFlags, false); }
void* FILE_loadbigdirquiet(const char* name, uint32_t memoryFlags) { return loadBigDir(name, memoryFlags, true); }
bool FILE_save(const char* name, const void* buffer, int32_t size) { return save(name, buffer, size); }
bool FILE_savequiet(const char* name, const void* buffer, int32_t size) { return save(name, buffer, size); }

bool FILE_replace(const char* name, const void* buffer, int32_t size) {
    WholeFile w{name, true, 0, const_cast<void*>(buffer), size};
    // Clears an older error first; otherwise the test below could take it for the reason of this
    // failure.
    FILEW32_setlasterror(0);
    if (FILESYS_atomic(replaceSection, device(name), kWholeFilePriority, &w)) return true;
    // The section itself may not have run (no file system): say why.
    if (!FILEW32_getlasterror()) FILEW32_setlasterror(EIO);
    return false;
}
