// Stream buffers: a ring of caller memory that refills itself from files (or
// memory) through file operations and hands the data out as chunks of
// {tag, size} + payload. A channel table routes every chunk by its tag to one
// of up to 16 readers; each reader takes its own chunks in order. Requests
// (file segments or memory blocks) are read one after another, each ending at
// a chunk carrying its end tag.
//
// Everything lives in the caller's block: the control record, the request
// slots, the channels, the readers, then the data ring from the next 64-byte
// boundary to the end of the block. A caller passes STRM_memsize(...) plus
// the ring size it wants.
#pragma once
#include <cstdint>

#include "nixa/disk.h"
#include "nixa/system.h"

enum : int32_t {
    STRM_IDLE = 0,
    STRM_READING = 1,
    STRM_WAITING = 2,   // for space: a reader must release chunks
};

enum : int32_t {
    STRMREQ_FREE = 0,
    STRMREQ_QUEUED = 1,
    STRMREQ_READING = 2,
    STRMREQ_READ = 3,
    STRMREQ_CANCELLED = 4,
};

enum : int32_t {
    STRM_MINRING = 6144,
    STRM_MAXREQUESTS = 256,
    STRM_MAXCHANNELS = 16,
};

// Tags a chunk carries inside the ring.
enum : uint32_t {
    STRMTAG_WRAP = 0xFFFFFFFFu,       // continue at the ring start
    STRMTAG_RELEASED = 0xFFFFFFFEu,   // released or dropped
};

// As stored in the files and memory blocks that are streamed. In the ring the
// size word carries the reader number in its top byte until it is taken.
struct STRMCHUNK {
    uint32_t tag;
    uint32_t size;   // including this 8-byte header, below 2^24
};
static_assert(sizeof(STRMCHUNK) == 8, "chunk header is 8 bytes");

struct STRM;

struct STRMREQUEST {
    uint32_t id;                 // serial | slot index
    int32_t state;
    STRMREQUEST* prev;
    STRMREQUEST* next;           // also links the free slots
    int32_t kind;                // 0 file, 1 memory
    char name[260];
    const uint8_t* address;
    int32_t start;               // file: start offset; memory: size
    uint32_t endtag;
    uint8_t* data;               // where its data starts in the ring
    uint64_t datalog;            // ... as a running byte count
    uint32_t endchunk[2];        // stands in for the data of a file that cannot be read
};

struct STRMCHANNEL {
    uint32_t mask;
    uint32_t value;
    int32_t reader;              // 1..readers; -1 or -2 drop the chunk
};
static_assert(sizeof(STRMCHANNEL) == 12, "channel entry is 12 bytes");

struct STRMREADER {
    STRM* stream;
    int32_t index;               // 1-based
    int32_t bytes;               // held for it, not yet taken
    uint8_t* next;               // its next chunk
    uint64_t nextlog;
};

struct STRM {
    uint32_t tag;                // "STRM" while the stream exists
    MUTEX mutex;
    STRMREQUEST* requests;
    int32_t requestcount;
    STRMCHANNEL* channels;
    int32_t channelcount;
    STRMREADER* readers;
    int32_t readercount;
    uint8_t* datastart;          // 64-byte aligned
    uint8_t* ringstart;          // where the data restarts after a wrap
    uint8_t* ringend;
    int32_t state;
    int32_t normalpriority;
    int32_t urgentpriority;
    int32_t lowwater;
    int32_t urgent;
    int32_t buffered;            // handed to readers and not yet released
    uint8_t* r;                  // oldest data still held
    uint8_t* w;                  // end of the chunks already split
    uint8_t* f;                  // end of the data read so far
    STRMREQUEST* oldest;
    STRMREQUEST* current;
    STRMREQUEST* newest;
    STRMREQUEST* freerequests;
    char filename[260];
    FILEHANDLE file;
    int32_t position;            // in the current request
    uint32_t op;                 // file operation in flight
    int32_t asked;
    int32_t readsize;
    // Running byte counts of R and W (wrap markers count 8), so that ring
    // positions of different laps can be ordered.
    uint64_t rlog;
    uint64_t wlog;
    uint32_t serial;
};

int32_t STRM_memsize(int32_t requests, int32_t channels, int32_t readers);
// The handle of reader 1, or null. The memory must be 8-byte aligned.
STRMREADER* STRM_create(int32_t requests, int32_t channels, int32_t readers, void* memory, int32_t size);
STRM* STRM_check(STRMREADER* reader);
void STRM_setchannel(STRMREADER* reader, int32_t channel, uint32_t mask, uint32_t value, int32_t target);
STRMREADER* STRM_getreader(STRMREADER* reader, int32_t n);
int32_t STRM_readerindex(STRMREADER* reader);
void STRM_setpriorities(STRMREADER* reader, int32_t normal, int32_t urgent);
void STRM_setlowwater(STRMREADER* reader, int32_t bytes);
void STRM_seturgent(STRMREADER* reader, int32_t on);
uint32_t STRM_queuefile(STRMREADER* reader, const char* name, int32_t start, uint32_t endTag);
uint32_t STRM_queuememory(STRMREADER* reader, const void* address, int32_t size, uint32_t endTag);
void STRM_cancelrequest(STRMREADER* reader, uint32_t id);
void STRM_flush(STRMREADER* reader);
void STRM_destroy(STRMREADER* reader);
STRMCHUNK* STRM_getchunk(STRMREADER* reader);
void STRM_releasechunk(STRMREADER* reader, STRMCHUNK* chunk);
int32_t STRM_readerbytes(STRMREADER* reader);
int32_t STRM_bufferedbytes(STRMREADER* reader);
int32_t STRM_buffersize(STRMREADER* reader);
int32_t STRM_state(STRMREADER* reader);
bool STRM_isdrained(STRMREADER* reader);
uint32_t STRM_currentrequest(STRMREADER* reader);
int32_t STRM_requeststate(STRMREADER* reader, uint32_t id);
