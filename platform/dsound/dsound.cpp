// The DirectSound-shaped objects: one device core per DirectSound object,
// mixing its playing secondary buffers into the format of its primary buffer
// whenever the back end's device takes frames.
//
// Locking: one mutex per device guards its buffers' state and contents.
// Lock hands out a staging copy of the locked range and Unlock copies it back
// under the mutex, so the device (on the back end's thread) never reads bytes
// the application is writing.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsoundext.h"
#include "platform/refcounted.h"

// Implements playback and recording objects on top of a swappable back end. Opening a device
// builds one shared Core; the application's bytes go through a buffer's staging copy into its
// Store, and the back end then calls Core::Render, which has the playing buffers add themselves to
// a 32-bit sum and clamps it to 16 bits. The first successful Play starts the output and fixes the
// primary rate and channel count. Recording runs the other way: the back end pushes blocks into a
// ring, and Lock copies ranges out for the application. The free functions at the end choose the
// back end, set options for devices made later and let tests inspect or disturb live objects.
const DSGUID IID_IDirectSound3DBuffer = {0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const DSGUID IID_IKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
const DSGUID DSPROPSETID_EAX_ReverbProperties = {0x4A4E6FC1, 0xC341, 0x11D1, {0xB7, 0x3A, 0x44, 0x45, 0x53, 0x54,
                                                                              0x00, 0x00}};
const DSGUID DSPROPSETID_EAXBUFFER_ReverbProperties = {0x4A4E6FC0, 0xC341, 0x11D1, {0xB7, 0x3A, 0x44, 0x45, 0x53,
                                                                                    0x54, 0x00, 0x00}};

// Comparing raw bytes equals comparing fields only while DSGUID has no padding, so keep its
// members packed if the type changes.
bool IsEqualDSGUID(const DSGUID& a, const DSGUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

namespace dsound {

std::unique_ptr<Backend> MakeSDLBackend();  // dsound_sdl.cpp

namespace {

// Raised in constructors and lowered in destructors of devices, buffers, their 3D and property-set
// objects and the capture objects; a Core is not counted. It is atomic because no common mutex
// covers those places.
std::atomic<int> gLive{0};

// A function-local static is built on first use, so callers running during static initialisation
// still find a constructed mutex.
std::mutex& optionsMutex() {
    static std::mutex m;
    return m;
}
DeviceOptions& options() {
    static DeviceOptions o;
    return o;
}

// Sole owner of the current back end. Cores and capture objects keep plain pointers to it and call
// it from their destructors, so it has to outlive them.
std::unique_ptr<Backend>& backendSlot() {
    static std::unique_ptr<Backend> slot;
    return slot;
}

class Buffer;

// One device: the primary format and the secondary buffers mixed into it.
class Core final : public Renderer {
public:
    // Copies the options once, under their mutex. A later SetDeviceOptions therefore does not
    // change a device that already exists.
    explicit Core(Backend* backend) : backend_(backend) {
        std::lock_guard<std::mutex> g(optionsMutex());
        opts = options();
    }
    // Runs when the last shared reference goes, which may be a buffer's rather than the Device's.
    // CloseDriver pairs with the OpenDriver in DirectSoundCreate, and output is stopped before the
    // driver is closed.
    ~Core() {
        if (started) backend_->StopOutput();
        backend_->CloseDriver();
    }

    void Render(int16_t* out, uint32_t frames) override;

    // Starts the device's output once something plays. Not under m: the
    // device's callback takes m while the audio layer holds its own lock,
    // so starting it with m held could deadlock.
    HRESULT EnsureOutput() {
        // Held across the whole start, so of two threads calling Play at once the second waits,
        // then finds started set and does not start the device again.
        std::lock_guard<std::mutex> s(startMutex);
        uint32_t r, c;
        {
            // The format is copied out in this inner scope so that m is released before the back
            // end is called.
            std::lock_guard<std::mutex> g(m);
            if (started) return DS_OK;
            r = rate;
            c = channels;
        }
        HRESULT hr = backend_->StartOutput(r, c, this);
        if (FAILED(hr)) return hr;
        const uint32_t g0 = backend_->OutputGranule();
        // A Render that arrives before this point still mixes, since it does not look at started.
        // Until granule is stored here it is 0 and the write cursor equals the play cursor.
        std::lock_guard<std::mutex> g(m);
        started = true;
        granule = g0;
        return DS_OK;
    }

    // Lock order: startMutex before m, and coresMutex before m. EnsureOutput must be entered
    // without m, which it takes itself and which is not recursive.
    std::mutex startMutex;
    std::mutex m;
    DeviceOptions opts;
    uint32_t rate = 22050, channels = 2;
    bool started = false;
    uint32_t granule = 0;
    // Plain pointers that own nothing. Secondary buffers are added on creation and remove
    // themselves in Destroy, both under m; primary buffers are not put here.
    std::vector<Buffer*> buffers;
    // Card slots taken, whether for a buffer's whole life (hardware) or only while it plays
    // (deferredHardware). TakeHardware checks it against the configured limit.
    int hardwareInUse = 0;
    EaxListener eax;
    // Kept between renders to reuse its memory. It is 32 bits wide because sums leave the 16-bit
    // range: two samples of 32767 give 65534 before Render clamps.
    std::vector<int32_t> accum;

private:
    Backend* backend_;
};

// The live devices (for LoseBuffers and the test queries).
std::mutex& coresMutex() {
    static std::mutex m;
    return m;
}
std::vector<Core*>& cores() {
    static std::vector<Core*> list;
    return list;
}

// Sample memory shared by a buffer and its duplicates. Bytes written through one are heard through
// the others, and the fresh marks are common too, while position, volume and statistics belong to
// the single Buffer.
struct Store {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> fresh;  // per frame: written since the device last took it
};

// Serves as both primary and secondary buffer. A primary one has no samples: it sets the Core's
// format and can start the output, but refuses Lock, Unlock and SetCurrentPosition.
class Buffer final : public platform::RefCounted<IDirectSoundBuffer> {
public:
    Buffer(std::shared_ptr<Core> core, const DSBUFFERDESC& desc, std::shared_ptr<Store> store)
        : core_(std::move(core)), flags_(desc.dwFlags), store_(std::move(store)) {
        primary = (flags_ & DSBCAPS_PRIMARYBUFFER) != 0;
        if (desc.lpwfxFormat) format = *desc.lpwfxFormat;
        // At least 1, because byte offsets are divided by it.
        frameBytes = primary ? 4 : std::max<uint32_t>(1, format.nBlockAlign);
        // Same size as the store, so an offset in the staging copy is the same offset in the real
        // contents. It is not resized later, which keeps pointers given out by Lock valid while
        // the buffer lives.
        if (!primary) staging_.resize(store_->bytes.size());
        ++gLive;
    }
    ~Buffer() override { --gLive; }

    HRESULT QueryInterface(DSREFIID iid, void** out) override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        std::lock_guard<std::mutex> g(core_->m);
        if (primary) {
            if (play) *play = 0;
            if (write) *write = 0;
            return DS_OK;
        }
        const uint32_t frames = Frames();
        uint32_t w = pos;
        // The write cursor runs one granule ahead of the play cursor and wraps. With 1000 frames
        // of 4 bytes, pos 900 and granule 256 it is (900 + 256) % 1000 = 156, reported as byte 624
        // against play byte 3600. When stopped the two are equal.
        if (playing && frames) w = (pos + core_->granule) % frames;
        if (play) *play = pos * frameBytes;
        if (write) *write = w * frameBytes;
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(core_->m);
        DWORD s = 0;
        if (playing) s |= DSBSTATUS_PLAYING;
        if (playing && looping) s |= DSBSTATUS_LOOPING;
        if (lost) s |= DSBSTATUS_BUFFERLOST;
        if (OnCard()) s |= DSBSTATUS_LOCHARDWARE;
        *status = s;
        return DS_OK;
    }
    // A stored frequency of 0 means the rate of the buffer's own format, which is reported in its
    // place. The member needs this-> because the parameter has the same name.
    HRESULT GetFrequency(DWORD* frequency) override {
        if (!frequency) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(core_->m);
        *frequency = this->frequency ? this->frequency : format.nSamplesPerSec;
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) override {
        if (!p1 || !n1) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(core_->m);
        if (primary) return DSERR_INVALIDCALL;
        if (lost) return DSERR_BUFFERLOST;
        const uint32_t size = uint32_t(store_->bytes.size());
        // An entire-buffer lock replaces both offset and length; a write-cursor lock replaces only
        // the offset and keeps the caller's length.
        if (flags & DSBLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = size;
        } else if (flags & DSBLOCK_FROMWRITECURSOR) {
            const uint32_t frames = Frames();
            offset = (playing && frames ? (pos + core_->granule) % frames : pos) * frameBytes;
        }
        // With bytes no larger than size, the wrapped part ends at or before offset, so the two
        // parts cannot overlap in the staging copy.
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        // Splits a range that runs over the end. For size 1000, offset 800 and 300 bytes, the
        // first part is 200 bytes at 800 and the second 100 bytes at 0.
        const uint32_t first = std::min(bytes, size - offset);
        // The current contents are copied out first because Unlock writes back the full length it
        // is given; bytes the application leaves alone then return with the values they had at
        // Lock.
        memcpy(staging_.data() + offset, store_->bytes.data() + offset, first);
        *p1 = staging_.data() + offset;
        *n1 = first;
        const uint32_t second = bytes - first;
        if (second) memcpy(staging_.data(), store_->bytes.data(), second);
        if (p2) *p2 = second ? staging_.data() : nullptr;
        if (n2) *n2 = second;
        if (!p2 && second) return DSERR_INVALIDPARAM;
        return DS_OK;
    }
    HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override {
        std::lock_guard<std::mutex> g(core_->m);
        if (primary) return DSERR_INVALIDCALL;
        HRESULT hr = CopyBack(p1, n1);
        // The second part is copied only if the first was accepted. A null or empty part counts as
        // success, which covers a lock that did not wrap.
        if (SUCCEEDED(hr)) hr = CopyBack(p2, n2);
        return hr;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        {
            // Checked before the device is touched, so that playing a lost buffer does not start
            // the output.
            std::lock_guard<std::mutex> g(core_->m);
            if (lost) return DSERR_BUFFERLOST;
        }
        HRESULT hr = core_->EnsureOutput();
        // For a primary buffer, starting the output is all Play does.
        if (FAILED(hr) || primary) return hr;
        std::lock_guard<std::mutex> g(core_->m);
        // Checked again because m was free during EnsureOutput, and LoseBuffers may have run
        // meanwhile.
        if (lost) return DSERR_BUFFERLOST;
        // Claims a card slot for this playback only; StopLocked gives it back. The OnCard test
        // keeps a second Play on a buffer that is already playing there from claiming another.
        if (!OnCard() && (flags & DSBPLAY_LOCHARDWARE)) {
            if (!TakeHardware()) return DSERR_ALLOCATED;
            deferredHardware = true;
        }
        // The position is left alone, so Play continues from where Stop or SetCurrentPosition put
        // it.
        playing = true;
        looping = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }
    HRESULT Stop() override {
        std::lock_guard<std::mutex> g(core_->m);
        StopLocked();
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override {
        std::lock_guard<std::mutex> g(core_->m);
        if (primary) return DSERR_INVALIDCALL;
        if (position >= store_->bytes.size()) return DSERR_INVALIDPARAM;
        // Rounds down to a whole frame: byte 7 with 4-byte frames becomes frame 1. Clearing the
        // fraction makes resampling begin exactly on that frame.
        pos = position / frameBytes;
        frac = 0;
        return DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* f) override {
        if (!primary) return DSERR_INVALIDCALL;
        if (!f || f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels < 1 || f->nChannels > 8 ||
            f->nSamplesPerSec < 4000 || f->nSamplesPerSec > 192000 || (f->wBitsPerSample != 8 && f->wBitsPerSample != 16))
            return DSERR_BADFORMAT;
        std::lock_guard<std::mutex> g(core_->m);
        // The device is opened in this format at the first Play; afterwards it keeps it.
        if (core_->started) return core_->rate == f->nSamplesPerSec && core_->channels == f->nChannels
                                       ? DS_OK
                                       : DSERR_PRIOLEVELNEEDED;
        // Only rate and channel count reach the Core. The sample width does not affect mixing, as
        // Render writes 16-bit samples in either case.
        core_->rate = f->nSamplesPerSec;
        core_->channels = f->nChannels;
        format = *f;
        return DS_OK;
    }
    HRESULT SetVolume(LONG v) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (v < DSBVOLUME_MIN || v > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(core_->m);
        volume = v;
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD f) override {
        if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> g(core_->m);
        // The value for the original rate is let through before the range test, as it is a marker
        // and not a rate. Mix reads the frequency when it starts, so a change is heard from the
        // next render on.
        if (f != DSBFREQUENCY_ORIGINAL && (f < core_->opts.minSecondaryRate || f > core_->opts.maxSecondaryRate))
            return DSERR_INVALIDPARAM;
        frequency = f;
        return DS_OK;
    }
    // Only clears the lost mark and counts the call. The sample bytes are not touched and the
    // buffer stays stopped until Play.
    HRESULT Restore() override {
        std::lock_guard<std::mutex> g(core_->m);
        lost = false;
        ++stats.restores;
        return DS_OK;
    }

    // Under the core's mutex.
    uint32_t Frames() const { return primary ? 0 : uint32_t(store_->bytes.size() / frameBytes); }
    // Needs m held by the caller and must not lock it: Mix, Destroy and LoseBuffers call it with m
    // already taken. It returns only a slot claimed by Play; one claimed at creation stays until
    // Destroy.
    void StopLocked() {
        playing = false;
        if (deferredHardware) {
            deferredHardware = false;
            --core_->hardwareInUse;
        }
    }
    // Only raises the count. On success the caller must set hardware or deferredHardware, since
    // those flags are what later gives the slot back.
    bool TakeHardware() {
        if (core_->opts.refuseHardwareBuffers) return false;
        if (uint32_t(core_->hardwareInUse) >= core_->opts.hardware3DBuffers) return false;
        ++core_->hardwareInUse;
        return true;
    }
    void Mix(int32_t* accum, uint32_t frames, uint32_t outChannels, uint32_t outRate);

    Core* core() const { return core_.get(); }
    const std::shared_ptr<Core>& sharedCore() const { return core_; }
    const std::shared_ptr<Store>& store() const { return store_; }
    DWORD flags() const { return flags_; }

    bool primary = false;
    WAVEFORMATEX format = {};
    uint32_t frameBytes = 1;
    // The play position in 16.16 fixed point: pos is the whole frame and frac the part in 1/65536
    // of a frame. Outside the advance step pos stays below Frames().
    uint32_t pos = 0, frac = 0;
    bool playing = false, looping = false, lost = false, hardware = false;
    LONG volume = 0;
    DWORD frequency = 0;
    float x = 0, y = 0, z = 0;
    bool has3D = false;
    float reverbMix = 0;
    bool deferredHardware = false;  // a LOCDEFER buffer playing on the card
    BufferStats stats;
    bool OnCard() const { return hardware || deferredHardware; }

protected:
    void Destroy() override;

private:
    HRESULT CopyBack(void* p, DWORD n) {
        if (!p || !n) return DS_OK;
        uint8_t* q = static_cast<uint8_t*>(p);
        // Accepts only ranges inside the staging copy, since the pointer's distance from its start
        // becomes the offset written in the store.
        if (q < staging_.data() || q + n > staging_.data() + staging_.size()) return DSERR_INVALIDPARAM;
        const size_t offset = size_t(q - staging_.data());
        memcpy(store_->bytes.data() + offset, q, n);
        const size_t firstFrame = offset / frameBytes;
        // Marks partly written frames too, by rounding the end up. With 4-byte frames, 4 bytes at
        // offset 6 give first frame 1 and end (6 + 4 + 3) / 4 = 3, so frames 1 and 2 become fresh.
        const size_t endFrame = std::min(store_->fresh.size(), (offset + n + frameBytes - 1) / frameBytes);
        for (size_t f = firstFrame; f < endFrame; ++f) store_->fresh[f] = 1;
        return DS_OK;
    }

    std::shared_ptr<Core> core_;
    DWORD flags_;
    std::shared_ptr<Store> store_;
    std::vector<uint8_t> staging_;
};

// A separately counted object that holds a reference on its buffer, so the buffer lives at least
// as long as this interface. The position is stored in the buffer, and further 3D interfaces on
// that buffer share it.
class Buffer3D final : public platform::RefCounted<IDirectSound3DBuffer> {
public:
    explicit Buffer3D(Buffer* b) : buffer_(b) {
        buffer_->AddRef();
        ++gLive;
    }
    ~Buffer3D() override {
        buffer_->Release();
        --gLive;
    }
    HRESULT SetPosition(float x, float y, float z, DWORD) override {
        // The three coordinates change under the mixer's mutex, so a render sees either the old
        // point or the new one, not a mixture.
        std::lock_guard<std::mutex> g(buffer_->core()->m);
        buffer_->x = x;
        buffer_->y = y;
        buffer_->z = z;
        return DS_OK;
    }

private:
    Buffer* buffer_;
};

// Gives access to reverb settings: the listener's values live in the Core and are shared by its
// buffers, the mix value lives in the one buffer. They are stored and read back; Mix does not
// apply them.
class PropertySet final : public platform::RefCounted<IKsPropertySet> {
public:
    explicit PropertySet(Buffer* b) : buffer_(b) {
        buffer_->AddRef();
        ++gLive;
    }
    ~PropertySet() override {
        buffer_->Release();
        --gLive;
    }
    HRESULT QuerySupport(const DSGUID& set, ULONG id, ULONG* support) override {
        if (!support) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(buffer_->core()->m);
        *support = Supported(set, id) ? KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET : 0;
        return *support ? DS_OK : DSERR_UNSUPPORTED;
    }
    HRESULT Set(const DSGUID& set, ULONG id, void*, ULONG, void* data, ULONG size) override {
        std::lock_guard<std::mutex> g(buffer_->core()->m);
        if (!Supported(set, id)) return DSERR_UNSUPPORTED;
        // The values handled here are 4 bytes long. A larger block is accepted and its first 4
        // bytes are used; memcpy avoids assuming that the caller's pointer is aligned.
        if (!data || size < 4) return DSERR_INVALIDPARAM;
        EaxListener& l = buffer_->core()->eax;
        if (IsEqualDSGUID(set, DSPROPSETID_EAXBUFFER_ReverbProperties)) {
            memcpy(&buffer_->reverbMix, data, 4);
            return DS_OK;
        }
        switch (id) {
        case DSPROPERTY_EAX_ENVIRONMENT: {
            DWORD e;
            memcpy(&e, data, 4);
            // Tested on a local copy, so a rejected environment leaves the listener's settings and
            // the sets counter as they were.
            if (e >= EAX_ENVIRONMENT_COUNT) return DSERR_INVALIDPARAM;
            l.environment = e;
            break;
        }
        case DSPROPERTY_EAX_VOLUME: memcpy(&l.volume, data, 4); break;
        case DSPROPERTY_EAX_DECAYTIME: memcpy(&l.decayTime, data, 4); break;
        case DSPROPERTY_EAX_DAMPING: memcpy(&l.damping, data, 4); break;
        default: return DSERR_UNSUPPORTED;
        }
        ++l.sets;
        return DS_OK;
    }
    HRESULT Get(const DSGUID& set, ULONG id, void*, ULONG, void* data, ULONG size, ULONG* returned) override {
        std::lock_guard<std::mutex> g(buffer_->core()->m);
        if (!Supported(set, id)) return DSERR_UNSUPPORTED;
        if (!data || size < 4) return DSERR_INVALIDPARAM;
        const EaxListener& l = buffer_->core()->eax;
        if (IsEqualDSGUID(set, DSPROPSETID_EAXBUFFER_ReverbProperties)) {
            memcpy(data, &buffer_->reverbMix, 4);
        } else {
            switch (id) {
            case DSPROPERTY_EAX_ENVIRONMENT: memcpy(data, &l.environment, 4); break;
            case DSPROPERTY_EAX_VOLUME: memcpy(data, &l.volume, 4); break;
            case DSPROPERTY_EAX_DECAYTIME: memcpy(data, &l.decayTime, 4); break;
            case DSPROPERTY_EAX_DAMPING: memcpy(data, &l.damping, 4); break;
            default: return DSERR_UNSUPPORTED;
            }
        }
        if (returned) *returned = 4;
        return DS_OK;
    }

private:
    // Under the core's mutex. The reverb lives on the card: only hardware
    // buffers of a device with EAX answer.
    bool Supported(const DSGUID& set, ULONG id) const {
        // The answer can change over time: a buffer that holds a card slot only while playing is
        // supported during playback and not after it stops.
        if (!buffer_->core()->opts.eax || !buffer_->OnCard()) return false;
        if (IsEqualDSGUID(set, DSPROPSETID_EAX_ReverbProperties)) return id <= DSPROPERTY_EAX_DAMPING;
        if (IsEqualDSGUID(set, DSPROPSETID_EAXBUFFER_ReverbProperties)) return id <= DSPROPERTY_EAXBUFFER_REVERBMIX;
        return false;
    }

    Buffer* buffer_;
};

HRESULT Buffer::QueryInterface(DSREFIID iid, void** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (IsEqualDSGUID(iid, IID_IDirectSound3DBuffer)) {
        if (primary || !(flags_ & DSBCAPS_CTRL3D)) return DSERR_NOINTERFACE;
        {
            std::lock_guard<std::mutex> g(core_->m);
            // Stays set for the rest of the buffer's life, even after the interface is released.
            // It takes the buffer off Mix's plain path; a mono source still at the origin then
            // plays at about 0.707 on each side of a stereo output.
            has3D = true;
        }
        *out = static_cast<IDirectSound3DBuffer*>(new Buffer3D(this));
        return DS_OK;
    }
    if (IsEqualDSGUID(iid, IID_IKsPropertySet)) {
        if (primary) return DSERR_NOINTERFACE;
        *out = static_cast<IKsPropertySet*>(new PropertySet(this));
        return DS_OK;
    }
    return DSERR_NOINTERFACE;
}

// Unlinks the buffer under m before deleting it, so Render cannot meet a freed pointer in the
// list. The lock's scope must end before the delete, because this buffer may hold the last
// reference to the Core that contains the mutex.
void Buffer::Destroy() {
    {
        std::lock_guard<std::mutex> g(core_->m);
        StopLocked();
        if (hardware) --core_->hardwareInUse;
        auto& list = core_->buffers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    delete this;
}

float sampleAt(const uint8_t* frame, uint32_t channel, uint32_t bits) {
    // 8-bit samples are unsigned with silence at 128, so 128 becomes 0, 0 becomes -32768 and 255
    // becomes 32512, the same scale as 16-bit data.
    if (bits == 8) return float((int(frame[channel]) - 128) * 256);
    int16_t v;
    memcpy(&v, frame + 2 * channel, 2);
    return float(v);
}

// Adds up to outFrames frames to the interleaved sum and moves the position on, under the Core's
// mutex. A buffer that ends partway leaves the rest of the sum untouched, which is silence from
// it.
void Buffer::Mix(int32_t* accum, uint32_t outFrames, uint32_t outChannels, uint32_t outRate) {
    const uint32_t frames = Frames();
    if (!frames) return;
    const uint32_t srcRate = frequency ? frequency : format.nSamplesPerSec;
    // Source frames per output frame in 16.16 fixed point: 11025 into 22050 gives 32768, half a
    // frame, and equal rates give 65536. The 64-bit shift is needed because rates of 65536 and
    // above would overflow 32 bits.
    const uint64_t step = (uint64_t(srcRate) << 16) / outRate;
    const uint32_t srcChannels = format.nChannels;
    const uint32_t bits = format.wBitsPerSample;
    const uint8_t* data = store_->bytes.data();
    uint8_t* fresh = store_->fresh.data();
    const bool plain = step == 65536 && srcChannels == outChannels && bits == 16 && volume == 0 && !has3D;
    if (plain) {
        // The application's ring in the device's own format: copied as it is.
        for (uint32_t i = 0; i < outFrames && playing; ++i) {
            const int16_t* s = reinterpret_cast<const int16_t*>(data + size_t(pos) * frameBytes);
            for (uint32_t c = 0; c < outChannels; ++c) accum[i * outChannels + c] += s[c];
            // A frame not written since it was last taken counts as stale, meaning the application
            // did not refill it in time. Clearing the mark makes a second pass over the same data
            // count. Only this path keeps the marks.
            if (!fresh[pos]) ++stats.staleFrames;
            fresh[pos] = 0;
            ++stats.framesPlayed;
            if (++pos >= frames) {
                pos = 0;
                // Clears playing, which also ends the loop. With pos back at 0, the next Play
                // starts from the beginning.
                if (!looping) StopLocked();
            }
        }
        return;
    }
    // Volume is in hundredths of a decibel, so amplitude is 10^(volume/2000): -600 gives about
    // 0.501.
    const float gain = volume == 0 ? 1.0f : float(std::pow(10.0, volume / 2000.0));
    float channelGain[8];
    for (uint32_t c = 0; c < 8; ++c) channelGain[c] = gain;
    if (has3D && srcChannels == 1 && outChannels == 2) {
        // Listener at the origin facing +z: pan by the direction's x share.
        const float d = std::sqrt(x * x + z * z);
        const float pan = d > 0 ? x / d : 0.0f;
        // Constant-power panning: the squares of the two gains add up to gain squared. For x = 3
        // and z = 4, d is 5 and pan 0.6, giving 0.447 left and 0.894 right. Height is ignored, and
        // distance does not lower the level.
        channelGain[0] = gain * std::sqrt((1.0f - pan) * 0.5f);
        channelGain[1] = gain * std::sqrt((1.0f + pan) * 0.5f);
    }
    for (uint32_t i = 0; i < outFrames && playing; ++i) {
        const uint8_t* f = data + size_t(pos) * frameBytes;
        for (uint32_t c = 0; c < outChannels; ++c) {
            // A mono source feeds all outputs; otherwise output channels reuse the source's in
            // turn, so stereo into four gives 0, 1, 0, 1. Source channels beyond the output count
            // are not heard.
            const float v = sampleAt(f, srcChannels == 1 ? 0 : c % srcChannels, bits);
            accum[i * outChannels + c] += int32_t(std::lrint(v * channelGain[c]));
        }
        // Carries the fraction between frames and picks the nearest earlier source frame without
        // interpolating. At step 32768 the advance alternates 0, 1, 0, 1, so each source frame is
        // heard twice.
        frac += uint32_t(step);
        const uint32_t advance = frac >> 16;
        frac &= 0xFFFF;
        stats.framesPlayed += advance;
        pos += advance;
        if (pos >= frames) {
            if (looping) {
                // A remainder rather than one subtraction, because a large step can carry the
                // position past the end of a very short buffer more than once.
                pos %= frames;
            } else {
                pos = 0;
                frac = 0;
                StopLocked();
            }
        }
    }
}

// Called by the back end; out must hold frames times channels samples. Holding m throughout keeps
// setters and buffer destruction out of a running mix. With nothing playing, the zeroed sum yields
// silence.
void Core::Render(int16_t* out, uint32_t frames) {
    std::lock_guard<std::mutex> g(m);
    accum.assign(size_t(frames) * channels, 0);
    for (Buffer* b : buffers)
        if (b->playing && !b->lost && !b->primary) b->Mix(accum.data(), frames, channels, rate);
    for (size_t i = 0; i < accum.size(); ++i) out[i] = int16_t(std::clamp(accum[i], -32768, 32767));
}

// The application's handle on a Core, which it shares with its buffers: releasing the Device first
// leaves them working. The Core does leave the live list then, so LoseBuffers and the test queries
// no longer reach it.
class Device final : public platform::RefCounted<IDirectSound> {
public:
    explicit Device(std::shared_ptr<Core> core) : core_(std::move(core)) {
        ++gLive;
        std::lock_guard<std::mutex> g(coresMutex());
        cores().push_back(core_.get());
    }
    ~Device() override {
        {
            std::lock_guard<std::mutex> g(coresMutex());
            auto& list = cores();
            list.erase(std::remove(list.begin(), list.end(), core_.get()), list.end());
        }
        --gLive;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void*) override {
        if (!desc || !out) return DSERR_INVALIDPARAM;
        *out = nullptr;
        // A new handle on the same Core each time. The format must be absent here, as it is set
        // through SetFormat.
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
            *out = new Buffer(core_, *desc, std::make_shared<Store>());
            return DS_OK;
        }
        const WAVEFORMATEX* f = desc->lpwfxFormat;
        if (!f || f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels < 1 || f->nChannels > 8 ||
            (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
            f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8 || f->nSamplesPerSec < 100 ||
            f->nSamplesPerSec > 200000)
            return DSERR_BADFORMAT;
        // Between 4 bytes and 64 MiB, and a whole number of frames, so that stepping by frames
        // does not read past the end.
        if (desc->dwBufferBytes < 4 || desc->dwBufferBytes > (1u << 26) || desc->dwBufferBytes % f->nBlockAlign)
            return DSERR_INVALIDPARAM;
        if ((desc->dwFlags & DSBCAPS_CTRL3D) && f->nChannels != 1) return DSERR_INVALIDPARAM;
        auto store = std::make_shared<Store>();
        // Silence is 0x80 in unsigned 8-bit data and 0 in 16-bit data. The fresh marks start at 0,
        // so frames played before they are first written count as stale on the plain path.
        store->bytes.assign(desc->dwBufferBytes, f->wBitsPerSample == 8 ? 0x80 : 0);
        store->fresh.assign(desc->dwBufferBytes / f->nBlockAlign, 0);
        std::lock_guard<std::mutex> g(core_->m);
        Buffer* b = new Buffer(core_, *desc, std::move(store));
        if (desc->dwFlags & DSBCAPS_LOCHARDWARE) {
            if (!b->TakeHardware()) {
                // Deleted directly because Destroy would lock m, which is held here. The buffer is
                // not in the list yet and holds no slot, so there is nothing to undo.
                delete b;
                return DSERR_ALLOCATED;
            }
            b->hardware = true;
        }
        core_->buffers.push_back(b);
        *out = b;
        return DS_OK;
    }
    HRESULT GetCaps(DSCAPS* caps) override {
        if (!caps) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(core_->m);
        // The caller's dwSize is saved because the memset wipes the whole structure.
        const DWORD size = caps->dwSize;
        memset(caps, 0, sizeof *caps);
        caps->dwSize = size;
        const DeviceOptions& o = core_->opts;
        if (o.emulated) caps->dwFlags |= DSCAPS_EMULDRIVER;
        caps->dwMinSecondarySampleRate = o.minSecondaryRate;
        caps->dwMaxSecondarySampleRate = o.maxSecondaryRate;
        caps->dwPrimaryBuffers = 1;
        caps->dwMaxHw3DAllBuffers = caps->dwMaxHw3DStaticBuffers = caps->dwMaxHw3DStreamingBuffers =
            o.hardware3DBuffers;
        // The min keeps this unsigned subtraction from wrapping below zero.
        const DWORD free = o.hardware3DBuffers - std::min<DWORD>(o.hardware3DBuffers, DWORD(core_->hardwareInUse));
        caps->dwFreeHw3DAllBuffers = caps->dwFreeHw3DStaticBuffers = caps->dwFreeHw3DStreamingBuffers = free;
        return DS_OK;
    }
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) override {
        if (!original || !out) return DSERR_INVALIDPARAM;
        *out = nullptr;
        Buffer* o = static_cast<Buffer*>(original);
        // The original must belong to this device, since its samples are guarded by this Core's
        // mutex and mixed by its Render.
        if (o->core() != core_.get() || o->primary) return DSERR_INVALIDCALL;
        std::lock_guard<std::mutex> g(core_->m);
        DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), o->flags(), DWORD(o->store()->bytes.size()), 0, &o->format};
        // Shares the samples but gets its own staging copy and starts stopped at position 0.
        // Volume and frequency are copied below; the 3D state and reverb mix are not.
        Buffer* b = new Buffer(core_, desc, o->store());
        if (o->hardware) {
            if (!b->TakeHardware()) {
                delete b;
                return DSERR_ALLOCATED;
            }
            b->hardware = true;
        }
        b->volume = o->volume;
        b->frequency = o->frequency;
        core_->buffers.push_back(b);
        *out = b;
        return DS_OK;
    }
    HRESULT SetCooperativeLevel(void*, DWORD level) override {
        // The level is only checked, not stored, and the window is ignored.
        return level == DSSCL_NORMAL || level == DSSCL_PRIORITY ? DS_OK : DSERR_INVALIDPARAM;
    }

private:
    std::shared_ptr<Core> core_;
};

// ---- Capture -----------------------------------------------------------------------

class CaptureBuffer final : public platform::RefCounted<IDirectSoundCaptureBuffer>, public CaptureSink {
public:
    CaptureBuffer(Backend* backend, const WAVEFORMATEX& f, uint32_t bytes)
        : backend_(backend), format_(f), ring_(bytes, f.wBitsPerSample == 8 ? 0x80 : 0), staging_(bytes) {
        ++gLive;
    }
    ~CaptureBuffer() override {
        // Ends a capture still running, since the back end was handed this object as its sink.
        Stop();
        --gLive;
    }
    // Both cursors are the same because Captured moves pos_ under the mutex only after the bytes
    // are in the ring.
    HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) override {
        std::lock_guard<std::mutex> g(m_);
        if (capture) *capture = pos_;
        if (read) *read = pos_;
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_);
        *status = (capturing_ ? DSCBSTATUS_CAPTURING : 0) | (capturing_ && looping_ ? DSCBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD) override {
        if (!p1 || !n1) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_);
        const uint32_t size = uint32_t(ring_.size());
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        const uint32_t first = std::min(bytes, size - offset);
        const uint32_t second = bytes - first;
        // Checked before anything is copied or returned, so a refused wrapping lock leaves the
        // caller's outputs untouched.
        if (second && !p2) return DSERR_INVALIDPARAM;
        memcpy(staging_.data() + offset, ring_.data() + offset, first);
        if (second) memcpy(staging_.data(), ring_.data(), second);
        *p1 = staging_.data() + offset;
        *n1 = first;
        if (p2) *p2 = second ? staging_.data() : nullptr;
        if (n2) *n2 = second;
        return DS_OK;
    }
    // Lock gave out a copy for reading, so nothing has to be written back, and changes made to
    // that copy do not reach the ring.
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DS_OK; }
    HRESULT Start(DWORD flags) override {
        std::lock_guard<std::mutex> g(startMutex_);
        {
            std::lock_guard<std::mutex> l(m_);
            // Stored before the early return, so calling Start during a capture can switch looping
            // on or off without restarting the device.
            looping_ = (flags & DSCBSTART_LOOPING) != 0;
            if (capturing_) return DS_OK;
        }
        // Called without m_, which Captured takes. Blocks delivered before capturing_ is set below
        // are dropped. Recording continues at the current pos_, as Start does not rewind.
        HRESULT hr = backend_->StartCapture(format_.nSamplesPerSec, format_.wBitsPerSample, this);
        if (FAILED(hr)) return hr;
        std::lock_guard<std::mutex> l(m_);
        capturing_ = true;
        return DS_OK;
    }
    HRESULT Stop() override {
        std::lock_guard<std::mutex> g(startMutex_);
        {
            std::lock_guard<std::mutex> l(m_);
            if (!capturing_) return DS_OK;
        }
        // Also called without m_, so a Captured call waiting for that mutex can finish while the
        // back end stops.
        backend_->StopCapture();
        std::lock_guard<std::mutex> l(m_);
        capturing_ = false;
        return DS_OK;
    }
    void Captured(const uint8_t* data, uint32_t bytes) override {
        std::lock_guard<std::mutex> g(m_);
        if (!capturing_) return;
        const uint32_t size = uint32_t(ring_.size());
        // Goes round once per contiguous piece. With a 1000-byte ring at 900, a 300-byte block
        // puts 100 bytes at the end and, when looping, 200 at the start; without looping the
        // capture ends at the wrap and those 200 are dropped.
        while (bytes && capturing_) {
            const uint32_t n = std::min(bytes, size - pos_);
            memcpy(ring_.data() + pos_, data, n);
            data += n;
            bytes -= n;
            pos_ += n;
            if (pos_ >= size) {
                pos_ = 0;
                if (!looping_) capturing_ = false;
            }
        }
    }

private:
    Backend* backend_;
    WAVEFORMATEX format_;
    // Serialises Start and Stop and is taken before m_, which guards the ring, the position and
    // the flags.
    std::mutex startMutex_;
    std::mutex m_;
    std::vector<uint8_t> ring_;
    std::vector<uint8_t> staging_;
    uint32_t pos_ = 0;
    bool capturing_ = false, looping_ = false;
};

class Capture final : public platform::RefCounted<IDirectSoundCapture> {
public:
    explicit Capture(Backend* backend) : backend_(backend) { ++gLive; }
    ~Capture() override {
        // Pairs with the OpenCapture in DirectSoundCaptureCreate.
        backend_->CloseCapture();
        --gLive;
    }
    HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** out, void*) override {
        if (!desc || !out) return DSERR_INVALIDPARAM;
        *out = nullptr;
        const WAVEFORMATEX* f = desc->lpwfxFormat;
        // Recording is mono only, so a frame is one sample and the block size must be 1 or 2
        // bytes.
        if (!f || f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels != 1 ||
            (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) || f->nBlockAlign != f->wBitsPerSample / 8 ||
            f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 192000)
            return DSERR_BADFORMAT;
        if (desc->dwBufferBytes < 4 || desc->dwBufferBytes > (1u << 26) || desc->dwBufferBytes % f->nBlockAlign)
            return DSERR_INVALIDPARAM;
        *out = new CaptureBuffer(backend_, *f, desc->dwBufferBytes);
        return DS_OK;
    }

private:
    Backend* backend_;
};

// An unchecked cast: the pointer must come from this layer's own devices.
Buffer* asBuffer(IDirectSoundBuffer* b) { return static_cast<Buffer*>(b); }

// The caller must hold coresMutex and keep it while using the result, because a Device takes its
// Core off the list under that mutex before letting go of it.
Core* newestCore() {
    auto& list = cores();
    return list.empty() ? nullptr : list.back();
}

}  // namespace

// Destroys the previous back end, so switch only when no device, buffer or capture object still
// points to it.
void SetBackend(std::unique_ptr<Backend> backend) { backendSlot() = std::move(backend); }
Backend* CurrentBackend() {
    if (!backendSlot()) backendSlot() = MakeSDLBackend();
    return backendSlot().get();
}
NullBackend* UseNull() {
    auto b = std::make_unique<NullBackend>();
    // Taken before ownership moves into the slot; it stays valid until the next switch.
    NullBackend* raw = b.get();
    SetBackend(std::move(b));
    return raw;
}
void UseSDL() { SetBackend(MakeSDLBackend()); }

void SetDeviceOptions(const DeviceOptions& o) {
    std::lock_guard<std::mutex> g(optionsMutex());
    options() = o;
}

// Stops the listed buffers and marks them lost, so that Lock and Play fail until Restore. Sample
// bytes stay as they are, slots claimed by Play are returned, and primary buffers are unaffected
// because they are not in the list.
void LoseBuffers() {
    std::lock_guard<std::mutex> g(coresMutex());
    for (Core* c : cores()) {
        std::lock_guard<std::mutex> l(c->m);
        for (Buffer* b : c->buffers) {
            b->lost = true;
            b->StopLocked();
        }
    }
}

BufferStats GetBufferStats(IDirectSoundBuffer* buffer) {
    if (!buffer) return {};
    Buffer* b = asBuffer(buffer);
    std::lock_guard<std::mutex> g(b->core()->m);
    return b->stats;
}

// Returns a copy taken under one lock, so the fields belong together. Frequency is the raw
// setting, where 0 stands for the format's own rate; a null buffer gives the defaults.
BufferState GetBufferState(IDirectSoundBuffer* buffer) {
    BufferState s;
    if (!buffer) return s;
    Buffer* b = asBuffer(buffer);
    std::lock_guard<std::mutex> g(b->core()->m);
    s.playing = b->playing;
    s.looping = b->looping;
    s.hardware = b->OnCard();
    s.has3D = b->has3D;
    s.volume = b->volume;
    s.frequency = b->frequency;
    s.x = b->x;
    s.y = b->y;
    s.z = b->z;
    s.reverbMix = b->reverbMix;
    return s;
}

// Reads the most recently created device still alive, or returns default settings when there is
// none.
EaxListener GetEaxListener() {
    std::lock_guard<std::mutex> g(coresMutex());
    Core* c = newestCore();
    if (!c) return {};
    std::lock_guard<std::mutex> l(c->m);
    return c->eax;
}

int LiveObjects() { return gLive.load(); }

int HardwareBuffersInUse() {
    std::lock_guard<std::mutex> g(coresMutex());
    Core* c = newestCore();
    if (!c) return 0;
    std::lock_guard<std::mutex> l(c->m);
    return c->hardwareInUse;
}

}  // namespace dsound

HRESULT DirectSoundCreate(const DSGUID*, IDirectSound** out, void*) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    dsound::Backend* backend = dsound::CurrentBackend();
    // Opened before the Core exists because ~Core closes it. When opening fails no Core is made,
    // so no close follows and the caller's pointer stays null.
    HRESULT hr = backend->OpenDriver();
    if (FAILED(hr)) return hr;
    *out = new dsound::Device(std::make_shared<dsound::Core>(backend));
    return DS_OK;
}

HRESULT DirectSoundCaptureCreate(const DSGUID*, IDirectSoundCapture** out, void*) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    dsound::Backend* backend = dsound::CurrentBackend();
    HRESULT hr = backend->OpenCapture();
    if (FAILED(hr)) return hr;
    *out = new dsound::Capture(backend);
    return DS_OK;
}
