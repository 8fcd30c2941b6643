// Processor detection, the four copy/clear/fill implementations and their
// dispatch, the two checksums and the library's version record.
#include "nixa/cpu.h"
#include "nixa/cpu_testseam.h"

#include <cpuid.h>
#include <dirent.h>
#include <emmintrin.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- detection

namespace {

CPUINFO g_info;
bool g_detected = false;
uint32_t g_clock32 = 0;
uint64_t g_clock64 = 0;
char g_name[16] = "Pentium";
uint32_t (*g_mhzSource)() = nullptr;

// Module copies of the record's fields, read by the dispatchers.
int32_t g_processors;
char g_vendor[16];
int32_t g_family, g_model, g_stepping;
int32_t g_isfamily6, g_isintel, g_isamd, g_iscyrix, g_iscentaur, g_hastsc, g_hascmov, g_hasmovnt, g_hasmmx,
    g_hassse, g_hassse2, g_has3dnow;

// The form MEM_copy takes, kept beside the flags and the vector width so a
// copy reads one byte on its way in.
enum : uint8_t { kCopyOther, kCopyFast, kCopyWide };
std::atomic<uint8_t> g_copyform{kCopyOther};
void refreshCopyForm();

void envOverride(const char* name, int32_t* flag) {
    const char* v = getenv(name);
    if (v) *flag = static_cast<int32_t>(strtol(v, nullptr, 10));
}

uint64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A decimal number ("2096.002") whatever the C locale says; end (when given)
// is where it stops. 0 when the text does not start with a digit.
double parseDecimal(const char* p, const char** end) {
    while (*p == ' ' || *p == '\t') ++p;
    double value = 0;
    const char* start = p;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) value = value * 10 + (*p - '0');
    if (p != start && *p == '.') {
        double scale = 0.1;
        for (++p; isdigit(static_cast<unsigned char>(*p)); ++p, scale /= 10) value += (*p - '0') * scale;
    }
    if (end) *end = p != start ? p : start;
    return p != start ? value : 0;
}

// A rate in MHz, 0 when there is none or it does not fit.
uint32_t toMhz(double value) {
    if (!(value > 0) || value >= 4294967295.0) return 0;
    return static_cast<uint32_t>(std::lround(value));
}

// The value after the colon of a "key : value" line.
const char* valueOf(const char* line) {
    const char* colon = strchr(line, ':');
    return colon ? colon + 1 : nullptr;
}

// The highest "cpu MHz" (each processor's current, possibly scaled-down
// rate) and the rated speed in the model name ("... @ 3.40GHz").
uint32_t mhzFromCpuinfo(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    char line[512];
    uint32_t best = 0;
    bool lineStart = true;
    while (fgets(line, sizeof line, f)) {
        // A long line (the flags) comes in several pieces: only a line's
        // first piece is looked at.
        const bool first = lineStart;
        lineStart = strchr(line, '\n') != nullptr;
        const char* value = first ? valueOf(line) : nullptr;
        if (!value) continue;
        uint32_t mhz = 0;
        if (strncmp(line, "cpu MHz", 7) == 0)
            mhz = toMhz(parseDecimal(value, nullptr));
        else if (strncmp(line, "model name", 10) == 0)
            mhz = CPU_ratedmhz(value);
        if (mhz > best) best = mhz;
    }
    fclose(f);
    return best;
}

// The highest maximum rate of the cpufreq folders (kHz in the files).
uint32_t mhzFromCpufreq(const char* folder) {
    DIR* dir = opendir(folder);
    if (!dir) return 0;
    uint32_t best = 0;
    while (dirent* e = readdir(dir)) {
        if (strncmp(e->d_name, "cpu", 3) != 0 || !isdigit(static_cast<unsigned char>(e->d_name[3]))) continue;
        char path[PATH_MAX];
        if (snprintf(path, sizeof path, "%s/%s/cpufreq/cpuinfo_max_freq", folder, e->d_name) >= int(sizeof path))
            continue;
        FILE* f = fopen(path, "r");
        if (!f) continue;
        char text[64] = "";
        if (fgets(text, sizeof text, f)) {
            const uint32_t mhz = toMhz(parseDecimal(text, nullptr) / 1000.0);
            if (mhz > best) best = mhz;
        }
        fclose(f);
    }
    closedir(dir);
    return best;
}

void fillRecord() {
    memset(&g_info, 0, sizeof g_info);
    if (g_clock32 == 0) return;
    g_info.clock = g_clock64;
    memcpy(g_info.name, CPU_getname(), sizeof g_info.name);
    g_info.name[sizeof g_info.name - 1] = 0;
    g_info.processors = g_processors;
    memcpy(g_info.vendor, g_vendor, sizeof g_info.vendor);
    g_info.family = g_family;
    g_info.model = g_model;
    g_info.stepping = g_stepping;
    g_info.isfamily6 = g_isfamily6;
    g_info.isintel = g_isintel;
    g_info.isamd = g_isamd;
    g_info.iscyrix = g_iscyrix;
    g_info.iscentaur = g_iscentaur;
    g_info.hastsc = g_hastsc;
    g_info.hascmov = g_hascmov;
    g_info.hasmovnt = g_hasmovnt;
    g_info.hasmmx = g_hasmmx;
    g_info.hassse = g_hassse;
    g_info.hassse2 = g_hassse2;
    g_info.has3dnow = g_has3dnow;
}

void clearFlags() {
    g_isfamily6 = g_isintel = g_isamd = g_iscyrix = g_iscentaur = 0;
    g_hastsc = g_hascmov = g_hasmovnt = g_hasmmx = g_hassse = g_hassse2 = g_has3dnow = 0;
    g_family = g_model = g_stepping = 0;
    memset(g_vendor, 0, sizeof g_vendor);
    refreshCopyForm();
}

void detectFeatures() {
    clearFlags();
    if (!CPU_hascpuid()) {
        g_iscyrix = CPU_iscyrix() ? 1 : 0;
        return;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    g_processors = n > 0 ? static_cast<int32_t>(n) : 1;

    uint32_t r[4];  // EAX, EBX, EDX, ECX
    CPU_cpuid(r, 0);
    uint32_t highest = r[0];
    memcpy(g_vendor + 0, &r[1], 4);
    memcpy(g_vendor + 4, &r[2], 4);
    memcpy(g_vendor + 8, &r[3], 4);
    g_vendor[12] = 0;
    if (highest == 0) return;

    g_isintel = strcmp(g_vendor, "GenuineIntel") == 0;
    g_isamd = strcmp(g_vendor, "AuthenticAMD") == 0;
    g_iscyrix = strcmp(g_vendor, "CyrixInstead") == 0;
    g_iscentaur = strcmp(g_vendor, "CentaurHauls") == 0;

    CPU_cpuid(r, 1);
    uint32_t eax1 = r[0];
    uint32_t edx1 = r[2];
    g_family = (eax1 >> 8) & 0xF;
    g_model = (eax1 >> 4) & 0xF;
    g_stepping = eax1 & 0xF;
    g_isfamily6 = g_family >= 6;

    if (g_isamd) {
        CPU_cpuid(r, 0x80000000u);
        if (r[0] > 0x80000000u) {
            CPU_cpuid(r, 0x80000001u);
            g_has3dnow = (r[2] >> 31) & 1;
            g_hasmovnt = (r[2] >> 22) & 1;
        }
    }

    g_hassse2 = (edx1 >> 26) & 1;
    g_hasmmx = (edx1 >> 23) & 1;
    g_hassse = (edx1 >> 25) & 1;
    g_hastsc = (edx1 >> 4) & 1;
    g_hascmov = (edx1 >> 15) & 1;
    if (g_hassse) g_hasmovnt = 1;

    envOverride("ISMMX", &g_hasmmx);
    envOverride("ISK3D", &g_has3dnow);
    // (No platform here needs SSE switched off for lack of system support.)
    envOverride("ISSSE", &g_hassse);
    envOverride("ISSSE2", &g_hassse2);
    envOverride("ISMOVNT", &g_hasmovnt);
    refreshCopyForm();

    if (highest >= 2) CPU_cpuid(r, 2);
}

}  // namespace

uint32_t CPU_detect() {
    if (g_detected) {
        fillRecord();
        return g_clock32;
    }
    detectFeatures();
    // The known clock is used as is: timing costs a second of start-up.
    uint64_t clock = static_cast<uint64_t>(CPU_readmhz()) * 1000000u;
    if (clock == 0) clock = static_cast<uint64_t>(CPU_measureclock()) * 5u;
    g_clock64 = clock;
    g_clock32 = clock >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(clock);
    g_detected = true;
    fillRecord();
    return g_clock32;
}

const CPUINFO* CPU_getinfo() { return &g_info; }

const char* CPU_getname() {
    const char* name = nullptr;
    if (g_isintel) {
        name = "Pentium";
        if (g_isfamily6) {
            name = "PentiumPro";
            if (g_hasmmx) {
                name = "Pentium2";
                if (g_hassse) name = "Pentium3";
            }
        }
    }
    if (g_hassse2) name = "Pentium4";
    if (g_isamd) {
        name = "K6";
        if (g_has3dnow) {
            name = "K6-2";
            if (g_isfamily6) {
                name = "Athlon";
                if (g_hassse) {
                    name = "AthlonXP";
                    if (g_processors > 1) name = "AthlonMP";
                }
            }
        }
    }
    if (g_iscyrix) name = "Cyrix";
    if (g_iscentaur) name = "WinChip";
    if (name) {
        strncpy(g_name, name, sizeof g_name - 1);
        g_name[sizeof g_name - 1] = 0;
    }
    return g_name;
}

bool CPU_hascpuid() {
#if defined(__x86_64__)
    return true;  // every 64-bit x86 processor has it
#else
    return __get_cpuid_max(0, nullptr) != 0;
#endif
}

void CPU_cpuid(uint32_t out[4], uint32_t function) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(function, 0, a, b, c, d);
    out[0] = a;
    out[1] = b;
    out[2] = d;
    out[3] = c;
}

// Only asked on processors without CPUID, which no 64-bit processor is: the
// old Cyrix chips left the arithmetic flags alone on a division.
bool CPU_iscyrix() {
    uint32_t r[4];
    CPU_cpuid(r, 0x80000000u);
    if (r[0] < 0x80000001u) return false;
    CPU_cpuid(r, 0x80000001u);
    if (!(r[3] & 1)) return false;  // no LAHF/SAHF in 64-bit mode
    unsigned char flags;
    __asm__ volatile(
        "xorl %%eax, %%eax\n\t"
        "sahf\n\t"
        "movw $5, %%ax\n\t"
        "movb $2, %%cl\n\t"
        "divb %%cl\n\t"
        "lahf\n\t"
        "movb %%ah, %0\n\t"
        : "=Q"(flags)
        :
        : "eax", "ecx", "cc");
    return flags == 0x02;
}

// The detail defaults compare the clock with fixed rates, so the rate the
// processor is built for counts, not the one an idle machine has scaled
// down to: the highest of what the system reports.
uint32_t CPU_readmhz() {
    return g_mhzSource ? g_mhzSource() : CPU_readmhzfrom("/proc/cpuinfo", "/sys/devices/system/cpu");
}

uint32_t CPU_readmhzfrom(const char* cpuinfoPath, const char* cpuFolder) {
    const uint32_t a = cpuinfoPath ? mhzFromCpuinfo(cpuinfoPath) : 0;
    const uint32_t b = cpuFolder ? mhzFromCpufreq(cpuFolder) : 0;
    return a > b ? a : b;
}

uint32_t CPU_ratedmhz(const char* modelName) {
    if (!modelName) return 0;
    uint32_t best = 0;
    // Every "<number>GHz" or "<number> MHz" in the name, letter case ignored.
    for (const char* p = modelName; *p; ++p) {
        const bool midNumber = p > modelName && (isdigit(static_cast<unsigned char>(p[-1])) || p[-1] == '.');
        if (!isdigit(static_cast<unsigned char>(*p)) || midNumber) continue;
        const char* after = p;
        const double value = parseDecimal(p, &after);
        const char* unit = after;
        while (*unit == ' ') ++unit;
        const char scale = static_cast<char>(toupper(static_cast<unsigned char>(unit[0])));
        if ((scale != 'G' && scale != 'M') || toupper(static_cast<unsigned char>(unit[1])) != 'H' ||
            toupper(static_cast<unsigned char>(unit[2])) != 'Z')
            continue;
        const uint32_t mhz = toMhz(scale == 'G' ? value * 1000.0 : value);
        if (mhz > best) best = mhz;
    }
    return best;
}

uint32_t CPU_measureclock() {
    const uint64_t freq = 1000000000u;  // the monotonic clock counts nanoseconds
    uint32_t diffs[5];
    for (uint32_t& d : diffs) {
        // Start on a fresh tick of the counter.
        uint64_t t0 = monotonicNs();
        uint64_t t = t0;
        for (int tries = 0; tries < 1000000 && t == t0; ++tries) t = monotonicNs();
        uint32_t tsc0 = static_cast<uint32_t>(__rdtsc());
        uint64_t end = t + freq / 5;
        uint64_t last = t;
        int unchanged = 0;
        while (last < end && unchanged < 1000000) {
            uint64_t now = monotonicNs();
            unchanged = now == last ? unchanged + 1 : 0;
            last = now;
        }
        uint32_t tsc1 = static_cast<uint32_t>(__rdtsc());
        d = tsc1 - tsc0;
    }
    // The first pass only warms up; of the rest the second smallest is kept.
    uint32_t smallest = 0, second = 0;
    for (int i = 1; i < 5; ++i) {
        uint32_t d = diffs[i];
        if (d == 0) continue;
        if (smallest == 0 || d < smallest) {
            second = smallest;
            smallest = d;
        } else if (second == 0 || d < second) {
            second = d;
        }
    }
    return second ? second : smallest;
}

void CPU_setmhzsource(uint32_t (*source)()) { g_mhzSource = source; }

void CPU_reset() {
    g_detected = false;
    g_clock32 = 0;
    g_clock64 = 0;
    g_processors = 0;
    clearFlags();
    strcpy(g_name, "Pentium");
    memset(&g_info, 0, sizeof g_info);
}

// ---------------------------------------------------------- copy/clear/fill
//
// The plain and MMX forms share one shape: align the destination, whole
// blocks, whole 8-byte pieces, then a 4-, 2- and 1-byte tail. Loads and
// stores go through memcpy (a single move once compiled) because the source
// is not aligned and the memory has no particular type. On x86-64 the "MMX"
// routines use the 64-bit integer registers, so there is no MMX state to
// clear afterwards. The SSE and MOVNT forms, the ones this platform's
// processors pick, share the fast body below.

namespace {

using u8 = uint8_t;

inline uint16_t ld16(const u8* p) { uint16_t v; memcpy(&v, p, 2); return v; }
inline uint32_t ld32(const u8* p) { uint32_t v; memcpy(&v, p, 4); return v; }
inline uint64_t ld64(const u8* p) { uint64_t v; memcpy(&v, p, 8); return v; }
inline void st16(u8* p, uint16_t v) { memcpy(p, &v, 2); }
inline void st32(u8* p, uint32_t v) { memcpy(p, &v, 4); }
inline void st64(u8* p, uint64_t v) { memcpy(p, &v, 8); }

// Aligns d to 8 with 1-, 2- and 4-byte pieces, each only while enough is
// left. put(p, size) stores one piece of the given size at p.
template <class Put>
inline void alignTo8(u8*& d, size_t& n, Put put) {
    if ((reinterpret_cast<uintptr_t>(d) & 1) && n >= 1) { put(d, 1); d += 1; n -= 1; }
    if ((reinterpret_cast<uintptr_t>(d) & 2) && n >= 2) { put(d, 2); d += 2; n -= 2; }
    if ((reinterpret_cast<uintptr_t>(d) & 4) && n >= 4) { put(d, 4); d += 4; n -= 4; }
}

template <class Put>
inline void tail(u8*& d, size_t& n, Put put) {
    if (n & 4) { put(d, 4); d += 4; }
    if (n & 2) { put(d, 2); d += 2; }
    if (n & 1) { put(d, 1); d += 1; }
    n = 0;
}

// Copies one small piece.
struct CopyPiece {
    const u8*& s;
    void operator()(u8* d, int size) const {
        switch (size) {
            case 1: *d = *s; break;
            case 2: st16(d, ld16(s)); break;
            case 4: st32(d, ld32(s)); break;
            case 8: st64(d, ld64(s)); break;
        }
        s += size;
    }
};

// Stores one small piece of the pattern: always its low bytes.
struct FillPiece {
    uint64_t pattern;
    void operator()(u8* d, int size) const {
        switch (size) {
            case 1: *d = static_cast<u8>(pattern); break;
            case 2: st16(d, static_cast<uint16_t>(pattern)); break;
            case 4: st32(d, static_cast<uint32_t>(pattern)); break;
            case 8: st64(d, pattern); break;
        }
    }
};

inline uint64_t wide(uint32_t pattern) { return (static_cast<uint64_t>(pattern) << 32) | pattern; }

void fillWords(u8* d, uint32_t pattern, size_t n) {
    FillPiece put{wide(pattern)};
    alignTo8(d, n, put);
    for (; n >= 32; n -= 32, d += 32)
        for (int i = 0; i < 32; i += 4) st32(d + i, pattern);
    for (; n >= 8; n -= 8, d += 8) {
        st32(d, pattern);
        st32(d + 4, pattern);
    }
    tail(d, n, put);
}

void fillMmx(u8* d, uint32_t pattern, size_t n) {
    const uint64_t w = wide(pattern);
    FillPiece put{w};
    alignTo8(d, n, put);
    for (; n >= 32; n -= 32, d += 32) {
        st64(d, w);
        st64(d + 8, w);
        st64(d + 16, w);
        st64(d + 24, w);
    }
    for (; n >= 8; n -= 8, d += 8) st64(d, w);
    tail(d, n, put);
}

// ---- the fast bodies of the SSE and MOVNT forms
//
// Taken literally, those two forms lose badly here: a non-temporal store
// sends its line past the caches to memory, so a copy that fits in the caches
// (nearly every copy of the game: file pieces, vertices, records) runs many
// times slower, and aligning piece by piece costs more than a small copy
// itself. So both forms share one body: a small block moves in a few
// overlapping loads and stores; a larger one that the caches hold goes to the
// C library's own copy and fill, tuned for the processor at hand (the width
// of its registers, string moves, loads that alias earlier stores across
// pages); and only a block larger than the caches hold is streamed past them
// with non-temporal stores, where keeping it out of the caches pays. A fill
// whose four bytes differ has no library form and keeps its own loops. Every
// load of a streamed block's ends comes before any store, and the loop stores
// only below what it still has to load, so a forward copy to a lower
// overlapping address stays right (the library's move allows any overlap).

// The ends of a block are moved with ordinary unaligned loads and stores.
inline __m128i ldu128(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void stu128(u8* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

bool osHasAvx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // AVX in the processor, and the system saves the wide registers.
    if (!(c & (1u << 27)) || !(c & (1u << 28))) return false;
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
}

// Above three quarters of the largest cache a block would only push
// everything else out of it.
size_t findStreamThreshold() {
    long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (cache <= 0) cache = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (cache <= 0) return size_t(4) << 20;
    return static_cast<size_t>(cache) / 4 * 3;
}

const bool kHasAvx2 = osHasAvx2();
const size_t kStreamThreshold = findStreamThreshold();
// What the bodies use; tests change them to reach every path.
std::atomic<bool> gWide{kHasAvx2};
std::atomic<size_t> gStreamAbove{kStreamThreshold};

void refreshCopyForm() {
    const bool fast = (g_hasmovnt | g_hassse) != 0;
    g_copyform.store(!fast ? kCopyOther : gWide.load(std::memory_order_relaxed) ? kCopyWide : kCopyFast,
                     std::memory_order_relaxed);
}

// n <= 128: every load before any store, so any overlap is right. The sizes
// the game copies most (a few words to a vertex or two) are tested first and
// fall straight through.
__attribute__((always_inline)) inline void copySmall(u8* d, const u8* s, size_t n) {
    if (__builtin_expect(n - 16 <= 16, 1)) {
        const __m128i a = ldu128(s), b = ldu128(s + n - 16);
        stu128(d, a);
        stu128(d + n - 16, b);
    } else if (__builtin_expect(n - 33 <= 31, 1)) {
        const __m128i a = ldu128(s), b = ldu128(s + 16), c = ldu128(s + n - 32), e = ldu128(s + n - 16);
        stu128(d, a);
        stu128(d + 16, b);
        stu128(d + n - 32, c);
        stu128(d + n - 16, e);
    } else if (n > 64) {
        const __m128i a = ldu128(s), b = ldu128(s + 16), c = ldu128(s + 32), e = ldu128(s + 48);
        const __m128i f = ldu128(s + n - 64), g = ldu128(s + n - 48), h = ldu128(s + n - 32), i = ldu128(s + n - 16);
        stu128(d, a);
        stu128(d + 16, b);
        stu128(d + 32, c);
        stu128(d + 48, e);
        stu128(d + n - 64, f);
        stu128(d + n - 48, g);
        stu128(d + n - 32, h);
        stu128(d + n - 16, i);
    } else if (n >= 8) {
        const uint64_t a = ld64(s), b = ld64(s + n - 8);
        st64(d, a);
        st64(d + n - 8, b);
    } else if (n >= 4) {
        const uint32_t a = ld32(s), b = ld32(s + n - 4);
        st32(d, a);
        st32(d + n - 4, b);
    } else if (n >= 2) {
        const uint16_t a = ld16(s), b = ld16(s + n - 2);
        st16(d, a);
        st16(d + n - 2, b);
    } else if (n == 1) {
        *d = *s;
    }
}

// n > 64: 16-byte vectors, streamed.
void streamCopy16(u8* d, const u8* s, size_t n) {
    const __m128i head = ldu128(s);
    const __m128i t0 = ldu128(s + n - 64), t1 = ldu128(s + n - 48), t2 = ldu128(s + n - 32), t3 = ldu128(s + n - 16);
    u8* const end = d + n;
    const size_t skip = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
    u8* p = d + skip;
    const u8* q = s + skip;
    for (; end - p > 64; p += 64, q += 64) {
        const __m128i a = ldu128(q), b = ldu128(q + 16), c = ldu128(q + 32), e = ldu128(q + 48);
        __m128i* o = reinterpret_cast<__m128i*>(p);
        _mm_stream_si128(o, a);
        _mm_stream_si128(o + 1, b);
        _mm_stream_si128(o + 2, c);
        _mm_stream_si128(o + 3, e);
    }
    _mm_sfence();
    stu128(end - 64, t0);
    stu128(end - 48, t1);
    stu128(end - 32, t2);
    stu128(end - 16, t3);
    stu128(d, head);
}

__attribute__((target("avx2"), always_inline)) inline __m256i ld(const u8* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"), always_inline)) inline void st(u8* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// n > 64: 32-byte vectors, streamed.
__attribute__((target("avx2"))) void streamCopy32(u8* d, const u8* s, size_t n) {
    if (n <= 128) {
        const __m256i a = ld(s), b = ld(s + 32), c = ld(s + n - 64), e = ld(s + n - 32);
        st(d, a);
        st(d + 32, b);
        st(d + n - 64, c);
        st(d + n - 32, e);
        return;
    }
    const __m256i head = ld(s);
    const __m256i t0 = ld(s + n - 128), t1 = ld(s + n - 96), t2 = ld(s + n - 64), t3 = ld(s + n - 32);
    u8* const end = d + n;
    const size_t skip = 32 - (reinterpret_cast<uintptr_t>(d) & 31);
    u8* p = d + skip;
    const u8* q = s + skip;
    for (; end - p > 128; p += 128, q += 128) {
        const __m256i a = ld(q), b = ld(q + 32), c = ld(q + 64), e = ld(q + 96);
        __m256i* o = reinterpret_cast<__m256i*>(p);
        _mm256_stream_si256(o, a);
        _mm256_stream_si256(o + 1, b);
        _mm256_stream_si256(o + 2, c);
        _mm256_stream_si256(o + 3, e);
    }
    _mm_sfence();
    st(end - 128, t0);
    st(end - 96, t1);
    st(end - 64, t2);
    st(end - 32, t3);
    st(d, head);
}

// The copy where the processor has 32-byte vectors: a store moves twice as
// much, and stores bound a small copy. n <= 256 in every load before any
// store, so any overlap is right.
__attribute__((target("avx2"))) inline void copyWide(u8* d, const u8* s, size_t n) {
    if (__builtin_expect(n < 32, 0)) {
        if (n >= 16) {
            const __m128i a = ldu128(s), b = ldu128(s + n - 16);
            stu128(d, a);
            stu128(d + n - 16, b);
        } else {
            copySmall(d, s, n);
        }
    } else if (__builtin_expect(n <= 64, 1)) {
        const __m256i a = ld(s), b = ld(s + n - 32);
        st(d, a);
        st(d + n - 32, b);
    } else if (n <= 128) {
        const __m256i a = ld(s), b = ld(s + 32), c = ld(s + n - 64), e = ld(s + n - 32);
        st(d, a);
        st(d + 32, b);
        st(d + n - 64, c);
        st(d + n - 32, e);
    } else if (n <= 256) {
        const __m256i a = ld(s), b = ld(s + 32), c = ld(s + 64), e = ld(s + 96);
        const __m256i f = ld(s + n - 128), g = ld(s + n - 96), h = ld(s + n - 64), i = ld(s + n - 32);
        st(d, a);
        st(d + 32, b);
        st(d + 64, c);
        st(d + 96, e);
        st(d + n - 128, f);
        st(d + n - 96, g);
        st(d + n - 64, h);
        st(d + n - 32, i);
    } else if (n <= gStreamAbove.load(std::memory_order_relaxed)) {
        memmove(d, s, n);
    } else {
        streamCopy32(d, s, n);
    }
}

// Inlined into the dispatch: one jump less on the way to a small block.
__attribute__((always_inline)) inline void copyFast(u8* d, const u8* s, size_t n) {
    if (__builtin_expect(gWide.load(std::memory_order_relaxed), 1)) {
        copyWide(d, s, n);
    } else if (__builtin_expect(n <= 128, 1)) {
        copySmall(d, s, n);
    } else if (n <= gStreamAbove.load(std::memory_order_relaxed)) {
        memmove(d, s, n);
    } else {
        streamCopy16(d, s, n);
    }
}

// Fills b bytes (a multiple of 8, at least 8) from an 8-aligned d. Every
// store starts at a multiple of 4, so the pattern lies the same way as in
// 8-byte pieces.
template <bool Stream>
void fillBulk16(u8* d, uint32_t pattern, size_t b) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(pattern));
    if (b <= 16) {
        st64(d, wide(pattern));
        st64(d + b - 8, wide(pattern));
        return;
    }
    u8* const end = d + b;
    stu128(d, v);
    u8* p = d + 16 - (reinterpret_cast<uintptr_t>(d) & 15);
    for (; end - p >= 64; p += 64) {
        __m128i* o = reinterpret_cast<__m128i*>(p);
        if (Stream) {
            _mm_stream_si128(o, v);
            _mm_stream_si128(o + 1, v);
            _mm_stream_si128(o + 2, v);
            _mm_stream_si128(o + 3, v);
        } else {
            _mm_store_si128(o, v);
            _mm_store_si128(o + 1, v);
            _mm_store_si128(o + 2, v);
            _mm_store_si128(o + 3, v);
        }
    }
    if (Stream) _mm_sfence();
    for (; end - p >= 16; p += 16) stu128(p, v);
    if (p < end) stu128(end - 16, v);
}

template <bool Stream>
__attribute__((target("avx2"))) void fillBulk32(u8* d, uint32_t pattern, size_t b) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(pattern));
    if (b <= 64) {
        const __m128i h = _mm_set1_epi32(static_cast<int>(pattern));
        if (b <= 32) {
            if (b <= 16) {
                st64(d, wide(pattern));
                st64(d + b - 8, wide(pattern));
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), h);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + b - 16), h);
            }
            return;
        }
        st(d, v);
        st(d + b - 32, v);
        return;
    }
    u8* const end = d + b;
    st(d, v);
    u8* p = d + 32 - (reinterpret_cast<uintptr_t>(d) & 31);
    for (; end - p >= 128; p += 128) {
        __m256i* o = reinterpret_cast<__m256i*>(p);
        if (Stream) {
            _mm256_stream_si256(o, v);
            _mm256_stream_si256(o + 1, v);
            _mm256_stream_si256(o + 2, v);
            _mm256_stream_si256(o + 3, v);
        } else {
            _mm256_store_si256(o, v);
            _mm256_store_si256(o + 1, v);
            _mm256_store_si256(o + 2, v);
            _mm256_store_si256(o + 3, v);
        }
    }
    if (Stream) _mm_sfence();
    for (; end - p >= 32; p += 32) st(p, v);
    if (p < end) st(end - 32, v);
}

// n <= 128 bytes of one value, in overlapping stores.
inline void fillSmall(u8* d, uint8_t byte, size_t n) {
    const uint64_t w = 0x0101010101010101u * byte;
    if (n >= 16) {
        const __m128i v = _mm_set1_epi8(static_cast<char>(byte));
        if (n > 64) {
            stu128(d + 32, v);
            stu128(d + 48, v);
            stu128(d + n - 64, v);
            stu128(d + n - 48, v);
        }
        if (n > 32) {
            stu128(d + 16, v);
            stu128(d + n - 32, v);
        }
        stu128(d, v);
        stu128(d + n - 16, v);
    } else if (n >= 8) {
        st64(d, w);
        st64(d + n - 8, w);
    } else if (n >= 4) {
        st32(d, static_cast<uint32_t>(w));
        st32(d + n - 4, static_cast<uint32_t>(w));
    } else if (n >= 2) {
        st16(d, static_cast<uint16_t>(w));
        st16(d + n - 2, static_cast<uint16_t>(w));
    } else if (n == 1) {
        *d = byte;
    }
}

// The pieces before and after the 8-byte-aligned middle keep the shape of
// every fill (the low bytes of the pattern first).
void fillPieces(u8* d, uint32_t pattern, size_t n) {
    FillPiece put{wide(pattern)};
    alignTo8(d, n, put);
    const size_t bulk = n & ~size_t(7);
    if (bulk) {
        const bool wide = gWide.load(std::memory_order_relaxed);
        if (bulk > gStreamAbove.load(std::memory_order_relaxed)) {
            if (wide)
                fillBulk32<true>(d, pattern, bulk);
            else
                fillBulk16<true>(d, pattern, bulk);
        } else if (wide) {
            fillBulk32<false>(d, pattern, bulk);
        } else {
            fillBulk16<false>(d, pattern, bulk);
        }
        d += bulk;
        n -= bulk;
    }
    tail(d, n, put);
}

// Inlined into the dispatch, as the copy.
__attribute__((always_inline)) inline void fillFast(u8* d, uint32_t pattern, size_t n) {
    // Four equal bytes lie the same way whatever the pieces: the library's fill.
    if (pattern == (pattern & 0xFFu) * 0x01010101u) {
        const uint8_t byte = static_cast<uint8_t>(pattern);
        if (n <= 128) {
            fillSmall(d, byte, n);
            return;
        }
        if (n <= gStreamAbove.load(std::memory_order_relaxed)) {
            memset(d, byte, n);
            return;
        }
    }
    fillPieces(d, pattern, n);
}

}  // namespace

void MEM_copy_words(void* dst, const void* src, size_t len) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    size_t n = len;
    CopyPiece put{s};
    alignTo8(d, n, put);
    for (; n >= 32; n -= 32, d += 32, s += 32) {
        uint32_t w[8];
        for (int i = 0; i < 8; ++i) w[i] = ld32(s + 4 * i);
        for (int i = 0; i < 8; ++i) st32(d + 4 * i, w[i]);
    }
    for (; n >= 8; n -= 8, d += 8, s += 8) {
        uint32_t a = ld32(s), b = ld32(s + 4);
        st32(d, a);
        st32(d + 4, b);
    }
    tail(d, n, put);
}

void MEM_copy_mmx(void* dst, const void* src, size_t len) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    size_t n = len;
    CopyPiece put{s};
    alignTo8(d, n, put);
    for (; n >= 32; n -= 32, d += 32, s += 32) {
        uint64_t a = ld64(s), b = ld64(s + 8), c = ld64(s + 16), e = ld64(s + 24);
        st64(d, a);
        st64(d + 8, b);
        st64(d + 16, c);
        st64(d + 24, e);
    }
    for (; n >= 8; n -= 8, d += 8, s += 8) st64(d, ld64(s));
    tail(d, n, put);
}

void MEM_copy_sse(void* dst, const void* src, size_t len) {
    copyFast(static_cast<u8*>(dst), static_cast<const u8*>(src), len);
}

void MEM_copy_movnt(void* dst, const void* src, size_t len) {
    copyFast(static_cast<u8*>(dst), static_cast<const u8*>(src), len);
}

void MEM_clear_words(void* dst, size_t len) { fillWords(static_cast<u8*>(dst), 0, len); }
void MEM_clear_mmx(void* dst, size_t len) { fillMmx(static_cast<u8*>(dst), 0, len); }
void MEM_clear_sse(void* dst, size_t len) { fillFast(static_cast<u8*>(dst), 0, len); }
void MEM_clear_movnt(void* dst, size_t len) { fillFast(static_cast<u8*>(dst), 0, len); }

void MEM_fill_words(void* dst, uint32_t pattern, size_t len) { fillWords(static_cast<u8*>(dst), pattern, len); }
void MEM_fill_mmx(void* dst, uint32_t pattern, size_t len) { fillMmx(static_cast<u8*>(dst), pattern, len); }
void MEM_fill_sse(void* dst, uint32_t pattern, size_t len) { fillFast(static_cast<u8*>(dst), pattern, len); }
void MEM_fill_movnt(void* dst, uint32_t pattern, size_t len) { fillFast(static_cast<u8*>(dst), pattern, len); }

void MEM_settuningfortest(size_t streamAbove, bool wideVectors) {
    gStreamAbove = streamAbove;
    gWide = wideVectors && kHasAvx2;
    refreshCopyForm();
}

void MEM_resettuningfortest() {
    gStreamAbove = kStreamThreshold;
    gWide = kHasAvx2;
    refreshCopyForm();
}

// Dispatch: the flags are tested on every call, so an override or a late
// detection takes effect at once.
int MEM_copyimpl() {
    if (g_hasmovnt) return CPUIMPL_MOVNT;
    if (g_hassse) return CPUIMPL_SSE;
    if (g_hasmmx) return CPUIMPL_MMX;
    return CPUIMPL_WORDS;
}

int MEM_clearimpl() {
    if (g_hassse) return CPUIMPL_SSE;
    if (g_hasmovnt) return CPUIMPL_MOVNT;
    if (g_hasmmx) return CPUIMPL_MMX;
    return CPUIMPL_WORDS;
}

int MEM_fillimpl() {
    if (g_hasmovnt) return CPUIMPL_MOVNT;
    if (g_hassse) return CPUIMPL_SSE;
    if (g_hasmmx) return CPUIMPL_MMX;
    return CPUIMPL_WORDS;
}

void MEM_copy(void* dst, const void* src, size_t len) {
    // The two fast forms share one body, taken here without a further jump.
    const uint8_t form = g_copyform.load(std::memory_order_relaxed);
    if (__builtin_expect(form == kCopyWide, 1))
        copyWide(static_cast<u8*>(dst), static_cast<const u8*>(src), len);
    else if (form == kCopyFast)
        copyFast(static_cast<u8*>(dst), static_cast<const u8*>(src), len);
    else if (g_hasmmx)
        MEM_copy_mmx(dst, src, len);
    else
        MEM_copy_words(dst, src, len);
}

void MEM_move(void* dst, const void* src, size_t len) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    if (d > s && d < s + len) {
        // Destination inside the source: from the end, byte by byte.
        for (size_t i = len; i-- > 0;) d[i] = s[i];
        return;
    }
    MEM_copy(dst, src, len);
}

void MEM_clear(void* dst, size_t len) {
    if (g_hassse)
        MEM_clear_sse(dst, len);
    else if (g_hasmovnt)
        MEM_clear_movnt(dst, len);
    else if (g_hasmmx)
        MEM_clear_mmx(dst, len);
    else
        MEM_clear_words(dst, len);
}

void MEM_fill(void* dst, uint32_t pattern, size_t len) {
    if (g_hasmovnt)
        MEM_fill_movnt(dst, pattern, len);
    else if (g_hassse)
        MEM_fill_sse(dst, pattern, len);
    else if (g_hasmmx)
        MEM_fill_mmx(dst, pattern, len);
    else
        MEM_fill_words(dst, pattern, len);
}

// ---------------------------------------------------------------- checksums

namespace {

// t[0] is the byte table; t[k][i] is what byte value i does to the register
// when k more bytes follow it, so sixteen bytes are taken in one step.
struct Crc16Table {
    uint16_t t[16][256];
    constexpr Crc16Table() : t() {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : (c >> 1);
            t[0][i] = c;
        }
        for (int k = 1; k < 16; ++k)
            for (int i = 0; i < 256; ++i) t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    }
};

struct Crc32Table {
    uint32_t t[256];
    constexpr Crc32Table() : t() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
            t[i] = c;
        }
    }
};

constexpr Crc16Table kCrc16;
constexpr Crc32Table kCrc32;

}  // namespace

namespace {

// Sixteen bytes a step through the sliced tables, the same sums as a byte at
// a time.
uint16_t crc16Sliced(const u8* p, const u8* end, uint32_t crc) {
    const auto& t = kCrc16.t;
    for (; end - p >= 16; p += 16) {
        uint64_t a, b;
        memcpy(&a, p, 8);
        memcpy(&b, p + 8, 8);
        a ^= crc;
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][(a >> 24) & 0xFF] ^
              t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^ t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^
              t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^ t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^
              t[3][(b >> 32) & 0xFF] ^ t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
    }
    for (; p < end; ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return static_cast<uint16_t>(crc);
}

// Folding with carry-less multiplies. The sum is linear: the seed goes into
// the first two bytes, and a 16-byte block B followed by n bits of message
// may be replaced, in the block n bits on, by B * x^n mod P (P = x^16 + x^15 +
// x^2 + 1). Bytes come least significant bit first, so in a 128-bit load bit
// j stands for x^(127 - j): the low half is H * x^64, the high half L, each
// a 64-bit polynomial read from its top bit down. A product of two such
// halves comes out one degree short, hence the constants x^(n + 63) and
// x^(n - 1). What is left, a block and a tail, goes through the tables.

// x^n mod P, in a 64-bit word read from its top bit down.
constexpr uint64_t foldConstant(uint32_t n) {
    uint32_t r = 1;  // x^0, plain bit order
    for (uint32_t i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    uint64_t v = 0;
    for (uint32_t d = 0; d < 16; ++d)
        if (r & (1u << d)) v |= uint64_t(1) << (63 - d);
    return v;
}

struct FoldConstants {
    alignas(16) uint64_t by512[2], by384[2], by256[2], by128[2];  // {x^(n + 63), x^(n - 1)}
};
constexpr FoldConstants kFold = {
    {foldConstant(512 + 63), foldConstant(512 - 1)},
    {foldConstant(384 + 63), foldConstant(384 - 1)},
    {foldConstant(256 + 63), foldConstant(256 - 1)},
    {foldConstant(128 + 63), foldConstant(128 - 1)},
};

__attribute__((target("pclmul"), always_inline)) inline __m128i fold(__m128i block, const uint64_t* k) {
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(k));
    return _mm_xor_si128(_mm_clmulepi64_si128(block, c, 0x00), _mm_clmulepi64_si128(block, c, 0x11));
}

// At least 64 bytes.
__attribute__((target("pclmul"))) uint16_t crc16Folded(const u8* p, const u8* end, uint16_t seed) {
    auto load = [](const u8* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i a = _mm_xor_si128(load(p), _mm_cvtsi32_si128(seed));
    __m128i b = load(p + 16), c = load(p + 32), d = load(p + 48);
    for (p += 64; end - p >= 64; p += 64) {
        a = _mm_xor_si128(fold(a, kFold.by512), load(p));
        b = _mm_xor_si128(fold(b, kFold.by512), load(p + 16));
        c = _mm_xor_si128(fold(c, kFold.by512), load(p + 32));
        d = _mm_xor_si128(fold(d, kFold.by512), load(p + 48));
    }
    __m128i x = _mm_xor_si128(_mm_xor_si128(fold(a, kFold.by384), fold(b, kFold.by256)),
                              _mm_xor_si128(fold(c, kFold.by128), d));
    for (; end - p >= 16; p += 16) x = _mm_xor_si128(fold(x, kFold.by128), load(p));
    alignas(16) u8 last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    return crc16Sliced(p, end, crc16Sliced(last, last + 16, 0));
}

bool hasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul");
    return has;
}
std::atomic<bool> g_crcFolding{true};

}  // namespace

// The memory report runs this over every block of every pool: long blocks
// folded where the processor multiplies carry-less, the rest through tables.
uint16_t CRC_crc16(const void* data, int32_t len, uint16_t seed) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the low one");
    const u8* p = static_cast<const u8*>(data);
    const u8* end = p + (len > 0 ? len : 0);
    if (len >= 64 && g_crcFolding.load(std::memory_order_relaxed) && hasClmul()) return crc16Folded(p, end, seed);
    return crc16Sliced(p, end, seed);
}

namespace {

// What n zero bytes do to the register, as a 16 x 16 bit matrix (column i:
// the register that bit i alone becomes): the powers 2^k of one zero byte.
struct ZeroShifts {
    uint16_t m[32][16];
    constexpr ZeroShifts() : m() {
        for (int i = 0; i < 16; ++i) {
            const uint16_t r = static_cast<uint16_t>(1u << i);
            m[0][i] = static_cast<uint16_t>((r >> 8) ^ kCrc16.t[0][r & 0xFF]);
        }
        for (int k = 1; k < 32; ++k)
            for (int i = 0; i < 16; ++i) m[k][i] = apply(m[k - 1], m[k - 1][i]);
    }
    static constexpr uint16_t apply(const uint16_t* matrix, uint16_t v) {
        uint16_t r = 0;
        for (int i = 0; i < 16; ++i)
            if (v & (1u << i)) r = static_cast<uint16_t>(r ^ matrix[i]);
        return r;
    }
};
constexpr ZeroShifts kZeroShifts;

}  // namespace

uint16_t CRC_crc16combine(uint16_t first, uint16_t second, uint64_t secondLength) {
    uint16_t r = first;
    for (int k = 0; secondLength && k < 32; ++k, secondLength >>= 1)
        if (secondLength & 1) r = ZeroShifts::apply(kZeroShifts.m[k], r);
    return static_cast<uint16_t>(r ^ second);
}

void CRC_setfoldingfortest(bool allowed) { g_crcFolding.store(allowed, std::memory_order_relaxed); }

uint32_t CRC_crc32(const void* data, int32_t len) {
    if (len < 4) return 0;
    const u8* p = static_cast<const u8*>(data);
    uint32_t reg = ~((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                     (static_cast<uint32_t>(p[2]) << 8) | p[3]);
    for (int32_t i = 4; i < len; ++i) reg = kCrc32.t[reg >> 24] ^ ((reg << 8) | p[i]);
    return ~reg;
}

// --------------------------------------------------------------- version

const SYSVERSION* SYS_getversion() {
    static const SYSVERSION version = {513, 3};
    return &version;
}
