// Stubs of the audio services: silent until the sound subsystems exist.
#include "Source/Audio/Audio.h"
#include "Source/World/StubJournal.h"

#include <cstring>

void Audio::Update() { StubJournal::Note("Audio::Update"); }
void Audio::ResumeAll() {}
void Audio::StopAllSounds() { ++mStopAllCount; }
void Audio::PlayCollisionSound(const VECTOR3* where, int material, int kind, float speed, float mass) {
    ++mCollisionSoundCount;
    mLastCollisionSound = {where ? *where : VECTOR3{0, 0, 0}, material, kind, speed, mass};
}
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
