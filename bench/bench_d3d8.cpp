// Draw calls through the device against the same work done with OpenGL
// directly on the device's own context (the "raw" twins): what the stand-in
// costs above the driver. The null back end alone shows what the checks and
// state keeping cost before any drawing happens.
//
// Every loop presents now and then, as a game does, so the driver's queued
// work is part of the time; GL loops use real time because llvmpipe
// rasterises on its own threads.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"

namespace {

// ---- OpenGL for the twins ------------------------------------------------------
#define BENCH_GL_FUNCTIONS(X)                                                                                     \
    X(glEnable) X(glDisable) X(glViewport) X(glClear) X(glClearColor) X(glMatrixMode) X(glLoadMatrixf)            \
    X(glLoadIdentity) X(glEnableClientState) X(glDisableClientState) X(glVertexPointer) X(glColorPointer)        \
    X(glTexCoordPointer) X(glDrawArrays) X(glDrawRangeElements) X(glGenBuffers) X(glDeleteBuffers)               \
    X(glBindBuffer) X(glBufferData) X(glMapBufferRange) X(glUnmapBuffer) X(glGenTextures) X(glDeleteTextures)    \
    X(glBindTexture) X(glTexImage2D) X(glTexParameteri) X(glTexEnvi) X(glGenFramebuffers)                        \
    X(glDeleteFramebuffers) X(glBindFramebuffer) X(glFramebufferTexture2D) X(glFramebufferRenderbuffer)          \
    X(glGenRenderbuffers) X(glDeleteRenderbuffers) X(glBindRenderbuffer) X(glRenderbufferStorage)               \
    X(glBlitFramebuffer) X(glDrawBuffer) X(glReadBuffer) X(glDepthFunc) X(glBlendFunc) X(glActiveTexture)       \
    X(glClientActiveTexture) X(glUseProgram) X(glBindVertexArray)

// The GL entry points the twins call, held as pointers. Members and loading both come from the one
// list above, so a function added there gets its pointer and its look-up together.
struct RawGl {
#define BENCH_GL_MEMBER(name) decltype(&::name) name = nullptr;
    // Each member takes its type from the prototype in the GL headers. The :: picks the global
    // function, since the member has the same name, and decltype does not call or link to it.
    BENCH_GL_FUNCTIONS(BENCH_GL_MEMBER)
#undef BENCH_GL_MEMBER

    bool Load() {
        // The look-up is a statement of its own, so one missing function does not stop the rest
        // from being fetched; the result is true if every pointer was found. A GL context must be
        // current, which is why LoadRaw checks for a device first.
        bool all = true;
#define BENCH_GL_LOAD(name)                                                            \
    name = reinterpret_cast<decltype(&::name)>(SDL_GL_GetProcAddress(#name));          \
    all = all && name != nullptr;
        BENCH_GL_FUNCTIONS(BENCH_GL_LOAD)
#undef BENCH_GL_LOAD
        return all;
    }
};

// ---- A window and a device -------------------------------------------------------------
class Rig {
public:
    // Builds the window and device in steps and returns at the first failure, leaving mDevice
    // null. There is no other error report, so callers test Device() before they use the rig. The
    // null back end skips SDL and the window altogether.
    Rig(D3D8Backend backend, UINT width, UINT height) : mWidth(width), mHeight(height) {
        D3D8_SetBackend(backend);
        if (backend == D3D8Backend::GL) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
            // Set once SDL has started, so that the destructor shuts the subsystem down exactly
            // when this rig started it.
            mVideo = true;
            mWindow = SDL_CreateWindow("bench", 0, 0, static_cast<int>(width), static_cast<int>(height),
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (!mWindow) return;
        }
        mD3d = Direct3DCreate8(D3D_SDK_VERSION);
        if (!mD3d) return;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.hDeviceWindow = D3D8_WindowHandle(mWindow);
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        // A failed creation leaves mDevice null whatever was written to it, because the destructor
        // and the callers go by that pointer.
        if (mD3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &mDevice) !=
            D3D_OK)
            mDevice = nullptr;
    }

    // Takes things down in the reverse order of their making: resources, device, Direct3D object,
    // window, SDL. Each step is guarded, since the constructor may have stopped halfway. The last
    // two lines reset what outlives the rig, the call log and the chosen back end, so that the
    // next benchmark does not inherit the null one.
    ~Rig() {
        for (IUnknown8* r : mResources) r->Release();
        if (mDevice) mDevice->Release();
        if (mD3d) mD3d->Release();
        if (mWindow) SDL_DestroyWindow(mWindow);
        if (mVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        D3D8_CallLog().Clear();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    IDirect3DDevice8* Device() const { return mDevice; }
    SDL_Window* Window() const { return mWindow; }
    UINT Width() const { return mWidth; }
    UINT Height() const { return mHeight; }
    // Hands the caller's reference to the rig, which releases it before the device. The pointer
    // comes back for use, but the caller must not release it. Null passes through and is not
    // stored.
    template <typename T>
    T* Keep(T* resource) {
        if (resource) mResources.push_back(resource);
        return resource;
    }

    // Creates a buffer the rig owns and fills it from `data`; with null data it stays unfilled, as
    // the dynamic benchmark wants. Needs a device, so callers check for one first, and returns
    // null if the creation fails.
    IDirect3DVertexBuffer8* VertexBuffer(const void* data, UINT bytes, DWORD fvf, DWORD usage = D3DUSAGE_WRITEONLY) {
        IDirect3DVertexBuffer8* vb = nullptr;
        if (mDevice->CreateVertexBuffer(bytes, usage, fvf, D3DPOOL_DEFAULT, &vb) != D3D_OK) return nullptr;
        BYTE* to = nullptr;
        if (data && vb->Lock(0, 0, &to, 0) == D3D_OK) {
            std::memcpy(to, data, bytes);
            vb->Unlock();
        }
        return Keep(vb);
    }

    // As VertexBuffer, for 16-bit indices: two bytes each, so the 6,144 indices of the grid mesh
    // take 12,288 bytes.
    IDirect3DIndexBuffer8* IndexBuffer(const std::vector<uint16_t>& indices) {
        IDirect3DIndexBuffer8* ib = nullptr;
        const UINT bytes = static_cast<UINT>(indices.size() * 2);
        if (mDevice->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib) != D3D_OK)
            return nullptr;
        BYTE* to = nullptr;
        if (ib->Lock(0, 0, &to, 0) == D3D_OK) {
            std::memcpy(to, indices.data(), bytes);
            ib->Unlock();
        }
        return Keep(ib);
    }

private:
    UINT mWidth, mHeight;
    bool mVideo = false;
    SDL_Window* mWindow = nullptr;
    IDirect3D8* mD3d = nullptr;
    IDirect3DDevice8* mDevice = nullptr;
    // One reference per entry, released in the destructor.
    std::vector<IUnknown8*> mResources;
};

// What a raw twin draws into: a colour texture and a depth-stencil buffer in a
// framebuffer object, as the device draws into its back buffer; presenting
// copies it to the window the way the device does.
class RawTarget {
public:
    // Leaves its framebuffer bound and the viewport set, so a twin can draw straight after making
    // one. It keeps a reference to `gl` and needs the rig's context to the end; declaring it after
    // both, as the twins do, makes it go first.
    RawTarget(RawGl& gl, UINT width, UINT height) : gl(gl), mWidth(static_cast<GLint>(width)), mHeight(static_cast<GLint>(height)) {
        gl.glGenTextures(1, &mColour);
        gl.glBindTexture(GL_TEXTURE_2D, mColour);
        // BGRA with the reversed 8-8-8-8 type is the byte layout of a D3DCOLOR; null allocates the
        // storage without filling it.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, mWidth, mHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        // GL's default minifying filter expects mipmaps. Limiting the texture to level 0 makes it
        // complete with the single level it has.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glGenRenderbuffers(1, &mDepth);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, mDepth);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, mWidth, mHeight);
        gl.glGenFramebuffers(1, &mFbo);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mColour, 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mDepth);
        gl.glDrawBuffer(GL_COLOR_ATTACHMENT0);
        gl.glViewport(0, 0, mWidth, mHeight);
    }
    ~RawTarget() {
        // Unbinds the framebuffer before it and its attachments are deleted.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.glDeleteFramebuffers(1, &mFbo);
        gl.glDeleteRenderbuffers(1, &mDepth);
        gl.glDeleteTextures(1, &mColour);
    }
    // Copies the colour texture to the window's back buffer and swaps. The framebuffer is bound
    // again afterwards, because the loops go on drawing without binding anything themselves.
    void Present(SDL_Window* window) {
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, mFbo);
        gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl.glDrawBuffer(GL_BACK);
        // The destination's y runs from mHeight down to 0, which turns the picture over: row 0 of
        // the texture is the top row, while GL counts window rows from the bottom.
        gl.glBlitFramebuffer(0, 0, mWidth, mHeight, 0, mHeight, mWidth, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
        gl.glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }

private:
    RawGl& gl;
    GLint mWidth, mHeight;
    GLuint mColour = 0, mDepth = 0, mFbo = 0;
};

// Column-major orthographic projection of pixel coordinates (top row first,
// as the device stores surfaces) to GL clip space.
void PixelProjection(float width, float height, float out[16]) {
    // Maps x to 2x / width - 1, y to 2y / height - 1 and z to 2z - 1. With a width of 256, x = 128
    // gives 0, and a depth of 0.5 also gives 0, the middle of GL's -1..1 range. Y is not flipped
    // here; RawTarget::Present does that.
    const float m[16] = {2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, 2.0f, 0, -1.0f, -1.0f, -1.0f, 1.0f};
    std::memcpy(out, m, sizeof m);
}

// A D3D projection (row vectors) of pixel coordinates to clip space, depth 0..1.
D3DMATRIX PixelProjectionD3d(float width, float height) {
    // The y scale is negative because clip space points up and pixels count down: at a height of
    // 600, y = 0 gives 1 and y = 600 gives -1. Depth passes through unchanged, as Direct3D clips
    // to 0..1.
    D3DMATRIX m = {};
    m._11 = 2.0f / width;
    m._22 = -2.0f / height;
    m._33 = 1.0f;
    m._41 = -1.0f;
    m._42 = 1.0f;
    m._44 = 1.0f;
    return m;
}

// Colour and alpha from the vertices, as the twins draw (Direct3D's default
// alpha operation would read a texture).
void UntexturedStage(IDirect3DDevice8* device) {
    // SELECTARG1 passes its first argument on alone, so texture and second argument play no part
    // in the result.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

// The `= {}` zeroes the other twelve elements.
D3DMATRIX Identity() {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Fetches the entry points and brings the device's context to a known fixed-function state. On
// false the benchmark is already marked as skipped and the caller must return at once. The rig has
// to exist first, since its device supplies the context.
bool LoadRaw(benchmark::State& state, const Rig& rig, RawGl& gl) {
    if (!rig.Device()) {
        state.SkipWithError("no device");
        return false;
    }
    if (!gl.Load()) {
        state.SkipWithError("no GL entry points");
        return false;
    }
    // Start from GL's defaults where the device set its own.
    gl.glUseProgram(0);
    // With no program and no vertex array object bound, the matrices and client arrays that the
    // twins set up take effect.
    gl.glBindVertexArray(0);
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_LIGHTING);
    gl.glDisable(GL_FOG);
    // Texturing and texture coordinates are switched per unit, and the server and client sides
    // each have their own active unit, so both selectors move along together.
    for (GLenum unit = 0; unit < 4; ++unit) {
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        gl.glDisable(GL_TEXTURE_2D);
        gl.glClientActiveTexture(GL_TEXTURE0 + unit);
        gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Back to unit 0 on both sides, since the twins bind textures and set coordinate pointers
    // without choosing a unit.
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glClientActiveTexture(GL_TEXTURE0);
    for (GLenum array : {GL_NORMAL_ARRAY, GL_SECONDARY_COLOR_ARRAY, GL_FOG_COORD_ARRAY})
        gl.glDisableClientState(array);
    gl.glMatrixMode(GL_TEXTURE);
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glEnable(GL_DEPTH_TEST);
    // Equal depths must pass: the loops draw at a depth of 0.5 over and over, and GL's default
    // GL_LESS would reject pixels already drawn at that depth. This is also Direct3D's default
    // comparison.
    gl.glDepthFunc(GL_LEQUAL);
    gl.glDisable(GL_BLEND);
    // With these factors blending writes the source colour unchanged, so switching it on and off
    // costs a state change but gives the same picture.
    gl.glBlendFunc(GL_ONE, GL_ZERO);
    return true;
}

// ---- One triangle per draw ---------------------------------------------------------------
struct ScreenVertex {
    // The order must match kScreenFvf: position with rhw, then colour. That makes 20 bytes with
    // the colour at offset 16, a number the dynamic twin uses for its colour pointer.
    float x, y, z, rhw;
    D3DCOLOR colour;
};
// XYZRHW marks positions as already in screen space, so the device needs no matrices for these
// vertices.
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr UINT kTriangles = 64;
constexpr UINT kSmallSize = 256;
// Counted in draws. It is a multiple of kTriangles, so each present falls after whole rounds of
// the 64 triangles.
constexpr UINT kPresentEvery = 4096;

// Scatters vertices over the 256 x 256 target by fixed steps, so every run and both sides draw the
// same shapes. The first triangle is (0,0), (37,91), (74,182). The largest index, 191, times
// 0x010203 still fits in 24 bits, so the colours do not wrap.
std::vector<ScreenVertex> SmallTriangles() {
    std::vector<ScreenVertex> v(kTriangles * 3);
    for (UINT i = 0; i < kTriangles * 3; ++i) {
        const float x = static_cast<float>((i * 37) % kSmallSize), y = static_cast<float>((i * 91) % kSmallSize);
        v[i] = {x, y, 0.5f, 1.0f, 0xFF000000u | (i * 0x010203u)};
    }
    return v;
}

// `changeState` toggles blending between draws, as batches of different
// materials do.
void Draws(benchmark::State& state, D3D8Backend backend, bool changeState) {
    // The device's side of the single-triangle test, for either back end. Setup, warm-up and a
    // first present come before the loop, so the timing covers the draws, the optional state
    // change and the present every 4,096 draws.
    Rig rig(backend, kSmallSize, kSmallSize);
    IDirect3DDevice8* device = rig.Device();
    const std::vector<ScreenVertex> vertices = SmallTriangles();
    IDirect3DVertexBuffer8* vb =
        device ? rig.VertexBuffer(vertices.data(), static_cast<UINT>(vertices.size() * sizeof(ScreenVertex)), kScreenFvf)
               : nullptr;
    // A null buffer stands for both failures, no device and no buffer, so past this point the
    // device is known to exist.
    if (!vb) {
        state.SkipWithError("no device");
        return;
    }
    device->SetVertexShader(kScreenFvf);
    device->SetStreamSource(0, vb, sizeof(ScreenVertex));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    UntexturedStage(device);
    // Warm up: the driver builds its pipelines for these states on first use.
    for (UINT w = 0; w < 8; ++w) {
        // Alternates between off and on, so both settings the timed loop may use have been drawn
        // with before it starts.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, w & 1);
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    }
    device->Present(nullptr, nullptr, 0, nullptr);
    device->BeginScene();
    UINT i = 0;
    for (auto _ : state) {
        // The value differs from the previous draw's each time, so the device cannot drop the call
        // as a repeat.
        if (changeState) device->SetRenderState(D3DRS_ALPHABLENDENABLE, i & 1);
        // Walks through the 64 triangles in turn: i = 65 draws triangle 1, starting at vertex 3.
        // DoNotOptimize keeps the result in use.
        benchmark::DoNotOptimize(device->DrawPrimitive(D3DPT_TRIANGLELIST, (i % kTriangles) * 3, 1));
        if (++i % kPresentEvery == 0) {
            device->EndScene();
            device->Present(nullptr, nullptr, 0, nullptr);
            device->BeginScene();
            // The null back end's call log is emptied here so that it does not grow for the whole
            // run.
            if (backend == D3D8Backend::Null) D3D8_CallLog().Clear();
        }
    }
    device->EndScene();
    state.SetItemsProcessed(state.iterations());
}

// The twin of Draws: same triangles, same warm-up, same rhythm of presents, but GL calls made
// directly. The order of the locals matters, since the target must be destroyed while the rig's
// context is still there.
void RawDraws(benchmark::State& state, bool changeState) {
    Rig rig(D3D8Backend::GL, kSmallSize, kSmallSize);
    RawGl gl;
    if (!LoadRaw(state, rig, gl)) return;
    RawTarget target(gl, kSmallSize, kSmallSize);
    // A GL program would give clip coordinates directly; w = 1 here.
    struct Clip {
        // Four floats and a colour, so the colour lies at offset 16, the offset given to
        // glColorPointer below.
        float x, y, z, w;
        uint32_t colour;
    };
    std::vector<Clip> clip;
    // Direct3D 8 puts pixel centres at whole coordinates and GL at halves, so a shift of half a
    // pixel makes both cover the same pixels.
    for (const ScreenVertex& v : SmallTriangles()) clip.push_back({v.x + 0.5f, v.y + 0.5f, v.z, 1.0f, v.colour});
    GLuint vbo = 0;
    gl.glGenBuffers(1, &vbo);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(clip.size() * sizeof(Clip)), clip.data(), GL_STATIC_DRAW);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
    gl.glVertexPointer(4, GL_FLOAT, sizeof(Clip), nullptr);
    // GL_BGRA as the size reads the four bytes as blue, green, red, alpha, which is how a D3DCOLOR
    // lies in memory on a little-endian machine. The pointer arguments are byte offsets into the
    // bound buffer.
    gl.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Clip), reinterpret_cast<const void*>(16));
    float projection[16];
    PixelProjection(static_cast<float>(kSmallSize), static_cast<float>(kSmallSize), projection);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixf(projection);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glBlendFunc(GL_ONE, GL_ZERO);
    // The same eight alternating draws as in Draws, pushed out by the present below before timing
    // starts.
    for (UINT w = 0; w < 8; ++w) {
        (w & 1) ? gl.glEnable(GL_BLEND) : gl.glDisable(GL_BLEND);
        gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    target.Present(rig.Window());
    UINT i = 0;
    for (auto _ : state) {
        if (changeState) (i & 1) ? gl.glEnable(GL_BLEND) : gl.glDisable(GL_BLEND);
        gl.glDrawArrays(GL_TRIANGLES, static_cast<GLint>((i % kTriangles) * 3), 3);
        if (++i % kPresentEvery == 0) target.Present(rig.Window());
    }
    gl.glDisableClientState(GL_VERTEX_ARRAY);
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glDeleteBuffers(1, &vbo);
    state.SetItemsProcessed(state.iterations());
}

// These six pair up a back end with the state-change flag. Comparing a Gl result with its RawGl
// partner gives the device's overhead, and the Null ones give its bookkeeping alone.
void BM_GlDraw(benchmark::State& state) { Draws(state, D3D8Backend::GL, false); }
void BM_RawGlDraw(benchmark::State& state) { RawDraws(state, false); }
void BM_GlDrawWithStateChange(benchmark::State& state) { Draws(state, D3D8Backend::GL, true); }
void BM_RawGlDrawWithStateChange(benchmark::State& state) { RawDraws(state, true); }
void BM_NullDraw(benchmark::State& state) { Draws(state, D3D8Backend::Null, false); }
void BM_NullDrawWithStateChange(benchmark::State& state) { Draws(state, D3D8Backend::Null, true); }

BENCHMARK(BM_GlDraw)->UseRealTime();
BENCHMARK(BM_RawGlDraw)->UseRealTime();
BENCHMARK(BM_GlDrawWithStateChange)->UseRealTime();
BENCHMARK(BM_RawGlDrawWithStateChange)->UseRealTime();
// The null runs keep the library's default of CPU time, as there is no driver thread doing work
// for them.
BENCHMARK(BM_NullDraw);
BENCHMARK(BM_NullDrawWithStateChange);

// ---- A static mesh drawn again and again ------------------------------------------------------
// A 32 x 32 grid of quads (1089 vertices, 2048 triangles) in a static vertex
// and index buffer, covering about 96 x 96 pixels: the cost is in getting the
// vertices to the driver, not in filling pixels.
struct MeshVertex {
    // Untransformed position, then colour: 16 bytes with the colour at offset 12. The order must
    // match kMeshFvf.
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr UINT kGrid = 32;
constexpr UINT kMeshVertices = (kGrid + 1) * (kGrid + 1);
constexpr UINT kMeshWidth = 800, kMeshHeight = 600;

// Appends the grid row by row, 33 vertices to a row and 3 pixels apart, from 100 to 196 both ways.
// The colour factors reach 32 * 7 = 224 at most, so red and green each stay within their byte. The
// lists are expected to arrive empty, because the indices count from 0.
void Mesh(std::vector<MeshVertex>* vertices, std::vector<uint16_t>* indices) {
    for (UINT y = 0; y <= kGrid; ++y)
        for (UINT x = 0; x <= kGrid; ++x)
            vertices->push_back({100.0f + x * 3.0f, 100.0f + y * 3.0f, 0.5f, 0xFF000000u | (x * 7u << 16) | (y * 7u << 8)});
    for (UINT y = 0; y < kGrid; ++y)
        for (UINT x = 0; x < kGrid; ++x) {
            // The four corners of a cell: a and b on its upper row, c and d below them. The first
            // cell gives the triangles 0, 1, 33 and 33, 1, 34. The largest index is 1,088, well
            // within 16 bits.
            const auto a = static_cast<uint16_t>(y * (kGrid + 1) + x), b = static_cast<uint16_t>(a + 1),
                       c = static_cast<uint16_t>(a + kGrid + 1), d = static_cast<uint16_t>(c + 1);
            for (uint16_t i : {a, b, c, c, b, d}) indices->push_back(i);
        }
}

// One indexed draw of the whole grid per iteration, from buffers that do not change after setup.
void BM_GlStaticMesh(benchmark::State& state) {
    Rig rig(D3D8Backend::GL, kMeshWidth, kMeshHeight);
    IDirect3DDevice8* device = rig.Device();
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    Mesh(&vertices, &indices);
    IDirect3DVertexBuffer8* vb =
        device ? rig.VertexBuffer(vertices.data(), static_cast<UINT>(vertices.size() * sizeof(MeshVertex)), kMeshFvf)
               : nullptr;
    // Made only if the vertex buffer was, so the single test below covers the device and both
    // buffers.
    IDirect3DIndexBuffer8* ib = vb ? rig.IndexBuffer(indices) : nullptr;
    if (!ib) {
        state.SkipWithError("no device");
        return;
    }
    const D3DMATRIX projection = PixelProjectionD3d(kMeshWidth, kMeshHeight), identity = Identity();
    // Unlike the screen vertices, these go through the transforms, so all three matrices are set;
    // pixel coordinates become clip space in the projection alone.
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    // Lighting is on by default in Direct3D and would work out colours from normals, which these
    // vertices do not have.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    UntexturedStage(device);
    device->SetVertexShader(kMeshFvf);
    device->SetStreamSource(0, vb, sizeof(MeshVertex));
    device->SetIndices(ib, 0);
    const UINT triangles = static_cast<UINT>(indices.size() / 3);
    device->BeginScene();
    UINT i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kMeshVertices, 0, triangles));
        // A present every 256 draws rather than 4,096, as each draw here carries 2,048 triangles.
        if (++i % 256 == 0) {
            device->EndScene();
            device->Present(nullptr, nullptr, 0, nullptr);
            device->BeginScene();
        }
    }
    device->EndScene();
    state.SetItemsProcessed(state.iterations());
}

// The twin of BM_GlStaticMesh: the same grid from static buffers, with the matrix from
// PixelProjection in place of the device's transforms.
void BM_RawGlStaticMesh(benchmark::State& state) {
    Rig rig(D3D8Backend::GL, kMeshWidth, kMeshHeight);
    RawGl gl;
    if (!LoadRaw(state, rig, gl)) return;
    RawTarget target(gl, kMeshWidth, kMeshHeight);
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    Mesh(&vertices, &indices);
    GLuint buffers[2] = {};
    gl.glGenBuffers(2, buffers);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(MeshVertex)), vertices.data(),
                    GL_STATIC_DRAW);
    // While an element buffer is bound, the last argument of the draw call is an offset into it,
    // so the nullptr there means the first index.
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
    gl.glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), nullptr);
    gl.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(MeshVertex), reinterpret_cast<const void*>(12));
    float projection[16];
    PixelProjection(static_cast<float>(kMeshWidth), static_cast<float>(kMeshHeight), projection);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixf(projection);
    gl.glMatrixMode(GL_MODELVIEW);
    const auto count = static_cast<GLsizei>(indices.size());
    UINT i = 0;
    for (auto _ : state) {
        // GL takes the highest vertex index, inclusive, where DrawIndexedPrimitive takes a number
        // of vertices; hence the minus one.
        gl.glDrawRangeElements(GL_TRIANGLES, 0, kMeshVertices - 1, count, GL_UNSIGNED_SHORT, nullptr);
        if (++i % 256 == 0) target.Present(rig.Window());
    }
    gl.glDisableClientState(GL_VERTEX_ARRAY);
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl.glDeleteBuffers(2, buffers);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_GlStaticMesh)->UseRealTime();
BENCHMARK(BM_RawGlStaticMesh)->UseRealTime();

// ---- A dynamic buffer refilled between draws ----------------------------------------------------
// Four vertices written per draw, appended without overwriting and discarded
// when the buffer is full: screen overlays and particles.
constexpr UINT kDynamicQuads = 1024;

// Writes one 32 x 32 quad in fan order, going round its corners. The remainder keeps the top left
// corner at 219 or less, so the far edge stays at 251 or less on the 256-pixel target. The colour
// product may run into the top byte as i grows, but the OR keeps alpha at 255.
void Quad(ScreenVertex* out, UINT i) {
    const float x = static_cast<float>((i * 29) % 220), y = static_cast<float>((i * 53) % 220);
    const D3DCOLOR c = 0xFF000000u | (i * 0x030507u);
    out[0] = {x, y, 0.5f, 1.0f, c};
    out[1] = {x + 32, y, 0.5f, 1.0f, c};
    out[2] = {x + 32, y + 32, 0.5f, 1.0f, c};
    out[3] = {x, y + 32, 0.5f, 1.0f, c};
}

// Each iteration writes one quad into the next slot and draws it from there. The buffer is created
// without data, since every slot is filled before it is drawn.
void BM_GlDynamicDraws(benchmark::State& state) {
    Rig rig(D3D8Backend::GL, kSmallSize, kSmallSize);
    IDirect3DDevice8* device = rig.Device();
    IDirect3DVertexBuffer8* vb =
        device ? rig.VertexBuffer(nullptr, kDynamicQuads * 4 * sizeof(ScreenVertex), kScreenFvf,
                                  D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY)
               : nullptr;
    if (!vb) {
        state.SkipWithError("no device");
        return;
    }
    device->SetVertexShader(kScreenFvf);
    device->SetStreamSource(0, vb, sizeof(ScreenVertex));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    UntexturedStage(device);
    device->BeginScene();
    UINT i = 0;
    for (auto _ : state) {
        // The slot wraps after 1,024 quads. One slot is 80 bytes, so slot 3 starts at byte 240 and
        // at vertex 12.
        const UINT slot = i % kDynamicQuads;
        BYTE* to = nullptr;
        const UINT bytes = 4 * sizeof(ScreenVertex);
        // DISCARD at slot 0 asks for fresh memory, so the driver need not wait for draws still
        // reading the old contents. NOOVERWRITE promises that the other slots touch nothing
        // already in use. Without this pairing each lock could stall until earlier draws had
        // finished.
        if (vb->Lock(slot * bytes, bytes, &to, slot == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE) == D3D_OK) {
            Quad(reinterpret_cast<ScreenVertex*>(to), i);
            vb->Unlock();
        }
        // The device counts primitives: two triangles make the fan of four vertices.
        benchmark::DoNotOptimize(device->DrawPrimitive(D3DPT_TRIANGLEFAN, slot * 4, 2));
        if (++i % kPresentEvery == 0) {
            device->EndScene();
            device->Present(nullptr, nullptr, 0, nullptr);
            device->BeginScene();
        }
    }
    device->EndScene();
    state.SetItemsProcessed(state.iterations());
}

// The twin for the quads, with GL's counterparts of the two lock flags: new storage at slot 0 and
// unsynchronised mapping for every slot.
void BM_RawGlDynamicDraws(benchmark::State& state) {
    Rig rig(D3D8Backend::GL, kSmallSize, kSmallSize);
    RawGl gl;
    if (!LoadRaw(state, rig, gl)) return;
    RawTarget target(gl, kSmallSize, kSmallSize);
    const GLsizeiptr size = kDynamicQuads * 4 * sizeof(ScreenVertex);
    GLuint vbo = 0;
    gl.glGenBuffers(1, &vbo);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo);
    gl.glBufferData(GL_ARRAY_BUFFER, size, nullptr, GL_STREAM_DRAW);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
    // A ScreenVertex can be used as it is, because its rhw of 1 serves as w.
    gl.glVertexPointer(4, GL_FLOAT, sizeof(ScreenVertex), nullptr);
    gl.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(ScreenVertex), reinterpret_cast<const void*>(16));
    float projection[16];
    PixelProjection(static_cast<float>(kSmallSize), static_cast<float>(kSmallSize), projection);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixf(projection);
    gl.glMatrixMode(GL_MODELVIEW);
    UINT i = 0;
    for (auto _ : state) {
        const UINT slot = i % kDynamicQuads;
        const GLsizeiptr bytes = 4 * sizeof(ScreenVertex);
        // Passing null again detaches the old storage, which lives on for draws still in flight.
        // That makes the unsynchronised mapping below sound when slots are reused; without it the
        // writes could change quads not yet drawn.
        if (slot == 0) gl.glBufferData(GL_ARRAY_BUFFER, size, nullptr, GL_STREAM_DRAW);
        // Unsynchronised tells the driver not to wait, and invalidating the range says its old
        // contents need not be kept. Both hold because a slot is written once per round.
        void* to = gl.glMapBufferRange(GL_ARRAY_BUFFER, slot * bytes, bytes,
                                       GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (to) {
            Quad(static_cast<ScreenVertex*>(to), i);
            // The buffer must be unmapped before the draw reads from it.
            gl.glUnmapBuffer(GL_ARRAY_BUFFER);
        }
        gl.glDrawArrays(GL_TRIANGLE_FAN, static_cast<GLint>(slot * 4), 4);
        if (++i % kPresentEvery == 0) target.Present(rig.Window());
    }
    gl.glDisableClientState(GL_VERTEX_ARRAY);
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glDeleteBuffers(1, &vbo);
    state.SetItemsProcessed(state.iterations());
}

// The same quads drawn from user memory; the twin above is also theirs.
void BM_GlDrawUP(benchmark::State& state) {
    // The device takes the vertices straight from the caller's array, so no vertex buffer or
    // stream source is set up and the copying falls to the device.
    Rig rig(D3D8Backend::GL, kSmallSize, kSmallSize);
    IDirect3DDevice8* device = rig.Device();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    device->SetVertexShader(kScreenFvf);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    UntexturedStage(device);
    device->BeginScene();
    UINT i = 0;
    // One array reused for every draw; the call must have taken its copy on return, as the next
    // iteration overwrites it.
    ScreenVertex quad[4];
    for (auto _ : state) {
        Quad(quad, i);
        benchmark::DoNotOptimize(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)));
        if (++i % kPresentEvery == 0) {
            device->EndScene();
            device->Present(nullptr, nullptr, 0, nullptr);
            device->BeginScene();
        }
    }
    device->EndScene();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_GlDynamicDraws)->UseRealTime();
BENCHMARK(BM_GlDrawUP)->UseRealTime();
BENCHMARK(BM_RawGlDynamicDraws)->UseRealTime();

// ---- A scene of paletted shapes ---------------------------------------------------------------------
// 300 textured quads at 800 x 600, one frame per iteration. 100 P8 textures
// (64 x 64, full mipmap chains) each drawn three times; with `ownPalettes` each
// selects its own palette before it is drawn, as shapes do, otherwise all
// share palette 0.
constexpr UINT kSceneWidth = 800, kSceneHeight = 600, kShapes = 100, kSceneDraws = 300, kShapeSize = 64;

struct TexturedVertex {
    // Position and one pair of texture coordinates, 20 bytes with u at offset 12, in the order
    // kTexturedFvf states.
    float x, y, z;
    float u, v;
};
constexpr DWORD kTexturedFvf = D3DFVF_XYZ | D3DFVF_TEX1;

// Tiles the whole 800 x 600 screen with 40-pixel squares, 20 to a row and 15 rows, without
// overlap. Quad 21, for one, lies at x = 40, y = 40 with a depth of 0.142. The depths rise to
// 0.698, so none is clipped.
void SceneQuads(std::vector<TexturedVertex>* vertices, std::vector<uint16_t>* indices) {
    for (UINT i = 0; i < kSceneDraws; ++i) {
        const float x = static_cast<float>((i % 20) * 40), y = static_cast<float>((i / 20) * 40);
        const float z = 0.1f + 0.002f * static_cast<float>(i);
        const TexturedVertex quad[4] = {{x, y, z, 0, 0}, {x + 40, y, z, 1, 0}, {x, y + 40, z, 0, 1}, {x + 40, y + 40, z, 1, 1}};
        for (const TexturedVertex& v : quad) vertices->push_back(v);
        // Four vertices per quad put the last index at 1,199. The corners go left to right, top
        // row first, so the two triangles share the diagonal from corner 1 to corner 2.
        const auto a = static_cast<uint16_t>(i * 4);
        for (int k : {0, 1, 2, 2, 1, 3}) indices->push_back(static_cast<uint16_t>(a + k));
    }
}

// Gives each palette its own colours by formula, so the device's palettes and the twin's converted
// texels agree. The casts keep the low byte: palette 1, index 100 gives red 340 - 256 = 84, green
// 107 and blue 156.
PALETTEENTRY PaletteEntry(UINT palette, UINT index) {
    return {static_cast<BYTE>(index * 3 + palette * 40), static_cast<BYTE>(index + palette * 7),
            static_cast<BYTE>(255 - index + palette), 255};
}

// The palette index at a texel of the largest level. Shape 3 at x = 1, y = 2 gives 4 + 16 + 39 =
// 59; larger sums wrap at 256.
uint8_t ShapeTexel(UINT shape, UINT x, UINT y) { return static_cast<uint8_t>((x * 4 + y * 8 + shape * 13) & 0xFF); }

// Sets up 100 textures and 100 palettes, then times whole frames. The flag changes just the
// palette number chosen per draw, so the two results differ by what switching palettes costs. The
// counters show how many texels and streamed bytes each frame sent.
void PalettedScene(benchmark::State& state, bool ownPalettes) {
    Rig rig(D3D8Backend::GL, kSceneWidth, kSceneHeight);
    IDirect3DDevice8* device = rig.Device();
    std::vector<TexturedVertex> vertices;
    std::vector<uint16_t> indices;
    SceneQuads(&vertices, &indices);
    IDirect3DVertexBuffer8* vb =
        device ? rig.VertexBuffer(vertices.data(), static_cast<UINT>(vertices.size() * sizeof(TexturedVertex)), kTexturedFvf)
               : nullptr;
    IDirect3DIndexBuffer8* ib = vb ? rig.IndexBuffer(indices) : nullptr;
    if (!ib) {
        state.SkipWithError("no device");
        return;
    }
    std::vector<IDirect3DTexture8*> shapes;
    for (UINT s = 0; s < kShapes; ++s) {
        IDirect3DTexture8* texture = nullptr;
        // A level count of 0 asks for the full chain, seven levels from 64 x 64 down to 1 x 1.
        if (device->CreateTexture(kShapeSize, kShapeSize, 0, 0, D3DFMT_P8, D3DPOOL_MANAGED, &texture) != D3D_OK) {
            state.SkipWithError("no P8 texture");
            return;
        }
        // The rig owns the texture from here, so the early return above also frees those made
        // before it; `shapes` just borrows the pointers.
        rig.Keep(texture);
        for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
            D3DLOCKED_RECT locked;
            if (texture->LockRect(level, &locked, nullptr, 0) != D3D_OK) continue;
            const UINT size = kShapeSize >> level;
            // Each level samples the largest one at steps of 1 << level, so texel (3, 1) of level
            // 2 is taken from (12, 4). Rows are stepped by the pitch, which may exceed the width.
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x)
                    static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x] = ShapeTexel(s, x << level, y << level);
            texture->UnlockRect(level);
        }
        shapes.push_back(texture);
        PALETTEENTRY palette[256];
        for (UINT e = 0; e < 256; ++e) palette[e] = PaletteEntry(s, e);
        // The palette gets the same number as its shape, which lets the frame select it by the
        // shape's index.
        device->SetPaletteEntries(s, palette);
    }
    const D3DMATRIX projection = PixelProjectionD3d(kSceneWidth, kSceneHeight), identity = Identity();
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Bilinear within the nearest mipmap level; the twin's GL_LINEAR_MIPMAP_NEAREST is the same
    // choice.
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    device->SetVertexShader(kTexturedFvf);
    device->SetStreamSource(0, vb, sizeof(TexturedVertex));
    device->SetIndices(ib, 0);
    auto frame = [&]() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        device->BeginScene();
        for (UINT i = 0; i < kSceneDraws; ++i) {
            // Consecutive draws always use different textures, and a texture returns after the 99
            // others.
            const UINT shape = i % kShapes;
            device->SetTexture(0, shapes[shape]);
            // Called for every draw in both modes, so the number of calls is equal and just the
            // changing palette makes the difference.
            device->SetCurrentTexturePalette(ownPalettes ? shape : 0);
            // Quad i owns four vertices from i * 4 and six indices from i * 6.
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, i * 4, 4, i * 6, 2);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, 0, nullptr);
    };
    frame();  // the first frame sends every texture
    D3D8DataStats before = {};
    // Read after the first frame, so the initial sending of the textures is left out of the
    // counters.
    D3D8_GetDataStats(device, &before);
    for (auto _ : state) frame();
    // A bound texture is still held by the device, so it is unbound before the rig releases its
    // own references.
    device->SetTexture(0, nullptr);
    D3D8DataStats after = {};
    D3D8_GetDataStats(device, &after);
    const double frames = static_cast<double>(state.iterations());
    // The difference is divided by the timed frames, giving the steady cost per frame; a value of
    // 0 means that nothing was sent again after the first frame.
    state.counters["texels/frame"] = static_cast<double>(after.texelsUploaded - before.texelsUploaded) / frames;
    state.counters["streamed/frame"] = static_cast<double>(after.streamedBytes - before.streamedBytes) / frames;
    state.SetItemsProcessed(state.iterations() * kSceneDraws);
}

void BM_GlPalettedSceneOnePalette(benchmark::State& state) { PalettedScene(state, false); }
void BM_GlPalettedSceneOwnPalettes(benchmark::State& state) { PalettedScene(state, true); }

// The twin holds each shape already converted with its own palette.
void BM_RawGlPalettedScene(benchmark::State& state) {
    // No palettes remain at draw time here: they are applied while the textures are built, so a
    // frame is just binds and draws. That makes it the floor for the scene in which each shape has
    // its own palette.
    Rig rig(D3D8Backend::GL, kSceneWidth, kSceneHeight);
    RawGl gl;
    if (!LoadRaw(state, rig, gl)) return;
    RawTarget target(gl, kSceneWidth, kSceneHeight);
    std::vector<TexturedVertex> vertices;
    std::vector<uint16_t> indices;
    SceneQuads(&vertices, &indices);
    std::vector<GLuint> textures(kShapes);
    gl.glGenTextures(static_cast<GLsizei>(kShapes), textures.data());
    // Sized for the largest level and used again for the smaller ones, whose rows are packed at
    // their own width.
    std::vector<uint32_t> texels(kShapeSize * kShapeSize);
    for (UINT s = 0; s < kShapes; ++s) {
        gl.glBindTexture(GL_TEXTURE_2D, textures[s]);
        GLint level = 0;
        // The size halves down to 1, and the next shift gives 0 and ends the loop. The chain has
        // to be complete, or the mipmapped filter set below would leave the texture unusable.
        for (UINT size = kShapeSize; size >= 1; size >>= 1, ++level) {
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x) {
                    const PALETTEENTRY e = PaletteEntry(s, ShapeTexel(s, x << level, y << level));
                    // Packs the entry as a D3DCOLOR would be, alpha on top and blue lowest, which
                    // is what the BGRA upload reads.
                    texels[y * size + x] = (255u << 24) | (e.peRed << 16) | (e.peGreen << 8) | e.peBlue;
                }
            gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, static_cast<GLsizei>(size), static_cast<GLsizei>(size), 0,
                            GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
        }
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    GLuint buffers[2] = {};
    gl.glGenBuffers(2, buffers);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(TexturedVertex)), vertices.data(),
                    GL_STATIC_DRAW);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glVertexPointer(3, GL_FLOAT, sizeof(TexturedVertex), nullptr);
    gl.glTexCoordPointer(2, GL_FLOAT, sizeof(TexturedVertex), reinterpret_cast<const void*>(12));
    gl.glEnable(GL_TEXTURE_2D);
    // Takes the colour from the texture alone, as the device's SELECTARG1 with the texture
    // argument does, so the current GL colour has no effect.
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    float projection[16];
    PixelProjection(static_cast<float>(kSceneWidth), static_cast<float>(kSceneHeight), projection);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixf(projection);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glClearColor(0.125f, 0.25f, 0.375f, 1.0f);
    auto frame = [&]() {
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (UINT i = 0; i < kSceneDraws; ++i) {
            gl.glBindTexture(GL_TEXTURE_2D, textures[i % kShapes]);
            // The last argument is a byte offset: six indices of two bytes make 12 per quad. Quad
            // 2 thus reads from byte 24 and uses vertices 8 to 11, both ends included.
            gl.glDrawRangeElements(GL_TRIANGLES, i * 4, i * 4 + 3, 6, GL_UNSIGNED_SHORT,
                                   reinterpret_cast<const void*>(static_cast<uintptr_t>(i) * 12));
        }
        target.Present(rig.Window());
    };
    // One frame before timing, as on the device's side, so first-use costs stay out of the result.
    frame();
    for (auto _ : state) frame();
    gl.glDisable(GL_TEXTURE_2D);
    gl.glDisableClientState(GL_VERTEX_ARRAY);
    gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl.glDeleteBuffers(2, buffers);
    gl.glDeleteTextures(static_cast<GLsizei>(kShapes), textures.data());
    // Counts quads, as PalettedScene does, so the items per second of the two can be compared
    // directly.
    state.SetItemsProcessed(state.iterations() * kSceneDraws);
}

// An iteration is a whole frame of 300 draws, hence milliseconds.
BENCHMARK(BM_GlPalettedSceneOnePalette)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlPalettedSceneOwnPalettes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGlPalettedScene)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
