// File-system devices and operations (see filesys.h).
#include "nixa/filesys.h"
#include "nixa/filesys_testseam.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "nixa/bigdir.h"
#include "nixa/print.h"
#include "nixa/timer.h"

// Runs file operations on one worker thread per device. A caller takes a block from the shared
// free list, fills it and queues it by priority; the worker pops it, carries it out through the
// backend, moves it to the completed list and runs its callback. FILESYS_completeop then takes the
// result and gives the block back, so each queued operation has to be completed once. Opened
// archives are kept in a list that name look-ups search. The state is created on first use, and
// calls are counted so that shutdown can wait for them before freeing it.
std::atomic<FILESYSALLOCATETESTFN> FILESYS_allocatetesthook{nullptr};

// Filled by position, so the order here has to follow the fields of FILEBACKEND exactly.
const FILEBACKEND FILEW32_backend = {
    FILEW32_open,    FILEW32_openmemory, FILEW32_close,       FILEW32_read,          FILEW32_write,
    FILEW32_seek,    FILEW32_setsize,    FILEW32_getinfo,     FILEW32_mappedaddress, FILEW32_cancel,
    FILEW32_handledrive, FILEW32_ismemoryfile, FILEW32_delete, FILEW32_getlasterror,
};

namespace {

// Priorities are clamped to 0 to 255, so a floor of 255 lets everything through.
constexpr int32_t kNoFloor = 255;
constexpr uint32_t kNameMemoryFlags = 0x100;

// A request for zero bytes still gets one, so that null always means failure; a negative size is
// refused.
void* heapAlloc(const char*, int32_t size, uint32_t) { return size < 0 ? nullptr : std::malloc(size ? size_t(size) : 1); }
int heapFree(void* p) {
    std::free(p);
    return 1;
}

FILEALLOCFN gAlloc = heapAlloc;
FILEFREEFN gFree = heapFree;
const FILEBACKEND* gBackend = &FILEW32_backend;

// Start and shutdown are serialised here; the pointer is read without it.
std::recursive_mutex gInitMutex;
std::atomic<uint8_t*> gState{nullptr};
FILEFREEFN gStateFree = nullptr;     // null: the caller owns the state memory
FILEDEVICE* gDevices = nullptr;
FILEOP* gOps = nullptr;
int32_t gOpCount = 0;
std::atomic<bool> gStop{false};       // the workers end; no new one starts
std::atomic<bool> gStopping{false};   // shutting down: every call is refused
LOCKEDLIST gFreeOps{};
LOCKEDLIST gArchives{};
// Counts downwards from -1, which keeps 0 free to mean that no archive was opened.
int32_t gNextArchiveId = -1;
MUTEX gStateMutex{};

// Calls inside the file system's state. Shutdown frees the state only once
// none is left, apart from the calls of the thread that shuts down.
std::atomic<int32_t> gUsers{0};
// This thread's share of gUsers. Calls nest, for instance FILESYS_waitop inside
// FILESYS_waituntil's test, so shutdown must be able to tell its own calls from those of others.
thread_local int32_t tUses = 0;
// The device a worker thread serves, -1 on any other thread.
thread_local int32_t tDevice = -1;

// Marks a call into the state; ok is false (and nothing may be touched)
// while the file system shuts down or does not exist.
struct StateUse {
    bool ok;
    StateUse() {
        // Counted before the flag is tested. Shutdown sets the flag first and reads the count
        // afterwards, so either this call sees the flag and keeps out, or shutdown sees the call
        // and waits. Testing first would leave a gap between the two.
        gUsers.fetch_add(1);
        ++tUses;
        ok = !gStopping.load() && gState.load() != nullptr;
    }
    ~StateUse() {
        --tUses;
        gUsers.fetch_sub(1);
    }
    StateUse(const StateUse&) = delete;
    StateUse& operator=(const StateUse&) = delete;
};

// Rounds up to a multiple of 16: 100 becomes 112, while 96 stays 96. It keeps the parts of the
// state block aligned.
size_t round16(size_t n) { return (n + 15) & ~size_t(15); }

uint8_t clampPriority(int32_t p) { return uint8_t(p < 0 ? 0 : (p > 255 ? 255 : p)); }

// Creates the state with default sizes on first use. The second test under the lock stops two
// threads from both creating it; the lock is recursive because FILESYS_init takes it again. While
// a shutdown is under way nothing is created.
bool ensureState() {
    if (gStopping.load()) return false;
    if (gState.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::recursive_mutex> lk(gInitMutex);
    if (!gState.load()) FILESYS_init(0, 0, 0);
    return gState.load() != nullptr;
}

// Inside a StateUse.
FILEDEVICE* startedDevice(uint32_t handle) {
    if (!handle || !gState.load(std::memory_order_acquire)) return nullptr;
    // The low five bits of a handle are the device number, the bits above them the serial number.
    FILEDEVICE* d = &gDevices[handle & 31];
    return d->started ? d : nullptr;
}

// Sort key of the pending list: the priority in the top 8 bits, the serial number in the lower 24.
// Priority 100 with serial 7 gives 0x64000007, so urgency decides first and the order of
// allocation second. The casts here and in the matchers need the list link to be the first field
// of the record.
uint32_t pendingKey(LISTNODE* n, void*) {
    const FILEOP* op = reinterpret_cast<const FILEOP*>(n);
    return (uint32_t(op->priority) << 24) | ((op->handle >> 5) & 0xFFFFFF);
}

int matchHandle(LISTNODE* n, void* arg) {
    return reinterpret_cast<FILEOP*>(n)->handle == *static_cast<uint32_t*>(arg);
}

int matchArchiveId(LISTNODE* n, void* arg) {
    return reinterpret_cast<FILEBIGFILE*>(n)->id == *static_cast<int32_t*>(arg);
}

// Handle 0 marks a free block: FILE_queueop refuses it and releaseHeldOps passes over it. It is
// cleared before the block is listed, since another thread may take it straight away.
void releaseOp(FILEOP* op) {
    op->handle = 0;
    LIST_append(&gFreeOps, &op->link);
}

int32_t reportedStatus(const FILEOP* op) {
    // A cancelled operation reports that whatever its own status says, even if the worker had
    // carried it out by then.
    return (op->flags & FILEOPF_CANCELLED) ? int32_t(FILEOPST_CANCELLED) : int32_t(op->status);
}

// Opens a member of an opened archive as a memory file. With an archive
// name only that archive is searched.
FILEHANDLE openMember(const char* archive, size_t archiveLength, const char* member) {
    FILEHANDLE f = 0;
    // Held over the search and the opening of the member, so that the worker closing an archive
    // cannot take a record off the list in between.
    LIST_lock(&gArchives);
    for (LISTNODE* n = gArchives.head; n; n = n->next) {
        FILEBIGFILE* rec = reinterpret_cast<FILEBIGFILE*>(n);
        if (archive && (strlen(rec->name) != archiveLength || strncmp(rec->name, archive, archiveLength) != 0))
            continue;
        uint32_t offset = 0, size = 0;
        // The directory is not trusted to stay inside the archive. Comparing the size with what
        // remains behind the offset avoids a sum that could wrap: in an archive of 1,000 bytes, a
        // member at 900 with 200 bytes fails because only 100 remain.
        if (rec->address && rec->size > 0 &&
            BIGFILE_find(rec->address, size_t(rec->size), member, 0, &offset, &size) &&
            offset <= uint32_t(rec->size) && size <= uint32_t(rec->size) - offset) {
            gBackend->openmemory(rec->address + offset, int32_t(size), rec->device, &f);
            break;
        }
        // The named archive has been looked at and does not have the member, so the search ends.
        // Without a name it goes on to the next archive, and the first one that has the member
        // wins.
        if (archive) break;
    }
    LIST_unlock(&gArchives);
    return f;
}

// Runs on the device thread without the list lock, while the block is the device's current
// operation. Results are left in the block itself: the handle in file, a size or an answer in a,
// the bytes moved in b. FILESYS_completeop picks them up from there.
void carryOut(int32_t device, FILEOP* op, bool cancelled) {
    const FILEBACKEND* be = gBackend;
    if (cancelled) {
        // The byte count still holds the size asked for; clearing it makes the completion report
        // that nothing was moved.
        if (op->type == FILEOP_READ || op->type == FILEOP_WRITE) op->b = 0;
        return;
    }
    // A failed operation always carries an error: when the backend gives none, EIO is stored.
    auto fail = [op](uint32_t error) {
        op->status = FILEOPST_FAILED;
        op->error = error ? error : uint32_t(EIO);
    };
    switch (op->type) {
        case FILEOP_OPEN:
            // Archive members are considered only for read-only opens; an open for writing has to
            // find a real file.
            op->file = FILESYS_openfile(static_cast<const char*>(op->buffer), uint32_t(op->a),
                                        (op->a & FILEOPEN_READONLY) != 0);
            if (op->file)
                op->status = FILEOPST_DONE;
            else
                fail(be->lasterror());
            break;
        case FILEOP_CLOSE:
        case FILEOP_SYNC:
            // Nothing is done for these on the worker. The file is closed later by
            // FILESYS_completeop; the operation only takes its turn in the queue.
            op->status = FILEOPST_DONE;
            break;
        case FILEOP_READ:
        case FILEOP_WRITE: {
            be->seek(op->file, op->a);
            if (op->type == FILEOP_READ)
                op->b = be->read(op->file, op->buffer, op->b);
            else
                op->b = be->write(op->file, op->buffer, op->b);
            uint32_t error = be->lasterror();
            // The backend's error decides, not the byte count. A read that stops at the end of the
            // file therefore ends as done with a smaller count.
            if (error)
                fail(error);
            else
                op->status = FILEOPST_DONE;
            break;
        }
        case FILEOP_GETSIZE: {
            uint32_t flags = 0;
            int32_t size = 0;
            if (be->getinfo(op->file, &flags, &size)) {
                op->a = size;
                op->status = FILEOPST_DONE;
            } else {
                fail(be->lasterror());
            }
            break;
        }
        case FILEOP_SETSIZE:
            if (be->setsize(op->file, op->b))
                op->status = FILEOPST_DONE;
            else
                fail(be->lasterror());
            break;
        case FILEOP_EXISTS: {
            // Existence is tested by opening, which also finds members of opened archives. The
            // operation itself ends as done either way; the answer is in a.
            FILEHANDLE f = FILESYS_openfile(static_cast<const char*>(op->buffer), FILEOPEN_READONLY, true);
            if (f) be->close(f);
            op->a = f ? 1 : 0;
            op->status = FILEOPST_DONE;
            break;
        }
        case FILEOP_DELETE:
            if (be->remove(static_cast<const char*>(op->buffer)))
                op->status = FILEOPST_DONE;
            else
                fail(be->lasterror());
            break;
        case FILEOP_OPENBIG: {
            FILEBIGFILE* rec = static_cast<FILEBIGFILE*>(op->buffer);
            rec->file = FILESYS_openfile(rec->name, FILEOPEN_READONLY | FILEOPEN_MAP, true);
            // Saved before the calls below can change it, so that a failed open reports its own
            // reason.
            uint32_t error = be->lasterror();
            void* view = rec->file ? be->mappedaddress(rec->file) : nullptr;
            uint32_t flags = 0;
            int32_t size = 0;
            if (view && be->getinfo(rec->file, &flags, &size)) {
                rec->address = static_cast<uint8_t*>(view);
                rec->size = size;
                rec->device = device;
                // Damage is said here, once: member look-ups stay quiet.
                char why[160];
                const int check = BIGFILE_check(rec->address, size_t(size), size_t(size), why, sizeof why);
                // A refused archive stays open in its record for now; the completion sees that the
                // operation failed and closes the file and frees the record. Lesser damage is
                // printed and the archive is used.
                if (check == BIGFILE_REFUSED) {
                    PRINT_printf(PRINTCH_FILE, "FILE_openbigfile - %s refused: %s\n", rec->name, why);
                    fail(EINVAL);
                } else {
                    if (check != BIGFILE_SOUND)
                        PRINT_printf(PRINTCH_FILE, "FILE_openbigfile - %s: %s\n", rec->name, why);
                    op->status = FILEOPST_DONE;
                }
            } else {
                fail(error);
            }
            break;
        }
        case FILEOP_CLOSEBIG:
            // A second close of the same archive finds it gone.
            if (LIST_remove(&gArchives, static_cast<LISTNODE*>(op->buffer)))
                op->status = FILEOPST_DONE;
            else
                fail(EBADF);
            break;
        default:
            PRINT_warning("FILE_devicethread - UNKNOWN TYPE OF OPERATION %d.\n", op->type);
            fail(EINVAL);
            break;
    }
}

// The worker loop. An operation is in exactly one place at a time, pending, current or completed,
// and moves between them under the list lock, so FILESYS_findop cannot miss one that is changing
// over.
void deviceThread(void* arg) {
    const int32_t n = int32_t(reinterpret_cast<intptr_t>(arg));
    FILEDEVICE* d = &gDevices[n];
    tDevice = n;
    EVENT_set(&d->completion);
    while (!gStop.load()) {
        FILEOP* op = nullptr;
        bool cancelled = false;
        LIST_lock(&d->pending);
        FILEOP* head = reinterpret_cast<FILEOP*>(d->pending.head);
        // Only the head is compared with the floor, which works because the most urgent operation
        // sorts first: if it has to wait, so do all others. The worker then sleeps until something
        // is queued or an atomic section ends and sets the wake event.
        if (head && head->priority <= d->floor.load()) {
            op = reinterpret_cast<FILEOP*>(LIST_pop(&d->pending));
            d->current = op;
            cancelled = (op->flags & FILEOPF_CANCELLED) != 0;
        }
        LIST_unlock(&d->pending);
        if (!op) {
            EVENT_wait(&d->wake);
            continue;
        }

        carryOut(n, op, cancelled);

        // Everything the callback needs is taken under the lock: once the
        // block is on the completed list another thread may free it.
        FILEOPCALLBACK callback = nullptr;
        uint32_t handle = op->handle;
        int32_t status = 0;
        void* user = nullptr;
        LIST_lock(&d->pending);
        // The completed list shares the lock of the pending list, so this one lock covers both
        // lists and the current operation.
        LIST_append(&d->completed, &op->link);
        d->current = nullptr;
        // The called flag keeps a callback from running twice when a cancel or a late
        // FILESYS_callbackop meets the worker at this point.
        if ((op->flags & FILEOPF_CALLBACK) && !(op->flags & FILEOPF_CALLED) && op->callback) {
            op->flags |= FILEOPF_CALLED;
            callback = op->callback;
            status = reportedStatus(op);
            user = op->userdata;
        }
        LIST_unlock(&d->pending);
        // Called without the lock, so the callback may complete this operation and queue new ones.
        // The block is not touched afterwards, as it may be in use again already.
        if (callback) callback(handle, status, user);
        // Set after the callback, so that a waiter whose condition is changed by the callback
        // looks again once that has happened.
        EVENT_set(&d->completion);
    }
    d->running.store(0);
}

// Ends every worker but the calling thread's own (a fatal error raised on a
// worker shuts down from there: it cannot wait for itself). gStop is set, so
// no worker starts meanwhile.
void stopWorkers() {
    THREAD threads[FILESYS_DEVICES] = {};
    // The records are filled while a worker starts, under this lock.
    LIST_lock(&gFreeOps);
    for (int32_t i = 0; i < FILESYS_DEVICES; ++i) {
        if (!gDevices[i].started || i == tDevice) continue;
        threads[i] = gDevices[i].thread;
        // Taken out of the record so that a second shutdown does not join the same thread again.
        gDevices[i].thread = THREAD{nullptr, 0};
    }
    LIST_unlock(&gFreeOps);
    for (int32_t i = 0; i < FILESYS_DEVICES; ++i) {
        if (!threads[i].handle) continue;
        EVENT_set(&gDevices[i].wake);
        // Joined outside the lock: a worker finishing its last callback may need that lock to
        // allocate an operation or start a device, and would otherwise wait for this thread while
        // this thread waits for it.
        THREAD_join(&threads[i]);
        THREAD_close(&threads[i]);
    }
}

// Frees a device's lists, events and lock once nothing uses them.
void freeDevice(FILEDEVICE* d) {
    if (!d->started) return;
    EVENT_close(&d->wake);
    EVENT_close(&d->completion);
    LIST_destroy(&d->completed);
    LIST_destroy(&d->pending);
    MUTEX_delete(&d->atomic);
    d->current = nullptr;
    d->running.store(0);
    d->started = false;
}

// Waits until no other thread is inside the state; false when some call
// still has not come out after a long wait (it is left its memory then).
bool drainUsers() {
    // Compares with this thread's own calls, which cannot end while it waits here. After 2,000
    // rounds of a millisecond each, about two seconds or more, it gives up.
    for (int i = 0; gUsers.load() > tUses; ++i) {
        if (i >= 2000) return false;
        THREAD_sleep(1);
    }
    return true;
}

// Blocks still held by operations nobody completed: their names and archive
// records go back before the state does.
void releaseHeldOps() {
    for (int32_t i = 0; i < gOpCount; ++i) {
        FILEOP* op = &gOps[i];
        if (!op->handle) continue;
        if (op->type == FILEOP_OPENBIG || op->type == FILEOP_CLOSEBIG) {
            // An archive still listed is closed with the list; a closing
            // operation owns its record only once it has taken it off.
            FILEBIGFILE* rec = static_cast<FILEBIGFILE*>(op->buffer);
            bool owned = op->type == FILEOP_OPENBIG || op->status == FILEOPST_DONE;
            if (rec && owned && LIST_indexof(&gArchives, &rec->link) < 0) {
                if (rec->file) gBackend->close(rec->file);
                gFree(rec);
            }
        } else if ((op->flags & FILEOPF_OWNSNAME) && op->buffer) {
            gFree(op->buffer);
        }
        op->buffer = nullptr;
        op->handle = 0;
    }
}

// Ends the wait also when the operation can no longer be found or the file system is going away,
// so a waiter cannot hang on a handle that somebody else has completed. The caller asks for the
// status afterwards to learn which it was.
bool waitOpDone(void* arg) {
    uint32_t handle = *static_cast<uint32_t*>(arg);
    StateUse use;
    if (!use.ok) return true;
    FILEDEVICE* d = startedDevice(handle);
    if (!d) return true;
    int32_t where = 0;
    FILEOP* op = FILESYS_findop(d, handle, &where);
    return !op || where == 0;
}

uint32_t queueNamed(uint8_t type, const char* name, int32_t flags, int32_t priority, void* user) {
    // Only the count matters here, so ok is not tested: on the very first call the state does not
    // exist until the allocation below creates it. Holding it over both calls keeps the state in
    // place between allocating and queueing.
    StateUse use;
    FILEOP* op = FILE_allocatenamedop(type, name, priority, user);
    if (!op) return 0;
    op->a = flags;
    return FILE_queueop(op);
}

uint32_t queueOnFile(uint8_t type, FILEHANDLE file, int32_t a, int32_t b, void* buffer, int32_t priority,
                     void* user) {
    StateUse use;
    FILEOP* op = FILE_allocateop(type, priority, user, FILE_filedevice(file));
    if (!op) return 0;
    op->file = file;
    op->a = a;
    op->b = b;
    op->buffer = buffer;
    return FILE_queueop(op);
}

// Search records behind FINDDATA::handle.
struct FindSearch {
    DIR* dir;
    std::string folder;
    std::string pattern;
};

bool nextMatch(FindSearch* s, FINDDATA* find) {
    while (dirent* e = readdir(s->dir)) {
        size_t length = strlen(e->d_name);
        // Names that would not fit the caller's record with their terminator are passed over, not
        // cut off.
        if (length >= sizeof find->name || !FILEW32_wildmatch(s->pattern.c_str(), e->d_name)) continue;
        struct stat st;
        std::string path = s->folder + "/" + e->d_name;
        // Entries that cannot be examined, such as links whose target is gone, are skipped and the
        // search goes on.
        if (stat(path.c_str(), &st) != 0) continue;
        uint32_t attributes = 0;
        if (S_ISDIR(st.st_mode)) attributes |= FILEATTR_DIRECTORY;
        if (access(path.c_str(), W_OK) != 0) attributes |= FILEATTR_READONLY;
        if (!attributes) attributes = FILEATTR_NORMAL;
        find->attributes = attributes;
        // Only the low 32 bits are kept: a file of exactly 5 GiB shows as 1,073,741,824 bytes.
        find->size = uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu);
        memcpy(find->name, e->d_name, length + 1);
        return true;
    }
    return false;
}

}  // namespace

// ------------------------------------------------------------ set-up

void FILESYS_setbackend(const FILEBACKEND* backend) { gBackend = backend ? backend : &FILEW32_backend; }
const FILEBACKEND* FILESYS_backend() { return gBackend; }

// Memory is released through whichever hook is set at that time, so the pair should be changed
// only while nothing from the old one is outstanding. The state block is the exception: its own
// release function is remembered when it is allocated.
void FILESYS_setallocator(FILEALLOCFN allocate, FILEFREEFN release) {
    gAlloc = allocate ? allocate : heapAlloc;
    gFree = release ? release : heapFree;
}

void* FILESYS_alloc(const char* tag, int32_t size, uint32_t memoryFlags) { return gAlloc(tag, size, memoryFlags); }

void FILESYS_free(void* memory) {
    if (memory) gFree(memory);
}

// Adds up the three parts that FILESYS_initstate lays out one after the other: devices, operation
// blocks and the backend's file table. Any change of layout has to be made in both places. A total
// beyond the 32-bit range gives 0, which FILESYS_init treats as a failed allocation.
int32_t FILESYS_statesize(int32_t fileSlots, int32_t, int32_t operations) {
    if (operations <= 0) operations = FILESYS_DEFAULTOPS;
    size_t bytes = round16(sizeof(FILEDEVICE) * FILESYS_DEVICES) + round16(sizeof(FILEOP) * size_t(operations)) +
                   size_t(FILEW32_tablesize(fileSlots));
    return bytes > size_t(INT32_MAX) ? 0 : int32_t(bytes);
}

void FILESYS_init(int32_t fileSlots, int32_t ignored, int32_t operations) {
    std::lock_guard<std::recursive_mutex> lk(gInitMutex);
    if (gState.load()) return;
    int32_t size = FILESYS_statesize(fileSlots, ignored, operations);
    void* memory = size > 0 ? gAlloc("File System", size, kNameMemoryFlags) : nullptr;
    if (!memory) {
        PRINT_warning("FILESYS_init - unable to reserve memory for the file system\n");
        return;
    }
    FILESYS_initstate(fileSlots, ignored, operations, memory);
    // Set after the call because FILESYS_initstate clears it, which is how memory supplied by a
    // caller is told from memory allocated here.
    gStateFree = gFree;
}

// The memory must hold at least FILESYS_statesize bytes for the same arguments and must outlive
// the file system, which does not free it. Nothing happens when a state already exists.
void FILESYS_initstate(int32_t fileSlots, int32_t, int32_t operations, void* memory) {
    std::lock_guard<std::recursive_mutex> lk(gInitMutex);
    if (gState.load() || !memory) return;
    if (operations <= 0) operations = FILESYS_DEFAULTOPS;
    THREAD_init();
    gStop.store(false);
    gStopping.store(false);
    LIST_init(&gFreeOps, nullptr, nullptr);
    LIST_init(&gArchives, nullptr, nullptr);
    MUTEX_init(&gStateMutex);

    uint8_t* base = static_cast<uint8_t*>(memory);
    gDevices = reinterpret_cast<FILEDEVICE*>(base);
    for (int32_t i = 0; i < FILESYS_DEVICES; ++i) {
        FILEDEVICE* d = new (&gDevices[i]) FILEDEVICE();
        d->running.store(0);
        d->floor.store(kNoFloor);
        d->thread = THREAD{nullptr, 0};
    }
    base += round16(sizeof(FILEDEVICE) * FILESYS_DEVICES);
    gOps = reinterpret_cast<FILEOP*>(base);
    gOpCount = operations;
    memset(static_cast<void*>(gOps), 0, sizeof(FILEOP) * size_t(operations));
    // These blocks are all there will be: operations that were finished but never completed keep
    // theirs, and once the list is empty allocation fails.
    for (int32_t i = 0; i < operations; ++i) LIST_append(&gFreeOps, &gOps[i].link);
    base += round16(sizeof(FILEOP) * size_t(operations));
    gNextArchiveId = -1;
    FILEW32_init(fileSlots, base);
    gStateFree = nullptr;
    // Stored last and with release order: a thread that sees the pointer without taking the lock
    // must also see the devices, lists and blocks set up above.
    gState.store(static_cast<uint8_t*>(memory), std::memory_order_release);
    SYS_atexit(FILESYS_shutdown);
}

// An orderly hand-off: first no worker starts and every worker finishes its
// operation and ends (their callbacks may still use the file system); then
// every call is refused, waiting threads are woken and leave, and only when
// no other thread is inside is anything freed. Run on a worker, or from
// inside a file-system call of the same thread (both happen when a fatal
// error ends the program), it stops the other workers and leaves the rest
// to the ending process: the interrupted call still holds it. A later call
// from a thread that can wait finishes what such a shutdown left.
void FILESYS_shutdown() {
    std::lock_guard<std::recursive_mutex> lk(gInitMutex);
    static bool inside = false;   // only this thread can see it set
    uint8_t* state = gState.load();
    // The lock is recursive, so it does not stop the same thread from coming back in through a
    // hook or callback; this flag does.
    if (!state || inside) return;
    inside = true;
    gStop.store(true);
    stopWorkers();
    gStopping.store(true);
    for (int32_t i = 0; i < FILESYS_DEVICES; ++i)
        if (gDevices[i].started) EVENT_set(&gDevices[i].completion);
    // Leaving early keeps both the state pointer and the stopping flag set. Calls go on being
    // refused, and a later shutdown gets past the test at the top and can finish the job.
    if (tDevice >= 0 || tUses > 0 || !drainUsers()) {
        inside = false;
        return;
    }
    for (int32_t i = 0; i < FILESYS_DEVICES; ++i) freeDevice(&gDevices[i]);
    releaseHeldOps();
    // Archives nobody closed. Their files are closed through the backend while its file table
    // still exists.
    while (LISTNODE* n = LIST_pop(&gArchives)) {
        FILEBIGFILE* rec = reinterpret_cast<FILEBIGFILE*>(n);
        if (rec->file) gBackend->close(rec->file);
        gFree(rec);
    }
    FILEW32_shutdown();
    LIST_destroy(&gFreeOps);
    LIST_destroy(&gArchives);
    MUTEX_delete(&gStateMutex);
    gDevices = nullptr;
    gOps = nullptr;
    gOpCount = 0;
    gState.store(nullptr);
    if (gStateFree) gStateFree(state);
    gStateFree = nullptr;
    // Cleared at the very end, after the pointer: from here on a new call may create the file
    // system afresh.
    gStopping.store(false);
    inside = false;
}

bool FILESYS_isinitialized() { return gState.load() != nullptr; }

// ------------------------------------------------------------ devices and blocks

FILEDEVICE* FILESYS_device(int32_t device) {
    if (!gState.load() || device < 0 || device >= FILESYS_DEVICES) return nullptr;
    return &gDevices[device];
}

bool FILESYS_devicerunning(int32_t device) {
    StateUse use;
    FILEDEVICE* d = use.ok ? FILESYS_device(device) : nullptr;
    return d && d->started && d->running.load();
}

// A handle whose drive is outside the device range is served by device 0, so the result can be
// used as an index without a check.
int32_t FILE_filedevice(FILEHANDLE file) {
    const int d = gBackend->handledrive(file);
    return (d >= 0 && d < FILESYS_DEVICES) ? d : 0;
}

// Starts the worker if it is not running and returns true if it already was. The quick test needs
// no lock; the one repeated under the free-list lock makes sure that two threads calling at once
// create a single worker. The same lock lets stopWorkers read the thread records.
bool FILE_startdevice(int32_t device) {
    if (!ensureState() || device < 0 || device >= FILESYS_DEVICES) return false;
    StateUse use;
    if (!use.ok) return false;
    FILEDEVICE* d = &gDevices[device];
    if (d->running.load()) return true;
    bool ok = true, failed = false;
    LIST_lock(&gFreeOps);
    if (gStop.load()) {
        // Shutting down: no worker starts any more.
        ok = false;
    } else if (!d->running.load()) {
        // Lists, events and locks are made once and kept if the thread fails to start, so a later
        // attempt goes straight to creating the thread.
        if (!d->started) {
            d->current = nullptr;
            LIST_init(&d->pending, pendingKey, nullptr);
            LIST_initshared(&d->completed, nullptr, nullptr, &d->pending);
            EVENT_create(&d->wake);
            EVENT_create(&d->completion);
            MUTEX_init(&d->atomic);
            // Starting at 1 keeps handles from being 0 even on device 0, where the first one is
            // 32.
            d->serial = 1;
            d->floor.store(kNoFloor);
            d->started = true;
        }
        // Running from here on: the thread is under way once it has been
        // created, and a worker that ends at once must not leave this thread
        // waiting for it to say so.
        d->running.store(1);
        if (!THREAD_createarg(&d->thread, deviceThread, reinterpret_cast<void*>(intptr_t(device)), nullptr, 0, 1)) {
            d->running.store(0);
            ok = false;
            failed = true;
        }
    }
    LIST_unlock(&gFreeOps);
    if (failed) PRINT_warning("FILE_startdevice - FAILED TO START THREAD FOR FILE SYSTEM DEVICE.\n");
    return ok;
}

// Returns a block with a fresh handle and cleared fields, belonging to the caller until it is
// queued. Null means no free block, a bad device, a worker that did not start or a shutdown. The
// test hook can refuse a type, which then looks exactly like an empty free list.
FILEOP* FILE_allocateop(uint8_t type, int32_t priority, void* userData, int32_t device) {
    if (!ensureState() || device < 0 || device >= FILESYS_DEVICES) return nullptr;
    StateUse use;
    if (!use.ok) return nullptr;
    const FILESYSALLOCATETESTFN test = FILESYS_allocatetesthook.load();
    FILEOP* op = !test || test(type) ? reinterpret_cast<FILEOP*>(LIST_pop(&gFreeOps)) : nullptr;
    if (!op) {
        PRINT_warning("FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.\n");
        return nullptr;
    }
    FILEDEVICE* d = &gDevices[device];
    if (!d->running.load() && !FILE_startdevice(device)) {
        releaseOp(op);
        return nullptr;
    }
    op->type = type;
    op->priority = clampPriority(priority);
    op->status = FILEOPST_PENDING;
    op->flags = 0;
    op->error = 0;
    op->file = 0;
    op->callback = nullptr;
    op->a = 0;
    op->b = 0;
    op->buffer = nullptr;
    op->userdata = userData;
    LIST_lock(&d->pending);
    uint32_t serial = d->serial;
    d->serial = (serial + 1) & 0xFFFFFF;
    // The serial has 24 bits and skips 0: after 0xFFFFFF comes 1. The handle combines it with the
    // device, so serial 3 on device 2 gives 98. A reused block gets a new handle, so an old one
    // does not find it by accident.
    if (d->serial == 0) d->serial = 1;
    op->handle = (serial << 5) | uint32_t(device);
    LIST_unlock(&d->pending);
    return op;
}

// The operation runs after the caller may have let go of its string, so the block gets its own
// copy. The flag makes FILESYS_completeop free it; a block without the flag points to memory that
// is not its to free.
FILEOP* FILE_allocatenamedop(uint8_t type, const char* name, int32_t priority, void* userData) {
    if (!name) name = "";
    const size_t length = strlen(name);
    if (length >= size_t(INT32_MAX)) return nullptr;
    FILEOP* op = FILE_allocateop(type, priority, userData, FILE_device(name));
    if (!op) return nullptr;
    char* copy = static_cast<char*>(gAlloc(name, int32_t(length + 1), kNameMemoryFlags));
    if (!copy) {
        releaseOp(op);
        return nullptr;
    }
    memcpy(copy, name, length + 1);
    op->buffer = copy;
    op->flags |= FILEOPF_OWNSNAME;
    return op;
}

uint32_t FILE_queueop(FILEOP* op) {
    StateUse use;
    if (!use.ok || !op || !op->handle) return 0;
    FILEDEVICE* d = &gDevices[op->handle & 31];
    // Copied before the block is queued: the worker may carry it out, and a callback complete it,
    // before this function returns, and the field could then be 0 or belong to another operation.
    uint32_t handle = op->handle;
    LIST_insertsorted(&d->pending, &op->link);
    EVENT_set(&d->wake);
    return handle;
}

uint32_t FILE_queuecallback(FILEOP* op, FILEOPCALLBACK callback) {
    if (!op) return 0;
    // Callback and flag are in place before the block is queued, so the worker cannot finish the
    // operation without seeing them.
    op->callback = callback;
    if (callback) op->flags |= FILEOPF_CALLBACK;
    return FILE_queueop(op);
}

// ------------------------------------------------------------ front ends

uint32_t FILE_openasync(const char* name, uint32_t openFlags, int32_t priority, void* userData) {
    return queueNamed(FILEOP_OPEN, name, int32_t(openFlags), priority, userData);
}

uint32_t FILE_closeasync(FILEHANDLE file, int32_t priority, void* userData) {
    return queueOnFile(FILEOP_CLOSE, file, 0, 0, nullptr, priority, userData);
}

uint32_t FILE_readasync(FILEHANDLE file, int32_t offset, void* buffer, int32_t size, int32_t priority,
                        void* userData) {
    return queueOnFile(FILEOP_READ, file, offset, size, buffer, priority, userData);
}

uint32_t FILE_writeasync(FILEHANDLE file, int32_t offset, const void* buffer, int32_t size, int32_t priority,
                         void* userData) {
    return queueOnFile(FILEOP_WRITE, file, offset, size, const_cast<void*>(buffer), priority, userData);
}

uint32_t FILE_getsizeasync(FILEHANDLE file, int32_t priority, void* userData) {
    return queueOnFile(FILEOP_GETSIZE, file, 0, 0, nullptr, priority, userData);
}

uint32_t FILE_setsizeasync(FILEHANDLE file, int32_t size, int32_t priority, void* userData) {
    return queueOnFile(FILEOP_SETSIZE, file, 0, size, nullptr, priority, userData);
}

uint32_t FILE_existsasync(const char* name, int32_t priority, void* userData) {
    return queueNamed(FILEOP_EXISTS, name, 0, priority, userData);
}

uint32_t FILE_deleteasync(const char* name, int32_t priority, void* userData) {
    return queueNamed(FILEOP_DELETE, name, 0, priority, userData);
}

uint32_t FILE_syncasync(int32_t device, int32_t priority, void* userData) {
    if (device < 0 || device >= FILESYS_DEVICES) return 0;
    StateUse use;
    FILEOP* op = FILE_allocateop(FILEOP_SYNC, priority, userData, device);
    return op ? FILE_queueop(op) : 0;
}

uint32_t FILE_openbigfileasync(const char* name, uint32_t memoryFlags, int32_t priority, void* userData) {
    if (!name) name = "";
    size_t length = strlen(name);
    // Checked before anything is allocated, because the name is stored inside the fixed-size
    // record together with its terminator.
    if (length >= sizeof(FILEBIGFILE::name)) {
        PRINT_warning("FILE_openbigfileasync - name too long: %s\n", name);
        return 0;
    }
    StateUse use;
    FILEOP* op = FILE_allocateop(FILEOP_OPENBIG, priority, userData, FILE_device(name));
    if (!op) return 0;
    FILEBIGFILE* rec = static_cast<FILEBIGFILE*>(gAlloc("bigfile", int32_t(sizeof(FILEBIGFILE)), memoryFlags));
    if (!rec) {
        releaseOp(op);
        return 0;
    }
    // Zeroed so that the cleanup paths can tell from the file and address fields what has been
    // opened.
    memset(static_cast<void*>(rec), 0, sizeof *rec);
    memcpy(rec->name, name, length + 1);
    rec->device = int32_t(op->handle & 31);
    // The record now belongs to the operation. On completion it either joins the archive list
    // under a new id or is closed and freed.
    op->buffer = rec;
    return FILE_queueop(op);
}

uint32_t FILE_closebigfileasync(int32_t archiveId, int32_t priority, void* userData) {
    if (!ensureState()) return 0;
    StateUse use;
    if (!use.ok) return 0;
    FILEBIGFILE* rec = reinterpret_cast<FILEBIGFILE*>(LIST_find(&gArchives, matchArchiveId, &archiveId));
    if (!rec) return 0;
    // Queued on the device that opened the archive. The record stays listed, and its members can
    // be found, until the worker takes it off.
    FILEOP* op = FILE_allocateop(FILEOP_CLOSEBIG, priority, userData, rec->device);
    if (!op) return 0;
    op->buffer = rec;
    op->file = rec->file;
    return FILE_queueop(op);
}

// ------------------------------------------------------------ atomic sections, waiting, status

intptr_t FILESYS_atomic(FILEATOMICFN function, int32_t device, int32_t priority, void* argument) {
    if (!ensureState()) {
        PRINT_warning("FILESYS_atomic - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().\n");
        return 0;
    }
    if (device < 0 || device >= FILESYS_DEVICES) {
        PRINT_warning("FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (%d).\n", device);
        return 0;
    }
    StateUse use;
    if (!use.ok || !function || !FILE_startdevice(device)) return 0;
    FILEDEVICE* d = &gDevices[device];
    MUTEX_lock(&d->atomic);
    const int32_t previous = d->floor.load();
    const int32_t p = clampPriority(priority);
    // A nested section may only tighten the floor. Inside one at 100, a section at 50 or 100 is
    // accepted and one at 150 refused, since it would let in work the outer section is holding
    // back.
    if (p > previous) {
        PRINT_warning("FILESYS_atomic - CALLED AT PRIORITY (%d) LOWER THAN CURRENT DEVICE PRIORITY (%d).\n", priority,
                      previous);
        MUTEX_unlock(&d->atomic);
        return 0;
    }
    d->floor.store(p);
    intptr_t result = function(p, argument);
    // Restores the outer floor rather than opening the device fully, so nesting works. The wake
    // event is needed because the worker may be asleep with a less urgent operation at the head of
    // its list.
    d->floor.store(previous);
    EVENT_set(&d->wake);
    MUTEX_unlock(&d->atomic);
    return result;
}

// Can return without the condition being met, when the worker has ended or a shutdown begins, so
// callers have to look at their result again. The condition is tested without any lock and often,
// and must be cheap and thread-safe.
void FILESYS_waituntil(int32_t device, bool (*done)(void* argument), void* argument) {
    StateUse use;
    if (!use.ok || device < 0 || device >= FILESYS_DEVICES) return;
    FILEDEVICE* d = &gDevices[device];
    const bool mainThread = THREAD_iscurrent(nullptr);
    // The completion event wakes one waiter; the short timeout lets any
    // other waiter of the same device look again soon after. A shutdown
    // wakes every waiter and waits for it to leave.
    while (!done(argument) && d->started && d->running.load() && !gStopping.load()) {
        if (mainThread) SYNCTASK_poll(0);
        EVENT_waitms(&d->completion, 1);
    }
}

int32_t FILESYS_waitop(uint32_t handle) {
    StateUse use;
    if (!use.ok) return FILEOPST_NODEVICE;
    FILEDEVICE* d = startedDevice(handle);
    if (!d || !d->running.load()) return FILEOPST_NODEVICE;
    FILESYS_waituntil(int32_t(handle & 31), waitOpDone, &handle);
    return FILESYS_opstatus(handle);
}

// Says where the operation is: -1 running, 1 pending, 0 completed, and also 0 when it is not
// found, so the pointer has to be tested as well. The lock is let go before returning; a caller
// that goes on to use the block should hold the lock itself around the call, as FILESYS_opstatus
// does.
FILEOP* FILESYS_findop(FILEDEVICE* d, uint32_t handle, int32_t* where) {
    StateUse use;
    if (!use.ok || !d || !d->started || !handle) return nullptr;
    FILEOP* op = nullptr;
    int32_t w = 0;
    LIST_lock(&d->pending);
    if (d->current && d->current->handle == handle) {
        op = d->current;
        w = -1;
    } else if ((op = reinterpret_cast<FILEOP*>(LIST_find(&d->pending, matchHandle, &handle)))) {
        w = 1;
    } else if ((op = reinterpret_cast<FILEOP*>(LIST_find(&d->completed, matchHandle, &handle)))) {
        w = 0;
    }
    LIST_unlock(&d->pending);
    if (where) *where = w;
    return op;
}

int32_t FILESYS_opstatus(uint32_t handle) {
    StateUse use;
    if (!use.ok) return FILEOPST_UNKNOWN;
    FILEDEVICE* d = startedDevice(handle);
    if (!d) return FILEOPST_UNKNOWN;
    LIST_lock(&d->pending);
    int32_t where = 0;
    FILEOP* op = FILESYS_findop(d, handle, &where);
    // While the operation is pending or running its status field is not read, as the worker may be
    // writing it.
    int32_t status = !op ? FILEOPST_UNKNOWN : (where != 0 ? FILEOPST_PENDING : reportedStatus(op));
    LIST_unlock(&d->pending);
    return status;
}

// Takes the result and gives the block back, after which the handle is no longer valid. It runs on
// the calling thread, which is also where files are really closed. Result 0 can mean a failure, an
// empty read or an unknown handle; callers that need to know ask for the status first.
int32_t FILESYS_completeop(uint32_t handle) {
    StateUse use;
    // Nothing to complete once the file system is going away.
    if (!use.ok) return 0;
    FILEDEVICE* d = startedDevice(handle);
    // Finding and removing are one step, so when two threads complete the same handle only one
    // gets the block and the other gets the warning.
    FILEOP* op = d ? reinterpret_cast<FILEOP*>(LIST_removeif(&d->completed, matchHandle, &handle)) : nullptr;
    if (!op) {
        PRINT_warning("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");
        return 0;
    }
    const FILEBACKEND* be = gBackend;
    const bool cancelled = (op->flags & FILEOPF_CANCELLED) != 0;
    const bool done = op->status == FILEOPST_DONE;
    int32_t result = 0;
    switch (op->type) {
        case FILEOP_OPEN:
            result = op->file;
            // The cancel may have come while the worker was already opening the file. Nobody else
            // would learn of the handle, so it is closed here.
            if (cancelled && result) {
                be->close(result);
                result = 0;
            }
            break;
        case FILEOP_CLOSE:
            result = be->close(op->file);
            break;
        case FILEOP_READ:
        case FILEOP_WRITE:
            result = op->b;
            break;
        case FILEOP_GETSIZE:
        case FILEOP_EXISTS:
            result = op->a;
            break;
        case FILEOP_SETSIZE:
        case FILEOP_DELETE:
            result = done ? 1 : 0;
            break;
        case FILEOP_OPENBIG: {
            FILEBIGFILE* rec = static_cast<FILEBIGFILE*>(op->buffer);
            if (done && !cancelled) {
                MUTEX_lock(&gStateMutex);
                // The id is given before the record is listed, so that a search by id does not
                // meet a record without one.
                rec->id = gNextArchiveId--;
                MUTEX_unlock(&gStateMutex);
                LIST_append(&gArchives, &rec->link);
                result = rec->id;
            } else {
                if (rec->file) be->close(rec->file);
                gFree(rec);
            }
            op->buffer = nullptr;
            break;
        }
        case FILEOP_CLOSEBIG: {
            FILEBIGFILE* rec = static_cast<FILEBIGFILE*>(op->buffer);
            if (done) {
                if (rec->file) be->close(rec->file);
                gFree(rec);
                result = 1;
            }
            op->buffer = nullptr;
            break;
        }
        default:
            break;
    }
    if ((op->flags & FILEOPF_OWNSNAME) && op->buffer) gFree(op->buffer);
    op->buffer = nullptr;
    releaseOp(op);
    return result;
}

// An unfinished operation gets the callback stored for the worker; a completed one has it called
// right here, on the calling thread. Looking up and deciding happen under one lock, so the
// operation cannot finish in between and leave the callback unused.
void FILESYS_callbackop(uint32_t handle, FILEOPCALLBACK callback) {
    if (!callback) {
        PRINT_warning("FILESYS_callbackop - can not specify a NULL callback.\n");
        return;
    }
    StateUse use;
    if (!use.ok) return;
    FILEDEVICE* d = startedDevice(handle);
    if (!d) {
        PRINT_warning("FILESYS_callbackop - UNKNOWN FILEOP.\n");
        return;
    }
    LIST_lock(&d->pending);
    int32_t where = 0;
    FILEOP* op = FILESYS_findop(d, handle, &where);
    if (!op) {
        LIST_unlock(&d->pending);
        PRINT_warning("FILESYS_callbackop - UNKNOWN FILEOP.\n");
        return;
    }
    op->flags |= FILEOPF_CALLBACK;
    if (where != 0) {
        op->callback = callback;
        op->flags &= ~FILEOPF_CALLED;
        LIST_unlock(&d->pending);
        return;
    }
    // Status and user data are copied under the lock, since the block may be completed and reused
    // once it is released.
    op->flags |= FILEOPF_CALLED;
    const int32_t status = reportedStatus(op);
    void* user = op->userdata;
    LIST_unlock(&d->pending);
    callback(handle, status, user);
}

// Cancels without completing: the caller still has to collect the operation with
// FILESYS_completeop. Closing, resizing and deleting cannot be cancelled, and a finished operation
// is left as it is.
void FILESYS_cancelop(uint32_t handle) {
    StateUse use;
    if (!use.ok) return;
    FILEDEVICE* d = startedDevice(handle);
    if (!d) return;
    FILEOPCALLBACK callback = nullptr;
    void* user = nullptr;
    LIST_lock(&d->pending);
    int32_t where = 0;
    FILEOP* op = FILESYS_findop(d, handle, &where);
    const bool cancellable = op && where != 0 && op->type != FILEOP_CLOSE && op->type != FILEOP_SETSIZE &&
                             op->type != FILEOP_DELETE && op->type != FILEOP_CLOSEBIG;
    if (cancellable) {
        op->flags |= FILEOPF_CANCELLED;
        if (where == -1) {
            // A running operation is only marked. For a read or write the backend is asked to
            // break off; the worker then finishes it as usual and reports it as cancelled.
            if (op->type == FILEOP_READ || op->type == FILEOP_WRITE) gBackend->cancel(op->file);
        } else {
            // A pending operation never reaches the worker: it moves to the completed list with a
            // byte count of 0, and its callback runs on the cancelling thread with
            // FILEOPST_CANCELPENDING.
            LIST_remove(&d->pending, &op->link);
            if (op->type == FILEOP_READ || op->type == FILEOP_WRITE) op->b = 0;
            LIST_append(&d->completed, &op->link);
            if ((op->flags & FILEOPF_CALLBACK) && !(op->flags & FILEOPF_CALLED) && op->callback) {
                op->flags |= FILEOPF_CALLED;
                callback = op->callback;
                user = op->userdata;
            }
        }
    }
    LIST_unlock(&d->pending);
    if (callback) callback(handle, FILEOPST_CANCELPENDING, user);
    if (cancellable && where == 1) EVENT_set(&d->completion);
}

void FILESYS_setoppriority(uint32_t handle, int32_t priority) {
    StateUse use;
    if (!use.ok) return;
    FILEDEVICE* d = startedDevice(handle);
    if (!d) return;
    LIST_lock(&d->pending);
    int32_t where = 0;
    FILEOP* op = FILESYS_findop(d, handle, &where);
    if (op && where == 1) {
        // The priority is part of the sort key, so the block must leave the list before the change
        // and be inserted anew. Running and finished operations keep theirs.
        LIST_remove(&d->pending, &op->link);
        op->priority = clampPriority(priority);
        LIST_insertsorted(&d->pending, &op->link);
    }
    LIST_unlock(&d->pending);
    // With its new priority the operation may now pass the floor while the worker sleeps.
    EVENT_set(&d->wake);
}

uint32_t FILESYS_operror(uint32_t handle) {
    StateUse use;
    if (!use.ok) return 0;
    FILEDEVICE* d = startedDevice(handle);
    if (!d) return 0;
    // Read under the lock, and not while the device thread may still be
    // setting it: the error is known once the operation is over.
    LIST_lock(&d->pending);
    int32_t where = 0;
    FILEOP* op = FILESYS_findop(d, handle, &where);
    const uint32_t error = op && where != -1 ? op->error : 0;
    LIST_unlock(&d->pending);
    return error;
}

void* FILESYS_opuserdata(uint32_t handle) {
    StateUse use;
    if (!use.ok) return nullptr;
    FILEDEVICE* d = startedDevice(handle);
    if (!d) return nullptr;
    // Under the lock: a completed block may be taken back and reused by
    // another thread at any time.
    LIST_lock(&d->pending);
    FILEOP* op = FILESYS_findop(d, handle, nullptr);
    void* user = op ? op->userdata : nullptr;
    LIST_unlock(&d->pending);
    return user;
}

// Zero is also the answer for an unknown handle, so it does not prove that device 0 is meant.
int32_t FILESYS_opdevice(uint32_t handle) {
    StateUse use;
    if (!use.ok) return 0;
    FILEOP* op = FILESYS_findop(startedDevice(handle), handle, nullptr);
    return op ? int32_t(handle & 31) : 0;
}

// ------------------------------------------------------------ names

int32_t FILE_device(const char* name) {
    if (!name || strchr(name, '|')) return 0;
    int32_t d = FILEW32_drivedevice(name);
    return (d >= 0 && d < FILESYS_DEVICES) ? d : 0;
}

FILEHANDLE FILESYS_openfile(const char* name, uint32_t openFlags, bool memberLookup) {
    if (!name) name = "";
    const char* bar = strchr(name, '|');
    FILEHANDLE f = 0;
    if (!bar) gBackend->open(name, openFlags, &f);
    StateUse use;
    if (!f && memberLookup && use.ok) {
        if (bar)
            f = openMember(name, size_t(bar - name), bar + 1);
        else
            f = openMember(nullptr, 0, name);
    }
    return f;
}

// Works at once on the calling thread, past the queues and priorities. The size is 0 when the file
// opens but its details cannot be read.
bool FILESYS_probefile(const char* name, uint32_t openFlags, int32_t* size) {
    FILEHANDLE f = FILESYS_openfile(name, openFlags, true);
    if (!f) return false;
    uint32_t flags = 0;
    int32_t s = 0;
    gBackend->getinfo(f, &flags, &s);
    if (size) *size = s;
    gBackend->close(f);
    return true;
}

// ------------------------------------------------------------ find, current folder

namespace {
// A search of an open folder that finds its first match, or ends at once.
bool startSearch(DIR* dir, const std::string& real, const std::string& wild, FINDDATA* find) {
    FindSearch* s = new FindSearch{dir, real, wild};
    if (!nextMatch(s, find)) {
        closedir(dir);
        delete s;
        return false;
    }
    find->handle = reinterpret_cast<intptr_t>(s);
    return true;
}
}  // namespace

bool FILE_findfirst(const char* pattern, FINDDATA* find) {
    if (!find) return false;
    // Set before anything can fail, so that FILE_findnext and FILE_findclose do nothing after an
    // unsuccessful start.
    find->handle = -1;
    find->attributes = 0;
    find->size = 0;
    find->name[0] = 0;
    std::string p(pattern ? pattern : "");
    size_t cut = p.find_last_of("/\\");
    // The separator stays with the folder: "data\*.txt" splits into "data\" and "*.txt", and a
    // pattern in the root folder does not end up with an empty folder name.
    std::string folder = cut == std::string::npos ? "." : p.substr(0, cut + 1);
    std::string wild = cut == std::string::npos ? p : p.substr(cut + 1);
    if (wild.empty()) return false;
    char real[PATH_MAX];
    if (!FILEW32_posixpath(folder.c_str(), real, sizeof real)) return false;
    DIR* dir = opendir(real);
    if (!dir) return false;
    return startSearch(dir, real, wild, find);
}

// The folder is used as given, without the path conversion of FILE_findfirst. A false result with
// an empty reason means that the folder opened but had no match; otherwise the reason is the
// system's text for the failed open.
bool FILE_findfirstnative(const char* folder, const char* pattern, FINDDATA* find, char* why, size_t whySize) {
    if (why && whySize) why[0] = 0;
    if (!find) return false;
    find->handle = -1;
    find->attributes = 0;
    find->size = 0;
    find->name[0] = 0;
    const std::string wild = pattern && *pattern ? pattern : "*.*";
    const std::string real = folder && *folder ? folder : ".";
    DIR* dir = opendir(real.c_str());
    if (!dir) {
        if (why && whySize) snprintf(why, whySize, "%s", strerror(errno));
        return false;
    }
    return startSearch(dir, real, wild, find);
}

bool FILE_findnext(FINDDATA* find) {
    if (!find || find->handle == -1 || !find->handle) return false;
    return nextMatch(reinterpret_cast<FindSearch*>(find->handle), find);
}

void FILE_findclose(FINDDATA* find) {
    if (!find || find->handle == -1 || !find->handle) return;
    FindSearch* s = reinterpret_cast<FindSearch*>(find->handle);
    closedir(s->dir);
    delete s;
    // Makes a second close, or a later FILE_findnext, do nothing instead of using the deleted
    // record.
    find->handle = -1;
}

bool setdirectory(const char* path) {
    char real[PATH_MAX];
    if (!FILEW32_posixpath(path, real, sizeof real) || chdir(real) != 0) {
        PRINT_warning("setdirectory - FAILED ON '%s'\n", path ? path : "");
        return false;
    }
    return true;
}

bool getdirectory(char* buffer) {
    // The terminator counts, so paths up to 511 characters pass and the caller's buffer needs 512
    // bytes.
    constexpr size_t kLimit = 512;
    // With a null buffer the library allocates one of the right length, which has to be freed on
    // both ways out.
    char* cwd = getcwd(nullptr, 0);
    size_t length = cwd ? strlen(cwd) : 0;
    if (!cwd || length >= kLimit) {
        PRINT_warning("getdirectory - FAILED TO FETCH, OR WAS TOO LONG (%d CHAR).\n", int(length));
        std::free(cwd);
        if (buffer) buffer[0] = 0;
        return false;
    }
    if (buffer) memcpy(buffer, cwd, length + 1);
    std::free(cwd);
    return true;
}
