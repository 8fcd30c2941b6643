// A sound engine that plays nothing and writes down every call the audio code
// makes, with voices the test finishes at will. Put in place for its
// lifetime; an Audio subsystem initialised under it opens "the device".
#pragma once
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Source/Audio/AudioModule.h"
#include "Source/Audio/SoundEngine.h"

// Answers the audio code with fixed or test-set results and keeps two main records: a line of text
// in calls for each noted call, and a Voice per handle in voices. Play creates the voice, and
// later calls on its handle update it and add their line. Locks, master volume and polls go to
// fields of their own instead of calls. The constructor puts the object in the global engine slot
// and the destructor empties that slot, so it must outlive the audio code that uses it.
class RecordingSoundEngine : public SoundEngine {
public:
    struct Voice {
        int32_t bank, patch, volume, bend, azimuth;
        bool finished = false;
        bool stopped = false;
        int32_t polls = 0;  // IsFinished asked of it
    };

    RecordingSoundEngine() { SetSoundEngine(this); }
    // Leaves the slot empty and does not restore an engine that was there before, so two of these
    // cannot be nested.
    ~RecordingSoundEngine() override { SetSoundEngine(nullptr); }
    RecordingSoundEngine(const RecordingSoundEngine&) = delete;
    RecordingSoundEngine& operator=(const RecordingSoundEngine&) = delete;

    std::vector<std::string> calls;
    std::map<int32_t, Voice> voices;
    int32_t nextHandle = 1;
    int32_t locks = 0;
    int32_t master = -1;
    int32_t banksAdded = 0;
    std::vector<int32_t> masterSteps;
    // Streams: the volume StreamStatus reports (-1 follow the last fade or
    // volume), the items queued, whether a queued item still plays.
    int32_t streamStatus = -1;
    int32_t streamVolume = 0;
    int32_t streamStatusPolls = 0;
    std::vector<std::string> queued;
    bool streamPlaying = true;
    bool failOpen = false;
    // A voice finishes at this many IsFinished polls (-1: only when the test
    // finishes it); TimeLeft tells a playing voice's hundredths of a second
    // (-1: the engine cannot tell).
    int32_t finishAfterPolls = -1;
    int32_t timeLeft = -1;
    int32_t finishedPolls = 0;

    // Calls whose text starts with prefix.
    int Count(const std::string& prefix) const {
        int n = 0;
        // Adds 1 for a match and 0 otherwise. End the prefix with a space to match a whole number:
        // "play 1" also counts "play 12 0", while "play 1 " does not.
        for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    // Voices, stream items, counters and handle numbers stay, so Last can still return a voice
    // from before the call.
    void Clear() { calls.clear(); masterSteps.clear(); }
    // Handles only grow, so the highest key in the map is the newest voice. Null until the first
    // Play.
    const Voice* Last() const { return voices.empty() ? nullptr : &voices.rbegin()->second; }
    void FinishAll() {
        for (auto& v : voices) v.second.finished = true;
    }

    int32_t Lock() override { return ++locks; }
    int32_t Unlock() override { return --locks; }
    int32_t GetConfig(SNDCONFIG* c) override {
        *c = SNDCONFIG{};
        c->maxchannels = 2;
        c->maxhardvoices = 0;
        return 0;
    }
    int32_t SetConfig(const SNDCONFIG*) override { return note("setconfig"); }
    // A failed open leaves no "open" line in calls, as note is not reached.
    int32_t Open(void*, int32_t) override { return failOpen ? -1 : note("open"); }
    int32_t Close() override { return note("close"); }
    int32_t IsOpen() override { return 1; }
    int32_t StartService() override { return 0; }
    int32_t ServiceHooks() override { return 0; }
    int32_t SetMasterVolume(int32_t v) override {
        master = v;
        masterSteps.push_back(v);
        return 0;
    }
    int32_t SetEffect(int32_t s, int32_t l, int32_t k, intptr_t, int32_t) override {
        return note("seteffect %d %d %d", s, l, k);
    }
    int32_t SetEffectEnable(int32_t s, int32_t l) override { return note("effectenable %d %d", s, l); }
    int32_t AddBank(int32_t* slot, void*, uint32_t size) override {
        *slot = banksAdded++;
        note("addbank %d %u", *slot, size);
        return 8;
    }
    int32_t UnloadBank(int32_t slot) override { return note("unloadbank %d", slot); }
    int32_t InitParams(SNDPARAMS* p) override {
        *p = SNDPARAMS{};
        // The other fields stay zero, so a voice played with untouched parameters is written down
        // as "v127 b64 a0".
        p->volume = 127;
        p->pitchcontrol = 64;
        p->note = 60;
        p->velocity = 127;
        return 0;
    }
    int32_t Play(int32_t bank, int32_t patch, const SNDPARAMS* p) override {
        const int32_t h = nextHandle++;
        voices[h] = Voice{bank, patch, p->volume, p->pitchcontrol, p->azimuth};
        note("play %d %d v%d b%d a%d", bank, patch, p->volume, p->pitchcontrol, p->azimuth);
        return h;
    }
    int32_t Stop(int32_t h) override {
        // The voice stays in the map for the test to inspect. The count check matters because
        // voices[h] would otherwise create an entry for an unknown handle, and Last could return
        // it.
        if (voices.count(h)) voices[h].stopped = true;
        return note("stop %d", h);
    }
    int32_t StopAll() override { return note("stopall"); }
    int32_t SetVolume(int32_t h, int32_t v) override {
        if (voices.count(h)) voices[h].volume = v;
        return note("volume %d %d", h, v);
    }
    int32_t Fade(int32_t h, int32_t ticks, int32_t v) override {
        // A negative target ends the voice at once, whatever the ticks. Other fades change nothing
        // in the voice and show only in calls.
        if (v < 0 && voices.count(h)) voices[h].stopped = true;
        return note("fade %d %d %d", h, ticks, v);
    }
    int32_t SetPitchControl(int32_t h, int32_t v) override {
        if (voices.count(h)) voices[h].bend = v;
        return note("bend %d %d", h, v);
    }
    int32_t SetDirection(int32_t h, int32_t a, int32_t) override {
        if (voices.count(h)) voices[h].azimuth = a;
        return note("direction %d %d", h, a);
    }
    int32_t SetEffectLevel(int32_t h, int32_t u, int32_t l) override { return note("effectlevel %d %d %d", h, u, l); }
    int32_t IsFinished(int32_t h) override {
        ++finishedPolls;
        auto it = voices.find(h);
        if (it == voices.end()) return 1;
        // Polls are counted only while finishAfterPolls is not negative. With 2, the first poll
        // answers 0 and the second 1; a stopped voice answers 1 straight away.
        if (finishAfterPolls >= 0 && ++it->second.polls >= finishAfterPolls) it->second.finished = true;
        return it->second.finished || it->second.stopped;
    }
    int32_t TimeLeft(int32_t h) override {
        auto it = voices.find(h);
        if (it == voices.end() || it->second.finished || it->second.stopped) return SNDERR_BADHANDLE;
        return timeLeft >= 0 ? timeLeft : SNDERR_NOTAPPLICABLE;
    }
    int32_t StreamMemSize(int32_t, int32_t) override { return 1024; }
    // note returns 0, so the stream handle is 3.
    int32_t StreamOpen(const SNDPARAMS*, int32_t, int32_t, void*, int32_t) override { return note("streamopen") + 3; }
    int32_t StreamClose(int32_t s) override { return note("streamclose %d", s); }
    int32_t StreamQueueFile(int32_t, int32_t, const char* name, int32_t) override {
        queued.push_back(name);
        note("queue %s", name);
        // The size is read after the push, so the first item is 101.
        return int32_t(100 + queued.size());
    }
    int32_t StreamVolume(int32_t, int32_t v) override {
        streamVolume = v;
        return note("streamvolume %d", v);
    }
    int32_t StreamFade(int32_t, int32_t ms, int32_t v) override {
        // The fade arrives at once as far as StreamStatus goes. To show one still under way, a
        // test sets streamStatus to a value of 0 or more, which then takes precedence.
        streamVolume = v;
        return note("streamfade %d %d", ms, v);
    }
    int32_t StreamStatus(int32_t) override {
        ++streamStatusPolls;
        return streamStatus >= 0 ? streamStatus : streamVolume;
    }
    int32_t StreamPosition(int32_t, SNDSTREAMPOS* p) override {
        *p = SNDSTREAMPOS{};
        // Follows the same switch as the state in StreamItemInfo, so the two answers agree.
        p->items = streamPlaying ? 1 : 0;
        return 0;
    }
    int32_t StreamItemInfo(int32_t, SNDITEMINFO* i) override {
        *i = SNDITEMINFO{};
        i->state = streamPlaying ? 2 : 3;
        return 0;
    }

    int32_t StreamSetEffect(int32_t stream, const SNDEFFECT* e) override {
        return note("streameffect %d %d", stream, e ? e->key : -1);
    }
    int32_t StreamRemoveEffect(int32_t stream, int32_t key) override {
        return note("streamremoveeffect %d %d", stream, key);
    }

private:
    // Returns 0 so that an override can write its line and report success in one statement. The
    // attribute counts the hidden this as argument 1, which makes the format 2 and its values 3.
    // Text past 159 characters is cut off.
    int32_t note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[160];
        va_list a;
        va_start(a, format);
        vsnprintf(text, sizeof text, format, a);
        va_end(a);
        calls.emplace_back(text);
        return 0;
    }
};

// Marks a bank of the bank table loaded in engine slot `slot` (tests that
// play without bank files).
inline void PretendBankLoaded(int32_t bank, int32_t slot = 7) { audio::gAudio.banks[bank].engineBank = slot; }
