// The software mixer: resampling and filters against reference signals (with
// a tolerance), the 9-tap designs, conversion to 16 bits, the series sine and
// cosine, and the software reverb (delay network and node graph).
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "tests/nixa/SoundFixture.h"
#include "tests/support/PrintCapture.h"

namespace {

double RmsOf(const std::vector<int16_t>& v, size_t from, size_t to, size_t stride, size_t offset) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(v[i * stride + offset]) * v[i * stride + offset];
    return std::sqrt(s / double(to - from));
}

}  // namespace

TEST(SoundMixTest, ResamplingFollowsTheReferenceSignal) {
    const double rate = 22050, freq = 500, amp = 10000;
    std::vector<float> in(4000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(amp * std::sin(2 * M_PI * freq * double(i) / rate));
    const struct {
        uint32_t step;
        int quality;
        double tolerance;
    } cases[] = {{49152, 25, 60}, {49152, 60, 8}, {98304, 25, 60}, {98304, 60, 8}, {65536, 25, 0.01}, {23000, 60, 8}};
    for (const auto& c : cases)
        for (int32_t pull : {1, 100, 256}) {
            std::vector<float> out(1000);
            EXPECT_EQ(int32_t(c.step), SNDTEST_resample(c.step, c.quality, in.data(), int32_t(in.size()), out.data(),
                                                        int32_t(out.size()), pull));
            // Three input samples of history sit ahead of a resampled
            // output; at the source's own rate the samples pass straight.
            const double delay = c.step == 65536 ? 0.0 : 3.0;
            double worst = 0;
            for (size_t k = 0; k < out.size(); ++k) {
                const double at = double(k) * c.step / 65536.0 - delay;
                if (at < 1.0 && delay > 0) continue;  // still reading the silent history
                worst = std::max(worst, std::fabs(out[k] - amp * std::sin(2 * M_PI * freq * at / rate)));
            }
            EXPECT_LT(worst, c.tolerance) << c.step << " q" << c.quality << " pull " << pull;
        }
}

TEST(SoundMixTest, NineTapDesigns) {
    float t[5];
    SNDTEST_fir(0, 0.3f, 0, t);
    EXPECT_NEAR(1.0, t[0] + 2 * (t[1] + t[2] + t[3] + t[4]), 1e-5);  // unity at DC
    SNDTEST_fir(1, 0.3f, 0, t);
    EXPECT_NEAR(0.0, t[0] + 2 * (t[1] + t[2] + t[3] + t[4]), 0.1);                     // highpass: little DC
    EXPECT_NEAR(1.0, std::fabs(t[0] - 2 * t[1] + 2 * t[2] - 2 * t[3] + 2 * t[4]), 1e-5);  // unity at Nyquist
    // The impulse response is the taps, mirrored about the centre.
    SNDTEST_fir(0, 0.25f, 0, t);
    float hist[8] = {};
    std::vector<float> h;
    for (int i = 0; i < 9; ++i) h.push_back(SNDTEST_firstep(t, hist, i == 0 ? 1.0f : 0.0f));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(t[4 - i], h[size_t(i)]) << i;
        EXPECT_FLOAT_EQ(t[4 - i], h[size_t(8 - i)]) << i;
    }
    // Band-pass: more gain at its centre than at either edge of the band.
    SNDTEST_fir(2, 0.2f, 0.6f, t);
    auto gain = [&](double w) {
        double g = t[0];
        for (int i = 1; i <= 4; ++i) g += 2 * t[i] * std::cos(w * i);
        return std::fabs(g);
    };
    EXPECT_GT(gain(M_PI * 0.4), gain(0.0) + 0.3);
    EXPECT_GT(gain(M_PI * 0.4), gain(M_PI) + 0.3);
}

TEST(SoundMixTest, SixteenBitConversionSaturatesAndRounds) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {{40000.0f, 32767}, {-40000.0f, -32768}, {32767.4f, 32767}, {1.4f, 1},
                 {1.6f, 2},         {-1.6f, -2},         {0.0f, 0},         {-0.4f, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.out, SNDTEST_topcm(c.in)) << c.in;
}

TEST(SoundMixTest, SeriesSineAndCosine) {
    for (double x = -7.0; x <= 7.0; x += 0.37) {
        EXPECT_NEAR(std::sin(x), SNDTEST_sin(x), 2e-6) << x;
        EXPECT_NEAR(std::cos(x), SNDTEST_cos(x), 2e-6) << x;
    }
}

using SoundFilterTest = SoundEngineTest;

TEST_F(SoundFilterTest, LowpassAndHighpassOnVoices) {
    Open();
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Sine(2205, 5000, 22050, 8000), SNDCODEC_PCM16,
                                                                  22050, 1, 2204)}},
                                  SoundSample{{SoundSimpleRegion(Sine(2205, 100, 22050, 8000), SNDCODEC_PCM16, 22050,
                                                                  1, 2204)}}});
    auto level = [&](int sample, uint16_t lowpass, uint16_t highpass, bool* filtered = nullptr) {
        SNDPARAMS p;
        SND_initparams(&p);
        p.lowpass = lowpass;
        p.highpass = highpass;
        const int32_t h = SND_play(slot, sample, &p);
        EXPECT_GE(h, 0);
        if (filtered) *filtered = SNDTEST_haslowpass(h & 0xFF) || SNDTEST_hashighpass(h & 0xFF);
        std::vector<int16_t> out = Render(4000);
        SND_stop(h);
        Render(32);
        return RmsOf(out, 1000, 4000, 2, 0);
    };
    bool filtered = true;
    const double high = level(0, 0xFFFF, 0, &filtered);
    EXPECT_FALSE(filtered);
    EXPECT_GT(high, 3000.0);
    EXPECT_LT(level(0, 500, 0, &filtered), high / 4);
    EXPECT_TRUE(filtered);
    EXPECT_GT(level(0, 10000, 0), high * 0.7);  // above the tone: little change
    const double low = level(1, 0xFFFF, 0);
    EXPECT_LT(level(1, 0xFFFF, 4000, &filtered), low / 4);
    EXPECT_TRUE(filtered);
    EXPECT_GT(level(0, 0xFFFF, 1000), high * 0.7);
}

TEST_F(SoundFilterTest, RateChangesThePitch) {
    Open();
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Sine(2205, 441, 22050, 8000), SNDCODEC_PCM16,
                                                                  22050, 1, 2204)}}});
    const int32_t h = Play(slot, 0);
    SND_setratescale(h, 8192);  // an octave up: 882 Hz
    EXPECT_EQ(2 * 65536, SNDTEST_resamplerstep(h & 0xFF));
    std::vector<int16_t> out = Render(2205);
    int crossings = 0;
    for (size_t i = 501; i < 2205; ++i) crossings += (out[2 * i] >= 0) != (out[2 * (i - 1)] >= 0);
    // 882 Hz over 1704 samples: about 136 crossings.
    EXPECT_NEAR(2.0 * 882 * 1704 / 22050, crossings, 4);
}

using SoundReverbTest = SoundEngineTest;

namespace {

uint32_t PrimeAtLeast(uint32_t n) {
    for (;; ++n) {
        bool prime = n > 1;
        for (uint32_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
        if (prime) return n;
    }
}

}  // namespace

TEST_F(SoundReverbTest, BuiltInDelayLines) {
    Open();
    EXPECT_EQ(-1, SNDTEST_reverblinelength(0));
    ASSERT_EQ(0, SND_seteffect(0x10, 127, 2, 0, 0));
    EXPECT_EQ(2207, SNDTEST_reverblinelength(0));  // 100 ms at 22050 Hz
    const uint32_t ms[] = {100, 70, 49, 34};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(int32_t(PrimeAtLeast(22050 * ms[i] / 1000)), SNDTEST_reverblinelength(i));
    EXPECT_EQ(-1, SNDTEST_reverblinelength(4));
    SND_seteffect(0x10, 0, 0, 0, 0);
    EXPECT_EQ(-1, SNDTEST_reverblinelength(0));
}

TEST_F(SoundReverbTest, TailStopsAfterItsIdleCount) {
    Open();
    const int32_t slot = AddBank({SoundSample{{SoundSimpleRegion(Sine(2000, 300, 22050, 8000), SNDCODEC_PCM16, 22050),
                                               }}});
    ASSERT_EQ(0, SND_seteffect(0x10, 127, 2, 0, 0));
    EXPECT_EQ(3000, SNDTEST_reverbidle());  // nothing computed until a voice sends
    SoundRegion r = SoundSimpleRegion(Sine(2000, 300, 22050, 8000));
    r.tags.push_back(SoundNumber(19, 127));  // the region's effect send
    const int32_t wet = AddBank({SoundSample{{r}}});
    SNDPARAMS p;
    SND_initparams(&p);
    p.drylevel = 0;  // only the reverb is heard
    const int32_t h = SND_play(wet, 0, &p);
    ASSERT_GE(h, 0);
    std::vector<int16_t> out = Render(2000);
    EXPECT_LT(SNDTEST_reverbidle(), 3);
    EXPECT_GT(RmsOf(out, 200, 2000, 2, 0), 100.0);
    // The built-in network feeds every bus the same.
    for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
    // The sound ends; the tail rings on.
    out = Render(3000);
    EXPECT_EQ(1, SND_isfinished(h));
    EXPECT_GT(RmsOf(out, 100, 1500, 2, 0), 10.0);
    const int32_t idle = SNDTEST_reverbidle();
    EXPECT_GT(idle, 5);
    EXPECT_LT(idle, 3000);
    // 3000 slices later it stops computing: the count stays and the output is silent.
    Render(uint32_t(3000 * 256));
    EXPECT_EQ(3000, SNDTEST_reverbidle());
    out = Render(1000);
    EXPECT_EQ(3000, SNDTEST_reverbidle());
    for (int16_t s : out) ASSERT_EQ(0, s);
    (void)slot;
}


TEST_F(SoundReverbTest, MonoGraphWiringCopiedToBothBuses) {
    Open();
    ReverbWiring mono;
    mono.node(0, 0);        // input
    mono.node(6, 1, 512);   // gain 2.0 on tap 1
    mono.links.push_back({0, 1, 1, 1});
    const Bytes graph = BuildReverbGraph({mono, ReverbWiring()});
    ASSERT_EQ(0, SND_seteffect(0x10, 127, 1, reinterpret_cast<intptr_t>(graph.data()), int32_t(graph.size())));
    SoundRegion r = SoundSimpleRegion(Constant(3000, 8000));
    r.tags.push_back(SoundNumber(19, 64));
    const int32_t slot = AddBank({SoundSample{{r}}});
    SNDPARAMS p;
    SND_initparams(&p);
    p.drylevel = 0;
    ASSERT_GE(SND_play(slot, 0, &p), 0);
    std::vector<int16_t> out = Render(1000);
    EXPECT_GT(out[2 * 500], 500);
    EXPECT_EQ(out[2 * 500], out[2 * 500 + 1]);
}

TEST_F(SoundReverbTest, GraphIndexesAreChecked) {
    Open();
    SoundRegion r = SoundSimpleRegion(Constant(3000, 8000));
    r.tags.push_back(SoundNumber(19, 64));
    const int32_t slot = AddBank({SoundSample{{r}}});
    // Links naming nodes that do not exist are ignored (with a warning); a
    // loop through a mixer reads silence for the looping input.
    ReverbWiring w;
    w.node(0, 0);
    w.node(8, 1);  // mixer on tap 1
    w.links = {{0, 1, 1, 1}, {1, 1, 2, 2}, {0, 7, 2, 1}, {0xFFFFFFFF, 1, 1, 2}, {5, 0x40000000, 1, 1}};
    const Bytes graph = BuildReverbGraph({w, w});
    {
        testsupport::WarningCapture warnings;
        ASSERT_EQ(0, SND_seteffect(0x10, 127, 1, reinterpret_cast<intptr_t>(graph.data()), int32_t(graph.size())));
        EXPECT_TRUE(warnings.contains({"reverb", "link"}));
    }
    SNDPARAMS p;
    SND_initparams(&p);
    p.drylevel = 0;
    ASSERT_GE(SND_play(slot, 0, &p), 0);
    std::vector<int16_t> out = Render(1000);
    EXPECT_GT(out[2 * 500 + 1], 100);  // tap 1 of the stereo wiring: bus 0
    // Descriptions cut short are refused whole.
    for (size_t cut : {size_t(10), size_t(60), graph.size() - 5}) {
        testsupport::WarningCapture warnings;
        SND_seteffect(0x10, 127, 1, reinterpret_cast<intptr_t>(graph.data()), int32_t(cut));
        EXPECT_FALSE(warnings.empty()) << cut;
        out = Render(300);
        EXPECT_EQ(0, out[2 * 200 + 1]) << cut;  // no reverb: nothing heard
    }
    // A delay network whose lines do not fit its size is refused too.
    const Bytes network = {'F', 'X', 0, 0, 3, 0, 0, 250, 0, 100, 64, 0};
    testsupport::WarningCapture warnings;
    SND_seteffect(0x10, 127, 1, reinterpret_cast<intptr_t>(network.data()), int32_t(network.size()));
    EXPECT_EQ(-1, SNDTEST_reverblinelength(0));
    EXPECT_FALSE(warnings.empty());
}

TEST_F(SoundReverbTest, DescriptionsAreTakenOnlyWithTheirSize) {
    Open();
    const std::vector<ReverbLine> network[3] = {{{100, 64, 0}, {70, 64, 95}}, {}, {}};
    ReverbWiring w;
    w.node(0, 0);
    w.node(7, 1, 64, 30, 0);  // an all-pass delay on tap 1
    w.links.push_back({0, 1, 1, 1});
    const Bytes full[] = {BuildReverbNetwork(network, 250), BuildReverbGraph({w, w})};
    const struct {
        const char* what;
        Bytes bytes;
        int kind;  // with its size
    } cases[] = {
        {"network", full[0], 2},
        {"graph", full[1], 1},
        // A file cut short: the header promises more than is there.
        {"network cut", Bytes(full[0].begin(), full[0].begin() + 12), 0},
        {"graph cut", Bytes(full[1].begin(), full[1].begin() + 58), 0},
        {"header cut", Bytes(full[0].begin(), full[0].begin() + 5), 0},
    };
    for (const auto& c : cases) {
        // In a block of exactly its size, so reading past it shows.
        const std::unique_ptr<uint8_t[]> block(new uint8_t[c.bytes.size()]);
        memcpy(block.get(), c.bytes.data(), c.bytes.size());
        const intptr_t at = reinterpret_cast<intptr_t>(block.get());
        {
            testsupport::WarningCapture warnings;
            ASSERT_EQ(0, SND_seteffect(0x10, 127, 1, at, int32_t(c.bytes.size())));
            EXPECT_EQ(c.kind, SNDTEST_reverbkind()) << c.what;
            EXPECT_EQ(c.kind == 0, !warnings.empty()) << c.what;
        }
        // Without a size nothing the description says can be checked.
        testsupport::WarningCapture warnings;
        ASSERT_EQ(0, SND_seteffect(0x10, 127, 1, at, -1));
        EXPECT_EQ(0, SNDTEST_reverbkind()) << c.what;
        EXPECT_TRUE(warnings.contains({"reverb", "size"})) << c.what;
        SND_seteffect(0x10, 0, 0, -1, -1);
    }
    // The built-in reverb needs no description.
    ASSERT_EQ(0, SND_seteffect(0x10, 127, 2, -1, -1));
    EXPECT_EQ(2, SNDTEST_reverbkind());
}

TEST_F(SoundFilterTest, TimeStretchChangesTheLengthNotThePitch) {
    Open();
    // Windows of 128 samples over 8192 samples, each splice offset half a
    // window: splices of a whole window, enough for twice and half the speed.
    SoundTag stretch;
    stretch.tag = 152;
    stretch.payload = {0, 64};
    PutU32BE(stretch.payload, 8192);
    stretch.payload.resize(6 + 64, 64);
    SoundRegion r = SoundSimpleRegion(Sine(8192, 441, 22050, 8000));
    r.tags.push_back(stretch);
    const int32_t slot = AddBank({SoundSample{{r}}});
    auto lengthAt = [&](uint16_t speed, int* crossings) {
        SNDPARAMS p;
        SND_initparams(&p);
        p.speed = speed;
        const int32_t h = SND_play(slot, 0, &p);
        EXPECT_GE(h, 0);
        uint32_t frames = 0;
        *crossings = 0;
        int16_t last = 0;
        while (!SND_isfinished(h) && frames < 40000) {
            std::vector<int16_t> out = Render(256);
            for (size_t i = 0; i < 256; ++i) {
                *crossings += (out[2 * i] >= 0) != (last >= 0);
                last = out[2 * i];
            }
            frames += 256;
        }
        Render(64);
        return frames;
    };
    int c1 = 0, c2 = 0, c3 = 0;
    const uint32_t normal = lengthAt(4096, &c1);
    const uint32_t faster = lengthAt(8192, &c2);
    const uint32_t slower = lengthAt(2048, &c3);
    EXPECT_NEAR(8192.0, double(normal), 300.0);
    EXPECT_NEAR(4096.0, double(faster), 400.0);
    EXPECT_NEAR(16384.0, double(slower), 800.0);
    // The tone keeps its pitch: crossings follow the length.
    EXPECT_NEAR(double(c1) / normal, double(c2) / faster, 0.01);
    EXPECT_NEAR(double(c1) / normal, double(c3) / slower, 0.01);
}
