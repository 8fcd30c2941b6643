// The demo's render methods ("ZOLT\zoltrm.o") and the demo model object
// ("MODELS\demo.o"): a lit, textured box of two parts ("body": the four
// sides, "roof": the top) with the texture group "demo". The model imports
// its render method from zoltrm.o, so zoltrm.o must be linked first. Same
// bytes on every run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace elfobj {
class ObjectWriter;
}

namespace demomodel {

constexpr const char* kRenderMethodsPath = "ZOLT/zoltrm.o";
constexpr const char* kModelPath = "MODELS/demo.o";
constexpr const char* kModelName = "demo";
constexpr const char* kMethodName = "lit_textured";
// Half the box's edge: the box spans -kHalf..kHalf on every axis.
constexpr float kHalf = 1.0f;
// The texture: left half red, right half white (8 x 8, 32-bit).
constexpr uint32_t kTexelLeft = 0xFFFF0000, kTexelRight = 0xFFFFFFFF;
// One directional light shining along -z (from +z) in this colour; no ambient.
constexpr float kLightLevel = 0.5f;

// "lit_textured": parameters Draw (the draw record), State (GeoPrimState),
// Texture (TAR array), Vertices (36-byte XYZ|NORMAL|DIFFUSE|TEX1, copied into
// a dynamic stream), World, View, Projection (matrices) and Light (the
// lighting block: direction rows, three colours, ambient); one fixed-function
// technique drawing the record's vertex count as a triangle list.
Bytes BuildRenderMethods();

// A vertex of "lit_textured": position, normal, colour, texture coordinates.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex) == 36, "vertex layout of the demo render method");

// What every "lit_textured" primitive of an object shares: the method and
// matrix imports, and the state record and light block in the data section.
struct LitTexturedInputs {
    uint32_t data, method, world, view, projection, state, lightAt;
};
// The state record of a lit, textured, opaque primitive; returns its place.
uint32_t AddStateRecord(elfobj::ObjectWriter& w, uint32_t section);
// One primitive of the method drawing these vertices with that texture (TAR).
uint32_t AddLitTexturedPrimitive(elfobj::ObjectWriter& w, const LitTexturedInputs& in, uint32_t tar,
                                 const std::vector<Vertex>& vertices);

// The box as a model of that name on the writer, its sides and top in the
// texture group of that name (at most 4 characters), showing an 8 x 8 texture
// whose left half is left and right half right.
void EmitBoxModel(elfobj::ObjectWriter& w, const std::string& modelName, const std::string& group, uint32_t left,
                  uint32_t right);
Bytes BuildModel();
// Writes both under outDir; false with the reason in *error.
bool WriteDemoModel(const std::string& outDir, std::string* error);

}  // namespace demomodel
