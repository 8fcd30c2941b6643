// Network packing: the bit stream, the quantizers at their limits, the three
// messages, the statistics mean and the ban and kick list files.
#include "Source/Core/Game/CarStatePack.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Bits fill each byte from the top down: 101 followed by eight ones makes 10111111 111, so the
// bytes are 0xBF and 0xE0, with the five unused low bits zero.
TEST(BitStream, PacksFromTheTopBit) {
    struct Case {
        std::vector<std::pair<uint32_t, int>> values;
        std::vector<uint8_t> bytes;
    };
    // In the fourth row 4 + 4 + 20 = 28 bits need four bytes, and the last hex digit 5 lands in
    // the upper half of the fourth, giving 0x50.
    const Case cases[] = {
        {{{0b101, 3}, {0xFF, 8}}, {0xBF, 0xE0}},
        {{{1, 1}}, {0x80}},
        {{{0xDEADBEEF, 32}}, {0xDE, 0xAD, 0xBE, 0xEF}},
        {{{0, 4}, {0xF, 4}, {0x12345, 20}}, {0x0F, 0x12, 0x34, 0x50}},
        {{{0xFFFFFFFF, 7}}, {0xFE}},  // only the low bits of the value travel
    };
    for (const Case& c : cases) {
        BitStream s;
        s.StartWrite();
        for (const auto& [value, n] : c.values) ASSERT_TRUE(s.Write(value, n));
        ASSERT_EQ(s.Bytes(), int(c.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(s.Data(), s.Data() + s.Bytes()), c.bytes);
        BitStream r;
        ASSERT_TRUE(r.StartRead(s.Data(), size_t(s.Bytes())));
        // Nothing in the bytes marks where a value ends, so the widths must be read back in the
        // order they were written. The mask is skipped for 32 because shifting a 32-bit one by 32
        // is undefined; for the last row it gives 0x7F.
        for (const auto& [value, n] : c.values)
            EXPECT_EQ(r.Read(n), n == 32 ? value : value & ((1u << n) - 1u));
        EXPECT_FALSE(r.Overrun());
    }
}

TEST(BitStream, RandomWidthsRoundTrip) {
    // The fixed seed gives the same widths and values in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        BitStream s;
        s.StartWrite();
        std::vector<std::pair<uint32_t, int>> written;
        while (true) {
            const int n = int(rng() % 32) + 1;
            const uint32_t v = n == 32 ? uint32_t(rng()) : uint32_t(rng()) & ((1u << n) - 1u);
            // A refused write ends the round and its value is not recorded, so the loop below asks
            // just for what got in.
            if (!s.Write(v, n)) break;
            written.emplace_back(v, n);
        }
        EXPECT_LE(s.Bits(), kBitStreamBytes * 8);
        // The refused value was at most 32 bits wide, so at most 31 bits can have been left free.
        EXPECT_GT(s.Bits(), kBitStreamBytes * 8 - 32);
        BitStream r;
        ASSERT_TRUE(r.StartRead(s.Data(), size_t(s.Bytes())));
        for (const auto& [v, n] : written) ASSERT_EQ(r.Read(n), v);
        EXPECT_FALSE(r.Overrun());
    }
}

TEST(BitStream, BoundsOnBothSides) {
    std::vector<uint8_t> big(kBitStreamBytes + 1, 0xAA);
    BitStream r;
    // One byte over the capacity is refused as a whole: the stream then holds no bits, counts as
    // overrun and reads zeros, so a caller that ignores the result gets no stale data.
    EXPECT_FALSE(r.StartRead(big.data(), big.size()));
    EXPECT_TRUE(r.Overrun());
    EXPECT_EQ(r.Bits(), 0);
    EXPECT_EQ(r.Read(8), 0u);
    // The same object starts again at exactly the full size, and a successful start clears the
    // earlier overrun.
    EXPECT_TRUE(r.StartRead(big.data(), kBitStreamBytes));
    EXPECT_EQ(r.Bits(), kBitStreamBytes * 8);
    for (int i = 0; i < kBitStreamBytes; ++i) ASSERT_EQ(r.Read(8), 0xAAu);
    EXPECT_FALSE(r.Overrun());
    // Reading up to the last bit is still fine; the first bit past it returns 0 and sets the
    // overrun mark.
    EXPECT_EQ(r.Read(1), 0u);
    EXPECT_TRUE(r.Overrun());

    BitStream w;
    w.StartWrite();
    // Writes of 32 bits fill the stream to its last bit, so even a single further bit is refused
    // and the bit count stays as it was.
    for (int i = 0; i < kBitStreamBytes / 4; ++i) ASSERT_TRUE(w.Write(0x01020304, 32));
    EXPECT_FALSE(w.Write(1, 1));
    EXPECT_EQ(w.Bits(), kBitStreamBytes * 8);
    // Widths outside 1..32.
    w.StartWrite();
    EXPECT_FALSE(w.Write(1, 0));
    EXPECT_FALSE(w.Write(1, 33));
    EXPECT_EQ(w.Bits(), 0);
    BitStream empty;
    // A null pointer is accepted with length 0. The overrun appears with the first read, not with
    // the start.
    EXPECT_TRUE(empty.StartRead(nullptr, 0));
    EXPECT_EQ(empty.Read(32), 0u);
    EXPECT_TRUE(empty.Overrun());
}

TEST(Quantizer, CarStateTable) {
    struct Row {
        const char* name;
        float minimum, maximum;
        int bits;
    };
    // The row number is the field number, so the order matters: in the linear velocity Z comes
    // before Y, and Y has its own smaller range and width.
    const Row rows[QF_COUNT] = {
        {"m_positionX", -8192, 8192, 24}, {"m_positionY", -8192, 8192, 24}, {"m_positionZ", -8192, 8192, 24},
        {"m_orientQuatX", -1, 1, 20},     {"m_orientQuatY", -1, 1, 20},     {"m_orientQuatZ", -1, 1, 20},
        {"m_orientQuatW", -1, 1, 20},     {"m_linearVelX", -512, 512, 20},  {"m_linearVelZ", -512, 512, 20},
        {"m_linearVelY", -256, 256, 16},  {"m_angularVelX", -1, 1, 12},     {"m_angularVelY", -1, 1, 12},
        {"m_angularVelZ", -1, 1, 12},
    };
    for (int i = 0; i < QF_COUNT; ++i) {
        Quantizer& q = CarStateQuantizer(i);
        EXPECT_STREQ(q.Name(), rows[i].name);
        EXPECT_EQ(q.BitCount(), rows[i].bits) << rows[i].name;
        EXPECT_EQ(q.Minimum(), rows[i].minimum);
        EXPECT_EQ(q.Maximum(), rows[i].maximum);
        // With n bits there are 2^n - 1 steps between the limits, so a position step is 16384 /
        // 16777215. It is worked out in double and rounded to float once, which is why the
        // comparison can be exact.
        const double exact = (double(rows[i].maximum) - rows[i].minimum) / (std::ldexp(1.0, rows[i].bits) - 1);
        EXPECT_EQ(q.Step(), float(exact)) << rows[i].name;
    }
    EXPECT_TRUE(CarStateQuantizersReady());
    // The fields take 72 + 80 + 40 + 16 + 36 = 244 bits, which round up to 31 bytes, against 52
    // bytes for thirteen floats.
    EXPECT_FLOAT_EQ(CarStateSizeRatio(), 31.0f / 52.0f);
}

TEST(Quantizer, LimitsOfEachField) {
    struct Case {
        int field;
        float x;
        uint32_t q;
    };
    // Values outside the range are clamped and NAN becomes code 0. For 8192 the rounded-up step
    // makes 16384 / step come out near 16777214, one below the top code. An orientation of 0 lies
    // at 524287.5 steps and rounds up to 524288.
    const Case cases[] = {
        {QF_POSITION_X, -9000, 0},          {QF_POSITION_X, -8192, 0},
        {QF_POSITION_X, 8192, 16777214},    {QF_POSITION_X, 1e30f, 16777214},
        {QF_POSITION_X, -FLT_MAX, 0},       {QF_POSITION_X, NAN, 0},
        {QF_ORIENT_W, 1, 1048575},          {QF_ORIENT_W, -1, 0},
        {QF_ORIENT_W, 0, 524288},           {QF_LINEAR_VEL_Y, 256, 65535},
        {QF_LINEAR_VEL_Y, -300, 0},         {QF_ANGULAR_VEL_Z, 1, 4095},
        {QF_ANGULAR_VEL_Z, 2, 4095},        {QF_LINEAR_VEL_X, 512, 1048575},
    };
    for (const Case& c : cases) {
        Quantizer q = CarStateQuantizer(c.field);  // a copy: the shared set stays untouched
        EXPECT_EQ(q.Quantize(c.x), c.q) << q.Name() << " " << c.x;
        // The code has to fit its bit count, because the stream sends just the low bits of a value
        // and a larger code would arrive as a different number.
        EXPECT_LT(q.Quantize(c.x), 1u << q.BitCount());
    }
    const Quantizer& x = CarStateQuantizer(QF_POSITION_X);
    EXPECT_EQ(x.Dequantize(0), -8192.0f);
    // The stored step is rounded up, so the top code lies above the maximum.
    EXPECT_GT(double(x.Step()), 16384.0 / 16777215.0);
    EXPECT_GE(x.Dequantize(16777214), 8191.99f);
}

TEST(Quantizer, RoundTripsWithinHalfAStep) {
    std::mt19937 rng(11);
    for (int field = 0; field < QF_COUNT; ++field) {
        Quantizer q = CarStateQuantizer(field);
        std::uniform_real_distribution<float> in(q.Minimum(), q.Maximum());
        for (int i = 0; i < 200; ++i) {
            const float v = in(rng);
            const float back = q.Dequantize(q.Quantize(v));
            // Rounding to the nearest code costs up to half a step. The second term allows for
            // float arithmetic: near 8000 it is about 0.008, well above the half step of about
            // 0.0005 of a position.
            EXPECT_LE(std::fabs(back - v), q.Step() * 0.5f + std::fabs(v) * 1e-6f) << q.Name() << " " << v;
            // Snap may land on the neighbouring code, so it is held to about one step of the round
            // trip and not to equality.
            EXPECT_NEAR(q.Snap(v), back, q.Step() * 1.01f) << q.Name();
        }
    }
}

TEST(Quantizer, SeenRange) {
    Quantizer q;
    q.Set("t", 0, 10, 4);
    // The range starts inside out, so the first value quantized replaces both ends.
    EXPECT_EQ(q.SmallestSeen(), FLT_MAX);
    EXPECT_EQ(q.LargestSeen(), -FLT_MAX);
    // The values are recorded before clamping: -2 and 20 are kept although the range is 0 to 10.
    // This is also why Quantize changes its object.
    for (float v : {3.0f, -2.0f, 20.0f}) q.Quantize(v);
    EXPECT_EQ(q.SmallestSeen(), -2.0f);
    EXPECT_EQ(q.LargestSeen(), 20.0f);
}

TEST(Quantizer, BitsFromResolution) {
    struct Case {
        float minimum, maximum, resolution;
        int bits;
    };
    // The resolution is the largest error allowed, so codes may lie twice that far apart. The
    // count is range / (2 * resolution) + 1: 0 to 6 at 1.0 gives 4 values, and 16384 / 0.001 + 1 =
    // 16384001 values need 24 bits.
    const Case cases[] = {
        {-1, 1, 0.5f, 2},      // 3 values
        {0, 10, 0.5f, 4},      // 11 values
        {0, 16, 0.5f, 5},      // 17 values
        {0, 1, 10.0f, 1},      // 1 value, still 1 bit
        {-8192, 8192, 0.0005f, 24},
        {0, 6, 1.0f, 2},       // 4 values fill 2 bits exactly
    };
    for (const Case& c : cases) {
        Quantizer q;
        q.SetResolution("r", c.minimum, c.maximum, c.resolution);
        EXPECT_EQ(q.BitCount(), c.bits) << c.maximum << "/" << c.resolution;
        // The step follows from the bits and not from the resolution, so spare codes make it
        // finer: 0 to 10 at 0.5 gets 4 bits and a step of 10 / 15.
        EXPECT_EQ(q.Step(), float((double(c.maximum) - c.minimum) / (std::ldexp(1.0, c.bits) - 1)));
    }
}

TEST(NetMessages, PlayerRecordsRoundTrip) {
    for (uint8_t flags : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0xA5), uint8_t(0x17), uint8_t(0xE8)}) {
        NetPlayerRecord in{0, 0xCAFEF00D, flags};
        BitStream s;
        WritePlayerMessage16(&s, 0xBEEF, in);
        // Eight bits of message type, the 16-bit value, the 32-bit id and seven flag bits: 63 in
        // all, one short of eight bytes.
        EXPECT_EQ(s.Bits(), 8 + 16 + 32 + 7);
        BitStream r;
        r.StartRead(s.Data(), size_t(s.Bytes()));
        NetPlayerRecord out{-1, 0, 0};
        uint16_t v16 = 0;
        ASSERT_TRUE(ReadPlayerMessage16(&r, &v16, &out));
        EXPECT_EQ(v16, 0xBEEF);
        EXPECT_EQ(out.type, NETREC_PLAYER);
        EXPECT_EQ(out.id, 0xCAFEF00Du);
        EXPECT_EQ(out.flags, flags & 0xF7) << int(flags);  // bit 3 does not travel

        // The writer starts the stream afresh, so the type byte is at the front again although the
        // stream still held the previous message.
        WritePlayerMessage8(&s, 0x5A, in);
        EXPECT_EQ(s.Data()[0], NETMSG_PLAYER);
        r.StartRead(s.Data(), size_t(s.Bytes()));
        uint8_t v8 = 0;
        // Bit 3 is set beforehand to show that the reader replaces just the seven bits that
        // travel: flags 0xA5 come out as 0xAD.
        out = NetPlayerRecord{-1, 0, 0x08};
        ASSERT_TRUE(ReadPlayerMessage8(&r, &v8, &out));
        EXPECT_EQ(v8, 0x5A);
        EXPECT_EQ(out.flags, (flags & 0xF7) | 0x08);  // the record's own bit 3 stays
    }
}

TEST(NetMessages, CarPositionRoundTrip) {
    const NetCarPosition in{0, 77, 123.456f, -8000.0f, 8192.0f};
    BitStream s;
    WriteCarPositionMessage(&s, 9, in);
    // The three coordinates take 24 bits each after type, value and id, 120 bits or 15 bytes
    // together.
    EXPECT_EQ(s.Bits(), 8 + 8 + 32 + 72);
    BitStream r;
    r.StartRead(s.Data(), size_t(s.Bytes()));
    NetCarPosition out{};
    uint8_t v = 0;
    ASSERT_TRUE(ReadCarPositionMessage(&r, &v, &out));
    EXPECT_EQ(out.type, NETREC_CAR_POSITION);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(out.id, 77u);
    // The three position fields share range and width, so the step of X serves for all of them.
    const float step = CarStateQuantizer(QF_POSITION_X).Step();
    EXPECT_NEAR(out.x, in.x, step);
    EXPECT_NEAR(out.y, in.y, step);
    EXPECT_NEAR(out.z, in.z, step);
}

TEST(NetMessages, WrongTypeOrShortMessageLeavesTheRecord) {
    BitStream s;
    WriteCarPositionMessage(&s, 1, NetCarPosition{0, 5, 1, 2, 3});
    const int full = s.Bytes();
    struct Case {
        int bytes;
        bool asPlayer;
    };
    // The first case has bytes enough but the wrong type. The others are cut: 14 bytes lose the
    // end of z, one byte holds just the type, and the last is empty.
    for (const Case& c : {Case{full, true}, Case{full - 1, false}, Case{1, false}, Case{0, false}}) {
        BitStream r;
        r.StartRead(s.Data(), size_t(c.bytes));
        NetPlayerRecord player{-1, 1, 2};
        NetCarPosition pos{-1, 1, 0, 0, 0};
        uint8_t v = 0;
        const bool ok = c.asPlayer ? ReadPlayerMessage8(&r, &v, &player) : ReadCarPositionMessage(&r, &v, &pos);
        EXPECT_FALSE(ok) << c.bytes;
        EXPECT_EQ(player.type, -1);
        EXPECT_EQ(pos.type, -1);
        // The id arrives whole in the 14-byte case, yet the record keeps its old one: a reader
        // must have the complete message before it stores anything.
        EXPECT_EQ(pos.id, 1u);
    }
}

TEST(NetStatistic, Mean) {
    struct Case {
        int32_t s1, s2, c1, c2, mean;
    };
    // The mean is (s1 + s2) / (c1 + c2), rounded with halves away from zero: 3.5 gives 4 and -3.5
    // gives -4. A zero count gives 0, and the last row needs a sum wider than 32 bits.
    const Case cases[] = {{0, 0, 0, 0, 0}, {10, 5, 2, 1, 5}, {7, 0, 2, 0, 4}, {-7, 0, 2, 0, -4}, {1, 1, 3, 0, 1},
                          {2147483647, 2147483647, 1, 1, 2147483647}};
    for (const Case& c : cases) {
        NetStatistic s{"x", c.s1, c.s2, c.c1, c.c2};
        EXPECT_EQ(s.Mean(), c.mean) << c.s1 << "+" << c.s2;
    }
}

class NetNameListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder name, so the tests of this fixture do not see each
        // other's lists. Leftovers of a broken-off run are removed before the folder is created.
        mFolder = std::filesystem::temp_directory_path() /
                  ("qrz_lists_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }
    std::string Read(const std::string& name) {
        // Binary mode keeps line ends as they are on disk, so the tests can count bytes. A missing
        // file reads as an empty string.
        std::ifstream f(mFolder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream f(mFolder / name, std::ios::binary);
        f << text;
    }
    std::filesystem::path mFolder;
};

const char kKeyA[] = "0123456789abcdef0123456789abcdef";
const char kKeyB[] = "ffffffffffffffffffffffffffffffff";

TEST_F(NetNameListTest, AddWritesTheLineAndContainsFindsIt) {
    NetNameList bans("banlist.txt", mFolder.string());
    EXPECT_FALSE(bans.Contains(kKeyA));  // no file yet
    // A list file that does not exist counts as an empty list and is not reported as a fault.
    EXPECT_EQ(bans.Report(), "");
    ASSERT_TRUE(bans.Add(kKeyA, "Racer", "10.0.0.1"));
    const std::string text = Read("banlist.txt");
    const std::string prefix = std::string(kKeyA) + " : Racer @ 10.0.0.1 @ ";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    // asctime form: "Www Mmm dd hh:mm:ss yyyy\n"
    EXPECT_EQ(text.size(), prefix.size() + 25) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(bans.Contains(kKeyA));
    EXPECT_FALSE(bans.Contains(kKeyB));
    // The second entry is appended; the first must still be found after it.
    ASSERT_TRUE(bans.Add(kKeyB, "Other", "10.0.0.2"));
    EXPECT_TRUE(bans.Contains(kKeyA));
    EXPECT_TRUE(bans.Contains(kKeyB));
}

TEST_F(NetNameListTest, KeysAreCompared32Characters) {
    const std::string lines = std::string(kKeyA).substr(0, 31) + "\n" +  // too short to match
                              std::string(kKeyB) + "\r\n" + "short\n";
    WriteFile("bootlist.txt", lines);
    NetNameList boots("bootlist.txt", mFolder.string());
    struct Case {
        std::string key;
        bool found;
    };
    // A longer key matches by its first 32 characters. A shorter one does not match even where the
    // file has a line with exactly that text, as with "short" and the 31-character line.
    const Case cases[] = {
        {kKeyA, false}, {kKeyB, true}, {std::string(kKeyB) + "extra", true},
        {std::string(kKeyA).substr(0, 31), false}, {"short", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(boots.Contains(c.key.c_str()), c.found) << c.key;
    EXPECT_FALSE(boots.Contains(nullptr));
    // Empty is an action, not a question: it cuts the file to nothing and returns whether that
    // worked.
    ASSERT_TRUE(boots.Empty());
    EXPECT_EQ(Read("bootlist.txt"), "");
    EXPECT_FALSE(boots.Contains(kKeyB));
}

TEST_F(NetNameListTest, UntrustedFilesAreReadWithinBounds) {
    // A last line without an end, binary bytes, a huge line and a huge file.
    std::string text(3 << 20, '\0');
    text.replace(0, 40, std::string(40, 'x'));
    // No line end precedes this key, so it does not stand at the start of a line, and it lies 3
    // MiB into the file.
    text += std::string(kKeyA) + " : at the end";
    WriteFile("banlist.txt", text);
    NetNameList bans("banlist.txt", mFolder.string());
    EXPECT_FALSE(bans.Contains(kKeyA));
    EXPECT_NE(bans.Report().find("longer than"), std::string::npos) << bans.Report();

    // Here the key does start a line, after one of 70000 characters, and must be found without a
    // line end of its own. The successful read also clears the earlier report.
    WriteFile("banlist.txt", std::string(70000, 'y') + "\n" + std::string(kKeyA) + " : tail without newline");
    EXPECT_TRUE(bans.Contains(kKeyA));
    EXPECT_EQ(bans.Report(), "");
}

TEST_F(NetNameListTest, LineBreaksInStringsCannotForgeEntries) {
    NetNameList bans("banlist.txt", mFolder.string());
    // Written unchanged, this name would put the second key at the start of a line of its own,
    // where Contains would find it as an entry.
    const std::string forged = std::string("name\n") + kKeyB;
    ASSERT_TRUE(bans.Add(kKeyA, forged.c_str(), "x\r\ny"));
    EXPECT_FALSE(bans.Contains(kKeyB));
    const std::string text = Read("banlist.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(NetNameListTest, UnwritableFolderIsReported) {
    // The folder's parent is missing too, and Add does not create folders, so opening the file
    // must fail.
    NetNameList bans("banlist.txt", (mFolder / "missing" / "deeper").string());
    EXPECT_FALSE(bans.Add(kKeyA, "a", "b"));
    EXPECT_NE(bans.Report().find("cannot be opened"), std::string::npos);
    EXPECT_FALSE(bans.Empty());
    // The report now speaks of the failed emptying, so it describes the latest operation and not
    // the earlier one.
    EXPECT_NE(bans.Report().find("cannot be emptied"), std::string::npos);
}

}  // namespace
