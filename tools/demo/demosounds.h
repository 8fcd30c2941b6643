// The demo's own sounds: the front end's bank and the first tune.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The demo data's sounds under dir (whose AUDIO/SFX and AUDIO/MUSIC folders
// must exist): the front end's bank "AUDIO/SFX/fesfx.bnk" (a click, a two-region
// chime, a looping hum) and half a minute of stereo music in
// "AUDIO/MUSIC/track0.asf". The same bytes on every run.
bool WriteDemoSounds(const std::string& dir, std::string* error = nullptr);
// Times a demo tune plays its phrase: a tune lasts many times as long as the
// caption that names it stays up.
constexpr int kDemoTuneRepeats = 8;
// A tone of `seconds` with a short attack and a decay, at `level` peak.
std::vector<int16_t> DemoTone(double freq, double seconds, double level, int rate = 22050);
