// The gl back end, headless (SDL's off-screen driver, llvmpipe): what it draws
// is read back and compared with colours computed from the lighting and fog
// equations.
#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "platform/d3d8/d3dx8.h"
#include "platform/d3d8/device.h"
#include "platform/d3d8/driver_frees.h"

#include "tests/support/ChildRun.h"
#include "tests/support/GlTestEnv.h"

namespace {

// Drives a Direct3D 8 device over GL on a hidden 64 by 64 window and judges it by return codes, by
// pixels read from the back buffer and by the device's own counters. The fixture opens the window,
// the interface and the device for each test and lets them go in reverse order, expecting both
// reference counts to end at zero. A typical test sets states, clears, draws between BeginScene
// and EndScene, then reads and checks single pixels; counters taken before and after a draw show
// what it sent. States stay set between the draws of one test, so later draws often lean on
// earlier ones.
constexpr UINT kSize = 64;

// Channels run from 0 to 1. Values computed from an equation may leave that range, since
// ExpectColour clamps them before it scales them to 0 to 255.
struct Rgb {
    float r, g, b;
};

// Owns the window, the interface and the device for one test. A test may close the device itself
// and open another, but it must then leave mDevice either null or pointing to a live device,
// because TearDown releases whatever is there.
class GlDevice : public ::testing::Test {
protected:
    // The back end is chosen before Direct3DCreate8, so the interface and its device are made by
    // the GL one. A failed ASSERT leaves this method at once and the test body is skipped, yet
    // googletest still calls TearDown, which therefore finds later members null.
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::GL);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        mWindow = SDL_CreateWindow("d3d8", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(mWindow, nullptr) << SDL_GetError();
        mD3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(mD3d, nullptr);
        ASSERT_EQ(Open(), D3D_OK);
    }

    // Release returns the references left, so a count above zero here shows that the test, or
    // something it made, still holds the device or the interface. The order matters: the device
    // draws into the window, so the window goes after it, and the video subsystem goes last.
    void TearDown() override {
        if (mDevice) {
            EXPECT_EQ(mDevice->Release(), 0u);
        }
        if (mD3d) {
            EXPECT_EQ(mD3d->Release(), 0u);
        }
        if (mWindow) SDL_DestroyWindow(mWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Used for the first opening and for the tests' resets alike. It returns a copy, so a test can
    // change the size or format for one Reset and call it again to get back to the window's
    // settings.
    D3DPRESENT_PARAMETERS Parameters() const {
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = kSize;
        pp.BackBufferHeight = kSize;
        pp.BackBufferFormat = D3DFMT_UNKNOWN;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = D3D8_WindowHandle(mWindow);
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        // ReadBack and several tests lock the back buffer, which Direct3D allows only when it was
        // created with this flag.
        pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        return pp;
    }

    // Kept apart from SetUp so that a test can close its device and open a second one on the same
    // window. It writes over mDevice, so the earlier device has to be released first.
    HRESULT Open() {
        D3DPRESENT_PARAMETERS pp = Parameters();
        return mD3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3D8_WindowHandle(mWindow),
                                  D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &mDevice);
    }

    // The back buffer as 32-bit ARGB, top row first.
    std::vector<uint32_t> ReadBack() {
        // Stays empty when the back buffer cannot be had or locked. Callers check the size before
        // they index, or a failed read would turn into a read outside the vector.
        std::vector<uint32_t> pixels;
        IDirect3DSurface8* back = nullptr;
        if (mDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return pixels;
        D3DLOCKED_RECT locked;
        if (back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            pixels.resize(kSize * kSize);
            // Rows are copied one at a time because the surface's pitch may be larger than the 64
            // x 4 = 256 bytes of a row of pixels. The copy takes four bytes a pixel, so it fits a
            // 32-bit back buffer of the window's size and not the 16-bit full-screen one.
            for (UINT y = 0; y < kSize; ++y)
                std::memcpy(&pixels[y * kSize], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, kSize * 4);
            back->UnlockRect();
        }
        // GetBackBuffer handed out a reference. Left unreleased, it would make a later Reset fail,
        // as the reset test shows, and would spoil the count TearDown checks.
        back->Release();
        return pixels;
    }

    // Tests take one reading before a step and one after it and compare the two, so what earlier
    // draws added does not matter. It uses EXPECT because googletest's ASSERT macros cannot be
    // used in a function that returns a value.
    D3D8DataStats Stats() const {
        D3D8DataStats stats;
        EXPECT_EQ(D3D8_GetDataStats(mDevice, &stats), D3D_OK);
        return stats;
    }

    // Clears to black and draws `texture` (or the vertex colour, without one)
    // over the whole back buffer from user memory.
    HRESULT DrawTexturedScreen(IDirect3DBaseTexture8* texture);

    // Splits the pixel into red, green and blue and leaves alpha unchecked. Each channel may be
    // off by 3 of 255, which absorbs rounding in the rasterizer: a wanted 0.5 becomes
    // lround(127.5) = 128, so 125 to 131 pass. The clamp lets a caller pass a sum above 1 and
    // still expect 255.
    static void ExpectColour(uint32_t pixel, Rgb want, const char* where) {
        const int got[3] = {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                            static_cast<int>(pixel & 0xFF)};
        const float wanted[3] = {want.r, want.g, want.b};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], std::lround(std::min(1.0f, std::max(0.0f, wanted[c])) * 255.0f), 3)
                << where << " channel " << c << " pixel 0x" << std::hex << pixel;
    }

    // The three pointers start null so that TearDown can tell how far SetUp came before it
    // stopped.
    SDL_Window* mWindow = nullptr;
    IDirect3D8* mD3d = nullptr;
    IDirect3DDevice8* mDevice = nullptr;
};

// The fields follow the order Direct3D lays down for the flags in kLitFvf, position and then
// normal, with no gaps: 24 bytes, which is also the stride given to the draws. A field added here
// needs its flag there.
struct LitVertex {
    float x, y, z, nx, ny, nz;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

// Positions are in pixels of the target and skip the transforms; rhw is 1/w, which drives
// perspective in the texture coordinates. The layout has to match kScreenFvf: 16 bytes of
// position, 4 of colour and 8 of texture coordinates, 28 in all.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Returns the result of the draw alone; the results of the clear and of the state calls are
// dropped. The cull mode, vertex format and first-stage colour states stay set afterwards, so a
// test that needs others must set them again before its own draw.
HRESULT GlDevice::DrawTexturedScreen(IDirect3DBaseTexture8* texture) {
    const float S = kSize;
    const ScreenVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {S, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                  {S, S, 0, 1, 0xFFFFFFFF, 1, 1}, {0, S, 0, 1, 0xFFFFFFFF, 0, 1}};
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    mDevice->BeginScene();
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetVertexShader(kScreenFvf);
    mDevice->SetTexture(0, texture);
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Selecting one argument keeps the other out of the result, so a textured screen shows the
    // texels unchanged. Without a texture the stage takes the vertices' colour, which is white at
    // all four corners.
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
    const HRESULT hr = mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex));
    mDevice->EndScene();
    // Takes the caller's texture off the stage again, so that the caller can release it without
    // the device still having it set.
    mDevice->SetTexture(0, nullptr);
    return hr;
}

// Corners bottom-left, top-left, top-right, bottom-right of a rectangle facing +z.
void Quad(std::vector<LitVertex>& out, float x0, float y0, float x1, float y1, float z) {
    // Adds exactly four vertices, so rectangle n starts 4n places after the first one and index
    // lists can be written by hand. With x0 < x1 and y0 < y1 the corners run clockwise as seen
    // from +z, which Direct3D's default cull mode takes as the front; swapping two bounds would
    // get the rectangle culled.
    out.push_back({x0, y0, z, 0, 0, 1});
    out.push_back({x0, y1, z, 0, 0, 1});
    out.push_back({x1, y1, z, 0, 0, 1});
    out.push_back({x1, y0, z, 0, 0, 1});
}

// Follows a colour along each way in and out: a clear of the whole target, a clear of one
// rectangle, a write through a lock, and a present read from the front buffer. The later steps
// check pixels left by the earlier ones, so their order matters.
TEST_F(GlDevice, ClearsToAColourAndReadsItBack) {
    ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF336699, 1.0f, 0), D3D_OK);
    // Right and bottom lie outside a D3DRECT, so this covers columns 0 to 7 and rows 0 to 3. The
    // pixel in column 7 of row 3 must be red and the one under it in row 4 must still have the
    // first colour; a picture read bottom row first would fail both.
    const D3DRECT corner = {0, 0, 8, 4};
    ASSERT_EQ(mDevice->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);                  // top-left corner, top row first
    EXPECT_EQ(pixels[3 * kSize + 7] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[4 * kSize + 7] & 0xFFFFFF, 0x336699u);      // just below the rectangle
    EXPECT_EQ(pixels[kSize * kSize - 1] & 0xFFFFFF, 0x336699u);

    // Writes through a lock reach the back buffer (the screen-shot code makes
    // the back buffer opaque that way).
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(mDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    // A single pixel, column 5 of row 6. When a rectangle is locked, pBits points at its first
    // pixel and not at the surface's, so the four bytes are written there without any offset.
    const RECT one = {5, 6, 6, 7};
    ASSERT_EQ(back->LockRect(&locked, &one, 0), D3D_OK);
    const uint32_t written = 0xFF00FF00;
    std::memcpy(locked.pBits, &written, 4);
    ASSERT_EQ(back->UnlockRect(), D3D_OK);
    back->Release();
    EXPECT_EQ(ReadBack()[6 * kSize + 5] & 0xFFFFFF, 0x00FF00u);

    // What was presented can be read from the front buffer.
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    // The front buffer is read at the size of the display mode and not of the window, so the image
    // must be made that large. The window was created at position 0, 0, which is why its pixel (5,
    // 6) is looked for at (5, 6) of the screen.
    D3DDISPLAYMODE mode;
    ASSERT_EQ(mDevice->GetDisplayMode(&mode), D3D_OK);
    IDirect3DSurface8* front = nullptr;
    ASSERT_EQ(mDevice->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &front), D3D_OK);
    ASSERT_EQ(mDevice->GetFrontBuffer(front), D3D_OK);
    ASSERT_EQ(front->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t shown[2];
    // The offsets go by this surface's own pitch, which belongs to a display-wide row. The first
    // sample is the pixel written through the lock; the second, at (30, 30), lies far from both
    // changes and must still show the clear colour.
    std::memcpy(&shown[0], static_cast<uint8_t*>(locked.pBits) + 6 * locked.Pitch + 5 * 4, 4);
    std::memcpy(&shown[1], static_cast<uint8_t*>(locked.pBits) + 30 * locked.Pitch + 30 * 4, 4);
    front->UnlockRect();
    front->Release();
    EXPECT_EQ(shown[0] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(shown[1] & 0xFFFFFF, 0x336699u);
}

// Presents are held to the display's rate (an off-screen display has none:
// the game clock's 60 Hz): a loop of presents cannot outrun it and spin the
// processor. Only a lower bound is checked; a slow machine is only slower.
TEST_F(GlDevice, PresentsAreHeldToTheDisplaysRate) {
    // One present goes ahead of the clock, so that the timed ones each follow an earlier present
    // and the start-up of the first frame stays out of the measure.
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    constexpr int kFrames = 30;
    const uint64_t start = SDL_GetPerformanceCounter();
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | uint32_t(i), 1.0f, 0), D3D_OK);
        ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    }
    const double seconds = double(SDL_GetPerformanceCounter() - start) / double(SDL_GetPerformanceFrequency());
    // Thirty presents are sure to span only 29 whole waits, as the first may come due at once, so
    // the bound is 29 / 60 = 0.483 seconds. Dividing 30 by 60 would ask for a wait that need not
    // happen.
    EXPECT_GE(seconds, (kFrames - 1) / 60.0) << kFrames << " presents in " << seconds << " s";
}

// The names of the process's threads.
std::vector<std::string> ThreadNames() {
    // Linux lists a process's threads as directories under /proc/self/task, each with its name in
    // a file called comm. The result is empty when the list cannot be opened, so a test that looks
    // for the absence of a name would then pass without having seen any.
    std::vector<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return names;
    // A thread may end between the listing and the reading of its name; getline then fails and the
    // thread is left out. Entries that start with a dot are the directory itself and its parent.
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    closedir(tasks);
    return names;
}

// Mesa's software rasterizer signals a frame's fence from its rasterizer
// threads, and the thread that waited for the frame may already have freed
// the fence then (it reads the fence as signalled without its lock): the
// rasterizer's late unlock wrote into the C library's heap on busy machines.
// Where the driver's small frees can be held until a later frame finished,
// they are and the threads run; where they cannot (a sanitizer or another
// allocator owns the heap), no rasterizer thread runs.
TEST_F(GlDevice, TheSoftwareRasterizerNeverFreesIntoTheLiveHeap) {
    using d3d8impl::DriverFrees_Stats;
    D3DADAPTER_IDENTIFIER8 id = {};
    ASSERT_EQ(mD3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id), D3D_OK);
    if (!std::strstr(id.Description, "llvmpipe")) GTEST_SKIP() << "not Mesa's software rasterizer: " << id.Description;
    // The counters belong to the process and not to one device, so devices of earlier tests have
    // already added to them. Only the growth from here on says something about this device.
    const d3d8impl::DriverFreeStats before = DriverFrees_Stats();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(DrawTexturedScreen(nullptr), D3D_OK);
        ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    }
    // With no way to hold frees, the promise is kept by having no rasterizer threads at all, and
    // the hold's counter must not move. Thread names are matched by prefix: rfind with position 0
    // gives 0 only if the name begins with the word, so numbered threads are caught too.
    if (!d3d8impl::DriverFrees_Supported()) {
        for (const std::string& name : ThreadNames())
            EXPECT_NE(name.rfind("llvmpipe", 0), 0u) << "a rasterizer thread runs: " << name;
        EXPECT_EQ(DriverFrees_Stats().held, before.held);
        return;
    }
    const d3d8impl::DriverFreeStats after = DriverFrees_Stats();
    EXPECT_GT(after.held, before.held) << "the driver's frees went straight back to the C library";
    EXPECT_GT(after.released, before.released) << "nothing held went back in ten finished frames";
    EXPECT_EQ(after.early, before.early) << "blocks went back before their frame was known finished";
}

// What the driver frees while a frame is drawn and presented may still be in
// use by the rasterizer threads until that frame is finished: it stays held
// through the frame's own present, and goes back only at a later one that
// found the frame finished.
TEST_F(GlDevice, WhatAFrameFreesStaysHeldThroughItsOwnPresent) {
    using d3d8impl::DriverFrees_Stats;
    D3DADAPTER_IDENTIFIER8 id = {};
    ASSERT_EQ(mD3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id), D3D_OK);
    if (!std::strstr(id.Description, "llvmpipe")) GTEST_SKIP() << "not Mesa's software rasterizer: " << id.Description;
    if (!d3d8impl::DriverFrees_Supported()) GTEST_SKIP() << "the driver's frees cannot be held here";
    ASSERT_EQ(DrawTexturedScreen(nullptr), D3D_OK);
    ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    // This reading is taken after one full frame, so what the driver frees while it sets itself up
    // for the first draw is not charged to the frames measured below. The separate copy in first
    // stays put while last moves on with each frame.
    d3d8impl::DriverFreeStats last = DriverFrees_Stats();
    const d3d8impl::DriverFreeStats first = last;
    for (int frame = 0; frame < 20; ++frame) {
        ASSERT_EQ(DrawTexturedScreen(nullptr), D3D_OK);
        ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
        const d3d8impl::DriverFreeStats now = DriverFrees_Stats();
        // The difference in held is the number of blocks taken in since the last present, and at
        // least that many must still be there. If held went from 100 to 112, holding has to be 12
        // or more; a value of 8 would prove that four or more of this frame's blocks had already
        // gone back. Older blocks may be held as well, hence no equality.
        EXPECT_GE(now.holding, now.held - last.held)
            << "frame " << frame << ": of " << (now.held - last.held) << " blocks the driver freed since the last "
            << "present, only " << now.holding << " are held: the rest went back before their frame was done";
        // Moves the base on by one frame. Without it the difference would grow to cover all frames
        // so far, and blocks that rightly went back after their frame was done would look like a
        // failure.
        last = now;
    }
    ASSERT_GT(last.held, first.held) << "the frames freed nothing the store could hold";
    EXPECT_GT(last.released, first.released) << "nothing went back in twenty presented frames";
    EXPECT_EQ(last.early, first.early);
}

// The variable marks the child process. The first form is the name looked up with getenv, the
// second is the assignment handed to the child; the two must agree, or the child would take the
// parent's path and start children of its own.
constexpr char kUnwatchableChild[] = "QRZ_UNWATCHABLE_DRIVER_CHILD";
constexpr char kUnwatchableChildSetting[] = "QRZ_UNWATCHABLE_DRIVER_CHILD=1";

// In the child, the driver's file is given a name the hold does not know, as
// a driver built into another file would be, before anything loads it.
const bool gDriverNamedElsewhere = [] {
    // This initializer runs at program start, ahead of any fixture's SetUp, so the name is in
    // place when the first device is opened. In an ordinary run the variable is missing, nothing
    // is renamed, and the flag stays false for the test below.
    if (!std::getenv(kUnwatchableChild)) return false;
    static const char* const kNoSuchFile[] = {"no-such-driver-file"};
    d3d8impl::DriverFrees_NameDriverFiles(kNoSuchFile, 1);
    return true;
}();

// A software rasterizer loaded from a file the hold cannot watch starts no
// rasterizer threads, unless the player set their number, and the first
// device to find it says so once.
TEST_F(GlDevice, ARasterizerWhoseCodeCannotBeWatchedDrawsOnTheDrawingThread) {
    D3DADAPTER_IDENTIFIER8 id = {};
    ASSERT_EQ(mD3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id), D3D_OK);
    if (!std::strstr(id.Description, "llvmpipe")) GTEST_SKIP() << "not Mesa's software rasterizer: " << id.Description;
    if (!d3d8impl::DriverFrees_Supported()) GTEST_SKIP() << "the driver's frees cannot be held here";
    // The child's half: two devices, one after the other, draw and present with the driver out of
    // the hold's sight. The parent's half below starts this same test in a process of its own and
    // reads what it printed, since the renaming has to precede the loading of the driver.
    if (gDriverNamedElsewhere) {
        const d3d8impl::DriverFreeStats before = d3d8impl::DriverFrees_Stats();
        for (int round = 0; round < 2; ++round) {
            // The second round closes the device and opens another. Both find the driver
            // unwatchable, which gives the parent a way to see that the message is printed once
            // for the process and not once for each device.
            if (round == 1) {
                ASSERT_EQ(mDevice->Release(), 0u);
                // Cleared before Open, so that if opening fails TearDown does not release the
                // closed device a second time.
                mDevice = nullptr;
                ASSERT_EQ(Open(), D3D_OK);
            }
            for (int i = 0; i < 5; ++i) {
                ASSERT_EQ(DrawTexturedScreen(nullptr), D3D_OK);
                ASSERT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
            }
            EXPECT_EQ(d3d8impl::DriverFrees_Stats().watchers, 0);
        }
        EXPECT_EQ(d3d8impl::DriverFrees_Stats().held, before.held);
        int threads = 0;
        // Adds one for each thread whose name begins with the rasterizer's prefix; the comparison
        // yields a bool that counts as 0 or 1.
        for (const std::string& name : ThreadNames()) threads += name.rfind("llvmpipe", 0) == 0;
        // The child reads the same variable the parent set for it. Unset, zero or not a number,
        // atoi's result is not above zero and no rasterizer thread may run; with LP_NUM_THREADS=2
        // exactly two must.
        const char* asked = std::getenv("LP_NUM_THREADS");
        if (asked && std::atoi(asked) > 0)
            EXPECT_EQ(threads, std::atoi(asked)) << "the player's thread count was not kept";
        else
            EXPECT_EQ(threads, 0) << "rasterizer threads run";
        return;
    }
    // One row for each child to start: what the environment says about the thread count, and how
    // the message on the error stream must end.
    struct Case {
        const char* threads;  // the player's LP_NUM_THREADS, or none
        const char* said;
    } const cases[] = {
        {nullptr, ": it draws on the game's thread\n"},
        {"LP_NUM_THREADS=2", ", and its threads run all the same: a busy machine may crash the game\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads ? c.threads : "LP_NUM_THREADS not set");
        // The bare variable name goes with the row labelled as not set. A count inherited from the
        // environment of the whole test run would otherwise decide how many threads that child
        // starts and which message it prints.
        const testsupport::ChildRun run =
            c.threads ? testsupport::RunThisTestAlone({kUnwatchableChildSetting, c.threads})
                      : testsupport::RunThisTestAlone({kUnwatchableChildSetting, "LP_NUM_THREADS"});
        ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
        const std::string said = std::string("OpenGL device: the software rasterizer's frees cannot be held (its code "
                                             "is in no file the game knows)") + c.said;
        // The text must appear, and a second search from one character further on must find
        // nothing, which makes it exactly once although the child opened two devices.
        const size_t first = run.errors.find(said);
        EXPECT_NE(first, std::string::npos) << run.errors;
        if (first != std::string::npos) EXPECT_EQ(run.errors.find(said, first + 1), std::string::npos) << run.errors;
        // These words belong to the report a process prints at its exit after trouble with held
        // blocks. The child held none, so it has nothing to report; the message looked for above
        // does not contain them in this order.
        EXPECT_EQ(run.errors.find("held frees"), std::string::npos) << run.errors;
    }
}

TEST_F(GlDevice, DrawsALitFoggedIndexedMesh) {
    // Camera at the origin looking down -z; two rectangles facing it fill the
    // left half (2 units away) and the right half (4 units away); a third,
    // nearer one is wound the other way and must be culled.
    std::vector<LitVertex> vertices = {{0, 0, 0, 0, 0, 1}};  // skipped by the base vertex index
    // With a field of view of 90 degrees the view reaches as far to each side as it is deep. At
    // depth 2 it spans -2 to 2, so this rectangle fills the left half; at depth 4 it spans -4 to
    // 4, and the next one fills the right half.
    Quad(vertices, -2, -2, 0, 2, -2);
    Quad(vertices, 0, -4, 4, 4, -4);
    // At depth 1.5 the sides fall at -1.05 / 1.5 = -0.7 and -0.45 / 1.5 = -0.3 of the half width,
    // which is about columns 10 to 22; the rows are about 26 to 38. Pixel (16, 32) checked below
    // lies inside, so it would show this rectangle's fog if the culling failed.
    Quad(vertices, -1.05f, -0.3f, -0.45f, 0.3f, -1.5f);
    // Each group of six names two triangles of one rectangle, counted from the first real vertex,
    // as the base vertex index of 1 is added at the draw. The last group swaps the second and
    // third corner of both triangles, which turns that rectangle's back to the camera.
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 10, 9, 8, 11, 10};

    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(static_cast<UINT>(vertices.size() * sizeof(LitVertex)), D3DUSAGE_WRITEONLY,
                                          kLitFvf, D3DPOOL_DEFAULT, &vb), D3D_OK);
    ASSERT_EQ(mDevice->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(LitVertex));
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();

    D3DXMATRIX projection, identity;
    D3DXMatrixPerspectiveFovRH(&projection, 3.14159265f / 2, 1.0f, 1.0f, 100.0f);
    std::memset(&identity, 0, sizeof identity);
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    mDevice->SetTransform(D3DTS_PROJECTION, &projection);
    mDevice->SetTransform(D3DTS_VIEW, &identity);
    mDevice->SetTransform(D3DTS_WORLD, &identity);

    D3DLIGHT8 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.6f, 0.4f, 0.2f, 1.0f};
    // The direction has length 1 (0.36 + 0.64) and points away from the light. Against the normal
    // +z the cosine is 0.8, the nDotL used further down; another direction here needs another
    // value there.
    light.Direction = {0.0f, -0.6f, -0.8f};
    ASSERT_EQ(mDevice->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(mDevice->LightEnable(0, TRUE), D3D_OK);
    D3DMATERIAL8 material = {};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_EQ(mDevice->SetMaterial(&material), D3D_OK);
    mDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
    mDevice->SetRenderState(D3DRS_AMBIENT, 0x00202020);
    // Fog in eye space (vertex fog, and table fog as the device reports W
    // fog); the view is right-handed, so depths are negative.
    const float fogStart = -1.0f, fogEnd = -5.0f;
    DWORD bits;
    mDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // Render states are passed as DWORDs, and for the fog range Direct3D expects the bit pattern
    // of the float. A cast would convert the number instead, so the bytes are copied.
    std::memcpy(&bits, &fogStart, 4);
    mDevice->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &fogEnd, 4);
    mDevice->SetRenderState(D3DRS_FOGEND, bits);
    mDevice->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    struct Mode {
        const char* name;
        DWORD table, vertex;
    };
    // Exactly one kind of fog is on in each pass, and the expected colours are the same for both.
    // That pins the table fog to eye distance: had it used the depth buffer's 0 to 1 values, the
    // range from -1 to -5 would give another picture.
    for (const Mode& mode : {Mode{"vertex", D3DFOG_NONE, D3DFOG_LINEAR}, Mode{"table", D3DFOG_LINEAR, D3DFOG_NONE}}) {
        SCOPED_TRACE(mode.name);
        mDevice->SetRenderState(D3DRS_FOGTABLEMODE, mode.table);
        mDevice->SetRenderState(D3DRS_FOGVERTEXMODE, mode.vertex);

        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(mDevice->BeginScene(), D3D_OK);
        ASSERT_EQ(mDevice->SetVertexShader(kLitFvf), D3D_OK);
        ASSERT_EQ(mDevice->SetStreamSource(0, vb, sizeof(LitVertex)), D3D_OK);
        // The base vertex index of 1 makes index 0 name the second vertex in the buffer. If it
        // were ignored, the filler vertex at the origin would become a corner of the first
        // rectangle.
        ASSERT_EQ(mDevice->SetIndices(ib, 1), D3D_OK);
        ASSERT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 12, 0, 6), D3D_OK);
        ASSERT_EQ(mDevice->EndScene(), D3D_OK);

        // Lit colour: material ambient x global ambient + diffuse x light x N.L
        // (N = +z, towards the light 0.8); then fog f = (end - z) / (end - start).
        const float ambient = 0.5f * (0x20 / 255.0f), nDotL = 0.8f;
        // The ambient part is 0.5 x 32 / 255 = 0.063, so the lit colour comes to about (0.543,
        // 0.383, 0.223) before fog. The material's diffuse colour is 1 in every channel and so
        // drops out of the product.
        const Rgb lit = {ambient + 0.6f * nDotL, ambient + 0.4f * nDotL, ambient + 0.2f * nDotL};
        auto fogged = [&](float z) {
            // Both differences are negative, so the factor is positive: depth -2 gives (-5 + 2) /
            // (-5 + 1) = 0.75 and depth -4 gives 0.25. The fog is pure blue, so the missing share
            // is added to blue alone; the left rectangle ends near (104, 73, 106) out of 255.
            const float f = (fogEnd - z) / (fogEnd - fogStart);
            return Rgb{f * lit.r, f * lit.g, f * lit.b + (1 - f)};
        };
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), kSize * kSize);
        ExpectColour(pixels[32 * kSize + 16], fogged(-2.0f), "left rectangle behind the culled one");
        ExpectColour(pixels[10 * kSize + 10], fogged(-2.0f), "left rectangle");
        ExpectColour(pixels[32 * kSize + 48], fogged(-4.0f), "right rectangle");
        ExpectColour(pixels[60 * kSize + 60], fogged(-4.0f), "right rectangle corner");
    }
    // Takes off the table fog of the last pass. The vertex fog mode is already none at this point,
    // so no fog mode remains chosen for the draw that follows.
    mDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);

    // A draw that reads past the index buffer is refused.
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 12, 12, 3), D3DERR_INVALIDCALL);
    vb->Release();
    ib->Release();
}

TEST_F(GlDevice, DrawsPreTransformedTrianglesWithPerspectiveTexturingAndTableFog) {
    // A 2x1 texture: red on the left half of u, green on the right.
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
    std::memcpy(locked.pBits, texels, sizeof texels);
    texture->UnlockRect(0);

    // Across the rectangle 1/w falls from 1 to 0.25: at 60% of the width the
    // perspective-correct u is 0.6 x 0.25 / (0.4 + 0.6 x 0.25) = 0.27 (red),
    // where straight interpolation would give 0.6 (green).
    const float W = kSize, H = kSize / 2.0f;
    // The fourth number of each vertex is 1/w, so the right edge counts as four times as far away
    // as the left. The depth stays at 0.5 throughout: only the texture coordinates are to show the
    // perspective.
    const ScreenVertex quad[4] = {{0, 0, 0.5f, 1.0f, 0xFFFFFFFF, 0, 0},
                                  {W, 0, 0.5f, 0.25f, 0xFFFFFFFF, 1, 0},
                                  {W, H, 0.5f, 0.25f, 0xFFFFFFFF, 1, 1},
                                  {0, H, 0.5f, 1.0f, 0xFFFFFFFF, 0, 1}};
    // The lower half: an untextured grey rectangle with table fog at depth 0.25.
    const ScreenVertex lower[4] = {{0, H, 0.25f, 1.0f, 0xFF808080, 0, 0},
                                   {W, H, 0.25f, 1.0f, 0xFF808080, 0, 0},
                                   {W, 2 * H, 0.25f, 1.0f, 0xFF808080, 0, 0},
                                   {0, 2 * H, 0.25f, 1.0f, 0xFF808080, 0, 0}};

    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    mDevice->BeginScene();
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetVertexShader(kScreenFvf);
    mDevice->SetTexture(0, texture);
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);

    // The second draw reuses the first stage but wants the vertex colour alone, so the operation
    // is changed as well as the texture. Fog is switched on only after the textured rectangle was
    // drawn, which keeps that one at pure red and green.
    mDevice->SetTexture(0, nullptr);
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const float start = 0.0f, end = 1.0f;
    DWORD bits;
    mDevice->SetRenderState(D3DRS_FOGENABLE, TRUE);
    mDevice->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    std::memcpy(&bits, &start, 4);
    mDevice->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    mDevice->SetRenderState(D3DRS_FOGEND, bits);
    mDevice->SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFF00);
    const uint16_t fan[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, fan, D3DFMT_INDEX16, lower,
                                              sizeof(ScreenVertex)), D3D_OK);
    mDevice->EndScene();

    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    // The centre of column 38 lies at 38.5 / 64 = 0.60 of the width, the point worked out above.
    // At column 60 the corrected u is about 0.81, past the middle, so green is right there with or
    // without perspective; only the first sample tells the two apart.
    ExpectColour(pixels[16 * kSize + 38], {1, 0, 0}, "60% across: perspective keeps u below 0.5");
    ExpectColour(pixels[16 * kSize + 60], {0, 1, 0}, "right edge");
    ExpectColour(pixels[16 * kSize + 3], {1, 0, 0}, "left edge");
    // The factor is (1 - 0.25) / 1 = 0.75. The fog is yellow, so red and green become 0.75 x 0.502
    // + 0.25 = 0.626, about 160, and blue only 0.376, about 96.
    const float f = (end - 0.25f) / (end - start), grey = 128 / 255.0f;
    ExpectColour(pixels[48 * kSize + 32], {f * grey + (1 - f), f * grey + (1 - f), f * grey}, "fogged lower half");
    texture->Release();
}

// Draws in two passes, first into a 32 x 32 texture and then from that texture onto the back
// buffer. The back buffer and depth surface are fetched beforehand, because setting the texture as
// target replaces both and they are needed to switch back.
TEST_F(GlDevice, RendersIntoATextureAndSamplesIt) {
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
    IDirect3DSurface8* surface = nullptr;
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(mDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(mDevice->GetDepthStencilSurface(&depth), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);  // render targets are not lockable

    // First pass: red target with a green triangle over its top-left half.
    ASSERT_EQ(mDevice->SetRenderTarget(surface, nullptr), D3D_OK);
    D3DVIEWPORT8 viewport;
    mDevice->GetViewport(&viewport);
    // SetRenderTarget resets the viewport to the size of the new target. With the 64-pixel
    // viewport of the back buffer left in place, drawing would not fit the smaller texture.
    EXPECT_EQ(viewport.Width, 32u);
    // Clears the colour alone, as this target was set without a depth surface.
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    const ScreenVertex triangle[3] = {{0, 0, 0, 1, 0xFF00FF00, 0, 0}, {32, 0, 0, 1, 0xFF00FF00, 0, 0},
                                      {0, 32, 0, 1, 0xFF00FF00, 0, 0}};
    mDevice->BeginScene();
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    mDevice->SetVertexShader(kScreenFvf);
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ScreenVertex)), D3D_OK);
    mDevice->EndScene();

    // Second pass: the texture stretched over the back buffer.
    ASSERT_EQ(mDevice->SetRenderTarget(back, depth), D3D_OK);
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    const float S = kSize;
    const ScreenVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {S, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                  {S, S, 0, 1, 0xFFFFFFFF, 1, 1}, {0, S, 0, 1, 0xFFFFFFFF, 0, 1}};
    mDevice->BeginScene();
    // The colour operation still selects its first argument from the first pass, so changing that
    // argument to the texture is enough. The texture may be sampled now because it is no longer
    // the render target.
    mDevice->SetTexture(0, target);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    mDevice->EndScene();
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    ExpectColour(pixels[8 * kSize + 8], {0, 1, 0}, "top left stays top left");
    ExpectColour(pixels[56 * kSize + 56], {1, 0, 0}, "bottom right");
    // The triangle covers texels with x + y < 32, which is x + y < 64 after stretching to twice
    // the size; here 56 + 4 = 60, just inside. Were the picture upside down, this pixel would show
    // row 59, where 56 + 59 = 115 lies in the red. That catches a mix-up between GL's bottom-up
    // rows and Direct3D's top-down ones.
    ExpectColour(pixels[4 * kSize + 56], {0, 1, 0}, "top right, above the diagonal");

    // The target can be copied into memory, as the texture reader does.
    IDirect3DSurface8* image = nullptr;
    ASSERT_EQ(mDevice->CreateImageSurface(32, 32, D3DFMT_A8R8G8B8, &image), D3D_OK);
    // A null rectangle list copies the whole surface. The image surface can be locked where the
    // render target cannot, so this is the way to read a target's texels in memory; (2, 2) must
    // lie in the triangle and (29, 29) outside it.
    ASSERT_EQ(mDevice->CopyRects(surface, nullptr, 0, image, nullptr), D3D_OK);
    ASSERT_EQ(image->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t topLeft, bottomRight;
    std::memcpy(&topLeft, static_cast<uint8_t*>(locked.pBits) + 2 * locked.Pitch + 2 * 4, 4);
    std::memcpy(&bottomRight, static_cast<uint8_t*>(locked.pBits) + 29 * locked.Pitch + 29 * 4, 4);
    image->UnlockRect();
    EXPECT_EQ(topLeft & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(bottomRight & 0xFFFFFF, 0xFF0000u);

    // Unset before the final releases, so the device no longer has the texture on a stage. Each
    // surface got from a Get call carries its own reference and is released on its own, besides
    // the texture's.
    mDevice->SetTexture(0, nullptr);
    image->Release();
    depth->Release();
    back->Release();
    surface->Release();
    target->Release();
}

TEST_F(GlDevice, ResetIsRefusedUntilDefaultPoolResourcesAreReleased) {
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DTexture8* target = nullptr;
    IDirect3DTexture8* managed = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(256, 0, 0, D3DPOOL_DEFAULT, &vb), D3D_OK);
    ASSERT_EQ(mDevice->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
    // Zero levels asks for the full chain down to one texel: 16, 8, 4, 2 and 1, hence the five
    // expected next. The managed pool is the one that need not be emptied for a reset, so this
    // texture is kept to the end.
    ASSERT_EQ(mDevice->CreateTexture(16, 16, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &managed), D3D_OK);
    EXPECT_EQ(managed->GetLevelCount(), 5u);

    // With 1 as the second argument, the first TestCooperativeLevel still answers that the device
    // is lost and the next that it can be reset. The two calls below therefore look alike but
    // expect different results, and another poll between them would break the test.
    ASSERT_EQ(D3D8_SimulateDeviceLoss(mDevice, 1, true), D3D_OK);
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);  // dropped, not refused

    D3DPRESENT_PARAMETERS pp = Parameters();
    // The three things that block a reset are taken away one at a time, with an attempt after
    // each: the vertex buffer, the render target, then a plain reference to the back buffer. A
    // refused attempt must leave the device waiting for a reset, which is checked before the one
    // that succeeds.
    EXPECT_EQ(mDevice->Reset(&pp), D3DERR_INVALIDCALL);
    vb->Release();
    EXPECT_EQ(mDevice->Reset(&pp), D3DERR_INVALIDCALL);  // the render target is still there
    target->Release();
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(mDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(mDevice->Reset(&pp), D3DERR_INVALIDCALL);  // so is a reference to the back buffer
    back->Release();
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(mDevice->Reset(&pp), D3D_OK);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3D_OK);

    D3D8ResourceCounts counts;
    // After the reset the counts must hold the managed texture and nothing from the default pool,
    // as everything there had to be released first.
    ASSERT_EQ(D3D8_GetResourceCounts(mDevice, &counts), D3D_OK);
    EXPECT_EQ(counts.textures, 1u);  // the managed texture survives
    EXPECT_EQ(counts.defaultPool, 0u);

    // Drawing works again.
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[kSize * 20 + 20] & 0xFFFFFF, 0x00FF00u);
    managed->Release();
}

TEST_F(GlDevice, SavesTheBackBufferAsATgaScreenShot) {
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    const D3DRECT corner = {0, 0, 4, 2};
    mDevice->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFC0B0A0, 1.0f, 0);
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(mDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const std::string path = ::testing::TempDir() + "d3d8_shot.tga";
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_TGA, back, nullptr, nullptr), D3D_OK);
    back->Release();

    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The buffer has one byte more than the file should: 18 of header plus 64 x 64 x 4 is 16402. A
    // file that is too long then reads as 16403 and fails the size check, where an exact buffer
    // would hide the surplus.
    std::vector<uint8_t> bytes(18 + kSize * kSize * 4 + 1);
    const size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // Removed before the checks, so that a failing ASSERT does not leave the file behind in the
    // temporary directory.
    std::remove(path.c_str());
    ASSERT_EQ(size, 18 + kSize * kSize * 4);
    EXPECT_EQ(bytes[2], 2);  // uncompressed true colour
    EXPECT_EQ(bytes[12] | (bytes[13] << 8), static_cast<int>(kSize));
    EXPECT_EQ(bytes[14] | (bytes[15] << 8), static_cast<int>(kSize));
    EXPECT_EQ(bytes[16], 32);
    EXPECT_EQ(bytes[17], 0x28);  // top row first
    const uint8_t* first = &bytes[18];
    EXPECT_EQ(first[0], 0xA0);  // blue, green, red, alpha of the corner
    EXPECT_EQ(first[1], 0xB0);
    EXPECT_EQ(first[2], 0xC0);
    // Row 2, column 1, at byte 18 + 129 x 4 = 534. It is the first row below the two-row corner,
    // so it must show the clear colour 0x102030, stored blue first as 30, 20, 10. Checking a row
    // beyond the first also shows that rows follow one another without gaps.
    const uint8_t* below = &bytes[18 + (2 * kSize + 1) * 4];
    EXPECT_EQ(below[0], 0x30);
    EXPECT_EQ(below[1], 0x20);
    EXPECT_EQ(below[2], 0x10);
}

TEST_F(GlDevice, UploadsCompressedAndPalettedTextures) {
    // One DXT1 block, both colours pure red (5:6:5 0xF800), all indices 0; and
    // a 1x1 P8 texture whose palette entry 7 is blue.
    IDirect3DTexture8* dxt = nullptr;
    IDirect3DTexture8* paletted = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt), D3D_OK);
    ASSERT_EQ(mDevice->CreateTexture(1, 1, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &paletted), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(dxt->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // The two colours come first, low byte before high, so 0xF800 is written as 00 F8. The last
    // four bytes hold two bits for each of the 16 texels; all zero, they pick the first colour.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    std::memcpy(locked.pBits, block, 8);
    dxt->UnlockRect(0);
    ASSERT_EQ(paletted->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<uint8_t*>(locked.pBits) = 7;
    paletted->UnlockRect(0);
    PALETTEENTRY palette[256] = {};
    // A palette entry is red, green, blue and flags in that order, unlike the blue-first bytes of
    // a 32-bit texel. The texture stores just the number 7, and its colour comes from the palette
    // selected when it is drawn.
    palette[7] = {0, 0, 255, 255};
    ASSERT_EQ(mDevice->SetPaletteEntries(3, palette), D3D_OK);
    ASSERT_EQ(mDevice->SetCurrentTexturePalette(3), D3D_OK);

    const float S = kSize;
    const ScreenVertex left[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {S / 2, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                  {S / 2, S, 0, 1, 0xFFFFFFFF, 1, 1}, {0, S, 0, 1, 0xFFFFFFFF, 0, 1}};
    const ScreenVertex right[4] = {{S / 2, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {S, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                   {S, S, 0, 1, 0xFFFFFFFF, 1, 1}, {S / 2, S, 0, 1, 0xFFFFFFFF, 0, 1}};
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    mDevice->BeginScene();
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetVertexShader(kScreenFvf);
    // No stage state has been set in this test, so Direct3D's default for the first stage applies:
    // texture times vertex colour. The vertices are white, which leaves the texture's colour as it
    // is.
    mDevice->SetTexture(0, dxt);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, left, sizeof(ScreenVertex)), D3D_OK);
    mDevice->SetTexture(0, paletted);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, right, sizeof(ScreenVertex)), D3D_OK);
    mDevice->EndScene();
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    ExpectColour(pixels[32 * kSize + 16], {1, 0, 0}, "compressed texture");
    ExpectColour(pixels[32 * kSize + 48], {0, 0, 1}, "paletted texture");
    mDevice->SetTexture(0, nullptr);
    dxt->Release();
    paletted->Release();
}

TEST_F(GlDevice, ReportsModesCapsAndOpensFullScreen) {
    bool found16 = false, found32 = false;
    // Other modes and formats may be listed in any order; what must be there is 800 x 600 in both
    // the 16-bit and the 32-bit format, the first of which is opened further down.
    for (UINT i = 0; i < mD3d->GetAdapterModeCount(0); ++i) {
        D3DDISPLAYMODE mode;
        ASSERT_EQ(mD3d->EnumAdapterModes(0, i, &mode), D3D_OK);
        if (mode.Width == 800 && mode.Height == 600) {
            found16 = found16 || mode.Format == D3DFMT_R5G6B5;
            found32 = found32 || mode.Format == D3DFMT_X8R8G8B8;
        }
    }
    EXPECT_TRUE(found16);
    EXPECT_TRUE(found32);
    D3DCAPS8 caps;
    ASSERT_EQ(mDevice->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, 0u);
    EXPECT_EQ(caps.PixelShaderVersion, 0u);
    EXPECT_GE(caps.MaxSimultaneousTextures, 1u);
    EXPECT_NE(caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE, 0u);
    EXPECT_NE(caps.RasterCaps & D3DPRASTERCAPS_WFOG, 0u) << "fog ranges are eye distances";

    D3DGAMMARAMP ramp, back;
    // A falling ramp, from 65535 at 0 to 65535 - 65280 = 255 at the last entry, so each value fits
    // in 16 bits. As it differs from the usual rising ramp, reading it back shows that it was
    // stored and not replaced by a standard one.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<WORD>(65535 - i * 256);
    mDevice->SetGammaRamp(D3DSGR_NO_CALIBRATION, &ramp);
    mDevice->GetGammaRamp(&back);
    EXPECT_EQ(std::memcmp(&ramp, &back, sizeof ramp), 0);

    // Full screen at 800 x 600 in 16 bits, then back to the window.
    D3DPRESENT_PARAMETERS pp = Parameters();
    pp.Windowed = FALSE;
    pp.BackBufferWidth = 800;
    pp.BackBufferHeight = 600;
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // The device is not lost here: Reset also serves to change the mode of a working device.
    // Nothing from the default pool is held at this point, which the call requires.
    ASSERT_EQ(mDevice->Reset(&pp), D3D_OK);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(mDevice->GetDisplayMode(&mode), D3D_OK);
    EXPECT_EQ(mode.Width, 800u);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    EXPECT_EQ(mDevice->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    IDirect3DSurface8* back16 = nullptr;
    ASSERT_EQ(mDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back16), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back16->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Read here by hand because ReadBack copies four bytes a pixel at the window's size, while
    // this surface has two bytes a pixel. Pure red in 5:6:5 is 0xF800.
    uint16_t pixel;
    std::memcpy(&pixel, locked.pBits, 2);
    EXPECT_EQ(pixel, 0xF800);
    back16->UnlockRect();
    // Must come before the reset back to the window, which is refused while a reference to the
    // back buffer is out.
    back16->Release();
    D3DPRESENT_PARAMETERS windowed = Parameters();
    EXPECT_EQ(mDevice->Reset(&windowed), D3D_OK);
}

// ---- Data path ---------------------------------------------------------------------------

TEST_F(GlDevice, PalettedTexturesFollowThePaletteOfEachDraw) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Every texel gets index 5, row by row since the pitch may exceed four bytes. Entry 6 of both
    // palettes is used later, when one texel is changed.
    for (int y = 0; y < 4; ++y) std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 5, 4);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    PALETTEENTRY a[256] = {}, b[256] = {};
    a[5] = {255, 0, 0, 255};
    a[6] = {255, 255, 255, 255};
    b[5] = {0, 255, 0, 255};
    b[6] = {255, 255, 0, 255};
    ASSERT_EQ(mDevice->SetPaletteEntries(1, a), D3D_OK);
    ASSERT_EQ(mDevice->SetPaletteEntries(2, b), D3D_OK);

    // Each step: the palette selected, its colour at the centre, and how many
    // new converted copies the draw may make (a palette seen before makes none).
    struct Step {
        UINT palette;
        Rgb centre;
        uint64_t newCopies;
        const char* what;
    };
    // The palette is selected after the first reading, so a converted copy counts whether it is
    // made on selection or at the draw. An ASSERT in here ends only this lambda; the test goes on
    // with its next step.
    auto run = [&](const Step& step) {
        const D3D8DataStats before = Stats();
        ASSERT_EQ(mDevice->SetCurrentTexturePalette(step.palette), D3D_OK);
        ASSERT_EQ(DrawTexturedScreen(texture), D3D_OK);
        const D3D8DataStats after = Stats();
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), kSize * kSize);
        ExpectColour(pixels[32 * kSize + 32], step.centre, step.what);
        EXPECT_EQ(after.textureCopies - before.textureCopies, step.newCopies) << step.what;
        if (step.newCopies == 0) {
            EXPECT_EQ(after.texelsUploaded, before.texelsUploaded) << step.what;
        }
    };
    run({1, {1, 0, 0}, 1, "palette A"});
    run({2, {0, 1, 0}, 1, "palette B"});
    run({1, {1, 0, 0}, 0, "palette A again"});
    // Conversions follow the contents of a palette and not its number: giving the same 256 entries
    // again must cost nothing, while one changed entry under the same number must lead to exactly
    // one new copy with the new colour.
    ASSERT_EQ(mDevice->SetPaletteEntries(1, a), D3D_OK);  // the same entries: nothing to convert
    run({1, {1, 0, 0}, 0, "palette A given the same entries"});
    a[5] = {0, 0, 255, 255};
    ASSERT_EQ(mDevice->SetPaletteEntries(1, a), D3D_OK);  // new contents under the same number
    run({1, {0, 0, 1}, 1, "palette A with new contents"});
    run({2, {0, 1, 0}, 0, "palette B again"});

    // A texel changes: the copy in use gets just that texel, the other copy
    // the whole level when it is next used; both show the change.
    const RECT corner = {0, 0, 1, 1};
    ASSERT_EQ(texture->LockRect(0, &locked, &corner, 0), D3D_OK);
    *static_cast<uint8_t*>(locked.pBits) = 6;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // Palette B is still selected from the last step, so its copy is the one brought up to date
    // first. The copy for palette A stays behind until it is drawn.
    D3D8DataStats before = Stats();
    ASSERT_EQ(DrawTexturedScreen(texture), D3D_OK);
    EXPECT_EQ(Stats().texelsUploaded - before.texelsUploaded, 1u);
    std::vector<uint32_t> pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    // Each texel covers 16 x 16 pixels of the screen, so (4, 4) lies in the changed texel and (32,
    // 32) in an untouched one. The colours are entry 6 and entry 5 of the palette in use.
    ExpectColour(pixels[4 * kSize + 4], {1, 1, 0}, "changed texel, palette B");
    ExpectColour(pixels[32 * kSize + 32], {0, 1, 0}, "unchanged texel, palette B");
    before = Stats();
    ASSERT_EQ(mDevice->SetCurrentTexturePalette(1), D3D_OK);
    ASSERT_EQ(DrawTexturedScreen(texture), D3D_OK);
    EXPECT_EQ(Stats().texelsUploaded - before.texelsUploaded, 16u);  // the lagging copy: the whole level
    EXPECT_EQ(Stats().textureCopies, before.textureCopies);
    pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    ExpectColour(pixels[4 * kSize + 4], {1, 1, 1}, "changed texel, palette A");
    ExpectColour(pixels[32 * kSize + 32], {0, 0, 1}, "unchanged texel, palette A");
    texture->Release();
}

TEST_F(GlDevice, PartialTextureLockSendsOnlyTheRectangle) {
    // 16 x 16 textures drawn over the 64 x 64 back buffer: each texel covers
    // 4 x 4 pixels. The first colour fills the texture, the second the texels
    // (4, 4) to (8, 8), one compressed block.
    struct Case {
        D3DFORMAT format;
        const char* name;
    };
    const Case cases[] = {{D3DFMT_A8R8G8B8, "A8R8G8B8"}, {D3DFMT_R5G6B5, "R5G6B5"}, {D3DFMT_P8, "P8"}, {D3DFMT_DXT1, "DXT1"}};
    PALETTEENTRY palette[256] = {};
    palette[1] = {255, 0, 0, 255};
    palette[2] = {0, 255, 0, 255};
    ASSERT_EQ(mDevice->SetPaletteEntries(0, palette), D3D_OK);
    ASSERT_EQ(mDevice->SetCurrentTexturePalette(0), D3D_OK);
    // Fills the whole texture, or the given rectangle, with red or green in the texture's own
    // format. pBits points at the first texel of what was locked, so the loops count from zero in
    // both cases and add no offset for the rectangle.
    auto paint = [](IDirect3DTexture8* texture, D3DFORMAT format, const RECT* rect, bool green) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, rect, 0), D3D_OK);
        const int w = rect ? rect->right - rect->left : 16, h = rect ? rect->bottom - rect->top : 16;
        auto* bits = static_cast<uint8_t*>(locked.pBits);
        if (format == D3DFMT_DXT1) {
            const uint16_t c = green ? 0x07E0 : 0xF800;
            const uint8_t block[8] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                                      static_cast<uint8_t>(c >> 8), 0, 0, 0, 0};
            // For a compressed format the pitch is the distance between rows of blocks, and a
            // block of 4 x 4 texels takes 8 bytes. Sizes are divided by 4, so the rectangle must
            // be a multiple of 4 in both directions.
            for (int by = 0; by < h / 4; ++by)
                for (int bx = 0; bx < w / 4; ++bx) std::memcpy(bits + by * locked.Pitch + bx * 8, block, 8);
        } else {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = bits + y * locked.Pitch;
                    if (format == D3DFMT_A8R8G8B8) {
                        const uint32_t c = green ? 0xFF00FF00 : 0xFFFF0000;
                        std::memcpy(p + x * 4, &c, 4);
                    } else if (format == D3DFMT_R5G6B5) {
                        const uint16_t c = green ? 0x07E0 : 0xF800;
                        std::memcpy(p + x * 2, &c, 2);
                    } else {
                        p[x] = green ? 2 : 1;
                    }
                }
        }
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(mDevice->CreateTexture(16, 16, 1, 0, c.format, D3DPOOL_MANAGED, &texture), D3D_OK);
        paint(texture, c.format, nullptr, false);
        // This draw sends the full texture to GL, so the reading taken later counts nothing but
        // the rectangle. Without it the next draw would have to send all 256 texels.
        ASSERT_EQ(DrawTexturedScreen(texture), D3D_OK);
        // Texels 4 to 7 in both directions, which become pixels 16 to 31 on the screen. For the
        // compressed format the rectangle has to lie on block borders, and this one is exactly the
        // second block of the second row.
        const RECT rect = {4, 4, 8, 8};
        paint(texture, c.format, &rect, true);
        const D3D8DataStats before = Stats();
        ASSERT_EQ(DrawTexturedScreen(texture), D3D_OK);
        EXPECT_EQ(Stats().texelsUploaded - before.texelsUploaded, 16u);
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), kSize * kSize);
        // The samples lie on both sides of the rectangle's edges: 24 and (30, 17) are inside 16 to
        // 31, while 8 and 40 are outside. A rectangle sent to the wrong place or at the wrong size
        // would change at least one of them.
        ExpectColour(pixels[24 * kSize + 24], {0, 1, 0}, "inside the rectangle");
        ExpectColour(pixels[17 * kSize + 30], {0, 1, 0}, "inside, near its corner");
        ExpectColour(pixels[8 * kSize + 8], {1, 0, 0}, "above and left");
        ExpectColour(pixels[24 * kSize + 40], {1, 0, 0}, "right");
        ExpectColour(pixels[40 * kSize + 24], {1, 0, 0}, "below");
        texture->Release();
    }
}

TEST_F(GlDevice, BuffersDrawWhatWasLastWritten) {
    // A static buffer, pre-transformed and transformed: drawn, locked again
    // and changed (moved and recoloured), drawn again.
    struct LitlessVertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    const float S = kSize;
    auto screenQuad = [&](float x0, float x1, D3DCOLOR c, ScreenVertex* v) {
        const ScreenVertex q[4] = {{x0, 0, 0.5f, 1, c, 0, 0}, {x1, 0, 0.5f, 1, c, 0, 0}, {x1, S, 0.5f, 1, c, 0, 0},
                                   {x0, S, 0.5f, 1, c, 0, 0}};
        std::memcpy(v, q, sizeof q);
    };
    auto worldQuad = [&](float x0, float x1, D3DCOLOR c, LitlessVertex* v) {
        const LitlessVertex q[4] = {{x0, 0, -0.5f, c}, {x1, 0, -0.5f, c}, {x1, S, -0.5f, c}, {x0, S, -0.5f, c}};
        std::memcpy(v, q, sizeof q);
    };
    D3DXMATRIX projection, identity;
    // Bottom is given as 64 and top as 0, so y grows downwards as it does on the screen and both
    // vertex kinds can use the same pixel numbers. The view is right-handed, hence a z of -0.5 for
    // a point between the near plane at 0 and the far plane at 1.
    D3DXMatrixOrthoOffCenterRH(&projection, 0, S, S, 0, 0.0f, 1.0f);
    std::memset(&identity, 0, sizeof identity);
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;

    for (const bool pretransformed : {true, false}) {
        SCOPED_TRACE(pretransformed ? "pre-transformed" : "transformed");
        const DWORD fvf = pretransformed ? kScreenFvf : static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        const UINT stride = pretransformed ? sizeof(ScreenVertex) : sizeof(LitlessVertex);
        IDirect3DVertexBuffer8* vb = nullptr;
        ASSERT_EQ(mDevice->CreateVertexBuffer(4 * stride, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb), D3D_OK);
        auto write = [&](float x0, float x1, D3DCOLOR c) {
            BYTE* data = nullptr;
            ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
            if (pretransformed)
                screenQuad(x0, x1, c, reinterpret_cast<ScreenVertex*>(data));
            else
                worldQuad(x0, x1, c, reinterpret_cast<LitlessVertex*>(data));
            ASSERT_EQ(vb->Unlock(), D3D_OK);
        };
        // Sets every state it relies on, so that both passes and each repeated draw start out
        // alike. The transforms matter only for the second pass, as pre-transformed vertices skip
        // them. It returns the pixels, so the draw is checked with EXPECT; an ASSERT needs a
        // function returning void.
        auto draw = [&]() {
            mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            mDevice->BeginScene();
            mDevice->SetTransform(D3DTS_PROJECTION, &projection);
            mDevice->SetTransform(D3DTS_VIEW, &identity);
            mDevice->SetTransform(D3DTS_WORLD, &identity);
            mDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
            mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            mDevice->SetVertexShader(fvf);
            mDevice->SetStreamSource(0, vb, stride);
            EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
            mDevice->EndScene();
            return ReadBack();
        };
        write(0, S / 2, 0xFFFF0000);
        std::vector<uint32_t> pixels = draw();
        ASSERT_EQ(pixels.size(), kSize * kSize);
        ExpectColour(pixels[32 * kSize + 16], {1, 0, 0}, "first contents, left");
        ExpectColour(pixels[32 * kSize + 48], {0, 0, 0}, "first contents, right");
        const D3D8DataStats before = Stats();
        pixels = draw();  // unchanged: nothing is sent again
        // Neither counter may move: the buffer already has its contents in GL, and the vertices
        // must not be sent by the streaming path instead. Looking at one counter alone would miss
        // the other route.
        EXPECT_EQ(Stats().bufferBytes, before.bufferBytes);
        EXPECT_EQ(Stats().streamedBytes, before.streamedBytes);
        EXPECT_EQ(Stats().drawCalls - before.drawCalls, 1u) << "the one draw, counted";

        write(S / 2, S, 0xFF00FF00);
        pixels = draw();
        ASSERT_EQ(pixels.size(), kSize * kSize);
        ExpectColour(pixels[32 * kSize + 16], {0, 0, 0}, "new contents, left");
        ExpectColour(pixels[32 * kSize + 48], {0, 1, 0}, "new contents, right");
        EXPECT_EQ(Stats().bufferObjects, before.bufferObjects);  // the same objects, written again
        EXPECT_GT(Stats().bufferBytes, before.bufferBytes);
        mDevice->SetStreamSource(0, nullptr, 0);
        vb->Release();
    }

    // A dynamic buffer filled as a stream: discarded, appended to, discarded.
    IDirect3DVertexBuffer8* vb = nullptr;
    // Room for eight vertices, two slots of four. Three quads go through these two slots, so the
    // third has to reuse the place of the first.
    ASSERT_EQ(mDevice->CreateVertexBuffer(8 * sizeof(ScreenVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kScreenFvf,
                                          D3DPOOL_DEFAULT, &vb), D3D_OK);
    // Locks one slot, fills it and draws it at once. Slot 1 starts at byte 4 x 28 = 112 and at
    // vertex 4; the lock counts in bytes and the draw in vertices.
    auto stream = [&](UINT slot, DWORD flags, float x0, float x1, D3DCOLOR c) {
        BYTE* data = nullptr;
        ASSERT_EQ(vb->Lock(slot * 4 * sizeof(ScreenVertex), 4 * sizeof(ScreenVertex), &data, flags), D3D_OK);
        screenQuad(x0, x1, c, reinterpret_cast<ScreenVertex*>(data));
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, slot * 4, 2), D3D_OK);
    };
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    mDevice->BeginScene();
    mDevice->SetVertexShader(kScreenFvf);
    mDevice->SetStreamSource(0, vb, sizeof(ScreenVertex));
    // The first and third calls write the same slot with different quads. The discard promises
    // that draws already issued keep the old contents, so the red quad must survive the blue one;
    // the append in between promises not to touch vertices in use, and slot 1 is indeed free.
    stream(0, D3DLOCK_DISCARD, 0, 16, 0xFFFF0000);
    stream(1, D3DLOCK_NOOVERWRITE, 16, 32, 0xFF00FF00);
    stream(0, D3DLOCK_DISCARD, 32, 48, 0xFF0000FF);
    mDevice->EndScene();
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    ExpectColour(pixels[32 * kSize + 8], {1, 0, 0}, "first quad");
    ExpectColour(pixels[32 * kSize + 24], {0, 1, 0}, "appended quad");
    ExpectColour(pixels[32 * kSize + 40], {0, 0, 1}, "quad after the discard");
    ExpectColour(pixels[32 * kSize + 56], {0, 0, 0}, "nothing");
    mDevice->SetStreamSource(0, nullptr, 0);
    vb->Release();
}

// A dynamic stream is made a few times the size of what it draws and a
// discarding lock fills its first part each frame: only that part goes to
// GL, and each frame draws what it wrote.
TEST_F(GlDevice, ADiscardingLockSendsOnlyWhatItWrote) {
    const float S = kSize;
    // The buffer has room for eight quads while each frame writes and draws one, so sending the
    // whole store would show clearly in the byte counter.
    constexpr UINT kQuads = 8;
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(kQuads * 4 * sizeof(ScreenVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                          kScreenFvf, D3DPOOL_DEFAULT, &vb), D3D_OK);
    const D3DCOLOR colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    const float rgb[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Read before the lock, so the bytes are counted whether they go out at the unlock or at
        // the draw.
        const D3D8DataStats before = Stats();
        BYTE* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 4 * sizeof(ScreenVertex), &data, D3DLOCK_DISCARD), D3D_OK);
        const D3DCOLOR c = colours[frame];
        const ScreenVertex q[4] = {{0, 0, 0.5f, 1, c, 0, 0}, {S, 0, 0.5f, 1, c, 0, 0}, {S, S, 0.5f, 1, c, 0, 0},
                                   {0, S, 0.5f, 1, c, 0, 0}};
        // Four vertices of 28 bytes, 112 in all, out of a store of 896. From the second frame on,
        // the counter has to grow by exactly these 112.
        std::memcpy(data, q, sizeof q);
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        mDevice->BeginScene();
        mDevice->SetVertexShader(kScreenFvf);
        mDevice->SetStreamSource(0, vb, sizeof(ScreenVertex));
        EXPECT_EQ(mDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
        mDevice->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), kSize * kSize);
        ExpectColour(pixels[32 * kSize + 32], {rgb[frame][0], rgb[frame][1], rgb[frame][2]}, "the quad written");
        // The first write makes the whole store; later ones send the quad.
        if (frame > 0) EXPECT_EQ(Stats().bufferBytes - before.bufferBytes, sizeof q);
    }
    mDevice->SetStreamSource(0, nullptr, 0);
    vb->Release();
}

TEST_F(GlDevice, RefusesIndicesOutsideTheVertexBuffer) {
    // Four vertices covering the screen; the second triangle names vertex 7.
    const float S = kSize;
    const ScreenVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {S, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                                  {S, S, 0.5f, 1, 0xFFFF0000, 0, 0}, {0, S, 0.5f, 1, 0xFFFF0000, 0, 0}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 7};
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, kScreenFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(mDevice->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad, sizeof quad);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();

    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    mDevice->BeginScene();
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    mDevice->SetVertexShader(kScreenFvf);
    mDevice->SetStreamSource(0, vb, sizeof(ScreenVertex));
    mDevice->SetIndices(ib, 0);
    // The vertex count given is right, but an index in the buffer is not, so the call can be
    // refused only by looking at the indices themselves. The next call fails the other way: its
    // indices aside, it claims eight vertices where the buffer has four.
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // index 7
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 8, 0, 2), D3DERR_INVALIDCALL);  // 8 vertices of 4
    mDevice->EndScene();
    std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    // One point in the upper right triangle, one in the lower left and one in the middle. The
    // first triangle's indices were fine, so black at all three shows that a refused draw is
    // refused whole and not drawn up to the bad index.
    for (UINT at : {5 * kSize + 58, 58 * kSize + 5, 32 * kSize + 32})
        ExpectColour(pixels[at], {0, 0, 0}, "nothing drawn");

    // The first triangle alone is fine (top-right half); so are both once the
    // index is mended, but not from base vertex 1 (vertex 3 + 1 is outside).
    mDevice->BeginScene();
    // One triangle reads just the first three indices, so the 7 at the end is outside the range
    // and must not count against it.
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 1), D3D_OK);
    mDevice->EndScene();
    pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    ExpectColour(pixels[5 * kSize + 58], {1, 0, 0}, "first triangle");
    ExpectColour(pixels[58 * kSize + 5], {0, 0, 0}, "second triangle not drawn");
    // The offset is in bytes: 10 is the sixth 16-bit index, the one holding 7. The same call as
    // before must now succeed, so an earlier verdict on this range cannot outlive a write to the
    // buffer.
    ASSERT_EQ(ib->Lock(10, 2, &data, 0), D3D_OK);
    const uint16_t three = 3;
    std::memcpy(data, &three, 2);
    ib->Unlock();
    mDevice->BeginScene();
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    // The base is added to each index, so index 3 would name vertex 4 while the buffer ends at 3.
    // The check has to run again although the index contents did not change.
    mDevice->SetIndices(ib, 1);
    EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    mDevice->EndScene();
    pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    ExpectColour(pixels[58 * kSize + 5], {1, 0, 0}, "second triangle after the index was mended");
    mDevice->SetStreamSource(0, nullptr, 0);
    mDevice->SetIndices(nullptr, 0);
    vb->Release();
    ib->Release();
}

TEST_F(GlDevice, DrawsIndexedUserMemoryFromItsLowestVertex) {
    // Vertices 0 and 1 are never named; the quad is vertices 2 to 5.
    const float S = kSize;
    // The first two vertices lie a billion pixels away and have colour 0, so a draw that used them
    // would miss the corners checked below or leave them dark.
    const ScreenVertex vertices[6] = {{-1e9f, 0, 0, 1, 0, 0, 0},           {0, -1e9f, 0, 1, 0, 0, 0},
                                      {0, 0, 0.5f, 1, 0xFF00FF00, 0, 0},   {S, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
                                      {S, S, 0.5f, 1, 0xFF00FF00, 0, 0},   {0, S, 0.5f, 1, 0xFF00FF00, 0, 0}};
    const uint16_t short16[6] = {2, 3, 4, 2, 4, 5};
    const uint32_t long32[6] = {2, 3, 4, 2, 4, 5};
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "32-bit indices" : "16-bit indices");
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        mDevice->BeginScene();
        mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        mDevice->SetVertexShader(kScreenFvf);
        // The arguments say that the lowest index is 2 and that four vertices follow from there.
        // The indices still count from the start of the memory passed in, so index 2 is the third
        // vertex; code that sends only the named part has to subtract 2, and doing so twice or not
        // at all would move the quad.
        EXPECT_EQ(mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 2, 4, 2, wide ? static_cast<const void*>(long32) : short16,
                                                  wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, vertices, sizeof(ScreenVertex)),
                  D3D_OK);
        mDevice->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), kSize * kSize);
        for (UINT at : {2 * kSize + 2, 2 * kSize + 61, 61 * kSize + 2, 61 * kSize + 61, 32 * kSize + 32})
            ExpectColour(pixels[at], {0, 1, 0}, "quad");
    }
}

TEST_F(GlDevice, ReportsATargetItCannotDrawInto) {
    IDirect3DTexture8* target = nullptr;
    IDirect3DSurface8* surface = nullptr;
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* depth = nullptr;
    IDirect3DSurface8* ownDepth = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(mDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(mDevice->GetDepthStencilSurface(&depth), D3D_OK);
    // A second depth surface, made as large as the back buffer so that the two can be set
    // together. Losing this one leaves the device's own depth surface working for the final check.
    ASSERT_EQ(mDevice->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &ownDepth), D3D_OK);
    const ScreenVertex triangle[3] = {{0, 0, 0, 1, 0xFF00FF00, 0, 0}, {32, 0, 0, 1, 0xFF00FF00, 0, 0},
                                      {0, 32, 0, 1, 0xFF00FF00, 0, 0}};
    mDevice->SetVertexShader(kScreenFvf);
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    ASSERT_EQ(mDevice->SetRenderTarget(surface, nullptr), D3D_OK);
    EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    // The back buffer is no storage this call can take away, so it is refused, and the back buffer
    // stays usable for the rest of the test.
    EXPECT_EQ(D3D8_SimulateLostStorage(back), D3DERR_INVALIDCALL);  // not a storage it can lose
    ASSERT_EQ(D3D8_SimulateLostStorage(surface), D3D_OK);
    // The same clear succeeded a moment ago, so the new result comes from the lost storage alone.
    // The storage is lost while the surface is the current target, which makes clears and draws
    // the first calls to notice.
    EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3DERR_NOTAVAILABLE);
    mDevice->BeginScene();
    EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ScreenVertex)), D3DERR_NOTAVAILABLE);
    mDevice->EndScene();

    // Back to the back buffer: it draws; the lost target cannot be set again.
    ASSERT_EQ(mDevice->SetRenderTarget(back, depth), D3D_OK);
    EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    mDevice->BeginScene();
    EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ScreenVertex)), D3D_OK);
    mDevice->EndScene();
    // A refused SetRenderTarget must leave the old target in place. GetRenderTarget proves it by
    // returning the back buffer, and it adds a reference, which is why current is released.
    EXPECT_EQ(mDevice->SetRenderTarget(surface, nullptr), D3DERR_NOTAVAILABLE);
    IDirect3DSurface8* current = nullptr;
    ASSERT_EQ(mDevice->GetRenderTarget(&current), D3D_OK);
    EXPECT_EQ(current, back);
    current->Release();
    std::vector<uint32_t> pixels = ReadBack();
    ASSERT_FALSE(pixels.empty());
    ExpectColour(pixels[4 * kSize + 4], {0, 1, 0}, "drawn into the back buffer");

    // A depth buffer that lost its storage is refused too.
    ASSERT_EQ(mDevice->SetRenderTarget(back, ownDepth), D3D_OK);
    ASSERT_EQ(D3D8_SimulateLostStorage(ownDepth), D3D_OK);
    EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_NOTAVAILABLE);
    // The working depth surface goes back first, so that the refused call after it has a good
    // state to leave alone. The last clear, of colour and depth, shows that it did.
    ASSERT_EQ(mDevice->SetRenderTarget(back, depth), D3D_OK);
    EXPECT_EQ(mDevice->SetRenderTarget(back, ownDepth), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);

    ownDepth->Release();
    depth->Release();
    back->Release();
    surface->Release();
    target->Release();
}

TEST_F(GlDevice, ResetMakesTheGlObjectsAgain) {
    // Managed buffers and a texture survive a reset; their GL objects are
    // made again from memory and draw the same picture.
    const float S = kSize;
    const ScreenVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {S, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                  {S, S, 0.5f, 1, 0xFFFFFFFF, 1, 1}, {0, S, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // Taken before anything is created, so the growth up to the first draw is what this test's own
    // objects cost.
    const D3D8DataStats start = Stats();
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(mDevice->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, kScreenFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(mDevice->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    ASSERT_EQ(mDevice->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad, sizeof quad);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    ib->Unlock();
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texels[2] = {0xFF0000FF, 0xFFFFFF00};
    std::memcpy(locked.pBits, texels, sizeof texels);
    texture->UnlockRect(0);

    // Sets its states on every call, because the reset between the draws puts the device's states
    // back to their defaults. It takes the texture off the stage before it reads the pixels.
    auto draw = [&]() {
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        mDevice->BeginScene();
        mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        mDevice->SetTexture(0, texture);
        mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        mDevice->SetVertexShader(kScreenFvf);
        mDevice->SetStreamSource(0, vb, sizeof(ScreenVertex));
        mDevice->SetIndices(ib, 0);
        EXPECT_EQ(mDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
        mDevice->EndScene();
        mDevice->SetTexture(0, nullptr);
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), kSize * kSize);
        ExpectColour(pixels[32 * kSize + 16], {0, 0, 1}, "left texel");
        ExpectColour(pixels[32 * kSize + 48], {1, 1, 0}, "right texel");
    };
    draw();
    const D3D8DataStats first = Stats();
    ASSERT_GT(first.bufferObjects, start.bufferObjects);
    ASSERT_EQ(first.textureCopies - start.textureCopies, 1u);

    // With 0 as the second argument no poll reports the device as lost first; it can be reset at
    // once. Nothing here is in the default pool, so all three resources stay alive across the
    // reset.
    ASSERT_EQ(D3D8_SimulateDeviceLoss(mDevice, 0, true), D3D_OK);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS pp = Parameters();
    ASSERT_EQ(mDevice->Reset(&pp), D3D_OK);
    draw();
    const D3D8DataStats again = Stats();
    // The second set of objects must be as large as the first: had the counter gone from 0 to 2 at
    // the first draw, it would have to reach 4 here. A smaller step would mean that an object from
    // before the reset was still used, a larger one that something was made twice.
    EXPECT_EQ(again.bufferObjects - first.bufferObjects, first.bufferObjects - start.bufferObjects);
    EXPECT_EQ(again.textureCopies - first.textureCopies, 1u);
    draw();  // and nothing more after that
    EXPECT_EQ(Stats().bufferObjects, again.bufferObjects);
    EXPECT_EQ(Stats().textureCopies, again.textureCopies);
    vb->Release();
    ib->Release();
    texture->Release();
}

TEST_F(GlDevice, StagesThatHandTheirInputOnFeedLaterStages) {
    // A grey quad and a red texture on the second stage. The first stage only
    // hands the diffuse colour on, so the second sees it as the current one.
    IDirect3DTexture8* red = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &red), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(red->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texel = 0xFFFF0000;
    std::memcpy(locked.pBits, &texel, 4);
    red->UnlockRect(0);
    const float S = kSize;
    const ScreenVertex quad[4] = {{0, 0, 0, 1, 0xFF808080, 0, 0}, {S, 0, 0, 1, 0xFF808080, 1, 0},
                                  {S, S, 0, 1, 0xFF808080, 1, 1}, {0, S, 0, 1, 0xFF808080, 0, 1}};
    // The first stage selects firstArg, and the second applies secondOp to secondArg1 and the
    // current colour. The red texture sits on the second stage, so a row that gets red in its
    // result must have reached that stage.
    struct Case {
        DWORD firstArg, secondOp, secondArg1;
        Rgb want;
        const char* what;
    };
    // 0x80 is 128 of 255. Pure red times this grey leaves (128, 0, 0), and a stage that passes the
    // grey on leaves all three channels at 128.
    const float grey = 128 / 255.0f;
    const Case cases[] = {
        {D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, {grey, 0, 0}, "diffuse handed on, then modulated"},
        {D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, {grey, 0, 0}, "current handed on, then modulated"},
        {D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_CURRENT, {grey, grey, grey}, "both hand on"},
        {D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT, {1, 1, 1}, "no texture on the first stage reads white"},
        {D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, {grey, grey, grey}, "diffuse after the first stage is no hand-on"},
    };
    for (const Case& c : cases) {
        mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        mDevice->BeginScene();
        mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        mDevice->SetVertexShader(kScreenFvf);
        mDevice->SetTexture(1, red);
        mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, c.firstArg);
        mDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        mDevice->SetTextureStageState(1, D3DTSS_COLOROP, c.secondOp);
        mDevice->SetTextureStageState(1, D3DTSS_COLORARG1, c.secondArg1);
        mDevice->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        mDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        mDevice->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        // The vertices carry a single set of texture coordinates, while Direct3D's second stage
        // uses set 1 unless told otherwise. It is pointed at set 0 here.
        mDevice->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);
        mDevice->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        ASSERT_EQ(pixels.size(), kSize * kSize);
        ExpectColour(pixels[32 * kSize + 32], c.want, c.what);
    }
    mDevice->SetTexture(1, nullptr);
    red->Release();
}

// Coordinates generated from the camera-space normal through the stage's
// texture transform (the fixed-function look-up of a sphere map): four
// quads whose normals lean up-left, up-right, down-left and down-right
// each show the texel of their corner of a 2 x 2 texture.
TEST_F(GlDevice, GeneratedNormalCoordinatesGoThroughTheTextureTransform) {
    IDirect3DTexture8* corners = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &corners), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(corners->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texels[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}};  // rows top down
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels[y], 8);
    corners->UnlockRect(0);
    // Screen quadrants, each with its normal leaning towards that corner.
    std::vector<LitVertex> vertices;
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            // With identity transforms the vertices are already in clip space, where y grows
            // upwards: qy = 0 is the upper half, from 0 to 1. Each quadrant gives six vertices, so
            // the four make the eight triangles of the draw.
            const float x0 = qx ? 0.0f : -1.0f, y0 = qy ? -1.0f : 0.0f;
            const float nx = qx ? 0.6f : -0.6f, ny = qy ? -0.6f : 0.6f, nz = 0.53f;
            const LitVertex corner[4] = {{x0, y0, 0.5f, nx, ny, nz},
                                         {x0, y0 + 1, 0.5f, nx, ny, nz},
                                         {x0 + 1, y0 + 1, 0.5f, nx, ny, nz},
                                         {x0 + 1, y0, 0.5f, nx, ny, nz}};
            for (int i : {0, 1, 2, 0, 2, 3}) vertices.push_back(corner[i]);
        }
    D3DMATRIX identity = {};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    // u = 0.5 + 0.5 nx, v = 0.5 - 0.5 ny (row vectors).
    D3DMATRIX lookUp = identity;
    // With row vectors the fourth row holds the shift. A normal leaning right has u = 0.5 + 0.5 x
    // 0.6 = 0.8, the second column, and one leaning left has 0.2, the first. The sign of y is
    // turned because the texture's rows run downwards: ny = 0.6 gives v = 0.2, the top row.
    lookUp.m[0][0] = 0.5f, lookUp.m[1][1] = -0.5f, lookUp.m[3][0] = 0.5f, lookUp.m[3][1] = 0.5f;
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    mDevice->BeginScene();
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION}) mDevice->SetTransform(t, &identity);
    mDevice->SetTransform(D3DTS_TEXTURE0, &lookUp);
    mDevice->SetVertexShader(kLitFvf);
    mDevice->SetTexture(0, corners);
    // The coordinates 0.2 and 0.8 are not texel centres, which lie at 0.25 and 0.75. Point
    // sampling gives the pure texel anyway, where a linear filter would blend in its neighbours.
    mDevice->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    mDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    mDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    mDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    ASSERT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 8, vertices.data(), sizeof(LitVertex)), D3D_OK);
    mDevice->EndScene();
    // Puts the stage back to the vertices' own coordinates without a transform, so that a draw
    // added below would not inherit the look-up.
    mDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    mDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    mDevice->SetTexture(0, nullptr);
    corners->Release();
    const std::vector<uint32_t> pixels = ReadBack();
    ASSERT_EQ(pixels.size(), kSize * kSize);
    ExpectColour(pixels[16 * kSize + 16], {1, 0, 0}, "up and left");
    ExpectColour(pixels[16 * kSize + 48], {0, 1, 0}, "up and right");
    ExpectColour(pixels[48 * kSize + 16], {0, 0, 1}, "down and left");
    ExpectColour(pixels[48 * kSize + 48], {1, 1, 1}, "down and right");
}

// Needs no window or device: the check is given a version string, a profile flag and a list of
// extensions, so contexts that this machine could not open can be tried as well.
TEST(GlContext, NamesWhatAContextLacks) {
    const std::vector<std::string> arb = {"GL_ARB_framebuffer_object", "GL_ARB_map_buffer_range",
                                          "GL_ARB_vertex_array_bgra", "GL_ARB_texture_swizzle", "GL_ARB_provoking_vertex"};
    const std::vector<std::string> ext = {"GL_ARB_framebuffer_object", "GL_ARB_map_buffer_range",
                                          "GL_EXT_vertex_array_bgra", "GL_EXT_texture_swizzle", "GL_EXT_provoking_vertex"};
    std::vector<std::string> noSwizzle = arb;
    // The fourth entry is the texture swizzle extension. The position is written as a number, so
    // the order of the list above must be kept.
    noSwizzle.erase(noSwizzle.begin() + 3);
    struct Case {
        const char* version;
        bool core;
        std::vector<std::string> extensions;
        const char* missing;  // empty: usable
    };
    // The rows show the order of the rules. Version 3.3 needs no extensions listed, while 2.1
    // passes with either family of names. Version 3.1 is refused in spite of its extensions, as is
    // a core profile. A bare 2.1 lacks everything but is told about framebuffer objects first,
    // whereas a bare 3.0 gets past those and is told about the BGRA colours.
    const Case cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", false, {}, ""},
        {"3.3.0 NVIDIA 535.0", false, {}, ""},
        {"2.1 Mesa 22.3.6", false, arb, ""},
        {"2.1 Mesa 22.3.6", false, ext, ""},
        {"4.5 (Core Profile) Mesa 22.3.6", true, {}, "compatibility profile"},
        {"3.1 Mesa", false, arb, "compatibility profile"},
        {"2.1 Mesa", false, noSwizzle, "texture swizzles"},
        {"3.0 Mesa", false, {}, "BGRA vertex colours"},
        {"2.1 Mesa", false, {}, "framebuffer objects"},
        {"2.0 Mesa", false, arb, "OpenGL 2.1"},
        {"OpenGL ES 3.2 Mesa 22.3.6", false, arb, "desktop OpenGL"},
        {nullptr, false, arb, "desktop OpenGL"},
    };
    for (const Case& c : cases) {
        std::string missing;
        const bool usable = d3d8impl::GlContextUsable(c.version, c.core, c.extensions, &missing);
        const std::string name = c.version ? c.version : "(none)";
        EXPECT_EQ(usable, *c.missing == '\0') << name;
        EXPECT_NE(missing.find(c.missing), std::string::npos) << name << ": " << missing;
        if (usable) {
            EXPECT_TRUE(missing.empty()) << name;
        }
    }
}

}  // namespace

TEST_F(GlDevice, EveryTextureOperationDrawsWithoutAGlError) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // The three operands differ from one another: this texel, the vertex colour 0xC0808080 and the
    // constant factor 0x80404040. The picture itself is not checked here, just the call's result
    // and the GL error counter.
    const uint32_t texel = 0x80FF8040;
    std::memcpy(locked.pBits, &texel, 4);
    texture->UnlockRect(0);
    D3DCAPS8 caps;
    ASSERT_EQ(mDevice->GetDeviceCaps(&caps), D3D_OK);
    const float S = kSize;
    const ScreenVertex quad[4] = {{0, 0, 0, 1, 0xC0808080, 0, 0}, {S, 0, 0, 1, 0xC0808080, 1, 0},
                                  {S, S, 0, 1, 0xC0808080, 1, 1}, {0, S, 0, 1, 0xC0808080, 0, 1}};
    // Each operation on the colour with a plain alpha beside it, then on the
    // alpha with a plain colour: the slots an operation leaves unused must
    // take operands of their own channel too.
    int drawn = 0;
    // Relies on the operations being numbered without gaps between these two, 25 in all. Those the
    // device does not claim in its capabilities are skipped, so the test asks for no more than the
    // device promises.
    for (DWORD op = D3DTOP_SELECTARG1; op <= D3DTOP_LERP; ++op) {
        if (!(caps.TextureOpCaps & D3DTEXOPCAPS_BIT(op))) continue;
        for (bool onAlpha : {false, true}) {
            SCOPED_TRACE(std::string("operation ") + std::to_string(op) + (onAlpha ? " on the alpha" : " on the colour"));
            mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            mDevice->BeginScene();
            mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            mDevice->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80404040);
            mDevice->SetVertexShader(kScreenFvf);
            mDevice->SetTexture(0, texture);
            mDevice->SetTextureStageState(0, D3DTSS_COLOROP, onAlpha ? D3DTOP_MODULATE : op);
            // The third operand is read only by the operations that take three, such as the linear
            // blend. It is set for all of them so that each draw starts from the same stage state.
            mDevice->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_TFACTOR);
            mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            mDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            mDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, onAlpha ? op : D3DTOP_SELECTARG1);
            mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG0, D3DTA_TFACTOR);
            mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            EXPECT_EQ(mDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);
            mDevice->EndScene();
            const D3D8DataStats stats = Stats();
            EXPECT_EQ(stats.glErrors, 0u) << "first error 0x" << std::hex << stats.firstGlError;
            // Leaves the inner loop only: after an error on the colour the alpha half of that
            // operation is not tried, and the next operation follows.
            if (stats.glErrors) break;
            ++drawn;
        }
    }
    // Counts draws, at most two for each operation, so more than 20 means that at least eleven
    // operations ran. Without this, a device that claimed no operations would pass by drawing
    // nothing.
    EXPECT_GT(drawn, 20);
    mDevice->SetTexture(0, nullptr);
    texture->Release();
}
