// Processor detection, the four copy/clear/fill implementations and their
// dispatch, the two checksums and the library's version record.
#include "nixa/cpu.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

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

void envOverride(const char* name, int32_t* flag) {
    const char* v = getenv(name);
    if (v) *flag = static_cast<int32_t>(strtol(v, nullptr, 10));
}

uint64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t readMhzFromProc() {
    FILE* f = fopen("/proc/cpuinfo", "r");
    if (!f) return 0;
    char line[512];
    uint32_t mhz = 0;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "cpu MHz", 7) != 0) continue;
        const char* colon = strchr(line, ':');
        if (colon) {
            double v = strtod(colon + 1, nullptr);
            if (v > 0 && v < 4294967295.0) mhz = static_cast<uint32_t>(std::lround(v));
        }
        break;
    }
    fclose(f);
    return mhz;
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

uint32_t CPU_readmhz() { return g_mhzSource ? g_mhzSource() : readMhzFromProc(); }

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
// All share one shape: align the destination, whole blocks, whole 8-byte
// pieces, then a 4-, 2- and 1-byte tail. Loads and stores go through memcpy
// (a single move once compiled) because the source is not aligned and the
// memory has no particular type. On x86-64 the "MMX" routines use the 64-bit
// integer registers, so there is no MMX state to clear afterwards.

namespace {

using u8 = uint8_t;

inline uint16_t ld16(const u8* p) { uint16_t v; memcpy(&v, p, 2); return v; }
inline uint32_t ld32(const u8* p) { uint32_t v; memcpy(&v, p, 4); return v; }
inline uint64_t ld64(const u8* p) { uint64_t v; memcpy(&v, p, 8); return v; }
inline void st16(u8* p, uint16_t v) { memcpy(p, &v, 2); }
inline void st32(u8* p, uint32_t v) { memcpy(p, &v, 4); }
inline void st64(u8* p, uint64_t v) { memcpy(p, &v, 8); }

inline void streamSi64(u8* p, uint64_t v) {
    _mm_stream_si64(reinterpret_cast<long long*>(p), static_cast<long long>(v));
}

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

void fillSse(u8* d, uint32_t pattern, size_t n) {
    const uint64_t w = wide(pattern);
    FillPiece put{w};
    const __m128i v = _mm_set1_epi32(static_cast<int>(pattern));
    alignTo8(d, n, put);
    if ((reinterpret_cast<uintptr_t>(d) & 8) && n >= 8) { put(d, 8); d += 8; n -= 8; }
    if ((reinterpret_cast<uintptr_t>(d) & 16) && n >= 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
        d += 16;
        n -= 16;
    }
    for (; n >= 32; n -= 32, d += 32) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), v);
    }
    for (; n >= 8; n -= 8, d += 8) st64(d, w);
    tail(d, n, put);
    _mm_sfence();
}

void fillMovnt(u8* d, uint32_t pattern, size_t n) {
    const uint64_t w = wide(pattern);
    FillPiece put{w};
    alignTo8(d, n, put);
    for (; n >= 32; n -= 32, d += 32) {
        streamSi64(d, w);
        streamSi64(d + 8, w);
        streamSi64(d + 16, w);
        streamSi64(d + 24, w);
    }
    for (; n >= 8; n -= 8, d += 8) streamSi64(d, w);
    tail(d, n, put);
    _mm_sfence();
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
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    size_t n = len;
    CopyPiece put{s};
    alignTo8(d, n, put);
    if ((reinterpret_cast<uintptr_t>(d) & 8) && n >= 8) { put(d, 8); d += 8; n -= 8; }
    if ((reinterpret_cast<uintptr_t>(d) & 16) && n >= 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        d += 16;
        s += 16;
        n -= 16;
    }
    for (; n >= 32; n -= 32, d += 32, s += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
    }
    for (; n >= 8; n -= 8, d += 8, s += 8) st64(d, ld64(s));
    tail(d, n, put);
    _mm_sfence();
}

void MEM_copy_movnt(void* dst, const void* src, size_t len) {
    u8* d = static_cast<u8*>(dst);
    const u8* s = static_cast<const u8*>(src);
    size_t n = len;
    CopyPiece put{s};
    alignTo8(d, n, put);
    for (; n >= 128; n -= 128, d += 128, s += 128) {
        // The words at +32, +64 and +96 first, so the lines ahead are on
        // their way while the first one is moved. All 128 bytes are loaded
        // before any store: a forward copy to a lower overlapping address
        // stays correct.
        uint64_t w[16];
        w[4] = ld64(s + 32);
        w[8] = ld64(s + 64);
        w[12] = ld64(s + 96);
        for (int i = 0; i < 16; ++i)
            if (i % 4 != 0 || i == 0) w[i] = ld64(s + 8 * i);
        for (int i = 0; i < 16; ++i) streamSi64(d + 8 * i, w[i]);
    }
    for (; n >= 8; n -= 8, d += 8, s += 8) streamSi64(d, ld64(s));
    tail(d, n, put);
    _mm_sfence();
}

void MEM_clear_words(void* dst, size_t len) { fillWords(static_cast<u8*>(dst), 0, len); }
void MEM_clear_mmx(void* dst, size_t len) { fillMmx(static_cast<u8*>(dst), 0, len); }
void MEM_clear_sse(void* dst, size_t len) { fillSse(static_cast<u8*>(dst), 0, len); }
void MEM_clear_movnt(void* dst, size_t len) { fillMovnt(static_cast<u8*>(dst), 0, len); }

void MEM_fill_words(void* dst, uint32_t pattern, size_t len) { fillWords(static_cast<u8*>(dst), pattern, len); }
void MEM_fill_mmx(void* dst, uint32_t pattern, size_t len) { fillMmx(static_cast<u8*>(dst), pattern, len); }
void MEM_fill_sse(void* dst, uint32_t pattern, size_t len) { fillSse(static_cast<u8*>(dst), pattern, len); }
void MEM_fill_movnt(void* dst, uint32_t pattern, size_t len) { fillMovnt(static_cast<u8*>(dst), pattern, len); }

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
    if (g_hasmovnt)
        MEM_copy_movnt(dst, src, len);
    else if (g_hassse)
        MEM_copy_sse(dst, src, len);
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

struct Crc16Table {
    uint16_t t[256];
    constexpr Crc16Table() : t() {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : (c >> 1);
            t[i] = c;
        }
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

uint16_t CRC_crc16(const void* data, int32_t len, uint16_t seed) {
    uint16_t crc = seed;
    const u8* p = static_cast<const u8*>(data);
    for (int32_t i = 0; i < len; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16.t[(crc ^ p[i]) & 0xFF]);
    return crc;
}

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
