// Gamma ramps, fog settings and back-buffer copies on the null device; screen
// shots of 16-bit contexts are refused.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltHeap.h"

namespace {

// Serves as the print hook of the fixture below: it drops the format and its arguments and returns
// 0, so text sent through the hook does not reach the test output.
int QuietGamma(const char*, va_list) { return 0; }

// Render states travel as DWORDs even when they hold a float, so an expected float has to be
// turned into its bit pattern. Copying the bytes does that without the aliasing trouble of a
// pointer cast; 0.5f becomes 0x3F000000.
DWORD BitsGamma(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Each test runs on the null back end with one device owned by the fixture. Tests edit the null
// configuration first, then call Make, then Open, because the device reports its caps, identifier
// and desktop format from that configuration.
class NullGamma : public ::testing::Test {
protected:
    testsupport::LowZoltHeap lowHeap;  // first: outlives the device
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::Null);
        // The null configuration is shared by the whole process and several tests edit it, so it
        // goes back to its defaults both here and in TearDown; otherwise one test's caps or
        // desktop size would carry over to the next.
        D3D8_ResetNullConfig();
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(QuietGamma);
    }

    void TearDown() override {
        // The pointer is null when a test ends before Make. The device is shut down before it is
        // deleted, and both happen while the null back end is still selected, so it is torn down
        // on the back end that created it.
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
            mDevice = nullptr;
        }
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(nullptr);
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    // Builds the device and a windowed 8 by 4 context, but leaves Open to the test so that
    // behaviour before a device exists can be checked too. Null means Init failed; mDevice is
    // already set then, so TearDown still cleans up. Call it once per test, since a second call
    // would overwrite the owning pointer.
    RenderContext* Make() {
        mDevice = new ZOLT::Device();
        if (!mDevice->Init()) return nullptr;
        RenderContext* context = mDevice->CreateRenderContext();
        context->SetDisplayMode(RenderContext::MODE_WINDOWED);
        context->SetResolution(8.0f, 4.0f);
        context->SetZBufferDepth(16);
        // Direct3D 8 allows a back buffer to be locked only if it was created lockable, so this
        // has to be asked for before Open.
        context->SetLockableBackBuffer();
        return context;
    }

    ZOLT::Device* mDevice = nullptr;
};

TEST_F(NullGamma, RampIsSetAndSavedOnlyWithADevice) {
    RenderContext* context = Make();
    ASSERT_NE(context, nullptr);
    uint16_t ramp[768];
    // The three channels follow each other, 256 entries apiece. Adding the channel number makes
    // them differ: entry 1 is 200 in red, 201 in green and 202 in blue, so swapped channels would
    // show. The largest value, 255 * 200 + 2 = 51002, still fits 16 bits.
    for (int i = 0; i < 768; ++i) ramp[i] = static_cast<uint16_t>((i % 256) * 200 + i / 256);
    // No device yet: nothing happens, and that is no failure.
    D3D8_CallLog().Clear();
    EXPECT_TRUE(context->SetGammaRamp(ramp));
    EXPECT_EQ(D3D8_CallLog().Count("SetGammaRamp"), 0u);

    ASSERT_EQ(context->Open(), 1);
    D3DGAMMARAMP device = {};
    ZOLT::GetD3DDevice()->GetGammaRamp(&device);
    // Open saved what the device had.
    EXPECT_EQ(std::memcmp(ZOLT::GetSavedGammaRamp(), &device, sizeof device), 0);

    EXPECT_TRUE(context->SetGammaRamp(ramp));
    ZOLT::GetD3DDevice()->GetGammaRamp(&device);
    // D3DGAMMARAMP is three arrays of 256 words, 1536 bytes, the same size and order as the flat
    // array, so the two can be compared as raw memory.
    EXPECT_EQ(std::memcmp(&device, ramp, sizeof device), 0);
    EXPECT_EQ(std::memcmp(ZOLT::GetSavedGammaRamp(), ramp, sizeof ramp), 0);
    const std::vector<D3D8Call> sets = D3D8_CallLog().Filter("SetGammaRamp");
    // The log was last cleared before Open, so a single entry also shows that Open reads the
    // device's ramp without sending one.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].args[0], static_cast<uint32_t>(D3DSGR_NO_CALIBRATION));
    EXPECT_FALSE(context->SetGammaRamp(nullptr));
}

TEST_F(NullGamma, ScaleWorksFromTheSavedRampAndKeepsIt) {
    RenderContext* context = Make();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->Open(), 1);
    uint16_t ramp[768];
    // Multiplying by 257 spreads 0..255 over the full 16-bit range, since 255 * 257 = 65535.
    for (int i = 0; i < 768; ++i) ramp[i] = static_cast<uint16_t>((i % 256) * 257);
    ASSERT_TRUE(context->SetGammaRamp(ramp));

    ASSERT_TRUE(context->SetGammaScale(0.5f, 1.0f, 2.0f));
    D3DGAMMARAMP device = {};
    ZOLT::GetD3DDevice()->GetGammaRamp(&device);
    // Steps of 51 visit 0, 51, 102, 153, 204 and 255, so both ends of the ramp are covered.
    for (int i = 0; i < 256; i += 51) {
        SCOPED_TRACE(i);
        // Halves round up: entry 51 holds 13107, half of that is 6553.5, and adding 0.5 before the
        // cast gives 6554.
        EXPECT_EQ(device.red[i], static_cast<uint16_t>(i * 257 * 0.5 + 0.5));
        EXPECT_EQ(device.green[i], i * 257);
        // Doubling passes the limit part of the way up: entry 102 gives 52428, while entry 153
        // would give 78642 and is held at 65535.
        EXPECT_EQ(device.blue[i], std::min(i * 257 * 2, 65535));
    }
    EXPECT_EQ(device.blue[255], 65535);  // saturates instead of wrapping
    // The saved ramp is the one set, not the scaled one.
    EXPECT_EQ(std::memcmp(ZOLT::GetSavedGammaRamp(), ramp, sizeof ramp), 0);
    ASSERT_TRUE(context->SetGammaScale(-1.0f, 0.0f, 1.0f));
    ZOLT::GetD3DDevice()->GetGammaRamp(&device);
    EXPECT_EQ(device.red[255], 0);
    // The previous call left blue doubled on the device, with entry 200 at the limit. Getting
    // 51400 back at scale 1 shows that scaling starts from the saved ramp and does not build on
    // earlier scales.
    EXPECT_EQ(device.blue[200], 200 * 257);
}

TEST_F(NullGamma, FogModesNeedTheRasterCapsOnceADeviceExists) {
    D3D8_NullConfig().caps.RasterCaps = D3DPRASTERCAPS_FOGVERTEX;  // no table fog
    RenderContext* context = Make();
    ASSERT_NE(context, nullptr);
    // Before any device everything is taken.
    EXPECT_TRUE(context->SetFogTableMode(D3DFOG_EXP));
    EXPECT_TRUE(context->SetFogVertexMode(D3DFOG_LINEAR));
    ASSERT_EQ(context->Open(), 1);
    // With a device open the missing table fog bit causes a refusal, and a refused call leaves the
    // stored mode alone: the value taken before Open stays, although it would be refused now.
    EXPECT_FALSE(context->SetFogTableMode(D3DFOG_LINEAR));
    EXPECT_EQ(context->GetFogTableMode(), static_cast<uint32_t>(D3DFOG_EXP));
    EXPECT_TRUE(context->SetFogVertexMode(D3DFOG_EXP2));
    EXPECT_EQ(context->GetFogVertexMode(), static_cast<uint32_t>(D3DFOG_EXP2));
}

TEST_F(NullGamma, ChipWithoutRasterCapsRefusesBothFogModes) {
    // Only the adapter identifier changes here; the caps keep the null back end's defaults. It has
    // to be set before Make, ahead of the device's Init.
    D3D8_NullConfig().identifier.VendorId = 0x1002;
    D3D8_NullConfig().identifier.DeviceId = 0x5241;
    RenderContext* context = Make();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->Open(), 1);
    EXPECT_FALSE(context->SetFogTableMode(D3DFOG_LINEAR));
    EXPECT_FALSE(context->SetFogVertexMode(D3DFOG_LINEAR));
    // No mode was stored before Open in this test, so after two refusals the getters still give
    // the initial 0.
    EXPECT_EQ(context->GetFogTableMode(), 0u);
    EXPECT_EQ(context->GetFogVertexMode(), 0u);
}

TEST_F(NullGamma, FogValuesAreStoredAndSomeSent) {
    RenderContext* context = Make();
    ASSERT_NE(context, nullptr);
    // Without a device only the context changes.
    EXPECT_TRUE(context->SetFogDensity(0.75f));
    EXPECT_TRUE(context->SetFogColour(0x11223344u));
    ASSERT_EQ(context->Open(), 1);
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();

    D3D8_CallLog().Clear();
    EXPECT_TRUE(context->SetFogDensity(0.5f));
    EXPECT_EQ(context->GetFogDensity(), 0.5f);
    DWORD value = 0;
    device->GetRenderState(D3DRS_FOGDENSITY, &value);
    // The density is negated on its way to the device while the context keeps the value as given:
    // 0.5 is stored and -0.5 is sent.
    EXPECT_EQ(value, BitsGamma(-0.5f));
    EXPECT_TRUE(context->SetFogColour(0xFF804020u));
    device->GetRenderState(D3DRS_FOGCOLOR, &value);
    EXPECT_EQ(value, 0xFF804020u);
    EXPECT_EQ(context->GetFogColour(), 0xFF804020u);
    EXPECT_EQ(D3D8_CallLog().Count("SetRenderState"), 2u);

    // Stored only.
    D3D8_CallLog().Clear();
    context->SetFogEnable(true);
    context->SetFogStart(5.0f);
    context->SetFogEnd(50.0f);
    EXPECT_EQ(D3D8_CallLog().Count("SetRenderState"), 0u);
    EXPECT_TRUE(context->GetFogEnable());
    EXPECT_EQ(context->GetFogStart(), 5.0f);
    EXPECT_EQ(context->GetFogEnd(), 50.0f);
}

TEST_F(NullGamma, BackBufferCopyHoldsTheClearedPixels) {
    RenderContext* context = Make();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->Open(), 1);
    IDirect3DDevice8* device = ZOLT::GetD3DDevice();
    // Top half one colour, bottom half another.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    // The right and bottom edges of a D3DRECT are exclusive, so this covers rows 2 and 3 and
    // leaves rows 0 and 1 in the first colour.
    const D3DRECT bottom = {0, 2, 8, 4};
    device->Clear(1, &bottom, D3DCLEAR_TARGET, 0xFFA0B0C0u, 1.0f, 0);

    // The four bytes per pixel used below hold only at this depth, so the test stops here
    // otherwise.
    ASSERT_EQ(context->GetActualColourDepth(), 32);
    void* block = context->CopyBackBuffer();
    ASSERT_NE(block, nullptr);
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // Rows follow each other without padding: pixel (3, 2) starts at byte (2 * 8 + 3) * 4
            // = 76.
            const uint8_t* p = bytes + (y * 8 + x) * 4;
            EXPECT_EQ(p[0], y < 2 ? 0x30 : 0xC0);  // blue
            EXPECT_EQ(p[1], y < 2 ? 0x20 : 0xB0);
            EXPECT_EQ(p[2], y < 2 ? 0x10 : 0xA0);
        }
    }
    // The copy belongs to the caller, who gives it back to ZOLT's heap together with its size,
    // here 128 bytes.
    ZOLT::Free(block, 8 * 4 * 4);
    void* nothing = nullptr;
    EXPECT_FALSE(context->ReadBackBuffer(&nothing));
    EXPECT_FALSE(context->ReadBackBuffer(nullptr));
}

TEST_F(NullGamma, SixteenBitContextSavesNoScreenShot) {
    // A windowed context takes its colour depth from the desktop format, so this must be in place
    // before Open.
    D3D8_NullConfig().desktop.Format = D3DFMT_R5G6B5;
    RenderContext* context = Make();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->Open(), 1);
    ASSERT_EQ(context->GetActualColourDepth(), 16);
    char path[] = "/tmp/zolt_shot_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // mkstemp creates the file to reserve its name. Removing it again means that a file found at
    // this path later could only come from the refused call.
    unlink(path);
    EXPECT_FALSE(context->SaveScreenShot(path, true));
    EXPECT_NE(access(path, F_OK), 0);
    EXPECT_FALSE(RenderContext::SaveScreenShot(nullptr, path, 0));
}

TEST_F(NullGamma, FrontBufferIsSavedAsABitmapOfTheDisplayMode) {
    D3D8NullConfig& config = D3D8_NullConfig();
    // The desktop is made larger than the 8 by 4 context so that the size in the bitmap header
    // tells which of the two was saved.
    config.desktop.Width = 12;
    config.desktop.Height = 6;
    RenderContext* context = Make();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->Open(), 1);
    ZOLT::GetD3DDevice()->Present(nullptr, nullptr, 0, nullptr);

    char path[] = "/tmp/zolt_front_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(context->SaveFrontBufferBitmap(path));
    FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    // These 26 bytes end right after the height: a 14-byte file header, the 4-byte size of the
    // info header, then width at 18 and height at 22.
    uint8_t header[26] = {};
    const size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    unlink(path);
    ASSERT_EQ(got, sizeof header);
    EXPECT_EQ(header[0], 'B');
    EXPECT_EQ(header[1], 'M');
    int32_t width, height;
    std::memcpy(&width, header + 18, 4);
    std::memcpy(&height, header + 22, 4);
    EXPECT_EQ(width, static_cast<int32_t>(config.desktop.Width));
    // A bitmap with rows stored from the top down has a negative height, so either sign is
    // accepted.
    EXPECT_EQ(height < 0 ? -height : height, static_cast<int32_t>(config.desktop.Height));

    // A path that cannot be written is a failure, and the image surface is
    // still released (the sanitizer build reports a leak otherwise).
    EXPECT_FALSE(context->SaveFrontBufferBitmap("/nonexistent-dir/front.bmp"));
    EXPECT_FALSE(context->SaveFrontBufferBitmap(nullptr));
}

}  // namespace
