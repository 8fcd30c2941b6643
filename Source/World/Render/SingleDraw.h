// Immediate drawing of single triangles, quads and lines, in world space or as
// 2D overlays, without a model or render method: debug drawing, screen
// sprites, the HUD's simple shapes. Owns the library's two immediate batchers,
// which other parts of the game (particles, glows, shadows, overlays) also
// draw through, and six shared render states. Game thread only; a drawing call
// may pump window messages and so run message handlers before it returns.
#pragma once
#include <cstdint>

namespace ZOLT {
class DrawGouraud;
class DrawGouraudTextured;
class GeoPrimState;
class TAR;
class Viewport;
}  // namespace ZOLT
class NewtonBody;

struct SingleDrawVertex {
    float x, y, z;
    uint32_t colour;  // ARGB
    float u, v;
};
static_assert(sizeof(SingleDrawVertex) == 24, "single-draw vertices are 24 bytes");

extern ZOLT::DrawGouraud* gpZOLTSingleDraw;
extern ZOLT::DrawGouraudTextured* gpZOLTSingleDrawTex;

// Made by the graphics start-up after the view ports, freed first at shutdown.
void SingleDraw_Init();
void SingleDraw_Shutdown();

// Each returns true when it drew nothing because the game is being switched away.
bool SingleDraw_Triangle(const SingleDrawVertex& a, const SingleDrawVertex& b, const SingleDrawVertex& c);
// Triangles (a, b, c) and (a, c, d).
bool SingleDraw_Quad(const SingleDrawVertex& a, const SingleDrawVertex& b, const SingleDrawVertex& c,
                     const SingleDrawVertex& d);
// count triples (quadruples, pairs) of indices into the vertices.
bool SingleDraw_IndexedTriangles(int count, const SingleDrawVertex* vertices, const int* indices);
bool SingleDraw_IndexedQuads(int count, const SingleDrawVertex* vertices, const int* indices);
bool SingleDraw_Line(const SingleDrawVertex& a, const SingleDrawVertex& b);
bool SingleDraw_IndexedLines(int count, const SingleDrawVertex* vertices, const int* indices);
// Lines between consecutive points.
bool SingleDraw_Polyline(int count, const SingleDrawVertex* points);
// The body's 26 collision test points joined into one outline; blue when
// highlighted, else black.
bool SingleDraw_BoundingBox(const NewtonBody* body, bool highlighted);
// A post 2 units high at each (x, z) corner, from the base height up.
bool SingleDraw_CornerPosts(const float corners[4][2], float baseHeight);

// Settings; each stays until changed.
void SingleDraw_SetTexture(ZOLT::TAR* texture);  // null: coloured triangles
ZOLT::TAR* SingleDraw_GetTexture();
void SingleDraw_SetAlpha(bool on);
bool SingleDraw_GetAlpha();
// Whether each drawing call lets the window messages through first (on by
// default); drawing done from inside another draw turns it off. Returns
// the old value.
bool SingleDraw_SetPumpMessages(bool on);
void SingleDraw_SetMatrix(const float matrix[16]);
// 2D mode: identity matrix, every vertex at the 2D depth, depth test "always".
void SingleDraw_Begin2D();
void SingleDraw_End2D();
bool SingleDraw_In2D();
void SingleDraw_SetDepth(float depth);
void SingleDraw_SetFarDepth();   // 9.99
void SingleDraw_SetNearDepth();  // 1.0
float SingleDraw_GetDepth();

// Begins the view port and keeps its projection for the shadows.
void SingleDraw_BeginViewport(ZOLT::Viewport* viewport);
void SingleDraw_BeginViewportWithColour(ZOLT::Viewport* viewport, uint32_t clearColour);
ZOLT::Viewport* SingleDraw_GetViewport();
float SingleDraw_GetNearClip();
float SingleDraw_GetFarClip();
float SingleDraw_GetTanHalfFieldOfView();

ZOLT::GeoPrimState* SingleDraw_GetStateTriTexAlpha();
ZOLT::GeoPrimState* SingleDraw_GetStateTriTexNoAlpha();
ZOLT::GeoPrimState* SingleDraw_GetStateTriNoTexAlpha();
ZOLT::GeoPrimState* SingleDraw_GetStateTriNoTexNoAlpha();
ZOLT::GeoPrimState* SingleDraw_GetStateLineAlpha();
ZOLT::GeoPrimState* SingleDraw_GetStateLineNoAlpha();
