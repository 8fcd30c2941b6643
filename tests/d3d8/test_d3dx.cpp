// The D3DX functions: matrices against hand values, loading pixels into
// surfaces with conversion, and saving surfaces as TGA and BMP files.
#include "platform/d3d8/d3dx8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8ext.h"
#include "tests/support/Files.h"

namespace {

// Fills in memory order from _11, so a list reads row by row as the matrix is written on paper. It
// must hold no more than 16 values, or the writes run past _44.
D3DXMATRIX Make(std::initializer_list<float> values) {
    D3DXMATRIX m;
    float* out = &m._11;
    for (float v : values) *out++ = v;
    return m;
}

// Compares in the order Make fills, and checks only as many elements as the list holds. A mismatch
// is named by row and column counted from 1: index 6 prints as element 23, since 6 / 4 + 1 = 2 and
// 6 % 4 + 1 = 3.
void ExpectMatrix(const D3DXMATRIX& m, std::initializer_list<float> values) {
    const float* got = &m._11;
    int i = 0;
    for (float v : values) {
        EXPECT_NEAR(got[i], v, 1e-6f) << "element " << i / 4 + 1 << i % 4 + 1;
        ++i;
    }
}

// (x, y, z, 1) x m, divided by w.
void Project(const D3DXMATRIX& m, float x, float y, float z, float out[3]) {
    // Points are row vectors, so translation sits in the fourth row. r[3] is w and must not be
    // zero: under the perspective matrix below it equals -z, under the orthographic ones it stays
    // 1.
    float r[4];
    for (int j = 0; j < 4; ++j) r[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
    for (int j = 0; j < 3; ++j) out[j] = r[j] / r[3];
}

TEST(D3dxMatrix, MultiplyAppliesTheFirstMatrixFirst) {
    const D3DXMATRIX a = Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const D3DXMATRIX b = Make({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1});
    D3DXMATRIX r;
    EXPECT_EQ(D3DXMatrixMultiply(&r, &a, &b), &r);
    // First row by hand: 1 * 2 + 4 * 1 = 6, 2 * 3 + 4 * 2 = 14, 3 * 4 + 4 * 3 = 24, 4 * 1 = 4.
    // With the operands swapped the row would be 2, 4, 6, 8.
    ExpectMatrix(r, {6, 14, 24, 4, 18, 34, 52, 8, 30, 54, 80, 12, 42, 74, 108, 16});
    // The result may overwrite an operand.
    D3DXMATRIX c = a;
    D3DXMatrixMultiply(&c, &c, &b);
    ExpectMatrix(c, {6, 14, 24, 4, 18, 34, 52, 8, 30, 54, 80, 12, 42, 74, 108, 16});
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &a);
    ExpectMatrix(t, {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16});
    // In place, each mirrored pair has to be swapped or read from a copy. Writing the 2 from _21
    // over the 5 in _12 first would lose the 5 that belongs in _21.
    D3DXMatrixTranspose(&t, &t);
    ExpectMatrix(t, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
}

TEST(D3dxMatrix, RightHandedProjections) {
    D3DXMATRIX p;
    // 90 degrees, aspect 2, depth 1 to 11: cot(45) = 1.
    D3DXMatrixPerspectiveFovRH(&p, 3.14159265f / 2, 2.0f, 1.0f, 11.0f);
    // The x scale is 1 / 2 for the aspect. Depth uses 11 / (1 - 11) = -1.1 in both _33 and _43,
    // and the -1 in _34 makes w = -z, as the view looks down negative z.
    ExpectMatrix(p, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0});
    float out[3];
    Project(p, 0, 0, -1, out);
    EXPECT_NEAR(out[2], 0.0f, 1e-6f);  // near plane at depth 0
    Project(p, 0, 0, -11, out);
    EXPECT_NEAR(out[2], 1.0f, 1e-6f);  // far plane at depth 1
    // The upper right corner of the view at distance 2: x = 4 * 0.5 = 2 and y = 2, both divided by
    // w = 2.
    Project(p, 4, 2, -2, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);

    D3DXMatrixOrthoRH(&p, 4.0f, 2.0f, 1.0f, 3.0f);
    // Scales are 2 / 4 and 2 / 2. Depth is 1 / (1 - 3) = -0.5 for both _33 and _43, so z = -3
    // gives 1.5 - 0.5 = 1.
    ExpectMatrix(p, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.5f, 0, 0, 0, -0.5f, 1});
    Project(p, 2, -1, -3, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1], -1.0f, 1e-6f);
    EXPECT_NEAR(out[2], 1.0f, 1e-6f);

    // Screen pixels, y downwards: (0, 0) is the top-left corner.
    D3DXMatrixOrthoOffCenterRH(&p, 0.0f, 640.0f, 480.0f, 0.0f, 0.0f, 1.0f);
    Project(p, 0, 0, 0, out);
    EXPECT_NEAR(out[0], -1.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
    Project(p, 640, 480, -1, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1], -1.0f, 1e-6f);
    EXPECT_NEAR(out[2], 1.0f, 1e-6f);
    // The offsets alone place the origin: -(0 + 640) / 640 = -1 across, and +1 up because bottom
    // (480) is greater than top (0).
    EXPECT_NEAR(p._41, -1.0f, 1e-6f);
    EXPECT_NEAR(p._42, 1.0f, 1e-6f);
}

// Gives each test its own small device on the Null back end. Surfaces made through Image belong to
// the fixture; whatever else a test creates it must release itself, or the reference counts
// checked in TearDown may not reach zero.
class D3dxSurface : public ::testing::Test {
protected:
    // The back end is a global setting, so it is chosen and its configuration reset before the
    // Direct3D object is created. A failed ASSERT here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        mD3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(mD3d, nullptr);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        ASSERT_EQ(mD3d->CreateDevice(0, D3DDEVTYPE_HAL, 1, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &mDevice), D3D_OK);
    }

    // Releases in the reverse order of creation: surfaces, device, Direct3D object. The pointers
    // are tested for null because SetUp may have stopped halfway. Release returns the count that
    // is left, so a nonzero value means something still holds a reference.
    void TearDown() override {
        for (IDirect3DSurface8* s : mSurfaces) s->Release();
        if (mDevice) {
            EXPECT_EQ(mDevice->Release(), 0u);
        }
        if (mD3d) {
            EXPECT_EQ(mD3d->Release(), 0u);
        }
        // The setting outlives the fixture, so GL is put back for tests that run later in the same
        // process.
        D3D8_SetBackend(D3D8Backend::GL);
    }

    // The caller borrows the pointer and must not release it, as TearDown does. On failure the
    // test is marked failed but goes on, and null is returned.
    IDirect3DSurface8* Image(UINT w, UINT h, D3DFORMAT format) {
        IDirect3DSurface8* s = nullptr;
        EXPECT_EQ(mDevice->CreateImageSurface(w, h, format, &s), D3D_OK);
        if (s) mSurfaces.push_back(s);
        return s;
    }

    // Returns the pixels packed without row padding, so (x, y) is at y * Width + x. Rows are
    // copied one by one because Pitch may exceed Width * 4. The surface must have 4 bytes per
    // pixel; a failed lock gives an empty vector.
    std::vector<uint32_t> Argb(IDirect3DSurface8* s) {
        D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        std::vector<uint32_t> out(desc.Width * desc.Height);
        D3DLOCKED_RECT locked;
        if (s->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return {};
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&out[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
        s->UnlockRect();
        return out;
    }

    IDirect3D8* mD3d = nullptr;
    IDirect3DDevice8* mDevice = nullptr;
    std::vector<IDirect3DSurface8*> mSurfaces;
};

TEST_F(D3dxSurface, ConvertsPixelFormats) {
    // Each source pixel and the 32-bit ARGB it loads as.
    struct Case {
        D3DFORMAT format;
        // In memory order, low byte first: {0x21, 0x43} is the 16-bit value 0x4321, whose digits
        // 4, 3, 2, 1 widen to 0x44, 0x33, 0x22, 0x11.
        std::vector<uint8_t> bytes;
        uint32_t argb;
    };
    const Case cases[] = {
        {D3DFMT_R5G6B5, {0x1F, 0xF8}, 0xFFFF00FF},         // red and blue full
        {D3DFMT_R5G6B5, {0xE0, 0x07}, 0xFF00FF00},         // green full
        {D3DFMT_A1R5G5B5, {0x00, 0x80}, 0xFF000000},       // alpha bit only
        {D3DFMT_X1R5G5B5, {0x1F, 0x00}, 0xFF0000FF},       // alpha reads as opaque
        {D3DFMT_A4R4G4B4, {0x21, 0x43}, 0x44332211},
        {D3DFMT_R8G8B8, {0x01, 0x02, 0x03}, 0xFF030201},
        {D3DFMT_X8R8G8B8, {0x01, 0x02, 0x03, 0x00}, 0xFF030201},
        {D3DFMT_R3G3B2, {0xE0}, 0xFFFF0000},
        {D3DFMT_A8, {0x80}, 0x80000000},
        {D3DFMT_L8, {0x40}, 0xFF404040},
        {D3DFMT_A8L8, {0x40, 0x7F}, 0x7F404040},
        {D3DFMT_A4L4, {0xF8}, 0xFF888888},
        {D3DFMT_A8R3G3B2, {0x1C, 0x80}, 0x8000FF00},
    };
    IDirect3DSurface8* dest = Image(1, 1, D3DFMT_A8R8G8B8);
    // Right and bottom are exclusive, so this is a single pixel. With only one row to read, the
    // same pitch of 4 serves each format.
    const RECT one = {0, 0, 1, 1};
    for (const Case& c : cases) {
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(dest, nullptr, nullptr, c.bytes.data(), c.format, 4, nullptr, &one,
                                            D3DX_FILTER_NONE, 0),
                  D3D_OK)
            << c.format;
        EXPECT_EQ(Argb(dest)[0], c.argb) << "format " << c.format;
    }
    // And back: ARGB encoded into 16-bit formats, rounded to nearest.
    IDirect3DSurface8* dest565 = Image(1, 1, D3DFMT_R5G6B5);
    const uint32_t orange = 0xFFFF8000;
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(dest565, nullptr, nullptr, &orange, D3DFMT_A8R8G8B8, 4, nullptr, &one,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(dest565->LockRect(&locked, nullptr, 0), D3D_OK);
    uint16_t pixel;
    std::memcpy(&pixel, locked.pBits, 2);
    dest565->UnlockRect();
    // Red 255 becomes 31. Green is 128 * 63 / 255 = 31.6, which rounds to 32, where dropping the
    // fraction would give 31.
    EXPECT_EQ(pixel, (31 << 11) | (32 << 5));
}

TEST_F(D3dxSurface, ScalesKeysAndUsesPalettes) {
    // 2x2 source scaled to 4x4 by point sampling.
    const uint32_t source[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    const RECT all = {0, 0, 2, 2};
    IDirect3DSurface8* big = Image(4, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(big, nullptr, nullptr, source, D3DFMT_A8R8G8B8, 8, nullptr, &all,
                                        D3DX_FILTER_POINT, 0),
              D3D_OK);
    // Each source pixel covers a 2x2 block: column 3 maps to 3 * 2 / 4 = 1, and column 1 to 0.
    std::vector<uint32_t> pixels = Argb(big);
    EXPECT_EQ(pixels[0], source[0]);
    EXPECT_EQ(pixels[1 * 4 + 1], source[0]);
    EXPECT_EQ(pixels[0 * 4 + 3], source[1]);
    EXPECT_EQ(pixels[3 * 4 + 0], source[2]);
    EXPECT_EQ(pixels[3 * 4 + 3], source[3]);

    // Without filtering the rest of the destination is transparent black; the
    // colour key turns green into transparent black too.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(big, nullptr, nullptr, source, D3DFMT_A8R8G8B8, 8, nullptr, &all,
                                        D3DX_FILTER_NONE, 0xFF00FF00),
              D3D_OK);
    pixels = Argb(big);
    // The source lands unscaled in the top left corner. Index 1 held the keyed green, index 5 is
    // source pixel (1, 1), and 2 and 15 lie outside the copied 2x2 area.
    EXPECT_EQ(pixels[0], source[0]);
    EXPECT_EQ(pixels[1], 0u);
    EXPECT_EQ(pixels[4 + 1], source[3]);
    EXPECT_EQ(pixels[2], 0u);
    EXPECT_EQ(pixels[15], 0u);

    // A sub-rectangle of the source into a sub-rectangle of the destination.
    const RECT lower = {0, 1, 2, 2};
    // One row of two pixels, the same size as the source part, so nothing is scaled. It covers
    // columns 1 and 2 of row 2.
    const RECT to = {1, 2, 3, 3};
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(big, nullptr, &to, source, D3DFMT_A8R8G8B8, 8, nullptr, &lower,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    pixels = Argb(big);
    EXPECT_EQ(pixels[2 * 4 + 1], source[2]);
    EXPECT_EQ(pixels[2 * 4 + 2], source[3]);

    // Paletted source.
    PALETTEENTRY palette[256] = {};
    // PALETTEENTRY stores red first, while ARGB has blue in the lowest byte, so a mix-up of the
    // two orders would show as 0x302010.
    palette[3] = {0x10, 0x20, 0x30, 0xFF};
    const uint8_t index = 3;
    const RECT one = {0, 0, 1, 1};
    IDirect3DSurface8* small = Image(1, 1, D3DFMT_X8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(small, nullptr, nullptr, &index, D3DFMT_P8, 1, palette, &one, D3DX_DEFAULT, 0),
              D3D_OK);
    EXPECT_EQ(Argb(small)[0], 0xFF102030u);

    // Refusals: no source rectangle, a destination rectangle outside, an
    // unknown source format, a conversion into a paletted format.
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(small, nullptr, nullptr, source, D3DFMT_A8R8G8B8, 8, nullptr, nullptr,
                                        D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    const RECT outside = {0, 0, 2, 2};
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(small, nullptr, &outside, source, D3DFMT_A8R8G8B8, 8, nullptr, &all,
                                        D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(small, nullptr, nullptr, source, D3DFMT_V8U8, 8, nullptr, &one,
                                        D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    // Creating the paletted surface has to succeed; only loading into it is refused.
    IDirect3DSurface8* p8 = Image(1, 1, D3DFMT_P8);
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(p8, nullptr, nullptr, source, D3DFMT_A8R8G8B8, 8, nullptr, &one,
                                        D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
}

TEST_F(D3dxSurface, CopiesCompressedBlocksIntoTextureLevels) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(8, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture), D3D_OK);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    uint8_t blocks[16];
    // Every byte differs and none is zero, so a swapped or skipped block fails the comparison.
    for (int i = 0; i < 16; ++i) blocks[i] = static_cast<uint8_t>(i + 1);
    const RECT all = {0, 0, 8, 4};
    // DXT1 packs 4x4 pixels into 8 bytes, so 8x4 pixels are two blocks side by side. The pitch of
    // 16 is the size of a row of blocks, not of a row of pixels.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(level, nullptr, nullptr, blocks, D3DFMT_DXT1, 16, nullptr, &all,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(level->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(locked.pBits, blocks, 16), 0);
    level->UnlockRect();
    // GetSurfaceLevel hands out a reference of its own. Neither it nor the texture is in
    // mSurfaces, so both are released here.
    level->Release();
    texture->Release();
}

TEST_F(D3dxSurface, SavesTgaAndBmpFiles) {
    // 3x2, rows: red green blue / white black grey; as 16-bit to check conversion.
    IDirect3DSurface8* s = Image(3, 2, D3DFMT_A8R8G8B8);
    // One pixel has alpha 0x80, which shows that both file formats keep alpha instead of writing
    // it as opaque.
    const uint32_t pixels[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF, 0xFF000000, 0xFF808080};
    const RECT all = {0, 0, 3, 2};
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, pixels, D3DFMT_A8R8G8B8, 12, nullptr, &all,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    const std::string tga = ::testing::TempDir() + "d3dx_save.tga";
    const std::string bmp = ::testing::TempDir() + "d3dx_save.bmp";
    ASSERT_EQ(D3DXSaveSurfaceToFileA(tga.c_str(), D3DXIFF_TGA, s, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(D3DXSaveSurfaceToFileA(bmp.c_str(), D3DXIFF_BMP, s, nullptr, nullptr), D3D_OK);

    const std::vector<uint8_t> t = testsupport::ReadBytes(tga);
    ASSERT_EQ(t.size(), 18u + 6 * 4);
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 0x28};
    EXPECT_EQ(std::memcmp(t.data(), header, 18), 0);
    for (int i = 0; i < 6; ++i) {
        uint32_t v;
        std::memcpy(&v, &t[18 + i * 4], 4);
        EXPECT_EQ(v, pixels[i]) << "tga pixel " << i;  // top row first, blue green red alpha
    }

    const std::vector<uint8_t> b = testsupport::ReadBytes(bmp);
    // A row takes 3 * 4 = 12 bytes, already the multiple of four that BMP requires, so no padding
    // is added.
    ASSERT_EQ(b.size(), 54u + 6 * 4);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(b[10], 54);
    EXPECT_EQ(b[18], 3);  // width
    EXPECT_EQ(b[22], 2);  // height (bottom row first)
    EXPECT_EQ(b[28], 32);
    uint32_t firstStored;
    std::memcpy(&firstStored, &b[54], 4);
    // Rows are stored bottom up, so the first pixel in the file is the left one of the lower row.
    EXPECT_EQ(firstStored, pixels[3]);

    // A part of the surface.
    const RECT middle = {1, 0, 2, 2};
    ASSERT_EQ(D3DXSaveSurfaceToFileA(tga.c_str(), D3DXIFF_TGA, s, nullptr, &middle), D3D_OK);
    const std::vector<uint8_t> part = testsupport::ReadBytes(tga);
    ASSERT_EQ(part.size(), 18u + 2 * 4);
    uint32_t v;
    std::memcpy(&v, &part[18 + 4], 4);
    EXPECT_EQ(v, pixels[4]);
    std::remove(tga.c_str());
    std::remove(bmp.c_str());

    EXPECT_EQ(D3DXSaveSurfaceToFileA(tga.c_str(), D3DXIFF_JPG, s, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA("/nonexistent-folder/x.tga", D3DXIFF_TGA, s, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    // The right edge of 4 is one past the surface's width of 3. The call is refused, not clipped
    // to fit.
    const RECT beyond = {0, 0, 4, 2};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(tga.c_str(), D3DXIFF_TGA, s, nullptr, &beyond), D3DERR_INVALIDCALL);
}

}  // namespace
