/*
 * Builds the demo's sound settings as ini text and two reverb networks as bytes, then puts them on
 * disk as five files. The builders only return data; WriteDemoWorldAudio calls them one by one and
 * hands each result to a write helper. Every key goes through the line helpers, which add the
 * CRLF, so sections are made by plain concatenation with a blank line before each header but the
 * first.
 */
#include "tools/demo/worldaudio.h"

#include <cstdio>

#include "tools/formats/bytes.h"
#include "tools/formats/sound.h"
#include "tools/formats/meshsim.h"
#include "tools/demo/demotrack.h"

namespace {

std::string line(const char* key, const std::string& value) { return std::string(key) + " = " + value + "\r\n"; }
// Numbers take the string overload, so the layout is decided in one place: ("volume", 110) becomes
// "volume = 110" and a CRLF.
std::string line(const char* key, int value) { return line(key, std::to_string(value)); }
// Fixed two decimals, never an exponent: 12.5 gives "12.50".
std::string number(float v) {
    char text[32];
    snprintf(text, sizeof text, "%.2f", double(v));
    return text;
}

// error may be null; it is set only on failure, so a caller's earlier text survives a success.
bool writeText(const std::string& path, const std::string& text, std::string* error) {
    if (WriteBytesToFile(path, Bytes(text.begin(), text.end()))) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

bool writeReverb(const std::string& path, const Bytes& bytes, std::string* error) {
    if (WriteBytesToFile(path, bytes)) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

}  // namespace

std::string DemoTrackAudioIni() {
    std::string ini = "[trackvol]\r\n" + line("volume", 110);
    ini += "\r\n[wind0]\r\n" + line("start", 0) + line("end", 20) + line("SFXnum", kDemoWindPatch) + line("trackside", 1);
    ini += "\r\n[wind1]\r\n" + line("start", -1);
    ini += "\r\n[anim0]\r\n" + line("type", std::to_string(kDemoAnimSoundKey)) + line("patch", 12) +
           line("maxvol", 90) + line("minvol", 0) + line("dist", 40) + line("oneshot", 0) + line("nomovesilent", 1) +
           line("fullvol", 0);
    ini += "\r\n[animevent0]\r\n" + line("patch", std::to_string(2)) + line("maxvol", 100) + line("minvol", 0) +
           line("dist", 30) + line("oneshot", 1) + line("fullvol", 0);
    ini += "\r\n[emitterinfo0]\r\n" + line("name", kDemoFireSound) + line("type", 1) + line("patch", 0) +
           line("patchrand", 0) + line("audibledist", 40) + line("maxvol", 100) + line("minvol", 0) +
           line("fullvol", 0);
    return ini;
}

std::string DemoAudioPointsIni() {
    // Along the loop's centre line: a loop a quarter of the way round, a
    // rare one-shot half way, a gust of wind three quarters of the way.
    const LoopRoad road = DemoLoopRoad();
    // The rows below fill these fields by position, so a field moved or added here shifts the
    // values of all three points.
    struct Point {
        float t;
        int sound, range, oneShot, density, distance, playCode, maxVolume, minVolume;
    } points[] = {
        {0.25f, kDemoPointLoopPatch, 0, 0, 0, 45, 0, 110, 0},
        {0.5f, kDemoPointOneShotPatch, 2, 1, 990, 60, 0, 120, 20},
        {0.75f, kDemoWindPatch, 0, 0, 0, 50, -4, 100, 20},
    };
    std::string ini;
    int n = 0;
    for (const Point& p : points) {
        float at[3];
        // t is a fraction of the loop (0.25 is a quarter of the way round), so the points move
        // along when the demo road changes.
        LoopRoadCentre(road, p.t, at);
        // n is still 0 for the first point, so the text opens with its header; the n++ below then
        // numbers the sections soundpoint0 to soundpoint2.
        if (n) ini += "\r\n";
        ini += "[soundpoint" + std::to_string(n++) + "]\r\n" + line("SFXnum", std::to_string(p.sound)) +
               line("SFXrand", p.range) + line("oneshot", p.oneShot) + line("density", p.density) +
               line("dist", p.distance) + line("Xpos", number(at[0])) + line("Ypos", number(at[1])) +
               line("Zpos", number(at[2])) + line("playcode", p.playCode) + line("lapnum", 0) +
               line("maxvol", p.maxVolume) + line("minvol", p.minVolume);
    }
    return ini;
}

std::string DemoBoomObjectIni() {
    std::string ini = "[boominfo0]\r\n" + line("name", "sign") + line("trigpatch", 59) + line("trigrand", 0) +
                      line("trigdist", 40) + line("trigmaxvol", 110);
    ini += "\r\n[boominfo1]\r\n" + line("name", "steeldrum") + line("trigpatch", 98) + line("trigrand", 2) +
           line("trigdist", 40) + line("trigmaxvol", 120);
    ini += "\r\n[boominfo2]\r\n" + line("name", "crate") + line("setmaterial", "") + line("colpatch", 96) +
           line("colrand", 2) + line("coldist", 30) + line("colmaxvol", 110) + line("sfxpatch", -1);
    return ini;
}

Bytes DemoSoftReverb(int file) {
    // Only 2 selects the hall; any other number gets the room. Both fill just the first of the
    // three stages.
    const bool room = file != 2;
    const std::vector<ReverbLine> stages[3] = {
        room ? std::vector<ReverbLine>{{23, 70, 20}, {17, 70, 60}, {11, 76, 20}, {7, 76, 60}}
             : std::vector<ReverbLine>{{89, 64, 60}, {67, 64, 95}, {47, 76, 40}, {31, 76, 95}},
        {},
        {}};
    return BuildReverbNetwork(stages, uint8_t(room ? 160 : 230));
}

// The && chain stops at the first failure: later files are neither built nor written, earlier ones
// stay on disk, and *error names the path that failed.
bool WriteDemoWorldAudio(const std::string& trackFolder, const std::string& effectsFolder, std::string* error) {
    return writeText(trackFolder + "/traudio.ini", DemoTrackAudioIni(), error) &&
           writeText(trackFolder + "/audiopts.ini", DemoAudioPointsIni(), error) &&
           writeText(effectsFolder + "/boomobj.ini", DemoBoomObjectIni(), error) &&
           writeReverb(effectsFolder + "/softvrb1.fx", DemoSoftReverb(1), error) &&
           writeReverb(effectsFolder + "/softvrb2.fx", DemoSoftReverb(2), error);
}
