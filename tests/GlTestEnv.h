// For test programs that open OpenGL windows. Include once, from the one
// source file of the program.
//
// The GL driver (Mesa, LLVM) keeps allocations for the life of the process,
// and SDL unloads the driver with the last GL window. One hidden GL window
// stays open to the end so the leak checker can still name the driver's
// modules, which are not ours to check.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa\nleak:libglapi\nleak:libGLX_mesa\n"
           "leak:libdrm\nleak:libexpat\nleak:libdbus-1\n";
}

// A program that must start video itself defines QRZ_TEST_OWN_VIDEO first.
#ifndef QRZ_TEST_OWN_VIDEO
namespace gltestenv {
class KeepVideo : public ::testing::Environment {
public:
    void SetUp() override {
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        SDL_CreateWindow("keep", 0, 0, 8, 8, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }
};
inline const auto* const gKeepVideo = ::testing::AddGlobalTestEnvironment(new KeepVideo);
}  // namespace gltestenv
#endif
