// Test doubles shared by the file tests: disk back ends that hold
// operations on the device thread (gated) or note what reached the disk
// (recording), a counting allocator and small file helpers.
#pragma once
#include <limits.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "nixa/disk.h"
#include "nixa/filesys.h"
#include "nixa/system.h"
#include "tests/support/Files.h"

namespace testbackends {

// ------------------------------------------------------------------ gated back end

// Opens and reads wait while their gate is closed. A cancel lets a waiting
// read go at once with nothing read; every read is logged (destination,
// size) before it waits.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool opens = false;   // closed for opens
    bool reads = false;   // closed for reads
    bool cancelRequested = false;
    int blocked = 0;
    int cancels = 0;
    std::vector<std::pair<uintptr_t, int32_t>> readLog;
};
inline Gate gGate;

inline void pass(bool Gate::*closed) {
    std::unique_lock<std::mutex> lk(gGate.m);
    gGate.blocked++;
    gGate.cv.notify_all();
    gGate.cv.wait(lk, [closed] { return !(gGate.*closed) || gGate.cancelRequested; });
    gGate.blocked--;
}

// Sets both gates; forgets a pending cancel and the cancel count.
inline void setGate(bool opens, bool reads) {
    std::lock_guard<std::mutex> lk(gGate.m);
    gGate.opens = opens;
    gGate.reads = reads;
    gGate.cancelRequested = false;
    gGate.cancels = 0;
    gGate.cv.notify_all();
}

// Opens both gates; a pending cancel stays pending.
inline void openGates() {
    std::lock_guard<std::mutex> lk(gGate.m);
    gGate.opens = false;
    gGate.reads = false;
    gGate.cv.notify_all();
}

inline void waitBlocked(int n = 1) {
    std::unique_lock<std::mutex> lk(gGate.m);
    gGate.cv.wait(lk, [n] { return gGate.blocked >= n; });
}

inline int32_t gatedRead(FILEHANDLE f, void* buffer, int32_t count) {
    {
        std::lock_guard<std::mutex> lk(gGate.m);
        gGate.readLog.push_back({reinterpret_cast<uintptr_t>(buffer), count});
    }
    pass(&Gate::reads);
    {
        std::lock_guard<std::mutex> lk(gGate.m);
        if (gGate.cancelRequested) {
            gGate.cancelRequested = false;
            FILEW32_setlasterror(0);
            return 0;
        }
    }
    return FILEW32_read(f, buffer, count);
}

inline int gatedOpen(const char* name, uint32_t flags, FILEHANDLE* out) {
    pass(&Gate::opens);
    return FILEW32_open(name, flags, out);
}

// Releases the waiting read; the gates stay as they are.
inline int gatedCancel(FILEHANDLE) {
    std::lock_guard<std::mutex> lk(gGate.m);
    gGate.cancels++;
    gGate.cancelRequested = true;
    gGate.cv.notify_all();
    return 1;
}

// Releases the waiting read and opens both gates.
inline int gatedCancelOpening(FILEHANDLE f) {
    gatedCancel(f);
    openGates();
    return 1;
}

enum class GatedOps {
    ReadsOnly,           // only reads are gated; cancels reach the disk
    CancelKeepsGates,    // opens, reads and cancels
    CancelOpensGates,
};

inline FILEBACKEND GatedBackend(GatedOps ops) {
    FILEBACKEND b = FILEW32_backend;
    b.read = gatedRead;
    if (ops == GatedOps::ReadsOnly) return b;
    b.open = gatedOpen;
    b.cancel = ops == GatedOps::CancelOpensGates ? gatedCancelOpening : gatedCancel;
    return b;
}

inline std::vector<std::pair<uintptr_t, int32_t>> takeReads() {
    std::lock_guard<std::mutex> lk(gGate.m);
    std::vector<std::pair<uintptr_t, int32_t>> v;
    v.swap(gGate.readLog);
    return v;
}

inline std::vector<int32_t> takeReadSizes() {
    std::vector<int32_t> sizes;
    for (const auto& r : takeReads()) sizes.push_back(r.second);
    return sizes;
}

// ------------------------------------------------------------------ recording back end

struct Record {
    std::mutex m;
    std::vector<std::pair<int32_t, int32_t>> reads;   // (asked, moved)
    std::vector<std::pair<int32_t, int32_t>> writes;
    std::vector<std::string> events;
    int opens = 0;
    int closes = 0;
    int readDelayMs = 0;
    void (*onFirstRead)() = nullptr;
    void clear() {
        std::lock_guard<std::mutex> lk(m);
        reads.clear();
        writes.clear();
        events.clear();
        opens = closes = 0;
        readDelayMs = 0;
        onFirstRead = nullptr;
    }
    void event(const std::string& e) {
        std::lock_guard<std::mutex> lk(m);
        events.push_back(e);
    }
};
inline Record gRec;

inline int recOpen(const char* name, uint32_t flags, FILEHANDLE* out) {
    int r = FILEW32_open(name, flags, out);
    std::lock_guard<std::mutex> lk(gRec.m);
    if (*out) gRec.opens++;
    return r;
}

inline int recClose(FILEHANDLE f) {
    gRec.event("close");
    std::lock_guard<std::mutex> lk(gRec.m);
    gRec.closes++;
    return FILEW32_close(f);
}

inline int32_t recRead(FILEHANDLE f, void* buffer, int32_t count) {
    void (*first)() = nullptr;
    int delay = 0;
    {
        std::lock_guard<std::mutex> lk(gRec.m);
        if (gRec.reads.empty()) first = gRec.onFirstRead;
        delay = gRec.readDelayMs;
    }
    if (first) first();
    if (delay) THREAD_sleep(uint32_t(delay));
    int32_t n = FILEW32_read(f, buffer, count);
    std::lock_guard<std::mutex> lk(gRec.m);
    gRec.reads.emplace_back(count, n);
    gRec.events.push_back("read");
    return n;
}

inline int32_t recWrite(FILEHANDLE f, const void* buffer, int32_t count) {
    int32_t n = FILEW32_write(f, buffer, count);
    std::lock_guard<std::mutex> lk(gRec.m);
    gRec.writes.emplace_back(count, n);
    return n;
}

inline FILEBACKEND RecordingBackend() {
    FILEBACKEND b = FILEW32_backend;
    b.open = recOpen;
    b.close = recClose;
    b.read = recRead;
    b.write = recWrite;
    return b;
}

// ------------------------------------------------------------------ counting allocator

inline std::atomic<int> gAllocs{0};
inline std::atomic<int> gFrees{0};

inline void* countingAlloc(const char*, int32_t size, uint32_t) {
    gAllocs++;
    return malloc(size_t(size > 0 ? size : 1));
}

inline int countingFree(void* p) {
    gFrees++;
    free(p);
    return 1;
}

// ------------------------------------------------------------------ helpers

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// True while the file is mapped into this process.
inline bool IsMapped(const std::string& name) {
    char real[PATH_MAX];
    if (!realpath(name.c_str(), real)) return false;
    const std::string path = real;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
    return false;
}

inline std::string be32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

}  // namespace testbackends
