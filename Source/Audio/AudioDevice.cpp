// The sound device of the Audio subsystem: the engine opened at start-up on
// its static workspace and closed at shut-down.
#include <cstdint>

#include "Source/Audio/Audio.h"
#include "Source/Core/Options.h"
#include "nixa/sound.h"

namespace {

constexpr int32_t kWorkspaceSize = 409600;
alignas(16) uint8_t gWorkspace[kWorkspaceSize];

}  // namespace

void Audio::Init() {
    mSoundOpen = false;
    if (gOptions.flags[OPT_nosnd]) return;
    SNDCONFIG config;
    // No sound device (or one held by another program): stay silent.
    if (SND_getconfig(&config) < 0) return;
    config.outchannels = 2;
    SND_setconfig(&config);
    SND_startservice();
    mSoundOpen = SND_open(gWorkspace, kWorkspaceSize) >= 0;
}

void Audio::DeInit() {
    Audio_UnloadEnginesStandIn();
    if (mSoundOpen) SND_close();
    mSoundOpen = false;
}
