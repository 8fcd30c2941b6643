// The engine's side toward DirectSound: the device probe, the primary buffer
// and the looping ring (or one hardware 3D buffer per speaker) the engine
// mixes into, and the mixer thread that keeps the ring filled a little ahead
// of the buffer's write cursor and drives the engine tick.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "nixa/sound.h"
#include "nixa/sound_testseam.h"
#include "nixa/soundint.h"
#include "nixa/system.h"
#include "platform/dsound/dsound.h"

namespace snd {

// mixPass, mixInto and adjustLead work on this state without taking gLock themselves, so whoever
// calls mixPass must hold it, as mixerMain and SNDTEST_mixpass do.
OutputState gOut;

namespace {

std::atomic<bool> gKeepRunning{false};
// SND_startoutput reads this once, after the output is open: when set, no thread is started and
// passes come from SNDTEST_mixpass. It has to be set before the device is opened.
std::atomic<bool> gManualMixer{false};
THREAD gMixerThread = {nullptr, 0};
bool gMixerStarted = false;
void (*gPreMix)() = nullptr;
void (*gPostMix)() = nullptr;
bool gExitRegistered = false;

// Only a busy device and a missing driver get codes of their own; other failures come out as
// SNDERR_DEVICE.
int32_t mapCreate(HRESULT hr) {
    if (hr == DSERR_ALLOCATED) return SNDERR_BUSY;
    if (hr == DSERR_NODRIVER) return SNDERR_NOTOPEN;
    return SNDERR_DEVICE;
}

// Clears the pointer as well, so that closeOutput can run on a half-opened output or twice in a
// row.
template <class T>
void releaseOut(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// 16-bit PCM throughout. Stereo at 22050 gives a block of 4 bytes and 88200 bytes a second.
WAVEFORMATEX pcm(uint32_t rate, uint32_t channels) {
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = WORD(channels);
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = WORD(2 * channels);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Undoes openOutput from any point it reached: 3D interfaces and rings go first, the device last.
// All four slots are visited rather than ringCount, because a single ring that was created but
// would not play is still set while ringCount is 0.
void closeOutput() {
    for (int i = 0; i < 4; ++i) {
        if (gOut.ring[i]) gOut.ring[i]->Stop();
        releaseOut(gOut.ring3d[i]);
        releaseOut(gOut.ring[i]);
    }
    gOut.ringCount = 0;
    eaxRelease();
    releaseOut(gOut.primary);
    releaseOut(gOut.ds);
    SND_mixshutdown();
}

// Bytes of one frame within one ring. A speaker buffer is mono 16-bit, so 2; a mixed ring
// interleaves its channels, so 4 for stereo.
uint32_t frameBytes() { return gOut.speakerBuffers ? 2u : 2u * gSnd.config.outchannels; }

// Fills the buffer with silence before it starts looping, since a new buffer's contents would
// otherwise be heard until the mixer has written over them.
bool clearAndPlay(IDirectSoundBuffer* b) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER))) return false;
    memset(p1, 0, n1);
    if (p2) memset(p2, 0, n2);
    b->Unlock(p1, n1, p2, n2);
    return SUCCEEDED(b->Play(0, 0, DSBPLAY_LOOPING));
}

// Builds mixer, device, primary buffer and rings. The loop runs twice at most: a failed speaker
// setup rewrites the configuration to a single ring, and that branch returns whether it works or
// not. The mixer thread must not be running.
int32_t openOutput() {
    for (;;) {
        SNDCONFIG& c = gSnd.config;
        const uint32_t r = c.rate;
        const bool speakers = c.speakerbuffers != 0;
        const int channels = c.outchannels;
        if (SND_mixinit(r, c.softvoices, channels, !speakers && channels >= 2) < 0) return SNDERR_NOFREE;
        gOut.speakerBuffers = speakers;
        // Ring sizes are in frames, cut to groups of 16. At 22050 the ring is 8820 cut to 8816
        // frames, the first lead 441 cut to 432, and the largest lead 7052 cut to 7040.
        gOut.length = (400 * r / 1000) & ~15u;
        gOut.lead = (20 * r / 1000) & ~15u;
        gOut.maxLead = (8 * gOut.length / 10) & ~15u;
        gOut.write = gOut.lastCursor = 0;
        gOut.writtenTotal = gOut.cursorTotal = 0;
        gOut.stillPasses = gOut.driftPasses = gOut.passes = 0;
        gOut.smallestDrift = gOut.length;
        gOut.ticksScheduled = gOut.framesScheduled = gOut.framesToTick = 0;

        HRESULT hr = DirectSoundCreate(nullptr, &gOut.ds, nullptr);
        if (FAILED(hr)) {
            gOut.ds = nullptr;
            return mapCreate(hr);
        }
        // DirectSound lets a program set the primary buffer's format only at priority level or
        // above, so this comes before SetFormat.
        gOut.ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
        DSCAPS caps = {};
        caps.dwSize = sizeof caps;
        // On an emulated driver mixPass leaves adjustLead out.
        if (SUCCEEDED(gOut.ds->GetCaps(&caps))) gOut.emulated = (caps.dwFlags & DSCAPS_EMULDRIVER) != 0;

        DSBUFFERDESC pd = {sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
        // The 3D listener belongs to a primary buffer created with 3D control, so the flag is
        // needed as soon as hardware voices or speaker buffers are in use.
        if (gSnd.hardwareClass || speakers) pd.dwFlags |= DSBCAPS_CTRL3D;
        if (FAILED(gOut.ds->CreateSoundBuffer(&pd, &gOut.primary, nullptr))) {
            gOut.primary = nullptr;
            closeOutput();
            return SNDERR_DEVICE;
        }
        WAVEFORMATEX pf = pcm(r, 2);
        gOut.primary->SetFormat(&pf);
        if (gSnd.hardwareClass) {
            if (c.eaxwanted) eaxProbe(gOut.ds, true);
            hwApplyListener();
        }

        if (!speakers) {
            WAVEFORMATEX f = pcm(r, uint32_t(channels));
            // GETCURRENTPOSITION2 asks for the more exact cursor that mixPass steers by, and
            // GLOBALFOCUS keeps the ring audible when another window has the focus. A stereo ring
            // of 8816 frames takes 35264 bytes.
            DSBUFFERDESC d = {sizeof(DSBUFFERDESC), DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS,
                              gOut.length * f.nBlockAlign, 0, &f};
            if (FAILED(gOut.ds->CreateSoundBuffer(&d, &gOut.ring[0], nullptr)) || !clearAndPlay(gOut.ring[0])) {
                closeOutput();
                return SNDERR_DEVICE;
            }
            gOut.ringCount = 1;
            return 0;
        }

        bool retry = false;
        WAVEFORMATEX f = pcm(r, 1);
        for (int s = 0; s < channels; ++s) {
            DSBUFFERDESC d = {sizeof(DSBUFFERDESC),
                              DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE,
                              gOut.length * 2, 0, &f};
            // LOCHARDWARE makes creation fail when the card has no buffer left, instead of falling
            // back to software; that failure is what sets off the retry.
            if (FAILED(gOut.ds->CreateSoundBuffer(&d, &gOut.ring[s], nullptr))) {
                gOut.ring[s] = nullptr;
                retry = true;
                break;
            }
            gOut.ringCount = s + 1;
            void* i3d = nullptr;
            if (FAILED(gOut.ring[s]->QueryInterface(IID_IDirectSound3DBuffer, &i3d))) {
                closeOutput();
                return SNDERR_DEVICE;
            }
            gOut.ring3d[s] = static_cast<IDirectSound3DBuffer*>(i3d);
            float x, y, z;
            // The azimuth row is picked by channel count, the column by speaker. The vector is
            // scaled so that 65536 becomes 1.0.
            directionVector(c.bufferazimuths[channels - 1][s], 0, &x, &y, &z);
            if (FAILED(gOut.ring3d[s]->SetPosition(x / 65536.0f, y / 65536.0f, z / 65536.0f, DS3D_IMMEDIATE))) {
                closeOutput();
                return SNDERR_DEVICE;
            }
            if (gOut.eaxInUse) {
                void* ks = nullptr;
                if (SUCCEEDED(gOut.ring[s]->QueryInterface(IID_IKsPropertySet, &ks))) {
                    IKsPropertySet* set = static_cast<IKsPropertySet*>(ks);
                    // A reverb mix of 0 keeps the card from adding reverb to the already mixed
                    // signal. A buffer without the property set is simply left as it is.
                    float mix = 0.0f;
                    set->Set(DSPROPSETID_EAXBUFFER_ReverbProperties, DSPROPERTY_EAXBUFFER_REVERBMIX, nullptr, 0,
                             &mix, sizeof mix);
                    set->Release();
                }
            }
        }
        if (retry) {
            // No hardware buffer per speaker: mixed stereo after all.
            closeOutput();
            c.speakerbuffers = 0;
            c.maxchannels = 2;
            // Three or four channels drop to two, while one or two stay as they are.
            if (c.outchannels >= 3) c.outchannels = 2;
            continue;
        }
        for (int s = 0; s < gOut.ringCount; ++s)
            if (!clearAndPlay(gOut.ring[s])) {
                closeOutput();
                return SNDERR_DEVICE;
            }
        // The Play calls above ran one after another, so the rings are set back to 0 together.
        // mixPass reads only the cursor of ring 0 and writes every ring at the same offset, which
        // relies on them running in step.
        for (int s = 0; s < gOut.ringCount; ++s) gOut.ring[s]->SetCurrentPosition(0);
        return 0;
    }
}

// The hooks and the sleep are outside the engine lock, so other threads get their turn between
// passes. The stop flag is looked at once per round, so a pass that has begun is finished.
void mixerMain(void*) {
    while (gKeepRunning.load()) {
        if (gPreMix) gPreMix();
        gLock.lock();
        mixPass();
        gLock.unlock();
        if (gPostMix) gPostMix();
        THREAD_sleep(gSnd.config.mixperiod ? gSnd.config.mixperiod : 10);
    }
}

void SND_startmixer() {
    // Set before the thread exists; otherwise its first look at the flag could end it at once.
    gKeepRunning.store(true);
    gMixerStarted = THREAD_createarg(&gMixerThread, mixerMain, nullptr, nullptr, 0, 3);
}

// Stops the mixer thread. A caller holding the engine lock lets go of it
// while the thread finishes its pass, so the two never wait for each other.
void SND_stopmixer() {
    if (!gMixerStarted) return;
    gKeepRunning.store(false);
    // The lock may be held several levels deep. All levels are given up for the join and the same
    // number taken back, so the caller's own unlocks still match.
    const int depth = gLock.releaseAll();
    THREAD_join(&gMixerThread);
    THREAD_close(&gMixerThread);
    gLock.retake(depth);
    gMixerStarted = false;
}

void closeOutputAtExit() { SND_close(); }

// Tunes how far ahead of the cursor the ring is filled. If the cursor has overtaken the written
// frames, the lead grows by the shortfall rounded up to 16: 20 frames behind turns 432 into 464.
// After 3000 passes without that, every tenth pass takes 16 off while the smallest distance seen
// stays above 16.
void adjustLead() {
    // Taking the same amount off both totals keeps their difference and stops the 32-bit counts
    // from wrapping.
    if (gOut.writtenTotal > 0x11000000u) {
        gOut.writtenTotal -= 0x10000000u;
        gOut.cursorTotal -= 0x10000000u;
    }
    int64_t d = int64_t(gOut.writtenTotal) - int64_t(gOut.cursorTotal);
    // mixPass counts cursor movement modulo the ring length, so a full lap between two passes goes
    // unseen and leaves the difference one length too large.
    if (d >= int64_t(gOut.length)) d -= gOut.length;
    if (d >= 0) {
        ++gOut.driftPasses;
        gOut.smallestDrift = std::min<uint32_t>(gOut.smallestDrift, uint32_t(d));
        if (gOut.driftPasses >= 3000 && gOut.driftPasses % 10 == 0) {
            if (gOut.smallestDrift > 16 && gOut.lead > 16) gOut.lead -= 16;
            gOut.smallestDrift = gOut.length;
        }
    } else if (gOut.writtenTotal > 0) {
        gOut.lead = std::min<uint32_t>(gOut.lead + ((uint32_t(-d) + 15) & ~15u), gOut.maxLead);
        gOut.driftPasses = 0;
    }
}

// The engine closes its output at exit if the game did not; then opens the
// output and, when that worked, starts the mixer thread.
int32_t SND_startoutput() {
    if (!gExitRegistered) {
        gExitRegistered = true;
        SYS_atexit(closeOutputAtExit);
    }
    const int32_t rc = openOutput();
    if (rc < 0) return rc;
    if (!gManualMixer.load()) SND_startmixer();
    return 0;
}

}  // namespace

// Opens the device only long enough to ask it, and gives everything back before returning. A
// failed GetCaps is reported at the end, after the release; a primary buffer that cannot be
// created just leaves eax false.
int32_t SND_probeoutput(int32_t* hardwareBuffers, bool* eax) {
    *hardwareBuffers = 0;
    *eax = false;
    IDirectSound* ds = nullptr;
    HRESULT hr = DirectSoundCreate(nullptr, &ds, nullptr);
    if (FAILED(hr)) return mapCreate(hr);
    ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    const HRESULT capsResult = ds->GetCaps(&caps);
    if (SUCCEEDED(capsResult)) *hardwareBuffers = int32_t(caps.dwMaxHw3DAllBuffers);
    IDirectSoundBuffer* primary = nullptr;
    DSBUFFERDESC pd = {sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr};
    if (SUCCEEDED(ds->CreateSoundBuffer(&pd, &primary, nullptr))) {
        *eax = eaxProbe(ds, true) > 0;
        eaxRelease();
        primary->Release();
    }
    ds->Release();
    return FAILED(capsResult) ? SNDERR_DEVICE : 0;
}

// The lock is held until the return, so the mixer thread started at the end waits with its first
// pass until the opening is complete. Scratch buffers already obtained when a later one fails stay
// in gOut, where SND_closedevice frees them.
int32_t SND_opendevice() {
    LockGuard g;
    if (gSnd.hardwareClass && hwInit() < 0) return SNDERR_NOFREE;
    if (gSnd.fedClass) {
        for (float*& s : gOut.feedScratch) {
            s = static_cast<float*>(wsAlloc(kScratch * sizeof(float)));
            if (!s) return SNDERR_NOFREE;
        }
    }
    return SND_startoutput();
}

void SND_closedevice() {
    // The thread has to be gone before the rings and scratch buffers it uses are released.
    SND_stopmixer();
    LockGuard g;
    closeOutput();
    hwShutdown();
    for (float*& s : gOut.feedScratch) {
        wsFree(s);
        s = nullptr;
    }
}

// Renders frames in slices that end at tick borders, running SND_tick at 100 ticks a second of
// audio rather than of clock time. A null pointer in out stays null.
void mixInto(uint8_t* const* out, uint32_t frames, uint32_t stride) {
    uint8_t* ptr[4] = {out[0], out[1], out[2], out[3]};
    const uint32_t r = gSnd.config.rate;
    while (frames > 0) {
        if (gOut.framesToTick == 0) {
            ++gOut.ticksScheduled;
            SND_tick();
            // Measured from the running total, so what the rounding to 16 cuts off carries over:
            // at 22050 the first ticks get 208, 224 and 224 frames.
            const uint64_t due = uint64_t(gOut.ticksScheduled) * r / 100;
            gOut.framesToTick = uint32_t(due - gOut.framesScheduled) & ~15u;
            gOut.framesScheduled += gOut.framesToTick;
            if (gOut.ticksScheduled >= 30000) gOut.ticksScheduled = gOut.framesScheduled = 0;
            if (gOut.framesToTick == 0) continue;
        }
        const uint32_t slice = std::min(frames, gOut.framesToTick);
        SND_mixrender(ptr, slice);
        // Hands consumed stream blocks back after every slice, once the decoders are done with it.
        streamDeliver();
        for (int b = 0; b < 4; ++b)
            if (ptr[b]) ptr[b] += size_t(slice) * stride;
        frames -= slice;
        gOut.framesToTick -= slice;
    }
}

void mixPass() {
    if (!gOut.ds || !gOut.ring[0]) return;
    ++gOut.passes;
    DWORD status = 0;
    gOut.ring[0]->GetStatus(&status);
    // A lost buffer, or a cursor that has not moved for over 100 passes, is restored. Nothing is
    // written in this pass; a later one restarts a ring that is not playing.
    if ((status & DSBSTATUS_BUFFERLOST) || gOut.stillPasses > 100) {
        for (int s = 0; s < gOut.ringCount; ++s) gOut.ring[s]->Restore();
        gOut.stillPasses = 0;
        return;
    }
    if (!(status & DSBSTATUS_PLAYING)) {
        for (int s = 0; s < gOut.ringCount; ++s) gOut.ring[s]->Play(0, 0, DSBPLAY_LOOPING);
        gOut.stillPasses = 0;
        return;
    }
    const uint32_t L = gOut.length;
    DWORD play = 0, write = 0;
    gOut.ring[0]->GetCurrentPosition(&play, &write);
    const uint32_t cursor = ((write / frameBytes()) & ~15u) % L;
    // Adding the length first handles the wrap: from 8800 to 48 in a ring of 8816 is 64 frames.
    const uint32_t moved = (cursor + L - gOut.lastCursor) % L;
    gOut.cursorTotal += moved;
    if (moved == 0)
        ++gOut.stillPasses;
    else
        gOut.stillPasses = 0;
    gOut.lastCursor = cursor;

    uint32_t target = 0, span = 0;
    // All positions are multiples of 16, so a span of L - 16 means the target lies 16 frames
    // behind what is already written, as when adjustLead shortened the lead and the cursor stood
    // still. Growing the lead moves the target up: with cursor 0, lead 432 and write 448, one step
    // gives span 0 instead of nearly a whole lap.
    for (uint32_t guard = 0; guard <= L / 16 + 1; ++guard) {
        target = ((cursor + gOut.lead) & ~15u) % L;
        span = (target + L - gOut.write) % L;
        if (span < L - 16) break;
        gOut.lead += 16;
    }
    if (span >= L - 16) return;
    if (!gOut.emulated) adjustLead();

    uint32_t at = gOut.write;
    uint32_t left = span;
    const uint32_t fb = frameBytes();
    while (left > 0) {
        // Split at the ring's end, so a lock never wraps and its second part can be ignored. From
        // 8800 with span 48 the pieces are 16 frames at 8800 and 32 at 0.
        const uint32_t piece = std::min(left, L - at);
        gOut.writtenTotal += piece;
        uint8_t* ptr[4] = {};
        void* locked[4] = {};
        DWORD bytes[4] = {};
        bool ok = true;
        for (int s = 0; s < gOut.ringCount; ++s) {
            void* p2 = nullptr;
            DWORD n2 = 0;
            if (FAILED(gOut.ring[s]->Lock(at * fb, piece * fb, &locked[s], &bytes[s], &p2, &n2, 0))) {
                ok = false;
                break;
            }
            ptr[s] = static_cast<uint8_t*>(locked[s]);
        }
        if (ok) mixInto(ptr, piece, fb);
        // Also runs when a later ring refused its lock, so that the ones already locked are let
        // go.
        for (int s = 0; s < gOut.ringCount; ++s)
            if (locked[s]) gOut.ring[s]->Unlock(locked[s], bytes[s], nullptr, 0);
        if (!ok) break;
        at = (at + piece) % L;
        left -= piece;
    }
    // Moves on even after a failed lock: the missed stretch is skipped, not tried again.
    gOut.write = target;
    if (gSnd.fedClass) hwFeed();
    if (gSnd.preloadedClass && gOut.passes % 4 == 0) hwPollFinished();
}

// Milliseconds between the play cursor and the end of the written audio. With write at 448 and
// play at 8804 in a ring of 8816, 460 frames are ahead, which is 20 ms at 22050.
uint32_t outputLatency() {
    if (!gOut.ring[0] || !gOut.length) return 0;
    DWORD play = 0, write = 0;
    gOut.ring[0]->GetCurrentPosition(&play, &write);
    const uint32_t p = (play / frameBytes()) % gOut.length;
    const uint32_t ahead = (gOut.write + gOut.length - p) % gOut.length;
    return uint32_t(uint64_t(ahead) * 1000 / gSnd.config.rate);
}

}  // namespace snd

using namespace snd;

void SNDTEST_manualmixer(int32_t on) { gManualMixer.store(on != 0); }
void SNDTEST_mixpass() {
    LockGuard g;
    mixPass();
}
// Only mixerMain runs these hooks; SNDTEST_mixpass does not.
void SNDTEST_setmixhooks(void (*pre)(), void (*post)()) {
    gPreMix = pre;
    gPostMix = post;
}
// Renders into the caller's memory without a ring, yet advances the same tick counters and engine
// state as a normal pass. The memory must hold frames times 2 bytes, times the channel count when
// there is more than one bus.
void SNDTEST_render(int16_t* out, uint32_t frames) {
    LockGuard g;
    uint8_t* ptr[4] = {reinterpret_cast<uint8_t*>(out), nullptr, nullptr, nullptr};
    const uint32_t channels = gSnd.config.outchannels;
    if (mixBuses() > 1 && !gOut.speakerBuffers) {
        mixInto(ptr, frames, 2 * channels);
    } else {
        // One bus: mono output.
        mixInto(ptr, frames, 2);
    }
}
SNDOUTPUTINFO SNDTEST_outputinfo() {
    LockGuard g;
    SNDOUTPUTINFO i;
    i.length = gOut.length;
    i.write = gOut.write;
    i.lead = gOut.lead;
    i.maxlead = gOut.maxLead;
    i.rings = gOut.ringCount;
    i.speakerbuffers = gOut.speakerBuffers ? 1 : 0;
    i.passes = gOut.passes;
    i.ring = gOut.ring[0];
    i.threadrunning = gMixerStarted ? 1 : 0;
    return i;
}
