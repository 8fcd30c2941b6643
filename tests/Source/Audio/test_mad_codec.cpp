// The MAD codec: the coefficient code, hand-built blocks of every code
// length, predicted frames with and without motion, dropping late chunks, the
// frame pool, refused broken streams, and the encoder's round trip.
#include <cmath>
#include <map>
#include <memory>

#include "Source/Audio/MadCodec.h"
#include "Source/Audio/MadTables.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tools/formats/mad.h"

namespace {

using namespace mad;

// Damaged movie data is said on the alert channel, never as an assertion;
// each case starts with nothing said yet.
struct DataReports : testsupport::DeviceCapture {
    DataReports() : DeviceCapture(PRINTDEV_CONSOLE, PRINTCH_ALERT) { PRINT_forgetdatafaults(); }
    ~DataReports() { PRINT_forgetdatafaults(); }
    testsupport::WarningCapture assertions;
};

// Chunks from memory; counts what went back.
class VectorSource : public MadChunkSource {
public:
    explicit VectorSource(std::vector<Bytes> chunks, int setting = 1) : mChunks(std::move(chunks)), mSetting(setting) {}
    bool NextChunk(MadChunk* c) override {
        if (mNext >= mChunks.size()) return false;
        const Bytes& b = mChunks[mNext++];
        *c = {b.data(), uint32_t(b.size()), nullptr};
        return true;
    }
    void ReleaseChunk(const MadChunk&) override { ++released; }
    int FrameSetting() const override { return mSetting; }
    // The first chunk, as the AV layer hands it to Init.
    MadChunk First() {
        MadChunk c;
        NextChunk(&c);
        return c;
    }
    int released = 0;

private:
    std::vector<Bytes> mChunks;
    size_t mNext = 0;
    int mSetting;
};

struct Codec {
    explicit Codec(std::vector<Bytes> chunks, int setting = 1) : source(std::move(chunks), setting) {
        EnsureGameHeap();
        EXPECT_EQ(2, codec.Init(&source, source.First()));
    }
    MAD_FRAME* Next(int index) { return static_cast<MAD_FRAME*>(codec.GetFrame(index)); }
    VectorSource source;
    MAD_CODEC_INTERNAL codec;
};

constexpr uint32_t kTiming = 4369000;  // 15 frames per second

Bytes KeyChunk(int w, int h, int q, const Bytes& bits) { return MadChunkBytes(kTagKey, kTiming, w, h, q, bits); }

// A 16x16 key frame whose six blocks carry only DC values.
Bytes DcKey(const int dc[6]) {
    MadBitWriter bw;
    for (int b = 0; b < 6; ++b) {
        bw.Put(uint32_t(dc[b]) & 255, 8);
        bw.PutEndOfBlock();
    }
    return KeyChunk(16, 16, 4, bw.Finish());
}

TEST(MadTables, TheCoefficientCodeIsPrefixFreeAndFillsItsTreeAndEachPairHasOneCode) {
    struct Code {
        uint32_t code;
        int bits;
    };
    std::vector<Code> codes = {{kEndOfBlock, 2}, {kEscape, 6}};
    std::map<std::pair<int, int>, int> pairs;
    for (const CoefCode& c : kCoefCodes) {
        codes.push_back({c.code, c.bits});
        EXPECT_EQ(0, pairs[std::make_pair(int(c.run), int(c.level))]++) << "run " << int(c.run) << " level " << int(c.level);
        EXPECT_LT(c.code, 1u << c.bits);
    }
    double kraft = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        // Each table code carries a sign bit after it.
        kraft += std::ldexp(1.0, -codes[i].bits - (i >= 2 ? 1 : 0)) * (i >= 2 ? 2 : 1);
        for (size_t j = 0; j < codes.size(); ++j) {
            if (i == j || codes[i].bits > codes[j].bits) continue;
            EXPECT_NE(codes[i].code, codes[j].code >> (codes[j].bits - codes[i].bits))
                << "code " << i << " is a prefix of code " << j;
        }
    }
    // Only the codes starting with twelve zeros are unused.
    EXPECT_DOUBLE_EQ(1.0 - std::ldexp(1.0, -12), kraft);
    EXPECT_EQ(111, kCoefCodeCount);
}

TEST(MadTables, InverseScaleAndDequantisation) {
    EXPECT_EQ(0x2000, InverseScale(0));
    EXPECT_EQ(0x1712, InverseScale(1));
    EXPECT_EQ(0x1712, InverseScale(8));
    EXPECT_EQ(0x2000, InverseScale(4));
    EXPECT_EQ(0x73FC, InverseScale(7));
    EXPECT_EQ(65536, DequantFactor(9, 0));
    // ((q * w) << 13) * scale >> 16, rounded.
    EXPECT_EQ((int64_t(3 * 16 * 8192) * 0x1712 + 32768) >> 16, DequantFactor(3, 1));
    EXPECT_EQ((int64_t(-2 * 83 * 8192) * InverseScale(63) + 32768) >> 16, DequantFactor(-2, 63));
}

TEST(MadTables, OutputClampTakesNineBitsThenLimits) {
    const struct {
        int32_t in;
        int out;
    } rows[] = {{0, 128}, {-128, 0}, {127, 255}, {-200, 0}, {200, 255}, {300, 0}, {-300, 255}, {512 + 5, 133}};
    for (const auto& r : rows) EXPECT_EQ(r.out, ClampSample(r.in)) << r.in;
}

TEST(MadCodec, ADcOnlyBlockShowsItsValuePlus128Everywhere) {
    const int dc[6] = {-128, -1, 0, 127, 37, -90};
    Codec c({DcKey(dc)});
    MAD_FRAME* f = c.Next(0);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(16, c.codec.Width());
    EXPECT_NEAR(15.0f, c.codec.FramesPerSecond(), 1e-3f);
    for (int b = 0; b < 4; ++b)
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(dc[b] + 128, f->Y()[(r + (b >> 1) * 8) * 16 + x + (b & 1) * 8]) << "block " << b;
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(dc[4] + 128, f->U()[i]);
        EXPECT_EQ(dc[5] + 128, f->V()[i]);
    }
    EXPECT_EQ(kMadShapeType, f->m_Shape[0]);
    EXPECT_EQ(16, f->m_Shape[4] | f->m_Shape[5] << 8);
    c.codec.ReleaseFrame(f);
    EXPECT_EQ(nullptr, c.Next(1));
}

// Each code of the table (and the escape), hand-built after a zero DC into
// a block: the one coefficient lands at the scan position of its run with
// its level and sign, checked against the transform's formula.
TEST(MadCodec, EveryCodeLengthOfTheCoefficientTableDecodesToItsRunAndLevel) {
    std::map<int, int> lengths;
    struct Case {
        uint32_t code;
        int bits, run, level;
        bool escape;
    };
    std::vector<Case> cases;
    for (int i = 0; i < kCoefCodeCount; ++i) {
        const CoefCode& k = kCoefCodes[i];
        cases.push_back({k.code, k.bits, k.run, i % 2 ? -int(k.level) : int(k.level), false});
        ++lengths[k.bits];
    }
    cases.push_back({0, 0, 40, 20, true});
    cases.push_back({0, 0, 0, -100, true});
    EXPECT_EQ((std::map<int, int>{{2, 1}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 4}, {8, 8}, {10, 8}, {12, 16},
                                  {13, 16}, {14, 16}, {15, 16}, {16, 16}}),
              lengths);
    for (const Case& k : cases) {
        const int p = kScan[k.run + 1];
        const double s = (p >> 3 ? std::sqrt(2.0) * std::cos((p >> 3) * M_PI / 16) : 1.0) *
                         ((p & 7) ? std::sqrt(2.0) * std::cos((p & 7) * M_PI / 16) : 1.0);
        // A quantiser that keeps the peak near 60, away from the clamp.
        const int q = std::clamp(int(60.0 * 64.0 * s / (kWeight[p] * std::abs(k.level) * 2.0)), 1, 127);
        MadBitWriter bw;
        bw.Put(0, 8);
        if (k.escape) {
            bw.Put(kEscape, 6);
            bw.Put(uint32_t(k.level) & 1023, 10);
            bw.Put(uint32_t(k.run), 6);
        } else {
            bw.Put(k.code, k.bits);
            bw.Put(k.level < 0 ? 1 : 0, 1);
        }
        bw.PutEndOfBlock();
        for (int b = 1; b < 6; ++b) {
            bw.Put(0, 8);
            bw.PutEndOfBlock();
        }
        Codec c({KeyChunk(16, 16, q, bw.Finish())});
        MAD_FRAME* f = c.Next(0);
        ASSERT_NE(nullptr, f) << "run " << k.run << " level " << k.level;
        const double value = double(k.level) * double(DequantFactor(q, p)) / 65536.0;
        int worst = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const double ay = (p >> 3) ? std::sqrt(2.0) * std::cos((2 * y + 1) * (p >> 3) * M_PI / 16) : 1.0;
                const double ax = (p & 7) ? std::sqrt(2.0) * std::cos((2 * x + 1) * (p & 7) * M_PI / 16) : 1.0;
                const int want = std::clamp(int(std::lround(value * ax * ay)) + 128, 0, 255);
                worst = std::max(worst, std::abs(want - int(f->Y()[y * 16 + x])));
            }
        EXPECT_LE(worst, 1) << "run " << k.run << " level " << k.level << " bits " << k.bits;
        EXPECT_EQ(128, f->Y()[8]) << "the next block stays flat";
        c.codec.ReleaseFrame(f);
    }
}

// A 32x32 key frame with a distinct value in every 8x8 luma block and a
// ramp, from our encoder at a fine quantiser.
MadPicture Pattern(int w, int h, int phase = 0) {
    MadPicture p = MadPicture::Blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.y[y * w + x] = uint8_t(40 + ((x * 3 + y * 5 + phase) % 150));
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            p.u[y * (w / 2) + x] = uint8_t(90 + (x * 7 + phase) % 60);
            p.v[y * (w / 2) + x] = uint8_t(100 + (y * 5) % 50);
        }
    return p;
}

Bytes PredictedChunk(uint32_t tag, int w, int h, const Bytes& bits) { return MadChunkBytes(tag, kTiming, w, h, 4, bits); }

TEST(MadCodec, PredictedFramesWithoutMotionAddTwiceTheOffsetToTheReference) {
    MadEncoder enc(32, 32, kTiming, 2);
    const Bytes key = enc.Key(Pattern(32, 32));
    const MadPicture ref = enc.Decoded();
    // Four macroblocks: all predicted with offsets; flags for blocks 0 and 5
    // with the rest DC-coded; nothing predicted; all predicted at offset 0.
    const int offsets[6] = {3, -4, 16, -16, 1, 0};
    MadBitWriter bw;
    bw.Put(1, 1);
    bw.PutSmall(0);
    bw.PutSmall(0);
    for (int d : offsets) bw.PutSmall(d);
    bw.Put(0b01100001, 8);
    bw.PutSmall(0);
    bw.PutSmall(0);
    for (int b = 0; b < 6; ++b) {
        if (b == 0 || b == 5) bw.PutSmall(-2);
        else {
            bw.Put(10, 8);
            bw.PutEndOfBlock();
        }
    }
    bw.Put(0, 2);
    for (int b = 0; b < 6; ++b) {
        bw.Put(uint32_t(-20) & 255, 8);
        bw.PutEndOfBlock();
    }
    bw.Put(1, 1);
    for (int i = 0; i < 8; ++i) bw.PutSmall(0);
    Codec c({key, PredictedChunk(kTagPredicted, 32, 32, bw.Finish())});
    MAD_FRAME* k = c.Next(0);
    ASSERT_NE(nullptr, k);
    for (size_t i = 0; i < ref.y.size(); ++i) ASSERT_EQ(ref.y[i], k->Y()[i]) << "the encoder's reconstruction";
    c.codec.ReleaseFrame(k);
    MAD_FRAME* f = c.Next(1);
    ASSERT_NE(nullptr, f);
    auto lumaBlock = [](int mb, int b) { return (mb / 2) * 16 * 32 + (mb % 2) * 16 + (b >> 1) * 8 * 32 + (b & 1) * 8; };
    auto chroma = [](int mb) { return (mb / 2) * 8 * 16 + (mb % 2) * 8; };
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) {
            for (int b = 0; b < 4; ++b) {
                const int at = lumaBlock(0, b) + r * 32 + x;
                EXPECT_EQ(std::clamp(ref.y[at] + 2 * offsets[b], 0, 255), f->Y()[at]);
                const int at1 = lumaBlock(1, b) + r * 32 + x;
                EXPECT_EQ(b == 0 ? std::clamp(ref.y[at1] - 4, 0, 255) : 138, f->Y()[at1]);
                EXPECT_EQ(108, f->Y()[lumaBlock(2, b) + r * 32 + x]);
                EXPECT_EQ(ref.y[lumaBlock(3, b) + r * 32 + x], f->Y()[lumaBlock(3, b) + r * 32 + x]);
            }
            const int c0 = chroma(0) + r * 16 + x, c1 = chroma(1) + r * 16 + x;
            EXPECT_EQ(ref.u[c0] + 2, f->U()[c0]);
            EXPECT_EQ(ref.v[c0], f->V()[c0]);
            EXPECT_EQ(138, f->U()[c1]);
            EXPECT_EQ(ref.v[c1] - 4, f->V()[c1]);
        }
    c.codec.ReleaseFrame(f);
}

// Bits of a predicted frame whose macroblocks all take their reference
// moved by their vector, with offset 0.
Bytes AllMoved(const std::vector<std::pair<int, int>>& vectors) {
    MadBitWriter bw;
    for (const auto& v : vectors) {
        bw.Put(1, 1);
        bw.PutSmall(v.first);
        bw.PutSmall(v.second);
        for (int b = 0; b < 6; ++b) bw.PutSmall(0);
    }
    return bw.Finish();
}

TEST(MadCodec, PredictedFramesWithMotionTakeTheMovedReferenceInBothPlanes) {
    MadEncoder enc(48, 48, kTiming, 2);
    const Bytes key = enc.Key(Pattern(48, 48));
    const MadPicture ref = enc.Decoded();
    // Centre macroblock moved by (5, -3): luma by (5, -3), chroma by
    // (5 >> 1, -3 >> 1) = (2, -2); every other macroblock unchanged.
    std::vector<std::pair<int, int>> vectors(9, {0, 0});
    vectors[4] = {5, -3};
    Codec c({key, PredictedChunk(kTagUnreferenced, 48, 48, AllMoved(vectors))});
    c.codec.ReleaseFrame(c.Next(0));
    MAD_FRAME* f = c.Next(1);
    ASSERT_NE(nullptr, f);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool centre = x >= 16 && x < 32 && y >= 16 && y < 32;
            EXPECT_EQ(ref.y[(y + (centre ? -3 : 0)) * 48 + x + (centre ? 5 : 0)], f->Y()[y * 48 + x]) << x << "," << y;
        }
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool centre = x >= 8 && x < 16 && y >= 8 && y < 16;
            const int at = (y + (centre ? -2 : 0)) * 24 + x + (centre ? 2 : 0);
            EXPECT_EQ(ref.u[at], f->U()[y * 24 + x]);
            EXPECT_EQ(ref.v[at], f->V()[y * 24 + x]);
        }
    c.codec.ReleaseFrame(f);
}

// 16x16 frames: K0 m1 e2 e3 m4 e5 K6 e7; each frame's DC says which it is.
std::vector<Bytes> TaggedStream() {
    const uint32_t tags[] = {kTagKey, kTagPredicted, kTagUnreferenced, kTagUnreferenced,
                             kTagPredicted, kTagUnreferenced, kTagKey, kTagUnreferenced};
    std::vector<Bytes> chunks;
    for (int i = 0; i < 8; ++i) {
        MadBitWriter bw;
        if (tags[i] != kTagKey) bw.Put(0, 2);
        for (int b = 0; b < 6; ++b) {
            bw.Put(uint32_t(i * 10), 8);
            bw.PutEndOfBlock();
        }
        chunks.push_back(MadChunkBytes(tags[i], kTiming, 16, 16, 4, bw.Finish()));
    }
    return chunks;
}

int FrameNumber(MAD_FRAME* f) { return (f->Y()[0] - 128) / 10; }

TEST(MadCodec, LateChunksAreDroppedOnlyWhenUnreferencedOrUpToTheNextKeyFrame) {
    const struct {
        int index;
        int shows;  // frame number shown, -1: end
        int count;  // chunks taken after
    } steps[][4] = {
        // In time: every frame.
        {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {3, 3, 4}},
        // Two behind after m1: e2 and e3 dropped, m4 shown.
        {{0, 0, 1}, {1, 1, 2}, {5, 4, 5}, {6, 5, 6}},
        // One behind at e2: e2 dropped, e3 shown; one behind at m4: kept.
        {{0, 0, 1}, {1, 1, 2}, {4, 3, 4}, {6, 4, 5}},
        // Three behind: straight to K6.
        {{0, 0, 1}, {5, 6, 7}, {7, 7, 8}, {8, -1, 8}},
    };
    for (const auto& run : steps) {
        Codec c(TaggedStream());
        for (const auto& s : run) {
            MAD_FRAME* f = c.Next(s.index);
            if (s.shows < 0) {
                EXPECT_EQ(nullptr, f);
            } else {
                ASSERT_NE(nullptr, f) << "index " << s.index;
                EXPECT_EQ(s.shows, FrameNumber(f)) << "index " << s.index;
                c.codec.ReleaseFrame(f);
            }
            EXPECT_EQ(s.count, c.codec.ChunkCount()) << "index " << s.index;
        }
    }
}

TEST(MadCodec, ThePoolHandsOutNoFrameStillInUseAndReportsWhenEmpty) {
    testsupport::WarningCapture warnings;
    Codec c(TaggedStream());
    MAD_FRAME* k0 = c.Next(0);
    MAD_FRAME* m1 = c.Next(1);
    ASSERT_NE(nullptr, k0);
    ASSERT_NE(nullptr, m1);
    EXPECT_NE(k0, m1);
    // Both frames held by us (and m1 as reference): e2 has no frame, and
    // only e2 is spent.
    EXPECT_EQ(nullptr, c.Next(2));
    EXPECT_TRUE(warnings.contains({"CreateB() out of frames"}));
    EXPECT_EQ(3, c.codec.ChunkCount());
    // Releasing k0 twice: the second is refused, k0 is free only once, so
    // the next two decodes never share a frame with m1.
    c.codec.ReleaseFrame(k0);
    warnings.clear();
    c.codec.ReleaseFrame(k0);
    EXPECT_TRUE(warnings.contains({"not in use"}));
    MAD_FRAME* e3 = c.Next(3);
    ASSERT_NE(nullptr, e3);
    EXPECT_NE(m1, e3);
    EXPECT_EQ(3, FrameNumber(e3));
    EXPECT_EQ(1, FrameNumber(m1)) << "the held frame is untouched";
    c.codec.ReleaseFrame(m1);
    c.codec.ReleaseFrame(e3);
}

// The chunks the decoder must refuse or hold in bounds.
TEST(MadCodec, BrokenStreamsAreRefusedWithAReportAndNeverReadOutsideAFrame) {
    const int dc[6] = {1, 2, 3, 4, 5, 6};
    auto blocks = [](MadBitWriter& bw) {
        for (int b = 0; b < 6; ++b) {
            bw.Put(20, 8);
            bw.PutEndOfBlock();
        }
    };
    MadBitWriter noKey;
    noKey.Put(0, 2);
    blocks(noKey);
    MadBitWriter runPast;
    runPast.Put(0, 8);
    runPast.PutCoefficient(31, 1);
    runPast.PutCoefficient(31, 1);  // coefficient 64
    runPast.PutEndOfBlock();
    MadBitWriter cut;
    cut.Put(0, 8);
    for (int i = 0; i < 2; ++i) cut.PutCoefficient(0, 1);
    cut.Put(0b11, 2);  // the first bits of a code, then the words end
    Bytes cutBits = cut.Finish();
    cutBits.resize(2);
    const struct {
        const char* name;
        std::vector<Bytes> chunks;
        const char* report;
    } rows[] = {
        {"no key frame first", {PredictedChunk(kTagPredicted, 16, 16, noKey.Finish()), DcKey(dc)}, "before any key frame"},
        {"run past 63", {KeyChunk(16, 16, 4, runPast.Finish()), DcKey(dc)}, "passes the last coefficient"},
        {"stream ends in a block", {KeyChunk(16, 16, 4, cutBits), DcKey(dc)}, "ends inside a block"},
        {"bad size", {MadChunkBytes(kTagKey, kTiming, 20, 16, 4, {}), DcKey(dc)}, "size 20x16 refused"},
        {"not MAD", {MadChunkBytes(0x12345678, kTiming, 16, 16, 4, {}), DcKey(dc)}, "not a MAD chunk"},
    };
    for (const auto& r : rows) {
        DataReports warnings;
        Codec c(r.chunks);
        MAD_FRAME* f = c.Next(0);
        ASSERT_NE(nullptr, f) << r.name;
        EXPECT_EQ(2, c.codec.ChunkCount()) << r.name;
        EXPECT_EQ(1, c.codec.RefusedChunks()) << r.name;
        EXPECT_EQ(129, f->Y()[0]) << r.name << ": the following key frame";
        EXPECT_TRUE(warnings.contains({"movie", r.report})) << r.name;
        EXPECT_TRUE(warnings.assertions.empty()) << r.name;
        c.codec.ReleaseFrame(f);
    }
}

TEST(MadCodec, MotionVectorsOutsideTheFrameAreHeldInside) {
    MadEncoder enc(32, 32, kTiming, 2);
    const Bytes key = enc.Key(Pattern(32, 32));
    const MadPicture ref = enc.Decoded();
    // Every macroblock moved by (-16, 16): held at the frame's edges.
    DataReports warnings;
    Codec c({key, PredictedChunk(kTagPredicted, 32, 32, AllMoved(std::vector<std::pair<int, int>>(4, {-16, 16})))});
    c.codec.ReleaseFrame(c.Next(0));
    MAD_FRAME* f = c.Next(1);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(1, c.codec.ClampedVectors());
    EXPECT_TRUE(warnings.contains({"outside the frame"}));
    // Macroblock (1, 0) moved to (0, 16); the others clamp to where they can.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(ref.y[(y + 16) * 32 + x], f->Y()[y * 32 + 16 + x]);
    c.codec.ReleaseFrame(f);
}

TEST(MadCodec, ATimingWordOfZeroPlaysAt15FramesPerSecond) {
    DataReports warnings;
    MadBitWriter bw;
    for (int b = 0; b < 6; ++b) {
        bw.Put(0, 8);
        bw.PutEndOfBlock();
    }
    Codec c({MadChunkBytes(kTagKey, 0, 16, 16, 4, bw.Finish())});
    MAD_FRAME* f = c.Next(0);
    ASSERT_NE(nullptr, f);
    EXPECT_NEAR(15.0f, c.codec.FramesPerSecond(), 1e-3f);
    EXPECT_TRUE(warnings.contains({"timing word is 0"}));
    c.codec.ReleaseFrame(f);
}

TEST(MadCodec, TheEncodersKeyAndPredictedFramesDecodeToWhatItExpects) {
    const int w = 64, h = 48;
    MadEncoder enc(w, h, MadTimingWord(25), 3, 4);
    std::vector<Bytes> chunks;
    std::vector<MadPicture> expected, sources;
    for (int i = 0; i < 6; ++i) {
        MadPicture p = Pattern(w, h, i * 2);
        sources.push_back(p);
        chunks.push_back(i == 0 ? enc.Key(p) : enc.Predicted(p, i % 2 == 1));
        expected.push_back(enc.Decoded());
    }
    Codec c(chunks);
    for (int i = 0; i < 6; ++i) {
        MAD_FRAME* f = c.Next(i);
        ASSERT_NE(nullptr, f);
        EXPECT_NEAR(25.0f, c.codec.FramesPerSecond(), 1e-3f);
        EXPECT_EQ(0, std::memcmp(expected[i].y.data(), f->Y(), size_t(w * h))) << i;
        EXPECT_EQ(0, std::memcmp(expected[i].u.data(), f->U(), size_t(w * h / 4))) << i;
        EXPECT_EQ(0, std::memcmp(expected[i].v.data(), f->V(), size_t(w * h / 4))) << i;
        double err = 0;
        for (int k = 0; k < w * h; ++k) err += std::abs(int(f->Y()[k]) - int(sources[i].y[k]));
        EXPECT_LT(err / (w * h), 4.0) << "frame " << i << " is close to its picture";
        c.codec.ReleaseFrame(f);
    }
    EXPECT_EQ(nullptr, c.Next(6));
    EXPECT_EQ(0, c.codec.RefusedChunks());
}

}  // namespace
