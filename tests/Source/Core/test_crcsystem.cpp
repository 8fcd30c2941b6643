// The CRC System: the game's CRC-32 and the other configurations the table
// code supports, checked against the published check values of "123456789".
#include "Source/Core/CRCSystem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char kCheck[] = "123456789";

struct Config {
    const char* name;
    int width;
    uint32_t polynomial, initial, finalXor;
    bool reflected;
    uint32_t check;
};

const Config kConfigs[] = {
    {"CRC-32 (the game's)", 32, 0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu, true, 0xCBF43926u},
    {"CRC-32/BZIP2", 32, 0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu, false, 0xFC891918u},
    {"CRC-32/MPEG-2", 32, 0x04C11DB7u, 0xFFFFFFFFu, 0, false, 0x0376E6E7u},
    {"CRC-32C", 32, 0x1EDC6F41u, 0xFFFFFFFFu, 0xFFFFFFFFu, true, 0xE3069283u},
    {"CRC-16/ARC", 16, 0x8005u, 0, 0, true, 0xBB3Du},
    {"CRC-16/CCITT-FALSE", 16, 0x1021u, 0xFFFFu, 0, false, 0x29B1u},
    {"CRC-16/XMODEM", 16, 0x1021u, 0, 0, false, 0x31C3u},
    {"CRC-16/KERMIT", 16, 0x1021u, 0, 0, true, 0x2189u},
    {"CRC-16/X-25", 16, 0x1021u, 0xFFFFu, 0xFFFFu, true, 0x906Eu},
    {"CRC-8", 8, 0x07u, 0, 0, false, 0xF4u},
};

TEST(CRCSystem, CheckValuesOfEachConfiguration) {
    for (const Config& c : kConfigs) {
        CRCSystem crc(c.width, c.polynomial, c.initial, c.finalXor, c.reflected);
        crc.Init();
        EXPECT_EQ(crc.StringChecksum(kCheck), c.check) << c.name;
        // The same through Reset and Update, finished from the fields.
        crc.Reset();
        crc.Update(kCheck, 9);
        EXPECT_EQ((crc.mValue ^ crc.mFinalXor) & crc.mMask, c.check) << c.name;
        // Fed in pieces.
        crc.Reset();
        crc.Update(kCheck, 4);
        crc.Update(kCheck + 4, 5);
        EXPECT_EQ((crc.mValue ^ crc.mFinalXor) & crc.mMask, c.check) << c.name;
    }
}

TEST(CRCSystem, GameConfigurationTableAndEdges) {
    CRCSystem crc(32, 0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu, true);
    crc.Init();
    EXPECT_EQ(crc.mMask, 0xFFFFFFFFu);
    EXPECT_EQ(crc.mValue, 0xFFFFFFFFu);
    // The well-known reflected table.
    EXPECT_EQ(crc.mTable[0], 0u);
    EXPECT_EQ(crc.mTable[1], 0x77073096u);
    EXPECT_EQ(crc.mTable[128], 0xEDB88320u);
    EXPECT_EQ(crc.mTable[255], 0x2D02EF8Du);
    EXPECT_EQ(crc.StringChecksum(""), 0u);
    EXPECT_EQ(crc.StringChecksum(nullptr), 0u);
    EXPECT_EQ(crc.StringChecksum("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    // Reset starts over from the initial value.
    crc.Update("x", 1);
    crc.Reset();
    EXPECT_EQ(crc.mValue, 0xFFFFFFFFu);
    // Bytes with the top bit set are fed unsigned.
    const unsigned char high[2] = {0xFF, 0x80};
    crc.Update(high, 2);
    CRCSystem other(32, 0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu, true);
    other.Init();
    EXPECT_EQ(other.StringChecksum("\xFF\x80"), (crc.mValue ^ crc.mFinalXor) & crc.mMask);

    CRCSystem crc16(16, 0x1021u, 0xFFFFu, 0, false);
    crc16.Init();
    EXPECT_EQ(crc16.mMask, 0xFFFFu);
    EXPECT_EQ(crc16.mTable[1], 0x1021u);
}

TEST(CRCSystem, Reflect) {
    EXPECT_EQ(CRCSystem::Reflect(0x01u, 8), 0x80u);
    EXPECT_EQ(CRCSystem::Reflect(0x04C11DB7u, 32), 0xEDB88320u);
    // Only the lowest bits turn round; the ones above stay.
    EXPECT_EQ(CRCSystem::Reflect(0xABCD0001u, 4), 0xABCD0008u);
    EXPECT_EQ(CRCSystem::Reflect(0x12345678u, 0), 0x12345678u);
}

}  // namespace
