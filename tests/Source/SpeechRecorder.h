// Writes down every phrase-engine request speech makes (event number and
// value words) in place of the engine's request hook, and turns speech on
// for a race without loading any speech data. Put in place for its lifetime.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Audio/Phrase/Phrase.h"
#include "Source/Audio/Speech.h"

class SpeechRecorder {
public:
    struct Request {
        int event;
        std::vector<int32_t> values;
    };

    explicit SpeechRecorder(Speech* speech) : mSpeech(speech), mSaved(SPEECH_request) {
        sCurrent = this;
        SPEECH_request = &SpeechRecorder::hook;
        if (mSpeech) {
            mSpeech->mEnabled = 1;
            mSpeech->mItemLimit = kSpeechItemLimit;
            mSpeech->mStreamState = 0;
        }
    }
    ~SpeechRecorder() {
        SPEECH_request = mSaved;
        sCurrent = nullptr;
        if (mSpeech) mSpeech->mEnabled = 0;
    }
    SpeechRecorder(const SpeechRecorder&) = delete;
    SpeechRecorder& operator=(const SpeechRecorder&) = delete;

    // The events asked for, leaving out the radio click (222) and the
    // unit's sign-off (13), which the scripts add by chance.
    std::vector<int> Events(bool withFiller = false) const {
        std::vector<int> out;
        for (const Request& r : requests)
            if (withFiller || (r.event != 222 && r.event != 13)) out.push_back(r.event);
        return out;
    }
    // The first request of that event, null when none.
    const Request* Find(int event) const {
        for (const Request& r : requests)
            if (r.event == event) return &r;
        return nullptr;
    }
    int Count(int event) const {
        int n = 0;
        for (const Request& r : requests) n += r.event == event ? 1 : 0;
        return n;
    }
    void Clear() { requests.clear(); }

    std::vector<Request> requests;

private:
    static int32_t hook(int32_t id, int32_t count, const int32_t* values) {
        if (!sCurrent) return 0;
        Request r{id & 0xFFFF, {}};
        for (int i = 0; i < count; ++i) r.values.push_back(values[i]);
        sCurrent->requests.push_back(r);
        return 1;
    }

    Speech* mSpeech;
    SPEECHQUEUEFN mSaved;
    static inline SpeechRecorder* sCurrent = nullptr;
};
