// A segment against the level's walls: the static collision objects in
// their grid and the marked wall edges of the loaded road meshes. The
// collision code sweeps the bodies' test points with it; the camera keeps
// its eye on the road's side of the walls.
#pragma once
#include "nixa/math.h"

enum { kWallTop = 10000 };
// 0 no hit, 1 a static object, else the mark of the road edge hit. The normal
// points back toward the side the segment came from. Player -1 searches
// every player's compartments; layer 0 accepts every face.
int TestSegmentAgainstWorld(const VECTOR3* start, const VECTOR3* end, VECTOR3* normal, VECTOR3* hit, float* top,
                            int player, int layer);
// True when the segment crosses the edge c0 -> c1 from its inner side out (x-z).
bool SegmentsCross2D(const VECTOR3* c0, const VECTOR3* c1, const VECTOR3* s, const VECTOR3* e);
