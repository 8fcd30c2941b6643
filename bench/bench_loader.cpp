// Linking relocatable objects: one object of 10,000 relocations (pointers to
// its own symbols, its section and to imports from the global symbol pool),
// linked from a fresh copy of the file each time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/SymbolPool.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/elfobject.h"

namespace {

int Quiet(const char*, va_list) { return 0; }

// Relocation r points at target r % targets.size(), so the kinds are hit in turn. With 400 symbols
// and 64 imports there are 465 targets: r = 464 takes the section symbol and r = 465 wraps to
// object_0.
Bytes MakeObject(int relocations, int symbols, int imports) {
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t table = w.Data();
    std::vector<uint32_t> targets;
    for (int i = 0; i < symbols; ++i) {
        const uint32_t at = w.AppendU32(data, uint32_t(i));
        targets.push_back(w.AddSymbol("object_" + std::to_string(i), data, at, 4));
    }
    for (int i = 0; i < imports; ++i) targets.push_back(w.AddImport("pool_" + std::to_string(i)));
    // Added whatever the counts are, so targets is never empty and the modulo below never divides
    // by zero.
    targets.push_back(w.SectionSymbol(data));
    for (int r = 0; r < relocations; ++r) w.AppendPointer(table, targets[size_t(r) % targets.size()]);
    return w.Build();
}

void BM_LinkObject(benchmark::State& state) {
    const int relocations = int(state.range(0));
    ZOLT::SetPrintHook(Quiet);
    auto* pooled = static_cast<uint32_t*>(testsupport::LowAlloc(64 * 4, "pooled"));
    // These names must match the imports MakeObject writes, pool_0 to pool_63. Each gets its own
    // 4-byte slot, so pool_3 lies 12 bytes into pooled.
    for (int i = 0; i < 64; ++i) ZOLT::AddGlobalSymbol(("pool_" + std::to_string(i)).c_str(), pooled + i);
    const Bytes file = MakeObject(relocations, 400, 64);
    void* image = testsupport::LowAlloc(file.size(), "image");
    for (auto _ : state) {
        // The copy is inside the timed region, as are the loader's construction and destruction.
        memcpy(image, file.data(), file.size());
        ZOLT::DynamicLoader loader(image, uint32_t(file.size()), nullptr);
        if (!loader.IsGood()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(image);
    }
    // Counts relocations, not links, so the reported rate is relocations per second.
    state.SetItemsProcessed(state.iterations() * relocations);
    // The names go before pooled is freed, since they were registered with addresses inside it.
    for (int i = 0; i < 64; ++i) ZOLT::RemoveGlobalSymbol(("pool_" + std::to_string(i)).c_str());
    ZOLT::GlobalSymbolPool().Release();
    testsupport::LowFree(image);
    testsupport::LowFree(pooled);
    ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
}
BENCHMARK(BM_LinkObject)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
