// The geometry of the environment reflection: which of the six faces round
// the player's car are rendered on a frame, where each face looks from the
// car, and the meshes that fold five faces into one 256-pixel sphere map
// (the composite the car's paint reflects). The reflection subsystem draws
// with these; they hold no device state.
#pragma once
#include <cstdint>

#include "nixa/math.h"

namespace EnvReflection {

constexpr int kFaceCount = 6;
constexpr int kRearFace = 2;  // the backward face, also the rear-view mirror
constexpr int kGrid = 7;      // quads along a face's side
constexpr int kFaceQuads = kGrid * kGrid;
constexpr int kRimQuads = 4 * kGrid;  // the back face: only its outer ring
constexpr int kMeshVertices = 294;
constexpr int kMeshIndices = 294;
constexpr float kMapScale = 140.8f;
constexpr float kMapCentre = 128.0f;

// One vertex of a face mesh: 24 bytes, interleaved.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex) == 24, "interleaved vertices are 24 bytes");

// The faces due on a frame: the frame counter before it counts this frame,
// and the vehicle manager's environment map mode. Odd frames render the
// four side faces (0, 5, 1, 3) only for the dynamic map (mode 2); even
// frames the rear face. Returns how many went to faces.
int FacesDue(int32_t frameCounter, int32_t envMapMode, int faces[4]);

// The corner a face's grid starts from, on the cube from -1 to 1.
VECTOR3 FaceCorner(int face);
// Vertex (column, row) of a face's grid, 0..7 each: its texture coordinates
// in the face's picture and its place in the sphere map, at depth -1, in the
// tint's colour (bytes 0..255) with full alpha.
Vertex FaceVertex(int face, int column, int row, int red, int green, int blue);
// The face's mesh: four vertices per quad (49 quads; the back face's 28 of
// its outer ring, pulled out to the map's rim). Returns the vertex count;
// out must hold kMeshVertices.
int BuildFaceMesh(int face, int red, int green, int blue, Vertex* out);
// Six indices per quad, quad k using 4k, 4k+1, 4k+2, 4k+2, 4k+3, 4k.
void BuildIndices(uint16_t* out, int count = kMeshIndices);

// Where each face looks from the car at p, and its up vector, from the
// three axes: f forward (away from the viewer), s and t. A mirrored game
// trades the side faces.
struct FaceViews {
    VECTOR3 target[kFaceCount];
    VECTOR3 up[kFaceCount];
};
void ComputeFaceViews(const VECTOR3& p, const VECTOR3& f, const VECTOR3& s, const VECTOR3& t, bool mirrored,
                      FaceViews* out);
// The axes from a camera's eye: f = eye - p, s = f x (0, -1, 0), t = f x s.
// An eye straight above or below p takes s along x (f along z when the eye
// is at p), so the views stay whole.
void AxesFromEye(const VECTOR3& eye, const VECTOR3& p, VECTOR3* f, VECTOR3* s, VECTOR3* t);
// The axes from the car's orientation rows (the rear-view mirror's case):
// f = -row 2, s = -row 0, t = row 1.
void AxesFromCar(const MATRIX3& orientation, VECTOR3* f, VECTOR3* s, VECTOR3* t);

}  // namespace EnvReflection
