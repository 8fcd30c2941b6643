// Sound banks: the tag language (padding, long lengths, sign extension),
// sample lookup, bank operations, and the refusal of banks whose tags,
// offsets or channel data reach past what the caller holds.
#include <algorithm>
#include <functional>
#include <iterator>

#include "nixa/soundint.h"
#include "tests/nixa/SoundFixture.h"
#include "tests/support/PrintCapture.h"

namespace {

SoundTag Raw(int tag, std::initializer_list<uint8_t> bytes) {
    SoundTag t;
    t.tag = tag;
    t.payload = bytes;
    return t;
}

// The offset of a sample's first region tag in a built bank.
size_t RegionStart(const Bytes& bank, int sample) {
    const size_t entry = 20 + 4 * size_t(sample);
    const uint32_t d = uint32_t(bank[entry]) | uint32_t(bank[entry + 1]) << 8 | uint32_t(bank[entry + 2]) << 16 |
                       uint32_t(bank[entry + 3]) << 24;
    return entry + d + 4;
}

}  // namespace

using SoundBankTest = SoundEngineTest;

TEST_F(SoundBankTest, TagNumbersAreBigEndianAndSignExtended) {
    Open();
    const struct {
        std::initializer_list<uint8_t> payload;
        int32_t value;
    } cases[] = {{{0x80}, -128},
                 {{0x7F}, 127},
                 {{0x80, 0x00}, -32768},
                 {{0x01, 0x02, 0x03}, 0x010203},
                 {{0xFF, 0xFF, 0xFE}, -2},
                 {{0x80, 0x00, 0x00, 0x00}, int32_t(0x80000000u)},
                 {{}, 0}};
    for (const auto& c : cases) {
        SoundRegion r = SoundSimpleRegion(Constant(100, 1));
        r.tags.push_back(Raw(128, c.payload));
        const int32_t slot = AddBank({SoundSample{{r}}});
        ASSERT_GE(slot, 0);
        SNDFORMAT f;
        SNDHEADER h;
        SNDLAYOUT l;
        ASSERT_EQ(0, SND_decodesample(slot, 0, &f, &h, &l));
        EXPECT_EQ(c.value, h.tag128);
        SND_unloadbank(slot);
    }
}

// A tag number with no slot (38..127, past 167) reads as absent, with the
// fallback, and reads nothing outside the set.
TEST(SoundTagSet, TagsWithoutASlotAreAbsent) {
    snd::TagSet t{};
    std::fill(std::begin(t.present), std::end(t.present), true);
    std::fill(std::begin(t.length), std::end(t.length), 0xFFFFFFFFu);
    for (const int tag : {-1, 38, 100, 127, 168, 255}) {
        EXPECT_FALSE(t.has(tag)) << tag;
        EXPECT_EQ(7, t.get(tag, 7)) << tag;
    }
    for (const int tag : {0, 37, 128, 167}) EXPECT_TRUE(t.has(tag)) << tag;
}

TEST_F(SoundBankTest, PaddingAndLongLengthsReadTheSame) {
    Open();
    SoundRegion plain = SoundSimpleRegion(Constant(500, 1));
    plain.tags.push_back(SoundNumber(6, 42));
    // A 256-byte opaque block with the long length form, then padding.
    SoundRegion padded = plain;
    SoundTag big;
    big.tag = 20;
    big.payload.assign(256, 0xAB);
    padded.tags.insert(padded.tags.begin(), big);
    Bytes a = BuildSoundBank({SoundSample{{plain}}});
    Bytes b = BuildSoundBank({SoundSample{{padded}}});
    // 20, FF, 00 00 01 00: the long form.
    const size_t at = RegionStart(b, 0);
    ASSERT_EQ(20, b[at]);
    ASSERT_EQ(0xFF, b[at + 1]);
    EXPECT_EQ(0x00, b[at + 2]);
    EXPECT_EQ(0x01, b[at + 4]);
    // Padding bytes wherever a tag may start.
    Bytes c = a;
    c.insert(c.begin() + long(RegionStart(c, 0)), {0xFC, 0xFC, 0xFD});
    c[8] = uint8_t(c.size());
    c[9] = uint8_t(c.size() >> 8);
    for (const Bytes* bank : {&a, &b}) {
        banks_.push_back(*bank);
        int32_t slot = -1;
        ASSERT_EQ(8, SND_addbank(&slot, banks_.back().data(), uint32_t(banks_.back().size())));
        SNDFORMAT f;
        SNDHEADER h;
        SNDLAYOUT l;
        ASSERT_EQ(0, SND_decodesample(slot, 0, &f, &h, &l));
        EXPECT_EQ(42, h.priority);
        EXPECT_EQ(500, l.samplecount);
        EXPECT_EQ(22050, f.rate);
        EXPECT_EQ(SNDCODEC_PCM16, f.codec);
        EXPECT_EQ(1, f.channels);
        EXPECT_GE(l.data[0], banks_.back().data());
    }
    // The padded copy has its channel offset pointing 3 bytes short: the
    // data moved. It must still register (the offset stays in the bank).
    int32_t slot = -1;
    banks_.push_back(c);
    EXPECT_EQ(8, SND_addbank(&slot, banks_.back().data(), uint32_t(banks_.back().size())));
}

TEST_F(SoundBankTest, DecodeSampleGivesFormatAndLayout) {
    Open();
    SoundRegion r;
    r.tags = {SoundNumber(130, 2), SoundNumber(132, 11025), SoundNumber(133, 300), SoundNumber(160, SNDCODEC_PCM8)};
    r.channels = {EncodePcm8(Constant(300, 256)), EncodePcm8(Constant(300, -256))};
    const int32_t slot = AddBank({SoundSample{}, SoundSample{{r}}});
    SNDFORMAT f;
    SNDHEADER h;
    SNDLAYOUT l;
    EXPECT_EQ(SNDERR_BADHANDLE, SND_decodesample(slot, 0, &f, &h, &l));  // empty
    EXPECT_EQ(SNDERR_BADHANDLE, SND_decodesample(slot, 2, &f, &h, &l));  // past the count
    ASSERT_EQ(0, SND_decodesample(slot, 1, &f, &h, &l));
    EXPECT_EQ(11025, f.rate);
    EXPECT_EQ(2, f.channels);
    EXPECT_EQ(SNDCODEC_PCM8, f.codec);
    EXPECT_EQ(300, l.samplecount);
    EXPECT_EQ(1, int8_t(l.data[0][0]));
    EXPECT_EQ(-1, int8_t(l.data[1][0]));
}

TEST_F(SoundBankTest, UnloadStopsItsVoicesAndMoveKeepsPlaying) {
    Open();
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Constant(1000, 4000), SNDCODEC_PCM16, 22050, 10, 999)}}});
    EXPECT_EQ(int32_t(banks_.back().size()), SND_banksize(slot));
    const int32_t h = Play(slot, 0);
    ASSERT_GE(h, 0);
    // Move the bank: the old memory may go, so what played from it stops.
    std::vector<uint8_t> moved(size_t(SND_banksize(slot)));
    EXPECT_EQ(0, SND_movebank(moved.data(), slot));
    EXPECT_EQ(1, SND_isfinished(h));
    std::fill(banks_.back().begin(), banks_.back().end(), 0xEE);
    const int32_t h2 = Play(slot, 0);
    ASSERT_GE(h2, 0);
    std::vector<int16_t> out = Render(300);
    EXPECT_GT(out[2 * 200], 2500);  // from the copy
    EXPECT_EQ(0, SND_unloadbank(slot));
    EXPECT_EQ(1, SND_isfinished(h));
    EXPECT_EQ(1, SND_isfinished(h2));
    EXPECT_EQ(SNDERR_BADHANDLE, Play(slot, 0));
    EXPECT_EQ(SNDERR_BADHANDLE, SND_unloadbank(slot));
    EXPECT_EQ(SNDERR_BADHANDLE, SND_unloadbank(99));
}

TEST_F(SoundBankTest, NoFreeSlot) {
    config_.bankslots = 2;
    Open();
    AddBank({SoundSample{{SoundSimpleRegion(Constant(10, 1))}}});
    AddBank({SoundSample{{SoundSimpleRegion(Constant(10, 1))}}});
    Bytes third = BuildSoundBank({SoundSample{{SoundSimpleRegion(Constant(10, 1))}}});
    int32_t slot = 0;
    EXPECT_EQ(SNDERR_NOFREE, SND_addbank(&slot, third.data(), uint32_t(third.size())));
    EXPECT_EQ(SNDERR_NOFREE, slot);
    EXPECT_EQ(0, SND_unloadbank(-1));  // every slot
    EXPECT_EQ(8, SND_addbank(&slot, third.data(), uint32_t(third.size())));
}

// Each case damages a good bank; the bank must be refused with a warning,
// nothing registered, and no read outside the bytes held.
TEST_F(SoundBankTest, RefusesDataReachingOutsideTheBank) {
    Open();
    SoundRegion r = SoundSimpleRegion(Constant(200, 1000), SNDCODEC_PCM16, 22050, 10, 199);
    Bytes env;
    for (int32_t v : {10, 127}) PutU32LE(env, uint32_t(v));
    r.tables.push_back({25, env});
    const Bytes good = BuildSoundBank({SoundSample{{r}}});
    const size_t tags = RegionStart(good, 0);
    auto findTag = [&](int tag) {
        size_t p = tags;
        while (good[p] != tag) p += 2 + good[p + 1];
        return p;
    };
    const size_t data = findTag(136), envelope = findTag(25), count = findTag(133);
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        uint32_t held;  // 0: the whole bank
    } cases[] = {
        {"size beyond what is held", [](Bytes& b) { b[8] += 4; }, 0},
        {"sample table beyond the size", [](Bytes& b) { b[6] = 0xFF; b[7] = 0x7F; }, 0},
        {"sample offset beyond the bank", [](Bytes& b) { b[23] = 0x7F; }, 0},
        {"negative sample offset", [](Bytes& b) { b[20] = 0xF0; b[21] = 0xFF; b[22] = 0xFF; b[23] = 0xFF; }, 0},
        {"tag length past the end", [&](Bytes& b) { b[count + 1] = 0xFF; b[count + 2] = 0x10; }, 0},
        {"channel data past the end", [&](Bytes& b) { b[data + 2] = 0x00; b[data + 3] = 0x01; b[data + 4] = 0; }, 0},
        {"channel data past the end for its count", [&](Bytes& b) { b[count + 2] = 0x7F; }, 0},
        {"envelope offset outside", [&](Bytes& b) { b[envelope + 2] = 0x80; }, 0},
        {"envelope needs more segments", [&](Bytes&) {}, 0},
        {"bank cut short", [](Bytes&) {}, 19},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        c.damage(bad);
        if (std::string(c.what) == "envelope needs more segments") {
            // 200 segments of the envelope cannot fit.
            SoundRegion many = r;
            many.tags.push_back(SoundNumber(9, 200));
            bad = BuildSoundBank({SoundSample{{many}}});
        }
        testsupport::WarningCapture warnings;
        int32_t slot = 0;
        EXPECT_EQ(SNDERR_BADHANDLE, SND_addbank(&slot, bad.data(), c.held ? c.held : uint32_t(bad.size()))) << c.what;
        EXPECT_EQ(SNDERR_BADHANDLE, slot) << c.what;
        EXPECT_TRUE(warnings.contains({"SND_addbank", "refused"})) << c.what;
    }
    // The undamaged bank registers.
    int32_t slot = -1;
    Bytes copy = good;
    EXPECT_EQ(8, SND_addbank(&slot, copy.data(), uint32_t(copy.size())));
    EXPECT_EQ(0, slot);
}
