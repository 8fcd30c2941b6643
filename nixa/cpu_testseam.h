// For tests only: the clock-rate readers with their sources given, and the
// choices of the fast copy and fill bodies.
#pragma once
#include <cstddef>
#include <cstdint>

// The highest rate, in MHz, that a cpuinfo file ("cpu MHz" lines and the
// rated speed in "model name" lines) and a folder of per-processor cpufreq
// folders ("cpuN/cpufreq/cpuinfo_max_freq", in kHz) report; 0 when neither
// names one. Either path may be null.
uint32_t CPU_readmhzfrom(const char* cpuinfoPath, const char* cpuFolder);
// The rated speed written in a model name ("... @ 3.40GHz", "... 2400 MHz"),
// the highest when there are several; 0 when it names none.
uint32_t CPU_ratedmhz(const char* modelName);

// The fast copy and fill (the SSE and MOVNT forms) stream blocks larger than
// streamAbove bytes past the caches, and use 32-byte vectors when allowed and
// the processor has them. Set for a test, then reset.
void MEM_settuningfortest(size_t streamAbove, bool wideVectors);
void MEM_resettuningfortest();

// Whether CRC_crc16 may fold long blocks with carry-less multiplies (where the
// processor has them); off, every length goes through the tables.
void CRC_setfoldingfortest(bool allowed);
