// Audio and video services the game core calls (stubs until audio exists).
#pragma once
#include "Source/Core/Subsystem.h"

class Audio : public EmptySubsystem {
public:
    void Update();
    void ResumeAll();
    void StopAllSounds();
    bool IsRunning() const { return false; }
    bool mPaused = false;  // written by ResumeSimulation
};

class AudioLoader : public EmptySubsystem {};

class Speech : public EmptySubsystem {
public:
    void AnnounceRaceResult(int place1, int place2);
    void PlayLapPhrase(int kind);
};

void BuildIntroMovieName(char* buffer, bool logo);
void PlayMovie(const char* fileName, int unused, bool withSound);
