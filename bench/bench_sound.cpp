// The software mixer: one mixing pass (10 ms of output) with every software
// voice playing, at 24 and 128 voices and 22,050 and 48,000 Hz. The counter
// "x_realtime" is seconds of output mixed per second of processor time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "platform/dsound/dsoundext.h"
#include "tools/formats/sound.h"

namespace {

std::vector<int16_t> Tone(size_t n, double freq) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = int16_t(std::lrint(8000 * std::sin(2 * M_PI * freq * double(i) / 22050)));
    return s;
}

// range(0): voices; range(1): output rate.
void BM_MixPass(benchmark::State& state) {
    const int voices = int(state.range(0));
    const uint32_t rate = uint32_t(state.range(1));
    dsound::UseNull();
    SNDTEST_forgetconfig();
    SNDTEST_manualmixer(1);
    SNDCONFIG c;
    SND_getconfig(&c);
    c.softvoices = uint8_t(voices);
    c.rate = uint16_t(rate);
    SND_setconfig(&c);
    std::vector<uint8_t> workspace(8 << 20);
    if (SND_open(workspace.data(), int32_t(workspace.size())) != 0) {
        state.SkipWithError("the engine did not open");
        return;
    }
    // Looping sounds of the common codecs at assorted pitches and pans.
    const std::vector<int16_t> tone = Tone(22050, 440);
    const Bytes bank = BuildSoundBank({SoundSample{{SoundSimpleRegion(tone, SNDCODEC_PCM16, 22050, 1, 22049)}},
                                       SoundSample{{SoundSimpleRegion(tone, SNDCODEC_XA, 22050, 28, 22049)}},
                                       SoundSample{{SoundSimpleRegion(tone, SNDCODEC_PCM8, 11025, 1, 22049)}}});
    std::vector<uint8_t> held(bank.begin(), bank.end());
    int32_t slot = -1;
    SND_addbank(&slot, held.data(), uint32_t(held.size()));
    SNDPARAMS p;
    SND_initparams(&p);
    int playing = 0;
    for (int v = 0; v < voices; ++v) {
        p.azimuth = uint16_t(v * 2731);
        p.pitchscale = uint16_t(3000 + (v * 397) % 3000);
        playing += SND_play(slot, v % 3, &p) >= 0;
    }
    if (playing != voices) {
        state.SkipWithError("not every voice plays");
        return;
    }
    const uint32_t frames = rate / 100;
    std::vector<int16_t> out(size_t(frames) * 2);
    for (auto _ : state) {
        SNDTEST_render(out.data(), frames);
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * frames / rate, benchmark::Counter::kIsRate);
    SND_close();
    SNDTEST_manualmixer(0);
    SNDTEST_forgetconfig();
    dsound::UseSDL();
}
BENCHMARK(BM_MixPass)->ArgsProduct({{24, 128}, {22050, 48000}})->Unit(benchmark::kMicrosecond);

}  // namespace
