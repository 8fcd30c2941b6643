/*
 * Maps Direct3D texture formats to shape image types and decides which device format and size a
 * shape image should end up with. Device formats come in through FillFromDevice or
 * SetDeviceFormats, which also fills two tables of target formats, so one of them has to run
 * before the choices mean anything. ShapeNeedsConversion then combines an image's alpha kind, its
 * bit depth and the device's size limits to compare the wanted result with what the image already
 * is. One shared TextureImage holds this state together with a work buffer and a scratch block,
 * and a ShapeLoadOptions object installs itself there while it lives.
 */
#include "Source/World/TextureImage.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "cmn/zolt/Caps.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3d8.h"

namespace {

struct FormatRow {
    uint32_t code;
    const char* name;
    int bits;
    int shapeType;
};

constexpr uint32_t kDXT1 = 0x31545844u, kDXT3 = 0x33545844u, kDXT5 = 0x35545844u;
constexpr uint32_t kA8R8G8B8 = 21, kR5G6B5 = 23, kA1R5G5B5 = 25, kA4R4G4B4 = 26, kP8 = 41;

// Lookups take the first matching row, so the order matters: shape type 0x78 stands in two rows
// and resolves to R5G6B5 because that row comes before R3G3B2. The bit column of the DXT rows says
// 32, which is not their compressed size.
const FormatRow kFormats[] = {
    {20, "D3DFMT_R8G8B8", 24, 0x7F},       {21, "D3DFMT_A8R8G8B8", 32, 0x7D},
    {23, "D3DFMT_R5G6B5", 16, 0x78},       {25, "D3DFMT_A1R5G5B5", 16, 0x7E},
    {26, "D3DFMT_A4R4G4B4", 16, 0x6D},     {27, "D3DFMT_R3G3B2", 8, 0x78},
    {28, "D3DFMT_A8", 8, 0x64},            {31, "D3DFMT_A2B10G10R10", 32, 0x6A},
    {41, "D3DFMT_P8", 8, 0x7B},            {kDXT1, "D3DFMT_DXT1", 32, 0x60},
    {kDXT3, "D3DFMT_DXT3", 32, 0x61},      {kDXT5, "D3DFMT_DXT5", 32, 0x62},
};

// Null for a format without a row; each caller supplies its own fallback.
const FormatRow* rowOf(uint32_t format) {
    for (const FormatRow& r : kFormats)
        if (r.code == format) return &r;
    return nullptr;
}

bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
// The largest power of two not above v: 640 gives 512, and 0 gives 1. A negative v must not get
// here, since shifting it right never reaches 0 and the loop would not end.
int highestBit(int v) {
    int bit = 1;
    while (v >> 1) {
        v >>= 1;
        bit <<= 1;
    }
    return bit;
}

// Reads a little-endian pixel of 2 or 4 bytes.
uint32_t pixelAt(const uint8_t* row, int x, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(row[x * bytes + i]) << (8 * i);
    return v;
}

// Over every pixel's alpha (max being the full value): 2 when any is partial,
// else 1 when any is 0, else 0.
template <typename AlphaOf>
int measureAlpha(const SHAPEHEADER* image, int bytes, uint32_t max, AlphaOf alphaOf) {
    // Stops at the first partly transparent pixel, because nothing later can change that answer. A
    // fully clear pixel is merely remembered, since a partial one may still follow. An image
    // without pixels counts as opaque.
    const int w = SHAPE_width(image), h = SHAPE_height(image);
    const uint8_t* data = SHAPE_data(image);
    const int32_t pitch = SHAPE_pitch(image);
    if (!data || w <= 0 || h <= 0) return ALPHA_OPAQUE;
    bool clear = false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = data + size_t(y) * size_t(pitch);
        for (int x = 0; x < w; ++x) {
            const uint32_t a = alphaOf(pixelAt(row, x, bytes));
            if (a != 0 && a != max) return ALPHA_FULL;
            if (a == 0) clear = true;
        }
    }
    return clear ? ALPHA_ONE_BIT : ALPHA_OPAQUE;
}

}  // namespace

// ---- The format table --------------------------------------------------------------------
bool IsDXTFormat(uint32_t format) { return format == kDXT1 || format == kDXT3 || format == kDXT5; }

int ShapeTypeOfFormat(uint32_t format) {
    const FormatRow* r = rowOf(format);
    return r ? r->shapeType : 0x78;
}

// The top bit is masked off on both sides, so 0xFD finds the same row as 0x7D, A8R8G8B8. An
// unlisted type falls back to R5G6B5, the counterpart of the 0x78 that ShapeTypeOfFormat gives for
// an unlisted format.
uint32_t FormatOfShapeType(int shapeType) {
    for (const FormatRow& r : kFormats)
        if ((r.shapeType & 0x7F) == (shapeType & 0x7F)) return r.code;
    return kR5G6B5;
}

int BitsOfFormat(uint32_t format) {
    const FormatRow* r = rowOf(format);
    return r ? r->bits : 32;
}

const char* NameOfFormat(uint32_t format) {
    const FormatRow* r = rowOf(format);
    return r ? r->name : "<Unknown D3D format>";
}

uint32_t FormatOfName(const char* name) {
    if (name)
        for (const FormatRow& r : kFormats)
            if (std::strcmp(r.name, name) == 0) return r.code;
    return kR5G6B5;
}

int PaletteBitsOfFormat(uint32_t format) { return format == kP8 ? 32 : 0; }

// The alignment must be a power of two, or the mask is wrong. For 100 and 16: 115 with the low
// four bits cleared is 112.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Each row is padded to 16 bytes before it is multiplied by the height: at 24 bits a 10-pixel row
// is 30 bytes, padded to 32, so 10 rows take 320.
int32_t FormatImageBytes(uint32_t format, int width, int height) {
    return height * int32_t(AlignUp(uint32_t(BitsOfFormat(format) / 8 * width), 16));
}

// Compares the tail of the name, ignoring case. The length test comes first so that the tail
// pointer cannot start before the name.
bool HasExtension(const char* name, const char* extension) {
    if (!name || !extension) return false;
    const size_t n = std::strlen(name), e = std::strlen(extension);
    return n >= e && strcasecmp(name + n - e, extension) == 0;
}
bool IsShapeFileName(const char* name) { return HasExtension(name, ".FSH"); }
bool IsArchiveFileName(const char* name) { return HasExtension(name, ".VIV"); }

// Without detect, the answer is the most alpha the type can carry; with it, the pixels of the
// 0x7E, 0x6D and 32-bit types are read, and an image that makes no use of its alpha counts as
// opaque. The DXT types and palettes are decided the same way in both cases.
int ShapeAlphaKind(const SHAPEHEADER* image, bool detect) {
    const int type = SHAPE_type(image) & 0x7F;
    if (type == 0x61 || type == 0x62) return ALPHA_FULL;
    if (type == 0x60) return ALPHA_ONE_BIT;
    if (SHAPE_findpalette(image)) {
        uint32_t palette[256];
        const uint32_t* entries = SHAPE_getpalette(image, palette);
        // All 256 entries are tested, whether or not a pixel uses them, so one unused entry with
        // an alpha other than 255 is enough for full alpha.
        for (int i = 0; i < 256; ++i)
            if ((entries[i] >> 24) != 255) return ALPHA_FULL;
        return ALPHA_OPAQUE;
    }
    const int bits = SHAPE_typebits(type);
    if (bits == 15 && type == 0x7E) {
        if (!detect) return ALPHA_ONE_BIT;
        return measureAlpha(image, 2, 1, [](uint32_t p) { return p >> 15; }) == ALPHA_OPAQUE ? ALPHA_OPAQUE
                                                                                          : ALPHA_ONE_BIT;
    }
    if (bits == 16) {
        if (type == 0x78) return ALPHA_OPAQUE;
        if (type == 0x6D) return detect ? measureAlpha(image, 2, 15, [](uint32_t p) { return p >> 12; }) : ALPHA_FULL;
        return ALPHA_OPAQUE;
    }
    if (bits == 32) return detect ? measureAlpha(image, 4, 255, [](uint32_t p) { return p >> 24; }) : ALPHA_FULL;
    return ALPHA_OPAQUE;
}

// ---- TextureImage -------------------------------------------------------------------------
TextureImage::TextureImage() : mOptions(&mOwnOptions) {
    mBuffer = static_cast<uint8_t*>(std::malloc(kInitialBuffer));
    mBufferSize = mBuffer ? kInitialBuffer : 0;
}

TextureImage::~TextureImage() {
    std::free(mBuffer);
    std::free(mScratch);
    mOptions = &mOwnOptions;
}

// Returns 0 on success and 8 on failure. The contents are not kept: the old block is freed before
// the larger one is requested, so pointers into it die here. If the request fails, a block of the
// old size is requested again. A size under 16 asks for 0x80000 bytes, and the buffer does not
// shrink.
int TextureImage::GrowBuffer(size_t size) {
    if (size < 16) size = 0x80000;
    if (size < mBufferSize) size = mBufferSize;
    if (mBufferSize >= size) return 0;
    const size_t old = mBufferSize;
    std::free(mBuffer);
    mBuffer = static_cast<uint8_t*>(std::malloc(size));
    if (mBuffer) {
        mBufferSize = size;
        return 0;
    }
    mBuffer = static_cast<uint8_t*>(std::malloc(old));
    mBufferSize = mBuffer ? old : 0;
    return 8;
}

// Zero entries are squeezed out and whatever exceeds the table is dropped; a null list leaves it
// empty. The target formats depend on this table, so they are chosen again at once.
void TextureImage::SetDeviceFormats(const uint32_t* formats, int count) {
    std::fill(std::begin(mDeviceFormats), std::end(mDeviceFormats), 0u);
    int n = 0;
    for (int i = 0; formats && i < count && n < kFormatCount; ++i)
        if (formats[i] != 0) mDeviceFormats[n++] = formats[i];
    ChooseDeviceFormats();
}

void TextureImage::FillFromDevice(const ZOLT::DeviceCapabilities* caps) {
    if (!caps) return;
    SetDeviceFormats(caps->textureFormats, ZOLT::kTextureFormatCount);
    mMaxWidth = int32_t(caps->caps.MaxTextureWidth);
    mMaxHeight = int32_t(caps->caps.MaxTextureHeight);
    mPowerOfTwo = (caps->caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    mSquare = (caps->caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    mState = 0;
}

bool TextureImage::HasFormat(uint32_t format) const {
    // Unused slots of the table hold 0, so without this test format 0 would seem supported.
    if (format == 0) return false;
    return std::find(std::begin(mDeviceFormats), std::end(mDeviceFormats), format) != std::end(mDeviceFormats);
}

bool TextureImage::SupportsShapeType(int shapeType) const { return HasFormat(FormatOfShapeType(shapeType)); }

// The index is the alpha kind: 0 opaque, 1 one-bit, 2 full. Each entry becomes the first format of
// its list that the device has. With just A8R8G8B8 and A4R4G4B4 available, one-bit alpha gets
// A4R4G4B4 in the 16-bit table and A8R8G8B8 in the 32-bit one.
void TextureImage::ChooseDeviceFormats() {
    const uint32_t fallback = HasFormat(kA1R5G5B5) ? kA1R5G5B5 : kR5G6B5;
    auto pick = [&](std::initializer_list<uint32_t> order) {
        uint32_t last = 0;
        for (uint32_t f : order) {
            if (HasFormat(f)) return f;
            last = f;
        }
        return HasFormat(last) ? last : fallback;
    };
    mFormats16[0] = pick({kR5G6B5, kA1R5G5B5, kA8R8G8B8, kA4R4G4B4});
    mFormats16[1] = pick({kA1R5G5B5, kA4R4G4B4, kA8R8G8B8});
    mFormats16[2] = pick({kA8R8G8B8, kA4R4G4B4, kA1R5G5B5});
    mFormats32[0] = pick({kR5G6B5, kA8R8G8B8, kA4R4G4B4});
    mFormats32[1] = pick({kA1R5G5B5, kA8R8G8B8, kA4R4G4B4});
    mFormats32[2] = pick({kA8R8G8B8, kA4R4G4B4, kA1R5G5B5});
}

// Depths outside the short list, such as 24 and 32, use the 32-bit table. An alpha kind outside 0
// to 2 gives 0, which HasFormat rejects.
uint32_t TextureImage::ChooseTargetFormat(int bitsPerPixel, int alphaKind) const {
    if (alphaKind < 0 || alphaKind > 2) return 0;
    const bool small = bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 15 || bitsPerPixel == 16;
    return small ? mFormats16[alphaKind] : mFormats32[alphaKind];
}

// The limits themselves are made to obey the device's shape rules first, then the size is cut to
// them and fitted. With power-of-two textures and limits of 2048, 640 by 480 becomes 512 by 256; a
// square-only device makes that 256 by 256.
void TextureImage::ClampSize(int* width, int* height) const {
    int limitW = mMaxWidth, limitH = mMaxHeight;
    if ((mPowerOfTwo && (!isPowerOfTwo(limitW) || !isPowerOfTwo(limitH))) || (mSquare && limitW != limitH)) {
        if (mSquare) {
            int limit = std::min(limitW, limitH);
            if (mPowerOfTwo && limit > 1) limit = highestBit(limit - 1);
            limitW = limitH = limit;
        } else {
            if (!isPowerOfTwo(limitW) && limitW > 2) limitW = highestBit(limitW);
            if (!isPowerOfTwo(limitH) && limitH > 2) limitH = highestBit(limitH);
        }
    }
    *width = std::min(*width, limitW);
    *height = std::min(*height, limitH);
    FitShape(width, height);
}

// Sizes are rounded down, so the result never exceeds what came in. The test for more than 2 also
// keeps zero and negative sizes away from highestBit. Squaring comes last and takes the smaller
// side, which is already a power of two where that is required.
void TextureImage::FitShape(int* width, int* height) const {
    if (mPowerOfTwo) {
        if (!isPowerOfTwo(*width) && *width > 2) *width = highestBit(*width);
        if (!isPowerOfTwo(*height) && *height > 2) *height = highestBit(*height);
    }
    if (mSquare) *width = *height = std::min(*width, *height);
}

// True as soon as one image would change its format or size. The target tables hold four
// uncompressed formats, none of them palettized or 24-bit, so any palettized or 24-bit image
// larger than 1 by 1 needs conversion. A DXT format the device has is kept unless the options ask
// for unpacking.
bool TextureImage::ShapeNeedsConversion(const void* file) const {
    const int32_t count = SHAPE_count(file);
    for (int32_t i = 0; i < count; ++i) {
        const SHAPEHEADER* image = SHAPE_getbyindex(file, i);
        if (!image) continue;
        const int w = SHAPE_width(image), h = SHAPE_height(image);
        if (w == 1 && h == 1) continue;
        const int type = SHAPE_type(image);
        const bool dxt = (type & 0x7F) >= 0x60 && (type & 0x7F) <= 0x62;
        const uint32_t own = FormatOfShapeType(type);
        const bool supportedDxt = dxt && HasFormat(own);
        uint32_t target = own;
        if (!supportedDxt || Options().unpack) {
            const bool packed = (type & 0x80) != 0;
            // Alpha is measured by reading plain pixels, so images with the 0x80 bit, or DXT data
            // the device cannot use, are judged by their type alone.
            const bool detect = Options().detectAlpha && !packed && !(dxt && !supportedDxt);
            target = ChooseTargetFormat(SHAPE_typebits(type & 0x7F), ShapeAlphaKind(image, detect));
        }
        int cw = w, ch = h;
        ClampSize(&cw, &ch);
        if (target != own || cw != w || ch != h) return true;
    }
    return false;
}

TextureImage::ScratchLock::ScratchLock(TextureImage* image) : mImage(image) {
    mImage->mScratchInUse = true;
    std::free(mImage->mScratch);
    mImage->mScratch = static_cast<uint8_t*>(std::malloc(kInitialBuffer));
    mImage->mScratchSize = mImage->mScratch ? kInitialBuffer : 0;
}

TextureImage::ScratchLock::~ScratchLock() { mImage->mScratchInUse = false; }

// The new block is obtained before the old one is freed, so a failure leaves the scratch as it
// was. The source must not lie inside the scratch block, which may be freed before the copy.
bool TextureImage::ScratchLock::Assign(const void* source, size_t size) {
    if (size > mImage->mScratchSize) {
        uint8_t* grown = static_cast<uint8_t*>(std::malloc(size));
        if (!grown) return false;
        std::free(mImage->mScratch);
        mImage->mScratch = grown;
        mImage->mScratchSize = size;
    }
    if (size) std::memcpy(mImage->mScratch, source, size);
    return true;
}

TextureImage& GetTextureImage() {
    static TextureImage image;
    return image;
}

ShapeLoadOptions::ShapeLoadOptions() { GetTextureImage().InstallOptions(this); }
// Hands over null, not the options that were installed before, so these objects are not meant to
// be nested.
ShapeLoadOptions::~ShapeLoadOptions() { GetTextureImage().InstallOptions(nullptr); }

bool DeviceSupportsDXT3() { return GetTextureImage().HasFormat(FormatOfShapeType(0x61)); }
