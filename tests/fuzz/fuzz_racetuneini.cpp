// Arbitrary bytes as "racetune.ini"; the first byte picks the difficulty
// (0..3, the last one outside the game's range) and cop mode. Every value
// read must be a finite number, and no more than the 61 are read.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Source/AI/Tuning.h"
#include "Source/Core/IniCacheTestSeam.h"
#include "Source/Core/IniLayer.h"
#include "tests/fuzz/FuzzIniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzzini::SetUp("qrz_fuzz_racetune_", "racetune.ini");
    if (!ready) __builtin_trap();
    if (size == 0) return 0;
    // Parsed straight into the ini cache: no file system round trips, so the
    // fuzzer spends its time in the parser and the loader.
    CacheIniText(fuzzini::file().c_str(), data + 1, size - 1);

    AI::Tuning tuning{};
    int read = 0;
    {
        IniHandle ini(fuzzini::file().c_str(), false);
        read = AI::ReadTuning(ini, &tuning, data[0] & 3, (data[0] & 4) != 0);
    }
    if (read < 0 || read > AI::kTuningValues) __builtin_trap();
    for (const AI::TuningKey& key : AI::kTuningKeys) {
        if (key.isInt) continue;
        float v;
        memcpy(&v, reinterpret_cast<const unsigned char*>(&tuning) + key.offset, sizeof v);
        if (!std::isfinite(v)) __builtin_trap();
    }
    ReleaseAllCachedIniFiles();
    return 0;
}
