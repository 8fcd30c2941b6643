// The demo's render methods ("ZOLT\zoltrm.o": lit and textured, and the
// same with a reflection over it) and the demo model object
// ("MODELS\demo.o"): a lit, textured box of two parts ("body": the four
// sides, "roof": the top) with the texture group "demo". The model imports
// its render method from zoltrm.o, so zoltrm.o must be linked first. Same
// bytes on every run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"
#include "tools/formats/rendermethod.h"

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

// "lit_textured_reflective": "lit_textured" with a reflection over it, its
// parameters Draw, State, Texture, Reflection (a TAR: the cars import the
// environment map "gTextureEnviro"), ReflectionMap (the texture transform of
// stage 1), Gloss (the texture factor: its alpha is the reflection's share),
// Vertices, World, View, Projection and Light. Stage 1 looks the map up at
// the camera-space normal (the fixed-function stand-in for a sphere map),
// and mixes it over the lit texture by the factor's alpha, keeping the
// texture's alpha.
constexpr const char* kReflectiveMethodName = "lit_textured_reflective";
// The effect of a reflective method whose vertices are of that format (the
// stage block and the two texture assignments).
rmwriter::EffectSpec ReflectiveEffect(uint32_t fvf);
// The texture transform of stage 1 taking a camera-space normal to the
// environment map (the composite sphere map the reflection draws; up is
// its top, the camera's right its right), row vectors.
std::vector<float> SphereMapTransform();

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
// What a reflective primitive adds: its method (import), the reflection's
// TAR (a symbol: an import), and the transform and gloss colour (places in
// the data section).
struct ReflectionInputs {
    uint32_t method, reflection, mapAt, glossAt;
};
// The transform (SphereMapTransform) and a gloss colour of that share in
// the data section; fills mapAt and glossAt.
void AddReflectionData(elfobj::ObjectWriter& w, uint32_t section, float share, ReflectionInputs* out);
// One primitive of "lit_textured_reflective" (in.method is not used).
uint32_t AddReflectivePrimitive(elfobj::ObjectWriter& w, const LitTexturedInputs& in, const ReflectionInputs& r,
                                uint32_t tar, const std::vector<Vertex>& vertices);

// The box as a model of that name on the writer, its sides and top in the
// texture group of that name (at most 4 characters), showing an 8 x 8 texture
// whose left half is left and right half right.
void EmitBoxModel(elfobj::ObjectWriter& w, const std::string& modelName, const std::string& group, uint32_t left,
                  uint32_t right);
Bytes BuildModel();
// Writes both under outDir; false with the reason in *error.
bool WriteDemoModel(const std::string& outDir, std::string* error);

}  // namespace demomodel
