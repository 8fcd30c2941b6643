// Audio and video services the game core calls (stubs until audio exists).
#pragma once
#include "Source/Core/Subsystem.h"

class Audio : public EmptySubsystem {
public:
    // Opens the sound engine (unless "nosnd" is given); without a sound
    // device the game carries on silent. DeInit closes it.
    void Init() override;
    void DeInit() override;
    bool IsSoundOpen() const { return mSoundOpen; }
    void Update();
    void ResumeAll();
    void StopAllSounds();
    bool IsRunning() const { return false; }
    // Stub: the window gained or lost the focus; counts the calls.
    void SyncWithWindowFocus() { ++mFocusSyncCount; }
    int mFocusSyncCount = 0;
    bool mPaused = false;  // written by ResumeSimulation
    int mStopAllCount = 0;  // stub: calls of StopAllSounds

private:
    bool mSoundOpen = false;
};

class AudioLoader : public EmptySubsystem {};

class Speech : public EmptySubsystem {
public:
    void AnnounceRaceResult(int place1, int place2);
    void PlayLapPhrase(int kind);
    // Stub: what was asked last, and how often.
    int mAnnounceCount = 0;
    int mAnnouncedPlaces[2] = {0, 0};
    int mLapPhraseCount = 0;
    int mLastLapPhrase = -1;
};

void BuildIntroMovieName(char* buffer, bool logo);
void PlayMovie(const char* fileName, int unused, bool withSound);
