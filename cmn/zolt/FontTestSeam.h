// Test seam of the font renderer: the batch a run is filling.
#pragma once
#include <cstdint>

namespace ZOLT {

struct FontTestSeam {
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    // Vertices and indices collected since the run began or last drew.
    static const Vertex* PendingVertices();
    static uint32_t PendingVertexCount();
    static const uint16_t* PendingIndices();
    static uint32_t PendingIndexCount();
};

}  // namespace ZOLT
