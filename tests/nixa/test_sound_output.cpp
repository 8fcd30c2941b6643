// The engine's output: the ring kept ahead of the device by mixing passes
// (null device moved by the test's clock), the mixer thread on SDL's dummy
// driver, the lock the mixer thread shares with the game thread, hardware
// voices with the card's EAX reverb on a device that offers them, and
// capture.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "nixa/strm.h"
#include "tests/nixa/SoundFixture.h"
#include "tests/support/PrintCapture.h"

namespace {

dsound::BufferStats RingStats() { return dsound::GetBufferStats(SNDTEST_outputinfo().ring); }

}  // namespace

using SoundOutputTest = SoundEngineTest;

TEST_F(SoundOutputTest, RingFollowsTheDeviceClock) {
    Open();
    const SNDOUTPUTINFO info = SNDTEST_outputinfo();
    EXPECT_EQ((400u * 22050 / 1000) & ~15u, info.length);
    EXPECT_EQ((20u * 22050 / 1000) & ~15u, info.lead);
    EXPECT_EQ(0, info.threadrunning);
    EXPECT_EQ(1, info.rings);
    ASSERT_TRUE(null_->OutputStarted());
    EXPECT_EQ(22050u, null_->OutputRate());
    EXPECT_EQ(2u, null_->OutputChannels());
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Constant(22050, 7000), SNDCODEC_PCM16, 22050, 1,
                                                                  22049)}}});
    ASSERT_GE(Play(slot, 0), 0);
    null_->KeepHeard(true);
    // A pass every 10 ms of device time keeps the ring ahead: nothing stale.
    SNDTEST_mixpass();
    for (int i = 0; i < 200; ++i) {
        null_->Advance(220);
        SNDTEST_mixpass();
    }
    std::vector<int16_t> heard = null_->TakeHeard();
    ASSERT_EQ(size_t(200 * 220 * 2), heard.size());
    size_t loud = 0;
    for (size_t i = 0; i < heard.size(); i += 2) loud += heard[i] > 4000 && heard[i] == heard[i + 1];
    EXPECT_GT(loud, size_t(200 * 220 - 600));  // all but the first lead
    const dsound::BufferStats stats = RingStats();
    EXPECT_EQ(uint64_t(200 * 220), stats.framesPlayed);
    EXPECT_EQ(0u, stats.staleFrames);
    EXPECT_EQ(201u, SNDTEST_outputinfo().passes);
}

TEST_F(SoundOutputTest, DeviceRunningAheadOfThePassesIsHeardAsStale) {
    Open();
    SNDTEST_mixpass();
    // The device takes more than the ring was filled with before the next pass.
    null_->Advance(8000);
    null_->Advance(8000);
    EXPECT_GT(RingStats().staleFrames, 0u);
    // Passes catch up again.
    const uint64_t stale = RingStats().staleFrames;
    for (int i = 0; i < 50; ++i) {
        SNDTEST_mixpass();
        null_->Advance(220);
    }
    EXPECT_EQ(stale, RingStats().staleFrames);
}

TEST_F(SoundOutputTest, LeadGrowsWhenTheCursorOvertakesTheMix) {
    Open();
    ASSERT_EQ(432u, SNDTEST_outputinfo().lead);
    SNDTEST_mixpass();
    // The device runs 1000 frames past what was mixed before the next pass.
    null_->Advance(432 + 1000);
    SNDTEST_mixpass();
    const uint32_t grown = SNDTEST_outputinfo().lead;
    EXPECT_GT(grown, 432u);
    EXPECT_EQ(0u, grown % 16);
    EXPECT_LE(grown, SNDTEST_outputinfo().maxlead);
    // Passes that keep up leave it there.
    for (int i = 0; i < 20; ++i) {
        null_->Advance(220);
        SNDTEST_mixpass();
    }
    EXPECT_EQ(grown, SNDTEST_outputinfo().lead);
}

TEST_F(SoundOutputTest, SpeakerBuffersFallBackToMixedStereo) {
    dsound::DeviceOptions o;
    o.hardware3DBuffers = 8;
    o.refuseHardwareBuffers = true;  // reported, but none can be made
    dsound::SetDeviceOptions(o);
    SNDTEST_forgetconfig();
    SND_getconfig(&config_);
    EXPECT_EQ(4, config_.maxchannels);
    config_.speakerbuffers = 1;
    config_.outchannels = 4;
    Open();
    const SNDOUTPUTINFO info = SNDTEST_outputinfo();
    EXPECT_EQ(0, info.speakerbuffers);
    EXPECT_EQ(1, info.rings);
    EXPECT_EQ(2, config_.outchannels);
    EXPECT_EQ(2u, null_->OutputChannels());
}

TEST_F(SoundOutputTest, SpeakerBuffersPlaceOneBufferPerSpeaker) {
    dsound::DeviceOptions o;
    o.hardware3DBuffers = 8;
    dsound::SetDeviceOptions(o);
    SNDTEST_forgetconfig();
    SND_getconfig(&config_);
    config_.speakerbuffers = 1;
    config_.outchannels = 4;
    Open();
    const SNDOUTPUTINFO info = SNDTEST_outputinfo();
    EXPECT_EQ(1, info.speakerbuffers);
    EXPECT_EQ(4, info.rings);
    // The first speaker sits at 5461 (30 degrees right of the front).
    const dsound::BufferState b = dsound::GetBufferState(info.ring);
    EXPECT_TRUE(b.playing);
    EXPECT_NEAR(0.5, b.x, 0.01);
    EXPECT_NEAR(0.866, b.z, 0.01);
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Constant(4000, 6000), SNDCODEC_PCM16, 22050, 1,
                                                                  3999)}}});
    ASSERT_GE(Play(slot, 0), 0);
    for (int i = 0; i < 10; ++i) {
        SNDTEST_mixpass();
        null_->Advance(220);
    }
    EXPECT_GT(RingStats().framesPlayed, 0u);
}

TEST_F(SoundOutputTest, LostRingIsRestored) {
    Open();
    SNDTEST_mixpass();
    dsound::LoseBuffers();
    SNDTEST_mixpass();
    EXPECT_EQ(1u, RingStats().restores);
    SNDTEST_mixpass();
    for (int i = 0; i < 10; ++i) {
        null_->Advance(220);
        SNDTEST_mixpass();
    }
    EXPECT_GT(RingStats().framesPlayed, 0u);
}

TEST_F(SoundOutputTest, MixerThreadPlaysOnSdlDummyDriver) {
    dsound::UseSDL();
    SNDTEST_manualmixer(0);
    SNDTEST_forgetconfig();
    SND_getconfig(&config_);
    Open();
    ASSERT_EQ(1, SNDTEST_outputinfo().threadrunning);
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Sine(4410, 441, 22050, 8000), SNDCODEC_XA, 22050,
                                                                  28, 4409)}}});
    SND_lock();
    const int32_t h = Play(slot, 0);
    SND_unlock();
    ASSERT_GE(h, 0);
    // A stream from memory beside it.
    std::vector<uint64_t> strm(32 * 1024);
    STRMREADER* reader = STRM_create(4, 1, 1, strm.data(), int32_t(strm.size() * 8));
    ASSERT_NE(nullptr, reader);
    std::vector<uint64_t> memory(size_t(SND_streamitemsize(2, 30) + 7) / 8);
    SNDPARAMS p;
    SND_initparams(&p);
    const int32_t stream = SND_streamcreateexternal(reader, &p, 2, 30, memory.data(), int32_t(memory.size() * 8));
    ASSERT_GE(stream, 0);
    SoundStreamItem item;
    item.channels = {Sine(22050, 300, 22050, 6000)};
    item.blockSamples = 2048;
    const Bytes data = BuildSoundStreamItem(item);
    const uint32_t id = STRM_queuememory(reader, data.data(), int32_t(data.size()),
                                         uint32_t('S') | uint32_t('C') << 8 | uint32_t('E') << 16 | uint32_t('l') << 24);
    ASSERT_GE(SND_streamqueueexternal(stream, 0, id), 0);
    // The device takes the mix as its clock runs: a quarter of a second of
    // it, however long a loaded machine takes to get there.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    uint64_t playedAtStart = 0;
    bool started = false;
    while (std::chrono::steady_clock::now() < until) {
        SND_servicehooks();
        if (!started && SNDTEST_streamvoice(stream) >= 0) {
            started = true;
            playedAtStart = RingStats().framesPlayed;
        }
        if (started && RingStats().framesPlayed > playedAtStart + 22050 / 4 && SNDTEST_outputinfo().passes > 10u) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(started);
    EXPECT_GT(RingStats().framesPlayed, playedAtStart + 22050 / 4);
    EXPECT_GT(SNDTEST_outputinfo().passes, 10u);
    SND_streamclose(stream);
    STRM_destroy(reader);
    SND_lock();
    SND_close();  // stops the thread even with the lock held
    SND_unlock();
    EXPECT_EQ(0, SND_isopen());
}

namespace {
// Holds the mixer thread before the lock of its next pass until the game
// thread has had the lock, so what the test sees does not depend on how soon
// a loaded machine schedules either thread.
std::mutex gGateMutex;
std::condition_variable gGateChanged;
bool gGateArmed = false, gMixerAtGate = false, gGateOpened = false, gGateTimedOut = false;
std::atomic<uint32_t> gPassesStarted{0};

void GateBeforePass() {
    {
        std::unique_lock<std::mutex> lock(gGateMutex);
        if (gGateArmed) {
            gMixerAtGate = true;
            gGateChanged.notify_all();
            if (!gGateChanged.wait_for(lock, std::chrono::seconds(20), [] { return gGateOpened; }))
                gGateTimedOut = true;
            gGateArmed = gMixerAtGate = gGateOpened = false;
        }
    }
    gGateChanged.notify_all();
    gPassesStarted.fetch_add(1);
}
}  // namespace

// The mixer holds the engine lock for one pass at a time and lets go of it
// between passes, so a game thread asking for it waits at most for the pass
// under way: with the mixer held between two passes the lock is free.
TEST_F(SoundOutputTest, GameThreadWaitsForAtMostOnePass) {
    dsound::UseSDL();
    SNDTEST_manualmixer(0);
    SNDTEST_forgetconfig();
    SND_getconfig(&config_);
    gPassesStarted = 0;
    gGateArmed = gMixerAtGate = gGateOpened = gGateTimedOut = false;
    SNDTEST_setmixhooks(GateBeforePass, nullptr);
    Open();
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Sine(4410, 441, 22050, 8000), SNDCODEC_PCM16,
                                                                  22050, 1, 4409)}}});
    for (int i = 0; i < 20; ++i) {
        SND_lock();
        Play(slot, 0);
        SND_unlock();
    }
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        {
            std::unique_lock<std::mutex> lock(gGateMutex);
            gGateArmed = true;
            ASSERT_TRUE(gGateChanged.wait_for(lock, std::chrono::seconds(20), [] { return gMixerAtGate; }))
                << "the mixer thread never came for its next pass";
        }
        const uint32_t before = gPassesStarted.load();
        SND_lock();
        const uint32_t inside = gPassesStarted.load();
        SND_unlock();
        std::unique_lock<std::mutex> lock(gGateMutex);
        gGateOpened = true;
        gGateChanged.notify_all();
        ASSERT_TRUE(gGateChanged.wait_for(lock, std::chrono::seconds(20), [] { return !gGateArmed; }));
        ASSERT_FALSE(gGateTimedOut) << "the lock was held between passes";
        EXPECT_EQ(inside, before);
    }
    EXPECT_GE(gPassesStarted.load(), 20u);
}

using SoundHardwareTest = SoundEngineTest;

namespace {

void HardwareDevice(bool eax) {
    dsound::DeviceOptions o;
    o.hardware3DBuffers = 16;
    o.eax = eax;
    dsound::SetDeviceOptions(o);
}

}  // namespace

TEST_F(SoundHardwareTest, PreloadedVoicesPlayTheirOwnBuffers) {
    HardwareDevice(true);
    SNDTEST_forgetconfig();
    SND_getconfig(&config_);
    EXPECT_EQ(16, config_.maxhardvoices);
    EXPECT_EQ(1, config_.eaxavailable);
    config_.hardvoices = 8;
    config_.classcount = 2;
    config_.classes[0] = 0x91;  // preloaded hardware first
    config_.classes[1] = 0x24;
    Open();
    const int probe = dsound::HardwareBuffersInUse();  // the EAX probe's buffer stays
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Constant(4000, 3000), SNDCODEC_PCM16, 22050, 1000,
                                                                  2999)}},
                                  SoundSample{{SoundSimpleRegion(Constant(4000, 3000), SNDCODEC_XA)}}});
    EXPECT_EQ(2, SNDTEST_preloadedcount());
    const int32_t h = Play(slot, 0);
    ASSERT_GE(h, 0);
    EXPECT_GE(h & 0xFF, config_.softvoices);  // a hardware voice
    EXPECT_EQ(probe + 1, dsound::HardwareBuffersInUse());
    EXPECT_EQ(0, SND_isfinished(h));
    EXPECT_EQ(0, SND_seteaxreverb(0, -1, -1));
    dsound::EaxListener l = dsound::GetEaxListener();
    EXPECT_EQ(uint32_t(EAX_ENVIRONMENT_PADDEDCELL), l.environment);
    EXPECT_EQ(0.0f, l.volume);
    EXPECT_EQ(0, SND_seteaxreverb(1000, 1 << 24, 1 << 23));
    l = dsound::GetEaxListener();
    EXPECT_EQ(uint32_t(EAX_ENVIRONMENT_ARENA), l.environment);
    EXPECT_EQ(1.0f, l.volume);
    EXPECT_FLOAT_EQ(100.0f, l.decayTime);
    EXPECT_FLOAT_EQ(0.5f, l.damping);
    // A one-shot preloaded voice ends when its buffer stops.
    const int32_t once = Play(slot, 1);
    ASSERT_GE(once, 0);
    null_->Advance(5000);
    for (int i = 0; i < 4; ++i) SNDTEST_mixpass();
    EXPECT_EQ(1, SND_isfinished(once));
    EXPECT_EQ(0, SND_isfinished(h));  // the loop plays on
    SND_stop(h);
    EXPECT_EQ(probe, dsound::HardwareBuffersInUse());
    EXPECT_EQ(0, SND_unloadbank(slot));
    EXPECT_EQ(0, SNDTEST_preloadedcount());
}

TEST_F(SoundHardwareTest, AVoiceThatWillNotStartReportsWhy) {
    // One hardware buffer beside the EAX probe's: a second preloaded voice
    // has a voice of the engine's but the card refuses to play it.
    dsound::DeviceOptions o;
    o.hardware3DBuffers = 2;
    o.eax = true;
    dsound::SetDeviceOptions(o);
    SNDTEST_forgetconfig();
    SND_getconfig(&config_);
    config_.hardvoices = 2;
    config_.classcount = 1;
    config_.classes[0] = 0x91;
    Open();
    ASSERT_EQ(1, dsound::HardwareBuffersInUse());
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Constant(4000, 3000), SNDCODEC_PCM16, 22050, 1000,
                                                                  2999)}}});
    ASSERT_GE(Play(slot, 0), 0);
    EXPECT_EQ(SNDERR_DEVICE, Play(slot, 0));
    // The first hardware voice plays; the refused one is free again.
    for (int v = config_.softvoices + 1; v < SNDTEST_voicecount(); ++v) EXPECT_EQ(0, SNDTEST_voicestate(v)) << v;
}

TEST_F(SoundHardwareTest, PreloadedSampleCountsAreCheckedAgainstTheirData) {
    HardwareDevice(false);
    SNDTEST_forgetconfig();
    SND_getconfig(&config_);
    config_.hardvoices = 4;
    config_.classcount = 1;
    config_.classes[0] = 0x91;
    Open();
    // The speech codec's bytes do not tell its length: the count is taken
    // from the header, and a preloaded sample is decoded whole at once.
    const std::vector<int16_t> tone = Sine(2000, 300, 22050, 8000);
    const struct {
        int32_t count, loopstart, loopend;
        int preloaded;
    } cases[] = {
        {2000, -1, -1, 1},
        {1000000, -1, -1, 0},
        {0x7FFFFFFF, 1, 2, 0},  // a short loop of an endless sample
    };
    for (const auto& c : cases) {
        SoundRegion r = SoundSimpleRegion(tone, SNDCODEC_SPEECH, 22050, c.loopstart, c.loopend);
        for (SoundTag& t : r.tags)
            if (t.tag == 133) t = SoundNumber(133, c.count);
        testsupport::WarningCapture warnings;
        const int32_t slot = AddBank({SoundSample{{r}}});
        EXPECT_EQ(c.preloaded, SNDTEST_preloadedcount()) << c.count;
        EXPECT_EQ(c.preloaded == 0, warnings.contains({"preloaded", "bytes"})) << c.count;
        EXPECT_EQ(0, SND_unloadbank(slot));
    }
}

TEST_F(SoundHardwareTest, FedRingsTakeTheDecodedChain) {
    HardwareDevice(false);
    SNDTEST_forgetconfig();
    SND_getconfig(&config_);
    config_.hardvoices = 4;
    config_.classcount = 1;
    config_.classes[0] = 0x92;
    Open();
    EXPECT_EQ(-1, SND_seteaxreverb(10, -1, -1));  // no EAX on this card
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Constant(3000, 3000), SNDCODEC_PCM16, 22050)}}});
    const int32_t h = Play(slot, 0);
    ASSERT_GE(h, 0);
    for (int i = 0; i < 30; ++i) {
        null_->Advance(220);
        SNDTEST_mixpass();
    }
    for (int i = 0; i < 40 && !SND_isfinished(h); ++i) {
        null_->Advance(220);
        SNDTEST_mixpass();
    }
    EXPECT_EQ(1, SND_isfinished(h));
    // Two-channel regions cannot use hardware voices: nothing else accepts them.
    SoundRegion stereo = SoundSimpleRegion(Constant(100, 1));
    stereo.tags.push_back(SoundNumber(130, 2));
    stereo.channels.push_back(stereo.channels[0]);
    const int32_t s2 = AddBank({SoundSample{{stereo}}});
    EXPECT_LT(Play(s2, 0), 0);
}

TEST_F(SoundHardwareTest, DirectionOfHardwareVoices) {
    HardwareDevice(false);
    SNDTEST_forgetconfig();
    SND_getconfig(&config_);
    config_.hardvoices = 4;
    config_.classcount = 1;
    config_.classes[0] = 0x92;
    Open();
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Constant(3000, 3000), SNDCODEC_PCM16, 22050, 1,
                                                                  2999)}}});
    const int32_t h = Play(slot, 0);
    ASSERT_GE(h, 0);
    const struct {
        int32_t azimuth, elevation;
        float x, y, z;
    } cases[] = {{0, 0, 0, 0, 1}, {0x4000, 0, 1, 0, 0}, {0x8000, 0, 0, 0, -1}, {0xC000, 0, -1, 0, 0},
                 {0, 0x3FFF, 0, 1, 0}, {0, -0x4000, 0, -1, 0}};
    for (const auto& c : cases) {
        SND_setdirection(h, c.azimuth, c.elevation);
        const dsound::BufferState b = dsound::GetBufferState(SNDTEST_hwbuffer(h & 0xFF));
        // Steps of 1/1024 turn: 0x3FFF stops one step short of straight up.
        EXPECT_NEAR(c.x, b.x, 0.007) << c.azimuth << " " << c.elevation;
        EXPECT_NEAR(c.y, b.y, 0.007) << c.azimuth << " " << c.elevation;
        EXPECT_NEAR(c.z, b.z, 0.007) << c.azimuth << " " << c.elevation;
        EXPECT_TRUE(b.hardware || b.has3D);
    }
    EXPECT_EQ(1, dsound::HardwareBuffersInUse());
}

using SoundCaptureTest = SoundEngineTest;

TEST_F(SoundCaptureTest, RingSizesAndBlocks) {
    Open();
    ASSERT_EQ(0, SND_opencapture(1000, 16, 22050));
    EXPECT_EQ(7000, SNDTEST_capturering());
    EXPECT_EQ(SNDERR_BUSY, SND_opencapture(1000, 16, 22050));
    std::vector<int16_t> block(1000);
    EXPECT_EQ(-1, SND_readcapture(block.data()));  // nothing yet
    std::vector<int16_t> fed(2500);
    for (size_t i = 0; i < fed.size(); ++i) fed[i] = int16_t(i);
    null_->FeedCapture(fed.data(), uint32_t(fed.size()));
    ASSERT_EQ(0, SND_readcapture(block.data()));
    EXPECT_EQ(0, block[0]);
    EXPECT_EQ(999, block[999]);
    ASSERT_EQ(0, SND_readcapture(block.data()));
    EXPECT_EQ(1000, block[0]);
    EXPECT_EQ(-1, SND_readcapture(block.data()));  // half a block waits
    EXPECT_EQ(0, SND_closecapture());
    ASSERT_EQ(0, SND_opencapture(8000, 8, 22050));
    EXPECT_EQ(24000, SNDTEST_capturering());
    SND_closecapture();
    null_->SetCaptureAvailable(false);
    EXPECT_EQ(-1, SND_opencapture(1000, 16, 22050));  // no capture device
    EXPECT_EQ(0, SNDTEST_capturering());
}
