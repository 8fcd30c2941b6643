// The engine the audio code calls: the platform library's, or a test's.
#include "Source/Audio/SoundEngine.h"

#include <atomic>

namespace {

SoundEngine gPlatformEngine;
std::atomic<SoundEngine*> gEngine{&gPlatformEngine};

}  // namespace

SoundEngine& Snd() { return *gEngine.load(std::memory_order_acquire); }

void SetSoundEngine(SoundEngine* engine) {
    gEngine.store(engine ? engine : &gPlatformEngine, std::memory_order_release);
}
