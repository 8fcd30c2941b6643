// Packed data: the header kinds, the command forms, round trips through the
// test packer, and streams that would write past the room, copy from before
// the output or never end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nixa/unpack.h"
#include "tests/support/PrintCapture.h"
#include "tools/formats/shape.h"

namespace {

using Stream = std::vector<uint8_t>;

// Output with guard bytes after the room: nothing may touch them.
struct Output {
    // The room is what the unpacker is told about. The 16 bytes after it exist only here, so with
    // a room of 4 the vector holds 20 bytes, and a write at index 4 shows up in GuardIntact
    // instead of corrupting the heap.
    explicit Output(size_t room) : bytes(room + 16, 0xA5), room(room) {}
    uint8_t* data() { return bytes.data(); }
    bool GuardIntact() const {
        for (size_t i = room; i < bytes.size(); ++i)
            if (bytes[i] != 0xA5) return false;
        return true;
    }
    std::string Text(size_t n) const { return std::string(bytes.begin(), bytes.begin() + long(n)); }
    std::vector<uint8_t> bytes;
    size_t room;
};

// The decoder sees only out.room, never the larger vector behind it, so the guard bytes stay
// outside what it may use.
int32_t Unpack(const Stream& s, Output& out) {
    return UNPACK_unpack(s.data(), int32_t(s.size()), out.data(), int32_t(out.room));
}

TEST(Unpack, VectorsOfTheFormat) {
    struct Case {
        Stream stream;
        std::string text;
        // Bytes from the kind byte through the end command and its literals. The packed-size
        // fields below hold 12 and 11 where 14 and 13 are expected, so the length reported is not
        // that field.
        int32_t packedLength;
    };
    // First stream: five header bytes, then 0xE0 for a run of four literals and 0xFC to end, 11
    // bytes in all. 0xFF and 0xFE end the stream too, but their low two bits first add 3 or 2
    // literals. In the third, 0x01 0x00 takes one literal and copies 3 bytes from distance 1, so
    // the copy reads bytes it has just written.
    const Case cases[] = {
        {{0x10, 0xFB, 0, 0, 4, 0xE0, 'A', 'B', 'C', 'D', 0xFC}, "ABCD", 11},
        {{0x10, 0xFB, 0, 0, 3, 0xFF, 'A', 'B', 'C'}, "ABC", 9},
        {{0x10, 0xFB, 0, 0, 4, 0x01, 0x00, 'A', 0xFC}, "AAAA", 9},
        // Packed-size field (kind 0x11), then the 3-byte size.
        {{0x11, 0xFB, 0, 0, 12, 0, 0, 4, 0xE0, 'w', 'x', 'y', 'z', 0xFC}, "wxyz", 14},
        // 4-byte sizes (kind 0x90), and with the packed-size field (0x91).
        {{0x90, 0xFB, 0, 0, 0, 2, 0xFE, 'h', 'i'}, "hi", 9},
        {{0x91, 0xFB, 0, 0, 0, 11, 0, 0, 0, 2, 0xFE, 'o', 'k'}, "ok", 13},
        // Three-byte command: literal "ab" (b1 >> 6 = 2), then 6 bytes from distance 2.
        {{0x10, 0xFB, 0, 0, 8, 0x82, 0x80, 0x01, 'a', 'b', 0xFC}, "abababab", 11},
        // Four-byte command: "xyz" (3 literals), then 5 bytes from distance 3.
        {{0x10, 0xFB, 0, 0, 8, 0xC3, 0x00, 0x02, 0x00, 'x', 'y', 'z', 0xFC}, "xyzxyzxy", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The room equals the unpacked size exactly, so a single byte too many lands in the guard.
        Output out(c.text.size());
        EXPECT_EQ(Unpack(c.stream, out), int32_t(c.text.size()));
        EXPECT_EQ(out.Text(c.text.size()), c.text);
        EXPECT_TRUE(out.GuardIntact());
        // Starts at a value no measurement gives, so a call that leaves it unset fails the
        // comparison.
        int32_t packed = -1;
        EXPECT_EQ(UNPACK_packedsize(c.stream.data(), int32_t(c.stream.size()), &packed), int32_t(c.text.size()));
        EXPECT_EQ(packed, c.packedLength);
        int32_t consumed = -1;
        Output again(c.text.size());
        // UNPACK_decode takes the output pair before the stream pair, the reverse of
        // UNPACK_unpack.
        EXPECT_EQ(UNPACK_decode(again.data(), int32_t(again.room), c.stream.data(), int32_t(c.stream.size()), &consumed),
                  int32_t(c.text.size()));
        EXPECT_EQ(consumed, c.packedLength);
        EXPECT_EQ(UNPACK_size(c.stream.data(), int32_t(c.stream.size())), int32_t(c.text.size()));
        // The shape unpacker's name for the same call.
        Output to(c.text.size());
        EXPECT_EQ(UNPACK_unpackto(c.stream.data(), int32_t(c.stream.size()), to.data(), int32_t(to.room)),
                  int32_t(c.text.size()));
        EXPECT_EQ(to.Text(c.text.size()), c.text);
        EXPECT_TRUE(to.GuardIntact());
    }
}

// The first case relies on no second decoder being installed. The decoder hook outlives a test, so
// a test that installs one must take it out again.
TEST(Unpack, KindsOutsideTheDecoderGiveZeroAndWriteNothing) {
    const Stream cases[] = {
        {0x1E, 0xFB, 0, 0, 4, 0xE0, 'A', 'B', 'C', 'D', 0xFC},  // second decoder, none installed
        {0x20, 0xFB, 0, 0, 4, 0xE0, 'A', 'B', 'C', 'D', 0xFC},  // unknown kind
        {0x10, 0xFA, 0, 0, 4, 0xE0, 'A', 'B', 'C', 'D', 0xFC},  // no mark
        {0x10},                                                 // too short for a header
    };
    testsupport::WarningCapture warnings;
    for (const Stream& s : cases) {
        Output out(8);
        EXPECT_EQ(Unpack(s, out), 0);
        EXPECT_EQ(UNPACK_unpackto(s.data(), int32_t(s.size()), out.data(), int32_t(out.room)), 0);
        // Checks the room as well as the guard, because a refused kind must leave the output
        // wholly untouched.
        for (uint8_t b : out.bytes) EXPECT_EQ(b, 0xA5);
        EXPECT_FALSE(UNPACK_ispacked(s.data(), int32_t(s.size())));
    }
    EXPECT_TRUE(warnings.empty()) << "a stream of another kind is not an error";
    EXPECT_EQ(UNPACK_unpack(nullptr, 10, nullptr, 0), 0);
    // Preset to a nonzero value to show that a failed decode still writes 0 here.
    int32_t consumed = 7;
    EXPECT_EQ(UNPACK_decode(nullptr, 0, nullptr, 0, &consumed), 0);
    EXPECT_EQ(consumed, 0);
}

// Ignores the stream and gives a fixed text that the built-in decoder could not produce from it,
// so the result proves which decoder ran. Like the real one it returns 0 when the room is too
// small.
int32_t SecondDecoder(const void*, int32_t, void* output, int32_t room) {
    if (room < 3) return 0;
    std::memcpy(output, "2nd", 3);
    return 3;
}

TEST(Unpack, TheSecondDecoderTakesItsKinds) {
    const Stream s = {0x1E, 0xFB, 0, 0, 3, 1, 2, 3};
    UNPACK_setdecoder(SecondDecoder);
    Output out(3);
    EXPECT_EQ(Unpack(s, out), 3);
    EXPECT_EQ(out.Text(3), "2nd");
    EXPECT_EQ(UNPACK_size(s.data(), int32_t(s.size())), 3);
    EXPECT_TRUE(UNPACK_ispacked(s.data(), int32_t(s.size())));
    // Removing the decoder also keeps 0x1E unknown for other tests. The stream's bytes have not
    // changed, yet its size is now 0: the kind counts as packed only while a decoder is there to
    // take it.
    UNPACK_setdecoder(nullptr);
    EXPECT_EQ(UNPACK_size(s.data(), int32_t(s.size())), 0);
    EXPECT_FALSE(UNPACK_ispacked(s.data(), int32_t(s.size())));
}

TEST(Unpack, BadStreamsAreRefusedWithinTheirBounds) {
    struct Case {
        const char* name;
        Stream stream;
        size_t room;
        const char* warning;
    };
    // Each stream breaks one rule. For example, 0x05 0x00 asks for one literal and a copy of 4, 5
    // bytes against a size of 3, and 0x01 0x01 asks for distance 2 when only one byte is out. "No
    // end command" yields all four bytes and is still refused, because the end command is
    // required.
    const Case cases[] = {
        {"room smaller than the size", {0x10, 0xFB, 0, 0, 4, 0xE0, 'A', 'B', 'C', 'D', 0xFC}, 3, "room"},
        {"literals past the size", {0x10, 0xFB, 0, 0, 2, 0xE0, 'A', 'B', 'C', 'D', 0xFC}, 2, "past the unpacked"},
        {"copy past the size", {0x10, 0xFB, 0, 0, 3, 0x05, 0x00, 'A', 0xFC}, 3, "past the unpacked"},
        {"copy before the output", {0x10, 0xFB, 0, 0, 4, 0x01, 0x01, 'A', 0xFC}, 8, "before the start"},
        {"copy with no output yet", {0x10, 0xFB, 0, 0, 4, 0x00, 0x00, 0xFC}, 8, "before the start"},
        {"no end command", {0x10, 0xFB, 0, 0, 4, 0xE0, 'A', 'B', 'C', 'D'}, 4, "without an end"},
        {"literals past the stream", {0x10, 0xFB, 0, 0, 4, 0xE0, 'A', 'B'}, 4, "past the end of the stream"},
        {"command cut short", {0x10, 0xFB, 0, 0, 4, 0xC0, 0x00}, 4, "without an end"},
        {"fewer bytes than the size", {0x10, 0xFB, 0, 0, 6, 0xE0, 'A', 'B', 'C', 'D', 0xFC}, 6, "4 of 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WarningCapture warnings;
        Output out(c.room);
        EXPECT_EQ(Unpack(c.stream, out), 0);
        // Bytes inside the room may already be written when the fault is found, so only the guard
        // is checked.
        EXPECT_TRUE(out.GuardIntact());
        EXPECT_TRUE(warnings.contains({"UNPACK_decode", c.warning})) << warnings.takeText();
    }
    // Measuring a stream that never ends stops at its length.
    const Stream endless = {0x10, 0xFB, 0, 0, 4, 0x00, 0x00, 0x00, 0x00};
    int32_t packed = 5;
    EXPECT_EQ(UNPACK_packedsize(endless.data(), int32_t(endless.size()), &packed), 0);
    EXPECT_EQ(packed, 0);
}

// The fixed seed gives the same inputs on every call. The order matters too: the truncation test
// picks the word text by its index, 3.
std::vector<Stream> Inputs() {
    std::mt19937 rng(1234);
    std::vector<Stream> inputs;
    inputs.push_back({});
    inputs.push_back({'x'});
    inputs.push_back(Stream(5000, 0));  // long runs at distance 1
    Stream text;
    const std::string words[] = {"road ", "car ", "police ", "texture ", "shape ", "lap "};
    for (int i = 0; i < 3000; ++i) {
        const std::string& w = words[rng() % 6];
        text.insert(text.end(), w.begin(), w.end());
    }
    inputs.push_back(text);
    Stream noise(20000);
    for (auto& b : noise) b = uint8_t(rng());
    inputs.push_back(noise);
    // Far repeats: a random block seen again 20,000 and 100,000 bytes later.
    Stream far(140000);
    for (auto& b : far) b = uint8_t(rng());
    // Three-byte commands keep two bits of their second byte for the literal count, leaving 14
    // bits of distance, at most 16,384. A repeat 20,000 bytes back therefore needs the four-byte
    // form.
    std::copy(far.begin(), far.begin() + 3000, far.begin() + 20000);
    std::copy(far.begin(), far.begin() + 3000, far.begin() + 100000);
    inputs.push_back(far);
    Stream pixels;  // a 16-bit gradient image
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // x / 2 fills five bits and y six, so pixels come in equal pairs. At x = 2, y = 1 the
            // value is 2048 + 32 + 7 = 0x0827, stored low byte first as 27 08.
            const uint16_t v = uint16_t(((x / 2) << 11) | (y << 5) | 7);
            pixels.push_back(uint8_t(v));
            pixels.push_back(uint8_t(v >> 8));
        }
    inputs.push_back(pixels);
    return inputs;
}

// The command forms a stream uses: [0] 2-byte, [1] 3-byte, [2] 4-byte, [3] literal run.
std::vector<int> Forms(const Stream& s) {
    // Walks the commands without decoding them. It reads command bytes without checking the
    // length, so it must be given a complete stream.
    std::vector<int> forms(4, 0);
    const int width = (s[0] & 0x80) ? 4 : 3;
    // Skips kind and mark, the optional packed-size field and the size: 5 bytes for kind 0x10, 2 +
    // 4 + 4 = 10 for 0x91.
    size_t p = 2 + ((s[0] & 1) ? width : 0) + width;
    while (p < s.size()) {
        const uint8_t b0 = s[p];
        if (b0 < 0x80) {
            ++forms[0];
            p += 2 + (b0 & 3);
        } else if (b0 < 0xC0) {
            ++forms[1];
            p += 3 + (s[p + 1] >> 6);
        } else if (b0 < 0xE0) {
            ++forms[2];
            p += 4 + (b0 & 3);
        } else if (b0 < 0xFC) {
            ++forms[3];
            // Runs come in fours: 0xE0 gives 4 literals and 0xFB gives (27 + 1) * 4 = 112.
            p += 1 + ((b0 & 0x1F) + 1) * 4;
        } else {
            break;
        }
    }
    return forms;
}

TEST(Unpack, RoundTripsThroughThePacker) {
    std::vector<int> used(4, 0);
    for (int kind : {0x10, 0x11, 0x90, 0x91}) {
        for (bool literalsOnly : {false, true}) {
            for (const Stream& input : Inputs()) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " literals " << literalsOnly << " size "
                                                << input.size());
                PackOptions options;
                options.kind = kind;
                options.literalsOnly = literalsOnly;
                const Stream packed = PackData(input, options);
                Output out(input.size());
                // Stops the test on failure, since the comparison and the command walk below need
                // a good stream. For the empty input 0 is also the failure value; there the length
                // check below tells the two apart.
                ASSERT_EQ(Unpack(packed, out), int32_t(input.size()));
                EXPECT_TRUE(std::equal(input.begin(), input.end(), out.bytes.begin()));
                EXPECT_TRUE(out.GuardIntact());
                int32_t length = 0;
                EXPECT_EQ(UNPACK_packedsize(packed.data(), int32_t(packed.size()), &length), int32_t(input.size()));
                EXPECT_EQ(length, int32_t(packed.size()));
                if (!literalsOnly) {
                    const std::vector<int> forms = Forms(packed);
                    for (int i = 0; i < 4; ++i) used[size_t(i)] += forms[size_t(i)];
                } else {
                    EXPECT_EQ(Forms(packed)[0] + Forms(packed)[1] + Forms(packed)[2], 0);
                }
                // A room one byte short is refused without writing past it.
                if (!input.empty()) {
                    testsupport::WarningCapture warnings;
                    Output shortOut(input.size() - 1);
                    EXPECT_EQ(Unpack(packed, shortOut), 0);
                    EXPECT_TRUE(shortOut.GuardIntact());
                }
            }
        }
    }
    // Guards the test itself: if the inputs or the packer change so that a form no longer appears,
    // the round trips would stop covering it.
    for (int i = 0; i < 4; ++i) EXPECT_GT(used[size_t(i)], 0) << "command form " << i << " never used";
}

TEST(Unpack, TruncatedPackedStreamsAreRefused) {
    const Stream input = Inputs()[3];
    const Stream packed = PackData(input);
    testsupport::WarningCapture warnings;
    // Every cut is shorter than the stream, so the end command or its last literals are missing.
    // The first cut, 0, passes an empty stream.
    for (size_t cut = 0; cut < packed.size(); cut += 97) {
        Output out(input.size());
        // Calls the unpacker directly because the Unpack helper would pass the full stream length.
        EXPECT_EQ(UNPACK_unpack(packed.data(), int32_t(cut), out.data(), int32_t(out.room)), 0);
        EXPECT_TRUE(out.GuardIntact());
    }
}

}  // namespace
