// The null back end: no sound card. The device takes frames only when a test
// moves its clock, and capture data comes from the test.
#include <mutex>
#include <vector>

#include "platform/dsound/dsoundext.h"

namespace dsound {

// Every field but scratch is guarded by m; scratch is touched only by Advance, under renderMutex.
// A method that needs both locks takes renderMutex first, and the reverse order could deadlock.
struct NullBackend::State {
    // Held while the device takes frames, so that stopping the output waits
    // for a running Advance like an audio device waits for its callback.
    std::mutex renderMutex;
    // Held only around field accesses and copies, not while Render or Captured runs, so those
    // callbacks can call getters such as OutputGranule without blocking on this non-recursive
    // mutex.
    std::mutex m;
    Renderer* renderer = nullptr;
    uint32_t rate = 0, channels = 0;
    uint32_t granule = 0;
    bool keep = true;
    std::vector<int16_t> heard;
    std::vector<int16_t> scratch;
    HRESULT driverResult = DS_OK;
    bool captureAvailable = true;
    CaptureSink* sink = nullptr;
    uint32_t captureBits = 16;
};

NullBackend::NullBackend() : state_(std::make_unique<State>()) {}
NullBackend::~NullBackend() = default;

HRESULT NullBackend::OpenDriver() {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->driverResult;
}
void NullBackend::CloseDriver() {}

HRESULT NullBackend::StartOutput(uint32_t rate, uint32_t channels, Renderer* renderer) {
    std::lock_guard<std::mutex> g(state_->m);
    // A non-null renderer is the mark of a started output. A second start is refused and leaves
    // the first one's rate and channels in place.
    if (state_->renderer) return DSERR_ALLOCATED;
    state_->renderer = renderer;
    state_->rate = rate;
    state_->channels = channels;
    return DS_OK;
}

void NullBackend::StopOutput() {
    // Must not be called from inside Render: Advance already holds renderMutex on that thread.
    std::lock_guard<std::mutex> r(state_->renderMutex);
    std::lock_guard<std::mutex> g(state_->m);
    state_->renderer = nullptr;
}

uint32_t NullBackend::OutputGranule() {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->granule;
}

HRESULT NullBackend::OpenCapture() {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->captureAvailable ? DS_OK : DSERR_NODRIVER;
}
void NullBackend::CloseCapture() {}

HRESULT NullBackend::StartCapture(uint32_t, uint32_t bits, CaptureSink* sink) {
    std::lock_guard<std::mutex> g(state_->m);
    if (state_->sink) return DSERR_ALLOCATED;
    state_->sink = sink;
    state_->captureBits = bits;
    return DS_OK;
}

void NullBackend::StopCapture() {
    // FeedCapture holds the same mutex while it calls the sink, so once this returns no Captured
    // call is running and the caller may destroy the sink.
    std::lock_guard<std::mutex> r(state_->renderMutex);
    std::lock_guard<std::mutex> g(state_->m);
    state_->sink = nullptr;
}

void NullBackend::Advance(uint32_t frames) {
    std::lock_guard<std::mutex> r(state_->renderMutex);
    Renderer* renderer;
    uint32_t channels;
    {
        // Copies what is needed and lets go of m before Render. The renderer stays valid because
        // StopOutput cannot pass renderMutex until this call ends.
        std::lock_guard<std::mutex> g(state_->m);
        renderer = state_->renderer;
        channels = state_->channels;
    }
    if (!renderer || !frames) return;
    // Sized in samples, not frames: 480 frames of 2 channels need 960 entries.
    state_->scratch.resize(size_t(frames) * channels);
    renderer->Render(state_->scratch.data(), frames);
    std::lock_guard<std::mutex> g(state_->m);
    // keep is read after Render, so a KeepHeard(false) made meanwhile also drops this block.
    if (state_->keep) state_->heard.insert(state_->heard.end(), state_->scratch.begin(), state_->scratch.end());
}

std::vector<int16_t> NullBackend::TakeHeard() {
    std::lock_guard<std::mutex> g(state_->m);
    std::vector<int16_t> out;
    // The swap hands over the samples and leaves heard empty, so the next call returns only later
    // ones.
    out.swap(state_->heard);
    return out;
}

void NullBackend::KeepHeard(bool on) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->keep = on;
    if (!on) state_->heard.clear();
}

bool NullBackend::OutputStarted() {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->renderer != nullptr;
}
uint32_t NullBackend::OutputRate() {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->rate;
}
uint32_t NullBackend::OutputChannels() {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->channels;
}
void NullBackend::SetGranule(uint32_t frames) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->granule = frames;
}
void NullBackend::SetDriverResult(HRESULT result) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->driverResult = result;
}
void NullBackend::SetCaptureAvailable(bool available) {
    std::lock_guard<std::mutex> g(state_->m);
    state_->captureAvailable = available;
}

void NullBackend::FeedCapture(const int16_t* samples, uint32_t count) {
    std::lock_guard<std::mutex> r(state_->renderMutex);
    CaptureSink* sink;
    uint32_t bits;
    {
        std::lock_guard<std::mutex> g(state_->m);
        sink = state_->sink;
        bits = state_->captureBits;
    }
    if (!sink || !count) return;
    if (bits == 16) {
        // The sink counts bytes, and each 16-bit sample has two.
        sink->Captured(reinterpret_cast<const uint8_t*>(samples), count * 2);
        return;
    }
    std::vector<uint8_t> bytes(count);
    // Keeps the high byte and shifts it to unsigned: -32768 becomes 0, 0 becomes 128 and 32767
    // becomes 255.
    for (uint32_t i = 0; i < count; ++i) bytes[i] = uint8_t((samples[i] >> 8) + 128);
    sink->Captured(bytes.data(), count);
}

bool NullBackend::CaptureStarted() {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->sink != nullptr;
}

}  // namespace dsound
