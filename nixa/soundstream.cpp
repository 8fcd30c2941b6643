// Sound streams: queued items read through a stream buffer as "SCHl" header,
// "SCDl" audio and "SCEl" end chunks. The pump (a service hook on the game
// thread) turns chunks into a block queue that the stream voice's decoders
// take from on the mixer thread; what they consume comes back as deferred
// notifications that retire items and hand chunks back to the buffer.
//
// Every chunk is checked before use: a header whose tags run past its chunk,
// or an audio block whose channel data lies outside it, is reported and
// dropped. A stream that can get no voice says so (SND_streamposition gives
// SNDERR_NOFREE, and a warning is printed once) and tries again at every
// pump round instead of stalling for good.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "nixa/print.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/soundint.h"
#include "nixa/strm.h"
#include "platform/littleendian.h"

namespace snd {

bool addServiceHook(void (*fn)());
void removeServiceHook(void (*fn)());

namespace {

// Puts the first character in the lowest byte, matching how le::U32 reads a chunk's tag: 'SCHl'
// becomes 0x6C484353.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kHeaderTag = fourcc('S', 'C', 'H', 'l');
constexpr uint32_t kDataTag = fourcc('S', 'C', 'D', 'l');
constexpr uint32_t kEndTag = fourcc('S', 'C', 'E', 'l');
// Shares SndBlock::count with the sample count, which therefore has 31 bits; queueBlock masks the
// chunk's own top bit off first.
constexpr uint32_t kContinuation = 0x80000000u;

// An item sits in the queued or the free list of its stream, linked by index with -1 for none. Its
// samples move from handed to played as the decoders report them, and it retires once played
// reaches count with nothing handed.
struct SndItem {
    int32_t next, prev;
    uint32_t request;
    // Stream index in the low byte, the stream's serial above it.
    int32_t handle;
    int32_t bytesPerSecond;
    int32_t played;
    // The header's sample total, lowered when a block is dropped or the end chunk comes early.
    int32_t count;
    // Samples queued or with the decoders, not yet reported as played.
    int32_t handed;
    // Negative stops the pump at this item, 0 lets it through, and a positive value is the number
    // of milliseconds that must be buffered first.
    int32_t hold;
    uint8_t started;
    uint8_t headerRead;
    uint8_t ended;  // its end chunk came
    uint8_t reserved;
};
static_assert(sizeof(SndItem) == 40, "stream item is 40 bytes");

// Points straight into the stream buffer, so the chunk must not go back to the reader until every
// channel is done with it.
struct SndBlock {
    uint8_t* chunk;
    uint32_t serial;
    uint32_t count;  // bit 31: not the item's first block
    int32_t item;
    uint32_t reserved;
};
static_assert(sizeof(SndBlock) == 24, "queued block is 24 bytes");

// A ring of blocks addressed by running counts modulo capacity. The order released <= fetched <=
// queued holds for each channel in use, and no more than capacity - 1 blocks are held.
struct SndQueue {
    int32_t voice;
    uint32_t serial;
    uint32_t fetched[4];  // blocks each channel has taken (running counts)
    uint32_t queued;      // blocks appended
    uint32_t released;    // blocks handed back
    int32_t capacity;
    // The one channel whose fetches and consumption are counted; counting each would multiply the
    // samples by the channel count.
    int8_t master;
    // Set when a block is queued and cleared when the master channel takes the last one. While it
    // is 0, streamFetch may release the final block too.
    uint8_t start;
    uint8_t channels;
    uint8_t reserved;
    int32_t samplesQueued;   // not yet fetched
    int32_t samplesFetched;  // fetched, not yet played
    int32_t stream;
    SNDFORMAT format;
};
static_assert(sizeof(SndQueue) <= 100, "block queue header fits its 100 bytes");

// Stands at the start of the memory the caller supplied, followed by the items, the blocks and the
// queue. The format and header in play are kept apart from the pending ones, because the next
// item's header is read while the current item still sounds.
struct SndStream {
    STRMREADER* reader;
    int32_t voice;
    int32_t queue;
    int32_t serial;
    uint8_t state;  // 0 idle, 1 playing, 2 format change pending
    // The reader belongs to the caller, so stop and close neither flush nor destroy it.
    uint8_t external;
    uint8_t noVoiceReported;
    uint8_t skipping;  // the current item's header was refused: drop its audio
    SNDFORMAT format, pending;
    SNDHEADER header, pendingHeader;
    SNDPARAMS params;
    int32_t queuedHead, queuedTail, queuedCount;
    int32_t freeHead, freeTail, freeCount;
    // The item whose chunks are being read. It can be further along than queuedHead, the item
    // being heard; -1 when there is none.
    int32_t current;
    int32_t items, blocks;
};
static_assert(sizeof(SndStream) <= 288, "stream record fits its 288 bytes");

struct Slot {
    SndStream* s;
    SNDEFFECT effect;  // key 0: empty
    // The file each item was queued from (empty: an external request), so
    // that damaged data met while it plays is named as the file it is in.
    std::vector<std::array<char, 260>> files;
};
Slot gStreamSlots[kMaxStreams];

// The three helpers find their arrays by size alone: with 4 items and 10 blocks the blocks start
// at byte 448 and the queue at 688. SND_streamitemsize adds up the same layout and must change
// with it.
SndItem* itemsOf(SndStream* s) { return reinterpret_cast<SndItem*>(reinterpret_cast<uint8_t*>(s) + 288); }
SndBlock* blocksOf(SndStream* s) { return reinterpret_cast<SndBlock*>(itemsOf(s) + s->items); }
SndQueue* queueOf(SndStream* s) { return reinterpret_cast<SndQueue*>(blocksOf(s) + s->blocks); }

// Deferred notifications: block releases and consumption reports.
struct Note {
    // An index instead of a pointer, so that deliverNote can look the slot up again and drop a
    // note whose stream is gone.
    int8_t stream;
    bool release;
    uint8_t* chunk;
    int32_t samples;
};
constexpr int kNotes = 512;
Note gNotes[kNotes];
int gNoteCount = 0;
int gOpenStreams = 0;

SndStream* streamAt(int32_t index) {
    if (index < 0 || index >= kMaxStreams || index >= gSnd.config.streamslots) return nullptr;
    return gStreamSlots[index].s;
}

int32_t streamIndex(SndStream* s);

// The file item i of the stream was queued from; null when none.
const char* itemFile(SndStream* s, int32_t i) {
    const int32_t index = streamIndex(s);
    if (index < 0 || i < 0) return nullptr;
    const auto& files = gStreamSlots[index].files;
    return size_t(i) < files.size() && files[size_t(i)][0] ? files[size_t(i)].data() : nullptr;
}

// Damaged data read from an item's file is named once, as every damaged
// file is; an item without a file is warned of.
void itemFault(SndStream* s, int32_t i, const char* what) {
    if (const char* file = itemFile(s, i))
        PRINT_datafault(file, "damaged: %s; the recording is not played", what);
    else
        PRINT_warning("SND_streamopen - stream %d: %s\n", int(streamIndex(s)), what);
}


// An estimate for turning buffered bytes into time. The products are 64-bit; codec 10 in mono at
// 22050 gives 11714. An unknown codec gives 0, which callers must not divide by.
int32_t bytesPerSecond(const SNDFORMAT& f) {
    const int64_t r = f.rate, c = f.channels;
    switch (f.codec) {
    case 4: return int32_t(r * c * 51 >> 8);
    case 8: return int32_t(r * c * 2);
    case 9: return int32_t(r * c);
    case 10: return int32_t(r * c * 136 >> 8);
    case 14: return int32_t(c * 12);
    case 15: case 16: return int32_t(c * 8);
    default: return 0;
    }
}

void deliverNote(const Note& n);

void addNote(const Note& n) {
    if (gNoteCount == kNotes) {
        // Full: hand them on now rather than lose any.
        for (int i = 0; i < gNoteCount; ++i) deliverNote(gNotes[i]);
        gNoteCount = 0;
    }
    gNotes[gNoteCount++] = n;
}

// ---- Item lists ---------------------------------------------------------------------

void unlinkItem(SndStream* s, int32_t i, bool queuedList) {
    SndItem* it = itemsOf(s);
    // The item must really be in the list that queuedList names: that list's ends and count are
    // changed without a check.
    int32_t& head = queuedList ? s->queuedHead : s->freeHead;
    int32_t& tail = queuedList ? s->queuedTail : s->freeTail;
    int32_t& count = queuedList ? s->queuedCount : s->freeCount;
    if (it[i].prev >= 0)
        it[it[i].prev].next = it[i].next;
    else
        head = it[i].next;
    if (it[i].next >= 0)
        it[it[i].next].prev = it[i].prev;
    else
        tail = it[i].prev;
    it[i].next = it[i].prev = -1;
    --count;
}

// Appending at the tail keeps queued items in playing order and lets free ones be reused oldest
// first.
void appendItem(SndStream* s, int32_t i, bool queuedList) {
    SndItem* it = itemsOf(s);
    int32_t& head = queuedList ? s->queuedHead : s->freeHead;
    int32_t& tail = queuedList ? s->queuedTail : s->freeTail;
    int32_t& count = queuedList ? s->queuedCount : s->freeCount;
    it[i].prev = tail;
    it[i].next = -1;
    if (tail >= 0)
        it[tail].next = i;
    else
        head = i;
    tail = i;
    ++count;
}

// The handle stops being found from here on, so SND_streamiteminfo reports state 3. If the item
// was current, the next header is matched to the head of the queue again.
void retireItem(SndStream* s, int32_t i) {
    unlinkItem(s, i, true);
    appendItem(s, i, false);
    if (s->current == i) s->current = -1;
}

int32_t findQueued(SndStream* s, int32_t handle) {
    SndItem* it = itemsOf(s);
    for (int32_t i = s->queuedHead; i >= 0; i = it[i].next)
        if (it[i].handle == handle) return i;
    return -1;
}

// ---- Block queue ------------------------------------------------------------------------

int32_t streamIndex(SndStream* s) {
    for (int32_t i = 0; i < kMaxStreams; ++i)
        if (gStreamSlots[i].s == s) return i;
    return -1;
}

// Only notes the chunks; the reader gets them back in streamDeliver, because this also runs in the
// middle of a decoder's fetch. upTo must not exceed queued.
void releaseBlocks(SndStream* s, uint32_t upTo) {
    SndQueue* q = queueOf(s);
    SndBlock* b = blocksOf(s);
    const int32_t index = streamIndex(s);
    while (q->released < upTo) {
        SndBlock& blk = b[q->released % uint32_t(q->capacity)];
        addNote(Note{int8_t(index), true, blk.chunk, 0});
        blk.chunk = nullptr;
        ++q->released;
    }
}

// The number of blocks that every channel has taken, since the channels fetch at their own pace.
uint32_t minFetched(const SndQueue* q) {
    uint32_t m = q->fetched[0];
    for (int c = 1; c < q->channels; ++c) m = std::min(m, q->fetched[c]);
    return m;
}

// Forgets the blocks without releasing them, so stopVoice releases them first. Capacity, stream
// index and serial are kept.
void resetQueue(SndStream* s) {
    SndQueue* q = queueOf(s);
    q->voice = -1;
    memset(q->fetched, 0, sizeof q->fetched);
    q->queued = q->released = 0;
    q->samplesQueued = q->samplesFetched = 0;
    q->start = 0;
    q->master = 0;
    q->channels = s->format.channels ? s->format.channels : 1;
    q->format = s->format;
}

// Stops the voice and hands back every block it still holds.
void stopVoice(SndStream* s) {
    // The voice must stop before its blocks go back, as its decoders read from them directly. The
    // notes are delivered at once, so the reader has its chunks again when this returns.
    if (validHandle(s->voice)) SND_stop(s->voice);
    s->voice = -1;
    SndQueue* q = queueOf(s);
    releaseBlocks(s, q->queued);
    streamDeliver();
    const uint8_t channels = q->channels;
    resetQueue(s);
    q->channels = channels;
}

// Moves the pending header's copies over to the playing header. Clearing the pending one
// afterwards leaves a single owner, so they are not freed twice.
void adoptPending(SndStream* s) {
    freeHeaderCopies(&s->header);
    s->format = s->pending;
    s->header = s->pendingHeader;
    memset(&s->pendingHeader, 0, sizeof s->pendingHeader);
    memset(&s->pending, 0, sizeof s->pending);
}

// A retry (the stream is waiting for a voice) keeps the blocks queued so far.
void startVoice(SndStream* s, bool retry = false) {
    const int32_t index = streamIndex(s);
    if (!retry) resetQueue(s);
    Region r;
    memset(&r, 0, sizeof r);
    r.channels = s->format.channels;
    r.rate = s->format.rate;
    r.codec = s->format.codec;
    r.classflags = s->header.classflags;
    r.bendrange = s->header.bendrange;
    r.effectsend = s->header.effectsend;
    r.loopstart = r.loopend = -1;
    for (int c = 0; c < 4; ++c) {
        // A stereo stream on a stereo output keeps its plain left and right placement; the
        // header's azimuth is added only in the other cases.
        const int32_t extra = (gSnd.config.outchannels == 2 && r.channels == 2) ? 0 : s->header.azimuth[c];
        r.azimuth[c] = c < r.channels ? int16_t(gSnd.placement[r.channels][c] + extra) : 0;
        r.stretch[c] = s->header.stretch[c];
        r.stretchlength[c] = s->header.stretchlength[c];
    }
    const int32_t handle = startRegionVoices(r, s->params, 0, -1, -1, index);
    // Set even if no voice was found: state 1 with a negative voice means waiting, which
    // pumpStream retries and SND_streamposition reports.
    s->state = 1;
    if (handle < 0) {
        s->voice = -1;
        if (!s->noVoiceReported) {
            s->noVoiceReported = 1;
            PRINT_warning("SND_streamopen - stream %d could get no voice (%d); it waits for one\n", int(index),
                          int(handle));
        }
        return;
    }
    s->noVoiceReported = 0;
    s->voice = handle;
    SndQueue* q = queueOf(s);
    q->voice = handle;
    // The channel on the highest voice index is served last: its
    // consumption is the one counted.
    const Voice& v = gSnd.voices[handle & 0xFF];
    // With voices 7 and 3 for channels 0 and 1, best stays 0 and channel 0 becomes the master.
    int best = 0;
    for (int c = 1; c < v.channels; ++c)
        if (v.channel[c] > v.channel[best]) best = c;
    q->master = int8_t(best);
    // The effect is kept in the slot, so it returns on every new voice, including after a format
    // change.
    if (gStreamSlots[index].effect.key) SND_addeffect(handle, &gStreamSlots[index].effect);
}

// Stretch data is not compared here; readHeader treats any header that carries it as different.
bool sameHeader(const SNDHEADER& a, const SNDHEADER& b) {
    return a.classflags == b.classflags && a.effectsend == b.effectsend && a.bendrange == b.bendrange &&
           a.priority == b.priority && a.tag128 == b.tag128 && memcmp(a.azimuth, b.azimuth, sizeof a.azimuth) == 0 &&
           memcmp(a.dataoffset, b.dataoffset, sizeof a.dataoffset) == 0;
}

bool hasStretch(const SNDHEADER& h) {
    for (int c = 0; c < 4; ++c)
        if (h.stretch[c]) return true;
    return false;
}

// Matches a header to the item after the current one, or to the queue's head. An equal format
// carries on in the same voice without a break, a different one waits for the queued samples to
// play out, and the first one starts a voice. The chunk is released on every path.
void readHeader(SndStream* s, STRMCHUNK* chunk) {
    uint8_t* base = reinterpret_cast<uint8_t*>(chunk);
    const uint32_t size = le::U32(reinterpret_cast<const uint8_t*>(chunk) + 4) & 0x00FFFFFF;
    SndItem* it = itemsOf(s);
    // Headers carry no item id, so items must be queued in the same order as their data is read.
    const int32_t next = s->current >= 0 ? it[s->current].next : s->queuedHead;
    if (next < 0) {
        // A header nobody queued an item for.
        STRM_releasechunk(s->reader, chunk);
        s->skipping = 1;
        return;
    }
    s->current = next;
    SndItem& item = it[next];
    item.headerRead = 1;
    item.started = 0;
    Why why;
    TagSet t;
    // The tags begin at byte 12, so 13 bytes is the least that holds any.
    bool ok = size >= 13;
    if (!ok) why.set("the header chunk holds %u bytes", size);
    if (ok) {
        const uint8_t* p = base + 12;
        ok = readTags(p, base + size, t, false, why) != TAGS_BAD;
    }
    // Frees what an earlier header left here before parseHeader overwrites it.
    freeHeaderCopies(&s->pendingHeader);
    int32_t count = 0;
    if (ok) ok = parseHeader(t, &s->pending, &s->pendingHeader, &count, true, why);
    // Only now, after parsing: the tags are read in place from the chunk.
    STRM_releasechunk(s->reader, chunk);
    if (!ok) {
        char what[sizeof why.text + 32];
        snprintf(what, sizeof what, "item header refused: %s", why.text);
        itemFault(s, next, what);
        freeHeaderCopies(&s->pendingHeader);
        // Drops the item's audio blocks until its end chunk arrives; the item itself is retired
        // right away.
        s->skipping = 1;
        retireItem(s, next);
        return;
    }
    s->skipping = 0;
    item.count = count;
    item.bytesPerSecond = bytesPerSecond(s->pending);
    const bool same = memcmp(&s->pending, &s->format, sizeof s->format) == 0 &&
                      sameHeader(s->pendingHeader, s->header) && !hasStretch(s->pendingHeader) &&
                      !hasStretch(s->header);
    if (same) {
        freeHeaderCopies(&s->pendingHeader);
        if (s->state != 1) startVoice(s);
    } else if (s->format.rate != 0) {
        // From here pumpStream reads nothing more until the old format's samples are played, then
        // it switches.
        s->state = 2;
    } else {
        adoptPending(s);
        startVoice(s);
    }
}

// Takes the chunk over: it is released here if refused, otherwise the queue holds it until every
// channel has passed it. Dropping the audio of a skipped item returns 0, as it is no error.
int32_t queueBlock(SndStream* s, STRMCHUNK* chunk) {
    uint8_t* base = reinterpret_cast<uint8_t*>(chunk);
    const uint32_t size = le::U32(reinterpret_cast<const uint8_t*>(chunk) + 4) & 0x00FFFFFF;
    if (s->skipping || s->current < 0) {
        STRM_releasechunk(s->reader, chunk);
        return 0;
    }
    SndItem& item = itemsOf(s)[s->current];
    const int channels = s->format.channels;
    // Tag, size and sample count take 12 bytes, then comes one offset per channel. The offsets
    // count from the end of this table, so in stereo an offset of 0 means byte 20.
    const uint32_t table = 12 + 4 * uint32_t(channels);
    if (size < table) {
        char what[96];
        snprintf(what, sizeof what, "audio block of %u bytes has no room for %d channel offsets", size, channels);
        itemFault(s, s->current, what);
        STRM_releasechunk(s->reader, chunk);
        return SNDERR_BADHANDLE;
    }
    int32_t count = int32_t(le::U32(base + 8) & 0x7FFFFFFF);
    if (count == 0) {
        STRM_releasechunk(s->reader, chunk);
        return 0;
    }
    const int64_t need = codedBytes(s->format.codec, count, true);
    for (int c = 0; c < channels; ++c) {
        // Added in 64 bits, so that a huge offset cannot wrap round to a small one.
        const uint64_t at = uint64_t(table) + le::U32(base + 12 + 4 * c);
        // In a stereo block of 1000 bytes, offset 500 puts the data at 520: a need of 480 fits,
        // 481 is refused. With a negative need only the start can be checked.
        if (at > size || (need > 0 && uint64_t(need) > size - at) || (need < 0 && at >= size)) {
            char what[96];
            snprintf(what, sizeof what, "channel %d data of an audio block lies outside its %u bytes", c, size);
            itemFault(s, s->current, what);
            STRM_releasechunk(s->reader, chunk);
            // Its samples will never come.
            item.count = std::max(0, item.count - count);
            return SNDERR_BADHANDLE;
        }
    }
    SndQueue* q = queueOf(s);
    // The same limit that pumpStream sets its budget by; one place in the ring stays free.
    if (int32_t(q->queued - q->released) >= q->capacity - 1) {
        STRM_releasechunk(s->reader, chunk);
        // The dropped samples leave the total too, or the item would wait for them and never
        // retire.
        item.count = std::max(0, item.count - count);
        return SNDERR_STREAMFULL;
    }
    // The first such block counts 481 samples fewer, so 2304 becomes 1823. The item's total drops
    // by the same amount, which keeps played able to reach it.
    if (!item.started && s->format.codec == 15 && count % 1152 == 0) {
        count -= 481;
        item.count = std::max(0, item.count - 481);
    }
    item.handed += count;
    const uint32_t word = uint32_t(count) | (item.started ? kContinuation : 0);
    // The chunk's tag word now names the item, so that its release finds it.
    memcpy(base, &item.handle, 4);
    SndBlock& b = blocksOf(s)[q->queued % uint32_t(q->capacity)];
    b.chunk = base;
    b.serial = q->serial++;
    b.count = word;
    b.item = item.handle;
    ++q->queued;
    q->samplesQueued += count;
    q->start = 1;
    item.started = 1;
    return 0;
}

// An item's end: it counts only the samples it delivered. An end with no
// header before it belongs to an item whose file could not be read: that
// item is passed over instead of holding up the stream for good.
void endItem(SndStream* s) {
    // Three cases: the end of a refused item, the end of an item that never had a header, and the
    // normal end of the current one.
    SndItem* it = itemsOf(s);
    if (s->skipping) {
        // The end of an item whose header was refused (already retired).
        s->skipping = 0;
        return;
    }
    // With no current item, or one that has already ended, this end can only belong to the next
    // item in the queue.
    if (s->current < 0 || it[s->current].ended) {
        const int32_t next = s->current >= 0 ? it[s->current].next : s->queuedHead;
        if (next >= 0 && !it[next].headerRead) {
            // Damage the stream buffer met in its file was named there; a
            // file that could not be read at all is warned of.
            const char* file = itemFile(s, next);
            if (!file || !PRINT_datafaultsaid(file))
                PRINT_warning("SND_streamopen - stream %d: an item ended without a header (its file could not be read)\n",
                              int(streamIndex(s)));
            retireItem(s, next);
        }
        return;
    }
    SndItem& item = it[s->current];
    item.ended = 1;
    const int32_t delivered = item.played + item.handed;
    // If the header promised 10000 samples, with 6000 played and 3000 handed, the total becomes
    // 9000; otherwise the item would stay queued for good.
    if (item.count > delivered) item.count = delivered;
    // Covers the item whose last samples were played before its end chunk came; otherwise
    // deliverNote retires it.
    if (item.played >= item.count && item.handed == 0 && item.headerRead) retireItem(s, s->current);
}

// One round for one stream: finish a pending format change, retry a missing voice, obey the item's
// hold, then take chunks as far as the block queue has room.
void pumpStream(SndStream* s) {
    SndItem* it = itemsOf(s);
    SndQueue* q = queueOf(s);
    if (s->state == 2) {
        // The old voice must play out all its samples before it is replaced, or the end of the
        // previous item would be cut off.
        if (q->samplesQueued + q->samplesFetched > 0) return;
        stopVoice(s);
        adoptPending(s);
        startVoice(s);
    }
    if (s->state == 1 && s->voice < 0 && s->format.rate) startVoice(s, true);
    // Before its header is read the next item is not current yet, so the hold of the queue's head
    // applies when there is no current item.
    const int32_t holder = s->current >= 0 ? s->current : s->queuedHead;
    if (holder >= 0) {
        int32_t& h = it[holder].hold;
        if (h < 0) return;
        if (h > 0) {
            int32_t bps = it[holder].bytesPerSecond;
            // The item's own rate is 0 until its header is read, so the formats already known
            // stand in for it.
            if (bps <= 0) bps = bytesPerSecond(s->pending.rate ? s->pending : s->format);
            if (bps <= 0) bps = 22050 * 136 / 256;  // the default format's
            const int64_t bytes = std::min<int64_t>(STRM_readerbytes(s->reader), 4000000);
            // At 11714 bytes a second, 58570 buffered bytes make 5000 ms.
            const int64_t ms = bytes * 1000 / bps;
            const int32_t state = STRM_state(s->reader);
            // The hold also ends below its target when waiting longer would bring nothing: the
            // reader is waiting, or all items are in use and it is not reading.
            if (ms < h && state != STRM_WAITING && (s->freeCount > 0 || state == STRM_READING)) return;
            // Cleared for good, so the item is not held again when the buffer runs low later.
            h = 0;
        }
    }
    int32_t budget = 10;
    // Waiting for a voice, the queue fills no further than it holds.
    if (s->voice >= 0 || s->state == 1) {
        // Chunks beyond this stay in the reader, so a full queue holds reading back instead of
        // losing audio.
        budget = q->capacity - int32_t(q->queued - q->released) - 1;
        if (budget <= 0) return;
    }
    while (budget-- > 0) {
        STRMCHUNK* c = STRM_getchunk(s->reader);
        if (!c) break;
        // Chunks of odd sizes leave the next one unaligned: read by bytes.
        const uint32_t tag = le::U32(reinterpret_cast<const uint8_t*>(c));
        if (tag == kDataTag) {
            queueBlock(s, c);
        } else if (tag == kHeaderTag) {
            readHeader(s, c);
            // A header may have asked for a format change; reading on would queue the new item's
            // blocks in the old format.
            break;
        } else {
            if (tag == kEndTag) endItem(s);
            // Unknown chunks are passed over here as well. Header and audio chunks are released by
            // their own functions.
            STRM_releasechunk(s->reader, c);
        }
    }
}

void pump() {
    for (int i = 0; i < kMaxStreams; ++i) {
        SndStream* s = gStreamSlots[i].s;
        if (s && s->queuedCount > 0) pumpStream(s);
    }
}

void deliverNote(const Note& n) {
    SndStream* s = n.stream >= 0 && n.stream < kMaxStreams ? gStreamSlots[n.stream].s : nullptr;
    if (!s) return;
    if (n.release) {
        STRM_releasechunk(s->reader, reinterpret_cast<STRMCHUNK*>(n.chunk));
        return;
    }
    // Consumed samples are taken from the oldest items first: 500 samples against items with 300
    // and 900 handed take all 300 and then 200. Any rest is dropped.
    int32_t left = n.samples;
    SndItem* it = itemsOf(s);
    int walked = 0;
    for (int32_t i = s->queuedHead; i >= 0 && left > 0 && walked < 200; ++walked) {
        // Read before retireItem, which moves the item to the free list and changes its links.
        const int32_t next = it[i].next;
        const int32_t take = std::min(left, it[i].handed);
        it[i].handed -= take;
        it[i].played += take;
        left -= take;
        // Also noted before retiring, which resets current. Items after the current one have no
        // blocks handed out, so the walk ends there.
        const bool last = i == s->current;
        if (it[i].headerRead && it[i].played >= it[i].count && it[i].handed == 0) retireItem(s, i);
        if (last) break;
        i = next;
    }
}

// Lays the stream out in the caller's memory, which must be 8-byte aligned and outlive the stream.
// The slot is filled last, so a failure on the way leaves no half-open stream behind.
int32_t openStream(STRMREADER* external, const SNDPARAMS* params, int32_t items, int32_t blocks, void* memory,
                   int32_t size) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    if (!memory || (reinterpret_cast<uintptr_t>(memory) & 7) || items < 1 || items > 10000 || blocks < 2 ||
        blocks > 100000)
        return SNDERR_NOFREE;
    const int32_t need = SND_streamitemsize(items, blocks);
    if (size < need) return SNDERR_NOFREE;
    LockGuard g;
    int32_t index = -1;
    for (int32_t i = 0; i < gSnd.config.streamslots && i < kMaxStreams && index < 0; ++i)
        if (!gStreamSlots[i].s) index = i;
    if (index < 0) return SNDERR_NOFREE;
    uint8_t* base = static_cast<uint8_t*>(memory);
    memset(base, 0, size_t(need));
    SndStream* s = reinterpret_cast<SndStream*>(base);
    s->items = items;
    s->blocks = blocks;
    s->voice = -1;
    s->queue = index;
    s->current = -1;
    s->queuedHead = s->queuedTail = s->freeHead = s->freeTail = -1;
    s->params = *params;
    SndItem* it = itemsOf(s);
    for (int32_t i = 0; i < items; ++i) {
        it[i].next = it[i].prev = -1;
        it[i].handle = -1;
        appendItem(s, i, false);
    }
    SndQueue* q = queueOf(s);
    q->capacity = blocks;
    q->stream = index;
    q->voice = -1;
    q->channels = 1;
    if (external) {
        s->reader = external;
        s->external = 1;
    } else {
        // The reader takes the rest of the memory from the next 8-byte border. Its items + 2 must
        // agree with SND_streammemsize, or the size promised there would not be enough.
        const int32_t at = (need + 7) & ~7;
        STRMREADER* r = STRM_create(items + 2, 1, 1, base + at, size - at);
        if (!r) return SNDERR_NOFREE;
        STRM_setlowwater(r, STRM_buffersize(r) / 3);
        s->reader = r;
    }
    gStreamSlots[index].s = s;
    memset(&gStreamSlots[index].effect, 0, sizeof gStreamSlots[index].effect);
    gStreamSlots[index].files.assign(size_t(items), std::array<char, 260>{});
    // The first open stream installs the pump, and closing the last one removes it.
    if (gOpenStreams++ == 0) addServiceHook(pump);
    return index;
}

// Takes the oldest free item and puts it at the end of the queue; the caller holds the lock.
int32_t queueItem(int32_t stream, int32_t hold, uint32_t request, const char* file = nullptr) {
    SndStream* s = streamAt(stream);
    if (!s) return SNDERR_BADHANDLE;
    if (s->freeHead < 0) return SNDERR_STREAMFULL;
    const int32_t i = s->freeHead;
    unlinkItem(s, i, false);
    SndItem& item = itemsOf(s)[i];
    s->serial += 256;
    if (s->serial < 0) s->serial = 0;
    // Steps of 256 leave the low byte to the stream: the third item of stream 1 gets 1 | 768 =
    // 769, and 769 & 0xFF leads back to stream 1.
    const int32_t handle = stream | s->serial;
    memset(&item, 0, sizeof item);
    item.next = item.prev = -1;
    item.request = request;
    item.handle = handle;
    item.hold = hold;
    auto& files = gStreamSlots[stream].files;
    if (size_t(i) < files.size()) {
        std::array<char, 260>& name = files[size_t(i)];
        // The item's place may have been used before, and its old file name must not be blamed for
        // this one's damage.
        name[0] = 0;
        if (file) snprintf(name.data(), name.size(), "%s", file);
    }
    appendItem(s, i, true);
    return handle;
}

}  // namespace

// Gives one channel its next block. The pointers lead into the chunk itself and hold until the
// block is released. Returning false means nothing is queued at the moment, not that the stream is
// over.
bool streamFetch(int stream, int channel, BlockFetch* out) {
    SndStream* s = stream >= 0 && stream < kMaxStreams ? gStreamSlots[stream].s : nullptr;
    if (!s || channel < 0 || channel > 3) return false;
    SndQueue* q = queueOf(s);
    const bool master = channel == q->master;
    if (q->fetched[channel] >= q->queued) {
        // With the master channel out of blocks and nothing new queued, the last block that was
        // held back can go too.
        if (master && !q->start) releaseBlocks(s, minFetched(q));
        return false;
    }
    const SndBlock& b = blocksOf(s)[q->fetched[channel] % uint32_t(q->capacity)];
    ++q->fetched[channel];
    const uint8_t* base = b.chunk;
    const uint32_t size = le::U32(base + 4) & 0x00FFFFFF;
    const uint32_t table = 12 + 4 * uint32_t(q->channels);
    out->count = int32_t(b.count & ~kContinuation);
    out->continuation = (b.count & kContinuation) != 0;
    out->data = base + table + le::U32(base + 12 + 4 * channel);
    out->limit = base + size;
    if (master) {
        q->samplesQueued -= out->count;
        q->samplesFetched += out->count;
        const uint32_t passed = minFetched(q);
        // Keeps one block more than the channels have passed, since the newest one is still being
        // decoded: when all have fetched 5, only the first 4 are released.
        if (passed > 0) releaseBlocks(s, passed - 1);
        if (q->fetched[channel] == q->queued) q->start = 0;
    }
    return true;
}

// Decoders report what they played. The item lists are left alone here and brought up to date by
// the note when streamDeliver runs.
void streamConsumed(int stream, int channel, int32_t samples) {
    SndStream* s = stream >= 0 && stream < kMaxStreams ? gStreamSlots[stream].s : nullptr;
    if (!s || samples <= 0) return;
    SndQueue* q = queueOf(s);
    if (channel != q->master) return;
    q->samplesFetched = std::max(0, q->samplesFetched - samples);
    addNote(Note{int8_t(stream), false, nullptr, samples});
}

void streamDeliver() {
    // Delivering may queue more (a release can restart reading, never notes).
    const int n = gNoteCount;
    gNoteCount = 0;
    for (int i = 0; i < n; ++i) deliverNote(gNotes[i]);
}

// SND_streamclose refuses once the engine is marked closed, so this has to run while gSnd.open is
// still set.
void closeAllStreams() {
    for (int i = 0; i < kMaxStreams; ++i)
        if (gStreamSlots[i].s) SND_streamclose(i);
}

}  // namespace snd

using namespace snd;

// 288, 40, 24 and 100 are the sizes the asserts on the structs guard. 4 items and 10 blocks need
// 788 bytes.
int32_t SND_streamitemsize(int32_t items, int32_t blocks) { return 288 + items * 40 + blocks * 24 + 100; }

// The full amount for SND_streamopen, reader included. A stream on an external reader needs only
// SND_streamitemsize.
int32_t SND_streammemsize(int32_t items, int32_t blocks) {
    return ((SND_streamitemsize(items, blocks) + 7) & ~7) + STRM_memsize(items + 2, 1, 1);
}

int32_t SND_streamopen(const SNDPARAMS* params, int32_t items, int32_t blocks, void* memory, int32_t size) {
    SNDPARAMS p;
    if (!params) SND_initparams(&p);
    return openStream(nullptr, params ? params : &p, items, blocks, memory, size);
}

int32_t SND_streamcreateexternal(STRMREADER* reader, const SNDPARAMS* params, int32_t items, int32_t blocks,
                                 void* memory, int32_t size) {
    if (!STRM_check(reader)) return SNDERR_BADHANDLE;
    SNDPARAMS p;
    if (!params) SND_initparams(&p);
    return openStream(reader, params ? params : &p, items, blocks, memory, size);
}

int32_t SND_streamqueuefile(int32_t stream, int32_t hold, const char* name, int32_t start) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    // Checked before anything is read, so that a full stream queues no file. The lock is off
    // during STRM_queuefile, which is why queueItem checks the stream and its free items again.
    SndStream* s;
    {
        LockGuard g;
        s = streamAt(stream);
        if (!s) return SNDERR_BADHANDLE;
        if (s->freeHead < 0) return SNDERR_STREAMFULL;
    }
    const uint32_t id = STRM_queuefile(s->reader, name, start, kEndTag);
    if (!id) return SNDERR_DEVICE;
    LockGuard g;
    return queueItem(stream, hold, id, name);
}

// The caller queues the request with its own reader, in the same order as the items, because
// headers are matched to items by order alone.
int32_t SND_streamqueueexternal(int32_t stream, int32_t hold, uint32_t request) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    return queueItem(stream, hold, request);
}

int32_t SND_setitemhold(int32_t item, int32_t hold) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    // The handle's low byte gives the stream; the full handle is then compared, so one from a
    // retired item is refused.
    SndStream* s = item >= 0 ? streamAt(item & 0xFF) : nullptr;
    if (!s) return SNDERR_BADHANDLE;
    const int32_t i = findQueued(s, item);
    if (i < 0) return SNDERR_BADHANDLE;
    itemsOf(s)[i].hold = hold;
    return 0;
}

int32_t SND_setitemloops(int32_t item, int32_t loops) { return SND_setitemhold(item, loops); }

// Drops everything queued but leaves the stream open, with its parameters and effect kept for the
// next item.
int32_t SND_streamstop(int32_t stream) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    SndStream* s = streamAt(stream);
    if (!s) return SNDERR_BADHANDLE;
    stopVoice(s);
    // After stopVoice, so that no queued block still points into the buffer being flushed.
    if (!s->external) STRM_flush(s->reader);
    freeHeaderCopies(&s->pendingHeader);
    freeHeaderCopies(&s->header);
    while (s->queuedHead >= 0) retireItem(s, s->queuedHead);
    s->current = -1;
    memset(&s->format, 0, sizeof s->format);
    memset(&s->pending, 0, sizeof s->pending);
    memset(&s->header, 0, sizeof s->header);
    memset(&s->pendingHeader, 0, sizeof s->pendingHeader);
    s->state = 0;
    s->skipping = 0;
    s->noVoiceReported = 0;
    return 0;
}

int32_t SND_streamclose(int32_t stream) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    SndStream* s = streamAt(stream);
    if (!s) return SNDERR_BADHANDLE;
    // Stopping first returns every chunk before the reader is destroyed. It takes the lock a
    // second time, so the lock must allow nesting.
    SND_streamstop(stream);
    if (!s->external) STRM_destroy(s->reader);
    gStreamSlots[stream].s = nullptr;
    memset(&gStreamSlots[stream].effect, 0, sizeof gStreamSlots[stream].effect);
    gStreamSlots[stream].files.clear();
    if (--gOpenStreams == 0) removeServiceHook(pump);
    return 0;
}

int32_t SND_streamvolume(int32_t stream, int32_t volume) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    SndStream* s = streamAt(stream);
    if (!s) return SNDERR_BADHANDLE;
    // Also kept in the parameters, so a voice started later begins at this volume.
    s->params.volume = uint8_t(std::clamp(volume, 0, 127));
    if (validHandle(s->voice)) SND_setvolume(s->voice, volume);
    return 0;
}

int32_t SND_streamfade(int32_t stream, int32_t milliseconds, int32_t volume) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    SndStream* s = streamAt(stream);
    if (!s) return SNDERR_BADHANDLE;
    s->params.volume = uint8_t(std::clamp(volume, 0, 127));
    // SND_fade counts in hundredths of a second: 500 ms become 50. The stored volume is the fade's
    // goal at once, so a voice started meanwhile begins there.
    if (validHandle(s->voice)) SND_fade(s->voice, milliseconds / 10, volume);
    return 0;
}

int32_t SND_streamratescale(int32_t stream, int32_t scale) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    SndStream* s = streamAt(stream);
    if (!s) return SNDERR_BADHANDLE;
    s->params.pitchscale = uint16_t(std::clamp(scale, 0, 0xFFFF));
    if (validHandle(s->voice)) SND_setratescale(s->voice, scale);
    return 0;
}

int32_t SND_streamstatus(int32_t stream) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    SndStream* s = streamAt(stream);
    if (!s) return SNDERR_BADHANDLE;
    if (validHandle(s->voice)) return SND_getvolume(s->voice);
    return s->params.volume;
}

int32_t SND_streamseteffect(int32_t stream, const SNDEFFECT* effect) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    if (!effect || !effect->key) return SNDERR_BADHANDLE;
    LockGuard g;
    SndStream* s = streamAt(stream);
    if (!s) return SNDERR_BADHANDLE;
    // A stream holds one effect. A second one is ignored with a result of 0 until the first is
    // removed.
    if (gStreamSlots[stream].effect.key) return 0;
    gStreamSlots[stream].effect = *effect;
    if (validHandle(s->voice)) SND_addeffect(s->voice, effect);
    return 0;
}

int32_t SND_streamremoveeffect(int32_t stream, int32_t key) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    LockGuard g;
    SndStream* s = streamAt(stream);
    if (!s) return SNDERR_BADHANDLE;
    // A key that is not the stream's own changes nothing and still returns 0.
    if (gStreamSlots[stream].effect.key != key || key == 0) return 0;
    memset(&gStreamSlots[stream].effect, 0, sizeof gStreamSlots[stream].effect);
    if (validHandle(s->voice)) SND_removeeffect(s->voice, key);
    return 0;
}

int32_t SND_streamposition(int32_t stream, SNDSTREAMPOS* position) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    if (!position) return SNDERR_BADHANDLE;
    LockGuard g;
    SndStream* s = streamAt(stream);
    if (!s) return SNDERR_BADHANDLE;
    SndQueue* q = queueOf(s);
    SndItem* it = itemsOf(s);
    position->items = s->queuedCount;
    position->oldest = s->queuedHead >= 0 ? it[s->queuedHead].handle : 0;
    // Queued samples give the exact time left, 11025 at 22050 being 500 ms. Without any, the time
    // is estimated from the reader's bytes and is 0 until the item's header has given a rate.
    const int64_t samples = int64_t(q->samplesQueued) + q->samplesFetched;
    if (samples > 0 && s->format.rate) {
        position->buffered = int32_t(samples * 1000 / s->format.rate);
    } else {
        const int32_t bps = s->queuedHead >= 0 ? it[s->queuedHead].bytesPerSecond : 0;
        const int64_t bytes = std::min<int64_t>(STRM_readerbytes(s->reader), 4000000);
        position->buffered = bps > 0 ? int32_t(bytes * 1000 / bps) : 0;
    }
    // The position is filled in all the same; the code only adds that the stream waits for a
    // voice.
    if (s->state == 1 && s->voice < 0 && s->queuedCount > 0) return SNDERR_NOFREE;
    return 0;
}

// States: 0 at the head but not started, 1 waiting behind it, 2 started, 3 no longer in the queue.
// State 3 is a success with all times 0.
int32_t SND_streamiteminfo(int32_t item, SNDITEMINFO* info) {
    if (!gSnd.open.load()) return SNDERR_NOTOPEN;
    if (!info) return SNDERR_BADHANDLE;
    memset(info, 0, sizeof *info);
    LockGuard g;
    SndStream* s = item >= 0 ? streamAt(item & 0xFF) : nullptr;
    if (!s) return SNDERR_BADHANDLE;
    const int32_t i = findQueued(s, item);
    if (i < 0) {
        info->state = 3;
        return 0;
    }
    const SndItem& it = itemsOf(s)[i];
    const bool playing = i == s->queuedHead;
    info->state = playing ? (it.started ? 2 : 0) : 1;
    // The playing item runs at the current format's rate, the others at the pending one's.
    uint32_t rate = playing ? s->format.rate : (s->pending.rate ? s->pending.rate : s->format.rate);
    if (!rate) rate = s->format.rate;
    if (rate) {
        // Multiplied in 64 bits, as samples times 1000 passes the 32-bit range after about 2.1
        // million samples.
        info->played = int32_t(int64_t(it.played) * 1000 / rate);
        info->remaining = int32_t(int64_t(std::max(0, it.count - it.played)) * 1000 / rate);
        info->handed = int32_t(int64_t(it.handed) * 1000 / rate);
    }
    return 0;
}

// ---- Test seam ------------------------------------------------------------------------------

int32_t SNDTEST_streamstate(int32_t stream) {
    LockGuard g;
    SndStream* s = streamAt(stream);
    return s ? s->state : -1;
}
int32_t SNDTEST_streamvoice(int32_t stream) {
    LockGuard g;
    SndStream* s = streamAt(stream);
    // -2 for no such stream, since -1 already means a stream without a voice.
    return s ? s->voice : -2;
}
void SNDTEST_pump() { SND_servicehooks(); }
