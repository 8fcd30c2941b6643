// Emitter of "Model" records on the object writer.
#include "tools/formats/model.h"

#include <algorithm>
#include <cstring>

namespace modelobj {

using elfobj::ObjectWriter;

// The place is expressed through the section's symbol, with the offset as addend, so tables and
// strings need no symbols of their own.
Ref Local(ObjectWriter& w, uint32_t section, uint32_t offset) { return {w.SectionSymbol(section), offset}; }

namespace {
// Either branch adds one word, so a table keeps its layout whether a reference is null or real.
uint32_t AppendRef(ObjectWriter& w, uint32_t section, const Ref& ref) {
    return ref.symbol ? w.AppendPointer(section, ref.symbol, ref.addend) : w.AppendU32(section, ref.addend);
}
// Fills in a field of a record that has already been appended, where AppendRef makes the section
// grow.
void SetRef(ObjectWriter& w, uint32_t section, uint32_t offset, const Ref& ref) {
    if (ref.symbol)
        w.SetPointer(section, offset, ref.symbol, ref.addend);
    else
        w.SetU32(section, offset, ref.addend);
}
// The next 4-byte-aligned offset (padding the section up to it).
uint32_t Aligned(ObjectWriter& w, uint32_t section) {
    // The append has length zero, so only its alignment argument of 4 has an effect; the byte
    // merely supplies an address.
    static const uint8_t kNothing = 0;
    return w.Append(section, &kNothing, 0, 4);
}
// Keeps the bit pattern instead of converting the value: 1.0f becomes 0x3F800000.
uint32_t Bits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}
}  // namespace

uint32_t AddGeoPrim(ObjectWriter& w, uint32_t section, Ref method, const std::vector<Param>& params) {
    // The method word comes first, so its offset is the primitive's. Each parameter adds 8 bytes,
    // which makes a primitive with two parameters 20 bytes long.
    const uint32_t at = AppendRef(w, section, method);
    for (const Param& p : params) {
        w.AppendU32(section, p.count);
        AppendRef(w, section, p.data);
    }
    return at;
}

uint32_t AddDrawRecord(ObjectWriter& w, uint32_t section, uint32_t vertices, uint32_t indices, uint32_t primitives,
                       uint32_t staticFlag) {
    // The offset returned is what a caller wraps with Local and passes as the data of parameter 0
    // of AddGeoPrim.
    const uint32_t at = w.AppendU32(section, vertices);
    w.AppendU32(section, indices);
    w.AppendU32(section, primitives);
    w.AppendU32(section, staticFlag);
    return at;
}

ModelLayout AddModel(ObjectWriter& w, uint32_t section, const ModelSpec& spec) {
    ModelLayout layout;
    // Names first (byte-aligned), then the tables, then the record.
    const uint32_t name = w.AppendString(section, spec.name);
    // The string offsets are kept because the tables point at them later. Appending a string in
    // the middle of a table would break up its entries.
    std::vector<uint32_t> partNames, parameterNames, groupNames;
    for (const auto& p : spec.parts) partNames.push_back(w.AppendString(section, p));
    for (const auto& p : spec.parameters) parameterNames.push_back(w.AppendString(section, p.name));
    for (const auto& g : spec.textureGroups) groupNames.push_back(w.AppendString(section, g.name));

    // The offset is taken even when the table is empty, so the layout is always filled in; the
    // record's pointer is what stays null.
    layout.parameters = Aligned(w, section);
    for (size_t i = 0; i < spec.parameters.size(); ++i) {
        AppendRef(w, section, Local(w, section, parameterNames[i]));
        const Ref* value = nullptr;
        // The search does not stop at a match, so the last pair given for a parameter wins.
        for (const auto& v : spec.parameterValues)
            if (v.first == i) value = &v.second;
        for (int k = 0; k < 3; ++k) {
            // Only the middle word can become a pointer; the spec's own words[1] is then ignored.
            if (k == 1 && value) AppendRef(w, section, *value);
            else w.AppendU32(section, spec.parameters[i].words[k]);
        }
    }
    layout.partNames = Aligned(w, section);
    for (uint32_t n : partNames) AppendRef(w, section, Local(w, section, n));

    // One switch entry per run (at least one per part and the base entry).
    const size_t entries = std::max(spec.runs.size(), spec.parts.size() + 1);
    // With 3 parts and 2 runs there are max(2, 4) = 4 entries, so a part without a run still has
    // its switch.
    layout.partSwitches = Aligned(w, section);
    for (size_t i = 0; i < entries; ++i) {
        const bool on = i < spec.switchOn.size() ? spec.switchOn[i] : true;
        w.AppendU32(section, on ? 0x10000u : 0u);
    }

    // Draw list: a switch (header = its entry, a free word, the skip count)
    // opens each run; header 0 ends the list.
    layout.drawList = Aligned(w, section);
    for (size_t r = 0; r < spec.runs.size(); ++r) {
        w.AppendU32(section, uint32_t(r));
        // The free word holds the part index, which is one less than the run's; run 0 belongs to
        // no part and gets all ones.
        w.AppendU32(section, r ? uint32_t(r - 1) : 0xFFFFFFFFu);
        // Counted in words, two per primitive: a run of 3 skips 6 words and lands on the next
        // switch. An empty run still writes its switch, with 0.
        w.AppendU32(section, uint32_t(spec.runs[r].size() * 2));
        for (uint32_t prim : spec.runs[r]) {
            w.AppendU32(section, 0xFFFF);
            AppendRef(w, section, Local(w, section, prim));
        }
    }
    w.AppendU32(section, 0);

    // Groups vary in length with their array count, so they can only be walked in order. The
    // closing zero sits where the next name pointer would be.
    layout.textureGroups = Aligned(w, section);
    for (size_t g = 0; g < spec.textureGroups.size(); ++g) {
        AppendRef(w, section, Local(w, section, groupNames[g]));
        w.AppendU32(section, uint32_t(spec.textureGroups[g].tarArrays.size()));
        for (const Ref& a : spec.textureGroups[g].tarArrays) AppendRef(w, section, a);
    }
    w.AppendU32(section, 0);

    layout.patches = Aligned(w, section);
    w.AppendU32(section, uint32_t(spec.patches.size()));
    for (const auto& p : spec.patches) {
        AppendRef(w, section, p.first);
        w.AppendU32(section, p.second);
    }

    // Starting from zeros makes every field not set below null or 0, including the words at 8 and
    // from 108 to 139 and the pointers of empty tables.
    const uint8_t zeros[field::kRecordSize] = {};
    const uint32_t rec = w.Append(section, zeros, sizeof zeros, 4);
    layout.record = rec;
    if (!spec.parameters.empty()) {
        SetRef(w, section, rec + field::kParameters, Local(w, section, layout.parameters));
        w.SetU32(section, rec + field::kParameterCount, uint32_t(spec.parameters.size()));
    }
    for (int i = 0; i < 16; ++i) w.SetU32(section, rec + field::kMatrix + 4 * i, Bits(spec.matrix[i]));
    // The two bounds follow the 64-byte matrix directly, at 76 and 92.
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 4; ++i) w.SetU32(section, rec + 76 + 16 * b + 4 * i, Bits(spec.bounds[b][i]));
    for (int i = 0; i < 3; ++i) w.SetU32(section, rec + field::kSphere + 4 * i, Bits(spec.sphereCentre[i]));
    w.SetU32(section, rec + field::kSphere + 12, Bits(spec.sphereRadius));
    w.SetU32(section, rec + field::kPartCount, uint32_t(spec.parts.size()));
    if (!spec.parts.empty()) SetRef(w, section, rec + field::kPartNames, Local(w, section, layout.partNames));
    // Children: each list's head here, each child's next to the one after it.
    for (int list = 0; list < 3; ++list) {
        const auto& kids = spec.children[list];
        if (kids.empty()) continue;
        SetRef(w, section, rec + field::kChildren + 4 * list, kids[0]);
        // Children A, B, C give head A, A's next B and B's next C; C's next keeps the zero from
        // its own AddModel. The addend serves as the child's record offset in this section, so
        // children must be added before their parent. A child placed in two lists would have its
        // next field overwritten.
        for (size_t k = 0; k + 1 < kids.size(); ++k)
            SetRef(w, section, kids[k].addend + field::kNext, kids[k + 1]);
    }
    SetRef(w, section, rec + field::kName, Local(w, section, name));
    if (!spec.textureGroups.empty())
        SetRef(w, section, rec + field::kTextureGroups, Local(w, section, layout.textureGroups));
    w.SetU32(section, rec + field::kVariant, uint32_t(spec.variant));
    // Set without a check, since the base entry means that the switch table is never empty.
    SetRef(w, section, rec + field::kPartSwitches, Local(w, section, layout.partSwitches));
    w.SetU32(section, rec + field::kDrawable, spec.drawable ? 1 : 0);
    if (!spec.runs.empty()) SetRef(w, section, rec + field::kDrawList, Local(w, section, layout.drawList));
    if (!spec.patches.empty()) SetRef(w, section, rec + field::kPatches, Local(w, section, layout.patches));
    SetRef(w, section, rec + field::kVertexStreams, spec.vertexStreams);
    SetRef(w, section, rec + field::kMorphData, spec.morphData);
    w.AddTypedSymbol("Model", spec.name, section, rec, field::kRecordSize);
    return layout;
}

}  // namespace modelobj
