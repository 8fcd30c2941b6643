/*
 * Synthesises the demo's audio from sine waves and writes one sound bank and one stereo stream.
 * DemoTone supplies the decaying notes, while the hum is computed apart at a steady level because
 * it loops. The bank is written first, and if that fails the music is not attempted.
 */
#include "tools/demo/demosounds.h"

#include <algorithm>
#include <cmath>

#include "tools/formats/sound.h"

std::vector<int16_t> DemoTone(double freq, double seconds, double level, int rate) {
    const size_t n = size_t(seconds * rate);
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The attack reaches full level after 5 ms, about 110 samples at 22050 Hz, which avoids a
        // click at the start. The decay leaves about 5% after one second.
        const double envelope = std::min(1.0, t * 200.0) * std::exp(-3.0 * t);
        s[i] = int16_t(std::lrint(level * envelope * std::sin(2 * M_PI * freq * t)));
    }
    return s;
}

bool WriteDemoSounds(const std::string& dir, std::string* error) {
    // The front end's bank: a click, a confirm chime (two regions), a hum loop.
    SoundRegion low = SoundSimpleRegion(DemoTone(660, 0.25, 12000), SNDCODEC_XA);
    SoundRegion high = SoundSimpleRegion(DemoTone(990, 0.25, 9000), SNDCODEC_XA);
    // A tenth of a second at 22050 Hz holds exactly 11 cycles of 110 Hz, so the end runs into the
    // start without a jump.
    std::vector<int16_t> hum(2205);
    for (size_t i = 0; i < hum.size(); ++i)
        hum[i] = int16_t(std::lrint(6000 * std::sin(2 * M_PI * 110 * double(i) / 22050)));
    const std::vector<SoundSample> bank = {
        SoundSample{{SoundSimpleRegion(DemoTone(1500, 0.04, 16000), SNDCODEC_PCM16)}},
        SoundSample{{low, high}},
        SoundSample{{SoundSimpleRegion(hum, SNDCODEC_PCM8, 22050, 1, 2204)}},
    };
    if (!WriteSoundBankFile(dir + "/AUDIO/SFX/fesfx.bnk", bank)) {
        if (error) *error = "cannot write " + dir + "/AUDIO/SFX/fesfx.bnk";
        return false;
    }
    // Stereo music: four one-second chords on each side, moving, played over
    // and over for half a minute.
    SoundStreamItem music;
    music.codec = SNDCODEC_XA;
    const int chords[4][2] = {{220, 277}, {247, 311}, {196, 247}, {220, 330}};
    music.channels.resize(2);
    for (const auto& c : chords)
        for (int side = 0; side < 2; ++side) {
            const std::vector<int16_t> t = DemoTone(c[side], 1.0, 9000);
            music.channels[size_t(side)].insert(music.channels[size_t(side)].end(), t.begin(), t.end());
        }
    music.blockSamples = 28 * 400;
    // The phrase is four seconds long, so eight passes give 32 seconds.
    music.repeats = kDemoTuneRepeats;
    if (!WriteSoundStreamFile(dir + "/AUDIO/MUSIC/track0.asf", {music})) {
        if (error) *error = "cannot write " + dir + "/AUDIO/MUSIC/track0.asf";
        return false;
    }
    return true;
}
