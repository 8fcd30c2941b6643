// The SDL back end: SDL's audio device takes the mixed frames from its
// callback, and SDL's capture device feeds capture buffers.
#include <SDL.h>

#include <cstring>
#include <mutex>

#include "platform/dsound/dsoundext.h"
#include "platform/sdlstart.h"

namespace dsound {

namespace {

// A busy device (another program holds it) is "allocated"; anything else
// means there is no device to play on.
HRESULT openFailure() {
    const char* e = SDL_GetError();
    if (e && (strstr(e, "busy") || strstr(e, "Busy"))) return DSERR_ALLOCATED;
    return DSERR_NODRIVER;
}

// About 20 ms per callback, a power of two.
Uint16 callbackFrames(uint32_t rate) {
    uint32_t n = 256;
    while (n < rate / 50 && n < 4096) n *= 2;
    return Uint16(n);
}

class SDLBackend final : public Backend {
public:
    const char* Name() const override { return "sdl"; }

    HRESULT OpenDriver() override {
        if (SDLSTART_init(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
        return DS_OK;
    }
    void CloseDriver() override {
        if (!leftOpen_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    HRESULT StartOutput(uint32_t rate, uint32_t channels, Renderer* renderer) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (output_) return DSERR_ALLOCATED;
        SDL_AudioSpec want = {}, have = {};
        want.freq = int(rate);
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(channels);
        want.samples = callbackFrames(rate);
        want.callback = &SDLBackend::Pull;
        pull_.renderer = renderer;
        pull_.frameBytes = 2 * channels;
        want.userdata = &pull_;
        // SDL converts to whatever the card takes; the callback always sees our format.
        output_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!output_) return openFailure();
        granule_ = have.samples ? have.samples : want.samples;
        SDL_PauseAudioDevice(output_, 0);
        return DS_OK;
    }
    void StopOutput() override {
        std::lock_guard<std::mutex> g(mutex_);
        if (output_ && SDLSTART_isprocessending()) {
            // Closing would wait out the device's period (its thread sleeps
            // until the device takes more) for sound nobody hears. Paused,
            // the callback has returned and is not called again; the
            // process's end closes the device.
            SDL_PauseAudioDevice(output_, 1);
            leftOpen_ = true;
        } else if (output_) {
            // Closing waits for a running callback.
            SDL_CloseAudioDevice(output_);
        }
        output_ = 0;
    }
    uint32_t OutputGranule() override {
        std::lock_guard<std::mutex> g(mutex_);
        return granule_;
    }

    HRESULT OpenCapture() override {
        if (SDLSTART_init(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
        // Where no capture device opens, there is none.
        SDL_AudioSpec want = {}, have = {};
        want.freq = 22050;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = &SDLBackend::Discard;
        SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (!probe) {
            HRESULT hr = openFailure();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return hr;
        }
        SDL_CloseAudioDevice(probe);
        return DS_OK;
    }
    void CloseCapture() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
    HRESULT StartCapture(uint32_t rate, uint32_t bits, CaptureSink* sink) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (capture_) return DSERR_ALLOCATED;
        SDL_AudioSpec want = {}, have = {};
        want.freq = int(rate);
        want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
        want.channels = 1;
        want.samples = callbackFrames(rate);
        want.callback = &SDLBackend::Push;
        want.userdata = sink;
        capture_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (!capture_) return openFailure();
        SDL_PauseAudioDevice(capture_, 0);
        return DS_OK;
    }
    void StopCapture() override {
        std::lock_guard<std::mutex> g(mutex_);
        if (capture_) SDL_CloseAudioDevice(capture_);
        capture_ = 0;
    }

private:
    struct PullContext {
        Renderer* renderer = nullptr;
        uint32_t frameBytes = 4;
    };
    static void SDLCALL Pull(void* user, Uint8* stream, int len) {
        const PullContext* c = static_cast<const PullContext*>(user);
        c->renderer->Render(reinterpret_cast<int16_t*>(stream), uint32_t(len) / c->frameBytes);
    }
    static void SDLCALL Push(void* user, Uint8* stream, int len) {
        static_cast<CaptureSink*>(user)->Captured(stream, uint32_t(len));
    }
    static void SDLCALL Discard(void*, Uint8*, int) {}

    std::mutex mutex_;
    SDL_AudioDeviceID output_ = 0;
    SDL_AudioDeviceID capture_ = 0;
    bool leftOpen_ = false;  // the output left to the process's end
    uint32_t granule_ = 0;
    PullContext pull_;
};

}  // namespace

std::unique_ptr<Backend> MakeSDLBackend() { return std::make_unique<SDLBackend>(); }

}  // namespace dsound
