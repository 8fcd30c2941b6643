// The one way tests look at what was drawn: the back buffer read into
// 0xAARRGGBB words (rows top down), pixels looked up, a region's colours
// counted or averaged, and frames kept as PPM files in the folder
// QRZ_KEEP_FRAMES names, for a person to look at.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"

namespace testsupport {

// The back buffer's pixels; empty when it cannot be read.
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

// A texture's top level (a render target's too, which cannot be locked)
// through an image surface, with its width; empty when it cannot be read.
inline std::vector<uint32_t> ReadTexture(IDirect3DTexture8* texture, int* width = nullptr) {
    std::vector<uint32_t> out;
    IDirect3DSurface8 *level = nullptr, *image = nullptr;
    IDirect3DDevice8* device = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &level))) return out;
    level->GetDevice(&device);
    D3DSURFACE_DESC desc;
    if (device && SUCCEEDED(level->GetDesc(&desc)) &&
        (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) &&
        SUCCEEDED(device->CreateImageSurface(desc.Width, desc.Height, desc.Format, &image)) &&
        SUCCEEDED(device->CopyRects(level, nullptr, 0, image, nullptr))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(image->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            out.resize(size_t(desc.Width) * desc.Height);
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&out[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                            size_t(desc.Width) * 4);
            image->UnlockRect();
            if (width) *width = int(desc.Width);
        }
    }
    if (image) image->Release();
    if (device) device->Release();
    level->Release();
    return out;
}

// What a look-up outside the picture answers: no drawn colour is this.
constexpr uint32_t kOutside = 0xDEADBEEFu;

// The colour (0xRRGGBB) at (x, y), or kOutside.
inline uint32_t PixelAt(const std::vector<uint32_t>& pixels, int width, int height, int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height || pixels.size() < size_t(width) * size_t(height)) return kOutside;
    return pixels[size_t(y) * size_t(width) + size_t(x)] & 0x00FFFFFFu;
}

// Whether every channel of two colours is within `tolerance`.
inline bool NearColour(uint32_t got, uint32_t want, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// "RRGGBB", for messages.
inline std::string Hex(uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

// A region of the picture: x in [x0, x1), y in [y0, y1), clipped to it.
struct Region {
    int x0, y0, x1, y1;
};

// Calls visit(r, g, b) for each pixel of the region.
template <typename Visit>
void ForEachIn(const std::vector<uint32_t>& pixels, int width, int height, Region r, Visit visit) {
    if (pixels.size() < size_t(width) * size_t(height)) return;
    for (int y = std::max(r.y0, 0); y < std::min(r.y1, height); ++y)
        for (int x = std::max(r.x0, 0); x < std::min(r.x1, width); ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            visit(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
        }
}

// The region's pixels for which test(r, g, b) holds.
template <typename Test>
int CountIn(const std::vector<uint32_t>& pixels, int width, int height, Region r, Test test) {
    int n = 0;
    ForEachIn(pixels, width, height, r, [&](int red, int green, int blue) { n += test(red, green, blue) ? 1 : 0; });
    return n;
}

// A region's mean colour, each channel 0..255; count 0 for an empty region.
struct Mean {
    double r = 0, g = 0, b = 0;
    long count = 0;
    // Each channel's mean rounded down.
    uint32_t Rgb() const { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
    double Grey() const { return (r + g + b) / 3.0; }
};
inline Mean MeanIn(const std::vector<uint32_t>& pixels, int width, int height, Region region) {
    long sum[3] = {0, 0, 0};
    Mean m;
    ForEachIn(pixels, width, height, region, [&](int r, int g, int b) {
        sum[0] += r, sum[1] += g, sum[2] += b;
        ++m.count;
    });
    if (m.count) m.r = double(sum[0]) / double(m.count), m.g = double(sum[1]) / double(m.count), m.b = double(sum[2]) / double(m.count);
    return m;
}

// Writes the picture as a binary PPM.
inline bool WritePpm(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
    if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height)) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixels[size_t(y) * size_t(width) + size_t(x)];
            row[size_t(x) * 3] = uint8_t(c >> 16), row[size_t(x) * 3 + 1] = uint8_t(c >> 8), row[size_t(x) * 3 + 2] = uint8_t(c);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

// Keeps the picture as <QRZ_KEEP_FRAMES>/<name>.ppm when that folder is named.
inline void KeepFrame(const std::string& name, const std::vector<uint32_t>& pixels, int width, int height) {
    const char* folder = std::getenv("QRZ_KEEP_FRAMES");
    if (folder && *folder) WritePpm(std::string(folder) + "/" + name + ".ppm", pixels, width, height);
}

// The running test's name and a count, for tests that keep every frame they draw.
inline std::string TestFrameName(int* count) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test ? test->name() : "frame") + "_" + std::to_string((*count)++);
}

}  // namespace testsupport
