// The null back end: what it records, what it refuses, and the rules both back
// ends share (presentation parameters, resources, device loss, shaders).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

namespace {

// Runs a null Direct3D 8 device through its public interface and compares results, logged calls
// and read-back pixels with the expected answers. The fixture puts the back end, its configuration
// and the call log into a known state before each test. Open() then creates the interface and the
// device, keeping both in members that TearDown releases. The configuration, call log and back end
// choice are shared by the whole process, so whatever a test changes in them must be undone before
// the next one runs. Tests that open several devices release each one and clear the pointer before
// calling Open() again.
class NullDevice : public ::testing::Test {
protected:
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        D3D8_CallLog().Clear();
    }

    // The device is released before the interface, and both final Release calls must return 0, so
    // a test that keeps an extra reference to either fails here. The configuration is reset as
    // well, so hooks installed by one test do not reach later ones, and the GL back end is
    // selected again. This runs even when an ASSERT ends the test early.
    void TearDown() override {
        if (mDevice) {
            EXPECT_EQ(mDevice->Release(), 0u);
        }
        if (mD3d) {
            EXPECT_EQ(mD3d->Release(), 0u);
        }
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    // Returns a fresh structure by value, so each caller can change its own copy. The format is
    // left unknown and the back buffer count zero for CreateDevice to fill in. The 64x32 size
    // matters elsewhere: front buffer tests compute frame sizes and pixel positions from it. The
    // lockable flag is there because some tests lock the back buffer to read or paint it.
    static D3DPRESENT_PARAMETERS Windowed() {
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.BackBufferFormat = D3DFMT_UNKNOWN;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = 7;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        return pp;
    }

    // Reuses an interface the test has already made and creates one otherwise, giving E_FAIL if
    // that yields null. The parameters are copied to mParameters first, because CreateDevice
    // writes its completed values into the structure it is given and tests read them there.
    // mDevice must be null on entry: a successful call overwrites the pointer, and the earlier
    // device could then no longer be released.
    HRESULT Open(D3DPRESENT_PARAMETERS pp = Windowed(), DWORD behaviour = D3DCREATE_MIXED_VERTEXPROCESSING) {
        if (!mD3d) mD3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (!mD3d) return E_FAIL;
        mParameters = pp;
        return mD3d->CreateDevice(0, D3DDEVTYPE_HAL, 7, behaviour, &mParameters, &mDevice);
    }

    IDirect3D8* mD3d = nullptr;
    // A test that releases the device itself must set this back to null, or TearDown would release
    // it a second time.
    IDirect3DDevice8* mDevice = nullptr;
    D3DPRESENT_PARAMETERS mParameters = {};
};

// The layout has to follow kFvf: three position floats, then the diffuse colour, 16 bytes in all.
// That size appears as the stride in the call log and in the buffer arithmetic of the draw tests.
struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
};
// The two flags are 0x002 and 0x040, together 0x42, which is the 66 expected in the logged
// SetVertexShader call.
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

TEST_F(NullDevice, RecordsEveryCallWithItsArguments) {
    ASSERT_EQ(Open(), D3D_OK);
    // Drops what device creation logged, so the whole log can be compared with the list below.
    D3D8_CallLog().Clear();
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    mDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    const float density = 0.5f;
    DWORD bits;
    // Float render states travel as the raw bits of the float in a DWORD. A plain conversion of
    // 0.5f would give 0, so the bits are copied.
    std::memcpy(&bits, &density, 4);
    mDevice->SetRenderState(D3DRS_FOGDENSITY, bits);
    mDevice->SetVertexShader(kFvf);
    const Vertex triangle[3] = {};
    mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex));
    // Enum arguments are logged as numbers, so 27 is D3DRS_ALPHABLENDENABLE and 38 is
    // D3DRS_FOGDENSITY. A user-pointer draw logs type, primitive count and stride but not the
    // vertex pointer, whose value would differ between runs.
    const std::vector<std::string> expected = {
        "SetRenderState(27,1)", "SetTextureStageState(1,1,5)", "SetRenderState(38," + std::to_string(bits) + ")",
        "SetVertexShader(66)", "DrawPrimitiveUP(4,1,16)"};
    EXPECT_EQ(D3D8_CallLog().Texts(), expected);
    EXPECT_EQ(D3D8_CallLog().Count("SetRenderState"), 2u);
    ASSERT_EQ(D3D8_CallLog().Filter("DrawPrimitiveUP").size(), 1u);
    EXPECT_EQ(D3D8_CallLog().Filter("DrawPrimitiveUP")[0].args[1], 1u);

    // Objects appear by serial number; null as 0.
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3D8_CallLog().Clear();
    mDevice->SetTexture(2, texture);
    mDevice->SetTexture(2, nullptr);
    EXPECT_EQ(D3D8_CallLog().Texts("SetTexture"),
              (std::vector<std::string>{"SetTexture(2," + std::to_string(D3D8_ObjectId(texture)) + ")", "SetTexture(2,0)"}));
    // A real object must not have serial 0, or binding it would read the same in the log as
    // unbinding.
    EXPECT_NE(D3D8_ObjectId(texture), 0u);
    texture->Release();
}

TEST_F(NullDevice, KeepsTheVerticesOfUserPointerDrawsWhenAsked) {
    ASSERT_EQ(Open(), D3D_OK);
    mDevice->SetVertexShader(kFvf);
    const Vertex strip[4] = {{1, 2, 3, 0xFF000001u}, {4, 5, 6, 0xFF000002u}, {7, 8, 9, 0xFF000003u},
                             {10, 11, 12, 0xFF000004u}};
    struct Case {
        bool keep;
        D3DPRIMITIVETYPE type;
        UINT primitives;
        size_t vertices;  // kept
    };
    // The number of vertices kept follows from the primitive type: a list of n triangles uses 3n,
    // a line strip n + 1, a triangle strip n + 2. So three lines and two strip triangles both need
    // all four vertices. With keeping off, the draw is still logged but carries no data.
    const Case cases[] = {{false, D3DPT_TRIANGLELIST, 1, 0},
                          {true, D3DPT_TRIANGLELIST, 1, 3},
                          {true, D3DPT_LINESTRIP, 3, 4},
                          {true, D3DPT_TRIANGLESTRIP, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keep << " " << c.type);
        D3D8_NullConfig().keepDrawData = c.keep;
        D3D8_CallLog().Clear();
        ASSERT_EQ(mDevice->DrawPrimitiveUP(c.type, c.primitives, strip, sizeof(Vertex)), D3D_OK);
        const std::vector<D3D8Call> draws = D3D8_CallLog().Filter("DrawPrimitiveUP");
        ASSERT_EQ(draws.size(), 1u);
        // The data is counted in bytes: three vertices give 48, four give 64.
        ASSERT_EQ(draws[0].data.size(), c.vertices * sizeof(Vertex));
        if (c.vertices) EXPECT_EQ(std::memcmp(draws[0].data.data(), strip, draws[0].data.size()), 0);
    }
    D3D8_CallLog().Clear();
    // keepDrawData is still true from the last case, so the empty data comes from the refusal and
    // not from the switch. The refused call is logged all the same, which is why index 0 exists in
    // the next line.
    EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, sizeof(Vertex)), D3DERR_INVALIDCALL);
    EXPECT_TRUE(D3D8_CallLog().Filter("DrawPrimitiveUP")[0].data.empty()) << "a refused draw keeps nothing";
    D3D8_ResetNullConfig();
    EXPECT_FALSE(D3D8_NullConfig().keepDrawData);
}

TEST_F(NullDevice, CompletesAndChecksPresentationParameters) {
    ASSERT_EQ(Open(), D3D_OK);
    EXPECT_EQ(mParameters.BackBufferFormat, D3DFMT_X8R8G8B8);  // the desktop's
    EXPECT_EQ(mParameters.BackBufferCount, 1u);
    // The cases below open devices of their own, so this one has to go first.
    mDevice->Release();
    mDevice = nullptr;

    // Each case applies one change to a fresh Windowed() structure. The lambdas capture nothing,
    // which lets them convert to the plain function pointer.
    struct Case {
        const char* what;
        void (*change)(D3DPRESENT_PARAMETERS&);
        HRESULT result;
    };
    const Case cases[] = {
        {"windowed with an interval", [](D3DPRESENT_PARAMETERS& p) { p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE; }, D3DERR_INVALIDCALL},
        {"four back buffers", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferCount = 4; }, D3DERR_INVALIDCALL},
        {"unknown swap effect", [](D3DPRESENT_PARAMETERS& p) { p.SwapEffect = static_cast<D3DSWAPEFFECT>(9); }, D3DERR_INVALIDCALL},
        {"unsupported depth format", [](D3DPRESENT_PARAMETERS& p) { p.AutoDepthStencilFormat = D3DFMT_D15S1; }, D3DERR_INVALIDCALL},
        {"16-bit back buffer on a 32-bit desktop", [](D3DPRESENT_PARAMETERS& p) { p.BackBufferFormat = D3DFMT_R5G6B5; }, D3DERR_INVALIDCALL},
        {"full screen 800x600x16",
         [](D3DPRESENT_PARAMETERS& p) {
             // Full screen sets its own display mode, so the 16-bit format refused above on the
             // 32-bit desktop is accepted here. The D24S8 depth format from Windowed() stays in
             // place and is accepted beside a 16-bit back buffer.
             p.Windowed = FALSE;
             p.BackBufferWidth = 800;
             p.BackBufferHeight = 600;
             p.BackBufferFormat = D3DFMT_R5G6B5;
         },
         D3D_OK},
        {"full screen 800x600x32 immediate",
         [](D3DPRESENT_PARAMETERS& p) {
             p.Windowed = FALSE;
             p.BackBufferWidth = 800;
             p.BackBufferHeight = 600;
             p.BackBufferFormat = D3DFMT_A8R8G8B8;
             p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
         },
         D3D_OK},
        {"full screen in a size no mode has",
         [](D3DPRESENT_PARAMETERS& p) {
             p.Windowed = FALSE;
             p.BackBufferWidth = 123;
             p.BackBufferHeight = 45;
             p.BackBufferFormat = D3DFMT_X8R8G8B8;
         },
         D3DERR_INVALIDCALL},
        {"full screen with two intervals at once",
         [](D3DPRESENT_PARAMETERS& p) {
             p.Windowed = FALSE;
             p.BackBufferWidth = 640;
             p.BackBufferHeight = 480;
             p.BackBufferFormat = D3DFMT_X8R8G8B8;
             // Intervals are bit flags so that the caps can list several in one value, but a
             // device is created with a single one.
             p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
         },
         D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS pp = Windowed();
        c.change(pp);
        EXPECT_EQ(Open(pp), c.result) << c.what;
        // The accepted cases leave a device behind. It is released here so that the next Open()
        // does not overwrite the pointer.
        if (mDevice) {
            mDevice->Release();
            mDevice = nullptr;
        }
    }
    // Exactly one vertex processing mode has to be chosen: two at once are refused here, and none
    // at all in the next check.
    EXPECT_EQ(Open(Windowed(), D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(Open(Windowed(), 0), D3DERR_INVALIDCALL);
}

// Asked for a pace, Present holds frames that far apart, as a display
// would; unasked, it returns at once (only the lower bound is checked).
TEST_F(NullDevice, PresentKeepsTheAskedPace) {
    D3D8_NullConfig().presentPeriodMicroseconds = 5000;
    ASSERT_EQ(Open(), D3D_OK);
    // This Present runs before the clock starts, so the timed ones each have a predecessor to keep
    // their distance from. Twenty of them then span twenty full periods.
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    constexpr int kFrames = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Twenty periods of 5 ms make 0.1 s; one millisecond is allowed for timer granularity, so the
    // bound is 0.099 s.
    EXPECT_GE(seconds, kFrames * 0.005 - 0.001) << kFrames << " presents in " << seconds << " s";
}

// A benchmark turns the pacing off: presents asked for ten seconds apart
// then return at once (three paced ones would take at least twenty; the
// bound leaves a slow machine half of that).
TEST_F(NullDevice, PresentPacingTurnedOffReturnsAtOnce) {
    D3D8_NullConfig().presentPeriodMicroseconds = 10000000;
    ASSERT_TRUE(D3D8_GetPresentPacing());
    D3D8_SetPresentPacing(false);
    // Pacing is a switch of its own beside the null configuration, and TearDown does not set it.
    // The destructor turns it back on even if an ASSERT below returns early; otherwise later tests
    // would run unpaced.
    struct Restore {
        ~Restore() { D3D8_SetPresentPacing(true); }
    } restore;
    ASSERT_EQ(Open(), D3D_OK);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << "3 presents in " << seconds << " s";
}

TEST_F(NullDevice, AnswersFormatChecksByTheStandardRules) {
    mD3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(mD3d, nullptr);
    // A version number other than D3D_SDK_VERSION gets no interface, so there is nothing to
    // release.
    EXPECT_EQ(Direct3DCreate8(120), nullptr);
    struct Case {
        D3DFORMAT display, backBuffer;
        BOOL windowed;
        HRESULT result;
    };
    // The display format must be one without alpha, and the back buffer may differ from it only by
    // having alpha: X8R8G8B8 goes with A8R8G8B8, X1R5G5B5 with A1R5G5B5. In a window the display
    // format must also be the desktop's, which is why the R5G6B5 pair passes full screen and fails
    // windowed.
    const Case types[] = {
        {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE, D3D_OK},
        {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, FALSE, D3DERR_NOTAVAILABLE},  // not a display format
        {D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE, D3D_OK},
        {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, FALSE, D3DERR_NOTAVAILABLE},
        {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, FALSE, D3D_OK},
        {D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE, D3DERR_NOTAVAILABLE},  // the desktop is 32-bit
        {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE, D3D_OK},
    };
    for (const Case& c : types)
        EXPECT_EQ(mD3d->CheckDeviceType(0, D3DDEVTYPE_HAL, c.display, c.backBuffer, c.windowed), c.result)
            << c.display << " " << c.backBuffer << " " << c.windowed;
    // The reference device is a valid request that this adapter cannot meet, so it is not
    // available. Adapter 1 in the next check does not exist, which makes the call itself invalid;
    // the two get different error codes.
    EXPECT_EQ(mD3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mD3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3DERR_INVALIDCALL);

    const D3DFORMAT x = D3DFMT_X8R8G8B8;
    EXPECT_EQ(mD3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, x, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(mD3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, x, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X4S4),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mD3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, x, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5), D3D_OK);
    EXPECT_EQ(mD3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, x, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_P8),
              D3DERR_NOTAVAILABLE);
    // The answer depends on the usage as well as the format. D16 is refused below as an ordinary
    // texture, yet the depth match check accepts it, and there a 16-bit depth buffer may go with a
    // 32-bit target.
    EXPECT_EQ(mD3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, x, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
    EXPECT_EQ(mD3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, x, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mD3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, x, 0, D3DRTYPE_TEXTURE, D3DFMT_D16), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mD3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, x, D3DFMT_A8R8G8B8, D3DFMT_D16), D3D_OK);
    EXPECT_EQ(mD3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, x, TRUE, static_cast<D3DMULTISAMPLE_TYPE>(2)),
              D3DERR_NOTAVAILABLE);

    D3DCAPS8 caps;
    ASSERT_EQ(mD3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // Shader versions of 0 agree with the shader test, where a vertex shader can be created only
    // for software processing.
    EXPECT_EQ(caps.VertexShaderVersion, 0u);
    EXPECT_EQ(caps.PixelShaderVersion, 0u);
    EXPECT_NE(caps.PresentationIntervals & D3DPRESENT_INTERVAL_IMMEDIATE, 0u);
}

TEST_F(NullDevice, ConfigurationShapesTheAnswers) {
    // A card without 32-bit display modes, a fixed failure of device creation,
    // and a validation answer of two passes.
    D3D8_NullConfig().checkDeviceType = [](UINT, D3DFORMAT display, D3DFORMAT, BOOL) {
        return display == D3DFMT_R5G6B5 ? D3D_OK : D3DERR_NOTAVAILABLE;
    };
    D3D8_NullConfig().identifier.VendorId = 0x1002;
    D3D8_NullConfig().caps.RasterCaps = 0;
    mD3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(mD3d, nullptr);
    EXPECT_EQ(mD3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
    D3DADAPTER_IDENTIFIER8 id;
    ASSERT_EQ(mD3d->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x1002u);
    // The pointer is not cleared because Direct3DCreate8 below assigns it again before Open()
    // looks at it.
    mD3d->Release();

    // Drops the format hook and the changed identifier and caps, so the second half starts from
    // the defaults.
    D3D8_ResetNullConfig();
    // The hook sees the behaviour flags, so one configuration can fail and succeed in turn: Open()
    // with its default mixed processing is refused and leaves mDevice null, and the retry with
    // software processing works.
    D3D8_NullConfig().createDevice = [](UINT, DWORD behaviour, const D3DPRESENT_PARAMETERS&) {
        return (behaviour & D3DCREATE_MIXED_VERTEXPROCESSING) ? D3DERR_NOTAVAILABLE : D3D_OK;
    };
    D3D8_NullConfig().validateDevice = [](DWORD* passes) {
        *passes = 2;
        return D3D_OK;
    };
    mD3d = Direct3DCreate8(D3D_SDK_VERSION);
    EXPECT_EQ(Open(), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mDevice, nullptr);
    ASSERT_EQ(Open(Windowed(), D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
    DWORD passes = 0;
    EXPECT_EQ(mDevice->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 2u);
    // A device created for software processing starts with this render state at 1, although
    // nothing has set it.
    DWORD software = 0;
    mDevice->GetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, &software);
    EXPECT_EQ(software, 1u);
}

TEST_F(NullDevice, ChecksDrawsAgainstTheBuffers) {
    ASSERT_EQ(Open(), D3D_OK);
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    // Six vertices of 16 bytes make 96 bytes, and six 16-bit indices make 12. The limits in the
    // checks below come from these two sizes.
    ASSERT_EQ(mDevice->CreateVertexBuffer(6 * sizeof(Vertex), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_DEFAULT, &vb), D3D_OK);
    ASSERT_EQ(mDevice->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    BYTE* data = nullptr;
    // An offset and size of zero lock the whole buffer.
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    // The highest index is 3, so drawing both triangles needs a declared range of four vertices, 0
    // to 3.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    EXPECT_EQ(ib->Unlock(), D3DERR_INVALIDCALL);  // not locked
    // The range starts at byte 64 and is 48 long, so it would end at 112, past the 96 bytes of the
    // buffer.
    EXPECT_EQ(vb->Lock(4 * sizeof(Vertex), 3 * sizeof(Vertex), &data, 0), D3DERR_INVALIDCALL);  // past the end

    EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream, no shader
    mDevice->SetVertexShader(kFvf);
    EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream
    ASSERT_EQ(mDevice->SetStreamSource(0, vb, sizeof(Vertex)), D3D_OK);
    // Two triangles from vertex 0 use exactly the six vertices there are. Starting one later would
    // reach a seventh, while the strip further down uses only four, 2 to 5.
    EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2), D3DERR_INVALIDCALL);  // seven vertices of six
    EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 2), D3D_OK);
    EXPECT_EQ(mDevice->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(7), 0, 1), D3DERR_INVALIDCALL);
    // The narrow stride is accepted when it is bound and refused when drawn with: the vertex
    // format can still change in between, so 8 bytes against the 16 of kFvf can only be judged at
    // the draw.
    ASSERT_EQ(mDevice->SetStreamSource(0, vb, 8), D3D_OK);  // narrower than the format
    EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    mDevice->SetStreamSource(0, vb, sizeof(Vertex));

    mDevice->SetIndices(ib, 0);
    // The arguments after the type are the lowest index, the number of vertices in the range, the
    // first index to read and the primitive count. Here the range is 0 to 3. In the last of these
    // three checks, reading six indices from position 3 would need nine.
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 2), D3DERR_INVALIDCALL);  // index 3 outside
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2), D3DERR_INVALIDCALL);  // past the indices
    // The base of 3 is added to each index before the vertex is fetched, so indices 0 to 2 reach
    // vertices 3 to 5. The bounds check has to include it.
    mDevice->SetIndices(ib, 3);
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3D_OK);       // vertices 3 to 5
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // base 3 + 4 > 6

    // A user-pointer draw leaves stream 0 (and, indexed, the indices) unbound.
    const Vertex triangle[3] = {};
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    // Starts out as vb, so finding null afterwards proves that the call wrote the pointer.
    IDirect3DVertexBuffer8* bound = vb;
    UINT stride = 1;
    mDevice->GetStreamSource(0, &bound, &stride);
    EXPECT_EQ(bound, nullptr);
    IDirect3DIndexBuffer8* boundIndices = nullptr;
    UINT base = 0;
    mDevice->GetIndices(&boundIndices, &base);
    ASSERT_EQ(boundIndices, ib);
    // GetIndices adds a reference to the buffer it returns, which has to be given back here. The
    // null returned after the indexed draw needs no Release.
    boundIndices->Release();
    const uint16_t tri[3] = {0, 1, 2};
    ASSERT_EQ(mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, tri, D3DFMT_INDEX16, triangle, sizeof(Vertex)),
              D3D_OK);
    mDevice->GetIndices(&boundIndices, &base);
    EXPECT_EQ(boundIndices, nullptr);
    const uint16_t outside[3] = {0, 1, 5};
    // Index 5 lies outside the three vertices declared by the call. The check works from the
    // declared range, as a bare pointer carries no size.
    EXPECT_EQ(mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, outside, D3DFMT_INDEX16, triangle, sizeof(Vertex)),
              D3DERR_INVALIDCALL);

    // Releasing a bound buffer unbinds it.
    mDevice->SetStreamSource(0, vb, sizeof(Vertex));
    // This gives up the test's own and last reference. The binding does not keep the buffer alive,
    // so the device has to clear the stream slot, or it would be left pointing at a destroyed
    // buffer.
    vb->Release();
    mDevice->GetStreamSource(0, &bound, &stride);
    EXPECT_EQ(bound, nullptr);
    ib->Release();
}

TEST_F(NullDevice, ChecksIndexRangesKeptSinceTheIndicesWereWritten) {
    // Index ranges are checked from bounds kept per block of indices as they
    // are written; every answer must match reading the indices one by one,
    // for ranges starting and ending anywhere, in both index sizes, also
    // after parts of the buffer are written again.
    ASSERT_EQ(Open(), D3D_OK);
    constexpr UINT kVertices = 64, kIndices = 1000;
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(kVertices * sizeof(Vertex), 0, kFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
    mDevice->SetVertexShader(kFvf);
    mDevice->SetStreamSource(0, vb, sizeof(Vertex));
    // The fixed seed makes each run use the same sequence, so a failure can be repeated. Taking
    // remainders instead of using a standard distribution keeps the numbers the same across
    // library implementations.
    std::mt19937 random(20240611);
    for (const D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        SCOPED_TRACE(format == D3DFMT_INDEX16 ? "16-bit" : "32-bit");
        const UINT size = format == D3DFMT_INDEX16 ? 2 : 4;
        IDirect3DIndexBuffer8* ib = nullptr;
        ASSERT_EQ(mDevice->CreateIndexBuffer(kIndices * size, 0, format, D3DPOOL_MANAGED, &ib), D3D_OK);
        std::vector<UINT> indices(kIndices);
        // Writes through a lock of just this range and mirrors each value in the indices vector,
        // which check() reads as the truth. An ASSERT inside leaves only the lambda, not the test.
        auto write = [&](UINT first, UINT count) {
            BYTE* data = nullptr;
            ASSERT_EQ(ib->Lock(first * size, count * size, &data, 0), D3D_OK);
            for (UINT i = 0; i < count; ++i) {
                // Mostly 10..50, now and then a far one (outside the buffer).
                UINT v = 10 + random() % 41;
                // About one index in 97 becomes 0 or 60000. Zero pulls the minimum down while
                // staying within the 64 vertices; 60000 lies beyond them and still fits a 16-bit
                // index.
                if (random() % 97 == 0) v = random() % 2 ? 0 : 60000;
                indices[first + i] = v;
                if (size == 2) {
                    const auto v16 = static_cast<uint16_t>(v);
                    std::memcpy(data + i * 2, &v16, 2);
                } else {
                    const uint32_t v32 = v;
                    std::memcpy(data + i * 4, &v32, 4);
                }
            }
            ASSERT_EQ(ib->Unlock(), D3D_OK);
        };
        auto check = [&]() {
            for (int n = 0; n < 300; ++n) {
                // The count is at least 1 and start + count at most 1000: for start 999 the
                // remainder is taken by 1 and the count is 1. The draw therefore cannot fail for
                // reading past the indices.
                const UINT start = random() % kIndices, count = 1 + random() % (kIndices - start);
                UINT low = ~0u, high = 0;
                for (UINT i = start; i < start + count; ++i) {
                    low = std::min(low, indices[i]);
                    high = std::max(high, indices[i]);
                }
                // The exact range, and ranges one short at either end.
                for (int shrink = 0; shrink < 3; ++shrink) {
                    // With indices from 10 to 50 the three rounds declare 10..50, 11..50 and
                    // 10..49. Each shortened range leaves out an index that really occurs, so it
                    // must be refused; bounds kept too loosely or too tightly would show up here.
                    const UINT minIndex = low + (shrink == 1 ? 1 : 0);
                    const UINT last = high - (shrink == 2 ? 1 : 0);
                    // If all the indices read are the same, say 20, shortening gives 21..20 or
                    // 20..19. Such an empty range is not a useful draw and is skipped.
                    if (last < minIndex) continue;
                    const bool fits = shrink == 0 && high < kVertices;
                    // A point list uses one index per primitive, so a range of any length can be
                    // drawn, not just multiples of two or three.
                    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_POINTLIST, minIndex, last - minIndex + 1, start, count),
                              fits ? D3D_OK : D3DERR_INVALIDCALL)
                        << "indices " << start << " + " << count << ", range " << minIndex << ".." << last;
                }
            }
        };
        write(0, kIndices);
        mDevice->SetIndices(ib, 0);
        check();
        // Writing again can remove an old extreme as well as add a new one. Bounds that only ever
        // widened would keep an overwritten 60000 and refuse exact ranges that fit.
        write(130, 7);  // inside one block
        write(250, 300);  // across several
        check();
        mDevice->SetIndices(nullptr, 0);
        ib->Release();
    }
    mDevice->SetStreamSource(0, nullptr, 0);
    vb->Release();
}

TEST_F(NullDevice, FollowsTheLostDeviceStates) {
    ASSERT_EQ(Open(), D3D_OK);
    // Lost for two polls, then waiting for a reset.
    D3D8_SimulateDeviceLoss(mDevice, 2, true);
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = Windowed();
    // Neither this call nor the Present before it uses up a poll: the two TestCooperativeLevel
    // calls that follow still both report the device as lost, and the third asks for the reset.
    EXPECT_EQ(mDevice->Reset(&pp), D3DERR_DEVICELOST);  // cannot be reset yet
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Present reports the same loss while the device waits for its reset; only
    // TestCooperativeLevel tells the two states apart.
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
    // Moves the state away from its default so that the reset has something to undo. The default
    // is D3DZB_TRUE because the parameters ask for an automatic depth buffer.
    mDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    ASSERT_EQ(mDevice->Reset(&pp), D3D_OK);
    DWORD zenable = 0;
    mDevice->GetRenderState(D3DRS_ZENABLE, &zenable);
    EXPECT_EQ(zenable, static_cast<DWORD>(D3DZB_TRUE));  // state back to its defaults
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);

    // A loss that ends by itself needs no reset.
    D3D8_SimulateDeviceLoss(mDevice, 0, false);
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);

    // A refused reset leaves the device waiting for one.
    IDirect3DIndexBuffer8* ib = nullptr;
    // Resources in the default pool have to be released before a reset. This buffer alone makes
    // the next one fail, though the device was not lost, and releasing it lets the same call
    // succeed.
    ASSERT_EQ(mDevice->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    EXPECT_EQ(mDevice->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ib->Release();
    EXPECT_EQ(mDevice->Reset(&pp), D3D_OK);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3D_OK);
}

TEST_F(NullDevice, CreatesCountsAndDeletesShaders) {
    ASSERT_EQ(Open(), D3D_OK);
    const DWORD declaration[] = {0x20000000, 0x40020000, 0xFFFFFFFF};  // stream 0, one register, end
    const DWORD function[] = {0xFFFE0101, 0x0000FFFF};                // vs.1.1, end
    const DWORD pixel[] = {0xFFFF0101, 0x0000FFFF};                   // ps.1.1, end
    DWORD handle = 0;
    // No hardware vertex shaders: only software processing can run one.
    EXPECT_EQ(mDevice->CreateVertexShader(declaration, function, &handle, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(mDevice->CreateVertexShader(declaration, function, &handle, D3DUSAGE_SOFTWAREPROCESSING), D3D_OK);
    EXPECT_EQ(handle & 1, 1u);  // never mistaken for an FVF code
    DWORD second = 0;
    // A declaration without a function describes vertices for the fixed pipeline. It still gets a
    // handle of its own, which must be deleted like the others.
    ASSERT_EQ(mDevice->CreateVertexShader(declaration, nullptr, &second, D3DUSAGE_SOFTWAREPROCESSING), D3D_OK);
    EXPECT_NE(second, handle);
    const DWORD badFunction[] = {0x12345678, 0x0000FFFF};
    // The handle variable already names the second shader and is deleted successfully below, so a
    // refused creation must leave it unchanged. The refused shader is not counted either: the
    // total stays at two.
    EXPECT_EQ(mDevice->CreateVertexShader(declaration, badFunction, &second, D3DUSAGE_SOFTWAREPROCESSING), D3DERR_INVALIDCALL);
    DWORD ps = 0;
    ASSERT_EQ(mDevice->CreatePixelShader(pixel, &ps), D3D_OK);
    EXPECT_NE(ps, 0u);

    D3D8ResourceCounts counts;
    D3D8_GetResourceCounts(mDevice, &counts);
    EXPECT_EQ(counts.vertexShaders, 2u);
    EXPECT_EQ(counts.pixelShaders, 1u);

    // Bound shaders are never drawn with: validation and draws refuse them.
    DWORD passes = 9;
    ASSERT_EQ(mDevice->SetVertexShader(handle), D3D_OK);
    EXPECT_EQ(mDevice->ValidateDevice(&passes), D3DERR_INVALIDCALL);
    const Vertex triangle[3] = {};
    EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3DERR_INVALIDCALL);
    mDevice->SetVertexShader(kFvf);
    EXPECT_EQ(mDevice->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    mDevice->SetPixelShader(ps);
    EXPECT_EQ(mDevice->ValidateDevice(&passes), D3DERR_INVALIDCALL);
    mDevice->SetPixelShader(0);
    // Each faulty state is tried alone. The pixel shader is unbound before this, and the operation
    // goes back to modulate before the argument is tested, so one error cannot hide another.
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    EXPECT_EQ(mDevice->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEMP);
    EXPECT_EQ(mDevice->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLORARG);

    // Shaders survive a reset; deleting the bound one unbinds it.
    D3DPRESENT_PARAMETERS pp = Windowed();
    ASSERT_EQ(mDevice->Reset(&pp), D3D_OK);
    // The reset has cleared the bindings, so the shader is bound again to see its deletion unbind
    // it.
    mDevice->SetVertexShader(handle);
    EXPECT_EQ(mDevice->DeleteVertexShader(handle), D3D_OK);
    DWORD current = 1;
    mDevice->GetVertexShader(&current);
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(mDevice->SetVertexShader(handle), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->DeleteVertexShader(handle), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->DeleteVertexShader(second), D3D_OK);
    EXPECT_EQ(mDevice->DeletePixelShader(ps), D3D_OK);
    D3D8_GetResourceCounts(mDevice, &counts);
    // Both counts are unsigned, so their sum is 0 only when each of them is.
    EXPECT_EQ(counts.vertexShaders + counts.pixelShaders, 0u);
}

TEST_F(NullDevice, ManagesTexturesSurfacesAndTargets) {
    ASSERT_EQ(Open(), D3D_OK);
    IDirect3DTexture8* texture = nullptr;
    EXPECT_EQ(mDevice->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3DERR_INVALIDCALL);
    // A 4x4 texture has levels of 4, 2 and 1 texels, so a fourth level cannot exist.
    EXPECT_EQ(mDevice->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3DERR_INVALIDCALL);  // 3 at most
    // Render targets belong in the default pool, so asking for one in the managed pool is refused.
    EXPECT_EQ(mDevice->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &texture), D3DERR_INVALIDCALL);
    // Zero levels ask for the full chain, here 8, 4, 2 and 1.
    ASSERT_EQ(mDevice->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(3, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    // DXT1 stores blocks of 4x4 texels in 8 bytes, so even the 1x1 level takes a whole block.
    EXPECT_EQ(desc.Size, 8u);  // one block
    D3DLOCKED_RECT locked;
    // Locks on block-compressed data have to start and end on block borders; a left edge of 2
    // falls inside the first block.
    const RECT misaligned = {2, 0, 4, 4};
    EXPECT_EQ(texture->LockRect(0, &locked, &misaligned, 0), D3DERR_INVALIDCALL);
    const RECT block = {4, 4, 8, 8};
    ASSERT_EQ(texture->LockRect(0, &locked, &block, 0), D3D_OK);
    // The pitch describes a row of blocks of the whole level and not of the locked part: 8 texels
    // are two blocks of 8 bytes.
    EXPECT_EQ(locked.Pitch, 16);
    EXPECT_EQ(texture->LockRect(0, &locked, &block, 0), D3DERR_INVALIDCALL);  // already locked
    texture->UnlockRect(0);

    // A surface of a texture keeps the texture alive.
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    // The count left over belongs to the level surface, so the texture and its storage go when
    // that is released.
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(level->Release(), 0u);

    // Render targets: the viewport follows the target, depth must cover it.
    IDirect3DTexture8* target = nullptr;
    IDirect3DSurface8* depth = nullptr;
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(128, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &target), D3D_OK);
    ASSERT_EQ(mDevice->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
    target->GetSurfaceLevel(0, &surface);
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->SetRenderTarget(surface, depth), D3DERR_INVALIDCALL);  // depth smaller than the target
    // Passing null for depth also unbinds the automatic depth buffer, which the refused depth
    // clear and the D3DERR_NOTFOUND below rely on.
    ASSERT_EQ(mDevice->SetRenderTarget(surface, nullptr), D3D_OK);
    D3DVIEWPORT8 viewport;
    mDevice->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 128u);
    // It starts at 100 and is 29 wide, so it ends at 129, one past the target's 128.
    const D3DVIEWPORT8 tooWide = {100, 0, 29, 10, 0.0f, 1.0f};
    EXPECT_EQ(mDevice->SetViewport(&tooWide), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // no depth bound
    IDirect3DSurface8* none = nullptr;
    EXPECT_EQ(mDevice->GetDepthStencilSurface(&none), D3DERR_NOTFOUND);
    // Releasing the bound target puts the back buffer back.
    surface->Release();
    target->Release();
    IDirect3DSurface8* current = nullptr;
    ASSERT_EQ(mDevice->GetRenderTarget(&current), D3D_OK);
    D3DSURFACE_DESC currentDesc;
    current->GetDesc(&currentDesc);
    EXPECT_EQ(currentDesc.Width, 64u);
    current->Release();
    depth->Release();

    // The default pool has a budget.
    D3D8ResourceCounts counts;
    D3D8_GetResourceCounts(mDevice, &counts);
    // The device still has its back buffer and automatic depth buffer at this point, so the count
    // covers only resources the program created.
    EXPECT_EQ(counts.defaultPool, 0u);
    EXPECT_EQ(counts.textures, 0u);
    IDirect3DVertexBuffer8* huge = nullptr;
    // 300 MiB exceed the budget of 256 MiB. The final check finds the full budget free, so the
    // refused buffer was not charged and the released resources gave their share back.
    EXPECT_EQ(mDevice->CreateVertexBuffer(300u << 20, 0, 0, D3DPOOL_DEFAULT, &huge), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(mDevice->GetAvailableTextureMem(), 256u << 20);
}

TEST_F(NullDevice, ClearsAndPresentsTheBackBufferInMemory) {
    D3DPRESENT_PARAMETERS pp = Windowed();
    pp.Windowed = FALSE;
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    ASSERT_EQ(Open(pp), D3D_OK);
    // The right and bottom edges are exclusive, so the area covers pixels 10 to 19 in both
    // directions. Of the pixels read below, (15, 15) lies inside and (15, 25) lies under it.
    const D3DRECT area = {10, 10, 20, 20};
    ASSERT_EQ(mDevice->Clear(1, &area, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // D16 has no stencil
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(mDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint16_t inside, outside;
    std::memcpy(&inside, static_cast<uint8_t*>(locked.pBits) + 15 * locked.Pitch + 15 * 2, 2);
    std::memcpy(&outside, static_cast<uint8_t*>(locked.pBits) + 25 * locked.Pitch + 15 * 2, 2);
    back->UnlockRect();
    back->Release();
    // Full red becomes 31 in the top five bits of a 16-bit pixel, which is 0xF800. The pixel
    // outside still has the zero it started with.
    EXPECT_EQ(inside, 0xF800);
    EXPECT_EQ(outside, 0);

    // The front buffer is what was presented.
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    D3DDISPLAYMODE mode;
    mDevice->GetDisplayMode(&mode);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    IDirect3DSurface8* image = nullptr;
    // GetFrontBuffer delivers 32-bit pixels whatever the display format is, so the image is
    // A8R8G8B8 at the size of the display mode.
    ASSERT_EQ(mDevice->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &image), D3D_OK);
    ASSERT_EQ(mDevice->GetFrontBuffer(image), D3D_OK);
    ASSERT_EQ(image->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t front;
    std::memcpy(&front, static_cast<uint8_t*>(locked.pBits) + 12 * locked.Pitch + 12 * 4, 4);
    image->UnlockRect();
    image->Release();
    // The 16-bit red is widened back to a full 0xFF, and alpha comes out opaque although the
    // format stores none.
    EXPECT_EQ(front, 0xFFFF0000u);
}

// Present costs nothing on the null back end: the shown picture stays in the
// back buffer until the back buffer is written again, a whole-surface clear
// trades storage with it instead of copying, and it is decoded only when
// GetFrontBuffer asks. Whatever happens to the back buffer after a Present,
// the front buffer is the picture presented.
TEST_F(NullDevice, TheFrontBufferIsThePresentedPictureDecodedOnlyWhenRead) {
    constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000;
    const D3DRECT corner = {0, 0, 8, 8};
    enum Step { ClearRed, ClearGreen, ClearCornerBlue, LockAndPaintBlue, Present, Reset, TenFrames };
    // The first write after a Present costs one copy, be it a whole clear, a partial clear or a
    // lock. In the many-frames case eleven whole clears follow a Present, yet the total stays at
    // one copy because the later clears trade storage. A reset drops the presented picture, so the
    // front buffer reads black again.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        D3DCOLOR corner, middle;        // front buffer at (2, 2) and (32, 16)
        uint64_t copiedFrames;          // whole back buffers copied out
    } cases[] = {
        {"never presented", {ClearRed}, kBlack, kBlack, 0},
        {"presented", {ClearRed, Present}, kRed, kRed, 0},
        {"the next frame cleared", {ClearRed, Present, ClearGreen}, kRed, kRed, 1},
        {"part of the next frame cleared", {ClearRed, Present, ClearCornerBlue}, kRed, kRed, 1},
        {"the back buffer locked and painted", {ClearRed, Present, LockAndPaintBlue}, kRed, kRed, 1},
        {"many frames, the last one green", {TenFrames, ClearGreen, Present, ClearRed}, kGreen, kGreen, 1},
        {"a reset", {ClearRed, Present, Reset}, kBlack, kBlack, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A device for each case starts the statistics at zero and the front buffer at black.
        ASSERT_EQ(Open(), D3D_OK);
        // 64 by 32 pixels of 4 bytes make 8192 bytes for one whole back buffer.
        const uint64_t frameBytes = 64u * 32u * 4u;
        for (Step step : c.steps) {
            switch (step) {
            case ClearRed: mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0); break;
            case ClearGreen: mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0); break;
            case ClearCornerBlue: mDevice->Clear(1, &corner, D3DCLEAR_TARGET, kBlue, 1.0f, 0); break;
            case LockAndPaintBlue: {
                IDirect3DSurface8* back = nullptr;
                ASSERT_EQ(mDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
                D3DLOCKED_RECT locked;
                // The device cannot see writes made through the returned pointer, so a lock for
                // writing has to count as a write, and the presented picture must be kept apart
                // from the painted pixels.
                ASSERT_EQ(back->LockRect(&locked, nullptr, 0), D3D_OK);
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 64; ++x)
                        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &kBlue, 4);
                back->UnlockRect();
                back->Release();
                break;
            }
            case Present: ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK); break;
            case Reset: {
                D3DPRESENT_PARAMETERS pp = Windowed();
                ASSERT_EQ(mDevice->Reset(&pp), D3D_OK);
                break;
            }
            case TenFrames:
                for (int frame = 0; frame < 10; ++frame) {
                    // Even frames are blue and odd ones red, so the last of the ten is red. The
                    // case then expects green, which no stale picture from this loop could supply.
                    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, frame % 2 ? kRed : kBlue, 1.0f, 0);
                    ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
                }
                break;
            }
        }
        D3D8DataStats stats;
        // The statistics are read before GetFrontBuffer, since that call is what decodes the
        // picture and would raise the first count.
        ASSERT_EQ(D3D8_GetDataStats(mDevice, &stats), D3D_OK);
        EXPECT_EQ(stats.frontPixelsDecoded, 0u) << "nothing is decoded before the front buffer is read";
        EXPECT_EQ(stats.frontBytesCopied, c.copiedFrames * frameBytes) << "a whole clear after the first frame copies nothing";

        IDirect3DSurface8* image = nullptr;
        ASSERT_EQ(mDevice->CreateImageSurface(64, 32, D3DFMT_A8R8G8B8, &image), D3D_OK);
        ASSERT_EQ(mDevice->GetFrontBuffer(image), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(image->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint32_t atCorner, atMiddle;
        // Pixel (2, 2) lies inside the 8x8 corner and (32, 16) outside it, so a partial clear
        // leaking into the presented picture would show at the first one.
        std::memcpy(&atCorner, static_cast<uint8_t*>(locked.pBits) + 2 * locked.Pitch + 2 * 4, 4);
        std::memcpy(&atMiddle, static_cast<uint8_t*>(locked.pBits) + 16 * locked.Pitch + 32 * 4, 4);
        image->UnlockRect();
        image->Release();
        EXPECT_EQ(atCorner, c.corner);
        EXPECT_EQ(atMiddle, c.middle);
        mDevice->Release();
        mDevice = nullptr;
    }
}

TEST_F(NullDevice, KeepsLightsMaterialTransformsAndGamma) {
    ASSERT_EQ(Open(), D3D_OK);
    // A light enabled before it was set is the default white directional light.
    ASSERT_EQ(mDevice->LightEnable(5, TRUE), D3D_OK);
    D3DLIGHT8 light;
    ASSERT_EQ(mDevice->GetLight(5, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Diffuse.r, 1.0f);
    EXPECT_EQ(light.Direction.z, 1.0f);
    BOOL enabled = FALSE;
    mDevice->GetLightEnable(5, &enabled);
    EXPECT_TRUE(enabled);
    // Light 6 was neither set nor enabled, so it does not exist and cannot be read.
    EXPECT_EQ(mDevice->GetLight(6, &light), D3DERR_INVALIDCALL);
    light.Type = static_cast<D3DLIGHTTYPE>(4);
    EXPECT_EQ(mDevice->SetLight(1, &light), D3DERR_INVALIDCALL);

    D3DMATRIX world = {};
    world._11 = 2.0f;
    world._44 = 1.0f;
    ASSERT_EQ(mDevice->SetTransform(D3DTS_WORLDMATRIX(3), &world), D3D_OK);
    ASSERT_EQ(mDevice->SetTransform(D3DTS_TEXTURE7, &world), D3D_OK);
    // Texture transforms run from 16 to 23, so 24 is the first number past D3DTS_TEXTURE7.
    EXPECT_EQ(mDevice->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(24), &world), D3DERR_INVALIDCALL);
    D3DMATRIX back = {};
    mDevice->GetTransform(D3DTS_WORLDMATRIX(3), &back);
    EXPECT_EQ(back._11, 2.0f);

    D3DGAMMARAMP ramp, read;
    mDevice->GetGammaRamp(&read);
    EXPECT_EQ(read.red[255], 65535);  // identity at start
    // The ramp holds 0 to 255 instead of the full 16-bit range, so it differs from the identity
    // and the comparison shows that it was really stored.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>(i);
    mDevice->SetGammaRamp(D3DSGR_NO_CALIBRATION, &ramp);
    mDevice->GetGammaRamp(&read);
    EXPECT_EQ(std::memcmp(&ramp, &read, sizeof ramp), 0);

    EXPECT_EQ(mDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(176), 0), D3DERR_INVALIDCALL);
    // Texture stages run from 0 to 7, so 8 is the first one refused.
    EXPECT_EQ(mDevice->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    DWORD value = 0;
    mDevice->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &value);
    // By default each stage takes the texture coordinate set with its own number.
    EXPECT_EQ(value, 3u);
    mDevice->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_MODULATE));
}

}  // namespace
