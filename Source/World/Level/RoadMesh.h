// The road mesh of one track compartment: quads with packed normals, a surface
// id, a layer for overpasses and wall marks on their edges, listed by a grid of
// cells in the x-z plane. Set up in place over a "mesh.sim" image; the two kinds
// of pointer slot in the image are patched as 32-bit addresses (the image lives
// below 4 GiB). A RoadContact keeps the face found last, tried first next time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nixa/math.h"
#include "platform/addr32.h"

// One face record of "mesh.sim" (byte-exact).
struct RoadFace {
    VECTOR3 corner[4];     // c2 == c3: a triangle
    uint8_t brightness[4];
    int16_t normal[3];     // component = value * 2 / 65536
    uint8_t surface;       // surface id; users take the low 5 bits
    uint8_t layerFlags;    // low 4 bits: layer (0 = every layer); high 4: flags
    uint8_t edge[4];       // c0-c1, c1-c2, c2-c3, c3-c0: 0 open, else a wall
    int Layer() const { return layerFlags & 0x0F; }
};
static_assert(sizeof(RoadFace) == 64, "face records are 64 bytes");

struct RoadFaceBlock {
    uint32_t count;
    Addr32<RoadFace> faces;
};
static_assert(sizeof(RoadFaceBlock) == 8, "face block header is 8 bytes");

struct RoadCell {
    uint16_t count;
    uint16_t reserved;
    Addr32<uint16_t> list;
};
static_assert(sizeof(RoadCell) == 8, "cells are 8 bytes");

struct RoadContact {
    VECTOR3 planePoint;
    VECTOR3 normal;
    const RoadFace* face;
    VECTOR3 corners[4];
    uint16_t flags;
    uint16_t surface;
    uint16_t ring;

    static RoadContact* Clear(RoadContact* contact);
};

struct RoadMesh {
    float* origin = nullptr;      // x0, z0
    float* cellSize = nullptr;    // dx, dz
    int32_t* cellCounts = nullptr;  // nx, nz
    RoadFaceBlock* faceBlock = nullptr;
    RoadCell* cells = nullptr;
    void* ownedImage = nullptr;   // null: set up in place
    int32_t valid = 0;

    // Checks a "mesh.sim" image of size bytes: every count, offset, cell list
    // and face index must lie inside it. On refusal, why (if given) holds the
    // reason and false is returned.
    static bool CheckImage(const void* image, size_t size, char* why = nullptr, size_t whyLength = 0);
    // Sets the mesh up over a checked image; returns the address after the
    // last list, null (with a warning, the mesh left invalid) when the image
    // is refused. The image must stay alive and in place while the mesh is used.
    static void* SetUpFromImage(RoadMesh* mesh, void* image, size_t size);

    static RoadCell* GetCell(const RoadMesh* mesh, const VECTOR3* point);
    static RoadFace* GetFace(const RoadMesh* mesh, int index);
    static VECTOR3* GetQuadCorners(RoadFace* face) { return face->corner; }
    static void GetFaceNormal(const RoadMesh* mesh, const RoadFace* face, VECTOR3* out);
    static bool FindFaceInCell(const RoadCell* cell, const RoadMesh* mesh, const VECTOR3* point,
                               RoadContact* contact, int layer);
    static bool FindFace(const VECTOR3* point, RoadContact* contact);
    static bool GroundHeight(RoadContact* contact, VECTOR3* point);
    static bool HeightAbove(RoadContact* contact, const VECTOR3* point, float* height);
    static bool SampleGroundFlipped(VECTOR3* position, const RoadFace** face, VECTOR3* normal);
    static bool ContainsPoint(const RoadMesh* mesh, const VECTOR3* point);
    static bool FindSafePoint(const RoadMesh* mesh, VECTOR3* out);
};

// ---- Top-down debug map of a mesh. Nothing switches it on in a normal run.
struct RoadOverlaySettings {
    uint8_t on = 0;
    uint8_t edges = 1;
    uint8_t layers = 0;
    uint8_t brightness = 0;
    float scale = 0.05f;
    float originX = 0.0f;  // set at each draw
    float originZ = 0.0f;
    float depth = -20.0f;
};
extern RoadOverlaySettings gRoadOverlay;

// What the overlay draws, in map coordinates ((x - origin x) * scale,
// (z - origin z) * scale, depth); colours are 0xAARRGGBB. Until a debug-draw
// batcher exists the map goes to whoever implements this.
class RoadOverlaySink {
public:
    // A filled triangle or quad (count 3 or 4), one colour per point.
    virtual void Fill(const VECTOR3* points, const uint32_t* colours, int count) = 0;
    virtual void Line(const VECTOR3& a, const VECTOR3& b, uint32_t colour) = 0;

protected:
    ~RoadOverlaySink() = default;
};
// The map of one mesh with the settings given (origin and depth as set in
// them); nothing when the mesh is not set up. Returns the faces drawn.
int RoadOverlay_DrawMesh(const RoadMesh* mesh, const RoadOverlaySettings& settings, RoadOverlaySink* sink);
// The per-frame entry: when gRoadOverlay is on, centres it on the position
// (player 0's car), sets the depth and maps player 0's current mesh.
int RoadOverlay_Draw(const VECTOR3* centre, RoadOverlaySink* sink);

// The x-z inside test of a point against four corners; the boundary is inside.
bool RoadQuadContains(const VECTOR3* corners, const VECTOR3* point);
// The y of the contact's plane at the point's x and z.
float RoadPlaneHeight(const RoadContact* contact, const VECTOR3* point);

// The mean corner brightness of the face under a contact (the cars pass
// their body's road contact); 128 without one.
float GetRoadBrightness(const RoadContact* contact);

namespace Vec3 {
inline void Set(VECTOR3* v, float x, float y, float z) { v->x = x; v->y = y; v->z = z; }
inline void Add(VECTOR3* v, const VECTOR3* other) { v->x += other->x; v->y += other->y; v->z += other->z; }
}  // namespace Vec3
