// Render methods linked from our objects on the null back end: construction,
// the p-code check that refuses bad programs, technique slots, stream tables,
// copies and their release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmn/zolt/RenderMethodTestSeam.h"
#include "cmn/zolt/StateCache.h"
#include "tests/cmn/zolt/RenderMethodSupport.h"

namespace {

using rmtest::CallsNamed;
using rmtest::kFvf;
using ZOLT::GeoPrimParam;
using ZOLT::RenderMethod;

// Shared base for these tests: it builds the parameter data that goes with the small programs.
// Parameters are handed to Primitive in the order of the method's names, so a list here must match
// the name list given to LinkMethod.
class RenderMethodTest : public rmtest::NullDevice {
protected:
    // Three vertices of four words each: x, y and z as float bits, then a colour. That is 12 words
    // or 48 bytes, which fits the stride of 16 and the vertex format 0x42 (position and diffuse
    // colour) in the programs below.
    std::vector<uint32_t> TriangleWords() {
        std::vector<uint32_t> w;
        for (float f : {0.0f, 0.0f, 0.0f}) w.push_back(rmtest::Bits(f));
        w.push_back(0xFFFF0000u);
        for (float f : {1.0f, 0.0f, 0.0f}) w.push_back(rmtest::Bits(f));
        w.push_back(0xFF00FF00u);
        for (float f : {0.0f, 1.0f, 0.0f}) w.push_back(rmtest::Bits(f));
        w.push_back(0xFF0000FFu);
        return w;
    }
    // The primitive must hold the pointer that Low returns, since the local state ends with this
    // function.
    ZOLT::GeoPrimState* State() {
        ZOLT::GeoPrimState state;
        return Low(&state, 1);
    }
    GeoPrimParam StateParam() {
        GeoPrimParam p;
        p.mCount = 1;
        p.mpData = State();
        return p;
    }
};

// Instructions take parameters by position: blank stands at parameter 0 (draw), state at 1 and
// dynamic_stream at 2 (vertices). Removing or adding a line shifts the later ones to another
// parameter.
const char* const kDynamicProgram =
    "technique 1\n"
    "blank\n"
    "state\n"
    "dynamic_stream 0 16 0x42\n"
    "draw_counted\n"
    "end\n";

TEST_F(RenderMethodTest, LinkedMethodIsConstructedAndDrawsThroughItsProgram) {
    RenderMethod* m = LinkMethod(kDynamicProgram, {"draw", "state", "vertices"});
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsConstructed()) << ::testing::PrintToString(reports.lines());
    EXPECT_EQ(m->GetTechniqueCount(), 1);
    EXPECT_EQ(m->GetParameterCount(), 3u);
    ZOLT::GeoPrim* prim = Primitive(m, {DrawParam(3, 0, 1), StateParam(), Param(TriangleWords(), 3)});
    // Cleared after linking and building the primitive, so the counts below cover Execute alone.
    D3D8_CallLog().Clear();
    m->Execute(prim);
    const std::vector<std::string> calls = CallsNamed({"DrawPrimitive", "SetVertexShader"});
    // Direct3D 8 passes a vertex format through SetVertexShader when no shader is used, so 66 is
    // the program's 0x42 in decimal. The draw is a triangle list (4) from vertex 0 with one
    // triangle, from 3 vertices.
    EXPECT_EQ(calls, (std::vector<std::string>{"SetVertexShader(66)", "DrawPrimitive(4,0,1)"}));
    EXPECT_EQ(D3D8_CallLog().Count("SetStreamSource"), 1u);

    // Drawn again: the caches send nothing new but the draw.
    D3D8_CallLog().Clear();
    m->Execute(prim);
    EXPECT_EQ(CallsNamed({"DrawPrimitive", "SetVertexShader", "SetStreamSource", "CreateVertexBuffer"}),
              (std::vector<std::string>{"DrawPrimitive(4,0,1)"}));
}

// Each program breaks one rule; the method is refused at construction and
// never draws.
struct BadProgram {
    // Becomes the suffix of the test's name, so it must be unique in the list and hold just
    // letters, digits and underscores.
    const char* name;
    std::string program;
    // Index of the parameter that picks the technique, or -1 for none. With three names, 0 to 2
    // are in range and 3 is the first that is not.
    int32_t techniqueParameter;
};

// The fixture already derives from the gtest base, so the parameter comes through
// WithParamInterface; TestWithParam would bring in that base a second time.
class RefusedProgram : public RenderMethodTest, public ::testing::WithParamInterface<BadProgram> {};

TEST_P(RefusedProgram, IsRefusedAtConstructionAndDrawsNothing) {
    const BadProgram& bad = GetParam();
    // The data block is 16 words, 64 bytes. Cases that point at it and ask for 1000 vertices of 16
    // bytes (16000 bytes) or 100000 indices reach far beyond it.
    RenderMethod* m = LinkMethod(bad.program, {"draw", "state", "vertices"}, rmwriter::FixedFunctionEffect(kFvf),
                                 bad.techniqueParameter, {{"data", {0, 0, 0, 70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}});
    // Refusal does not make the lookup fail: the method still has an address, and IsConstructed
    // tells that it cannot be used.
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->IsConstructed());
    EXPECT_TRUE(reports.contains({"p-code refused"})) << ::testing::PrintToString(reports.lines());
    std::vector<int16_t> slot = {0, 0};
    ZOLT::GeoPrim* prim = Primitive(m, {DrawParam(3, 3, 1), StateParam(), Param(TriangleWords(), 3)});
    D3D8_CallLog().Clear();
    m->Execute(prim);
    // The whole log is checked, not just draws, so a refused method may not touch states or
    // streams either.
    EXPECT_EQ(D3D8_CallLog().Size(), 0u);
}

// A valid start for the cases: one header and one instruction at parameter 0. Whatever follows is
// therefore at parameter 1, and the one broken rule is the cause of the refusal.
const std::string kHead = "technique 1\nblank\n";
// An instruction word holds its opcode in the high half and its length in words, itself included,
// in the low half. So 0x00100000 has length 0, which could not move a walk forward, and 0x0001FFFF
// claims 65535 words. Positions count too: after kHead, two blanks put state at parameter 3,
// beyond names 0 to 2. In the misaligned case one 16-byte vertex at @data+2 puts the first flag at
// byte 18, off a word boundary.
INSTANTIATE_TEST_SUITE_P(
    Rules, RefusedProgram,
    ::testing::Values(
        BadProgram{"UnknownOpcode", kHead + "op 78\ndraw\nend\n", -1},
        BadProgram{"OpcodeFarBeyondTheTable", kHead + "op 0xFFFF\ndraw\nend\n", -1},
        BadProgram{"LengthZero", kHead + "word 0x00100000\nend\n", -1},
        BadProgram{"LengthRunsPastTheSection", kHead + "word 0x0001FFFF\nend\n", -1},
        BadProgram{"NoTechniqueHeader", "blank\ndraw\nend\n", -1},
        BadProgram{"UnknownProcessingMode", "technique 7\nblank\ndraw\nend\n", -1},
        BadProgram{"HeaderInsideAProgram", kHead + "technique 1\ndraw\nend\n", -1},
        BadProgram{"StreamNumber16", kHead + "state\ndynamic_stream 16 16 0x42\ndraw\nend\n", -1},
        BadProgram{"StrideZero", kHead + "state\ndynamic_stream 0 0 0x42\ndraw\nend\n", -1},
        BadProgram{"DynamicStreamWithABuffer", kHead + "state\ndynamic_stream 0 16 0x42 0x1234\ndraw\nend\n", -1},
        BadProgram{"TextureSlot8", kHead + "texture_slot 8 0\ndraw\nend\n", -1},
        BadProgram{"ParameterIndexBeyondTheNames", kHead + "world 3\ndraw\nend\n", -1},
        BadProgram{"ParameterIndexHuge", kHead + "texture_factor 0x80000000\ndraw\nend\n", -1},
        BadProgram{"StreamByIndexBeyondTheNames", kHead + "dynamic_stream_by_index 0 16 0x42 0xFFFFFFFF 0 0 0 0 0 9\ndraw\nend\n", -1},
        BadProgram{"CurrentParameterBeyondTheNames", kHead + "blank\nblank\nstate\ndraw\nend\n", -1},
        BadProgram{"TechniqueParameterBeyondTheNames", kHead + "draw\nend\n", 3},
        BadProgram{"IndicesOf32Bits", kHead + "state\ndynamic_indices 4\ndraw\nend\n", -1},
        BadProgram{"IndexDataPastTheSection", kHead + "index_buffer 2 0 0xFFFFFFFF @data 100000\ndraw_indexed\nend\n", -1},
        BadProgram{"StaticVerticesPastTheSection", kHead + "stream_table 0 16 0x42 0 0 @data 1000 -1\ndraw\nend\n", -1},
        BadProgram{"StaticVerticesWithoutData", kHead + "stream_table 0 16 0x42 0 0 0 4 -1\ndraw\nend\n", -1},
        // A stream table in a block: its copies' change flags follow its source.
        BadProgram{"NestedStreamTableFlagsMisaligned",
                   kHead + "op 64 0x0004000C 0 16 0x42 0 0 @data+2 1 2 0 0 0 0x00440001\nend\n", -1},
        BadProgram{"BlendCountsBeyondThePalette", kHead + "blend_table 40 30 0\ndraw\nend\n", -1},
        BadProgram{"ShaderConstantsBeyondTheRegisters", kHead + "vs_constants 90 100\ndraw\nend\n", -1},
        BadProgram{"PixelConstantsBeyondTheRegisters", kHead + "ps_matrix 6\ndraw\nend\n", -1},
        BadProgram{"BlockWithoutEndMark", kHead + "op 64 0x000A0001\ndraw\nend\n", -1},
        BadProgram{"BlockInsideABlock", kHead + "op 64 0x00400002 0 0x00440001\nend\n", -1},
        BadProgram{"SkinnedVertexBeyondThePalette", kHead + "skin_stream 0 16 0 0 0 @data 1 -1\ndraw\nend\n", -1},
        BadProgram{"SkinnedVertexTooSmall", kHead + "skin_stream 0 12 0 0 0 @data 1 -1\ndraw\nend\n", -1},
        BadProgram{"InstructionTooShort", kHead + "op 5 0 16\ndraw\nend\n", -1}),
    [](const ::testing::TestParamInfo<BadProgram>& info) { return std::string(info.param.name); });

// Position counts instructions, not words. The opening no-op carries three operands and is four
// words long, yet state must still read parameter 1 and the stream parameter 2.
TEST_F(RenderMethodTest, ProgramWithALeadingNoOpStillBindsByPosition) {
    // Instruction 2 reads parameter 1 whatever instruction 1 is.
    RenderMethod* m = LinkMethod("technique 1\nop 1 7 7 7\nstate\ndynamic_stream 0 16 0x42\ndraw_counted\nend\n",
                                 {"draw", "state", "vertices"});
    ASSERT_TRUE(m && m->IsConstructed());
    ZOLT::GeoPrim* prim = Primitive(m, {DrawParam(3, 0, 1), StateParam(), Param(TriangleWords(), 3)});
    D3D8_CallLog().Clear();
    m->Execute(prim);
    // The buffer is 192 bytes, four times the 48 bytes of vertices. Usage 520 is 0x208, dynamic
    // and write-only, 66 is the vertex format and 0 the default pool.
    EXPECT_EQ(CallsNamed({"DrawPrimitive", "CreateVertexBuffer"}),
              (std::vector<std::string>{"CreateVertexBuffer(192,520,66,0)", "DrawPrimitive(4,0,1)"}));
}

// The effect has two slots and the program one header for each, in the same order. The two
// programs end in different draw instructions, so the logged count tells which one ran.
TEST_F(RenderMethodTest, TechniqueParameterChoosesTheSlotAndOutOfRangeDrawsNothing) {
    rmwriter::EffectSpec effect = rmwriter::FixedFunctionEffect(kFvf);
    effect.slots = 2;
    // A copy of the first technique that differs in its slot number alone, so both slots render
    // with the same states.
    rmwriter::TechniqueSpec second = effect.techniques[0];
    second.slot = 1;
    effect.techniques.push_back(second);
    const std::string program = "technique 1\nblank\nstate\ndynamic_stream 0 16 0x42\ndraw_counted\nend\n"
                                "technique 1\nblank\nstate\ndynamic_stream 0 16 0x42\ndraw\nend\n";
    // The last argument makes parameter 3, "slot", the one that selects the technique at draw
    // time.
    RenderMethod* m = LinkMethod(program, {"draw", "state", "vertices", "slot"}, effect, 3);
    ASSERT_TRUE(m && m->IsConstructed()) << ::testing::PrintToString(reports.lines());
    EXPECT_EQ(m->GetTechniqueCount(), 2);
    struct Case {
        int16_t slot;
        std::vector<std::string> draws;
    };
    // Slot 2 equals the technique count and is thus the first value past the end; -1 covers the
    // other side. Both must draw nothing instead of falling back to slot 0.
    const Case cases[] = {{0, {"DrawPrimitive(4,0,1)"}},  // counted: 3 vertices
                          {1, {"DrawPrimitive(4,0,5)"}},  // the record's primitive count
                          {2, {}},
                          {-1, {}}};
    for (const Case& c : cases) {
        // The record's count of 5 disagrees with the 3 vertices on purpose: the counted draw
        // yields 3 / 3 = 1 triangle and the plain draw yields 5. The slot is read as a 16-bit
        // value.
        ZOLT::GeoPrim* prim = Primitive(m, {DrawParam(3, 0, 5), StateParam(), Param(TriangleWords(), 3),
                                            Param(std::vector<int16_t>{c.slot, 1}, 1)});
        D3D8_CallLog().Clear();
        m->Execute(prim);
        EXPECT_EQ(CallsNamed({"DrawPrimitive"}), c.draws) << "slot " << c.slot;
    }
}

// Two tables read the same vertices. The last operand is 2 for the first, which gives it two
// copies, and -1 for the second, which gives it a single copy shared by the variants.
TEST_F(RenderMethodTest, StreamTablesHoldOneBufferPerCopyChosenByTheVariant) {
    // Two copies back to back, 24 words in all. Their contents are equal, so it takes the buffers'
    // identity to tell them apart.
    std::vector<uint32_t> copies;
    for (int copy = 0; copy < 2; ++copy) {
        const std::vector<uint32_t> t = TriangleWords();
        copies.insert(copies.end(), t.begin(), t.end());
    }
    const std::string program = "technique 1\nblank\nstate\nstream_table 0 16 0x42 0 0 @verts 3 2\n"
                                "stream_table 1 16 0x42 0 0 @verts 3 -1\ndraw\nend\n";
    RenderMethod* m = LinkMethod(program, {"draw", "state", "copies", "shared"}, rmwriter::FixedFunctionEffect(kFvf),
                                 -1, {{"verts", copies}});
    ASSERT_TRUE(m && m->IsConstructed()) << ::testing::PrintToString(reports.lines());
    const uint32_t* table0 = m->GetProgram(0) + 3 + 1 + 1;  // header, blank, state
    // Guards the offset counted by hand above: if the header or an instruction changes length,
    // this stops the test before the words below are misread.
    ASSERT_EQ(ZOLT::Pcode::OpcodeOf(table0[0]), 4u);
    EXPECT_EQ(table0[9], 1u);  // owner
    // Word 4 was written as 0 in the program text; linking puts the 32-bit address of the entries
    // there.
    const auto* entries = FromAddr32<const ZOLT::StreamTableEntry>(table0[4]);
    ASSERT_NE(entries, nullptr);
    EXPECT_NE(entries[0].mBuffer, entries[1].mBuffer);
    // A stream table is 12 words long with its opcode word, so the second one starts right after.
    const uint32_t* shared = table0 + 12;
    const auto* sharedEntries = FromAddr32<const ZOLT::StreamTableEntry>(shared[4]);
    ASSERT_NE(sharedEntries, nullptr);

    // The tables' vertices come from the linked data, so their two parameters stay empty.
    ZOLT::GeoPrim* prim = Primitive(m, {DrawParam(3, 0, 1), StateParam(), NoParam(), NoParam()});
    std::vector<std::string> bound, sharedBound;
    // With two copies, variants 0 and 1 are in range and 5 is beyond them.
    for (int32_t variant : {0, 1, 5}) {
        ZOLTInternal::SetVariantIndex(variant);
        // Without this the stream cache would drop a SetStreamSource for a buffer that is already
        // bound, as with the shared table, and the count of two below would not hold.
        ZOLT::DeviceStateCache::ClearStreams();
        D3D8_CallLog().Clear();
        m->Execute(prim);
        const std::vector<std::string> streams = CallsNamed({"SetStreamSource"});
        ASSERT_EQ(streams.size(), 2u);
        // Calls are logged in program order, so the first belongs to the table with two copies and
        // the second to the shared one.
        bound.push_back(streams[0]);
        sharedBound.push_back(streams[1]);
    }
    EXPECT_NE(bound[0], bound[1]);  // copy 1 has its own buffer
    EXPECT_EQ(bound[2], bound[0]);  // a variant beyond the copies falls back to copy 0
    // One shared copy: entry 0 whatever the variant.
    EXPECT_EQ(sharedBound[1], sharedBound[0]);
    EXPECT_EQ(sharedBound[2], sharedBound[0]);
}

// The path from changed data to buffer: the caller rewrites the copy's vertices and sets the flag
// behind them, UpdateDynamicStreams uploads flagged copies and clears the flag. Changing the
// vertices without the flag has no effect on the buffer.
TEST_F(RenderMethodTest, ChangedCopiesUploadOnceThroughUpdateDynamicStreams) {
    const std::string program = "technique 1\nblank\nstate\nstream_table 0 16 0x42 0 0 @verts 3 -1\ndraw\nend\n";
    RenderMethod* m = LinkMethod(program, {"draw", "state", "copies"}, rmwriter::FixedFunctionEffect(kFvf), -1,
                                 {{"verts", TriangleWords()}});
    ASSERT_TRUE(m && m->IsConstructed());
    // Skips the header (3 words), blank (1) and state (1) to reach the stream table.
    const uint32_t* instruction = m->GetProgram(0) + 5;
    const auto* entries = FromAddr32<const ZOLT::StreamTableEntry>(instruction[4]);
    ASSERT_NE(entries, nullptr);
    ZOLT::VertexBuffer* buffer = FromAddr32<ZOLT::VertexBuffer>(entries[0].mBuffer);
    // Reads the x of the first vertex back as raw bits. Each call unlocks again, so an upload can
    // lock the buffer between two reads. EXPECT is used because ASSERT cannot stand in a lambda
    // that returns a value.
    auto firstWord = [&] {
        uint8_t* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 16, &data, 0), D3D_OK);
        uint32_t word = 0;
        std::memcpy(&word, data, 4);
        buffer->Unlock();
        return word;
    };
    // The link itself filled the buffer from "verts", whose first x is 0.0f, all bits zero.
    EXPECT_EQ(firstWord(), 0u);
    std::vector<uint32_t> fresh = TriangleWords();
    fresh[0] = rmtest::Bits(5.0f);
    // Lands at word 12, right after 3 vertices of 4 words. The element count stays 3, so the flag
    // lies beyond the counted vertices and the data must be long enough to hold it.
    fresh.push_back(1);  // the copy's change flag
    ZOLT::GeoPrimParam copies = Param(fresh, 3);
    ZOLT::GeoPrim* prim = Primitive(m, {DrawParam(3, 0, 1), StateParam(), copies});
    m->UpdateDynamicStreams(prim);
    EXPECT_EQ(firstWord(), rmtest::Bits(5.0f));
    // Points at the data the primitive uses, so a write here is what the next update sees.
    auto* words = static_cast<uint32_t*>(copies.mpData.get());
    EXPECT_EQ(words[12], 0u);  // flag cleared by the upload
    words[0] = rmtest::Bits(9.0f);
    m->UpdateDynamicStreams(prim);
    EXPECT_EQ(firstWord(), rmtest::Bits(5.0f));  // no new change flagged: nothing uploaded
}

// A copy shares its parent's effect but has its own program and dynamic buffers. The buffer count
// is followed through one life of a copy to show that its destructor gives back what the copy made
// and nothing of the parent's.
TEST_F(RenderMethodTest, CopiesOwnTheirDynamicBuffersAndReleaseOnlyThose) {
    RenderMethod* m = LinkMethod(kDynamicProgram, {"draw", "state", "vertices"});
    ASSERT_TRUE(m && m->IsConstructed());
    ZOLT::GeoPrim* prim = Primitive(m, {DrawParam(3, 0, 1), StateParam(), Param(TriangleWords(), 3)});
    m->Execute(prim);
    // Taken after the parent has drawn, so its own dynamic buffer is already in the count.
    const int32_t before = ZOLT::BufferManager::GetVertexBufferCount();
    {
        // Methods are referred to by 32-bit addresses, so the copy is placed in low memory by
        // hand. That calls for an explicit destructor before LowFree; delete would be wrong here.
        void* memory = testsupport::LowAlloc(sizeof(RenderMethod));
        auto* copy = new (memory) RenderMethod(*m);
        ASSERT_TRUE(copy->IsConstructed());
        EXPECT_EQ(copy->mCopy, 1u);
        EXPECT_EQ(copy->GetEffect(), m->GetEffect());
        EXPECT_NE(copy->GetProgram(0), m->GetProgram(0));
        ZOLT::GeoPrim* copyPrim = Primitive(copy, {DrawParam(3, 0, 1), StateParam(), Param(TriangleWords(), 3)});
        copy->Execute(copyPrim);
        // The copy's first draw adds one buffer; had it used the parent's, the count would not
        // move.
        EXPECT_EQ(ZOLT::BufferManager::GetVertexBufferCount(), before + 1);
        copy->~RenderMethod();
        testsupport::LowFree(memory);
    }
    EXPECT_EQ(ZOLT::BufferManager::GetVertexBufferCount(), before);
    D3D8_CallLog().Clear();
    m->Execute(prim);  // the parent's buffer is still there
    // No new buffer means that the copy's release left the parent's in place; a lost one would
    // have to be created again.
    EXPECT_EQ(D3D8_CallLog().Count("CreateVertexBuffer"), 0u);
    EXPECT_EQ(D3D8_CallLog().Count("DrawPrimitive"), 1u);
}

// The second method carries a full effect description of its own, yet its link makes it take the
// effect of the first. Both records go into one object.
TEST_F(RenderMethodTest, LinkedMethodsShareTheFirstOnesEffect) {
    elfobj::ObjectWriter w;
    std::map<std::string, uint32_t> symbols;
    rmwriter::RenderMethodSpec first;
    first.name = "first";
    std::string error;
    ASSERT_TRUE(first.pcode.Assemble(kDynamicProgram, &error)) << error;
    first.effect = rmwriter::FixedFunctionEffect(kFvf);
    first.parameterNames = {"draw", "state", "vertices"};
    // Emitted first with the shared symbol map, so that the link by name in the second record can
    // be resolved.
    rmwriter::EmitRenderMethod(w, first, symbols);
    rmwriter::RenderMethodSpec second = first;
    second.name = "second";
    second.link = "first";
    rmwriter::EmitRenderMethod(w, second, symbols);
    ZOLT::DynamicLoader* loader = Link(w);
    RenderMethod* a = Method(loader, "first");
    RenderMethod* b = Method(loader, "second");
    ASSERT_TRUE(a && b && a->IsConstructed() && b->IsConstructed());
    EXPECT_EQ(a->GetEffect(), b->GetEffect());
}

// Methods built while no device is open wait in two lists, one for built-ins and one for copies.
// Opening the device constructs both and empties the list of copies.
TEST_F(RenderMethodTest, CopiesMadeBeforeTheFirstOpenAreCompletedThere) {
    // A program written as words: a three-word technique header of mode 1, a no-op, a one-word
    // draw, and zeros at the end.
    uint32_t* pcode = Low(std::vector<uint32_t>{ZOLT::Pcode::Word(69, 3), 1, 0xFFFFFFFFu, ZOLT::Pcode::Word(1, 1),
                                                ZOLT::Pcode::Word(47, 1), 0, 0});
    uint32_t* description = Low(rmwriter::FixedFunctionEffect(kFvf).Words());
    // Five bytes, to take the terminating zero along.
    const char* draw = Low("draw", 5);
    std::vector<uint32_t> namesLow = {ToAddr32(draw), 0};
    // The fixture has opened a device already; it has to go first, or the methods would not be
    // made in the state under test. The pointer is reset so that the deleted device is not used
    // again.
    mDevice->Shutdown();
    delete mDevice;
    mDevice = nullptr;
    // The head of the list before this test adds to it, kept to check at the end that the list is
    // back as it was.
    RenderMethod* const libraryMethods = ZOLTInternal::FirstBuiltInRenderMethod();
    auto* builtIn = new (testsupport::LowAlloc(sizeof(RenderMethod)))
        RenderMethod(pcode, description, nullptr, reinterpret_cast<const Addr32<const char>*>(Low(namesLow)), 1);
    // A new built-in goes to the head of the list.
    EXPECT_EQ(ZOLTInternal::FirstBuiltInRenderMethod(), builtIn);
    auto* copy = new (testsupport::LowAlloc(sizeof(RenderMethod))) RenderMethod(*builtIn);
    EXPECT_EQ(ZOLTInternal::FirstPendingRenderMethodCopy(), copy);
    // Its parent has no effect to share yet, so the copy stays unfinished until the device opens.
    EXPECT_FALSE(copy->IsConstructed());
    OpenDevice();
    EXPECT_TRUE(builtIn->IsConstructed()) << ::testing::PrintToString(reports.lines());
    EXPECT_TRUE(copy->IsConstructed());
    EXPECT_EQ(ZOLTInternal::FirstPendingRenderMethodCopy(), nullptr);
    ZOLT::GeoPrim* prim = Primitive(copy, {DrawParam(6, 0, 2)});
    D3D8_CallLog().Clear();
    copy->Execute(prim);
    EXPECT_EQ(CallsNamed({"DrawPrimitive"}), (std::vector<std::string>{"DrawPrimitive(4,0,2)"}));
    copy->~RenderMethod();
    testsupport::LowFree(copy);
    builtIn->~RenderMethod();
    testsupport::LowFree(builtIn);
    // The destructor must take the method out of the list, or the next device to open would walk
    // into freed memory.
    EXPECT_EQ(ZOLTInternal::FirstBuiltInRenderMethod(), libraryMethods);
}


// Programs of random words: whatever the check accepts runs without reading
// or writing outside what it was given (the sanitizers watch), and whatever
// it refuses draws nothing.
TEST_F(RenderMethodTest, RandomProgramsAreRefusedOrRunSafely) {
    // A fixed seed makes the sequence repeat, so a failing round fails again on the next run.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        // Results have 24 bits.
        return seed >> 8;
    };
    // Mixes opcodes the check knows with unknown ones such as 78, which has its own refused case
    // above.
    const uint32_t kOpcodes[] = {1, 2, 4, 5, 7, 8, 9, 10, 12, 16, 17, 19, 22, 28, 33, 47, 48, 50, 51, 52, 53, 61, 62,
                                 64, 65, 66, 67, 68, 69, 70, 72, 75, 76, 77, 78, 200};
    int accepted = 0;
    for (int round = 0; round < 300; ++round) {
        // Frees the objects of the round before, so 300 rounds do not pile up.
        ReleaseObjects();
        rmwriter::Pcode pcode;
        pcode.Technique(next() % 3 == 0 ? 0 : 1);
        const int count = 1 + int(next() % 6);
        for (int i = 0; i < count; ++i) {
            const uint32_t op = kOpcodes[next() % (sizeof kOpcodes / sizeof kOpcodes[0])];
            std::vector<uint32_t> operands(next() % 13);
            for (uint32_t& w : operands) {
                const uint32_t pick = next() % 4;
                // One pick in four each: a wide value, 0 to 3, 0 to 19, or all ones, which reads
                // as -1. Small values often hit the six parameters, numbered 0 to 5, so some
                // programs get past the check.
                w = pick == 0 ? next() : pick == 1 ? next() % 4 : pick == 2 ? next() % 20 : 0xFFFFFFFFu;
            }
            if (next() % 5 == 0) {
                // With 24 random bits the opcode half lies between 0 and 255 and the length half
                // can be anything, so a length may swallow later instructions or run past the end.
                pcode.Word(next());  // a raw word of any shape
            } else {
                // The length counts the opcode word too, hence one more than the operands.
                pcode.Word(ZOLT::Pcode::Word(op, uint32_t(operands.size() + 1)));
                for (uint32_t w : operands) pcode.Word(w);
            }
        }
        pcode.Op(next() % 2 ? 16 : 47);
        pcode.End();
        elfobj::ObjectWriter w;
        std::map<std::string, uint32_t> symbols;
        rmwriter::RenderMethodSpec spec;
        spec.name = "method";
        spec.pcode = pcode;
        spec.effect = rmwriter::FixedFunctionEffect(kFvf);
        spec.parameterNames = {"a", "b", "c", "d", "e", "f"};
        rmwriter::EmitRenderMethod(w, spec, symbols);
        RenderMethod* m = Method(Link(w), "method");
        ASSERT_NE(m, nullptr);
        // Every parameter: 4 elements over 4 KB of zeros.
        std::vector<GeoPrimParam> params;
        for (int i = 0; i < 6; ++i) params.push_back(Param(std::vector<uint32_t>(1024, 0), 4));
        ZOLT::GeoPrim* prim = Primitive(m, params);
        D3D8_CallLog().Clear();
        // Called whether or not the method was accepted: a refused one has to cope with it by
        // drawing nothing.
        m->Execute(prim);
        if (m->IsConstructed()) {
            ++accepted;
            m->UpdateDynamicStreams(prim);
        } else {
            EXPECT_EQ(D3D8_CallLog().Size(), 0u);
        }
        reports.clear();
    }
    // Both outcomes must occur. If every program were refused, or none, one half of the test would
    // have checked nothing.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 300);
}


// A record's library-owned words (program table, effect, built-in and copy
// flags, parent) are filled in here whatever the file holds there, and a
// link must be a record inside the object.
TEST_F(RenderMethodTest, LibraryWordsOfARecordAreNeverTakenFromTheFile) {
    struct Case {
        // Labels the failure messages, since the cases run in one test.
        const char* name;
        // Index in 32-bit words, turned into bytes below: Parent, word 8, is at byte 32 of the
        // record.
        uint32_t word;
        uint32_t value;
    };
    for (const Case c : {Case{"ProgramTable", 1, 0x1000}, Case{"Effect", 3, 0x2000}, Case{"BuiltIn", 6, 1},
                         Case{"Copy", 7, 1}, Case{"Parent", 8, 0x3000}, Case{"StreamBlock", 9, 0x4000}}) {
        ReleaseObjects();
        elfobj::ObjectWriter w;
        std::map<std::string, uint32_t> symbols;
        const uint32_t data = w.Data();
        const std::vector<uint32_t> triangle = TriangleWords();
        // Twelve words, 48 bytes, aligned to 16; the symbol's size below has to match.
        const uint32_t at = w.Append(data, triangle.data(), triangle.size() * 4, 16);
        symbols["verts"] = w.AddSymbol("verts", data, at, 48);
        rmwriter::RenderMethodSpec spec;
        spec.name = "method";
        std::string error;
        ASSERT_TRUE(spec.pcode.Assemble("technique 1\nblank\nstate\nstream_table 0 16 0x42 0 0 @verts 3 -1\ndraw\nend\n",
                                        &error));
        spec.effect = rmwriter::FixedFunctionEffect(kFvf);
        spec.parameterNames = {"draw", "state", "vertices"};
        const uint32_t record = rmwriter::EmitRenderMethod(w, spec, symbols);
        // Written after the record is emitted, so the emitter cannot overwrite it.
        w.SetU32(data, record + 4 * c.word, c.value);
        RenderMethod* m = Method(Link(w), "method");
        ASSERT_NE(m, nullptr) << c.name;
        ASSERT_TRUE(m->IsConstructed()) << c.name << ::testing::PrintToString(reports.lines());
        EXPECT_EQ(m->mBuiltIn, 0u) << c.name;
        // Catches a word taken from the file: 0x2000 is not the address of a live effect.
        EXPECT_TRUE(ZOLT::ETTObject::IsLive(m->GetEffect())) << c.name;
        D3D8_CallLog().Clear();
        m->Execute(Primitive(m, {DrawParam(3, 0, 1), StateParam(), NoParam()}));
        EXPECT_EQ(CallsNamed({"DrawPrimitive"}), (std::vector<std::string>{"DrawPrimitive(4,0,1)"})) << c.name;
    }
    // A link into nowhere is refused, not followed.
    ReleaseObjects();
    elfobj::ObjectWriter w;
    std::map<std::string, uint32_t> symbols;
    rmwriter::RenderMethodSpec spec;
    spec.name = "method";
    std::string error;
    ASSERT_TRUE(spec.pcode.Assemble(kDynamicProgram, &error));
    spec.effect = rmwriter::FixedFunctionEffect(kFvf);
    spec.parameterNames = {"draw", "state", "vertices"};
    const uint32_t record = rmwriter::EmitRenderMethod(w, spec, symbols);
    const uint32_t tail = w.AppendU32(w.Data(), 7);  // the last word of the section
    // Byte 16 of the record is its link. It is aimed at the last word of the section, where 4
    // bytes are left, while a record has at least the ten words indexed above, 40 bytes.
    w.SetPointer(w.Data(), record + 16, w.SectionSymbol(w.Data()), tail);
    RenderMethod* m = Method(Link(w), "method");
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->IsConstructed());
    EXPECT_TRUE(reports.contains({"linked method runs past its section"}));
}

// Methods sharing an effect may go in any order: the effect goes with the
// last of them (here a copy outlives the object its parent came from).
// Links reach only methods of the same object.
TEST_F(RenderMethodTest, SharedEffectGoesWithTheLastMethodHoldingIt) {
    elfobj::ObjectWriter w;
    std::map<std::string, uint32_t> symbols;
    rmwriter::RenderMethodSpec target;
    target.name = "target";
    std::string error;
    ASSERT_TRUE(target.pcode.Assemble(kDynamicProgram, &error));
    target.effect = rmwriter::FixedFunctionEffect(kFvf);
    target.parameterNames = {"draw", "state", "vertices"};
    rmwriter::EmitRenderMethod(w, target, symbols);
    rmwriter::RenderMethodSpec sharer = target;
    sharer.name = "sharer";
    sharer.link = "target";
    rmwriter::EmitRenderMethod(w, sharer, symbols);
    ZOLT::DynamicLoader* loader = Link(w);
    RenderMethod* t = Method(loader, "target");
    RenderMethod* s = Method(loader, "sharer");
    ASSERT_TRUE(t && s && t->IsConstructed() && s->IsConstructed()) << ::testing::PrintToString(reports.lines());
    ZOLT::ETTObject* effect = t->GetEffect();
    EXPECT_EQ(s->GetEffect(), effect);
    void* memory = testsupport::LowAlloc(sizeof(RenderMethod));
    auto* copy = new (memory) RenderMethod(*t);
    ASSERT_TRUE(copy->IsConstructed());
    // Destroys the loader and with it t and s, which must not be used from here on. The copy was
    // allocated separately and stays.
    mLoaders.clear();  // both methods of the object are gone
    EXPECT_TRUE(ZOLT::ETTObject::IsLive(effect));
    D3D8_CallLog().Clear();
    // Drawing shows that the copy relies on nothing that went with the object, neither program
    // words nor names.
    copy->Execute(Primitive(copy, {DrawParam(3, 0, 1), StateParam(), Param(TriangleWords(), 3)}));
    EXPECT_EQ(CallsNamed({"DrawPrimitive"}), (std::vector<std::string>{"DrawPrimitive(4,0,1)"}));
    copy->~RenderMethod();
    testsupport::LowFree(memory);
    // The pointer may refer to a destroyed effect here, so it is passed to IsLive and not
    // dereferenced.
    EXPECT_FALSE(ZOLT::ETTObject::IsLive(effect));

    // A link into another object is refused.
    elfobj::ObjectWriter other;
    // A symbol map belongs to one writer, so each object gets its own.
    std::map<std::string, uint32_t> otherSymbols;
    rmwriter::EmitRenderMethod(other, target, otherSymbols);
    ZOLT::DynamicLoader* first = Link(other);
    elfobj::ObjectWriter linking;
    std::map<std::string, uint32_t> linkingSymbols;
    // Stands in for the entry an emitted target would have left in the map, so the sharer's link
    // becomes an import from the other object.
    linkingSymbols["__RenderMethod:::target"] = linking.AddTypedImport("RenderMethod", "target");
    rmwriter::EmitRenderMethod(linking, sharer, linkingSymbols);
    ZOLT::DynamicLoader* second = Link(linking);
    // The target is fine by itself, so the refusal below comes from the link crossing objects.
    ASSERT_TRUE(Method(first, "target") && Method(first, "target")->IsConstructed());
    RenderMethod* refused = Method(second, "sharer");
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->IsConstructed());
}

}  // namespace
