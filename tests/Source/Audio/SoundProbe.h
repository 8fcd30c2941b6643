// For tests outside the audio's own: the channel table open on a recording
// sound engine (every bank "loaded"), the world sound lists cleared, and the
// game's sound in its slot (a System Manager of the probe's own when there
// is none), for the probe's lifetime. What the game then asks of the sound
// shows in `engine.calls` and in the world sound state.
#pragma once
#include "Source/Audio/Audio.h"
#include "Source/Audio/AudioWorld.h"
#include "Source/Core/SystemManager.h"
#include "tests/Source/Audio/RecordingSoundEngine.h"

class SoundProbe {
public:
    SoundProbe() {
        audio::ResetWorldState();
        audio::ResetWorldTables();
        audio::gAudio.soundOpen = true;
        audio::ResetChannelTable();
        for (int b = 0; b < kAudioBanks; ++b) audio::gAudio.banks[b].engineBank = b;
        if (!gSystemManager) gSystemManager = ownManager = new ("System Manager", CLASS_LEVEL) SystemManager();
        if (!gSystemManager->Get(SLOT_AUDIO)) {
            ownAudio = new ("Audio", CLASS_AUDIO) Audio();
            gSystemManager->SetSlot(SLOT_AUDIO, ownAudio);
        }
    }
    ~SoundProbe() {
        if (ownAudio && gSystemManager && gSystemManager->Get(SLOT_AUDIO) == ownAudio)
            gSystemManager->SetSlot(SLOT_AUDIO, nullptr);
        delete ownAudio;
        if (ownManager && gSystemManager == ownManager) gSystemManager = nullptr;
        delete ownManager;
        audio::gAudio.soundOpen = false;
        for (AudioBank& b : audio::gAudio.banks) b.engineBank = -1;
        audio::ResetWorldState();
        audio::ResetWorldTables();
    }
    SoundProbe(const SoundProbe&) = delete;
    SoundProbe& operator=(const SoundProbe&) = delete;

    // Voices started on a channel (its bank is its number here).
    int PlaysOnChannel(int channel) const {
        return engine.Count("play " + std::to_string(audio::LayoutOf(0, channel).bank) + " ");
    }
    // The looping requests of the first player waiting for the sound update.
    const audio::PlayerSound& Player() const { return audio::gWorld.players[0]; }

    RecordingSoundEngine engine;

private:
    SystemManager* ownManager = nullptr;
    Audio* ownAudio = nullptr;
};
