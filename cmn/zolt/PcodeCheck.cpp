// The p-code check (see PcodeCheck.h).
#include "cmn/zolt/PcodeCheck.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/ETTObject.h"
#include "cmn/zolt/PcodeContext.h"
#include "cmn/zolt/RenderMethod.h"

using namespace ZOLT::Pcode;

namespace ZOLTInternal {

namespace {

// What an opcode needs: its least length and which operands to check.
enum : uint16_t {
    KNOWN = 1 << 0,
    CURRENT_PARAM = 1 << 1,   // reads the current parameter
    PARAM_WORD1 = 1 << 2,     // word 1 names a parameter
    PARAM_WORD10 = 1 << 3,    // word 10 names a parameter
    STREAM_WORD1 = 1 << 4,    // word 1 is a stream number
    SLOT_WORD1 = 1 << 5,      // word 1 is a texture slot
    VS_RANGE = 1 << 6,        // word 1 first register, word 2 floats
    VS_MATRIX_RANGE = 1 << 7, // word 1 first register of 4
    PS_RANGE = 1 << 8,
    PS_MATRIX_RANGE = 1 << 9,
    BLOCK = 1 << 10,
    INDEX_WIDTH = 1 << 11,    // word 1 bytes per index
    // Word 2 is the bytes per vertex, from 1 to kMaxStride.
    STRIDE_WORD2 = 1 << 12,
    // Words 1 to 3 are entry counts whose sum must fit the palette.
    BLEND_COUNTS = 1 << 13,
    PALETTE_RANGE = 1 << 14,  // word 2 registers available: at most the palette
};

// minLength counts words from the instruction word itself, so 3 means that words 1 and 2 may be
// read.
struct Rule {
    uint8_t minLength;
    uint16_t flags;
};

constexpr Rule Nop() { return {1, KNOWN}; }

// Built at compile time. An opcode without a line below keeps the Nop rule and is accepted at
// whatever non-zero length it has. When a handler in PcodeHandlers.cpp starts to read another
// operand, its rule here must grow with it, because the handler itself does not test.
struct RuleTable {
    Rule rules[kOpcodeCount];
    constexpr RuleTable() : rules() {
        for (uint32_t i = 0; i < kOpcodeCount; ++i) rules[i] = Nop();
        for (uint32_t op : {2u, 30u, 31u, 46u}) rules[op] = {3, KNOWN | CURRENT_PARAM | VS_RANGE};
        rules[4] = {12, KNOWN | STREAM_WORD1 | STRIDE_WORD2};
        rules[5] = {12, KNOWN | CURRENT_PARAM | STREAM_WORD1 | STRIDE_WORD2};
        rules[7] = {6, KNOWN | INDEX_WIDTH};
        rules[8] = {6, KNOWN | CURRENT_PARAM | INDEX_WIDTH};
        rules[9] = rules[32] = {3, KNOWN | CURRENT_PARAM | SLOT_WORD1};
        rules[10] = rules[33] = {1, KNOWN | CURRENT_PARAM};
        rules[12] = rules[35] = {2, KNOWN | CURRENT_PARAM | VS_MATRIX_RANGE};
        // These upload the blended palette, so they name registers as well; the opcodes of the
        // next line leave the result in gPalette and need just the matrix limit.
        for (uint32_t op : {19u, 20u, 21u, 37u, 38u, 39u}) rules[op] = {3, KNOWN | CURRENT_PARAM | VS_RANGE | PALETTE_RANGE};
        for (uint32_t op : {22u, 23u, 24u, 40u, 41u, 42u}) rules[op] = {3, KNOWN | CURRENT_PARAM | PALETTE_RANGE};
        rules[28] = {4, KNOWN | CURRENT_PARAM | BLEND_COUNTS};
        rules[50] = {3, KNOWN | PARAM_WORD1};
        for (uint32_t op = 51; op <= 62; ++op) rules[op] = {2, KNOWN | PARAM_WORD1};
        rules[64] = rules[65] = rules[66] = rules[67] = {2, KNOWN | BLOCK};
        rules[69] = {2, KNOWN};
        rules[70] = rules[71] = {2, KNOWN | CURRENT_PARAM | PS_MATRIX_RANGE};
        rules[72] = rules[73] = {3, KNOWN | CURRENT_PARAM | PS_RANGE};
        rules[75] = {11, KNOWN | STREAM_WORD1 | STRIDE_WORD2};
        rules[76] = {11, KNOWN | STREAM_WORD1 | STRIDE_WORD2 | PARAM_WORD10};
        rules[77] = {2, KNOWN | PARAM_WORD1};
        rules[63] = Nop();
    }
};
constexpr RuleTable kRules;

// A range test, so the block opcodes must stay consecutive between these two.
bool IsBlock(uint32_t op) { return op >= DRAW_BLOCK && op <= DRAW_INDEXED_COUNTED_BLOCK; }

}  // namespace

// Returns false so that a check can record its reason and leave in one statement. Text too long
// for mReason is cut.
bool PcodeCheck::Fail(const char* reason, uint32_t word) {
    std::snprintf(mReason, sizeof mReason, "%s (instruction word 0x%08X)", reason, word);
    return false;
}

// Compares the bytes an instruction will read with the room the loader reports from that address
// on.
bool PcodeCheck::CheckData(uint32_t address, uint64_t bytes, const char* what) {
    if (!mpLoader) return true;  // built into the program
    // Tested before the address, so an empty range passes even with a null address.
    if (bytes == 0) return true;
    if (address == 0 || mpLoader->RoomAt(FromAddr32<const void>(address)) < bytes) {
        std::snprintf(mReason, sizeof mReason, "%s runs past the object's data", what);
        return false;
    }
    return true;
}

// Looks up the opcode's rule, tests the operands its flags name, then the data of streams and
// indices. The caller has already made sure that the instruction's words lie inside the block;
// parameter is the entry the instruction would find as current at run time.
bool PcodeCheck::CheckInstruction(const uint32_t* at, uint32_t length, uint32_t parameter, uint32_t parameters,
                                  bool nested) {
    const uint32_t word = at[0];
    const uint32_t op = OpcodeOf(word);
    // Must come before the lookup, since the rule table has just kOpcodeCount entries.
    if (op >= kOpcodeCount) return Fail("unknown opcode", word);
    const Rule rule = kRules.rules[op];
    // Everything below reads operands by fixed index and relies on this: the rule with
    // PARAM_WORD10, for example, asks for 11 words, so at[10] exists.
    if (length < rule.minLength) return Fail("instruction too short for its operands", word);
    if (op == TECHNIQUE_HEADER) return Fail("technique header inside a program", word);
    // ClearBufferWords and UpdateProgramStreams look one level into a block and no deeper, so a
    // second level would be missed by both.
    if (nested && IsBlock(op)) return Fail("block inside a block", word);
    const uint16_t f = rule.flags;
    if ((f & CURRENT_PARAM) && parameter >= parameters) return Fail("instruction reads a parameter the method lacks", word);
    if ((f & PARAM_WORD1) && at[1] >= parameters) return Fail("parameter index out of range", word);
    if ((f & PARAM_WORD10) && at[10] >= parameters) return Fail("parameter index out of range", word);
    if ((f & STREAM_WORD1) && at[1] >= kStreams) return Fail("stream number out of range", word);
    if ((f & SLOT_WORD1) && at[1] >= kTextureSlots) return Fail("texture slot out of range", word);
    if ((f & STRIDE_WORD2) && (at[2] == 0 || at[2] > kMaxStride)) return Fail("bad vertex stride", word);
    if ((f & INDEX_WIDTH) && at[1] != 2) return Fail("indices must be 16-bit", word);
    // The register is tested first so that the subtraction cannot wrap. From register 90, 6
    // registers are left, so 24 floats pass and 25 do not.
    if ((f & VS_RANGE) && (at[1] >= kVertexShaderRegisters || at[2] > 4 * (kVertexShaderRegisters - at[1])))
        return Fail("vertex-shader constants out of range", word);
    if ((f & VS_MATRIX_RANGE) && at[1] + 4 > kVertexShaderRegisters)
        return Fail("vertex-shader constants out of range", word);
    if ((f & PS_RANGE) && (at[1] >= kPixelShaderRegisters || at[2] > 4 * (kPixelShaderRegisters - at[1])))
        return Fail("pixel-shader constants out of range", word);
    if ((f & PS_MATRIX_RANGE) && at[1] + 4 > kPixelShaderRegisters)
        return Fail("pixel-shader constants out of range", word);
    // Word 2 divided by 4 is the matrix count BlendPalette allows: 256 gives 64 and passes, 260
    // gives 65 and is refused.
    if ((f & PALETTE_RANGE) && at[2] / 4 > kPaletteSize) return Fail("palette out of range", word);
    // Added in 64 bits so that large counts cannot wrap to a small sum. Counts of 40, 20 and 4
    // just fit.
    if ((f & BLEND_COUNTS) && uint64_t(at[1]) + at[2] + at[3] > kPaletteSize)
        return Fail("blend counts exceed the palette", word);

    // Data the stream instructions upload at construction.
    if (op == STREAM_FROM_TABLE || op == SKIN_STREAM) {
        const int32_t copies = static_cast<int32_t>(at[8]);
        const uint64_t n = copies < 1 ? 1u : static_cast<uint64_t>(copies);
        const uint64_t bytes = uint64_t(at[7]) * at[2] * n;
        if (at[7] == 0 || bytes > 0x7FFFFFFFu) return Fail("bad vertex count", word);
        if (copies > 64 && op == SKIN_STREAM) return Fail("too many skinned copies", word);
        if (!CheckData(at[6], bytes, "stream source data")) return false;
        // A stream table in a block refreshes from its own source: each
        // copy's change flag follows the copies, read and cleared as a word.
        if (op == STREAM_FROM_TABLE && nested && mpLoader) {
            // The flags start right behind the last copy, one word per copy: 2 copies of 100
            // vertices of 24 bytes take 4800 bytes, then come 8 bytes of flags.
            if (!CheckData(at[6], bytes + 4 * n, "stream change flags")) return false;
            // A stride that is no multiple of 4 can leave the flags off a word boundary, and
            // UpdateProgramStreams accesses them as uint32_t.
            if ((at[6] + bytes) & 3) return Fail("stream change flags misaligned", word);
        }
        // 12 bytes of position and the 4-byte blend word make 16; with bit 0x10 a 12-byte normal
        // follows, making 28.
        if (op == SKIN_STREAM && at[2] < ((at[3] & 0x10) ? 28u : 16u)) return Fail("skinned vertex too small", word);
        // Each skinned vertex names its palette matrix in the low byte of its fourth word.
        if (op == SKIN_STREAM && at[6] != 0) {
            const auto* vertex = FromAddr32<const uint8_t>(at[6]);
            for (uint64_t v = 0; v < uint64_t(at[7]) * n; ++v, vertex += at[2]) {
                uint32_t blend;
                std::memcpy(&blend, vertex + 12, 4);
                if ((blend & 0xFF) >= kPaletteSize) return Fail("skinned vertex names a matrix beyond the palette", word);
            }
        }
    }
    // Buffer words of a file's programs are filled in here, never taken from the file.
    if (mpLoader) {
        if ((op == DYNAMIC_STREAM || op == DYNAMIC_STREAM_BY_INDEX) && at[4] != 0xFFFFFFFFu)
            return Fail("dynamic stream holds a buffer already", word);
        if (op == DYNAMIC_INDICES && at[2] != 0xFFFFFFFFu) return Fail("dynamic indices hold a buffer already", word);
        if (op == INDEX_BUFFER && at[3] != 0xFFFFFFFFu) return Fail("index buffer word is not empty", word);
    }
    if (op == INDEX_BUFFER) {
        const uint64_t bytes = uint64_t(at[5]) * at[1];
        if (bytes > 0x7FFFFFFFu) return Fail("bad index count", word);
        if (at[3] == 0xFFFFFFFFu && !CheckData(at[4], bytes, "index data")) return false;
    }
    return true;
}

// Walks one program as laid out in memory: a technique header, instructions back to back, then a 0
// word. Positions are compared with end before they are read, as the lengths that drive the walk
// come from the data being checked.
bool PcodeCheck::CheckProgram(const uint32_t* program, const uint32_t* end, uint32_t parameters,
                              const uint32_t** next) {
    if (program >= end) return Fail("program runs past the block", 0);
    const uint32_t header = program[0];
    // At least 2 words, because the processing mode is read from word 1 next and again by the
    // TechniqueHeader handler.
    if (OpcodeOf(header) != TECHNIQUE_HEADER || LengthOf(header) < 2 || LengthOf(header) > uint32_t(end - program))
        return Fail("program does not start with a technique header", header);
    if (program[1] > 1) return Fail("unknown processing mode", header);
    const uint32_t* at = program + LengthOf(header);
    uint32_t k = 1;  // instruction k reads parameter k - 1
    for (;;) {
        if (at >= end) return Fail("program runs past the block", 0);
        const uint32_t word = *at;
        if (word == 0) break;
        const uint32_t length = LengthOf(word);
        // A length of 0 would keep the walk on the same word for ever.
        if (length == 0) return Fail("instruction of length 0", word);
        if (length > uint32_t(end - at)) return Fail("instruction runs past the block", word);
        const uint32_t parameter = k - 1;
        if (!CheckInstruction(at, length, parameter, parameters, false)) return false;
        if (IsBlock(OpcodeOf(word))) {
            // Nested instructions end at an opcode 68 or the program's 0 word;
            // they must stay inside the block.
            const uint32_t* nested = at + 1;
            const uint32_t* blockEnd = at + length;
            while (nested < blockEnd && *nested != 0 && OpcodeOf(*nested) != END_NESTED) {
                const uint32_t nestedLength = LengthOf(*nested);
                if (nestedLength == 0 || nestedLength > uint32_t(blockEnd - nested))
                    return Fail("nested instruction runs past its block", *nested);
                if (!CheckInstruction(nested, nestedLength, parameter, parameters, true)) return false;
                nested += nestedLength;
            }
            // The Block handler looks for the end mark and ignores the block's length, so without
            // a mark it would run on into the instructions after the block.
            if (nested >= blockEnd) return Fail("block has no end mark", word);
        }
        at += length;
        // Counts top-level instructions whether or not they read a parameter; nested ones share
        // their block's. UpdateProgramStreams counts the same way.
        ++k;
    }
    *next = at + 1;
    return true;
}

// Counts the parameters first, because the instruction checks compare against that number, and
// then walks the programs one after another.
bool PcodeCheck::CheckMethod(const ZOLT::RenderMethod* method, size_t roomWords) {
    const uint32_t* pcode = method->mpPcode;
    if (!pcode) return Fail("no p-code", 0);
    const ZOLT::ETTObject* effect = method->mpEffect;
    const int32_t techniques = effect ? effect->GetTechniqueCount() : 0;
    // Parameter names: a null-ended array inside the object.
    uint32_t parameters = 0;
    if (const Addr32<const char>* names = method->mpParameterNames) {
        const uint64_t room = mpLoader ? mpLoader->RoomAt(names) / 4 : UINT32_MAX;
        while (parameters < room && names[parameters].raw() != 0) ++parameters;
        if (parameters >= room) return Fail("parameter names have no end", 0);
    } else if (mpLoader) {
        return Fail("no parameter names", 0);
    } else {
        parameters = UINT32_MAX;  // built in: the program is trusted to match its primitives
    }
    if (method->mTechniqueParameter < -1 ||
        (method->mTechniqueParameter >= 0 && uint32_t(method->mTechniqueParameter) >= parameters))
        return Fail("technique parameter out of range", 0);
    const uint32_t* end = pcode + roomWords;
    const uint32_t* at = pcode;
    for (int32_t t = 0; t < techniques; ++t) {
        const uint32_t* next = nullptr;
        if (!CheckProgram(at, end, parameters, &next)) return false;
        at = next;
    }
    return true;
}

// Tests no bounds: the block must have passed the check with the same technique count, or the walk
// may leave it.
void ClearBufferWords(uint32_t* pcode, int32_t techniques) {
    uint32_t* at = pcode;
    auto clear = [](uint32_t* in) {
        switch (OpcodeOf(*in)) {
        // The empty value differs by opcode and must match what the handlers test: a null address
        // for the table and the skinned stream, 0xFFFFFFFF for the others.
        case STREAM_FROM_TABLE: in[4] = 0; in[9] = 0; break;
        case DYNAMIC_STREAM:
        // Word 5 is the capacity in vertices; 0 goes with having no buffer.
        case DYNAMIC_STREAM_BY_INDEX: in[4] = 0xFFFFFFFFu; in[5] = 0; break;
        case INDEX_BUFFER: in[3] = 0xFFFFFFFFu; break;
        case DYNAMIC_INDICES: in[2] = 0xFFFFFFFFu; in[3] = 0; break;
        case SKIN_STREAM: in[4] = 0; in[9] = 0; in[10] = 0; break;
        default: break;
        }
    };
    for (int32_t t = 0; t < techniques; ++t) {
        at += LengthOf(*at);  // header
        while (*at != 0) {
            clear(at);
            if (IsBlock(OpcodeOf(*at)))
                for (uint32_t* nested = at + 1; *nested != 0 && OpcodeOf(*nested) != END_NESTED;
                     nested += LengthOf(*nested))
                    clear(nested);
            at += LengthOf(*at);
        }
        ++at;
    }
}

}  // namespace ZOLTInternal
