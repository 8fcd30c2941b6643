/*
 * Turns shapes of the GUI art archive into textured quads on screen. A feTexFile loads and checks
 * one archive member, converts it when the device needs that, and settles whether its shapes are
 * separate textures or rectangles of one atlas. Its images go to the display driver, which holds
 * them by handle, while an image's owner handle keeps a counted reference on the file it draws
 * from. That reference matters because atlas images borrow the file's texture. Drawing runs from
 * an image's Draw through DrawStrip, which maps device pixels to clip space and sends four
 * vertices to the batcher.
 */
#include "Source/FrontEnd/Driver/feTex.h"

#include <cstdio>
#include <cstring>

#include "Source/Core/Game/PlatformSystem.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/World/Render/TextureImage.h"
#include "cmn/zolt/Viewport.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {

// Clearing the lowest set bit of a power of two leaves nothing: 64 & 63 is 0, while 96 & 95 is 64.
// Zero would pass the bit test, so v > 0 rules it out along with negatives.
bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The four-character lookup key: the name's first four characters, padded
// with spaces.
void MakeKey(const GUIStr& name, char key[5]) {
    for (int i = 0; i < 4; ++i) {
        // Reading past the end counts as a zero character, so a short name and one with an
        // embedded zero take the same path: "AB" becomes "AB" and two spaces.
        const int c = i < name.GetLength() ? name.GetAt(i) : 0;
        key[i] = c ? char(c) : ' ';
        if (!c) {
            for (int j = i; j < 4; ++j) key[j] = ' ';
            break;
        }
    }
    key[4] = 0;
}

// Clamping keeps filtering at the texture's edge from mixing in texels of the opposite edge. A
// null from the creation is passed on, and the images test for it before drawing.
ZOLT::TAR* MakeClampedTexture(const SHAPEHEADER* shape) {
    ZOLT::TAR* tar = ZOLT::CreateTARFromShape(shape);
    if (tar) tar->SetClampMode(ZOLT::CM_CLAMP);
    return tar;
}

}  // namespace

// Moves the origin to the viewport's centre, scales by half its size and flips y, since device y
// grows downwards. In a 640 x 480 viewport at 0, 0 the point (0, 0) gives (-1, 1), (320, 240)
// gives (0, 0) and (640, 480) gives (1, -1). Without a viewport the rectangle is 1 x 1 at the
// origin.
VECTOR4 ScreenToClipSpace(const ZOLT::Viewport* viewport, float x, float y) {
    float vx = 0, vy = 0, vw = 1, vh = 1, n = 0, f = 0;
    if (viewport) viewport->GetViewport(&vx, &vy, &vw, &vh, &n, &f);
    // A viewport without width or height would divide by zero below.
    if (vw == 0.0f) vw = 1.0f;
    if (vh == 0.0f) vh = 1.0f;
    return VECTOR4{2.0f * (x - (vx + vw * 0.5f)) / vw, -2.0f * (y - (vy + vh * 0.5f)) / vh, -1.0f, 1.0f};
}

namespace feTex {

const char* ArtArchivePath() {
    // One static buffer serves every call: the caller must not free it, and a later call writes it
    // again.
    static char path[kPathLength];
    std::snprintf(path, sizeof path, "%sgui\\guiart.viv", GetPath(9));
    return path;
}

void* FindArtFile(const char* name, int32_t memoryClass, int32_t* size) {
    // This return leaves *size untouched, so a caller that may pass an empty name sets its size
    // beforehand, as the feTexFile constructor does.
    if (!name || !*name) return nullptr;
    int32_t got = 0;
    void* data = LoadFileFromBigArchive(ArtArchivePath(), name, memoryClass, false, &got);
    if (size) *size = data ? got : 0;
    return data;
}

// x lies in bits 0 to 11 of the flags and y in bits 16 to 27, so both range from 0 to 4095. Flags
// of 0x00200010 give x 16 and y 32.
int ShapeX(const SHAPEHEADER* shape) { return int(SHAPE_flags(shape) & 0xFFF); }
int ShapeY(const SHAPEHEADER* shape) { return int((SHAPE_flags(shape) >> 16) & 0xFFF); }

}  // namespace feTex

// ---- shape files ----

feTexFile::feTexFile(const char* path, const GUIStr& group, const GUIStr& file) : mGroup(group), mFile(file) {
    mGroup.MakeUpper();
    mFile.MakeUpper();
    // The object stays KIND_EMPTY with null data, a valid state in which MakeImage, MakeFrameImage
    // and SetImageFrame report failure.
    if (!path || !*path) return;
    int32_t size = 0;
    mpData = feTex::FindArtFile(path, CLASS_UI, &size);
    if (!mpData) return;
    mDataSize = size;
    // Archive data is untrusted: nothing reads the file before it passed.
    char why[160] = "";
    if (!SHAPE_checkfilereason(mpData, size, why, int32_t(sizeof why))) {
        PRINT_datafault(feTex::ArtArchivePath(), "%s is no usable shape file (%s); that art is not drawn", path, why);
        Free();
        return;
    }
    // Art the device cannot take as it is (a format it lacks, a size past
    // its limits) is replaced by the converter's device-ready copy; art that
    // cannot be converted is not drawn. Without a device nothing is asked of
    // the art.
    TextureImage& textures = GetTextureImage();
    if (textures.HasDevice() && textures.ShapeNeedsConversion(mpData)) {
        void* converted = nullptr;
        {
            // The lock spans the conversion alone; the inner block ends it before the old data is
            // freed and a fault is printed.
            TextureImage::ScratchLock lock(&textures);
            converted = textures.ConvertShape(mpData, CLASS_UI);
        }
        // The converted shape file is a block of its own, so the loaded one goes whether or not
        // the conversion worked. Free also resets the fields, which leaves a failed file properly
        // empty.
        Free();
        if (!converted) {
            PRINT_datafault(feTex::ArtArchivePath(), "%s cannot be made fit for this display; that art is not drawn",
                            path);
            return;
        }
        mpData = converted;
        // The new block's size is read from the four bytes at offset 4, since the size reported by
        // the archive belonged to the block just freed. memcpy avoids a typed read through a byte
        // pointer.
        std::memcpy(&mDataSize, static_cast<const uint8_t*>(converted) + 4, sizeof mDataSize);
    }
    const int32_t count = SHAPE_count(mpData);
    if (count <= 0) {
        Free();
        return;
    }
    const SHAPEHEADER* first = SHAPE_getbyindex(mpData, 0);
    mKind = (SHAPE_width(first) == 1 && SHAPE_height(first) == 1) ? KIND_ATLAS : KIND_SINGLE;
    mFrameCount = count;
    if (mKind == KIND_ATLAS) {
        mpAtlasShape = SHAPE_findinfile(mpData, "MAIN");
        if (!mpAtlasShape) {
            PRINT_datafault(feTex::ArtArchivePath(), "%s is an atlas without its MAIN image; that art is not drawn",
                            path);
            Free();
            return;
        }
        mpAtlasTexture = MakeClampedTexture(mpAtlasShape);
        // MAIN is no frame. Frame indices go straight to the shape directory, so of 10 shapes 0 to
        // 8 can be reached and the last entry cannot, which suits a file with MAIN at its end.
        --mFrameCount;
    }
}

feTexFile::~feTexFile() { Free(); }

// Returns the object to the empty state from any stage of loading. mpAtlasShape points into mpData
// and must be cleared with it.
void feTexFile::Free() {
    ZOLT::DestroyTAR(mpAtlasTexture);
    mpAtlasTexture = nullptr;
    mpAtlasShape = nullptr;
    if (mpData) MEM_free(mpData);
    mpData = nullptr;
    mDataSize = 0;
    mFrameCount = 0;
    mKind = KIND_EMPTY;
}

// On success the driver takes over the new image and its handle is returned. Zero means there was
// no driver, data, name or matching shape.
uint32_t feTexFile::MakeImage(ZOLTDisplayDriver* driver, const GUIStr& name, bool unnamed) {
    if (!driver || !mpData || name.GetLength() == 0) return 0;
    char key[5];
    MakeKey(name, key);
    feTexImage* image = nullptr;
    if (mKind == KIND_SINGLE) {
        const SHAPEHEADER* shape = SHAPE_findinfile(mpData, key);
        if (!shape) return 0;
        image = new feTexFullImage(shape);
    } else if (mKind == KIND_ATLAS) {
        const SHAPEHEADER* shape = SHAPE_findinfile(mpData, key);
        // Atlas shapes may be stored under unpadded names, so trailing spaces are cut one at a
        // time until a shape matches: "AB" is tried with two spaces, with one, then bare. It stops
        // at a character that is no space, and one character is kept at least. The shortened key
        // also becomes the image's name.
        for (int len = 4; !shape && len > 1 && key[len - 1] == ' ';) {
            key[--len] = 0;
            shape = SHAPE_findinfile(mpData, key);
        }
        if (!shape) return 0;
        // A placeholder's own size is 1 x 1, so its header carries the rectangle's width and
        // height in xcentre and ycentre.
        image = new feTexAtlasImage(mpAtlasShape, mpAtlasTexture, feTex::ShapeX(shape), feTex::ShapeY(shape),
                                    shape->xcentre, shape->ycentre);
    }
    if (!image) return 0;
    if (!unnamed) image->mName = key;
    return driver->AdoptImage(image, this);
}

// Turns the index into the shape's name and lets MakeImage search for it, so both ways of making
// an image share the padding and atlas rules.
uint32_t feTexFile::MakeFrameImage(ZOLTDisplayDriver* driver, int index) {
    if (!mpData || index < 0 || index >= mFrameCount) return 0;
    char name[5];
    if (!SHAPE_getname(mpData, index, name)) return 0;
    return MakeImage(driver, GUIStr(name), true);
}

// Points an existing image at another shape without a new handle. Passing mHandle as owner lets
// the image move its reference to this file when it came from another one.
bool feTexFile::SetImageFrame(feTexImage* image, int index) {
    if (!image || !mpData || index < 0 || index >= mFrameCount) return false;
    const SHAPEHEADER* shape = SHAPE_getbyindex(mpData, index);
    if (!shape) return false;
    // A full image takes size and pixels from the shape itself and ignores the texture and
    // rectangle arguments.
    if (mKind == KIND_SINGLE) return image->SetFrame(shape, nullptr, 0, 0, 0, 0, mHandle) != 0;
    return image->SetFrame(mpAtlasShape, mpAtlasTexture, feTex::ShapeX(shape), feTex::ShapeY(shape), shape->xcentre,
                           shape->ycentre, mHandle) != 0;
}

// ---- images ----

feTexImage::feTexImage() = default;

// The derived part is already gone here, so the base version is the one that can run; the
// qualified name says so.
feTexImage::~feTexImage() { feTexImage::Detach(); }

// Holds the part common to both image classes: the reference moves from the old owner file to the
// new one, and the name is dropped because it described the previous shape.
int feTexImage::SetFrame(const SHAPEHEADER*, ZOLT::TAR*, int, int, int, int, uint32_t owner) {
    if (owner != mOwner) {
        Detach();
        mOwner = owner;
        if (mpDriver) mpDriver->AddRefAnim(owner);
    }
    mName.Empty();
    return 1;
}

void feTexImage::Detach() {
    if (mOwner && mpDriver) mpDriver->ReleaseAnim(mOwner);
    // Clearing the owner makes a second Detach harmless, as when the destructor follows an
    // explicit call.
    mOwner = 0;
}

void feTexImage::DrawStrip(const feCorner* p, uint32_t colour, float uL, float vT, float uR, float vB,
                           ZOLT::TAR* texture, ZOLT::Viewport* viewport, ZOLT::DrawGouraudTextured* batcher) {
    if (!batcher) return;
    batcher->SetTexture(texture);
    // Window messages are handled before a primitive is begun, so giving up here leaves no
    // half-filled strip in the batcher.
    if (ServiceWindowMessages()) return;
    batcher->SetPrimitiveType(ZOLT::PT_TRIANGLESTRIP);
    // Strip order: top-left, top-right, bottom-left, bottom-right.
    batcher->AddVertex(ScreenToClipSpace(viewport, p[0].x, p[0].y), colour, VECTOR3{uL, vT, 1.0f});
    batcher->AddVertex(ScreenToClipSpace(viewport, p[1].x, p[1].y), colour, VECTOR3{uR, vT, 1.0f});
    // The corners arrive in order around the quad but a strip needs them in a zigzag, so p[3] goes
    // before p[2]. The triangles are then p0 p1 p3 and p1 p3 p2; in plain order they would overlap
    // and leave part of the quad uncovered.
    batcher->AddVertex(ScreenToClipSpace(viewport, p[3].x, p[3].y), colour, VECTOR3{uL, vB, 1.0f});
    batcher->AddVertex(ScreenToClipSpace(viewport, p[2].x, p[2].y), colour, VECTOR3{uR, vB, 1.0f});
    batcher->EndPrimitive();
    // Flushing at once leaves no vertices waiting when the next image sets its own texture.
    batcher->Flush();
}

feTexFullImage::feTexFullImage(const SHAPEHEADER* shape) {
    // A shape whose sides are not powers of two leaves the image without a texture: Draw then does
    // nothing and GetUV returns 0.
    if (!shape || !IsPowerOfTwo(SHAPE_width(shape)) || !IsPowerOfTwo(SHAPE_height(shape))) return;
    Record(shape);
    mpTexture = MakeClampedTexture(shape);
}

// This image owns its texture. It is destroyed before the base destructor releases the owner file,
// so it goes before that file's data can.
feTexFullImage::~feTexFullImage() {
    ZOLT::DestroyTAR(mpTexture);
    mpTexture = nullptr;
}

void feTexFullImage::Record(const SHAPEHEADER* shape) {
    mRect = GRect(feTex::ShapeX(shape), feTex::ShapeY(shape), SHAPE_width(shape), SHAPE_height(shape));
    mCentre = GPoint(shape->xcentre, shape->ycentre);
    mBits = SHAPE_bits(shape);
}

void feTexFullImage::Draw(const feCorner* p, uint32_t colour, ZOLT::Viewport* viewport,
                          ZOLT::DrawGouraudTextured* batcher) {
    if (!mpTexture || mRect.width == 0 || mRect.height == 0) return;
    // Corners sit at the centres of the border texels: at width 64 u runs from 0.0078125 to
    // 0.9921875.
    const float uL = 0.5f / float(mRect.width), vT = 0.5f / float(mRect.height);
    DrawStrip(p, colour, uL, vT, 1.0f - uL, 1.0f - vT, mpTexture, viewport, batcher);
}

void feTexFullImage::DrawUV(const feCorner* p, uint32_t colour, const feUV& uv0, const feUV& uv1,
                            ZOLT::Viewport* viewport, ZOLT::DrawGouraudTextured* batcher) {
    if (!mpTexture || mRect.width == 0 || mRect.height == 0) return;
    DrawStrip(p, colour, uv0.u, uv0.v, uv1.u, uv1.v, mpTexture, viewport, batcher);
}

int feTexFullImage::GetInfo(GRect* rect, GPoint* centre) const {
    if (rect) *rect = mRect;
    if (centre) *centre = mCentre;
    return 1;
}

int feTexFullImage::SetFrame(const SHAPEHEADER* shape, ZOLT::TAR*, int, int, int, int, uint32_t owner) {
    // An unsuitable shape is refused before anything changes, so the image keeps its old frame.
    if (!shape || !IsPowerOfTwo(SHAPE_width(shape)) || !IsPowerOfTwo(SHAPE_height(shape))) return 0;
    if (owner != mOwner) feTexImage::SetFrame(shape, nullptr, 0, 0, 0, 0, owner);
    mName.Empty();
    // The texture can take over new pixels as long as width, height and bits agree. The test has
    // to precede Record, which overwrites the values it compares with.
    if (mpTexture &&
        (SHAPE_width(shape) != mRect.width || SHAPE_height(shape) != mRect.height || SHAPE_bits(shape) != mBits)) {
        ZOLT::DestroyTAR(mpTexture);
        mpTexture = nullptr;
    }
    Record(shape);
    if (mpTexture) return mpTexture->SetShape(shape) ? 1 : 0;
    mpTexture = MakeClampedTexture(shape);
    return 1;
}

// Gives the same corners Draw uses, so passing them to DrawUV draws the same picture.
int feTexFullImage::GetUV(feUV* uv0, feUV* uv1) const {
    if (!mpTexture || mRect.width == 0 || mRect.height == 0) return 0;
    const float u = 0.5f / float(mRect.width), v = 0.5f / float(mRect.height);
    if (uv0) *uv0 = feUV{u, v};
    if (uv1) *uv1 = feUV{1.0f - u, 1.0f - v};
    return 1;
}

feTexAtlasImage::feTexAtlasImage(const SHAPEHEADER* atlasShape, ZOLT::TAR* texture, int x, int y, int width,
                                 int height)
    : mpTexture(texture), mRect(x, y, width, height) {
    if (atlasShape) {
        mAtlasRect = GRect(feTex::ShapeX(atlasShape), feTex::ShapeY(atlasShape), SHAPE_width(atlasShape),
                           SHAPE_height(atlasShape));
        mAtlasCentre = GPoint(atlasShape->xcentre, atlasShape->ycentre);
    }
}

// For a rectangle at x 32 of width 16 in an atlas 256 wide, u runs from 32.5 / 256 to 47.5 / 256.
// The atlas size must not be zero; Draw checks that before calling.
void feTexAtlasImage::Corners(float* uL, float* vT, float* uR, float* vB) const {
    const float W = float(mAtlasRect.width), H = float(mAtlasRect.height);
    const float x = float(mRect.x), y = float(mRect.y), w = float(mRect.width), h = float(mRect.height);
    *uL = (x + 0.5f) / W;
    *vT = (y + 0.5f) / H;
    // The right and bottom edges stay half a texel inside the rectangle at
    // any drawn size: sampling past it would bleed the neighbouring image of
    // the atlas into this one.
    *uR = (x + w - 0.5f) / W;
    *vB = (y + h - 0.5f) / H;
}

void feTexAtlasImage::Draw(const feCorner* p, uint32_t colour, ZOLT::Viewport* viewport,
                           ZOLT::DrawGouraudTextured* batcher) {
    if (!mpTexture || mRect.width == 0 || mRect.height == 0 || mAtlasRect.width == 0 || mAtlasRect.height == 0)
        return;
    float uL, vT, uR, vB;
    Corners(&uL, &vT, &uR, &vB);
    DrawStrip(p, colour, uL, vT, uR, vB, mpTexture, viewport, batcher);
}

// The caller's corners are ignored: the image keeps to its own rectangle of the shared atlas.
void feTexAtlasImage::DrawUV(const feCorner* p, uint32_t colour, const feUV&, const feUV&, ZOLT::Viewport* viewport,
                             ZOLT::DrawGouraudTextured* batcher) {
    Draw(p, colour, viewport, batcher);
}

int feTexAtlasImage::GetInfo(GRect* rect, GPoint* centre) const {
    if (rect) *rect = mRect;
    // The centre is that of the atlas shape, because the placeholder's centre fields hold its
    // size.
    if (centre) *centre = mAtlasCentre;
    return 1;
}

// No texture is made or destroyed here, as the pointer belongs to the file. If the owner changes,
// the old file may go with its reference, so texture and rectangles are replaced right after.
int feTexAtlasImage::SetFrame(const SHAPEHEADER* shape, ZOLT::TAR* texture, int x, int y, int width, int height,
                              uint32_t owner) {
    if (!shape || !texture) return 0;
    if (owner != mOwner) feTexImage::SetFrame(shape, texture, x, y, width, height, owner);
    mName.Empty();
    mAtlasRect =
        GRect(feTex::ShapeX(shape), feTex::ShapeY(shape), SHAPE_width(shape), SHAPE_height(shape));
    mAtlasCentre = GPoint(shape->xcentre, shape->ycentre);
    mpTexture = texture;
    mRect = GRect(x, y, width, height);
    return 1;
}

int feTexAtlasImage::GetUV(feUV* uv0, feUV* uv1) const {
    if (!mpTexture || mAtlasRect.width == 0 || mAtlasRect.height == 0) return 0;
    const float W = float(mAtlasRect.width), H = float(mAtlasRect.height);
    if (uv0) *uv0 = feUV{(float(mRect.x) + 0.5f) / W, (float(mRect.y) + 0.5f) / H};
    if (uv1) *uv1 = feUV{(float(mRect.x + mRect.width) - 0.5f) / W, (float(mRect.y + mRect.height) - 0.5f) / H};
    return 1;
}
