// The sound engine as the audio subsystems call it: every engine call of the
// channels, banks, music and car sounds goes through this table, which the
// platform library's engine fills. Tests put a recording engine in its place.
//
// The engine mixes on its own thread; callers bracket voice and stream work
// with Lock and Unlock (re-entrant), as they would SND_lock and SND_unlock.
#pragma once
#include <cstdint>

#include "nixa/sound.h"

class SoundEngine {
public:
    virtual ~SoundEngine() = default;

    virtual int32_t Lock() { return SND_lock(); }
    virtual int32_t Unlock() { return SND_unlock(); }

    virtual int32_t GetConfig(SNDCONFIG* config) { return SND_getconfig(config); }
    virtual int32_t SetConfig(const SNDCONFIG* config) { return SND_setconfig(config); }
    virtual int32_t Open(void* workspace, int32_t size) { return SND_open(workspace, size); }
    virtual int32_t Close() { return SND_close(); }
    virtual int32_t IsOpen() { return SND_isopen(); }
    virtual int32_t StartService() { return SND_startservice(); }
    virtual int32_t ServiceHooks() { return SND_servicehooks(); }
    virtual int32_t SetMasterVolume(int32_t volume) { return SND_setmastervolume(volume); }
    virtual int32_t SetEffect(int32_t select, int32_t level, int32_t kind, intptr_t parameter1, int32_t parameter2) {
        return SND_seteffect(select, level, kind, parameter1, parameter2);
    }
    virtual int32_t SetEffectEnable(int32_t select, int32_t level) { return SND_seteffectenable(select, level); }

    virtual int32_t AddBank(int32_t* slot, void* bank, uint32_t size) { return SND_addbank(slot, bank, size); }
    virtual int32_t UnloadBank(int32_t slot) { return SND_unloadbank(slot); }

    virtual int32_t InitParams(SNDPARAMS* params) { return SND_initparams(params); }
    virtual int32_t Play(int32_t bank, int32_t sample, const SNDPARAMS* params) { return SND_play(bank, sample, params); }
    virtual int32_t Stop(int32_t handle) { return SND_stop(handle); }
    virtual int32_t StopAll() { return SND_stopall(); }
    virtual int32_t SetVolume(int32_t handle, int32_t volume) { return SND_setvolume(handle, volume); }
    virtual int32_t Fade(int32_t handle, int32_t ticks, int32_t volume) { return SND_fade(handle, ticks, volume); }
    virtual int32_t SetPitchControl(int32_t handle, int32_t value) { return SND_setpitchcontrol(handle, value); }
    virtual int32_t SetDirection(int32_t handle, int32_t azimuth, int32_t elevation) {
        return SND_setdirection(handle, azimuth, elevation);
    }
    virtual int32_t SetEffectLevel(int32_t handle, int32_t unit, int32_t level) {
        return SND_seteffectlevel(handle, unit, level);
    }
    virtual int32_t IsFinished(int32_t handle) { return SND_isfinished(handle); }

    virtual int32_t StreamMemSize(int32_t items, int32_t blocks) { return SND_streammemsize(items, blocks); }
    virtual int32_t StreamOpen(const SNDPARAMS* params, int32_t items, int32_t blocks, void* memory, int32_t size) {
        return SND_streamopen(params, items, blocks, memory, size);
    }
    virtual int32_t StreamClose(int32_t stream) { return SND_streamclose(stream); }
    virtual int32_t StreamQueueFile(int32_t stream, int32_t hold, const char* name, int32_t start) {
        return SND_streamqueuefile(stream, hold, name, start);
    }
    virtual int32_t StreamVolume(int32_t stream, int32_t volume) { return SND_streamvolume(stream, volume); }
    virtual int32_t StreamFade(int32_t stream, int32_t milliseconds, int32_t volume) {
        return SND_streamfade(stream, milliseconds, volume);
    }
    virtual int32_t StreamStatus(int32_t stream) { return SND_streamstatus(stream); }
    virtual int32_t StreamPosition(int32_t stream, SNDSTREAMPOS* position) {
        return SND_streamposition(stream, position);
    }
    virtual int32_t StreamItemInfo(int32_t item, SNDITEMINFO* info) { return SND_streamiteminfo(item, info); }
    virtual int32_t GetVolume(int32_t handle) { return SND_getvolume(handle); }
    virtual int32_t SetRateScale(int32_t handle, int32_t scale) { return SND_setratescale(handle, scale); }
    virtual int32_t TimeLeft(int32_t handle) { return SND_timeleft(handle); }
    virtual int32_t DecodeSample(int32_t slot, int32_t sample, SNDFORMAT* format, SNDHEADER* header,
                                 SNDLAYOUT* layout) {
        return SND_decodesample(slot, sample, format, header, layout);
    }
    virtual int32_t AddTickHook(void (*hook)()) { return SND_addtickhook(hook); }
    virtual int32_t RemoveTickHook(void (*hook)()) { return SND_removetickhook(hook); }
    virtual int32_t StreamStop(int32_t stream) { return SND_streamstop(stream); }
    virtual int32_t StreamRateScale(int32_t stream, int32_t scale) { return SND_streamratescale(stream, scale); }
    virtual int32_t SetItemLoops(int32_t item, int32_t loops) { return SND_setitemloops(item, loops); }
    virtual int32_t StreamSetEffect(int32_t stream, const SNDEFFECT* effect) {
        return SND_streamseteffect(stream, effect);
    }
    virtual int32_t StreamRemoveEffect(int32_t stream, int32_t key) { return SND_streamremoveeffect(stream, key); }
};

// The engine the audio code calls now: the platform library's unless a test
// has put another in its place.
SoundEngine& Snd();
// Puts an engine in place (null: the platform library's again). The caller
// keeps it alive while it is in place.
void SetSoundEngine(SoundEngine* engine);

// The engine's lock for one scope.
class SndLock {
public:
    SndLock() : mEngine(Snd()) { mEngine.Lock(); }
    ~SndLock() { mEngine.Unlock(); }
    SndLock(const SndLock&) = delete;
    SndLock& operator=(const SndLock&) = delete;

private:
    SoundEngine& mEngine;
};
