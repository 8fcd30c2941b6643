// The phrase engine: assembles spoken phrases from short recorded segments.
// A caller asks for an event (bank, group, number) with up to 19 value words;
// the engine finds it in a registered event file, queues it on one of eight
// channels, and when the channel is served picks one of the event's phrase
// alternatives and, for each of its items, a segment of a speech bank,
// avoiding what was heard recently. Each chosen segment goes to the host's
// stream callback. Self-contained, C-style entry points, static state, no
// knowledge of the game; it allocates nothing.
//
// Event files and bank headers stay in the caller's memory while registered.
// Both are checked whole when they are registered (every offset, count and
// index against the bytes given), so the engine never reads outside them.
#pragma once
#include <cstdint>

enum : int32_t {
    SPEECH_CHANNELS = 8,
    SPEECH_ROWS = 16,
    SPEECH_VALUES = 19,       // value words of a request
    SPEECH_BUILDITEMS = 8,    // items of one build
    SPEECH_BUILDSEGMENTS = 48,
};

// A request: the event id and the value words (words not given are 0).
struct SPEECHREQUEST {
    int32_t id;
    int32_t value[SPEECH_VALUES];
};
static_assert(sizeof(SPEECHREQUEST) == 80, "20 words");

// What the stream callback receives for each segment to play.
struct SPEECHSEGMENT {
    int32_t bank;     // bank handle
    int32_t offset;   // bytes from the start of the bank's data
    int32_t length;   // bytes
    int32_t event;    // the request's event id
    int32_t channel;
    int32_t key2;     // the bank's second key
    int32_t group;    // the event file's group byte
};
static_assert(sizeof(SPEECHSEGMENT) == 28, "seven words");

// The host's operations; `tick` gives the engine's notion of now (0 without).
struct SPEECHHOSTOPS {
    void (*print)(const char* text);
    void (*printf)(const char* format, ...);
    uint32_t (*tick)();
};

// One entry of the bank table (caller memory, SPEECH_banktablesize bytes).
struct SPEECHBANKENTRY {
    uint8_t* header;  // null: free
    int32_t size;     // bytes of the header
    int32_t reserved;
};

typedef void (*SPEECHSTREAMFN)(const SPEECHSEGMENT* segment);
typedef int32_t (*SPEECHCONDITIONFN)(int32_t id, int32_t parameter, int32_t value, int32_t group);
typedef void (*SPEECHNOTIFYFN)(int32_t id, int32_t parameter, int32_t value, int32_t group);
typedef int32_t (*SPEECHPERMITFN)(int32_t* id);
typedef int32_t (*SPEECHALTERNATEFN)(int32_t attempt, SPEECHREQUEST* request);
typedef int32_t (*SPEECHQUEUEFN)(int32_t id, int32_t count, const int32_t* values);

// Lifecycle.
int32_t SPEECH_init(SPEECHSTREAMFN stream, int32_t voiceSeed, int32_t bytesPer100ms);
void SPEECH_shutdown();
SPEECHHOSTOPS* SPEECH_hostops();

// Banks. The table holds n entries; the handle of a bank is its entry index.
int32_t SPEECH_banktablesize(int32_t n);
void SPEECH_setbanktable(int32_t n, void* memory);
// The header is modified in place while registered (partition bits, history).
// The handle, or -1 (no table, table full, header refused or not fresh).
int32_t SPEECH_registerbank(void* header, int32_t size);
void* SPEECH_getbank(int32_t handle);
void SPEECH_releasebank(int32_t handle);

// Event files: 1 when registered, 0 when refused.
int32_t SPEECH_registerevents(const void* file, int32_t size, int32_t channel);
int32_t SPEECH_unregisterevents(const void* file, int32_t channel);

// Requests.
int32_t SPEECH_eventid(int32_t bank, int32_t group, int32_t number);
// The request hook, published by SPEECH_init (null before): copies the id and
// up to 19 value words (more is refused, result 0) and queues them.
extern SPEECHQUEUEFN SPEECH_request;
int32_t SPEECH_queuev(int32_t id, int32_t count, const int32_t* values);
int32_t SPEECH_queue(const SPEECHREQUEST* request);
// Builds the channel's last queued primary row and plays it at once; the
// number of segments played.
int32_t SPEECH_commit(int32_t channel);
int32_t SPEECH_service(int32_t channel);
int32_t SPEECH_update();
void SPEECH_cancel(int32_t row);
void SPEECH_reset();
int32_t SPEECH_queued(int32_t channel);
void SPEECH_setmode(int32_t mode, int32_t channel);

// Hooks (set only while the engine is ready).
void SPEECH_sethooks(SPEECHCONDITIONFN condition, SPEECHNOTIFYFN notify);
void SPEECH_setalternatehook(SPEECHALTERNATEFN hook);
void SPEECH_setpermissionhook(SPEECHPERMITFN hook);

int32_t SPEECH_setvoice(int32_t seed);
void SPEECH_settimeoffset(int32_t ticks);
int32_t SPEECH_bytesper100ms(int32_t rate, int32_t bits, int32_t form);
