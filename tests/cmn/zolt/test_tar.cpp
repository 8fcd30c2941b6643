// Texture handles made from shapes: shared textures, the fallback, uploads of
// every level, sampler states and palettes through the null device's call
// log, records of relocatable objects and property strings; on the gl device
// shapes of several types drawn and read back, before and after a lost device
// is reset.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmn/zolt/Caps.h"
#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/SymbolPool.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/TextureStageCache.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3d8ext.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/shape.h"

#include "tests/cmn/zolt/GlContextOpen.h"
#include "tests/support/GlTestEnv.h"
#include "tests/support/LowHeap.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/ZoltReportCapture.h"
#include "tests/support/ZoltHeap.h"

namespace {

using elfobj::ObjectWriter;
using ZOLT::TAR;


// Copying through memcpy lets the pointer have any alignment and any source type: the tests read
// header words, locked texels and words of a loaded object with it.
uint32_t ReadU32Tar(const void* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
// The call log prints state values as integers, and the LOD bias override is passed as the bits of
// a float, so expected values have to be bit patterns rather than numbers converted from float.
uint32_t FloatBits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// A checked shape file below 4 GiB.
class ShapeFile {
public:
    // Builds the file in a temporary buffer, then checks the low copy that the tests will really
    // use. A constructor cannot hold an ASSERT, so a failed build is only recorded here. The
    // check's result is kept for the test to assert through good() before it looks anything up.
    explicit ShapeFile(const ShapeFileContents& contents) {
        Bytes bytes;
        std::string error;
        EXPECT_TRUE(BuildShapeFile(contents, &bytes, &error)) << error;
        mSize = bytes.size();
        mpData = testsupport::LowCopy(bytes.data(), bytes.size());
        mGood = SHAPE_checkfile(mpData, int32_t(mSize));
    }
    // Shapes returned by Find() point into this block, and a TAR writes to the info attachment of
    // its shape when it takes and releases it. The file therefore has to outlive its TARs, which
    // the tests get by declaring it before them.
    ~ShapeFile() { testsupport::LowFree(mpData); }
    // The object owns its block; a copy would free the same memory a second time.
    ShapeFile(const ShapeFile&) = delete;
    ShapeFile& operator=(const ShapeFile&) = delete;

    bool good() const { return mGood; }
    const void* Find(const char* name) const { return SHAPE_find(mpData, name); }

private:
    size_t mSize = 0;
    void* mpData = nullptr;
    bool mGood = false;
};

// The words are copied in host byte order, so on a little-endian machine 0xFF102030 is stored as
// the bytes 30 20 10 FF, blue first, as 32-bit texels are read back later.
Bytes WordsTar(const std::vector<uint32_t>& words) {
    Bytes out(words.size() * 4);
    memcpy(out.data(), words.data(), out.size());
    return out;
}

// w x h 32-bit pixels, every level of `mips` below the top filled with a colour of its own.
Bytes LevelPixels(int w, int h, int mips, const std::vector<uint32_t>& colours) {
    std::vector<uint32_t> words;
    // `mips` counts the levels below the top one, so the loop runs mips + 1 times. For 8 x 4 with
    // 3 mips the levels are 8 x 4, 4 x 2, 2 x 1 and 1 x 1, together 32 + 8 + 2 + 1 = 43 words.
    for (int level = 0; level <= mips; ++level) {
        // A side that would shift down to zero stays at 1: a height of 4 gives 4 >> 3 = 0 at level
        // 3, yet that level still holds one row.
        const int lw = std::max(1, w >> level), lh = std::max(1, h >> level);
        // The colours repeat when there are fewer of them than levels, so a list of one colour
        // fills the whole chain. The list must not be empty, since its size is the divisor.
        words.insert(words.end(), size_t(lw) * lh, colours[size_t(level) % colours.size()]);
    }
    return WordsTar(words);
}

// The image has to be the first block of the chain, with the attachments behind it in the order
// given. Blocks are taken by value and moved on, so a caller that passes a named vector has to
// move it in to avoid a copy.
ShapeEntry EntryTar(const std::string& name, ShapeBlock image, std::vector<ShapeBlock> attachments = {}) {
    ShapeEntry e;
    e.name = name;
    e.chain.push_back(std::move(image));
    for (ShapeBlock& b : attachments) e.chain.push_back(std::move(b));
    return e;
}

// ---- Null device fixture ---------------------------------------------------------------------
class NullTar : public ::testing::Test {
protected:
    // Collects the reports made during a test so that messages can be searched for. Open() empties
    // it, which leaves out whatever an earlier device had reported.
    testsupport::ZoltReportCapture reports;

    void SetUp() override { Open(nullptr); }

    // A device whose adapter answers format checks through `check` when given.
    void Open(std::function<HRESULT(UINT, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT)> check) {
        // Everything the device depends on is put in place before it is created: first the heap,
        // then the backend, then its configuration. An ASSERT in here leaves this function only,
        // so a test that calls Open() itself goes on after a failure.
        reports.clear();
        // Blocks come from low memory because their addresses are kept in 32-bit words, for
        // example in a shape's info attachment or in a pointer inside a loaded object.
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        D3D8_SetBackend(D3D8Backend::Null);
        D3D8_ResetNullConfig();
        // Has to come after the configuration is reset, which would drop the callback again, and
        // before Init(), so that the device sees the restricted adapter from its start.
        if (check) D3D8_NullConfig().checkDeviceFormat = check;
        mDevice = new ZOLT::Device();
        ASSERT_TRUE(mDevice->Init());
        mContext = mDevice->CreateRenderContext();
        ASSERT_NE(mContext, nullptr);
        mContext->SetDisplayMode(RenderContext::MODE_WINDOWED_CALLER);
        mContext->SetWindowHandle(&mWindow);
        mContext->SetResolution(64.0f, 64.0f);
        ASSERT_EQ(mContext->Open(), 1);
        ASSERT_NE(ZOLT::GetD3DDevice(), nullptr);
        // Opening the context makes device calls of its own. Clearing the log last lets tests
        // compare exact call lists and counts that hold nothing but their own work.
        D3D8_CallLog().Clear();
    }

    // Can run twice in one test, since a test may close the device to open another. Overrides are
    // cleared while the context still exists, and the default heap returns only after the device,
    // whose blocks came from the low heap, has been deleted.
    void TearDown() override {
        if (mDevice) {
            mContext->ClearFilterOverride();
            mContext->ClearMipFilterOverride();
            mContext->ClearMipMapLODBias();
            mDevice->Shutdown();
            delete mDevice;
            mDevice = nullptr;
        }
        D3D8_ResetNullConfig();
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    // Asks the device how many resources are alive, which is how the tests prove that textures are
    // released and not merely forgotten. It needs an open device, so leak checks are made before
    // TearDown().
    static D3D8ResourceCounts Counts() {
        D3D8ResourceCounts counts;
        EXPECT_EQ(D3D8_GetResourceCounts(ZOLT::GetD3DDevice(), &counts), D3D_OK);
        return counts;
    }

    // Only a non-zero value to hand over; this fixture creates no window for it. The context is
    // given the member's address, not the value.
    HWND mWindow = 0x77;
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
};

// The fallback's texture: 64 x 64 red 5:6:5 with seven levels.
void ExpectFallback(const TAR& tar) {
    const auto* shared = tar.GetSharedData();
    // The ASSERT guards the reads below but returns from this helper alone; the calling test
    // carries on after a failure.
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->shape, ZOLT::GetFallbackShape());
    EXPECT_EQ(shared->width, 64);
    EXPECT_EQ(shared->height, 64);
    // This count includes the top level: sides of 64, 32, 16, 8, 4, 2 and 1 make seven.
    // MakeShapeImage is given the number of levels below the top instead, so the same chain would
    // be 6 there.
    EXPECT_EQ(shared->mipCount, 7);
    EXPECT_EQ(shared->format, D3DFMT_R5G6B5);
    EXPECT_NE(tar.GetTexture(), nullptr);
}

TEST(TarFormats, ShapeTypesMapToTextureFormatsAndBack) {
    struct Case {
        int type;
        uint32_t format;
    };
    const Case cases[] = {
        {0x60, D3DFMT_DXT1},     {0x61, D3DFMT_DXT3},     {0x62, D3DFMT_DXT5},     {0x64, D3DFMT_P8},
        {0x6D, D3DFMT_A4R4G4B4}, {0x78, D3DFMT_R5G6B5},   {0x7B, D3DFMT_P8},       {0x7D, D3DFMT_A8R8G8B8},
        {0x7E, D3DFMT_A1R5G5B5}, {0x7F, D3DFMT_R8G8B8},   {0x79, 0},               {0x2A, 0},
        {0xFB, D3DFMT_P8},  // the packed bit is not part of the type's format
    };
    // Each type is checked twice, plain and swizzled. The swizzled flag adds the top bit to the
    // result even when the type has no format, so type 0x79 gives 0 and then 0x80000000; a caller
    // cannot take any non-zero result for a usable format.
    for (const Case& c : cases) {
        uint8_t header[16] = {};
        header[0] = uint8_t(c.type);
        EXPECT_EQ(ZOLT::GetShapeFormat(header), c.format) << std::hex << c.type;
        // The flags are a little-endian word at byte 12 of the header, so 0x20 in byte 13 stands
        // for 0x20 << 8 = 0x2000.
        header[13] = 0x20;  // flags 0x2000: swizzled
        EXPECT_EQ(ZOLT::GetShapeFormat(header), c.format | 0x80000000u) << std::hex << c.type;
    }
    EXPECT_EQ(ZOLT::GetShapeFormat(nullptr), 0u);

    // The way back is not an exact inverse. 0x64 and 0x7B both map to P8, but P8 returns 0x7B;
    // formats with an unused channel share the type of their sibling with alpha, and A8 falls to
    // the 4:4:4:4 type. Formats without a type give 0.
    const std::pair<uint32_t, int> back[] = {
        {D3DFMT_R8G8B8, 0x7F},   {D3DFMT_A8R8G8B8, 0x7D}, {D3DFMT_X8R8G8B8, 0x7D}, {D3DFMT_R5G6B5, 0x78},
        {D3DFMT_X1R5G5B5, 0x7E}, {D3DFMT_A1R5G5B5, 0x7E}, {D3DFMT_A4R4G4B4, 0x6D}, {D3DFMT_A8, 0x6D},
        {D3DFMT_X4R4G4B4, 0x6D}, {D3DFMT_P8, 0x7B},       {D3DFMT_DXT1, 0x60},     {D3DFMT_DXT3, 0x61},
        {D3DFMT_DXT5, 0x62},     {D3DFMT_L8, 0},          {D3DFMT_D16, 0},
    };
    for (const auto& [format, type] : back) EXPECT_EQ(ZOLT::GetShapeTypeForFormat(format), type) << format;
}

// A texture is read level by level at its format's pixel size: every type
// with a format holds pixels of that size (15-bit types as 16).
TEST(TarFormats, EveryMappedTypeHoldsPixelsOfItsFormatsSize) {
    // Bits per pixel. The block formats spread 8 bytes (DXT1) or 16 bytes (DXT3, DXT5) over 4 x 4
    // pixels, which makes 4 and 8 bits.
    const std::pair<uint32_t, int> formatBits[] = {
        {D3DFMT_DXT1, 4},      {D3DFMT_DXT3, 8},      {D3DFMT_DXT5, 8},      {D3DFMT_P8, 8},       {D3DFMT_A4R4G4B4, 16},
        {D3DFMT_R5G6B5, 16},   {D3DFMT_A1R5G5B5, 16}, {D3DFMT_R8G8B8, 24},   {D3DFMT_A8R8G8B8, 32},
    };
    int mapped = 0;
    // Stops below 0x80 because the high bit of the type byte marks a packed image and is no part
    // of the type.
    for (int type = 0; type < 0x80; ++type) {
        uint8_t header[16] = {};
        header[0] = uint8_t(type);
        const uint32_t format = ZOLT::GetShapeFormat(header);
        if (format == 0) continue;
        ++mapped;
        int bits = SHAPE_typebits(type);
        // A 5:5:5 pixel uses 15 bits but is stored in two bytes, and storage size is what matters
        // when a level is copied.
        if (bits == 15) bits = 16;
        const auto* row = std::find_if(std::begin(formatBits), std::end(formatBits),
                                       [&](const auto& r) { return r.first == format; });
        ASSERT_NE(row, std::end(formatBits)) << std::hex << "type " << type << " format " << format;
        EXPECT_EQ(bits, row->second) << std::hex << "type " << type << " format " << format;
    }
    // Ten types for nine formats, as 0x64 and 0x7B are both P8. The count makes this test fail
    // when a type gains or loses a format, so that a change of the mapping is noticed here.
    EXPECT_EQ(mapped, 10);
}

// Pins the built-in file down to its layout: signature, size word, directory entry and position of
// the shape. A regenerated file that still passes the shape check but differs in any of these
// fails here.
TEST(TarFallback, TheBuiltInShapeFileIsAGoodRedShape) {
    const auto* file = static_cast<const uint8_t*>(ZOLT::GetFallbackShapeFile());
    ASSERT_EQ(ZOLT::GetFallbackShapeFileSize(), 11072);
    ASSERT_TRUE(SHAPE_checkfile(file, ZOLT::GetFallbackShapeFileSize()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file), 4), "SHPI");
    EXPECT_EQ(ReadU32Tar(file + 4), 11072u);
    EXPECT_EQ(SHAPE_count(file), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file + 12), 4), "G335");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file + 24), 8), "Buy QWIM");
    const SHAPEHEADER* shape = SHAPE_find(file, "fail");
    // The lookup by name and the accessor must give the very same address, because
    // ExpectFallback() recognises the fallback by comparing pointers.
    ASSERT_EQ(static_cast<const void*>(shape), ZOLT::GetFallbackShape());
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(shape) - file, 32);
    EXPECT_EQ(SHAPE_type(shape), 0x78);
    EXPECT_EQ(SHAPE_width(shape), 64);
    EXPECT_EQ(SHAPE_height(shape), 64);
    EXPECT_EQ(SHAPE_flags(shape), 0x60000000u);
    for (int level = 0; level < 7; ++level) {
        const int side = 64 >> level;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                uint16_t pixel;
                memcpy(&pixel, SHAPE_pixeladdress(shape, x, y, level), 2);
                // 0xE800 is 5:6:5 with red 11101 in binary, which is 29 of 31, and no green or
                // blue. ASSERT stops at the first wrong pixel instead of reporting up to 5461 of
                // them.
                ASSERT_EQ(pixel, 0xE800) << level << " " << x << " " << y;
            }
    }
}

TEST_F(NullTar, TARsOfOneShapeShareOneTextureUntilTheLastGoes) {
    ShapeFileContents contents;
    contents.shapes.push_back(
        EntryTar("wall", MakeShapeImage(0x7D, 8, 8, 2, LevelPixels(8, 8, 2, {1, 2, 3})), {}));
    std::vector<ShapeBlock> infoBlock;
    // The info attachment is what makes sharing possible: its bytes hold the link from the shape
    // to the shared block. "roof" gets one and "wall" does not, so the two cases are compared side
    // by side.
    infoBlock.push_back(MakeShapeInfo(64));
    contents.shapes.push_back(EntryTar("roof", MakeShapeImage(0x78, 4, 4, 0, Bytes(32, 0x11)), std::move(infoBlock)));
    ShapeFile shapes(contents);
    ASSERT_TRUE(shapes.good());
    const void* roof = shapes.Find("roof");
    const void* wall = shapes.Find("wall");
    ASSERT_TRUE(roof && wall);

    {
        TAR a(roof);
        TAR b(roof);
        EXPECT_EQ(a.GetSharedData(), b.GetSharedData());
        EXPECT_EQ(a.GetSharedData()->refCount, 2);
        EXPECT_EQ(D3D8_CallLog().Count("CreateTexture"), 1u);
        // While a shape is in use its info attachment holds the tag "USED" and then the 32-bit
        // address of the shared block. The next TAR of the same shape finds the block this way,
        // which is why b adds a reference and creates no texture.
        const auto* info = static_cast<const uint8_t*>(SHAPE_findinfo(static_cast<const SHAPEHEADER*>(roof)));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info), 4), "USED");
        EXPECT_EQ(ReadU32Tar(info + 4), uint32_t(reinterpret_cast<uintptr_t>(a.GetSharedData())));
        {
            // The count goes 3 for the copy, 4 for the one made with new, back to 3 on delete, and
            // 2 when the copy leaves its scope. The texture count stays at one throughout.
            TAR copy(a);
            EXPECT_EQ(copy.GetSharedData()->refCount, 3);
            TAR* made = new TAR(roof);
            delete made;
        }
        EXPECT_EQ(Counts().textures, 1u);
        EXPECT_EQ(a.GetSharedData()->refCount, 2);

        // Without an info attachment each TAR has a private block and texture.
        TAR c(wall);
        TAR d(wall);
        EXPECT_NE(c.GetSharedData(), d.GetSharedData());
        // Bit 2 of the flags marks a block that belongs to one TAR's own texture and is not linked
        // from the shape.
        EXPECT_EQ(c.GetSharedData()->flags & 2u, 2u);
        EXPECT_EQ(Counts().textures, 3u);
    }
    EXPECT_EQ(Counts().textures, 0u);
    const auto* info = static_cast<const uint8_t*>(SHAPE_findinfo(static_cast<const SHAPEHEADER*>(roof)));
    // The last release has to remove the tag. Were it left, the next TAR made from this shape
    // would follow the stored address to a block that is already freed.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(info), 4), "USED");
    // Made again from scratch after the last one went.
    TAR again(roof);
    EXPECT_EQ(again.GetSharedData()->refCount, 1);
    EXPECT_NE(again.GetTexture(), nullptr);
}

TEST_F(NullTar, EveryLevelIsUploadedFromTheShapesPixels) {
    const std::vector<uint32_t> colours = {0xFF102030, 0xFF405060, 0x80708090, 0x01020304};
    ShapeFileContents contents;
    contents.shapes.push_back(EntryTar("lvls", MakeShapeImage(0x7D, 8, 4, 3, LevelPixels(8, 4, 3, colours))));
    ShapeFile file(contents);
    ASSERT_TRUE(file.good());
    TAR tar(file.Find("lvls"));
    IDirect3DTexture8* texture = tar.GetTexture();
    ASSERT_NE(texture, nullptr);
    const auto creates = D3D8_CallLog().Texts("CreateTexture");
    ASSERT_EQ(creates.size(), 1u);
    // The arguments are width, height, levels, usage, format and pool. Three levels below the top
    // make a level count of 4.
    EXPECT_EQ(creates[0], "CreateTexture(8,4,4,0,21,1)");  // no usage, A8R8G8B8, managed
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    for (UINT level = 0; level < 4; ++level) {
        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const int w = std::max(1, 8 >> level), h = std::max(1, 4 >> level);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(ReadU32Tar(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4), colours[level])
                    << level << " " << x << " " << y;
        texture->UnlockRect(level);
        // The shared block records tightly packed rows of the shape's own pixels: 32, 16, 8 and 4
        // bytes for the four levels.
        EXPECT_EQ(tar.GetSharedData()->pitch[level], uint32_t(w * 4));
    }
    // Read back packed.
    std::vector<uint32_t> top(32);
    // The top level needs 8 * 4 * 4 = 128 bytes. With 127 the call has to be refused as a whole
    // rather than cut short.
    EXPECT_EQ(tar.ReadTexture(top.data(), top.size() * 4 - 1), D3DERR_INVALIDCALL);  // too small
    ASSERT_EQ(tar.ReadTexture(top.data(), top.size() * 4), D3D_OK);
    for (uint32_t pixel : top) EXPECT_EQ(pixel, colours[0]);
}

TEST_F(NullTar, UnusableAndMissingShapesGetTheFallback) {
    ShapeFileContents contents;
    // Three different reasons to refuse a shape: its pixels are swizzled, its pixels are a packed
    // stream, or its type has no texture format. None of them may leave a TAR without a texture,
    // since drawing code uses the texture unconditionally.
    contents.shapes.push_back(EntryTar("swiz", MakeShapeImage(0x7D, 4, 4, 0, LevelPixels(4, 4, 0, {5}), SHAPEF_SWIZZLED)));
    ShapeBlock packed = MakeShapeImage(0x7D, 4, 4, 0, LevelPixels(4, 4, 0, {6}));
    PackShapeImage(&packed);
    contents.shapes.push_back(EntryTar("pack", std::move(packed)));
    contents.shapes.push_back(EntryTar("pal4", MakeShapeImage(0x79, 4, 4, 0, Bytes(8, 0))));  // no texture format
    contents.shapes.push_back(EntryTar("good", MakeShapeImage(0x7D, 4, 4, 0, LevelPixels(4, 4, 0, {7}))));
    ShapeFile file(contents);
    ASSERT_TRUE(file.good());
    for (const char* name : {"swiz", "pack", "pal4"}) {
        SCOPED_TRACE(name);
        TAR tar(file.Find(name));
        ExpectFallback(tar);
    }
    TAR none(nullptr);
    ExpectFallback(none);

    TAR tar(file.Find("good"));
    EXPECT_EQ(tar.GetSharedData()->format, D3DFMT_A8R8G8B8);
    // Falling back still counts as success for SetShape(), and a TAR on the fallback can later be
    // given a good shape again.
    EXPECT_TRUE(tar.SetShape(nullptr));
    ExpectFallback(tar);
    EXPECT_TRUE(tar.SetShape(file.Find("good")));
    EXPECT_EQ(tar.GetSharedData()->width, 4);
    // "tar" has had three textures in turn: the shape's, the fallback and the shape's again. A
    // count of two shows that each change released the one before.
    EXPECT_EQ(Counts().textures, 2u);  // "none" and "tar"
}

TEST_F(NullTar, AFormatTheAdapterRefusesGetsTheFallback) {
    // SetUp() has already opened a device on an adapter that accepts everything. It has to be
    // closed first, as Open() overwrites the pointer to it; the framework's own TearDown() later
    // closes the second one.
    TearDown();
    Open([](UINT, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) -> HRESULT {
        // Refuses DXT5 for plain textures alone, so the other checks made while opening the device
        // still pass. DXT3 serves as the counterpart that shows the refusal is looked up for each
        // format.
        if (format == D3DFMT_DXT5 && type == D3DRTYPE_TEXTURE && usage == 0) return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    });
    ShapeFileContents contents;
    contents.shapes.push_back(EntryTar("dxt5", MakeShapeImage(0x62, 4, 4, 0, Bytes(16, 0))));
    contents.shapes.push_back(EntryTar("dxt3", MakeShapeImage(0x61, 4, 4, 0, Bytes(16, 0))));
    ShapeFile file(contents);
    ASSERT_TRUE(file.good());
    TAR refused(file.Find("dxt5"));
    ExpectFallback(refused);
    TAR taken(file.Find("dxt3"));
    EXPECT_EQ(taken.GetSharedData()->format, D3DFMT_DXT3);
}

// Follows one TAR through a series of Apply() calls and compares the exact device calls. The steps
// build on each other: each expected list is the difference from the state the step before has
// left on stage 2.
TEST_F(NullTar, ApplySendsOnlyWhatDiffersAndHonoursTheOverrides) {
    ShapeFileContents contents;
    contents.shapes.push_back(EntryTar("tile", MakeShapeImage(0x7D, 4, 4, 0, LevelPixels(4, 4, 0, {7}))));
    ShapeFile file(contents);
    TAR tar(file.Find("tile"));
    EXPECT_EQ(tar.mMaxAnisotropy, ZOLT::kDefaultMaxAnisotropy);  // initialised
    tar.SetStage(2);
    const uint32_t id = D3D8_ObjectId(tar.GetTexture());
    D3D8_CallLog().Clear();
    tar.Apply();
    // The first number is the stage, the second the Direct3D texture stage state: 13, 14 and 25
    // address U, V and W, 21 is maximum anisotropy, 16 and 17 are the magnify and minify filters,
    // 18 is the mip filter and 19 the LOD bias. The defaults are therefore wrap addressing, linear
    // filters and no bias. The order of the calls is compared too.
    const std::vector<std::string> first = {
        "SetTexture(2," + std::to_string(id) + ")",
        "SetTextureStageState(2,13,1)", "SetTextureStageState(2,14,1)", "SetTextureStageState(2,25,1)",
        "SetTextureStageState(2,21,1)", "SetTextureStageState(2,16,2)", "SetTextureStageState(2,17,2)",
        "SetTextureStageState(2,18,2)", "SetTextureStageState(2,19,0)",
    };
    EXPECT_EQ(D3D8_CallLog().Texts(), first);
    EXPECT_EQ(ZOLT::TextureStageCache::GetTexture(2), tar.GetTexture());

    D3D8_CallLog().Clear();
    tar.Apply();
    // Nothing has changed, so the state cache swallows the whole second Apply(). The log is thus
    // still empty for the next step, which does not clear it again.
    EXPECT_EQ(D3D8_CallLog().Size(), 0u);

    // Setters only change the TAR; the device hears of it at the next Apply(). Clamp mode covers
    // all three axes and filter mode both the magnify and minify filters, which gives five calls.
    // Mip filter, bias and anisotropy are unchanged and are not sent.
    tar.SetFilterMode(ZOLT::FM_ANISOTROPIC);
    tar.SetClampMode(ZOLT::CM_CLAMP);
    tar.Apply();
    EXPECT_EQ(D3D8_CallLog().Texts(),
              (std::vector<std::string>{"SetTextureStageState(2,13,3)", "SetTextureStageState(2,14,3)",
                                        "SetTextureStageState(2,25,3)", "SetTextureStageState(2,16,3)",
                                        "SetTextureStageState(2,17,3)"}));

    // Overrides win over every TAR's own values; clearing gives them back.
    D3D8_CallLog().Clear();
    // Setting an override sends nothing by itself: the log is cleared before these lines, and the
    // list below holds just what Apply() sends. Addressing has no override, so the clamp states do
    // not appear.
    mContext->SetFilterOverride(ZOLT::FM_POINT);
    mContext->SetMipFilterOverride(ZOLT::MMM_OFF);
    mContext->SetMipMapLODBias(FloatBits(-0.9f));
    EXPECT_EQ(mContext->GetFilterOverride(), 1);
    tar.Apply();
    EXPECT_EQ(D3D8_CallLog().Texts(),
              (std::vector<std::string>{"SetTextureStageState(2,16,1)", "SetTextureStageState(2,17,1)",
                                        "SetTextureStageState(2,18,0)",
                                        "SetTextureStageState(2,19," + std::to_string(FloatBits(-0.9f)) + ")"}));
    D3D8_CallLog().Clear();
    mContext->ClearFilterOverride();
    mContext->ClearMipFilterOverride();
    mContext->ClearMipMapLODBias();
    // -1 means that no override is set. Zero could not serve for this, as it is a real filter
    // value: the mip filter override above sends 0.
    EXPECT_EQ(mContext->GetFilterOverride(), -1);
    EXPECT_EQ(mContext->GetMipFilterOverride(), -1);
    tar.Apply();
    EXPECT_EQ(D3D8_CallLog().Texts(),
              (std::vector<std::string>{"SetTextureStageState(2,16,3)", "SetTextureStageState(2,17,3)",
                                        "SetTextureStageState(2,18,2)", "SetTextureStageState(2,19,0)"}));

    // Forgotten caches send everything again.
    D3D8_CallLog().Clear();
    // Needed when the device's states no longer match the cache, as after a reset. The next
    // Apply() then sends the texture and all eight states, even those that hold the same values as
    // before.
    TAR::ResetStateCache();
    tar.Apply();
    EXPECT_EQ(D3D8_CallLog().Count("SetTexture"), 1u);
    EXPECT_EQ(D3D8_CallLog().Count("SetTextureStageState"), 8u);

    // A stage out of range binds nothing.
    D3D8_CallLog().Clear();
    reports.clear();
    // Direct3D 8 has texture stages 0 to 7. Stage 9 has to be caught before the per-stage cache is
    // indexed with it; the call is reported and sends nothing.
    tar.SetStage(9);
    tar.Apply();
    EXPECT_EQ(D3D8_CallLog().Size(), 0u);
    EXPECT_TRUE(reports.contains({"out of range"}));
}

TEST_F(NullTar, DestroyingTheLastTARUnbindsItsTextureFromEveryStage) {
    ShapeFileContents contents;
    contents.shapes.push_back(EntryTar("tile", MakeShapeImage(0x7D, 4, 4, 0, LevelPixels(4, 4, 0, {7}))));
    ShapeFile file(contents);
    auto* tar = new TAR(file.Find("tile"));
    // A copy shares the block of its source even though this shape has no info attachment; the
    // private block simply gets a second reference.
    TAR other(*tar);
    other.SetStage(3);
    tar->Apply();
    other.Apply();
    delete tar;
    EXPECT_EQ(ZOLT::TextureStageCache::GetTexture(3), other.GetTexture());  // still referenced
    D3D8_CallLog().Clear();
    // Drops the last reference. The texture is unbound from stage 0 as well, where the deleted TAR
    // had put it, although "other" was only applied to stage 3. A stage left behind would keep a
    // pointer to a released texture in the cache, and a new texture at the same address could be
    // taken for one already bound.
    other.SetShape(nullptr);
    EXPECT_EQ(ZOLT::TextureStageCache::GetTexture(0), nullptr);
    EXPECT_EQ(ZOLT::TextureStageCache::GetTexture(3), nullptr);
    EXPECT_EQ(D3D8_CallLog().Texts("SetTexture"), (std::vector<std::string>{"SetTexture(0,0)", "SetTexture(3,0)"}));
}

TEST_F(NullTar, PalettedShapesSetTheirEntriesAndSelectThemOnApply) {
    std::vector<uint32_t> palette(16);
    // Entry 1 becomes 0x10204060. Its four channels all differ, so a swap of channels on the way
    // to the device shows in the comparison.
    for (uint32_t i = 0; i < 16; ++i) palette[i] = (0x10u * i) << 24 | 0x00102030u * (i + 1);
    Bytes indexes(16);
    for (int i = 0; i < 16; ++i) indexes[size_t(i)] = uint8_t(15 - i);
    std::vector<ShapeBlock> attachments;
    attachments.push_back(MakeShapePalette32(palette));
    ShapeFileContents contents;
    contents.shapes.push_back(EntryTar("idx8", MakeShapeImage(0x7B, 4, 4, 0, indexes), std::move(attachments)));
    ShapeFile file(contents);
    ASSERT_TRUE(file.good());
    TAR tar(file.Find("idx8"));
    const int32_t number = tar.GetSharedData()->paletteNumber;
    ASSERT_GE(number, 0);
    EXPECT_EQ(tar.GetSharedData()->format, D3DFMT_P8);
    PALETTEENTRY entries[256];
    ASSERT_EQ(ZOLT::GetD3DDevice()->GetPaletteEntries(UINT(number), entries), D3D_OK);
    for (uint32_t i = 0; i < 256; ++i) {
        // The shape supplies 16 colours, but a device palette has 256 entries; the rest have to be
        // zero. Alpha travels in peFlags, as a PALETTEENTRY has no field of its own for it.
        const uint32_t argb = i < 16 ? palette[i] : 0;
        EXPECT_EQ(entries[i].peRed, uint8_t(argb >> 16)) << i;
        EXPECT_EQ(entries[i].peGreen, uint8_t(argb >> 8)) << i;
        EXPECT_EQ(entries[i].peBlue, uint8_t(argb)) << i;
        EXPECT_EQ(entries[i].peFlags, uint8_t(argb >> 24)) << i;
    }
    // Each Apply selects the palette, even with the texture already bound.
    D3D8_CallLog().Clear();
    tar.Apply();
    // In Direct3D 8 the current palette is a single setting of the device and not part of a
    // texture. Another paletted TAR may have changed it in between, so the selection is not
    // filtered the way stage states are.
    tar.Apply();
    EXPECT_EQ(D3D8_CallLog().Texts("SetCurrentTexturePalette"),
              std::vector<std::string>(2, "SetCurrentTexturePalette(" + std::to_string(number) + ")"));
    // A second shape takes the next number.
    TAR copy(file.Find("idx8"));
    EXPECT_EQ(copy.GetSharedData()->paletteNumber, number + 1);
    // Refreshing does not rewrite the old palette but moves the TAR to a fresh number, after the
    // one taken by the second TAR. Code must read paletteNumber again after this call and not keep
    // it.
    tar.RefreshPalette();
    EXPECT_EQ(tar.GetSharedData()->paletteNumber, number + 2);
}

// Type 0x64 is one byte a pixel indexing its palette, or without one the
// alpha ramp: a 16 x 16 sheet with its levels, kept in an allocation of
// exactly its size, is uploaded as P8 and no level reads past the shape.
TEST_F(NullTar, AlphaIndexShapesAreUploadedAsIndexesThroughTheirPalette) {
    constexpr int kSide = 16, kMips = 4;
    Bytes pixels;
    for (int level = 0; level <= kMips; ++level) {
        const int side = kSide >> level;
        // The value depends on both level and position, so an upload from the wrong level or at
        // the wrong offset gives different indexes. Level 1 starts 17, 20, 23, for example.
        for (int i = 0; i < side * side; ++i) pixels.push_back(uint8_t(17 * level + 3 * i));
    }
    // 256 + 64 + 16 + 4 + 1 bytes, one for each pixel of the five levels.
    ASSERT_EQ(pixels.size(), 341u);
    std::vector<ShapeBlock> grey;
    // Two entries of three bytes, red, green and blue. They come out opaque: 10, 20, 30 becomes
    // 0xFF0A141E.
    grey.push_back(MakeShapePalette(0x24, 2, Bytes{10, 20, 30, 40, 50, 60}));
    ShapeFileContents contents;
    // The sheet without a palette last: its last level ends the file.
    contents.shapes.push_back(EntryTar("pale", MakeShapeImage(0x64, kSide, kSide, kMips, pixels), std::move(grey)));
    contents.shapes.push_back(EntryTar("ramp", MakeShapeImage(0x64, kSide, kSide, kMips, pixels)));
    Bytes bytes;
    ASSERT_TRUE(BuildShapeFile(contents, &bytes, nullptr));
    // A vector made from the range is sized to the file, without the slack of a growing buffer, so
    // that a memory checker can notice a read past the last level.
    const std::vector<uint8_t> file(bytes.begin(), bytes.end());
    ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));

    struct Case {
        const char* name;
        std::function<uint32_t(int)> entry;  // ARGB of palette entry i
    };
    const Case cases[] = {
        {"ramp", [](int i) { return uint32_t(i) << 24 | 0xFFFFFFu; }},
        {"pale", [](int i) { return i == 0 ? 0xFF0A141Eu : i == 1 ? 0xFF28323Cu : 0u; }},
    };
    // Confirms what the test rests on: the 16-byte header and 341 pixels of "ramp" end exactly
    // where the file ends. A builder that padded the file would hide a read past the shape.
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(SHAPE_find(file.data(), "ramp")) + 16 + pixels.size(),
              file.data() + file.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* shape = static_cast<const SHAPEHEADER*>(SHAPE_find(file.data(), c.name));
        ASSERT_NE(shape, nullptr);
        TAR tar(shape);
        const auto* shared = tar.GetSharedData();
        // Every bad shape still yields a working texture, so having one proves nothing; the shape
        // pointer tells whether the real shape was taken.
        ASSERT_EQ(shared->shape, static_cast<const void*>(shape)) << "not the fallback";
        EXPECT_EQ(shared->format, D3DFMT_P8);
        IDirect3DTexture8* texture = tar.GetTexture();
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->GetLevelCount(), UINT(kMips + 1));
        for (UINT level = 0; level <= kMips; ++level) {
            D3DLOCKED_RECT locked = {};
            ASSERT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            const int side = kSide >> level;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    ASSERT_EQ(static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x],
                              *SHAPE_pixeladdress(shape, x, y, int(level)))
                        << level << " " << x << " " << y;
            texture->UnlockRect(level);
        }
        ASSERT_GE(shared->paletteNumber, 0);
        PALETTEENTRY entries[256];
        ASSERT_EQ(ZOLT::GetD3DDevice()->GetPaletteEntries(UINT(shared->paletteNumber), entries), D3D_OK);
        for (int i = 0; i < 256; ++i) {
            const uint32_t argb = c.entry(i);
            ASSERT_EQ(entries[i].peRed, uint8_t(argb >> 16)) << i;
            ASSERT_EQ(entries[i].peGreen, uint8_t(argb >> 8)) << i;
            ASSERT_EQ(entries[i].peBlue, uint8_t(argb)) << i;
            ASSERT_EQ(entries[i].peFlags, uint8_t(argb >> 24)) << i;
        }
    }
    // A texture made straight from the shape takes the same way.
    TAR* direct = ZOLT::CreateTARFromShape(SHAPE_find(file.data(), "ramp"));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->GetSharedData()->format, D3DFMT_P8);
    EXPECT_NE(direct->GetTexture(), nullptr);
    ZOLT::DestroyTAR(direct);
}

// Made straight from a shape, a texture takes the shape's format unchecked,
// but a packed stream is not pixels: it gets the fallback, never an upload
// of the stream read as a whole image.
TEST_F(NullTar, APackedShapeMadeStraightIntoATextureGetsTheFallback) {
    // Uniform pixels pack into a stream far shorter than the 1024 bytes of the image, so copying
    // it as plain pixels would run past the end of the shape.
    ShapeBlock packed = MakeShapeImage(0x7D, 16, 16, 0, Bytes(16 * 16 * 4, 0x42));
    PackShapeImage(&packed);
    ShapeFileContents contents;
    contents.shapes.push_back(EntryTar("pack", std::move(packed)));
    Bytes bytes;
    ASSERT_TRUE(BuildShapeFile(contents, &bytes, nullptr));
    const std::vector<uint8_t> file(bytes.begin(), bytes.end());
    ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));
    TAR* tar = ZOLT::CreateTARFromShape(SHAPE_find(file.data(), "pack"));
    ASSERT_NE(tar, nullptr);
    ExpectFallback(*tar);
    // The replacement happens inside the private block: the TAR shows the fallback but does not
    // change into one of the shared kind.
    EXPECT_EQ(tar->GetSharedData()->flags & 2u, 2u) << "still a block of its own";
    ZOLT::DestroyTAR(tar);
}

// ---- Relocatable objects and property strings ----------------------------------------------------
class ImageTar {
public:
    // mSize is declared before mpData and so is initialised first. The copy is writable because
    // the loader works on the image in place: it fills in pointers and builds TARs over their
    // records. The image therefore has to outlive its loader, which the tests ensure with an inner
    // scope.
    explicit ImageTar(const Bytes& bytes) : mSize(bytes.size()), mpData(testsupport::LowCopy(bytes.data(), bytes.size())) {}
    ~ImageTar() { testsupport::LowFree(mpData); }
    ImageTar(const ImageTar&) = delete;
    ImageTar& operator=(const ImageTar&) = delete;
    uint8_t* data() const { return static_cast<uint8_t*>(mpData); }
    uint32_t size() const { return static_cast<uint32_t>(mSize); }

private:
    size_t mSize;
    void* mpData;
};

// Gives a bare chain, the image followed by its attachments, with no shape file around it, ready
// to be appended to an object's data section.
Bytes ChainBytes(std::vector<ShapeBlock> chain) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(BuildShapeChain(chain, &out, &error)) << error;
    return out;
}

TEST_F(NullTar, RecordsOfObjectsBecomeTARsOverTheirBytes) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    std::vector<ShapeBlock> chain;
    chain.push_back(MakeShapeImage(0x7D, 4, 4, 0, LevelPixels(4, 4, 0, {0xFF00FF00})));
    chain.push_back(MakeShapeInfo(64));
    const uint32_t shapeAt = w.Append(data, ChainBytes(std::move(chain)), 16);
    w.AddShapeSymbol("rimx", data, shapeAt, 0);
    struct Record {
        const char* name;
        const char* shape;
        uint32_t anisotropy;
        int32_t u, v;
    };
    // In a record 1 means wrap and 0 means clamp. "lost" names a shape that nothing defines, and
    // "odd" has values outside the two allowed ones.
    const Record records[] = {
        {"wheel", "rimx", 4, 1, 0}, {"tyre", "rimx", 2, 0, 1}, {"lost", "none", 1, 1, 1}, {"odd", "rimx", 1, 7, -2},
    };
    for (const Record& r : records) w.AddTARRecord(r.name, data, r.shape, r.anisotropy, r.u, r.v);
    ImageTar image(w.Build());
    {
        ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
        ASSERT_TRUE(loader.IsGood());
        void* address = nullptr;
        // The address found is that of the record itself, which now holds a finished TAR. It is
        // valid only while both loader and image exist.
        ASSERT_TRUE(loader.GetAddr("ZOLT::TAR", "wheel", &address));
        const TAR* wheel = static_cast<const TAR*>(address);
        EXPECT_EQ(wheel->mMaxAnisotropy, 4u);  // the record's
        EXPECT_EQ(wheel->mAddressU, ZOLT::CM_WRAP);
        EXPECT_EQ(wheel->mAddressV, ZOLT::CM_CLAMP);
        // A record has no W value; W and the general clamp mode follow U. "tyre", with U clamped
        // and V wrapped, shows the same from the other side.
        EXPECT_EQ(wheel->mAddressW, ZOLT::CM_WRAP);
        EXPECT_EQ(wheel->mClampMode, ZOLT::CM_WRAP);
        EXPECT_EQ(wheel->mFilter, ZOLT::FM_BILINEAR);
        EXPECT_EQ(wheel->mMipLODBias, 0.0f);
        EXPECT_EQ(wheel->mMipFilter, ZOLT::MMM_LINEAR);
        ASSERT_NE(wheel->GetSharedData(), nullptr);
        EXPECT_EQ(wheel->GetSharedData()->format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(wheel->GetSharedData()->width, 4);

        ASSERT_TRUE(loader.GetAddr("ZOLT::TAR", "tyre", &address));
        const TAR* tyre = static_cast<const TAR*>(address);
        // Sharing works here because the chain was built with an info attachment, just as in a
        // shape file.
        EXPECT_EQ(tyre->GetSharedData(), wheel->GetSharedData());  // one shape, one texture
        EXPECT_EQ(tyre->mAddressU, ZOLT::CM_CLAMP);
        EXPECT_EQ(tyre->mAddressV, ZOLT::CM_WRAP);
        EXPECT_EQ(tyre->mAddressW, ZOLT::CM_CLAMP);
        EXPECT_EQ(tyre->mClampMode, ZOLT::CM_CLAMP);

        ASSERT_TRUE(loader.GetAddr("ZOLT::TAR", "lost", &address));
        ExpectFallback(*static_cast<const TAR*>(address));

        ASSERT_TRUE(loader.GetAddr("ZOLT::TAR", "odd", &address));
        const TAR* odd = static_cast<const TAR*>(address);
        EXPECT_EQ(odd->mAddressU, ZOLT::CM_WRAP);  // defaults stay
        EXPECT_EQ(odd->mAddressV, ZOLT::CM_WRAP);
        EXPECT_TRUE(reports.contains({"Invalid U wrap/clamp setting '7'"}));
        EXPECT_TRUE(reports.contains({"Invalid V wrap/clamp setting '-2'"}));
        // "wheel", "tyre" and "odd" share one texture and "lost" holds the other.
        EXPECT_EQ(Counts().textures, 2u);  // the shape's and the fallback's
    }
    // Destroying the loader has to run the destructors of the TARs it built in the image, or their
    // textures would stay on the device.
    EXPECT_EQ(Counts().textures, 0u);
}

TEST_F(NullTar, ShapesOfTheSymbolPoolComeFirstAndBadShapesInObjectsAreRefused) {
    ShapeFileContents contents;
    contents.shapes.push_back(EntryTar("pool", MakeShapeImage(0x78, 8, 8, 0, Bytes(128, 0x22))));
    ShapeFile file(contents);
    // Shape names are looked up with the prefix "shape_", so this entry competes with the object's
    // own "rimx". The two differ in size and type, and the pool's has to win.
    ZOLT::AddGlobalSymbol("shape_rimx", file.Find("pool"));

    ObjectWriter w;
    const uint32_t data = w.Data();
    std::vector<ShapeBlock> chain;
    chain.push_back(MakeShapeImage(0x7D, 4, 4, 0, LevelPixels(4, 4, 0, {1})));
    const uint32_t shapeAt = w.Append(data, ChainBytes(std::move(chain)), 16);
    w.AddShapeSymbol("rimx", data, shapeAt, 0);
    // A shape header claiming more pixels than the section has.
    uint8_t bad[16] = {0x7D, 0, 0, 0, 0x40, 0, 0x40, 0};
    w.AddShapeSymbol("bad_", data, w.Append(data, bad, sizeof(bad), 16), 16);
    w.AddTARRecord("fromPool", data, "rimx", 1, 1, 1);
    w.AddTARRecord("fromBad", data, "bad_", 1, 1, 1);
    ImageTar image(w.Build());
    {
        testsupport::WarningCapture warnings;
        ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
        // A bad shape does not fail the whole object: it is reported, its record gets the
        // fallback, and the other records still load.
        ASSERT_TRUE(loader.IsGood());
        EXPECT_EQ(warnings.size(), 1u);  // the shape check names what is wrong
        void* address = nullptr;
        ASSERT_TRUE(loader.GetAddr("ZOLT::TAR", "fromPool", &address));
        EXPECT_EQ(static_cast<const TAR*>(address)->GetSharedData()->shape, file.Find("pool"));
        ASSERT_TRUE(loader.GetAddr("ZOLT::TAR", "fromBad", &address));
        ExpectFallback(*static_cast<const TAR*>(address));
        EXPECT_TRUE(reports.contains({"'shape_bad_' is not a good shape"}));
    }
    // The pool is global and holds a pointer into `file`. The name has to go before the file is
    // freed, or later tests would find a dangling shape.
    ZOLT::RemoveGlobalSymbol("shape_rimx");
    EXPECT_EQ(Counts().textures, 0u);
}

TEST_F(NullTar, ARecordWithoutRoomForATARIsRefused) {
    ObjectWriter w;
    const uint32_t data = w.Data();
    // The pattern shows whether anything was written: a TAR built here would cover 48 bytes and
    // run over whatever follows this 4-byte symbol.
    const uint32_t at = w.AppendU32(data, 0x5A5A5A5A);
    w.AddTypedSymbol("ZOLT::TAR", "short", data, at, 4);
    ImageTar image(w.Build());
    {
        ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
        ASSERT_TRUE(loader.IsGood());
        void* address = nullptr;
        ASSERT_TRUE(loader.GetAddr("ZOLT::TAR", "short", &address));
        EXPECT_EQ(ReadU32Tar(address), 0x5A5A5A5Au);  // untouched
        // The symbol can still be found, but its bytes are no TAR. The loader has to remember this
        // as well, so that it does not destroy an object it never built.
        EXPECT_TRUE(reports.contains({"a TAR record needs 48 bytes; 4 are there"}));
    }
    EXPECT_EQ(Counts().textures, 0u);
}

TEST_F(NullTar, PropertyStringsMakeArraysOfTARsSharingOneTexture) {
    std::vector<ShapeBlock> attachments;
    attachments.push_back(MakeShapePalette32({0xFF000000, 0xFFFFFFFF}));
    attachments.push_back(MakeShapeInfo(64));
    ShapeFileContents contents;
    contents.shapes.push_back(EntryTar("idx8", MakeShapeImage(0x7B, 4, 4, 0, Bytes(16, 1)), std::move(attachments)));
    std::vector<ShapeBlock> clut;
    // CLUTNAME uses a shape merely as a carrier of a palette; its single pixel plays no part.
    clut.push_back(MakeShapePalette32({0xFF0000FF, 0x80FF0000}));
    contents.shapes.push_back(EntryTar("clut", MakeShapeImage(0x7B, 1, 1, 0, Bytes(1, 0)), std::move(clut)));
    ShapeFile file(contents);
    ASSERT_TRUE(file.good());
    ZOLT::AddGlobalSymbol("shape_idx8", file.Find("idx8"));
    ZOLT::AddGlobalSymbol("shape_clut", file.Find("clut"));

    uint32_t count = 0;
    int32_t success = 0;
    // Properties take effect from left to right and a later one replaces an earlier one, so the
    // filter ends as anisotropic. SHAPENAME is the exception: the first one fixes shape and count.
    // The last SetClampMode has an unknown value that counts as 0, and as it sets all axes it also
    // undoes the border mode given to W before it.
    const char* text =
        "SetFilterMode=ZOLT::FM_POINT;SHAPENAME=idx8,3;CLUTNAME=clut;SetClampMode=ZOLT::CM_MIRROR;"
        "SetFilterMode=ZOLT::FM_ANISOTROPIC;SetMIPMAPMode=ZOLT::MMM_NEAREST;SetMIPMAPLODBias=-0.5;"
        "PCEXTOBJ_SetStage=ZOLT::STAGE_THREE;PCEXTOBJ_SetClampW=ZOLT::PCCM_BORDER;PCEXTOBJ_SetAnisotropy=8;"
        "SHAPENAME=clut,1;SetClampMode=ZOLT::CM_SIDEWAYS;PCEXTOBJ_SetClampV=ZOLT::PCCM_NONE";
    void* made = ZOLT::Constructors::RuntimeAllocTARConstructor(text, nullptr, &count, &success);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(success, 1);
    const TAR* tars = static_cast<const TAR*>(made);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tars[i].GetSharedData(), tars[0].GetSharedData());
        EXPECT_EQ(tars[i].GetSharedData()->shape, file.Find("idx8"));  // the first SHAPENAME only
        EXPECT_EQ(tars[i].mClampMode, 0u);  // the unknown name counts as 0
        EXPECT_EQ(tars[i].mAddressU, 0u);
        EXPECT_EQ(tars[i].mAddressV, 0u);
        EXPECT_EQ(tars[i].mAddressW, 0u);
        EXPECT_EQ(tars[i].mFilter, ZOLT::FM_ANISOTROPIC);
        EXPECT_EQ(tars[i].mMipFilter, ZOLT::MMM_NEAREST);
        EXPECT_EQ(tars[i].mMipLODBias, -0.5f);
        EXPECT_EQ(tars[i].mStage, ZOLT::STAGE_THREE);
        EXPECT_EQ(tars[i].mMaxAnisotropy, 8u);
    }
    // The three elements share one block, so the count equals the length of the array.
    EXPECT_EQ(tars[0].GetSharedData()->refCount, 3);
    EXPECT_TRUE(reports.contains({"INTERNAL ERROR: Invalid TAR api function parameter 'ZOLT::CM_SIDEWAYS'"}));
    EXPECT_TRUE(reports.contains({"INTERNAL ERROR: Invalid TAR value ZOLT::PCCM_NONE"}));
    // The palette of "clut" replaced the shape's entries.
    PALETTEENTRY entries[256];
    ASSERT_EQ(ZOLT::GetD3DDevice()->GetPaletteEntries(UINT(tars[0].GetSharedData()->paletteNumber), entries), D3D_OK);
    // "clut" starts with 0xFF0000FF, opaque blue, where the shape's own palette has black. Its
    // second colour, 0x80FF0000, also shows that alpha reaches peFlags.
    EXPECT_EQ(entries[0].peBlue, 0xFF);
    EXPECT_EQ(entries[0].peRed, 0x00);
    EXPECT_EQ(entries[1].peRed, 0xFF);
    EXPECT_EQ(entries[1].peFlags, 0x80);
    EXPECT_EQ(Counts().textures, 1u);

    // The array does not carry its length, so the destructor has to be given the count that the
    // constructor returned.
    ZOLT::Constructors::RuntimeAllocTARDestructor(made, count);
    EXPECT_EQ(Counts().textures, 0u);
    ZOLT::RemoveGlobalSymbol("shape_idx8");
    ZOLT::RemoveGlobalSymbol("shape_clut");
}

TEST_F(NullTar, PropertyStringsWithoutAGoodShapeNameMakeNothing) {
    // One text has no SHAPENAME at all. In the others the count is zero, no number, far too large
    // or left out; a missing count is not taken as 1.
    const char* texts[] = {"SetFilterMode=ZOLT::FM_POINT;UID=4", "SHAPENAME=abcd,0", "SHAPENAME=abcd,x",
                           "SHAPENAME=abcd,99999999", "SHAPENAME=abcd"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Starting at 7 shows that both results are written on failure too; a zero left from the
        // start would prove nothing.
        uint32_t count = 7;
        int32_t success = 7;
        EXPECT_EQ(ZOLT::Constructors::RuntimeAllocTARConstructor(text, nullptr, &count, &success), nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(success, 0);
    }
    // A text may fail after the parser has begun its work, so the heap is asked whether any block
    // of the constructor is still alive.
    EXPECT_EQ(testsupport::LowLiveBlocks("Constructors::RuntimeAllocTARConstructor"), 0u);
}

TEST_F(NullTar, ObjectsMakeRuntimeTARsAndDestroyThemWithTheirLoader) {
    ShapeFileContents contents;
    contents.shapes.push_back(EntryTar("dash", MakeShapeImage(0x78, 4, 4, 0, Bytes(32, 0x44))));
    ShapeFile file(contents);
    ZOLT::AddGlobalSymbol("shape_dash", file.Find("dash"));
    ObjectWriter w;
    const uint32_t data = w.Data();
    // Puts a pointer into the data section that refers to a runtime allocation. When the object is
    // loaded, the constructor runs on the property string and the address of its array is stored
    // in that word.
    w.AppendPointer(data, w.AddRuntimeAlloc("ZOLT::TAR", "SHAPENAME=dash,2;SetFilterMode=ZOLT::FM_POINT"));
    elfobj::Layout layout;
    ImageTar image(w.Build(&layout));
    {
        ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
        ASSERT_TRUE(loader.IsGood());
        // Pointers in an object are 32 bits wide, so the array's address has to fit in one word;
        // the low heap set by the fixture makes this possible on a 64-bit host. The section's
        // offset in the image comes from the writer's layout.
        const uint32_t word = ReadU32Tar(image.data() + layout.sectionOffsets[data]);
        const TAR* tars = reinterpret_cast<const TAR*>(uintptr_t(word));
        ASSERT_NE(tars, nullptr);
        // "dash" has no info attachment, yet both elements share one texture: the elements of an
        // array share among themselves whether or not the shape can hold a link.
        EXPECT_EQ(tars[1].GetSharedData(), tars[0].GetSharedData());
        EXPECT_EQ(tars[1].mFilter, ZOLT::FM_POINT);
        EXPECT_EQ(Counts().textures, 1u);
    }
    EXPECT_EQ(Counts().textures, 0u);
    EXPECT_EQ(testsupport::LowLiveBlocks("Constructors::RuntimeAllocTARConstructor"), 0u);
    ZOLT::RemoveGlobalSymbol("shape_dash");
}

TEST_F(NullTar, TexturesMadeInCodeHaveTheirOwnBlocks) {
    TAR* empty = ZOLT::CreateTAR(16, 8, 32);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->GetTexture(), nullptr);
    // An empty texture has one level and is created in pool 0, the default pool, while textures
    // made from shapes use the managed pool. The format is taken from the block because the caller
    // asked only for 32 bits.
    EXPECT_EQ(D3D8_CallLog().Texts("CreateTexture").back(),
              "CreateTexture(16,8,1,0," + std::to_string(uint32_t(empty->GetSharedData()->format)) + ",0)");
    EXPECT_EQ(empty->mMaxAnisotropy, ZOLT::kDefaultMaxAnisotropy);

    // From a shape, with a private block.
    ShapeFileContents contents;
    contents.shapes.push_back(EntryTar("font", MakeShapeImage(0x6D, 8, 8, 0, Bytes(128, 0xF0))));
    ShapeFile file(contents);
    TAR* font = ZOLT::CreateTARFromShape(file.Find("font"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetSharedData()->format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(font->GetSharedData()->flags & 2u, 2u);
    EXPECT_NE(font->GetTexture(), nullptr);

    // Sharing: the other's texture, one more reference.
    font->ShareTexture(*empty);
    EXPECT_EQ(font->GetTexture(), empty->GetTexture());
    EXPECT_EQ(empty->GetSharedData()->refCount, 2);
    EXPECT_EQ(Counts().textures, 1u);
    ZOLT::DestroyTAR(empty);
    EXPECT_EQ(Counts().textures, 1u);
    ZOLT::DestroyTAR(font);
    EXPECT_EQ(Counts().textures, 0u);
}

// ---- gl device ------------------------------------------------------------------------------------
constexpr int kScreen = 64;

// Shapes made by conversions come from the C library while a test runs.
void* ShapePlainTar(const char*, int32_t size, uint32_t) { return std::malloc(size_t(size)); }
// aligned_alloc expects a size that is a multiple of the alignment. Small alignments are raised to
// 16 and the size is rounded up to the next multiple of 16, so 20 bytes become 32.
void* ShapeAlignedTar(const char*, int32_t size, uint32_t, uint32_t align, uint32_t) {
    return std::aligned_alloc(align < 16 ? 16 : align, (size_t(size) + 15) & ~size_t(15));
}
// One release function serves both allocators, since free() takes blocks from malloc and
// aligned_alloc alike.
void ShapeReleaseTar(void* p) { std::free(p); }

// The order of the members is fixed by the vertex format below: position with rhw, then diffuse
// colour, then one pair of texture coordinates, 28 bytes in all. Changing one without the other
// makes the device misread the vertices.
struct ScreenVertexTar {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kScreenFvfTar = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Opens a real gl device on a hidden 64 x 64 window and checks TARs by what they draw. A test
// calls Draw(), then reads pixels while the frame is still open, and ends it through EndFrame() or
// LoseAndRecover().
class GlTar : public ::testing::Test {
protected:
    testsupport::ZoltReportCapture reports;

    void SetUp() override {
        gltestenv::KeepGlDriverLoaded();
        SHAPE_setallocator(ShapePlainTar, ShapeAlignedTar, ShapeReleaseTar);
        testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
        // A fatal failure inside a helper returns from that helper only. The wrapper makes SetUp()
        // stop as well, before it uses a window or context that was never opened.
        ASSERT_NO_FATAL_FAILURE(mHidden.Open("tar", kScreen));
        mWindow = mHidden.handle;
        ASSERT_NO_FATAL_FAILURE(gltest::OpenContext(kScreen, kScreen, &mDevice, &mContext, &mWindow));
        mViewport = mContext->CreateViewport();
        mViewport->SetViewport(0, 0, kScreen, kScreen, 0, 1);
    }

    // The device goes before the window it draws to, and the allocators are put back last, once
    // nothing made with them is in use.
    void TearDown() override {
        gltest::CloseDevice(&mDevice);
        mHidden.Close();
        SHAPE_setallocator(nullptr, nullptr, nullptr);
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    // The TAR's texture over the whole screen, point sampled.
    void Draw(TAR& tar) {
        IDirect3DDevice8* d = ZOLT::GetD3DDevice();
        // The matching EndFrame() is left to the caller, as the back buffer has to be read before
        // the frame is finished.
        mContext->BeginFrame();
        mViewport->Begin();
        mViewport->SetClearColour(0xFF0000FF);
        mViewport->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
        // Changes the TAR for good, not just for this draw. Point sampling without mips gives each
        // texel a block of solid colour with no blending at its edges, so exact values can be
        // expected.
        tar.SetFilterMode(ZOLT::FM_POINT);
        tar.SetMipMapMode(ZOLT::MMM_OFF);
        tar.Apply();
        // The stage states below are fixed to stage 0, so the TAR has to be on its default stage.
        // The colour is taken from the texture alone, and no test, fog or blend can alter it, so
        // what is read back is what was sampled.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        const float s = float(kScreen);
        const ScreenVertexTar quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                      {s, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                      {s, s, 0.5f, 1, 0xFFFFFFFF, 1, 1},
                                      {0, s, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
        // In Direct3D 8 a vertex format code is passed to SetVertexShader() to choose the fixed
        // pipeline.
        d->SetVertexShader(kScreenFvfTar);
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertexTar)), D3D_OK);
        mViewport->End();
    }

    uint32_t Pixel(int x, int y) {
        uint32_t value = 0;
        IDirect3DSurface8* back = mContext->GetBackBufferSurface();
        D3DLOCKED_RECT locked;
        // If the lock fails, the value compared by ExpectQuadrants() is 0xADBEEF, which is none of
        // the expected colours, so the failure shows as a mismatch.
        if (back->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return 0xDEADBEEF;
        memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        back->UnlockRect();
        // Drops the top byte, whose content in the back buffer is of no interest. Expected colours
        // may therefore carry any alpha.
        return value & 0xFFFFFF;
    }

    // Each screen quadrant shows one texel of a 2 x 2 texture.
    void ExpectQuadrants(const uint32_t (&rgb)[4], int tolerance) {
        // The centres of the four 32 x 32 quadrants, in the order top-left, top-right,
        // bottom-left, bottom-right. They lie far from the borders, where rounding could pick the
        // neighbouring texel.
        const int at[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
        for (int i = 0; i < 4; ++i) {
            const uint32_t got = Pixel(at[i][0], at[i][1]);
            // Channels are compared one by one, so the tolerance applies to each of them; a
            // difference of the whole words would weigh red far more than blue.
            for (int shift = 0; shift < 24; shift += 8) {
                const int g = int((got >> shift) & 0xFF), e = int((rgb[i] >> shift) & 0xFF);
                EXPECT_LE(std::abs(g - e), tolerance)
                    << "quadrant " << i << ": got " << std::hex << got << " expected " << rgb[i];
            }
        }
    }

    // The loss is raised inside the open frame. When EndFrame() returns, the device has to be
    // usable again. Afterwards the cache still describes the device from before, so the caller
    // resets it before drawing.
    void LoseAndRecover() {
        ASSERT_EQ(D3D8_SimulateDeviceLoss(ZOLT::GetD3DDevice(), 0, true), D3D_OK);
        mContext->EndFrame();
        ASSERT_EQ(ZOLT::GetD3DDevice()->TestCooperativeLevel(), D3D_OK);
    }

    gltest::HiddenWindow mHidden;
    HWND mWindow = 0;
    ZOLT::Device* mDevice = nullptr;
    RenderContext* mContext = nullptr;
    ZOLT::Viewport* mViewport = nullptr;
};

// Top-left, top-right, bottom-left, bottom-right; every channel 0 or 255, so
// every pixel type holds them exactly.
const uint32_t kQuadrants[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

TEST_F(GlTar, ShapesOfEveryTextureTypeDrawTheirPixelsAndSurviveADeviceLoss) {
    // A 32-bit source converted into each type; each quadrant is one 4 x 4
    // block of one colour, which DXT1 holds exactly.
    std::vector<uint32_t> argb(64);
    // Selects the row of quadrants with y / 4 and the column with x / 4: pixel (5, 2) gives 0 * 2
    // + 1, the green one.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) argb[size_t(y * 8 + x)] = kQuadrants[(y / 4) * 2 + x / 4];
    ShapeFileContents contents;
    std::vector<ShapeBlock> info;
    info.push_back(MakeShapeInfo(64));
    contents.shapes.push_back(EntryTar("srce", MakeShapeImage(0x7D, 8, 8, 0, WordsTar(argb)), std::move(info)));
    ShapeFile file(contents);
    ASSERT_TRUE(file.good());
    const auto* source = static_cast<const SHAPEHEADER*>(file.Find("srce"));

    struct Case {
        int type;
        int tolerance;
    };
    const Case cases[] = {{0x7D, 0}, {0x7F, 0}, {0x78, 0}, {0x7E, 0}, {0x6D, 0}, {0x60, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The source is already type 0x7D and needs no conversion, DXT1 has a packer of its own,
        // and the rest go through the general converter. `converted` stays null for the source, so
        // that only shapes allocated here are freed.
        SHAPEHEADER* converted = c.type == 0x7D   ? nullptr
                                 : c.type == 0x60 ? SHAPE_dxtpack(source, 1, 100)
                                                  : SHAPE_convert(source, c.type);
        const SHAPEHEADER* shape = c.type == 0x7D ? source : converted;
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(SHAPE_type(shape), c.type);
        {
            // The TAR lives in an inner scope so that it is gone before its converted shape is
            // freed; its shared data points to that shape.
            TAR tar(shape);
            ASSERT_EQ(tar.GetSharedData()->shape, shape);  // not the fallback
            Draw(tar);
            ExpectQuadrants(kQuadrants, c.tolerance);
            LoseAndRecover();
            TAR::ResetStateCache();
            // The shape is not set again after the loss: the second draw has to succeed with the
            // TAR as it is.
            Draw(tar);
            ExpectQuadrants(kQuadrants, c.tolerance);
            mContext->EndFrame();
        }
        if (converted) SHAPE_free(converted);
    }
}

TEST_F(GlTar, PalettedShapesDrawThroughTheirPalette) {
    std::vector<ShapeBlock> attachments;
    attachments.push_back(MakeShapePalette32({kQuadrants[0], kQuadrants[1], kQuadrants[2], kQuadrants[3]}));
    ShapeFileContents contents;
    // The indexes 0 to 3 pick the four palette colours in quadrant order, so a wrong palette or
    // wrong index order moves or changes a colour.
    contents.shapes.push_back(EntryTar("idx8", MakeShapeImage(0x7B, 2, 2, 0, Bytes{0, 1, 2, 3}), std::move(attachments)));
    ShapeFile file(contents);
    ASSERT_TRUE(file.good());
    TAR tar(file.Find("idx8"));
    ASSERT_EQ(tar.GetSharedData()->format, D3DFMT_P8);
    Draw(tar);
    ExpectQuadrants(kQuadrants, 0);
    LoseAndRecover();
    TAR::ResetStateCache();
    // A lost device loses its palettes as well as its bindings, so this draw also checks that the
    // entries are there again and selected.
    Draw(tar);
    ExpectQuadrants(kQuadrants, 0);
    mContext->EndFrame();
}

// Without a palette a 0x64 shape is white with alpha equal to its index.
TEST_F(GlTar, AlphaIndexShapesDrawWhite) {
    ShapeFileContents contents;
    // Four different alphas, which must not show: Draw() turns blending off and reads colour only,
    // so each quadrant has to be the same white.
    contents.shapes.push_back(EntryTar("ramp", MakeShapeImage(0x64, 2, 2, 0, Bytes{0, 85, 170, 255})));
    ShapeFile file(contents);
    ASSERT_TRUE(file.good());
    TAR tar(file.Find("ramp"));
    ASSERT_EQ(tar.GetSharedData()->format, D3DFMT_P8);
    Draw(tar);
    const uint32_t white[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    ExpectQuadrants(white, 0);
    mContext->EndFrame();
}

TEST_F(GlTar, TheFallbackTextureDrawsRed) {
    TAR tar(nullptr);
    ExpectFallback(tar);
    Draw(tar);
    // 0xE8 holds the five bits shifted up, and 0xE8 >> 5 = 7 fills the low bits with the highest
    // ones, giving 0xEF. Scaling instead gives 29 * 255 / 31, about 238.5, which may round to
    // 0xEE, hence the tolerance of 1 below.
    const uint32_t red = (0xE8u | 0xE8u >> 5) << 16;  // 5-bit 29 widened to 8 bits
    const uint32_t expected[4] = {red, red, red, red};
    ExpectQuadrants(expected, 1);
    mContext->EndFrame();
}

}  // namespace
