// Render methods (through the render-method emitter) and state records for
// model tests and benchmarks, so that models made by the model emitter have
// something to draw with.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/formats/elfobject.h"
#include "tools/formats/model.h"
#include "tools/formats/rendermethod.h"
#include "tools/formats/shape.h"

namespace modeltest {

// Methods go into the writer's data section (the render-method emitter's).
inline uint32_t EmitMethod(elfobj::ObjectWriter& w, rmwriter::RenderMethodSpec& spec) {
    std::map<std::string, uint32_t> symbols;
    return rmwriter::EmitRenderMethod(w, spec, symbols);
}

// Parameters "Draw" (the draw record) and "State" (a GeoPrimState set as it
// is); the program sets the state and draws the record's primitive count
// (fixed function, FVF XYZ). `section` must be the writer's data section.
inline uint32_t AddPlainDrawMethod(elfobj::ObjectWriter& w, uint32_t section, const std::string& name) {
    (void)section;
    rmwriter::RenderMethodSpec spec;
    spec.name = name;
    spec.parameterNames = {"Draw", "State"};
    spec.effect = rmwriter::FixedFunctionEffect(0x002);
    spec.pcode.Technique(1);
    spec.pcode.Op(1);   // the draw record
    spec.pcode.Op(10);  // State
    spec.pcode.Op(16);  // draw
    spec.pcode.End();
    return EmitMethod(w, spec);
}

// Parameters "Draw", "State", "Texture" (a TAR array, element by variant),
// "Vertices" (24-byte XYZ|DIFFUSE|TEX1 vertices, copied into a dynamic
// stream) and "WVP" (the world transform; view and projection identity);
// draws the record's vertex count. Texture slot 0 on stage 0.
inline uint32_t AddTexturedMethod(elfobj::ObjectWriter& w, uint32_t section, const std::string& name) {
    (void)section;
    rmwriter::RenderMethodSpec spec;
    spec.name = name;
    spec.parameterNames = {"Draw", "State", "Texture", "Vertices", "WVP"};
    spec.effect = rmwriter::FixedFunctionEffect(0x142);
    spec.effect.techniques[0].passes[0].assignments.push_back(rmwriter::TextureAssignment(0, 0));
    spec.pcode.Technique(1);
    spec.pcode.Op(1);             // the draw record
    spec.pcode.Op(10);            // State
    spec.pcode.Op(32, {0, 48});   // Texture into slot 0, 48 bytes per variant
    spec.pcode.DynamicStream(0, 24, 0x142);  // Vertices
    spec.pcode.Op(62, {4});       // WVP
    spec.pcode.Op(47);            // draw counted
    spec.pcode.End();
    return EmitMethod(w, spec);
}

// A GeoPrimState record with the defaults, the primitive type given and
// texturing on or off.
inline uint32_t AddStateRecord(elfobj::ObjectWriter& w, uint32_t section, uint32_t primitiveType,
                               bool textured = false) {
    const uint32_t at = w.AppendU32(section, primitiveType);
    for (uint32_t word : {1u, 0u, 1u, 4u, 1u, 1u, 16u, 5u, textured ? 1u : 0u, 1u, 3u, 1u, 5u, 6u, 0x3F800000u,
                          0xFFFFFFFFu})
        w.AppendU32(section, word);
    return at;
}

// An object holding the model "square": one part ("face") of one call of
// the textured method drawing a 2 x 2 square facing +z around the origin,
// textured with an 8 x 8 shape "quad" of four blocks (red, green / blue,
// white) through the TAR "quad", which is also its texture group "quad".
// Empty when the shape cannot be built.
inline Bytes TexturedSquareObject() {
    using modelobj::Local;
    elfobj::ObjectWriter w;
    const uint32_t data = w.Data();
    const uint32_t blocks[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    Bytes pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) PutU32LE(pixels, blocks[(y / 4) * 2 + x / 4]);
    std::vector<ShapeBlock> chain;
    chain.push_back(MakeShapeImage(0x7D, 8, 8, 0, pixels));
    chain.push_back(MakeShapeInfo(64));
    Bytes chainBytes;
    std::string error;
    if (!BuildShapeChain(chain, &chainBytes, &error)) return {};
    w.AddShapeSymbol("quad", data, w.Append(data, chainBytes, 16), 0);
    const uint32_t tar = w.AddTARRecord("quad", data, "quad", 1, 0, 0);
    const uint32_t method = AddTexturedMethod(w, data, "textured");
    const uint32_t state = AddStateRecord(w, data, 4, true);  // triangle lists
    struct Vertex {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    // Two clockwise triangles as the camera (looking down -z) sees them.
    const Vertex corners[4] = {{-1, 1, 0, 0xFFFFFFFF, 0, 0},
                               {1, 1, 0, 0xFFFFFFFF, 1, 0},
                               {-1, -1, 0, 0xFFFFFFFF, 0, 1},
                               {1, -1, 0, 0xFFFFFFFF, 1, 1}};
    const uint32_t vertices = w.Append(data, corners, sizeof(Vertex), 4);
    for (int i : {1, 2, 2, 1, 3}) w.Append(data, &corners[i], sizeof(Vertex), 4);
    const uint32_t record = modelobj::AddDrawRecord(w, data, 6, 0, 0, 0);
    const uint32_t wvp = w.AddImport("ZOLT::ViewPort::gpModelViewProjectionMatrix");
    const uint32_t prim = modelobj::AddGeoPrim(
        w, data, Local(w, data, method),
        {{1, Local(w, data, record)}, {1, Local(w, data, state)}, {1, Local(w, data, tar)},
         {6, Local(w, data, vertices)}, {1, {wvp, 0}}});
    modelobj::ModelSpec spec;
    spec.name = "square";
    spec.parts = {"face"};
    spec.runs = {{}, {prim}};
    spec.sphereRadius = 1.5f;
    spec.textureGroups = {{"quad", {Local(w, data, tar)}}};
    modelobj::AddModel(w, data, spec);
    return w.Build();
}

}  // namespace modeltest
