// Immediate drawing on the gl back end, headless: the Gouraud batcher draws a
// triangle strip and a line strip whose seams fall on the batch boundary, and
// a font run draws text, whole or split over several draws. The pixels read
// back are compared with small reference pictures, one character per 4 x 4
// block of pixels, each block sampled at its centre.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/Font.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/font.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tools/formats/fntf.h"

#include "tests/cmn/zolt/GlContextOpen.h"
#include "tests/support/Frame.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/ZoltHeap.h"

namespace {

int QuietImmediateGl(const char*, va_list) { return 0; }

void* ShapePlainImmediateGl(const char*, int32_t size, uint32_t) { return std::malloc(size_t(size)); }
void* ShapeAlignedImmediateGl(const char*, int32_t size, uint32_t, uint32_t align, uint32_t) {
    return std::aligned_alloc(align < 16 ? 16 : align, (size_t(size) + 15) & ~size_t(15));
}
void ShapeReleaseImmediateGl(void* p) { std::free(p); }

constexpr int kSizeImmediateGl = 64;
constexpr int kCell = 4;
constexpr uint32_t kClearImmediateGl = 0xFF203040;

// Picture characters: '.' the clear colour, '?' not compared, others from the table.
struct Ink {
    char key;
    uint32_t argb;
};

class ImmediateGl : public ::testing::Test {
protected:
    void SetUp() override {
        gltestenv::KeepGlDriverLoaded();
        D3D8_SetBackend(D3D8Backend::GL);
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(QuietImmediateGl);
        SHAPE_setallocator(ShapePlainImmediateGl, ShapeAlignedImmediateGl, ShapeReleaseImmediateGl);
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        ZOLT::SetFontShapeType(0);
        ASSERT_NO_FATAL_FAILURE(gltest::OpenContext(kSizeImmediateGl, kSizeImmediateGl, &mDevice, &mContext));
        mViewport = mContext->CreateViewport();
        ASSERT_NE(mViewport, nullptr);
        mViewport->SetViewport(0, 0, kSizeImmediateGl, kSizeImmediateGl, 0, 1);
        mViewport->SetScreenOrthographic(0.0f, 10.0f);
        mViewport->SetClearColour(kClearImmediateGl);
    }

    void TearDown() override {
        for (FONTDATA* font : mFonts) FONT_release(font);
        mFonts.clear();
        FONT_setrenderer(nullptr);
        mBatcher.reset();
        gltest::CloseDevice(&mDevice);
        ZOLT::SetFontShapeType(0);
        testsupport::SetZoltHeap(nullptr, nullptr);
        SHAPE_setallocator(nullptr, nullptr, nullptr);
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        ZOLT::ForgetDeviceCaps();
    }

    void BeginFrame() {
        mContext->BeginFrame();
        mViewport->Begin();
        mViewport->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    }

    // Ends the scene and reads the back buffer (before it is presented).
    std::vector<uint32_t> EndFrame() {
        mViewport->End();
        std::vector<uint32_t> pixels = testsupport::ReadBackBuffer(mContext, kSizeImmediateGl, kSizeImmediateGl);
        mContext->EndFrame();
        return pixels;
    }

    static bool Near(uint32_t pixel, uint32_t argb) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((pixel >> shift) & 0xFF) - int((argb >> shift) & 0xFF)) > 3) return false;
        return true;
    }

    // Compares the centre 2 x 2 pixels of every block with the picture.
    static void ExpectPicture(const std::vector<uint32_t>& pixels, const std::vector<std::string>& picture,
                              std::initializer_list<Ink> inks) {
        ASSERT_EQ(pixels.size(), size_t(kSizeImmediateGl * kSizeImmediateGl));
        int wrong = 0;
        for (size_t row = 0; row < picture.size(); ++row) {
            for (size_t column = 0; column < picture[row].size(); ++column) {
                const char key = picture[row][column];
                if (key == '?') continue;
                uint32_t want = kClearImmediateGl;
                for (const Ink& ink : inks)
                    if (ink.key == key) want = ink.argb;
                for (int dy = 1; dy <= 2; ++dy)
                    for (int dx = 1; dx <= 2; ++dx) {
                        const int x = int(column) * kCell + dx, y = int(row) * kCell + dy;
                        const uint32_t got = pixels[size_t(y) * kSizeImmediateGl + size_t(x)];
                        if (!Near(got, want) && ++wrong <= 5)
                            ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex << got << ", expected "
                                          << want << " ('" << key << "')";
                    }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    ZOLT::Viewport* mViewport = nullptr;
    std::unique_ptr<ZOLT::DrawGouraud> mBatcher;
    std::vector<FONTDATA*> mFonts;
    std::list<Bytes> mRecords;
};

// ---- The batcher ------------------------------------------------------------------------------

constexpr uint32_t kRed = 0xFFE02010, kGreen = 0xFF10E020;

TEST_F(ImmediateGl, StripsDrawnAcrossTheBatchBoundaryLoseNothing) {
    mBatcher = std::make_unique<ZOLT::DrawGouraud>();
    ASSERT_TRUE(mBatcher->Init());
    ZOLT::DrawGouraud& b = *mBatcher;
    constexpr uint32_t kCapacity = ZOLT::DrawGouraud::kCapacity;
    auto add = [&](float x, float y, uint32_t colour) { b.AddVertex({x, y, -1.0f, 1.0f}, colour); };

    BeginFrame();
    // A band of six triangles, x 8 to 56, y 8 to 24; degenerate triangles
    // before it put the batch boundary after its fourth vertex, inside the
    // band (x 24 to 40 is the triangle pair that needs the carried seam).
    b.SetPrimitiveType(ZOLT::PT_TRIANGLESTRIP);
    const float band[8][2] = {{8, 8}, {8, 24}, {24, 8}, {24, 24}, {40, 8}, {40, 24}, {56, 8}, {56, 24}};
    for (uint32_t i = 0; i < kCapacity - 4; ++i) add(8, 8, kRed);
    for (const auto& v : band) add(v[0], v[1], kRed);
    b.EndPrimitive();
    // A line at y 40.5 from x 8 to 56 whose middle vertex is the last of a batch.
    b.SetPrimitiveType(ZOLT::PT_LINESTRIP);
    for (uint32_t i = 0; i < kCapacity - 1; ++i) add(8, 40.5f, kGreen);
    ASSERT_EQ(b.GetVertexCount(), kCapacity - 1);
    add(32, 40.5f, kGreen);
    EXPECT_EQ(b.GetVertexCount(), 1u);  // flushed, its last vertex carried
    add(56, 40.5f, kGreen);
    b.EndPrimitive();
    const std::vector<uint32_t> pixels = EndFrame();

    const std::vector<std::string> picture = {
        "................",
        "................",
        "..RRRRRRRRRRRR..",
        "..RRRRRRRRRRRR..",
        "..RRRRRRRRRRRR..",
        "..RRRRRRRRRRRR..",
        "................",
        "................",
        "................",
        "................",
        "????????????????",  // the line, checked below
        "................",
        "................",
        "................",
        "................",
        "................",
    };
    ExpectPicture(pixels, picture, {{'R', kRed}});
    // The line covers every column between its ends in rows 39 to 42 (where
    // exactly depends on the pixel-centre convention) and nothing else there.
    ASSERT_EQ(pixels.size(), size_t(kSizeImmediateGl * kSizeImmediateGl));
    int missing = 0;
    for (int x = 10; x < 54; ++x) {
        bool found = false;
        for (int y = 39; y <= 42; ++y) found = found || Near(pixels[size_t(y) * kSizeImmediateGl + size_t(x)], kGreen);
        if (!found && ++missing <= 3) ADD_FAILURE() << "no line at column " << x;
    }
    for (int x : {2, 61})
        for (int y = 39; y <= 42; ++y) EXPECT_TRUE(Near(pixels[size_t(y) * kSizeImmediateGl + size_t(x)], kClearImmediateGl)) << x << "," << y;
}

// ---- Fonts ------------------------------------------------------------------------------------

// Three glyphs of 3 x 5 texels; '#' is palette entry 15 (opaque white), '.'
// entry 0 (transparent).
FntfFont TextFont() {
    const struct {
        int code;
        const char* rows;
    } shapes[] = {
        {'A', ".#." "#.#" "###" "#.#" "#.#"},
        {'B', "##." "#.#" "##." "#.#" "##."},
        {'C', ".##" "#.." "#.." "#.." ".##"},
    };
    FntfFont font;
    for (const auto& s : shapes) {
        FntfGlyph g;
        g.code = s.code;
        g.width = 3;
        g.height = 5;
        g.advance = 4;
        for (const char* p = s.rows; *p; ++p) g.pixels.push_back(*p == '#' ? 15 : 0);
        font.glyphs.push_back(g);
    }
    font.lineHeight = 6;
    font.height = 6;
    return font;
}

TEST_F(ImmediateGl, AFontRunDrawsTextWholeOrSplitOverSeveralDraws) {
    constexpr uint32_t kText = 0xFFFFC040;  // white texels times this colour
    const std::vector<std::string> picture = {
        "................",
        "..Y..YY...YY....",
        ".Y.Y.Y.Y.Y......",
        ".YYY.YY..Y......",
        ".Y.Y.Y.Y.Y......",
        ".Y.Y.YY...YY....",
        "................",
        "................",
    };
    FONT_setrenderer(ZOLT::GetFontRenderOps());
    for (int32_t limit : {1024, 2}) {
        SCOPED_TRACE(limit);
        mDevice->SetFontBatchLimit(limit);
        FntfFont description = TextFont();
        std::string error;
        ASSERT_TRUE(PackFntfSheet(&description, 64, &error)) << error;
        mRecords.emplace_back();
        ASSERT_TRUE(BuildFntf(description, &mRecords.back(), &error)) << error;
        FONTDATA* font = FONT_create(reinterpret_cast<FONTDATA*>(mRecords.back().data()),
                                     uint32_t(mRecords.back().size()));
        ASSERT_NE(font, nullptr);
        mFonts.push_back(font);
        ASSERT_NE(font->texture.get(), nullptr);
        ASSERT_EQ(ZOLT::GetFontBatchCapacity(), uint32_t(limit));
        // Each texel becomes a 4 x 4 block; the pen starts at block (1, 1).
        font->scalex = 4.0f;
        font->scaley = 4.0f;
        font->colour = kText;
        font->filter = 0;
        font->depthmode = 0;

        BeginFrame();
        FONT_print(font, 4.0f, 4.0f, "ABC");
        ExpectPicture(EndFrame(), picture, {{'Y', kText}});

        FONT_release(font);
        mFonts.pop_back();
    }
}

}  // namespace
