// The font renderer on the null back end, driven through the platform
// library's glyph layout: sheets become textures (converted when the device
// cannot take them), glyphs become quads in one batch, a run is one indexed
// draw, and a run longer than the batch is split instead of overrunning it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "cmn/zolt/CapsTestSeam.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/Font.h"
#include "cmn/zolt/FontTestSeam.h"
#include "cmn/zolt/RenderContext.h"
#include "nixa/font.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8ext.h"
#include "tools/formats/fntf.h"

#include "tests/support/GlTestEnv.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/ZoltHeap.h"

namespace {

int QuietFontrender(const char*, va_list) { return 0; }

// Shapes the conversion makes come from the C heap, counted.
int gShapeBlocks = 0;
// Both allocators add to one count and share one release, which works because std::free takes
// blocks from malloc and aligned_alloc alike. TearDown expects the count back at zero.
void* ShapePlain(const char*, int32_t size, uint32_t) {
    ++gShapeBlocks;
    return std::malloc(size_t(size));
}
void* ShapeAligned(const char*, int32_t size, uint32_t, uint32_t align, uint32_t) {
    ++gShapeBlocks;
    // The alignment is at least 16 and the size is rounded up to a multiple of 16, since
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes become 112.
    return std::aligned_alloc(align < 16 ? 16 : align, (size_t(size) + 15) & ~size_t(15));
}
void ShapeRelease(void* p) {
    // Releasing null is allowed and must not lower the count.
    if (p) --gShapeBlocks;
    std::free(p);
}

// Glyphs A, B and C of 3 x 5 texels (advance 4) and glyph 127.
FntfFont MakeFontDescription() {
    FntfFont font;
    for (int code : {int('A'), int('B'), int('C'), 127}) {
        FntfGlyph g;
        g.code = code;
        g.width = 3;
        g.height = 5;
        g.advance = 4;
        // B alone has a pen offset, so a quad placed without the offsets shows up as wrong in the
        // tests.
        g.xOffset = code == 'B' ? 1 : 0;
        g.yOffset = code == 'B' ? -2 : 0;
        // Fifteen texels, 3 x 5, all of one value that fits four bits: 1 for A, 2 for B, 3 for C
        // and 15 for glyph 127.
        g.pixels.assign(15, uint8_t(code & 15));
        font.glyphs.push_back(g);
    }
    font.lineHeight = 6;
    font.height = 6;
    font.scaleX = 2.0f;  // create puts the scales back to 1
    font.colour = 0xFF80C0E0u;
    return font;
}

// A loaded record: the writer's bytes in memory the test owns.
struct Record {
    Bytes bytes;
    // Points into the byte vector, so growing the vector can leave earlier pointers dangling.
    // Changes to the size belong before the font is created.
    FONTDATA* Data() { return reinterpret_cast<FONTDATA*>(bytes.data()); }
    uint32_t Size() const { return uint32_t(bytes.size()); }
};

// The description comes by value because PackFntfSheet works on it through a pointer before
// BuildFntf reads it; the caller's copy stays as it was.
Record BuildRecord(FntfFont description) {
    Record r;
    std::string error;
    EXPECT_TRUE(PackFntfSheet(&description, 64, &error)) << error;
    EXPECT_TRUE(BuildFntf(description, &r.bytes, &error)) << error;
    return r;
}

const FONTGLYPH* Glyph(FONTDATA* font, int code) { return FONT_getglyph(font, code); }

// Opens a device and a 64 x 48 windowed context on the null back end for each test, then installs
// the font renderer. Tests read the logged device calls or, through the seam, the batch that is
// still pending.
class FontRender : public ::testing::Test {
protected:
    testsupport::WarningCapture warnings;

    // Runs after the null configuration is reset and before the device starts, so a derived
    // fixture can change the caps the device will see.
    virtual void Configure(D3D8NullConfig&) {}

    void SetUp() override {
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        Configure(D3D8_NullConfig());
        ZOLT::ForgetDeviceCaps();
        ZOLT::SetPrintHook(QuietFontrender);
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        ZOLT::SetFontShapeType(0);
        // Zeroed before the counting allocators go in, so the balance TearDown checks covers this
        // test alone.
        gShapeBlocks = 0;
        SHAPE_setallocator(ShapePlain, ShapeAligned, ShapeRelease);
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED);
        mContext->SetResolution(64, 48);
        ASSERT_EQ(mContext->Open(), 1);
        FONT_setrenderer(ZOLT::GetFontRenderOps());
        // Cleared last, so that counts and searches in the tests do not see the calls made while
        // the context opened.
        D3D8_CallLog().Clear();
    }

    void TearDown() override {
        // Fonts go first, while the renderer, the shape allocators and the device are still in
        // place. The two checks below then hold the test to releasing all it made.
        for (FONTDATA* font : mFonts) FONT_release(font);
        EXPECT_EQ(ZOLT::GetLiveFontCount(), 0);
        EXPECT_EQ(gShapeBlocks, 0);  // the conversion's own shapes are gone
        SHAPE_setallocator(nullptr, nullptr, nullptr);
        FONT_setrenderer(nullptr);
        ZOLT::SetFontShapeType(0);
        mDevice->Shutdown();
        delete mDevice;
        testsupport::SetZoltHeap(nullptr, nullptr);
        ZOLT::SetPrintHook(static_cast<ZOLT::PrintHook>(nullptr));
        ZOLT::ForgetDeviceCaps();
        D3D8_ResetNullConfig();
        D3D8_SetBackend(D3D8Backend::GL);
    }

    // Records live as long as the test: fonts are released before them.
    Record& NewRecord(const FntfFont& description) {
        // The records sit in a std::list because callers keep the returned reference, and adding
        // another record to a list moves none of the earlier ones.
        mRecords.push_back(BuildRecord(description));
        return mRecords.back();
    }

    FONTDATA* Create(Record& record) {
        FONTDATA* font = FONT_create(record.Data(), record.Size());
        // A refused record gives null, which is not kept, so TearDown releases real fonts alone.
        if (font) mFonts.push_back(font);
        return font;
    }
    void Release(FONTDATA* font) {
        FONT_release(font);
        // The font must have come from Create and not been released yet. Otherwise find returns
        // end(), and erasing that is undefined.
        mFonts.erase(std::find(mFonts.begin(), mFonts.end(), font));
    }

    // Primitive counts of the indexed user-pointer draws since the log was cleared.
    static std::vector<uint32_t> Draws() {
        std::vector<uint32_t> out;
        // Argument 3 is the primitive count, as in DrawIndexedPrimitiveUP(4,0,8,4,101,28), where
        // it is 4. A glyph makes two triangles.
        for (const D3D8Call& c : D3D8_CallLog().Filter("DrawIndexedPrimitiveUP")) out.push_back(c.args[3]);
        return out;
    }
    // Text through a font without a usable sheet draws nothing and makes no texture.
    static void ExpectNothingDrawn(FONTDATA* font) {
        // Cleared first, because creating the font may already have logged a texture. The font may
        // be null here: the damaged sheet test passes one.
        D3D8_CallLog().Clear();
        FONT_print(font, 0.0f, 0.0f, "ABC");
        EXPECT_TRUE(Draws().empty());
        EXPECT_EQ(D3D8_CallLog().Count("CreateTexture"), 0u);
    }
    // Compares the whole text of a call, so every argument has to match, not just the name.
    static bool Logged(const std::string& text) {
        for (const std::string& s : D3D8_CallLog().Texts())
            if (s == text) return true;
        return false;
    }

    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    std::vector<FONTDATA*> mFonts;
    std::list<Record> mRecords;
};

TEST_F(FontRender, CreateMakesATextureOfTheConvertedSheetAndResetsTheRunSettings) {
    Record& record = NewRecord(MakeFontDescription());
    FONTDATA* font = Create(record);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(ZOLT::GetLiveFontCount(), 1);
    EXPECT_EQ(ZOLT::GetFontBatchCapacity(), 1024u);
    // Four-bit sheets are no device format: converted to the back buffer's type.
    EXPECT_EQ(ZOLT::GetFontShapeType(), 0x7D);
    ASSERT_NE(font->texture.get(), nullptr) << ::testing::PrintToString(warnings.lines());
    ASSERT_NE(font->convertedsheet.get(), nullptr);
    const auto* converted = static_cast<const SHAPEHEADER*>(font->convertedsheet.get());
    const auto* sheet = reinterpret_cast<const SHAPEHEADER*>(record.bytes.data() + font->sheetoffset);
    EXPECT_EQ(SHAPE_type(converted), 0x7D);
    EXPECT_EQ(SHAPE_width(converted), SHAPE_width(sheet));
    // The inverse sizes are taken from the converted sheet and not the record's, because
    // conversion may pad the height and the texture has that padded size.
    EXPECT_FLOAT_EQ(font->invsheetwidth, 1.0f / float(SHAPE_width(converted)));
    EXPECT_FLOAT_EQ(font->invsheetheight, 1.0f / float(SHAPE_height(converted)));
    EXPECT_FLOAT_EQ(font->scalex, 1.0f);
    EXPECT_FLOAT_EQ(font->scaley, 1.0f);
    EXPECT_FLOAT_EQ(font->rhw, 1.0f);
    EXPECT_FLOAT_EQ(font->z, 0.0f);
    EXPECT_EQ(D3D8_CallLog().Count("CreateTexture"), 1u);

    Release(font);
    // Reading the font after its release works because the record's memory belongs to the test and
    // lives until its end.
    EXPECT_EQ(font->texture.get(), nullptr);
    EXPECT_EQ(font->convertedsheet.get(), nullptr);
    EXPECT_EQ(ZOLT::GetLiveFontCount(), 0);
    EXPECT_EQ(ZOLT::GetFontBatchCapacity(), 0u);  // the last font takes the batch with it
}

TEST_F(FontRender, EachGlyphIsAQuadAndARunIsOneIndexedDraw) {
    Record& record = NewRecord(MakeFontDescription());
    FONTDATA* font = Create(record);
    ASSERT_NE(font, nullptr);
    // Set after Create, which puts the scales back to 1. The two scales differ, as do the two
    // offsets, so swapped axes would fail.
    font->scalex = 2.0f;
    font->scaley = 3.0f;
    font->uoffset = 0.5f;
    font->voffset = 0.25f;
    font->z = 0.5f;
    font->rhw = 0.75f;
    font->colour = 0x80112233u;
    const FONTRENDEROPS* ops = ZOLT::GetFontRenderOps();
    const FONTGLYPH* b = Glyph(font, 'B');
    ASSERT_NE(b, nullptr);
    // The operations are called directly, not through FONT_print, so that the batch can be
    // examined before end draws it.
    ops->begin(font);
    ops->drawglyph(font, Glyph(font, 'A'), 0.0f, 0.0f);
    ops->drawglyph(font, b, 10.0f, 20.0f);
    ASSERT_EQ(ZOLT::FontTestSeam::PendingVertexCount(), 8u);
    ASSERT_EQ(ZOLT::FontTestSeam::PendingIndexCount(), 12u);
    // Four vertices and six indices a glyph give 8 and 12 in all. Skipping the first four leaves
    // the quad of B.
    const ZOLT::FontTestSeam::Vertex* v = ZOLT::FontTestSeam::PendingVertices() + 4;
    const float W = float(SHAPE_width(static_cast<const SHAPEHEADER*>(font->convertedsheet.get())));
    const float H = float(SHAPE_height(static_cast<const SHAPEHEADER*>(font->convertedsheet.get())));
    // B: 3 x 5 at pen offset (1, -2).
    const float xs[4] = {10 + 1 * 2.0f, 10 + 4 * 2.0f, 10 + 4 * 2.0f, 10 + 1 * 2.0f};
    // The offsets and size are scaled, the pen position is not. The top is 20 - 2 * 3 = 14 and the
    // bottom 20 + (-2 + 5) * 3 = 29; across, B runs from 12 to 18. The corners go top left, top
    // right, bottom right, bottom left.
    const float ys[4] = {20 - 2 * 3.0f, 20 - 2 * 3.0f, 20 + 3 * 3.0f, 20 + 3 * 3.0f};
    // uoffset and voffset count in texels: they are added to the sheet position before the
    // division by the sheet's size, and they shift both edges alike.
    const float us[4] = {b->sheetx + 0.5f, b->sheetx + 3.5f, b->sheetx + 3.5f, b->sheetx + 0.5f};
    const float vs[4] = {b->sheety + 0.25f, b->sheety + 0.25f, b->sheety + 5.25f, b->sheety + 5.25f};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, xs[i]);
        EXPECT_FLOAT_EQ(v[i].y, ys[i]);
        EXPECT_FLOAT_EQ(v[i].u, us[i] / W);
        EXPECT_FLOAT_EQ(v[i].v, vs[i] / H);
        EXPECT_FLOAT_EQ(v[i].z, 0.5f);
        EXPECT_FLOAT_EQ(v[i].rhw, 0.75f);
        EXPECT_EQ(v[i].colour, 0x80112233u);
    }
    const uint16_t* index = ZOLT::FontTestSeam::PendingIndices() + 6;
    // The quad of B starts at vertex 4. Its triangles are top left, top right, bottom left and
    // then bottom left, top right, bottom right, sharing one diagonal.
    const uint16_t expected[6] = {4, 5, 7, 7, 5, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(index[i], expected[i]) << i;
    ops->end(font);
    const auto draws = D3D8_CallLog().Filter("DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    // Triangle list, from vertex 0, 8 vertices, 4 triangles, 16-bit indices, 28-byte vertices.
    EXPECT_EQ(draws[0].Text(), "DrawIndexedPrimitiveUP(4,0,8,4,101,28)");
    EXPECT_TRUE(Logged("SetVertexShader(324)"));  // XYZRHW | DIFFUSE | TEX1
}

TEST_F(FontRender, ARunLongerThanTheBatchIsDrawnInSeveralDraws) {
    struct Case {
        int32_t limit;
        size_t glyphs;
        std::vector<uint32_t> draws;
    };
    const Case cases[] = {
        {3, 3, {6}},
        {3, 8, {6, 6, 4}},
        {1024, 1500, {2048, 952}},
        {1024, 2048, {2048, 2048}},
    };
    // Each glyph is two triangles. With a limit of 3, eight glyphs split into 3, 3 and 2, hence 6,
    // 6 and 4; 1500 glyphs split into 1024 and 476, hence 2048 and 952. Runs that fill the batch
    // exactly, 3 of 3 and 2048 of 1024, must not add an empty draw at the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glyphs);
        // Set while no font is alive. The batch goes with the last font, so the release at the end
        // of each turn lets the next limit take effect.
        mDevice->SetFontBatchLimit(c.limit);
        Record& record = NewRecord(MakeFontDescription());
        FONTDATA* font = Create(record);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(ZOLT::GetFontBatchCapacity(), uint32_t(c.limit));
        D3D8_CallLog().Clear();
        const std::string text(c.glyphs, 'A');
        FONT_print(font, 0.0f, 0.0f, text.c_str());
        EXPECT_EQ(Draws(), c.draws);
        Release(font);
    }
}

TEST_F(FontRender, RunsWithoutGlyphsDrawNothing) {
    FntfFont description = MakeFontDescription();
    description.glyphs.pop_back();  // no 127 to stand in for missing characters
    Record& record = NewRecord(description);
    FONTDATA* font = Create(record);
    ASSERT_NE(font, nullptr);
    for (const char* text : {"", "xyz", "\n\n"}) {
        SCOPED_TRACE(text);
        D3D8_CallLog().Clear();
        FONT_print(font, 1.0f, 1.0f, text);
        EXPECT_TRUE(Draws().empty());
        EXPECT_EQ(ZOLT::FontTestSeam::PendingVertexCount(), 0u);
    }
}

TEST_F(FontRender, TheFilterFlagAndDepthModeSetTheRunsStates) {
    Record& record = NewRecord(MakeFontDescription());
    FONTDATA* font = Create(record);
    ASSERT_NE(font, nullptr);
    struct Case {
        uint32_t filter, depthMode;
        const char* filterState;  // magnification filter on stage 0
        const char* depthTest;
        const char* depthWrites;
    };
    // Filter value 2 is linear and 1 is point; depth function 8 passes everything and 4 is
    // less-or-equal. Depth mode 0 also turns depth writes off. The third case repeats the first,
    // so a state that is set but not put back by a later run would be noticed.
    const Case cases[] = {
        {1, 0, "SetTextureStageState(0,16,2)", "SetRenderState(23,8)", "SetRenderState(14,0)"},
        {0, 1, "SetTextureStageState(0,16,1)", "SetRenderState(23,4)", "SetRenderState(14,1)"},
        {1, 0, "SetTextureStageState(0,16,2)", "SetRenderState(23,8)", "SetRenderState(14,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filterState);
        font->filter = c.filter;
        font->depthmode = c.depthMode;
        D3D8_CallLog().Clear();
        FONT_print(font, 0.0f, 0.0f, "AB");
        EXPECT_TRUE(Logged(c.filterState));
        EXPECT_TRUE(Logged(c.depthTest));
        EXPECT_TRUE(Logged(c.depthWrites));
        EXPECT_EQ(Draws(), std::vector<uint32_t>{4});
    }
}

// A 0x7D (8:8:8:8) shape of the given size whose pixel (x, y) is x + 256 y + 1.
Bytes Make8888Shape(int width, int height) {
    // A 16-byte header comes first, then four bytes for each pixel, row after row without gaps.
    Bytes b(16 + size_t(width) * size_t(height) * 4, 0);
    b[0] = 0x7D;
    // Width and height are stored low byte first in two bytes each: a width of 256 becomes 0 and
    // 1.
    b[4] = uint8_t(width);
    b[5] = uint8_t(width >> 8);
    b[6] = uint8_t(height);
    b[7] = uint8_t(height >> 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The added 1 keeps pixel (0, 0) from being zero, so no source pixel looks like a
            // cleared padding row. At a width of 256 each pixel has its own value, up to 25600 at
            // (255, 99).
            const uint32_t value = uint32_t(x + 256 * y + 1);
            std::memcpy(&b[16 + (size_t(y) * width + x) * 4], &value, 4);
        }
    return b;
}

TEST_F(FontRender, ConversionPadsTheHeightToAPowerOfTwoWithClearRows) {
    const Bytes source = Make8888Shape(256, 100);
    const auto* shape = reinterpret_cast<const SHAPEHEADER*>(source.data());
    // Rows are as wide as the target type makes them, whatever the screen's depth.
    const struct {
        int type;
        uint32_t pixelBytes;
    } cases[] = {{0x7D, 4}, {0x6D, 2}, {0x78, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ZOLT::SetFontShapeType(c.type);
        SHAPEHEADER* converted = FONT_convertshapetype(shape);
        ASSERT_NE(converted, nullptr);
        EXPECT_EQ(SHAPE_type(converted), c.type);
        EXPECT_EQ(SHAPE_width(converted), 256);
        EXPECT_EQ(SHAPE_height(converted), 128);
        EXPECT_EQ(SHAPE_mips(converted), 0);
        const uint32_t row = 256 * c.pixelBytes;
        const uint8_t* pixels = SHAPE_data(converted);
        // Just this target keeps the source's pixel format, so its rows can be compared byte for
        // byte.
        if (c.type == 0x7D) EXPECT_EQ(std::memcmp(pixels, source.data() + 16, 256 * 100 * 4), 0);
        // The 28 rows that take the height from 100 to 128 must be zero.
        const Bytes clear(row * 28, 0);
        EXPECT_EQ(std::memcmp(pixels + row * 100, clear.data(), clear.size()), 0);
        // Four tag bytes follow the last padded row directly.
        EXPECT_EQ(std::memcmp(pixels + row * 128, "CSHP", 4), 0);
        uint32_t size = 0;
        std::memcpy(&size, reinterpret_cast<const uint8_t*>(converted) - 4, 4);
        // The word in front of the header counts itself, the header, the pixels and the tag. For a
        // two-byte type that is 4 + 16 + 512 * 128 + 4 = 65560.
        EXPECT_EQ(size, 4u + 16u + row * 128u + 4u);
        // The caller owns the copy and must hand it back, or the block count in TearDown would not
        // reach zero.
        FONT_freeconvertedshape(converted);
    }
    // Indexed types would need the palette the copy does not carry.
    ZOLT::SetFontShapeType(0x7B);
    EXPECT_EQ(FONT_convertshapetype(shape), nullptr);
}

// Replaces the record's sheet by another shape of the same size appended at its end.
void ReplaceSheet(Record* record, const Bytes& shape) {
    while (record->bytes.size() % 16) record->bytes.push_back(0);
    // Taken after padding to a multiple of 16, so the new sheet starts on a 16-byte boundary
    // within the record. The old sheet's bytes stay where they are, but the record no longer
    // points at them.
    const uint32_t at = uint32_t(record->bytes.size());
    record->bytes.insert(record->bytes.end(), shape.begin(), shape.end());
    const uint32_t size = uint32_t(record->bytes.size());
    // The word at byte 4 holds the record's size and the one at byte 28 the sheet's offset. Both
    // must follow the append, or the record would still describe the old sheet.
    std::memcpy(&record->bytes[4], &size, 4);
    std::memcpy(&record->bytes[28], &at, 4);
}

TEST_F(FontRender, ASheetTheDeviceTakesIsUsedAsItIs) {
    Record& record = NewRecord(MakeFontDescription());
    const auto* sheet = reinterpret_cast<const SHAPEHEADER*>(record.bytes.data() + record.Data()->sheetoffset);
    // The same size keeps the glyphs' sheet positions valid. After this call the sheet pointer may
    // dangle, since the append can move the bytes, so the font is created from the record
    // afterwards.
    ReplaceSheet(&record, Make8888Shape(SHAPE_width(sheet), SHAPE_height(sheet)));
    FONTDATA* font = Create(record);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->texture.get(), nullptr);
    EXPECT_EQ(font->convertedsheet.get(), nullptr);
    EXPECT_EQ(ZOLT::GetFontShapeType(), 0);  // never needed
}

TEST_F(FontRender, ADamagedSheetIsRefusedAtLoadAndItsTextDrawsNothing) {
    Record& record = NewRecord(MakeFontDescription());
    // The sheet's palette link points far past the record.
    uint8_t* sheet = record.bytes.data() + record.Data()->sheetoffset;
    // The link is three bytes, low byte first, giving 0x7FFFF0 or 8388592, far more than the
    // record holds.
    sheet[1] = 0xF0;
    sheet[2] = 0xFF;
    sheet[3] = 0x7F;
    char why[200] = {};
    EXPECT_FALSE(FONT_checkreason(record.Data(), record.Size(), why, sizeof why));
    EXPECT_NE(std::strstr(why, "glyph sheet"), nullptr) << why;
    FONTDATA* font = Create(record);
    EXPECT_EQ(font, nullptr);
    // The font is null here, so this also holds FONT_print to drawing nothing for text whose font
    // failed to load.
    ExpectNothingDrawn(font);
}

TEST_F(FontRender, ASheetTheDeviceCannotTakeGetsNoTextureAndItsTextDrawsNothing) {
    Record& record = NewRecord(MakeFontDescription());
    // An indexed target type: the copy would lose the sheet's palette.
    ZOLT::SetFontShapeType(0x7B);
    FONTDATA* font = Create(record);
    // Unlike a damaged record, this one loads: the font exists and simply has neither texture nor
    // converted copy.
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->texture.get(), nullptr);
    EXPECT_EQ(font->convertedsheet.get(), nullptr);
    ExpectNothingDrawn(font);
}

// A device whose stages cannot modulate: glyphs take the texture's colour alone.
class FontRenderWithoutModulate : public FontRender {
protected:
    void Configure(D3D8NullConfig& config) override {
        // Clears the modulate bit alone and leaves the other texture operations available, so
        // selecting an argument still works.
        config.caps.TextureOpCaps &= ~D3DTEXOPCAPS_BIT(D3DTOP_MODULATE);
    }
};

TEST_F(FontRenderWithoutModulate, StageZeroSelectsTheTexture) {
    Record& record = NewRecord(MakeFontDescription());
    FONTDATA* font = Create(record);
    ASSERT_NE(font, nullptr);
    FONT_print(font, 0.0f, 0.0f, "A");
    // The arguments are stage, state and value: state 1 is the colour operation and state 4 the
    // alpha operation. Value 2 selects argument 1, value 4 multiplies.
    EXPECT_TRUE(Logged("SetTextureStageState(0,1,2)"));  // colour operation: select argument 1
    EXPECT_FALSE(Logged("SetTextureStageState(0,4,4)"));  // alpha operation stays select
}

TEST_F(FontRender, WithModulateStageZeroMultipliesTextureAndDiffuse) {
    Record& record = NewRecord(MakeFontDescription());
    FONTDATA* font = Create(record);
    ASSERT_NE(font, nullptr);
    FONT_print(font, 0.0f, 0.0f, "A");
    // The reverse of the test without modulate: the same two texts are searched for, with the
    // expected answers exchanged.
    EXPECT_TRUE(Logged("SetTextureStageState(0,4,4)"));   // alpha operation: modulate
    EXPECT_FALSE(Logged("SetTextureStageState(0,1,2)"));  // colour is never select
}

}  // namespace
