// Render-method and state records for model tests and benchmarks: small
// fixed-function methods written straight into an object, so that models
// made by the model emitter have something to draw with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/elfobject.h"

namespace modeltest {

// A render method record "__RenderMethod:::name": parameter names, the
// effect description and the p-code block (its programs, then the closing
// mark) as given. Returns the record's offset.
inline uint32_t AddTestMethod(elfobj::ObjectWriter& w, uint32_t section, const std::string& name,
                              const std::vector<std::string>& parameters, const std::vector<uint32_t>& description,
                              const std::vector<uint32_t>& pcode) {
    std::vector<uint32_t> strings;
    for (const std::string& p : parameters) strings.push_back(w.AppendString(section, p));
    const uint32_t names = w.Append(section, nullptr, 0, 4);
    for (uint32_t at : strings) w.AppendPointer(section, w.SectionSymbol(section), at);
    w.AppendU32(section, 0);
    const uint32_t effect = w.Append(section, nullptr, 0, 4);
    for (uint32_t word : description) w.AppendU32(section, word);
    const uint32_t code = w.Append(section, nullptr, 0, 4);
    for (uint32_t word : pcode) w.AppendU32(section, word);
    const uint32_t record = w.AppendPointer(section, w.SectionSymbol(section), code);
    w.AppendU32(section, 0);  // program table
    w.AppendPointer(section, w.SectionSymbol(section), effect);
    w.AppendU32(section, 0);  // effect
    w.AppendU32(section, 0);  // link
    w.AppendPointer(section, w.SectionSymbol(section), names);
    for (int i = 0; i < 4; ++i) w.AppendU32(section, 0);  // built-in, copy, parent, stream block
    w.AppendU32(section, 0xFFFFFFFFu);                    // no technique parameter
    w.AddTypedSymbol("RenderMethod", name, section, record, 44);
    return record;
}

// One slot, no declaration, one technique of one pass (no technique-level
// states): fixed function with the FVF, no pixel shader, and a third
// assignment as given.
inline std::vector<uint32_t> OnePassEffect(uint32_t fvf, std::vector<uint32_t> third) {
    std::vector<uint32_t> d = {1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 548, 8, 1, fvf, 7, 0};
    d.insert(d.end(), third.begin(), third.end());
    return d;
}

// Parameters "Draw" (the draw record) and "State" (a GeoPrimState set as it
// is); the program sets the state and draws the record's primitive count
// (FVF XYZ, point lists).
inline uint32_t AddPlainDrawMethod(elfobj::ObjectWriter& w, uint32_t section, const std::string& name) {
    return AddTestMethod(w, section, name, {"Draw", "State"}, OnePassEffect(0x002, {5, 0, 1}),
                         {69u << 16 | 3, 1, 0xFFFFFFFFu, 1u << 16 | 1, 10u << 16 | 1, 16u << 16 | 1, 0, 0, 0});
}

// Parameters "Draw", "State", "Texture" (a TAR array, element by variant),
// "Vertices" (24-byte XYZ|DIFFUSE|TEX1 vertices, copied into a dynamic
// stream) and "WVP" (the world transform; view and projection identity);
// draws the record's vertex count. Texture slot 0 on stage 0.
inline uint32_t AddTexturedMethod(elfobj::ObjectWriter& w, uint32_t section, const std::string& name) {
    return AddTestMethod(w, section, name, {"Draw", "State", "Texture", "Vertices", "WVP"},
                         OnePassEffect(0x142, {3, 0, 0}),
                         {69u << 16 | 3, 1, 0xFFFFFFFFu,                            // header: fixed function
                          1u << 16 | 1,                                             // the draw record
                          10u << 16 | 1,                                            // State
                          32u << 16 | 3, 0, 48,                                     // Texture into slot 0
                          5u << 16 | 12, 0, 24, 0x142, 0xFFFFFFFFu, 0, 0xFFFFFFFEu, 0, 0, 0, 0xFFFFFFFFu,
                          0xFFFFFFFFu,                                              // Vertices
                          62u << 16 | 2, 4,                                         // WVP
                          47u << 16 | 1, 0, 0, 0});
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

}  // namespace modeltest
