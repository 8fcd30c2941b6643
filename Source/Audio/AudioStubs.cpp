// Stubs of the audio services: silent until the sound subsystems exist.
#include "Source/Audio/Audio.h"
#include "Source/World/StubJournal.h"

#include <cstring>

void Audio::Update() { StubJournal::Note("Audio::Update"); }
void Audio::ResumeAll() {}
void Audio::StopAllSounds() { ++mStopAllCount; }
void Speech::AnnounceRaceResult(int place1, int place2) {
    ++mAnnounceCount;
    mAnnouncedPlaces[0] = place1;
    mAnnouncedPlaces[1] = place2;
}
void Speech::PlayLapPhrase(int kind) {
    ++mLapPhraseCount;
    mLastLapPhrase = kind;
}

void BuildIntroMovieName(char* buffer, bool logo) { strcpy(buffer, logo ? "logoE.MAD" : "qrzE.MAD"); }
void PlayMovie(const char*, int, bool) {}
