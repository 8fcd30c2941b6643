// Processor detection, the dispatched copy/clear/fill routines, the library's
// two checksums and its version record.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUINFO {
    uint64_t clock;          // Hz
    char name[16];           // model name (CPU_getname)
    int32_t processors;
    char vendor[16];         // the 12 CPUID characters, zero-terminated
    int32_t family, model, stepping;
    // 0 or 1, or the value of an environment override.
    int32_t isfamily6, isintel, isamd, iscyrix, iscentaur, hastsc, hascmov, hasmovnt,
            hasmmx, hassse, hassse2, has3dnow;
};

uint32_t CPU_detect();
const CPUINFO* CPU_getinfo();
const char* CPU_getname();
bool CPU_hascpuid();
void CPU_cpuid(uint32_t out[4], uint32_t function);  // EAX, EBX, EDX, ECX
bool CPU_iscyrix();
// The highest rate /proc/cpuinfo (current rates, the model name's rated
// speed) and the cpufreq maxima report, in MHz; 0 when none does.
uint32_t CPU_readmhz();
uint32_t CPU_measureclock();   // TSC ticks in a fifth of a second
// Test seam: replaces the clock source of CPU_readmhz (null restores the system's).
void CPU_setmhzsource(uint32_t (*source)());
// Forgets the detection so that CPU_detect runs again (tests).
void CPU_reset();

// Which implementation each routine picks under the current flags (tests).
enum CpuImpl { CPUIMPL_WORDS = 0, CPUIMPL_MMX = 1, CPUIMPL_SSE = 2, CPUIMPL_MOVNT = 3 };
int MEM_copyimpl();
int MEM_clearimpl();
int MEM_fillimpl();

void MEM_copy(void* dst, const void* src, size_t len);
void MEM_move(void* dst, const void* src, size_t len);
void MEM_clear(void* dst, size_t len);
void MEM_fill(void* dst, uint32_t pattern, size_t len);

// Each implementation on its own, so tests and benchmarks can compare them.
void MEM_copy_words(void* dst, const void* src, size_t len);
void MEM_copy_mmx(void* dst, const void* src, size_t len);
void MEM_copy_sse(void* dst, const void* src, size_t len);
void MEM_copy_movnt(void* dst, const void* src, size_t len);
void MEM_clear_words(void* dst, size_t len);
void MEM_clear_mmx(void* dst, size_t len);
void MEM_clear_sse(void* dst, size_t len);
void MEM_clear_movnt(void* dst, size_t len);
void MEM_fill_words(void* dst, uint32_t pattern, size_t len);
void MEM_fill_mmx(void* dst, uint32_t pattern, size_t len);
void MEM_fill_sse(void* dst, uint32_t pattern, size_t len);
void MEM_fill_movnt(void* dst, uint32_t pattern, size_t len);

uint16_t CRC_crc16(const void* data, int32_t len, uint16_t seed);
// The sum of A then B from the sum of A (with any seed) and the sum of B
// seeded 0, B being secondLength bytes long (below 2^32): pieces of a long
// block summed apart join exactly.
uint16_t CRC_crc16combine(uint16_t first, uint16_t second, uint64_t secondLength);
uint32_t CRC_crc32(const void* data, int32_t len);

struct SYSVERSION { int32_t version; int32_t patch; };  // version x 100
const SYSVERSION* SYS_getversion();
