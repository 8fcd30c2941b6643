// Render-method writer (see rendermethod.h).
#include "tools/formats/rendermethod.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace rmwriter {

namespace {

// Text name of an opcode. The words technique, word, op and end are absent because Assemble
// handles them before it searches the table.
struct Mnemonic {
    const char* name;
    uint32_t opcode;
};
const Mnemonic kMnemonics[] = {
    {"nop", 0},
    {"blank", 1},
    {"vs_constants", 2},
    {"stream_table", 4},
    {"dynamic_stream", 5},
    {"index_buffer", 7},
    {"dynamic_indices", 8},
    {"texture_slot", 9},
    {"state", 10},
    {"vs_matrix", 12},
    {"draw", 16},
    {"draw_indexed", 17},
    {"blend_to_shader", 19},
    {"blend_to_palette", 22},
    {"blend_table", 28},
    {"copy_state", 33},
    {"draw_counted", 47},
    {"draw_indexed_counted", 48},
    {"lighting", 50},
    {"world", 51},
    {"view", 52},
    {"texture_transform0", 53},
    {"texture_transform1", 54},
    {"projection", 61},
    {"world_view_projection", 62},
    {"block", 64},
    {"indexed_block", 65},
    {"counted_block", 66},
    {"indexed_counted_block", 67},
    {"end_nested", 68},
    {"ps_matrix", 70},
    {"ps_constants", 72},
    {"skin_stream", 75},
    {"dynamic_stream_by_index", 76},
    {"texture_factor", 77},
};

// Packs the opcode into the high 16 bits and the length, counted in words with the instruction
// word itself, into the low 16: Instruction(69, 3) is 0x00450003.
uint32_t Instruction(uint32_t opcode, uint32_t length) { return opcode << 16 | (length & 0xFFFF); }

// Fixed operand layouts: the compiled defaults of the operand words.
const std::vector<uint32_t>* Defaults(uint32_t opcode) {
    // Position matters, because Op fills missing trailing operands from the same index. The lists
    // hold 11, 11, 5, 5 and 10 operands and, being static, stay valid after the return.
    static const std::vector<uint32_t> stream = {0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, 0, 0};
    static const std::vector<uint32_t> dynamic = {0, 0, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFEu, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    static const std::vector<uint32_t> index = {2, 0, 0xFFFFFFFFu, 0, 0};
    static const std::vector<uint32_t> dynamicIndex = {2, 0xFFFFFFFFu, 0, 0, 0};
    static const std::vector<uint32_t> skin = {0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, 0};
    switch (opcode) {
    case 4: return &stream;
    case 5:
    case 76: return &dynamic;
    case 7: return &index;
    case 8: return &dynamicIndex;
    case 75: return &skin;
    default: return nullptr;
    }
}

// Accepts the whole text or nothing: 12x fails and leaves *value alone. Base 0 reads 0x as hex and
// a leading 0 as octal, so 010 is 8. Only the low 32 bits are kept, so -1 becomes 0xFFFFFFFF.
bool ParseNumber(const std::string& text, uint32_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end != 0) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int32_t OpcodeOf(const std::string& mnemonic) {
    for (const Mnemonic& m : kMnemonics)
        if (mnemonic == m.name) return static_cast<int32_t>(m.opcode);
    return -1;
}

void Pcode::Technique(uint32_t processingMode) {
    mWords.push_back(Instruction(69, 3));
    mWords.push_back(processingMode);
    mWords.push_back(0xFFFFFFFFu);
}

// Completes the operands from Defaults before it counts the length, so the instruction word covers
// the filled words too. Op(5, {0, 16, 0x42}) grows from 3 to 11 operands and starts with
// 0x0005000C. Operands beyond the layout are kept.
void Pcode::Op(uint32_t opcode, const std::vector<uint32_t>& operands) {
    std::vector<uint32_t> words = operands;
    if (const std::vector<uint32_t>* defaults = Defaults(opcode))
        for (size_t i = words.size(); i < defaults->size(); ++i) words.push_back((*defaults)[i]);
    mWords.push_back(Instruction(opcode, static_cast<uint32_t>(words.size() + 1)));
    mWords.insert(mWords.end(), words.begin(), words.end());
}

// Records where the address operand lands so that the emitter can relocate it. The addend is the
// sixth operand after the instruction word, hence at + 6; moving it means changing that number
// too. The position has to be taken before Op appends.
void Pcode::StreamTable(uint32_t stream, uint32_t stride, uint32_t fvf, const std::string& symbol, uint32_t addend,
                        uint32_t vertices, int32_t copies) {
    const uint32_t at = static_cast<uint32_t>(mWords.size());
    Op(4, {stream, stride, fvf, 0, 0, addend, vertices, static_cast<uint32_t>(copies), 0, 0, 0});
    mAddresses.push_back({at + 6, symbol, addend});
}

void Pcode::DynamicStream(uint32_t stream, uint32_t stride, uint32_t fvf) { Op(5, {stream, stride, fvf}); }

// Here the addend is the fourth operand, so the address word is at + 4.
void Pcode::IndexBuffer(const std::string& symbol, uint32_t addend, uint32_t indexCount) {
    const uint32_t at = static_cast<uint32_t>(mWords.size());
    Op(7, {2, 0, 0xFFFFFFFFu, addend, indexCount});
    mAddresses.push_back({at + 4, symbol, addend});
}

// Same scheme as StreamTable with one operand fewer at the end; the addend is again the sixth.
void Pcode::SkinStream(uint32_t stream, uint32_t stride, uint32_t flags, const std::string& symbol, uint32_t addend,
                       uint32_t vertices, int32_t copies) {
    const uint32_t at = static_cast<uint32_t>(mWords.size());
    Op(75, {stream, stride, flags, 0, 0, addend, vertices, static_cast<uint32_t>(copies), 0, 0});
    mAddresses.push_back({at + 6, symbol, addend});
}

void Pcode::Word(uint32_t value) { mWords.push_back(value); }
// A nop is stored as 0x00000001, since its length counts itself, so it cannot be confused with
// this 0 word.
void Pcode::End() { mWords.push_back(0); }

// Works on a copy, so it can be called repeatedly. The 0 added here is the second closing word;
// the first is there only if the program was closed with End.
std::vector<uint32_t> Pcode::Words() const {
    std::vector<uint32_t> words = mWords;
    words.push_back(0);
    return words;
}

// Appends one instruction per line. A line is checked in full before its words are stored, so on
// failure the earlier lines stay appended and the bad one leaves nothing behind. Address positions
// count from the start of the whole block, so several texts can be assembled in a row.
bool Pcode::Assemble(const std::string& text, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream tokens(line);
        std::string name;
        // Blank and comment lines are skipped but still counted, which keeps the line numbers in
        // errors right.
        if (!(tokens >> name)) continue;
        std::vector<std::string> args;
        for (std::string t; tokens >> t;) args.push_back(t);
        if (name == "end") {
            End();
            continue;
        }
        uint32_t opcode = 0;
        // Index of the first operand in args. It doubles as a flag: 1 means the raw op form, where
        // args[0] is the opcode.
        size_t first = 0;
        if (name == "technique") {
            uint32_t mode = 0;
            if (args.size() != 1 || !ParseNumber(args[0], &mode)) return fail("technique takes one mode");
            Technique(mode);
            continue;
        }
        if (name == "word") {
            uint32_t value = 0;
            if (args.size() != 1 || !ParseNumber(args[0], &value)) return fail("word takes one value");
            Word(value);
            continue;
        }
        if (name == "op") {
            if (args.empty() || !ParseNumber(args[0], &opcode)) return fail("op needs an opcode");
            first = 1;
        } else {
            const int32_t found = OpcodeOf(name);
            if (found < 0) return fail("unknown mnemonic '" + name + "'");
            opcode = static_cast<uint32_t>(found);
        }
        // Index of the instruction word to come; operand n, counted from 0, will sit n + 1 words
        // after it.
        const uint32_t at = static_cast<uint32_t>(mWords.size());
        std::vector<uint32_t> operands;
        std::vector<AddressWord> addresses;
        for (size_t i = first; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a[0] == '@') {
                std::string symbol = a.substr(1);
                uint32_t addend = 0;
                // @verts+0x10 splits into verts and 16. A plus sign with nothing after it fails,
                // because ParseNumber rejects empty text.
                const size_t plus = symbol.find('+');
                if (plus != std::string::npos) {
                    if (!ParseNumber(symbol.substr(plus + 1), &addend)) return fail("bad addend in '" + a + "'");
                    symbol.resize(plus);
                }
                addresses.push_back({at + 1 + static_cast<uint32_t>(operands.size()), symbol, addend});
                operands.push_back(addend);
                continue;
            }
            uint32_t value = 0;
            if (!ParseNumber(a, &value)) return fail("bad operand '" + a + "'");
            operands.push_back(value);
        }
        if (first == 1) {
            // Raw: exactly the operands given.
            mWords.push_back(Instruction(opcode, static_cast<uint32_t>(operands.size() + 1)));
            mWords.insert(mWords.end(), operands.begin(), operands.end());
        } else {
            Op(opcode, operands);
        }
        mAddresses.insert(mAddresses.end(), addresses.begin(), addresses.end());
    }
    return true;
}

// ---- Effects ------------------------------------------------------------------------------
Assignment TextureAssignment(uint32_t stage, uint32_t slot) { return {{3, stage, slot}}; }

// The result is 138 words long whatever comes in: the kind and 137 block words. A shorter block is
// filled with zeros and a longer one cut.
Assignment StageBlockAssignment(const std::vector<uint32_t>& block) {
    Assignment a{{4}};
    a.words.insert(a.words.end(), block.begin(), block.end());
    a.words.resize(1 + 137, 0);
    return a;
}

std::vector<uint32_t> DefaultStageBlock(uint32_t colourOp) {
    // 17 arrays of 8 stages, then the last stage in use.
    std::vector<uint32_t> block(137, 0);
    // Each state has eight words in a row, one per stage: state 13 of stage 3 is word 13 * 8 + 3 =
    // 107.
    auto set = [&](uint32_t state, uint32_t stage, uint32_t value) { block[state * 8 + stage] = value; };
    // All eight stages are first set as disabled; the stage 0 values after the loop overwrite
    // this, so the order matters.
    for (uint32_t stage = 0; stage < 8; ++stage) {
        set(0, stage, 1);            // colour op: disable
        set(4, stage, 1);            // alpha op: disable
        set(2, stage, 2);            // colour arg 1: texture
        set(3, stage, 1);            // colour arg 2: current
        set(6, stage, 2);            // alpha arg 1: texture
        set(7, stage, 1);            // alpha arg 2: current
        set(8, stage, 1);            // result: current
        set(13, stage, stage);       // texture coordinate index
    }
    set(0, 0, colourOp);
    set(3, 0, 0);  // diffuse
    set(4, 0, colourOp);
    set(7, 0, 0);
    block[136] = 0;
    return block;
}

Assignment StateAssignment(uint32_t offset, uint32_t value) { return {{5, offset, value}}; }

Assignment VertexShaderAssignment(const std::vector<uint32_t>& function) {
    Assignment a{{6, static_cast<uint32_t>(function.size())}};
    a.words.insert(a.words.end(), function.begin(), function.end());
    return a;
}

// An empty function gives the two words 7, 0, which EffectSpec::Words uses as filler for short
// passes.
Assignment PixelShaderAssignment(const std::vector<uint32_t>& function) {
    Assignment a{{7, static_cast<uint32_t>(function.size())}};
    a.words.insert(a.words.end(), function.begin(), function.end());
    return a;
}

Assignment FixedFunctionAssignment(uint32_t fvf) { return {{8, 1, fvf}}; }

// Flattens the description depth first, with a count ahead of each declaration, technique,
// assignment and pass list. Nothing separates the parts, so a word added or dropped shifts
// everything after it.
std::vector<uint32_t> EffectSpec::Words() const {
    std::vector<uint32_t> w;
    w.push_back(slots);
    w.push_back(0);
    w.push_back(static_cast<uint32_t>(declaration.size()));
    w.insert(w.end(), declaration.begin(), declaration.end());
    w.push_back(static_cast<uint32_t>(techniques.size()));
    for (const TechniqueSpec& t : techniques) {
        w.push_back(1);
        w.push_back(t.slot);
        w.push_back(static_cast<uint32_t>(t.assignments.size()));
        w.push_back(0);
        for (const Assignment& a : t.assignments) w.insert(w.end(), a.words.begin(), a.words.end());
        w.push_back(static_cast<uint32_t>(t.passes.size()));
        for (const PassSpec& p : t.passes) {
            std::vector<Assignment> list = p.assignments;
            // A pass holds at least three assignments; "no pixel shader" pads harmlessly.
            while (list.size() < 3) list.push_back(PixelShaderAssignment({}));
            w.push_back(0);
            // The count is stored less three, so five assignments give 2; without the padding
            // above, the subtraction would wrap for a short list.
            w.push_back(static_cast<uint32_t>(list.size() - 3));
            w.push_back(0);
            w.push_back(548);
            for (const Assignment& a : list) w.insert(w.end(), a.words.begin(), a.words.end());
        }
    }
    return w;
}

EffectSpec FixedFunctionEffect(uint32_t fvf) {
    EffectSpec effect;
    TechniqueSpec technique;
    PassSpec pass;
    pass.assignments = {FixedFunctionAssignment(fvf), PixelShaderAssignment({}), StageBlockAssignment(DefaultStageBlock())};
    technique.passes.push_back(pass);
    effect.techniques.push_back(technique);
    return effect;
}

// ---- Emitter -------------------------------------------------------------------------------
uint32_t EmitRenderMethod(elfobj::ObjectWriter& w, const RenderMethodSpec& spec,
                          std::map<std::string, uint32_t>& known) {
    // The parts the record points at are appended first, because their offsets must be known when
    // its pointers are written: p-code, effect description, name strings, name pointers, then the
    // record.
    const uint32_t data = w.Data();
    const uint32_t dataSymbol = w.SectionSymbol(data);
    // Looks the name up first and remembers a new import, so a symbol used by several operands or
    // methods is imported once.
    auto symbolOf = [&](const std::string& name) {
        auto found = known.find(name);
        if (found != known.end()) return found->second;
        const uint32_t index = w.AddImport(name);
        known[name] = index;
        return index;
    };

    // P-code, with its addresses patched by the loader.
    const std::vector<uint32_t> pcode = spec.pcode.Words();
    const uint32_t pcodeAt = w.Append(data, pcode.data(), pcode.size() * 4, 16);
    // AddressWord counts in words, the section in bytes: word 6 is patched 24 bytes past pcodeAt.
    for (const AddressWord& a : spec.pcode.Addresses())
        w.SetPointer(data, pcodeAt + a.word * 4, symbolOf(a.symbol), a.addend);

    const std::vector<uint32_t> effect = spec.effect.Words();
    const uint32_t effectAt = w.Append(data, effect.data(), effect.size() * 4, 4);

    const uint32_t rodata = w.ReadOnlyData();
    std::vector<uint32_t> nameAt;
    for (const std::string& name : spec.parameterNames) nameAt.push_back(w.AppendString(rodata, name));
    const uint32_t rodataSymbol = w.SectionSymbol(rodata);
    // UINT32_MAX stands for no pointer written yet; the loop keeps the offset of the first one,
    // the start of the list.
    uint32_t namesAt = UINT32_MAX;
    for (uint32_t at : nameAt) {
        const uint32_t offset = w.AppendPointer(data, rodataSymbol, at);
        if (namesAt == UINT32_MAX) namesAt = offset;
    }
    const uint32_t closing = w.AppendU32(data, 0);
    // With no parameter names the list is just its closing 0, and the record points at that.
    if (namesAt == UINT32_MAX) namesAt = closing;

    // The 44-byte record.
    const uint32_t recordAt = w.AppendPointer(data, dataSymbol, pcodeAt);
    w.AppendU32(data, 0);                                         // program table
    w.AppendPointer(data, dataSymbol, effectAt);                  // effect description
    w.AppendU32(data, 0);                                         // effect
    // A method emitted earlier is found in known and linked directly; a name not there becomes an
    // import, so the linked method has to be emitted first.
    if (!spec.link.empty())
        w.AppendPointer(data, symbolOf("__RenderMethod:::" + spec.link), 0);
    else
        w.AppendU32(data, 0);
    w.AppendPointer(data, dataSymbol, namesAt);                   // parameter names
    w.AppendU32(data, 0);                                         // built in
    w.AppendU32(data, 0);                                         // copy
    w.AppendU32(data, 0);                                         // parent
    w.AppendU32(data, 0);                                         // stream block
    w.AppendU32(data, static_cast<uint32_t>(spec.techniqueParameter));
    known["__RenderMethod:::" + spec.name] = w.AddTypedSymbol("RenderMethod", spec.name, data, recordAt, 44);
    return recordAt;
}

}  // namespace rmwriter
