// Memory manager throughput: mixed-size churn in random order, and first fit
// walking past many free blocks that are too small. The library's copy, fill
// and clear against the C library's memcpy and memset, 16 bytes to 4 MiB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "nixa/cpu.h"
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

// ------------------------------------------------------------------ copy, fill, clear

// Two buffers for a block size, 64-byte aligned, touched once, with the
// processor detected so the dispatch picks what the game gets. range(1)
// offsets the destination (1: one byte past the alignment).
class Blocks {
public:
    explicit Blocks(const benchmark::State& state)
        : mSize(size_t(state.range(0))), mOffset(size_t(state.range(1))) {
        CPU_detect();
        mSrc = static_cast<uint8_t*>(std::aligned_alloc(64, round(mSize + 64)));
        mDst = static_cast<uint8_t*>(std::aligned_alloc(64, round(mSize + 64)));
        memset(mSrc, 0x5A, mSize + 64);
        memset(mDst, 0, mSize + 64);
    }
    ~Blocks() {
        std::free(mSrc);
        std::free(mDst);
    }
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    uint8_t* dst() { return mDst + mOffset; }
    const uint8_t* src() { return mSrc; }
    size_t size() const { return mSize; }

private:
    static size_t round(size_t n) { return (n + 63) & ~size_t(63); }
    size_t mSize, mOffset;
    uint8_t* mSrc;
    uint8_t* mDst;
};

void done(benchmark::State& state, size_t size) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Each body runs through a pointer, as the game's callers do (never inlined
// into the loop as a constant-size builtin).
void (*volatile gCopy)(void*, const void*, size_t) = MEM_copy;
void* (*volatile gMemcpy)(void*, const void*, size_t) = memcpy;
void (*volatile gFill)(void*, uint32_t, size_t) = MEM_fill;
void (*volatile gClear)(void*, size_t) = MEM_clear;
void* (*volatile gMemset)(void*, int, size_t) = memset;

void BM_MemCopy(benchmark::State& state) {
    Blocks b(state);
    for (auto _ : state) {
        gCopy(b.dst(), b.src(), b.size());
        benchmark::ClobberMemory();
    }
    done(state, b.size());
}

void BM_LibcMemcpy(benchmark::State& state) {
    Blocks b(state);
    for (auto _ : state) {
        gMemcpy(b.dst(), b.src(), b.size());
        benchmark::ClobberMemory();
    }
    done(state, b.size());
}

void BM_MemFill(benchmark::State& state) {
    Blocks b(state);
    for (auto _ : state) {
        gFill(b.dst(), 0x5A5A5A5Au, b.size());
        benchmark::ClobberMemory();
    }
    done(state, b.size());
}

// Four different bytes: no library fill lays them out, memset is only the yardstick.
void BM_MemFillMixed(benchmark::State& state) {
    Blocks b(state);
    for (auto _ : state) {
        gFill(b.dst(), 0x44332211u, b.size());
        benchmark::ClobberMemory();
    }
    done(state, b.size());
}

void BM_LibcMemsetPattern(benchmark::State& state) {
    Blocks b(state);
    for (auto _ : state) {
        gMemset(b.dst(), 0x5A, b.size());
        benchmark::ClobberMemory();
    }
    done(state, b.size());
}

void BM_MemClear(benchmark::State& state) {
    Blocks b(state);
    for (auto _ : state) {
        gClear(b.dst(), b.size());
        benchmark::ClobberMemory();
    }
    done(state, b.size());
}

void BM_LibcMemsetZero(benchmark::State& state) {
    Blocks b(state);
    for (auto _ : state) {
        gMemset(b.dst(), 0, b.size());
        benchmark::ClobberMemory();
    }
    done(state, b.size());
}

// 16 B to 4 MiB by fours, aligned; a few sizes with the destination one byte off.
void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "dstoff"});
    for (int64_t n = 16; n <= (int64_t(4) << 20); n *= 4) b->Args({n, 0});
    for (int64_t n : {int64_t(16), int64_t(100), int64_t(4096), int64_t(65536)}) b->Args({n, 1});
}
BENCHMARK(BM_MemCopy)->Apply(Sizes);
BENCHMARK(BM_LibcMemcpy)->Apply(Sizes);
BENCHMARK(BM_MemFill)->Apply(Sizes);
BENCHMARK(BM_MemFillMixed)->Apply(Sizes);
BENCHMARK(BM_LibcMemsetPattern)->Apply(Sizes);
BENCHMARK(BM_MemClear)->Apply(Sizes);
BENCHMARK(BM_LibcMemsetZero)->Apply(Sizes);

}  // namespace
