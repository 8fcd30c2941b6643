// The capability record and the decisions taken from it: chip corrections,
// the mode table, texture formats, hardware flags and the format choices,
// against adapters shaped through the null device's configuration.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

#include "tests/support/GlTestEnv.h"

namespace {

// Print hook that swallows the library's output and reports zero characters written.
int Quiet(const char*, va_list) { return 0; }

// ---- Chip corrections --------------------------------------------------------------------
struct ChipCase {
    // Vendor id in the high 16 bits and device id in the low 16, so 0x10024742 is vendor 0x1002,
    // device 0x4742.
    uint32_t id;
    DWORD maxTextures;  // after correction (4 before)
    bool rasterCleared;
    uint32_t quirks;  // starting from quirk bit 2 set
    bool guardBandCleared;
};

TEST(ChipCorrections, FollowTheHardwareIdTable) {
    using namespace ZOLT;
    const uint32_t q2 = QUIRK_2;
    // Several rows come in pairs around the end of a range: 0x10024751 is corrected and 0x10024752
    // is not, 0x100250FE and 0x100250FF likewise, and 0x10DE002F and 0x10DE0030. 0x53338A20 is the
    // one row that loses the quirk bit set beforehand, which shows that corrections can clear bits
    // as well as add them.
    const ChipCase cases[] = {
        {0x10024742, 1, true, q2, false},
        {0x1002474D, 1, true, q2, false},
        {0x10024751, 1, true, q2, false},
        {0x10024752, 4, false, q2, false},  // just past the range
        {0x10024C4A, 1, true, q2, false},
        {0x10024C53, 1, true, q2, false},
        {0x10025041, 4, true, q2, false},
        {0x100250FE, 4, true, q2, false},
        {0x100250FF, 4, false, q2, false},
        {0x10025341, 4, true, q2, false},
        {0x80867800, 1, false, q2, false},
        {0x10330046, 1, false, q2 | QUIRK_NO_SRCALPHA_ONE_BLEND, false},
        {0x3D3D0009, 1, true, q2 | QUIRK_5, false},
        {0x12D20019, 1, true, q2 | QUIRK_NO_SRCALPHA_ONE_BLEND | QUIRK_5, false},
        {0x121A0001, 1, false, q2 | QUIRK_NO_RENDER_TARGET_TEXTURES, false},
        {0x10DE0020, 4, false, q2 | QUIRK_NO_RENDER_TARGET_TEXTURES, false},
        {0x10DE002F, 4, false, q2 | QUIRK_NO_RENDER_TARGET_TEXTURES, false},
        {0x10DE0030, 4, false, q2, false},
        {0x53338A20, 4, false, QUIRK_NO_RENDER_TARGET_TEXTURES | QUIRK_1, false},
        {0x53338A22, 4, false, q2 | QUIRK_NO_RENDER_TARGET_TEXTURES | QUIRK_1, false},
        {0x53339102, 4, false, q2 | QUIRK_NO_RENDER_TARGET_TEXTURES | QUIRK_1 | QUIRK_6, true},
        {0x12345678, 4, false, q2, false},
    };
    for (const ChipCase& c : cases) {
        SCOPED_TRACE(c.id);
        // Static keeps this large record off the stack, but it also carries over from row to row,
        // so it must be zeroed each time.
        static DeviceCapabilities record;
        std::memset(&record, 0, sizeof record);
        record.hardwareId = c.id;
        record.quirks = QUIRK_2;
        record.caps.MaxSimultaneousTextures = 4;
        // Any nonzero value would do: the check below only asks whether the correction wiped the
        // field.
        record.caps.RasterCaps = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX;
        // Both blend capabilities are present, so where the blend quirk appears in the results it
        // comes from the chip id and not from missing caps.
        record.caps.SrcBlendCaps = D3DPBLENDCAPS_SRCALPHA;
        record.caps.DestBlendCaps = D3DPBLENDCAPS_ONE;
        // Two of the guard band's sides start nonzero. A row that expects clearing needs both at
        // zero afterwards.
        record.caps.GuardBandLeft = record.caps.GuardBandBottom = -2048.0f;
        ApplyChipCorrections(&record);
        EXPECT_EQ(record.caps.MaxSimultaneousTextures, c.maxTextures);
        EXPECT_EQ(record.caps.RasterCaps == 0, c.rasterCleared);
        EXPECT_EQ(record.quirks, c.quirks);
        EXPECT_EQ(record.caps.GuardBandLeft == 0.0f && record.caps.GuardBandBottom == 0.0f, c.guardBandCleared);
    }
}

TEST(ChipCorrections, BlendQuirkFollowsTheBlendCaps) {
    using namespace ZOLT;
    struct Case {
        DWORD source, destination;
        bool quirk;
    };
    const Case cases[] = {{D3DPBLENDCAPS_SRCALPHA, D3DPBLENDCAPS_ONE, false},
                          {0, D3DPBLENDCAPS_ONE, true},
                          {D3DPBLENDCAPS_SRCALPHA, 0, true}};
    for (const Case& c : cases) {
        static DeviceCapabilities record;
        std::memset(&record, 0, sizeof record);
        // Starting from the opposite value makes the function do work in every row: with both caps
        // present it must clear the bit, and with either one missing it must set it. A function
        // that left the bit alone would fail all three rows.
        record.quirks = c.quirk ? 0u : static_cast<uint32_t>(QUIRK_NO_SRCALPHA_ONE_BLEND);  // the opposite of the answer
        record.caps.SrcBlendCaps = c.source;
        record.caps.DestBlendCaps = c.destination;
        ApplyChipCorrections(&record);
        EXPECT_EQ((record.quirks & QUIRK_NO_SRCALPHA_ONE_BLEND) != 0, c.quirk);
    }
}

TEST(FormatBitDepth, CoversTheListedFormats) {
    // The depth counts unused bits too, so X8R8G8B8 is 32 and X1R5G5B5 is 16. The block-compressed
    // format, the depth format and the unknown one give 0.
    const std::pair<D3DFORMAT, int> cases[] = {
        {D3DFMT_R8G8B8, 24},   {D3DFMT_A8R8G8B8, 32}, {D3DFMT_X8R8G8B8, 32}, {D3DFMT_R3G3B2, 8},
        {D3DFMT_A8, 8},        {D3DFMT_R5G6B5, 16},   {D3DFMT_X1R5G5B5, 16}, {D3DFMT_A1R5G5B5, 16},
        {D3DFMT_A4R4G4B4, 16}, {D3DFMT_A8R3G3B2, 16}, {D3DFMT_X4R4G4B4, 16}, {D3DFMT_DXT1, 0},
        {D3DFMT_D24S8, 0},     {D3DFMT_UNKNOWN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ZOLT::GetFormatBitDepth(c.first), c.second) << c.first;
}

TEST(HardwareDecisions, NeedEveryCapabilityAndAKnownGoodChip) {
    using namespace ZOLT;
    constexpr DWORD kAll = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    struct Case {
        DWORD devCaps;
        DWORD vertexShader;
        uint32_t id;
        bool before;
        bool hardwareVertices;
        bool transformAndLight;
    };
    // The first three rows end with hardware vertices opposite to their starting value; the others
    // end where they began. The two rows without vertex shaders differ only in that start, false
    // or true, and each keeps it. Transform and light follows the rasterization and transform bits
    // alone: it stays true for the excluded chips and without the pure-device bit, and is false
    // when either of the two is missing.
    const Case cases[] = {
        {kAll, D3DVS_VERSION(1, 1), 0x10DE0200, false, true, true},
        {kAll, D3DVS_VERSION(1, 1), 0x10DE0171, true, false, true},  // excluded chip
        {kAll, D3DVS_VERSION(1, 1), 0x53339102, true, false, true},
        {kAll, 0, 0x10DE0200, false, false, true},                    // no vertex shaders: unchanged
        {kAll, 0, 0x10DE0200, true, true, true},
        {D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(1, 1), 0x1, true, true, true},
        {D3DDEVCAPS_HWRASTERIZATION, D3DVS_VERSION(1, 1), 0x1, false, false, false},
        {D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE, D3DVS_VERSION(1, 1), 0x1, false, false, false},
    };
    static DeviceCapabilities record;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devCaps + c.id);
        // Set the starting value through a decision that yields it.
        std::memset(&record, 0, sizeof record);
        // The vertex processing flag outlives a call and some inputs leave it unchanged, so the
        // earlier value is part of the input. With full caps, id 0x2 gives true and the excluded
        // chip 0x10DE0171 gives false.
        record.caps.DevCaps = kAll;
        record.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
        record.hardwareId = c.before ? 0x2 : 0x10DE0171;
        DecideHardwareFlags(&record);
        // Stops the test if the setup did not produce the intended start, since the row's result
        // would then mean nothing.
        ASSERT_EQ(UseHardwareVertexProcessing(), c.before);

        record.caps.DevCaps = c.devCaps;
        record.caps.VertexShaderVersion = c.vertexShader;
        record.hardwareId = c.id;
        DecideHardwareFlags(&record);
        EXPECT_EQ(UseHardwareVertexProcessing(), c.hardwareVertices);
        EXPECT_EQ(HasHardwareTransformAndLight(), c.transformAndLight);
    }
    ForgetDeviceCaps();
}

// ---- Reading from a device ----------------------------------------------------------------
class NullCaps : public ::testing::Test {
protected:
    // The backend is chosen before anything creates a Direct3D object, and both the adapter
    // configuration and the cached records are cleared, so that each test probes the adapter it
    // has shaped itself.
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(Quiet);
    }

    void TearDown() override {
        // Objects go before the state they depend on: the device before the Direct3D object that
        // made it, then the library, and the backend switches back to GL only when nothing from
        // the null one is left. Resetting the configuration also drops the hooks, some of which
        // refer to local variables of the finished test.
        if (mD3dDevice) mD3dDevice->Release();
        if (mD3d) mD3d->Release();
        if (mDevice) {
            mDevice->Shutdown();
            delete mDevice;
        }
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(nullptr);
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    // A device made directly, without the library.
    IDirect3DDevice8* MakeDevice() {
        // Both pointers are kept in members so TearDown can release them. The result of
        // CreateDevice is not checked here; callers test the returned pointer.
        mD3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (!mD3d) return nullptr;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 32;
        pp.BackBufferHeight = 32;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = 9;
        pp.Windowed = TRUE;
        mD3d->CreateDevice(0, D3DDEVTYPE_HAL, 9, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &mD3dDevice);
        return mD3dDevice;
    }

    bool StartLibrary() {
        // Stored before Init runs, so TearDown shuts the device down and deletes it even when Init
        // fails.
        mDevice = new ZOLT::Device();
        return mDevice->Init();
    }

    IDirect3D8* mD3d = nullptr;
    IDirect3DDevice8* mD3dDevice = nullptr;
    ZOLT::Device* mDevice = nullptr;
};

TEST_F(NullCaps, RecordHoldsTheAdapterIdentity) {
    D3D8NullConfig& config = D3D8_NullConfig();
    config.identifier.VendorId = 0x1002;
    // The hardware id is 0x1002 shifted up by 16 bits, joined with 0x15159 & 0xFFFF = 0x5159,
    // which makes 0x10025159. The separate deviceId field keeps the full value.
    config.identifier.DeviceId = 0x15159;  // only the low 16 bits join the id
    std::snprintf(config.identifier.Description, 512, "%s", "Radiant 8500");
    config.caps.MaxSimultaneousTextures = 6;
    ASSERT_NE(MakeDevice(), nullptr);
    // Filled beforehand to show that a successful read writes nothing to the message buffer.
    char error[256] = "untouched";
    const ZOLT::DeviceCapabilities* record = ZOLT::ReadDeviceCaps(mD3dDevice, error);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(error, "untouched");
    EXPECT_EQ(record->valid, 1u);
    EXPECT_EQ(record->vendorId, 0x1002u);
    EXPECT_EQ(record->deviceId, 0x15159u);
    EXPECT_EQ(record->hardwareId, 0x10025159u);
    EXPECT_STREQ(record->description, "Radiant 8500");
    EXPECT_EQ(record->caps.MaxSimultaneousTextures, 6u);
    EXPECT_EQ(record->adapter, 0u);
    EXPECT_EQ(record->displayMode.Format, config.desktop.Format);
    EXPECT_EQ(record->displayMode.Width, config.desktop.Width);

    // Without a device: the message and no record.
    EXPECT_EQ(ZOLT::ReadDeviceCaps(nullptr, error), nullptr);
    EXPECT_STREQ(error, "pDevice is NULL\n");
    // The message buffer is optional, on the failing path too.
    EXPECT_EQ(ZOLT::ReadDeviceCaps(nullptr, nullptr), nullptr);
}

TEST_F(NullCaps, ChipRangeLosesTheFogCaps) {
    D3D8_NullConfig().identifier.VendorId = 0x1002;
    // Joined with the vendor this makes 0x10025060, inside the range whose raster caps are
    // cleared. This time the correction is reached through a real read instead of a direct call,
    // and the texture count must come through unchanged.
    D3D8_NullConfig().identifier.DeviceId = 0x5060;
    ASSERT_NE(MakeDevice(), nullptr);
    const ZOLT::DeviceCapabilities* record = ZOLT::ReadDeviceCaps(mD3dDevice, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->caps.RasterCaps, 0u);
    EXPECT_EQ(record->caps.MaxSimultaneousTextures, D3D8_NullConfig().caps.MaxSimultaneousTextures);
}

TEST_F(NullCaps, ModeTableMergesRatesAndStopsAt256) {
    // 640 x 480 at three rates, then 300 more distinct sizes.
    std::vector<D3DDISPLAYMODE> modes;
    modes.push_back({640, 480, 75, D3DFMT_R5G6B5});
    modes.push_back({640, 480, 85, D3DFMT_R5G6B5});
    modes.push_back({640, 480, 56, D3DFMT_R5G6B5});
    // Together with the three rates above this makes 303 modes but only 301 different sizes, still
    // more than the 256 entries the table holds.
    for (UINT i = 0; i < 300; ++i) modes.push_back({1000 + i, 500, 60, D3DFMT_R5G6B5});
    D3D8_NullConfig().modes = modes;
    ASSERT_NE(MakeDevice(), nullptr);
    // Confirms that the adapter really offers more modes than fit, as the limit would not be
    // tested otherwise.
    ASSERT_GT(mD3d->GetAdapterModeCount(0), 300u);

    const ZOLT::DeviceCapabilities* record = ZOLT::ReadDeviceCaps(mD3dDevice, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->modeCount, 256u);
    std::set<std::string> seen;
    const ZOLT::DisplayModeEntry* merged = nullptr;
    for (uint32_t i = 0; i < record->modeCount; ++i) {
        const ZOLT::DisplayModeEntry& e = record->modes[i];
        EXPECT_EQ(e.inUse, 1u);
        // Insertion fails for a key already in the set, so this requires each size and format to
        // appear once. The refresh rate is left out of the key because rates are merged into a
        // single entry.
        EXPECT_TRUE(seen.insert(std::to_string(e.width) + "x" + std::to_string(e.height) + "@" +
                                std::to_string(e.format))
                        .second);
        if (e.width == 640 && e.height == 480 && e.format == D3DFMT_R5G6B5) merged = &e;
    }
    ASSERT_NE(merged, nullptr);
    // The rates arrive as 75, 85, 56, out of order, so both ends of the range have to be updated
    // while merging: 85 raises the top and 56 lowers the bottom.
    EXPECT_EQ(merged->lowestRefreshRate, 56u);
    EXPECT_EQ(merged->highestRefreshRate, 85u);
    EXPECT_EQ(record->modes[255].inUse, 1u);
}

TEST_F(NullCaps, TextureFormatsFollowTheAdaptersAnswers) {
    // Installed before the library starts, because the record is filled by the probe during Init.
    // Plain textures and render targets are refused separately; all other questions, such as those
    // about depth formats, succeed so that the probe can finish.
    D3D8_NullConfig().checkDeviceFormat = [](UINT, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type,
                                             D3DFORMAT format) -> HRESULT {
        if (type == D3DRTYPE_TEXTURE && usage == 0)
            return format == D3DFMT_R5G6B5 || format == D3DFMT_DXT3 || format == D3DFMT_X8R8G8B8 ? D3DERR_NOTAVAILABLE
                                                                                                 : D3D_OK;
        if (usage == D3DUSAGE_RENDERTARGET) return format == D3DFMT_A8R8G8B8 ? D3DERR_NOTAVAILABLE : D3D_OK;
        return D3D_OK;
    };
    ASSERT_TRUE(StartLibrary());
    const ZOLT::DeviceCapabilities* record = ZOLT::GetDeviceCaps();
    ASSERT_NE(record, nullptr);
    for (int i = 0; i < ZOLT::kTextureFormatCount; ++i) {
        const D3DFORMAT f = ZOLT::kTextureProbeFormats[i];
        const bool refused = f == D3DFMT_R5G6B5 || f == D3DFMT_DXT3 || f == D3DFMT_X8R8G8B8;
        // The table keeps its positions: a refused format leaves a 0 in its own slot instead of
        // moving the later ones up.
        EXPECT_EQ(record->textureFormats[i], refused ? 0u : static_cast<uint32_t>(f)) << i;
    }
    EXPECT_EQ(ZOLT::kTextureProbeFormats[0], D3DFMT_R8G8B8);
    EXPECT_EQ(ZOLT::kTextureProbeFormats[35], D3DFMT_D24X4S4);

    RenderContext context(mDevice);
    // R5G6B5 is refused as a texture, so another 16-bit format has to be found. X1R5G5B5 is
    // accepted as well, yet A1R5G5B5 is the one returned.
    EXPECT_EQ(context.FindTextureFormat(16), static_cast<uint32_t>(D3DFMT_A1R5G5B5));
    EXPECT_EQ(context.FindTextureFormat(32), static_cast<uint32_t>(D3DFMT_A8R8G8B8));
    EXPECT_EQ(context.FindTextureFormat(24), static_cast<uint32_t>(D3DFMT_R8G8B8));
    EXPECT_EQ(context.FindTextureFormat(8), static_cast<uint32_t>(D3DFMT_R3G3B2));
    // No format has 12 bits, and 0 is the answer for nothing found.
    EXPECT_EQ(context.FindTextureFormat(12), 0u);
    // A8R8G8B8 is a texture but no render target; X8R8G8B8 is no texture.
    EXPECT_EQ(context.FindRenderTargetFormat(32), 0u);
    // A render target must pass as a texture and as a target. A1R5G5B5 passes both, while each of
    // the two 32-bit formats fails one.
    EXPECT_EQ(context.FindRenderTargetFormat(16), static_cast<uint32_t>(D3DFMT_A1R5G5B5));
}

struct DepthCase {
    const char* name;
    int depth, stencil;
    std::set<D3DFORMAT> formatOk;  // pass CheckDeviceFormat
    std::set<D3DFORMAT> matchOk;   // pass CheckDepthStencilMatch
    bool chosen;
    D3DFORMAT format;
    // The depth and stencil bits after the call, which writes back what the chosen format really
    // has: asking for 24/4 and getting D24S8 returns 24/8. When nothing is chosen, the request
    // comes back unchanged.
    int depthOut, stencilOut;
};

// The hooks read these sets each time they are called, so a row changes the adapter's answers just
// by assigning them, with no need to install the hooks again.
std::set<D3DFORMAT> gFormatOk;
std::set<D3DFORMAT> gMatchOk;

TEST_F(NullCaps, DepthStencilChoiceWalksTheCandidates) {
    const std::set<D3DFORMAT> all = {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32};
    // A candidate must pass the format check and then the match check, and where it fails decides
    // what follows. For 24/4, D24X4S4 that exists but does not match leads to D16, while D24X4S4
    // that does not exist leads on to D32. A request for 32 bits whose D32 does not match fails
    // outright, even though D24X8 would be usable.
    const DepthCase cases[] = {
        {"16/0 plain", 16, 0, all, all, true, D3DFMT_D16, 16, 0},
        {"15/1", 15, 1, all, all, true, D3DFMT_D15S1, 15, 1},
        {"24/0", 24, 0, all, all, true, D3DFMT_D24X8, 24, 0},
        {"24/4 takes D24S8", 24, 4, all, all, true, D3DFMT_D24S8, 24, 8},
        {"24/4 without D24S8", 24, 4, {D3DFMT_D24X4S4}, {D3DFMT_D24X4S4}, true, D3DFMT_D24X4S4, 24, 4},
        {"24/4 unmatched X4S4 tries D16", 24, 4, {D3DFMT_D24X4S4, D3DFMT_D16}, {D3DFMT_D16}, true, D3DFMT_D16, 16, 0},
        {"24/4 neither goes on to D32", 24, 4, {D3DFMT_D32}, {D3DFMT_D32}, true, D3DFMT_D32, 32, 0},
        {"24/8 only D24X8", 24, 8, {D3DFMT_D24X8}, {D3DFMT_D24X8}, true, D3DFMT_D24X8, 24, 0},
        {"32 with unmatched D32 fails", 32, 0, {D3DFMT_D32, D3DFMT_D24X8}, {D3DFMT_D24X8}, false, D3DFMT_UNKNOWN, 32, 0},
        {"33 fails", 33, 0, all, all, false, D3DFMT_UNKNOWN, 33, 0},
        {"nothing", 16, 0, {}, {}, false, D3DFMT_UNKNOWN, 16, 0},
    };
    D3D8_NullConfig().checkDeviceFormat = [](UINT, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                                             D3DFORMAT format) -> HRESULT {
        // Only depth-stencil questions are filtered. Refusing other usages would disturb the probe
        // and the colour formats as well.
        if (usage != D3DUSAGE_DEPTHSTENCIL) return D3D_OK;
        return gFormatOk.count(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    };
    D3D8_NullConfig().checkDepthStencilMatch = [](UINT, D3DFORMAT, D3DFORMAT, D3DFORMAT depth) -> HRESULT {
        return gMatchOk.count(depth) ? D3D_OK : D3DERR_NOTAVAILABLE;
    };
    gFormatOk = gMatchOk = all;  // the probe needs D16
    ASSERT_TRUE(StartLibrary());
    RenderContext context(mDevice);
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        gFormatOk = c.formatOk;
        gMatchOk = c.matchOk;
        // Copied because the call takes both by pointer and overwrites them.
        int depth = c.depth;
        int stencil = c.stencil;
        // Zero equals D3DFMT_UNKNOWN, the format the failing rows expect to find still here.
        uint32_t format = 0;
        EXPECT_EQ(context.ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, &depth, &stencil, &format), c.chosen);
        EXPECT_EQ(format, static_cast<uint32_t>(c.format));
        EXPECT_EQ(depth, c.depthOut);
        EXPECT_EQ(stencil, c.stencilOut);
    }

    // The exact lookups and the questions of the display options.
    gFormatOk = gMatchOk = {D3DFMT_D16, D3DFMT_D24S8};
    // Unlike the choice above, these lookups accept no substitute. With only D16 and D24S8 on
    // offer, 24/8 is found, but 24/0 gives 0 instead of settling for D24S8 and its extra stencil
    // bits.
    EXPECT_EQ(context.FindDepthStencilFormat(0, D3DFMT_X8R8G8B8, 24, 8), static_cast<uint32_t>(D3DFMT_D24S8));
    EXPECT_EQ(context.FindDepthStencilFormat(0, D3DFMT_X8R8G8B8, 24, 0), 0u);
    EXPECT_EQ(context.FindDepthStencilFormat(0, D3DFMT_X8R8G8B8, 16, 1), 0u);
    EXPECT_TRUE(context.IsDepthStencilSupported(0, 32, 16, 0, false));
    EXPECT_FALSE(context.IsDepthStencilSupported(0, 32, 32, 0, false));
    EXPECT_TRUE(context.IsMultiSampleSupported(0, 32, 16, 0, D3DMULTISAMPLE_NONE, true));
    // The depth format is the same as in the line before, so the refusal comes from the sample
    // count of 4.
    EXPECT_FALSE(context.IsMultiSampleSupported(0, 32, 16, 0, static_cast<D3DMULTISAMPLE_TYPE>(4), true));
    // Emptied because these are globals and would otherwise keep their contents after the test.
    gFormatOk = gMatchOk = {};
}

TEST_F(NullCaps, BackBufferFormatPrefersTheDepthAskedFor) {
    ASSERT_TRUE(StartLibrary());
    RenderContext context(mDevice);
    EXPECT_EQ(context.FindBackBufferFormat(0, 32, false), static_cast<uint32_t>(D3DFMT_X8R8G8B8));
    EXPECT_EQ(context.FindBackBufferFormat(0, 16, false), static_cast<uint32_t>(D3DFMT_R5G6B5));
    // In a window the back buffer takes the desktop's format, whatever depth was asked for.
    EXPECT_EQ(context.FindBackBufferFormat(0, 16, true), static_cast<uint32_t>(D3D8_NullConfig().desktop.Format));
    EXPECT_EQ(context.GetBackBufferFormat(), static_cast<uint32_t>(D3D8_NullConfig().desktop.Format));
}

TEST_F(NullCaps, BackBufferFormatFallsBackTo16Bits) {
    // Accepts a single pairing, A1R5G5B5 for both display and back buffer. A request for 32 bits
    // finds no 32-bit pair and must drop to 16, where R5G6B5 is refused as well.
    D3D8_NullConfig().checkDeviceType = [](UINT, D3DFORMAT display, D3DFORMAT back, BOOL) -> HRESULT {
        return display == back && (display == D3DFMT_A1R5G5B5) ? D3D_OK : D3DERR_NOTAVAILABLE;
    };
    D3D8_NullConfig().createDevice = nullptr;
    mDevice = new ZOLT::Device();
    mDevice->Init();  // the probe may fail here; the format choice needs only Direct3D
    RenderContext context(mDevice);
    EXPECT_EQ(context.FindBackBufferFormat(0, 32, false), static_cast<uint32_t>(D3DFMT_A1R5G5B5));
    EXPECT_EQ(context.FindBackBufferFormat(0, 16, false), static_cast<uint32_t>(D3DFMT_A1R5G5B5));
}

TEST_F(NullCaps, ProbeChoosesTheRecordByPreferenceAndMode) {
    std::vector<BOOL> windowedProbes;
    // Records every device creation the probe attempts. The presentation interval has to be 0 in a
    // window, while full screen asks for 1.
    D3D8_NullConfig().createDevice = [&](UINT, DWORD, const D3DPRESENT_PARAMETERS& pp) -> HRESULT {
        windowedProbes.push_back(pp.Windowed);
        EXPECT_EQ(pp.FullScreen_PresentationInterval, pp.Windowed ? 0u : 1u);
        EXPECT_EQ(pp.BackBufferWidth, 640u);
        return D3D_OK;
    };
    mDevice = new ZOLT::Device();
    // Has to come before Init, which runs the probe and by then must know which kind of record to
    // read.
    mDevice->PreferWindowedCaps();
    ASSERT_TRUE(mDevice->Init());
    EXPECT_EQ(windowedProbes, std::vector<BOOL>{TRUE});
    EXPECT_NE(ZOLT::GetWindowedCaps(), nullptr);
    // The full-screen record stays absent: the preference replaces that probe and does not add a
    // second one. The general query then returns the windowed record.
    EXPECT_EQ(ZOLT::GetFullScreenCaps(), nullptr);
    EXPECT_EQ(ZOLT::GetDeviceCaps(), ZOLT::GetWindowedCaps());
    EXPECT_EQ(windowedProbes.size(), 1u);  // probed once
    // After a successful probe no render context stays current, in contrast to the failure tests
    // below.
    EXPECT_EQ(mDevice->GetCurrentRenderContext(), nullptr);
}

TEST_F(NullCaps, FailedProbeLeavesTheContextWithItsError) {
    D3D8_NullConfig().createDevice = [](UINT, DWORD, const D3DPRESENT_PARAMETERS&) -> HRESULT {
        return D3DERR_OUTOFVIDEOMEMORY;
    };
    mDevice = new ZOLT::Device();
    EXPECT_FALSE(mDevice->Init());
    // A failed Init still leaves a current context, which is how a caller learns the reason: it
    // carries the very code that device creation returned. There is no device and no record.
    RenderContext* context = mDevice->GetCurrentRenderContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetLastError(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(ZOLT::GetD3DDevice(), nullptr);
    EXPECT_EQ(ZOLT::GetDeviceCaps(), nullptr);
}

TEST_F(NullCaps, RepeatedFailedProbesKeepOneWindow) {
    D3D8_NullConfig().createDevice = [](UINT, DWORD, const D3DPRESENT_PARAMETERS&) -> HRESULT {
        return D3DERR_OUTOFVIDEOMEMORY;
    };
    mDevice = new ZOLT::Device();
    EXPECT_FALSE(mDevice->Init());
    // Asking again probes again, on the window the failed probe left.
    EXPECT_EQ(ZOLT::GetDeviceCaps(), nullptr);
    EXPECT_EQ(ZOLT::GetDeviceCaps(), nullptr);
    ZOLT::ForgetDeviceCaps();
    // With that window gone no window of the class is left: the class goes too.
    WNDCLASSA probe = {};
    probe.lpfnWndProc = DefWindowProcA;
    probe.lpszClassName = "ZOLT PC Caps Retrieval";
    // Registering a class name fails while the same name is still registered in the process.
    // Success therefore shows that the library has unregistered its class, which in turn requires
    // every window of that class to be gone.
    EXPECT_TRUE(RegisterClassA(&probe));
    // Removes the test's own registration, so that later probes can register the class again.
    EXPECT_TRUE(UnregisterClassA("ZOLT PC Caps Retrieval"));
}

TEST_F(NullCaps, ProbeThatFailsBeforeCreationStillLeavesAFailureCode) {
    // No display and back-buffer pair: the full-screen probe never reaches device creation.
    int created = 0;
    D3D8_NullConfig().checkDeviceType = [](UINT, D3DFORMAT, D3DFORMAT, BOOL) -> HRESULT { return D3DERR_NOTAVAILABLE; };
    // This hook would succeed, so a failed Init can only come from the earlier format search. The
    // counter confirms that creation was never tried.
    D3D8_NullConfig().createDevice = [&](UINT, DWORD, const D3DPRESENT_PARAMETERS&) -> HRESULT {
        ++created;
        return D3D_OK;
    };
    mDevice = new ZOLT::Device();
    EXPECT_FALSE(mDevice->Init());
    EXPECT_EQ(created, 0);
    RenderContext* context = mDevice->GetCurrentRenderContext();
    ASSERT_NE(context, nullptr);
    // Only the failure bit is checked, not a particular code, since no device creation took place
    // that could have supplied one.
    EXPECT_TRUE(FAILED(context->GetLastError()));
    EXPECT_EQ(ZOLT::GetD3DDevice(), nullptr);
}

}  // namespace
