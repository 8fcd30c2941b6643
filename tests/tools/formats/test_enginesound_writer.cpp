// The engine sound writers: table layout (slots, self-relative curve offsets,
// the relocation flag left clear), level curves, and seamless engine loops
// whose banks the sound engine takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Game_Objects/car/EngineSound.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tools/formats/enginesound.h"
#include "tools/formats/viv.h"

namespace {

// Checks the engine sound writers from the bytes up to playback. Tables are read back at fixed
// offsets, level curves are sampled at their corners and midpoints, and tones are compared with
// themselves a whole number of periods later. The finished banks are then loaded into the sound
// engine and rendered without a real output device.
int32_t Le32(const Bytes& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

TEST(EngineTableWriter, HeaderSlotsAndCurveOffsets) {
    const std::vector<int8_t> first = {1, 2, 3}, third = {-5, 7};
    const Bytes extra(12, 0xAB);
    const Bytes t = BuildEngineTable({{2, first}, {-1, {}}, {9, third}}, extra);
    // A 360-byte head, the 12 extra bytes, then the curves of 3 and 2 bytes packed without
    // padding.
    ASSERT_EQ(size_t(360 + 12 + 3 + 2), t.size());
    EXPECT_EQ(0, t[5]) << "not relocated";
    EXPECT_EQ(2, int8_t(t[32]));
    EXPECT_EQ(-1, int8_t(t[33]));
    EXPECT_EQ(9, int8_t(t[34]));
    // There are eight slots, and those beyond the given entries read -1, like an entry given
    // without a sound.
    for (size_t i = 35; i < 40; ++i) EXPECT_EQ(-1, int8_t(t[i])) << i;
    // Offsets count from their own word.
    const size_t a = size_t(296 + Le32(t, 296));
    // The third curve starts at 372 + 3 = 375, so the word at 304 holds 71.
    const size_t c = size_t(304 + Le32(t, 304));
    EXPECT_EQ(size_t(372), a);
    EXPECT_EQ(0, memcmp(&t[a], first.data(), first.size()));
    EXPECT_EQ(0, memcmp(&t[c], third.data(), third.size()));
    EXPECT_EQ(0, Le32(t, 300)) << "no curve: offset 0";
    EXPECT_EQ(0xAB, t[360]);
    const Bytes rpm = BuildEngineRpmTable(1000, 5380);
    ASSERT_EQ(size_t(360 + 2 * 440), rpm.size());
    const size_t r = size_t(296 + Le32(rpm, 296));
    EXPECT_EQ(1000, rpm[r] | rpm[r + 1] << 8);
    // The table has 440 entries of 16 bits, and both end values are hit exactly.
    EXPECT_EQ(5380, rpm[r + 2 * 439] | rpm[r + 2 * 439 + 1] << 8);
}

TEST(EngineTableWriter, CurvesRiseAndFallWithinTheirSpan) {
    const std::vector<int8_t> c = EngineLevelCurve(100, 200, 300, 120);
    ASSERT_EQ(size_t(440), c.size());
    EXPECT_EQ(0, c[99]);
    EXPECT_EQ(0, c[100]);
    // Halfway between the start at 100 and the peak at 200, so half of 120.
    EXPECT_EQ(60, c[150]);
    EXPECT_EQ(120, c[200]);
    EXPECT_EQ(60, c[250]);
    EXPECT_EQ(0, c[300]);
    EXPECT_EQ(0, c[301]);
    // Start and peak coincide, so there is no rising side and index 0 is already at full level.
    const std::vector<int8_t> edge = EngineLevelCurve(0, 0, 439, 127);
    EXPECT_EQ(127, edge[0]);
    EXPECT_EQ(0, edge[439]);
}

TEST(EngineToneWriter, LoopsAreWholeCyclesAndTheBanksPlay) {
    const std::vector<int16_t> tone = EngineTone(210, 7, 5, 0.2);
    const size_t period = size_t(std::lrint(22050 / 210.0));
    ASSERT_EQ(period * 7 + 1, tone.size());
    // The period is 22050 / 210 = 105 samples, so the tone has 736. Samples 0 to 105 must equal
    // 630 to 735; the last sample repeats the first, which lets the loop close without a step.
    for (size_t i = 0; i <= period; ++i) ASSERT_EQ(tone[i], tone[i + 6 * period]) << i;
    int16_t peak = 0;
    for (int16_t s : tone) peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
    EXPECT_EQ(12000, peak);

    // The null device and the manual mixer are chosen before the engine opens, so sound is mixed
    // only when the test asks for it.
    dsound::UseNull();
    SNDTEST_forgetconfig();
    SNDTEST_manualmixer(1);
    // Memory lent to the sound engine; it must stay in place until SND_close.
    std::vector<uint8_t> workspace(2 << 20);
    ASSERT_EQ(0, SND_open(workspace.data(), int32_t(workspace.size())));
    std::vector<EngineSetBank> sets = BuildEngineSets("e9", "x9", 200);
    ASSERT_EQ(size_t(12), sets.size());
    EXPECT_EQ("e9lelo.bnk", sets[0].name);
    EXPECT_EQ("x9cxhi.bnk", sets[11].name);
    for (EngineSetBank& s : sets) {
        int32_t slot = -1;
        ASSERT_EQ(8, SND_addbank(&slot, s.bank.data(), uint32_t(s.bank.size()))) << s.name;
        SNDPARAMS p;
        SND_initparams(&p);
        const int32_t h = SND_play(slot, 0, &p);
        ASSERT_GE(h, 0) << s.name;
        std::vector<int16_t> out(2 * 22050);
        SNDTEST_render(out.data(), 22050);
        // A one-shot sound would have ended within the rendered stretch, so still playing shows
        // that the loop was taken.
        EXPECT_EQ(0, SND_isfinished(h)) << s.name << " loops on past its length";
        SND_unloadbank(slot);
    }
    SND_close();
    SNDTEST_manualmixer(0);
    SNDTEST_forgetconfig();
    dsound::UseSDL();
}

}  // namespace
