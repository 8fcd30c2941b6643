// Sample decoders: vectors for 16-bit and 8-bit PCM, XA ADPCM and the speech
// codec, one-shot and looping, pulled in pieces of every size; the encoders
// of the bank writer round-trip through them.
#include <cmath>

#include "tests/nixa/SoundFixture.h"

namespace {

std::vector<float> Decode(int codec, const Bytes& data, int32_t count, int32_t samples, int32_t pull = 64,
                          int32_t loopstart = -1, int32_t loopend = -1, int variant = 0, int32_t* result = nullptr) {
    std::vector<float> out(size_t(samples) + 1, -999.0f);
    const int32_t rc = SNDTEST_decode(codec, variant, data.data(), data.size(), count, loopstart, loopend, out.data(),
                                      samples, pull);
    if (result) *result = rc;
    out.pop_back();
    return out;
}

double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

}  // namespace

TEST(SoundDecodeTest, Pcm16AndPcm8Vectors) {
    const Bytes pcm16 = {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF};
    std::vector<float> out = Decode(SNDCODEC_PCM16, pcm16, 4, 4);
    EXPECT_EQ((std::vector<float>{-32768.0f, 32767.0f, 1.0f, -1.0f}), out);
    // Unknown codec numbers decode as 16-bit PCM.
    EXPECT_EQ(out, Decode(7, pcm16, 4, 4));
    EXPECT_EQ(out, Decode(99, pcm16, 4, 4));
    const Bytes pcm8 = {0x80, 0x7F, 0x00, 0xFF};
    EXPECT_EQ((std::vector<float>{-32768.0f, 32512.0f, 0.0f, -256.0f}), Decode(SNDCODEC_PCM8, pcm8, 4, 4));
}

TEST(SoundDecodeTest, OneShotEndsWithSilenceThenTheEnd) {
    // The call that passes the end fills with silence; the call after it
    // reports the end.
    const Bytes pcm = EncodePcm16({100, 200, 300});
    const struct {
        int32_t pull, result, zeros;
    } cases[] = {{1, -4, 0}, {2, -5, 1}, {5, 5, 2}};
    for (const auto& c : cases) {
        int32_t rc = 0;
        std::vector<float> out = Decode(SNDCODEC_PCM16, pcm, 3, 5, c.pull, -1, -1, 0, &rc);
        EXPECT_EQ(c.result, rc) << c.pull;
        EXPECT_EQ(100.0f, out[0]);
        EXPECT_EQ(300.0f, out[2]);
        for (int z = 0; z < c.zeros; ++z) EXPECT_EQ(0.0f, out[size_t(3 + z)]) << c.pull;
        int32_t more = 0;
        Decode(SNDCODEC_PCM16, pcm, 3, 12, c.pull, -1, -1, 0, &more);
        EXPECT_LT(more, 0) << c.pull;
    }
}

TEST(SoundDecodeTest, LoopingPcmRepeatsTheLoop) {
    // Loop start 100, end 199: 0-199, then 100-199 again and again.
    std::vector<int16_t> ramp(300);
    for (int i = 0; i < 300; ++i) ramp[size_t(i)] = int16_t((i % 200 - 100) * 256);
    for (int codec : {SNDCODEC_PCM16, SNDCODEC_PCM8}) {
        const Bytes data = codec == SNDCODEC_PCM8 ? EncodePcm8(ramp) : EncodePcm16(ramp);
        for (int32_t pull : {7, 64, 256}) {
            std::vector<float> out = Decode(codec, data, 300, 500, pull, 100, 199, 1);
            for (int i = 0; i < 200; ++i) ASSERT_EQ(float(ramp[size_t(i)]), out[size_t(i)]) << i;
            for (int i = 200; i < 500; ++i)
                ASSERT_EQ(float(ramp[size_t(100 + (i - 200) % 100)]), out[size_t(i)]) << i << " " << pull;
        }
    }
}

TEST(SoundDecodeTest, XaVectors) {
    // Filter 0, shift 0: a first nibble of 1 is 4096, the next 0.
    Bytes block(15, 0);
    block[1] = 0x10;
    std::vector<float> out = Decode(SNDCODEC_XA, block, 28, 28);
    EXPECT_EQ(4096.0f, out[0]);
    EXPECT_EQ(0.0f, out[1]);  // filter 0 predicts nothing
    // Negative nibbles and larger shifts.
    block[0] = 0x04;  // shift 4: scale 256
    block[1] = 0x8F;  // -8, -1
    out = Decode(SNDCODEC_XA, block, 28, 28);
    EXPECT_EQ(-2048.0f, out[0]);
    EXPECT_EQ(-256.0f, out[1]);
}

TEST(SoundDecodeTest, XaPrediction) {
    // Block 1 (filter 0, shift 0) ends on 4096; block 2 (filter 1, all
    // nibbles 0) then decays it by 0.9375 per sample.
    Bytes data(30, 0);
    data[14] = 0x01;  // sample 27: low nibble of the last byte
    data[15] = 0x10;  // filter 1, shift 0
    std::vector<float> out = Decode(SNDCODEC_XA, data, 56, 56);
    EXPECT_EQ(0.0f, out[26]);
    EXPECT_EQ(4096.0f, out[27]);
    EXPECT_EQ(3840.0f, out[28]);
    EXPECT_EQ(3600.0f, out[29]);
    // Filter 2 uses both history samples.
    data[15] = 0x20;
    out = Decode(SNDCODEC_XA, data, 56, 56);
    EXPECT_FLOAT_EQ(4096.0f * 1.796875f, out[28]);
    EXPECT_FLOAT_EQ(out[28] * 1.796875f - 0.8125f * 4096.0f, out[29]);
    // Shifts 13 to 15 count every nibble as 0; filter numbers past 3 act as 3.
    data[15] = 0x0D;
    data[16] = 0x77;
    out = Decode(SNDCODEC_XA, data, 56, 56);
    EXPECT_EQ(0.0f, out[28]);
    EXPECT_EQ(0.0f, out[29]);
    data[15] = 0x70;
    data[16] = 0x00;
    std::vector<float> seven = Decode(SNDCODEC_XA, data, 56, 56);
    data[15] = 0x30;
    std::vector<float> three = Decode(SNDCODEC_XA, data, 56, 56);
    EXPECT_EQ(three, seven);
}

TEST(SoundDecodeTest, XaEncoderRoundTrip) {
    const std::vector<int16_t> sine = Sine(1000, 440, 22050, 12000);
    const Bytes coded = EncodeXa(sine);
    EXPECT_EQ(size_t((1000 + 27) / 28 * 15), coded.size());
    for (int32_t pull : {1, 27, 28, 29, 256}) {
        std::vector<float> out = Decode(SNDCODEC_XA, coded, 1000, 1000, pull);
        double err = 0;
        for (size_t i = 0; i < 1000; ++i) err = std::max(err, std::fabs(double(out[i]) - sine[i]));
        EXPECT_LT(err, 400.0) << pull;
    }
}

TEST(SoundDecodeTest, XaLoopResumesExactlyAtTheLoopStart) {
    const std::vector<int16_t> sine = Sine(200, 300, 22050, 10000);
    const Bytes coded = EncodeXa(sine);
    const int32_t start = 50, end = 150;  // neither on a block boundary
    const std::vector<float> once = Decode(SNDCODEC_XA, coded, 200, 200);
    for (int32_t pull : {3, 28, 100}) {
        std::vector<float> loop = Decode(SNDCODEC_XA, coded, 200, 151 + 101 * 3, pull, start, end, 1);
        for (int i = 0; i <= end; ++i) ASSERT_EQ(once[size_t(i)], loop[size_t(i)]) << i;
        for (int pass = 0; pass < 3; ++pass)
            for (int i = start; i <= end; ++i)
                ASSERT_EQ(once[size_t(i)], loop[size_t(151 + pass * 101 + i - start)]) << pass << " " << i << " " << pull;
    }
}

TEST(SoundDecodeTest, SpeechCodecCarriesTheLevel) {
    // A loud burst, silence, a quieter burst: the coarse coder keeps them apart.
    std::vector<int16_t> s;
    for (int i = 0; i < 864; ++i) s.push_back(int16_t((i / 8) % 2 ? 12000 : -12000));
    for (int i = 0; i < 864; ++i) s.push_back(0);
    for (int i = 0; i < 864; ++i) s.push_back(int16_t((i / 8) % 2 ? 3000 : -3000));
    const Bytes coded = EncodeSpeech(s);
    for (int32_t pull : {5, 108, 432, 500}) {
        std::vector<float> out = Decode(SNDCODEC_SPEECH, coded, int32_t(s.size()), int32_t(s.size()), pull);
        const double loud = Rms(out, 0, 864), silent = Rms(out, 900, 1700), quiet = Rms(out, 1728, 2592);
        EXPECT_GT(loud, 4000.0) << pull;
        EXPECT_LT(silent, 100.0) << pull;
        EXPECT_GT(quiet, 1000.0) << pull;
        EXPECT_LT(quiet, loud / 2) << pull;
    }
}

TEST(SoundDecodeTest, SpeechReflectionToPredictor) {
    float k[12] = {}, a[12];
    SNDTEST_speechcoefficients(k, a);
    for (float x : a) EXPECT_EQ(0.0f, x);
    // One stage: the predictor is the negated coefficient.
    k[0] = 0.5f;
    SNDTEST_speechcoefficients(k, a);
    EXPECT_FLOAT_EQ(-0.5f, a[0]);
    for (int i = 1; i < 12; ++i) EXPECT_NEAR(0.0f, a[i], 1e-6) << i;
}

TEST(SoundDecodeTest, SpeechPitchLagsStayInsideTheHistory) {
    // Frames whose subframes ask for the longest lag and full pitch gain:
    // the lag is held to what the history holds, and every sample is finite.
    Bytes coded;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            acc |= ((v >> i) & 1u) << bits;
            if (++bits == 8) {
                coded.push_back(uint8_t(acc));
                acc = 0;
                bits = 0;
            }
        }
    };
    put(0, 1), put(15, 4), put(3, 4), put(10, 6);  // header
    for (int f = 0; f < 3; ++f) {
        put(32, 6);
        for (int i = 1; i < 4; ++i) put(0, 6);
        for (int i = 4; i < 12; ++i) put(16, 5);
        for (int sub = 0; sub < 4; ++sub) {
            put(255, 8), put(15, 4), put(63, 6), put(0, 1), put(0, 1);
            for (int i = 0; i < 54; ++i) put(3, 2);  // +2 everywhere
        }
    }
    put(0, 8);
    put(0, 8);
    std::vector<float> out = Decode(SNDCODEC_SPEECH, coded, 1296, 1296, 100);
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(Rms(out, 0, 1296), 0.0);
}

TEST(SoundDecodeTest, ReservedCodecsHaveNoDecoder) {
    const Bytes data(64, 0);
    for (int codec : {14, 15, 16, 20, 64}) {
        int32_t rc = 0;
        Decode(codec, data, 10, 10, 10, -1, -1, 0, &rc);
        EXPECT_EQ(-2, rc) << codec;
    }
    // The speech codec has no looping variant.
    int32_t rc = 0;
    Decode(SNDCODEC_SPEECH, data, 10, 10, 10, 0, 5, 1, &rc);
    EXPECT_EQ(-2, rc);
}

TEST(SoundDecodeTest, DataCutShortReadsNothingPastIt) {
    // A speech bit stream that runs out ends the sample; XA and PCM read no
    // further than the data they were given (the sanitizer checks).
    const Bytes speech = EncodeSpeech(std::vector<int16_t>(2000, 5000));
    Bytes cut(speech.begin(), speech.begin() + 40);
    int32_t rc = 0;
    std::vector<float> out = Decode(SNDCODEC_SPEECH, cut, 2000, 2000, 432, -1, -1, 0, &rc);
    EXPECT_LT(rc, 0);
    Bytes xa(20, 0x11);
    Decode(SNDCODEC_XA, xa, 56, 56);
}
