// Skid marks: strips of quads the cars' wheels lay on the road, taken from
// one fixed pool shared by all cars, and drawn near each view's camera.
#pragma once
#include <cstdint>

#include "Source/Core/Subsystem.h"
#include "nixa/math.h"

class PlayerView;
class DynamicMesh;
namespace ZOLT {
struct GeoPrim;
class GeoPrimState;
class TAR;
}  // namespace ZOLT

struct SkidSegment {
    VECTOR3 corners[4];  // start + side, start - side, end - side, end + side
    float intensity;     // 0..1
    int32_t kind;        // 0..5, the column of the texture
    SkidSegment* next;   // older
};

struct SkidStrip {
    SkidSegment* newest;
    VECTOR3 last;       // the last point laid
    VECTOR3 direction;  // horizontal, normalised
    VECTOR3 side;       // unit side vector x half the width
    uint8_t finished;
    SkidStrip* next;  // older
    SkidStrip* prev;  // newer
    void Finish() { finished = 1; }
};

// One vertex of the mesh: 24 bytes.
struct SkidVertex {
    float x, y, z;
    uint32_t colour;  // white, alpha in the top byte
    float u, v;
};
static_assert(sizeof(SkidVertex) == 24, "the mesh takes 24-byte vertices");

class SkidSystem : public EmptySubsystem {
public:
    static constexpr int kPoolNodes = 1500;
    static constexpr int kMaxVertices = 2000;
    static constexpr int kKinds = 6;
    static constexpr float kDrawRange = 50.0f;

    SkidSystem();
    ~SkidSystem() override;
    void Init() override;
    void DeInit() override;
    void LevelInit() override;
    void LevelDeInit() override;
    void LevelReset() override;

    // A fresh strip at the head of the list, or null when the pool is dry
    // and no finished strip can be recycled.
    SkidStrip* NewStrip();
    // Lays the point on the strip; false when a node was needed and none
    // was free.
    bool ExtendStrip(SkidStrip* strip, const VECTOR3& point, float width, int kind, float intensity);
    bool StartStrip(SkidStrip* strip, const VECTOR3& point, float width, int kind, float intensity);
    // ExtendStrip, recycling the oldest finished strip once when it fails.
    bool ExtendStripOrRecycle(SkidStrip* strip, const VECTOR3& point, float width, int kind, float intensity);

    // Draws the marks near the director's eye (once per view).
    void Draw(PlayerView* director);
    // The marks ahead of the eye (both in the drawing frame) written and
    // drawn through the mesh, z-buffer writes off meanwhile.
    void DrawView(const VECTOR3& eye, const VECTOR3& forward);
    // Writes the visible quads for an eye and forward direction (render
    // frame); the vertex count says how many went in.
    void WriteVisible(const VECTOR3& eye, const VECTOR3& forward);
    // One quad; false (nothing written) when the mesh has no room for it.
    bool WriteQuad(const SkidSegment& segment, float intensity, float previousIntensity, float distA, float distB);

    // Bumped whenever the pool is relinked: a strip held from before is
    // gone, so holders keep the value with their strip and drop a stale one.
    uint32_t Epoch() const { return mEpoch; }
    // Strips in the list and nodes free, for checks.
    int StripCount() const;
    int FreeNodes() const;
    SkidStrip* Newest() const { return mNewest; }
    SkidStrip* Oldest() const { return mOldest; }
    const SkidVertex* Vertices() const { return mVertices; }
    int32_t VertexCount() const { return mVertexCount; }
    float UStart(int kind) const { return mUStart[kind]; }
    float UEnd(int kind) const { return mUEnd[kind]; }
    // The u columns for an image width (256 without a texture).
    void SetTextureWidth(int width);
    int TextureWidth() const { return mTextureWidth; }
    // What the level start made: the mesh the marks are drawn through and
    // its render state (null without a device), and the texture of
    // "skidmarks.fsh" (null when the file is missing or unusable: the marks
    // are then drawn untextured).
    DynamicMesh* Mesh() const { return mMesh; }
    ZOLT::GeoPrimState* State() const { return mState; }
    ZOLT::TAR* Texture() const { return mTexture; }

private:
    void* takeNode();
    void freeNode(void* node);
    void relinkPool();
    // Frees the oldest finished strip other than `keep`; false when none.
    bool recycleOldest(const SkidStrip* keep);
    void unlinkStrip(SkidStrip* strip);
    void loadTexture();
    bool makeMesh();

    SkidStrip* mNewest = nullptr;
    SkidStrip* mOldest = nullptr;
    void* mFree = nullptr;
    uint32_t mEpoch = 0;
    DynamicMesh* mMesh = nullptr;           // "SKID ARRAY"
    ZOLT::GeoPrim* mPrim = nullptr;         // "SKID PRIM"
    ZOLT::GeoPrimState* mState = nullptr;  // bound to the mesh by address
    void* mTextureData = nullptr;           // the converted shape file
    ZOLT::TAR* mTexture = nullptr;          // its first image
    int mTextureWidth = 256;
    int32_t mVertexCount = 0;
    float mUStart[kKinds] = {};
    float mUEnd[kKinds] = {};
    SkidVertex mVertices[kMaxVertices];
};
