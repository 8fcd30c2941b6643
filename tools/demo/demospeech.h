// The demo's speech: the police radio and the race cues.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/speech.h"

// The demo's police radio and race cues in AUDIO/SPEECH/english under dir.
// Phrases are spoken by espeak-ng when it is there (and `voices` is set),
// tones otherwise.
bool WriteDemoSpeech(const std::string& dir, std::string* error = nullptr, bool voices = true);
// The value words the radio passes for the demo's banks (for checks): the
// event numbers the radio scripts say, each with words that name a
// recording for every value item.
struct DemoSpeechCall {
    uint16_t number;
    std::vector<int32_t> words;
};
std::vector<DemoSpeechCall> DemoSpeechCalls();
// The demo's event file alone (the events the radio says in a pursuit).
SpeechEventFileDesc DemoSpeechEvents();
