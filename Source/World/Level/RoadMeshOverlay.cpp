// The top-down debug map of the road mesh: faces by layer, wall edges and
// corner brightness, as fills and lines handed to a sink.
#include "Source/Core/SystemManager.h"
#include "Source/World/Level/RoadMesh.h"
#include "nixa/math.h"
#include "Source/World/Track/Track.h"

RoadOverlaySettings gRoadOverlay;

namespace {

constexpr uint32_t kAlpha = 63u << 24;

uint32_t layerColour(int layer) {
    switch (layer) {
        case 0: return kAlpha | 0xFFFFFF;
        case 1: return kAlpha | 0xFF0000;
        case 2: return kAlpha | 0x00FF00;
        case 3: return kAlpha | 0x0000FF;
        default: return kAlpha | 0xFF00FF;
    }
}

}  // namespace

int RoadOverlay_DrawMesh(const RoadMesh* mesh, const RoadOverlaySettings& settings, RoadOverlaySink* sink) {
    if (!mesh || !mesh->valid || !sink) return 0;
    // World x and z become map x and y: with origin x 100 and scale 0.05, a corner at x 140 lands
    // at 2.
    auto map = [&](const VECTOR3& c) {
        return VECTOR3{(c.x - settings.originX) * settings.scale, (c.z - settings.originZ) * settings.scale,
                       settings.depth};
    };
    const uint32_t faces = mesh->faceBlock->count;
    for (uint32_t f = 0; f < faces; ++f) {
        const RoadFace* face = RoadMesh::GetFace(mesh, int(f));
        const VECTOR3* c = face->corner;
        // Only an exact repeat of c2 counts as a triangle. points[3] then stays unset, so a sink
        // may read no more than n points.
        const bool triangle = c[2].x == c[3].x && c[2].y == c[3].y && c[2].z == c[3].z;
        const int n = triangle ? 3 : 4;
        VECTOR3 points[4];
        for (int k = 0; k < n; ++k) points[k] = map(c[k]);
        auto fill = [&](uint32_t colour) {
            const uint32_t colours[4] = {colour, colour, colour, colour};
            sink->Fill(points, colours, n);
        };
        // Each switch adds its own fill, so one face can be handed over up to three times: layer
        // tint, edge tint, then brightness, which is opaque and comes last.
        if (settings.layers) fill(layerColour(face->Layer()));
        if (settings.edges) {
            bool wall = false, marked = false;
            // All four edges are walked for a triangle too: c2-c3 has no length there and c3-c0 is
            // its closing side. The lines map the corners afresh because points[3] may be unset.
            for (int e = 0; e < 4; ++e) {
                const uint8_t mark = face->edge[e];
                if (!mark) continue;
                marked = true;
                wall = wall || mark == 255;
                // Colours for the two marks the data uses; others only tint the face.
                if (mark == 255) sink->Line(map(c[e]), map(c[(e + 1) & 3]), 0xFF00C800u);
                if (mark == 1) sink->Line(map(c[e]), map(c[(e + 1) & 3]), 0xFF0000C8u);
            }
            // One 255 mark outranks the others: edges 1, 0, 255, 0 give a red face with one blue
            // and one green line.
            if (wall)
                fill(kAlpha | 0xFF0000);
            else if (marked)
                fill(kAlpha | 0x0000FF);
        }
        if (settings.brightness) {
            uint32_t colours[4];
            for (int k = 0; k < 4; ++k) {
                const uint32_t g = face->brightness[k];
                colours[k] = 0xFF000000u | g << 16 | g << 8 | g;
            }
            sink->Fill(points, colours, n);
        }
    }
    return int(faces);
}

// Overwrites the origin and depth in the shared settings at every call that draws. Without a track
// the mesh is null and the result 0.
int RoadOverlay_Draw(const VECTOR3* centre, RoadOverlaySink* sink) {
    if (!gRoadOverlay.on || !centre) return 0;
    gRoadOverlay.originX = centre->x;
    gRoadOverlay.originZ = centre->z;
    gRoadOverlay.depth = -20.0f;
    Track* track = GetSubsystem<Track>(SLOT_TRACK);
    return RoadOverlay_DrawMesh(track ? track->GetRoadMesh(1, 0) : nullptr, gRoadOverlay, sink);
}
