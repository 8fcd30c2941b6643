// The DirectSound-shaped layer on its null device: looping secondary buffers
// mixed into the primary format as the test's clock moves, cursors, locks
// across the end of a buffer, volume, lost buffers, hardware buffers and the
// EAX property sets of a device that offers them, and capture.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsoundext.h"
#include "platform/sdlstart.h"

namespace {

// Runs the DirectSound-shaped layer against a null device whose output moves on when a test calls
// Advance, so cursors and samples can be checked to the exact frame. A playing test calls Create
// for the device and primary buffer, then Secondary for a buffer and Fill for its samples, and
// compares what TakeHeard returns. The fixture's pointers hold the references a test leaves
// behind; TearDown releases them and expects no live objects. The tests at the end go without the
// fixture and use the SDL back end, the last one driving it directly with its own renderer.
class DsoundTest : public ::testing::Test {
protected:
    // The back end is chosen before any object exists, and the options go back to their defaults
    // so that hardware buffers or EAX set by one test cannot reach the next.
    void SetUp() override {
        null_ = dsound::UseNull();
        dsound::SetDeviceOptions(dsound::DeviceOptions());
    }
    // Buffers go before the device, and everything goes before the back end is switched. Null
    // pointers are skipped, so a test may release an object early if it also clears the pointer.
    // The count comes last, so a reference leaked by the test body fails here.
    void TearDown() override {
        if (buffer_) buffer_->Release();
        if (primary_) primary_->Release();
        if (ds_) ds_->Release();
        dsound::SetDeviceOptions(dsound::DeviceOptions());
        dsound::UseSDL();
        EXPECT_EQ(0, dsound::LiveObjects());
    }
    // An ASSERT that fails in here ends only this helper, not the calling test. The priority level
    // is asked for because setting the primary buffer's format needs it.
    void Create(uint32_t rate = 22050, uint32_t channels = 2) {
        ASSERT_EQ(DS_OK, DirectSoundCreate(nullptr, &ds_, nullptr));
        ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
        // A primary buffer is described with no size and no format; SetFormat gives it the format
        // below.
        DSBUFFERDESC pd = {sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
        ASSERT_EQ(DS_OK, ds_->CreateSoundBuffer(&pd, &primary_, nullptr));
        WAVEFORMATEX f = Format(rate, channels);
        ASSERT_EQ(DS_OK, primary_->SetFormat(&f));
    }
    static WAVEFORMATEX Format(uint32_t rate, uint32_t channels) {
        WAVEFORMATEX f = {};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = WORD(channels);
        f.nSamplesPerSec = rate;
        f.wBitsPerSample = 16;
        // Block align is bytes per frame: 16-bit stereo gives 4, so 22050 Hz comes to 88200 bytes
        // a second.
        f.nBlockAlign = WORD(2 * channels);
        f.nAvgBytesPerSec = rate * f.nBlockAlign;
        return f;
    }
    // The length is in frames, while the description wants bytes: 100 stereo frames make 400. The
    // caller owns the returned reference, and tests keep it in buffer_ for TearDown. EXPECT is
    // used because a gtest ASSERT cannot stand in a function that returns a value.
    IDirectSoundBuffer* Secondary(uint32_t frames, DWORD flags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME,
                                  uint32_t rate = 22050, uint32_t channels = 2) {
        WAVEFORMATEX f = Format(rate, channels);
        DSBUFFERDESC d = {sizeof(DSBUFFERDESC), flags, frames * f.nBlockAlign, 0, &f};
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(DS_OK, ds_->CreateSoundBuffer(&d, &b, nullptr));
        return b;
    }
    // The offset is in bytes, while the samples are counted in 16-bit values.
    static void Fill(IDirectSoundBuffer* b, uint32_t offset, const std::vector<int16_t>& samples) {
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(DS_OK, b->Lock(offset, DWORD(samples.size() * 2), &p1, &n1, &p2, &n2, 0));
        memcpy(p1, samples.data(), n1);
        // A lock that runs past the buffer's end comes back in two pieces. The second continues
        // the source n1 bytes in, hence the byte pointer; p2 is null when the range did not wrap.
        if (p2) memcpy(p2, reinterpret_cast<const uint8_t*>(samples.data()) + n1, n2);
        ASSERT_EQ(DS_OK, b->Unlock(p1, n1, p2, n2));
    }

    // Borrowed from the back end and never released here, unlike the three interface pointers
    // below.
    dsound::NullBackend* null_ = nullptr;
    IDirectSound* ds_ = nullptr;
    IDirectSoundBuffer* primary_ = nullptr;
    IDirectSoundBuffer* buffer_ = nullptr;
};

}  // namespace

TEST_F(DsoundTest, LoopingBufferIsHeardAsWrittenAndTheCursorMoves) {
    null_->SetGranule(16);
    Create();
    buffer_ = Secondary(100);
    std::vector<int16_t> ramp(200);
    // Each sample has its own value, 0 to 1990, so a shift by one sample or swapped channels would
    // show.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i * 10);
    Fill(buffer_, 0, ramp);
    EXPECT_FALSE(null_->OutputStarted());  // nothing plays yet
    ASSERT_EQ(DS_OK, buffer_->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_TRUE(null_->OutputStarted());
    null_->KeepHeard(true);
    // 130 frames through a 100-frame buffer is one full lap and 30 frames more, which puts the
    // play cursor at 30 * 4 = 120 bytes.
    null_->Advance(130);
    std::vector<int16_t> heard = null_->TakeHeard();
    ASSERT_EQ(260u, heard.size());
    for (size_t i = 0; i < 260; ++i) EXPECT_EQ(ramp[i % 200], heard[i]) << i;
    DWORD play = 0, write = 0;
    buffer_->GetCurrentPosition(&play, &write);
    EXPECT_EQ(30u * 4, play);
    EXPECT_EQ(46u * 4, write);  // ahead by the device's granule
    DWORD status = 0;
    buffer_->GetStatus(&status);
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), status);
    const dsound::BufferStats stats = dsound::GetBufferStats(buffer_);
    EXPECT_EQ(130u, stats.framesPlayed);
    EXPECT_EQ(30u, stats.staleFrames);  // the second lap found nothing new written
}

TEST_F(DsoundTest, LockAcrossTheEndGivesTwoPieces) {
    Create();
    buffer_ = Secondary(100);
    void *p1, *p2;
    DWORD n1, n2;
    // The buffer is 400 bytes, so 80 bytes from 360 split into 40 up to the end and 40 from the
    // start.
    ASSERT_EQ(DS_OK, buffer_->Lock(360, 80, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(40u, n1);
    EXPECT_EQ(40u, n2);
    EXPECT_NE(nullptr, p2);
    ASSERT_EQ(DS_OK, buffer_->Unlock(p1, n1, p2, n2));
    // Three refusals: an offset equal to the size, a length over the size, and a wrapping range
    // with nowhere to return the second piece.
    EXPECT_EQ(DSERR_INVALIDPARAM, buffer_->Lock(400, 4, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(DSERR_INVALIDPARAM, buffer_->Lock(0, 404, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(DSERR_INVALIDPARAM, buffer_->Lock(360, 80, &p1, &n1, nullptr, nullptr, 0));
    // With this flag the length of 0 is ignored and all 400 bytes are locked.
    ASSERT_EQ(DS_OK, buffer_->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER));
    EXPECT_EQ(400u, n1);
    EXPECT_EQ(DSERR_INVALIDPARAM, buffer_->Unlock(&n1, 4, nullptr, 0));  // not a locked pointer
    buffer_->Unlock(p1, n1, nullptr, 0);
}

TEST_F(DsoundTest, StoppedBuffersAreSilentAndVolumeAttenuates) {
    Create(22050, 1);
    // Without the frequency control flag, the SetFrequency call at the end has to be refused.
    buffer_ = Secondary(50, DSBCAPS_CTRLVOLUME, 22050, 1);
    Fill(buffer_, 0, std::vector<int16_t>(50, 10000));
    buffer_->Play(0, 0, DSBPLAY_LOOPING);
    null_->KeepHeard(true);
    ASSERT_EQ(DS_OK, buffer_->SetVolume(-600));  // -6 dB: about half
    null_->Advance(10);
    std::vector<int16_t> heard = null_->TakeHeard();
    // Volume is in hundredths of a decibel: -600 scales by 10^(-6/20), about 0.501, so 10000
    // becomes about 5012.
    EXPECT_NEAR(5012, heard[5], 60);
    // Zero is full volume, so a positive value is out of range.
    EXPECT_EQ(DSERR_INVALIDPARAM, buffer_->SetVolume(1));
    buffer_->Stop();
    null_->Advance(10);
    heard = null_->TakeHeard();
    for (int16_t s : heard) EXPECT_EQ(0, s);
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, buffer_->SetFrequency(11025));
}

TEST_F(DsoundTest, LostBuffersRefuseUntilRestored) {
    Create();
    buffer_ = Secondary(100);
    buffer_->Play(0, 0, DSBPLAY_LOOPING);
    // The loss hits a buffer that is playing; after it both Lock and Play refuse until Restore
    // succeeds.
    dsound::LoseBuffers();
    DWORD status = 0;
    buffer_->GetStatus(&status);
    EXPECT_TRUE(status & DSBSTATUS_BUFFERLOST);
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(DSERR_BUFFERLOST, buffer_->Lock(0, 4, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(DSERR_BUFFERLOST, buffer_->Play(0, 0, 0));
    EXPECT_EQ(DS_OK, buffer_->Restore());
    EXPECT_EQ(DS_OK, buffer_->Lock(0, 4, &p1, &n1, &p2, &n2, 0));
    buffer_->Unlock(p1, n1, p2, n2);
}

TEST_F(DsoundTest, NoDriverAndNoHardwareByDefault) {
    null_->SetDriverResult(DSERR_NODRIVER);
    IDirectSound* ds = nullptr;
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate(nullptr, &ds, nullptr));
    EXPECT_EQ(nullptr, ds);
    // The driver must answer again before Create, which asserts that the device opens.
    null_->SetDriverResult(DS_OK);
    Create();
    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(DS_OK, ds_->GetCaps(&caps));
    EXPECT_EQ(0u, caps.dwMaxHw3DAllBuffers);
    WAVEFORMATEX f = Format(22050, 1);
    // Asking for hardware explicitly rules out a software buffer, so with no hardware buffers
    // creation has to fail.
    DSBUFFERDESC d = {sizeof(DSBUFFERDESC), DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D, 256, 0, &f};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_TRUE(FAILED(ds_->CreateSoundBuffer(&d, &b, nullptr)));
    EXPECT_EQ(nullptr, b);
}

TEST_F(DsoundTest, HardwareBuffersAndEax) {
    dsound::DeviceOptions o;
    o.hardware3DBuffers = 1;
    o.eax = true;
    // Set ahead of Create, so the device is made with one hardware 3D buffer and EAX on offer.
    dsound::SetDeviceOptions(o);
    Create();
    WAVEFORMATEX f = Format(22050, 1);
    DSBUFFERDESC d = {sizeof(DSBUFFERDESC), DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D, 256, 0, &f};
    ASSERT_EQ(DS_OK, ds_->CreateSoundBuffer(&d, &buffer_, nullptr));
    EXPECT_EQ(1, dsound::HardwareBuffersInUse());
    IDirectSoundBuffer* second = nullptr;
    EXPECT_TRUE(FAILED(ds_->CreateSoundBuffer(&d, &second, nullptr)));  // only one on this card
    void* p = nullptr;
    // Each successful QueryInterface hands out a reference of its own, so both interfaces are
    // released before the buffer is.
    ASSERT_EQ(DS_OK, buffer_->QueryInterface(IID_IKsPropertySet, &p));
    IKsPropertySet* set = static_cast<IKsPropertySet*>(p);
    ULONG support = 0;
    ASSERT_EQ(DS_OK, set->QuerySupport(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_ALL, &support));
    EXPECT_EQ(ULONG(KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET), support);
    uint32_t env = EAX_ENVIRONMENT_CAVE;
    EXPECT_EQ(DS_OK, set->Set(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_ENVIRONMENT, nullptr, 0, &env,
                              sizeof env));
    // The property is set through one buffer's interface but shows up in the listener's state.
    EXPECT_EQ(uint32_t(EAX_ENVIRONMENT_CAVE), dsound::GetEaxListener().environment);
    set->Release();
    ASSERT_EQ(DS_OK, buffer_->QueryInterface(IID_IDirectSound3DBuffer, &p));
    IDirectSound3DBuffer* b3 = static_cast<IDirectSound3DBuffer*>(p);
    b3->SetPosition(1, 2, 3, DS3D_IMMEDIATE);
    EXPECT_EQ(2.0f, dsound::GetBufferState(buffer_).y);
    b3->Release();
    buffer_->Release();
    // Released here so that the hardware count can be seen to drop, then cleared so that TearDown
    // does not release it again.
    buffer_ = nullptr;
    EXPECT_EQ(0, dsound::HardwareBuffersInUse());
}

TEST_F(DsoundTest, CaptureOnTheNullDevice) {
    IDirectSoundCapture* cap = nullptr;
    null_->SetCaptureAvailable(false);
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCaptureCreate(nullptr, &cap, nullptr));
    null_->SetCaptureAvailable(true);
    ASSERT_EQ(DS_OK, DirectSoundCaptureCreate(nullptr, &cap, nullptr));
    WAVEFORMATEX f = Format(22050, 1);
    // 200 bytes of 16-bit mono is a ring of 100 samples.
    DSCBUFFERDESC d = {sizeof(DSCBUFFERDESC), 0, 200, 0, &f};
    IDirectSoundCaptureBuffer* b = nullptr;
    ASSERT_EQ(DS_OK, cap->CreateCaptureBuffer(&d, &b, nullptr));
    ASSERT_EQ(DS_OK, b->Start(DSCBSTART_LOOPING));
    EXPECT_TRUE(null_->CaptureStarted());
    std::vector<int16_t> in(150);
    // Values run from 1 to 150, so each one tells which input sample landed in a slot.
    for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i + 1);
    null_->FeedCapture(in.data(), 150);
    DWORD c = 0, r = 0;
    b->GetCurrentPosition(&c, &r);
    // The last 50 samples wrapped to the start, leaving the read cursor at 50 * 2 = 100 bytes.
    // Slots 0 to 49 now hold 101 to 150, and slot 50 still holds 51 from the first lap.
    EXPECT_EQ(100u, r);  // 150 samples around a 100-sample ring
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(DS_OK, b->Lock(0, 200, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(101, static_cast<int16_t*>(p1)[0]);  // overwritten by the second lap
    EXPECT_EQ(51, static_cast<int16_t*>(p1)[50]);
    b->Unlock(p1, n1, p2, n2);
    b->Stop();
    b->Release();
    cap->Release();
}

TEST(DsoundSdlTest, DummyDriverOpens) {
    dsound::UseSDL();
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DS_OK, DirectSoundCreate(nullptr, &ds, nullptr));
    ds->Release();
    // SDL's dummy driver has no capture device, or one: either way the
    // answer is clean.
    IDirectSoundCapture* cap = nullptr;
    const HRESULT hr = DirectSoundCaptureCreate(nullptr, &cap, nullptr);
    EXPECT_TRUE(hr == DS_OK || hr == DSERR_NODRIVER);
    if (cap) cap->Release();
    EXPECT_EQ(0, dsound::LiveObjects());
}

namespace dsoundending {
// Counts how often the output asks for sound. The counter is atomic because the calls come from
// the device's thread while the test reads it on its own.
struct CountingRenderer final : dsound::Renderer {
    std::atomic<int> calls{0};
    void Render(int16_t* out, uint32_t frames) override {
        // Four bytes a frame fits only 16-bit stereo, the two channels the test passes to
        // StartOutput.
        memset(out, 0, frames * 4);
        ++calls;
    }
};
}  // namespace dsoundending

// Once the process only ends, stopping the output leaves SDL's device to the
// process's end instead of waiting out its period, and still returns only
// when the mixer is no longer called: the game frees the mixer's memory next.
TEST(DsoundSdlTest, AtTheProcessEndTheDeviceIsLeftOpenAndTheMixerIsNotCalledAgain) {
    dsound::UseSDL();
    dsound::Backend* sdl = dsound::CurrentBackend();
    ASSERT_EQ(DS_OK, sdl->OpenDriver());
    dsoundending::CountingRenderer renderer;
    ASSERT_EQ(DS_OK, sdl->StartOutput(22050, 2, &renderer));
    // Waits up to 2000 * 5 ms, ten seconds, for a first call, so that the later check stops an
    // output known to be running.
    for (int i = 0; i < 2000 && renderer.calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(renderer.calls.load(), 0) << "the dummy device never asked for sound";
    // The flag covers both StopOutput and CloseDriver, and is cleared afterwards because it is
    // process-wide and other tests may follow.
    SDLSTART_setprocessending(true);
    sdl->StopOutput();
    // Taken once StopOutput has returned, so any later call would make the count below differ. The
    // renderer lives on this test's stack, so a call after the test returned would reach a dead
    // object.
    const int calls = renderer.calls;
    sdl->CloseDriver();
    SDLSTART_setprocessending(false);
    // A few of the device's periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, renderer.calls.load());
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_AUDIO)) << "the sound driver was shut down, not left to the process's end";
    // What the process's end would do: the driver closes the device (and
    // its thread, which would be in the way of the other tests' forks).
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
