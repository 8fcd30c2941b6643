// The GL test environment: one hidden GL window for the whole process and
// the leak checker's suppressions for the GL driver's modules.
#include "tests/support/GlTestEnv.h"

#include <SDL.h>
#include <gtest/gtest.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa\nleak:libglapi\nleak:libGLX_mesa\n"
           "leak:libdrm\nleak:libexpat\nleak:libdbus-1\n";
}

namespace gltestenv {

void KeepGlDriverLoaded() {
    static SDL_Window* const keep = [] {
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        return SDL_CreateWindow("keep", 0, 0, 8, 8, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }();
    (void)keep;
}

namespace {

class KeepVideo : public ::testing::Environment {
public:
    void SetUp() override { KeepGlDriverLoaded(); }
};

const auto* const gKeepVideo = ::testing::AddGlobalTestEnvironment(new KeepVideo);

}  // namespace
}  // namespace gltestenv
