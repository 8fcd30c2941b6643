// Reading the back buffer in the gl tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"

// The back buffer's pixels, one 0xAARRGGBB word each, rows top down; empty
// when it cannot be read.
inline std::vector<uint32_t> ReadBackBuffer(RenderContext* context, int width, int height) {
    std::vector<uint32_t> pixels;
    IDirect3DSurface8* back = context ? context->GetBackBufferSurface() : nullptr;
    D3DLOCKED_RECT locked;
    if (back && width > 0 && height > 0 && back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * size_t(width)], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        size_t(width) * 4);
        back->UnlockRect();
    }
    return pixels;
}
