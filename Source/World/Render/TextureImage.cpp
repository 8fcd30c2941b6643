/*
 * Converts shape files so that their images match the device's texture formats, size limits and
 * mip settings. FillFromDevice has to run first: it stores the limits and format list, from which
 * ChooseDeviceFormats derives target formats by alpha kind. ConvertShape and LoadArchiveShape then
 * pass a file to ConvertShapeFile, which rebuilds its directory and hands the images to
 * ConvertOneShape; that either copies an image or sends it through ConvertImage. Failure travels
 * up as null or 8, and mOutOfRoom tells a lack of space from an image that cannot be converted.
 * The options consulted on the way come through a pointer that ShapeLoadOptions redirects.
 */
#include "Source/World/Render/TextureImage.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "cmn/zolt/Caps.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"
#include "platform/d3d8/d3d8.h"

namespace {

// Ties a Direct3D format code to its name, its depth and the shape type that stands for it. Shape
// types are compared without their 0x80 bit, which marks packed data.
struct FormatRow {
    uint32_t code;
    const char* name;
    int bits;
    int shapeType;
};

// These are FourCC codes, the characters stored lowest byte first: 0x44 'D', 0x58 'X', 0x54 'T',
// 0x31 '1'.
constexpr uint32_t kDXT1 = 0x31545844u, kDXT3 = 0x33545844u, kDXT5 = 0x35545844u;
constexpr uint32_t kA8R8G8B8 = 21, kR5G6B5 = 23, kA1R5G5B5 = 25, kA4R4G4B4 = 26, kP8 = 41;

// Row order matters: FormatOfShapeType returns the first match, and R5G6B5 and R3G3B2 both carry
// 0x78, so R5G6B5 has to stay ahead for that type to map to it. The DXT rows carry 32 bits, so
// sizes worked out from them are those of an unpacked image.
const FormatRow kFormats[] = {
    {20, "D3DFMT_R8G8B8", 24, 0x7F},       {21, "D3DFMT_A8R8G8B8", 32, 0x7D},
    {23, "D3DFMT_R5G6B5", 16, 0x78},       {25, "D3DFMT_A1R5G5B5", 16, 0x7E},
    {26, "D3DFMT_A4R4G4B4", 16, 0x6D},     {27, "D3DFMT_R3G3B2", 8, 0x78},
    {28, "D3DFMT_A8", 8, 0x64},            {31, "D3DFMT_A2B10G10R10", 32, 0x6A},
    {41, "D3DFMT_P8", 8, 0x7B},            {kDXT1, "D3DFMT_DXT1", 32, 0x60},
    {kDXT3, "D3DFMT_DXT3", 32, 0x61},      {kDXT5, "D3DFMT_DXT5", 32, 0x62},
};

// Null means the format is not in the table; the lookups below then supply their own defaults.
const FormatRow* rowOf(uint32_t format) {
    for (const FormatRow& r : kFormats)
        if (r.code == format) return &r;
    return nullptr;
}

bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
// The largest power of two not above v: 640 gives 512, and 0 or 1 gives 1. v must not be negative,
// because shifting a negative value right does not reach zero and the loop would not end.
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
    const int w = SHAPE_width(image), h = SHAPE_height(image);
    const uint8_t* data = SHAPE_data(image);
    const int32_t pitch = SHAPE_pitch(image);
    // An image without pixels counts as opaque.
    if (!data || w <= 0 || h <= 0) return ALPHA_OPAQUE;
    bool clear = false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = data + size_t(y) * size_t(pitch);
        for (int x = 0; x < w; ++x) {
            const uint32_t a = alphaOf(pixelAt(row, x, bytes));
            // A partial value settles the answer and ends the scan, while a zero is just noted,
            // since a later pixel may still be partial. With max 1 no value can be partial, so
            // one-bit images scan to the end.
            if (a != 0 && a != max) return ALPHA_FULL;
            if (a == 0) clear = true;
        }
    }
    return clear ? ALPHA_ONE_BIT : ALPHA_OPAQUE;
}

}  // namespace

// ---- The format table --------------------------------------------------------------------
int FormatTableRows() { return int(std::size(kFormats)); }
uint32_t FormatOfTableRow(int row) { return row >= 0 && row < FormatTableRows() ? kFormats[row].code : 0u; }
bool IsTableFormat(uint32_t format) { return rowOf(format) != nullptr; }

bool IsDXTFormat(uint32_t format) { return format == kDXT1 || format == kDXT3 || format == kDXT5; }

// FormatOfShapeType does not undo this for R3G3B2: it gives 0x78, which leads back to R5G6B5.
int ShapeTypeOfFormat(uint32_t format) {
    const FormatRow* r = rowOf(format);
    return r ? r->shapeType : 0x78;
}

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

// Adding alignment - 1 and clearing the low bits rounds up: 20 to a multiple of 16 is 35 with the
// low four bits cleared, 32. A value already aligned stays as it is.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Rows are padded to 16 bytes before being multiplied by the height: 10 pixels of 16 bits take 20
// bytes, padded to 32, so 4 rows take 128.
int32_t FormatImageBytes(uint32_t format, int width, int height) {
    return height * int32_t(AlignUp(uint32_t(BitsOfFormat(format) / 8 * width), 16));
}

float FormatBitsRatio(uint32_t format, const SHAPEHEADER* shape) {
    const int bits = SHAPE_bits(shape);
    return bits > 0 ? float(BitsOfFormat(format)) / float(bits) : 0.0f;
}

// Follows the chain to its last block and adds that block's size. The links are followed without a
// bounds test, hence the need for a checked chain.
const uint8_t* ShapeChainEnd(const SHAPEHEADER* image) {
    if (!image) return nullptr;
    const SHAPEHEADER* last = image;
    while (const SHAPEHEADER* next = SHAPE_next(last)) last = next;
    return reinterpret_cast<const uint8_t*>(last) + SHAPE_blocksize(last);
}

bool HasExtension(const char* name, const char* extension) {
    if (!name || !extension) return false;
    const size_t n = std::strlen(name), e = std::strlen(extension);
    // Compares the tail without regard to case. The length test comes first so that the pointer
    // cannot start before the name: "a.fsh" has 5 characters against 4, so the comparison starts
    // at index 1.
    return n >= e && strcasecmp(name + n - e, extension) == 0;
}
bool IsShapeFileName(const char* name) { return HasExtension(name, ".FSH"); }
bool IsArchiveFileName(const char* name) { return HasExtension(name, ".VIV"); }

// Compressed types are judged by type alone, palettes by their entries, and the rest by depth. For
// the depths that can hold alpha, detect decides between measuring the pixels and assuming the
// most the type can hold.
int ShapeAlphaKind(const SHAPEHEADER* image, bool detect) {
    const int type = SHAPE_type(image) & 0x7F;
    if (type == 0x61 || type == 0x62) return ALPHA_FULL;
    if (type == 0x60) return ALPHA_ONE_BIT;
    // The entries are tested whether or not a pixel uses them, and an alpha of 0 counts as full
    // too, so a palette image is not reported as one-bit.
    if (SHAPE_findpalette(image)) {
        uint32_t palette[256];
        const uint32_t* entries = SHAPE_getpalette(image, palette);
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
        // The alpha of this type is the top four bits, so 15 is the full value. Without detect,
        // full alpha is assumed.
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

// The contents are lost whenever the buffer grows, because the old block is freed before the new
// one is requested; that way both need not fit in memory together. A request below 16 bytes
// becomes 0x80000, and the buffer does not shrink here.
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
    // The old block is already gone, so one of the old size is requested again. The result is
    // still 8, and if this fails too the buffer is null with size 0.
    mBuffer = static_cast<uint8_t*>(std::malloc(old));
    mBufferSize = mBuffer ? old : 0;
    return 8;
}

// Zero entries are dropped and the rest closed up, leaving zeros at the end; a null list just
// clears the formats. The target formats depend on this list, so they are chosen again at the end.
void TextureImage::SetDeviceFormats(const uint32_t* formats, int count) {
    std::fill(std::begin(mDeviceFormats), std::end(mDeviceFormats), 0u);
    int n = 0;
    for (int i = 0; formats && i < count && n < kFormatCount; ++i)
        if (formats[i] != 0) mDeviceFormats[n++] = formats[i];
    ChooseDeviceFormats();
}

// A null record changes nothing, so an image that had no device still has none.
void TextureImage::FillFromDevice(const ZOLT::DeviceCapabilities* caps) {
    if (!caps) return;
    SetDeviceFormats(caps->textureFormats, ZOLT::kTextureFormatCount);
    mMaxWidth = int32_t(caps->caps.MaxTextureWidth);
    mMaxHeight = int32_t(caps->caps.MaxTextureHeight);
    mPowerOfTwo = (caps->caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    mSquare = (caps->caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    mNoMipMaps = OptionSet(OPT_nomipmap) ? 1 : 0;
    // This is what HasDevice tests, so conversions that ask for a device are allowed from here on.
    mState = 0;
}

bool TextureImage::HasFormat(uint32_t format) const {
    // Zero marks an unused entry in the list, so without this test it would be found there as if
    // it were a format.
    if (format == 0) return false;
    return std::find(std::begin(mDeviceFormats), std::end(mDeviceFormats), format) != std::end(mDeviceFormats);
}

bool TextureImage::SupportsShapeType(int shapeType) const { return HasFormat(FormatOfShapeType(shapeType)); }

void TextureImage::ChooseDeviceFormats() {
    // Used when the device has no format of a list. R5G6B5 is taken here without asking the
    // device, so no target format is 0 once this method has run.
    const uint32_t fallback = HasFormat(kA1R5G5B5) ? kA1R5G5B5 : kR5G6B5;
    // The first format of the list that the device has wins, so the order is the preference. The
    // array index is the alpha kind. With just A8R8G8B8 and A4R4G4B4 on the device, one-bit alpha
    // gets A4R4G4B4 for small sources and A8R8G8B8 for the others.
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

// Returns 0 for an alpha kind out of range, which ConvertOneShape treats as failure. A 24-bit
// source falls in the same group as a 32-bit one.
uint32_t TextureImage::ChooseTargetFormat(int bitsPerPixel, int alphaKind) const {
    if (alphaKind < 0 || alphaKind > 2) return 0;
    const bool small = bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 15 || bitsPerPixel == 16;
    return small ? mFormats16[alphaKind] : mFormats32[alphaKind];
}

void TextureImage::ClampSize(int* width, int* height) const {
    // The limits are copied so that they can be brought into line with the size rules before use:
    // under the power-of-two rule alone, a maximum width of 1000 becomes 512. The two sides are
    // then cut independently, so the proportions of an image can change.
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
    // Cutting to the limits does not make the size obey the rules, so they are applied to the
    // result as well.
    FitShape(width, height);
}

// Rounds down: 300 x 200 becomes 256 x 128, and then 128 x 128 if squares are required. The
// power-of-two step comes first, so the smaller side taken for the square is already a power of
// two.
void TextureImage::FitShape(int* width, int* height) const {
    if (mPowerOfTwo) {
        if (!isPowerOfTwo(*width) && *width > 2) *width = highestBit(*width);
        if (!isPowerOfTwo(*height) && *height > 2) *height = highestBit(*height);
    }
    if (mSquare) *width = *height = std::min(*width, *height);
}

// Makes the format and size decisions of a conversion without writing anything, and stops at the
// first image that would change. It compares format and clamped size; the mip and halving options
// play no part. Images of 1 x 1 are passed over.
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
            // Packed data is not laid out as plain pixels, so its alpha cannot be measured in
            // place and is judged by type instead.
            const bool detect = Options().detectAlpha && !packed && !(dxt && !supportedDxt);
            target = ChooseTargetFormat(SHAPE_typebits(type & 0x7F), ShapeAlphaKind(image, detect));
        }
        int cw = w, ch = h;
        ClampSize(&cw, &ch);
        if (target != own || cw != w || ch != h) return true;
    }
    return false;
}

// The block left by an earlier borrower is dropped and a fresh one of the initial size taken, so
// pointers got from GetData under an earlier lock are no longer valid. If the allocation fails,
// the size is 0 and Assign tries to allocate what it needs.
TextureImage::ScratchLock::ScratchLock(TextureImage* image) : mImage(image) {
    mImage->mScratchInUse = true;
    std::free(mImage->mScratch);
    mImage->mScratch = static_cast<uint8_t*>(std::malloc(kInitialBuffer));
    mImage->mScratchSize = mImage->mScratch ? kInitialBuffer : 0;
}

// The block stays allocated after the lock ends; the next lock or the image's destructor frees it.
TextureImage::ScratchLock::~ScratchLock() { mImage->mScratchInUse = false; }

// The larger block is obtained before the old one is freed, so a failure leaves the scratch as it
// was. The source must not lie inside the scratch block, which may be freed before the copy.
// GetSize reports the size of the block, which can exceed the size copied.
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

bool TextureImage::ScratchLock::CopyOut(void* destination, size_t size) const {
    if (size > mImage->mScratchSize || (size && !destination)) return false;
    if (size) std::memcpy(destination, mImage->mScratch, size);
    return true;
}

bool TextureImage::ScratchLock::Resize(size_t size) {
    if (size == mImage->mScratchSize) return true;
    // A size of 0 is requested as 1 because realloc with 0 may free the block and return null,
    // which would read as a failure here.
    void* resized = std::realloc(mImage->mScratch, size ? size : 1);
    if (!resized) return false;
    mImage->mScratch = static_cast<uint8_t*>(resized);
    mImage->mScratchSize = size;
    return true;
}

TextureImage& GetTextureImage() {
    // Constructed on the first call, so the initial pixel buffer is not allocated before something
    // asks for the image.
    static TextureImage image;
    return image;
}

// The image keeps a pointer to this object, not a copy, so flags set after construction take
// effect at once.
ShapeLoadOptions::ShapeLoadOptions() { GetTextureImage().InstallOptions(this); }
// Puts the image's own options back, not those in force before this object. These objects
// therefore do not stack: after an inner one ends, an outer one is no longer in force.
ShapeLoadOptions::~ShapeLoadOptions() { GetTextureImage().InstallOptions(nullptr); }

bool DeviceSupportsDXT3() { return GetTextureImage().HasFormat(FormatOfShapeType(0x61)); }

// ---- Conversion ---------------------------------------------------------------------------------
namespace {

bool isDxtType(int type) { return (type & 0x7F) >= 0x60 && (type & 0x7F) <= 0x62; }

// Shapes made by the shape module, freed when the holder goes.
struct OwnedShape {
    // The holder owns this shape and must not be copied, as both copies would free it.
    SHAPEHEADER* shape = nullptr;
    ~OwnedShape() { SHAPE_free(shape); }
    // The argument is evaluated before the old shape is freed, so a new shape may be made from the
    // one held here, as ConvertImage does. It must not be the held shape itself, which would be
    // left freed.
    void reset(SHAPEHEADER* s) {
        SHAPE_free(shape);
        shape = s;
    }
};

void put16(uint8_t* p, int v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The top level of a linear image resampled by nearest neighbour to w x h,
// its attachments carried behind it. Empty when the type cannot be resampled.
std::vector<uint8_t> resample(const SHAPEHEADER* image, int w, int h) {
    std::vector<uint8_t> chain;
    const int type = SHAPE_type(image) & 0x7F;
    int bits = SHAPE_typebits(type);
    // A 15-bit pixel occupies two bytes, like a 16-bit one.
    if (bits == 15) bits = 16;
    if (bits != 8 && bits != 16 && bits != 32) return chain;
    const int bytes = bits / 8;
    const int sw = SHAPE_width(image), sh = SHAPE_height(image);
    const int32_t sourcePitch = SHAPE_pitch(image);
    // The size asked for includes the 16-byte header, which is taken off to leave the pixels.
    const int32_t pixelBytes = SHAPE_imagesize(type, w, h, 0, false) - 16;
    if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0 || pixelBytes < w * h * bytes) return chain;
    // The new row length is worked back from the total, so any row padding in the shape size is
    // kept.
    const int32_t pitch = pixelBytes / h;
    const size_t imageBlock = AlignUp(uint32_t(16 + pixelBytes), 16);
    const SHAPEHEADER* attachments = SHAPE_next(image);
    const int32_t extra = attachments ? SHAPE_attachmentsize(attachments) : 0;
    // The link to the next block is a 24-bit offset in header bytes 1 to 3, so attachments cannot
    // be reached behind a larger image block.
    if (imageBlock > 0xFFFFFF && extra > 0) return chain;
    chain.assign(imageBlock + size_t(std::max(extra, 0)), 0);
    uint8_t* header = chain.data();
    // The source header is copied whole so that fields not rewritten below, such as the centres,
    // carry over.
    std::memcpy(header, image, 16);
    header[0] = uint8_t(type);
    const uint32_t next = extra > 0 ? uint32_t(imageBlock) : 0u;
    header[1] = uint8_t(next), header[2] = uint8_t(next >> 8), header[3] = uint8_t(next >> 16);
    put16(header + 4, w);
    put16(header + 6, h);
    // One plain level: no mips, no data elsewhere, linear order.
    put32(header + 12, SHAPE_flags(image) & ~(0xF0000000u | SHAPEF_ELSEWHERE | SHAPEF_SWIZZLED));
    const uint8_t* source = SHAPE_data(image);
    for (int y = 0; y < h; ++y) {
        // The division truncates: 4 source rows made into 2 use rows 0 and 2, and 2 made into 4
        // use 0, 0, 1 and 1. As y is below h, the index stays below sh.
        const uint8_t* row = source + size_t(y * sh / h) * size_t(sourcePitch);
        uint8_t* to = header + 16 + size_t(y) * size_t(pitch);
        for (int x = 0; x < w; ++x) std::memcpy(to + x * bytes, row + (x * sw / w) * bytes, size_t(bytes));
    }
    if (extra > 0) SHAPE_copyattachments(header + imageBlock, attachments);
    return chain;
}

// Works from the shorter side. A power of two from 16 up gives its logarithm less 3, so 256 x 64
// gets 6 - 3 = 3, and 8 gets none. Other sizes get the whole logarithm rounded down: 100 gives 6.
int mipLevelsFor(int width, int height) {
    const int m = std::min(width, height);
    int log = 0;
    while ((1 << (log + 1)) <= m) ++log;
    if (m > 0 && (m & (m - 1)) == 0) return m >= 16 ? log - 3 : 0;
    return log;
}

}  // namespace

const SHAPEHEADER* TextureImage::ConvertToFormatType(const SHAPEHEADER* image, uint32_t format) {
    const int type = ShapeTypeOfFormat(format);
    if ((SHAPE_type(image) & 0x7F) == type) return image;
    return SHAPE_convert(image, type);
}

// The pixel buffer is used as workspace, so whatever an earlier conversion left there is
// overwritten.
void* TextureImage::ConvertImageToBlock(const SHAPEHEADER* image, uint32_t target, float scale,
                                        int32_t memoryClass) {
    if (!HasDevice() || !image || !mBuffer) return nullptr;
    size_t used = mBufferSize;
    if (ConvertImage(image, mBuffer, target, &used, scale) != 0) return nullptr;
    void* block = MEM_alloc("converted image", int32_t(used), uint32_t(memoryClass));
    if (block) std::memcpy(block, mBuffer, used);
    return block;
}

// The stages run in a fixed order: unswizzle, change type, resize, add mips, compress. Resizing
// needs plain rows and leaves a single level, so mips have to follow it, and compression comes
// last because compressed data can be neither resampled nor given mips here.
int TextureImage::ConvertImage(const SHAPEHEADER* image, uint8_t* out, uint32_t target, size_t* space, float scale) {
    const size_t room = *space;
    *space = 0;
    // work points into the output of the latest stage that ran, so the holders and the resampled
    // vector have to live until the copy at the end.
    OwnedShape converted;
    const SHAPEHEADER* work = image;
    if (SHAPE_flags(work) & SHAPEF_SWIZZLED) {
        converted.reset(SHAPE_unswizzle(work));
        if (!converted.shape) return 8;
        work = converted.shape;
    }
    // A DXT target is left for the compression stage, after the size and mips are settled.
    if (!IsDXTFormat(target)) {
        const SHAPEHEADER* made = ConvertToFormatType(work, target);
        if (!made) return 8;
        // A different pointer means a new shape, which has to be owned and freed here. Taking it
        // over also releases the unswizzled copy it may have been made from.
        if (made != work) {
            converted.reset(const_cast<SHAPEHEADER*>(made));
            work = converted.shape;
        }
    }
    int w = SHAPE_width(image), h = SHAPE_height(image);
    ClampSize(&w, &h);
    // The scale applies to the clamped size, and a side that truncates to 0 is held at 1: a height
    // of 1 at scale 0.5 would otherwise vanish.
    w = std::max(1, int(float(w) * scale));
    h = std::max(1, int(float(h) * scale));
    std::vector<uint8_t> resampled;
    if (w != SHAPE_width(work) || h != SHAPE_height(work)) {
        resampled = resample(work, w, h);
        if (resampled.empty()) return 8;
        work = reinterpret_cast<const SHAPEHEADER*>(resampled.data());
    }
    OwnedShape mipped;
    if (Options().mipMaps && !mNoMipMaps) {
        const int levels = mipLevelsFor(w, h);
        // Mips are rebuilt just when the count differs, so an image that already has the right
        // number keeps its own.
        if (levels > 0 && SHAPE_mips(work) != levels) {
            mipped.reset(SHAPE_makemips(work, levels));
            if (!mipped.shape) return 8;
            work = mipped.shape;
        }
    }
    OwnedShape compressed;
    if (IsDXTFormat(target) && !isDxtType(SHAPE_type(work))) {
        compressed.reset(SHAPE_compress(work));
        if (!compressed.shape) return 8;
        work = compressed.shape;
    }
    const int32_t size = SHAPE_attachmentsize(work);
    if (size <= 0) return 8;
    // The exact size, with mips and attachments, is known only now. Setting the flag lets
    // ConvertShape tell this failure from the others and try again with more room.
    if (size_t(size) > room) {
        mOutOfRoom = true;
        return 8;
    }
    SHAPE_copyattachments(out, work);
    *space = size_t(size);
    return 0;
}

uint8_t* TextureImage::ConvertOneShape(const SHAPEHEADER* image, uint8_t* out, size_t space, bool unpack,
                                       bool companion) {
    const int width = SHAPE_width(image), height = SHAPE_height(image);
    const int type = SHAPE_type(image);
    const bool packed = (type & 0x80) != 0;
    const int32_t chainSize = SHAPE_attachmentsize(image);
    auto copyChain = [&]() -> uint8_t* {
        if (chainSize <= 0) return nullptr;
        if (size_t(chainSize) > space) {
            mOutOfRoom = true;
            return nullptr;
        }
        SHAPE_copyattachments(out, image);
        return out + chainSize;
    };
    // In a companion file a 1 x 1 marker is copied unchanged; ConvertShapeFile moves it once the
    // scale of the proper image is known.
    if (companion && width == 1 && height == 1) return copyChain();

    const bool dxt = isDxtType(type);
    const bool supportedDxt = dxt && HasFormat(FormatOfShapeType(type));
    OwnedShape working;
    const SHAPEHEADER* source = image;
    // True for an image that is packed or compressed, unless it is a DXT type the device takes.
    // Unpacking comes before the format choice so that alpha can be measured from real pixels.
    if (unpack && !(supportedDxt || (!packed && !dxt))) {
        working.reset(SHAPE_unpack(image));
        if (!working.shape) return nullptr;
        source = working.shape;
    }
    uint32_t target;
    if (supportedDxt && !unpack) {
        target = FormatOfShapeType(type);
    } else {
        // The unpack flag also decides whether the alpha is measured or assumed from the type.
        target = ChooseTargetFormat(SHAPE_typebits(SHAPE_type(source) & 0x7F), ShapeAlphaKind(source, unpack));
        if (target == 0) return nullptr;
    }
    int w = width, h = height;
    ClampSize(&w, &h);
    float scale = 1.0f;
    // The two halvings multiply: with both in force, 256 becomes 64.
    if (dxt && !supportedDxt && Options().halfSizeDecompressed) scale *= 0.5f;
    if (Options().halfSize) scale *= 0.5f;
    const int scaledW = int(float(w) * scale), scaledH = int(float(h) * scale);
    const bool wantMips = Options().mipMaps && !mNoMipMaps;
    // An image that already has the right format and size, with no mips wanted, skips conversion
    // and is copied as it stands.
    if (target != FormatOfShapeType(type) || scaledW != width || scaledH != height || wantMips) {
        // ConvertImage works on plain pixels, so anything still packed or compressed is unpacked
        // here.
        if ((SHAPE_type(source) & 0x80) || isDxtType(SHAPE_type(source))) {
            working.reset(SHAPE_unpack(source));
            if (!working.shape) return nullptr;
            source = working.shape;
        }
        // An early estimate of the top level alone, made before the costly work. Rows are padded
        // to 16 bytes: 100 pixels of 16 bits take 200, padded to 208. ConvertImage checks the real
        // size later.
        const size_t needed =
            (size_t(BitsOfFormat(target) / 8 * std::max(scaledW, 1) + 15) & ~size_t(15)) * size_t(std::max(scaledH, 1));
        if (space < needed + 80) {
            mOutOfRoom = true;
            return nullptr;
        }
        size_t used = space;
        if (ConvertImage(source, out, target, &used, scale) != 0) return nullptr;
        return out + used;
    }
    return copyChain();
}

// The output is a 16-byte file header, one 8-byte directory entry per image, then the image
// chains, each starting on a multiple of 16. One failing image fails the whole file.
uint8_t* TextureImage::ConvertShapeFile(const void* file, uint8_t* out, size_t capacity) {
    const uint8_t* in = static_cast<const uint8_t*>(file);
    // Cleared at the start so that the flag describes this run and not an earlier one.
    mOutOfRoom = false;
    const int32_t n = SHAPE_count(file);
    if (n < 0) return nullptr;
    if (capacity < 16 + 8 * size_t(n)) {
        mOutOfRoom = true;
        return nullptr;
    }
    std::memcpy(out, in, 16 + (n > 0 ? 8 : 0));
    // Companion mode: one proper image and 1 x 1 markers placed on it.
    int single = 0;
    for (int32_t i = 0; i < n; ++i) {
        const SHAPEHEADER* image = SHAPE_getbyindex(file, i);
        if (image && SHAPE_width(image) == 1 && SHAPE_height(image) == 1) ++single;
    }
    // Five images of which four are 1 x 1 make a companion file; a file with one image does not.
    const bool companion = n > 1 && single == n - 1;
    float ratioX = 1.0f, ratioY = 1.0f;
    uint8_t* pos = out + 16 + 8 * size_t(n);
    uint8_t* const end = out + capacity;
    std::vector<uint8_t*> markers;
    for (int32_t i = 0; i < n; ++i) {
        // Aligned relative to the start of the output, not to memory, so the stored offsets remain
        // multiples of 16 wherever the file is copied.
        pos = out + AlignUp(uint32_t(pos - out), 16);
        // Alignment can push pos past the end. That is tested first, as the difference would
        // otherwise turn into a huge unsigned size.
        if (pos > end || size_t(end - pos) < 5) {
            mOutOfRoom = true;
            return nullptr;
        }
        const SHAPEHEADER* image = SHAPE_getbyindex(file, i);
        if (!image) return nullptr;
        // The first four bytes of the entry are kept and the offset after them is replaced, since
        // converted images change size.
        std::memcpy(out + 16 + 8 * size_t(i), in + 16 + 8 * size_t(i), 4);
        put32(out + 20 + 8 * size_t(i), uint32_t(pos - out));
        uint8_t* written = ConvertOneShape(image, pos, size_t(end - pos), Options().unpack != 0, companion);
        if (!written) return nullptr;
        const SHAPEHEADER* made = reinterpret_cast<const SHAPEHEADER*>(pos);
        const int ow = SHAPE_width(image), oh = SHAPE_height(image);
        if (companion && ow == 1 && oh == 1) markers.push_back(pos);
        else if (SHAPE_width(made) != ow || SHAPE_height(made) != oh) {
            // In a companion file this comes from the one proper image: 512 made into 256 gives
            // 0.5, which is then applied to the markers.
            ratioX = float(SHAPE_width(made)) / float(ow);
            ratioY = float(SHAPE_height(made)) / float(oh);
        }
        pos = written;
    }
    if (companion && (ratioX != 1.0f || ratioY != 1.0f)) {
        for (uint8_t* m : markers) {
            SHAPEHEADER h;
            std::memcpy(&h, m, sizeof h);
            const uint32_t flags = h.flags;
            // A marker's position is held in its flags, x in bits 0 to 11 and y in bits 16 to 27.
            // It is rounded up, so x = 101 at ratio 0.5 becomes 50.5 and then 51.
            const float px = float(flags & 0xFFF) * ratioX, py = float((flags >> 16) & 0xFFF) * ratioY;
            const uint32_t x = uint32_t(std::ceil(px)) & 0xFFF, y = uint32_t(std::ceil(py)) & 0xFFF;
            // Centres from a file scaled past 16 bits are held at the edge of the range.
            const auto centre = [](float v) { return int16_t(std::max(-32768.0f, std::min(32767.0f, v))); };
            float ycentre = std::trunc(float(h.ycentre) * ratioY);
            // When rounding up moved y, one is taken off the centre: y = 101 and centre 8 at ratio
            // 0.5 give 51 and 4 - 1 = 3.
            if (py != std::floor(py)) ycentre -= 1.0f;
            h.xcentre = centre(float(h.xcentre) * ratioX);
            h.ycentre = centre(ycentre);
            // Just the two 12-bit position fields are replaced; the other flag bits are kept.
            h.flags = (flags & ~0x0FFF0FFFu) | x | (y << 16);
            std::memcpy(m, &h, sizeof h);
        }
    }
    // The total size goes into the header last, because it is known only after the final image.
    put32(out + 4, uint32_t(pos - out));
    return pos;
}

int TextureImage::ConvertShapeFileInto(const void* file, uint8_t* out, size_t capacity, size_t* used) {
    uint8_t* end = ConvertShapeFile(file, out, capacity);
    if (used) *used = end ? size_t(end - out) : 0;
    return end ? 0 : 8;
}

// Converts into the pixel buffer first because the result's size is not known beforehand, then
// copies it to a block of that exact size. The source file is left to the caller.
void* TextureImage::ConvertShape(const void* file, int32_t) {
    if (!HasDevice() || !file) return nullptr;
    void* block = nullptr;
    for (;;) {
        uint8_t* end = mBuffer ? ConvertShapeFile(file, mBuffer, mBufferSize) : nullptr;
        if (end) {
            const size_t size = size_t(end - mBuffer);
            block = MEM_allocsimple(int32_t(size));
            if (block) std::memcpy(block, mBuffer, size);
            break;
        }
        // Only a file that ran out of room is tried again in a larger buffer:
        // a refused or unconvertible one would fail the same way.
        if (mBuffer && !mOutOfRoom) break;
        // From the initial 5 MiB the buffer doubles to 10, 20 and so on, up to 1280 MiB; past 1
        // GiB it is not doubled again. A missing buffer also comes here, where a request of 0
        // becomes GrowBuffer's minimum.
        if (mBufferSize > (size_t(1) << 30) || GrowBuffer(mBufferSize * 2) != 0) break;
    }
    // A buffer grown for one large file is not kept for the rest of the run.
    if (mBufferSize > kInitialBuffer) {
        std::free(mBuffer);
        mBuffer = static_cast<uint8_t*>(std::malloc(kInitialBuffer));
        mBufferSize = mBuffer ? kInitialBuffer : 0;
    }
    return block;
}

void* TextureImage::LoadArchiveShape(const char* archivePath, const char* name) {
    return LoadArchiveShape(archivePath, name, CLASS_TRACK, "persist shape");
}

// Converts straight into the final block, without the pixel buffer: it takes nearly the largest
// free block of the memory class, converts into it and cuts it to the used size. A file that does
// not fit is not tried again.
void* TextureImage::LoadArchiveShape(const char* archivePath, const char* name, int32_t memoryClass, const char* tag) {
    if (!HasDevice()) return nullptr;
    int32_t size = 0;
    void* source = LoadFileFromBigArchive(archivePath, name, memoryClass | int32_t(MEMF_HIGHEND), false, &size);
    if (!source) return nullptr;
    // Archive data is untrusted: the converter walks only checked files.
    char why[160] = "";
    if (!SHAPE_checkfilereason(source, size, why, int32_t(sizeof why))) {
        PRINT_datafault(archivePath ? archivePath : "archive", "%s is no usable shape file (%s); its images are not drawn",
                        name ? name : "?", why);
        MEM_free(source);
        return nullptr;
    }
    // Leaves 1024 bytes of the largest block unclaimed. With less than that free, room is not
    // positive, nothing is allocated and the result is null.
    const int32_t room = MEM_largestfree(memoryClass) - 1024;
    uint8_t* block = room > 0 ? static_cast<uint8_t*>(MEM_alloc(tag, room, uint32_t(memoryClass) | MEMF_LARGEALIGN))
                              : nullptr;
    uint8_t* end = block ? ConvertShapeFile(source, block, size_t(room)) : nullptr;
    // The source is no longer needed whether or not the conversion worked, so it is freed before
    // the result is tested.
    MEM_free(source);
    if (!end) {
        if (block) MEM_free(block);
        return nullptr;
    }
    // Directory offsets count from the start of the file, so they hold even if the block has
    // another address after resizing.
    return MEM_resize(block, int32_t(end - block));
}
