// What stands behind the DirectSound-shaped layer. The layer itself mixes
// every playing secondary buffer into the device's format (rate and
// channels of the primary buffer) and moves the buffers' cursors by what the
// device takes; a back end decides who takes the frames and when:
//  - SDL: SDL's audio device pulls them from its callback in real time, and
//    SDL's capture device feeds capture buffers;
//  - null: nothing plays until a test moves the device clock (Advance), and
//    the test feeds capture buffers itself.
// By default the device has no hardware 3D buffers and no EAX; a test (or a
// later need) switches on a device that accepts hardware buffers.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dsound/dsound.h"

namespace dsound {

// Pulls interleaved 16-bit frames in the format the output was started with.
class Renderer {
public:
    virtual void Render(int16_t* out, uint32_t frames) = 0;

protected:
    ~Renderer() = default;
};

// Takes captured bytes in the format the capture was started with.
class CaptureSink {
public:
    virtual void Captured(const uint8_t* data, uint32_t bytes) = 0;

protected:
    ~CaptureSink() = default;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;

    // At DirectSoundCreate: DS_OK, or DSERR_NODRIVER / DSERR_ALLOCATED.
    virtual HRESULT OpenDriver() = 0;
    // At the last release of a DirectSound object.
    virtual void CloseDriver() = 0;
    // Starts taking frames from `renderer` (on any thread) until StopOutput,
    // which returns only when no Render call runs any more.
    virtual HRESULT StartOutput(uint32_t rate, uint32_t channels, Renderer* renderer) = 0;
    virtual void StopOutput() = 0;
    // Frames the device takes at once: the write cursor runs this far ahead
    // of the play cursor.
    virtual uint32_t OutputGranule() = 0;

    // At DirectSoundCaptureCreate: DSERR_NODRIVER where there is no capture device.
    virtual HRESULT OpenCapture() = 0;
    virtual void CloseCapture() = 0;
    // Mono capture at `rate` with 8-bit (unsigned) or 16-bit samples.
    virtual HRESULT StartCapture(uint32_t rate, uint32_t bits, CaptureSink* sink) = 0;
    virtual void StopCapture() = 0;
};

// The back end that DirectSoundCreate and DirectSoundCaptureCreate use from
// now on. Switch only while no DirectSound object lives. The default is SDL.
void SetBackend(std::unique_ptr<Backend> backend);
Backend* CurrentBackend();
class NullBackend;
// Installs a fresh null back end and returns it.
NullBackend* UseNull();
void UseSDL();

// What the device offers; read at DirectSoundCreate.
struct DeviceOptions {
    uint32_t hardware3DBuffers = 0;  // LOCHARDWARE buffers accepted at once (GetCaps' dwMaxHw3DAllBuffers)
    bool eax = false;                // the EAX property sets answer on hardware buffers
    bool emulated = false;           // GetCaps reports DSCAPS_EMULDRIVER
    bool refuseHardwareBuffers = false;  // reports hardware buffers but fails to create them
    uint32_t minSecondaryRate = 100;
    uint32_t maxSecondaryRate = 200000;
};
void SetDeviceOptions(const DeviceOptions& options);

// Every secondary buffer of the live devices reports itself lost (and
// refuses Lock and Play) until it is restored.
void LoseBuffers();

// What a buffer has played: frames taken by the device, and of those the
// frames nobody had written since the device last took them (underrun on a
// ring the application keeps filling).
struct BufferStats {
    uint64_t framesPlayed = 0;
    uint64_t staleFrames = 0;
    uint32_t restores = 0;
};
BufferStats GetBufferStats(IDirectSoundBuffer* buffer);
// Where a buffer sits in 3D and its EAX reverb mix (for tests).
struct BufferState {
    bool playing = false, looping = false, hardware = false, has3D = false;
    LONG volume = 0;
    DWORD frequency = 0;
    float x = 0, y = 0, z = 0;
    float reverbMix = 0;
};
BufferState GetBufferState(IDirectSoundBuffer* buffer);
// The listener reverb last set on the live device.
struct EaxListener {
    uint32_t environment = 0;
    float volume = 0, decayTime = 0, damping = 0;
    uint32_t sets = 0;  // property writes so far
};
EaxListener GetEaxListener();

// Live object counts (leak checks in tests).
int LiveObjects();
// Hardware buffers in use on the live device.
int HardwareBuffersInUse();

class NullBackend : public Backend {
public:
    NullBackend();
    ~NullBackend() override;
    const char* Name() const override { return "null"; }
    HRESULT OpenDriver() override;
    void CloseDriver() override;
    HRESULT StartOutput(uint32_t rate, uint32_t channels, Renderer* renderer) override;
    void StopOutput() override;
    uint32_t OutputGranule() override;
    HRESULT OpenCapture() override;
    void CloseCapture() override;
    HRESULT StartCapture(uint32_t rate, uint32_t bits, CaptureSink* sink) override;
    void StopCapture() override;

    // The device clock: the device takes `frames` frames of whatever plays.
    // Nothing happens while the output is not started.
    void Advance(uint32_t frames);
    // What the device took since the last call (interleaved), when kept.
    std::vector<int16_t> TakeHeard();
    void KeepHeard(bool on);
    bool OutputStarted();
    uint32_t OutputRate();
    uint32_t OutputChannels();
    void SetGranule(uint32_t frames);
    // DirectSoundCreate's answer (DS_OK by default).
    void SetDriverResult(HRESULT result);
    void SetCaptureAvailable(bool available);
    // Hands 16-bit samples to a started capture (converted to its sample size).
    void FeedCapture(const int16_t* samples, uint32_t count);
    bool CaptureStarted();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace dsound
