// Emitter of "Model" records (and their primitives) on the object writer:
// parameter table, model matrix, bounds, bounding sphere, parts with their
// switches, texture groups, child lists, symbol patches and the draw list.
// Everything a model points at is given as a reference (a symbol plus an
// addend), usually a place in one of the writer's own sections.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/elfobject.h"

namespace modelobj {

// A 32-bit pointer field: the symbol's address plus the addend; symbol 0
// leaves a plain word (the addend, normally 0 for null).
struct Ref {
    uint32_t symbol = 0;
    uint32_t addend = 0;
};
// A place in one of the writer's sections.
Ref Local(elfobj::ObjectWriter& w, uint32_t section, uint32_t offset);

// One parameter entry of a primitive: an element count and the data.
struct Param {
    uint32_t count = 0;
    Ref data;
};

// A primitive: the render method, then one entry per parameter (parameter
// 0 is the draw record). Appended to the section; returns its offset.
uint32_t AddGeoPrim(elfobj::ObjectWriter& w, uint32_t section, Ref method, const std::vector<Param>& params);
// A draw record (vertex count, index count, primitive count, static flag).
uint32_t AddDrawRecord(elfobj::ObjectWriter& w, uint32_t section, uint32_t vertices, uint32_t indices,
                       uint32_t primitives, uint32_t staticFlag);

struct ModelSpec {
    std::string name;
    std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 4> bounds[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    std::array<float, 3> sphereCentre = {0, 0, 0};
    float sphereRadius = 1.0f;

    struct Parameter {
        std::string name;
        uint32_t words[3] = {0, 0, 0};
    };
    std::vector<Parameter> parameters;
    // (parameter index, place): that parameter's second word points there.
    std::vector<std::pair<size_t, Ref>> parameterValues;

    // Parts by name; part i is switched by run i + 1 of the draw list.
    std::vector<std::string> parts;
    // Runs of calls (offsets of primitives in the model's section). Run 0
    // opens with the switch of entry 0, which stays on; run i + 1 belongs to
    // part i. Every run opens with a part switch. No runs: no draw list.
    std::vector<std::vector<uint32_t>> runs;
    // Initial state of every switch entry (entry 0 first); missing ones are on.
    std::vector<bool> switchOn;

    struct TextureGroup {
        std::string name;
        std::vector<Ref> tarArrays;  // each the first of the variant TAR records
    };
    std::vector<TextureGroup> textureGroups;
    int32_t variant = 0;

    // Each a model record of the same section (Local); linked through their
    // next fields.
    std::vector<Ref> children[3];
    std::vector<std::pair<Ref, uint32_t>> patches;  // (address, value)
    bool drawable = true;
    // The vertex-stream table and morph data, built by the caller.
    Ref vertexStreams;
    Ref morphData;
};

// Where AddModel put things, for tests that damage a record on purpose.
struct ModelLayout {
    uint32_t record = 0;
    uint32_t drawList = 0;
    uint32_t partSwitches = 0;
    uint32_t textureGroups = 0;
    uint32_t parameters = 0;
    uint32_t partNames = 0;
    uint32_t patches = 0;
};

// Appends everything to the section and names the record "__Model:::name".
// Child records must already be in the file; their next fields are set here.
ModelLayout AddModel(elfobj::ObjectWriter& w, uint32_t section, const ModelSpec& spec);

// Record offsets of the fields tests damage.
namespace field {
constexpr uint32_t kParameters = 0, kParameterCount = 4, kMatrix = 12, kSphere = 140, kPartCount = 156,
                   kPartNames = 160, kChildren = 164, kNext = 176, kName = 180, kVertexStreams = 184,
                   kTextureGroups = 188, kVariant = 192, kPartSwitches = 196, kDrawable = 200, kDrawList = 204,
                   kPatches = 208, kMorphData = 212;
constexpr uint32_t kRecordSize = 216;
}  // namespace field

}  // namespace modelobj
