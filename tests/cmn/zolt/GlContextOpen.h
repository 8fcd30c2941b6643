// The device and an open render context for the graphics library's drawing
// tests: width x height, 24-bit depth and a lockable back buffer, drawn into
// the caller's window when one is given (else windowed). Each helper stops
// the test at its first failure: call it under ASSERT_NO_FATAL_FAILURE.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8ext.h"

namespace gltest {

inline void OpenContext(int width, int height, ZOLT::Device** device, RenderContext** context,
                        HWND* callerWindow = nullptr, int stencilBits = 0) {
    *device = new ZOLT::Device();
    ASSERT_TRUE((*device)->Init());
    *context = (*device)->CreateRenderContext();
    ASSERT_NE(*context, nullptr);
    RenderContext* c = *context;
    c->SetDisplayMode(callerWindow ? RenderContext::MODE_WINDOWED_CALLER : RenderContext::MODE_WINDOWED);
    if (callerWindow) c->SetWindowHandle(callerWindow);
    c->SetResolution(float(width), float(height));
    c->SetZBufferDepth(24);
    if (stencilBits) c->SetStencilBits(stencilBits);
    c->SetLockableBackBuffer();
    ASSERT_EQ(c->Open(), 1);
}

// Shuts the device down and deletes it; nothing when none was made.
inline void CloseDevice(ZOLT::Device** device) {
    if (!*device) return;
    (*device)->Shutdown();
    delete *device;
    *device = nullptr;
}

// A hidden size x size window on the gl back end for a context to draw into.
struct HiddenWindow {
    SDL_Window* sdl = nullptr;
    HWND handle = 0;

    void Open(const char* title, int size) {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        mVideo = true;
        sdl = SDL_CreateWindow(title, 0, 0, size, size, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(sdl, nullptr) << SDL_GetError();
        D3D8_SetBackend(D3D8Backend::GL);
        handle = D3D8_WindowHandle(sdl);
    }
    void Close() {
        if (sdl) SDL_DestroyWindow(sdl);
        sdl = nullptr;
        if (mVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        mVideo = false;
    }

private:
    bool mVideo = false;
};

}  // namespace gltest
