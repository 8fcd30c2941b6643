// The four render methods built into the library. Two draw interleaved
// vertex arrays without fog (textured: position, colour, texture
// coordinates; untextured: position, colour); two, for the game's immediate
// drawing, do the same with fog. All are made before main, prepared at the
// first RenderContext::Open and released at RenderContext::Close.
#pragma once
#include "cmn/zolt/RenderMethod.h"

namespace ZOLT {
namespace BuiltInRenderMethods {

constexpr int kCount = 4;

// Fog-less. Textured parameters: "Parameters", "MyMatrix", "State",
// "Texture", "InterleavedVertices", "Indices" (24-byte vertices, FVF 0x142).
RenderMethod& Textured();
// "Parameters", "WVP", "ModelMatrix", "ViewMatrix", "ProjectionMatrix",
// "State", "InterleavedVertices", "Indices" (16-byte vertices, FVF 0x42).
RenderMethod& Untextured();

// With fog. Untextured: "Parameters", "WVP", "ModelMatrix", "ViewMatrix",
// "ProjectionMatrix", "FogParams", "State", "InterleavedVertices", "Indices".
RenderMethod& ImmediateUntextured();
// "Parameters", "MyMatrix", "ModelMatrix", "ViewMatrix", "ProjectionMatrix",
// "FogParams", "State", "Texture", "InterleavedVertices", "Indices".
RenderMethod& ImmediateTextured();

// Binds parameters 1 to 5 of a primitive of an immediate method (or a copy
// of one) to the view port's matrices and the fog constants.
void BindViewPortParameters(GeoPrim* primitive);

}  // namespace BuiltInRenderMethods
}  // namespace ZOLT

namespace ZOLTInternal {
// Keeps the methods' object file in every program that opens a context.
void LinkBuiltInRenderMethods();
}  // namespace ZOLTInternal
