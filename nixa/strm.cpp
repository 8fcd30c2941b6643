// Stream buffers (see strm.h).
//
// Ring positions: R (oldest data still held) <= W (end of the split chunks)
// <= F (end of the data read) on one lap, or, after a wrap, R still on the
// old lap with W and F behind it on the new one. A wrap leaves a marker
// {-1, 8} where W stood; R follows it back to the ring start. Only the filling
// side (one at a time: whoever moved the state to reading) writes W, F and
// the bytes between them; chunk headers below W are changed under the mutex.
#include "nixa/strm.h"

#include <cstddef>
#include <cstring>

#include "nixa/filesys.h"
#include "nixa/print.h"
#include "nixa/timer.h"
#include "platform/littleendian.h"

namespace {

constexpr uint32_t kStreamTag = uint32_t('S') | uint32_t('T') << 8 | uint32_t('R') << 16 | uint32_t('M') << 24;
constexpr uintptr_t kAlign = 64;
constexpr uint32_t kSizeMask = 0x00FFFFFFu;
constexpr uint32_t kReaderShift = 24;
// The size word the fill leaves on a chunk that cannot fit the ring: it ends
// the request.
constexpr uint32_t kNoFitMark = 0xFF000000u;
constexpr int32_t kMargin = 64;      // room for an end chunk rounded up to the next boundary
constexpr uint32_t kSerialStep = 256;
constexpr int32_t kClosePriority = 100;

enum Step { kStop, kNext, kFill, kDone };

size_t round8(size_t n) { return (n + 7) & ~size_t(7); }

uint8_t* alignUp(uint8_t* p) { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + kAlign - 1) & ~(kAlign - 1)); }

// Chunk headers sit wherever the data puts them: always copied, never cast.
uint32_t tagAt(const uint8_t* p) { return le::U32(p); }
uint32_t sizeAt(const uint8_t* p) { return le::U32(p + 4); }
void setTag(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void setSize(uint8_t* p, uint32_t v) { memcpy(p + 4, &v, 4); }

void lock(STRM* s) { MUTEX_lock(&s->mutex); }
void unlock(STRM* s) { MUTEX_unlock(&s->mutex); }

int32_t urgentPriority(STRM* s) {
    lock(s);
    int32_t p = s->urgentpriority;
    unlock(s);
    return p;
}

// --------------------------------------------------------------- under the mutex

void startUrgent(STRM* s) {
    s->urgent = 1;
    if (s->state == STRM_READING && s->op) FILESYS_setoppriority(s->op, s->urgentpriority);
}

// Released bytes: falling below the low-water mark makes reading urgent.
void lowerBuffered(STRM* s, int32_t amount) {
    const int32_t old = s->buffered;
    s->buffered -= amount;
    if (s->buffered < 0) s->buffered = 0;
    if (old >= s->lowwater && s->buffered < s->lowwater) startUrgent(s);
}

void freeSlot(STRM* s, STRMREQUEST* q) {
    if (q->prev)
        q->prev->next = q->next;
    else
        s->oldest = q->next;
    if (q->next)
        q->next->prev = q->prev;
    else
        s->newest = q->prev;
    if (s->current == q) s->current = q->prev;
    q->state = STRMREQ_FREE;
    q->prev = nullptr;
    q->next = s->freerequests;
    s->freerequests = q;
}

STRMREQUEST* findRequest(STRM* s, uint32_t id) {
    uint32_t index = id & 0xFF;
    if (int32_t(index) >= s->requestcount) return nullptr;
    STRMREQUEST* q = &s->requests[index];
    return q->id == id && q->state != STRMREQ_FREE ? q : nullptr;
}

// Step 1 of filling: R passes wrap markers and released chunks.
void advanceR(STRM* s) {
    while (s->r != s->w) {
        const uint32_t tag = tagAt(s->r);
        if (tag == STRMTAG_WRAP) {
            s->r = s->ringstart;
            s->rlog += 8;
            continue;
        }
        if (tag != STRMTAG_RELEASED) break;
        const uint32_t size = sizeAt(s->r) & kSizeMask;
        if (size < 8) break;
        s->r += size;
        s->rlog += size;
    }
}

// Step 2: a request whose successor has started and whose data R has passed
// is consumed.
void freeConsumed(STRM* s) {
    while (s->oldest && s->oldest != s->current && s->oldest->next && s->oldest->next->state != STRMREQ_QUEUED &&
           s->rlog >= s->oldest->next->datalog)
        freeSlot(s, s->oldest);
}

// A request that ended without its end chunk (its file cut short, or
// cancelled before a chunk after the cancel was split) leaves W anywhere.
// The next request's data starts on a 64-byte boundary all the same, so that
// its reads stay aligned: the bytes up to it become a released chunk. When
// that would come too close to R the data starts where W is.
void alignW(STRM* s) {
    ptrdiff_t pad = alignUp(s->w) - s->w;
    if (pad == 0) return;
    if (pad < 8) pad += ptrdiff_t(kAlign);   // room for the chunk header
    const uint8_t* limit = s->w < s->r ? s->r - (kMargin + 1) : s->ringend - kMargin;
    if (s->w + pad > limit) return;
    setTag(s->w, STRMTAG_RELEASED);
    setSize(s->w, uint32_t(pad));
    s->w += pad;
    s->wlog += uint64_t(pad);
}

ptrdiff_t freeSpace(STRM* s) {
    if (s->f < s->r) return (s->r - s->f) - (kMargin + 1);
    return (s->ringend - s->f) - kMargin;
}

// Moves the unsplit bytes [W, F) to the ring start, ending on a 64-byte
// boundary so that the reads after them stay aligned.
void tryWrap(STRM* s, const STRMREQUEST* q) {
    const ptrdiff_t length = s->f - s->w;
    const ptrdiff_t rest = length % ptrdiff_t(kAlign);
    const ptrdiff_t pad = (q->kind == 1 || rest == 0) ? 0 : ptrdiff_t(kAlign) - rest;
    uint8_t* dest = s->datastart + pad;
    uint8_t* newF = dest + length;
    if (s->r == s->w) {
        // Nothing is held: the ring is all ours and no marker is needed.
        if (newF >= s->f) return;
        memmove(dest, s->w, size_t(length));
        s->ringstart = dest;
        s->r = s->w = dest;
        s->f = newF;
        return;
    }
    if (s->r - newF < kMargin + 1) return;   // not enough room before R
    uint8_t* oldW = s->w;
    memmove(dest, oldW, size_t(length));
    setTag(oldW, STRMTAG_WRAP);
    setSize(oldW, 8);
    s->wlog += 8;
    s->ringstart = dest;
    s->w = dest;
    s->f = newF;
}

int32_t route(STRM* s, uint32_t tag) {
    for (int32_t i = 0; i < s->channelcount; ++i) {
        const STRMCHANNEL& c = s->channels[i];
        if ((tag & c.mask) == c.value) return c.reader;
    }
    return -1;
}

// Walks from a reader's chunk at p to the next chunk marked for it.
void findNextForReader(STRM* s, STRMREADER* rd, uint8_t* p, uint64_t log) {
    const uint32_t mark = uint32_t(rd->index);
    while (p != s->w) {
        const uint32_t tag = tagAt(p);
        if (tag == STRMTAG_WRAP) {
            p = s->ringstart;
            log += 8;
            continue;
        }
        const uint32_t word = sizeAt(p);
        if (tag != STRMTAG_RELEASED && (word >> kReaderShift) == mark) {
            rd->next = p;
            rd->nextlog = log;
            return;
        }
        const uint32_t size = word & kSizeMask;
        if (size < 8) break;
        p += size;
        log += size;
    }
    // The count promised chunks that are not there: it cannot be trusted.
    rd->bytes = 0;
    rd->next = nullptr;
}

// Drops every chunk of a request that its readers have not taken yet.
void dropDelivered(STRM* s, STRMREQUEST* q) {
    uint8_t* p = q->data;
    uint64_t log = q->datalog;
    if (log <= s->rlog) {
        p = s->r;
        log = s->rlog;
    }
    uint64_t endlog = s->wlog;
    if (q->next && q->next->state != STRMREQ_QUEUED && q->next->datalog < endlog) endlog = q->next->datalog;
    int32_t dropped = 0;
    while (log < endlog && p != s->w) {
        const uint32_t tag = tagAt(p);
        if (tag == STRMTAG_WRAP) {
            p = s->ringstart;
            log += 8;
            continue;
        }
        const uint32_t word = sizeAt(p);
        const uint32_t size = word & kSizeMask;
        const uint32_t reader = word >> kReaderShift;
        if (tag != STRMTAG_RELEASED && reader >= 1 && int32_t(reader) <= s->readercount) {
            s->readers[reader - 1].bytes -= int32_t(size);
            dropped += int32_t(size);
            setTag(p, STRMTAG_RELEASED);
            setSize(p, size);
        }
        if (size < 8) break;
        p += size;
        log += size;
    }
    if (dropped) lowerBuffered(s, dropped);
    for (int32_t i = 0; i < s->readercount; ++i) {
        STRMREADER* rd = &s->readers[i];
        if (rd->bytes <= 0) {
            rd->bytes = 0;
            continue;
        }
        if (tagAt(rd->next) == STRMTAG_RELEASED) findNextForReader(s, rd, rd->next, rd->nextlog);
    }
}

// --------------------------------------------------------------- filling

void run(STRM* s, int32_t priority, Step step, int32_t n = 0, bool done = false);
void readComplete(uint32_t handle, int32_t status, void* user);
void openComplete(uint32_t handle, int32_t status, void* user);
void closeComplete(uint32_t handle, int32_t status, void* user);

// The operation in flight is noted before the block is queued, so it is
// there before the operation can complete.
bool queueOp(STRM* s, FILEOP* op, FILEOPCALLBACK callback) {
    if (!op) return false;
    lock(s);
    s->op = op->handle;
    unlock(s);
    FILE_queuecallback(op, callback);
    return true;
}

bool queueOpen(STRM* s, const char* name, int32_t priority) {
    FILEOP* op = FILE_allocatenamedop(FILEOP_OPEN, name, priority, s);
    if (op) op->a = int32_t(FILEOPEN_READONLY);
    return queueOp(s, op, openComplete);
}

bool queueClose(STRM* s, FILEHANDLE file, int32_t priority) {
    FILEOP* op = FILE_allocateop(FILEOP_CLOSE, priority, s, FILE_filedevice(file));
    if (!op) return false;
    op->file = file;
    return queueOp(s, op, closeComplete);
}

// A request whose file cannot be read ends as if its data were just the end
// chunk, so its reader sees the end instead of waiting for ever.
Step endRequest(STRM* s, STRMREQUEST* q) {
    lock(s);
    q->kind = 1;
    q->endchunk[0] = q->endtag;
    q->endchunk[1] = 8;
    q->address = reinterpret_cast<const uint8_t*>(q->endchunk);
    q->start = 8;
    s->position = 0;
    s->f = s->w;
    unlock(s);
    return kFill;
}

Step STRM_nextrequest(STRM* s, int32_t priority) {
    lock(s);
    STRMREQUEST* q = s->current;
    if (!q || q->state != STRMREQ_QUEUED) q = q ? q->next : s->oldest;
    while (q && q->state != STRMREQ_QUEUED) q = q->next;
    if (!q) {
        s->state = STRM_IDLE;
        s->f = s->w;
        unlock(s);
        return kStop;
    }
    s->current = q;
    q->state = STRMREQ_READING;
    alignW(s);
    q->data = s->w;
    q->datalog = s->wlog;
    s->f = s->w;
    s->position = q->kind == 1 ? 0 : q->start;
    if (q->kind == 1 || (s->file && strcmp(s->filename, q->name) == 0)) {
        unlock(s);
        return kFill;
    }
    const FILEHANDLE old = s->file;
    s->file = 0;
    s->filename[0] = 0;
    unlock(s);
    if (old) {
        if (queueClose(s, old, priority)) return kStop;
        FILESYS_backend()->close(old);
    }
    if (queueOpen(s, q->name, priority)) return kStop;
    PRINT_warning("STRM_nextrequest - unable to queue the open of %s\n", q->name);
    return endRequest(s, q);
}

Step STRM_fill(STRM* s, int32_t priority, int32_t* moved, bool* done) {
    lock(s);
    STRMREQUEST* q = s->current;
    if (!q || q->state == STRMREQ_CANCELLED) {
        unlock(s);
        return kNext;
    }
    if (s->f < s->w) s->f = s->w;
    advanceR(s);
    freeConsumed(s);
    ptrdiff_t space = freeSpace(s);
    if (space < s->readsize && s->f >= s->r) {
        tryWrap(s, q);
        space = freeSpace(s);
    }
    if (space < s->readsize) {
        if (s->r != s->w) {
            s->state = STRM_WAITING;
            unlock(s);
            return kStop;
        }
        // Nothing is held, so nothing will ever be released: the chunk at W
        // cannot fit the ring. It ends the request.
        uint32_t size = s->f - s->w >= 8 ? sizeAt(s->w) : 0;
        if (s->f - s->w < 8) {
            setTag(s->w, 0);
            s->f = s->w + 8;
        }
        setSize(s->w, kNoFitMark);
        unlock(s);
        PRINT_warning("STRM_fill - a chunk of %u bytes does not fit the stream buffer\n", size);
        *moved = 0;
        *done = false;
        return kDone;
    }
    if (q->kind == 1) {
        int32_t count = q->start - s->position;
        if (count > space) count = int32_t(space);
        if (count < 0) count = 0;
        uint8_t* dest = s->f;
        const uint8_t* source = q->address + s->position;
        const bool finished = s->position + count >= q->start;
        unlock(s);
        if (count) memcpy(dest, source, size_t(count));
        *moved = count;
        *done = finished;
        return kDone;
    }
    const FILEHANDLE file = s->file;
    const int32_t position = s->position;
    uint8_t* dest = s->f;
    const int32_t size = s->readsize;
    s->asked = size;
    unlock(s);
    FILEOP* op = FILE_allocateop(FILEOP_READ, priority, s, FILE_filedevice(file));
    if (op) {
        op->file = file;
        op->a = position;
        op->b = size;
        op->buffer = dest;
    }
    if (queueOp(s, op, readComplete)) return kStop;
    PRINT_warning("STRM_fill - unable to queue a read of %s\n", q->name);
    return endRequest(s, q);
}

// Splits the complete chunks in [W, F) and hands them to their readers;
// true once the request's end chunk has been split.
bool STRM_splitchunks(STRM* s, STRMREQUEST* q) {
    const uint32_t largest = uint32_t(s->ringend - s->datastart);
    for (;;) {
        uint8_t* w = s->w;
        if (s->f - w < 8) return false;
        uint32_t tag = tagAt(w);
        uint32_t size = sizeAt(w);
        if (size & ~kSizeMask) {
            // The fill's own end of a chunk that cannot fit is said there;
            // any other size this large is a file's damaged data.
            if (q->kind != 1 && size != kNoFitMark)
                PRINT_datafault(q->name, "damaged: a recording's chunk of %u bytes cannot be; it is not played", size);
            tag = q->endtag;
            size = 8;
        } else if (size < 8 || size > largest) {
            // A file's chunk that cannot be is damaged data: named once,
            // never a box (a memory request's data has no file to name).
            if (q->kind == 1)
                PRINT_warning("STRM_splitchunks - chunk size %u is impossible, taken as the end of a memory request\n",
                              size);
            else
                PRINT_datafault(q->name, "damaged: a recording's chunk of %u bytes cannot be; it is not played", size);
            tag = q->endtag;
            size = 8;
        }
        setTag(w, tag);
        setSize(w, size);
        if (s->f - w < ptrdiff_t(size)) return false;
        const bool end = tag == q->endtag;
        if (end) {
            uint8_t* next = alignUp(w + size);
            size = uint32_t(next - w);
        }
        lock(s);
        int32_t target = route(s, tag);
        // These tags mean wrap and released inside the ring.
        if (tag == STRMTAG_WRAP || tag == STRMTAG_RELEASED) target = -1;
        const bool cancelled = q->state == STRMREQ_CANCELLED;
        // The split stops at a cancelled request's chunk: like an end chunk
        // it reaches to the next boundary, so the next request's reads stay
        // aligned.
        if (cancelled && !end) size = uint32_t(alignUp(w + size) - w);
        if (cancelled || target < 1 || target > s->readercount) {
            setTag(w, STRMTAG_RELEASED);
            setSize(w, size);
        } else {
            setSize(w, size | uint32_t(target) << kReaderShift);
            STRMREADER* rd = &s->readers[target - 1];
            if (rd->bytes <= 0) {
                rd->bytes = 0;
                rd->next = w;
                rd->nextlog = s->wlog;
            }
            rd->bytes += int32_t(size);
            const int32_t old = s->buffered;
            s->buffered += int32_t(size);
            if (old < s->lowwater && s->buffered >= s->lowwater) s->urgent = 0;
        }
        s->w = w + size;
        s->wlog += size;
        unlock(s);
        if (cancelled) return false;
        if (end) return true;
    }
}

Step STRM_readdone(STRM* s, int32_t moved, bool done) {
    lock(s);
    STRMREQUEST* q = s->current;
    s->position += moved;
    s->f += moved;
    unlock(s);
    if (!q) return kNext;
    const bool end = STRM_splitchunks(s, q);
    lock(s);
    const bool cancelled = q->state == STRMREQ_CANCELLED;
    if (!cancelled && (done || end) && q->state == STRMREQ_READING) q->state = STRMREQ_READ;
    unlock(s);
    if (cancelled || done || end) return kNext;
    return kFill;
}

// One filling side at a time runs this, until it waits for a file
// operation, for space, or has nothing left to read.
void run(STRM* s, int32_t priority, Step step, int32_t n, bool done) {
    for (;;) {
        switch (step) {
            case kNext:
                step = STRM_nextrequest(s, priority);
                break;
            case kFill:
                step = STRM_fill(s, priority, &n, &done);
                break;
            case kDone:
                step = STRM_readdone(s, n, done);
                // Everything that follows a completed read is urgent.
                priority = urgentPriority(s);
                break;
            case kStop:
            default:
                return;
        }
    }
}

void readComplete(uint32_t handle, int32_t, void* user) {
    STRM* s = static_cast<STRM*>(user);
    int32_t n = FILESYS_completeop(handle);
    if (n < 0) n = 0;
    lock(s);
    s->op = 0;
    if (n > s->asked) n = s->asked;
    const bool done = n < s->asked;
    const int32_t priority = s->urgentpriority;
    unlock(s);
    run(s, priority, kDone, n, done);
}

void openComplete(uint32_t handle, int32_t, void* user) {
    STRM* s = static_cast<STRM*>(user);
    const FILEHANDLE f = FILESYS_completeop(handle);
    lock(s);
    s->op = 0;
    STRMREQUEST* q = s->current;
    const int32_t priority = s->urgentpriority;
    if (f && q) {
        s->file = f;
        memcpy(s->filename, q->name, sizeof s->filename);
    }
    unlock(s);
    if (!q) {
        if (f) FILESYS_backend()->close(f);
        run(s, priority, kNext);
        return;
    }
    if (f) {
        run(s, priority, kFill);
        return;
    }
    PRINT_warning("STRM_nextrequest - unable to open file %s\n", q->name);
    run(s, priority, endRequest(s, q));
}

void closeComplete(uint32_t handle, int32_t, void* user) {
    STRM* s = static_cast<STRM*>(user);
    FILESYS_completeop(handle);
    lock(s);
    s->op = 0;
    STRMREQUEST* q = s->current;
    const int32_t priority = s->urgentpriority;
    unlock(s);
    if (!q) {
        run(s, priority, kNext);
        return;
    }
    if (queueOpen(s, q->name, priority)) return;
    PRINT_warning("STRM_nextrequest - unable to queue the open of %s\n", q->name);
    run(s, priority, endRequest(s, q));
}

void closeOnly(uint32_t handle, int32_t, void*) { FILESYS_completeop(handle); }

bool notReading(void* arg) {
    STRM* s = static_cast<STRM*>(arg);
    lock(s);
    bool idle = s->state != STRM_READING;
    unlock(s);
    return idle;
}

uint32_t appendRequest(STRM* s, STRMREQUEST* q, int32_t* priority, bool* start) {
    q->state = STRMREQ_QUEUED;
    q->prev = s->newest;
    q->next = nullptr;
    if (s->newest)
        s->newest->next = q;
    else
        s->oldest = q;
    s->newest = q;
    *start = s->state == STRM_IDLE;
    if (*start) s->state = STRM_READING;
    *priority = s->urgent ? s->urgentpriority : s->normalpriority;
    return q->id;
}

STRMREQUEST* takeSlot(STRM* s) {
    if (!s->freerequests) {
        // Consumed requests are otherwise freed only by the next fill, which
        // could never come with every slot taken.
        advanceR(s);
        freeConsumed(s);
    }
    STRMREQUEST* q = s->freerequests;
    if (!q) return nullptr;
    s->freerequests = q->next;
    s->serial += kSerialStep;
    if (s->serial == 0) s->serial = kSerialStep;
    q->id = s->serial | uint32_t(q - s->requests);
    q->kind = 0;
    q->name[0] = 0;
    q->address = nullptr;
    q->start = 0;
    q->data = nullptr;
    q->datalog = 0;
    return q;
}

}  // namespace

int32_t STRM_memsize(int32_t requests, int32_t channels, int32_t readers) {
    if (requests < 0 || channels < 0 || readers < 0) return 0;
    size_t bytes = round8(sizeof(STRM)) + round8(sizeof(STRMREQUEST) * size_t(requests)) +
                   round8(sizeof(STRMCHANNEL) * size_t(channels)) + round8(sizeof(STRMREADER) * size_t(readers)) +
                   kAlign;
    return bytes > 0x7FFFFFFF ? 0 : int32_t(bytes);
}

STRMREADER* STRM_create(int32_t requests, int32_t channels, int32_t readers, void* memory, int32_t size) {
    if (!memory || (reinterpret_cast<uintptr_t>(memory) & 7)) return nullptr;
    if (requests < 2 || requests > STRM_MAXREQUESTS || channels < 1 || channels > STRM_MAXCHANNELS || readers < 1 ||
        readers > channels)
        return nullptr;
    const int32_t control = STRM_memsize(requests, channels, readers);
    if (size - control < STRM_MINRING) return nullptr;

    uint8_t* base = static_cast<uint8_t*>(memory);
    STRM* s = reinterpret_cast<STRM*>(base);
    memset(base, 0, size_t(control) - kAlign);
    uint8_t* p = base + round8(sizeof(STRM));
    STRMREQUEST* requestSlots = reinterpret_cast<STRMREQUEST*>(p);
    p += round8(sizeof(STRMREQUEST) * size_t(requests));
    STRMCHANNEL* channelTable = reinterpret_cast<STRMCHANNEL*>(p);
    p += round8(sizeof(STRMCHANNEL) * size_t(channels));
    STRMREADER* readerRecords = reinterpret_cast<STRMREADER*>(p);
    p += round8(sizeof(STRMREADER) * size_t(readers));

    s->tag = kStreamTag;
    MUTEX_init(&s->mutex);
    s->requests = requestSlots;
    s->requestcount = requests;
    s->channels = channelTable;
    s->channelcount = channels;
    s->readers = readerRecords;
    s->readercount = readers;
    s->datastart = alignUp(p);
    // The ring ends on a boundary too: a wrap marker always fits after W.
    s->ringend = s->datastart + ((base + size - s->datastart) & ~ptrdiff_t(kAlign - 1));
    s->ringstart = s->datastart;
    s->r = s->w = s->f = s->datastart;
    s->state = STRM_IDLE;
    s->normalpriority = 150;
    s->urgentpriority = 50;
    const ptrdiff_t ring = s->ringend - s->datastart;
    s->readsize = ring > 32767 ? 8192 : (ring > 16383 ? 4096 : 2048);
    for (int32_t i = 0; i < channels; ++i) channelTable[i] = STRMCHANNEL{0, 0, 1};
    for (int32_t i = 0; i < readers; ++i) readerRecords[i] = STRMREADER{s, i + 1, 0, nullptr, 0};
    for (int32_t i = requests - 1; i >= 0; --i) {
        requestSlots[i].id = uint32_t(i);
        requestSlots[i].state = STRMREQ_FREE;
        requestSlots[i].next = s->freerequests;
        s->freerequests = &requestSlots[i];
    }
    return &readerRecords[0];
}

STRM* STRM_check(STRMREADER* reader) {
    if (!reader || !reader->stream) return nullptr;
    STRM* s = reader->stream;
    return s->tag == kStreamTag ? s : nullptr;
}

void STRM_setchannel(STRMREADER* reader, int32_t channel, uint32_t mask, uint32_t value, int32_t target) {
    STRM* s = STRM_check(reader);
    if (!s) return;
    lock(s);
    const bool valid = s->state == STRM_IDLE && channel >= 1 && channel <= s->channelcount &&
                       (target == -1 || target == -2 || (target >= 1 && target <= s->readercount)) &&
                       (channel < s->channelcount || (mask == 0 && value == 0));
    if (valid) s->channels[channel - 1] = STRMCHANNEL{mask, value, target};
    unlock(s);
}

STRMREADER* STRM_getreader(STRMREADER* reader, int32_t n) {
    STRM* s = STRM_check(reader);
    if (!s || n < 1 || n > s->readercount) return nullptr;
    return &s->readers[n - 1];
}

int32_t STRM_readerindex(STRMREADER* reader) { return STRM_check(reader) ? reader->index : 0; }

void STRM_setpriorities(STRMREADER* reader, int32_t normal, int32_t urgent) {
    STRM* s = STRM_check(reader);
    if (!s) return;
    lock(s);
    s->normalpriority = normal;
    s->urgentpriority = urgent;
    unlock(s);
}

void STRM_setlowwater(STRMREADER* reader, int32_t bytes) {
    STRM* s = STRM_check(reader);
    if (!s) return;
    lock(s);
    const bool wasBelow = s->buffered < s->lowwater;
    s->lowwater = bytes;
    const bool below = s->buffered < s->lowwater;
    if (below != wasBelow) {
        if (below)
            startUrgent(s);
        else
            s->urgent = 0;
    }
    unlock(s);
}

void STRM_seturgent(STRMREADER* reader, int32_t on) {
    STRM* s = STRM_check(reader);
    if (!s) return;
    lock(s);
    if (on)
        startUrgent(s);
    else
        s->urgent = 0;
    unlock(s);
}

uint32_t STRM_queuefile(STRMREADER* reader, const char* name, int32_t start, uint32_t endTag) {
    STRM* s = STRM_check(reader);
    if (!s || !name) return 0;
    const size_t length = strlen(name);
    if (length >= sizeof(STRMREQUEST::name)) {
        PRINT_warning("STRM_queuefile - file name too long: %s\n", name);
        return 0;
    }
    lock(s);
    STRMREQUEST* q = takeSlot(s);
    if (!q) {
        unlock(s);
        return 0;
    }
    memcpy(q->name, name, length + 1);
    q->start = start > 0 ? start : 0;
    q->endtag = endTag;
    int32_t priority = 0;
    bool begin = false;
    const uint32_t id = appendRequest(s, q, &priority, &begin);
    unlock(s);
    if (begin) run(s, priority, kNext);
    return id;
}

uint32_t STRM_queuememory(STRMREADER* reader, const void* address, int32_t size, uint32_t endTag) {
    STRM* s = STRM_check(reader);
    if (!s || !address || size < 0) return 0;
    if (size == 0) {
        // Up to and including the first end chunk; a header that cannot be
        // a chunk is where the walk stops (it is split as the end).
        const uint8_t* p = static_cast<const uint8_t*>(address);
        int64_t total = 0;
        for (;;) {
            const uint32_t tag = tagAt(p);
            const uint32_t chunk = sizeAt(p);
            if ((chunk & ~kSizeMask) || chunk < 8) {
                total += 8;
                break;
            }
            total += chunk;
            if (tag == endTag || total > 0x7F000000) break;
            p += chunk;
        }
        size = int32_t(total);
    }
    lock(s);
    STRMREQUEST* q = takeSlot(s);
    if (!q) {
        unlock(s);
        return 0;
    }
    q->kind = 1;
    q->address = static_cast<const uint8_t*>(address);
    q->start = size;
    q->endtag = endTag;
    int32_t priority = 0;
    bool begin = false;
    const uint32_t id = appendRequest(s, q, &priority, &begin);
    unlock(s);
    if (begin) run(s, priority, kNext);
    return id;
}

void STRM_cancelrequest(STRMREADER* reader, uint32_t id) {
    STRM* s = STRM_check(reader);
    if (!s) return;
    lock(s);
    STRMREQUEST* q = findRequest(s, id);
    if (q) {
        if (q->state == STRMREQ_QUEUED) {
            freeSlot(s, q);
        } else if (q->state == STRMREQ_READING || q->state == STRMREQ_READ) {
            q->state = STRMREQ_CANCELLED;
            dropDelivered(s, q);
        }
    }
    // A stream waiting for space may have just got it, or was waiting for
    // the request that is gone.
    const bool restart = q && s->state == STRM_WAITING;
    if (restart) s->state = STRM_READING;
    const int32_t priority = s->urgent ? s->urgentpriority : s->normalpriority;
    unlock(s);
    if (restart) run(s, priority, kFill);
}

void STRM_flush(STRMREADER* reader) {
    STRM* s = STRM_check(reader);
    if (!s) return;
    lock(s);
    for (STRMREQUEST* q = s->newest; q && (q->state == STRMREQ_QUEUED || q->state == STRMREQ_READING);) {
        STRMREQUEST* prev = q->prev;
        if (q->state == STRMREQ_QUEUED)
            freeSlot(s, q);
        else
            q->state = STRMREQ_CANCELLED;
        q = prev;
    }
    if (s->current) {
        while (s->oldest && s->oldest != s->current) freeSlot(s, s->oldest);
        s->current->state = STRMREQ_CANCELLED;
    }
    for (int32_t i = 0; i < s->readercount; ++i) {
        s->readers[i].bytes = 0;
        s->readers[i].next = nullptr;
    }
    lowerBuffered(s, s->buffered);
    for (uint8_t* p = s->r; p != s->w;) {
        const uint32_t tag = tagAt(p);
        if (tag == STRMTAG_WRAP) {
            p = s->ringstart;
            continue;
        }
        const uint32_t size = sizeAt(p) & kSizeMask;
        setTag(p, STRMTAG_RELEASED);
        setSize(p, size);
        if (size < 8) break;
        p += size;
    }
    if (s->state == STRM_WAITING) s->state = STRM_IDLE;
    if (s->state == STRM_IDLE) {
        // Nothing is held any more and nothing is being read: the ring
        // starts afresh at its aligned start.
        advanceR(s);
        if (s->r == s->w) {
            s->r = s->w = s->f = s->ringstart = s->datastart;
        }
        s->f = s->w;
    }
    unlock(s);
}

void STRM_destroy(STRMREADER* reader) {
    STRM* s = STRM_check(reader);
    if (!s) return;
    STRM_flush(reader);
    const bool mainThread = THREAD_iscurrent(nullptr);
    while (!notReading(s)) {
        lock(s);
        const uint32_t op = s->op;
        unlock(s);
        const int32_t device = op ? int32_t(op & 31) : 0;
        if (FILESYS_devicerunning(device)) {
            FILESYS_waituntil(device, notReading, s);
        } else if (op) {
            break;   // its device stopped: the operation will never complete
        } else {
            if (mainThread) SYNCTASK_poll(0);
            THREAD_sleep(0);
        }
    }
    lock(s);
    const FILEHANDLE file = s->file;
    s->file = 0;
    s->filename[0] = 0;
    s->tag = 0;
    unlock(s);
    MUTEX_delete(&s->mutex);
    if (file) {
        FILEOP* op = FILE_allocateop(FILEOP_CLOSE, kClosePriority, nullptr, FILE_filedevice(file));
        if (op) {
            op->file = file;
            FILE_queuecallback(op, closeOnly);
        } else {
            FILESYS_backend()->close(file);
        }
    }
}

STRMCHUNK* STRM_getchunk(STRMREADER* reader) {
    STRM* s = STRM_check(reader);
    if (!s) return nullptr;
    lock(s);
    if (reader->bytes <= 0 || !reader->next) {
        unlock(s);
        return nullptr;
    }
    uint8_t* p = reader->next;
    const uint32_t size = sizeAt(p) & kSizeMask;
    setSize(p, size);
    reader->bytes -= int32_t(size);
    if (reader->bytes > 0)
        findNextForReader(s, reader, p + size, reader->nextlog + size);
    else
        reader->bytes = 0;
    unlock(s);
    return reinterpret_cast<STRMCHUNK*>(p);
}

void STRM_releasechunk(STRMREADER* reader, STRMCHUNK* chunk) {
    STRM* s = STRM_check(reader);
    if (!s || !chunk) return;
    uint8_t* p = reinterpret_cast<uint8_t*>(chunk);
    if (p < s->datastart || p + 8 > s->ringend) return;
    lock(s);
    const uint32_t tag = tagAt(p);
    const uint32_t word = sizeAt(p);
    // Released already, a marker, or still waiting to be taken.
    if (tag == STRMTAG_RELEASED || tag == STRMTAG_WRAP || (word >> kReaderShift) != 0) {
        unlock(s);
        return;
    }
    setTag(p, STRMTAG_RELEASED);
    lowerBuffered(s, int32_t(word & kSizeMask));
    const bool restart = s->state == STRM_WAITING;
    if (restart) s->state = STRM_READING;
    const int32_t priority = s->urgent ? s->urgentpriority : s->normalpriority;
    unlock(s);
    if (restart) run(s, priority, kFill);
}

int32_t STRM_readerbytes(STRMREADER* reader) {
    STRM* s = STRM_check(reader);
    if (!s) return 0;
    lock(s);
    int32_t n = reader->bytes;
    unlock(s);
    return n;
}

int32_t STRM_bufferedbytes(STRMREADER* reader) {
    STRM* s = STRM_check(reader);
    if (!s) return 0;
    lock(s);
    int32_t n = s->buffered;
    unlock(s);
    return n;
}

int32_t STRM_buffersize(STRMREADER* reader) {
    STRM* s = STRM_check(reader);
    return s ? int32_t(s->ringend - s->datastart) : 0;
}

int32_t STRM_state(STRMREADER* reader) {
    STRM* s = STRM_check(reader);
    if (!s) return 0;
    lock(s);
    int32_t state = s->state;
    unlock(s);
    return state;
}

bool STRM_isdrained(STRMREADER* reader) {
    STRM* s = STRM_check(reader);
    if (!s) return false;
    lock(s);
    bool drained = s->state == STRM_IDLE && reader->bytes <= 0;
    unlock(s);
    return drained;
}

uint32_t STRM_currentrequest(STRMREADER* reader) {
    STRM* s = STRM_check(reader);
    if (!s) return 0;
    lock(s);
    uint32_t id = 0;
    if (reader->bytes > 0) {
        for (STRMREQUEST* q = s->oldest; q && q->state != STRMREQ_QUEUED; q = q->next)
            if (q->datalog <= reader->nextlog) id = q->id;
    }
    unlock(s);
    return id;
}

int32_t STRM_requeststate(STRMREADER* reader, uint32_t id) {
    STRM* s = STRM_check(reader);
    if (!s) return 0;
    lock(s);
    uint32_t index = id & 0xFF;
    int32_t state = 0;
    if (int32_t(index) < s->requestcount && s->requests[index].id == id) state = s->requests[index].state;
    unlock(s);
    return state;
}
