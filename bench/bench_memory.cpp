// Memory manager throughput: mixed-size churn in random order, and first fit
// walking past many free blocks that are too small.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "nixa/memory.h"
#include "platform/lowmem.h"

namespace {

constexpr int kIdx = 60;

class BenchPool {
public:
    BenchPool(size_t size, bool locked) : mMem(LOWMEM_alloc(size)) {
        if (mMem) MEM_addpool(kIdx, "BENCH", mMem, static_cast<int32_t>(size), 16, 128, 0, false, false, locked);
    }
    ~BenchPool() {
        MEM_removepool(kIdx);
        LOWMEM_free(mMem);
    }
    bool ok() const { return mMem && MEM_getpool(kIdx); }

private:
    void* mMem;
};

// Steady state of about 4096 live blocks: each step frees a random slot and
// refills it with a block of a mixed size (mostly small, some medium, a few large).
void BM_ChurnMixed(benchmark::State& state) {
    BenchPool pool(size_t(32) << 20, state.range(0) != 0);
    if (!pool.ok()) {
        state.SkipWithError("no pool");
        return;
    }
    constexpr size_t kScript = 1 << 16;
    constexpr uint32_t kSlots = 4096;
    std::mt19937 rng(7);
    std::vector<int32_t> sizes(kScript);
    std::vector<uint32_t> picks(kScript);
    for (size_t i = 0; i < kScript; ++i) {
        uint32_t r = rng() % 100;
        sizes[i] = static_cast<int32_t>(r < 70 ? 16 + rng() % 112 : r < 95 ? 128 + rng() % 1920 : 2048 + rng() % 63488);
        picks[i] = rng() % kSlots;
    }
    std::vector<void*> slots(kSlots, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        void*& slot = slots[picks[i % kScript]];
        MEM_free(slot);
        slot = MEM_alloc("bench", sizes[i % kScript], kIdx);
        ++i;
    }
    for (void* p : slots) MEM_free(p);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ChurnMixed)->Arg(0)->Arg(1)->ArgName("locked");

// range(0) free blocks of 48 bytes lie ahead of the only block big enough:
// every allocation walks all of them.
void BM_FirstFitWorstCase(benchmark::State& state) {
    const int holes = static_cast<int>(state.range(0));
    BenchPool pool(size_t(8) << 20, false);
    if (!pool.ok()) {
        state.SkipWithError("no pool");
        return;
    }
    std::vector<void*> small;
    for (int i = 0; i < holes; ++i) {
        small.push_back(MEM_alloc("hole", 32, kIdx));
        MEM_alloc("guard", 32, kIdx);
    }
    for (void* p : small) MEM_free(p);
    for (auto _ : state) {
        void* p = MEM_alloc("big", 4096, kIdx);
        MEM_free(p);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FirstFitWorstCase)->Arg(16)->Arg(1024)->Arg(16384);

}  // namespace
