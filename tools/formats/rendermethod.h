// Render methods for relocatable objects: a small p-code assembler (text or
// calls), an effect-description builder, and the emitter that lays a method's
// p-code, effect description, parameter names and 44-byte record into an
// object with the relocations the loader patches ("__RenderMethod:::name").
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/formats/elfobject.h"

namespace rmwriter {

// A word that holds an address: the object symbol and the addend.
struct AddressWord {
    uint32_t word;      // index in the p-code block
    std::string symbol; // resolved by the emitter
    uint32_t addend;
};

// Assembler. Text form, one instruction per line ('#' starts a comment):
//   technique MODE          technique header (1 fixed function, 0 shader)
//   MNEMONIC operand ...    e.g. "draw_counted", "stream_table 0 16 0x42 @verts 4 -1"
//   op OPCODE operand ...   any opcode, raw (for damaged programs)
//   word VALUE              one raw word
//   end                     the 0 word closing a technique's program
// Operands: integers (decimal, 0x hex, negative) or @symbol[+addend] for an
// address. Instruction lengths are the operand counts plus one, except
// where the operand layout is fixed (streams, index buffers): missing
// trailing operands are filled with their compiled defaults.
class Pcode {
public:
    void Technique(uint32_t processingMode);
    // An instruction: opcode and operands (length = operands + 1).
    void Op(uint32_t opcode, const std::vector<uint32_t>& operands = {});
    // Stream from a stream table over static data at symbol+addend.
    void StreamTable(uint32_t stream, uint32_t stride, uint32_t fvf, const std::string& symbol, uint32_t addend,
                     uint32_t vertices, int32_t copies);
    void DynamicStream(uint32_t stream, uint32_t stride, uint32_t fvf);
    void IndexBuffer(const std::string& symbol, uint32_t addend, uint32_t indexCount);
    void SkinStream(uint32_t stream, uint32_t stride, uint32_t flags, const std::string& symbol, uint32_t addend,
                    uint32_t vertices, int32_t copies);
    void Word(uint32_t value);
    void End();
    // Two closing words after the last program (the copy mark).
    std::vector<uint32_t> Words() const;
    const std::vector<AddressWord>& Addresses() const { return mAddresses; }

    // Appends the program text; false with a message on a bad line.
    bool Assemble(const std::string& text, std::string* error);

private:
    std::vector<uint32_t> mWords;
    std::vector<AddressWord> mAddresses;
};

// The opcode of a mnemonic; -1 when unknown.
int32_t OpcodeOf(const std::string& mnemonic);

// Effect descriptions.
struct Assignment {
    std::vector<uint32_t> words;  // kind first
};
Assignment TextureAssignment(uint32_t stage, uint32_t slot);
Assignment StageBlockAssignment(const std::vector<uint32_t>& block137);  // 548 bytes
// Default stage block: stage 0 modulates texture and diffuse, the rest disabled.
std::vector<uint32_t> DefaultStageBlock(uint32_t colourOp = 4);
Assignment StateAssignment(uint32_t offset, uint32_t value);
Assignment VertexShaderAssignment(const std::vector<uint32_t>& function);
Assignment PixelShaderAssignment(const std::vector<uint32_t>& function);  // empty: none
Assignment FixedFunctionAssignment(uint32_t fvf);

struct PassSpec {
    std::vector<Assignment> assignments;  // padded to the three a pass needs at least
};
struct TechniqueSpec {
    uint32_t slot = 0;
    std::vector<Assignment> assignments;
    std::vector<PassSpec> passes;
};
struct EffectSpec {
    uint32_t slots = 1;
    std::vector<uint32_t> declaration;  // vertex-shader declaration tokens (end token included)
    std::vector<TechniqueSpec> techniques;
    std::vector<uint32_t> Words() const;
};
// One slot, one fixed-function technique of one pass with this FVF.
EffectSpec FixedFunctionEffect(uint32_t fvf);

struct RenderMethodSpec {
    std::string name;
    Pcode pcode;
    EffectSpec effect;
    std::vector<std::string> parameterNames;
    int32_t techniqueParameter = -1;
    std::string link;  // another render method of this object whose effect this one shares
};

// Emits the method into the writer's data section. Address operands and
// links name symbols in `symbols` (name to symbol index; names not there
// become imports). The record's symbol is added to it as
// "__RenderMethod:::name", so a later method can link to it. Returns the
// record's offset in the data section.
uint32_t EmitRenderMethod(elfobj::ObjectWriter& writer, const RenderMethodSpec& spec,
                          std::map<std::string, uint32_t>& symbols);

}  // namespace rmwriter
