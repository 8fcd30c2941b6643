// Replay: the player's controls of every tick of a race, kept in memory and
// fed back when the same race is re-run from the same seed. Each entry also
// holds a value of the player 1 car's rigid body; playback stops at the
// first tick where the car no longer matches it.
#pragma once
#include <cstdint>

#include "Source/Core/Game/ControlInput.h"
#include "Source/Core/Subsystem.h"

class Replay : public Subsystem {
public:
    static constexpr int kEntries = 21600;  // six minutes at 60 ticks a second
    static constexpr int kNameSize = 32;

    Replay();
    ~Replay() override;

    void Init() override;
    void DeInit() override;
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;

    // One live tick of the player's car.
    void RecordTick(int player, const ControlInput& input);
    // The recorded controls of the next tick; false at the end of the
    // record, once the car has diverged, or without a buffer.
    bool PlaybackTick(int player, ControlInput* out);
    // The compartment byte and direction flag captured for the player.
    void GetPlaybackTrackState(int player, uint8_t* byte, bool* flag) const;
    void SetPlaybackEnd() { mPlaybackEnd = mCount; }

    void ResetPositions();
    bool GetLastRecorded(ControlInput* out) const;
    bool GetCapturedFlag(int player) const;
    uint8_t GetCapturedByte(int player) const;
    void SetName(const char* name);
    void ResetName();
    void ClearName();  // back to the default name as well
    void SetLoop(int loop) { mLoop = loop; }
    void ClearPlaybackEndIfLooping();
    int GetLoop() const { return mLoop; }
    bool IsLooping() const { return mLoop != 0; }

    // A race longer than the buffer keeps its first kEntries ticks; the rest
    // is dropped and counted here, so the caller can say it is missing.
    bool IsTruncated() const { return mMissingTicks > 0; }
    int GetMissingTicks() const { return mMissingTicks; }

    bool HasBuffer() const { return mBuffer != nullptr; }
    const char* GetName() const { return mName; }
    int GetPosition() const { return mPosition; }
    int GetCount() const { return mCount; }
    int GetPlaybackEnd() const { return mPlaybackEnd; }

private:
    void Capture(int player, const ControlInput& entry);

    ControlInput* mBuffer = nullptr;
    char mName[kNameSize];
    int32_t mPosition = 0;     // next entry
    int32_t mCount = 0;        // entries recorded or played
    int32_t mPlaybackEnd = 0;
    int32_t mLoop = 0;
    uint8_t mTrackFlag[2] = {0, 0};
    uint8_t mTrackByte[2] = {0, 0};
    bool mFull = false;        // recording stopped at the end of the buffer
    int32_t mMissingTicks = 0;
};

// The Replay subsystem of the System Manager, null when there is none.
Replay* GetReplay();
