// The GUI's images: shape files from the front-end art archive and the
// images made from them. A single-image file gives every shape a texture of
// its own; an atlas file (first shape 1 x 1) holds one texture "MAIN" and
// 1 x 1 placeholders whose headers describe rectangles of it. An image
// draws itself as one textured triangle strip through the driver's batcher.
#pragma once
#include <cstdint>

#include "cmn/zolt/DrawGouraud.h"
#include "cmn/zolt/TAR.h"
#include "gui/GTypes.h"
#include "gui/GUIStr.h"
#include "nixa/shape.h"

class ZOLTDisplayDriver;
namespace ZOLT {
class Viewport;
}

// A device point (x, y) in clip space of the viewport rectangle.
VECTOR4 ScreenToClipSpace(const ZOLT::Viewport* viewport, float x, float y);

// A corner in device pixels.
struct feCorner {
    float x = 0.0f, y = 0.0f;
};

// The two floats of a texture corner.
struct feUV {
    float u = 0.0f, v = 0.0f;
};

class feTexFile {
public:
    enum Kind { KIND_EMPTY = 0, KIND_SINGLE = 1, KIND_ATLAS = 2 };

    // Loads the archive member (empty path: an empty file). Group and file
    // are kept upper-cased.
    feTexFile(const char* path, const GUIStr& group, const GUIStr& file);
    ~feTexFile();
    feTexFile(const feTexFile&) = delete;
    feTexFile& operator=(const feTexFile&) = delete;

    // A new image of the named shape appended to the driver's image table;
    // its handle, 0 when the file has no such shape.
    uint32_t MakeImage(ZOLTDisplayDriver* driver, const GUIStr& name, bool unnamed);
    // The same for the shape at directory position index, unnamed.
    uint32_t MakeFrameImage(ZOLTDisplayDriver* driver, int index);
    bool SetImageFrame(class feTexImage* image, int index);

    uint32_t mHandle = 0;
    int mRefCount = 0;
    void* mpData = nullptr;        // the whole checked shape file, owned
    int32_t mDataSize = 0;
    ZOLT::TAR* mpAtlasTexture = nullptr;
    const SHAPEHEADER* mpAtlasShape = nullptr;
    int mFrameCount = 0;
    int mKind = KIND_EMPTY;
    GUIStr mGroup;
    GUIStr mFile;

private:
    void Free();
};

class feTexImage {
public:
    feTexImage();
    virtual ~feTexImage();
    feTexImage(const feTexImage&) = delete;
    feTexImage& operator=(const feTexImage&) = delete;

    // Corners top-left, top-right, bottom-right, bottom-left in device pixels.
    virtual void Draw(const feCorner* p, uint32_t colour, ZOLT::Viewport* viewport,
                      ZOLT::DrawGouraudTextured* batcher) = 0;
    virtual void DrawUV(const feCorner* p, uint32_t colour, const feUV& uv0, const feUV& uv1,
                        ZOLT::Viewport* viewport, ZOLT::DrawGouraudTextured* batcher) = 0;
    virtual int GetInfo(GRect* rect, GPoint* centre) const = 0;
    virtual int SetFrame(const SHAPEHEADER* shape, ZOLT::TAR* texture, int x, int y, int width,
                         int height, uint32_t owner);
    virtual ZOLT::TAR* GetTexture() const = 0;
    virtual int GetUV(feUV* uv0, feUV* uv1) const = 0;
    // Drops the reference on the owner file.
    virtual void Detach();

    uint32_t mHandle = 0;
    int mRefCount = 1;
    GUIStr mName;
    uint32_t mOwner = 0;
    ZOLTDisplayDriver* mpDriver = nullptr;  // the driver whose table holds it

protected:
    // The strip with these texture corners.
    void DrawStrip(const feCorner* p, uint32_t colour, float uL, float vT, float uR, float vB,
                   ZOLT::TAR* texture, ZOLT::Viewport* viewport, ZOLT::DrawGouraudTextured* batcher);
};

class feTexFullImage : public feTexImage {
public:
    explicit feTexFullImage(const SHAPEHEADER* shape);
    ~feTexFullImage() override;
    void Draw(const feCorner* p, uint32_t colour, ZOLT::Viewport* viewport,
              ZOLT::DrawGouraudTextured* batcher) override;
    void DrawUV(const feCorner* p, uint32_t colour, const feUV& uv0, const feUV& uv1,
                ZOLT::Viewport* viewport, ZOLT::DrawGouraudTextured* batcher) override;
    int GetInfo(GRect* rect, GPoint* centre) const override;
    int SetFrame(const SHAPEHEADER* shape, ZOLT::TAR* texture, int x, int y, int width, int height,
                 uint32_t owner) override;
    ZOLT::TAR* GetTexture() const override { return mpTexture; }
    int GetUV(feUV* uv0, feUV* uv1) const override;

    int mBits = 0;
    ZOLT::TAR* mpTexture = nullptr;
    GRect mRect;
    GPoint mCentre;

private:
    void Record(const SHAPEHEADER* shape);
};

class feTexAtlasImage : public feTexImage {
public:
    feTexAtlasImage(const SHAPEHEADER* atlasShape, ZOLT::TAR* texture, int x, int y, int width,
                    int height);
    void Draw(const feCorner* p, uint32_t colour, ZOLT::Viewport* viewport,
              ZOLT::DrawGouraudTextured* batcher) override;
    void DrawUV(const feCorner* p, uint32_t colour, const feUV& uv0, const feUV& uv1,
                ZOLT::Viewport* viewport, ZOLT::DrawGouraudTextured* batcher) override;
    int GetInfo(GRect* rect, GPoint* centre) const override;
    int SetFrame(const SHAPEHEADER* shape, ZOLT::TAR* texture, int x, int y, int width, int height,
                 uint32_t owner) override;
    ZOLT::TAR* GetTexture() const override { return mpTexture; }
    int GetUV(feUV* uv0, feUV* uv1) const override;
    // Texture corners: half a texel inside the rectangle on every side.
    void Corners(float* uL, float* vT, float* uR, float* vB) const;

    ZOLT::TAR* mpTexture = nullptr;  // the file's
    GRect mRect;                     // inside the atlas
    GRect mAtlasRect;
    GPoint mAtlasCentre;
};

namespace feTex {
// The archive holding the GUI's art.
const char* ArtArchivePath();
// One member of the art archive loaded whole into a new block of the memory
// class; null when the archive does not hold it.
void* FindArtFile(const char* name, int32_t memoryClass, int32_t* size = nullptr);
// The 12-bit x and y position fields of a shape header.
int ShapeX(const SHAPEHEADER* shape);
int ShapeY(const SHAPEHEADER* shape);
}  // namespace feTex
