// Texture images: the device format table, the format choice by source depth
// and alpha, size clamps, alpha measurement of shapes, which shape files need
// converting, the loader's options and the borrowed buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Source/World/Render/TextureImage.h"
#include "nixa/memory.h"
#include "nixa/shape.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/formats/viv.h"
#include "tools/formats/shape.h"

namespace {

constexpr uint32_t R5G6B5 = 23, A1R5G5B5 = 25, A4R4G4B4 = 26, A8R8G8B8 = 21, P8 = 41;
constexpr uint32_t DXT1 = 0x31545844u, DXT3 = 0x33545844u, DXT5 = 0x35545844u;

void devices(TextureImage& image, std::vector<uint32_t> formats) {
    image.SetDeviceFormats(formats.data(), int(formats.size()));
}

TEST(TextureFormats, TableLookupsAndDefaults) {
    struct Case {
        uint32_t code;
        const char* name;
        int bits;
        int shapeType;
    } cases[] = {
        {20, "D3DFMT_R8G8B8", 24, 0x7F},   {21, "D3DFMT_A8R8G8B8", 32, 0x7D}, {23, "D3DFMT_R5G6B5", 16, 0x78},
        {25, "D3DFMT_A1R5G5B5", 16, 0x7E}, {26, "D3DFMT_A4R4G4B4", 16, 0x6D}, {28, "D3DFMT_A8", 8, 0x64},
        {41, "D3DFMT_P8", 8, 0x7B},        {DXT1, "D3DFMT_DXT1", 32, 0x60},   {DXT5, "D3DFMT_DXT5", 32, 0x62},
        {12345, "<Unknown D3D format>", 32, 0x78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(NameOfFormat(c.code), c.name);
        EXPECT_EQ(BitsOfFormat(c.code), c.bits);
        EXPECT_EQ(ShapeTypeOfFormat(c.code), c.shapeType);
        EXPECT_EQ(FormatOfName(c.name), c.code == 12345 ? R5G6B5 : c.code);
        EXPECT_EQ(IsDXTFormat(c.code), c.code == DXT1 || c.code == DXT5);
    }
    EXPECT_TRUE(IsDXTFormat(DXT3));
    EXPECT_EQ(FormatOfName("D3DFMT_r5g6b5"), R5G6B5) << "names compare exactly";
    EXPECT_EQ(FormatOfName(nullptr), R5G6B5);
    // Shape types compare on their low 7 bits; the first row wins.
    EXPECT_EQ(FormatOfShapeType(0x78), R5G6B5);
    EXPECT_EQ(FormatOfShapeType(0xFB), P8);
    EXPECT_EQ(FormatOfShapeType(0x01), R5G6B5);
    EXPECT_EQ(PaletteBitsOfFormat(P8), 32);
    EXPECT_EQ(PaletteBitsOfFormat(R5G6B5), 0);
    EXPECT_EQ(AlignUp(17, 16), 32u);
    EXPECT_EQ(FormatImageBytes(R5G6B5, 9, 3), 3 * 32);
    EXPECT_TRUE(IsShapeFileName("track\\ROAD.fsh"));
    EXPECT_TRUE(IsArchiveFileName("cars.VIV"));
    EXPECT_FALSE(IsShapeFileName("fsh"));
}

TEST(TextureFormats, DeviceFormatChoiceTables) {
    struct Case {
        const char* name;
        std::vector<uint32_t> device;
        uint32_t f16[3], f32[3];
    } cases[] = {
        {"all four", {R5G6B5, A1R5G5B5, A4R4G4B4, A8R8G8B8},
         {R5G6B5, A1R5G5B5, A8R8G8B8}, {R5G6B5, A1R5G5B5, A8R8G8B8}},
        {"565 only: 565 everywhere", {R5G6B5}, {R5G6B5, R5G6B5, R5G6B5}, {R5G6B5, R5G6B5, R5G6B5}},
        {"565 and 4444", {R5G6B5, A4R4G4B4}, {R5G6B5, A4R4G4B4, A4R4G4B4}, {R5G6B5, A4R4G4B4, A4R4G4B4}},
        {"8888 only", {A8R8G8B8}, {A8R8G8B8, A8R8G8B8, A8R8G8B8}, {A8R8G8B8, A8R8G8B8, A8R8G8B8}},
        {"1555 is the fallback", {A1R5G5B5, DXT1}, {A1R5G5B5, A1R5G5B5, A1R5G5B5}, {A1R5G5B5, A1R5G5B5, A1R5G5B5}},
        {"nothing", {}, {R5G6B5, R5G6B5, R5G6B5}, {R5G6B5, R5G6B5, R5G6B5}},
    };
    TextureImage image;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices(image, c.device);
        for (int alpha = 0; alpha < 3; ++alpha) {
            EXPECT_EQ(image.mFormats16[alpha], c.f16[alpha]) << "16-bit, alpha " << alpha;
            EXPECT_EQ(image.mFormats32[alpha], c.f32[alpha]) << "32-bit, alpha " << alpha;
            for (int bits : {4, 8, 15, 16}) EXPECT_EQ(image.ChooseTargetFormat(bits, alpha), c.f16[alpha]);
            for (int bits : {24, 32}) EXPECT_EQ(image.ChooseTargetFormat(bits, alpha), c.f32[alpha]);
        }
        EXPECT_EQ(image.ChooseTargetFormat(32, 3), 0u);
        EXPECT_EQ(image.ChooseTargetFormat(16, -1), 0u);
    }
    // A decompressed DXT5 image (full alpha, 32 bits) in order of preference.
    const std::vector<std::pair<std::vector<uint32_t>, uint32_t>> dxt5 = {
        {{R5G6B5, A1R5G5B5, A4R4G4B4, A8R8G8B8}, A8R8G8B8},
        {{R5G6B5, A1R5G5B5, A4R4G4B4}, A4R4G4B4},
        {{R5G6B5, A1R5G5B5}, A1R5G5B5},
        {{R5G6B5}, R5G6B5},
    };
    for (const auto& d : dxt5) {
        devices(image, d.first);
        EXPECT_EQ(image.ChooseTargetFormat(32, ALPHA_FULL), d.second);
    }
    devices(image, {R5G6B5, DXT1, DXT3});
    EXPECT_TRUE(image.SupportsShapeType(0x60));
    EXPECT_TRUE(image.SupportsShapeType(0x61));
    EXPECT_FALSE(image.SupportsShapeType(0x62));
    EXPECT_FALSE(image.HasFormat(0)) << "an empty entry is no format";
}

TEST(TextureFormats, SizeClamps) {
    struct Case {
        int maxW, maxH;
        bool pow2, square;
        int w, h, outW, outH;
    } cases[] = {
        {2048, 2048, true, false, 300, 200, 256, 128},  {2048, 2048, true, true, 300, 200, 128, 128},
        {2048, 1024, true, true, 2048, 2048, 512, 512}, {2048, 1024, false, true, 2048, 2048, 1024, 1024},
        {1000, 600, true, false, 2000, 2000, 512, 512}, {256, 256, false, false, 300, 100, 256, 100},
        {2048, 2048, true, false, 3, 2, 2, 2},          {2048, 2048, true, false, 1, 1, 1, 1},
        {2048, 2048, false, false, 300, 200, 300, 200}, {1024, 1024, true, true, 2048, 4096, 1024, 1024},
    };
    TextureImage image;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxW) + "x" + std::to_string(c.maxH) + (c.pow2 ? " pow2" : "") +
                     (c.square ? " square" : "") + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        image.mMaxWidth = c.maxW;
        image.mMaxHeight = c.maxH;
        image.mPowerOfTwo = c.pow2;
        image.mSquare = c.square;
        int w = c.w, h = c.h;
        image.ClampSize(&w, &h);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }
    image.mPowerOfTwo = 1;
    image.mSquare = 0;
    int w = 5000, h = 300;
    image.FitShape(&w, &h);  // no limits
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(h, 256);
}

// A one-image chain of a type with the pixels given, plus an optional palette.
Bytes chain(int type, int width, int height, const Bytes& pixels, const Bytes& palette = {}) {
    std::vector<ShapeBlock> blocks = {MakeShapeImage(type, width, height, 0, pixels)};
    if (!palette.empty()) blocks.push_back(MakeShapePalette(0x2A, 256, palette));
    Bytes out;
    EXPECT_TRUE(BuildShapeChain(blocks, &out));
    return out;
}
Bytes words16(std::vector<uint16_t> v) {
    Bytes b;
    for (uint16_t x : v) b.push_back(uint8_t(x)), b.push_back(uint8_t(x >> 8));
    return b;
}
Bytes words32(std::vector<uint32_t> v) {
    Bytes b;
    for (uint32_t x : v)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(x >> (8 * i)));
    return b;
}
Bytes palette(uint32_t alphaOfEntry7) {
    std::vector<uint32_t> p(256, 0xFF102030u);
    p[7] = (alphaOfEntry7 << 24) | 0x102030u;
    return words32(p);
}

TEST(TextureFormats, AlphaKindOfShapes) {
    struct Case {
        const char* name;
        Bytes shape;
        int detected, assumed;
    } cases[] = {
        {"8888 opaque", chain(0x7D, 2, 1, words32({0xFF000000, 0xFF123456})), 0, 2},
        {"8888 cut-out", chain(0x7D, 2, 1, words32({0xFF000000, 0x00123456})), 1, 2},
        {"8888 blended", chain(0x7D, 2, 1, words32({0x80000000, 0x00123456})), 2, 2},
        {"4444 opaque", chain(0x6D, 2, 1, words16({0xF123, 0xF456})), 0, 2},
        {"4444 cut-out", chain(0x6D, 2, 1, words16({0xF123, 0x0456})), 1, 2},
        {"4444 blended", chain(0x6D, 2, 1, words16({0x7123, 0xF456})), 2, 2},
        {"1555 all set", chain(0x7E, 2, 1, words16({0x8000, 0xFFFF})), 0, 1},
        {"1555 one clear", chain(0x7E, 2, 1, words16({0x8000, 0x7FFF})), 1, 1},
        {"565", chain(0x78, 2, 1, words16({0, 0})), 0, 0},
        {"888", chain(0x7F, 1, 1, Bytes{1, 2, 3}), 0, 0},
        {"palette all opaque", chain(0x7B, 2, 1, Bytes{0, 7}, palette(255)), 0, 0},
        {"palette with one clear entry", chain(0x7B, 2, 1, Bytes{0, 1}, palette(0)), 2, 2},
        {"DXT1", chain(0x60, 4, 4, Bytes(8, 0)), 1, 1},
        {"DXT3", chain(0x61, 4, 4, Bytes(16, 0)), 2, 2},
        {"DXT5", chain(0x62, 4, 4, Bytes(16, 0)), 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SHAPE_checkchain(c.shape.data(), int32_t(c.shape.size())));
        const SHAPEHEADER* image = reinterpret_cast<const SHAPEHEADER*>(c.shape.data());
        EXPECT_EQ(ShapeAlphaKind(image, true), c.detected);
        EXPECT_EQ(ShapeAlphaKind(image, false), c.assumed);
    }
}

Bytes shapeFile(std::vector<ShapeEntry> entries) {
    ShapeFileContents contents;
    contents.shapes = std::move(entries);
    Bytes out;
    EXPECT_TRUE(BuildShapeFile(contents, &out));
    return out;
}

TEST(TextureFormats, WhichShapeFilesNeedConverting) {
    TextureImage image;
    devices(image, {R5G6B5, A1R5G5B5, A8R8G8B8, DXT1});
    image.mMaxWidth = image.mMaxHeight = 2048;
    image.mPowerOfTwo = 1;
    const Bytes px565(64 * 64 * 2, 0), px8888(16 * 16 * 4, 0xFF);
    struct Case {
        const char* name;
        Bytes file;
        bool needs;
    } cases[] = {
        {"565 power of two", shapeFile({{"road", {MakeShapeImage(0x78, 64, 64, 0, px565)}}}), false},
        {"565 of 48 wide", shapeFile({{"road", {MakeShapeImage(0x78, 48, 64, 0, Bytes(48 * 64 * 2, 0))}}}), true},
        {"opaque 8888 is assumed blended: kept",
         shapeFile({{"sky", {MakeShapeImage(0x7D, 16, 16, 0, px8888)}}}), false},
        {"supported DXT1 kept", shapeFile({{"kerb", {MakeShapeImage(0x60, 8, 8, 0, Bytes(32, 0))}}}), false},
        {"DXT5 without support", shapeFile({{"glow", {MakeShapeImage(0x62, 8, 8, 0, Bytes(64, 0))}}}), true},
        {"1 x 1 markers never", shapeFile({{"mark", {MakeShapeImage(0x7D, 1, 1, 0, Bytes(4, 0))}}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SHAPE_checkfile(c.file.data(), int32_t(c.file.size())));
        EXPECT_EQ(image.ShapeNeedsConversion(c.file.data()), c.needs);
    }
    // With alpha detection an opaque 8888 image would become 565.
    ShapeOptions detect;
    detect.detectAlpha = 1;
    image.InstallOptions(&detect);
    EXPECT_TRUE(image.ShapeNeedsConversion(cases[2].file.data()));
    image.InstallOptions(nullptr);
    EXPECT_FALSE(image.ShapeNeedsConversion(cases[2].file.data()));
}

TEST(TextureFormats, LoadOptionsScratchAndBuffer) {
    TextureImage& global = GetTextureImage();
    EXPECT_EQ(global.Options().mipMaps, 0);
    {
        ShapeLoadOptions options;
        options.mipMaps = 1;
        EXPECT_EQ(&global.Options(), static_cast<const ShapeOptions*>(&options));
        EXPECT_EQ(global.Options().mipMaps, 1);
    }
    EXPECT_EQ(global.Options().mipMaps, 0) << "the image's own options are back";

    TextureImage image;
    EXPECT_EQ(image.GetBufferSize(), TextureImage::kInitialBuffer);
    EXPECT_EQ(image.GrowBuffer(10), 0);
    EXPECT_EQ(image.GetBufferSize(), TextureImage::kInitialBuffer) << "never shrinks";
    EXPECT_EQ(image.GrowBuffer(TextureImage::kInitialBuffer + 16), 0);
    EXPECT_EQ(image.GetBufferSize(), TextureImage::kInitialBuffer + 16);
    {
        TextureImage::ScratchLock lock(&image);
        EXPECT_EQ(lock.GetSize(), TextureImage::kInitialBuffer);
        const char text[] = "shape bytes";
        EXPECT_TRUE(lock.Assign(text, sizeof text));
        EXPECT_STREQ(static_cast<const char*>(lock.GetData()), text);
        std::vector<uint8_t> big(TextureImage::kInitialBuffer + 1, 7);
        EXPECT_TRUE(lock.Assign(big.data(), big.size()));
        EXPECT_EQ(lock.GetSize(), big.size());
    }
}

}  // namespace

namespace {

const SHAPEHEADER* imageOf(const uint8_t* file, int index) { return SHAPE_getbyindex(file, index); }

// A set-up image: the device's formats, limits and size rules.
void setUp(TextureImage& image, std::vector<uint32_t> formats, int maxSide, bool pow2, bool square) {
    devices(image, formats);
    image.mMaxWidth = image.mMaxHeight = maxSide;
    image.mPowerOfTwo = pow2;
    image.mSquare = square;
    image.mState = 0;
}

Bytes rgb24(int w, int h) {
    Bytes b;
    for (int i = 0; i < w * h; ++i) b.push_back(uint8_t(i)), b.push_back(uint8_t(i * 3)), b.push_back(uint8_t(i * 7));
    return b;
}

TEST(TextureConversion, FormatsAndSizesOfConvertedImages) {
    EnsureGameHeap();
    struct Case {
        const char* name;
        std::vector<uint32_t> device;
        int maxSide;
        bool pow2, square, halfDecompressed, mips;
        ShapeEntry entry;
        int type, width, height, mipLevels;
    } cases[] = {
        {"24-bit opaque becomes 565", {R5G6B5, A8R8G8B8}, 2048, false, false, false, false,
         {"rgb", {MakeShapeImage(0x7F, 4, 4, 0, rgb24(4, 4))}}, 0x78, 4, 4, 0},
        {"300x200 to powers of two", {R5G6B5, A8R8G8B8}, 2048, true, false, false, false,
         {"big", {MakeShapeImage(0x7D, 300, 200, 0, Bytes(300 * 200 * 4, 0xFF))}}, 0x7D, 256, 128, 0},
        {"and square", {R5G6B5, A8R8G8B8}, 2048, true, true, false, false,
         {"big", {MakeShapeImage(0x7D, 300, 200, 0, Bytes(300 * 200 * 4, 0xFF))}}, 0x7D, 128, 128, 0},
        {"supported DXT1 kept", {R5G6B5, DXT1}, 2048, true, false, false, false,
         {"kerb", {MakeShapeImage(0x60, 8, 8, 0, Bytes(32, 0x55))}}, 0x60, 8, 8, 0},
        {"DXT5 decompressed at half size", {R5G6B5, A4R4G4B4, A8R8G8B8}, 2048, true, false, true, false,
         {"glow", {MakeShapeImage(0x62, 8, 8, 0, Bytes(64, 0x33))}}, 0x7D, 4, 4, 0},
        {"mip levels down to 8 pixels", {R5G6B5}, 2048, true, false, false, true,
         {"road", {MakeShapeImage(0x78, 64, 32, 0, Bytes(64 * 32 * 2, 0x11))}}, 0x78, 64, 32, 2},
        {"no levels below 16", {R5G6B5}, 2048, true, false, false, true,
         {"road", {MakeShapeImage(0x78, 8, 8, 0, Bytes(8 * 8 * 2, 0x11))}}, 0x78, 8, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureImage image;
        setUp(image, c.device, c.maxSide, c.pow2, c.square);
        ShapeOptions options;
        options.halfSizeDecompressed = c.halfDecompressed;
        options.mipMaps = c.mips;
        image.InstallOptions(&options);
        const Bytes file = shapeFile({c.entry});
        ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));
        uint8_t* converted = static_cast<uint8_t*>(image.ConvertShape(file.data(), 0));
        ASSERT_NE(converted, nullptr);
        const int32_t size = int32_t(MEM_size(converted));
        ASSERT_TRUE(SHAPE_checkfile(converted, size)) << "a well-formed file";
        EXPECT_EQ(SHAPE_count(converted), 1);
        const SHAPEHEADER* out = imageOf(converted, 0);
        EXPECT_EQ(SHAPE_type(out) & 0x7F, c.type);
        EXPECT_EQ(SHAPE_width(out), c.width);
        EXPECT_EQ(SHAPE_height(out), c.height);
        EXPECT_EQ(SHAPE_mips(out), c.mipLevels);
        char name[8] = {};
        SHAPE_getname(converted, 0, name);
        EXPECT_EQ(std::string(name).substr(0, c.entry.name.size()), c.entry.name);
        if (std::string(c.name) == "supported DXT1 kept")
            EXPECT_EQ(std::memcmp(SHAPE_data(out), SHAPE_data(imageOf(file.data(), 0)), 32), 0);
        MEM_free(converted);
    }
}

TEST(TextureConversion, CompanionMarkersScaleWithTheirImage) {
    EnsureGameHeap();
    TextureImage image;
    setUp(image, {R5G6B5}, 32, true, false);
    auto marker = [](int cx, int cy, uint32_t x, uint32_t y) {
        ShapeBlock b = MakeShapeImage(0x78, 1, 1, 0, Bytes(2, 0), x | (y << 16), cx, cy);
        return b;
    };
    const Bytes file = shapeFile({{"main", {MakeShapeImage(0x78, 64, 64, 0, Bytes(64 * 64 * 2, 0x22))}},
                                  {"m1", {marker(10, 20, 21, 7)}},
                                  {"m2", {marker(4, 8, 40, 16)}}});
    ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));
    std::vector<uint8_t> out(1 << 16);
    uint8_t* end = image.ConvertShapeFile(file.data(), out.data(), out.size());
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(SHAPE_checkfile(out.data(), int32_t(end - out.data())));
    EXPECT_EQ(SHAPE_width(imageOf(out.data(), 0)), 32);
    struct Expect {
        int cx, cy;
        uint32_t x, y;
    } expected[] = {{5, 9, 11, 4}, {2, 4, 20, 8}};  // 3.5 rounds up to 4 and lowers the centre by 1
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        SHAPEHEADER h;
        std::memcpy(&h, imageOf(out.data(), i + 1), sizeof h);
        EXPECT_EQ(h.width, 1);
        EXPECT_EQ(h.xcentre, expected[i].cx);
        EXPECT_EQ(h.ycentre, expected[i].cy);
        EXPECT_EQ(h.flags & 0xFFF, expected[i].x);
        EXPECT_EQ((h.flags >> 16) & 0xFFF, expected[i].y);
    }
}

TEST(TextureConversion, NeverWritesPastTheOutputArea) {
    EnsureGameHeap();
    TextureImage image;
    setUp(image, {R5G6B5, A8R8G8B8}, 2048, true, false);
    const Bytes file = shapeFile({{"rgb", {MakeShapeImage(0x7F, 16, 16, 0, rgb24(16, 16))}},
                                  {"sky", {MakeShapeImage(0x7D, 8, 8, 0, Bytes(8 * 8 * 4, 0x80))}}});
    std::vector<uint8_t> full(1 << 16);
    uint8_t* end = image.ConvertShapeFile(file.data(), full.data(), full.size());
    ASSERT_NE(end, nullptr);
    const size_t needed = size_t(end - full.data());
    for (size_t capacity : {size_t(0), size_t(15), size_t(40), needed / 2, needed - 1}) {
        SCOPED_TRACE(capacity);
        std::vector<uint8_t> out(capacity + 64, 0xCD);
        EXPECT_EQ(image.ConvertShapeFile(file.data(), out.data(), capacity), nullptr);
        for (size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD) << "byte " << i << " written";
    }
    size_t used = 0;
    std::vector<uint8_t> out(needed);
    EXPECT_EQ(image.ConvertShapeFileInto(file.data(), out.data(), out.size(), &used), 0);
    EXPECT_EQ(used, needed);
    // Without a device nothing is converted.
    TextureImage none;
    EXPECT_EQ(none.ConvertShape(file.data(), 0), nullptr);
}

}  // namespace

namespace {

// The pixel buffer grows only for a file that needs more room than it has,
// and goes back to its usual size afterwards; a file that cannot be
// converted is refused at the first try.
TEST(TextureConversion, OnlyAFileShortOfRoomIsTriedAgainInALargerBuffer) {
    EnsureGameHeap();
    TextureImage image;
    setUp(image, {R5G6B5, A8R8G8B8}, 2048, false, false);
    ShapeOptions mips;
    mips.mipMaps = 1;
    image.InstallOptions(&mips);
    // 1024 x 1536 32-bit pixels: 6 MiB, more than the buffer's 5.
    const Bytes large = shapeFile({{"sky", {MakeShapeImage(0x7D, 1024, 1536, 0, Bytes(1024 * 1536 * 4, 0x80))}}});
    // Type 0x02 has a depth but no conversion.
    const Bytes unconvertible = shapeFile({{"odd", {MakeShapeImage(0x02, 16, 16, 0, Bytes(16 * 16, 1))}}});
    ASSERT_TRUE(SHAPE_checkfile(large.data(), int32_t(large.size())));
    ASSERT_TRUE(SHAPE_checkfile(unconvertible.data(), int32_t(unconvertible.size())));
    ASSERT_EQ(image.GetBufferSize(), TextureImage::kInitialBuffer);

    uint8_t* converted = static_cast<uint8_t*>(image.ConvertShape(large.data(), 0));
    ASSERT_NE(converted, nullptr);
    const SHAPEHEADER* sky = imageOf(converted, 0);
    EXPECT_EQ(SHAPE_width(sky), 1024);
    EXPECT_EQ(SHAPE_mips(sky), 7) << "levels down to 8 pixels";
    EXPECT_GT(size_t(MEM_size(converted)), TextureImage::kInitialBuffer);
    EXPECT_EQ(image.GetBufferSize(), TextureImage::kInitialBuffer) << "the grown buffer is given back";
    MEM_free(converted);

    testsupport::WarningCapture warnings;
    EXPECT_EQ(image.ConvertShape(unconvertible.data(), 0), nullptr);
    EXPECT_EQ(warnings.size(), 1u) << "converted once, not again in larger buffers";
    EXPECT_EQ(image.GetBufferSize(), TextureImage::kInitialBuffer);
    image.InstallOptions(nullptr);
}

TEST(TextureConversion, ArchiveShapesLandInTheTrackClassSizedToFit) {
    EnsureGameHeap();
    testsupport::TempDir scratch("qrz_texarchive");
    TextureImage image;
    setUp(image, {R5G6B5, A8R8G8B8}, 2048, true, false);
    const Bytes good = shapeFile({{"rgb", {MakeShapeImage(0x7F, 16, 16, 0, rgb24(16, 16))}}});
    Bytes bad = good;
    bad[8] = 0x40;  // an image count the file cannot hold
    const std::string archive = scratch / "persist.viv";
    ASSERT_TRUE(WriteVivFile(archive, {{"road.fsh", good}, {"bad.fsh", bad}}, VivOptions{}));
    const int32_t before = MEM_largestfree(CLASS_TRACK);

    uint8_t* converted = static_cast<uint8_t*>(image.LoadArchiveShape(archive.c_str(), "road.fsh"));
    ASSERT_NE(converted, nullptr);
    const int32_t size = MEM_size(converted);
    EXPECT_TRUE(SHAPE_checkfile(converted, size));
    EXPECT_LT(size, 16 * 16 * 2 + 256) << "shrunk to the converted file";
    EXPECT_EQ(SHAPE_type(SHAPE_getbyindex(converted, 0)) & 0x7F, 0x78);
    MEM_free(converted);

    // A damaged member is said once, naming the archive and the member, and
    // raises no warning box.
    PRINT_forgetdatafaults();
    testsupport::WarningCapture warnings;
    testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
    for (int level = 0; level < 2; ++level)
        EXPECT_EQ(image.LoadArchiveShape(archive.c_str(), "bad.fsh"), nullptr);
    ASSERT_EQ(alert.size(), 1u) << alert.takeText();
    EXPECT_TRUE(alert.contains({archive, "bad.fsh is no usable shape file", "images are not drawn"})) << alert[0];
    EXPECT_TRUE(general.empty()) << general.front();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    PRINT_forgetdatafaults();
    EXPECT_EQ(image.LoadArchiveShape(archive.c_str(), "missing.fsh"), nullptr);
    TextureImage none;
    EXPECT_EQ(none.LoadArchiveShape(archive.c_str(), "road.fsh"), nullptr) << "no device";
    CloseAllBigArchives();
    EXPECT_EQ(MEM_largestfree(CLASS_TRACK), before) << "nothing left in the track class";
}

// The smaller helpers: the depth ratio of a format to a shape, the end of an
// image's chain, one image converted into a block of a memory class and the
// scratch block copied out.
TEST(TextureHelpers, BitsRatioOfAFormatToAShape) {
    struct Case {
        const char* name;
        uint32_t format;
        int type;
        float ratio;
    } cases[] = {
        {"32-bit format over a 16-bit shape", A8R8G8B8, 0x78, 2.0f},
        {"16-bit format over a 32-bit shape", R5G6B5, 0x7D, 0.5f},
        {"8-bit format over an 8-bit shape", P8, 0x7B, 1.0f},
        {"16-bit format over a 15-bit shape", R5G6B5, 0x7E, 16.0f / 15.0f},
        {"unknown format counts 32 bits", 12345, 0x78, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes image = MakeShapeImage(c.type, 2, 2, 0, Bytes(ShapePixelBytes(c.type, 2, 2, 0), 0)).bytes;
        EXPECT_FLOAT_EQ(FormatBitsRatio(c.format, reinterpret_cast<const SHAPEHEADER*>(image.data())), c.ratio);
    }
    const Bytes comment = MakeShapeComment("no depth").bytes;
    EXPECT_EQ(FormatBitsRatio(R5G6B5, reinterpret_cast<const SHAPEHEADER*>(comment.data())), 0.0f);
    EXPECT_EQ(FormatBitsRatio(R5G6B5, nullptr), 0.0f);
}

TEST(TextureHelpers, ChainEndIsJustPastTheLastBlock) {
    struct Case {
        const char* name;
        std::vector<ShapeBlock> chain;
    } cases[] = {
        {"an image alone", {MakeShapeImage(0x78, 8, 4, 0, Bytes(8 * 4 * 2, 0x21))}},
        {"with palette and comment",
         {MakeShapeImage(0x7B, 4, 4, 0, Bytes(16, 1)), MakeShapePalette32(std::vector<uint32_t>(256, 0xFF102030u)),
          MakeShapeComment("kerb")}},
        {"with mip levels and info", {MakeShapeImage(0x7D, 16, 16, 2, Bytes(ShapePixelBytes(0x7D, 16, 16, 2), 3)),
                                      MakeShapeInfo(64, 9)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chain;
        ASSERT_TRUE(BuildShapeChain(c.chain, &chain));
        ASSERT_TRUE(SHAPE_checkchain(chain.data(), int32_t(chain.size())));
        const SHAPEHEADER* image = reinterpret_cast<const SHAPEHEADER*>(chain.data());
        EXPECT_EQ(ShapeChainEnd(image), chain.data() + chain.size());
        EXPECT_EQ(ShapeChainEnd(image) - chain.data(), SHAPE_attachmentsize(image));
    }
    EXPECT_EQ(ShapeChainEnd(nullptr), nullptr);
}

TEST(TextureHelpers, OneImageIntoABlockOfAMemoryClass) {
    EnsureGameHeap();
    struct Case {
        const char* name;
        uint32_t target;
        float scale;
        int type, side;
    } cases[] = {
        {"24-bit to 565", R5G6B5, 1.0f, 0x78, 16},
        {"to 8888 at half size", A8R8G8B8, 0.5f, 0x7D, 8},
    };
    const Bytes file = shapeFile({{"rgb", {MakeShapeImage(0x7F, 16, 16, 0, rgb24(16, 16))}}});
    const SHAPEHEADER* source = imageOf(file.data(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureImage image;
        setUp(image, {R5G6B5, A8R8G8B8}, 2048, true, false);
        const int32_t before = MEM_largestfree(CLASS_TRACK);
        void* block = image.ConvertImageToBlock(source, c.target, c.scale, CLASS_TRACK);
        ASSERT_NE(block, nullptr);
        EXPECT_LT(MEM_largestfree(CLASS_TRACK), before) << "the block is the class's";
        const int32_t size = MEM_size(block);
        ASSERT_TRUE(SHAPE_checkchain(block, size));
        const SHAPEHEADER* made = static_cast<const SHAPEHEADER*>(block);
        EXPECT_EQ(SHAPE_type(made) & 0x7F, c.type);
        EXPECT_EQ(SHAPE_width(made), c.side);
        EXPECT_EQ(SHAPE_height(made), c.side);
        // The same bytes as the conversion into an area of its own, exactly their size.
        std::vector<uint8_t> direct(TextureImage::kInitialBuffer);
        size_t used = direct.size();
        ASSERT_EQ(image.ConvertImage(source, direct.data(), c.target, &used, c.scale), 0);
        ASSERT_EQ(size_t(size), used);
        EXPECT_EQ(std::memcmp(block, direct.data(), used), 0);
        MEM_free(block);
        EXPECT_EQ(MEM_largestfree(CLASS_TRACK), before);
    }
    TextureImage none;
    EXPECT_EQ(none.ConvertImageToBlock(source, R5G6B5, 1.0f, CLASS_TRACK), nullptr) << "no device";
}

TEST(TextureHelpers, ScratchCopiedOut) {
    TextureImage image;
    TextureImage::ScratchLock lock(&image);
    const char text[] = "scratch bytes";
    ASSERT_TRUE(lock.Assign(text, sizeof text));
    struct Case {
        size_t size;
        bool copied;
    } cases[] = {{sizeof text, true}, {4, true}, {0, true}, {TextureImage::kInitialBuffer, true},
                 {TextureImage::kInitialBuffer + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> out(c.size + 1, '#');
        EXPECT_EQ(lock.CopyOut(out.data(), c.size), c.copied);
        const size_t expectSame = c.copied ? std::min(c.size, sizeof text) : 0;
        EXPECT_EQ(std::memcmp(out.data(), text, expectSame), 0);
        EXPECT_EQ(out[c.size], '#') << "nothing past the size";
        if (!c.copied) EXPECT_EQ(out[0], '#') << "a refused copy writes nothing";
    }
    EXPECT_FALSE(lock.CopyOut(nullptr, 4));
}

// Growing keeps the bytes and makes room past them; shrinking keeps what fits
// and refuses a copy of more than is left.
TEST(TextureHelpers, ScratchResized) {
    TextureImage image;
    TextureImage::ScratchLock lock(&image);
    const char text[] = "scratch bytes";
    ASSERT_TRUE(lock.Assign(text, sizeof text));
    ASSERT_TRUE(lock.Resize(TextureImage::kInitialBuffer + 64));
    EXPECT_EQ(lock.GetSize(), TextureImage::kInitialBuffer + 64);
    EXPECT_STREQ(static_cast<const char*>(lock.GetData()), text);
    static_cast<uint8_t*>(lock.GetData())[TextureImage::kInitialBuffer + 63] = 9;
    ASSERT_TRUE(lock.Resize(4));
    EXPECT_EQ(lock.GetSize(), 4u);
    EXPECT_EQ(std::memcmp(lock.GetData(), text, 4), 0);
    char out[8] = {};
    EXPECT_FALSE(lock.CopyOut(out, 5));
    EXPECT_TRUE(lock.CopyOut(out, 4));
    ASSERT_TRUE(lock.Resize(0));
    EXPECT_EQ(lock.GetSize(), 0u);
    EXPECT_TRUE(lock.Assign(text, sizeof text)) << "an emptied block grows again";
    EXPECT_STREQ(static_cast<const char*>(lock.GetData()), text);
}

}  // namespace
