// The memory manager's allocate and free against the C library's malloc and
// free, on the same scripts: a steady state of live blocks of mixed sizes
// (each step frees a random slot and refills it), the same with small blocks
// only, and blocks taken from the top of a pool. The pool's numbers should
// stay within a few times the C library's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "nixa/memory.h"
#include "platform/lowmem.h"

namespace {

constexpr int kIdx = 61;

class BenchPool {
public:
    BenchPool(size_t size, bool locked) : mMem(LOWMEM_alloc(size)) {
        // Touched first, as the game fills its classes when it makes them:
        // the measure is the allocator, not the first touch of fresh pages.
        if (mMem) memset(mMem, 0, size);
        if (mMem) MEM_addpool(kIdx, "BENCH", mMem, static_cast<int32_t>(size), 16, 128, 0, false, false, locked);
    }
    ~BenchPool() {
        MEM_removepool(kIdx);
        LOWMEM_free(mMem);
    }
    BenchPool(const BenchPool&) = delete;
    BenchPool& operator=(const BenchPool&) = delete;
    bool ok() const { return mMem && MEM_getpool(kIdx); }

private:
    void* mMem;
};

// A repeating script of (slot, size) steps over `slots` live blocks.
struct Script {
    std::vector<int32_t> sizes;
    std::vector<uint32_t> picks;
    uint32_t slots;
};

enum Mix { kMixed, kSmall };

Script MakeScript(Mix mix, uint32_t slots) {
    constexpr size_t kSteps = 1 << 16;
    std::mt19937 rng(7);
    Script s{std::vector<int32_t>(kSteps), std::vector<uint32_t>(kSteps), slots};
    for (size_t i = 0; i < kSteps; ++i) {
        const uint32_t r = rng() % 100;
        const uint32_t mixed = r < 70 ? 16 + rng() % 112 : r < 95 ? 128 + rng() % 1920 : 2048 + rng() % 63488;
        s.sizes[i] = static_cast<int32_t>(mix == kSmall ? 16 + rng() % 240 : mixed);
        s.picks[i] = rng() % slots;
    }
    return s;
}

struct PoolHeap {
    uint32_t flags;
    void* alloc(int32_t size) { return MEM_alloc("bench", size, flags); }
    void free(void* p) { MEM_free(p); }
};
struct LibcHeap {
    void* alloc(int32_t size) { return std::malloc(static_cast<size_t>(size)); }
    void free(void* p) { std::free(p); }
};

// Fills every slot once, then runs the script: free a slot, allocate into it.
template <class Heap>
void Churn(benchmark::State& state, Heap heap, const Script& s) {
    std::vector<void*> live(s.slots, nullptr);
    for (uint32_t k = 0; k < s.slots; ++k) live[k] = heap.alloc(s.sizes[k]);
    size_t i = 0;
    const size_t steps = s.sizes.size();
    for (auto _ : state) {
        void*& slot = live[s.picks[i]];
        heap.free(slot);
        slot = heap.alloc(s.sizes[i]);
        benchmark::DoNotOptimize(slot);
        if (++i == steps) i = 0;
    }
    for (void* p : live) heap.free(p);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// range(0): 0 mixed sizes, 1 small blocks; range(1): live blocks.
void BM_PoolChurn(benchmark::State& state) {
    BenchPool pool(size_t(48) << 20, true);
    if (!pool.ok()) {
        state.SkipWithError("no pool");
        return;
    }
    Churn(state, PoolHeap{kIdx}, MakeScript(Mix(state.range(0)), uint32_t(state.range(1))));
}
void BM_LibcChurn(benchmark::State& state) {
    Churn(state, LibcHeap{}, MakeScript(Mix(state.range(0)), uint32_t(state.range(1))));
}

// The same mixed script with every block taken from the top of the pool.
void BM_PoolChurnHighEnd(benchmark::State& state) {
    BenchPool pool(size_t(48) << 20, true);
    if (!pool.ok()) {
        state.SkipWithError("no pool");
        return;
    }
    Churn(state, PoolHeap{kIdx | MEMF_HIGHEND}, MakeScript(kMixed, uint32_t(state.range(0))));
}

void ChurnArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"small", "live"});
    for (int64_t mix : {0, 1})
        for (int64_t live : {256, 4096, 16384}) b->Args({mix, live});
}
BENCHMARK(BM_PoolChurn)->Apply(ChurnArgs);
BENCHMARK(BM_LibcChurn)->Apply(ChurnArgs);
BENCHMARK(BM_PoolChurnHighEnd)->Arg(4096)->ArgName("live");

}  // namespace
