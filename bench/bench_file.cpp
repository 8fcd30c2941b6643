// Whole-file loads through the file system's device thread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "nixa/file.h"
#include "nixa/filesys.h"
#include "tests/support/TempDir.h"

namespace {

// One folder of test files for the whole run.
struct Files {
    testsupport::TempDir dir{"qrz_benchfile"};
    Files() { FILESYS_init(0, 0, 0); }
    ~Files() { FILESYS_shutdown(); }
    std::string make(int64_t size) {
        const std::string name = "File_" + std::to_string(size) + ".BIN";
        if (!dir.write(name, std::string(size_t(size), 'x'))) std::abort();
        return dir / name;
    }
};

Files& files() {
    static Files f;
    return f;
}

void BM_FileLoad(benchmark::State& state) {
    const int64_t size = state.range(0);
    // The game's spelling differs from the one on disk.
    std::string name = files().make(size);
    for (char& c : name)
        if (c == '/') c = '\\';
    name.replace(name.size() - 4, 4, ".bin");
    for (auto _ : state) {
        void* buf = FILE_load(name.c_str(), 0);
        if (!buf) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(buf);
        FILESYS_free(buf);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_FileLoad)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
