// Watches the frames a whole game presents, from outside the game: loaded
// into its process with LD_PRELOAD, it stands in front of SDL_GL_SwapWindow,
// reads the window's picture just before each swap and notes one line per
// frame in the file QRZ_FRAME_LOG names:
//   frame <n> <width>x<height> colours <distinct colours of a sampled grid>
// with " gl-error 0x<code>" added when GL held an error of the game's at the
// swap (reading it here takes it from the game's own check). With
// QRZ_KEEP_FRAMES naming a folder, every 30th frame is kept there as a PPM
// file (frame_<n>.ppm). The GL state it touches is put back.
//
// It also notes when SDL's video (the connection to the display) is started
// and stopped through SDL_InitSubSystem and SDL_QuitSubSystem ("video start",
// "video stop"), and each window made ("window <width>x<height>").
//
// QRZ_PROBE_STOP stops the game (SIGSTOP) at a known point, for a test to act
// on it there: "load" as the probe itself is loaded (the libraries are, the
// game's own static constructors and main have not run yet), "window" once its
// first window is made (during the start-up), "scene:<n>" once the n-th frame
// showing the race (16 colours or more) has been presented.
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <dlfcn.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct Gl {
    void (*getIntegerv)(GLenum, GLint*) = nullptr;
    void (*bindFramebuffer)(GLenum, GLuint) = nullptr;
    void (*bindBuffer)(GLenum, GLuint) = nullptr;
    void (*pixelStorei)(GLenum, GLint) = nullptr;
    void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    GLenum (*getError)() = nullptr;
    bool ok = false;
};

template <typename F>
void load(F& f, const char* name) {
    f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

Gl& gl() {
    static Gl g;
    if (!g.ok) {
        load(g.getIntegerv, "glGetIntegerv");
        load(g.bindFramebuffer, "glBindFramebuffer");
        load(g.bindBuffer, "glBindBuffer");
        load(g.pixelStorei, "glPixelStorei");
        load(g.readPixels, "glReadPixels");
        load(g.getError, "glGetError");
        g.ok = g.getIntegerv && g.bindFramebuffer && g.bindBuffer && g.pixelStorei && g.readPixels && g.getError;
    }
    return g;
}

long gFrame = 0;
long gScenes = 0;

// Stops the whole process when QRZ_PROBE_STOP names this point.
void stopAt(const char* point, long count) {
    const char* stop = std::getenv("QRZ_PROBE_STOP");
    if (!stop) return;
    const size_t n = std::strlen(point);
    if (std::strncmp(stop, point, n) != 0) return;
    if (stop[n] == ':' ? std::atol(stop + n + 1) != count : (stop[n] != 0 || count != 1)) return;
    std::raise(SIGSTOP);
}

void keep(const char* folder, long frame, int width, int height, const std::vector<unsigned char>& rgba) {
    const std::string path = std::string(folder) + "/frame_" + std::to_string(frame) + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    // GL's rows run from the bottom.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) std::fwrite(&rgba[(size_t(y) * size_t(width) + size_t(x)) * 4], 1, 3, f);
    std::fclose(f);
}

// A line in the log other than a frame's.
void note(const char* text) {
    const char* log = std::getenv("QRZ_FRAME_LOG");
    if (!log) return;
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}

// Notes the frame about to be shown; true when it shows the race.
bool probe(SDL_Window* window) {
    const char* log = std::getenv("QRZ_FRAME_LOG");
    Gl& g = gl();
    if (!log || !window || !g.ok) return false;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    if (width <= 0 || height <= 0) return false;
    const GLenum gameError = g.getError();
    // What the game had bound, to put back.
    GLint readFramebuffer = 0, packBuffer = 0, packAlignment = 4;
    g.getIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    g.getIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    g.getIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    g.bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g.bindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    g.pixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<unsigned char> rgba(size_t(width) * size_t(height) * 4);
    g.readPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    g.pixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    g.bindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
    g.bindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    const bool failed = g.getError() != GL_NO_ERROR;

    std::unordered_set<unsigned> colours;
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) {
            const unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            colours.insert(unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
        }
    const long frame = gFrame++;
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "frame %ld %dx%d colours %zu%s", frame, width, height, failed ? 0 : colours.size(),
                     failed ? " unreadable" : "");
        if (gameError != GL_NO_ERROR) std::fprintf(f, " gl-error 0x%04X", gameError);
        std::fputc('\n', f);
        std::fclose(f);
    }
    const char* folder = std::getenv("QRZ_KEEP_FRAMES");
    if (folder && *folder && frame % 30 == 0 && !failed) keep(folder, frame, width, height, rgba);
    return !failed && colours.size() >= 16;
}

}  // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
    using Swap = void (*)(SDL_Window*);
    static const Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    const bool scene = probe(window);
    if (real) real(window);
    if (scene) stopAt("scene", ++gScenes);
}

extern "C" SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    using Create = SDL_Window* (*)(const char*, int, int, int, int, Uint32);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "SDL_CreateWindow"));
    static long windows = 0;
    SDL_Window* window = real ? real(title, x, y, w, h, flags) : nullptr;
    if (window) {
        char text[48];
        std::snprintf(text, sizeof text, "window %dx%d", w, h);
        note(text);
        stopAt("window", ++windows);
    }
    return window;
}

extern "C" int SDL_InitSubSystem(Uint32 flags) {
    using Init = int (*)(Uint32);
    static const Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "SDL_InitSubSystem"));
    const bool up = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    const int result = real ? real(flags) : -1;
    if (!up && SDL_WasInit(SDL_INIT_VIDEO)) note("video start");
    return result;
}

extern "C" void SDL_QuitSubSystem(Uint32 flags) {
    using Quit = void (*)(Uint32);
    static const Quit real = reinterpret_cast<Quit>(dlsym(RTLD_NEXT, "SDL_QuitSubSystem"));
    const bool up = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (real) real(flags);
    if (up && !SDL_WasInit(SDL_INIT_VIDEO)) note("video stop");
}

// The libraries' constructors run before the program's own.
__attribute__((constructor)) static void stopAtLoad() { stopAt("load", 1); }
