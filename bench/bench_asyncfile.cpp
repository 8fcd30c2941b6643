// Background whole-file loads: one at a time, and the game's full set of 16
// requests in flight together on the device thread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "nixa/asyncfile.h"
#include "nixa/filesys.h"
#include "tests/support/TempDir.h"

namespace {

struct Files {
    // Declared as a member, so the folder outlives the destructor body, which stops both file
    // services first.
    testsupport::TempDir dir{"qrz_benchasync"};
    Files() {
        FILESYS_init(0, 0, 0);
        // Sixteen requests, matching the largest load count among the benchmark's arguments.
        ASYNCFILE_init(16, 0);
    }
    ~Files() {
        ASYNCFILE_shutdown();
        FILESYS_shutdown();
    }
    // Size and index are both in the name, so loads in flight together read different files, such
    // as Async_65536_0.bin filled with 'a'.
    std::string make(int64_t size, int index) {
        const std::string name = "Async_" + std::to_string(size) + "_" + std::to_string(index) + ".bin";
        if (!dir.write(name, std::string(size_t(size), char('a' + index)))) std::abort();
        return dir / name;
    }
};

// Started on first use and shared by every run until the program exits.
Files& files() {
    static Files f;
    return f;
}

bool finished(void* arg) { return ASYNCFILE_isdone(*static_cast<uint32_t*>(arg)) != 0; }

void BM_AsyncLoad(benchmark::State& state) {
    const int64_t size = state.range(0);
    const int count = int(state.range(1));
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(files().make(size, i));
    std::vector<uint32_t> handles(size_t(count), 0);
    for (auto _ : state) {
        // All loads are issued before the first wait, which is what puts them in flight together.
        for (int i = 0; i < count; ++i) handles[size_t(i)] = ASYNCFILE_load(names[size_t(i)].c_str(), 0);
        bool ok = true;
        for (uint32_t h : handles) {
            // A zero handle marks a load that didn't start. The loop carries on so that the
            // remaining handles are still waited for and released.
            if (!h) {
                ok = false;
                continue;
            }
            FILESYS_waituntil(0, finished, &h);
            void* buffer = nullptr;
            int32_t bytes = 0;
            if (ASYNCFILE_release(h, &buffer, &bytes) != 1 || bytes != size) ok = false;
            benchmark::ClobberMemory();
            // After the release the buffer belongs to this loop, which frees it even when the size
            // was wrong.
            FILESYS_free(buffer);
        }
        if (!ok) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size * count);
    state.SetItemsProcessed(state.iterations() * count);
}

// Timed by wall clock, since the reading happens on another thread and this one mostly waits.
BENCHMARK(BM_AsyncLoad)
    ->ArgNames({"bytes", "loads"})
    ->Args({64 << 10, 1})
    ->Args({64 << 10, 16})
    ->Args({1 << 20, 1})
    ->Args({1 << 20, 16})
    ->UseRealTime();

}  // namespace
