// Stubs of the audio services: silent until the sound subsystems exist.
#include "Source/Audio/Audio.h"

#include <cstring>

void Audio::Update() {}
void Audio::ResumeAll() {}
void Audio::StopAllSounds() {}
void Speech::AnnounceRaceResult(int, int) {}
void Speech::PlayLapPhrase(int) {}

void BuildIntroMovieName(char* buffer, bool logo) { strcpy(buffer, logo ? "logoE.MAD" : "qrzE.MAD"); }
void PlayMovie(const char*, int, bool) {}
