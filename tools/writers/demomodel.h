// The demo's render methods ("ZOLT\zoltrm.o") and the demo model object
// ("MODELS\demo.o"): a lit, textured box of two parts ("body": the four
// sides, "roof": the top) with the texture group "demo". The model imports
// its render method from zoltrm.o, so zoltrm.o must be linked first. Same
// bytes on every run.
#pragma once
#include <string>

#include "tools/writers/bytes.h"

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
Bytes BuildModel();
// Writes both under outDir; false with the reason in *error.
bool WriteDemoModel(const std::string& outDir, std::string* error);

}  // namespace demomodel
