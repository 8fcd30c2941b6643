// The 16-bit checksum the memory report runs over every block, against the
// byte-at-a-time table loop it replaced, and the report of one pool (a
// checksum per block) as the game writes it at exit, against the same summed
// one block at a time through the tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "nixa/cpu.h"
#include "nixa/cpu_testseam.h"
#include "nixa/memory.h"
#include "nixa/memory_testseam.h"
#include "platform/lowmem.h"

namespace {

// The loop as it was: one table look-up per byte.
uint16_t BytewiseCrc16(const void* data, int32_t len, uint16_t seed) {
    static const struct Table {
        uint16_t t[256];
        Table() {
            for (int i = 0; i < 256; ++i) {
                uint16_t c = static_cast<uint16_t>(i);
                for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : (c >> 1);
                t[i] = c;
            }
        }
    } table;
    uint16_t crc = seed;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < len; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ table.t[(crc ^ p[i]) & 0xFF]);
    return crc;
}

std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> b(n);
    std::mt19937 rng(3);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

uint16_t (*volatile gCrc)(const void*, int32_t, uint16_t) = CRC_crc16;
uint16_t (*volatile gBytewise)(const void*, int32_t, uint16_t) = BytewiseCrc16;

void BM_Crc16(benchmark::State& state) {
    const std::vector<uint8_t> b = Bytes(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(gCrc(b.data(), int32_t(b.size()), 0xFBEA));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
void BM_Crc16Bytewise(benchmark::State& state) {
    const std::vector<uint8_t> b = Bytes(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(gBytewise(b.data(), int32_t(b.size()), 0xFBEA));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc16Bytewise)->Arg(64)->Arg(4096)->Arg(1 << 20);

// A 16 MiB pool holding blocks of mixed sizes, dumped with a print function
// that throws the rows away: the cost is the walk and the checksums.
// range(0): 0 as the game sums them (folded where the processor can), 1 one
// block at a time through the tables.
void Discard(const char*, ...) {}

void BM_MemDumpPool(benchmark::State& state) {
    const bool plain = state.range(0) == 1;
    CRC_setfoldingfortest(!plain);
    MEM_setdumpzeropagesfortest(!plain);
    constexpr int kIdx = 62;
    constexpr size_t kSize = size_t(16) << 20;
    void* mem = LOWMEM_alloc(kSize);
    if (!mem || !MEM_addpool(kIdx, "DUMP", mem, int32_t(kSize), 8, 16, 4, true, true, false)) {
        state.SkipWithError("no pool");
        return;
    }
    std::mt19937 rng(5);
    while (void* p = MEM_alloc("block", int32_t(64 + rng() % 65536), kIdx)) memset(p, int(rng()), MEM_size(p));
    for (auto _ : state) MEM_dump(kIdx, "%s,%lx,%lu,%lu,%x,%x,%s,%s\r", Discard);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    MEM_removepool(kIdx);
    LOWMEM_free(mem);
    CRC_setfoldingfortest(true);
    MEM_setdumpzeropagesfortest(true);
}
BENCHMARK(BM_MemDumpPool)->ArgName("way")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
