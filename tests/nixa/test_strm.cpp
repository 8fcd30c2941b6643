// Stream buffers: creation limits, routing chunks to readers, file and
// memory requests, wrap-around, out-of-order release, cancelling, flushing,
// priorities, bad chunk data and a file that cannot be opened. Memory
// requests fill on the calling thread, so their tests are exact step by step;
// file requests go through the device thread.
#include "nixa/strm.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "nixa/file.h"
#include "nixa/filesys.h"
#include "nixa/print.h"
#include "nixa/timer.h"
#include "tests/nixa/TestBackends.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace testbackends;

// Reads wait while the gate is closed and are logged (destination, size).
const FILEBACKEND kStrmGated = GatedBackend(GatedOps::ReadsOnly);

// ------------------------------------------------------------------ chunk data

uint32_t fourcc(const char* s) {
    // The first letter lands in the lowest byte, so "SCEl" becomes 0x6C454353. The channel tests
    // rely on this: a mask of 0xFF compares the first letter of a tag, and 0x00FFFFFF ignores the
    // last one.
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

const uint32_t kEnd = fourcc("SCEl");
const uint32_t kData = fourcc("SCDl");
const uint32_t kHead = fourcc("SCHl");

// Low byte first, whatever the host, so a tag made by fourcc() appears in the data as its four
// letters in reading order.
void strmPut32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}

// The size field counts the 8-byte header as well as the payload: 100 bytes of payload give a
// chunk of 108. The byte counts expected by the tests below include those 8.
void addChunk(std::string& out, uint32_t tag, const std::string& payload) {
    strmPut32(out, tag);
    strmPut32(out, uint32_t(payload.size() + 8));
    out += payload;
}

// The bytes depend on the position and on the seed, so a chunk that is shifted, cut or swapped
// with its neighbour compares unequal. i * 37 alone repeats every 256 bytes; the i >> 7 term
// changes the pattern from one such block to the next.
std::string payload(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char((i * 37 + seed * 11 + (i >> 7)) & 0xFF);
    return s;
}

// A copy of a chunk taken out of the ring. It stays valid after the chunk is released and its
// place is filled again, and it compares by tag and payload only, not by position.
struct Chunk {
    uint32_t tag;
    std::string data;
    bool operator==(const Chunk& o) const { return tag == o.tag && data == o.data; }
};

// A stream of data chunks of varied sizes ending with the end chunk.
std::string makeStream(int count, size_t minSize, size_t spread, std::vector<Chunk>* expect, unsigned seed = 1) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        // Sizes run from minSize to minSize + spread and are the same on each run. With minSize 1,
        // spread 200 and seed 1 the first two payloads are 1 + 13 % 201 = 14 and 1 + 7932 % 201 =
        // 94 bytes. A spread of 0 makes them all minSize, which the tests that count bytes depend
        // on.
        size_t size = minSize + (size_t(i) * 7919 + seed * 13) % (spread + 1);
        Chunk c{i % 5 == 0 ? kHead : kData, payload(size, seed + unsigned(i))};
        addChunk(out, c.tag, c.data);
        // The end chunk below is not added to expect; callers append it with withEnd() where the
        // reader should see one.
        if (expect) expect->push_back(c);
    }
    // A header without payload, so exactly 8 bytes. The cut-file test removes the end chunk by
    // dropping the last 8 bytes of the stream.
    addChunk(out, kEnd, "");
    return out;
}

// The end chunk is stretched to the next 64-byte boundary in the ring, so
// only its tag is kept.
Chunk read(STRMCHUNK* c) {
    // The header is copied out as two 32-bit words, the tag and then the size, in the layout
    // addChunk() wrote.
    uint32_t tag, size;
    memcpy(&tag, c, 4);
    memcpy(&size, reinterpret_cast<uint8_t*>(c) + 4, 4);
    if (tag == kEnd) return Chunk{tag, ""};
    // The size is checked before the header is taken off, since size - 8 is unsigned and would
    // wrap to a huge length for a size below 8.
    return Chunk{tag, std::string(reinterpret_cast<char*>(c) + 8, size >= 8 ? size - 8 : 0)};
}

// ------------------------------------------------------------------ fixture

class Strm : public ::testing::Test {
protected:
    testsupport::WarningCapture warnings;
    testsupport::TempDir scratch{"qrz_strm"};
    // Holds the whole stream, its bookkeeping and its ring. 64-bit elements give the block the
    // alignment STRM_create asks for; a block at an odd address is refused. It must outlive the
    // reader, and a destroyed reader can still be passed to STRM_check while it exists.
    std::vector<uint64_t> memory;
    // The handle of reader 1, which the tests also use to address the stream as a whole. It is
    // null when creation was refused, and TearDown destroys whatever is still live behind it.
    STRMREADER* reader = nullptr;

    void SetUp() override {
        THREAD_init();
        // The gate and the read log outlive a single test, so both are reset here: the gate open,
        // the log emptied.
        setGate(false, false);
        takeReads();
        FILESYS_setbackend(nullptr);
        scratch.enter();
        FILESYS_init(0, 0, 0);
    }
    void TearDown() override {
        // The gate opens first because STRM_destroy waits for a read in flight; with a read still
        // held at the gate it would not return.
        setGate(false, false);
        if (STRM_check(reader)) STRM_destroy(reader);
        FILESYS_shutdown();
        FILESYS_setbackend(nullptr);
        ASSERT_TRUE(scratch.remove());
    }

    // Makes a stream whose ring gets `ring` bytes on top of what STRM_memsize asks for the given
    // shape. The block is reused, so a test that creates several streams must destroy the previous
    // one first: assign() clears or moves the memory it lives in.
    STRMREADER* create(int32_t ring, int32_t requests = 4, int32_t channels = 1, int32_t readers = 1) {
        int32_t size = STRM_memsize(requests, channels, readers) + ring;
        // Rounds up to whole 64-bit words, while STRM_create is told the exact size.
        memory.assign(size_t(size + 7) / 8, 0);
        reader = STRM_create(requests, channels, readers, memory.data(), size);
        return reader;
    }

    // Gives access to the stream's inner fields, such as w, readsize and channels. It is null once
    // the reader has been destroyed.
    STRM* stream() { return STRM_check(reader); }

    // Takes and releases everything, waiting for the device thread, until
    // the stream is idle and the reader empty.
    std::vector<Chunk> drain(STRMREADER* r, std::vector<uint8_t*>* where = nullptr) {
        std::vector<Chunk> got;
        for (;;) {
            if (STRMCHUNK* c = STRM_getchunk(r)) {
                // The copy is made before the release, because releasing can let the stream fill
                // that place with new data at once. Only the address is kept in where, for
                // counting wraps; it must not be read through later.
                got.push_back(read(c));
                if (where) where->push_back(reinterpret_cast<uint8_t*>(c));
                STRM_releasechunk(r, c);
                continue;
            }
            if (STRM_isdrained(r)) return got;
            // Nothing to take but not finished either: the device thread still has a read to
            // deliver. The wait ends when bytes arrive for this reader or the stream goes idle,
            // and the loop then looks again, so chunks that came in just before idle are still
            // collected.
            FILESYS_waituntil(0, [](void* a) {
                STRMREADER* rd = static_cast<STRMREADER*>(a);
                return STRM_readerbytes(rd) > 0 || STRM_state(rd) == STRM_IDLE;
            }, r);
        }
    }
};

// Appends what read() returns for an end chunk: the tag with an empty payload. Given an empty
// vector it describes a request that delivered nothing but its end.
std::vector<Chunk> withEnd(std::vector<Chunk> v) {
    v.push_back(Chunk{kEnd, ""});
    return v;
}

// ------------------------------------------------------------------ creation

TEST_F(Strm, CreationChecksItsShape) {
    struct Case {
        int32_t requests, channels, readers, ring;
        bool ok;
    };
    // Limits are tried from both sides: 2 to 256 requests are accepted but 1 and 257 are not, 16
    // channels but not 0 or 17, and 5 readers on 4 channels are refused, as are 0 readers. The
    // ring may be STRM_MINRING bytes but not one less.
    const Case cases[] = {
        {4, 1, 1, STRM_MINRING, true},   {4, 1, 1, STRM_MINRING - 1, false}, {1, 1, 1, 8192, false},
        {2, 1, 1, 8192, true},           {256, 1, 1, 8192, true},            {257, 1, 1, 8192, false},
        {4, 0, 1, 8192, false},          {4, 16, 16, 8192, true},            {4, 17, 1, 8192, false},
        {4, 4, 5, 8192, false},          {4, 4, 0, 8192, false},
    };
    for (const Case& c : cases) {
        STRMREADER* r = create(c.ring, c.requests, c.channels, c.readers);
        EXPECT_EQ(r != nullptr, c.ok) << c.requests << " " << c.channels << " " << c.readers << " " << c.ring;
        if (!r) continue;
        EXPECT_EQ(STRM_readerindex(r), 1);
        EXPECT_EQ(STRM_state(r), STRM_IDLE);
        EXPECT_TRUE(STRM_isdrained(r));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(stream()->datastart) % 64, 0u);
        // Moving datastart up to a 64-byte boundary can cost the ring up to 63 bytes of what was
        // asked for.
        EXPECT_GE(STRM_buffersize(r), c.ring - 63);
        EXPECT_LE(stream()->ringend, reinterpret_cast<uint8_t*>(memory.data()) + STRM_memsize(c.requests, c.channels, c.readers) + c.ring);
        STRM_destroy(r);
        EXPECT_EQ(STRM_check(r), nullptr);
    }
    std::vector<uint64_t> block(4096);
    EXPECT_EQ(STRM_create(4, 1, 1, nullptr, 20000), nullptr);
    // The block is large enough for 20000 bytes, so it is the odd address alone that makes this
    // fail.
    EXPECT_EQ(STRM_create(4, 1, 1, reinterpret_cast<uint8_t*>(block.data()) + 1, 20000), nullptr);
    // Handles that are not readers of a live stream are ignored.
    EXPECT_EQ(STRM_check(nullptr), nullptr);
    EXPECT_EQ(STRM_getchunk(nullptr), nullptr);
    EXPECT_EQ(STRM_queuefile(nullptr, "x", 0, kEnd), 0u);
    reader = nullptr;
}

TEST_F(Strm, ReadSizeFollowsTheRing) {
    // Pairs of ring size and expected read size. The read size doubles somewhere between 12000 and
    // 20000 bytes of ring and again between 30000 and 40000, and a ring of 100000 bytes does not
    // raise it above 8192.
    const int32_t cases[][2] = {{6144, 2048}, {12000, 2048}, {20000, 4096}, {30000, 4096}, {40000, 8192}, {100000, 8192}};
    for (const auto& c : cases) {
        ASSERT_NE(create(c[0]), nullptr);
        EXPECT_EQ(stream()->readsize, c[1]) << c[0];
        STRM_destroy(reader);
    }
    reader = nullptr;
}

// ------------------------------------------------------------------ routing

TEST_F(Strm, WithTheDefaultChannelsReaderOneGetsEverything) {
    ASSERT_NE(create(8192, 4, 2, 2), nullptr);
    std::vector<Chunk> expect;
    const std::string data = makeStream(6, 1, 200, &expect);
    // A memory request is filled inside this call and these few chunks fit the ring, so the checks
    // below can look at the stream right away without waiting for the device thread.
    uint32_t id = STRM_queuememory(reader, data.data(), int32_t(data.size()), kEnd);
    ASSERT_NE(id, 0u);
    STRMREADER* second = STRM_getreader(reader, 2);
    ASSERT_NE(second, nullptr);
    // Readers are numbered from 1; both 0 and a number above the count given at creation yield
    // null.
    EXPECT_EQ(STRM_getreader(reader, 3), nullptr);
    EXPECT_EQ(STRM_getreader(reader, 0), nullptr);
    EXPECT_EQ(STRM_readerindex(second), 2);
    EXPECT_EQ(STRM_readerbytes(second), 0);
    EXPECT_EQ(STRM_currentrequest(reader), id);
    EXPECT_EQ(drain(reader), withEnd(expect));
    EXPECT_TRUE(STRM_isdrained(second));
    EXPECT_EQ(STRM_bufferedbytes(reader), 0);
}

TEST_F(Strm, ChannelsRouteChunksByTag) {
    ASSERT_NE(create(16384, 4, 4, 3), nullptr);
    const uint32_t kAudio = fourcc("AUD0"), kVideo = fourcc("VID0"), kJunk = fourcc("JUNK");
    // First match wins; the last channel stays the catch-all.
    STRM_setchannel(reader, 1, 0x00FFFFFF, kAudio & 0x00FFFFFF, 2);
    // Reader -1 means no reader: chunks matching this channel are thrown away.
    STRM_setchannel(reader, 2, 0xFFFFFFFF, kJunk, -1);
    STRM_setchannel(reader, 3, 0x000000FF, 'V', 3);
    STRM_setchannel(reader, 4, 0xFF, 'A', 2);   // refused: the last channel keeps mask 0
    STRM_setchannel(reader, 3, 0, 0, 4);        // refused: no reader 4
    STRM_setchannel(reader, 0, 0, 0, 1);        // refused: no channel 0
    // Channels are numbered from 1 in the calls but from 0 in the array, so this is channel 4, the
    // catch-all, and the next line is channel 3.
    EXPECT_EQ(stream()->channels[3].mask, 0u);
    EXPECT_EQ(stream()->channels[2].reader, 3);

    std::string data;
    std::vector<Chunk> toOne, toTwo, toThree;
    for (int i = 0; i < 24; ++i) {
        // Adding i << 24 changes only the last letter: "AUD0" for i = 0, "AUD4" for i = 4, up to
        // "AUDD" for i = 20. Channel 1 masks that byte out, so all of them still go to reader 2.
        uint32_t tag = i % 4 == 0 ? kAudio + (uint32_t(i) << 24) : i % 4 == 1 ? kVideo : i % 4 == 2 ? kJunk : kData;
        Chunk c{tag, payload(size_t(40 + i * 13), unsigned(i))};
        addChunk(data, c.tag, c.data);
        if (i % 4 == 0) toTwo.push_back(c);
        if (i % 4 == 1) toThree.push_back(c);
        if (i % 4 == 3) toOne.push_back(c);
    }
    // The end chunk is routed like any other. "SCEl" matches none of the first three channels, so
    // the catch-all gives it to reader 1, and the other two readers see no end chunk.
    addChunk(data, kEnd, "");
    toOne.push_back(Chunk{kEnd, ""});
    ASSERT_NE(STRM_queuememory(reader, data.data(), 0, kEnd), 0u);   // size 0: walk to the end chunk

    // Channels cannot change while the stream is busy.
    STRMREADER* two = STRM_getreader(reader, 2);
    STRMREADER* three = STRM_getreader(reader, 3);
    // The junk chunks belong to no reader, so equality here shows that dropped chunks do not count
    // as buffered either.
    int32_t held = STRM_readerbytes(reader) + STRM_readerbytes(two) + STRM_readerbytes(three);
    EXPECT_EQ(STRM_bufferedbytes(reader), held);
    // Each reader takes its own chunks in order, in any interleaving.
    std::vector<Chunk> got3 = drain(three);
    std::vector<Chunk> got1 = drain(reader);
    std::vector<Chunk> got2 = drain(two);
    EXPECT_EQ(got1, toOne);
    EXPECT_EQ(got2, toTwo);
    EXPECT_EQ(got3, toThree);
    EXPECT_EQ(STRM_bufferedbytes(reader), 0);
}

TEST_F(Strm, ChannelsChangeOnlyWhileIdle) {
    ASSERT_NE(create(6144, 4, 2, 2), nullptr);
    // Forty chunks of 308 bytes are 12320 bytes, twice the ring, so the stream has to stop and
    // wait for space. That keeps it busy for the refused channel change.
    std::string data = makeStream(40, 300, 0, nullptr);
    ASSERT_NE(STRM_queuememory(reader, data.data(), int32_t(data.size()), kEnd), 0u);
    ASSERT_EQ(STRM_state(reader), STRM_WAITING);
    STRM_setchannel(reader, 1, 0xFF, 'S', 2);
    EXPECT_EQ(stream()->channels[0].reader, 1);
    STRM_flush(reader);
    EXPECT_EQ(STRM_state(reader), STRM_IDLE);
    STRM_setchannel(reader, 1, 0xFF, 'S', 2);
    EXPECT_EQ(stream()->channels[0].reader, 2);
}

// ------------------------------------------------------------------ file requests

TEST_F(Strm, FileRequestsStartAtTheirOffsetAndEndAtTheEndTag) {
    ASSERT_NE(create(16384), nullptr);
    std::vector<Chunk> first, second;
    std::string a = makeStream(30, 10, 900, &first, 2);
    std::string b = makeStream(12, 100, 300, &second, 3);
    // Junk before the first request and after each end chunk is never read as chunks.
    std::string file = std::string(100, 'x') + a + std::string(50, 'y');
    // 100 bytes of junk, the first stream and 50 more bytes of junk lie before the second stream;
    // the offset must point exactly at its first chunk header.
    const int32_t secondStart = int32_t(file.size());
    file += b + std::string(3000, 'z');
    WriteFile("Music.Str", file);
    uint32_t id1 = STRM_queuefile(reader, "MUSIC.STR", 100, kEnd);
    uint32_t id2 = STRM_queuefile(reader, "music.str", secondStart, kEnd);
    ASSERT_NE(id1, 0u);
    ASSERT_NE(id2, 0u);
    EXPECT_NE(id1, id2);
    // An id carries bits above its lowest byte. The next test flips one of them and expects the id
    // to be unknown.
    EXPECT_NE(id1 & ~0xFFu, 0u);
    std::vector<Chunk> got = drain(reader);
    std::vector<Chunk> expect = withEnd(first);
    for (const Chunk& c : withEnd(second)) expect.push_back(c);
    EXPECT_EQ(got, expect);
    EXPECT_EQ(STRM_state(reader), STRM_IDLE);
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(Strm, AFileEndingWithoutTheEndTagCompletesOnAShortRead) {
    ASSERT_NE(create(8192), nullptr);
    std::vector<Chunk> expect;
    std::string data = makeStream(9, 20, 100, &expect);
    data.resize(data.size() - 8);   // no end chunk
    data += "tail";                  // and a header cut short
    WriteFile("cut.str", data);
    uint32_t id = STRM_queuefile(reader, "cut.str", 0, kEnd);
    // No end chunk is expected: running out of file after some good chunks ends the request
    // silently, and the four bytes of "tail", too few for a header, are not delivered.
    EXPECT_EQ(drain(reader), expect);
    EXPECT_EQ(STRM_requeststate(reader, id), STRMREQ_READ);
    // An id that differs from a known one only above the lowest byte matches no request, and the
    // state of an unknown request is 0.
    EXPECT_EQ(STRM_requeststate(reader, id ^ 0x100), 0);
}

TEST_F(Strm, AFileThatCannotBeOpenedIsReportedAndEndsItsRequest) {
    ASSERT_NE(create(8192), nullptr);
    std::vector<Chunk> expect;
    WriteFile("good.str", makeStream(5, 10, 50, &expect));
    uint32_t missing = STRM_queuefile(reader, "missing.str", 0, kEnd);
    uint32_t good = STRM_queuefile(reader, "good.str", 0, kEnd);
    ASSERT_NE(missing, 0u);
    // The reader sees the end of the missing one, then the next request.
    std::vector<Chunk> got = drain(reader);
    // No file was there to supply it, yet the reader gets an end chunk for the missing file, so
    // code waiting for the end of a request is not left hanging.
    std::vector<Chunk> all = withEnd(std::vector<Chunk>{});
    for (const Chunk& c : withEnd(expect)) all.push_back(c);
    EXPECT_EQ(got, all);
    EXPECT_EQ(STRM_requeststate(reader, good), STRMREQ_READ);
    EXPECT_EQ(warnings.take(), std::vector<std::string>{"STRM_nextrequest - unable to open file missing.str\n"});
    // Alone, it still ends: the stream goes idle instead of stalling.
    STRM_queuefile(reader, "missing.str", 0, kEnd);
    EXPECT_EQ(drain(reader), withEnd(std::vector<Chunk>{}));
    EXPECT_TRUE(STRM_isdrained(reader));
    EXPECT_EQ(warnings.take().size(), 1u);
}

TEST_F(Strm, FileReadsAreWholePiecesAtAlignedPlacesThroughWraps) {
    ASSERT_NE(create(8192), nullptr);
    FILESYS_setbackend(&kStrmGated);
    std::vector<Chunk> expect;
    std::string data = makeStream(300, 1, 700, &expect, 5);
    // The padding keeps the reads near the end chunk from running into the end of the file.
    WriteFile("long.str", data + std::string(8192, 'p'));
    STRM_queuefile(reader, "long.str", 0, kEnd);
    std::vector<uint8_t*> where;
    std::vector<Chunk> got = drain(reader, &where);
    EXPECT_EQ(got, withEnd(expect));
    int wraps = 0;
    for (size_t i = 0; i < where.size(); ++i) {
        // Each chunk must lie in one piece inside the ring: header and payload end at or before
        // ringend, so a reader can use the chunk without joining two parts.
        ASSERT_GE(where[i], stream()->datastart);
        ASSERT_LE(where[i] + 8 + got[i].data.size(), stream()->ringend);
        // Chunks come in ring order, so an address lower than the one before means the stream went
        // back to the start. About 100 KB pass through 8 KB here, which makes five wraps a modest
        // demand.
        if (i && where[i] < where[i - 1]) ++wraps;
    }
    EXPECT_GE(wraps, 5);
    auto reads = takeReads();
    ASSERT_GT(reads.size(), data.size() / 2048);
    for (auto& r : reads) {
        EXPECT_EQ(r.first % 64, 0u);
        // The read size for a ring of 8192 bytes; a read is not shortened to fit what is left
        // before the end of the ring.
        EXPECT_EQ(r.second, 2048);
    }
}

// ------------------------------------------------------------------ wrap-around and release order

TEST_F(Strm, MemoryRequestsWrapAroundTheRing) {
    ASSERT_NE(create(6144), nullptr);
    std::vector<Chunk> expect;
    std::string data = makeStream(400, 1, 900, &expect, 7);
    uint32_t id = STRM_queuememory(reader, data.data(), int32_t(data.size()), kEnd);
    ASSERT_NE(id, 0u);
    std::vector<uint8_t*> where;
    EXPECT_EQ(drain(reader, &where), withEnd(expect));
    int wraps = 0;
    for (size_t i = 1; i < where.size(); ++i)
        if (where[i] < where[i - 1]) ++wraps;
    EXPECT_GE(wraps, 10);
    // The end chunk is stretched to the next boundary: the next request starts aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stream()->w) % 64, 0u);
    // Being drained does not free the request. Its slot still answers to the id until a later
    // request is read past it.
    EXPECT_EQ(STRM_requeststate(reader, id), STRMREQ_READ);
    EXPECT_TRUE(warnings.take().empty());
}

TEST_F(Strm, OutOfOrderReleaseFreesNothingUntilTheOldestGoes) {
    ASSERT_NE(create(6144), nullptr);
    std::vector<Chunk> expect;
    std::string data = makeStream(60, 500, 0, &expect, 9);
    ASSERT_NE(STRM_queuememory(reader, data.data(), int32_t(data.size()), kEnd), 0u);
    // Sixty chunks of 508 bytes do not fit in 6144, so the stream must be stuck for space,
    // otherwise the releases below would have nothing to prove.
    ASSERT_EQ(STRM_state(reader), STRM_WAITING);
    std::vector<STRMCHUNK*> taken;
    while (STRMCHUNK* c = STRM_getchunk(reader)) taken.push_back(c);
    ASSERT_GE(taken.size(), 5u);
    const int32_t buffered = STRM_bufferedbytes(reader);
    EXPECT_EQ(buffered, int32_t(taken.size()) * 508);
    std::vector<Chunk> got;
    // All contents are copied before the first release, since the place of a chunk may be refilled
    // afterwards.
    for (STRMCHUNK* c : taken) got.push_back(read(c));
    // From the newest down to the second oldest; taken[0] stays held. The ring frees space only
    // from its oldest end, so none of these releases lets the stream read on.
    for (size_t i = taken.size() - 1; i >= 1; --i) {
        STRM_releasechunk(reader, taken[i]);
        EXPECT_EQ(STRM_state(reader), STRM_WAITING);
        EXPECT_EQ(STRM_readerbytes(reader), 0);   // no room was made
    }
    // The count covers chunks not yet released, not space that can be reused: it is down to the
    // one held chunk although the stream still waits for room.
    EXPECT_EQ(STRM_bufferedbytes(reader), 508);
    STRM_releasechunk(reader, taken[1]);          // a second release changes nothing
    EXPECT_EQ(STRM_bufferedbytes(reader), 508);
    STRM_releasechunk(reader, taken[0]);
    // Releasing the oldest frees it together with the released chunks behind it, and the refill
    // from memory happens within the release call, so new bytes are there at once.
    EXPECT_GT(STRM_readerbytes(reader), 0);
    for (const Chunk& c : drain(reader)) got.push_back(c);
    EXPECT_EQ(got, withEnd(expect));
}

TEST_F(Strm, AChunkIsReleasedOnlyOnceItWasTaken) {
    ASSERT_NE(create(8192), nullptr);
    std::string data = makeStream(3, 16, 0, nullptr);
    ASSERT_NE(STRM_queuememory(reader, data.data(), int32_t(data.size()), kEnd), 0u);
    STRMCHUNK* first = STRM_getchunk(reader);
    ASSERT_NE(first, nullptr);
    // Sixteen bytes of payload and the header make 24, so this is the second chunk. It is in the
    // ring and complete, but the reader has not been given it.
    STRMCHUNK* next = reinterpret_cast<STRMCHUNK*>(reinterpret_cast<uint8_t*>(first) + 24);
    const int32_t buffered = STRM_bufferedbytes(reader);
    STRM_releasechunk(reader, next);   // not taken yet: ignored
    std::string outside(16, '\0');
    STRM_releasechunk(reader, reinterpret_cast<STRMCHUNK*>(&outside[0]));
    EXPECT_EQ(STRM_bufferedbytes(reader), buffered);
    STRM_releasechunk(reader, first);
    EXPECT_EQ(STRM_bufferedbytes(reader), buffered - 24);
}

// ------------------------------------------------------------------ requests, cancelling, flushing

TEST_F(Strm, RequestsAreReadInTurnAndFreedOnceConsumed) {
    // Three request slots. All three requests fit the ring and are read immediately, yet they keep
    // their slots while their chunks wait to be consumed, which is why the fourth is refused.
    ASSERT_NE(create(6144, 3), nullptr);
    std::vector<Chunk> ea, eb;
    std::string a = makeStream(4, 30, 0, &ea, 1), b = makeStream(4, 40, 0, &eb, 2);
    uint32_t ida = STRM_queuememory(reader, a.data(), int32_t(a.size()), kEnd);
    uint32_t idb = STRM_queuememory(reader, b.data(), int32_t(b.size()), kEnd);
    uint32_t idc = STRM_queuememory(reader, a.data(), int32_t(a.size()), kEnd);
    EXPECT_EQ(STRM_queuememory(reader, a.data(), int32_t(a.size()), kEnd), 0u);   // three slots
    EXPECT_EQ(STRM_requeststate(reader, ida), STRMREQ_READ);
    EXPECT_EQ(STRM_requeststate(reader, idb), STRMREQ_READ);
    EXPECT_EQ(STRM_requeststate(reader, idc), STRMREQ_READ);
    // The reader's next chunk tells which request it belongs to.
    std::vector<uint32_t> owners;
    std::vector<Chunk> got;
    while (STRM_readerbytes(reader) > 0) {
        // Asked before the chunk is taken: the answer refers to the next untaken chunk, and
        // becomes 0 once there is none.
        owners.push_back(STRM_currentrequest(reader));
        STRMCHUNK* c = STRM_getchunk(reader);
        got.push_back(read(c));
        STRM_releasechunk(reader, c);
    }
    EXPECT_EQ(STRM_currentrequest(reader), 0u);
    std::vector<uint32_t> expectOwners;
    for (uint32_t id : {ida, idb, idc})
        for (int i = 0; i < 5; ++i) expectOwners.push_back(id);
    EXPECT_EQ(owners, expectOwners);
    std::vector<Chunk> expect = withEnd(ea);
    for (auto& c : withEnd(eb)) expect.push_back(c);
    for (auto& c : withEnd(ea)) expect.push_back(c);
    EXPECT_EQ(got, expect);
    // Consumed requests are freed as the next reading passes them.
    uint32_t idd = STRM_queuememory(reader, b.data(), int32_t(b.size()), kEnd);
    EXPECT_NE(idd, 0u);
    EXPECT_EQ(STRM_requeststate(reader, ida), 0);
    EXPECT_EQ(STRM_requeststate(reader, idb), 0);
    drain(reader);
}

TEST_F(Strm, CancellingDropsWhatTheReadersHaveNotTaken) {
    ASSERT_NE(create(6144, 4, 2, 2), nullptr);
    STRM_setchannel(reader, 1, 0xFF, 'S', 2);   // the SC.. chunks to reader 2, the rest to 1
    std::string a;
    // Odd i gives a data chunk for reader 2, even i an "OTHR" chunk for reader 1, so both readers
    // have something to lose. Thirty chunks of 308 bytes overfill the ring and leave the request
    // half read.
    for (int i = 0; i < 30; ++i) addChunk(a, i % 2 ? kData : fourcc("OTHR"), payload(300, unsigned(i)));
    addChunk(a, kEnd, "");
    std::vector<Chunk> eb;
    std::string b = makeStream(3, 10, 0, &eb, 4);
    uint32_t ida = STRM_queuememory(reader, a.data(), int32_t(a.size()), kEnd);
    uint32_t queued = STRM_queuememory(reader, a.data(), int32_t(a.size()), kEnd);
    uint32_t idb = STRM_queuememory(reader, b.data(), int32_t(b.size()), kEnd);
    ASSERT_EQ(STRM_state(reader), STRM_WAITING);
    STRMREADER* two = STRM_getreader(reader, 2);
    // The first chunk for reader 2 is the one made with i = 1, whose payload is checked again
    // after the cancel.
    STRMCHUNK* kept = STRM_getchunk(two);
    ASSERT_NE(kept, nullptr);
    EXPECT_GT(STRM_readerbytes(reader), 0);
    STRM_cancelrequest(reader, queued);   // queued: simply gone
    EXPECT_EQ(STRM_requeststate(reader, queued), 0);
    STRM_cancelrequest(reader, ida);      // being read: its chunks are dropped
    EXPECT_EQ(STRM_requeststate(reader, ida), STRMREQ_CANCELLED);
    // What was taken stays the reader's until released; the rest is gone and
    // the stream went on to the next request.
    EXPECT_EQ(STRM_bufferedbytes(reader), 308);
    EXPECT_EQ(read(kept).data, payload(300, 1));
    STRM_releasechunk(two, kept);
    // With the kept chunk released, whatever is buffered must be waiting in one of the two
    // readers; no bytes of the cancelled request linger in the count.
    EXPECT_EQ(STRM_bufferedbytes(reader) - STRM_readerbytes(reader) - STRM_readerbytes(two), 0);
    std::vector<Chunk> got2 = drain(two), got1 = drain(reader);
    EXPECT_EQ(got2, withEnd(eb));
    // Every tag in the last request starts with 'S', the end chunk included, so all of it goes to
    // reader 2.
    EXPECT_TRUE(got1.empty());
    EXPECT_EQ(STRM_requeststate(reader, idb), STRMREQ_READ);
}

// A request that ends without its end chunk leaves W anywhere; the next
// request still reads into 64-byte-aligned places of the ring.
TEST_F(Strm, TheRequestAfterACancelOrACutFileReadsAligned) {
    // The ways a request can stop without its end chunk: cancelled or flushed with a read in
    // flight, cancelled while waiting for space, or run out of file.
    enum How { kCancelDuringRead, kFlushDuringRead, kCancelWhileWaiting, kCutShort };
    struct Case {
        const char* what;
        How how;
        int32_t ring;
    };
    const Case cases[] = {
        {"cancel during a read", kCancelDuringRead, 8192},
        {"flush during a read", kFlushDuringRead, 8192},
        {"cancel while waiting for space", kCancelWhileWaiting, 6144},
        {"file cut short", kCutShort, 8192},
    };
    // The back end stays for the whole test: closes queued by STRM_destroy
    // may still be running through it.
    FILESYS_setbackend(&kStrmGated);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(create(c.ring), nullptr);
        // 108- and 308-byte chunks: their ends are off the boundaries.
        std::string first = makeStream(40, c.how == kCancelWhileWaiting ? 300 : 100, 0, nullptr);
        // Cut right after the fifth chunk, at byte 540. That is 28 bytes past a 64-byte boundary,
        // and there is no end chunk to stretch up to the next one.
        if (c.how == kCutShort) first = first.substr(0, 5 * 108);
        WriteFile("first.str", first);
        std::vector<Chunk> expect;
        WriteFile("second.str", makeStream(12, 10, 200, &expect, 6));
        takeReads();

        // Closing the gate holds the first read in the device thread, so the cancel or flush
        // surely meets a read in flight. The gate must be closed before the request is queued.
        setGate(false, c.how == kCancelDuringRead || c.how == kFlushDuringRead);
        const uint32_t id = STRM_queuefile(reader, "first.str", 0, kEnd);
        ASSERT_NE(id, 0u);
        switch (c.how) {
            case kCancelDuringRead:
                waitBlocked();
                STRM_cancelrequest(reader, id);
                ASSERT_NE(STRM_queuefile(reader, "second.str", 0, kEnd), 0u);
                break;
            case kFlushDuringRead:
                waitBlocked();
                STRM_flush(reader);
                ASSERT_NE(STRM_queuefile(reader, "second.str", 0, kEnd), 0u);
                break;
            case kCancelWhileWaiting:
                FILESYS_waituntil(0, [](void* r) { return STRM_state(static_cast<STRMREADER*>(r)) != STRM_READING; },
                                  reader);
                ASSERT_EQ(STRM_state(reader), STRM_WAITING);
                // Checks the premise of the case: had W stopped on a boundary by chance, aligned
                // reads afterwards would show nothing.
                ASSERT_NE(reinterpret_cast<uintptr_t>(stream()->w) % 64, 0u);
                ASSERT_NE(STRM_queuefile(reader, "second.str", 0, kEnd), 0u);
                STRM_cancelrequest(reader, id);
                break;
            case kCutShort:
                ASSERT_NE(STRM_queuefile(reader, "second.str", 0, kEnd), 0u);
                break;
        }
        setGate(false, false);
        std::vector<Chunk> got = drain(reader);
        // The cut file delivers its five chunks normally; they are removed so that all cases can
        // be compared with the second file alone. After a cancel or flush none of the first file's
        // chunks may appear.
        if (c.how == kCutShort) got.erase(got.begin(), got.begin() + 5);
        EXPECT_EQ(got, withEnd(expect));
        const auto reads = takeReads();
        ASSERT_GE(reads.size(), 2u);
        for (const auto& r : reads) EXPECT_EQ(r.first % 64, 0u) << r.first - uintptr_t(stream()->datastart);
        if (c.how == kCancelDuringRead || c.how == kFlushDuringRead) {
            // The first chunk of the read in flight was dropped, stretched to
            // the boundary like an end chunk.
            STRMCHUNK dropped;
            memcpy(&dropped, stream()->datastart, sizeof dropped);
            EXPECT_EQ(dropped.tag, STRMTAG_RELEASED);
            // The 108 bytes of the chunk rounded up to the next multiple of 64. The second file
            // was read in behind it, so the header is still there to look at.
            EXPECT_EQ(dropped.size, 128u);
        }
        STRM_destroy(reader);
    }
    reader = nullptr;
}

TEST_F(Strm, FlushDropsEverythingAndStartsAfresh) {
    ASSERT_NE(create(6144), nullptr);
    // On an idle stream it changes nothing.
    STRM_flush(reader);
    EXPECT_EQ(STRM_state(reader), STRM_IDLE);
    EXPECT_EQ(STRM_readerbytes(reader), 0);
    EXPECT_EQ(STRM_bufferedbytes(reader), 0);

    std::string a = makeStream(50, 400, 0, nullptr);
    uint32_t ida = STRM_queuememory(reader, a.data(), int32_t(a.size()), kEnd);
    uint32_t idb = STRM_queuememory(reader, a.data(), int32_t(a.size()), kEnd);
    ASSERT_EQ(STRM_state(reader), STRM_WAITING);
    STRMCHUNK* held = STRM_getchunk(reader);
    ASSERT_NE(held, nullptr);
    STRM_flush(reader);
    EXPECT_EQ(STRM_state(reader), STRM_IDLE);
    EXPECT_EQ(STRM_readerbytes(reader), 0);
    // The chunk taken above no longer counts although it was not released. This differs from
    // STRM_cancelrequest, which leaves taken chunks with their reader.
    EXPECT_EQ(STRM_bufferedbytes(reader), 0);
    EXPECT_EQ(STRM_getchunk(reader), nullptr);
    // The request being read is still known, as cancelled, while the one that was only queued is
    // gone and reports 0.
    EXPECT_EQ(STRM_requeststate(reader, ida), STRMREQ_CANCELLED);
    EXPECT_EQ(STRM_requeststate(reader, idb), 0);
    STRM_releasechunk(reader, held);   // released by the flush already
    EXPECT_EQ(STRM_bufferedbytes(reader), 0);
    std::vector<Chunk> expect;
    std::string b = makeStream(20, 10, 300, &expect, 8);
    STRM_queuememory(reader, b.data(), int32_t(b.size()), kEnd);
    std::vector<uint8_t*> where;
    EXPECT_EQ(drain(reader, &where), withEnd(expect));
    // With nothing left in the ring, reading begins again at its very start.
    EXPECT_EQ(where[0], stream()->datastart);
}

// ------------------------------------------------------------------ priorities and urgency

TEST_F(Strm, ReadsRunAtTheNormalPriorityUntilTheyAreUrgent) {
    ASSERT_NE(create(8192), nullptr);
    WriteFile("a.str", makeStream(100, 100, 100, nullptr));
    WriteFile("hold.bin", "0123");
    FILEHANDLE hold = 0;
    ASSERT_TRUE(FILE_open("hold.bin", FILEOPEN_READONLY, 100, &hold));
    FILESYS_setbackend(&kStrmGated);
    setGate(false, true);
    char buf[4];
    // Occupies the device thread with a read held at the gate, so the stream's own read stays in
    // the queue, where its priority can be looked at. buf must live until the operation has been
    // waited for.
    uint32_t blocker = FILE_readasync(hold, 0, buf, 4, 100, nullptr);
    waitBlocked();
    STRM_setpriorities(reader, 160, 40);
    STRM_queuefile(reader, "a.str", 0, kEnd);
    // Gives the priority of the stream's current operation while it is found with `where` equal to
    // 1, and -1 otherwise, so an operation that has left the queue fails the comparison.
    auto queuedPriority = [&]() {
        int32_t where = 0;
        FILEOP* op = FILESYS_findop(FILESYS_device(0), stream()->op, &where);
        return op && where == 1 ? int32_t(op->priority) : -1;
    };
    EXPECT_EQ(queuedPriority(), 160);
    STRM_seturgent(reader, 1);
    // The change reaches a read that is already queued, not just those queued later.
    EXPECT_EQ(queuedPriority(), 40);
    // The gate has to open before the wait, since the blocker cannot finish behind it.
    setGate(false, false);
    FILESYS_waitop(blocker);
    FILESYS_completeop(blocker);
    drain(reader);
    FILESYS_setbackend(nullptr);
    FILE_close(hold, 100);
}

TEST_F(Strm, TheLowWaterMarkSwitchesUrgency) {
    ASSERT_NE(create(8192), nullptr);
    std::string a = makeStream(8, 92, 0, nullptr);   // 100-byte chunks
    STRM_queuememory(reader, a.data(), int32_t(a.size()), kEnd);
    // Eight chunks of 100 bytes and the end chunk stretched to 32.
    ASSERT_EQ(STRM_bufferedbytes(reader), 832);
    struct Step {
        int32_t mark;         // -1: release a chunk instead
        int32_t urgentAfter;
    };
    // The steps build on each other: the mark and the buffered bytes carry over from one to the
    // next. The release steps run against the mark of 500, which the count passes between 532 and
    // 432.
    const Step steps[] = {
        {1000, 1},   // buffered now below the mark
        {500, 0},    // above it again
        {500, 0},    // no crossing
        {-1, 0},     // 732 left
        {-1, 0},     // 632
        {-1, 0},     // 532
        {-1, 1},     // 432: fell below the mark
        {100, 0},
    };
    // Starts from a known state, so that the first step has to switch urgency on by itself.
    STRM_seturgent(reader, 0);
    for (const Step& s : steps) {
        if (s.mark >= 0) {
            STRM_setlowwater(reader, s.mark);
        } else {
            STRMCHUNK* c = STRM_getchunk(reader);
            ASSERT_NE(c, nullptr);
            STRM_releasechunk(reader, c);
        }
        EXPECT_EQ(stream()->urgent, s.urgentAfter) << s.mark << " " << STRM_bufferedbytes(reader);
    }
}

// ------------------------------------------------------------------ bad data

// A file's chunk of a size that cannot be is damaged data: the file is named
// once on the alert channel (never a warning box) and the request ends there.
TEST_F(Strm, ImpossibleChunkSizesEndTheRequest) {
    struct Case {
        uint32_t size;
    };
    // Two sizes are smaller than the 8-byte header itself, the others far beyond the ring.
    // 0x00F00000 is 15728640 bytes and counts as damage too, whereas the 5008 bytes of the next
    // test lead to a warning.
    const Case cases[] = {{0}, {7}, {0x01000010}, {0xFFFFFFFF}, {0x00F00000}};
    for (const Case& c : cases) {
        // The file is named only once and each case uses the same name, so the record is cleared
        // for every case to report again.
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture alerts{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        ASSERT_NE(create(8192), nullptr);
        std::string data;
        addChunk(data, kData, "good");
        strmPut32(data, kData);
        strmPut32(data, c.size);
        data += std::string(64, 'q');
        // These two chunks lie behind the damage. Without a usable size the stream cannot find
        // where the next chunk starts, so "never" must not reach the reader.
        addChunk(data, kData, "never");
        addChunk(data, kEnd, "");
        WriteFile("bad.str", data);
        uint32_t id = STRM_queuefile(reader, "bad.str", 0, kEnd);
        std::vector<Chunk> got = drain(reader);
        EXPECT_EQ(got, (std::vector<Chunk>{{kData, "good"}, {kEnd, ""}})) << c.size;
        EXPECT_EQ(STRM_requeststate(reader, id), STRMREQ_READ);
        EXPECT_EQ(warnings.take().size(), 0u) << c.size;
        const std::vector<std::string> named = alerts.take();
        ASSERT_EQ(named.size(), 1u) << c.size;
        EXPECT_NE(named[0].find("bad.str: damaged"), std::string::npos) << named[0];
        STRM_destroy(reader);
    }
    reader = nullptr;
}

TEST_F(Strm, AChunkTooLargeForTheRingIsReportedInsteadOfStalling) {
    ASSERT_NE(create(6144), nullptr);
    std::string data;
    addChunk(data, kData, "before");
    // With its header this is 5008 bytes, less than the 6144 of the ring and still refused: the
    // largest chunk allowed is smaller than the ring. Waiting for space would not help, so the
    // request ends with a warning.
    addChunk(data, kData, std::string(5000, 'L'));
    addChunk(data, kEnd, "");
    WriteFile("large.str", data);
    STRM_queuefile(reader, "large.str", 0, kEnd);
    std::vector<Chunk> got = drain(reader);
    EXPECT_EQ(got, (std::vector<Chunk>{{kData, "before"}, {kEnd, ""}}));
    auto w = warnings.take();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "STRM_fill - a chunk of 5008 bytes does not fit the stream buffer\n");
}

TEST_F(Strm, ReservedTagsInTheDataAreDropped) {
    ASSERT_NE(create(8192), nullptr);
    std::string data;
    // The ring uses such tags for itself; the aligned-read test finds STRMTAG_RELEASED written
    // over a dropped chunk. Taken from the data they would be mistaken for the stream's own marks,
    // so they are skipped and the chunks around them still arrive.
    addChunk(data, STRMTAG_WRAP, "w");
    addChunk(data, kData, "a");
    addChunk(data, STRMTAG_RELEASED, "r");
    addChunk(data, kData, "b");
    addChunk(data, kEnd, "");
    STRM_queuememory(reader, data.data(), int32_t(data.size()), kEnd);
    EXPECT_EQ(drain(reader), (std::vector<Chunk>{{kData, "a"}, {kData, "b"}, {kEnd, ""}}));
}

// ------------------------------------------------------------------ destroy

uint32_t strmOpenGateTask(int32_t, int32_t) {
    setGate(false, false);
    return 0;
}

TEST_F(Strm, DestroyWaitsForTheReadInFlightAndClosesTheFile) {
    ASSERT_NE(create(8192), nullptr);
    WriteFile("a.str", makeStream(100, 100, 100, nullptr));
    FILESYS_setbackend(&kStrmGated);
    setGate(false, true);
    STRM_queuefile(reader, "a.str", 0, kEnd);
    waitBlocked();
    // Added only after waitBlocked() has seen the read held, so the gate cannot open too early and
    // let the read finish before STRM_destroy starts.
    ASSERT_EQ(SYNCTASK_add(strmOpenGateTask, 1, 0), 0);
    STRM_destroy(reader);
    SYNCTASK_remove(strmOpenGateTask);
    EXPECT_EQ(STRM_check(reader), nullptr);
    // The old handle still points into the fixture's memory, and is refused because the stream
    // there is no longer live.
    EXPECT_EQ(STRM_queuefile(reader, "a.str", 0, kEnd), 0u);
    reader = nullptr;
    // The close was queued at the end: once it ran the first slot is free.
    // The device thread closes through the gated back end, so that stays
    // until a later operation shows the close is over.
    FILEHANDLE f = 0;
    // Queued behind the close as a marker: once this operation is over, so is the close, and the
    // back end can be changed.
    uint32_t sync = FILE_syncasync(0, 200, nullptr);
    FILESYS_waitop(sync);
    FILESYS_completeop(sync);
    FILESYS_setbackend(nullptr);
    ASSERT_TRUE(FILE_open("a.str", FILEOPEN_READONLY, 100, &f));
    // Handles may be negative, and -1 is the first slot. Getting it shows that the stream gave its
    // file back.
    EXPECT_EQ(f, -1);
    FILE_close(f, 100);
}

}  // namespace
