/*
 * Synthesises the demo's sound effects as 16-bit samples and writes them out as banks, archives
 * and a music stream. The tone and noise helpers return plain sample vectors, small wrappers turn
 * those into 8-bit PCM samples, one-shot or looping, and the bank builders collect them. A
 * sample's place in its vector is its patch number, so the order of the pushes matters.
 * WriteDemoGameSounds runs the builders in turn and stops at the first write that fails, leaving
 * the files already written in place.
 */
#include "tools/demo/gamesounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/demo/democontent.h"
#include "tools/demo/demosounds.h"
#include "tools/formats/enginesound.h"
#include "tools/formats/viv.h"
#include "tools/demo/worldaudio.h"

namespace {

constexpr int kSoundsRate = 22050;

// A whole number of periods of a tone with a few harmonics: loops without
// a click.
std::vector<int16_t> loopTone(double hertz, double seconds, double level, int harmonics) {
    // The period is rounded to whole samples, which shifts the pitch slightly: 400 Hz gives 55
    // samples, or about 400.9 Hz. In 0.2 seconds 80 such periods fit, so the result has 4400
    // samples and one more.
    const int period = std::max(2, int(std::lrint(kSoundsRate / hertz)));
    const int periods = std::max(1, int(seconds * kSoundsRate / period));
    std::vector<int16_t> s(size_t(period * periods) + 1);
    for (size_t i = 0; i < s.size(); ++i) {
        // Taking the phase from the index within the period makes all periods identical, and the
        // extra last sample equal to the first.
        const double t = double(i % size_t(period)) / period;
        double v = 0;
        for (int h = 1; h <= harmonics; ++h) v += std::sin(2 * M_PI * h * t) / h;
        // The harmonics sum to at most about 1.44 for three and 1.53 for four, so dividing by 1.6
        // keeps the peak below level.
        s[i] = int16_t(std::lrint(level * v / 1.6));
    }
    return s;
}

SoundSample oneShot(double hertz, double seconds, double level) {
    return SoundSample{{SoundSimpleRegion(DemoTone(hertz, seconds, level), SNDCODEC_PCM8, kSoundsRate)}};
}

// The loop bounds are 1 and the last index. The input must end with a copy of its first sample:
// after that copy, sample 1 carries the wave on without a jump.
SoundSample loop(const std::vector<int16_t>& s) {
    return SoundSample{{SoundSimpleRegion(s, SNDCODEC_PCM8, kSoundsRate, 1, int(s.size()) - 1)}};
}

// A loop whose pitch follows the bend an octave each way (engines, Doppler).
SoundSample bendingLoop(const std::vector<int16_t>& s) {
    SoundRegion r = SoundSimpleRegion(s, SNDCODEC_PCM8, kSoundsRate, 1, int(s.size()) - 1);
    r.tags.push_back(SoundNumber(10, 12));
    return SoundSample{{r}};
}

bool writeFile(const std::string& path, const Bytes& b, std::string* error) {
    if (WriteBytesToFile(path, b)) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

bool writeText(const std::string& path, const std::string& text, std::string* error) {
    return writeFile(path, Bytes(text.begin(), text.end()), error);
}

// Noise the same on every run (the bank's bytes must not change).
class Hiss {
public:
    explicit Hiss(uint32_t seed) : mState(seed) {}
    // The state wraps modulo 2^32. Its upper 24 bits, centred on zero, give a value from -1 up to
    // but not including 1; the low bits are dropped because they repeat soonest in this kind of
    // generator.
    double next() {
        mState = mState * 1664525u + 1013904223u;
        return double(int32_t(mState >> 8) - (1 << 23)) / double(1 << 23);
    }

private:
    uint32_t mState;
};

// The rotor: blade slaps twelve and a half times a second over a turbine
// whine, eight slaps to the loop; both repeat whole in it, so it loops
// without a click, and it bends with the Doppler shift like any loop.
std::vector<int16_t> rotorLoop() {
    constexpr int kSlap = kSoundsRate * 2 / 25;  // 1764 samples
    constexpr int kLength = kSlap * 8;
    Hiss hiss(5);
    std::vector<int16_t> s(size_t(kLength) + 1);
    double low = 0;
    for (int i = 0; i < kLength; ++i) {
        const double t = double(i % kSlap) / kSoundsRate;
        // Zero at the start of each slap and down to about 1% at its end, 0.08 seconds later. The
        // noise filter runs on across slaps and does not itself repeat, so this envelope is what
        // hides the seam.
        const double slap = std::exp(-t / 0.018) * (1.0 - std::exp(-t / 0.002));
        low += 0.18 * (hiss.next() - low);
        const double thump = std::sin(2 * M_PI * 70.0 * t) * std::exp(-t / 0.03);
        // 600 whole cycles over the 14112 samples, so the whine ends where it began.
        const double whine = 0.08 * std::sin(2 * M_PI * 600.0 * i / kLength);  // 937.5 Hz
        s[size_t(i)] = int16_t(std::lrint(11000 * (slap * (0.8 * low + 0.6 * thump) + whine)));
    }
    // The closing copy of the first sample, which the loop bounds in bendingLoop rely on.
    s[size_t(kLength)] = s[0];
    return s;
}

// A burst of noise falling away, darker as it fades, over a low boom: an
// explosion (long, deep) or a crash (short, brighter, with a ring of metal).
std::vector<int16_t> burst(uint32_t seed, double seconds, double decay, double brightness, double boomHertz,
                           double ringHertz, double level) {
    Hiss hiss(seed);
    const size_t n = size_t(seconds * kSoundsRate);
    std::vector<int16_t> s(n);
    double low = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kSoundsRate;
        // The noise decays exponentially, with a 3 ms rise at the front and a 20 ms fall at the
        // back so that neither end clicks.
        const double fade = std::exp(-t / decay) * std::min(1.0, t / 0.003) * std::min(1.0, (seconds - t) / 0.02);
        low += brightness * std::exp(-t / (2 * decay)) * (hiss.next() - low) + 0.02 * (hiss.next() - low);
        // The factor scales the phase, so the heard pitch drops twice as fast as the 0.3 suggests:
        // it ends at 0.4 of boomHertz, for the explosion from 48 Hz to about 19 Hz.
        const double boom = std::sin(2 * M_PI * boomHertz * (1.0 - 0.3 * std::min(1.0, t / seconds)) * t);
        const double ring = ringHertz > 0 ? 0.3 * std::sin(2 * M_PI * ringHertz * t) * std::exp(-t / 0.12) : 0.0;
        // The weights add up to at most 1.7 with the ring, so the levels used here, up to 14000,
        // stay within 16 bits.
        s[i] = int16_t(std::lrint(level * fade * (0.9 * low + 0.5 * boom + ring)));
    }
    return s;
}

// A rush of air that swells and dies away: a barrel leaving the helicopter.
std::vector<int16_t> whoosh(double seconds, double level) {
    Hiss hiss(50);
    const size_t n = size_t(seconds * kSoundsRate);
    std::vector<int16_t> s(n);
    double low = 0, band = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = double(i) / double(n);
        low += 0.25 * (hiss.next() - low);
        band += 0.5 * (low - band);
        // The squared sine starts at zero, peaks halfway and returns to nearly zero. Subtracting
        // half of the slower filter thins out the lowest part of the noise.
        s[i] = int16_t(std::lrint(level * std::sin(M_PI * x) * std::sin(M_PI * x) * (low - 0.5 * band) * 2.0));
    }
    return s;
}

SoundSample sample(const std::vector<int16_t>& s) {
    return SoundSample{{SoundSimpleRegion(s, SNDCODEC_PCM8, kSoundsRate)}};
}

}  // namespace

Bytes BuildDemoEffectsBank(int count, double baseHertz, int loopEvery) {
    std::vector<SoundSample> samples;
    for (int p = 0; p < count; ++p) {
        // Spread over two octaves so neighbouring patches sound apart.
        const double hz = baseHertz * std::pow(2.0, double(p % 24) / 12.0);
        // Testing loopEvery first avoids a modulo by zero. Patch 0 loops whenever it is positive:
        // 16 patches with 4 give loops at 0, 4, 8 and 12. These loops carry no bend tag, unlike
        // those of the overload below.
        if (loopEvery > 0 && p % loopEvery == 0) samples.push_back(loop(loopTone(hz, 0.25, 9000, 3)));
        else samples.push_back(oneShot(hz, 0.12, 11000));
    }
    return BuildSoundBank(samples);
}

Bytes BuildDemoEffectsBank(int count, double baseHertz, const std::vector<int>& loops) {
    std::vector<SoundSample> samples;
    for (int p = 0; p < count; ++p) {
        const double hz = baseHertz * std::pow(2.0, double(p % 24) / 12.0);
        bool looping = false;
        // Listed numbers outside the bank match no patch, and duplicates make no difference.
        for (int l : loops) looping = looping || l == p;
        if (looping) samples.push_back(bendingLoop(loopTone(hz, 0.25, 9000, 3)));
        else samples.push_back(oneShot(hz, 0.12, 11000));
    }
    return BuildSoundBank(samples);
}

Bytes BuildDemoGeneralBank() {
    std::vector<SoundSample> samples;
    const std::vector<int> loops = DemoGeneralLoops();
    for (int p = 0; p < kDemoGeneralPatches; ++p) {
        const double hz = 220.0 * std::pow(2.0, double(p % 24) / 12.0);
        // The special patches are tested before the loop list, because the helicopter's patch 5 is
        // in that list too and would otherwise become a plain tone. For the metal crashes the ring
        // depends on p % 5: patch 32 rings at 1240 Hz, patch 35 at 900 Hz.
        if (p == kDemoHelicopterPatch) samples.push_back(bendingLoop(rotorLoop()));
        else if (p == kDemoExplosionPatch) samples.push_back(sample(burst(49, 1.6, 0.35, 0.35, 48.0, 0, 14000)));
        else if (p == kDemoBarrelDropPatch) samples.push_back(sample(whoosh(0.6, 9000)));
        else if (p == kDemoTyreBlowOutPatch) samples.push_back(sample(burst(4, 0.45, 0.06, 0.9, 90.0, 0, 14000)));
        else if ((p >= 32 && p <= 36) || (p >= 112 && p <= 114))  // metal on metal
            samples.push_back(sample(burst(uint32_t(p), 0.4, 0.07, 0.7, 60.0, 900.0 + 170.0 * (p % 5), 12000)));
        else if (p >= 90 && p <= 92)  // a car landing on the road
            samples.push_back(sample(burst(uint32_t(p), 0.3, 0.05, 0.3, 55.0, 0, 12000)));
        else if (std::find(loops.begin(), loops.end(), p) != loops.end())
            samples.push_back(bendingLoop(loopTone(hz, 0.25, 9000, 3)));
        else samples.push_back(oneShot(hz, 0.12, 11000));
    }
    return BuildSoundBank(samples);
}

std::vector<int> DemoGeneralLoops() {
    std::vector<int> loops = {0, 1, 3, 5, 10, 15, 20, 109};
    for (int p = 22; p <= 26; ++p) loops.push_back(p);
    for (int p = 39; p <= 48; ++p) loops.push_back(p);
    return loops;
}

Bytes BuildDemoOpponentBank(double hertz) {
    // Whole periods filling about 0.3 seconds: 160 Hz gives 48 for the low layer and 96 for the
    // high one, so both last equally long.
    const int periodsLow = std::max(1, int(std::lrint(0.3 * hertz)));
    const int periodsHigh = std::max(1, int(std::lrint(0.3 * hertz * 2)));
    const std::vector<int16_t> low = EngineTone(hertz, periodsLow, 5, 0.1);
    const std::vector<int16_t> high = EngineTone(hertz * 2, periodsHigh, 4, 0.1);
    // Before the start: an idle loop, and a rev (up and back down) played once.
    const std::vector<int16_t> idle = EngineTone(hertz * 0.75, std::max(1, int(std::lrint(0.3 * hertz * 0.75))), 5, 0.1);
    std::vector<int16_t> rev(size_t(kSoundsRate * 0.8));
    double phase = 0;
    for (size_t i = 0; i < rev.size(); ++i) {
        const double t = double(i) / kSoundsRate;
        const double rise = t < 0.5 ? t / 0.5 : 1.0 - (t - 0.5) / 0.3;
        // The pitch changes with every sample, so the phase is summed up step by step. At 160 Hz
        // it climbs to 400 Hz at 0.5 seconds and is back at 160 Hz at 0.8.
        phase += 2 * M_PI * hertz * (1.0 + 1.5 * rise) / kSoundsRate;
        const double fade = std::min(1.0, (0.8 - t) / 0.05);
        rev[i] = int16_t(std::lrint(9000 * fade * (std::sin(phase) + 0.4 * std::sin(2 * phase))));
    }
    return BuildSoundBank({bendingLoop(low), bendingLoop(high),
                           SoundSample{{SoundSimpleRegion(rev, SNDCODEC_PCM8, kSoundsRate)}}, bendingLoop(idle)});
}

Bytes BuildDemoHornBank(double hertz) {
    std::vector<int16_t> s = loopTone(hertz, 0.2, 10000, 4);
    const std::vector<int16_t> upper = loopTone(hertz * 1.26, 0.2, 10000, 4);
    // Drops the first note's closing sample, as the second note starts at zero itself. The second
    // note's own closing sample is kept: it is zero like the start of the first note, so the pair
    // loops as a whole.
    s.pop_back();
    s.insert(s.end(), upper.begin(), upper.end());
    return BuildSoundBank({loop(s)});
}

// Tunes count from 0 with the vocal ones first, so the first instrumental has the index vocal.
// Passing more vocal tunes than tunes would write a negative numinsttunes.
std::string DemoMusicIni(int tunes, int vocal) {
    std::string ini = "[music]\r\nnumtunes = " + std::to_string(tunes) + "\r\nnumvocaltunes = " +
                      std::to_string(vocal) + "\r\nnuminsttunes = " + std::to_string(tunes - vocal) +
                      "\r\nfirstinst = " + std::to_string(vocal) + "\r\n";
    for (int i = 0; i < tunes; ++i)
        ini += "\r\n[track" + std::to_string(i) + "]\r\nname = Demo Tune " + std::to_string(i + 1) +
               "\r\nartist = The Demo Band\r\nalbum = Demo Sessions\r\n";
    return ini;
}

std::string DemoHornzIni() {
    std::string ini;
    // The modulo keeps each name among the horns that WriteDemoGameSounds packs: horn6, for
    // example, is given horn2.
    for (int i = 0; i < 16; ++i)
        ini += "[horn" + std::to_string(i) + "]\r\nname = horn" + std::to_string(i % kDemoHorns) + "\r\n\r\n";
    return ini;
}

bool WriteDemoGameSounds(const std::string& dir, int carCount, const std::string& trackFolder, std::string* error) {
    const std::string sfx = dir + "/AUDIO/SFX/";
    std::vector<int> sirenLoops;  // every siren patch loops
    for (int p = 0; p < kDemoSirenPatches; ++p) sirenLoops.push_back(p);
    if (!WriteDemoWorldAudio(trackFolder, dir + "/AUDIO/SFX", error)) return false;
    if (!writeFile(sfx + "Gen.bnk", BuildDemoGeneralBank(), error) ||
        !writeFile(sfx + "siren.bnk", BuildDemoEffectsBank(kDemoSirenPatches, 700.0, sirenLoops), error) ||
        !writeFile(sfx + "gencar.bnk", BuildDemoEffectsBank(kDemoGenericCarPatches, 150.0), error) ||
        !writeFile(sfx + "genopp.bnk", BuildDemoOpponentBank(160.0), error) ||
        !writeFile(sfx + "fesfx.bnk", BuildDemoEffectsBank(kDemoFrontEndPatches, 440.0), error) ||
        !writeFile(trackFolder + "/track.bnk", BuildDemoEffectsBank(kDemoTrackPatches, 110.0, 4), error))
        return false;

    std::vector<VivMember> engines;
    // The member number sets the pitch, 45 Hz apart: e0 fires at 180 Hz, e1 at 225 Hz, e2 at 270
    // Hz.
    for (int i = 0; i < carCount; ++i)
        engines.push_back({"e" + std::to_string(i) + ".bnk", BuildDemoOpponentBank(180.0 + 45.0 * i)});
    if (!WriteVivFile(sfx + "oppbnk.viv", engines, VivOptions{}, error)) return false;
    std::vector<VivMember> horns = {{"genhorn.bnk", BuildDemoHornBank(400.0)}};
    for (int i = 0; i < kDemoHorns; ++i) horns.push_back({"horn" + std::to_string(i) + ".bnk", BuildDemoHornBank(300.0 + 60.0 * i)});
    if (!WriteVivFile(sfx + "hornz.viv", horns, VivOptions{}, error)) return false;
    if (!writeText(sfx + "hornz.ini", DemoHornzIni(), error) ||
        !democontent::PackAs("AUDIO/SFX/volumes.ini", sfx + "volumes.ini", error) ||
        !democontent::PackAs("AUDIO/MUSIC/music.ini", dir + "/AUDIO/MUSIC/music.ini", error))
        return false;

    // The second tune: an instrumental arpeggio, played over as long as the first.
    SoundStreamItem tune;
    tune.codec = SNDCODEC_XA;
    tune.channels.resize(2);
    const int notes[8] = {262, 330, 392, 523, 392, 330, 294, 349};
    for (int n = 0; n < 8; ++n)
        for (int side = 0; side < 2; ++side) {
            // The second channel plays each note a fifth higher, at 1.5 times the frequency. Both
            // get the same duration, so the channels keep in step.
            const std::vector<int16_t> t = DemoTone(notes[n] * (side ? 1.5 : 1.0), 0.5, 9000);
            tune.channels[size_t(side)].insert(tune.channels[size_t(side)].end(), t.begin(), t.end());
        }
    // A multiple of 28, because XA packs its samples in groups of 28.
    tune.blockSamples = 28 * 400;
    tune.repeats = kDemoTuneRepeats;
    if (!WriteSoundStreamFile(dir + "/AUDIO/MUSIC/track1.asf", {tune})) {
        // The stream writer is given no error pointer, so the reason is filled in here.
        if (error) *error = "cannot write " + dir + "/AUDIO/MUSIC/track1.asf";
        return false;
    }
    return true;
}
