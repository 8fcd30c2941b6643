// The memory manager. Every pool lives below 4 GiB, so the links in block
// headers are 32-bit words. Header fields are read and written with memcpy: an
// allocation with an alignment offset (or a pool with a small alignment) can put
// a header at any byte address.
#include "nixa/memory.h"

#include <cstddef>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "nixa/cpu.h"
#include "nixa/memory_testseam.h"
#include "platform/addr32.h"
#include "platform/lowmem.h"

uint32_t MEM_defaultpool = 0;
int (*MEM_outofmemoryhook)(int, int32_t, uint32_t) = nullptr;

namespace {

constexpr int kPoolCount = 64;
constexpr uintptr_t kHeader = sizeof(MEMBLOCK);
constexpr int32_t kHeadSize = 0x7FFFFFFF;
constexpr uint32_t kMinNeed = 8;            // room for the two free-list links
constexpr uintptr_t kFreeLinks = kHeader + 8;  // a free block's header plus its links
constexpr uintptr_t kSplitSlack = 47;       // remainders up to pool alignment + 47 stay unsplit
constexpr uintptr_t kTailGiveBack = 768;    // resize keeps tails up to this size
constexpr uintptr_t kHighSentinelRoom = 48; // bytes reserved at the top for the high sentinel
constexpr uint16_t kDumpSeed = 0xFBEA;

// The low sentinel's data is the pool record. Its recorded size keeps the
// classic 92 while the record fits in it (the 64-bit record is 80 bytes); a
// larger record would be recorded rounded to 4. The first free block keeps 47
// spare bytes (plus the extra bytes) beyond the record, as the placement rule
// has always done: 16 + 92 + 47 = 155.
constexpr uint32_t kRecordSize = sizeof(MEMPOOL) <= 92 ? 92u : static_cast<uint32_t>((sizeof(MEMPOOL) + 3) & ~size_t(3));
constexpr uintptr_t kFirstFreeBias = kHeader + kRecordSize + kSplitSlack;

static_assert(kRecordSize >= sizeof(MEMPOOL), "the pool record must fit the low sentinel's data");
static_assert(sizeof(MEMPOOL) > 92 || kFirstFreeBias == 155, "classic first-free placement");
static_assert(alignof(MEMPOOL) <= kHeader, "the record sits 16 bytes into a 16-aligned range");
static_assert(offsetof(MEMBLOCK, flags) == 2 && offsetof(MEMBLOCK, size) == 4 && offsetof(MEMBLOCK, next) == 8 &&
              offsetof(MEMBLOCK, prev) == 12, "header layout");
// The free-list head is a pseudo header followed by the first/last links, laid
// out exactly like a free block so the list code treats it as one.
static_assert(offsetof(MEMPOOL, firstfree) == offsetof(MEMPOOL, freehead) + kHeader, "head links follow the head");
static_assert(offsetof(MEMPOOL, lastfree) == offsetof(MEMPOOL, freehead) + kHeader + 4, "head links follow the head");

MEMPOOL* gPools[kPoolCount];

// The two magic characters as one little-endian word. Constants, not dynamic
// initialisers: static constructors elsewhere may allocate before this file's.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "magic words are read little-endian");
constexpr uint16_t Tag(char a, char b) {
    return static_cast<uint16_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b) << 8);
}
constexpr uint16_t kMB = Tag('M', 'B');
constexpr uint16_t kFB = Tag('F', 'B');
constexpr uint16_t kSB = Tag('S', 'B');
constexpr uint16_t kOB = Tag('O', 'B');

// ---- raw header access (h is a header address) ----

inline uint8_t* Ptr(uintptr_t a) { return reinterpret_cast<uint8_t*>(a); }
inline uint32_t Get32(uintptr_t a) {
    uint32_t v;
    memcpy(&v, Ptr(a), 4);
    return v;
}
inline void Put32(uintptr_t a, uint32_t v) { memcpy(Ptr(a), &v, 4); }
// A link inside a pool: MEM_addpool checked that the whole pool, its record
// (and so the free-list head) included, lies below 4 GiB.
inline uint32_t Link(uintptr_t target) { return static_cast<uint32_t>(target); }

inline uint16_t Magic(uintptr_t h) {
    uint16_t v;
    memcpy(&v, Ptr(h), 2);
    return v;
}
inline void SetMagic(uintptr_t h, uint16_t m) { memcpy(Ptr(h), &m, 2); }
inline uint16_t Flags(uintptr_t h) {
    uint16_t v;
    memcpy(&v, Ptr(h + 2), 2);
    return v;
}
inline void SetFlags(uintptr_t h, uint16_t f) { memcpy(Ptr(h + 2), &f, 2); }
inline int32_t Size(uintptr_t h) { return static_cast<int32_t>(Get32(h + 4)); }
inline void SetSize(uintptr_t h, int64_t s) { Put32(h + 4, static_cast<uint32_t>(s)); }
inline uintptr_t Next(uintptr_t h) { return Get32(h + 8); }
inline void SetNext(uintptr_t h, uintptr_t n) { Put32(h + 8, Link(n)); }
inline uintptr_t Prev(uintptr_t h) { return Get32(h + 12); }
inline void SetPrev(uintptr_t h, uintptr_t p) { Put32(h + 12, Link(p)); }
inline uintptr_t NextFree(uintptr_t h) { return Get32(h + 16); }
inline void SetNextFree(uintptr_t h, uintptr_t n) { Put32(h + 16, Link(n)); }
inline uintptr_t PrevFree(uintptr_t h) { return Get32(h + 20); }
inline void SetPrevFree(uintptr_t h, uintptr_t p) { Put32(h + 20, Link(p)); }

inline bool IsFree(uintptr_t h) { return (Flags(h) & MEMF_FREE) != 0; }
inline bool IsUsed(uintptr_t h) { return (Flags(h) & (MEMF_FREE | MEMF_SENTINEL)) == 0; }
inline bool IsLiveBlock(uintptr_t h) { return Magic(h) == kMB && IsUsed(h); }

void WriteHeader(uintptr_t h, uint16_t magic, uint16_t flags, int64_t size, uintptr_t prev, uintptr_t next) {
    SetMagic(h, magic);
    SetFlags(h, flags);
    SetSize(h, size);
    Put32(h + 8, next ? Link(next) : 0);
    Put32(h + 12, prev ? Link(prev) : 0);
}

inline uintptr_t Head(MEMPOOL* pool) { return reinterpret_cast<uintptr_t>(&pool->freehead); }
inline MEMPOOL* PoolAt(int index) { return gPools[static_cast<unsigned>(index) & MEMF_POOLMASK]; }
inline uintptr_t RoundUpPow2(uint64_t v) {
    if (v <= 1) return 1;
    return uintptr_t(1) << (64 - __builtin_clzll(v - 1));
}

class PoolLock {
public:
    explicit PoolLock(MEMPOOL* pool) : mPool(pool && pool->locked ? pool : nullptr) {
        if (mPool) MUTEX_lock(&mPool->mutex);
    }
    ~PoolLock() {
        if (mPool) MUTEX_unlock(&mPool->mutex);
    }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    MEMPOOL* mPool;
};

// ---- the free-block index ----
//
// First fit by address over a long free list costs a walk past every block
// too small. The index finds the same block directly: the pool's range is cut
// into chunks of 2^shift bytes; each chunk keeps its lowest free block, and a
// 16-way max tree over the chunks holds the largest span under each node. The
// lowest (or highest) chunk whose largest span fits is found down the tree,
// then the block inside it on the free list. Free blocks lie at least 24
// bytes apart and never side by side, so a chunk holds only a few of them.
// The list itself stays as it always was: the index only says where to look.

}  // namespace

struct MEMINDEX {
    MEMINDEX* orphans;  // the chain of indexes set aside (below)
    uintptr_t base;     // the low sentinel's header
    uint32_t shift;     // chunk size 2^shift
    uint32_t levels;    // tree levels below the root
    uint32_t* first;    // per chunk: its lowest free block's header, 0 none
    // level[0][c]: the largest span in chunk c; level[k + 1][i]: the largest
    // of level[k][16i..16i+15]; level[levels][0]: the largest of all.
    uint32_t* level[7];
    // The chunks that hold a free block: a bit per chunk, a bit per non-zero
    // word of those, and a bit per non-zero word of the second.
    uint64_t* held;
    uint64_t* heldWords;
    uint64_t heldTop;
    uint32_t count;     // blocks on the free list
    bool active;        // filled and searched; a short list is walked instead
};

namespace {

// A short free list is quicker walked than indexed: the index is filled when
// the list grows to kIndexOn blocks and emptied when it falls below kIndexOff.
constexpr uint32_t kIndexOn = 32;
constexpr uint32_t kIndexOff = 8;
constexpr uint32_t kMaxChunks = 1u << 16;
constexpr uint32_t kMinChunkShift = 8;
constexpr uint32_t kFan = 16;

// The index owners by table slot: a pool removed or replaced takes its index
// with it. A replaced pool that another slot still holds may still use its
// index: that one is set aside until the table is cleared.
MEMINDEX* gOwnedIndex[kPoolCount];
MEMINDEX* gOrphanIndexes;
bool gRefuseIndex = false;

constexpr uint32_t Groups(uint32_t n) { return (n + kFan - 1) / kFan; }
constexpr uint32_t Words(uint32_t bits) { return (bits + 63) / 64; }
static_assert(Words(Words(kMaxChunks + 1)) <= 64, "three levels of held bits cover every chunk");

MEMINDEX* NewIndex(uintptr_t base, uintptr_t high) {
    uint32_t shift = kMinChunkShift;
    while (((high - base) >> shift) >= kMaxChunks) ++shift;
    const uint32_t chunks = static_cast<uint32_t>((high - base) >> shift) + 1;
    // Every level padded to whole groups of 16, so a group is always read
    // whole; the root is a level of its own, one entry padded the same.
    uint32_t levels = 0;
    size_t words = 0;
    for (uint32_t n = chunks;; n = Groups(n), ++levels) {
        words += Groups(n) * kFan;
        if (n == 1) break;
    }
    static_assert(sizeof(MEMINDEX::level) / sizeof(uint32_t*) >= 6, "room for the deepest tree and its root");
    const size_t heldWords = Words(chunks) + Words(Words(chunks));
    const size_t bytes = sizeof(MEMINDEX) + sizeof(uint64_t) * heldWords + sizeof(uint32_t) * (size_t(chunks) + words);
    static_assert(sizeof(MEMINDEX) % alignof(uint64_t) == 0, "the held bits follow the record");
    void* block = gRefuseIndex ? nullptr : calloc(1, bytes);
    if (!block) return nullptr;
    MEMINDEX* x = static_cast<MEMINDEX*>(block);
    x->base = base;
    x->shift = shift;
    x->levels = levels;
    x->held = reinterpret_cast<uint64_t*>(x + 1);
    x->heldWords = x->held + Words(chunks);
    x->first = reinterpret_cast<uint32_t*>(x->heldWords + Words(Words(chunks)));
    uint32_t* at = x->first + chunks;
    uint32_t n = chunks;
    for (uint32_t k = 0; k <= levels; ++k) {
        x->level[k] = at;
        at += Groups(n) * kFan;
        n = Groups(n);
    }
    return x;
}

void ReleaseIndex(int slot) {
    free(gOwnedIndex[slot]);
    gOwnedIndex[slot] = nullptr;
}

void ReleaseReplacedIndex(int slot) {
    MEMINDEX* x = gOwnedIndex[slot];
    bool shared = false;
    for (int i = 0; i < kPoolCount && x && gPools[slot]; ++i)
        shared = shared || (i != slot && gPools[i] == gPools[slot]);
    if (!shared) return ReleaseIndex(slot);
    x->orphans = gOrphanIndexes;
    gOrphanIndexes = x;
    gOwnedIndex[slot] = nullptr;
}

inline uint32_t ChunkOf(const MEMINDEX* x, uintptr_t h) { return static_cast<uint32_t>((h - x->base) >> x->shift); }
inline uint32_t Span(uintptr_t h) { return static_cast<uint32_t>(Size(h)); }
inline uint32_t Root(const MEMINDEX* x) { return x->level[x->levels][0]; }

// A chunk took its first free block, or gave up its last.
inline void SetHeld(MEMINDEX* x, uint32_t c) {
    uint64_t& w = x->held[c / 64];
    if (!w) {
        uint64_t& words = x->heldWords[c / 4096];
        if (!words) x->heldTop |= uint64_t(1) << (c / 4096);
        words |= uint64_t(1) << (c / 64 % 64);
    }
    w |= uint64_t(1) << (c % 64);
}
inline void ClearHeld(MEMINDEX* x, uint32_t c) {
    uint64_t& w = x->held[c / 64];
    w &= ~(uint64_t(1) << (c % 64));
    if (w) return;
    uint64_t& words = x->heldWords[c / 4096];
    words &= ~(uint64_t(1) << (c / 64 % 64));
    if (!words) x->heldTop &= ~(uint64_t(1) << (c / 4096));
}

// The bits of w above bit i.
inline uint64_t BitsAbove(uint64_t w, uint32_t i) { return w & (~uint64_t(1) << i); }
inline uint32_t Lowest(uint64_t w) { return static_cast<uint32_t>(__builtin_ctzll(w)); }

// The first chunk above c that holds a free block, ~0u when none does.
inline uint32_t NextHeld(const MEMINDEX* x, uint32_t c) {
    uint32_t w = c / 64;
    uint64_t bits = BitsAbove(x->held[w], c % 64);
    if (!bits) {
        uint32_t w2 = w / 64;
        uint64_t words = BitsAbove(x->heldWords[w2], w % 64);
        if (!words) {
            const uint64_t top = BitsAbove(x->heldTop, w2);
            if (!top) return ~0u;
            w2 = Lowest(top);
            words = x->heldWords[w2];
        }
        w = w2 * 64 + Lowest(words);
        bits = x->held[w];
    }
    return w * 64 + Lowest(bits);
}

// A chunk's largest span grew to at least `span`. Every level is visited:
// where the climb could stop depends on the data, and guessing it wrong
// costs more than the few levels.
inline void Raise(MEMINDEX* x, uint32_t c, uint32_t span) {
    uint32_t* const* level = x->level;
    const uint32_t levels = x->levels;
    for (uint32_t k = 0; k <= levels; ++k, c /= kFan) {
        uint32_t& v = level[k][c];
        v = std::max(v, span);
    }
}

// Per lane of a group, a mask that clears just that lane.
struct LaneMasks {
    alignas(16) uint32_t m[kFan][kFan];
    constexpr LaneMasks() : m() {
        for (uint32_t i = 0; i < kFan; ++i)
            for (uint32_t j = 0; j < kFan; ++j) m[i][j] = i == j ? 0u : ~0u;
    }
};
constexpr LaneMasks kAllBut{};

// The largest of a group of 16 spans (each below 2^31) but the one in `lane`.
inline uint32_t GroupMaxBut(const uint32_t* group, uint32_t lane) {
#ifdef __SSE2__
    const __m128i* g = reinterpret_cast<const __m128i*>(group);
    const __m128i* keep = reinterpret_cast<const __m128i*>(kAllBut.m[lane]);
    auto at = [&](int i) { return _mm_and_si128(_mm_loadu_si128(g + i), _mm_load_si128(keep + i)); };
    auto wider = [](__m128i a, __m128i b) {
        const __m128i gt = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
    };
    __m128i m = wider(wider(at(0), at(1)), wider(at(2), at(3)));
    m = wider(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = wider(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(m));
#else
    uint32_t m = 0;
    for (uint32_t i = 0; i < kFan; ++i) m = i != lane && group[i] > m ? group[i] : m;
    return m;
#endif
}

// Bit i set where group[i] >= span (span 1 to 2^31 - 1).
inline uint32_t AtLeast(const uint32_t* group, uint32_t span) {
#ifdef __SSE2__
    const __m128i below = _mm_set1_epi32(static_cast<int32_t>(span - 1));
    const __m128i* g = reinterpret_cast<const __m128i*>(group);
    // Four compares narrowed to one byte per entry, in order.
    const __m128i lo = _mm_packs_epi32(_mm_cmpgt_epi32(_mm_loadu_si128(g), below),
                                       _mm_cmpgt_epi32(_mm_loadu_si128(g + 1), below));
    const __m128i hi = _mm_packs_epi32(_mm_cmpgt_epi32(_mm_loadu_si128(g + 2), below),
                                       _mm_cmpgt_epi32(_mm_loadu_si128(g + 3), below));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
#else
    uint32_t mask = 0;
    for (uint32_t i = 0; i < kFan; ++i) mask |= uint32_t(group[i] >= span) << i;
    return mask;
#endif
}

// A chunk's largest span is now `span`, no larger than before. The nodes
// above it that held the old value as their largest are found first, from
// the tree as it stands; each is then recomputed from the group below it,
// every group read before anything in it is written (a read of a group just
// written would wait for the write to land). Stopping early where a node
// comes out unchanged would wait on each computation instead.
void Lower(MEMINDEX* x, uint32_t c, uint32_t span) {
    uint32_t* const* level = x->level;
    const uint32_t old = level[0][c];
    if (old == span) return;
    const uint32_t levels = x->levels;
    uint32_t top = 1;
    while (top <= levels && level[top][c >> (4 * top)] == old) ++top;
    uint32_t value = span;
    for (uint32_t k = 1; k < top; ++k, c /= kFan) {
        const uint32_t above = std::max(GroupMaxBut(level[k - 1] + (c & ~(kFan - 1)), c % kFan), value);
        level[k - 1][c] = value;
        value = above;
    }
    level[top - 1][c] = value;
}

// The chunk's free blocks in address order: calls f(block) until it returns
// true. The head lies below every block (it is in the pool record), so one
// comparison ends the walk at the chunk's end, the list's end or an empty chunk.
template <class F>
inline uintptr_t WalkChunk(const MEMINDEX* x, uintptr_t head, uint32_t c, F f) {
    const uintptr_t end = x->base + (uintptr_t(c + 1) << x->shift);
    for (uintptr_t b = x->first[c]; b - head - 1 < end - head - 1; b = NextFree(b))
        if (f(b)) return b;
    return 0;
}

uint32_t ChunkLargest(const MEMINDEX* x, uintptr_t head, uint32_t c) {
    uint32_t largest = 0;
    WalkChunk(x, head, c, [&](uintptr_t o) {
        largest = std::max(largest, Span(o));
        return false;
    });
    return largest;
}

// After b joined the free list.
inline void IndexInsert(MEMINDEX* x, uintptr_t b) {
    const uint32_t c = ChunkOf(x, b);
    const uint32_t f = x->first[c];
    if (!f) SetHeld(x, c);
    if (!f || b < f) x->first[c] = Link(b);
    Raise(x, c, Span(b));
}

// After b left the free list; it spanned `span`, n followed it.
inline void IndexErase(MEMINDEX* x, uintptr_t head, uintptr_t b, uint32_t span, uintptr_t n) {
    const uint32_t c = ChunkOf(x, b);
    if (x->first[c] == b) {
        if (n == head || ChunkOf(x, n) != c) {
            x->first[c] = 0;
            ClearHeld(x, c);
            return Lower(x, c, 0);
        }
        x->first[c] = Link(n);
    }
    if (span >= x->level[0][c]) Lower(x, c, ChunkLargest(x, head, c));
}

// After nu took old's place in the list (no free block lies between them);
// old spanned oldSpan, n followed it.
void IndexReplace(MEMINDEX* x, uintptr_t head, uintptr_t old, uint32_t oldSpan, uintptr_t nu, uintptr_t n) {
    const uint32_t co = ChunkOf(x, old), cn = ChunkOf(x, nu);
    const uint32_t span = Span(nu);
    if (co == cn) {
        if (x->first[co] == old) x->first[co] = Link(nu);
        if (span >= x->level[0][co]) Raise(x, co, span);
        else if (oldSpan >= x->level[0][co]) Lower(x, co, ChunkLargest(x, head, co));
        return;
    }
    if (x->first[co] == old) {
        if (nu < old && n != head && ChunkOf(x, n) == co) {
            x->first[co] = Link(n);
        } else {
            x->first[co] = 0;
            ClearHeld(x, co);
        }
    }
    if (oldSpan >= x->level[0][co]) Lower(x, co, ChunkLargest(x, head, co));
    const uint32_t f = x->first[cn];
    if (!f) SetHeld(x, cn);
    if (!f || nu < f) x->first[cn] = Link(nu);
    Raise(x, cn, span);
}

// In a group of 16, the first (or last) entry of at least span; the caller
// knows there is one.
inline uint32_t PickInGroup(const uint32_t* group, uint32_t span, bool top) {
    const uint32_t mask = AtLeast(group, span);
    return top ? 31u - static_cast<uint32_t>(__builtin_clz(mask)) : static_cast<uint32_t>(__builtin_ctz(mask));
}

// The lowest (or, from the top, the highest) chunk whose largest span is at
// least `span`; its free blocks hold the answer. The root must hold it.
inline uint32_t FindChunk(const MEMINDEX* x, uint32_t span, bool top) {
    uint32_t* const* level = x->level;
    uint32_t i = 0;
    for (uint32_t k = x->levels; k-- > 0;) i = i * kFan + PickInGroup(level[k] + i * kFan, span, top);
    return i;
}

// First fit in walking order (bottom-up, or from the top).
inline uintptr_t IndexFirstFit(const MEMINDEX* x, uintptr_t head, uint64_t want, bool top) {
    if (Root(x) < want) return 0;
    const uint32_t c = FindChunk(x, static_cast<uint32_t>(want), top);
    uintptr_t found = 0;
    WalkChunk(x, head, c, [&](uintptr_t b) {
        if (Span(b) < want) return false;
        found = b;
        return !top;  // from the top the last that fits is the one met first
    });
    return found;
}

// The largest block with room (span - 16) for want, the first met on equal spans.
uintptr_t IndexLargest(const MEMINDEX* x, uintptr_t head, uint64_t want, bool top) {
    const uint32_t largest = Root(x);
    if (largest < kHeader || largest - kHeader < want) return 0;
    const uint32_t c = FindChunk(x, largest, top);
    uintptr_t found = 0;
    WalkChunk(x, head, c, [&](uintptr_t b) {
        if (Span(b) != largest) return false;
        found = b;
        return !top;
    });
    return found;
}

// The free block just above b in address order, or the head when none is.
inline uintptr_t IndexAfter(const MEMINDEX* x, uintptr_t head, uintptr_t b) {
    const uint32_t c = ChunkOf(x, b);
    if (const uintptr_t above = WalkChunk(x, head, c, [&](uintptr_t o) { return o > b; })) return above;
    const uint32_t next = NextHeld(x, c);
    return next == ~0u ? head : x->first[next];
}

// Fills the index from the free list, or empties it (every entry it holds
// lies on the path of a listed block's chunk).
void Activate(MEMINDEX* x, uintptr_t head) {
    for (uintptr_t b = NextFree(head); b != head; b = NextFree(b)) IndexInsert(x, b);
    x->active = true;
}
void Deactivate(MEMINDEX* x, uintptr_t head) {
    for (uintptr_t b = NextFree(head); b != head; b = NextFree(b)) {
        uint32_t c = ChunkOf(x, b);
        x->first[c] = 0;
        x->held[c / 64] = 0;
        x->heldWords[c / 4096] = 0;
        for (uint32_t k = 0; k <= x->levels; ++k, c /= kFan) x->level[k][c] = 0;
    }
    x->heldTop = 0;
    x->active = false;
}

inline MEMINDEX* ActiveIndex(const MEMPOOL* pool) { return pool->index && pool->index->active ? pool->index : nullptr; }

// ---- free list ----

// A free block's header: its span in the size field, the free bit set. The
// list links are written where the block joins the list.
inline void WriteFreeHeader(uintptr_t b, uint16_t flags, uintptr_t prev, uintptr_t next) {
    WriteHeader(b, kFB, flags | MEMF_FREE, static_cast<int64_t>(next - b), prev, next);
}

// Takes the free block b off the list; p and n are its list neighbours.
[[gnu::always_inline]] inline void UnlinkFree(MEMPOOL* pool, uintptr_t b, uintptr_t p, uintptr_t n, uint32_t span) {
    SetNextFree(p, n);
    SetPrevFree(n, p);
    MEMINDEX* x = pool->index;
    if (!x) return;
    --x->count;
    if (!x->active) return;
    const uintptr_t head = Head(pool);
    IndexErase(x, head, b, span, n);
    if (x->count < kIndexOff) Deactivate(x, head);
}
inline void Unlink(MEMPOOL* pool, uintptr_t b) { UnlinkFree(pool, b, PrevFree(b), NextFree(b), Span(b)); }

// Puts the free block b (its header written) on the address-ordered list:
// its place found through the index, or walked to from the nearer end of the
// list when there is none.
[[gnu::always_inline]] inline void InsertFree(MEMPOOL* pool, uintptr_t b) {
    const uintptr_t head = Head(pool);
    MEMINDEX* const x = pool->index;
    uintptr_t after = head, before;
    if (x && x->active) {
        before = IndexAfter(x, head, b);
        after = PrevFree(before);
        SetNextFree(b, before);
        SetPrevFree(b, after);
        SetNextFree(after, b);
        SetPrevFree(before, b);
        IndexInsert(x, b);
        ++x->count;
        return;
    }
    const uintptr_t first = NextFree(head), last = PrevFree(head);
    if (first != head) {
        if (b < first + (last - first) / 2) {
            uintptr_t n = first;
            while (n != head && n < b) n = NextFree(n);
            after = PrevFree(n);
        } else {
            uintptr_t n = last;
            while (n != head && n > b) n = PrevFree(n);
            after = n;
        }
    }
    before = NextFree(after);
    SetNextFree(b, before);
    SetPrevFree(b, after);
    SetNextFree(after, b);
    SetPrevFree(before, b);
    if (x && ++x->count >= kIndexOn) Activate(x, head);
}

// A free block's place on the list, read before its header may be overwritten.
struct FreeSlot {
    uintptr_t block, prev, next;
    uint32_t span;
};
inline FreeSlot SlotOf(uintptr_t b) { return {b, PrevFree(b), NextFree(b), Span(b)}; }

// Puts the free block b (its header written) on the list where the free
// block `old` was: b lies between old's list neighbours (old itself, grown,
// shrunk or moved to a new header). The same list as taking old off and
// putting b on, without the search.
[[gnu::always_inline]] inline void ReplaceFree(MEMPOOL* pool, const FreeSlot& old, uintptr_t b) {
    SetNextFree(b, old.next);
    SetPrevFree(b, old.prev);
    SetNextFree(old.prev, b);
    SetPrevFree(old.next, b);
    if (MEMINDEX* x = ActiveIndex(pool)) IndexReplace(x, Head(pool), old.block, old.span, b, old.next);
}

// ---- the safe probe: memory known to belong to a registered pool ----

bool Readable(uintptr_t a, uintptr_t len) {
    for (MEMPOOL* pool : gPools) {
        if (!pool) continue;
        uintptr_t lo = pool->first, hi = uintptr_t(pool->last) + kHighSentinelRoom;
        if (a >= lo && hi >= len && a <= hi - len) return true;
    }
    return false;
}

// ---- allocation, free, resize under the pool's lock ----

uintptr_t AllocLocked(MEMPOOL* pool, int32_t size, uint32_t align, uint32_t offset, uint32_t flags) {
    uintptr_t mask;
    if (align) mask = RoundUpPow2(align) - 1;
    else if (flags & MEMF_LARGEALIGN) mask = pool->largealign - 1;
    else mask = pool->align - 1;
    uint64_t need = static_cast<uint64_t>(size) + pool->extra;
    if (need < kMinNeed) need = kMinNeed;
    const uint64_t want = need + mask + kHeader;
    const bool top = (flags & MEMF_HIGHEND) != 0;

    uintptr_t head = Head(pool);
    uintptr_t f = 0;
    if (MEMINDEX* x = ActiveIndex(pool)) {
        f = flags & MEMF_LARGEST ? IndexLargest(x, head, want, top) : IndexFirstFit(x, head, want, top);
    } else if (flags & MEMF_LARGEST) {
        uint64_t best = 0;
        for (uintptr_t b = top ? PrevFree(head) : NextFree(head); b != head; b = top ? PrevFree(b) : NextFree(b)) {
            uint64_t room = static_cast<uint32_t>(Size(b)) - kHeader;
            if (room >= want && (!f || room > best)) {
                f = b;
                best = room;
            }
        }
    } else {
        for (uintptr_t b = top ? PrevFree(head) : NextFree(head); b != head; b = top ? PrevFree(b) : NextFree(b)) {
            if (static_cast<uint32_t>(Size(b)) >= want) {
                f = b;
                break;
            }
        }
    }
    if (!f) return 0;

    const uintptr_t oldNext = Next(f), oldPrev = Prev(f);
    const uintptr_t span = oldNext - f;
    const uintptr_t palign = pool->align;
    const bool whole = span - want <= palign + kSplitSlack;
    // What is left of f takes its place on the list; a block taken whole leaves it.
    const FreeSlot slot = SlotOf(f);
    const uintptr_t data = top ? ((f + span - need + offset) & ~mask) - offset : ((f + kHeader + offset + mask) & ~mask) - offset;
    const uintptr_t h = data - kHeader;
    // The free and sentinel bits would make a live block look like something else.
    const uint16_t used = static_cast<uint16_t>(flags & 0xFFFF & ~(MEMF_FREE | MEMF_SENTINEL));
    if (whole || !top) {
        if (h != f) {
            // f's header is left behind in the slack before h.
            SetFlags(f, Flags(f) & ~MEMF_FREE);
            SetMagic(f, kOB);
            SetNext(oldPrev, h);
        }
        if (whole) {
            // Too little left over to be worth a block: h takes f's place whole.
            UnlinkFree(pool, f, slot.prev, slot.next, slot.span);
            if (h != f) SetPrev(oldNext, h);
            WriteHeader(h, kMB, used, size, oldPrev, oldNext);
        } else {
            const uintptr_t rest = (data + need + palign - 1) & ~(palign - 1);
            WriteHeader(h, kMB, used, size, oldPrev, rest);
            WriteFreeHeader(rest, 0, h, oldNext);
            SetPrev(oldNext, rest);
            ReplaceFree(pool, slot, rest);
        }
    } else {
        // f stays free below h.
        WriteFreeHeader(f, 0, oldPrev, h);
        WriteHeader(h, kMB, used, size, f, oldNext);
        SetPrev(oldNext, h);
        ReplaceFree(pool, slot, f);
    }
    return data;
}

[[gnu::always_inline]] inline void FreeLocked(MEMPOOL* pool, uintptr_t h) {
    uintptr_t start = h, end = Next(h);
    const uintptr_t prev = Prev(h);
    // The merged region takes the place on the free list of a free neighbour
    // it swallows (the lower one when both are: the upper one leaves the list).
    const bool prevFree = IsFree(prev), nextFree = IsFree(end);
    if (prevFree && nextFree) Unlink(pool, end);
    const FreeSlot slot = prevFree ? SlotOf(prev) : nextFree ? SlotOf(end) : FreeSlot{};
    if (prevFree) {
        SetMagic(h, kOB);
        start = prev;
    }
    if (nextFree) {
        SetMagic(end, kOB);
        end = Next(end);
    }
    const uint16_t flags = Flags(start);
    const uintptr_t before = Prev(start);
    if (IsUsed(before)) {
        // Give back the alignment slack behind the previous block.
        const uintptr_t palign = pool->align;
        int64_t need = static_cast<int64_t>(Size(before)) + pool->extra;
        if (need < kMinNeed) need = kMinNeed;
        const uintptr_t lowest = before + ((static_cast<uintptr_t>(need) + palign + kHeader - 1) & ~(palign - 1));
        // Written whether or not the region moves (a header that stays is
        // rewritten below): whether it does depends on the sizes.
        SetMagic(start, kOB);
        start = std::min(start, lowest);
        SetNext(before, start);
    }
    WriteFreeHeader(start, flags, before, end);
    SetPrev(end, start);
    if (slot.block)
        ReplaceFree(pool, slot, start);
    else
        InsertFree(pool, start);
}

}  // namespace

// ---- pools ----

int32_t MEM_init(int32_t arenaSize) {
    SYS_atexit(MEM_shutdown);
    if (arenaSize <= 0) return 0;
    void* arena = LOWMEM_alloc(static_cast<size_t>(arenaSize));
    if (!arena) return 0;
    int32_t free = MEM_addmainpool(arena, arenaSize);
    if (!free) {
        LOWMEM_free(arena);
        return 0;
    }
    gPools[0]->arena = arena;
    return free;
}

int32_t MEM_initdefault() { return MEM_init(0x4000000); }

void MEM_shutdown() {
    for (int i = 1; i < kPoolCount; ++i)
        for (int j = 0; j < i && gPools[i]; ++j)
            if (gPools[j] == gPools[i]) gPools[i] = nullptr;
    for (int i = kPoolCount - 1; i >= 0; --i) {
        MEMPOOL* pool = gPools[i];
        if (!pool) continue;
        void* arena = pool->arena;
        MEM_removepool(i);
        LOWMEM_free(arena);
    }
    MEM_clearpools();
}

int32_t MEM_addmainpool(void* mem, int32_t size) {
    return MEM_addpool(0, "RAM", mem, size, 16, 128, 0, false, false, true);
}

int32_t MEM_addpool(int index, const char* name, void* mem, int32_t size, uint32_t align, uint32_t largeAlign,
                    uint32_t extra, bool endMarks, bool checksums, bool locked) {
    if (!mem || size <= 0) return 0;
    index = static_cast<int>(static_cast<unsigned>(index) & MEMF_POOLMASK);
    // The record in the low sentinel holds native pointers: start 16-aligned.
    uintptr_t raw = reinterpret_cast<uintptr_t>(mem);
    uintptr_t base = (raw + kHeader - 1) & ~(kHeader - 1);
    int64_t length = static_cast<int64_t>(size) - static_cast<int64_t>(base - raw);
    const uintptr_t palign = RoundUpPow2(align);
    const uintptr_t lalign = RoundUpPow2(largeAlign);
    if (palign > 0x80000000u || lalign > 0x80000000u) return 0;

    const uint16_t poolFlags = static_cast<uint16_t>(index | (endMarks ? uint32_t(MEMF_ENDMARK) : 0u) | (checksums ? uint32_t(MEMF_CHECKSUM) : 0u));
    const uintptr_t first = ((base + lalign + extra + kFirstFreeBias) & ~(lalign - 1)) - kHeader;
    const int64_t highPos = length - static_cast<int64_t>(extra) - static_cast<int64_t>(kHighSentinelRoom);
    if (highPos < 0) return 0;
    const uintptr_t high = base + static_cast<uintptr_t>(highPos);
    if (high < first + kFreeLinks) return 0;
    ToAddr32(Ptr(high + kHighSentinelRoom - 1));  // the whole pool must lie below 4 GiB

    WriteHeader(base, kSB, poolFlags | MEMF_SENTINEL, kRecordSize, 0, first);
    WriteFreeHeader(first, poolFlags, base, high);
    WriteHeader(high, kSB, poolFlags | MEMF_SENTINEL | MEMF_HIGHEND, 0, first, 0);

    // The slot's old pool, if any, is replaced: its index goes with it.
    ReleaseReplacedIndex(index);
    MEMPOOL* pool = new (Ptr(base + kHeader)) MEMPOOL();
    gPools[index] = pool;
    // Without room for the index the free list is walked, as it always could be.
    pool->index = gOwnedIndex[index] = NewIndex(base, high);
    if (name) strncpy(pool->name, name, sizeof(pool->name) - 1);
    pool->first = Link(base);
    pool->last = Link(high);
    uintptr_t head = Head(pool);
    WriteHeader(head, kSB, 0, kHeadSize, 0, 0);
    SetNextFree(head, head);
    SetPrevFree(head, head);
    pool->align = static_cast<uint32_t>(palign);
    pool->largealign = static_cast<uint32_t>(lalign);
    pool->extra = extra;
    pool->flags = poolFlags;
    pool->locked = 0;

    InsertFree(pool, first);
    if (locked) {
        MUTEX_init(&pool->mutex);
        pool->locked = 1;
    }
    return static_cast<int32_t>(high - first);
}

bool MEM_removepool(int index) {
    index = static_cast<int>(static_cast<unsigned>(index) & MEMF_POOLMASK);
    MEMPOOL* pool = gPools[index];
    if (!pool) return false;
    // Unlock the record first: deleting the mutex may free memory through this
    // very pool (the game's operator delete ends in MEM_free).
    MUTEX mutex = pool->mutex;
    const bool wasLocked = pool->locked != 0;
    pool->locked = 0;
    if (wasLocked) MUTEX_delete(&mutex);
    memset(static_cast<void*>(pool), 0, sizeof(MEMPOOL));
    gPools[index] = nullptr;
    ReleaseIndex(index);
    return true;
}

int MEM_findfreepool() {
    for (int i = 2; i < kPoolCount; ++i)
        if (!gPools[i]) return i;
    return kPoolCount;
}

void MEM_clearpools() {
    for (int i = 0; i < kPoolCount; ++i) {
        gPools[i] = nullptr;
        ReleaseIndex(i);
    }
    while (MEMINDEX* x = gOrphanIndexes) {
        gOrphanIndexes = x->orphans;
        free(x);
    }
}

bool MEM_freeall(int index) {
    MEMPOOL* pool = PoolAt(index);
    if (!pool) return false;
    PoolLock lock(pool);
    const uintptr_t last = pool->last;
    uintptr_t h = Next(pool->first);
    while (h && h != last) {
        if (!IsLiveBlock(h)) {
            h = Next(h);
            continue;
        }
        // Freeing h only merges its free neighbours; the next live block stays put.
        uintptr_t following = Next(h);
        while (following != last && IsFree(following)) following = Next(following);
        FreeLocked(pool, h);
        h = following;
    }
    return true;
}

MEMPOOL* MEM_getpool(int index) { return PoolAt(index); }

// ---- blocks ----

void* MEM_allocblock(const char* /*tag*/, int32_t size, uint32_t align, uint32_t offset, uint32_t flags) {
    if (size < 0) return nullptr;
    if (flags == 0) flags = MEM_defaultpool;
    for (;;) {
        MEMPOOL* pool = gPools[flags & MEMF_POOLMASK];
        if (!pool) return nullptr;
        uintptr_t data;
        {
            PoolLock lock(pool);
            data = AllocLocked(pool, size, align, offset, flags);
        }
        if (data) return Ptr(data);
        if (!MEM_outofmemoryhook || MEM_outofmemoryhook(0, size, flags) != 1) return nullptr;
    }
}

void* MEM_allocaligned(const char* tag, int32_t size, uint32_t align, uint32_t offset, uint32_t flags) {
    return MEM_allocblock(tag, size, align, offset, flags);
}
void* MEM_alloc(const char* tag, int32_t size, uint32_t flags) { return MEM_allocblock(tag, size, 0, 0, flags); }
void* MEM_allocalt(const char* tag, int32_t size, uint32_t flags) { return MEM_allocblock(tag, size, 0, 0, flags); }
void* MEM_allocsimple(int32_t size) { return MEM_allocblock(nullptr, size, 0, 0, 0); }
void* MEM_allocsimplealt(int32_t size) { return MEM_allocblock(nullptr, size, 0, 0, 0); }

int MEM_free(void* p) {
    if (!p) return 1;
    uintptr_t h = reinterpret_cast<uintptr_t>(p) - kHeader;
    MEMPOOL* pool = gPools[Flags(h) & MEMF_POOLMASK];
    if (!pool) return 1;
    PoolLock lock(pool);
    // A second free of the same block would chain it into the free list twice.
    if (IsLiveBlock(h)) FreeLocked(pool, h);
    return 1;
}

void* MEM_resize(void* p, int32_t newSize) {
    if (!p) return nullptr;
    uintptr_t data = reinterpret_cast<uintptr_t>(p);
    uintptr_t h = data - kHeader;
    MEMPOOL* pool = gPools[Flags(h) & MEMF_POOLMASK];
    if (!pool || newSize < -1) return p;
    PoolLock lock(pool);
    if (!IsLiveBlock(h)) return p;

    uintptr_t next = Next(h);
    if (IsFree(next)) {
        Unlink(pool, next);
        SetMagic(next, kOB);
        uintptr_t after = Next(next);
        SetNext(h, after);
        SetPrev(after, h);
        next = after;
    }
    const int64_t extra = pool->extra;
    const int64_t room = static_cast<int64_t>(next - data);
    int64_t wanted = newSize == -1 ? 0x40000000 : newSize;
    int64_t recorded = wanted;
    if (wanted < kMinNeed) wanted = kMinNeed;
    if (wanted + extra > room) {
        wanted = room - extra;
        if (recorded > wanted) recorded = wanted;
    }
    const int32_t oldSize = Size(h);
    if (extra && oldSize != recorded) MEM_move(Ptr(data + recorded), Ptr(data + oldSize), static_cast<size_t>(extra));
    SetSize(h, recorded);

    const uintptr_t palign = pool->align;
    uintptr_t tail = (data + static_cast<uintptr_t>(wanted + extra) + palign - 1) & ~(palign - 1);
    if (tail < next && ((next - tail) & ~uintptr_t(15)) > kTailGiveBack) {
        WriteFreeHeader(tail, 0, h, next);
        SetNext(h, tail);
        SetPrev(next, tail);
        InsertFree(pool, tail);
    }
    return p;
}

int32_t MEM_size(const void* p) {
    return p ? Size(reinterpret_cast<uintptr_t>(p) - kHeader) : 0;
}

uint16_t MEM_flags(const void* p) {
    return p ? Flags(reinterpret_cast<uintptr_t>(p) - kHeader) : 0;
}

const char* MEM_name(const void* /*p*/) { return nullptr; }

uint32_t MEM_getowner(const void* p) {
    if (!p) return 0;
    uintptr_t data = reinterpret_cast<uintptr_t>(p);
    uintptr_t h = data - kHeader;
    if (!(Flags(h) & MEMF_OWNER)) return 0;
    return Get32(data + static_cast<uint32_t>(Size(h)) + 4);
}

bool MEM_setowner(void* p, uint32_t value) {
    if (!p) return false;
    uintptr_t data = reinterpret_cast<uintptr_t>(p);
    uintptr_t h = data - kHeader;
    if (!(Flags(h) & MEMF_OWNER)) return false;
    Put32(data + static_cast<uint32_t>(Size(h)) + 4, value);
    return true;
}

uint32_t MEM_extrabytes(uint32_t flags) {
    MEMPOOL* pool = gPools[flags & MEMF_POOLMASK];
    return pool ? pool->extra : 0;
}

namespace {
MEMPOOL* StatsPool(int index) {
    unsigned i = static_cast<unsigned>(index) & MEMF_POOLMASK;
    if (i == 0) i = MEM_defaultpool & MEMF_POOLMASK;
    return gPools[i];
}
}  // namespace

// Both walk the free list under the pool's lock: another thread may be
// allocating from it.
int32_t MEM_largestfree(int index) {
    MEMPOOL* pool = StatsPool(index);
    if (!pool) return 0;
    PoolLock lock(pool);
    uintptr_t head = Head(pool);
    int32_t best = 0;
    for (uintptr_t b = NextFree(head); b != head; b = NextFree(b))
        if (Size(b) > best) best = Size(b);
    return best;
}

int32_t MEM_totalfree(int index) {
    MEMPOOL* pool = StatsPool(index);
    if (!pool) return 0;
    PoolLock lock(pool);
    uintptr_t head = Head(pool);
    int64_t total = 0;
    for (uintptr_t b = NextFree(head); b != head; b = NextFree(b)) total += Size(b) - static_cast<int64_t>(kHeader);
    return static_cast<int32_t>(total);
}

// ---- checks ----

namespace {

bool CheckPointer(uintptr_t h) {
    if (!Readable(h, kFreeLinks)) return false;
    uint16_t m = Magic(h);
    return m == kFB || m == kSB;
}

bool CheckBlock(uintptr_t h) {
    if (!Readable(h, kFreeLinks)) return false;
    uint16_t m = Magic(h), flags = Flags(h);
    if (m == kSB) return (flags & MEMF_SENTINEL) != 0;
    if (m == kFB) return (flags & MEMF_FREE) && CheckPointer(NextFree(h)) && CheckPointer(PrevFree(h));
    if (m == kMB) {
        if (!(flags & MEMF_ENDMARK)) return true;
        uintptr_t end = h + kHeader + static_cast<uint32_t>(Size(h));
        return Readable(end, 4) && memcmp(Ptr(end), "BEND", 4) == 0;
    }
    return false;
}

bool CheckLinks(uintptr_t h) {
    if (!Readable(h, kFreeLinks)) return false;
    uint16_t flags = Flags(h);
    if (flags & MEMF_SENTINEL) return true;
    if (flags & MEMF_FREE) {
        uintptr_t n = NextFree(h), p = PrevFree(h);
        return Readable(n, kFreeLinks) && Readable(p, kFreeLinks) && PrevFree(n) == h && NextFree(p) == h;
    }
    uintptr_t n = Next(h), p = Prev(h);
    return Readable(n, kHeader) && Readable(p, kHeader) && Prev(n) == h && Next(p) == h;
}

inline uintptr_t Addr(const MEMBLOCK* h) { return reinterpret_cast<uintptr_t>(h); }

}  // namespace

bool MEM_checkpointer(const MEMBLOCK* h) { return CheckPointer(Addr(h)); }
bool MEM_checkblock(const MEMBLOCK* h) { return CheckBlock(Addr(h)); }
bool MEM_checklinks(const MEMBLOCK* h) { return CheckLinks(Addr(h)); }

bool MEM_checkfreelist(int index) {
    MEMPOOL* pool = PoolAt(index);
    if (!pool) return false;
    const uintptr_t head = Head(pool);
    // A damaged list may loop among free blocks: no walk can be longer than this.
    const uintptr_t limit = (uintptr_t(pool->last) - pool->first) / kFreeLinks + 2;
    for (int backwards = 0; backwards < 2; ++backwards) {
        uintptr_t b = backwards ? PrevFree(head) : NextFree(head);
        for (uintptr_t steps = 0;; ++steps) {
            if (steps > limit || !CheckPointer(b)) return false;
            if (Magic(b) == kSB) break;
            b = backwards ? PrevFree(b) : NextFree(b);
        }
        if (b != head) return false;
    }
    return true;
}

bool MEM_checkpool(int index) {
    MEMPOOL* pool = PoolAt(index);
    if (!pool) return false;
    PoolLock lock(pool);
    const uintptr_t last = pool->last;
    uintptr_t h = pool->first;
    for (;;) {
        if (!CheckBlock(h) || !CheckLinks(h)) return false;
        if (h == last) break;
        uintptr_t n = Next(h);
        // The chain must climb through the pool and link back.
        if (n <= h || n > last || Prev(n) != h) return false;
        h = n;
    }
    return MEM_checkfreelist(index);
}

bool MEM_checkall() {
    for (int i = 0; i < kPoolCount; ++i)
        if (gPools[i] && !MEM_checkpool(i)) return false;
    return true;
}

// ---- dump ----

namespace {

// One row of the dump as read from the pool; the checksum is taken apart.
struct DumpRow {
    uintptr_t h, span;
    const uint8_t* sumAt;  // the bytes the checksum covers, when there is one
    int32_t sumLength;
    int32_t size;
    uint16_t flags;
    bool summed, free, end, ok;
    char owner[16];
};

DumpRow ReadDumpRow(uintptr_t h, uintptr_t last) {
    DumpRow r{};
    const uintptr_t n = Next(h);
    // A damaged chain ends the walk rather than leading it out of the pool.
    r.end = h == last || n <= h || n > last;
    r.h = h;
    r.span = r.end ? 0 : n - h;
    r.flags = Flags(h);
    r.ok = CheckBlock(h);
    r.free = (r.flags & MEMF_FREE) && !(r.flags & MEMF_SENTINEL);
    if (r.free) {
        r.summed = r.span > kHeader;
        r.sumAt = Ptr(h + kFreeLinks);
        r.sumLength = r.span > kFreeLinks ? static_cast<int32_t>(r.span - kFreeLinks) : 0;
        return r;
    }
    r.size = Size(h);
    const int64_t room = r.span > kHeader ? static_cast<int64_t>(r.span - kHeader) : 0;
    r.summed = !(r.flags & MEMF_SENTINEL) && r.size != 0;
    r.sumAt = Ptr(h + kHeader);
    r.sumLength = static_cast<int32_t>(r.size < 0 ? 0 : (r.size > room ? room : r.size));
    if ((r.flags & MEMF_OWNER) && r.size >= 0 && static_cast<int64_t>(r.size) + 8 <= room)
        snprintf(r.owner, sizeof(r.owner), "%08x", static_cast<unsigned>(Get32(h + kHeader + r.size + 4)));
    return r;
}

// The row format is the caller's: the fields go to it in the order and types
// memory.h gives for it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void PrintDumpRow(const DumpRow& r, uint16_t crc, const char* rowFormat, MemPrintFn print, int64_t& totalFree) {
    const char* status = r.ok ? "ok" : "BAD";
    if (r.free) {
        print(rowFormat, "   SPACE ", static_cast<unsigned long>(r.h + kHeader), static_cast<unsigned long>(r.span),
              static_cast<unsigned long>(r.span), static_cast<unsigned>(r.flags), static_cast<unsigned>(crc), status, "");
        totalFree += static_cast<int64_t>(r.span);
    } else {
        print(rowFormat, "", static_cast<unsigned long>(r.h + kHeader), static_cast<unsigned long>(static_cast<uint32_t>(r.size)),
              static_cast<unsigned long>(r.span), static_cast<unsigned>(r.flags), static_cast<unsigned>(crc), status,
              static_cast<const char*>(r.owner));
    }
    print("\n");
}
#pragma GCC diagnostic pop

// A pool over an arena the memory manager took itself (anonymous pages) has
// pages that nothing ever wrote: they read as zeros, and reading them would
// only make the system map them in one by one. The process's page map tells
// them apart (neither present nor swapped out); their sum is the register
// run through so many zero bytes, reckoned without reading them. The sums
// stay on the caller's thread: folded, they run at memory speed, and helper
// threads saved nothing measurable on the race's heap (20 to 45 ms either
// way) while a busy machine made them cost more than they saved.
bool gDumpZeroPages = true;

struct ArenaRange {
    uintptr_t lo, hi;
};

struct PageMap {
    int fd = -1;
    uintptr_t pageSize = 4096;
    ArenaRange arenas[kPoolCount];
    int arenaCount = 0;

    PageMap() {
        if (!gDumpZeroPages) return;
        for (MEMPOOL* pool : gPools)
            if (pool && pool->arena) arenas[arenaCount++] = {pool->first, uintptr_t(pool->last) + kHighSentinelRoom};
        const long size = sysconf(_SC_PAGESIZE);
        if (arenaCount && size > 0) {
            pageSize = uintptr_t(size);
            fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        }
    }
    ~PageMap() {
        if (fd >= 0) close(fd);
    }
    PageMap(const PageMap&) = delete;
    PageMap& operator=(const PageMap&) = delete;

    bool InArena(uintptr_t a, uintptr_t end) const {
        for (int i = 0; i < arenaCount; ++i)
            if (a >= arenas[i].lo && end <= arenas[i].hi) return true;
        return false;
    }
};

// The sum of a block's bytes, its never-written pages reckoned as zeros. A
// short block is read: asking the page map would cost more.
constexpr int32_t kPageMapFrom = 64 << 10;

uint16_t SumBytes(const PageMap& map, const uint8_t* at, int32_t length, uint16_t seed) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(at), end = a + size_t(length);
    if (map.fd < 0 || length < kPageMapFrom || !map.InArena(a, end)) return CRC_crc16(at, length, seed);
    const uintptr_t page = map.pageSize;
    uint16_t crc = seed;
    uintptr_t done = a;  // summed up to here
    uint64_t entries[256];
    for (uintptr_t p = a / page; p <= (end - 1) / page;) {
        const size_t n = std::min<uintptr_t>(256, (end - 1) / page - p + 1);
        const ssize_t got = pread(map.fd, entries, n * 8, off_t(p * 8));
        if (got != ssize_t(n * 8)) break;  // the rest is read as it is
        for (size_t i = 0; i < n; ++i, ++p) {
            if (entries[i] & (uint64_t(3) << 62)) continue;  // present or swapped: read below
            const uintptr_t from = std::max(p * page, a), to = std::min((p + 1) * page, end);
            if (from > done) crc = CRC_crc16(Ptr(done), int32_t(from - done), crc);
            crc = CRC_crc16combine(crc, 0, to - from);
            done = to;
        }
    }
    if (end > done) crc = CRC_crc16(Ptr(done), int32_t(end - done), crc);
    return crc;
}

}  // namespace

void MEM_dump(int index, const char* rowFormat, MemPrintFn print QRZ_PRINTF(1, 2)) {
    static const char kDashes[] =
        "--------------------------------------------------------------------------------------\n";
    static_assert(sizeof(kDashes) == 86 + 2, "86 dashes and a newline");
    if (!print) return;
    print("Name                                Address        Size      Actual Type  CRC Sentinel\n");
    print("%s", kDashes);
    MEMPOOL* pool = PoolAt(index);
    if (!pool) {
        print("Not initialized\n");
        return;
    }
    PoolLock lock(pool);
    const uintptr_t last = pool->last;
    int64_t totalFree = 0;
    const PageMap map;
    for (uintptr_t h = pool->first;;) {
        const DumpRow r = ReadDumpRow(h, last);
        PrintDumpRow(r, r.summed ? SumBytes(map, r.sumAt, r.sumLength, kDumpSeed) : 0, rowFormat, print, totalFree);
        if (r.end) break;
        h += r.span;
    }
    print("\nTOTAL FREE MEMORY: %ld ($%08lx)\n", static_cast<long>(totalFree), static_cast<unsigned long>(totalFree));
    print("%s", kDashes);
}

void MEM_setdumpzeropagesfortest(bool zeroPages) { gDumpZeroPages = zeroPages; }

int32_t MEM_writeheader(MEMBLOCK* hp, int32_t size, uint16_t flags, MEMBLOCK* prev, MEMBLOCK* next) {
    // The caller's links, unlike a pool's own, have not been checked.
    ToAddr32(prev);
    ToAddr32(next);
    WriteHeader(reinterpret_cast<uintptr_t>(hp), kMB, flags, size, reinterpret_cast<uintptr_t>(prev),
                reinterpret_cast<uintptr_t>(next));
    return static_cast<int32_t>(static_cast<uint32_t>(size) + kHeader);
}

// ---- test seam ----

void MEM_refuseindexfortest(bool refuse) { gRefuseIndex = refuse; }

bool MEM_hasindexfortest(int index) {
    MEMPOOL* pool = PoolAt(index);
    return pool && pool->index;
}

bool MEM_indexinusefortest(int index) {
    MEMPOOL* pool = PoolAt(index);
    return pool && ActiveIndex(pool);
}
