// Writers for the game's own sound data: the sound banks the race and the
// menus play (general, siren, generic car, generic opponent, the track's
// bank, a front end bank with every patch the menus play), the opponent
// engine archive "oppbnk.viv", the horn archive "hornz.viv" with its
// "hornz.ini", "volumes.ini", "music.ini" with two short tunes, and the
// track's world sound files (worldaudio.h).
#pragma once
#include <string>
#include <vector>

#include "tools/formats/bytes.h"
#include "tools/formats/sound.h"

// Patches in each bank the demo writes (every patch number the game plays
// from that bank is below it).
constexpr int kDemoGeneralPatches = 120;
constexpr int kDemoTrackPatches = 16;
constexpr int kDemoSirenPatches = 10;
constexpr int kDemoGenericCarPatches = 8;
constexpr int kDemoFrontEndPatches = 70;
constexpr int kDemoHorns = 4;

// A bank of `count` short synthesised one-shots (each its own pitch, from
// `baseHertz` up), every `loopEvery`-th one a seamless loop (0: none).
Bytes BuildDemoEffectsBank(int count, double baseHertz, int loopEvery = 0);
// The same with the looping patches listed.
Bytes BuildDemoEffectsBank(int count, double baseHertz, const std::vector<int>& loops);
// The general bank's loops: rumble, traffic layer, helicopter, the skid
// variations and the scrapes; everything else (collisions, bumps) one-shots.
std::vector<int> DemoGeneralLoops();
// The general bank: tones as above, but the sounds a player must tell
// apart have their own character: the helicopter's rotor (a bending loop),
// a barrel's explosion and its drop, a tyre blowing out, metal crashes and
// cars landing on the road.
constexpr int kDemoHelicopterPatch = 5;
constexpr int kDemoTyreBlowOutPatch = 4;
constexpr int kDemoExplosionPatch = 49;
constexpr int kDemoBarrelDropPatch = 50;
Bytes BuildDemoGeneralBank();
// An opponent engine bank: patch 0 the low layer, patch 1 the high layer,
// both seamless loops of the firing note; patch 2 a rev played once and
// patch 3 the idle loop, heard on the grid before the start.
constexpr int kDemoOpponentPatches = 4;
Bytes BuildDemoOpponentBank(double hertz);
// A horn bank: one two-note loop.
Bytes BuildDemoHornBank(double hertz);

// A "music.ini" for `tunes` tunes (the first `vocal` of them vocal, the
// rest instrumental).
std::string DemoMusicIni(int tunes, int vocal);
// "hornz.ini": the 16 horn names, cycling through the archive's horns.
std::string DemoHornzIni();

// Everything under dir (whose AUDIO/SFX and AUDIO/MUSIC folders must exist)
// for the engine codes of the audio car table ("e0", "e1", ... one per car)
// with the demo's "volumes.ini" and "music.ini" from content/demo/AUDIO,
// and the track's "track.bnk" in trackFolder. Replaces the front end's bank
// with the full one and writes the second tune "AUDIO/MUSIC/track1.asf". The
// same bytes on every run.
bool WriteDemoGameSounds(const std::string& dir, int carCount, const std::string& trackFolder,
                         std::string* error = nullptr);
