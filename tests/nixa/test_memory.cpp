// The memory manager over pools made on low-memory arenas.
#include "nixa/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nixa/cpu.h"
#include "nixa/memory_testseam.h"
#include "platform/addr32.h"
#include "platform/lowmem.h"

namespace {

// A pool index is kept in the low flag bits (index modulo 64, masked by MEMF_POOLMASK), so 40 can
// be ORed with MEMF_ flags to address this pool. SetUp requires the slot to be empty before each
// test.
constexpr int kIdx = 40;
constexpr size_t kArenaSize = 1 << 20;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// A caller's data starts 16 bytes after its header. Bytes 16 to 23 of a block hold the free-list
// links while it is free and belong to the caller while it is used.
uintptr_t HdrOf(const void* p) { return Addr(p) - 16; }

// Headers may sit at any byte address (alignment offsets): copy them out.
MEMBLOCK Header(uintptr_t h) {
    // The copy reads past the 16 header bytes, so for a used block the free-list link fields of
    // the result are just the caller's data.
    MEMBLOCK b;
    memcpy(&b, reinterpret_cast<const void*>(h), sizeof(b));
    return b;
}
std::string MagicAt(uintptr_t h) { return std::string(Header(h).magic, 2); }
uintptr_t NextOf(uintptr_t h) { return Header(h).next; }
// Reads a 32-bit word by memcpy because header fields and the words placed behind data can have
// any byte address. The tests use it at fixed header offsets: 0 magic and flags, 8 next, 12
// previous, 16 next free, 20 previous free.
uint32_t Word(uintptr_t a) {
    uint32_t v;
    memcpy(&v, reinterpret_cast<const void*>(a), 4);
    return v;
}
// Writes straight into pool memory, past the manager's own functions. Tests that damage a header
// with it save the old word first and put it back, since later checks and the removal of the pool
// work on the same headers.
void PutWord(uintptr_t a, uint32_t v) { memcpy(reinterpret_cast<void*>(a), &v, 4); }

// A snapshot of one header. For a free block size equals the span, for a used one it is the
// caller's requested size, so only span tells how much room a used block occupies.
struct Block {
    uintptr_t h;
    std::string magic;
    uint16_t flags;
    int32_t size;
    uintptr_t span;
};

// The pool's blocks in address order, read straight from the headers.
std::vector<Block> Chain(int index) {
    std::vector<Block> out;
    MEMPOOL* pool = MEM_getpool(index);
    if (!pool) return out;
    for (uintptr_t h = pool->first; h; h = NextOf(h)) {
        MEMBLOCK b = Header(h);
        // The high sentinel has no next block, so its span is recorded as 0 and not as a wrapped
        // difference.
        out.push_back({h, MagicAt(h), b.flags, b.size, b.next ? b.next - h : 0});
        // Bounds the walk when a damaged next link forms a loop, so a broken pool ends in a failed
        // expectation and not in a hang.
        if (out.size() > 100000) break;
    }
    return out;
}

// Free blocks in address order, taken from the block chain and not from the free list. That lets
// ExpectFreeListMatchesTheChain compare the two structures as independent sources.
std::vector<Block> FreeBlocks(int index) {
    std::vector<Block> out;
    for (const Block& b : Chain(index))
        if (b.magic == "FB") out.push_back(b);
    return out;
}

// Gives each test a fresh low-memory arena and an empty slot kIdx. No pool exists until the test
// calls Make or MEM_addpool, and the globals a test may change are reset afterwards.
class MemPool : public ::testing::Test {
protected:
    void SetUp() override {
        mArena = LOWMEM_alloc(kArenaSize);
        ASSERT_NE(mArena, nullptr);
        ASSERT_EQ(MEM_getpool(kIdx), nullptr);
    }
    void TearDown() override {
        // The pool goes before its arena because the pool record and all headers lie inside that
        // memory. Tests that have removed the pool themselves only get false here.
        MEM_removepool(kIdx);
        LOWMEM_free(mArena);
        MEM_defaultpool = 0;
        MEM_outofmemoryhook = nullptr;
    }
    // Builds the pool over the start of mArena and returns the span of its first free block,
    // header included, or 0 when the range is too small. Removing the old pool first lets a loop
    // over cases call it again on the same memory; blocks of the earlier pool are then forgotten.
    int32_t Make(int32_t size = 64 * 1024, uint32_t align = 16, uint32_t large = 128, uint32_t extra = 0,
                 bool endMarks = false, bool locked = false) {
        MEM_removepool(kIdx);
        return MEM_addpool(kIdx, "TEST", mArena, size, align, large, extra, endMarks, false, locked);
    }
    // Does not pick a pool through MEM_defaultpool: kIdx is in the flags. A null result means that
    // the size was refused or that no free block fits.
    static void* Alloc(int32_t size, uint32_t flags = 0) { return MEM_alloc("test", size, kIdx | flags); }
    MEMPOOL* Pool() const { return MEM_getpool(kIdx); }
    uintptr_t Base() const { return Addr(mArena); }

    void* mArena = nullptr;
};

// ------------------------------------------------------------------ pools

TEST_F(MemPool, FirstFreeBlockSitsLargeAlignedAboveTheRecord) {
    struct Case { uint32_t large, extra; uintptr_t firstFree; };
    // Extra bytes also follow the pool record, so they can push the first free block up. With
    // large 128, extra 100 still leaves the data at 256, while extra 120 moves it to the next
    // multiple, 384, with its header at 368.
    const Case cases[] = {{128, 0, 240}, {16, 0, 144}, {64, 0, 176}, {128, 100, 240}, {128, 120, 368}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "large " << c.large << " extra " << c.extra);
        const int32_t size = 64 * 1024;
        int32_t span = Make(size, 16, c.large, c.extra);
        std::vector<Block> chain = Chain(kIdx);
        ASSERT_EQ(chain.size(), 3u);
        EXPECT_EQ(chain[0].magic, "SB");
        EXPECT_EQ(chain[0].size, 92);
        EXPECT_EQ(chain[0].flags, kIdx | MEMF_SENTINEL);
        EXPECT_EQ(chain[1].h, Base() + c.firstFree);
        EXPECT_EQ(chain[1].magic, "FB");
        EXPECT_EQ((chain[1].h + 16) % c.large, 0u);
        // The high sentinel takes 48 bytes at the end of the range, before which the extra bytes
        // are subtracted. For 65536 bytes and extra 0 it sits at 65488, and the free span is 65488
        // - 240 = 65248. With extra 100 it sits at 65388, which is not a multiple of 16.
        const uintptr_t high = Base() + size - c.extra - 48;
        EXPECT_EQ(chain[2].h, high);
        EXPECT_EQ(chain[2].flags, kIdx | MEMF_SENTINEL | MEMF_HIGHEND);
        EXPECT_EQ(span, static_cast<int32_t>(high - chain[1].h));
        EXPECT_EQ(chain[1].size, span);
        EXPECT_EQ(Pool()->first, Base());
        EXPECT_EQ(Pool()->last, high);
        EXPECT_TRUE(MEM_checkpool(kIdx));
    }
}

TEST_F(MemPool, PoolRecordKeepsSettings) {
    MEM_removepool(kIdx);
    ASSERT_GT(MEM_addpool(kIdx + 64, "ABCDEFGHIJ", mArena, 4096, 4, 32, 8, true, true, true), 0);  // index modulo 64
    MEMPOOL* pool = Pool();
    ASSERT_NE(pool, nullptr);
    // The record is the low sentinel's data, hence 16 bytes above the start of the range. Two
    // pools made over the same memory therefore share one record address.
    EXPECT_EQ(Addr(pool), Base() + 16);
    // The name field keeps seven characters and the terminator; the rest of the ten letters is cut
    // off.
    EXPECT_STREQ(pool->name, "ABCDEFG");
    EXPECT_EQ(pool->align, 4u);
    EXPECT_EQ(pool->largealign, 32u);
    EXPECT_EQ(pool->extra, 8u);
    // The first two booleans of MEM_addpool become flag bits next to the pool index, while the
    // third is kept apart in locked.
    EXPECT_EQ(pool->flags, uint32_t(kIdx | MEMF_ENDMARK | MEMF_CHECKSUM));
    EXPECT_EQ(pool->locked, 1);
    EXPECT_EQ(MEM_extrabytes(kIdx), 8u);
    // The free list's head is itself a sentinel-type block inside the record. Walks of the
    // circular list stop when they come back to it.
    EXPECT_EQ(std::string(pool->freehead.magic, 2), "SB");
    EXPECT_EQ(pool->freehead.size, 0x7FFFFFFF);
    EXPECT_TRUE(MEM_checkpool(kIdx));
    EXPECT_TRUE(MEM_removepool(kIdx));
    EXPECT_EQ(Pool(), nullptr);
    EXPECT_FALSE(MEM_removepool(kIdx));
}

// A range that cannot hold the record, the sentinels and a free block gives 0 and must leave the
// slot empty, so that the index can be used again.
TEST_F(MemPool, RangeTooSmallMakesNoPool) {
    EXPECT_EQ(MEM_addpool(kIdx, "TINY", mArena, 200, 16, 128, 0, false, false, false), 0);
    EXPECT_EQ(Pool(), nullptr);
    EXPECT_EQ(MEM_addpool(kIdx, "TINY", mArena, 0, 16, 16, 0, false, false, false), 0);
    EXPECT_EQ(Pool(), nullptr);
}

TEST_F(MemPool, FindFreePoolNeverReturnsZeroOrOne) {
    ASSERT_EQ(MEM_getpool(0), nullptr);
    ASSERT_EQ(MEM_getpool(1), nullptr);
    std::vector<int> made;
    constexpr size_t kSlice = 4096;
    // Fills the slots one by one with small pools side by side in the arena. 62 slices of 4096
    // bytes need 253952 bytes, well within it. The result 64 means that no slot is left; the guard
    // ends the loop if that value never comes.
    for (int guard = 0; guard < 64; ++guard) {
        int i = MEM_findfreepool();
        if (i == 64) break;
        ASSERT_GE(i, 2);
        ASSERT_LE(i, 63);
        ASSERT_EQ(MEM_getpool(i), nullptr);
        ASSERT_LT(made.size() * kSlice, kArenaSize);
        ASSERT_GT(MEM_addpool(i, "P", static_cast<char*>(mArena) + made.size() * kSlice, kSlice, 16, 16, 0, false,
                              false, false), 0);
        made.push_back(i);
    }
    EXPECT_EQ(MEM_findfreepool(), 64);
    EXPECT_EQ(made.size(), 62u);  // every index but 0 and 1
    for (int i : made) EXPECT_TRUE(MEM_removepool(i));
    // Slot 2 is the lowest index the search may hand out, so it is the answer again once the pools
    // are gone.
    EXPECT_EQ(MEM_findfreepool(), 2);
}

// ------------------------------------------------------------------ allocation

TEST_F(MemPool, ZeroByteAllocationReservesAtLeastEightBytes) {
    struct Case { uint32_t align, extra; uintptr_t distance; };
    // distance between two successive zero-byte blocks: header + max(extra, 8), rounded to the alignment
    const Case cases[] = {{4, 0, 24}, {4, 4, 24}, {4, 12, 28}, {16, 0, 32}, {16, 20, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.align << " extra " << c.extra);
        ASSERT_GT(Make(64 * 1024, c.align, 16, c.extra), 0);
        void* a = Alloc(0);
        void* b = Alloc(0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(MEM_size(a), 0);
        EXPECT_EQ(Addr(b) - Addr(a), c.distance);
        EXPECT_TRUE(MEM_checkpool(kIdx));
    }
}

TEST_F(MemPool, RejectsNegativeSizesAndMissingPools) {
    Make();
    EXPECT_EQ(Alloc(-1), nullptr);
    EXPECT_EQ(MEM_alloc("x", 16, kIdx + 1), nullptr);  // no pool there
    EXPECT_EQ(Alloc(64 * 1024), nullptr);              // larger than the pool
    // Freeing null counts as success, so callers can release a pointer without testing it.
    EXPECT_EQ(MEM_free(nullptr), 1);
}

TEST_F(MemPool, UsedBlockRecordsCallerFlagsAndSize) {
    Make();
    void* p = Alloc(123, MEMF_LARGEALIGN);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MEM_size(p), 123);
    EXPECT_EQ(MEM_flags(p), kIdx | MEMF_LARGEALIGN);
    EXPECT_EQ(Addr(p) % 128, 0u);
    // A used block does not keep the name passed to MEM_alloc, so asking for it gives null.
    EXPECT_EQ(MEM_name(p), nullptr);
    EXPECT_EQ(MEM_getowner(p), 0u);
    // Without MEMF_OWNER at allocation a block has no owner word: setting one is refused and
    // reading gives 0.
    EXPECT_FALSE(MEM_setowner(p, 7));
    EXPECT_EQ(MagicAt(HdrOf(p)), "MB");
}

// The owner word lives in the pool's extra bytes, so this pool is made with 8 of them. For a
// 20-byte request they cover offsets 20 to 27, and the word is found at offset 24.
TEST_F(MemPool, OwnerWordFollowsRequestedSize) {
    Make(64 * 1024, 16, 16, 8);
    void* p = Alloc(20, MEMF_OWNER);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(MEM_setowner(p, 0xCAFEF00D));
    EXPECT_EQ(Word(Addr(p) + 24), 0xCAFEF00Du);
    EXPECT_EQ(MEM_getowner(p), 0xCAFEF00Du);
}

TEST_F(MemPool, FlagsZeroUseTheDefaultPool) {
    Make();
    MEM_defaultpool = kIdx;
    void* p = MEM_allocsimple(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MEM_flags(p) & MEMF_POOLMASK, uint32_t(kIdx));
    EXPECT_GT(Addr(p), Base());
    EXPECT_LT(Addr(p), Base() + 64 * 1024);
    // Index 0 is also resolved through MEM_defaultpool in the statistics functions, so both calls
    // look at pool 40 here.
    EXPECT_EQ(MEM_largestfree(0), MEM_largestfree(kIdx));
    EXPECT_EQ(MEM_totalfree(0), MEM_totalfree(kIdx));
    MEM_free(p);
}

TEST_F(MemPool, SlackLeftUnsplitIsGivenBackWhenTheNeighbourIsFreed) {
    // The pool alignment is 16: a remainder of up to 16 + 47 bytes is not split.
    struct Case { uintptr_t slack; bool split; };
    const Case cases[] = {{0, false}, {40, false}, {63, false}, {64, true}, {200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slack " << c.slack);
        Make();
        void* a = Alloc(64);
        void* b = Alloc(1024);
        void* cc = Alloc(64);
        void* d = Alloc(64);
        ASSERT_TRUE(a && b && cc && d);
        MEM_free(b);
        const uintptr_t holeSpan = HdrOf(cc) - HdrOf(b);
        // The 1024 data bytes plus the 16-byte header of b; 1024 is already a multiple of the pool
        // alignment, so there is no padding in the hole.
        ASSERT_EQ(holeSpan, 1040u);
        // need = size, want = need + 15 + 16
        const int32_t size = static_cast<int32_t>(holeSpan - 31 - c.slack);
        void* x = Alloc(size);
        ASSERT_EQ(x, b);
        // The end of x once its data is rounded up to 16. Sizes 946 (slack 63) and 945 (slack 64)
        // both round to 960 and end at the same place, yet only the second is split: the choice
        // depends on the slack against want, not on the rounded remainder.
        const uintptr_t fitted = HdrOf(x) + 16 + ((size + 15) & ~15);
        EXPECT_EQ(NextOf(HdrOf(x)), c.split ? fitted : HdrOf(cc));
        EXPECT_TRUE(MEM_checkpool(kIdx));
        // Freeing the next block leaves its region starting right behind x's data.
        MEM_free(cc);
        // Whether or not a split was made earlier, the result is now the same: the unused tail of
        // x and the block cc form one free block from fitted up to d. Freeing must therefore move
        // the next link of x when the tail had stayed with it.
        EXPECT_EQ(NextOf(HdrOf(x)), fitted);
        EXPECT_EQ(MagicAt(fitted), "FB");
        EXPECT_EQ(NextOf(fitted), HdrOf(d));
        EXPECT_TRUE(MEM_checkpool(kIdx));
    }
}

// From the high end, the data address is the end of the free block less the size, rounded down to
// the alignment. With the high sentinel at 65488, the first 100 bytes go to 65376 and its header
// to 65360; the second block then goes to 65248. Offsets are from the arena start.
TEST_F(MemPool, HighEndAllocationsGoTopDown) {
    const int32_t initial = Make();
    void* p1 = Alloc(100, MEMF_HIGHEND);
    void* p2 = Alloc(100, MEMF_HIGHEND);
    ASSERT_TRUE(p1 && p2);
    EXPECT_LT(Addr(p2), Addr(p1));
    EXPECT_EQ(NextOf(HdrOf(p1)), Pool()->last);
    EXPECT_EQ(NextOf(HdrOf(p2)), HdrOf(p1));
    EXPECT_LE(Addr(p1) + 100, uintptr_t(Pool()->last));
    EXPECT_GT(Addr(p1) + 100 + 16, uintptr_t(Pool()->last));  // as high as alignment allows
    EXPECT_EQ(MEM_flags(p1), kIdx | MEMF_HIGHEND);
    std::vector<Block> free = FreeBlocks(kIdx);
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].h + free[0].span, HdrOf(p2));
    EXPECT_TRUE(MEM_checkpool(kIdx));
    MEM_free(p1);
    MEM_free(p2);
    // The rounding gaps above both blocks must come back too, otherwise the span would not reach
    // its initial value.
    EXPECT_EQ(MEM_largestfree(kIdx), initial);
    EXPECT_TRUE(MEM_checkpool(kIdx));
}

// It is the data address plus the offset that is aligned, not the data address. Align 32 with
// offset 3 makes the address 29 modulo 32, so the header in front of it lies at an odd address.
TEST_F(MemPool, AlignedAllocationWithOffset) {
    struct Case { uint32_t align, offset, flags; };
    const Case cases[] = {{64, 0, 0},     {64, 8, 0},     {256, 4, 0},  {4096, 16, 0}, {32, 3, 0},
                          {128, 40, MEMF_HIGHEND}, {16, 1, MEMF_HIGHEND}, {48, 0, 0}};  // 48 rounds up to 64
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.align << " offset " << c.offset << " flags " << c.flags);
        Make();
        // Moves the start of the free space away from the large-aligned address that a new pool
        // begins with, so the requested alignment has to be produced by the allocation.
        void* before = Alloc(24);
        void* p = MEM_allocaligned("t", 100, c.align, c.offset, kIdx | c.flags);
        void* after = Alloc(24);
        ASSERT_TRUE(before && p && after);
        // Same rounding as the manager's: an alignment that is no power of two counts as the next
        // higher one.
        uint32_t effective = 1;
        while (effective < c.align) effective <<= 1;
        EXPECT_EQ((Addr(p) + c.offset) % effective, 0u);
        EXPECT_EQ(MEM_size(p), 100);
        memset(p, 0x5A, 100);
        EXPECT_TRUE(MEM_checkpool(kIdx));
        MEM_free(p);
        EXPECT_TRUE(MEM_checkpool(kIdx));
        MEM_free(before);
        MEM_free(after);
        EXPECT_TRUE(MEM_checkpool(kIdx));
        // One free block at the end shows that the gap skipped below the aligned block was not
        // lost when the blocks were freed.
        EXPECT_EQ(FreeBlocks(kIdx).size(), 1u);
    }
}

TEST_F(MemPool, LargeAlignmentFlagUsesThePoolsLargeAlignment) {
    Make(64 * 1024, 16, 1024);
    // The first data address of a pool already has the large alignment. This small block uses it
    // up, so the next allocation must skip forward to reach a multiple of 1024.
    Alloc(10);
    void* p = Alloc(10, MEMF_LARGEALIGN);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Addr(p) % 1024, 0u);
}

TEST_F(MemPool, LargestFlagPicksTheLargestFreeBlock) {
    // Holes in address order with these data sizes; the rest of the pool is used up.
    struct Case { int32_t holes[3]; uint32_t flags; int expectedHole; bool high; };
    const Case cases[] = {
        {{256, 2048, 1024}, 0, 0, false},
        {{256, 2048, 1024}, MEMF_LARGEST, 1, false},
        {{256, 2048, 1024}, MEMF_LARGEST | MEMF_HIGHEND, 1, true},
        {{256, 2048, 1024}, MEMF_HIGHEND, 2, true},
        {{1024, 256, 1024}, MEMF_LARGEST, 0, false},                 // tie: first met walking up
        {{1024, 256, 1024}, MEMF_LARGEST | MEMF_HIGHEND, 2, true},   // tie: first met walking down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " holes " << c.holes[0] << "," << c.holes[1] << ","
                                        << c.holes[2]);
        Make();
        void* holes[3];
        void* guards[3];
        // Keeps the first hole off the low sentinel. The 64-byte guards between the holes stop
        // neighbouring holes from merging when they are freed.
        Alloc(64);
        for (int i = 0; i < 3; ++i) {
            holes[i] = Alloc(c.holes[i]);
            guards[i] = Alloc(64);
        }
        // Growing the last block by -1 swallows the pool's tail, which would otherwise be the
        // largest and the highest free block and win in nearly every case.
        void* rest = MEM_resize(Alloc(8), -1);
        ASSERT_NE(rest, nullptr);
        for (void* h : holes) MEM_free(h);
        ASSERT_EQ(FreeBlocks(kIdx).size(), 3u);
        void* p = Alloc(100, c.flags);
        ASSERT_NE(p, nullptr);
        const int k = c.expectedHole;
        if (c.high) {
            // An allocation from the high end sits against the guard above the hole and leaves the
            // free remainder below itself.
            EXPECT_EQ(NextOf(HdrOf(p)), HdrOf(guards[k]));
            EXPECT_GT(Addr(p), Addr(holes[k]));
        } else {
            EXPECT_EQ(p, holes[k]);
        }
        EXPECT_TRUE(MEM_checkpool(kIdx));
    }
}

// With MEMF_LARGEST the 16 header bytes are taken off the span before it is compared: 1040 - 16 =
// 1024 is below the want of 1040. First fit compares the full span, so the same request succeeds
// there.
TEST_F(MemPool, LargestFlagNeedsRoomBeyondTheHeader) {
    Make();
    Alloc(64);
    void* hole = Alloc(1024);
    Alloc(64);
    MEM_resize(Alloc(8), -1);
    MEM_free(hole);
    // want = 1009 + 15 + 16 = 1040 = the hole's span: enough for first fit, not for "largest".
    EXPECT_EQ(Alloc(1009, MEMF_LARGEST), nullptr);
    EXPECT_EQ(Alloc(1009), hole);
}

// ------------------------------------------------------------------ free

TEST_F(MemPool, ThreeAdjacentBlocksFreedInAnyOrderMerge) {
    int order[3] = {0, 1, 2};
    do {
        SCOPED_TRACE(testing::Message() << "order " << order[0] << order[1] << order[2]);
        Make();
        void* g0 = Alloc(100);
        // Elements of a braced list are evaluated from left to right, so the three blocks lie in
        // address order. Their spans are 224, 320 and 416 bytes, which gives a merged block of
        // 960.
        void* blocks[3] = {Alloc(200), Alloc(300), Alloc(400)};
        void* g1 = Alloc(100);
        ASSERT_TRUE(g0 && blocks[0] && blocks[1] && blocks[2] && g1);
        for (int i : order) {
            MEM_free(blocks[i]);
            ASSERT_TRUE(MEM_checkpool(kIdx));
        }
        const uintptr_t merged = NextOf(HdrOf(g0));
        EXPECT_EQ(merged, HdrOf(blocks[0]));
        EXPECT_EQ(MagicAt(merged), "FB");
        EXPECT_EQ(NextOf(merged), HdrOf(g1));
        EXPECT_EQ(Header(merged).size, static_cast<int32_t>(HdrOf(g1) - HdrOf(blocks[0])));
        EXPECT_EQ(FreeBlocks(kIdx).size(), 2u);  // the merged one and the pool's tail
    } while (std::next_permutation(order, order + 3));
}

TEST_F(MemPool, FreeingEverythingRestoresOneFreeBlock) {
    const int32_t initial = Make();
    std::vector<void*> blocks;
    // Every third block comes from the high end, so the free space lies between two groups of used
    // blocks when MEM_freeall runs.
    for (int i = 0; i < 20; ++i) blocks.push_back(Alloc(50 + i * 37, i % 3 == 0 ? uint32_t(MEMF_HIGHEND) : 0u));
    EXPECT_TRUE(MEM_freeall(kIdx));
    EXPECT_EQ(FreeBlocks(kIdx).size(), 1u);
    EXPECT_EQ(MEM_largestfree(kIdx), initial);
    EXPECT_TRUE(MEM_checkpool(kIdx));
    EXPECT_FALSE(MEM_freeall(kIdx + 1));
}

TEST_F(MemPool, DoubleFreeLeavesThePoolIntact) {
    Make();
    void* a = Alloc(100);
    void* b = Alloc(100);
    // The used neighbours on both sides keep b from merging when it is freed, so its free header
    // is still in place at the old address for the second call.
    Alloc(100);
    MEM_free(b);
    const int32_t total = MEM_totalfree(kIdx);
    // The second call reports success as well; that nothing changed can be seen only from the free
    // total and the pool check.
    EXPECT_EQ(MEM_free(b), 1);
    EXPECT_EQ(MEM_totalfree(kIdx), total);
    EXPECT_TRUE(MEM_checkpool(kIdx));
    // Now a merges with the free b above it, which would go wrong if the second free had put b on
    // the list twice.
    MEM_free(a);
    EXPECT_TRUE(MEM_checkpool(kIdx));
}

// ------------------------------------------------------------------ resize

TEST_F(MemPool, ResizeToMinusOneTakesAllFollowingFreeSpace) {
    for (uint32_t extra : {0u, 8u}) {
        SCOPED_TRACE(testing::Message() << "extra " << extra);
        Make(64 * 1024, 16, 128, extra);
        void* a = Alloc(100);
        ASSERT_NE(a, nullptr);
        // Marks the extra bytes, which start right after the requested size. Each resize has to
        // carry them to the new end of the data.
        if (extra) PutWord(Addr(a) + 100, 0x1234ABCD);
        EXPECT_EQ(MEM_resize(a, -1), a);
        const uintptr_t last = Pool()->last;
        EXPECT_EQ(NextOf(HdrOf(a)), last);
        EXPECT_EQ(MEM_size(a), static_cast<int32_t>(last - Addr(a) - extra));
        EXPECT_EQ(MEM_largestfree(kIdx), 0);
        EXPECT_EQ(MEM_totalfree(kIdx), 0);
        if (extra) {
            EXPECT_EQ(Word(Addr(a) + MEM_size(a)), 0x1234ABCDu);  // extra bytes moved to the new end
        }
        EXPECT_TRUE(MEM_checkpool(kIdx));
        // Shrinking gives the tail back and brings the extra bytes along.
        EXPECT_EQ(MEM_resize(a, 100), a);
        EXPECT_EQ(MEM_size(a), 100);
        if (extra) {
            EXPECT_EQ(Word(Addr(a) + 100), 0x1234ABCDu);
        }
        // Extra bytes count towards the end of the block before rounding. 100 and 108 both round
        // to 112, so the free tail starts at the same offset in both runs.
        EXPECT_EQ(NextOf(HdrOf(a)), (Addr(a) + 100 + extra + 15) & ~uintptr_t(15));
        EXPECT_TRUE(MEM_checkpool(kIdx));
    }
}

TEST_F(MemPool, ResizeGrowsOnlyAsFarAsTheNextUsedBlock) {
    Make();
    void* a = Alloc(100);
    void* b = Alloc(400);
    void* c = Alloc(100);
    MEM_free(b);
    memset(a, 0x77, 100);
    EXPECT_EQ(MEM_resize(a, 300), a);
    EXPECT_EQ(MEM_size(a), 300);
    EXPECT_EQ(static_cast<unsigned char*>(a)[99], 0x77);
    // The rest of the absorbed hole (under 768 bytes) stays with the block.
    EXPECT_EQ(NextOf(HdrOf(a)), HdrOf(c));
    // Asking for more than can be reached is no failure: the size is clipped to the 528 bytes
    // before c, so callers must read MEM_size to learn what they got.
    EXPECT_EQ(MEM_resize(a, 5000), a);
    EXPECT_EQ(MEM_size(a), static_cast<int32_t>(HdrOf(c) - Addr(a)));
    EXPECT_TRUE(MEM_checkpool(kIdx));
}

TEST_F(MemPool, ResizeGivesBackTailsOver768Bytes) {
    struct Case { uintptr_t tail; bool givenBack; };
    // The tail must exceed 768 bytes to become a free block. Sizes 3328 and 3312 are multiples of
    // 16, so the tails are exactly 768 and 784 bytes with no rounding in between.
    const Case cases[] = {{768, false}, {784, true}, {16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tail " << c.tail);
        Make();
        void* a = Alloc(4096);
        void* b = Alloc(64);
        ASSERT_EQ(HdrOf(b) - Addr(a), 4096u);
        const int32_t size = static_cast<int32_t>(4096 - c.tail);
        EXPECT_EQ(MEM_resize(a, size), a);
        EXPECT_EQ(MEM_size(a), size);
        if (c.givenBack) {
            EXPECT_EQ(NextOf(HdrOf(a)), Addr(a) + size);
            EXPECT_EQ(MagicAt(Addr(a) + size), "FB");
        } else {
            EXPECT_EQ(NextOf(HdrOf(a)), HdrOf(b));
        }
        EXPECT_TRUE(MEM_checkpool(kIdx));
    }
}

TEST_F(MemPool, ResizeBelowEightKeepsTheCallersSize) {
    Make();
    void* a = Alloc(100);
    // The block still reserves its minimum room, but the recorded size stays the 3 bytes asked
    // for.
    EXPECT_EQ(MEM_resize(a, 3), a);
    EXPECT_EQ(MEM_size(a), 3);
    EXPECT_EQ(MEM_resize(nullptr, 10), nullptr);
    EXPECT_TRUE(MEM_checkpool(kIdx));
}

// ------------------------------------------------------------------ statistics

TEST_F(MemPool, LargestAndTotalFreeCountSpans) {
    const int32_t initial = Make();
    EXPECT_EQ(MEM_largestfree(kIdx), initial);
    EXPECT_EQ(MEM_totalfree(kIdx), initial - 16);
    Alloc(64);
    void* hole = Alloc(3000);
    void* g = Alloc(64);
    MEM_free(hole);
    const uintptr_t holeSpan = HdrOf(g) - HdrOf(hole);
    const uintptr_t tailSpan = Pool()->last - NextOf(HdrOf(g));
    EXPECT_EQ(MEM_largestfree(kIdx), static_cast<int32_t>(std::max(holeSpan, tailSpan)));
    EXPECT_EQ(MEM_totalfree(kIdx), static_cast<int32_t>(holeSpan - 16 + tailSpan - 16));
    // Take the whole tail (want = size + 15 + 16 = its span); the hole is too small for it.
    ASSERT_NE(Alloc(static_cast<int32_t>(tailSpan - 31)), nullptr);
    EXPECT_EQ(MEM_largestfree(kIdx), static_cast<int32_t>(holeSpan));
    EXPECT_EQ(MEM_totalfree(kIdx), static_cast<int32_t>(holeSpan - 16));
    EXPECT_EQ(MEM_largestfree(kIdx + 1), 0);
}

// The hook is called when an allocation finds no block: returning 1 makes the manager try again, 0
// makes it give up with null. A 64 KiB pool cannot hold two blocks of 40000 bytes, so the retry
// works only after the hook has freed hog.
TEST_F(MemPool, OutOfMemoryHookMayFreeAndRetry) {
    // Static, so that the lambda can use them without a capture; only a lambda that captures
    // nothing converts to a plain function pointer.
    static void* hog;
    static int calls;
    static int32_t seenSize;
    static uint32_t seenFlags;
    static int answer;
    Make();
    hog = Alloc(40000);
    ASSERT_NE(hog, nullptr);
    MEM_outofmemoryhook = [](int zero, int32_t size, uint32_t flags) -> int {
        ++calls;
        seenSize = size;
        seenFlags = flags;
        // Refusing from the second call on ends the retries if freeing hog did not make enough
        // room, so the test cannot loop.
        if (zero != 0 || answer == 0 || calls > 1) return 0;
        MEM_free(hog);
        return 1;
    };
    calls = 0;
    answer = 0;
    EXPECT_EQ(Alloc(40000), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenSize, 40000);
    EXPECT_EQ(seenFlags, uint32_t(kIdx));
    answer = 1;
    calls = 0;
    void* p = Alloc(40000);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(MEM_checkpool(kIdx));
}

// ------------------------------------------------------------------ checks

TEST_F(MemPool, CheckPoolFindsDamagedHeaders) {
    struct Case { const char* what; int block; uintptr_t offset; int target; };  // block/target: 0 a, 1 hole, 2 c, 3 last, 4 first
    const Case cases[] = {
        {"used magic", 0, 0, -1},         {"used next link", 0, 8, -1},  {"used previous link", 2, 12, 0},
        {"free next-free link", 1, 16, 2}, {"free previous-free link", 1, 20, -1}, {"free magic", 1, 0, -1},
        {"high sentinel magic", 3, 0, -1}, {"low sentinel next link", 4, 8, 2}, {"free next link", 1, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        void* a = Alloc(100);
        void* hole = Alloc(200);
        void* cc = Alloc(100);
        MEM_free(hole);
        const uintptr_t blocks[5] = {HdrOf(a), HdrOf(hole), HdrOf(cc), Pool()->last, Pool()->first};
        ASSERT_TRUE(MEM_checkpool(kIdx));
        const uintptr_t at = blocks[c.block] + c.offset;
        const uint32_t saved = Word(at);
        // Links without a target get a low address that belongs to no block. The others get the
        // address of a real block in the wrong place, such as c's previous link leading to a past
        // the hole, so a check that only looks for valid headers would not notice.
        uint32_t bad = c.target >= 0 ? static_cast<uint32_t>(blocks[c.target]) : 0x00000010u;
        // The magic takes the two low bytes of the first word, so the flags in the upper half stay
        // as they were.
        if (c.offset == 0) bad = (saved & 0xFFFF0000u) | 0x4258;  // "XB"
        PutWord(at, bad);
        EXPECT_FALSE(MEM_checkpool(kIdx));
        EXPECT_FALSE(MEM_checkall());
        // Each damage must be the only one, so the word is restored and the pool must pass again
        // before the next case.
        PutWord(at, saved);
        EXPECT_TRUE(MEM_checkpool(kIdx));
        EXPECT_TRUE(MEM_checkall());
    }
}

TEST_F(MemPool, CheckFreeListFindsALoop) {
    Make();
    void* a = Alloc(100);
    // A used block between a and b, and one after b, keep the two freed blocks separate, so the
    // free list has several members.
    Alloc(100);
    void* b = Alloc(100);
    Alloc(100);
    MEM_free(a);
    MEM_free(b);
    // a's next-free pointing back at itself: the forward walk never reaches the head.
    const uintptr_t at = HdrOf(a) + 16;
    const uint32_t saved = Word(at);
    PutWord(at, static_cast<uint32_t>(HdrOf(a)));
    EXPECT_FALSE(MEM_checkfreelist(kIdx));
    PutWord(at, saved);
    EXPECT_TRUE(MEM_checkfreelist(kIdx));
}

// Magic and position are both needed: the zeroed stack array has neither, while the list head
// inside the pool record passes as a sentinel.
TEST_F(MemPool, CheckPointerAcceptsOnlyFreeOrSentinelHeadersInsideAPool) {
    Make();
    void* a = Alloc(100);
    void* used = Alloc(100);
    MEM_free(a);
    int onStack[8] = {};
    EXPECT_TRUE(MEM_checkpointer(FromAddr32<const MEMBLOCK>(static_cast<uint32_t>(HdrOf(a)))));
    EXPECT_TRUE(MEM_checkpointer(&Pool()->freehead));
    EXPECT_FALSE(MEM_checkpointer(reinterpret_cast<const MEMBLOCK*>(onStack)));
    EXPECT_FALSE(MEM_checkpointer(nullptr));
    EXPECT_FALSE(MEM_checkblock(nullptr));
    EXPECT_FALSE(MEM_checklinks(reinterpret_cast<const MEMBLOCK*>(onStack)));
    // Just past the pool's last bytes.
    EXPECT_FALSE(MEM_checkpointer(FromAddr32<const MEMBLOCK>(static_cast<uint32_t>(Pool()->last + 48))));
    EXPECT_FALSE(MEM_checkpool(kIdx + 1));

    // A free header whose list link leads to a used block fails the block check itself.
    const MEMBLOCK* freeHdr = FromAddr32<const MEMBLOCK>(static_cast<uint32_t>(HdrOf(a)));
    EXPECT_TRUE(MEM_checkblock(freeHdr));
    const uint32_t saved = Word(HdrOf(a) + 20);
    PutWord(HdrOf(a) + 20, static_cast<uint32_t>(HdrOf(used)));
    EXPECT_FALSE(MEM_checkblock(freeHdr));
    PutWord(HdrOf(a) + 20, saved);
}

TEST_F(MemPool, CheckBlockTestsTheEndMark) {
    // The 4 extra bytes are the room for the end mark behind the 10 requested bytes, at offsets 10
    // to 13.
    Make(64 * 1024, 4, 16, 4, true);
    void* p = Alloc(10, MEMF_ENDMARK);
    ASSERT_NE(p, nullptr);
    const MEMBLOCK* h = FromAddr32<const MEMBLOCK>(static_cast<uint32_t>(HdrOf(p)));
    // The allocation does not write the mark itself, so the block fails the check until the caller
    // has put it there.
    EXPECT_FALSE(MEM_checkblock(h));
    memcpy(static_cast<char*>(p) + 10, "BEND", 4);
    EXPECT_TRUE(MEM_checkblock(h));
    EXPECT_TRUE(MEM_checkpool(kIdx));
}

// ------------------------------------------------------------------ dump

std::string gDump;
QRZ_PRINTF(1, 2) void Capture(const char* format, ...) {
    // One call can add at most 511 characters; longer output would be cut by vsnprintf.
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    gDump += buf;
}

// The dump prints its rows with the format it is given. This compact one separates the columns by
// commas, so the expected rows need no padding.
constexpr const char* kRowFormat = "%s,%lx,%lu,%lu,%x,%x,%s,%s\r";
const std::string kDumpTop =
    "Name                                Address        Size      Actual Type  CRC Sentinel\n" + std::string(86, '-') +
    "\n";

// Builds one expected row with the same format the dump gets. The address is that of the data, not
// of the header, and the last string column is empty. The newline is added here because the dump
// writes it after the row's own ending.
std::string Row(const char* name, uintptr_t data, uint32_t size, uintptr_t span, unsigned flags, unsigned crc,
                const char* status) {
    char buf[256];
    snprintf(buf, sizeof(buf), kRowFormat, name, static_cast<unsigned long>(data), static_cast<unsigned long>(size),
             static_cast<unsigned long>(span), flags, crc, status, "");
    return std::string(buf) + "\n";
}

TEST_F(MemPool, DumpOfAnUnusedIndex) {
    gDump.clear();
    MEM_dump(kIdx, kRowFormat, Capture);
    EXPECT_EQ(gDump, kDumpTop + "Not initialized\n");
    gDump.clear();
    MEM_dump(-1, kRowFormat, Capture);  // index 63
    EXPECT_EQ(gDump, kDumpTop + "Not initialized\n");
}

TEST_F(MemPool, DumpListsEveryBlock) {
    Make();
    char* a = static_cast<char*>(Alloc(100));
    ASSERT_NE(a, nullptr);
    // Bytes that differ from each other make the checksum depend on their order and position.
    for (int i = 0; i < 100; ++i) a[i] = static_cast<char>(i * 7);
    const uintptr_t first = Pool()->first, last = Pool()->last;
    const uintptr_t ha = HdrOf(a), rest = NextOf(ha);
    const uintptr_t restSpan = last - rest;
    // Checksums are taken from the live memory just before the dump. A used block's covers the 100
    // requested bytes; a free block's starts at offset 24, behind the header and the two list
    // links, and runs to the end of the span.
    const uint16_t usedCrc = CRC_crc16(a, 100, 0xFBEA);
    const uint16_t freeCrc = CRC_crc16(reinterpret_cast<const void*>(rest + 24), static_cast<int32_t>(restSpan - 24), 0xFBEA);
    gDump.clear();
    MEM_dump(kIdx, kRowFormat, Capture);
    char total[128];
    snprintf(total, sizeof(total), "\nTOTAL FREE MEMORY: %ld ($%08lx)\n", static_cast<long>(restSpan),
             static_cast<unsigned long>(restSpan));
    // Rows come in address order from sentinel to sentinel. Sentinels show checksum 0, a free
    // block shows its span in both size columns, and the high sentinel has span 0. The total
    // counts the free span with its header, 16 bytes more than MEM_totalfree gives.
    const std::string expected = kDumpTop + Row("", first + 16, 92, ha - first, kIdx | MEMF_SENTINEL, 0, "ok") +
                                 Row("", Addr(a), 100, rest - ha, kIdx, usedCrc, "ok") +
                                 Row("   SPACE ", rest + 16, static_cast<uint32_t>(restSpan), restSpan, MEMF_FREE, freeCrc, "ok") +
                                 Row("", last + 16, 0, 0, kIdx | MEMF_SENTINEL | MEMF_HIGHEND, 0, "ok") + total +
                                 std::string(86, '-') + "\n";
    EXPECT_EQ(gDump, expected);

    // A damaged free header shows as BAD.
    const uint32_t saved = Word(rest);
    PutWord(rest, (saved & 0xFFFF0000u) | 0x4258);
    gDump.clear();
    MEM_dump(kIdx, kRowFormat, Capture);
    char badRow[64];
    snprintf(badRow, sizeof(badRow), "   SPACE ,%lx,", static_cast<unsigned long>(rest + 16));
    // The row is found by its address, and only the status is looked at.
    const size_t row = gDump.find(badRow);
    ASSERT_NE(row, std::string::npos);
    EXPECT_NE(gDump.substr(row, gDump.find('\n', row) - row).find(",BAD,"), std::string::npos);
    PutWord(rest, saved);
}

namespace dumpzero {
// Counts the pages of a range that are in memory. The address must be on a page boundary and the
// length a multiple of 4096. A failed query gives SIZE_MAX, which then fails the caller's upper
// limit.
size_t ResidentPages(const void* p, size_t length) {
    std::vector<unsigned char> in(length / 4096);
    if (mincore(const_cast<void*>(p), length, in.data()) != 0) return SIZE_MAX;
    return size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}
}  // namespace dumpzero

// Pages of the memory manager's own arena that nothing wrote are summed as
// the zeros they read as, without being mapped in; the dump reads the same as
// one that reads them.
TEST_F(MemPool, DumpReckonsNeverWrittenArenaPagesAsZerosWithoutMappingThem) {
    constexpr size_t kSize = size_t(8) << 20;
    void* arena = LOWMEM_alloc(kSize);
    ASSERT_NE(arena, nullptr);
    ASSERT_GT(MEM_addpool(kIdx, "ZERO", arena, int32_t(kSize), 16, 128, 0, false, false, false), 0);
    Pool()->arena = arena;  // as MEM_init records the arena it took
    std::mt19937 rng(5);
    for (int32_t size : {100, 5000, 3 << 20, 70000, 1 << 20}) {
        uint8_t* b = static_cast<uint8_t*>(Alloc(size));
        ASSERT_NE(b, nullptr);
        // The first 9000 bytes written, the rest of a large block never.
        for (int32_t i = 0; i < std::min(size, 9000); ++i) b[i] = static_cast<uint8_t>(rng());
    }
    const size_t before = dumpzero::ResidentPages(arena, kSize);
    // 8 MiB are 2048 pages, and fewer than 512 may be resident here. Otherwise the arena would
    // have been mapped in beforehand and the later comparison would show nothing.
    ASSERT_LT(before, kSize / 4096 / 4);
    gDump.clear();
    // The reckoned dump must come first. The reading dump maps the untouched pages in, and after
    // it the resident count could no longer tell the two apart.
    MEM_setdumpzeropagesfortest(true);
    MEM_dump(kIdx, kRowFormat, Capture);
    const std::string reckoned = gDump;
    const size_t afterReckoned = dumpzero::ResidentPages(arena, kSize);
    gDump.clear();
    MEM_setdumpzeropagesfortest(false);
    MEM_dump(kIdx, kRowFormat, Capture);
    const std::string read = gDump;
    const size_t afterRead = dumpzero::ResidentPages(arena, kSize);
    MEM_setdumpzeropagesfortest(true);
    // The test took this arena itself and frees it below, so the record is cleared before the pool
    // is removed. All expectations follow the cleanup, so a failing one leaves no pool or changed
    // switch behind.
    Pool()->arena = nullptr;
    MEM_removepool(kIdx);
    LOWMEM_free(arena);
    EXPECT_EQ(reckoned, read);
    EXPECT_EQ(afterReckoned, before);
    EXPECT_GT(afterRead, before + kSize / 4096 / 2);  // reading maps them in
}

// ------------------------------------------------------------------ churn

TEST_F(MemPool, RandomChurnKeepsThePoolSound) {
    const uint32_t extra = 8;
    Make(512 * 1024, 16, 64, extra);
    struct Live { int32_t size; uint8_t fill; };
    std::map<uintptr_t, Live> live;
    std::mt19937 rng(12345);
    auto rnd = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // Written into the first 4 of the 8 extra bytes, directly after the data. It shows both that
    // no other block wrote over the end and that a resize moved the extra bytes.
    const uint32_t kMark = 0xE5E5A1A1u;
    auto fill = [&](uintptr_t p, int32_t from, int32_t to, uint8_t v) {
        if (to > from) memset(reinterpret_cast<void*>(p + from), v, static_cast<size_t>(to - from));
    };
    auto intact = [&](uintptr_t p, const Live& l) {
        const uint8_t* d = reinterpret_cast<const uint8_t*>(p);
        for (int32_t i = 0; i < l.size; ++i)
            if (d[i] != l.fill) return false;
        return Word(p + l.size) == kMark;
    };
    const uint32_t flagChoices[] = {0, 0, 0, MEMF_HIGHEND, MEMF_LARGEST, MEMF_LARGEALIGN, MEMF_HIGHEND | MEMF_LARGEST};
    for (int step = 0; step < 2500; ++step) {
        const uint32_t op = rnd(100);
        uintptr_t touched = 0;
        if (op < 45 || live.empty()) {
            int32_t size = rnd(10) == 0 ? static_cast<int32_t>(rnd(16000)) : static_cast<int32_t>(rnd(300));
            uint32_t flags = flagChoices[rnd(7)];
            // One in eight goes through MEM_allocaligned with alignments from 4 to 512 and offsets
            // from 0 to 12.
            void* p = rnd(8) == 0 ? MEM_allocaligned("c", size, 1u << (2 + rnd(8)), rnd(4) * 4, kIdx | flags)
                                  : Alloc(size, flags);
            if (p) {
                ASSERT_EQ(live.count(Addr(p)), 0u);
                ASSERT_EQ(MEM_size(p), size);
                // Fill bytes run from 1 to 255, so memory that reads as zero is never taken for a
                // block's own data.
                Live l{size, static_cast<uint8_t>(rnd(255) + 1)};
                fill(Addr(p), 0, size, l.fill);
                PutWord(Addr(p) + size, kMark);
                live[Addr(p)] = l;
                touched = Addr(p);
            }
        } else {
            auto it = live.begin();
            std::advance(it, rnd(static_cast<uint32_t>(live.size())));
            const uintptr_t p = it->first;
            ASSERT_TRUE(intact(p, it->second)) << "step " << step;
            if (op < 80) {
                EXPECT_EQ(MEM_free(reinterpret_cast<void*>(p)), 1);
                live.erase(it);
            } else {
                const int32_t want = rnd(20) == 0 ? -1 : static_cast<int32_t>(rnd(4000));
                ASSERT_EQ(MEM_resize(reinterpret_cast<void*>(p), want), reinterpret_cast<void*>(p));
                const int32_t now = MEM_size(reinterpret_cast<void*>(p));
                // A resize may give less than asked for when a used block is in the way, but never
                // more. For -1 there is no upper limit to test.
                if (want >= 0) {
                    ASSERT_LE(now, want);
                }
                ASSERT_GE(now, 0);
                ASSERT_EQ(Word(p + now), kMark) << "extra bytes not moved";
                // Only the newly gained bytes are filled. The loop below then proves that the
                // bytes the block already had were kept.
                fill(p, std::min(now, it->second.size), now, it->second.fill);
                const uint8_t* d = reinterpret_cast<const uint8_t*>(p);
                for (int32_t i = 0; i < now; ++i) ASSERT_EQ(d[i], it->second.fill) << "step " << step;
                it->second.size = now;
                touched = p;
            }
        }
        ASSERT_TRUE(MEM_checkpool(kIdx)) << "step " << step;
        // No two live blocks (data, extra bytes and the next header) overlap.
        uintptr_t end = 0;
        // The map is ordered by address, so one pass comparing each header's start with the end of
        // the block before it finds any overlap. A block counts for at least 8 bytes, as the
        // manager reserves them.
        for (const auto& [p, l] : live) {
            ASSERT_GE(p - 16, end) << "step " << step;
            end = p + std::max<uintptr_t>(static_cast<uintptr_t>(l.size) + extra, 8);
        }
        if (touched) {
            ASSERT_TRUE(intact(touched, live[touched])) << "step " << step;
        }
        if (step % 250 == 0) {
            for (const auto& [p, l] : live) ASSERT_TRUE(intact(p, l)) << "step " << step;
        }
    }
    for (const auto& [p, l] : live) ASSERT_TRUE(intact(p, l));
    for (const auto& kv : live) MEM_free(reinterpret_cast<void*>(kv.first));
    EXPECT_EQ(FreeBlocks(kIdx).size(), 1u);
    EXPECT_EQ(MEM_totalfree(kIdx), MEM_largestfree(kIdx) - 16);
    EXPECT_TRUE(MEM_checkpool(kIdx));
}

// ------------------------------------------------------------------ the free-block index

// The block choice as a walk of the free list makes it: first fit from the
// bottom (or from the top with MEMF_HIGHEND), or the largest with room beyond
// its header (MEMF_LARGEST), the first met on equal sizes. The data address
// the allocation must return, or 0 when nothing fits.
uintptr_t WalkedChoice(int index, int32_t size, uint32_t align, uint32_t offset, uint32_t flags) {
    MEMPOOL* pool = MEM_getpool(index);
    uint64_t mask;
    if (align) {
        uint64_t p = 1;
        while (p < align) p <<= 1;
        mask = p - 1;
    } else {
        mask = (flags & MEMF_LARGEALIGN) ? pool->largealign - 1 : pool->align - 1;
    }
    const uint64_t need = std::max<uint64_t>(static_cast<uint64_t>(size) + pool->extra, 8);
    // The most a block can need: header, data and the worst loss to alignment. Size 100 at
    // alignment 16 without extra bytes wants 100 + 15 + 16 = 131.
    const uint64_t want = need + mask + 16;
    const bool top = (flags & MEMF_HIGHEND) != 0;
    const uintptr_t head = Addr(&pool->freehead);
    uintptr_t f = 0;
    uint64_t best = 0;
    // Offset 16 leads up through the list and offset 20 down, so the same loop serves both
    // directions. It ends on coming back to the head.
    for (uintptr_t b = Word(head + (top ? 20 : 16)); b != head; b = Word(b + (top ? 20 : 16))) {
        const uint64_t span = static_cast<uint32_t>(Header(b).size);
        if (flags & MEMF_LARGEST) {
            // Only a strictly larger block replaces the choice, so on equal sizes the first one
            // met stays.
            if (span - 16 >= want && (!f || span - 16 > best)) {
                f = b;
                best = span - 16;
            }
        } else if (span >= want) {
            f = b;
            break;
        }
    }
    if (!f) return 0;
    const uint64_t span = NextOf(f) - f;
    // From the top the end less need is rounded down, from the bottom the first data address is
    // rounded up; the offset is added before rounding and taken off after. A block at 1008 with
    // alignment 64 and offset 8 gives 1095 rounded down to 1088, less 8 = 1080, and 1080 + 8 is a
    // multiple of 64.
    return top ? ((f + span - need + offset) & ~mask) - offset : ((f + 16 + offset + mask) & ~mask) - offset;
}

// The free list in address order and exactly the chain's free blocks.
void ExpectFreeListMatchesTheChain(int index) {
    std::vector<uintptr_t> listed;
    const uintptr_t head = Addr(&MEM_getpool(index)->freehead);
    for (uintptr_t b = Word(head + 16); b != head && listed.size() < 100000; b = Word(b + 16)) listed.push_back(b);
    std::vector<uintptr_t> chained;
    for (const Block& b : FreeBlocks(index)) chained.push_back(b.h);
    EXPECT_EQ(listed, chained);
}

// Each allocation is predicted by WalkedChoice and must return that exact address, null included.
// This runs on pools with the index and on one without it, where only the walk is used.
TEST_F(MemPool, TheIndexChoosesTheBlockTheFreeListWalkWould) {
    struct Case {
        const char* what;
        size_t bytes;
        uint32_t align, large, extra;
        bool index;
    };
    // Pools of one to four tree levels, the classes' settings, and one that walks.
    const Case cases[] = {
        {"small pool", 64 * 1024, 16, 128, 0, true},  {"main pool settings", 1 << 20, 16, 128, 0, true},
        {"class settings", 1 << 20, 8, 16, 4, true},  {"small alignment", 1 << 20, 4, 32, 8, true},
        {"large pool", 40 << 20, 16, 128, 0, true},   {"no index", 1 << 20, 8, 16, 4, false},
    };
    const uint32_t flagChoices[] = {0, 0, 0, 0, MEMF_HIGHEND, MEMF_LARGEST, MEMF_LARGEALIGN, MEMF_HIGHEND | MEMF_LARGEST};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* arena = c.bytes > kArenaSize ? LOWMEM_alloc(c.bytes) : mArena;
        ASSERT_NE(arena, nullptr);
        // The switch matters while MEM_addpool sets the pool up, so it is reset right after. The
        // pool keeps what it was given.
        MEM_refuseindexfortest(!c.index);
        MEM_removepool(kIdx);
        ASSERT_GT(MEM_addpool(kIdx, "ORACLE", arena, static_cast<int32_t>(c.bytes), c.align, c.large, c.extra, false,
                              false, false), 0);
        MEM_refuseindexfortest(false);
        EXPECT_EQ(MEM_hasindexfortest(kIdx), c.index);
        std::mt19937 rng(2024);
        auto rnd = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        std::vector<void*> live;
        bool searched = false, walked = false;  // short lists are walked, long ones searched
        // Large requests scale with the pool: up to 4096 bytes in the 64 KiB pool, 65536 in the 1
        // MiB ones, and 200000 in the 40 MiB one, where the cap applies.
        const int32_t bigRange = static_cast<int32_t>(std::min<size_t>(c.bytes / 16, 200000));
        for (int step = 0; step < 4000; ++step) {
            const uint32_t op = rnd(100);
            if (op < 4) {
                // A run of small blocks with every other one freed again: many holes.
                std::vector<void*> run;
                for (int k = 0; k < 40; ++k) run.push_back(MEM_alloc("run", static_cast<int32_t>(rnd(200)), kIdx));
                for (size_t k = 0; k < run.size(); ++k) {
                    if (k % 2)
                        MEM_free(run[k]);
                    else if (run[k])
                        live.push_back(run[k]);
                }
            } else if (op < 50 || live.empty()) {
                // Mostly small blocks (many holes of many sizes), now and then a large one.
                const int32_t size = rnd(12) == 0 ? static_cast<int32_t>(rnd(static_cast<uint32_t>(bigRange)))
                                                  : static_cast<int32_t>(rnd(400));
                const uint32_t flags = flagChoices[rnd(8)];
                const bool aligned = rnd(6) == 0;
                // An alignment of 0 leaves the choice to the flags and the pool's settings, as
                // WalkedChoice does with the same value.
                const uint32_t align = aligned ? 1u << (2 + rnd(9)) : 0, offset = aligned ? rnd(5) * 4 : 0;
                const uintptr_t expected = WalkedChoice(kIdx, size, align, offset, flags);
                void* p = MEM_allocaligned("oracle", size, align, offset, kIdx | flags);
                ASSERT_EQ(Addr(p), expected) << "step " << step << " size " << size << " flags " << flags;
                if (p) live.push_back(p);
            } else if (op < 88) {
                const size_t k = rnd(static_cast<uint32_t>(live.size()));
                MEM_free(live[k]);
                // The last pointer takes the freed one's place, which avoids moving the rest; the
                // order of live has no meaning.
                live[k] = live.back();
                live.pop_back();
            } else if (op < 99) {
                void* p = live[rnd(static_cast<uint32_t>(live.size()))];
                ASSERT_EQ(MEM_resize(p, rnd(30) == 0 ? -1 : static_cast<int32_t>(rnd(3000))), p);
            } else {
                // Everything back, then on from one free block.
                EXPECT_TRUE(MEM_freeall(kIdx));
                live.clear();
            }
            (MEM_indexinusefortest(kIdx) ? searched : walked) = true;
            if (step % 100 == 0) {
                ASSERT_TRUE(MEM_checkpool(kIdx)) << "step " << step;
                ExpectFreeListMatchesTheChain(kIdx);
            }
        }
        ASSERT_TRUE(MEM_checkpool(kIdx));
        ExpectFreeListMatchesTheChain(kIdx);
        // An indexed pool must have used both ways during the run, otherwise one of them went
        // untested. A pool without the index must never report it in use.
        EXPECT_EQ(searched, c.index);
        EXPECT_TRUE(walked);
        for (void* p : live) MEM_free(p);
        EXPECT_EQ(FreeBlocks(kIdx).size(), 1u);
        // With a single free block the total and the largest differ by just its 16-byte header.
        EXPECT_EQ(MEM_largestfree(kIdx), MEM_totalfree(kIdx) + 16);
        MEM_removepool(kIdx);
        if (arena != mArena) LOWMEM_free(arena);
    }
}

TEST_F(MemPool, FirstFitFindsTheLowestHoleAmongManyTooSmall) {
    // Holes of growing sizes, each between two guards: every request takes
    // the lowest hole big enough, from the top the highest.
    Make(static_cast<int32_t>(kArenaSize));
    std::vector<void*> holes;
    for (int i = 0; i < 400; ++i) {
        // Sizes go from 16 to 408 and repeat every 50 holes. A request for 400 wants 431 bytes,
        // which only the 408-byte holes with a span of 432 can give, so the search must pass 49
        // holes before the first match.
        holes.push_back(Alloc(16 + 8 * (i % 50)));
        ASSERT_NE(Alloc(16), nullptr);
    }
    for (void* h : holes) MEM_free(h);
    for (int32_t size : {16, 100, 200, 300, 400}) {
        const uintptr_t low = WalkedChoice(kIdx, size, 0, 0, 0);
        const uintptr_t high = WalkedChoice(kIdx, size, 0, 0, MEMF_HIGHEND);
        void* a = Alloc(size);
        // The unallocated tail of the pool lies above all the holes, so it is the highest free
        // block that fits.
        void* b = Alloc(size, MEMF_HIGHEND);
        EXPECT_EQ(Addr(a), low) << size;
        EXPECT_EQ(Addr(b), high) << size;
        // Freeing both restores the same set of holes for the next size.
        MEM_free(a);
        MEM_free(b);
        ExpectFreeListMatchesTheChain(kIdx);
    }
    EXPECT_TRUE(MEM_checkpool(kIdx));
}

// ------------------------------------------------------------------ threads

TEST_F(MemPool, LockedPoolSurvivesConcurrentAllocAndFree) {
    const int32_t initial = Make(static_cast<int32_t>(kArenaSize), 16, 128, 0, false, true);
    ASSERT_EQ(Pool()->locked, 1);
    // Each thread writes its own tag into its blocks and looks for it before freeing, so a block
    // handed to two threads shows up as a wrong byte.
    constexpr int kThreads = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. Mismatches go into an atomic counter and are judged after the join.
        threads.emplace_back([t, &failures] {
            std::mt19937 rng(static_cast<uint32_t>(t) * 7919u + 1);
            std::vector<std::pair<uint8_t*, int32_t>> mine;
            const uint8_t tag = static_cast<uint8_t>(0x10 + t);
            for (int i = 0; i < 3000; ++i) {
                // A thread holds at most 24 blocks of under 700 bytes, so four threads together
                // stay far below the 1 MiB arena.
                if (mine.size() < 24 && (rng() % 3 != 0 || mine.empty())) {
                    int32_t size = static_cast<int32_t>(rng() % 700);
                    auto* p = static_cast<uint8_t*>(MEM_alloc("mt", size, kIdx | (rng() % 4 == 0 ? uint32_t(MEMF_HIGHEND) : 0u)));
                    if (!p) continue;
                    memset(p, tag, static_cast<size_t>(size));
                    mine.emplace_back(p, size);
                } else {
                    size_t k = rng() % mine.size();
                    auto [p, size] = mine[k];
                    for (int32_t j = 0; j < size; ++j)
                        if (p[j] != tag) {
                            ++failures;
                            break;
                        }
                    MEM_free(p);
                    mine[k] = mine.back();
                    mine.pop_back();
                }
            }
            for (auto& [p, size] : mine) MEM_free(p);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(MEM_checkpool(kIdx));
    // All threads have given their blocks back by now, so one free block of the initial span shows
    // that no bytes were lost and no merge was missed.
    EXPECT_EQ(FreeBlocks(kIdx).size(), 1u);
    EXPECT_EQ(MEM_largestfree(kIdx), initial);
}

// ------------------------------------------------------------------ main pool

TEST(MemMainPool, InitMakesALockedRamPoolAndShutdownRemovesIt) {
    ASSERT_EQ(MEM_getpool(0), nullptr);
    const int32_t free = MEM_init(1 << 20);
    ASSERT_GT(free, 0);
    MEMPOOL* pool = MEM_getpool(0);
    ASSERT_NE(pool, nullptr);
    EXPECT_STREQ(pool->name, "RAM");
    EXPECT_EQ(pool->locked, 1);
    EXPECT_EQ(pool->align, 16u);
    EXPECT_EQ(pool->largealign, 128u);
    ASSERT_NE(pool->arena, nullptr);
    const uintptr_t arena = Addr(pool->arena);
    // Headers link blocks by 32-bit words, so the whole arena has to lie below 4 GiB.
    EXPECT_LT(arena + (1 << 20), uintptr_t(1) << 32);
    EXPECT_EQ(MEM_largestfree(0), free);

    MEM_defaultpool = 0;
    void* p = MEM_allocsimple(1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MEM_flags(p) & MEMF_POOLMASK, 0u);
    EXPECT_GT(Addr(p), arena);
    EXPECT_LT(Addr(p), arena + (1 << 20));
    // Pool 0 is reached with other flag bits and pool bits 0.
    void* q = MEM_alloc("x", 10, MEMF_LARGEALIGN);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Addr(q) % 128, 0u);

    // A second slot holding the same pool is forgotten, not removed twice.
    void* sub = MEM_alloc("sub", 8192, MEMF_LARGEALIGN);
    ASSERT_NE(sub, nullptr);
    ASSERT_GT(MEM_addpool(51, "SUB", sub, 8192, 16, 16, 0, false, false, false), 0);
    // Making a pool over the same memory writes the record anew at the same address, so both slots
    // now point to one pool. Its memory is itself a block of pool 0.
    ASSERT_GT(MEM_addpool(50, "SUB", sub, 8192, 16, 16, 0, false, false, true), 0);
    ASSERT_EQ(MEM_getpool(50), MEM_getpool(51));
    EXPECT_TRUE(MEM_checkall());

    MEM_shutdown();
    EXPECT_EQ(MEM_getpool(0), nullptr);
    EXPECT_EQ(MEM_getpool(50), nullptr);
    EXPECT_EQ(MEM_getpool(51), nullptr);
    EXPECT_TRUE(MEM_checkall());  // no pools left
}

// Zero and negative sizes give 0 and leave slot 0 empty, so a later MEM_init starts from the same
// state.
TEST(MemMainPool, InitFailsOnABadSize) {
    EXPECT_EQ(MEM_init(0), 0);
    EXPECT_EQ(MEM_init(-5), 0);
    EXPECT_EQ(MEM_getpool(0), nullptr);
}

}  // namespace
