// The phrase engine's records, its one static state, and readers over the
// event file and bank header layouts (little-endian bytes, read one by one:
// records inside the files need not be aligned in memory).
#pragma once
#include <cstdint>

#include "Source/Audio/Phrase/Phrase.h"
#include "nixa/random.h"
#include "platform/littleendian.h"

namespace phrase {

constexpr uint32_t kReady = 0x1789A34;
constexpr int kRegistry = 8;
constexpr int kHistory = 32;
constexpr int kCandidates = 100;
constexpr int kMaxItems = 12;  // items of one alternative
constexpr int kItemSize = 32;

inline uint32_t U8(const uint8_t* p) { return p[0]; }
inline int32_t Align4(int32_t v) { return (v + 3) & ~3; }

// Where the parts of an event record lie (offsets from the record start).
struct EventLayout {
    int32_t n, k1, k2;  // k2 < 0 blocks every alternative
    uint8_t flags;
    int32_t conditions, masks, presence, follow;  // -1: absent
    int32_t end;
};
EventLayout LayOutEvent(const uint8_t* record);
inline uint32_t EventNumber(const uint8_t* r) { return le::U16(r); }
inline uint32_t EventExpiry(const uint8_t* r) { return le::U16(r + 2); }
inline uint32_t EventPriority(const uint8_t* r) { return le::U16(r + 4); }
inline int32_t EventRepeatLimit(const uint8_t* r) { return int8_t(r[8]); }
inline int32_t EventChance(const uint8_t* r) { return int8_t(r[9]); }
inline uint8_t EventFlags(const uint8_t* r) { return r[10]; }
enum : uint8_t { EF_LIMITED = 0x01, EF_SURVIVES = 0x04, EF_PRESENCE = 0x08, EF_FOLLOW = 0x10, EF_CONTINUATION = 0x20 };

// An alternative (offsets from its own start).
struct AltLayout {
    int32_t items;  // m
    int32_t masks;  // offset of the value masks
    int32_t end;
};
AltLayout LayOutAlt(const uint8_t* alt, int32_t k2);

// Where the parts of a bank header lie.
struct BankLayout {
    int32_t key, key2;
    int32_t params;  // parameter bytes per segment in the table (L)
    int32_t used;    // of those, the ones conditions can name (at most 4)
    int32_t groups, segments, history, unitBytes, end, variants;  // variants -1: none
    bool partition;
    int32_t table, groupTable, partitionCount, partitionBits, historyPos, variantBits, size;
};
BankLayout LayOutBank(const uint8_t* h);
// Checks a header against its size; empty when refused.
bool CheckBank(const uint8_t* h, int32_t size);
bool CheckEvents(const uint8_t* file, int32_t size);

struct Registered {
    const uint8_t* file;
    int32_t size;
    int32_t channel;
};

struct Row {
    int32_t tick;
    int16_t sequence;
    uint8_t active;
    uint8_t channel;
    int16_t continuation;
    int16_t next;
    const uint8_t* event;
    const uint8_t* file;
    SPEECHREQUEST request;
};

struct Channel {
    int32_t queued, lastRow, lastPrimary, mode;
    int32_t repeatId, repeatCount;
};

struct BuildItem {
    const uint8_t* event;
    const uint8_t* file;
    const uint8_t* alt;
    uint8_t altIndex, used;
    SPEECHREQUEST request;
    int32_t first, count;  // its segments in the build
};

struct BuildSegment {
    int32_t bank, variant, segment;
    const uint8_t* item;  // the phrase item it was chosen for
};

struct HistoryEntry {
    int16_t value, key;
};

struct State {
    uint32_t ready;
    SPEECHSTREAMFN stream;
    SPEECHCONDITIONFN condition;
    SPEECHNOTIFYFN notify;
    SPEECHPERMITFN permission;
    SPEECHALTERNATEFN alternate;
    SPEECHHOSTOPS host;
    Registered registry[kRegistry];
    SPEECHBANKENTRY* banks;
    int32_t bankCount;
    Channel channels[SPEECH_CHANNELS];
    Row rows[SPEECH_ROWS];
    int32_t sequence;
    uint32_t lastQueueTick;
    int32_t brief;
    int32_t queueGuard, serviceGuard;
    int32_t buildChannel;
    int32_t buildItems, buildSegments;
    BuildItem items[SPEECH_BUILDITEMS];
    BuildSegment segments[SPEECH_BUILDSEGMENTS];
    int32_t memoGroup;
    uint32_t memoMask;
    RAND6 random;
    HistoryEntry history[kHistory];
    int32_t historyPos;
    int32_t voiceSeed, bytesPer100ms, timeOffset;
};
extern State g;
// Removes a played segment from its bank's partition set.
constexpr bool kConsumePartition = true;

uint32_t Now();
uint32_t Draw(uint32_t n);
int32_t Pick(int32_t n, int32_t key);
// The registry entry and event record of an id; false when either is missing.
bool FindEvent(int32_t id, const Registered** entry, const uint8_t** record);
void Cancel(int32_t row);
void ClearBuild();
// Builds a row (with the alternate-event hook's retries); false when nothing was built.
bool BuildRow(int32_t channel, const Row& row);
int32_t PlayBuild(int32_t channel);
// Bytes of a segment, its byte offset in the bank data (variant -1: none).
void SegmentSpan(const uint8_t* h, const BankLayout& b, int32_t segment, int32_t variant, int32_t* offset,
                 int32_t* length);

}  // namespace phrase
