// Writers for the track's world sounds: "traudio.ini" (track volume, a wind
// entry, the characters' sounds and animation events, particle emitters),
// "audiopts.ini" (sound points along the demo loop: a looping one, a rare
// one-shot and a wind zone) and the effects folder's "boomobj.ini" (sounds
// of the demo props and one added prop material).
#pragma once
#include <string>

#include "tools/formats/bytes.h"

// The sound numbers the demo files play from the track bank (3) and the
// general bank (2); each is below the bank's patch count.
constexpr int kDemoPointLoopPatch = 4;     // track bank, a loop
constexpr int kDemoPointOneShotPatch = 1;  // track bank
constexpr int kDemoWindPatch = 8;          // track bank, a loop
constexpr int kDemoAnimSoundKey = 1004;    // the fleeing pedestrian's sound key
constexpr const char* kDemoFireSound = "fire";  // the roadside smoke's emitter sound

std::string DemoTrackAudioIni();
std::string DemoAudioPointsIni();
std::string DemoBoomObjectIni();
// A software reverb description (a delay network of four damped all-pass
// lines): file 1 a short hard room (the road under cover), 2 a longer hall.
Bytes DemoSoftReverb(int file);

// traudio.ini and audiopts.ini in trackFolder, boomobj.ini and the reverb
// files softvrb1.fx and softvrb2.fx in effectsFolder.
bool WriteDemoWorldAudio(const std::string& trackFolder, const std::string& effectsFolder,
                         std::string* error = nullptr);
