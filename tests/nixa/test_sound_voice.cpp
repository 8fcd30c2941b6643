// Sound engine voices: configuration and lifecycle, handles and serials,
// voice stealing by priority and age, fades, the pan table, declick ramps,
// regions and groups, and the per-sound controls, all rendered offline.
#include <algorithm>
#include <climits>

#include "nixa/system.h"
#include "tests/nixa/SoundFixture.h"

namespace {

// A bank sample of one region with extra tags.
SoundSample OneRegion(std::vector<int16_t> pcm, std::vector<SoundTag> tags = {}, int loopstart = -1,
                      int loopend = -1) {
    SoundRegion r = SoundSimpleRegion(pcm, SNDCODEC_PCM16, 22050, loopstart, loopend);
    r.tags.insert(r.tags.end(), tags.begin(), tags.end());
    return SoundSample{{r}};
}

int Peak(const std::vector<int16_t>& v, size_t from, size_t to, size_t stride = 1, size_t offset = 0) {
    int p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(int(v[i * stride + offset])));
    return p;
}

}  // namespace

using SoundConfigTest = SoundEngineTest;

TEST_F(SoundConfigTest, DefaultsOfTheNullDevice) {
    EXPECT_EQ(0, SND_getconfig(&config_));
    EXPECT_EQ(22050, config_.rate);
    EXPECT_EQ(24, config_.softvoices);
    EXPECT_EQ(0, config_.maxhardvoices);  // no hardware voices by default
    EXPECT_EQ(0, config_.eaxavailable);
    EXPECT_EQ(2, config_.outchannels);
    EXPECT_EQ(90, config_.marker);
    EXPECT_EQ(1, config_.classcount);
    EXPECT_EQ(0x24, config_.classes[0]);
}

TEST_F(SoundConfigTest, SetConfigClampsToTheCapabilities) {
    config_.rate = 60000;
    config_.softvoices = 200;
    config_.outchannels = 4;  // no speaker buffers: two at most
    config_.hardvoices = 8;   // no hardware voices to be had
    config_.classcount = 2;
    config_.classes[1] = 0x91;
    ASSERT_EQ(0, SND_setconfig(&config_));
    SNDCONFIG c;
    SND_getconfig(&c);
    EXPECT_EQ(48000, c.rate);
    EXPECT_EQ(128, c.softvoices);
    EXPECT_EQ(2, c.outchannels);
    EXPECT_EQ(0, c.hardvoices);
    EXPECT_EQ(1, c.classcount);  // the hardware class is dropped
}

TEST_F(SoundConfigTest, OpenAndCloseLifecycle) {
    EXPECT_EQ(SNDERR_NOTOPENCLOSE, SND_close());
    EXPECT_EQ(SNDERR_NOFREE, SND_open(workspace_.data(), 100));  // too small a workspace
    EXPECT_EQ(0, SND_isopen());
    Open();
    EXPECT_EQ(1, SND_isopen());
    EXPECT_EQ(0, SND_open(workspace_.data(), int32_t(workspace_.size())));  // already open: nothing happens
    // Closing reports the workspace's peak use in percent.
    const int32_t roomy = SND_close();
    workspace_.resize(workspace_.size() / 8);
    Open();
    const int32_t tight = SND_close();
    EXPECT_GT(tight, roomy);
    EXPECT_GT(tight, 0);
    EXPECT_LE(tight, 100);
    EXPECT_EQ(0, SND_isopen());
    SNDPARAMS p;
    SND_initparams(&p);
    EXPECT_EQ(SNDERR_NOTOPEN, SND_play(0, 0, &p));
}

TEST_F(SoundConfigTest, NoDriverCarriesOnClosed) {
    null_->SetDriverResult(DSERR_NODRIVER);
    SNDTEST_forgetconfig();
    SNDCONFIG c;
    EXPECT_EQ(SNDERR_NOTOPEN, SND_getconfig(&c));
    EXPECT_EQ(SNDERR_NOTOPEN, SND_open(workspace_.data(), int32_t(workspace_.size())));
    EXPECT_EQ(0, SND_isopen());
    null_->SetDriverResult(DSERR_ALLOCATED);
    SNDTEST_forgetconfig();
    EXPECT_EQ(SNDERR_BUSY, SND_getconfig(&c));
}

TEST_F(SoundConfigTest, PanTableSplitsBetweenTheTwoSpeakers) {
    Open();
    // Speakers at +90 (right, bus 0) and -90 degrees (left, bus 1).
    EXPECT_EQ(127, SNDTEST_pangain(0x40, 0));
    EXPECT_EQ(0, SNDTEST_pangain(0x40, 1));
    EXPECT_EQ(0, SNDTEST_pangain(0xC0, 0));
    EXPECT_EQ(127, SNDTEST_pangain(0xC0, 1));
    // Straight ahead and straight behind: equal on both.
    EXPECT_EQ(SNDTEST_pangain(0x00, 0), SNDTEST_pangain(0x00, 1));
    EXPECT_EQ(SNDTEST_pangain(0x80, 0), SNDTEST_pangain(0x80, 1));
    EXPECT_EQ(95, SNDTEST_pangain(0x00, 0));  // the curve at half way
    // Moving from front to right never lowers the right speaker.
    for (int s = 1; s <= 0x40; ++s) EXPECT_GE(SNDTEST_pangain(s, 0), SNDTEST_pangain(s - 1, 0)) << s;
}

TEST_F(SoundConfigTest, CentsToFactor) {
    const struct {
        int32_t cents;
        uint32_t factor;
    } cases[] = {{0, 4096}, {1200, 8192}, {-1200, 2048}, {2400, 16384}, {-2400, 1024}, {3600, 32768}};
    for (const auto& c : cases) EXPECT_EQ(c.factor, SNDTEST_centstofactor(c.cents)) << c.cents;
    // A semitone up: 2^(1/12) within the table's resolution.
    EXPECT_NEAR(4096 * 1.059463, double(SNDTEST_centstofactor(100)), 20.0);
    EXPECT_NEAR(4096 / 1.059463, double(SNDTEST_centstofactor(-100)), 20.0);
}

TEST_F(SoundConfigTest, ClassMatching) {
    // Region without wishes takes the class's bits.
    EXPECT_EQ(0x24, SNDTEST_classmatch(0x24, 0, 1));
    // A region asking for hardware is skipped by a software class.
    EXPECT_EQ(0, SNDTEST_classmatch(0x24, 0x10, 1));
    // Mono-only class refuses a two-channel region.
    EXPECT_EQ(0, SNDTEST_classmatch(0x84, 0, 2));
    EXPECT_EQ(0x84, SNDTEST_classmatch(0x84, 0, 1));
    // Hardware buffer bits match like the kind bits.
    EXPECT_EQ(0x91, SNDTEST_classmatch(0x93, 0x01, 1));
}

using SoundVoiceTest = SoundEngineTest;

TEST_F(SoundVoiceTest, HandlesCarryTheVoiceAndASerial) {
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(4000, 1000))});
    const int32_t a = Play(slot, 0);
    const int32_t b = Play(slot, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a & 0xFF, b & 0xFF);
    EXPECT_EQ(256, (b >> 8) - (a >> 8) == 1 ? 256 : (b & ~0xFF) - (a & ~0xFF));
    EXPECT_EQ(0, SND_isfinished(a));
    EXPECT_EQ(a & 0xFF, SND_stop(a));
    EXPECT_EQ(1, SND_isfinished(a));
    EXPECT_EQ(SNDERR_BADHANDLE, SND_stop(a));          // stale
    EXPECT_EQ(SNDERR_BADHANDLE, SND_setvolume(a, 3));  // stale
    EXPECT_EQ(SNDERR_BADHANDLE, SND_stop(-1));
    EXPECT_EQ(SNDERR_BADHANDLE, SND_stop(0xFF));  // voice index past the voices
    // The freed voice comes back with a new serial: the old handle stays stale.
    const int32_t c = Play(slot, 0);
    ASSERT_GE(c, 0);
    EXPECT_NE(a, c);
    EXPECT_EQ(1, SND_isfinished(a));
    EXPECT_EQ(0, SND_isfinished(c));
}

TEST_F(SoundVoiceTest, BadSlotsAndSamples) {
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(100, 1)), SoundSample{}});
    EXPECT_EQ(SNDERR_BADHANDLE, Play(slot, 1));  // empty sample
    EXPECT_EQ(SNDERR_BADHANDLE, Play(slot, 2));  // past the count
    EXPECT_EQ(SNDERR_BADHANDLE, Play(slot + 1, 0));
    EXPECT_EQ(SNDERR_BADHANDLE, Play(-1, 0));
}

TEST_F(SoundVoiceTest, RegionsSelectedByNoteAndVelocity) {
    Open();
    SoundRegion low = SoundSimpleRegion(Constant(4000, 1000));
    low.tags.push_back(SoundNumber(3, 0));
    low.tags.push_back(SoundNumber(4, 59));
    SoundRegion high = SoundSimpleRegion(Constant(4000, 1000));
    high.tags.push_back(SoundNumber(3, 60));
    high.tags.push_back(SoundNumber(4, 127));
    high.tags.push_back(SoundNumber(1, 100));  // loud notes only
    const int32_t slot = AddBank({SoundSample{{low, high}}});
    SNDPARAMS p;
    SND_initparams(&p);
    p.note = 40;
    EXPECT_GE(SND_play(slot, 0, &p), 0);
    p.note = 70;
    p.velocity = 50;
    EXPECT_EQ(SNDERR_NOFREE, SND_play(slot, 0, &p));  // nothing matched
    p.velocity = 110;
    EXPECT_GE(SND_play(slot, 0, &p), 0);
}

TEST_F(SoundVoiceTest, TwoRegionsPlayAsOneGroup) {
    Open();
    SoundRegion shortOne = SoundSimpleRegion(Constant(300, 1000));
    SoundRegion longOne = SoundSimpleRegion(Constant(3000, 1000));
    // The long region is the last one: its handle names the group.
    const int32_t slot = AddBank({SoundSample{{shortOne, longOne}}, SoundSample{{longOne, shortOne}}});
    const int32_t h = Play(slot, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(0, SND_isfinished(h));
    EXPECT_EQ(h & 0xFF, SND_stop(h));
    Render(64);
    EXPECT_EQ(1, SND_isfinished(h));
    for (int v = 0; v < SNDTEST_voicecount(); ++v) EXPECT_EQ(0, SNDTEST_voicestate(v)) << v;

    // The leader (the short, last region) ends first: its handle still
    // names the playing group until the other region ends.
    const int32_t g = Play(slot, 1);
    ASSERT_GE(g, 0);
    Render(600);
    EXPECT_EQ(0, SND_isfinished(g));
    EXPECT_EQ(2, SNDTEST_voicestate(g & 0xFF));
    Render(3000);
    EXPECT_EQ(1, SND_isfinished(g));
    for (int v = 0; v < SNDTEST_voicecount(); ++v) EXPECT_EQ(0, SNDTEST_voicestate(v)) << v;
}

TEST_F(SoundVoiceTest, StealingByPriorityAndAge) {
    for (int equal : {1, 0}) {
        config_.stealequal = uint8_t(equal);
        Open();
        const int32_t slot = AddBank({OneRegion(Constant(100, 1000), {SoundNumber(6, 50)}, 10, 99),
                                      OneRegion(Constant(100, 1000), {SoundNumber(6, 10)}, 10, 99),
                                      OneRegion(Constant(100, 1000), {SoundNumber(6, 101)}, 10, 99)});
        std::vector<int32_t> handles;
        for (int i = 0; i < 24; ++i) {
            handles.push_back(Play(slot, 0));
            ASSERT_GE(handles.back(), 0);
            SNDTEST_tick();  // each a tick older than the next
        }
        const int32_t h = Play(slot, 0);
        if (equal) {
            ASSERT_GE(h, 0);
            EXPECT_EQ(1, SND_isfinished(handles[0]));  // the oldest went
            for (int i = 1; i < 24; ++i) EXPECT_EQ(0, SND_isfinished(handles[i])) << i;
            EXPECT_EQ(handles[0] & 0xFF, h & 0xFF);
        } else {
            EXPECT_EQ(SNDERR_NOFREE, h);
            for (int i = 0; i < 24; ++i) EXPECT_EQ(0, SND_isfinished(handles[i])) << i;
        }
        // A low-priority sound is taken before an older one of higher priority.
        SND_stop(handles[5]);
        const int32_t low = Play(slot, 1);
        ASSERT_GE(low, 0);
        const int32_t again = Play(slot, 0);
        ASSERT_GE(again, 0) << equal;
        EXPECT_EQ(1, SND_isfinished(low));
        SND_close();
    }
    // Sounds of priority 101 are never taken.
    config_.stealequal = 1;
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(100, 1000), {SoundNumber(6, 101)}, 10, 99),
                                  OneRegion(Constant(100, 1000), {SoundNumber(6, 100)}, 10, 99)});
    for (int i = 0; i < 24; ++i) ASSERT_GE(Play(slot, 0), 0);
    EXPECT_EQ(SNDERR_NOFREE, Play(slot, 1));
    EXPECT_EQ(SNDERR_NOFREE, Play(slot, 0));
}

TEST_F(SoundVoiceTest, VolumesAreClampedToWhatTheVoiceHolds) {
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(4000, 1000))});
    const int32_t h = Play(slot, 0);
    ASSERT_GE(h, 0);
    const struct {
        int32_t volume, kept;
        bool heard;
    } cases[] = {{100, 100, true},   {-5, 0, false},       {32767, 32767, true}, {INT32_MIN, 0, false},
                 {32768, 32767, true}, {INT32_MAX, 32767, true}, {-1, 0, false},     {127, 127, true}};
    for (const auto& c : cases) {
        SND_setvolume(h, c.volume);
        EXPECT_EQ(c.kept, SND_getvolume(h)) << c.volume;
        EXPECT_EQ(c.heard, SNDTEST_outvolume(h) > 0) << c.volume;
        EXPECT_EQ(0, SND_isfinished(h)) << c.volume;
    }
}

TEST_F(SoundVoiceTest, FadesBelowZeroStopTheSound) {
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(100, 1000), {}, 10, 99)});
    const int32_t now = Play(slot, 0);
    ASSERT_GE(now, 0);
    EXPECT_EQ(now & 0xFF, SND_fade(now, 0, -1));  // one tick
    EXPECT_EQ(0, SND_isfinished(now));
    SNDTEST_tick();
    EXPECT_EQ(1, SND_isfinished(now));

    const int32_t five = Play(slot, 0);
    ASSERT_GE(five, 0);
    SND_fade(five, 5, -1);
    for (int t = 0; t < 4; ++t) {
        SNDTEST_tick();
        EXPECT_EQ(0, SND_isfinished(five)) << t;
    }
    EXPECT_LT(SND_getvolume(five), 127);
    SNDTEST_tick();
    EXPECT_EQ(1, SND_isfinished(five));

    // A fade to a level stays there.
    const int32_t down = Play(slot, 0);
    SND_fade(down, 4, 40);
    for (int t = 0; t < 10; ++t) SNDTEST_tick();
    EXPECT_EQ(40, SND_getvolume(down));
    EXPECT_EQ(0, SND_isfinished(down));
}

TEST_F(SoundVoiceTest, OutputVolumeFollowsLevelAndMaster) {
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(100, 1000), {}, 10, 99),
                                  OneRegion(Constant(100, 1000), {SoundNumber(14, 64)}, 10, 99)});
    const int32_t h = Play(slot, 0);
    EXPECT_EQ(127, SNDTEST_outvolume(h));
    SND_setmastervolume(120);
    EXPECT_EQ(120, SNDTEST_outvolume(h));
    SND_setmastervolume(127);
    EXPECT_EQ(0, SND_setvolume(h, 127));  // unchanged
    EXPECT_EQ(h & 0xFF, SND_setvolume(h, 64));
    EXPECT_EQ(64, SND_getvolume(h));
    EXPECT_EQ(64, SNDTEST_outvolume(h));
    const int32_t quiet = Play(slot, 1);  // region volume 64
    EXPECT_EQ(64, SNDTEST_outvolume(quiet));
}

TEST_F(SoundVoiceTest, GainChangesRampOverSixteenSamples) {
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(200, 8000), {}, 0 + 10, 199)});
    const int32_t h = Play(slot, 0);
    ASSERT_GE(h, 0);
    std::vector<int16_t> before = Render(256);
    const int full = before[2 * 200];
    ASSERT_GT(full, 1000);
    EXPECT_EQ(full, before[2 * 200 + 1]);
    SND_setvolume(h, 0);
    std::vector<int16_t> ramp = Render(64);
    // Linear from the old gain to none over 16 samples, then silence.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(full * (1.0 - double(k + 1) / 17.0), ramp[2 * k], 2.0) << k;
    for (int k = 16; k < 64; ++k) EXPECT_EQ(0, ramp[2 * k]) << k;
}

TEST_F(SoundVoiceTest, AStoppedVoiceFadesItsLastSampleOut) {
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(200, 8000), {}, 10, 199)});
    const int32_t h = Play(slot, 0);
    std::vector<int16_t> before = Render(256);
    const int full = before[2 * 255];
    ASSERT_GT(full, 1000);
    SND_stop(h);
    std::vector<int16_t> after = Render(32);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(full * double(16 - k) / 17.0, after[2 * k], 2.0) << k;
    for (int k = 16; k < 32; ++k) EXPECT_EQ(0, after[2 * k]) << k;
}

TEST_F(SoundVoiceTest, PanAndTwoChannelPlacement) {
    Open();
    SoundRegion stereo;
    stereo.tags = {SoundNumber(160, SNDCODEC_PCM16), SoundNumber(130, 2), SoundNumber(133, 1000),
                   SoundNumber(156, 0x2000), SoundNumber(157, 0x2000)};  // ignored on stereo output
    stereo.channels = {EncodePcm16(Constant(1000, 8000)), EncodePcm16(Constant(1000, -8000))};
    const int32_t slot =
        AddBank({OneRegion(Constant(1000, 8000), {SoundNumber(12, 127)}), SoundSample{{stereo}}});
    const int32_t right = Play(slot, 0);
    ASSERT_GE(right, 0);
    std::vector<int16_t> out = Render(100);
    EXPECT_EQ(0, out[2 * 50]);      // left
    EXPECT_GT(out[2 * 50 + 1], 7000);  // right
    SND_stop(right);
    Render(32);
    ASSERT_GE(Play(slot, 1), 0);
    out = Render(100);
    EXPECT_GT(out[2 * 50], 7000);       // channel 0 on the left
    EXPECT_LT(out[2 * 50 + 1], -7000);  // channel 1 on the right
}

TEST_F(SoundVoiceTest, SetDirectionMovesTheSound) {
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(1000, 8000), {}, 10, 999)});
    const int32_t h = Play(slot, 0);
    SND_setdirection(h, 0xC000, 0);  // hard left
    std::vector<int16_t> out = Render(200);
    EXPECT_GT(out[2 * 150], 7000);
    EXPECT_EQ(0, out[2 * 150 + 1]);
}

TEST_F(SoundVoiceTest, OneShotEndsAndLoopsPlayOn) {
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(1000, 5000)), OneRegion(Constant(1000, 5000), {}, 100, 999)});
    const int32_t once = Play(slot, 0);
    const int32_t loop = Play(slot, 1);
    EXPECT_NEAR(1000 * 100 / 22050, SND_timeleft(once), 1);
    EXPECT_EQ(SNDERR_NOTAPPLICABLE, SND_timeleft(loop));
    Render(1200);
    EXPECT_EQ(1, SND_isfinished(once));
    Render(22050);
    EXPECT_EQ(0, SND_isfinished(loop));
    std::vector<int16_t> out = Render(64);
    EXPECT_GT(Peak(out, 0, 64, 2, 1), 1000);
}

TEST_F(SoundVoiceTest, RateScaleAndPitchControl) {
    Open();
    const int32_t slot = AddBank({OneRegion(Constant(1000, 5000), {}, 10, 999),
                                  OneRegion(Constant(1000, 5000), {SoundNumber(10, 12)}, 10, 999)});
    const int32_t h = Play(slot, 0);
    EXPECT_EQ(4096, SNDTEST_ratefactor(h));
    EXPECT_EQ(0, SND_setratescale(h, 4096));  // unchanged
    SND_setratescale(h, 8192);
    EXPECT_EQ(8192, SNDTEST_ratefactor(h));
    EXPECT_EQ(0, SND_setpitchcontrol(h, 127));  // no bend range
    EXPECT_EQ(8192, SNDTEST_ratefactor(h));
    const int32_t bent = Play(slot, 1);
    SND_setpitchcontrol(bent, 0);  // an octave down at full swing
    EXPECT_EQ(2048, SNDTEST_ratefactor(bent));
}

TEST_F(SoundVoiceTest, EnvelopeEndsTheSound) {
    Open();
    SoundRegion r = SoundSimpleRegion(Constant(1000, 5000), SNDCODEC_PCM16, 22050, 10, 999);
    Bytes env;
    for (int32_t v : {3, 127, 2, 0}) PutU32LE(env, uint32_t(v));  // read in place
    r.tables.push_back({25, env});
    r.tags.push_back(SoundNumber(9, 2));
    const int32_t slot = AddBank({SoundSample{{r}}});
    const int32_t h = Play(slot, 0);
    for (int t = 0; t < 4; ++t) {
        SNDTEST_tick();
        EXPECT_EQ(0, SND_isfinished(h)) << t;
    }
    SNDTEST_tick();
    EXPECT_EQ(1, SND_isfinished(h));
}

TEST_F(SoundVoiceTest, TickHooksRunEveryTick) {
    Open();
    static int count;
    count = 0;
    void (*hook)() = [] { ++count; };
    EXPECT_EQ(0, SND_addtickhook(hook));
    SNDTEST_tick();
    SNDTEST_tick();
    EXPECT_EQ(2, count);
    SND_removetickhook(hook);
    SNDTEST_tick();
    EXPECT_EQ(2, count);
    // Rendering a second of output runs a hundred ticks.
    SND_addtickhook(hook);
    count = 0;
    Render(22050);
    EXPECT_NEAR(100, count, 1);
    SND_removetickhook(hook);
}

namespace {

// A caller node that halves what passes through it and counts its calls.
struct HalfNode {
    SNDNODE h;
    int* inits;
};
int gHalfInits = 0, gHalfReleases = 0;
const SNDEFFECT kHalf = {
    &gHalfInits, sizeof(HalfNode), 31, {0, 0},
    [](SNDNODE* n, void* user, int32_t) {
        reinterpret_cast<HalfNode*>(n)->inits = static_cast<int*>(user);
        ++*static_cast<int*>(user);
    },
    [](SNDNODE* n, int32_t count, float* dst, float* scratch, int32_t key) -> int32_t {
        const int32_t got = n->up ? n->up->process(n->up, count, dst, scratch, key) : 0;
        for (int32_t i = 0; i < count && got > 0; ++i) dst[i] *= 0.5f;
        return got;
    },
    [](SNDNODE*) { ++gHalfReleases; }};

}  // namespace

TEST_F(SoundVoiceTest, CallerNodesJoinEveryChannelsChain) {
    Open();
    SoundRegion stereo;
    stereo.tags = {SoundNumber(160, SNDCODEC_PCM16), SoundNumber(130, 2), SoundNumber(133, 1000),
                   SoundNumber(134, 1), SoundNumber(135, 999)};
    stereo.channels = {EncodePcm16(Constant(1000, 8000)), EncodePcm16(Constant(1000, -8000))};
    const int32_t slot = AddBank({SoundSample{{stereo}}});
    const int32_t h = Play(slot, 0);
    std::vector<int16_t> out = Render(100);
    const int16_t left = out[2 * 80], right = out[2 * 80 + 1];
    gHalfInits = gHalfReleases = 0;
    EXPECT_EQ(h & 0xFF, SND_addeffect(h, &kHalf));
    EXPECT_EQ(2, gHalfInits);  // one node per channel
    out = Render(100);
    EXPECT_NEAR(left / 2.0, out[2 * 80], 1.0);
    EXPECT_NEAR(right / 2.0, out[2 * 80 + 1], 1.0);
    // The built-in keys are not the caller's.
    SNDEFFECT bad = kHalf;
    bad.key = 160;
    SND_addeffect(h, &bad);
    EXPECT_EQ(2, gHalfInits);
    EXPECT_EQ(h & 0xFF, SND_removeeffect(h, 31));
    EXPECT_EQ(2, gHalfReleases);
    out = Render(100);
    EXPECT_EQ(left, out[2 * 80]);
    // Nodes still in a chain are released with the voice.
    SND_addeffect(h, &kHalf);
    SND_stop(h);
    EXPECT_EQ(4, gHalfReleases);
}

TEST_F(SoundVoiceTest, VolumeLfoAndCurves) {
    Open();
    SoundRegion r = SoundSimpleRegion(Constant(1000, 8000), SNDCODEC_PCM16, 22050, 1, 999);
    r.tables.push_back({29, Bytes{127, 64, 0, 64}});  // volume LFO, one step per tick
    r.tags.push_back(SoundNumber(30, 4));
    Bytes curve(128);
    for (int i = 0; i < 128; ++i) curve[size_t(i)] = uint8_t(i / 2);  // half of every volume
    SoundRegion c = SoundSimpleRegion(Constant(1000, 8000), SNDCODEC_PCM16, 22050, 1, 999);
    c.tables.push_back({18, curve});
    const int32_t slot = AddBank({SoundSample{{r}}, SoundSample{{c}}});
    const int32_t h = Play(slot, 0);
    std::vector<int> seen;
    for (int t = 0; t < 8; ++t) {
        seen.push_back(SNDTEST_outvolume(h));
        SNDTEST_tick();
    }
    EXPECT_EQ((std::vector<int>{127, 64, 0, 64, 127, 64, 0, 64}), seen);
    const int32_t halved = Play(slot, 1);
    EXPECT_EQ(63, SNDTEST_outvolume(halved));
    SND_setvolume(halved, 64);
    EXPECT_EQ(32, SNDTEST_outvolume(halved));
}

TEST_F(SoundVoiceTest, PitchLfoMovesTheRate) {
    Open();
    SoundRegion r = SoundSimpleRegion(Constant(1000, 8000), SNDCODEC_PCM16, 22050, 1, 999);
    r.tables.push_back({32, Bytes{64, 127, 64, 1}});
    r.tags.push_back(SoundNumber(33, 4));
    r.tags.push_back(SoundNumber(34, 1200));  // an octave at full swing
    const int32_t slot = AddBank({SoundSample{{r}}});
    const int32_t h = Play(slot, 0);
    std::vector<int32_t> rates;
    for (int t = 0; t < 4; ++t) {
        rates.push_back(SNDTEST_ratefactor(h));
        SNDTEST_tick();
    }
    EXPECT_EQ(4096, rates[0]);
    EXPECT_NEAR(8192, rates[1], 100);
    EXPECT_EQ(4096, rates[2]);
    EXPECT_NEAR(2048, rates[3], 40);
}

TEST_F(SoundVoiceTest, RandomRangesRepeatWithTheSeed) {
    // Random pan and volume ranges: the same seed gives the same sounds.
    auto volumes = [&](uint32_t seed) {
        config_.seed = seed;
        Open();
        SoundRegion r = SoundSimpleRegion(Constant(1000, 8000), SNDCODEC_PCM16, 22050, 1, 999);
        r.tags.push_back(SoundNumber(14, 90));
        r.tags.push_back(SoundNumber(15, 30));
        const int32_t slot = AddBank({SoundSample{{r}}});
        std::vector<int32_t> v;
        for (int i = 0; i < 10; ++i) v.push_back(SNDTEST_outvolume(Play(slot, 0)));
        SND_close();
        return v;
    };
    const std::vector<int32_t> a = volumes(1), b = volumes(1), c = volumes(2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    for (int32_t x : a) {
        EXPECT_GE(x, 60);
        EXPECT_LE(x, 120);
    }
    EXPECT_NE(*std::min_element(a.begin(), a.end()), *std::max_element(a.begin(), a.end()));
}

TEST_F(SoundVoiceTest, LatencyIsWhatIsMixedButNotPlayed) {
    EXPECT_EQ(0, SND_outputlatency());  // closed
    Open();
    SNDTEST_mixpass();
    // 432 frames ahead of the device at 22050 Hz.
    EXPECT_NEAR(432 * 1000 / 22050, SND_outputlatency(), 1);
    null_->Advance(200);
    EXPECT_NEAR(232 * 1000 / 22050, SND_outputlatency(), 1);
}

// The workspace keeps its block table at its far end, growing down as blocks
// are added. Many small blocks in a freed low gap must not let the table grow
// into the highest block (whose data the mixer reads as nodes and buffers).
TEST(SoundWorkspace, SmallBlocksInALowGapNeverGrowTheTableIntoTheHighestBlock) {
    alignas(16) static uint8_t memory[1024];
    SNDTEST_wsinit(memory, sizeof memory);
    void* low = SNDTEST_wsalloc(256);
    ASSERT_NE(low, nullptr);
    // The highest block takes all the room that is left above the low one.
    uint32_t size = 1024;
    void* high = nullptr;
    while (!high && size > 16) high = SNDTEST_wsalloc(size -= 16);
    ASSERT_NE(high, nullptr);
    memset(high, 0xAB, size);
    SNDTEST_wsfree(low);
    std::vector<uint8_t*> small;
    while (uint8_t* p = static_cast<uint8_t*>(SNDTEST_wsalloc(16))) {
        ASSERT_LT(small.size(), 64u) << "more blocks than the workspace can hold";
        small.push_back(p);
        memset(p, 0xCD, 16);
    }
    EXPECT_FALSE(small.empty());
    for (uint8_t* p : small) {
        EXPECT_GE(p, memory);
        EXPECT_LE(p + 16, static_cast<uint8_t*>(high));
    }
    const uint8_t* h = static_cast<uint8_t*>(high);
    EXPECT_EQ(std::count(h, h + size, uint8_t(0xAB)), std::ptrdiff_t(size)) << "the table overwrote the highest block";
    // Freed and taken again, every block still comes back whole.
    for (uint8_t* p : small) SNDTEST_wsfree(p);
    EXPECT_NE(SNDTEST_wsalloc(256), nullptr);
    SNDTEST_wsdetach();
}
