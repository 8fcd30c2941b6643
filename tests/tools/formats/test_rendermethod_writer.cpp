// The p-code assembler and the render-method emitter: instruction words and
// lengths, compiled defaults of fixed layouts, address operands, errors, and
// the record the emitter lays out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/formats/elfobject.h"
#include "tools/formats/rendermethod.h"

namespace {

using rmwriter::Pcode;

// Assembles a small program covering named mnemonics and a raw op, then compares the complete word
// list, so a wrong length or default in one instruction also shifts everything after it.
TEST(PcodeAssembler, TextBecomesInstructionWords) {
    Pcode p;
    std::string error;
    ASSERT_TRUE(p.Assemble("technique 1   # header\n"
                           "blank\n"
                           "state\n"
                           "dynamic_stream 2 16 0x42\n"
                           "index_buffer 2 0 0xFFFFFFFF @idx+8 6\n"
                           "op 99 -1 7\n"
                           "draw_counted\n"
                           "end\n",
                           &error))
        << error;
    // The first word of an instruction holds the opcode in its upper half and the length in words,
    // counting itself, in its lower half. "technique 1" therefore becomes 69 << 16 | 3 followed by
    // two more words. Named mnemonics also fill in operands that the text leaves out:
    // dynamic_stream is given three values but occupies twelve words.
    const std::vector<uint32_t> expected = {
        69u << 16 | 3, 1, 0xFFFFFFFFu,                                          // header
        1u << 16 | 1,                                                           // blank
        10u << 16 | 1,                                                          // state
        5u << 16 | 12, 2, 16, 0x42, 0xFFFFFFFFu, 0, 0xFFFFFFFEu, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu,
        7u << 16 | 6, 2, 0, 0xFFFFFFFFu, 8, 6,                                  // address word holds the addend
        99u << 16 | 3, 0xFFFFFFFFu, 7,                                          // raw: exactly as given
        47u << 16 | 1,
        0, 0};                                                                  // end and the closing word
    EXPECT_EQ(p.Words(), expected);
    ASSERT_EQ(p.Addresses().size(), 1u);
    // The index counts from the start of the program: header 3 words, blank 1, state 1 and
    // dynamic_stream 12 put index_buffer at word 17, and its address is the fourth word after
    // that, 21.
    EXPECT_EQ(p.Addresses()[0].word, 21u);
    EXPECT_EQ(p.Addresses()[0].symbol, "idx");
    EXPECT_EQ(p.Addresses()[0].addend, 8u);
}

// The message is compared in full, so its wording and the line count, which starts at 1, are both
// fixed here. The first case puts a valid line before the bad one to show that the count advances.
TEST(PcodeAssembler, BadLinesAreReportedWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case c : {Case{"technique 1\nfly 3\n", "line 2: unknown mnemonic 'fly'"},
                         Case{"state x\n", "line 1: bad operand 'x'"},
                         Case{"technique\n", "line 1: technique takes one mode"},
                         Case{"op\n", "line 1: op needs an opcode"},
                         Case{"stream_table 0 16 0x42 0 0 @v+q 3 -1\n", "line 1: bad addend in '@v+q'"}}) {
        Pcode p;
        std::string error;
        EXPECT_FALSE(p.Assemble(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// Emits one small render method and reads it back from the built object, following the offsets
// stored in the record.
TEST(RenderMethodEmitter, RecordPointsAtItsPcodeEffectAndNames) {
    elfobj::ObjectWriter w;
    std::map<std::string, uint32_t> symbols;
    rmwriter::RenderMethodSpec spec;
    spec.name = "m";
    spec.pcode.Technique(1);
    spec.pcode.Op(16);
    spec.pcode.End();
    spec.effect = rmwriter::FixedFunctionEffect(0x42);
    spec.parameterNames = {"draw", "state"};
    spec.techniqueParameter = 1;
    const uint32_t record = rmwriter::EmitRenderMethod(w, spec, symbols);
    EXPECT_EQ(symbols.count("__RenderMethod:::m"), 1u);
    // The record is 44 bytes and ends the data section, so whatever it points to has to be emitted
    // before it.
    EXPECT_EQ(w.SectionSize(w.Data()), record + 44);
    elfobj::Layout layout;
    const Bytes bytes = w.Build(&layout);
    // The record position and the offsets stored in it count from the start of the data section,
    // not of the object file, so reads go through the section's own base.
    const uint8_t* data = bytes.data() + layout.sectionOffsets[w.Data()];
    // Puts a little-endian word together byte by byte, which works whatever the host's byte order
    // or the alignment of the data.
    auto word = [&](uint32_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    };
    EXPECT_EQ(word(record + 0), 0u);  // p-code first in the section (relocated by the loader)
    EXPECT_EQ(word(record + 40), 1u);  // technique parameter
    EXPECT_EQ(word(0), 69u << 16 | 3);
    // The effect description: one slot, no declaration, one technique.
    const uint32_t effect = word(record + 8);
    EXPECT_EQ(word(effect), 1u);
    EXPECT_EQ(word(effect + 12), 1u);
}

}  // namespace
