// The gl back end: the device drawn with OpenGL's fixed-function pipeline (a
// compatibility context made through SDL on the device window).
//
// Every entry point is fetched through SDL_GL_GetProcAddress into one table, so
// the library needs no link-time GL symbols and works with any driver SDL can
// load. The context must be OpenGL 2.1 or later in the compatibility profile
// with the few later features GlContextUsable lists (every 3.3 context has
// them).
//
// Data path: vertex and index buffers live in GL buffer objects, written when
// a lock closes (a new store when discarded, unsynchronised when appending);
// what a single draw needs besides (user-memory vertices, pre-transformed
// positions of buffers that change often, fog coordinates) is streamed
// through one ring buffer. Textures are sent when their memory changes, only
// the rectangle that changed; paletted ones keep a converted copy per palette.
//
// Orientation: every colour buffer the device draws into (the back buffer and
// render-target textures) is a GL texture stored top row first, as Direct3D
// stores surfaces. The projection therefore flips y; textures sample with
// Direct3D's coordinates unchanged; the back buffer is flipped once, when it is
// presented to the window.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d8/device.h"
#include "platform/d3d8/driver_frees.h"
#include "platform/d3d8/format.h"
#include "platform/window.h"

namespace d3d8impl {
namespace {

// ---- Entry points ---------------------------------------------------------------
#define QRZ_GL_FUNCTIONS(X)                                                                                      \
    X(glEnable) X(glDisable) X(glBlendFunc) X(glBlendEquation) X(glDepthFunc) X(glDepthMask) X(glColorMask)     \
    X(glStencilFunc) X(glStencilOp) X(glStencilMask) X(glAlphaFunc) X(glCullFace) X(glFrontFace)                \
    X(glPolygonMode) X(glPolygonOffset) X(glShadeModel) X(glViewport) X(glDepthRange) X(glScissor) X(glClear)   \
    X(glClearColor) X(glClearDepth) X(glClearStencil) X(glMatrixMode) X(glLoadMatrixf) X(glLoadIdentity)        \
    X(glMultMatrixf) X(glPushMatrix) X(glPopMatrix) X(glLightfv) X(glLightf) X(glLightModelfv) X(glLightModeli) \
    X(glMaterialfv) X(glMaterialf) X(glColorMaterial) X(glFogi) X(glFogf) X(glFogfv) X(glTexEnvi)              \
    X(glTexEnvfv) X(glTexGeni) X(glTexGenfv) X(glGenTextures) X(glDeleteTextures) X(glBindTexture)              \
    X(glTexImage2D) X(glTexSubImage2D) X(glCompressedTexImage2D) X(glTexParameteri) X(glTexParameterf)          \
    X(glTexParameterfv) X(glPixelStorei) X(glReadPixels) X(glEnableClientState) X(glDisableClientState)        \
    X(glVertexPointer) X(glNormalPointer) X(glColorPointer) X(glSecondaryColorPointer) X(glFogCoordPointer)     \
    X(glTexCoordPointer) X(glDrawArrays) X(glDrawElements) X(glColor4f) X(glNormal3f) X(glMultiTexCoord4f)      \
    X(glActiveTexture) X(glClientActiveTexture) X(glGetIntegerv) X(glGetFloatv) X(glGetString)                  \
    X(glGetError) X(glFinish) X(glPointSize) X(glGenFramebuffers) X(glDeleteFramebuffers)                       \
    X(glBindFramebuffer) X(glFramebufferTexture2D) X(glFramebufferRenderbuffer) X(glCheckFramebufferStatus)     \
    X(glGenRenderbuffers) X(glDeleteRenderbuffers) X(glBindRenderbuffer) X(glRenderbufferStorage)              \
    X(glBlitFramebuffer) X(glDrawBuffer) X(glReadBuffer) X(glGenBuffers) X(glDeleteBuffers) X(glBindBuffer)     \
    X(glBufferData) X(glBufferSubData) X(glMapBufferRange) X(glUnmapBuffer) X(glDrawRangeElements)             \
    X(glCompressedTexSubImage2D)

struct GlFunctions {
#define QRZ_GL_MEMBER(name) decltype(&::name) name = nullptr;
    QRZ_GL_FUNCTIONS(QRZ_GL_MEMBER)
#undef QRZ_GL_MEMBER
    // 3.0 and 3.2 (or the EXT extension) only.
    decltype(&::glGetStringi) glGetStringi = nullptr;
    decltype(&::glProvokingVertex) glProvokingVertex = nullptr;
    // 3.2 or ARB_sync: only to know when a frame is finished.
    decltype(&::glFenceSync) glFenceSync = nullptr;
    decltype(&::glClientWaitSync) glClientWaitSync = nullptr;
    decltype(&::glDeleteSync) glDeleteSync = nullptr;
};

GlFunctions gl;
bool gLoaded = false;

// Fetched again for every context: SDL unloads the driver when video shuts
// down, and a later start may load it elsewhere.
bool LoadFunctions() {
    bool all = true;
#define QRZ_GL_LOAD(name)                                                                       \
    gl.name = reinterpret_cast<decltype(&::name)>(SDL_GL_GetProcAddress(#name));                \
    all = all && gl.name != nullptr;
    QRZ_GL_FUNCTIONS(QRZ_GL_LOAD)
#undef QRZ_GL_LOAD
    gl.glGetStringi = reinterpret_cast<decltype(&::glGetStringi)>(SDL_GL_GetProcAddress("glGetStringi"));
    gl.glProvokingVertex = reinterpret_cast<decltype(&::glProvokingVertex)>(SDL_GL_GetProcAddress("glProvokingVertex"));
    if (!gl.glProvokingVertex)
        gl.glProvokingVertex =
            reinterpret_cast<decltype(&::glProvokingVertex)>(SDL_GL_GetProcAddress("glProvokingVertexEXT"));
    gl.glFenceSync = reinterpret_cast<decltype(&::glFenceSync)>(SDL_GL_GetProcAddress("glFenceSync"));
    gl.glClientWaitSync = reinterpret_cast<decltype(&::glClientWaitSync)>(SDL_GL_GetProcAddress("glClientWaitSync"));
    gl.glDeleteSync = reinterpret_cast<decltype(&::glDeleteSync)>(SDL_GL_GetProcAddress("glDeleteSync"));
    if (!gl.glFenceSync || !gl.glClientWaitSync || !gl.glDeleteSync) gl.glFenceSync = nullptr;
    gLoaded = all;
    return all;
}

bool ParseVersion(const char* version, int* major, int* minor) {
    return version && std::sscanf(version, "%d.%d", major, minor) == 2;
}

// The context's extensions: one by one from 3.0, as one string before.
std::vector<std::string> ListExtensions(int major) {
    std::vector<std::string> list;
    if (major >= 3 && gl.glGetStringi) {
        GLint count = 0;
        gl.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const char* e = reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (e) list.emplace_back(e);
        }
        return list;
    }
    const char* all = reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS));
    for (const char* p = all; p && *p;) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end && *end != ' ') ++end;
        if (end > p) list.emplace_back(p, end);
        p = end;
    }
    return list;
}

// llvmpipe allocates and frees large blocks whenever drawing state changes;
// with glibc's default trim threshold every free hands the pages back to the
// kernel and the next draw faults them all in again, which was most of the
// time of a draw after a state change. Freed memory is kept instead.
void KeepFreedMemory() {
    static bool done = false;
    if (done) return;
    done = true;
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

// A software rasterizer whose frees cannot be held was asked to start no
// rasterizer threads (driver_frees.h): said once, and what the race may do
// where its threads run all the same. A sanitizer build draws on one thread
// by its own choice and says nothing.
void SayTheDriverFreesAreNotHeld() {
    static std::atomic<bool> said{false};
    const HeapOwner heap = DriverFrees_HeapOwner();
    if (heap == HeapOwner::Sanitizer || said.exchange(true)) return;
    const char* why = heap == HeapOwner::OtherAllocator ? "another allocator serves the program"
                                                        : "its code is in no file the game knows";
    // A count the player set is what llvmpipe starts; its threads name
    // themselves only once they run, which a busy machine may not yet have
    // let them do.
    const char* asked = std::getenv("LP_NUM_THREADS");
    if ((asked && std::atoi(asked) > 0) || DriverFrees_RasterizerThreadsRun())
        std::fprintf(stderr, "OpenGL device: the software rasterizer's frees cannot be held (%s), and its threads run "
                             "all the same: a busy machine may crash the game\n", why);
    else
        std::fprintf(stderr, "OpenGL device: the software rasterizer's frees cannot be held (%s): it draws on the "
                             "game's thread\n", why);
}

// ---- Number translations ------------------------------------------------------------
GLenum CompareFunc(DWORD f) {
    static const GLenum kFuncs[] = {GL_NEVER, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f < 9 ? kFuncs[f] : GL_ALWAYS;
}

GLenum BlendFactor(DWORD f) {
    switch (f) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

GLenum StencilOp(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
    switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

void Colour(D3DCOLOR c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = (c >> 24) / 255.0f;
}

// How a texture format goes to GL: natively, or converted to 32-bit BGRA.
struct Upload {
    GLint internal;
    GLenum format, type;
    bool convert;     // decode to 32-bit ARGB first
    bool compressed;
    bool opaque;      // alpha reads as one
};

Upload UploadOf(D3DFORMAT f) {
    switch (f) {
    case D3DFMT_A8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, false, false};
    case D3DFMT_X8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, false, true};
    case D3DFMT_R5G6B5: return {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, false, true};
    case D3DFMT_A1R5G5B5: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false, false};
    case D3DFMT_X1R5G5B5: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false, true};
    case D3DFMT_A4R4G4B4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false, false};
    case D3DFMT_X4R4G4B4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false, true};
    case D3DFMT_R8G8B8: return {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false, false, true};
    case D3DFMT_R3G3B2: return {GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, false, false, true};
    case D3DFMT_A8: return {GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, false, false, false};
    case D3DFMT_L8: return {GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, false, false, true};
    case D3DFMT_A8L8: return {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, false, false, false};
    case D3DFMT_DXT1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, false, true, false};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, false, true, false};
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, false, true, false};
    default: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true, false, false};
    }
}

bool UsesPalette(D3DFORMAT f) { return f == D3DFMT_P8 || f == D3DFMT_A8P8; }

// Row-vector product a x b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

void Transform(const float p[3], const D3DMATRIX& m, float out[4]) {
    for (int j = 0; j < 4; ++j) out[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
}

bool Has(const std::vector<std::string>& extensions, const char* name) {
    return std::find(extensions.begin(), extensions.end(), name) != extensions.end();
}

inline const void* Offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// ---- Texture-stage combiners ---------------------------------------------------------
struct Combiner {
    GLenum mode = GL_MODULATE;
    GLfloat scale = 1.0f;
    GLenum source[3] = {GL_TEXTURE, GL_PREVIOUS, GL_PREVIOUS};
    GLenum operand[3] = {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_COLOR};
};

GLenum SourceOf(DWORD arg) {
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: return GL_PRIMARY_COLOR;
    case D3DTA_TEXTURE: return GL_TEXTURE;
    case D3DTA_TFACTOR: return GL_CONSTANT;
    case D3DTA_SPECULAR: return GL_PRIMARY_COLOR;  // not reachable from the combiners; the nearest colour
    default: return GL_PREVIOUS;                    // current (and temp, which is not offered)
    }
}

// Source and operand for an argument; `wantAlpha` reads its alpha, `invert` complements it.
void Operand(DWORD arg, bool alphaChannel, bool wantAlpha, bool invert, GLenum* source, GLenum* operand) {
    *source = SourceOf(arg);
    const bool complement = ((arg & D3DTA_COMPLEMENT) != 0) != invert;
    const bool alpha = alphaChannel || wantAlpha || (arg & D3DTA_ALPHAREPLICATE);
    if (alpha)
        *operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    else
        *operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
}

Combiner MakeCombiner(DWORD op, DWORD a0, DWORD a1, DWORD a2, bool alpha) {
    Combiner c;
    // The alpha combiner takes only alpha operands, in the slots an operation
    // leaves unused too (GL refuses a colour one there).
    if (alpha)
        for (GLenum& operand : c.operand) operand = GL_SRC_ALPHA;
    auto set = [&](int slot, DWORD arg, bool wantAlpha = false, bool invert = false) {
        Operand(arg, alpha, wantAlpha, invert, &c.source[slot], &c.operand[slot]);
    };
    auto fixed = [&](int slot, GLenum source, bool invert) {
        c.source[slot] = source;
        c.operand[slot] = invert ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    };
    switch (op) {
    case D3DTOP_SELECTARG1: c.mode = GL_REPLACE; set(0, a1); break;
    case D3DTOP_SELECTARG2: c.mode = GL_REPLACE; set(0, a2); break;
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
        c.mode = GL_MODULATE;
        c.scale = op == D3DTOP_MODULATE ? 1.0f : op == D3DTOP_MODULATE2X ? 2.0f : 4.0f;
        set(0, a1);
        set(1, a2);
        break;
    case D3DTOP_ADD: c.mode = GL_ADD; set(0, a1); set(1, a2); break;
    case D3DTOP_ADDSIGNED:
    case D3DTOP_ADDSIGNED2X:
        c.mode = GL_ADD_SIGNED;
        c.scale = op == D3DTOP_ADDSIGNED ? 1.0f : 2.0f;
        set(0, a1);
        set(1, a2);
        break;
    case D3DTOP_SUBTRACT: c.mode = GL_SUBTRACT; set(0, a1); set(1, a2); break;
    case D3DTOP_ADDSMOOTH:  // a1 + a2 (1 - a1)
        c.mode = GL_MODULATE_ADD_ATI; set(0, a2); set(1, a1); set(2, a1, false, true); break;
    case D3DTOP_BLENDDIFFUSEALPHA: c.mode = GL_INTERPOLATE; set(0, a1); set(1, a2); fixed(2, GL_PRIMARY_COLOR, false); break;
    case D3DTOP_BLENDTEXTUREALPHA: c.mode = GL_INTERPOLATE; set(0, a1); set(1, a2); fixed(2, GL_TEXTURE, false); break;
    case D3DTOP_BLENDFACTORALPHA: c.mode = GL_INTERPOLATE; set(0, a1); set(1, a2); fixed(2, GL_CONSTANT, false); break;
    case D3DTOP_BLENDCURRENTALPHA: c.mode = GL_INTERPOLATE; set(0, a1); set(1, a2); fixed(2, GL_PREVIOUS, false); break;
    case D3DTOP_BLENDTEXTUREALPHAPM:  // a1 + a2 (1 - texture alpha)
        c.mode = GL_MODULATE_ADD_ATI; set(0, a2); set(1, a1); fixed(2, GL_TEXTURE, true); break;
    case D3DTOP_MODULATEALPHA_ADDCOLOR:  // a1 + a1.alpha a2
        c.mode = GL_MODULATE_ADD_ATI; set(0, a1, true); set(1, a1); set(2, a2); break;
    case D3DTOP_MODULATECOLOR_ADDALPHA:  // a1 a2 + a1.alpha
        c.mode = GL_MODULATE_ADD_ATI; set(0, a1); set(1, a1, true); set(2, a2); break;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:  // (1 - a1.alpha) a2 + a1
        c.mode = GL_MODULATE_ADD_ATI; set(0, a1, true, true); set(1, a1); set(2, a2); break;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:  // (1 - a1) a2 + a1.alpha
        c.mode = GL_MODULATE_ADD_ATI; set(0, a1, false, true); set(1, a1, true); set(2, a2); break;
    case D3DTOP_DOTPRODUCT3: c.mode = alpha ? GL_REPLACE : GL_DOT3_RGBA; set(0, a1); set(1, a2); break;
    case D3DTOP_MULTIPLYADD:  // a0 + a1 a2
        c.mode = GL_MODULATE_ADD_ATI; set(0, a1); set(1, a0); set(2, a2); break;
    case D3DTOP_LERP:  // a0 a1 + (1 - a0) a2
        c.mode = GL_INTERPOLATE; set(0, a1); set(1, a2); set(2, a0); break;
    default:  // disabled alpha with colour on, bump mapping, pre-modulation: pass the current value on
        c.mode = GL_REPLACE;
        set(0, D3DTA_CURRENT);
        break;
    }
    return c;
}

// Whether a stage hands its input on unchanged (the current value, which at
// the first stage is the diffuse colour): then its GL unit stays off, as GL
// skips a disabled unit, and the driver's shaders keep no texture for it.
bool PassesOn(const std::array<DWORD, D3D8_STAGESTATE_COUNT>& s, bool first) {
    auto current = [first](DWORD arg) { return arg == D3DTA_CURRENT || (first && arg == D3DTA_DIFFUSE); };
    auto passes = [&](DWORD op, DWORD a1, DWORD a2) {
        return (op == D3DTOP_SELECTARG1 && current(a1)) || (op == D3DTOP_SELECTARG2 && current(a2));
    };
    return passes(s[D3DTSS_COLOROP], s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2]) &&
           (s[D3DTSS_ALPHAOP] == D3DTOP_DISABLE || passes(s[D3DTSS_ALPHAOP], s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2]));
}

bool NeedsCombine3(DWORD op) {
    return op == D3DTOP_ADDSMOOTH || op == D3DTOP_BLENDTEXTUREALPHAPM || (op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA) ||
           op == D3DTOP_MULTIPLYADD;
}

// ---- Draw inputs -----------------------------------------------------------------------------
// Fog as a draw needs it: the mode, and where each vertex's fog coordinate
// comes from (computed per vertex on the CPU as Direct3D defines it).
struct FogPlan {
    DWORD mode = D3DFOG_NONE;  // D3DFOG_NONE: fog off
    // Depth: post-projection z / w; Eye: the vertex fog factor from the eye
    // distance; EyeTable: the eye distance itself, fogged per pixel (W fog).
    enum Source { Depth, Eye, EyeTable, SpecularAlpha } source = Depth;
};

// Where the arrays of one draw come from in GL. Vertex numbers are the GL
// side's: streamed vertices are numbered from the ring's start.
struct Feed {
    GLuint vertexBuffer = 0;
    size_t vertexBase = 0;      // byte offset of vertex 0
    GLuint positionBuffer = 0;  // where positions are read (clip coordinates when pre-transformed)
    size_t positionBase = 0;
    GLint positionSize = 3;
    GLsizei positionStride = 0;
    GLuint fogBuffer = 0;
    size_t fogBase = 0;
    GLuint indexBuffer = 0;
    size_t indexOffset = 0;
    bool index32 = false;
    UINT first = 0, count = 0;     // the vertices the call reads
    const uint8_t* cpu = nullptr;  // memory of the first of them
};

// ---- The device -----------------------------------------------------------------------------
class GlDevice final : public Device {
public:
    GlDevice(Direct3D* direct3d, UINT adapter, D3DHWND focusWindow, DWORD behaviorFlags)
        : Device(direct3d, adapter, focusWindow, behaviorFlags, nullptr) {}

    bool BackendRead(Surface* surface, const RECT& rect, uint8_t* dst, UINT dstPitch) override;
    void BackendWrite(Surface* surface, const RECT& rect, const uint8_t* src, UINT srcPitch) override;
    bool BackendCreateTexture(Texture* texture) override;
    void BackendDestroyTexture(Texture* texture) override;
    bool BackendCreateSurface(Surface* surface) override;
    void BackendDestroySurface(Surface* surface) override;
    void BackendBufferWritten(BufferStore& store, size_t begin, size_t end, DWORD flags) override;
    void BackendDestroyBuffer(BufferStore& store) override;
    HRESULT SimulateLostStorage(Surface* surface) override;

protected:
    ~GlDevice() override;
    HRESULT BackendCreate(const D3DPRESENT_PARAMETERS& parameters) override;
    HRESULT BackendReset(const D3DPRESENT_PARAMETERS& parameters) override;
    HRESULT BackendPresent() override;
    HRESULT BackendClear(const RECT& area, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT BackendDraw(const DrawCall& call) override;
    HRESULT BackendCheckTarget(Surface* target, Surface* depth) override;
    void BackendSetGamma(const D3DGAMMARAMP& ramp) override;
    void BackendFrontBuffer(uint32_t* argb, UINT width, UINT height) override;
    void BackendCaps(D3DCAPS8* caps) override;
    void BackendSyncStats() override;

private:
    void MakeCurrent();
    void NoteGlErrors();
    void ApplyWindowMode(const D3DPRESENT_PARAMETERS& parameters);
    void PaceToDisplay();
    void ReleaseDriverFrees();
    void FinishAndReleaseDriverFrees();
    void AttachTarget(Surface* target, Surface* depth);
    bool FlushTarget();
    void FlushRenderStates();
    void ApplyRenderState(DWORD state);
    void ApplyBlend();
    void FlushTransforms(bool rhw);
    void FlushLights();
    void FlushMaterial(const VertexLayout& layout, bool lighting);
    void FlushStages(const DrawCall& call, const Feed& feed);
    FogPlan PlanFog(const DrawCall& call) const;
    void FlushFog(const FogPlan& plan, const Feed& feed);
    void FogCoordinates(const DrawCall& call, const FogPlan& plan, const Feed& feed, float* out) const;
    void BindTexture(Texture* texture, DWORD stage);
    Texture::GlCopy* CopyFor(Texture* texture, DWORD stage);
    void SendLevel(Texture* texture, UINT level, const RECT& rect, bool define);
    void ForgetTextureName(GLuint name);
    void DropCopies(Texture* texture);
    void ReadTexture(GLuint texture, const RECT& rect, uint32_t* argb);

    // Buffers.
    bool EnsureBuffer(BufferStore& store);
    bool EnsureClip(BufferStore& store, UINT stride);
    bool FillBuffer(GLuint* name, const void* data, size_t bytes, GLenum usage);
    const uint8_t* Stored(const BufferStore& store, size_t* begin, size_t* end);
    void DropBufferObjects(BufferStore& store);
    void ForgetBufferName(GLuint name);
    bool PrepareFeed(const DrawCall& call, const FogPlan& fog, Feed* feed);
    void BindArrayBuffer(GLuint name);
    void BindElementBuffer(GLuint name);

    // The stream ring: chunks of one draw are laid out together after the
    // last draw's; when they do not fit, the ring gets a new store (draws
    // still queued keep the old one) and they start at its beginning. Each
    // chunk starts at or after its `lead`, so vertex 0 of an array that
    // starts at vertex `first` still has a non-negative offset.
    struct Chunk {
        size_t bytes = 0, lead = 0, align = 16;
        size_t at = 0;  // result: offset in the ring, a multiple of `align`
    };
    uint8_t* MapRing(Chunk* chunks, int count);
    void UnmapRing();

    SDL_Window* mWindow = nullptr;
    SDL_GLContext mContext = nullptr;
    GLuint mDrawFbo = 0, mReadFbo = 0, mFrontFbo = 0, mFrontTexture = 0, mWhite = 0;
    UINT mFrontWidth = 0, mFrontHeight = 0;
    // Presents are held to the display's rate (performance-counter ticks).
    FramePacer mPacer;
    bool mHasCombine3 = false, mHasS3tc = false, mHasAniso = false, mHasMirrorOnce = false;
    // Software rasterizer: the driver's small frees are held (driver_frees.h)
    // until a frame drawn after them, watched through `mFrameSync`, finished.
    bool mWatchingFrees = false;
    GLsync mFrameSync = nullptr;
    uint32_t mFrameSyncMark = 0;
    GLint mUnits = 1, mGlLights = 8, mMaxTexture = 4096;
    GLfloat mMaxAniso = 1.0f;
    bool mTargetComplete = false;

    // What the GL state holds, to skip repeated calls.
    bool mProjectionForRhw = false;
    int mLighting = -1;
    GLenum mColourMaterial = 0;
    int mFogOn = -1;
    int mColourSum = -1;
    bool mCurrentNormal = false, mCurrentWhite = false;  // current normal (0,0,0) / colour white set
    bool mStagesUseNormals = false;  // a stage in use generates coordinates from the normals
    // An array as last given to GL (a buffer of ~0u: unknown).
    struct ClientArray {
        bool enabled = false;
        GLuint buffer = ~0u;
        size_t offset = 0;
        GLint size = 0;
        GLsizei stride = -1;
    };
    struct Unit {
        bool enabled = false;
        GLuint texture = 0;
        DWORD combinerKey[8] = {};
        bool combinerValid = false;
        DWORD texGen = 0xFFFFFFFF;
        float texMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        bool zeroCoordinate = false;  // the current coordinate is (0, 0, 0, 1)
        ClientArray coords;
    };
    void SelectUnit(GLint unit);
    void BindScratch(GLuint texture);
    void SetArray(ClientArray& array, GLenum cap, bool enable);
    static bool SamePointer(ClientArray& array, GLuint buffer, size_t offset, GLint size, GLsizei stride);
    GLint mActiveUnit = 0, mClientUnit = 0;
    GLuint mArrayBuffer = ~0u, mElementBuffer = ~0u;  // bindings (~0u: unknown)
    GLint mUnpackRowLength = 0;
    ClientArray mVertexArray, mNormalArray, mColourArray, mSpecularArray, mFogArray;
    Unit mUnit[D3D8_MAX_TEXTURE_STAGES];
    std::vector<uint32_t> mConvert;   // texels being converted
    std::vector<uint8_t> mBytes;      // compressed blocks being packed
    std::vector<float> mClip;         // a buffer's positions as clip coordinates
    std::vector<uint8_t> mStaging;    // buffer bytes as stored
    uint64_t mUseClock = 0;

    GLuint mRing = 0;
    size_t mRingSize = 0, mRingHead = 0, mRingMapped = 0;
    static constexpr size_t kRingBytes = 4u << 20;
    static constexpr size_t kMaxCopies = 8;       // converted copies a paletted texture keeps
};

void GlDevice::MakeCurrent() {
    if (SDL_GL_GetCurrentContext() != mContext) SDL_GL_MakeCurrent(mWindow, mContext);
}

HRESULT GlDevice::BackendCreate(const D3DPRESENT_PARAMETERS& pp) {
    mWindow = D3D8_WindowFromHandle(pp.hDeviceWindow ? pp.hDeviceWindow : mFocusWindow);
    if (!mWindow || !(SDL_GetWindowFlags(mWindow) & SDL_WINDOW_OPENGL)) return D3DERR_INVALIDCALL;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    mContext = SDL_GL_CreateContext(mWindow);
    if (!mContext) return D3DERR_NOTAVAILABLE;
    MakeCurrent();
    if (!LoadFunctions()) return D3DERR_NOTAVAILABLE;
    // Errors the window system's own calls left in the new context (some ask
    // a 2.1 context for its version number the 3.0 way) are not ours.
    for (int i = 0; i < 8 && gl.glGetError() != GL_NO_ERROR; ++i) {}
    const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
    int major = 0, minor = 0;
    ParseVersion(version, &major, &minor);
    const std::vector<std::string> extensions = ListExtensions(major);
    bool core = false;
    if (major > 3 || (major == 3 && minor >= 2)) {
        GLint mask = 0;
        gl.glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        core = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    }
    std::string missing;
    if (!GlContextUsable(version, core, extensions, &missing) || !gl.glProvokingVertex) {
        std::fprintf(stderr, "OpenGL device: the context (%s) lacks %s\n", version ? version : "no version",
                     missing.empty() ? "glProvokingVertex" : missing.c_str());
        return D3DERR_NOTAVAILABLE;
    }

    mHasCombine3 = Has(extensions, "GL_ATI_texture_env_combine3");
    mHasS3tc = Has(extensions, "GL_EXT_texture_compression_s3tc");
    mHasAniso = Has(extensions, "GL_EXT_texture_filter_anisotropic") || Has(extensions, "GL_ARB_texture_filter_anisotropic");
    mHasMirrorOnce = Has(extensions, "GL_ARB_texture_mirror_clamp_to_edge") || Has(extensions, "GL_ATI_texture_mirror_once") ||
                     Has(extensions, "GL_EXT_texture_mirror_clamp");
    gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &mUnits);
    mUnits = std::max(1, std::min<GLint>(mUnits, D3D8_MAX_TEXTURE_STAGES));
    gl.glGetIntegerv(GL_MAX_LIGHTS, &mGlLights);
    mGlLights = std::min<GLint>(mGlLights, 8);
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &mMaxTexture);
    if (mHasAniso) gl.glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &mMaxAniso);

    gl.glGenFramebuffers(1, &mDrawFbo);
    gl.glGenFramebuffers(1, &mReadFbo);
    gl.glGenFramebuffers(1, &mFrontFbo);
    gl.glGenTextures(1, &mFrontTexture);
    gl.glGenTextures(1, &mWhite);
    BindScratch(mWhite);
    const uint32_t white = 0xFFFFFFFF;
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &white);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    gl.glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex's colour
    gl.glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
    gl.glFrontFace(GL_CCW);  // see ApplyRenderState(CULLMODE)
    ApplyWindowMode(pp);

    // The adapter's description names the renderer once a context exists.
    const char* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
    if (renderer) mDirect3D->SetDescription(renderer);
    if (renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"))) {
        KeepFreedMemory();
        mWatchingFrees = DriverFrees_Watch();
        if (!mWatchingFrees) SayTheDriverFreesAreNotHeld();
    }
    return D3D_OK;
}

GlDevice::~GlDevice() {
    if (!mContext) return;
    MakeCurrent();
    if (mBackBuffer) BackendDestroySurface(mBackBuffer.get());
    if (mAutoDepth) BackendDestroySurface(mAutoDepth.get());
    if (gLoaded) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const GLuint fbos[] = {mDrawFbo, mReadFbo, mFrontFbo};
        gl.glDeleteFramebuffers(3, fbos);
        const GLuint textures[] = {mFrontTexture, mWhite};
        gl.glDeleteTextures(2, textures);
        if (mRing) gl.glDeleteBuffers(1, &mRing);
        // No finish here to let held blocks go: the window may be gone
        // already, and a finish would draw into it.
        if (mFrameSync) gl.glDeleteSync(mFrameSync);
    }
    SDL_GL_MakeCurrent(mWindow, nullptr);
    SDL_GL_DeleteContext(mContext);
    if (mWatchingFrees) DriverFrees_Unwatch();
}

void GlDevice::ApplyWindowMode(const D3DPRESENT_PARAMETERS& pp) {
    if (!pp.Windowed) {
        SDL_DisplayMode mode = {};
        mode.w = static_cast<int>(pp.BackBufferWidth);
        mode.h = static_cast<int>(pp.BackBufferHeight);
        mode.refresh_rate = static_cast<int>(pp.FullScreen_RefreshRateInHz);
        mode.format = ColourBits(pp.BackBufferFormat) == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
        SDL_SetWindowDisplayMode(mWindow, &mode);
        SDL_SetWindowFullscreen(mWindow, SDL_WINDOW_FULLSCREEN);
        SDL_GL_SetSwapInterval(pp.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    } else {
        if (SDL_GetWindowFlags(mWindow) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(mWindow, 0);
        SDL_GL_SetSwapInterval(pp.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC ? 1 : 0);
    }
    int hz = 0;
    SDL_DisplayMode current = {};
    const int display = SDL_GetWindowDisplayIndex(mWindow);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &current) == 0) hz = current.refresh_rate;
    // No rate known (an off-screen or virtual display): the rate of the
    // game's own clock.
    if (hz < 24 || hz > 480) hz = 60;
    mPacer.SetPeriod(std::chrono::nanoseconds(1000000000 / hz));
}

// A present that does not wait for the display (the game asks for no
// vertical sync, and a window or an off-screen driver never waits) returns at
// once: the loop would draw frames the display never shows, as fast as it
// can, and keep every core busy while the simulation runs on its own 60 Hz
// clock. Presents are held to the display's rate instead, without syncing
// to it; where the swap already waited there is nothing left to wait.
void GlDevice::PaceToDisplay() { mPacer.Wait(); }

HRESULT GlDevice::BackendReset(const D3DPRESENT_PARAMETERS& pp) {
    // The GL state caches stay true: only the device state went back to its
    // defaults, and the device marks all of it changed. The GL objects of
    // what survives a reset are made again from memory, as they would have to
    // be after a real loss: buffers and textures at their next use.
    MakeCurrent();
    for (VertexBuffer* b : mVertexBufferList) DropBufferObjects(b->mStore);
    for (IndexBuffer* b : mIndexBufferList) DropBufferObjects(b->mStore);
    for (Texture* t : mTextureList)
        if (!(t->mUsage & D3DUSAGE_RENDERTARGET)) DropCopies(t);
    if (mRing) {
        ForgetBufferName(mRing);
        gl.glDeleteBuffers(1, &mRing);
        mRing = 0;
        mRingSize = mRingHead = 0;
    }
    ApplyWindowMode(pp);
    return D3D_OK;
}

void GlDevice::BackendCaps(D3DCAPS8* caps) {
    caps->MaxTextureBlendStages = static_cast<DWORD>(mUnits);
    caps->MaxSimultaneousTextures = static_cast<DWORD>(mUnits);
    caps->MaxActiveLights = static_cast<DWORD>(mGlLights);
    caps->MaxTextureWidth = caps->MaxTextureHeight = static_cast<DWORD>(std::min<GLint>(mMaxTexture, 4096));
    if (mHasAniso && mMaxAniso > 1.0f) {
        caps->RasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
        caps->TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
        caps->MaxAnisotropy = static_cast<DWORD>(mMaxAniso);
    }
    // Fog ranges are eye distances for vertex and table fog alike (the fog
    // coordinates are computed from the view depth); without this bit the
    // library would hand over post-projection depths, which vertex fog
    // never compares.
    caps->RasterCaps |= D3DPRASTERCAPS_WFOG;
    if (!mHasCombine3)
        for (DWORD op = D3DTOP_DISABLE; op <= D3DTOP_LERP; ++op)
            if (NeedsCombine3(op)) caps->TextureOpCaps &= ~D3DTEXOPCAPS_BIT(op);
    if (!mHasMirrorOnce) caps->TextureAddressCaps &= ~static_cast<DWORD>(D3DPTADDRESSCAPS_MIRRORONCE);
}

// ---- Resources ------------------------------------------------------------------------------

bool GlDevice::BackendCreateSurface(Surface* s) {
    MakeCurrent();
    if (s->mKind == SurfaceKind::Image) return true;
    NoteGlErrors();
    if (s->mKind == SurfaceKind::BackBuffer) {
        gl.glGenTextures(1, &s->mGlName);
        BindScratch(s->mGlName);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(s->mWidth), static_cast<GLsizei>(s->mHeight), 0,
                        GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    } else {
        GLenum internal;
        switch (s->mFormat) {
        case D3DFMT_D16: internal = GL_DEPTH_COMPONENT16; break;
        case D3DFMT_D24X8: internal = GL_DEPTH_COMPONENT24; break;
        case D3DFMT_D32: internal = GL_DEPTH_COMPONENT32; break;
        default: internal = GL_DEPTH24_STENCIL8; break;
        }
        gl.glGenRenderbuffers(1, &s->mGlName);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, s->mGlName);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, internal, static_cast<GLsizei>(s->mWidth), static_cast<GLsizei>(s->mHeight));
    }
    s->mBackendContents = true;
    mDirtyTarget = true;
    return gl.glGetError() == GL_NO_ERROR;
}

void GlDevice::BackendDestroySurface(Surface* s) {
    if (!s->mGlName) return;
    MakeCurrent();
    for (Unit& unit : mUnit)
        if (s->mKind == SurfaceKind::BackBuffer && unit.texture == s->mGlName) unit.texture = 0;
    if (s->mKind == SurfaceKind::BackBuffer)
        gl.glDeleteTextures(1, &s->mGlName);
    else
        gl.glDeleteRenderbuffers(1, &s->mGlName);
    s->mGlName = 0;
    mDirtyTarget = true;
}

bool GlDevice::BackendCreateTexture(Texture* t) {
    const Upload up = UploadOf(t->mFormat);
    if (up.compressed && !mHasS3tc) return false;
    if (!(t->mUsage & D3DUSAGE_RENDERTARGET)) return true;  // copies are made from the memory at first use
    MakeCurrent();
    NoteGlErrors();
    gl.glGenTextures(1, &t->mGlName);
    BindScratch(t->mGlName);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->mLevels.size() - 1));
    if (up.opaque) gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    for (auto& level : t->mLevels) {
        gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level->mLevel), GL_RGBA8, static_cast<GLsizei>(level->mWidth),
                        static_cast<GLsizei>(level->mHeight), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        level->mBackendContents = true;
    }
    Texture::GlCopy copy;
    copy.name = t->mGlName;
    t->mGlCopies.push_back(copy);
    return gl.glGetError() == GL_NO_ERROR;
}

void GlDevice::ForgetTextureName(GLuint name) {
    for (Unit& unit : mUnit)
        if (unit.texture == name) unit.texture = ~0u;
}

void GlDevice::DropCopies(Texture* t) {
    for (const Texture::GlCopy& copy : t->mGlCopies) {
        ForgetTextureName(copy.name);
        gl.glDeleteTextures(1, &copy.name);
    }
    t->mGlCopies.clear();
    t->mGlName = 0;
}

void GlDevice::BackendDestroyTexture(Texture* t) {
    if (t->mGlCopies.empty()) return;
    MakeCurrent();
    DropCopies(t);
}

// Sends a rectangle of a level's memory to the texture bound on the active
// unit; `define` gives the whole level its storage.
void GlDevice::SendLevel(Texture* t, UINT index, const RECT& r, bool define) {
    Surface* level = t->mLevels[index].get();
    const Upload up = UploadOf(t->mFormat);
    const FormatInfo* info = FindFormat(t->mFormat);
    const GLint lv = static_cast<GLint>(index);
    const GLsizei w = r.right - r.left, h = r.bottom - r.top;
    // Native rows keep the level's pitch (4-byte aligned rows of its width);
    // converted texels are packed.
    const GLint rowLength = up.compressed || up.convert || static_cast<UINT>(w) == level->mWidth
                                ? 0 : static_cast<GLint>(level->mWidth);
    if (rowLength != mUnpackRowLength) {
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        mUnpackRowLength = rowLength;
    }
    if (up.compressed) {
        const GLenum internal = static_cast<GLenum>(up.internal);
        if (define) {
            gl.glCompressedTexImage2D(GL_TEXTURE_2D, lv, internal, w, h, 0, static_cast<GLsizei>(level->mMemory.size()),
                                      level->mMemory.data());
        } else {
            // Block rows of the rectangle, packed.
            const size_t rowBytes = static_cast<size_t>((w + 3) / 4) * info->blockBytes;
            const size_t rows = static_cast<size_t>((h + 3) / 4);
            mBytes.resize(rowBytes * rows);
            const size_t first = static_cast<size_t>(r.top / 4) * level->mPitch + static_cast<size_t>(r.left / 4) * info->blockBytes;
            for (size_t row = 0; row < rows; ++row)
                std::memcpy(&mBytes[row * rowBytes], &level->mMemory[first + row * level->mPitch], rowBytes);
            gl.glCompressedTexSubImage2D(GL_TEXTURE_2D, lv, r.left, r.top, w, h, internal,
                                         static_cast<GLsizei>(mBytes.size()), mBytes.data());
        }
    } else if (up.convert) {
        const size_t bytes = info->bitsPerPixel / 8;
        mConvert.resize(static_cast<size_t>(w) * h);
        for (GLsizei y = 0; y < h; ++y)
            DecodeRow(t->mFormat, &level->mMemory[static_cast<size_t>(r.top + y) * level->mPitch + r.left * bytes],
                      static_cast<UINT>(w), &mConvert[static_cast<size_t>(y) * w], CurrentPalette());
        if (define)
            gl.glTexImage2D(GL_TEXTURE_2D, lv, up.internal, w, h, 0, up.format, up.type, mConvert.data());
        else
            gl.glTexSubImage2D(GL_TEXTURE_2D, lv, r.left, r.top, w, h, up.format, up.type, mConvert.data());
    } else {
        const size_t bytes = info->bitsPerPixel / 8;
        const uint8_t* first = &level->mMemory[static_cast<size_t>(r.top) * level->mPitch + r.left * bytes];
        if (define)
            gl.glTexImage2D(GL_TEXTURE_2D, lv, up.internal, w, h, 0, up.format, up.type, first);
        else
            gl.glTexSubImage2D(GL_TEXTURE_2D, lv, r.left, r.top, w, h, up.format, up.type, first);
    }
    mStats.texelsUploaded += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
}

// The GL texture to sample for a texture under the current palette, made or
// brought up to date from the memory (only what changed is sent). Bound on
// the stage's unit.
Texture::GlCopy* GlDevice::CopyFor(Texture* t, DWORD stage) {
    Unit& unit = mUnit[stage];
    const uint32_t palette = UsesPalette(t->mFormat) ? CurrentPaletteSerial() : 0;
    Texture::GlCopy* copy = nullptr;
    for (Texture::GlCopy& c : t->mGlCopies)
        if (c.palette == palette) copy = &c;
    const bool fresh = copy == nullptr;
    if (fresh) {
        if (t->mUsage & D3DUSAGE_RENDERTARGET) return nullptr;  // lost its storage
        if (t->mGlCopies.size() >= kMaxCopies) {
            auto oldest = std::min_element(t->mGlCopies.begin(), t->mGlCopies.end(),
                                           [](const Texture::GlCopy& a, const Texture::GlCopy& b) { return a.lastUse < b.lastUse; });
            ForgetTextureName(oldest->name);
            gl.glDeleteTextures(1, &oldest->name);
            t->mGlCopies.erase(oldest);
        }
        t->mGlCopies.emplace_back();
        copy = &t->mGlCopies.back();
        copy->palette = palette;
        copy->levelVersion.assign(t->mLevels.size(), 0);
        gl.glGenTextures(1, &copy->name);
        ++mStats.textureCopies;
    }
    copy->lastUse = ++mUseClock;
    if (unit.texture != copy->name) {
        SelectUnit(static_cast<GLint>(stage));
        gl.glBindTexture(GL_TEXTURE_2D, copy->name);
        unit.texture = copy->name;
    }
    if (fresh) {
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->mLevels.size() - 1));
        if (UploadOf(t->mFormat).opaque) gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    for (UINT i = 0; i < t->mLevels.size(); ++i) {
        Surface* level = t->mLevels[i].get();
        if (level->mBackendContents) continue;
        uint32_t& held = copy->levelVersion[i];
        if (held == level->mVersion) continue;
        SelectUnit(static_cast<GLint>(stage));
        const RECT whole = {0, 0, static_cast<LONG>(level->mWidth), static_cast<LONG>(level->mHeight)};
        const bool part = !fresh && held != 0 && held == level->mChangedSince;
        SendLevel(t, i, part ? level->mChanged : whole, fresh);
        held = level->mVersion;
        // Other copies that lag get the whole level when next used, so the
        // changed rectangle starts afresh.
        for (Texture::GlCopy& other : t->mGlCopies)
            if (other.levelVersion[i] != level->mVersion) other.levelVersion[i] = 0;
        level->ChangesTaken();
    }
    return copy;
}

void GlDevice::BindTexture(Texture* t, DWORD stage) {
    Unit& unit = mUnit[stage];
    Texture::GlCopy* copy = t ? CopyFor(t, stage) : nullptr;
    if (!copy) {
        if (unit.texture != mWhite) {
            SelectUnit(static_cast<GLint>(stage));
            gl.glBindTexture(GL_TEXTURE_2D, mWhite);
            unit.texture = mWhite;
        }
        return;
    }

    // Direct3D keeps sampler settings per stage, GL per texture: give the
    // texture the stage's settings when they differ.
    const auto& s = mStageStates[stage];
    const std::array<DWORD, 10> want = {s[D3DTSS_ADDRESSU],  s[D3DTSS_ADDRESSV],      s[D3DTSS_ADDRESSW],
                                        s[D3DTSS_MAGFILTER], s[D3DTSS_MINFILTER],     s[D3DTSS_MIPFILTER],
                                        s[D3DTSS_MIPMAPLODBIAS], s[D3DTSS_MAXMIPLEVEL], s[D3DTSS_MAXANISOTROPY],
                                        s[D3DTSS_BORDERCOLOR]};
    if (copy->samplerValid && copy->sampler == want) return;
    copy->sampler = want;
    copy->samplerValid = true;
    SelectUnit(static_cast<GLint>(stage));
    auto wrap = [this](DWORD mode) -> GLint {
        switch (mode) {
        case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case D3DTADDRESS_MIRRORONCE: return mHasMirrorOnce ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
        default: return GL_REPEAT;
        }
    };
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap(want[0]));
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap(want[1]));
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, wrap(want[2]));
    const bool linearMag = want[3] >= D3DTEXF_LINEAR, linearMin = want[4] >= D3DTEXF_LINEAR;
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    GLint minFilter;
    if (want[5] == D3DTEXF_NONE || t->mLevels.size() == 1)
        minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
    else if (want[5] == D3DTEXF_POINT)
        minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
        minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, BitsFloat(want[6]));
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL,
                       static_cast<GLint>(std::min<DWORD>(want[7], static_cast<DWORD>(t->mLevels.size() - 1))));
    if (mHasAniso) {
        const bool anisotropic = want[3] == D3DTEXF_ANISOTROPIC || want[4] == D3DTEXF_ANISOTROPIC;
        const float amount = anisotropic ? std::min(mMaxAniso, static_cast<float>(std::max<DWORD>(1, want[8]))) : 1.0f;
        gl.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, amount);
    }
    float border[4];
    Colour(want[9], border);
    gl.glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
}

void GlDevice::ReadTexture(GLuint texture, const RECT& r, uint32_t* argb) {
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, mReadFbo);
    gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb);
    gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

bool GlDevice::BackendRead(Surface* s, const RECT& r, uint8_t* dst, UINT dstPitch) {
    if (s->mKind == SurfaceKind::DepthStencil) return false;
    const GLuint texture = s->mContainer ? s->mContainer->mGlName : s->mGlName;
    if (!texture || s->mLevel != 0) return false;
    MakeCurrent();
    const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
    mConvert.resize(static_cast<size_t>(w) * h);
    ReadTexture(texture, r, mConvert.data());
    for (UINT y = 0; y < h; ++y) EncodeRow(s->mFormat, &mConvert[static_cast<size_t>(y) * w], w, dst + static_cast<size_t>(y) * dstPitch);
    return true;
}

void GlDevice::BackendWrite(Surface* s, const RECT& r, const uint8_t* src, UINT srcPitch) {
    const GLuint texture = s->mContainer ? s->mContainer->mGlName : s->mGlName;
    if (!texture || s->mKind == SurfaceKind::DepthStencil) return;
    MakeCurrent();
    const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
    mConvert.resize(static_cast<size_t>(w) * h);
    for (UINT y = 0; y < h; ++y)
        DecodeRow(s->mFormat, src + static_cast<size_t>(y) * srcPitch, w, &mConvert[static_cast<size_t>(y) * w], CurrentPalette());
    BindScratch(texture);
    gl.glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(s->mLevel), r.left, r.top, static_cast<GLsizei>(w),
                       static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, mConvert.data());
}

// ---- Buffers -------------------------------------------------------------------------------------

void GlDevice::BindArrayBuffer(GLuint name) {
    if (mArrayBuffer != name) {
        gl.glBindBuffer(GL_ARRAY_BUFFER, name);
        mArrayBuffer = name;
    }
}

void GlDevice::BindElementBuffer(GLuint name) {
    if (mElementBuffer != name) {
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
        mElementBuffer = name;
    }
}

// A deleted name is unbound by GL and may come back for another buffer.
void GlDevice::ForgetBufferName(GLuint name) {
    if (mArrayBuffer == name) mArrayBuffer = ~0u;
    if (mElementBuffer == name) mElementBuffer = ~0u;
    for (ClientArray* a : {&mVertexArray, &mNormalArray, &mColourArray, &mSpecularArray, &mFogArray})
        if (a->buffer == name) a->buffer = ~0u;
    for (Unit& unit : mUnit)
        if (unit.coords.buffer == name) unit.coords.buffer = ~0u;
}

// Gives `*name` (made when 0) a new store holding `data`; false (and no
// object) when GL has no room.
bool GlDevice::FillBuffer(GLuint* name, const void* data, size_t bytes, GLenum usage) {
    if (!*name) {
        gl.glGenBuffers(1, name);
        ++mStats.bufferObjects;
    }
    BindArrayBuffer(*name);
    NoteGlErrors();
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, usage);
    if (gl.glGetError() != GL_NO_ERROR) {
        ForgetBufferName(*name);
        gl.glDeleteBuffers(1, name);
        *name = 0;
        return false;
    }
    mStats.bufferBytes += bytes;
    return true;
}

void GlDevice::DropBufferObjects(BufferStore& b) {
    for (GLuint* name : {&b.glName, &b.glClipName}) {
        if (!*name) continue;
        ForgetBufferName(*name);
        gl.glDeleteBuffers(1, name);
        *name = 0;
    }
    b.glVersion = b.glClipVersion = 0;
}

void GlDevice::BackendDestroyBuffer(BufferStore& b) {
    if (!b.glName && !b.glClipName) return;
    MakeCurrent();
    DropBufferObjects(b);
}

inline void ClipCoordinates(const uint8_t* vertex, float* out) {
    // x, y, z and 1/w become clip coordinates (x w, y w, z w, w) so GL
    // interpolates textures with perspective as Direct3D does.
    float p[4];
    std::memcpy(p, vertex, sizeof p);
    const float w = p[3] > 0.0f && std::isfinite(p[3]) ? 1.0f / p[3] : 1.0f;
    out[0] = p[0] * w;
    out[1] = p[1] * w;
    out[2] = p[2] * w;
    out[3] = w;
}

// Copies `count` vertices, positions turned into clip coordinates.
void CopyClipped(const uint8_t* from, uint8_t* to, size_t count, size_t stride) {
    std::memcpy(to, from, count * stride);
    for (size_t i = 0; i < count; ++i) {
        float clip[4];
        ClipCoordinates(from + i * stride, clip);
        std::memcpy(to + i * stride, clip, sizeof clip);
    }
}

// The bytes GL keeps for [*begin, *end) of a buffer: the memory itself, or
// for pre-transformed vertices a converted copy of the whole vertices the
// range touches (the range widens to them).
const uint8_t* GlDevice::Stored(const BufferStore& b, size_t* begin, size_t* end) {
    const size_t stride = b.rhwStride;
    if (!stride) return b.memory.data() + *begin;
    *begin = *begin / stride * stride;
    *end = std::min(b.memory.size(), (*end + stride - 1) / stride * stride);
    const size_t whole = (*end - *begin) / stride;
    mStaging.resize(*end - *begin);
    CopyClipped(&b.memory[*begin], mStaging.data(), whole, stride);
    std::memcpy(mStaging.data() + whole * stride, b.memory.data() + *begin + whole * stride, *end - *begin - whole * stride);
    return mStaging.data();
}

// The buffer's GL object holding all of its memory.
bool GlDevice::EnsureBuffer(BufferStore& b) {
    if (b.glName && b.glVersion == b.version) return true;
    size_t begin = 0, end = b.memory.size();
    const uint8_t* bytes = Stored(b, &begin, &end);
    if (!FillBuffer(&b.glName, bytes, end, b.Dynamic() ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW)) return false;
    b.glVersion = b.version;
    return true;
}

void GlDevice::BackendBufferWritten(BufferStore& b, size_t begin, size_t end, DWORD flags) {
    MakeCurrent();
    if (!b.glName || b.glVersion + 1 != b.version) {
        b.glVersion = 0;  // made (or made again) whole
        EnsureBuffer(b);
        return;
    }
    const size_t size = b.memory.size();
    const bool append = (flags & D3DLOCK_NOOVERWRITE) && !(flags & D3DLOCK_DISCARD);
    if (!append && (end - begin) * 2 >= size) {
        // Most of it written: a new store, and draws still queued keep
        // reading the old one.
        b.glVersion = 0;
        EnsureBuffer(b);
        return;
    }
    // Only the bytes written are sent. A discarding lock need not send the
    // whole store: a dynamic stream is made a few times the size of what it
    // draws and fills its first part, and the rest still holds what the
    // memory holds.
    const uint8_t* bytes = Stored(b, &begin, &end);
    BindArrayBuffer(b.glName);
    void* to = nullptr;
    if (append)  // the caller promises queued draws do not read these bytes
        to = gl.glMapBufferRange(GL_ARRAY_BUFFER, static_cast<GLintptr>(begin), static_cast<GLsizeiptr>(end - begin),
                                 GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (to) {
        std::memcpy(to, bytes, end - begin);
        gl.glUnmapBuffer(GL_ARRAY_BUFFER);
    } else {
        gl.glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(begin), static_cast<GLsizeiptr>(end - begin), bytes);
    }
    mStats.bufferBytes += end - begin;
    b.glVersion = b.version;
}

// Pre-transformed positions of a buffer not stored converted (it was made
// for another format), as clip coordinates; made again when it changes.
bool GlDevice::EnsureClip(BufferStore& b, UINT stride) {
    if (b.glClipName && b.glClipVersion == b.version && b.glClipStride == stride) return true;
    const size_t count = b.memory.size() / stride;
    mClip.resize(count * 4);
    for (size_t i = 0; i < count; ++i) ClipCoordinates(&b.memory[i * stride], &mClip[i * 4]);
    if (!FillBuffer(&b.glClipName, mClip.data(), mClip.size() * sizeof(float), GL_STATIC_DRAW)) return false;
    b.glClipVersion = b.version;
    b.glClipStride = stride;
    return true;
}

uint8_t* GlDevice::MapRing(Chunk* chunks, int count) {
    auto layout = [&](size_t start) {
        size_t cursor = start;
        for (int i = 0; i < count; ++i) {
            if (!chunks[i].bytes) continue;
            const size_t align = chunks[i].align;
            chunks[i].at = (std::max(cursor, chunks[i].lead) + align - 1) / align * align;
            cursor = chunks[i].at + chunks[i].bytes;
        }
        return cursor;
    };
    size_t end = layout(mRingHead);
    if (!mRing || end > mRingSize) {
        end = layout(0);
        const size_t size = std::max(kRingBytes, end);
        if (!mRing) gl.glGenBuffers(1, &mRing);
        BindArrayBuffer(mRing);
        gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
        mRingSize = size;
        mRingHead = 0;
    }
    BindArrayBuffer(mRing);
    // Nothing queued reads past the head since the store was made.
    auto* mapped = static_cast<uint8_t*>(gl.glMapBufferRange(
        GL_ARRAY_BUFFER, static_cast<GLintptr>(mRingHead), static_cast<GLsizeiptr>(end - mRingHead),
        GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT));
    if (!mapped) return nullptr;
    mStats.streamedBytes += end - mRingHead;
    mRingMapped = mRingHead;
    mRingHead = end;
    return mapped;
}

void GlDevice::UnmapRing() {
    BindArrayBuffer(mRing);
    gl.glUnmapBuffer(GL_ARRAY_BUFFER);
}

// Makes sure GL holds everything the call reads, and says where.
bool GlDevice::PrepareFeed(const DrawCall& call, const FogPlan& fog, Feed* f) {
    const size_t stride = call.stride;
    const bool rhw = call.layout.rhw;
    BufferStore* vb = call.vertexBuffer;
    // A buffer stored converted serves pre-transformed draws of its own
    // stride; anything else reads the vertices from memory, streamed.
    const bool fromBuffer = vb && (vb->rhwStride == 0 || (rhw && vb->rhwStride == stride));
    const bool converted = fromBuffer && vb->rhwStride != 0;
    f->cpu = call.vertices + static_cast<size_t>(call.firstVertex) * stride;
    f->count = call.numVertices;
    if (fromBuffer && !EnsureBuffer(*vb)) return false;
    if (fromBuffer && call.indexBuffer && !EnsureBuffer(*call.indexBuffer)) return false;
    const bool clipKept = rhw && fromBuffer && !converted && !vb->Dynamic();
    if (clipKept && !EnsureClip(*vb, call.stride)) return false;

    // Streamed vertices start at a multiple of the stride, so the arrays keep
    // their offsets from one draw to the next and only the first vertex moves.
    enum { kVertices, kIndices, kClip, kFog, kChunks };
    Chunk chunks[kChunks];
    if (!fromBuffer) {
        chunks[kVertices].bytes = f->count * stride;
        chunks[kVertices].align = stride % 4 == 0 ? stride : stride * 4;
        if (call.indices) chunks[kIndices].bytes = call.vertexCount * size_t{4};
    }
    // The first vertex of the other streamed arrays is known only once the
    // vertices are placed: they start after them, which is far enough.
    const size_t lead = fromBuffer ? call.firstVertex : 0;
    if (rhw && fromBuffer && !converted && !clipKept) {
        chunks[kClip].bytes = f->count * size_t{16};
        chunks[kClip].lead = lead * 16;
    }
    if (fog.mode != D3DFOG_NONE) {
        chunks[kFog].bytes = f->count * sizeof(float);
        chunks[kFog].lead = lead * sizeof(float);
    }
    uint8_t* mapped = nullptr;
    if (chunks[kVertices].bytes || chunks[kClip].bytes || chunks[kFog].bytes) {
        mapped = MapRing(chunks, kChunks);
        if (!mapped) return false;
    }
    auto in = [&](int chunk) { return mapped + (chunks[chunk].at - mRingMapped); };

    if (fromBuffer) {
        f->vertexBuffer = vb->glName;
        f->vertexBase = call.vertexOffset;
        f->first = call.firstVertex;
    } else {
        if (rhw)
            CopyClipped(f->cpu, in(kVertices), f->count, stride);
        else
            std::memcpy(in(kVertices), f->cpu, chunks[kVertices].bytes);
        f->vertexBuffer = mRing;
        f->vertexBase = 0;
        f->first = static_cast<UINT>(chunks[kVertices].at / stride);
    }
    if (!fromBuffer && call.indices) {
        // Indices follow the vertices' new numbers; 32 bits hold any of them.
        auto* to = reinterpret_cast<uint32_t*>(in(kIndices));
        const uint32_t shift = f->first - call.firstVertex;  // wraps as needed
        for (UINT i = 0; i < call.vertexCount; ++i) {
            uint32_t v;
            if (call.index32) {
                std::memcpy(&v, static_cast<const uint8_t*>(call.indices) + i * 4u, 4);
            } else {
                uint16_t v16;
                std::memcpy(&v16, static_cast<const uint8_t*>(call.indices) + i * 2u, 2);
                v = v16;
            }
            to[i] = v + shift;
        }
        f->indexBuffer = mRing;
        f->indexOffset = chunks[kIndices].at;
        f->index32 = true;
    } else if (call.indices) {
        f->indexBuffer = call.indexBuffer->glName;
        f->indexOffset = call.indexOffset;
        f->index32 = call.index32;
    }
    f->positionBuffer = f->vertexBuffer;
    f->positionBase = f->vertexBase;
    f->positionSize = rhw ? 4 : 3;
    f->positionStride = static_cast<GLsizei>(stride);
    if (clipKept) {
        f->positionBuffer = vb->glClipName;
        f->positionBase = call.vertexOffset / stride * 16;
        f->positionStride = 16;
    } else if (chunks[kClip].bytes) {
        auto* out = reinterpret_cast<float*>(in(kClip));
        for (UINT i = 0; i < f->count; ++i) ClipCoordinates(f->cpu + i * stride, out + i * 4);
        f->positionBuffer = mRing;
        f->positionBase = chunks[kClip].at - size_t{16} * f->first;
        f->positionStride = 16;
    }
    if (fog.mode != D3DFOG_NONE) {
        FogCoordinates(call, fog, *f, reinterpret_cast<float*>(in(kFog)));
        f->fogBuffer = mRing;
        f->fogBase = chunks[kFog].at - sizeof(float) * f->first;
    }
    if (mapped) UnmapRing();
    return true;
}

// ---- Frames ------------------------------------------------------------------------------------

void GlDevice::AttachTarget(Surface* target, Surface* depth) {
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mDrawFbo);
    const GLuint colour = target->mContainer ? target->mContainer->mGlName : target->mGlName;
    gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (depth) {
        const bool stencil = depth->mFormat == D3DFMT_D24S8 || depth->mFormat == D3DFMT_D15S1 ||
                             depth->mFormat == D3DFMT_D24X4S4;
        gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                     GL_RENDERBUFFER, depth->mGlName);
    }
    gl.glDrawBuffer(GL_COLOR_ATTACHMENT0);
}

// Attaches the device's target when it changed; false when GL cannot draw
// into it (then nothing is drawn and the call fails).
bool GlDevice::FlushTarget() {
    if (!mDirtyTarget) return mTargetComplete;
    AttachTarget(mRenderTarget, mDepthStencil);
    mTargetComplete = gl.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    mDirtyTarget = false;
    return mTargetComplete;
}

HRESULT GlDevice::BackendCheckTarget(Surface* target, Surface* depth) {
    MakeCurrent();
    AttachTarget(target, depth);
    const bool complete = gl.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    mDirtyTarget = true;  // the device's own pair is attached again before the next use
    return complete ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT GlDevice::SimulateLostStorage(Surface* s) {
    MakeCurrent();
    if (s->mKind == SurfaceKind::DepthStencil && s->mGlName) {
        gl.glBindRenderbuffer(GL_RENDERBUFFER, s->mGlName);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 0, 0);
    } else if (s->mContainer && s->mBackendContents && s->mContainer->mGlName) {
        BindScratch(s->mContainer->mGlName);
        gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(s->mLevel), GL_RGBA8, 0, 0, 0, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    } else {
        return D3DERR_INVALIDCALL;
    }
    mDirtyTarget = true;
    return D3D_OK;
}

HRESULT GlDevice::BackendClear(const RECT& area, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    MakeCurrent();
    // Frames drawn without presents (read back instead) let held blocks go here.
    if (mWatchingFrees && DriverFrees_Pressed()) FinishAndReleaseDriverFrees();
    if (!FlushTarget()) return D3DERR_NOTAVAILABLE;
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        Colour(color, c);
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glClearColor(c[0], c[1], c[2], c[3]);
        bits |= GL_COLOR_BUFFER_BIT;
        mDirtyStates.set(D3DRS_COLORWRITEENABLE);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        gl.glDepthMask(GL_TRUE);
        gl.glClearDepth(z);
        bits |= GL_DEPTH_BUFFER_BIT;
        mDirtyStates.set(D3DRS_ZWRITEENABLE);
    }
    if (flags & D3DCLEAR_STENCIL) {
        gl.glStencilMask(0xFF);
        gl.glClearStencil(static_cast<GLint>(stencil & 0xFF));
        bits |= GL_STENCIL_BUFFER_BIT;
        mDirtyStates.set(D3DRS_STENCILWRITEMASK);
    }
    gl.glClear(bits);
    gl.glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

HRESULT GlDevice::BackendPresent() {
    MakeCurrent();
    const GLint w = static_cast<GLint>(mBackBuffer->mWidth), h = static_cast<GLint>(mBackBuffer->mHeight);
    if (mFrontWidth != mBackBuffer->mWidth || mFrontHeight != mBackBuffer->mHeight) {
        BindScratch(mFrontTexture);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, mFrontFbo);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mFrontTexture, 0);
        mFrontWidth = mBackBuffer->mWidth;
        mFrontHeight = mBackBuffer->mHeight;
    }
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, mReadFbo);
    gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mBackBuffer->mGlName, 0);
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Keep what is shown for GetFrontBuffer, then show it (the window counts rows from the bottom).
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mFrontFbo);
    gl.glDrawBuffer(GL_COLOR_ATTACHMENT0);
    gl.glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    int winW = w, winH = h;
    SDL_GL_GetDrawableSize(mWindow, &winW, &winH);
    // The window's mouse speaks in the picture's pixels however it is stretched.
    SetWindowPictureSize(SDL_GetWindowID(mWindow), w, h);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.glDrawBuffer(GL_BACK);
    gl.glBlitFramebuffer(0, 0, w, h, 0, winH, winW, 0, GL_COLOR_BUFFER_BIT, winW == w && winH == h ? GL_NEAREST : GL_LINEAR);
    gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(mWindow);
    if (mWatchingFrees) ReleaseDriverFrees();
    PaceToDisplay();
    mDirtyTarget = true;
    NoteGlErrors();
    return D3D_OK;
}

// The rasterizer threads finish frames in order: once a frame drawn after a
// mark is finished, no thread is still inside a block freed before the mark.
// The look never waits; a frame still in the works is looked at next time.
void GlDevice::ReleaseDriverFrees() {
    if (!gl.glFenceSync || DriverFrees_Pressed()) {
        FinishAndReleaseDriverFrees();
        return;
    }
    if (mFrameSync) {
        const GLenum state = gl.glClientWaitSync(mFrameSync, 0, 0);
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return;
        gl.glDeleteSync(mFrameSync);
        mFrameSync = nullptr;
        DriverFrees_Release(mFrameSyncMark);
    }
    mFrameSyncMark = DriverFrees_Mark();
    mFrameSync = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// Waits for everything drawn: whatever the driver freed before goes back.
void GlDevice::FinishAndReleaseDriverFrees() {
    const uint32_t mark = DriverFrees_Mark();
    gl.glFinish();
    DriverFrees_Release(mark);
}

// Every error GL has flagged since the last look is a fault of the back
// end's own calls: counted for the tests, the first reported.
void GlDevice::NoteGlErrors() {
    // GL keeps one flag per kind of error; a lost context may keep answering.
    for (int i = 0; i < 8; ++i) {
        const GLenum error = gl.glGetError();
        if (error == GL_NO_ERROR) return;
        if (mStats.glErrors++ == 0) {
            mStats.firstGlError = error;
            std::fprintf(stderr, "qrz: OpenGL error 0x%04X in the gl back end\n", error);
        }
    }
}

void GlDevice::BackendSyncStats() {
    if (!mContext) return;
    MakeCurrent();
    NoteGlErrors();
}

void GlDevice::BackendFrontBuffer(uint32_t* argb, UINT width, UINT height) {
    std::fill(argb, argb + static_cast<size_t>(width) * height, 0xFF000000u);
    if (mFrontWidth == 0) return;
    MakeCurrent();
    std::vector<uint32_t> front(static_cast<size_t>(mFrontWidth) * mFrontHeight);
    ReadTexture(mFrontTexture, RECT{0, 0, static_cast<LONG>(mFrontWidth), static_cast<LONG>(mFrontHeight)}, front.data());
    const UINT w = std::min(width, mFrontWidth), h = std::min(height, mFrontHeight);
    for (UINT y = 0; y < h; ++y)
        std::memcpy(argb + static_cast<size_t>(y) * width, &front[static_cast<size_t>(y) * mFrontWidth], w * 4u);
}

void GlDevice::BackendSetGamma(const D3DGAMMARAMP& ramp) {
    // Not every video driver can (the off-screen one cannot); the ramp is kept either way.
    SDL_SetWindowGammaRamp(mWindow, ramp.red, ramp.green, ramp.blue);
}

// ---- State ---------------------------------------------------------------------------------------

void GlDevice::ApplyBlend() {
    DWORD src = mRenderStates[D3DRS_SRCBLEND], dst = mRenderStates[D3DRS_DESTBLEND];
    if (src == D3DBLEND_BOTHSRCALPHA) {
        src = D3DBLEND_SRCALPHA;
        dst = D3DBLEND_INVSRCALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
        src = D3DBLEND_INVSRCALPHA;
        dst = D3DBLEND_SRCALPHA;
    }
    gl.glBlendFunc(BlendFactor(src), BlendFactor(dst));
}

void GlDevice::ApplyRenderState(DWORD state) {
    const DWORD v = mRenderStates[state];
    auto enable = [](GLenum cap, bool on) { on ? gl.glEnable(cap) : gl.glDisable(cap); };
    switch (state) {
    case D3DRS_ZENABLE: enable(GL_DEPTH_TEST, v != D3DZB_FALSE); break;
    case D3DRS_FILLMODE:
        gl.glPolygonMode(GL_FRONT_AND_BACK, v == D3DFILL_POINT ? GL_POINT : v == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
        break;
    case D3DRS_SHADEMODE: gl.glShadeModel(v == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH); break;
    case D3DRS_ZWRITEENABLE: gl.glDepthMask(v ? GL_TRUE : GL_FALSE); break;
    case D3DRS_ALPHATESTENABLE: enable(GL_ALPHA_TEST, v != 0); break;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND: ApplyBlend(); break;
    case D3DRS_CULLMODE:
        // Surfaces are stored top row first, so a triangle Direct3D sees
        // clockwise is counter-clockwise to GL: front faces are GL_CCW.
        enable(GL_CULL_FACE, v == D3DCULL_CW || v == D3DCULL_CCW);
        gl.glCullFace(v == D3DCULL_CW ? GL_FRONT : GL_BACK);
        break;
    case D3DRS_ZFUNC: gl.glDepthFunc(CompareFunc(v)); break;
    case D3DRS_ALPHAREF:
    case D3DRS_ALPHAFUNC:
        gl.glAlphaFunc(CompareFunc(mRenderStates[D3DRS_ALPHAFUNC]), (mRenderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
        break;
    case D3DRS_DITHERENABLE: enable(GL_DITHER, v != 0); break;
    case D3DRS_ALPHABLENDENABLE: enable(GL_BLEND, v != 0); break;
    case D3DRS_ZBIAS:
        enable(GL_POLYGON_OFFSET_FILL, v != 0);
        gl.glPolygonOffset(0.0f, -static_cast<float>(v));
        break;
    case D3DRS_STENCILENABLE: enable(GL_STENCIL_TEST, v != 0); break;
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
        gl.glStencilOp(StencilOp(mRenderStates[D3DRS_STENCILFAIL]), StencilOp(mRenderStates[D3DRS_STENCILZFAIL]),
                       StencilOp(mRenderStates[D3DRS_STENCILPASS]));
        break;
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
        gl.glStencilFunc(CompareFunc(mRenderStates[D3DRS_STENCILFUNC]), static_cast<GLint>(mRenderStates[D3DRS_STENCILREF]),
                         mRenderStates[D3DRS_STENCILMASK]);
        break;
    case D3DRS_STENCILWRITEMASK: gl.glStencilMask(v); break;
    case D3DRS_TEXTUREFACTOR:
        for (Unit& unit : mUnit) unit.combinerValid = false;  // the factor is set with the combiners
        break;
    case D3DRS_AMBIENT: {
        float c[4];
        Colour(v, c);
        gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
        break;
    }
    case D3DRS_LOCALVIEWER: gl.glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, v ? 1 : 0); break;
    case D3DRS_NORMALIZENORMALS: enable(GL_NORMALIZE, v != 0); break;
    case D3DRS_POINTSIZE: gl.glPointSize(std::max(1.0f, std::min(64.0f, BitsFloat(v)))); break;
    case D3DRS_COLORWRITEENABLE:
        gl.glColorMask((v & 1) != 0, (v & 2) != 0, (v & 4) != 0, (v & 8) != 0);
        break;
    case D3DRS_BLENDOP: {
        static const GLenum kOps[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
        gl.glBlendEquation(v < 6 ? kOps[v] : GL_FUNC_ADD);
        break;
    }
    case D3DRS_FOGCOLOR: {
        float c[4];
        Colour(v, c);
        gl.glFogfv(GL_FOG_COLOR, c);
        break;
    }
    default: break;  // read at draw time, or nothing to do on this device
    }
}

void GlDevice::FlushRenderStates() {
    if (mDirtyStates.none()) return;
    for (DWORD state = 1; state < D3D8_RENDERSTATE_COUNT; ++state)
        if (mDirtyStates.test(state)) ApplyRenderState(state);
    mDirtyStates.reset();
}

void GlDevice::FlushTransforms(bool rhw) {
    if (rhw) {
        if (mProjectionForRhw && !mDirtyViewport) return;
        // Screen coordinates of the render target, shifted to GL's pixel centres.
        const float W = static_cast<float>(mViewport.Width), H = static_cast<float>(mViewport.Height);
        const float X = static_cast<float>(mViewport.X), Y = static_cast<float>(mViewport.Y);
        const float m[16] = {2.0f / W, 0, 0, 0, 0, 2.0f / H, 0, 0, 0, 0, 2.0f, 0,
                             (1.0f - 2.0f * X) / W - 1.0f, (1.0f - 2.0f * Y) / H - 1.0f, -1.0f, 1.0f};
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadMatrixf(m);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        mProjectionForRhw = true;
        mDirtyTransforms = true;  // the next transformed draw loads its matrices again
        return;
    }
    if (!mDirtyTransforms && !mDirtyViewport && !mProjectionForRhw) return;
    // Direct3D clip space to GL's: y flips (surfaces are stored top row first),
    // depth 0..w becomes -w..w, and pixel centres move by half a pixel.
    D3DMATRIX fix = {};
    fix._11 = 1.0f;
    fix._22 = -1.0f;
    fix._33 = 2.0f;
    fix._41 = 1.0f / static_cast<float>(mViewport.Width);
    fix._42 = 1.0f / static_cast<float>(mViewport.Height);
    fix._43 = -1.0f;
    fix._44 = 1.0f;
    const D3DMATRIX projection = Multiply(mProjection, fix);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadMatrixf(&projection._11);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadMatrixf(&mView._11);
    if (mDirtyLights) FlushLights();
    gl.glMultMatrixf(&mWorld[0]._11);
    mProjectionForRhw = false;
    mDirtyTransforms = false;
}

void GlDevice::FlushLights() {
    // Called with the view matrix on the model-view stack: GL keeps light
    // positions in eye space, Direct3D gives them in world space.
    GLint slot = 0;
    for (const auto& entry : mLights) {
        if (!entry.second.enabled || slot >= mGlLights) continue;
        const D3DLIGHT8& l = entry.second.light;
        const GLenum light = GL_LIGHT0 + static_cast<GLenum>(slot++);
        gl.glEnable(light);
        gl.glLightfv(light, GL_AMBIENT, &l.Ambient.r);
        gl.glLightfv(light, GL_DIFFUSE, &l.Diffuse.r);
        gl.glLightfv(light, GL_SPECULAR, &l.Specular.r);
        if (l.Type == D3DLIGHT_DIRECTIONAL) {
            const float direction[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0.0f};
            gl.glLightfv(light, GL_POSITION, direction);
            gl.glLightf(light, GL_SPOT_CUTOFF, 180.0f);
            gl.glLightf(light, GL_CONSTANT_ATTENUATION, 1.0f);
            gl.glLightf(light, GL_LINEAR_ATTENUATION, 0.0f);
            gl.glLightf(light, GL_QUADRATIC_ATTENUATION, 0.0f);
        } else {
            const float position[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
            gl.glLightfv(light, GL_POSITION, position);
            const bool none = l.Attenuation0 == 0.0f && l.Attenuation1 == 0.0f && l.Attenuation2 == 0.0f;
            gl.glLightf(light, GL_CONSTANT_ATTENUATION, none ? 1.0f : l.Attenuation0);
            gl.glLightf(light, GL_LINEAR_ATTENUATION, l.Attenuation1);
            gl.glLightf(light, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
            if (l.Type == D3DLIGHT_SPOT) {
                gl.glLightfv(light, GL_SPOT_DIRECTION, &l.Direction.x);
                const float cutoff = std::min(90.0f, std::max(0.0f, l.Phi * 0.5f * 57.29578f));
                gl.glLightf(light, GL_SPOT_CUTOFF, cutoff);
                gl.glLightf(light, GL_SPOT_EXPONENT, std::min(128.0f, std::max(0.0f, l.Falloff)));
            } else {
                gl.glLightf(light, GL_SPOT_CUTOFF, 180.0f);
            }
        }
    }
    for (; slot < mGlLights; ++slot) gl.glDisable(GL_LIGHT0 + static_cast<GLenum>(slot));
    mDirtyLights = false;
}

void GlDevice::FlushMaterial(const VertexLayout& layout, bool lighting) {
    if (mLighting != static_cast<int>(lighting)) {
        lighting ? gl.glEnable(GL_LIGHTING) : gl.glDisable(GL_LIGHTING);
        mLighting = lighting;
    }
    GLenum colourMaterial = 0;
    if (lighting && mRenderStates[D3DRS_COLORVERTEX] && layout.diffuse >= 0) {
        const bool diffuse = mRenderStates[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
        const bool ambient = mRenderStates[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
        const bool emissive = mRenderStates[D3DRS_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1;
        colourMaterial = diffuse && ambient ? GL_AMBIENT_AND_DIFFUSE
                         : diffuse          ? GL_DIFFUSE
                         : ambient          ? GL_AMBIENT
                         : emissive         ? GL_EMISSION
                                            : 0;
    }
    if (colourMaterial != mColourMaterial || mDirtyMaterial) {
        // Colour material overwrites the material it tracks: set it again first.
        gl.glDisable(GL_COLOR_MATERIAL);
        const D3DCOLORVALUE none = {0, 0, 0, 0};
        const bool specular = mRenderStates[D3DRS_SPECULARENABLE] != 0;
        gl.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &mMaterial.Ambient.r);
        gl.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &mMaterial.Diffuse.r);
        gl.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular ? &mMaterial.Specular.r : &none.r);
        gl.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &mMaterial.Emissive.r);
        gl.glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::min(128.0f, std::max(0.0f, mMaterial.Power)));
        if (colourMaterial) {
            gl.glColorMaterial(GL_FRONT_AND_BACK, colourMaterial);
            gl.glEnable(GL_COLOR_MATERIAL);
        }
        mColourMaterial = colourMaterial;
        mDirtyMaterial = false;
    }
    const bool sum = mRenderStates[D3DRS_SPECULARENABLE] && layout.specular >= 0;
    if (mColourSum != static_cast<int>(sum)) {
        sum ? gl.glEnable(GL_COLOR_SUM) : gl.glDisable(GL_COLOR_SUM);
        mColourSum = sum;
    }
}

// Binds a texture to work on it, on unit 0, keeping the unit cache true.
void GlDevice::BindScratch(GLuint texture) {
    SelectUnit(0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    mUnit[0].texture = texture;
}

void GlDevice::SelectUnit(GLint u) {
    if (mActiveUnit != u) {
        gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        mActiveUnit = u;
    }
}

void GlDevice::SetArray(ClientArray& array, GLenum cap, bool enable) {
    if (array.enabled == enable) return;
    enable ? gl.glEnableClientState(cap) : gl.glDisableClientState(cap);
    array.enabled = enable;
}

bool GlDevice::SamePointer(ClientArray& array, GLuint buffer, size_t offset, GLint size, GLsizei stride) {
    if (array.buffer == buffer && array.offset == offset && array.size == size && array.stride == stride) return true;
    array.buffer = buffer;
    array.offset = offset;
    array.size = size;
    array.stride = stride;
    return false;
}

void GlDevice::FlushStages(const DrawCall& call, const Feed& feed) {
    // Switching units and client states makes the driver check its whole
    // pipeline again, so each unit is touched only for what changed.
    const VertexLayout& layout = call.layout;
    bool on = true;
    mStagesUseNormals = false;
    for (GLint u = 0; u < mUnits; ++u) {
        const auto& s = mStageStates[u];
        Unit& unit = mUnit[u];
        on = on && s[D3DTSS_COLOROP] != D3DTOP_DISABLE;
        auto selectClient = [this, u]() {
            if (mClientUnit != u) {
                gl.glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
                mClientUnit = u;
            }
        };
        if (!on || PassesOn(s, u == 0)) {
            if (unit.enabled) {
                SelectUnit(u);
                gl.glDisable(GL_TEXTURE_2D);
                unit.enabled = false;
            }
            if (unit.coords.enabled) {
                selectClient();
                SetArray(unit.coords, GL_TEXTURE_COORD_ARRAY, false);
            }
            continue;
        }
        if (!unit.enabled) {
            SelectUnit(u);
            gl.glEnable(GL_TEXTURE_2D);
            unit.enabled = true;
        }
        BindTexture(mTextures[u], static_cast<DWORD>(u));

        // Combiners.
        const DWORD key[8] = {s[D3DTSS_COLOROP], s[D3DTSS_COLORARG0], s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2],
                              s[D3DTSS_ALPHAOP], s[D3DTSS_ALPHAARG0], s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2]};
        if (!unit.combinerValid || std::memcmp(key, unit.combinerKey, sizeof key) != 0) {
            SelectUnit(u);
            std::memcpy(unit.combinerKey, key, sizeof key);
            unit.combinerValid = true;
            Combiner rgb = MakeCombiner(key[0], key[1], key[2], key[3], false);
            Combiner alpha = MakeCombiner(key[4], key[5], key[6], key[7], true);
            if (!mHasCombine3) {
                if (rgb.mode == GL_MODULATE_ADD_ATI) rgb.mode = GL_MODULATE;
                if (alpha.mode == GL_MODULATE_ADD_ATI) alpha.mode = GL_MODULATE;
            }
            gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, static_cast<GLint>(rgb.mode));
            gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, static_cast<GLint>(alpha.mode));
            gl.glTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, &rgb.scale);
            gl.glTexEnvfv(GL_TEXTURE_ENV, GL_ALPHA_SCALE, &alpha.scale);
            for (int i = 0; i < 3; ++i) {
                gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB + static_cast<GLenum>(i), static_cast<GLint>(rgb.source[i]));
                gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB + static_cast<GLenum>(i), static_cast<GLint>(rgb.operand[i]));
                gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA + static_cast<GLenum>(i), static_cast<GLint>(alpha.source[i]));
                gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA + static_cast<GLenum>(i),
                             static_cast<GLint>(alpha.operand[i]));
            }
            float factor[4];
            Colour(mRenderStates[D3DRS_TEXTUREFACTOR], factor);
            gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
        }

        // Coordinates: a set of the vertex, or generated in camera space.
        const DWORD index = s[D3DTSS_TEXCOORDINDEX] & 0xFFFF, generate = s[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u;
        int dimensions = 2;
        if (generate != unit.texGen) {
            SelectUnit(u);
            unit.texGen = generate;
            const GLenum coords[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
            for (GLenum c : coords) gl.glDisable(c);
            if (generate) {
                GLint mode = GL_EYE_LINEAR;
                if (generate == D3DTSS_TCI_CAMERASPACENORMAL) mode = GL_NORMAL_MAP;
                if (generate == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) mode = GL_REFLECTION_MAP;
                if (mode == GL_EYE_LINEAR) {
                    // Planes are taken through the model-view matrix of the moment: use none.
                    gl.glMatrixMode(GL_MODELVIEW);
                    gl.glPushMatrix();
                    gl.glLoadIdentity();
                    const float planes[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
                    gl.glTexGenfv(GL_S, GL_EYE_PLANE, planes[0]);
                    gl.glTexGenfv(GL_T, GL_EYE_PLANE, planes[1]);
                    gl.glTexGenfv(GL_R, GL_EYE_PLANE, planes[2]);
                    gl.glPopMatrix();
                }
                for (GLenum c : {GL_S, GL_T, GL_R}) gl.glTexGeni(c, GL_TEXTURE_GEN_MODE, mode);
                for (int i = 0; i < 3; ++i) gl.glEnable(coords[i]);
            }
        }
        if (generate == D3DTSS_TCI_CAMERASPACENORMAL || generate == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR)
            mStagesUseNormals = true;
        if (generate) {
            dimensions = 3;
            if (unit.coords.enabled) {
                selectClient();
                SetArray(unit.coords, GL_TEXTURE_COORD_ARRAY, false);
            }
        } else if (index < layout.texCount) {
            dimensions = layout.texSize[index];
            const size_t offset = feed.vertexBase + static_cast<size_t>(layout.texOffset[index]);
            const bool same = SamePointer(unit.coords, feed.vertexBuffer, offset, dimensions, static_cast<GLsizei>(call.stride));
            if (!same || !unit.coords.enabled) {
                selectClient();
                SetArray(unit.coords, GL_TEXTURE_COORD_ARRAY, true);
                if (!same) {
                    BindArrayBuffer(feed.vertexBuffer);
                    gl.glTexCoordPointer(dimensions, GL_FLOAT, static_cast<GLsizei>(call.stride), Offset(offset));
                }
            }
            unit.zeroCoordinate = false;  // undefined after drawing from an array
        } else {
            if (unit.coords.enabled) {
                selectClient();
                SetArray(unit.coords, GL_TEXTURE_COORD_ARRAY, false);
            }
            if (!unit.zeroCoordinate) {
                gl.glMultiTexCoord4f(GL_TEXTURE0 + static_cast<GLenum>(u), 0.0f, 0.0f, 0.0f, 1.0f);
                unit.zeroCoordinate = true;
            }
        }

        // Texture transform: Direct3D pads a coordinate of n values with a 1 at
        // position n; GL pads with zeros and a 1 in q. Move the rows to match.
        const DWORD flags = s[D3DTSS_TEXTURETRANSFORMFLAGS];
        const DWORD count = flags & 0xFF;
        float m[4][4] = {};
        if (count == D3DTTFF_DISABLE) {
            m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
        } else {
            const D3DMATRIX& t = mTextureTransforms[u];
            for (int row = 0; row < 4; ++row) {
                // GL input row `row` takes Direct3D row `from`.
                int from = row;
                if (row == 3) from = std::min(dimensions, 3);
                else if (row >= dimensions) from = -1;
                if (from < 0) continue;
                for (int col = 0; col < 3; ++col) m[row][col] = t.m[from][col];
                if (flags & D3DTTFF_PROJECTED)
                    m[row][3] = count >= 1 && count <= 4 ? t.m[from][count - 1] : 0.0f;
                else
                    m[row][3] = row == 3 ? 1.0f : 0.0f;
            }
        }
        if (std::memcmp(m, unit.texMatrix, sizeof m) != 0) {
            SelectUnit(u);
            std::memcpy(unit.texMatrix, m, sizeof m);
            gl.glMatrixMode(GL_TEXTURE);
            gl.glLoadMatrixf(&m[0][0]);
            gl.glMatrixMode(GL_MODELVIEW);
        }
    }
    mDirtyTextures = false;
}

FogPlan GlDevice::PlanFog(const DrawCall& call) const {
    FogPlan plan;
    if (!mRenderStates[D3DRS_FOGENABLE]) return plan;
    const VertexLayout& layout = call.layout;
    if (mRenderStates[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
        // The device reports W fog: transformed vertices fog by eye distance
        // with the same signed range vertex fog uses, so one fog range
        // serves both modes. Pre-transformed vertices carry only their depth.
        plan.mode = mRenderStates[D3DRS_FOGTABLEMODE];
        if (!layout.rhw) plan.source = FogPlan::EyeTable;
    } else if (mRenderStates[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !layout.rhw) {
        plan.mode = mRenderStates[D3DRS_FOGVERTEXMODE];
        plan.source = FogPlan::Eye;
    } else if (layout.specular >= 0) {
        plan.mode = D3DFOG_LINEAR;  // the vertices carry their fog factor in specular alpha
        plan.source = FogPlan::SpecularAlpha;
    }
    if (plan.mode > D3DFOG_LINEAR) plan.mode = D3DFOG_NONE;
    return plan;
}

// The fog coordinate of each vertex the call reads: Direct3D's depth, eye
// distance or factor.
void GlDevice::FogCoordinates(const DrawCall& call, const FogPlan& plan, const Feed& feed, float* out) const {
    const VertexLayout& layout = call.layout;
    const float start = BitsFloat(mRenderStates[D3DRS_FOGSTART]), end = BitsFloat(mRenderStates[D3DRS_FOGEND]);
    const float density = BitsFloat(mRenderStates[D3DRS_FOGDENSITY]);
    const D3DMATRIX worldView = Multiply(mWorld[0], mView);
    const D3DMATRIX worldViewProjection = Multiply(worldView, mProjection);
    const bool range = mRenderStates[D3DRS_RANGEFOGENABLE] != 0;
    for (UINT n = 0; n < feed.count; ++n) {
        const uint8_t* vertex = feed.cpu + static_cast<size_t>(n) * call.stride;
        float p[3];
        std::memcpy(p, vertex, sizeof p);
        float v[4];
        float coordinate;
        if (plan.source == FogPlan::SpecularAlpha) {
            coordinate = vertex[layout.specular + 3] / 255.0f;
        } else if (plan.source == FogPlan::Eye) {
            Transform(p, worldView, v);
            const float d = range ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) : v[2];
            float f;
            if (plan.mode == D3DFOG_LINEAR)
                f = end != start ? (end - d) / (end - start) : 1.0f;
            else if (plan.mode == D3DFOG_EXP)
                f = std::exp(-density * d);
            else
                f = std::exp(-(density * d) * (density * d));
            coordinate = std::min(1.0f, std::max(0.0f, f));
        } else if (plan.source == FogPlan::EyeTable) {
            // The distance in front of the eye (GL takes fog coordinates
            // as distances); linear fog flips its range to match.
            Transform(p, worldView, v);
            coordinate = plan.mode == D3DFOG_LINEAR ? -v[2] : std::fabs(v[2]);
        } else if (layout.rhw) {
            coordinate = p[2];
        } else {
            Transform(p, worldViewProjection, v);
            coordinate = v[3] != 0.0f ? v[2] / v[3] : 0.0f;
        }
        out[n] = coordinate;
    }
}

void GlDevice::FlushFog(const FogPlan& plan, const Feed& feed) {
    if (plan.mode == D3DFOG_NONE) {
        if (mFogOn != 0) {
            gl.glDisable(GL_FOG);
            mFogOn = 0;
        }
        SetArray(mFogArray, GL_FOG_COORD_ARRAY, false);
        return;
    }
    if (mFogOn != 1) {
        gl.glEnable(GL_FOG);
        mFogOn = 1;
    }
    SetArray(mFogArray, GL_FOG_COORD_ARRAY, true);
    // Vertex fog is a factor per vertex, as Direct3D computes it; so is the
    // specular-alpha factor. GL then gets the factor itself as the coordinate
    // (linear from 1 to 0), which also keeps eye depths of either sign intact.
    const bool factor = plan.source == FogPlan::Eye || plan.source == FogPlan::SpecularAlpha;
    const DWORD mode = plan.mode;
    gl.glFogi(GL_FOG_MODE, factor || mode == D3DFOG_LINEAR ? GL_LINEAR : mode == D3DFOG_EXP ? GL_EXP : GL_EXP2);
    if (factor) {
        gl.glFogf(GL_FOG_START, 1.0f);  // factor = coordinate
        gl.glFogf(GL_FOG_END, 0.0f);
    } else {
        // Eye-distance table fog: the range is given as signed view depths.
        const float sign = plan.source == FogPlan::EyeTable ? -1.0f : 1.0f;
        gl.glFogf(GL_FOG_START, sign * BitsFloat(mRenderStates[D3DRS_FOGSTART]));
        gl.glFogf(GL_FOG_END, sign * BitsFloat(mRenderStates[D3DRS_FOGEND]));
        gl.glFogf(GL_FOG_DENSITY, BitsFloat(mRenderStates[D3DRS_FOGDENSITY]));
    }
    if (!SamePointer(mFogArray, feed.fogBuffer, feed.fogBase, 1, 0)) {
        BindArrayBuffer(feed.fogBuffer);
        gl.glFogCoordPointer(GL_FLOAT, 0, Offset(feed.fogBase));
    }
}

HRESULT GlDevice::BackendDraw(const DrawCall& call) {
    MakeCurrent();
    if (mWatchingFrees && DriverFrees_Pressed()) FinishAndReleaseDriverFrees();
    if (!FlushTarget()) return D3DERR_NOTAVAILABLE;
    const VertexLayout& layout = call.layout;
    const FogPlan fog = PlanFog(call);
    Feed feed;
    if (!PrepareFeed(call, fog, &feed)) return D3DERR_OUTOFVIDEOMEMORY;
    if (mDirtyViewport) {
        gl.glViewport(static_cast<GLint>(mViewport.X), static_cast<GLint>(mViewport.Y),
                      static_cast<GLsizei>(mViewport.Width), static_cast<GLsizei>(mViewport.Height));
        gl.glDepthRange(mViewport.MinZ, mViewport.MaxZ);
    }
    FlushRenderStates();
    FlushTransforms(layout.rhw);
    if (!layout.rhw && mDirtyLights) {
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadMatrixf(&mView._11);
        FlushLights();
        gl.glMultMatrixf(&mWorld[0]._11);
    }
    mDirtyViewport = false;
    const bool lighting = mRenderStates[D3DRS_LIGHTING] && !layout.rhw;
    FlushMaterial(layout, lighting);
    FlushStages(call, feed);
    FlushFog(fog, feed);

    const GLsizei stride = static_cast<GLsizei>(call.stride);
    SetArray(mVertexArray, GL_VERTEX_ARRAY, true);
    if (!SamePointer(mVertexArray, feed.positionBuffer, feed.positionBase, feed.positionSize, feed.positionStride)) {
        BindArrayBuffer(feed.positionBuffer);
        gl.glVertexPointer(feed.positionSize, GL_FLOAT, feed.positionStride, Offset(feed.positionBase));
    }
    // Normals feed the lighting and the coordinates generated from them.
    if (layout.normal >= 0 && (lighting || mStagesUseNormals)) {
        SetArray(mNormalArray, GL_NORMAL_ARRAY, true);
        const size_t normals = feed.vertexBase + static_cast<size_t>(layout.normal);
        if (!SamePointer(mNormalArray, feed.vertexBuffer, normals, 3, stride)) {
            BindArrayBuffer(feed.vertexBuffer);
            gl.glNormalPointer(GL_FLOAT, stride, Offset(normals));
        }
        mCurrentNormal = false;
    } else {
        SetArray(mNormalArray, GL_NORMAL_ARRAY, false);
        if (!mCurrentNormal) gl.glNormal3f(0.0f, 0.0f, 0.0f);
        mCurrentNormal = true;
    }
    if (layout.diffuse >= 0) {
        SetArray(mColourArray, GL_COLOR_ARRAY, true);
        const size_t colours = feed.vertexBase + static_cast<size_t>(layout.diffuse);
        if (!SamePointer(mColourArray, feed.vertexBuffer, colours, GL_BGRA, stride)) {
            BindArrayBuffer(feed.vertexBuffer);
            gl.glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, Offset(colours));
        }
        mCurrentWhite = false;  // an array leaves the current colour undefined
    } else {
        SetArray(mColourArray, GL_COLOR_ARRAY, false);
        if (!mCurrentWhite) gl.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        mCurrentWhite = true;
    }
    if (layout.specular >= 0 && mRenderStates[D3DRS_SPECULARENABLE]) {
        SetArray(mSpecularArray, GL_SECONDARY_COLOR_ARRAY, true);
        const size_t speculars = feed.vertexBase + static_cast<size_t>(layout.specular);
        if (!SamePointer(mSpecularArray, feed.vertexBuffer, speculars, GL_BGRA, stride)) {
            BindArrayBuffer(feed.vertexBuffer);
            gl.glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, Offset(speculars));
        }
    } else {
        SetArray(mSpecularArray, GL_SECONDARY_COLOR_ARRAY, false);
    }

    const GLenum mode = PrimitiveMode(call.type);
    if (call.indices) {
        BindElementBuffer(feed.indexBuffer);
        gl.glDrawRangeElements(mode, feed.first, feed.first + feed.count - 1, static_cast<GLsizei>(call.vertexCount),
                               feed.index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, Offset(feed.indexOffset));
    } else {
        gl.glDrawArrays(mode, static_cast<GLint>(feed.first), static_cast<GLsizei>(call.vertexCount));
    }
    ++mStats.drawCalls;
    return D3D_OK;
}

}  // namespace

bool GlContextUsable(const char* version, bool coreProfile, const std::vector<std::string>& extensions,
                     std::string* missing) {
    int major = 0, minor = 0;
    if (!ParseVersion(version, &major, &minor)) {  // OpenGL ES versions start with a name
        if (missing) *missing = "a desktop OpenGL version";
        return false;
    }
    auto at = [&](int M, int m) { return major > M || (major == M && minor >= m); };
    auto has = [&](const char* name) { return Has(extensions, name); };
    std::string lacks;
    auto need = [&lacks](bool present, const char* what) {
        if (present) return;
        if (!lacks.empty()) lacks += ", ";
        lacks += what;
    };
    need(at(2, 1), "OpenGL 2.1");
    need(!coreProfile && !(major == 3 && minor == 1 && !has("GL_ARB_compatibility")),
         "the compatibility profile (fixed-function drawing)");
    need(at(3, 0) || has("GL_ARB_framebuffer_object"), "framebuffer objects (3.0, GL_ARB_framebuffer_object)");
    need(at(3, 0) || has("GL_ARB_map_buffer_range"), "buffer range mapping (3.0, GL_ARB_map_buffer_range)");
    need(at(3, 2) || has("GL_ARB_vertex_array_bgra") || has("GL_EXT_vertex_array_bgra"),
         "BGRA vertex colours (3.2, GL_ARB_vertex_array_bgra)");
    need(at(3, 3) || has("GL_ARB_texture_swizzle") || has("GL_EXT_texture_swizzle"),
         "texture swizzles (3.3, GL_ARB_texture_swizzle)");
    need(at(3, 2) || has("GL_ARB_provoking_vertex") || has("GL_EXT_provoking_vertex"),
         "first-vertex flat shading (3.2, GL_ARB_provoking_vertex)");
    if (missing) *missing = lacks;
    return lacks.empty();
}

// ---- Adapter ----------------------------------------------------------------------------------------

D3D8NullConfig GlAdapter() {
    D3D8NullConfig a;
    a.adapterCount = 1;
    std::snprintf(a.identifier.Driver, sizeof a.identifier.Driver, "OpenGL");
    std::snprintf(a.identifier.Description, sizeof a.identifier.Description, "OpenGL (%s)",
                  SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "no video");
    SDL_DisplayMode desktop = {};
    UINT width = 1024, height = 768, rate = 60;
    D3DFORMAT format = D3DFMT_X8R8G8B8;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        width = static_cast<UINT>(desktop.w);
        height = static_cast<UINT>(desktop.h);
        if (desktop.refresh_rate > 0) rate = static_cast<UINT>(desktop.refresh_rate);
        if (SDL_BITSPERPIXEL(desktop.format) == 16) format = D3DFMT_R5G6B5;
        if (SDL_BITSPERPIXEL(desktop.format) == 15) format = D3DFMT_X1R5G5B5;
    }
    a.desktop = {width, height, rate, format};
    std::vector<D3DDISPLAYMODE> extra = {a.desktop};
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0)
            extra.push_back({static_cast<UINT>(m.w), static_cast<UINT>(m.h), static_cast<UINT>(std::max(m.refresh_rate, 0)),
                             D3DFMT_X8R8G8B8});
    }
    a.modes = StandardModes(width, height, extra);
    a.caps = StandardCaps();
    a.textureMemory = 512u << 20;
    return a;
}

Device* CreateGlDevice(Direct3D* direct3d, UINT adapter, D3DHWND focusWindow, DWORD behaviorFlags) {
    return new GlDevice(direct3d, adapter, focusWindow, behaviorFlags);
}

}  // namespace d3d8impl
