// The engine sound: the cents-to-rate conversion and the fade table, the
// checks of the coast and load tables, the mixer's layer volumes and pitches
// over a scripted rev sweep on the null sound output (voices, second voices,
// mono, two players, the camera's mix, replays), and loading a player's
// engine from an archive with its banks and tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/Audio/Audio.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/Game_Objects/car/EngineSound.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "nixa/memory.h"
#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demoengine.h"
#include "tools/formats/enginesound.h"
#include "tools/formats/viv.h"

namespace {

using namespace EngineAudio;

// Voices of the sound engine that are playing.
int PlayingVoices() {
    // Counts voices in state 1 only. This is the sound engine's own view, so it also catches a
    // voice still running after the engine's record has dropped its handle.
    int n = 0;
    for (int32_t v = 0; v < SNDTEST_voicecount(); ++v) n += SNDTEST_voicestate(v) == 1;
    return n;
}

// ---- CentsToRatio and the fade table -------------------------------------------------

TEST(EngineSoundPitch, CentsToRatioKeepsOctavesAndTheTableCheckpoints) {
    // Ratios are fixed point with 4096 as unity, so each 1200 cents doubles or halves the value.
    // The last row works out as 4096 * 511 >> 9 = 4088, just under unity.
    const struct {
        int32_t cents, ratio;
    } cases[] = {
        {0, 4096},     {1200, 8192},  {2400, 16384}, {-1200, 2048}, {-2400, 1024},
        // One cent above a quarter, a half and three quarters of an octave
        // lands on entries 64, 128 and 192 of the octave table (49, 107, 175).
        {301, 16 * (256 + 49)}, {601, 16 * (256 + 107)}, {901, 16 * (256 + 175)},
        {1199, 16 * (256 + 255)},
        // Below unity the table is read from the top, at half the scale.
        {-1, 4096 * (256 + 255) >> 9},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ratio, CentsToRatio(c.cents)) << c.cents;
}

TEST(EngineSoundPitch, CentsToRatioFollowsTheExponentialAndNeverRunsAway) {
    int32_t last = 0;
    // A step of 7 cents does not divide the octave, so the sweep lands on different places in the
    // table from one octave to the next. The ratio may repeat between steps but must not drop,
    // including where the sign of the cents changes.
    for (int32_t cents = -6000; cents <= 6000; cents += 7) {
        const int32_t r = CentsToRatio(cents);
        EXPECT_GE(r, last) << cents;
        last = r;
        const double exact = 4096.0 * std::exp2(cents / 1200.0);
        // The tolerance is 1.2 percent plus one unit. The extra unit covers rounding where the
        // ratio is small: at -6000 cents the exact value is only 128, and 1.2 percent of that is
        // about 1.5.
        EXPECT_NEAR(exact, r, exact * 0.012 + 1.0) << cents;
    }
    // Far octaves end quickly and stay in range.
    EXPECT_EQ(0, CentsToRatio(INT32_MIN));
    // 4096 is 2 to the 12th, so twelve octaves down would leave 1 and the thirteenth leaves 0.
    EXPECT_EQ(0, CentsToRatio(-1200 * 13));
    // Only a lower bound is asked for at the top: the result must exceed the largest rate, so that
    // a caller limiting it to 0xFFFF gets the full rate and not a wrapped small one.
    EXPECT_GT(CentsToRatio(INT32_MAX), 0xFFFF);
}

TEST(EngineSoundPitch, FadeTableRisesFromSilenceToFull) {
    EXPECT_EQ(0, kFadeTable[0]);
    EXPECT_EQ(127, kFadeTable[127]);
    EXPECT_EQ(3, kFadeTable[1]);
    EXPECT_EQ(94, kFadeTable[64]);
    // Neighbouring entries may be equal, but none may fall: a louder setting must never give a
    // quieter voice.
    for (int i = 1; i < 128; ++i) EXPECT_GE(kFadeTable[i], kFadeTable[i - 1]) << i;
}

// ---- Table checks -----------------------------------------------------------------------

std::vector<int8_t> Ramp(int n) {
    std::vector<int8_t> c(static_cast<size_t>(n));
    // The remainder keeps the values in 0..99, which fits a signed byte. Position 37 holds 37, so
    // a test can tell whether a curve's start was found exactly.
    for (int i = 0; i < n; ++i) c[size_t(i)] = int8_t(i % 100);
    return c;
}

TEST(EngineSoundTables, AGoodTableGivesSlotsAndCurvesAndIsMarkedDone) {
    // Each pair is a slot and its level curve. The middle layer has slot -1 and no curve, so the
    // third shows that an empty layer does not shift the ones behind it.
    Bytes file = BuildEngineTable({{4, Ramp(440)}, {-1, {}}, {11, Ramp(10)}});
    EngineTable t;
    char why[160] = "";
    ASSERT_TRUE(PrepareEngineTable(file.data(), int32_t(file.size()), &t, why, sizeof why)) << why;
    // Preparing a table writes to the caller's bytes: the flag in the file image becomes 1. That
    // is why the buffer is not const here.
    EXPECT_EQ(1, file[kTableRelocatedFlagAt]);
    EXPECT_EQ(4, t.slot[0]);
    EXPECT_EQ(-1, t.slot[1]);
    EXPECT_EQ(11, t.slot[2]);
    for (int i = 3; i < kTableLayers; ++i) EXPECT_EQ(-1, t.slot[i]);
    EXPECT_EQ(kTableHeaderSize, t.curveAt[0]);
    EXPECT_EQ(int8_t(37), int8_t(file[size_t(t.curveAt[0]) + 37]));
    // A curve's length is counted to the end of the file, not to the start of the next curve.
    // Layer 0 therefore spans the later curve's bytes as well, while layer 2, the last one, gets
    // exactly its own 10.
    EXPECT_EQ(int32_t(file.size()) - t.curveAt[0], t.curveLength[0]);
    EXPECT_EQ(10, t.curveLength[2]);
    // Prepared twice (the same bytes loaded again), the answer is the same.
    EngineTable again;
    // The flag is already 1 on this pass, and the curve must still be found at the same place.
    ASSERT_TRUE(PrepareEngineTable(file.data(), int32_t(file.size()), &again, why, sizeof why));
    EXPECT_EQ(t.curveAt[0], again.curveAt[0]);
}

TEST(EngineSoundTables, BadTablesAreRefusedWithAReason) {
    const Bytes good = BuildEngineTable({{0, Ramp(440)}, {1, Ramp(440)}});
    // Overwrites one layer's stored curve offset. For layer 0 the offset counts from
    // kTableCurvesAt, so -kTableCurvesAt - 1 points one byte before the file and size -
    // kTableCurvesAt points one byte past its end.
    auto setOffset = [](Bytes& b, int layer, int32_t v) { SetU32LE(b, size_t(kTableCurvesAt + 4 * layer), uint32_t(v)); };
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* word;
    } cases[] = {
        {"short header", [](Bytes& b) { b.resize(kTableHeaderSize - 1); }, "header"},
        {"empty", [](Bytes& b) { b.clear(); }, "header"},
        {"slot past the slots", [](Bytes& b) { b[kTableSlotsAt + 1] = 24; }, "slot"},
        {"slot 127", [](Bytes& b) { b[kTableSlotsAt] = 127; }, "slot"},
        {"curve before the file", [&](Bytes& b) { setOffset(b, 0, -kTableCurvesAt - 1); }, "outside"},
        {"curve far before", [&](Bytes& b) { setOffset(b, 1, INT32_MIN); }, "outside"},
        {"curve at the end", [&](Bytes& b) { setOffset(b, 0, int32_t(b.size()) - kTableCurvesAt); }, "outside"},
        {"curve far beyond", [&](Bytes& b) { setOffset(b, 1, INT32_MAX); }, "outside"},
    };
    // Each case damages a fresh copy of the good table, so one fault cannot hide another. A
    // refusal must give a reason containing the expected word and leave the output's data pointer
    // null, so that a caller cannot go on with half a table.
    for (const auto& c : cases) {
        Bytes b = good;
        c.damage(b);
        EngineTable t;
        char why[160] = "";
        EXPECT_FALSE(PrepareEngineTable(b.data(), int32_t(b.size()), &t, why, sizeof why)) << c.what;
        EXPECT_NE(nullptr, strstr(why, c.word)) << c.what << ": " << why;
        EXPECT_EQ(nullptr, t.data) << c.what;
    }
    // Layers without a slot are not read, whatever their offsets say; a
    // curve on the very last byte is allowed.
    Bytes b = good;
    // Slots are signed bytes, so 0xFF reads as -1, no slot. The offset written next for this layer
    // would be refused if the layer were in use.
    b[kTableSlotsAt + 1] = 0xFF;
    SetU32LE(b, kTableCurvesAt + 4, 0x7FFFFFFF);
    SetU32LE(b, kTableCurvesAt, uint32_t(int32_t(b.size()) - 1 - kTableCurvesAt));
    EngineTable t;
    char why[160] = "";
    ASSERT_TRUE(PrepareEngineTable(b.data(), int32_t(b.size()), &t, why, sizeof why)) << why;
    // The curve starts at size - 1, which leaves one byte up to the end of the file: the shortest
    // curve that is accepted.
    EXPECT_EQ(1, t.curveLength[0]);
    // The RPM table only needs its header.
    const Bytes rpm = BuildEngineRpmTable();
    EXPECT_TRUE(CheckRpmTable(rpm.data(), int32_t(rpm.size()), why, sizeof why));
    // One byte short of the header is refused, and so is a null pointer with size 0, the form an
    // absent table takes here.
    EXPECT_FALSE(CheckRpmTable(rpm.data(), kTableHeaderSize - 1, why, sizeof why));
    EXPECT_FALSE(CheckRpmTable(nullptr, 0, why, sizeof why));
}

// ---- The mixer on the null output ----------------------------------------------------

// The mixer's arithmetic, written out for the expectations.
int32_t ExpectedRate(int32_t index, int32_t range, int32_t offset, int32_t pitchScale) {
    // The constant is 1/440, so an index over the 440 curve positions becomes a key of 0..127 with
    // 64 as the centre. Index 400 gives 115.45, cut to 115; with a range of 1800 that is 51 * 1800
    // >> 6 = 1434 cents before the offset.
    const int32_t k = uint8_t(int32_t(double(index) * 0.0022727272 * 127.0));
    const int32_t cents = ((k - 64) * range >> 6) + offset;
    // Both factors have 4096 as unity, hence the shift by 12. The product is taken in 64 bits,
    // since a high ratio times a high pitch scale does not fit in 32, and the result is held to 16
    // bits.
    return int32_t(std::clamp<int64_t>(int64_t(CentsToRatio(cents)) * pitchScale >> 12, 0, 0xFFFF));
}
// The level before the engine/exhaust mix.
int32_t LayerLevel(int32_t volume, int32_t level, int32_t fade) { return ((volume * level >> 7) * fade) >> 7; }
// The level is raised by a quarter and capped before the engine/exhaust fade is applied. A level
// of 100 becomes 125, while 110 would be 137 and is held to 127. With a full fade of 127 the
// result is then 127 * 127 >> 7 = 126, the loudest a voice gets.
int32_t VoiceVolume(int32_t v, int32_t mixFade) { return std::min(v * 5 / 4, 127) * mixFade >> 7; }

// Runs the mixer on the null output with manual ticks, so that updates happen only when a test
// asks for them. The fixture owns the engine records, tables, bank and workspace that the sound
// code points to; TearDown detaches the players and closes the sound engine before those members
// are destroyed.
class EngineMixer : public ::testing::Test {
protected:
    void SetUp() override {
        // The null output, the manual mixer and the voice count are all chosen before SND_open, so
        // that the engine starts with them.
        null_ = dsound::UseNull();
        SNDTEST_forgetconfig();
        SNDTEST_manualmixer(1);
        SNDCONFIG c;
        SND_getconfig(&c);
        c.softvoices = 64;
        ASSERT_EQ(0, SND_setconfig(&c));
        ASSERT_EQ(0, SND_open(workspace_.data(), int32_t(workspace_.size())));
        bank_ = BuildEngineBank(EngineTone(200, 20, 4, 0.1));
        ASSERT_EQ(8, SND_addbank(&bankSlot_, bank_.data(), uint32_t(bank_.size())));
        // The player count and sound mode are global to the mixer, so each test begins from one
        // player in mode 0.
        SetMixSettings(1, 0);
    }
    void TearDown() override {
        // Players go first: the mixer holds pointers to the records in voices_. A player without
        // an engine is harmless here, as the result is not looked at.
        for (int p = 0; p < kPlayers; ++p) {
            PlayerEngine gone;
            RemovePlayer(p, &gone);
        }
        // Some tests leave two players or another mode set, which would change how many voices the
        // next test hears.
        SetMixSettings(1, 0);
        SND_close();
        SNDTEST_manualmixer(0);
        SNDTEST_forgetconfig();
        dsound::UseSDL();
    }
    // Installs an engine whose coast and load tables have the layers given;
    // every slot named gets the test bank, slots 3..5 and 9..11 as exhaust.
    void Install(int player, const std::vector<EngineTableLayer>& coast, const std::vector<EngineTableLayer>& load,
                 int32_t range = 1800, int32_t offset = 0, int32_t inside = 20, int32_t outside = 90) {
        // Both tables are added before any reference is taken, because the second push_back may
        // move the elements of tables_ and leave a reference to the first one dangling.
        tables_.push_back(BuildEngineTable(coast));
        tables_.push_back(BuildEngineTable(load));
        Bytes& c = tables_[tables_.size() - 2];
        Bytes& l = tables_.back();
        PlayerEngine e;
        char why[160];
        // The prepared table refers to the bytes held in tables_, which is why the fixture keeps
        // every table until the test ends.
        ASSERT_TRUE(PrepareEngineTable(c.data(), int32_t(c.size()), &e.coast, why, sizeof why)) << why;
        ASSERT_TRUE(PrepareEngineTable(l.data(), int32_t(l.size()), &e.load, why, sizeof why)) << why;
        e.hasCoast = e.hasLoad = true;
        for (const auto* layers : {&coast, &load})
            for (const EngineTableLayer& layer : *layers)
                if (layer.slot >= 0) {
                    // Slots 0..2 and 6..8 thus count as engine, 3..5 and 9..11 as exhaust. The set
                    // decides which side of the engine/exhaust mix a layer's voices follow.
                    const bool exhaust = (layer.slot >= 3 && layer.slot <= 5) || (layer.slot >= 9 && layer.slot <= 11);
                    e.slots[layer.slot] = PatchSlot{bankSlot_, exhaust ? kExhaustSet : kEngineSet, nullptr, 0};
                }
        // This replaces the player's old record at once, before InstallPlayer can refuse. A player
        // that already has an engine must therefore be removed before Install is called for it
        // again.
        voices_[player] = std::make_unique<EngineVoice>();
        EngineVoice& r = *voices_[player];
        // Handles are zero after this, not -1. InstallPlayer has to mark them as free, and the
        // layer count test checks that it does.
        memset(&r, 0, sizeof r);
        r.pitchRange = range;
        r.pitchOffset = offset;
        r.insideMix = inside;
        r.outsideMix = outside;
        e.voice = &r;
        ASSERT_TRUE(InstallPlayer(player, e));
    }
    // The defaults stand for an ordinary tick: camera type 1 takes the outside mix, and a pitch
    // scale of 65536 is unity, which the record keeps as 4096.
    void Input(int player, int32_t volume, int32_t index, int32_t blend, int camera = 1, int32_t pitchScale = 65536) {
        VoiceInput in;
        in.volume = volume;
        in.rpmIndex = index;
        in.blend = blend;
        in.pitchScale = pitchScale;
        in.azimuth = 0x4000;
        in.cameraType = camera;
        ApplyVoiceInput(player, in);
    }
    EngineVoice& Record(int player) { return *voices_[player]; }

    dsound::NullBackend* null_ = nullptr;
    std::vector<uint8_t> workspace_ = std::vector<uint8_t>(4 << 20);
    Bytes bank_;
    int32_t bankSlot_ = -1;
    std::vector<Bytes> tables_;  // moved on growth: their bytes stay put
    std::unique_ptr<EngineVoice> voices_[kPlayers];
};

TEST_F(EngineMixer, LayerCountIsOneMoreThanTheHighestLayerWithASlot) {
    // Load layers are numbered after the eight coast layers. The highest used one is load layer 3,
    // so the count is 8 + 3 + 1 = 12, and the empty layers below it are included.
    Install(0, {{-1, {}}, {6, Ramp(440)}}, {{-1, {}}, {-1, {}}, {-1, {}}, {2, Ramp(440)}});
    EXPECT_EQ(8 + 3 + 1, Record(0).layerCount);
    Install(1, {{6, Ramp(440)}}, {});
    EXPECT_EQ(1, Record(1).layerCount);
    // The record was zeroed before it was installed, and 0 could be a real handle. Only -1 means
    // that no voice is running.
    for (int c = 0; c < kLayers; ++c) EXPECT_EQ(-1, Record(1).voiceA[c].handle);
    // A player with an engine keeps it.
    PlayerEngine other;
    EngineVoice spare{};
    other.voice = &spare;
    EXPECT_FALSE(InstallPlayer(0, other));
    // Player numbers are checked too: 2 is past the last player.
    EXPECT_FALSE(InstallPlayer(2, other));
}

TEST_F(EngineMixer, PerTickInputScalesClampsAndPicksTheCameraMix) {
    // The two mixes are far apart, 20 inside and 90 outside, so the result shows which one was
    // taken: camera type 3 gives the inside mix, 0 and 1 the outside.
    Install(0, {{6, Ramp(440)}}, {}, 1800, 0, 20, 90);
    const struct {
        int32_t volume, blend, pitchScale;
        int camera;
        int32_t wantVolume, wantBlend, wantPitch, wantMix;
    } cases[] = {
        {64, 64, 65536, 1, 64, 66, 4096, 90},  {200, 127, 32768, 3, 127, 127, 2048, 20},
        {-5, 3, 131072, 0, 0, 0, 8192, 90},    {127, 4, 65536, 3, 127, 4, 4096, 20},
        {127, 200, 65536 * 32, 1, 127, 127, 0xFFFF, 90},
    };
    // Volume is held to 0..127. The pitch scale is divided by 16 and capped, so 65536 * 32 would
    // give 131072 and ends at 0xFFFF. Blend is coarser than its input: 3 becomes 0, 4 stays 4, 64
    // becomes 66, and 127 still reaches 127.
    for (const auto& c : cases) {
        Input(0, c.volume, 100, c.blend, c.camera, c.pitchScale);
        const EngineVoice& r = Record(0);
        EXPECT_EQ(c.wantVolume, r.volume) << c.volume;
        EXPECT_EQ(c.wantBlend, r.blend) << c.blend;
        EXPECT_EQ(c.wantPitch, r.pitchScale) << c.pitchScale;
        EXPECT_EQ(c.wantMix, r.mix) << c.camera;
        EXPECT_EQ(0x3FFF, r.spread);
        EXPECT_EQ(0x4000, r.azimuth);
        EXPECT_EQ(100, r.rpmIndexInput);
    }
}

TEST_F(EngineMixer, ReplaysTakeTheMixFromTheExtraOrTheDefault) {
    Install(0, {{6, Ramp(440)}}, {}, 1800, 0, 20, 90);
    // The default mix is 44. With the flag set, the extra value shifts it, and the two directions
    // differ in scale: 10240 adds 10, which is 1024 a step, while -20480 takes off 10, which is
    // 2048 a step. With the flag clear the extra is ignored and the azimuth is 0.
    const struct {
        int32_t flag, extra;
        int32_t wantMix, wantAzimuth;
    } cases[] = {
        {1, 10240, 44 + 10, 0x4000}, {1, -20480, 44 - 10, 0x4000}, {0, 10240, 44, 0},
        // Beyond the mix's range either way: held to 0..127.
        {1, 1 << 20, 127, 0x4000},    {1, -(1 << 20), 0, 0x4000},
    };
    for (const auto& c : cases) {
        VoiceInput in;
        in.volume = 100;
        in.rpmIndex = 50;
        in.azimuth = 0x4000;
        in.flag = c.flag;
        in.extra = c.extra;
        in.replayPlayback = true;
        // Camera type 3 would pick the inside mix of 20 in live play. No row expects 20, so the
        // test fails if playback still looks at the camera.
        in.cameraType = 3;
        ApplyVoiceInput(0, in);
        EXPECT_EQ(c.wantMix, Record(0).mix) << c.extra;
        EXPECT_EQ(c.wantAzimuth, Record(0).azimuth) << c.extra;
    }
}

// Load layer 0 (engine, slot 0) fades out by index 300; load layer 1
// (exhaust, slot 3) covers the range; coast layer 0 (engine, slot 6).
TEST_F(EngineMixer, RevSweepSetsEachLayersVolumeAndPitch) {
    const std::vector<int8_t> engineCurve = EngineLevelCurve(0, 0, 300, 127);
    const std::vector<int8_t> exhaustCurve = EngineLevelCurve(0, 220, 439, 100);
    const std::vector<int8_t> coastCurve = EngineLevelCurve(0, 0, 439, 90);
    Install(0, {{6, coastCurve}}, {{0, engineCurve}, {3, exhaustCurve}}, 1800, 50, 20, 40);
    const int32_t volume = 110, blend = 127;  // blend 127: load layers only
    EngineVoice& r = Record(0);
    const int32_t mix = 40;

    std::vector<int32_t> indexes;
    // Rises from 32 to exactly 437 in steps of 15, then falls from 437 to 37 in steps of 25. The
    // indexes stay inside the 440 entries of the curves, which the loop below reads directly.
    for (int32_t i = 32; i <= 437; i += 15) indexes.push_back(i);
    for (int32_t i = 437; i >= 32; i -= 25) indexes.push_back(i);
    Input(0, volume, indexes[0], blend);
    // The second voice of a layer starts on the third update, so four are enough for both to run
    // before anything is compared.
    for (int n = 0; n < 4; ++n) UpdatePlayer(0);  // both voices of every layer running
    int32_t lastRate = 0;
    bool stopped = false, restarted = false;
    for (size_t step = 0; step < indexes.size(); ++step) {
        const int32_t index = indexes[step];
        Input(0, volume, index, blend);
        UpdatePlayer(0);
        // A first voice without its second means that the layer has just come back from silence.
        // Comparing now would fail on the missing voice, so the mixer is given time first.
        if ((r.voiceA[8].handle >= 0 && r.voiceB[8].handle < 0) || (r.voiceA[9].handle >= 0 && r.voiceB[9].handle < 0)) {
            // Restarted after silence: the second voice follows two updates later.
            UpdatePlayer(0);
            UpdatePlayer(0);
            // The second voice starts on the update before this one. One more lets both voices be
            // compared while already running.
            UpdatePlayer(0);
            restarted = true;
        }
        const int32_t rate = ExpectedRate(index, 1800, 50, 4096);
        // Coast layer: F[127 - 127] = 0, never heard.
        EXPECT_EQ(-1, r.voiceA[0].handle) << index;
        EXPECT_EQ(-1, r.voiceB[0].handle) << index;
        // Records 8 and 9 are load layers 0 and 1. The mix of 40 is read from opposite ends of the
        // fade table: the exhaust uses entry 40 and the engine entry 87, so raising the mix makes
        // one louder and the other quieter.
        const struct {
            int layer;
            const std::vector<int8_t>* curve;
            int32_t mixFade;
        } layers[] = {{8, &engineCurve, kFadeTable[127 - mix]}, {9, &exhaustCurve, kFadeTable[mix]}};
        for (const auto& l : layers) {
            const int32_t v = LayerLevel(volume, (*l.curve)[size_t(index)], kFadeTable[blend]);
            const LayerVoice& a = r.voiceA[l.layer];
            const LayerVoice& b = r.voiceB[l.layer];
            // Silence is decided on the level before the engine/exhaust mix, and after rounding
            // down. At volume 110 a curve value of 2 gives 220 >> 7 = 1, then 127 >> 7 = 0, so the
            // voices stop although the curve is not yet zero; a value of 3 leaves 1 and is still
            // played.
            if (v == 0) {
                EXPECT_EQ(-1, a.handle) << l.layer << " at " << index;
                EXPECT_EQ(-1, b.handle) << l.layer << " at " << index;
                stopped = true;
                continue;
            }
            ASSERT_GE(a.handle, 0) << l.layer << " at " << index;
            ASSERT_GE(b.handle, 0) << l.layer << " at " << index;
            const int32_t want = VoiceVolume(v, l.mixFade);
            EXPECT_EQ(want, a.volume) << l.layer << " at " << index;
            EXPECT_EQ(want, b.volume) << l.layer << " at " << index;
            EXPECT_EQ(want, SND_getvolume(a.handle)) << l.layer << " at " << index;
            EXPECT_EQ(rate, a.rate) << l.layer << " at " << index;
            EXPECT_EQ(rate, b.rate) << l.layer << " at " << index;
            // The pair is spread by 0x3FFF to either side of the azimuth: the first voice sits at
            // 1 and the second at 0x7FFF.
            EXPECT_EQ(uint16_t(0x4000 - 0x3FFF), a.azimuth);
            EXPECT_EQ(uint16_t(0x4000 + 0x3FFF), b.azimuth);
        }
        // A step of 15 indexes moves the key by at least 4, and each key is worth about 28 cents
        // here, so the rate must really rise. The repeated 437 at the turn is not a rise and is
        // left out.
        if (step > 0 && indexes[step] > indexes[step - 1]) EXPECT_GT(rate, lastRate) << index;
        lastRate = rate;
    }
    // These two flags prove that the sweep went through silence and back. Without them the test
    // could pass with curves that never reach those branches.
    EXPECT_TRUE(stopped) << "the engine layer fell silent past its curve";
    EXPECT_TRUE(restarted) << "and came back on the way down";
    // The layers are heard: the mix carries sound.
    std::vector<int16_t> out(2048 * 2);
    // The mixer is manual, so sound is produced only by this call: 2048 frames of two samples
    // each.
    SNDTEST_render(out.data(), 2048);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t s) { return s != 0; }));
}

TEST_F(EngineMixer, BlendZeroPlaysOnlyTheCoastLayers) {
    // Both layers have the same curve, so only the blend can tell them apart. At blend 0 the coast
    // layers fade by entry 127 of the table, which is full, and the load layers by entry 0, which
    // is silent.
    Install(0, {{6, EngineLevelCurve(0, 0, 439, 100)}}, {{0, EngineLevelCurve(0, 0, 439, 100)}});
    Input(0, 127, 100, 0);
    for (int n = 0; n < 4; ++n) UpdatePlayer(0);
    EXPECT_GE(Record(0).voiceA[0].handle, 0);
    EXPECT_GE(Record(0).voiceB[0].handle, 0);
    EXPECT_EQ(-1, Record(0).voiceA[8].handle);
    EXPECT_EQ(-1, Record(0).voiceB[8].handle);
    const int32_t v = LayerLevel(127, EngineLevelCurve(0, 0, 439, 100)[100], 127);
    EXPECT_EQ(VoiceVolume(v, kFadeTable[127 - Record(0).mix]), Record(0).voiceA[0].volume);
}

TEST_F(EngineMixer, SecondVoicesStartTwoUpdatesLaterAndNotInMono) {
    // Only one player in mode 0 gets a second voice. Mode 2 and a second player each rule it out,
    // although the other setting is unchanged.
    const struct {
        int32_t players, mode;
        bool secondVoice;
    } cases[] = {{1, 0, true}, {1, 2, false}, {2, 0, false}};
    for (const auto& c : cases) {
        SetMixSettings(c.players, c.mode);
        Install(0, {{6, EngineLevelCurve(0, 0, 439, 100)}}, {});
        Input(0, 127, 60, 0);
        UpdatePlayer(0);
        EXPECT_GE(Record(0).voiceA[0].handle, 0) << c.players << " " << c.mode;
        EXPECT_EQ(-1, Record(0).voiceB[0].handle);
        // Still a single voice after the second update; the next update is the one that may add
        // the other.
        UpdatePlayer(0);
        EXPECT_EQ(-1, Record(0).voiceB[0].handle);
        UpdatePlayer(0);
        EXPECT_EQ(c.secondVoice, Record(0).voiceB[0].handle >= 0) << c.players << " " << c.mode;
        UpdatePlayer(0);
        EXPECT_GT(SND_getvolume(Record(0).voiceA[0].handle), 0) << "the first voice follows the level";
        if (c.players == 2) EXPECT_EQ(0x4000, Record(0).voiceA[0].azimuth) << "one voice at the azimuth";
        PlayerEngine gone;
        // Removing the player also clears the way for the next case, since Install needs a player
        // without an engine.
        ASSERT_TRUE(RemovePlayer(0, &gone));
        EXPECT_EQ(0, PlayingVoices()) << "removing stops every voice";
    }
}

TEST_F(EngineMixer, EmptySlotsAreSkippedAndSilenceStopsTheVoices) {
    Install(0, {{6, EngineLevelCurve(0, 0, 439, 100)}, {7, EngineLevelCurve(0, 0, 439, 100)}}, {});
    // Take slot 7's bank away: its layer never plays.
    {
        // RemovePlayer hands the whole engine back, so it can be changed and installed again with
        // the same record and tables. Slot 7 keeps its layer and curve but has bank -1, which must
        // silence that layer alone.
        PlayerEngine e;
        ASSERT_TRUE(RemovePlayer(0, &e));
        e.slots[7].bank = -1;
        ASSERT_TRUE(InstallPlayer(0, e));
    }
    Input(0, 127, 60, 0);
    for (int n = 0; n < 4; ++n) UpdatePlayer(0);
    EXPECT_GE(Record(0).voiceA[0].handle, 0);
    EXPECT_EQ(-1, Record(0).voiceA[1].handle);
    SilencePlayer(0);
    // The voices are checked after an update, in which the mixer acts on the silenced player.
    UpdatePlayer(0);
    EXPECT_EQ(-1, Record(0).voiceA[0].handle);
    EXPECT_EQ(-1, Record(0).voiceB[0].handle);
    EXPECT_EQ(0, PlayingVoices());
}

TEST_F(EngineMixer, StoppingAllSoundsSilencesTheEngines) {
    Install(0, {{6, EngineLevelCurve(0, 0, 439, 100)}}, {});
    Install(1, {{6, EngineLevelCurve(0, 0, 439, 100)}}, {});
    SetMixSettings(2, 0);
    for (int p = 0; p < kPlayers; ++p) Input(p, 127, 60, 0);
    for (int n = 0; n < 2; ++n) UpdateAll();
    EXPECT_EQ(2, PlayingVoices()) << "two players: one voice a layer";
    Audio audio;
    // No update follows this call: the voices must be stopped by the time it returns, and the
    // volumes must be 0 so that a later update does not start them again.
    audio.StopAllSounds();
    EXPECT_EQ(0, Record(0).volume);
    EXPECT_EQ(0, Record(1).volume);
    EXPECT_EQ(0, PlayingVoices());
}

TEST_F(EngineMixer, CurveIndexesPastTheCurveReadItsLastByte) {
    // A curve of 10 bytes at the end of the table: indexes beyond it (and
    // negative ones) stay on its bytes.
    std::vector<int8_t> curve(10, 0);
    // Only the two end bytes are set and the rest are 0, so an index that lands anywhere else in
    // the curve gives silence and fails.
    curve[0] = 30;
    curve[9] = 90;
    Install(0, {{6, curve}}, {});
    const struct {
        int32_t index, level;
    } cases[] = {{400, 90}, {-50, 30}, {9, 90}, {0, 30}, {32767, 90}};
    for (const auto& c : cases) {
        Input(0, 127, c.index, 0);
        // The player stays installed between cases, so the voice moves between loud and quiet. The
        // updates give it time to arrive: level 90 leads to 88 after the fades, then 110 before
        // the mix, and level 30 to 28 and then 35.
        for (int n = 0; n < 4; ++n) UpdatePlayer(0);
        const int32_t v = LayerLevel(127, c.level, 127);
        EXPECT_EQ(VoiceVolume(v, kFadeTable[127 - Record(0).mix]), Record(0).voiceA[0].volume) << c.index;
    }
}

TEST_F(EngineMixer, TickHookDrivesTheMixer) {
    Install(0, {{6, EngineLevelCurve(0, 0, 439, 100)}}, {});
    Input(0, 127, 60, 0);
    ASSERT_EQ(0, SND_addtickhook(UpdateAll));
    for (int n = 0; n < 4; ++n) SNDTEST_tick();
    // The hook is taken out before the checks, so it is gone whether or not they pass.
    SND_removetickhook(UpdateAll);
    EXPECT_GE(Record(0).voiceA[0].handle, 0);
    EXPECT_GE(Record(0).voiceB[0].handle, 0);
}

TEST_F(EngineMixer, FarPitchSettingsHoldTheRateInRange) {
    // The first two rows need more than 32 bits for the cents. At index 400 the key is 51 above
    // centre and 51 times INT32_MAX has to be handled; at index 0 the sum is near -2 to the 32nd,
    // and wrapping would bring it close to 0 cents, the normal rate, where 0 is expected.
    const struct {
        int32_t range, offset, index, pitchScale, rate;
    } cases[] = {
        {INT32_MAX, INT32_MAX, 400, 65536, 0xFFFF}, {INT32_MAX, INT32_MIN, 0, 65536, 0},
        {0, 0, 200, 65536, 4096},                    {0, 1200, 200, 65536, 8192},
        {0, -1200, 200, 65536, 2048},                {0, 0, 200, 0, 0},
    };
    for (const auto& c : cases) {
        Install(0, {{6, EngineLevelCurve(0, 0, 439, 100)}}, {}, c.range, c.offset);
        Input(0, 127, c.index, 0, 1, c.pitchScale);
        // One update is enough, as the rate is already set when the first voice starts.
        UpdatePlayer(0);
        EXPECT_EQ(c.rate, Record(0).voiceA[0].rate) << c.range << " " << c.offset;
        PlayerEngine gone;
        ASSERT_TRUE(RemovePlayer(0, &gone));
    }
}

TEST(AudioCarTableStub, RowsComeFromTheEffectsFoldersCarIni) {
    EnsureGameHeap();
    testsupport::TempDir dir("qrz_cartable");
    // The second section gives only a volume, to show which defaults fill the rest of a row. The
    // row count comes from maxcars, so index 2 has no entry.
    ASSERT_TRUE(dir.write("car.ini", "[carinfo]\r\nmaxcars = 2\r\n[car0]\r\nvivname = first\r\nvolume = 90\r\n"
                                     "bendrange = 1500\r\nbassadd = -20\r\nincar = 11\r\noutcar = 77\r\n"
                                     "engcode = ab\r\nexhcode = cd\r\n[car1]\r\nvolume = 5\r\n"));
    // Audio_LoadCarTable takes no path, so the folder has to be entered before the call.
    dir.enter();
    Audio_LoadCarTable();
    const AudioCarTableEntry* a = Audio_GetCarTableEntry(0);
    const AudioCarTableEntry* b = Audio_GetCarTableEntry(1);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(nullptr, Audio_GetCarTableEntry(2));
    EXPECT_EQ(nullptr, Audio_GetCarTableEntry(-1));
    EXPECT_STREQ("first", a->folder);
    EXPECT_EQ(90, a->volume);
    EXPECT_EQ(1500, a->pitchRange);
    EXPECT_EQ(-20, a->pitchOffset);
    EXPECT_EQ(11, a->insideMix);
    EXPECT_EQ(77, a->outsideMix);
    EXPECT_STREQ("ab", a->enginePrefix);
    EXPECT_STREQ("cd", a->exhaustPrefix);
    // Keys a row lacks keep the defaults.
    EXPECT_EQ(5, b->volume);
    EXPECT_STREQ("bad", b->folder);
    EXPECT_STREQ("bad", b->enginePrefix);
    EXPECT_EQ(0, b->pitchRange);
    dir.remove();
    // The car table is global; clearing it keeps these rows from later tests.
    Audio_SetCarTable(nullptr, 0);
}

// ---- Loading from files ---------------------------------------------------------------

class EngineLoad : public EngineMixer {
protected:
    void SetUp() override {
        EnsureGameHeap();
        EngineMixer::SetUp();
        scratch_.enter();
        AudioCarTableEntry row{};
        row.volume = 100;
        row.pitchRange = 1800;
        row.pitchOffset = -100;
        row.insideMix = 30;
        row.outsideMix = 70;
        snprintf(row.folder, sizeof row.folder, "demo");
        snprintf(row.enginePrefix, sizeof row.enginePrefix, "e0");
        snprintf(row.exhaustPrefix, sizeof row.exhaustPrefix, "x0");
        Audio_SetCarTable(&row, 1);
        // Measured last, when the sound engine and the car table are already in place, so that
        // only what a test loads can change the figure.
        before_ = MEM_totalfree(CLASS_AUDIO);
    }
    void TearDown() override {
        // The engines and the archives both have to be released before memory is compared, and the
        // comparison comes before the car table is cleared and the sound engine closed, matching
        // the moment of the first measurement.
        UnloadAll();
        CloseAllBigArchives();
        EXPECT_EQ(before_, MEM_totalfree(CLASS_AUDIO)) << "everything loaded is freed";
        Audio_SetCarTable(nullptr, 0);
        scratch_.remove();
        EngineMixer::TearDown();
    }
    void WriteCar(const std::vector<VivMember>& tables) {
        std::vector<VivMember> sets;
        // The names match the row: the prefixes e0 and x0 select the engine and exhaust banks, and
        // the folder name demo leads to demo.viv. The tables live apart, in cartable.viv.
        for (EngineSetBank& b : BuildEngineSets("e0", "x0", 200)) sets.push_back({b.name, std::move(b.bank)});
        ASSERT_TRUE(WriteVivFile(scratch_ / "demo.viv", sets, VivOptions{}));
        ASSERT_TRUE(WriteVivFile(scratch_ / "cartable.viv", tables, VivOptions{}));
    }
    // Loads player's engine from the table's first row, as the audio does.
    int32_t Load(int32_t player = 0) { return LoadCar(0, Audio_GetCarTableEntry(0), player, &volume_); }
    testsupport::TempDir scratch_{"qrz_engine"};
    int32_t before_ = 0;
    // Starts at -1, which is no valid volume, so a test can see whether LoadCar wrote to it.
    int32_t volume_ = -1;
};

TEST_F(EngineLoad, LoadsTheSetsAndTablesAndPlaysThroughTheTickHook) {
    WriteCar({{"engine.ctb", DemoCoastTable()}, {"engine.ltb", DemoLoadTable()}, {"engine.rpm", BuildEngineRpmTable()}});
    ASSERT_EQ(1, Load());
    EXPECT_EQ(100, volume_) << "the row's engine volume";
    volume_ = -1;
    // The refused load must leave the volume untouched as well as return 0, so the player's first
    // engine stays in force.
    EXPECT_EQ(0, Load()) << "one engine per player";
    EXPECT_EQ(-1, volume_);
    ASSERT_TRUE(HasPlayer(0));
    // The car's rpm over its range, now that player 0 has an RPM table.
    QVVehicle car;
    car.mParams.minRpm = 1000;
    car.mParams.redLine = 6000;
    const struct {
        int rpm, value;
    } revs[] = {{1000, 0}, {3500, 63}, {6000, 127}, {500, 0}, {9000, 127}};
    // The span from minimum to red line maps to 0..127 and is cut, not rounded: 3500 is halfway,
    // 63.5, and gives 63. Speeds outside the span are held to its ends. The car keeps its speed in
    // radians per second, hence the conversion.
    for (const auto& r : revs) {
        car.mEngineSpeed = float(r.rpm) * QVVehicle::kRpmToRadPerSec;
        EXPECT_EQ(r.value, DebugEngineRPM(&car)) << r.rpm;
    }
    // A car file with no range between its minimum and red line maps to 0.
    car.mParams.redLine = car.mParams.minRpm;
    EXPECT_EQ(0, DebugEngineRPM(&car));
    // With the red line below the minimum the span is negative, which must give 0 just like the
    // empty span above.
    car.mParams.redLine = 500;
    EXPECT_EQ(0, DebugEngineRPM(&car));
    SetEngineVoiceParams(127, 200, 127, 0, 65536, 0, 0, nullptr, 0);
    // The test adds no hook itself, so voices can start only if loading the car registered one.
    for (int n = 0; n < 4; ++n) SNDTEST_tick();
    EXPECT_GT(PlayingVoices(), 0) << "the tick hook started the layers";
    UnloadAll();
    EXPECT_FALSE(HasPlayer(0));
    EXPECT_EQ(0, PlayingVoices());
    for (int n = 0; n < 4; ++n) SNDTEST_tick();
    EXPECT_EQ(0, PlayingVoices()) << "the hook is gone";
}

TEST_F(EngineLoad, MissingOrBadTablesLeaveARecordWithoutLayers) {
    Bytes badSlot = DemoLoadTable();
    // Slot 40 is past the slots. The other bad table has a curve offset of 0x10000000, far beyond
    // its end.
    badSlot[kTableSlotsAt] = 40;
    Bytes badCurve = DemoCoastTable();
    SetU32LE(badCurve, kTableCurvesAt, 0x10000000);
    // An absent table is accepted quietly, while a malformed one must be reported. In both cases
    // LoadCar still succeeds and no layer plays, even when the other table is good: coast and load
    // are used together or not at all.
    const struct {
        const char* what;
        std::vector<VivMember> tables;
        bool warned;
    } cases[] = {
        {"no coast table", {{"engine.ltb", DemoLoadTable()}, {"engine.rpm", BuildEngineRpmTable()}}, false},
        {"no tables", {{"other.dat", Bytes(4, 0)}}, false},
        {"a slot past the slots", {{"engine.ctb", DemoCoastTable()}, {"engine.ltb", badSlot}}, true},
        {"a curve outside", {{"engine.ctb", badCurve}, {"engine.ltb", DemoLoadTable()}}, true},
        {"short table", {{"engine.ctb", Bytes(100, 0)}, {"engine.ltb", DemoLoadTable()}}, true},
    };
    for (const auto& c : cases) {
        WriteCar(c.tables);
        // An archive left open from the case before could still serve the old tables.
        CloseAllBigArchives();
        // A fault is reported once and then remembered, so the memory is cleared to let each case
        // print its own line.
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        ASSERT_EQ(1, Load()) << c.what;
        EXPECT_EQ(c.warned, printed.contains({"cartable.viv", "refused"})) << c.what;
        // The message after the check is built only if the check fails, so front() is never called
        // on an empty capture.
        EXPECT_TRUE(warnings.empty()) << c.what << ": " << warnings.front();
        SetEngineVoiceParams(127, 200, 127, 0, 65536, 0, 0, nullptr, 0);
        for (int n = 0; n < 4; ++n) UpdateAll();
        EXPECT_EQ(0, PlayingVoices()) << c.what;
        UnloadAll();
    }
}

TEST_F(EngineLoad, NoSoundOrNoBanksOrNoRpmTable) {
    // Banks missing from the archive: the slots stay empty and nothing plays.
    ASSERT_TRUE(WriteVivFile(scratch_ / "demo.viv", {{"unrelated.bnk", Bytes(8, 0)}}, VivOptions{}));
    ASSERT_TRUE(WriteVivFile(scratch_ / "cartable.viv", {{"engine.ctb", DemoCoastTable()}, {"engine.ltb", DemoLoadTable()}},
                             VivOptions{}));
    ASSERT_EQ(1, Load());
    SetEngineVoiceParams(127, 200, 127, 0, 65536, 0, 0, nullptr, 0);
    for (int n = 0; n < 4; ++n) UpdateAll();
    EXPECT_EQ(0, PlayingVoices());
    QVVehicle car;
    car.mParams.minRpm = 1000;
    car.mParams.redLine = 6000;
    // With an RPM table this speed would give 3000 / 5000 * 127, or 76, so the 0 below can come
    // only from the missing table.
    car.mEngineSpeed = 4000.0f * QVVehicle::kRpmToRadPerSec;
    EXPECT_EQ(0, DebugEngineRPM(&car)) << "no RPM table";
    // Player 0 must be free again before the last check, or the load would be refused for being
    // occupied and not because the sound is off.
    UnloadAll();
    EXPECT_EQ(0, Load(5)) << "no such player";
    SND_close();
    EXPECT_EQ(0, Load()) << "engine sound off";
}

// Each file the engine sound reads (the audio car table, the car's engine
// archive and the tables' archive), missing, empty, cut short or garbage, is
// named on one line of the alert channel with what the engine does without
// it, never through an assertion box, however often the car is loaded.
TEST_F(EngineLoad, EachDamagedEngineFileIsNamedOnceWithWhatTheEngineDoesInstead) {
    testsupport::TempDir made{"qrz_enginedemo"};
    ASSERT_TRUE(made.makeDir("AUDIO") && made.makeDir("AUDIO/SFX"));
    std::string error;
    ASSERT_TRUE(WriteDemoEngineSounds(made.path(), {"demo"}, &error)) << error;
    const char* const files[] = {"car.ini", "demo.viv", "cartable.viv"};
    // The files are copied into the scratch folder itself, because that is the folder the loading
    // code runs in.
    for (const char* file : files) ASSERT_TRUE(scratch_.write(file, made.read(std::string("AUDIO/SFX/") + file)));
    // Two full loads, with the archives closed in between so that the second opens them afresh.
    // The result of LoadCar is not checked, as damaged files may make it fail; what matters here
    // is what gets printed.
    auto loadTwice = [] {
        for (int pass = 0; pass < 2; ++pass) {
            Audio_LoadCarTable();
            LoadCar(0, Audio_GetCarTableEntry(0), 0, nullptr);
            UnloadAll();
            CloseAllBigArchives();
        }
    };
    {
        // The undamaged files must print nothing, otherwise the count of one line below would
        // prove nothing. The block ends this capture before the next one starts.
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        loadTwice();
        EXPECT_TRUE(printed.empty()) << printed.front();
    }
    for (const char* file : files) {
        const std::string good = scratch_.read(file);
        ASSERT_FALSE(good.empty()) << file;
        for (testsupport::Damage damage : testsupport::kEveryDamage) {
            SCOPED_TRACE(std::string(file) + " " + testsupport::DamageName(damage));
            // The fifth letter is i only for car.ini, so the last argument singles out the text
            // file from the two archives.
            if (damage == testsupport::Damage::kMissing) ASSERT_TRUE(testsupport::RemoveTree(scratch_ / file));
            else ASSERT_TRUE(scratch_.write(file, testsupport::Damaged(good, damage, file[4] == 'i')));
            // The parsed ini file and the list of reported faults both outlive a load. Without
            // these two calls a case could read the previous contents of car.ini or have its line
            // held back as already printed.
            ReleaseAllCachedIniFiles();
            PRINT_forgetdatafaults();
            testsupport::WarningCapture warnings;
            testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
            loadTwice();
            // Exactly one line for both passes together: none would mean silent damage, two that
            // the fault is repeated on each load.
            ASSERT_EQ(printed.size(), 1u) << printed.takeText();
            EXPECT_NE(printed[0].find(file), std::string::npos) << printed[0];
            EXPECT_NE(printed[0].find("; "), std::string::npos) << "says what the engine does instead: " << printed[0];
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        }
        // Puts the good file back, so that the next round has a single damaged file.
        ASSERT_TRUE(scratch_.write(file, good));
    }
    // The ini cache and the fault list are global, so what the last damaged case left in them is
    // dropped for the tests that follow.
    ReleaseAllCachedIniFiles();
    PRINT_forgetdatafaults();
}

}  // namespace
