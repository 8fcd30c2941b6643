// For tests outside the audio's own: the channel table open on a recording
// sound engine (every bank "loaded"), and the world sound lists cleared, for
// the probe's lifetime. What the game then asks of the sound shows in
// `engine.calls` and in the world sound state.
#pragma once
#include "Source/Audio/AudioWorld.h"
#include "tests/Source/Audio/RecordingSoundEngine.h"

class SoundProbe {
public:
    SoundProbe() {
        audio::ResetWorldState();
        audio::ResetWorldTables();
        audio::gAudio.soundOpen = true;
        audio::ResetChannelTable();
        for (int b = 0; b < kAudioBanks; ++b) audio::gAudio.banks[b].engineBank = b;
    }
    ~SoundProbe() {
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
};
