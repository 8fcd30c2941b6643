// Decoding a 640x480 MAD movie (a key frame every 15, predicted frames
// between, half of them unreferenced): the movie plays at 15 frames per
// second, so real time is 66.7 ms a frame; the goal is 4x that on one core
// with the colour conversion included.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Source/Audio/Movie/AvConvert.h"
#include "Source/Audio/MadCodec.h"
#include "tests/Source/TestHeap.h"
#include "tools/formats/mad.h"

namespace {

struct Movie {
    std::vector<Bytes> chunks;
};

const Movie& movie() {
    static const Movie m = [] {
        Movie out;
        const int w = 640, h = 480;
        MadEncoder enc(w, h, MadTimingWord(15), 6, 4);
        for (int i = 0; i < 30; ++i) {
            MadPicture p = MadPicture::Blank(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double t = i * 0.2;
                    p.SetRgb(x, y, int(128 + 100 * std::sin(x * 0.02 + t)), int(128 + 100 * std::cos(y * 0.03 - t)),
                             ((x + i * 4) ^ y) & 255);
                }
            out.chunks.push_back(i % 15 == 0 ? enc.Key(p) : enc.Predicted(p, i % 2 == 1));
        }
        return out;
    }();
    return m;
}

class Source : public MadChunkSource {
public:
    bool NextChunk(MadChunk* c) override {
        const Movie& m = movie();
        if (at >= m.chunks.size()) return false;
        *c = {m.chunks[at].data(), uint32_t(m.chunks[at].size()), nullptr};
        ++at;
        return true;
    }
    void ReleaseChunk(const MadChunk&) override {}
    int FrameSetting() const override { return 1; }
    size_t at = 0;
};

// Frame decode only, then with the 16-bit conversion the player draws with.
void Decode(benchmark::State& state, bool convert) {
    EnsureGameHeap();
    std::vector<uint16_t> texture(1024 * 512);
    movie();
    int64_t frames = 0;
    for (auto _ : state) {
        Source source;
        MadChunk first;
        source.NextChunk(&first);
        MAD_CODEC_INTERNAL codec;
        codec.Init(&source, first);
        int i = 0;
        while (FRAME* f = codec.GetFrame(i++)) {
            const MAD_FRAME* m = static_cast<MAD_FRAME*>(f);
            if (convert) AV::ConvertYUV(m->Y(), m->U(), m->V(), 640, 640, 480, texture.data(), 1024 * 2, 2);
            benchmark::DoNotOptimize(texture.data());
            benchmark::DoNotOptimize(m->Y()[0]);
            codec.ReleaseFrame(f);
            ++frames;
        }
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
void BM_MadDecode640x480(benchmark::State& state) { Decode(state, false); }
void BM_MadDecodeAndConvert640x480(benchmark::State& state) { Decode(state, true); }
BENCHMARK(BM_MadDecode640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MadDecodeAndConvert640x480)->Unit(benchmark::kMillisecond);

}  // namespace
