// Sound streams fed from memory through the caller's stream buffer: items
// played back to back on one voice, across a change of format, held items,
// every codec's streamed decoder, a stream that can get no voice, and
// damaged chunks.
#include "nixa/strm.h"
#include "tests/nixa/SoundFixture.h"
#include "tests/support/PrintCapture.h"

namespace {

constexpr uint32_t kEndTag = uint32_t('S') | uint32_t('C') << 8 | uint32_t('E') << 16 | uint32_t('l') << 24;

class SoundStreamTest : public SoundEngineTest {
protected:
    void OpenStream(int items = 4, int blocks = 30) {
        Open();
        reader_ = STRM_create(8, 1, 1, strm_.data(), int32_t(strm_.size() * 8));
        ASSERT_NE(nullptr, reader_);
        SNDPARAMS p;
        SND_initparams(&p);
        memory_.assign(size_t(SND_streamitemsize(items, blocks) + 7) / 8, 0);
        stream_ = SND_streamcreateexternal(reader_, &p, items, blocks, memory_.data(), int32_t(memory_.size() * 8));
        ASSERT_GE(stream_, 0);
    }
    void TearDown() override {
        if (stream_ >= 0 && SND_isopen()) SND_streamclose(stream_);
        if (reader_) STRM_destroy(reader_);
        SoundEngineTest::TearDown();
    }
    int32_t Queue(const Bytes& data, int32_t hold = 0) {
        held_.push_back(data);
        const uint32_t id = STRM_queuememory(reader_, held_.back().data(), int32_t(held_.back().size()), kEndTag);
        EXPECT_NE(0u, id);
        return SND_streamqueueexternal(stream_, hold, id);
    }
    // Pumps and renders, keeping the left channel.
    std::vector<int16_t> Run(uint32_t frames, uint32_t step = 256) {
        std::vector<int16_t> left;
        for (uint32_t done = 0; done < frames; done += step) {
            SNDTEST_pump();
            std::vector<int16_t> out = Render(step);
            for (uint32_t i = 0; i < step; ++i) left.push_back(out[2 * i]);
        }
        return left;
    }
    static SoundStreamItem Item(std::vector<int16_t> samples, int rate = 22050, int codec = SNDCODEC_PCM16,
                                int block = 1000) {
        SoundStreamItem i;
        i.rate = rate;
        i.codec = codec;
        i.channels = {std::move(samples)};
        i.blockSamples = block;
        return i;
    }

    STRMREADER* reader_ = nullptr;
    std::vector<uint64_t> strm_ = std::vector<uint64_t>(64 * 1024);
    std::vector<uint64_t> memory_;
    std::vector<Bytes> held_;
    int32_t stream_ = -1;
};

// Index of the first sample of at least `level` in magnitude from `from`.
size_t FirstLoud(const std::vector<int16_t>& v, size_t from, int level) {
    for (size_t i = from; i < v.size(); ++i)
        if (std::abs(int(v[i])) >= level) return i;
    return v.size();
}

}  // namespace

TEST(SoundStreamSizes, ItemAndMemorySizes) {
    EXPECT_EQ(1148, SND_streamitemsize(1, 30));
    EXPECT_GT(SND_streammemsize(1, 30), SND_streamitemsize(1, 30));
}

TEST_F(SoundStreamTest, TwoItemsPlayBackToBackOnOneVoice) {
    OpenStream();
    const int32_t a = Queue(BuildSoundStreamItem(Item(Constant(3000, 6000))));
    const int32_t b = Queue(BuildSoundStreamItem(Item(Constant(3000, -6000))));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    SNDITEMINFO info;
    ASSERT_EQ(0, SND_streamiteminfo(b, &info));
    EXPECT_EQ(1, info.state);
    std::vector<int16_t> left = Run(256);
    const int32_t voice = SNDTEST_streamvoice(stream_);
    ASSERT_GE(voice, 0);
    EXPECT_EQ(1, SNDTEST_streamstate(stream_));
    left = Run(8000);
    EXPECT_EQ(voice, SNDTEST_streamvoice(stream_));  // never restarted
    const size_t start = FirstLoud(left, 0, 1000);
    ASSERT_LT(start, 1000u);
    // 3000 samples of one, then at once 3000 of the other: no gap between.
    size_t positive = 0, negative = 0, quiet = 0;
    for (size_t i = start; i < start + 6000; ++i) {
        if (left[i] > 1000) ++positive;
        else if (left[i] < -1000) ++negative;
        else ++quiet;
    }
    EXPECT_NEAR(3000, double(positive), 2);
    EXPECT_NEAR(3000, double(negative), 18);
    EXPECT_LE(quiet, 18u);  // the ramp between the two levels
    EXPECT_EQ(3, SND_streamiteminfo(a, &info) == 0 ? info.state : -1);  // retired
    SNDSTREAMPOS pos;
    EXPECT_EQ(0, SND_streamposition(stream_, &pos));
    EXPECT_EQ(0, pos.items);
}

TEST_F(SoundStreamTest, SecondItemReportsQueuedThenPlaying) {
    OpenStream();
    const int32_t a = Queue(BuildSoundStreamItem(Item(Constant(6000, 6000))));
    const int32_t b = Queue(BuildSoundStreamItem(Item(Constant(6000, 6000))));
    Run(2048);
    SNDITEMINFO ia, ib;
    ASSERT_EQ(0, SND_streamiteminfo(a, &ia));
    ASSERT_EQ(0, SND_streamiteminfo(b, &ib));
    EXPECT_EQ(2, ia.state);
    EXPECT_GT(ia.played, 0);
    EXPECT_EQ(1, ib.state);
    Run(6000);
    ASSERT_EQ(0, SND_streamiteminfo(b, &ib));
    EXPECT_EQ(2, ib.state);
    EXPECT_EQ(3, SND_streamiteminfo(a, &ia) == 0 ? ia.state : -1);
}

TEST_F(SoundStreamTest, FormatChangeWaitsForTheOldAudio) {
    OpenStream();
    Queue(BuildSoundStreamItem(Item(Constant(3000, 6000))));
    Queue(BuildSoundStreamItem(Item(Constant(1500, -6000), 11025)));
    std::vector<int16_t> left = Run(256);
    const int32_t first = SNDTEST_streamvoice(stream_);
    ASSERT_GE(first, 0);
    bool sawPending = false;
    for (int i = 0; i < 40; ++i) {
        std::vector<int16_t> more = Run(256);
        left.insert(left.end(), more.begin(), more.end());
        sawPending |= SNDTEST_streamstate(stream_) == 2;
    }
    EXPECT_TRUE(sawPending);
    EXPECT_EQ(1, SNDTEST_streamstate(stream_));
    EXPECT_NE(first, SNDTEST_streamvoice(stream_));
    // All of the first item before any of the second.
    const size_t start = FirstLoud(left, 0, 1000);
    size_t positive = 0;
    for (size_t i = start; i < left.size() && left[i] > -1000; ++i) positive += left[i] > 1000;
    EXPECT_NEAR(3000, double(positive), 16);  // and the declick of its end
    size_t negative = 0;
    for (int16_t s : left) negative += s < -1000;
    EXPECT_NEAR(3000, double(negative), 20);  // 1500 at half the rate
}

TEST_F(SoundStreamTest, HeldItemWaitsForItsHold) {
    OpenStream();
    const int32_t item = Queue(BuildSoundStreamItem(Item(Constant(3000, 6000))), -1);
    std::vector<int16_t> left = Run(2048);
    EXPECT_EQ(left.size(), FirstLoud(left, 0, 1));
    EXPECT_EQ(-1, SNDTEST_streamvoice(stream_));
    EXPECT_EQ(0, SND_setitemhold(item, 0));
    left = Run(2048);
    EXPECT_LT(FirstLoud(left, 0, 1000), 1000u);
    EXPECT_EQ(SNDERR_BADHANDLE, SND_setitemhold(item + 256 * 50, 0));
}

TEST_F(SoundStreamTest, NoFreeItem) {
    OpenStream(2);
    EXPECT_GE(Queue(BuildSoundStreamItem(Item(Constant(100, 1)))), 0);
    EXPECT_GE(Queue(BuildSoundStreamItem(Item(Constant(100, 1)))), 0);
    EXPECT_EQ(SNDERR_STREAMFULL, Queue(BuildSoundStreamItem(Item(Constant(100, 1)))));
}

TEST_F(SoundStreamTest, EveryCodecStreams) {
    // Each codec's streamed decoder against the signal it was coded from:
    // the best-fitting gain leaves a residue below the codec's tolerance.
    const std::vector<int16_t> sine = Sine(4320, 200, 22050, 9000);
    const struct {
        int codec;
        int block;
        double residue;  // of the signal's level
    } cases[] = {{SNDCODEC_PCM16, 1000, 0.001}, {SNDCODEC_PCM8, 1000, 0.04}, {SNDCODEC_XA, 1000, 0.05},
                 {SNDCODEC_XA, 28 * 40, 0.05}, {SNDCODEC_SPEECH, 864, 0.2}};
    for (const auto& c : cases) {
        OpenStream();
        Queue(BuildSoundStreamItem(Item(sine, 22050, c.codec, c.block)));
        std::vector<int16_t> left = Run(6000);
        double best = 1e9;
        for (size_t lag = 0; lag < 600; ++lag) {
            double num = 0, den = 0;
            for (size_t k = 0; k < 4000; ++k) {
                num += double(left[lag + k]) * sine[k];
                den += double(sine[k]) * sine[k];
            }
            const double g = num / den;
            if (g <= 0.1) continue;
            double res = 0;
            for (size_t k = 0; k < 4000; ++k) {
                const double d = left[lag + k] - g * sine[k];
                res += d * d;
            }
            best = std::min(best, std::sqrt(res / (g * g * den)));
        }
        EXPECT_LT(best, c.residue) << "codec " << c.codec << " block " << c.block;
        SND_streamclose(stream_);
        stream_ = -1;
        STRM_destroy(reader_);
        reader_ = nullptr;
        SND_close();
    }
}

TEST_F(SoundStreamTest, StreamWithNoVoiceSaysSo) {
    config_.softvoices = 2;
    OpenStream();
    // Two sounds that cannot be stolen take every voice.
    const int32_t slot = AddBank({SoundSample{{[] {
        SoundRegion r = SoundSimpleRegion(Constant(100, 1000), SNDCODEC_PCM16, 22050, 10, 99);
        r.tags.push_back(SoundNumber(6, 101));
        return r;
    }()}}});
    const int32_t x = Play(slot, 0), y = Play(slot, 0);
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);
    testsupport::WarningCapture warnings;
    Queue(BuildSoundStreamItem(Item(Constant(3000, 6000))));
    Run(1024);
    SNDSTREAMPOS pos;
    EXPECT_EQ(SNDERR_NOFREE, SND_streamposition(stream_, &pos));
    EXPECT_EQ(1u, warnings.size());
    Run(1024);
    EXPECT_EQ(1u, warnings.size());  // once, not every round
    // Once a voice frees up the stream takes it and plays.
    SND_stop(x);
    std::vector<int16_t> left = Run(2048);
    EXPECT_EQ(0, SND_streamposition(stream_, &pos));
    EXPECT_GE(SNDTEST_streamvoice(stream_), 0);
    // The sound at x's voice was panned hard... the stream is in the middle.
    EXPECT_LT(FirstLoud(left, 0, 3000), left.size());
}

TEST_F(SoundStreamTest, DamagedChunksAreDropped) {
    OpenStream();
    Bytes good = BuildSoundStreamItem(Item(Constant(2000, 6000)));
    // The header is the first chunk; the first audio block follows it.
    const uint32_t headSize = uint32_t(good[4]) | uint32_t(good[5]) << 8;
    const size_t block = (headSize + 3) & ~3u;
    Bytes badOffset = good;
    badOffset[block + 12] = 0xF0;  // channel 0's data far outside its chunk
    badOffset[block + 13] = 0xFF;
    Bytes badHeader = good;
    badHeader[13] = 0xF0;  // the first tag's length runs past the chunk
    {
        testsupport::WarningCapture warnings;
        Queue(badOffset);
        Run(4096);
        EXPECT_TRUE(warnings.contains({"channel", "outside"}));
    }
    {
        testsupport::WarningCapture warnings;
        Queue(badHeader);
        std::vector<int16_t> left = Run(4096);
        EXPECT_TRUE(warnings.contains({"header", "refused"}));
        EXPECT_EQ(left.size(), FirstLoud(left, 0, 1000));  // its audio is dropped
    }
    // The stream still plays good items afterwards.
    Queue(good);
    std::vector<int16_t> left = Run(4096);
    EXPECT_LT(FirstLoud(left, 0, 1000), left.size());
}
