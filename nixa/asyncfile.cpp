// Background whole-file loads (see asyncfile.h).
#include "nixa/asyncfile.h"

#include <cstring>

#include "nixa/filesys.h"
#include "nixa/print.h"
#include "nixa/system.h"

namespace {

// Runs file requests as chains of queued operations on blocks from a fixed pool. A public call
// takes a block and queues the first operation; stepDone then chooses the next one from the
// block's stage until finish marks the request idle. A request has at most one operation in
// flight, so the running step alone moves its position and counts, while the mutex guards the
// handles, the free list and the op, cancelled and released marks. ASYNCFILE_init must come first,
// and a finished request keeps its block until it is released or cancelled.
constexpr int32_t kFirstPriority = 100;
constexpr int32_t kStepPriority = 99;
// Serials advance by 256 so that the low eight bits stay free for the block index: serial 0x300
// and block 5 give handle 0x305. A handle below 256 therefore marks a free block.
constexpr uint32_t kSerialStep = 256;

enum Kind : uint8_t { kLoad, kLoadAt, kRead };
enum Stage : uint8_t { kOpening, kSizing, kReading, kClosing };

ASYNCREQUEST* gRequests = nullptr;
int32_t gCount = 0;
ASYNCREQUEST* gFreeHead = nullptr;
ASYNCREQUEST* gFreeTail = nullptr;
uint32_t gSerial = 0;
MUTEX gMutex{};
bool gInit = false;

// Under the mutex.
ASYNCREQUEST* find(uint32_t handle) {
    if (!gInit || handle < kSerialStep) return nullptr;
    uint32_t index = handle & 0xFF;
    if (int32_t(index) >= gCount) return nullptr;
    ASYNCREQUEST* r = &gRequests[index];
    // A freed block 5 has handle 5, and its next use gets a new serial, so an old 0x305 no longer
    // matches and counts as unknown.
    return r->handle == handle ? r : nullptr;
}

// Under the mutex. A cancelled request's own buffer goes back with it.
void freeBlock(ASYNCREQUEST* r) {
    // After a normal release the buffer belongs to whoever took it, and a buffer supplied by the
    // caller has ownsbuffer 0, so neither is freed here.
    if (r->cancelled && r->ownsbuffer && r->buffer) FILESYS_free(r->buffer);
    r->buffer = nullptr;
    r->ownsbuffer = 0;
    r->callback = nullptr;
    r->handle = uint32_t(r - gRequests);
    r->next = nullptr;
    if (gFreeTail)
        gFreeTail->next = r;
    else
        gFreeHead = r;
    // Blocks join at the tail and takeBlock takes them from the head, so a freed block waits
    // behind all the others before it is used again.
    gFreeTail = r;
}

ASYNCREQUEST* takeBlock(uint8_t kind, const char* caller) {
    if (!gInit) {
        PRINT_warning("%s - out of async request blocks\n", caller);
        return nullptr;
    }
    MUTEX_lock(&gMutex);
    ASYNCREQUEST* r = gFreeHead;
    if (r) {
        gFreeHead = r->next;
        if (!gFreeHead) gFreeTail = nullptr;
        gSerial += kSerialStep;
        // After 0xFFFFFF00 the serial wraps to 0, which would make the new handle look like that
        // of a free block, so 0 is skipped.
        if (gSerial == 0) gSerial = kSerialStep;
        const uint32_t index = uint32_t(r - gRequests);
        // Wipes the marks of the previous request, the handle included, so the handle and kind can
        // only be set after it.
        memset(static_cast<void*>(r), 0, sizeof *r);
        r->handle = gSerial | index;
        r->kind = kind;
    }
    MUTEX_unlock(&gMutex);
    if (!r) PRINT_warning("%s - out of async request blocks\n", caller);
    return r;
}

void giveBack(ASYNCREQUEST* r) {
    MUTEX_lock(&gMutex);
    freeBlock(r);
    MUTEX_unlock(&gMutex);
}

bool isCancelled(ASYNCREQUEST* r) {
    MUTEX_lock(&gMutex);
    bool c = r->cancelled != 0;
    MUTEX_unlock(&gMutex);
    return c;
}

void stepDone(uint32_t handle, int32_t status, void* user);

// The in-flight field is set before the block is queued, so it is there
// before the step can finish.
bool queueOp(ASYNCREQUEST* r, FILEOP* op, uint8_t stage) {
    if (!op) return false;
    MUTEX_lock(&gMutex);
    r->stage = stage;
    // The new operation replaces the completed one directly, so op stays non-zero between two
    // steps and a poller does not take the request for finished halfway.
    r->op = op->handle;
    r->device = int32_t(op->handle & 31);
    MUTEX_unlock(&gMutex);
    FILE_queuecallback(op, stepDone);
    return true;
}

bool queueOpen(ASYNCREQUEST* r, const char* name) {
    FILEOP* op = FILE_allocatenamedop(FILEOP_OPEN, name, kFirstPriority, r);
    if (op) op->a = int32_t(FILEOPEN_READONLY);
    return queueOp(r, op, kOpening);
}

bool queueOnFile(ASYNCREQUEST* r, uint8_t type, uint8_t stage, int32_t priority) {
    FILEOP* op = FILE_allocateop(type, priority, r, FILE_filedevice(r->file));
    if (!op) return false;
    op->file = r->file;
    if (type == FILEOP_READ) {
        int32_t piece = r->allowed < ASYNCFILE_PIECE ? r->allowed : ASYNCFILE_PIECE;
        // Kept so that the completed read can be compared with it; fewer bytes than asked end the
        // request.
        r->asked = piece;
        op->a = r->offset;
        op->b = piece;
        op->buffer = r->position;
    }
    return queueOp(r, op, stage);
}

// The end of a request: nothing in flight any more. A cancelled request
// nobody is waiting for is freed; otherwise its callback hears of it.
void finish(ASYNCREQUEST* r) {
    ASYNCFILECALLBACK callback = nullptr;
    MUTEX_lock(&gMutex);
    // Copied while the lock is held, because the block may be freed below or by another thread
    // before the callback runs.
    const uint32_t handle = r->handle;
    r->op = 0;
    if (r->kind != kRead) r->file = 0;
    if (r->cancelled && !r->released)
        freeBlock(r);
    else
        callback = r->callback;
    MUTEX_unlock(&gMutex);
    // Called after unlocking, so the callback may itself use functions that take the mutex, such
    // as ASYNCFILE_release on this handle.
    if (callback) callback(handle);
}

// A step that cannot be queued ends the request; a file the request opened
// is closed directly so its slot is not lost.
void abandon(ASYNCREQUEST* r, const char* message) {
    PRINT_warning("%s", message);
    if (r->kind != kRead && r->file) FILESYS_backend()->close(r->file);
    finish(r);
}

void closeFile(ASYNCREQUEST* r, uint8_t from) {
    // The file of a kRead request belongs to its caller and stays open, so the request simply
    // ends. For the other kinds the from stage only selects the warning text.
    if (r->kind == kRead) {
        finish(r);
        return;
    }
    if (!queueOnFile(r, FILEOP_CLOSE, kClosing, kStepPriority))
        abandon(r, from == kSizing ? "ASYNCFILE_load - unable to initiate file close\n"
                                   : "ASYNCFILE_load[at] - unable to initiate file close\n");
}

void readNext(ASYNCREQUEST* r, uint8_t from) {
    // Reached when the allowed bytes are used up, and also at once for an empty file or a null
    // buffer given to ASYNCFILE_loadat.
    if (r->allowed <= 0) {
        closeFile(r, from);
        return;
    }
    if (queueOnFile(r, FILEOP_READ, kReading, kStepPriority)) return;
    const char* message = "ASYNCFILE_load[at] - unable to initiate file read\n";
    if (r->kind == kRead)
        message = "ASYNCFILE_read - unable to initiate file read\n";
    else if (from == kSizing)
        message = "ASYNCFILE_load - unable to initiate file read\n";
    else if (from == kOpening)
        message = "ASYNCFILE_loadat - unable to initiate file read\n";
    abandon(r, message);
}

void stepDone(uint32_t handle, int32_t status, void* user) {
    ASYNCREQUEST* r = static_cast<ASYNCREQUEST*>(user);
    // What the result means depends on the stage: a file handle after the open, a size after the
    // size query, a byte count after a read.
    const int32_t result = FILESYS_completeop(handle);
    switch (r->stage) {
        case kOpening:
            r->file = result;
            if (!r->file) {
                finish(r);
            } else if (isCancelled(r)) {
                // The open may succeed although the request was cancelled meanwhile; the file
                // still has to be closed before the request can end.
                closeFile(r, kOpening);
            } else if (r->kind == kLoad) {
                if (!queueOnFile(r, FILEOP_GETSIZE, kSizing, kStepPriority))
                    abandon(r, "ASYNCFILE_load - unable to initiate file size get\n");
            } else {
                readNext(r, kOpening);
            }
            break;
        case kSizing: {
            if (isCancelled(r)) {
                closeFile(r, kSizing);
                break;
            }
            // The buffer holds what the size promised and no read may pass
            // it, even when the file grows meanwhile.
            const int32_t size = status == FILEOPST_DONE && result > 0 ? result : 0;
            // An empty file, or one whose size could not be read, still gets one byte, so its
            // release gives a non-null buffer with 0 bytes. After a failed open the buffer is
            // null.
            void* buffer = FILESYS_alloc("ASYNCFILEBUF", size > 0 ? size : 1, r->memoryflags);
            if (!buffer) {
                PRINT_warning("ASYNCFILE_load - unable to reserve %d bytes for the file\n", size);
                closeFile(r, kSizing);
                break;
            }
            r->buffer = buffer;
            r->ownsbuffer = 1;
            r->position = static_cast<uint8_t*>(buffer);
            r->allowed = size;
            readNext(r, kSizing);
            break;
        }
        case kReading: {
            const int32_t n = result > 0 ? result : 0;
            r->transferred += n;
            r->position += n;
            // A 20,000-byte file gives reads of 8,192, 8,192 and 3,616 bytes. ASYNCFILE_load asks
            // for just 3,616 in the last one and stops because nothing more is allowed;
            // ASYNCFILE_loadat without a limit asks for 8,192 and stops here on the short count.
            if (n < r->asked || isCancelled(r)) {
                closeFile(r, kReading);
                break;
            }
            r->offset += n;
            r->allowed -= n;
            readNext(r, kReading);
            break;
        }
        case kClosing:
        default:
            finish(r);
            break;
    }
}

bool requestIdle(void* arg) {
    const uint32_t handle = *static_cast<uint32_t*>(arg);
    MUTEX_lock(&gMutex);
    ASYNCREQUEST* r = find(handle);
    // An unknown handle counts as idle, so a wait also ends when the block has been freed.
    bool idle = !r || r->op == 0;
    MUTEX_unlock(&gMutex);
    return idle;
}

bool allIdle(void*) {
    bool idle = true;
    MUTEX_lock(&gMutex);
    for (int32_t i = 0; i < gCount && idle; ++i)
        if (gRequests[i].handle >= kSerialStep && gRequests[i].op) idle = false;
    MUTEX_unlock(&gMutex);
    return idle;
}

// The device of an operation still in flight, -1 when none is.
int32_t busyDevice() {
    int32_t device = -1;
    MUTEX_lock(&gMutex);
    for (int32_t i = 0; i < gCount && device < 0; ++i)
        if (gRequests[i].handle >= kSerialStep && gRequests[i].op) device = gRequests[i].device;
    MUTEX_unlock(&gMutex);
    return device;
}

// Operations of a device that stopped never complete: their requests are
// finished here so that nothing waits on them for ever.
void forgetLostOps(int32_t device) {
    MUTEX_lock(&gMutex);
    for (int32_t i = 0; i < gCount; ++i) {
        ASYNCREQUEST* r = &gRequests[i];
        if (r->handle < kSerialStep || !r->op || r->device != device) continue;
        // No callback runs here. A request that was not cancelled now reads as finished and can be
        // released with the bytes transferred so far.
        r->op = 0;
        r->file = 0;
        if (r->cancelled && !r->released) freeBlock(r);
    }
    MUTEX_unlock(&gMutex);
}

}  // namespace

void ASYNCFILE_init(int32_t requests, uint32_t memoryFlags) {
    if (gInit) {
        PRINT_warning("ASYNCFILE_init - already initialized\n");
        return;
    }
    if (requests > ASYNCFILE_MAXREQUESTS) {
        PRINT_warning("ASYNCFILE_init - too many async requests specified (max 256)\n");
        return;
    }
    if (requests <= 0) return;
    void* memory = FILESYS_alloc("ASYNCFILE", int32_t(sizeof(ASYNCREQUEST)) * requests, memoryFlags);
    if (!memory) {
        PRINT_warning("ASYNCFILE_init - unable to reserve memory for %d requests\n", requests);
        return;
    }
    MUTEX_init(&gMutex);
    gRequests = static_cast<ASYNCREQUEST*>(memory);
    memset(memory, 0, sizeof(ASYNCREQUEST) * size_t(requests));
    gCount = requests;
    gFreeHead = gFreeTail = nullptr;
    gSerial = 0;
    gInit = true;
    MUTEX_lock(&gMutex);
    // On zeroed blocks this frees no memory; it gives them their index as handle and links them in
    // index order.
    for (int32_t i = 0; i < requests; ++i) freeBlock(&gRequests[i]);
    MUTEX_unlock(&gMutex);
    // Nothing may be left loading (or holding memory) once the program ends.
    SYS_atexit(ASYNCFILE_shutdown);
}

void ASYNCFILE_shutdown() {
    if (!gInit) return;
    // Keeps a shutdown by hand from being repeated at exit and lets a later ASYNCFILE_init
    // register it afresh.
    SYS_removeatexit(ASYNCFILE_shutdown);
    for (int32_t i = 0; i < gCount; ++i) {
        uint32_t handle = 0;
        MUTEX_lock(&gMutex);
        if (gRequests[i].handle >= kSerialStep) handle = gRequests[i].handle;
        MUTEX_unlock(&gMutex);
        // Called without the lock, since ASYNCFILE_cancel takes the mutex itself.
        if (handle) ASYNCFILE_cancel(handle);
    }
    // An operation being carried out can still complete into its block after the cancel, so the
    // pool must outlive the last one. If the device has stopped, its requests are dropped, or this
    // loop would not end.
    for (int32_t device; (device = busyDevice()) >= 0;) {
        FILESYS_waituntil(device, allIdle, nullptr);
        if (!FILESYS_devicerunning(device)) forgetLostOps(device);
    }
    // Every request was cancelled, and a cancelled one gives its buffer back
    // with its block, so nothing is left holding memory.
    MUTEX_lock(&gMutex);
    gInit = false;
    MUTEX_unlock(&gMutex);
    MUTEX_delete(&gMutex);
    FILESYS_free(gRequests);
    gRequests = nullptr;
    gCount = 0;
    gFreeHead = gFreeTail = nullptr;
}

uint32_t ASYNCFILE_load(const char* name, uint32_t memoryFlags) {
    ASYNCREQUEST* r = takeBlock(kLoad, "ASYNCFILE_load");
    if (!r) return 0;
    // Read before anything is queued, because from then on the device thread works on the block.
    const uint32_t handle = r->handle;
    r->memoryflags = memoryFlags;
    if (!queueOpen(r, name ? name : "")) {
        giveBack(r);
        PRINT_warning("ASYNCFILE_load - unable to initiate file open\n");
        return 0;
    }
    return handle;
}

uint32_t ASYNCFILE_loadat(const char* name, void* buffer, int32_t maximum) {
    ASYNCREQUEST* r = takeBlock(kLoadAt, "ASYNCFILE_loadat");
    if (!r) return 0;
    const uint32_t handle = r->handle;
    r->buffer = buffer;
    r->position = static_cast<uint8_t*>(buffer);
    r->allowed = maximum > 0 ? maximum : 0x7FFFFFFF;
    // With no buffer the file is only opened and closed, and the request finishes with 0 bytes.
    if (!buffer) r->allowed = 0;
    if (!queueOpen(r, name ? name : "")) {
        giveBack(r);
        PRINT_warning("ASYNCFILE_loadat - unable to initiate file open\n");
        return 0;
    }
    return handle;
}

uint32_t ASYNCFILE_read(FILEHANDLE file, int32_t offset, void* buffer, int32_t size) {
    ASYNCREQUEST* r = takeBlock(kRead, "ASYNCFILE_read");
    if (!r) return 0;
    const uint32_t handle = r->handle;
    r->file = file;
    r->offset = offset;
    r->buffer = buffer;
    r->position = static_cast<uint8_t*>(buffer);
    r->allowed = buffer && size > 0 ? size : 0;
    // A null buffer or a size of 0 or less is refused here and the block goes straight back, so
    // such a call returns 0 and not a request that ends empty.
    if (r->allowed <= 0 || !queueOnFile(r, FILEOP_READ, kReading, kFirstPriority)) {
        giveBack(r);
        PRINT_warning("ASYNCFILE_read - unable to initiate file read\n");
        return 0;
    }
    return handle;
}

int32_t ASYNCFILE_isdone(uint32_t handle) {
    if (!gInit) return -1;
    MUTEX_lock(&gMutex);
    ASYNCREQUEST* r = find(handle);
    // A result of 1 says only that the request has ended: a failed open gives it too, and the
    // outcome shows in what ASYNCFILE_release returns.
    int32_t result = !r ? -1 : (r->op ? 0 : 1);
    MUTEX_unlock(&gMutex);
    return result;
}

void ASYNCFILE_setcallback(uint32_t handle, ASYNCFILECALLBACK callback) {
    if (!gInit) {
        PRINT_warning("ASYNCFILE_setcallback - unknown request handle\n");
        return;
    }
    MUTEX_lock(&gMutex);
    ASYNCREQUEST* r = find(handle);
    if (!r) {
        MUTEX_unlock(&gMutex);
        PRINT_warning("ASYNCFILE_setcallback - unknown request handle\n");
        return;
    }
    if (r->callback) {
        MUTEX_unlock(&gMutex);
        PRINT_warning("ASYNCFILE_setcallback - callback already installed\n");
        return;
    }
    r->callback = callback;
    // Tested under the same lock that stores the callback. Either finish has already run and the
    // call is made below, or finish comes later and finds the callback, so it is neither lost nor
    // run twice.
    const bool finished = r->op == 0;
    MUTEX_unlock(&gMutex);
    if (finished && callback) callback(handle);
}

int32_t ASYNCFILE_release(uint32_t handle, void** buffer, int32_t* bytes) {
    if (buffer) *buffer = nullptr;
    if (bytes) *bytes = 0;
    if (!gInit) return -1;
    MUTEX_lock(&gMutex);
    ASYNCREQUEST* r = find(handle);
    if (!r || r->cancelled) {
        MUTEX_unlock(&gMutex);
        return -1;
    }
    if (r->released) {
        MUTEX_unlock(&gMutex);
        PRINT_warning("ASYNCFILE_release - release called more than once for this request\n");
        return -1;
    }
    // Set before the wait so that finish leaves the block alone even if the request is cancelled
    // meanwhile; r stays valid and this call does the freeing. It also turns away a second
    // release.
    r->released = 1;
    const int32_t device = r->device;
    MUTEX_unlock(&gMutex);

    uint32_t h = handle;
    // Idleness is tested again after each wait; a stopped device can complete nothing more, so its
    // requests are then marked idle to let the loop end.
    while (!requestIdle(&h)) {
        FILESYS_waituntil(device, requestIdle, &h);
        if (!FILESYS_devicerunning(device)) forgetLostOps(device);
    }

    MUTEX_lock(&gMutex);
    int32_t result = -1;
    if (r->handle == handle) {
        // Cancelled while we waited: the buffer goes back with the block.
        if (!r->cancelled) {
            if (buffer) *buffer = r->buffer;
            if (bytes) *bytes = r->transferred;
            result = 1;
        }
        freeBlock(r);
    }
    MUTEX_unlock(&gMutex);
    return result;
}

int32_t ASYNCFILE_cancel(uint32_t handle) {
    if (!gInit) return -1;
    MUTEX_lock(&gMutex);
    ASYNCREQUEST* r = find(handle);
    // A request that is idle and already released is about to be freed by the waiting
    // ASYNCFILE_release, so it is left to that call.
    if (!r || r->cancelled || (!r->op && r->released)) {
        MUTEX_unlock(&gMutex);
        return -1;
    }
    r->cancelled = 1;
    const uint32_t op = r->op;
    // With nothing in flight no step will follow to free the block, so it goes back now and no
    // callback is called. Otherwise the block is left to finish, or to a release that is waiting
    // for it.
    if (!op) freeBlock(r);
    MUTEX_unlock(&gMutex);
    // A queued operation finishes at once (its step runs here); one being
    // carried out stops and finishes on the device thread.
    if (op) FILESYS_cancelop(op);
    return 1;
}
