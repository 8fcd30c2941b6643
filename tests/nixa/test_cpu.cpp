// Processor detection, the copy/clear/fill implementations and their
// dispatch, the checksums and the version record.
#include "nixa/cpu.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "nixa/cpu_testseam.h"
#include "tests/support/TempDir.h"

namespace {

// ------------------------------------------------------------- checksums

TEST(Crc, Crc16KnownValues) {
    // The nine ASCII digits are the usual input for published CRC check values. The calls below
    // also pin the edge cases: a zero or negative length returns the seed unchanged, and a null
    // pointer is accepted when the length is 0.
    const char* check = "123456789";
    EXPECT_EQ(CRC_crc16(check, 9, 0), 0xBB3D);           // CRC-16/ARC check value
    EXPECT_EQ(CRC_crc16(check, 0, 0x1234), 0x1234);      // nothing read: the seed
    EXPECT_EQ(CRC_crc16(check, -5, 0xBEEF), 0xBEEF);
    EXPECT_EQ(CRC_crc16(nullptr, 0, 7), 7);
    // No final XOR: a running value carries over as the seed of the next piece.
    uint16_t part = CRC_crc16(check, 4, 0);
    // Four bytes and then five, with the first result as the second seed, must give the same sum
    // as all nine at once.
    EXPECT_EQ(CRC_crc16(check + 4, 5, part), 0xBB3D);
}

// The sum a byte and a bit at a time, straight from the polynomial.
uint16_t BitwiseCrc16(const uint8_t* p, int32_t len, uint16_t seed) {
    // Works low bit first: each byte is XORed into the low half, then eight shifts each fold in
    // 0xA001, the bit-reversed form of 0x8005, when a 1 drops out. With seed 0 and the single byte
    // 0x01 the value goes 0x0001, 0xA001, 0xF001 and so on to 0xC0C1. A length of zero or less
    // skips the loop and returns the seed.
    uint16_t crc = seed;
    for (int32_t i = 0; i < len; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : (crc >> 1);
    }
    return crc;
}

// Compares CRC_crc16 with the bit-at-a-time sum above, which has no tables or wide steps of its
// own and so cannot share a mistake with them.
TEST(Crc, Crc16EqualsTheBytewiseSumOnVariedData) {
    std::vector<uint8_t> data(1 << 20);
    uint32_t x = 0x12345678;
    for (uint8_t& b : data) {
        // A linear congruential generator with a fixed start gives the same data in every run. The
        // top byte is taken because the low bits of such a generator repeat after very short
        // periods.
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    const std::vector<uint8_t> zeros(300, 0), ones(300, 0xFF);
    // Folded (where the processor can) and through the tables alone: every
    // length past a few whole steps of 64 bytes, at every start within a word.
    for (bool folding : {true, false}) {
        // The switch outlives this loop, so it is set at the start of each pass and put back to
        // true after the last one.
        CRC_setfoldingfortest(folding);
        for (int32_t len = 0; len <= 300; ++len)
            for (size_t at = 0; at < 8; ++at)
                for (uint16_t seed : {uint16_t(0), uint16_t(0xFBEA), uint16_t(0xFFFF)})
                    ASSERT_EQ(CRC_crc16(data.data() + at, len, seed), BitwiseCrc16(data.data() + at, len, seed))
                        << "length " << len << " at " << at << " seed " << seed << " folding " << folding;
        // Blocks too long for the exhaustive loop above: uniform zeros and ones, an odd length
        // from a misaligned start, and the whole megabyte.
        const struct {
            const uint8_t* p;
            int32_t len;
        } blocks[] = {{zeros.data(), 300}, {ones.data(), 300}, {data.data() + 3, 4093},
                      {data.data(), int32_t(data.size())}};
        for (const auto& b : blocks)
            EXPECT_EQ(CRC_crc16(b.p, b.len, 0xFBEA), BitwiseCrc16(b.p, b.len, 0xFBEA)) << b.len << " folding " << folding;
    }
    CRC_setfoldingfortest(true);
}

TEST(Crc, Crc32KnownValues) {
    // By the rule spelled out below, this is the BZIP2 checksum of "12345" XORed with "6789" read
    // as a big-endian number. Input shorter than four bytes has no last four to XOR and gives 0,
    // as do a zero and a negative length.
    EXPECT_EQ(CRC_crc32("123456789", 9), 0x74527081u);
    EXPECT_EQ(CRC_crc32("123", 3), 0u);
    EXPECT_EQ(CRC_crc32("123", 0), 0u);
    EXPECT_EQ(CRC_crc32(nullptr, -1), 0u);
    // Four bytes only: the bytes themselves, read big-endian.
    EXPECT_EQ(CRC_crc32("abcd", 4), 0x61626364u);
    // The BZIP2 checksum of the leading bytes, XORed with the last four.
    const char data[13] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0};
    // Nine leading bytes and four zeros: XOR with zero changes nothing, so the plain BZIP2 check
    // value for "123456789" shows through.
    EXPECT_EQ(CRC_crc32(data, 13), 0xFC891918u);
    const char data2[13] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(CRC_crc32(data2, 13), 0xFC891918u ^ 0x12345678u);
}

TEST(Version, IsFiveThirteenPatchThree) {
    const SYSVERSION* v = SYS_getversion();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->version, 513);
    EXPECT_EQ(v->patch, 3);
}

// ------------------------------------------------- copy / clear / fill

using CopyFn = void (*)(void*, const void*, size_t);
using ClearFn = void (*)(void*, size_t);
using FillFn = void (*)(void*, uint32_t, size_t);

// One set of routines under test. The name serves only the failure messages.
struct Impl {
    const char* name;
    CopyFn copy;
    ClearFn clear;
    FillFn fill;
};

// The tests call these pointers directly, past the dispatch, so every set runs whichever one
// CPU_detect would choose on this machine.
const Impl kImpls[] = {
    {"words", MEM_copy_words, MEM_clear_words, MEM_fill_words},
    {"mmx", MEM_copy_mmx, MEM_clear_mmx, MEM_fill_mmx},
    {"sse", MEM_copy_sse, MEM_clear_sse, MEM_fill_sse},
    {"movnt", MEM_copy_movnt, MEM_clear_movnt, MEM_fill_movnt},
};

// The short tests try every length from 0 up to this one. Longer blocks are left to the MemTuned
// tests, which take selected lengths.
constexpr size_t kMaxLen = 300;
constexpr size_t kGuard = 64;
// None of the fill patterns used here contains this byte, nor does a clear write it, so a fill or
// clear that strays into a guard changes it visibly.
constexpr uint8_t kGuardByte = 0xA5;

// A buffer with room for every misalignment and guards, whose 64-byte
// aligned base lies at the same place in every buffer: tests compare two
// buffers byte for byte over their whole length, which only means something
// when both bases sit at the same index (heap blocks need not share their
// alignment, so a vector's would depend on what ran before).
struct alignas(64) Buffer {
    // 300 + 2 * 64 + 128 = 556 bytes. The largest destination starts at 64 + 31 and ends at 395,
    // which leaves 161 bytes behind it to catch an overrun. The braces zero the array, and the
    // hand-written fill test relies on that when it looks at the neighbouring bytes.
    std::array<uint8_t, kMaxLen + 2 * kGuard + 128> raw{};
    uint8_t* base() { return raw.data() + kGuard; }
};
// raw starts on a 64-byte boundary because the struct does. base() keeps that alignment only if
// the guard in front is itself a multiple of 64.
static_assert(kGuard % 64 == 0, "the base stays 64-byte aligned");

// The fill contract: every piece takes the pattern's low bytes; the
// destination is aligned to 8 with 1-, 2-, 4-byte pieces while enough is
// left, whole patterns follow, and the tail is a 4-, 2-, 1-byte piece.
void referenceFill(uint8_t* d, uint32_t pattern, size_t n) {
    // Writes one piece and moves d and n past it. Every piece starts again at the pattern's lowest
    // byte, whatever the piece before it ended with: for 0x44332211 a 2-byte piece is 11 22, and
    // an 8-byte piece is 11 22 33 44 twice.
    auto put = [&](size_t size) {
        for (size_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>(pattern >> (8 * (i % 4)));
        d += size;
        n -= size;
    };
    // The order 1, 2, 4 matters, as each test looks at the address the previous piece left. From
    // an address ending in 1 with 12 bytes to fill, pieces of 1, 2 and 4 bytes reach the boundary
    // and 5 bytes remain, which the tail below writes as 4 and 1.
    if ((reinterpret_cast<uintptr_t>(d) & 1) && n >= 1) put(1);
    if ((reinterpret_cast<uintptr_t>(d) & 2) && n >= 2) put(2);
    if ((reinterpret_cast<uintptr_t>(d) & 4) && n >= 4) put(4);
    while (n >= 8) put(8);
    // Fewer than 8 bytes are left here, so the bits of n name the tail pieces directly. Each put
    // clears just the bit that was tested and leaves the later tests valid.
    if (n & 4) put(4);
    if (n & 2) put(2);
    if (n & 1) put(1);
}

std::string where(const Impl& impl, size_t dmis, size_t smis, size_t len) {
    char buf[96];
    snprintf(buf, sizeof buf, "%s dst+%zu src+%zu len %zu", impl.name, dmis, smis, len);
    return buf;
}

// Tries 32 destination offsets, 16 source offsets and 301 lengths for each set of routines.
// Besides the copied bytes it checks the whole rest of the destination buffer, before and behind,
// for stray writes.
TEST(MemRoutines, CopyAgreesWithReferenceAtEveryLengthAndMisalignment) {
    Buffer src, dst;
    // The factor 7 is odd, so the values repeat only after 256 bytes, and a copy taken from a
    // slightly wrong place shows up as a mismatch.
    for (size_t i = 0; i < src.raw.size(); ++i) src.raw[i] = static_cast<uint8_t>(i * 7 + 3);
    for (const Impl& impl : kImpls) {
        for (size_t dmis = 0; dmis < 32; ++dmis) {
            for (size_t smis = 0; smis < 16; ++smis) {
                for (size_t len = 0; len <= kMaxLen; ++len) {
                    // Refilled for every case. Otherwise bytes left by the previous copy could
                    // pass for a correct result or for a damaged guard.
                    std::fill(dst.raw.begin(), dst.raw.end(), kGuardByte);
                    uint8_t* d = dst.base() + dmis;
                    const uint8_t* s = src.base() + smis;
                    impl.copy(d, s, len);
                    bool ok = memcmp(d, s, len) == 0;
                    for (uint8_t* p = dst.raw.data(); ok && p < d; ++p) ok = *p == kGuardByte;
                    for (uint8_t* p = d + len; ok && p < dst.raw.data() + dst.raw.size(); ++p)
                        ok = *p == kGuardByte;
                    if (!ok) {
                        ADD_FAILURE() << "copy " << where(impl, dmis, smis, len);
                        // Stops at the first mismatch, since one broken path would otherwise fail
                        // thousands of combinations.
                        return;
                    }
                }
            }
        }
    }
}

// Runs the routine on one buffer and the reference on its twin, then compares the images including
// their guards. The comparison covers 300 + 64 + 64 = 428 bytes from the start of raw, while the
// furthest write ends at 395, so at least 33 guard bytes behind it are checked too.
TEST(MemRoutines, ClearAndFillAgreeWithReferenceAtEveryLengthAndMisalignment) {
    // Four equal bytes take a path of their own in the fast forms.
    const uint32_t patterns[] = {0x44332211u, 0xFF00FF01u, 0x5A5A5A5Au};
    Buffer dst, ref;
    for (const Impl& impl : kImpls) {
        for (size_t dmis = 0; dmis < 32; ++dmis) {
            for (size_t len = 0; len <= kMaxLen; ++len) {
                // -1 stands for the clear routine; 0 to 2 index the patterns.
                for (int which = -1; which < 3; ++which) {
                    std::fill(dst.raw.begin(), dst.raw.end(), kGuardByte);
                    std::fill(ref.raw.begin(), ref.raw.end(), kGuardByte);
                    if (which < 0) {
                        impl.clear(dst.base() + dmis, len);
                        memset(ref.base() + dmis, 0, len);
                    } else {
                        impl.fill(dst.base() + dmis, patterns[which], len);
                        referenceFill(ref.base() + dmis, patterns[which], len);
                    }
                    // Both buffers share the base alignment, so their images match.
                    if (memcmp(dst.base() - kGuard, ref.base() - kGuard, kMaxLen + kGuard + 64) != 0) {
                        ADD_FAILURE() << (which < 0 ? "clear " : "fill ") << where(impl, dmis, 0, len);
                        return;
                    }
                }
            }
        }
    }
}

// The fast bodies' other paths: lengths past the small ones, in 16- and
// 32-byte vectors, with and without streaming past the caches.
struct Tuning {
    // Passed on as the length threshold for streaming: 0 lets every length stream, and the largest
    // size_t keeps all of them on ordinary stores.
    size_t streamAbove;
    bool wide;
};

std::string tuned(const Tuning& t) {
    return std::string(t.wide ? "32-byte" : "16-byte") + (t.streamAbove ? " ordinary" : " streamed");
}

class MemTuned : public ::testing::TestWithParam<Tuning> {
protected:
    // The tuning is state shared by all callers of the routines, not part of the fixture. TearDown
    // also runs after a test body returns early, so a failure does not carry the setting into the
    // tests that follow.
    void SetUp() override { MEM_settuningfortest(GetParam().streamAbove, GetParam().wide); }
    void TearDown() override { MEM_resettuningfortest(); }
};

// Mostly one below, at and one above multiples of 32, 64 and 128 bytes, where the loops hand over
// to their tails. The last is a large block that ends off any such multiple.
const size_t kLongLens[] = {65, 95, 96, 97, 127, 128, 129, 130, 191, 192, 193, 255, 256, 257, 300, 511, 512, 513,
                            1000, 1023, 1024, 1025, 4095, 4096, 4097, 10007, 65536 + 13};

TEST_P(MemTuned, LongCopiesAgreeAtEveryAlignment) {
    const size_t maxLen = 65536 + 13, room = maxLen + 256;
    std::vector<uint8_t> src(room), dst(room);
    // i * 7 alone repeats every 256 bytes. Adding i >> 8 makes neighbouring 256-byte blocks differ
    // (byte 0 is 3, byte 256 is 4), so a block copied from 256 bytes away is noticed.
    for (size_t i = 0; i < room; ++i) src[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 3);
    for (CopyFn copy : {MEM_copy_sse, MEM_copy_movnt}) {
        // Steps through 0 to 8 one by one and then 13, 18, 23 and 28, which keeps the run short
        // while still mixing odd and even offsets within a 32-byte vector.
        for (size_t dmis = 0; dmis < 33; dmis += (dmis < 8 ? 1 : 5)) {
            for (size_t smis : {size_t(0), size_t(1), size_t(7), size_t(16), size_t(31)}) {
                for (size_t len : kLongLens) {
                    std::fill(dst.begin(), dst.end(), kGuardByte);
                    // The 64 bytes in front serve as a guard. Behind the longest copy at the
                    // largest offset, 65805 - (64 + 28 + 65549) = 164 guard bytes remain.
                    uint8_t* d = dst.data() + 64 + dmis;
                    const uint8_t* s = src.data() + 64 + smis;
                    copy(d, s, len);
                    bool ok = memcmp(d, s, len) == 0;
                    for (uint8_t* p = dst.data(); ok && p < d; ++p) ok = *p == kGuardByte;
                    for (uint8_t* p = d + len; ok && p < dst.data() + room; ++p) ok = *p == kGuardByte;
                    if (!ok) {
                        ADD_FAILURE() << tuned(GetParam()) << " dst+" << dmis << " src+" << smis << " len " << len;
                        return;
                    }
                }
            }
        }
    }
}

// The pieces a fill writes depend on the destination's address, so the routine's buffer and the
// reference's must agree in alignment before their bytes can be compared.
TEST_P(MemTuned, LongFillsAndClearsAgreeAtEveryAlignment) {
    const size_t room = 65536 + 13 + 256;
    std::vector<uint8_t> dst(room), ref(room);
    for (FillFn fill : {MEM_fill_sse, MEM_fill_movnt}) {
        for (size_t dmis = 0; dmis < 40; ++dmis) {
            for (size_t len : kLongLens) {
                for (uint32_t pattern : {0u, 0x44332211u, 0x5A5A5A5Au}) {
                    std::fill(dst.begin(), dst.end(), kGuardByte);
                    std::fill(ref.begin(), ref.end(), kGuardByte);
                    // Both buffers' starts share their alignment: 64 bytes apart from an aligned base.
                    uint8_t* d = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(dst.data()) + 63) & ~uintptr_t(63));
                    uint8_t* r = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(ref.data()) + 63) & ~uintptr_t(63));
                    // Pattern 0 is handed to the clear routine of the same family instead of its
                    // fill. The reference needs no such choice, as filling with 0 is a clear.
                    if (pattern == 0 && fill == MEM_fill_sse)
                        MEM_clear_sse(d + 64 + dmis, len);
                    else if (pattern == 0)
                        MEM_clear_movnt(d + 64 + dmis, len);
                    else
                        fill(d + 64 + dmis, pattern, len);
                    referenceFill(r + 64 + dmis, pattern, len);
                    // Compares the guard in front, the filled bytes and 64 bytes behind them. At
                    // worst this ends at 63 + 64 + 39 + 65549 + 64 = 65779, inside the 65805 bytes
                    // held. dst.front() is looked at separately because d may lie up to 63 bytes
                    // into the vector.
                    if (memcmp(d, r, len + 64 + dmis + 64) != 0 || dst.front() != kGuardByte) {
                        ADD_FAILURE() << tuned(GetParam()) << " fill " << std::hex << pattern << std::dec << " dst+"
                                      << dmis << " len " << len;
                        return;
                    }
                }
            }
        }
    }
}

// The destination lies gap bytes below the source, so stores overwrite source bytes that were
// already read. A routine that handles the end of the block out of order has to load those bytes
// before its main loop reaches them. The gaps lie on both sides of the vector widths, and memmove
// supplies the expected result.
TEST_P(MemTuned, LongForwardCopiesToLowerOverlappingAddresses) {
    for (CopyFn copy : {MEM_copy_sse, MEM_copy_movnt}) {
        for (size_t gap : {1u, 3u, 8u, 17u, 31u, 32u, 33u, 100u, 129u, 1000u}) {
            for (size_t len : kLongLens) {
                std::vector<uint8_t> a(len + gap + 64), b;
                for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 13 + (i >> 9) + 1);
                b = a;
                copy(a.data() + 5, a.data() + 5 + gap, len);
                memmove(b.data() + 5, b.data() + 5 + gap, len);
                // Comparing whole vectors also covers the 5 bytes in front of the destination and
                // the 59 behind the source.
                if (a != b) {
                    ADD_FAILURE() << tuned(GetParam()) << " gap " << gap << " len " << len;
                    return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, MemTuned,
                         ::testing::Values(Tuning{~size_t(0), false}, Tuning{~size_t(0), true}, Tuning{0, false},
                                           Tuning{0, true}),
                         [](const ::testing::TestParamInfo<Tuning>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must be unique: "32-byte streamed" becomes
                             // "32_byte_streamed".
                             std::string n = tuned(info.param);
                             for (char& c : n)
                                 if (c == ' ' || c == '-') c = '_';
                             return n;
                         });

// Checks the fill contract against literal bytes, independently of referenceFill, so that a
// misreading shared by the routines and the reference would still be found.
TEST(MemRoutines, FillTakesLowBytesFirstAtOddStarts) {
    // Written out by hand: 1-byte piece, 2-byte piece, 4-byte piece, then a
    // whole pattern and the 1-byte tail.
    const uint8_t expectOdd[12] = {0x11, 0x11, 0x22, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11};
    // Aligned start, 7 bytes: 4-, 2- and 1-byte tail pieces.
    const uint8_t expectTail[7] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x11};
    for (const Impl& impl : kImpls) {
        Buffer b;
        impl.fill(b.base() + 1, 0x44332211u, 12);
        EXPECT_EQ(memcmp(b.base() + 1, expectOdd, 12), 0) << impl.name;
        // The buffer starts out zeroed and the fill covers offsets 1 to 12, so offsets 0 and 13
        // must still be 0.
        EXPECT_EQ(b.base()[0], 0) << impl.name;
        EXPECT_EQ(b.base()[13], 0) << impl.name;
        Buffer c;
        impl.fill(c.base(), 0x44332211u, 7);
        EXPECT_EQ(memcmp(c.base(), expectTail, 7), 0) << impl.name;
        EXPECT_EQ(c.base()[7], 0) << impl.name;
    }
}

TEST(MemRoutines, ForwardCopyToALowerOverlappingAddressIsCorrect) {
    // MEM_move hands such copies to the dispatched copy routine.
    for (const Impl& impl : kImpls) {
        for (size_t gap : {1u, 3u, 8u, 17u, 40u, 100u}) {
            for (size_t len : {0u, 5u, 31u, 64u, 127u, 128u, 129u, 255u, 300u}) {
                Buffer a, b;
                for (size_t i = 0; i < a.raw.size(); ++i) a.raw[i] = b.raw[i] = static_cast<uint8_t>(i * 13 + 1);
                // The destination s - gap is base + 3 for every gap; only the source moves. The
                // furthest read ends at 64 + 100 + 3 + 300 = 467, inside the 556 bytes.
                uint8_t* s = a.base() + gap + 3;
                impl.copy(s - gap, s, len);
                uint8_t* t = b.base() + gap + 3;
                memmove(t - gap, t, len);
                EXPECT_EQ(memcmp(a.raw.data(), b.raw.data(), a.raw.size()), 0)
                    << impl.name << " gap " << gap << " len " << len;
            }
        }
    }
}

// ----------------------------------------------- detection and dispatch

uint32_t g_fakeMhz = 0;
// Stands in for the system's clock rate. It reads the global at each call, so a test can change
// the answer after the function has been installed.
uint32_t fakeMhz() { return g_fakeMhz; }

// Every variable that setOverrides is given in these tests has to be listed here, or its value
// would leak into the next case.
const char* const kOverrides[] = {"ISMMX", "ISK3D", "ISSSE", "ISSSE2", "ISMOVNT"};

// Gives each test an undetected processor record, an environment without overrides and a known
// clock of 1000 MHz. Detection keeps its first result until CPU_reset, so overrides must be set
// after SetUp and before CPU_detect.
class CpuDetect : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kOverrides) unsetenv(v);
        g_fakeMhz = 1000;
        CPU_setmhzsource(fakeMhz);
        CPU_reset();
    }
    void TearDown() override {
        for (const char* v : kOverrides) unsetenv(v);
        CPU_setmhzsource(nullptr);
        CPU_reset();
    }
    // Splits at single spaces and sets each NAME=v in the environment, replacing an earlier value.
    // For "ISSSE=0 ISMMX=0" the first item ends at position 7 and the next starts at 8. An empty
    // list sets nothing, and an item without '=' is skipped.
    static void setOverrides(const char* list) {
        // "NAME=v NAME=v ..."
        std::string s = list;
        size_t pos = 0;
        while (pos < s.size()) {
            size_t end = s.find(' ', pos);
            if (end == std::string::npos) end = s.size();
            std::string item = s.substr(pos, end - pos);
            size_t eq = item.find('=');
            if (eq != std::string::npos) setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
            pos = end + 1;
        }
    }
};

// After a reset the record is empty and the dispatch falls back to the word routines, so the
// memory functions can be used before anyone calls CPU_detect.
TEST_F(CpuDetect, BeforeDetectionThePlainRoutinesAreUsed) {
    EXPECT_EQ(MEM_copyimpl(), CPUIMPL_WORDS);
    EXPECT_EQ(MEM_clearimpl(), CPUIMPL_WORDS);
    EXPECT_EQ(MEM_fillimpl(), CPUIMPL_WORDS);
    EXPECT_EQ(CPU_getinfo()->clock, 0u);
}

TEST_F(CpuDetect, OverridesChangeTheDispatch) {
    // Every x86-64 processor has MMX, SSE and SSE2; SSE implies MOVNT.
    struct Case {
        const char* env;
        int copy, clear, fill;
    };
    // Copy and fill prefer MOVNT to SSE, while clear prefers SSE to MOVNT; MMX comes next and the
    // word routines last. That is why ISSSE=0 alone changes only the clear. A value that is no
    // number has the same effect as 0, and SSE2 by itself selects nothing.
    const Case cases[] = {
        {"", CPUIMPL_MOVNT, CPUIMPL_SSE, CPUIMPL_MOVNT},
        {"ISSSE=0", CPUIMPL_MOVNT, CPUIMPL_MOVNT, CPUIMPL_MOVNT},
        {"ISMOVNT=0", CPUIMPL_SSE, CPUIMPL_SSE, CPUIMPL_SSE},
        {"ISSSE=0 ISMOVNT=0", CPUIMPL_MMX, CPUIMPL_MMX, CPUIMPL_MMX},
        {"ISSSE=0 ISMOVNT=0 ISMMX=0", CPUIMPL_WORDS, CPUIMPL_WORDS, CPUIMPL_WORDS},
        {"ISSSE=junk ISMOVNT=0 ISMMX=0", CPUIMPL_WORDS, CPUIMPL_WORDS, CPUIMPL_WORDS},
        {"ISMOVNT=0 ISMMX=0 ISSSE=0 ISSSE2=1", CPUIMPL_WORDS, CPUIMPL_WORDS, CPUIMPL_WORDS},
        {"ISSSE=0 ISMMX=0 ISMOVNT=1", CPUIMPL_MOVNT, CPUIMPL_MOVNT, CPUIMPL_MOVNT},
    };
    for (const Case& c : cases) {
        // Called again by hand so that the previous row's overrides and detected record are gone
        // before this row's are set.
        SetUp();
        setOverrides(c.env);
        ASSERT_EQ(CPU_detect(), 1000000000u) << c.env;
        EXPECT_EQ(MEM_copyimpl(), c.copy) << c.env;
        EXPECT_EQ(MEM_clearimpl(), c.clear) << c.env;
        EXPECT_EQ(MEM_fillimpl(), c.fill) << c.env;
        // The dispatched routines still do their job under every choice.
        uint8_t a[77], b[77];
        for (int i = 0; i < 77; ++i) a[i] = static_cast<uint8_t>(i + 1);
        // 76 bytes to an address one past the array's start, so source and destination differ in
        // alignment by one.
        MEM_copy(b + 1, a, 76);
        EXPECT_EQ(memcmp(b + 1, a, 76), 0) << c.env;
        MEM_clear(b, 77);
        EXPECT_EQ(std::count(b, b + 77, 0), 77) << c.env;
        // Four equal bytes make the expected result independent of how the fill splits the block
        // into pieces.
        MEM_fill(b, 0x01010101u, 77);
        EXPECT_EQ(std::count(b, b + 77, 1), 77) << c.env;
    }
}

TEST_F(CpuDetect, OverrideValuesAreKeptAsGiven) {
    // The 2 shows that the number itself is stored and not reduced to 0 or 1.
    setOverrides("ISSSE=2 ISMMX=0 ISK3D=1");
    CPU_detect();
    const CPUINFO* info = CPU_getinfo();
    EXPECT_EQ(info->hassse, 2);
    EXPECT_EQ(info->hasmmx, 0);
    EXPECT_EQ(info->has3dnow, 1);
    EXPECT_EQ(info->hasmovnt, 1);  // from SSE, which the override does not undo
}

// Reads CPUID independently through the compiler's header and compares the record with it, so the
// expected values come from the machine the test runs on.
TEST_F(CpuDetect, RecordMatchesTheProcessor) {
    CPU_detect();
    const CPUINFO* info = CPU_getinfo();
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(0, &a, &b, &c, &d));
    char vendor[13];
    // Leaf 0 returns the vendor text in EBX, EDX, ECX order, not in the order of the registers'
    // names: "Genu", "ineI", "ntel".
    memcpy(vendor, &b, 4);
    memcpy(vendor + 4, &d, 4);
    memcpy(vendor + 8, &c, 4);
    vendor[12] = 0;
    EXPECT_STREQ(info->vendor, vendor);
    EXPECT_EQ(info->isintel, strcmp(vendor, "GenuineIntel") == 0);
    EXPECT_EQ(info->isamd, strcmp(vendor, "AuthenticAMD") == 0);
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    // Only the 4-bit base family in bits 8 to 11 is expected; the extended family field is not
    // added to it.
    EXPECT_EQ(info->family, static_cast<int32_t>((a >> 8) & 0xF));
    EXPECT_EQ(info->stepping, static_cast<int32_t>(a & 0xF));
    EXPECT_EQ(info->processors, sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(info->hastsc, 1);
    EXPECT_EQ(info->hassse2, 1);
    EXPECT_STREQ(info->name, CPU_getname());
    EXPECT_TRUE(CPU_hascpuid());

    uint32_t out[4];
    // CPU_cpuid stores EDX before ECX, so the twelve bytes from out[1] on read as the vendor text
    // without reordering.
    CPU_cpuid(out, 0);
    EXPECT_EQ(memcmp(&out[1], vendor, 4), 0);      // EBX
    EXPECT_EQ(memcmp(&out[2], vendor + 4, 4), 0);  // EDX
    EXPECT_EQ(memcmp(&out[3], vendor + 8, 4), 0);  // ECX
}

// Forces feature flags through the overrides and checks the name derived from them. The vendor
// cannot be overridden, so each machine tests only its own column.
TEST_F(CpuDetect, ModelNameFollowsTheFlags) {
    CPU_detect();
    const bool intel = CPU_getinfo()->isintel, amd = CPU_getinfo()->isamd;
    if (!intel && !amd) GTEST_SKIP() << "names are only defined for the two common vendors";
    const bool several = CPU_getinfo()->processors > 1;
    struct Case {
        const char* env;
        const char* intelName;
        const char* amdName;
    };
    // The first column steps down as features vanish: SSE2 gives Pentium4, then SSE Pentium3, then
    // MMX Pentium2, and none of them PentiumPro. In the second, 3DNow with SSE gives a name that
    // depends on the processor count, and 3DNow without SSE gives plain Athlon.
    const Case cases[] = {
        {"ISK3D=0", "Pentium4", "K6"},
        {"ISK3D=1", "Pentium4", several ? "AthlonMP" : "AthlonXP"},
        {"ISK3D=1 ISSSE=0", "Pentium4", "Athlon"},
        {"ISSSE2=0 ISK3D=1 ISSSE=0", "Pentium2", "Athlon"},
        {"ISSSE2=0", "Pentium3", "K6"},
        {"ISSSE2=0 ISSSE=0 ISMMX=0", "PentiumPro", "K6"},
    };
    for (const Case& c : cases) {
        SetUp();
        setOverrides(c.env);
        CPU_detect();
        if (CPU_getinfo()->isfamily6 == 0) GTEST_SKIP() << "an old family";
        EXPECT_STREQ(CPU_getname(), intel ? c.intelName : c.amdName) << c.env;
        EXPECT_STREQ(CPU_getinfo()->name, CPU_getname()) << c.env;
    }
}

TEST_F(CpuDetect, KnownClockIsUsedAndLaterCallsKeepIt) {
    g_fakeMhz = 2400;
    EXPECT_EQ(CPU_detect(), 2400000000u);
    EXPECT_EQ(CPU_getinfo()->clock, 2400000000u);
    g_fakeMhz = 999;  // detection runs once
    EXPECT_EQ(CPU_detect(), 2400000000u);
    EXPECT_EQ(CPU_getinfo()->clock, 2400000000u);
}

// 5000 MHz is 5,000,000,000 Hz, above the 4,294,967,295 that the return value can hold. The
// record's clock is wider and keeps the true figure, so callers that need fast clocks must read it
// there.
TEST_F(CpuDetect, ClockThatDoesNotFitIn32BitsIsCapped) {
    g_fakeMhz = 5000;
    EXPECT_EQ(CPU_detect(), 0xFFFFFFFFu);
    EXPECT_EQ(CPU_getinfo()->clock, 5000000000ull);
}

TEST_F(CpuDetect, MissingClockIsTimedAndAMultipleOfFive) {
    // A source that answers 0 means the rate is unknown, and detection then measures it. The exact
    // result varies between runs, so only its form is checked. A capped return value would pass as
    // well, since 4294967295 is a multiple of 5.
    g_fakeMhz = 0;
    uint32_t hz = CPU_detect();
    EXPECT_NE(hz, 0u);
    EXPECT_EQ(hz % 5, 0u);
    EXPECT_EQ(CPU_getinfo()->clock % 5, 0u);
    EXPECT_NE(CPU_getinfo()->vendor[0], 0);
}

// The rate an idle machine has scaled down to must not pass for the
// processor's: the highest rate the system reports counts.
TEST(CpuClock, TheHighestRateTheSystemReportsCounts) {
    // Flags lines long enough to come in pieces, one of which starts with
    // what looks like a rate.
    std::string flags;
    // The prefix is 9 characters long, so the false rate starts at offsets 489 to 548 over the 60
    // lines. A reader that takes 511 characters at a time meets it exactly at the start of a piece
    // when n is 502.
    for (size_t n = 480; n < 540; ++n) flags += "flags\t\t: " + std::string(n, 'x') + "cpu MHz : 9999\n";
    struct Case {
        const char* what;
        std::string cpuinfo;                               // null text: no file
        // A negative number stands for the folder cpu/cpufreq, which belongs to no single
        // processor.
        std::vector<std::pair<int, const char*>> maxFreq;  // cpuN, kHz text
        uint32_t mhz;
    };
    // Current rates, rated speeds and cpufreq maxima compete, and the highest wins: 4700000 kHz is
    // 4700 MHz and beats a rated 3600. Fractions are rounded, so 3399.612 gives 3400. Text that is
    // no number, negative values and values too large are passed over without spoiling the other
    // entries.
    const Case cases[] = {
        {"scaled-down current rates: the highest",
         "processor\t: 0\ncpu MHz\t\t: 800.000\nprocessor\t: 1\ncpu MHz\t\t: 3399.612\n", {}, 3400},
        {"the model name's rated speed",
         "model name\t: Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz\ncpu MHz\t\t: 800.000\n", {}, 3400},
        {"a rated speed in MHz", "model name\t: Pentium III (Coppermine) 933 MHz\ncpu MHz : 600\n", {}, 933},
        {"a fractional rated speed", "model name\t: Core 2 Duo E6750 @ 2.66GHz\n", {}, 2660},
        {"cpufreq maxima above the rest",
         "model name\t: Some CPU @ 3.60GHz\ncpu MHz\t\t: 1200.000\n", {{0, "3600000\n"}, {1, "4700000\n"}}, 4700},
        {"only cpufreq", "", {{0, "2200000\n"}, {3, "2900000"}}, 2900},
        {"no cpuinfo file", "\x01", {{0, "1800000\n"}}, 1800},
        {"nothing named", "processor\t: 0\nmodel name\t: AMD EPYC\n", {}, 0},
        {"names without numbers and bad values",
         "model name\t: The GHz Chip\ncpu MHz\t\t: fast\ncpu MHz\t\t: -5\n", {{0, "lots\n"}}, 0},
        {"a value too large for 32 bits", "cpu MHz\t\t: 99999999999999\ncpu MHz : 1000\n", {}, 1000},
        {"a long line's later pieces are not lines", flags + "cpu MHz : 2000\n", {}, 2000},
        {"other cpu folders are not processors", "", {{-1, "9000000\n"}}, 0},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir("qrz_cpuclock");
        // "\x01" marks a row without the file. An empty string is different: the file is written
        // but has nothing in it.
        const bool withFile = c.cpuinfo != "\x01";
        if (withFile) ASSERT_TRUE(dir.write("cpuinfo", c.cpuinfo));
        ASSERT_TRUE(dir.makeDir("cpu"));
        for (const auto& [cpu, khz] : c.maxFreq) {
            const std::string folder = cpu < 0 ? "cpu/cpufreq" : "cpu/cpu" + std::to_string(cpu) + "/cpufreq";
            ASSERT_TRUE(dir.write(folder + "/cpuinfo_max_freq", khz));
        }
        EXPECT_EQ(CPU_readmhzfrom((dir / "cpuinfo").c_str(), (dir / "cpu").c_str()), c.mhz) << c.what;
    }
    // Null paths and paths that do not exist give 0, the answer that makes CPU_detect time the
    // clock itself.
    EXPECT_EQ(CPU_readmhzfrom(nullptr, nullptr), 0u);
    EXPECT_EQ(CPU_readmhzfrom("/no/such/cpuinfo", "/no/such/folder"), 0u);
}

TEST(CpuClock, RatedSpeedsInModelNames) {
    // A speed counts only when its number stands directly before the unit, with or without a space
    // and in either case. So "PR200 (150 MHz)" gives 150 and "3700X" gives nothing. Names without
    // a speed, the empty name and null all give 0.
    const std::pair<const char*, uint32_t> cases[] = {
        {"Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", 2400},
        {"Intel(R) Pentium(R) 4 CPU 3.00GHz", 3000},
        {"AMD Athlon(tm) Processor 1.2 ghz", 1200},
        {"VIA Nehemiah 1000MHz", 1000},
        {"AMD Ryzen 7 3700X 8-Core Processor", 0},
        {"Strange 5.5 GHz and 6GHz", 6000},
        {"No speed: GHz", 0},
        {"Cyrix 6x86 PR200 (150 MHz)", 150},
        {"", 0},
    };
    for (auto [name, mhz] : cases) EXPECT_EQ(CPU_ratedmhz(name), mhz) << name;
    EXPECT_EQ(CPU_ratedmhz(nullptr), 0u);
}

// -------------------------------------------------------------- MEM_move

TEST(MemMove, OverlapInBothDirections) {
    // A positive shift puts the destination above the source, where an overlapping copy has to run
    // from the end backwards.
    struct Case {
        int shift;  // destination minus source
        size_t len;
    };
    // Covers overlaps upwards and downwards, a move onto itself, and 32-byte blocks 64 bytes apart
    // that do not overlap at all.
    const Case cases[] = {{1, 1}, {1, 2}, {1, 33}, {1, 200}, {7, 100}, {-1, 200}, {-1, 33},
                          {-16, 129}, {0, 50}, {64, 32}, {-64, 32}};
    for (int mode = 0; mode < 2; ++mode) {
        // Plain routines and the detected ones.
        unsetenv("ISSSE");
        // Overrides left in the environment would change which routines the second pass gets.
        unsetenv("ISMOVNT");
        unsetenv("ISMMX");
        // This test has no fixture, so it installs the fixed clock itself, which spares detection
        // the timing, and takes it out again at the end.
        CPU_setmhzsource(fakeMhz);
        g_fakeMhz = 1000;
        CPU_reset();
        // In the first pass detection has not run since the reset, so MEM_move works with the word
        // routines; in the second it gets whatever suits this processor.
        if (mode == 1) CPU_detect();
        for (const Case& c : cases) {
            uint8_t a[400], b[400];
            for (int i = 0; i < 400; ++i) a[i] = b[i] = static_cast<uint8_t>(i * 31 + 5);
            MEM_move(a + 100 + c.shift, a + 100, c.len);
            memmove(b + 100 + c.shift, b + 100, c.len);
            // EXPECT rather than ASSERT, so that a mismatch does not skip the clean-up after the
            // loops.
            EXPECT_EQ(memcmp(a, b, sizeof a), 0) << "shift " << c.shift << " len " << c.len << " mode " << mode;
        }
    }
    CPU_setmhzsource(nullptr);
    CPU_reset();
}

}  // namespace
