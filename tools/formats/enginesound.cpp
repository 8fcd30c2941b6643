/*
 * Builds the binary tables and the synthetic sound banks for engine audio. Both table writers
 * start from the same blank header and append their data behind it, storing self-relative offsets,
 * each counted from the position of its own word. For the sample sets, BuildEngineSets turns every
 * row of a fixed list into a tone, wraps it as a looping bank and pairs it with a file name.
 */
#include "tools/formats/enginesound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace {

constexpr size_t kHeader = 360;
constexpr size_t kSlotsAt = 32;
constexpr size_t kCurvesAt = 296;
constexpr int kCurveLength = 440;

Bytes header() {
    Bytes b(kHeader, 0);
    // 0xFF is -1 as a signed byte, so all eight slots start out with no layer.
    for (size_t i = 0; i < 8; ++i) b[kSlotsAt + i] = 0xFF;
    return b;
}

}  // namespace

Bytes BuildEngineTable(const std::vector<EngineTableLayer>& layers, const Bytes& extra) {
    Bytes b = header();
    // Room made first: g++ 12 at -O3 misjudges insert's growth of a fresh
    // vector (array-bounds).
    b.reserve(b.size() + extra.size());
    PutBytes(b, extra.data(), extra.size());
    // Layers past the eighth are ignored, and missing ones keep the header's -1 slot and zero
    // offset.
    for (size_t i = 0; i < 8 && i < layers.size(); ++i) {
        const EngineTableLayer& l = layers[i];
        b[kSlotsAt + i] = uint8_t(int8_t(l.slot));
        if (l.curve.empty()) continue;
        const size_t at = kCurvesAt + 4 * i;
        // With no extra bytes and a first curve of 440, layer 0 stores 360 - 296 = 64 and layer 1
        // stores 800 - 300 = 500. The offset must be taken before the curve is appended.
        SetU32LE(b, at, uint32_t(int64_t(b.size()) - int64_t(at)));
        for (int8_t v : l.curve) b.push_back(uint8_t(v));
    }
    return b;
}

Bytes BuildEngineRpmTable(int minRpm, int maxRpm) {
    Bytes b = header();
    SetU32LE(b, kCurvesAt, uint32_t(b.size() - kCurvesAt));
    // Dividing by the last index makes both ends exact: with 800 and 7000, entry 0 is 800, entry
    // 100 is 2212 and entry 439 is 7000. The product is made in 64 bits so that it cannot
    // overflow.
    for (int i = 0; i < kCurveLength; ++i)
        PutU16LE(b, uint32_t(minRpm + int64_t(maxRpm - minRpm) * i / (kCurveLength - 1)));
    return b;
}

std::vector<int8_t> EngineLevelCurve(int from, int centre, int to, int peak) {
    std::vector<int8_t> c(kCurveLength, 0);
    for (int x = 0; x < kCurveLength; ++x) {
        double v = 0;
        // When from equals centre this branch is not entered, so the division by their difference
        // is never by zero; the falling side tests for to == centre itself. For 0, 100, 200 and
        // peak 100, both x = 50 and x = 150 give 50.
        if (x >= from && x < centre) v = double(peak) * (x - from) / double(centre - from);
        else if (x >= centre && x <= to) v = to == centre ? peak : double(peak) * (to - x) / double(to - centre);
        c[size_t(x)] = int8_t(std::clamp(int(std::lrint(v)), 0, 127));
    }
    return c;
}

std::vector<int16_t> EngineTone(double hertz, int periods, int harmonics, double rasp, int rate) {
    // One cycle is a whole number of samples, at least 2, so repeating it adds no drift: 90 Hz at
    // 22050 gives 245.
    const int period = std::max(2, int(std::lrint(rate / hertz)));
    std::vector<double> one(size_t(period), 0.0);
    // The fixed seed makes the same arguments yield the same samples on each call.
    uint32_t noise = 0x2545F491u;
    for (int i = 0; i < period; ++i) {
        const double phase = double(i) / period;
        double v = 0;
        for (int h = 1; h <= harmonics; ++h) v += std::sin(2 * M_PI * h * phase) / h;
        // Half-order rumble: cylinders firing unevenly.
        v += 0.5 * std::sin(M_PI * phase * 2.0 + 0.3) * std::sin(M_PI * phase);
        noise = noise * 1664525u + 1013904223u;
        v += rasp * (double(noise >> 8) / double(1u << 24) - 0.5) * 2.0;
        one[size_t(i)] = v;
    }
    // The tiny starting value keeps the scaling below from dividing by zero when the cycle is
    // silent. Otherwise the loudest sample ends up at 12000 in size.
    double peak = 1e-9;
    for (double v : one) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> s;
    s.reserve(size_t(period) * size_t(periods));
    for (int p = 0; p < periods; ++p)
        for (double v : one) s.push_back(int16_t(std::lrint(12000.0 * v / peak)));
    // The first sample again: the loop runs from sample 1 to this one.
    s.push_back(s.front());
    return s;
}

Bytes BuildEngineBank(const std::vector<int16_t>& samples, int rate) {
    return BuildSoundBank(
        {SoundSample{{SoundSimpleRegion(samples, SNDCODEC_PCM16, rate, 1, int(samples.size()) - 1)}}});
}

std::vector<EngineSetBank> BuildEngineSets(const std::string& enginePrefix, const std::string& exhaustPrefix,
                                           double baseHertz) {
    static const struct {
        const char* set;
        bool exhaust;
        double pitch;  // of the base frequency
        int harmonics;
        double rasp;
    } kSets[] = {{"lelo", false, 1.0, 4, 0.05}, {"lemd", false, 1.0, 6, 0.08}, {"lehi", false, 1.0, 8, 0.12},
                 {"lxlo", true, 0.5, 3, 0.25},  {"lxmd", true, 0.5, 4, 0.3},   {"lxhi", true, 0.5, 5, 0.35},
                 {"ceid", false, 1.0, 3, 0.03}, {"cemd", false, 1.0, 4, 0.05}, {"cehi", false, 1.0, 5, 0.08},
                 {"cxid", true, 0.5, 2, 0.15},  {"cxmd", true, 0.5, 3, 0.2},   {"cxhi", true, 0.5, 4, 0.25}};
    std::vector<EngineSetBank> out;
    for (const auto& s : kSets) {
        const double hz = baseHertz * s.pitch;
        // Aims at about 0.3 seconds and at least one cycle: a base of 100 Hz gives 30 cycles for
        // an engine set and 15 for an exhaust set at half pitch.
        const int periods = std::max(1, int(std::lrint(0.3 * hz)));
        out.push_back({(s.exhaust ? exhaustPrefix : enginePrefix) + s.set + ".bnk",
                       BuildEngineBank(EngineTone(hz, periods, s.harmonics, s.rasp))});
    }
    return out;
}
