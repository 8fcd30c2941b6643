// Symbol pool and type pools: hashing, probing, growth, removal, and the
// allocations they make through the library's hooks.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdlib>
#include <map>
#include <string>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/SymbolPool.h"

using ZOLT::SymbolPool;
using ZOLT::TypePool;

namespace {

struct BlockSymbolpool {
    size_t size;
    std::string tag;
};
std::map<void*, BlockSymbolpool> gLiveSymbolpool;
std::map<std::string, int> gAllocCount;
int gBadFreesSymbolpool = 0;
// Allocation with this tag fails once the countdown reaches 0.
std::string gFailTag;
int gFailAfter = -1;

void* TrackAllocSymbolpool(size_t size, const char* tag) {
    std::string t = tag ? tag : "";
    if (t == gFailTag && gFailAfter >= 0 && gFailAfter-- == 0) {
        gFailAfter = 0;  // keeps failing
        return nullptr;
    }
    void* p = malloc(size);
    gLiveSymbolpool[p] = {size, t};
    ++gAllocCount[t];
    return p;
}

void TrackFreeSymbolpool(void* p, size_t size) {
    auto it = gLiveSymbolpool.find(p);
    if (it == gLiveSymbolpool.end() || it->second.size != size) ++gBadFreesSymbolpool;
    if (it != gLiveSymbolpool.end()) gLiveSymbolpool.erase(it);
    free(p);
}

int SilentSymbolpool(const char*, va_list) { return 0; }

class SymbolPoolTest : public testing::Test {
protected:
    void SetUp() override {
        gLiveSymbolpool.clear();
        gAllocCount.clear();
        gBadFreesSymbolpool = 0;
        gFailTag.clear();
        gFailAfter = -1;
        ZOLT::SetAllocator(TrackAllocSymbolpool);
        ZOLT::SetDeallocator(TrackFreeSymbolpool);
        ZOLT::SetPrintHook(SilentSymbolpool);
    }
    void TearDown() override {
        ZOLT::SetSymbolPoolSize(256);
        ZOLT::SetAllocator(nullptr);
        ZOLT::SetDeallocator(nullptr);
        ZOLT::SetPrintHook(nullptr);
    }
    size_t LiveWithTag(const std::string& tag) const {
        size_t n = 0;
        for (const auto& kv : gLiveSymbolpool) n += kv.second.tag == tag;
        return n;
    }
};

uint32_t FindValue(const SymbolPool& pool, const char* name, int32_t* found) {
    *found = -1;
    return pool.Find(name, found);
}

}  // namespace

TEST(SymbolPoolHash, HandValues) {
    EXPECT_EQ(SymbolPool::Hash(""), 0u);
    EXPECT_EQ(SymbolPool::Hash("a"), 97u);
    EXPECT_EQ(SymbolPool::Hash("ab"), 3107u);  // 97 ^ ((97 << 5) ^ 98)
    // Bytes above 127 widen with their sign.
    EXPECT_EQ(SymbolPool::Hash("\x80"), 0xFFFFFF80u);
    EXPECT_EQ(SymbolPool::Hash("\x80" "a"), 0xFE1u);
}

TEST_F(SymbolPoolTest, EmptyPoolFindsNothing) {
    SymbolPool pool;
    int32_t found;
    EXPECT_EQ(FindValue(pool, "anything", &found), 0u);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(pool.IsEnd(pool.First()));
    EXPECT_EQ(gAllocCount.size(), 0u);  // nothing allocated before the first Add
}

TEST_F(SymbolPoolTest, AddFindRemove) {
    SymbolPool pool;
    const char* stored = pool.Add("zero", 0u);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, "zero");
    pool.Add("seven", 7u);
    int32_t found;
    EXPECT_EQ(FindValue(pool, "zero", &found), 0u);
    EXPECT_EQ(found, 1);  // a stored 0 is still found
    EXPECT_EQ(FindValue(pool, "seven", &found), 7u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(FindValue(pool, "Seven", &found), 0u);  // case matters
    EXPECT_EQ(found, 0);
    EXPECT_EQ(pool.GetCount(), 2u);

    // The name is copied: the caller's buffer may change.
    char name[] = "temp";
    pool.Add(name, 3u);
    name[0] = 'X';
    EXPECT_EQ(FindValue(pool, "temp", &found), 3u);
    EXPECT_EQ(found, 1);

    // Entries are value + name + terminator, freed with the same size.
    EXPECT_EQ(gAllocCount["ZOLT::SymbolEntry"], 3);
    for (const auto& kv : gLiveSymbolpool) {
        if (kv.second.tag == "ZOLT::SymbolEntry") {
            const auto* e = static_cast<const ZOLT::SymbolEntry*>(kv.first);
            EXPECT_EQ(kv.second.size, strlen(e->mName) + 5);
        }
    }
    EXPECT_EQ(LiveWithTag("ZOLT::SymbolPool::mpSymbolTable"), 1u);

    pool.Remove("seven");
    pool.Remove("never added");
    EXPECT_EQ(FindValue(pool, "seven", &found), 0u);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(pool.GetCount(), 2u);
    EXPECT_EQ(LiveWithTag("ZOLT::SymbolEntry"), 2u);
    EXPECT_EQ(gBadFreesSymbolpool, 0);
}

TEST_F(SymbolPoolTest, DuplicatesAreStoredTwice) {
    SymbolPool pool;
    pool.Add("twice", 1u);
    pool.Add("twice", 2u);
    EXPECT_EQ(pool.GetCount(), 2u);
    pool.Remove("twice");
    int32_t found;
    uint32_t left = FindValue(pool, "twice", &found);
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(left == 1u || left == 2u);
    pool.Remove("twice");
    FindValue(pool, "twice", &found);
    EXPECT_EQ(found, 0);
}

TEST_F(SymbolPoolTest, FullTableDoublesAndKeepsEverything) {
    SymbolPool pool;
    char name[32];
    for (int i = 0; i < 255; ++i) {
        snprintf(name, sizeof name, "sym%d", i);
        pool.Add(name, static_cast<uint32_t>(i * 3));
    }
    EXPECT_EQ(pool.GetCapacity(), 256u);
    EXPECT_EQ(pool.GetCount(), 255u);
    pool.Add("sym255", 255u * 3);  // the 256th fills the table
    EXPECT_EQ(pool.GetCapacity(), 512u);
    EXPECT_EQ(pool.GetCount(), 256u);
    for (int i = 0; i < 256; ++i) {
        snprintf(name, sizeof name, "sym%d", i);
        int32_t found;
        EXPECT_EQ(FindValue(pool, name, &found), static_cast<uint32_t>(i * 3)) << name;
        EXPECT_EQ(found, 1) << name;
    }
    int32_t found;
    FindValue(pool, "sym256", &found);  // a miss examines the whole table and stops
    EXPECT_EQ(found, 0);

    // The old table was freed with its own size; one table of 512 slots remains.
    EXPECT_EQ(gAllocCount["ZOLT::SymbolPool::mpSymbolTable"], 2);
    EXPECT_EQ(LiveWithTag("ZOLT::SymbolPool::mpSymbolTable"), 1u);
    for (const auto& kv : gLiveSymbolpool) {
        if (kv.second.tag == "ZOLT::SymbolPool::mpSymbolTable") {
            EXPECT_EQ(kv.second.size, 512 * sizeof(void*));
        }
    }
    EXPECT_EQ(gBadFreesSymbolpool, 0);

    int visited = 0;
    for (uint32_t i = pool.First(); !pool.IsEnd(i); i = pool.Next(i)) {
        ASSERT_NE(pool.NameAt(i), nullptr);
        EXPECT_EQ(strncmp(pool.NameAt(i), "sym", 3), 0);
        ++visited;
    }
    EXPECT_EQ(visited, 256);
}

TEST_F(SymbolPoolTest, ProbeChainsWrapAndSurviveRemoval) {
    // Single-character names hash to their own code: 'a', 'i' and 'q' all start at slot 1 of 8.
    ZOLT::SetSymbolPoolSize(8);
    SymbolPool pool;
    pool.Add("a", 1u);
    pool.Add("i", 2u);
    pool.Add("q", 3u);
    EXPECT_STREQ(pool.NameAt(1), "a");
    EXPECT_STREQ(pool.NameAt(2), "i");
    EXPECT_STREQ(pool.NameAt(3), "q");

    pool.Remove("i");
    EXPECT_EQ(pool.NameAt(2), nullptr);
    int32_t found;
    EXPECT_EQ(FindValue(pool, "q", &found), 3u);  // beyond the gap, still reachable
    EXPECT_EQ(found, 1);

    // 'g' and 'o' start at slot 7; the second wraps to slot 0.
    pool.Add("g", 4u);
    pool.Add("o", 5u);
    EXPECT_STREQ(pool.NameAt(7), "g");
    EXPECT_STREQ(pool.NameAt(0), "o");
    EXPECT_EQ(FindValue(pool, "o", &found), 5u);
    EXPECT_EQ(found, 1);

    // Iteration runs in slot order over used slots only.
    std::string order;
    for (uint32_t i = pool.First(); !pool.IsEnd(i); i = pool.Next(i)) order += pool.NameAt(i);
    EXPECT_EQ(order, "oaqg");
    EXPECT_EQ(pool.ValueAt(3), 3u);
    EXPECT_EQ(pool.ValueAt(2), 0u);
}

TEST_F(SymbolPoolTest, ClearKeepsTableAndFreesEverythingElse) {
    ZOLT::SetSymbolPoolSize(4);
    SymbolPool pool;
    for (const char* n : {"a", "b", "c", "d", "e"}) pool.Add(n, 1u);
    EXPECT_EQ(pool.GetCapacity(), 8u);
    int dummyA = 0, dummyB = 0;
    pool.AddLookupFunction(&dummyA);
    pool.AddLookupFunction(&dummyB);
    pool.RemoveLookupFunction(&dummyA);
    EXPECT_EQ(LiveWithTag("ZOLTInternal::FunctionEntry new"), 1u);
    pool.AddLookupFunction(&dummyA);

    pool.Clear();
    EXPECT_EQ(pool.GetCount(), 0u);
    EXPECT_EQ(pool.GetCapacity(), 8u);
    EXPECT_EQ(LiveWithTag("ZOLT::SymbolEntry"), 0u);
    EXPECT_EQ(LiveWithTag("ZOLTInternal::FunctionEntry new"), 0u);
    EXPECT_EQ(LiveWithTag("ZOLT::SymbolPool::mpSymbolTable"), 1u);
    int32_t found;
    FindValue(pool, "a", &found);
    EXPECT_EQ(found, 0);

    pool.Add("again", 9u);
    EXPECT_EQ(FindValue(pool, "again", &found), 9u);
    EXPECT_EQ(gBadFreesSymbolpool, 0);
}

TEST_F(SymbolPoolTest, DestructionFreesEverything) {
    {
        SymbolPool pool;
        pool.Add("x", 1u);
        pool.Add("y", 2u);
        pool.AddLookupFunction(&gBadFreesSymbolpool);
    }
    EXPECT_TRUE(gLiveSymbolpool.empty());
    EXPECT_EQ(gBadFreesSymbolpool, 0);
}

TEST_F(SymbolPoolTest, FailedAllocationsAddNothing) {
    SymbolPool pool;
    pool.Add("first", 1u);
    gFailTag = "ZOLT::SymbolEntry";
    gFailAfter = 0;
    EXPECT_EQ(pool.Add("lost", 2u), nullptr);
    EXPECT_EQ(pool.GetCount(), 1u);
    int32_t found;
    FindValue(pool, "lost", &found);
    EXPECT_EQ(found, 0);
}

TEST_F(SymbolPoolTest, FullTableThatCannotGrowRefusesInsteadOfSpinning) {
    ZOLT::SetSymbolPoolSize(4);
    SymbolPool pool;
    gFailTag = "ZOLT::SymbolPool::mpSymbolTable";
    gFailAfter = 1;  // the first table succeeds, every growth fails
    for (const char* n : {"a", "b", "c", "d"}) ASSERT_NE(pool.Add(n, 7u), nullptr);
    EXPECT_EQ(pool.GetCapacity(), 4u);
    EXPECT_EQ(pool.GetCount(), 4u);
    EXPECT_EQ(pool.Add("e", 8u), nullptr);
    int32_t found;
    for (const char* n : {"a", "b", "c", "d"}) {
        EXPECT_EQ(FindValue(pool, n, &found), 7u);
        EXPECT_EQ(found, 1);
    }
    FindValue(pool, "e", &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(LiveWithTag("ZOLT::SymbolEntry"), 4u);  // the refused entry was not leaked

    gFailAfter = -1;  // memory again: the next Add grows first
    EXPECT_NE(pool.Add("e", 8u), nullptr);
    EXPECT_EQ(pool.GetCapacity(), 8u);
    EXPECT_EQ(FindValue(pool, "e", &found), 8u);
}

TEST_F(SymbolPoolTest, ZeroDefaultSizeStillWorks) {
    ZOLT::SetSymbolPoolSize(0);
    SymbolPool pool;
    pool.Add("one", 1u);
    pool.Add("two", 2u);
    int32_t found;
    EXPECT_EQ(FindValue(pool, "two", &found), 2u);
    EXPECT_EQ(found, 1);
}

namespace {
int gConstructed = 0;
void* gDestroyed = nullptr;
void ConstructThing(void* object, int add) { gConstructed += add + (object ? 1 : 0); }
void DestroyThing(void* object) { gDestroyed = object; }
void OtherConstruct(void*, int) {}
}  // namespace

TEST_F(SymbolPoolTest, TypePoolPairsConstructorAndDestructor) {
    TypePool types;
    EXPECT_EQ(types.FindConstructor("Thing"), nullptr);
    EXPECT_EQ(types.FindDestructor("Thing"), nullptr);

    types.Add("Thing", ConstructThing, DestroyThing);
    types.Add("Other", OtherConstruct, DestroyThing);
    auto ctor = types.FindConstructorAs<void (*)(void*, int)>("Thing");
    auto dtor = types.FindDestructorAs<void (*)(void*)>("Thing");
    ASSERT_NE(ctor, nullptr);
    ASSERT_NE(dtor, nullptr);
    int object = 0;
    gConstructed = 0;
    ctor(&object, 10);
    EXPECT_EQ(gConstructed, 11);
    dtor(&object);
    EXPECT_EQ(gDestroyed, &object);
    EXPECT_EQ(types.FindConstructorAs<void (*)(void*, int)>("Other"), &OtherConstruct);

    types.Remove("Thing");
    EXPECT_EQ(types.FindConstructor("Thing"), nullptr);
    EXPECT_EQ(types.FindDestructor("Thing"), nullptr);
    EXPECT_NE(types.FindConstructor("Other"), nullptr);

    types.Clear();
    EXPECT_EQ(types.FindConstructor("Other"), nullptr);
    EXPECT_EQ(types.Constructors().GetCount(), 0u);
    EXPECT_EQ(types.Destructors().GetCount(), 0u);
}

TEST_F(SymbolPoolTest, GlobalSymbolsByName) {
    static float block[4] = {1, 2, 3, 4};
    ZOLT::AddGlobalSymbol("test::block", block);
    int32_t found = 0;
    EXPECT_EQ(ZOLT::FindGlobalSymbol("test::block", &found), static_cast<void*>(block));
    EXPECT_EQ(found, 1);
    ZOLT::RemoveGlobalSymbol("test::block");
    EXPECT_EQ(ZOLT::FindGlobalSymbol("test::block", &found), nullptr);
    EXPECT_EQ(found, 0);
    // The slot array came from this test's heap: give it back before the
    // heap goes, or a later test would free it into its own.
    ZOLT::GlobalSymbolPool().Release();
    EXPECT_TRUE(gLiveSymbolpool.empty());
}

namespace {
// A host heap that can be taken away: a bump allocator in its own mapping.
char* gHostHeap = nullptr;
size_t gHostUsed = 0;
constexpr size_t kHostHeapSize = 1 << 20;

void* HostAlloc(size_t size, const char*) {
    size = (size + 15) & ~size_t(15);
    if (gHostUsed + size > kHostHeapSize) return nullptr;
    void* p = gHostHeap + gHostUsed;
    gHostUsed += size;
    return p;
}
// Frees read the block as a real heap would; after the release that faults.
void HostFree(void* p, size_t) { static_cast<volatile char*>(p)[0] = 0; }
}  // namespace

// A crash skips the device shutdown that empties the library-wide pools; the
// host then releases its heap and the process exits. Nothing may touch that heap
// after it is gone.
TEST(LibraryPools, OutliveTheHostHeapAtExit) {
    EXPECT_EXIT(
        {
            void* heap = mmap(nullptr, kHostHeapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (heap == MAP_FAILED) _exit(3);
            gHostHeap = static_cast<char*>(heap);
            // Whatever earlier tests left in the pools goes back to the C heap first.
            ZOLT::SetAllocator(nullptr);
            ZOLT::SetDeallocator(nullptr);
            ZOLT::GlobalSymbolPool().Release();
            ZOLT::TypeConstructorPool().Release();
            ZOLT::RuntimeAllocPool().Release();
            ZOLT::SetAllocator(HostAlloc);
            ZOLT::SetDeallocator(HostFree);
            static float block[4];
            ZOLT::AddGlobalSymbol("test::block", block);
            ZOLT::TypeConstructorPool().Add("Thing", &HostFree, &HostFree);
            ZOLT::RuntimeAllocPool().Add("Thing", &HostFree, &HostFree);
            for (int i = 0; i < 300; ++i)  // past one growth
                ZOLT::GlobalSymbolPool().Add(("test::" + std::to_string(i)).c_str(), 4u * uint32_t(i));
            munmap(heap, kHostHeapSize);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}
