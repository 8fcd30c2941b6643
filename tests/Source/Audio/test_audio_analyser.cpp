// The music stream's spectrum analyser: the transform, the collection of
// samples into it, its registration, and bad arguments refused.
#include <cmath>
#include <complex>
#include <vector>

#include "Source/Audio/AudioAnalyser.h"
#include "tests/Source/Audio/AudioTestEnv.h"
#include "tests/support/PrintCapture.h"

namespace {

// Checks the spectrum analyser from its transform up to its place on the music stream. The
// effect's process call pulls a block from the upstream node, passes it on and collects samples
// until 512 are in; the transform of these gives reOut and imOut, which ComputeSpectrum reduces to
// magnitudes, bass and band. All of this sits in the one state behind audio::Spectrum(), so the
// fixture resets it before and after each test; the last test runs on the opened audio instead.
class SpectrumTest : public ::testing::Test {
protected:
    void SetUp() override { audio::ResetSpectrum(); }
    void TearDown() override { audio::ResetSpectrum(); }
};

TEST_F(SpectrumTest, TheTransformMatchesTheDirectSumForwardAndBack) {
    for (uint32_t n : {2u, 8u, 64u, 512u}) {
        SCOPED_TRACE(n);
        std::vector<float> re(n), im(n), outRe(n), outIm(n), backRe(n), backIm(n);
        for (uint32_t i = 0; i < n; ++i) {
            re[i] = float(std::sin(0.3 * i) + 0.25 * std::cos(1.7 * i));
            im[i] = float(0.1 * (i % 5));
        }
        ASSERT_TRUE(audio::fft_double(n, false, re.data(), im.data(), outRe.data(), outIm.data()));
        // Without the inverse flag the transform turns the positive way; the
        // inverse turns back and divides by the size.
        for (uint32_t k = 0; k < n; k += std::max(1u, n / 16)) {
            // The plain sum costs n steps a bin, so 16 bins are compared for 64 and 512, and every
            // bin for 2 and 8. The error allowed grows with n because the sums do; the way back is
            // divided by n and gets a fixed bound.
            std::complex<double> sum = 0;
            for (uint32_t i = 0; i < n; ++i)
                sum += std::complex<double>(re[i], im[i]) * std::polar(1.0, 2.0 * M_PI * double(k) * i / n);
            EXPECT_NEAR(sum.real(), outRe[k], 1e-3 * n) << k;
            EXPECT_NEAR(sum.imag(), outIm[k], 1e-3 * n) << k;
        }
        ASSERT_TRUE(audio::fft_double(n, true, outRe.data(), outIm.data(), backRe.data(), backIm.data()));
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(re[i], backRe[i], 1e-4);
            EXPECT_NEAR(im[i], backIm[i], 1e-4);
        }
    }
    // Without an Im input the input is real.
    std::vector<float> re(4, 1.0f), outRe(4), outIm(4);
    // Four ones add up to 4 in bin 0 and cancel in bin 1: 1 + i - 1 - i = 0.
    ASSERT_TRUE(audio::fft_double(4, false, re.data(), nullptr, outRe.data(), outIm.data()));
    EXPECT_FLOAT_EQ(4.0f, outRe[0]);
    EXPECT_FLOAT_EQ(0.0f, outRe[1]);
}

TEST_F(SpectrumTest, BadArgumentsAreRefusedWithAReportNotTheEndOfTheProcess) {
    std::vector<float> a(16), b(16), c(16), d(16);
    testsupport::DeviceCapture print(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    EXPECT_FALSE(audio::fft_double(12, false, a.data(), b.data(), c.data(), d.data()));
    EXPECT_FALSE(audio::fft_double(1, false, a.data(), b.data(), c.data(), d.data()));
    EXPECT_FALSE(audio::fft_double(0, false, a.data(), b.data(), c.data(), d.data()));
    // Null is refused for the real input and for both outputs; a null imaginary input is valid, as
    // the test above shows.
    EXPECT_FALSE(audio::fft_double(16, false, nullptr, b.data(), c.data(), d.data()));
    EXPECT_FALSE(audio::fft_double(16, false, a.data(), b.data(), nullptr, d.data()));
    EXPECT_FALSE(audio::fft_double(16, false, a.data(), b.data(), c.data(), nullptr));
    EXPECT_EQ(-1, audio::NumberOfBitsNeeded(1));
    EXPECT_EQ(9, audio::NumberOfBitsNeeded(512));
    EXPECT_TRUE(print.contains({"NumSamples=12", "is not power of two"}));
    EXPECT_TRUE(print.contains({"RealIn", "== NULL"}));
    EXPECT_TRUE(print.contains({"ImagOut", "== NULL"}));
    EXPECT_TRUE(print.contains({"argument 1 to NumberOfBitsNeeded is too small"}));
}

// A node as the engine makes it, with an upstream node that gives a ramp.
struct Chain {
    // Raw bytes rather than an SNDNODE, since the effect needs room for its registration beyond
    // the node itself.
    alignas(16) unsigned char node[128] = {};
    SNDNODE up{};
    static int32_t source(SNDNODE*, int32_t count, float* dst, float*, int32_t) {
        for (int32_t i = 0; i < count; ++i) dst[i] = float(i % 7) - 3.0f;
        return count;
    }
    static int32_t empty(SNDNODE*, int32_t, float*, float*, int32_t) { return 0; }
    SNDNODE* Node() { return reinterpret_cast<SNDNODE*>(node); }
    Chain() {
        static_assert(sizeof node >= sizeof(SNDNODE) + 12, "room for the registration");
        up.process = source;
        Node()->up = &up;
        const SNDEFFECT e = audio::SpectrumEffect();
        EXPECT_LE(e.nodesize, sizeof node);
        e.init(Node(), e.user, 3);
    }
    // Without the release the state's node table would keep a pointer into this object after it is
    // gone.
    ~Chain() { audio::SpectrumEffect().release(Node()); }
};

TEST_F(SpectrumTest, EveryFullBlockOf512IsTransformedAndTheRestOfTheBlockDropped) {
    Chain chain;
    std::vector<float> dst(10000), scratch(10000);
    audio::SpectrumState& s = audio::Spectrum();
    EXPECT_EQ(300, audio::SpectrumEffectProcess(chain.Node(), 300, dst.data(), scratch.data(), 0));
    EXPECT_EQ(300, s.fill);
    EXPECT_EQ(0, s.transforms);
    EXPECT_FLOAT_EQ(-3.0f, dst[0]) << "the block passes on";
    EXPECT_FLOAT_EQ(float(299 % 7) - 3.0f, s.re[299]);
    // 212 of these samples complete the 512 and start the transform; the 88 left are dropped, so
    // fill is 0 and not 88.
    EXPECT_EQ(300, audio::SpectrumEffectProcess(chain.Node(), 300, dst.data(), scratch.data(), 0));
    EXPECT_EQ(1, s.transforms);
    EXPECT_EQ(0, s.fill);
    // 600 words: one transform, the last 88 not carried over.
    EXPECT_EQ(600, audio::SpectrumEffectProcess(chain.Node(), 600, dst.data(), scratch.data(), 0));
    EXPECT_EQ(2, s.transforms);
    EXPECT_EQ(0, s.fill);
    // The two capture buffers alternate per block.
    EXPECT_FLOAT_EQ(dst[5], s.capture[0][5]);
    // The ramp starts anew with each block, so sample 5 is 5 - 3 = 2 in all three blocks, and both
    // buffers match dst whichever was written last.
    EXPECT_FLOAT_EQ(dst[5], s.capture[1][5]);
    // Upstream has nothing: its answer comes back and nothing is collected.
    chain.up.process = Chain::empty;
    EXPECT_EQ(0, audio::SpectrumEffectProcess(chain.Node(), 300, dst.data(), scratch.data(), 0));
    EXPECT_EQ(0, s.fill);
}

TEST_F(SpectrumTest, ABlockLargerThanTheInputNeverRunsPastIt) {
    Chain chain;
    audio::SpectrumState& s = audio::Spectrum();
    std::vector<float> dst(20000), scratch(20000);
    // 500 first, then a huge block: only what fits goes in.
    audio::SpectrumEffectProcess(chain.Node(), 500, dst.data(), scratch.data(), 0);
    // Only 12 samples are missing to 512; the other 19988 are passed on but not collected, hence
    // one transform and not 40.
    EXPECT_EQ(20000, audio::SpectrumEffectProcess(chain.Node(), 20000, dst.data(), scratch.data(), 0));
    EXPECT_EQ(1, s.transforms);
    EXPECT_EQ(0, s.fill);
    EXPECT_FLOAT_EQ(float(19999 % 7) - 3.0f, dst[19999]) << "the whole block still passes on";
}

TEST_F(SpectrumTest, NodesRegisterUnderTheKeyAndLeaveOnRelease) {
    {
        Chain a, b;
        int registered = 0;
        for (SNDNODE* n : audio::Spectrum().nodes) registered += n == a.Node() || n == b.Node();
        EXPECT_EQ(2, registered);
    }
    for (SNDNODE* n : audio::Spectrum().nodes) EXPECT_EQ(nullptr, n);
    const SNDEFFECT e = audio::SpectrumEffect();
    EXPECT_EQ(31, e.key);
    EXPECT_EQ(123, int(reinterpret_cast<intptr_t>(e.user)));
}

TEST_F(SpectrumTest, TheReductionFollowsBassAndBandLevels) {
    audio::SpectrumState& s = audio::Spectrum();
    s.reOut[1] = 80.0f;  // magnitude 10
    s.reOut[2] = 0.0f;
    s.imOut[2] = 160.0f;  // 20
    s.reOut[20] = 800.0f;  // 100
    // Works on bins set by hand, with no transform before it. A magnitude is the bin's length
    // divided by 8, so 80 gives 10 and 160 gives 20; these two add up to the bass of 30, while bin
    // 20 sets the band level.
    audio::ComputeSpectrum();
    EXPECT_FLOAT_EQ(10.0f, s.magnitude[1]);
    EXPECT_FLOAT_EQ(20.0f, s.magnitude[2]);
    EXPECT_FLOAT_EQ(30.0f, s.bass);
    EXPECT_FLOAT_EQ(100.0f, s.band);
    s.reOut[1] = 0;
    s.imOut[2] = 0;
    // The bass bins are now 0, yet the level falls only from 30 to 15, whereas the first call rose
    // to 30 at once.
    audio::ComputeSpectrum();
    EXPECT_FLOAT_EQ(15.0f, s.bass) << "half way down";
}

class SpectrumOnMusic : public AudioEnv {};

TEST_F(SpectrumOnMusic, TheMusicStreamCarriesTheAnalyserWhileOpen) {
    Open();
    ASSERT_TRUE(audio->OpenMusicStream());
    // This counts effects of any kind, so with the next line it shows that the analyser is the
    // only one added.
    EXPECT_EQ(1, engine.Count("streameffect "));
    EXPECT_EQ(1, engine.Count("streameffect 3 31"));
    audio->CloseMusicStream();
    EXPECT_EQ(1, engine.Count("streamremoveeffect 3 31"));
}

}  // namespace
