// Model morphs on the null back end: target weights, weighted deltas in every
// component format, restoring from the untouched copy, blocks that name no
// stream or overrun one, the refresh of the draw list's streams, and the
// constructor's checks of the stream table and morph data of a file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmn/zolt/Buffers.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/RenderMethod.h"
#include "tests/cmn/zolt/ModelFixture.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/elfobject.h"
#include "tools/formats/model.h"
#include "tools/formats/rendermethod.h"

namespace {

using elfobj::ObjectWriter;
using modelobj::Local;
using modelobj::ModelSpec;
using modeltest::LowImage;
using ZOLT::Model;

// Copies the bits of the float instead of converting its value, so 1.0f becomes 0x3F800000, the
// form in which weights stand among the data's integer words.
uint32_t MorphBits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// Format word: components per element (4 stored as 0) and the size code
// (0 floats, 1 bytes, 2 16-bit).
uint32_t MorphFormat(uint32_t components, uint32_t sizeCode) { return ((components & 3u) << 30) | (sizeCode << 28); }
// Codes 1 and 2 equal their width in bytes, so just code 0 needs translating. Code 3 names no
// size; a test puts it into a format word but does not ask for its width here.
uint32_t MorphComponentBytes(uint32_t sizeCode) { return sizeCode == 0 ? 4 : sizeCode; }

// Morph data built word by word.
struct MorphWords {
    // The layout is the size in bytes, the number of targets and one weight per target, followed
    // for each target by its block count and its blocks.
    std::vector<uint32_t> words;
    explicit MorphWords(const std::vector<float>& weights) {
        // Word 0 is a placeholder for the size, which is known once the blocks are in; Finished
        // fills it.
        words = {0, uint32_t(weights.size())};
        for (float w : weights) words.push_back(MorphBits(w));
    }
    // Opens the next target. The caller has to follow it with exactly this many Block calls and
    // open one target per weight, since nothing here counts them.
    void Target(uint32_t blocks) { words.push_back(blocks); }
    // A block is four header words and then the deltas, packed without a stride even when the
    // stream's elements have one.
    void Block(uint32_t stream, uint32_t count, uint32_t offset, uint32_t format, const std::vector<uint8_t>& deltas) {
        for (uint32_t w : {stream, count, offset, format}) words.push_back(w);
        std::vector<uint8_t> padded = deltas;
        // Deltas are filled up with zeros to whole words so that the next header starts on a word
        // boundary: six bytes of 16-bit deltas take eight.
        padded.resize((padded.size() + 3) & ~size_t(3));
        const size_t at = words.size();
        words.resize(at + padded.size() / 4);
        // With no deltas, words[at] would be one past the end, so the copy is left out.
        if (!padded.empty()) memcpy(&words[at], padded.data(), padded.size());
    }
    // With its size word filled in (unless given).
    std::vector<uint32_t> Finished(uint32_t size = 0) const {
        // Works on a copy, so the builder itself keeps its open size word and can be finished
        // again.
        std::vector<uint32_t> done = words;
        // The size counts its own word too. One target with one block of a single float is 2 + 1 +
        // 1 + 4 + 1 = 9 words, or 36 bytes. A given size replaces this, but 0 cannot be forced, as
        // it means none was given.
        done[0] = size ? size : uint32_t(done.size() * 4);
        return done;
    }
};

// Component values as the stream stores them.
std::vector<uint8_t> MorphEncoded(const std::vector<double>& values, uint32_t sizeCode) {
    // Serves both for stored values and for deltas. The caller has to pass values that fit the
    // chosen format, because clamping is what the morph under test does, not this helper.
    std::vector<uint8_t> bytes;
    for (double v : values) {
        uint8_t b[4];
        if (sizeCode == 0) {
            const float f = float(v);
            memcpy(b, &f, 4);
        } else if (sizeCode == 2) {
            const int16_t s = int16_t(v);
            memcpy(b, &s, 2);
        } else {
            // Going through int makes negative byte deltas well defined: -20 becomes 0xEC. The
            // same byte pattern serves unsigned stored values such as 250.
            b[0] = uint8_t(int(v));
        }
        bytes.insert(bytes.end(), b, b + MorphComponentBytes(sizeCode));
    }
    return bytes;
}

class NullModelMorph : public modeltest::NullZolt {
protected:
    void TearDown() override {
        mLoader.reset();  // on the library's heap, before it goes
        // The image goes after the loader that was built on it.
        mImage.reset();
        // The blocks are freed once the model is gone, because its stream table and morph data may
        // still point into them.
        for (void* block : mBlocks) testsupport::LowFree(block);
        mBlocks.clear();
        modeltest::NullZolt::TearDown();
    }

    // An exact-size copy below 4 GiB (the sanitizer catches any overrun).
    template <typename T>
    T* Low(const std::vector<T>& items) {
        // The model keeps 32-bit addresses, so what it points at has to lie low enough to fit
        // them.
        void* block = testsupport::LowCopy(items.data(), items.size() * sizeof(T));
        // The fixture owns the block until TearDown, so tests pass the pointer on and do not free
        // it.
        mBlocks.push_back(block);
        return static_cast<T*>(block);
    }

    // A stream of two copies: the untouched one, then the working one, both
    // from `bytes`.
    uint8_t* Stream(const std::vector<uint8_t>& bytes) {
        // Returns the address of the working copy, in the middle of the block. For 8 bytes the
        // block is 16 long, the result is at byte 8, and the untouched copy lies at the result
        // minus 8, which is where ClearMorph takes its bytes from.
        std::vector<uint8_t> both = bytes;
        both.insert(both.end(), bytes.begin(), bytes.end());
        return Low(both) + bytes.size();
    }

    // The vertex-stream table of these streams.
    uint32_t* Table(const std::vector<Model::VertexStream>& streams) {
        // The table is a count word and then four words per stream: the address of the working
        // copy, the bytes of one copy, the element stride and the address of the change flag. A
        // null address goes in as 0.
        std::vector<uint32_t> words = {uint32_t(streams.size())};
        for (const Model::VertexStream& s : streams)
            for (uint32_t w : {s.mpData.raw(), s.mCopyBytes, s.mElementStride, s.mpChanged.raw()}) words.push_back(w);
        return Low(words);
    }

    // A model with no draw list, to morph in memory.
    Model* Plain() {
        // Tests hang their own stream table and morph data on this model, so it is loaded from an
        // otherwise empty object.
        ObjectWriter w;
        ModelSpec spec;
        spec.name = "plain";
        modelobj::AddModel(w, w.Data(), spec);
        // The image and the loader are members because the model returned below has to outlive
        // this function.
        mImage = std::make_unique<LowImage>(w.Build());
        mLoader = std::make_unique<ZOLT::DynamicLoader>(mImage->data(), mImage->size(), nullptr);
        Model* m = modeltest::FindModel(*mLoader, "plain");
        // Fatal assertions need a function returning void, so this one just records the failure
        // and callers test the pointer themselves.
        EXPECT_TRUE(m && m->IsDrawable()) << modeltest::Joined(reports);
        return m;
    }

    // Copies made by Low, released in TearDown.
    std::vector<void*> mBlocks;
    std::unique_ptr<LowImage> mImage;
    std::unique_ptr<ZOLT::DynamicLoader> mLoader;
};

// ---- Weights -------------------------------------------------------------------------------

TEST_F(NullModelMorph, WeightsAreReadAndSetByIndexAndIndexesPastTheTargetsAreIgnored) {
    Model* m = Plain();
    ASSERT_NE(m, nullptr);
    // No morph data: nothing to read or write.
    EXPECT_EQ(m->GetMorphWeight(0), 0.0f);
    // With no morph data to write to, setting a weight must be harmless.
    m->SetMorphWeight(0, 1.0f);

    const std::vector<float> weights = {0.5f, -1.0f, 2.0f};
    MorphWords words(weights);
    // Each target needs its block count word even when it has no blocks.
    for (size_t t = 0; t < weights.size(); ++t) words.Target(0);
    uint32_t* data = Low(words.Finished());
    m->SetMorphData(data);
    // The model takes the address and makes no copy, so the weights set below change this very
    // block.
    EXPECT_EQ(m->mpMorphData.get(), data);
    for (uint32_t i = 0; i < weights.size(); ++i) EXPECT_EQ(m->GetMorphWeight(i), weights[i]) << i;

    m->SetMorphWeight(1, 4.0f);
    EXPECT_EQ(m->GetMorphWeight(1), 4.0f);
    EXPECT_EQ(m->GetMorphWeight(0), weights[0]);
    // Taken after the valid write, so that the comparison below shows just what the bad indexes
    // did.
    const std::vector<uint32_t> before(data, data + words.words.size());
    // Index 3 is the first past the weights and would land on target 0's block count. Index
    // 0xFFFFFFFF would wrap to word 1, the target count, if 2 were added to it in 32 bits.
    for (uint32_t index : {3u, 4u, 0xFFFFFFFFu}) {
        m->SetMorphWeight(index, 9.0f);
        EXPECT_EQ(m->GetMorphWeight(index), 0.0f) << index;
    }
    EXPECT_EQ(std::vector<uint32_t>(data, data + words.words.size()), before) << "the block counts stay";

    // A target count larger than the data's size: only the weights inside it.
    MorphWords shortWords({7.0f});
    // These are three words: a size of 12, the count and one weight. Setting the count to 5 claims
    // four weights that the size leaves no room for.
    std::vector<uint32_t> cut = shortWords.Finished();
    cut[1] = 5;
    m->SetMorphData(Low(cut));
    EXPECT_EQ(m->GetMorphWeight(0), 7.0f);
    EXPECT_EQ(m->GetMorphWeight(1), 0.0f);
    m->SetMorphWeight(1, 3.0f);  // past the block: the sanitizer would catch a write

    // Null detaches the data, and weights read as 0 again.
    m->SetMorphData(nullptr);
    EXPECT_EQ(m->GetMorphWeight(0), 0.0f);
}

// ---- Morph and ClearMorph ------------------------------------------------------------------

TEST_F(NullModelMorph, MorphAddsWeightedDeltasInEveryComponentFormat) {
    struct Case {
        const char* what;
        // The stride is that of the stream, with 0 meaning packed elements; the offset is the
        // first element's place in a copy.
        uint32_t components, sizeCode, stride, offset;
        float weight;
        std::vector<double> before, deltas, after;  // two elements each
    };
    // In the byte case at weight 0.5, 250 + 50 clamps to 255, 5 - 10 clamps to 0 and 128 - 1.5 =
    // 126.5 rounds to 127, so byte values are unsigned while their deltas are signed. In the
    // 16-bit case 32000 + 1000 clamps to 32767.
    const Case cases[] = {
        {"three floats, packed", 3, 0, 0, 0, 0.5f, {1, 2, 3, 4, 5, 6}, {2, -4, 0.5, 1, 1, 1}, {2, 0, 3.25, 4.5, 5.5, 6.5}},
        {"four floats (code 0) in 24-byte vertices", 4, 0, 24, 4, 2.0f, {0, 0, 0, 0, 1, 1, 1, 1},
         {1, 2, 3, 4, -1, -2, -3, -4}, {2, 4, 6, 8, -1, -3, -5, -7}},
        {"four bytes, rounded and clamped", 4, 1, 0, 0, 0.5f, {10, 250, 5, 128, 0, 0, 0, 0},
         {20, 100, -20, -3, 1, 127, -128, 3}, {20, 255, 0, 127, 1, 64, 0, 2}},
        {"two 16-bit values, clamped", 2, 2, 8, 2, 1.0f, {32000, -32000, 100, -100}, {1000, -1000, 7, -7},
         {32767, -32768, 107, -107}},
        {"one byte, negative weight", 1, 1, 0, 3, -1.0f, {100, 50}, {10, -10}, {90, 60}},
    };
    // One model serves all cases; each one replaces its stream table and its morph data.
    Model* m = Plain();
    ASSERT_NE(m, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        const uint32_t size = MorphComponentBytes(c.sizeCode);
        const uint32_t element = c.components * size;
        // The distance between elements in the stream: the stride if there is one, else the
        // element itself.
        const uint32_t step = c.stride ? c.stride : element;
        // The block ends exactly at the end of the copy.
        const uint32_t copyBytes = c.offset + step + element;
        // The filler marks bytes the morph must leave alone. In the 24-byte case a copy has 4 + 24
        // + 16 = 44 bytes with elements at 4 to 19 and 28 to 43, and the gaps must still read 0xAB
        // afterwards.
        std::vector<uint8_t> copy(copyBytes, 0xAB);
        std::vector<uint8_t> expected = copy;
        const std::vector<uint8_t> before = MorphEncoded(c.before, c.sizeCode), after = MorphEncoded(c.after, c.sizeCode);
        for (uint32_t k = 0; k < 2; ++k) {
            memcpy(&copy[c.offset + k * step], &before[k * element], element);
            memcpy(&expected[c.offset + k * step], &after[k * element], element);
        }
        uint8_t* stream = Stream(copy);
        // Starts with another bit set, so that setting bit 0 (giving 0x11) can be told from
        // storing a plain 1.
        uint32_t* changed = Low(std::vector<uint32_t>{0x10});
        m->mpVertexStreams = Table({{stream, copyBytes, c.stride, changed}});

        // Target 0 weighs the case's weight (set after the fact); target 1
        // weighs nothing and touches the same elements.
        MorphWords words({0.0f, 0.0f});
        // Both targets carry the same block, so if target 1's weight of 0 were not honoured, the
        // deltas would be added twice.
        words.Target(1);
        words.Block(0, 2, c.offset, MorphFormat(c.components, c.sizeCode), MorphEncoded(c.deltas, c.sizeCode));
        words.Target(1);
        words.Block(0, 2, c.offset, MorphFormat(c.components, c.sizeCode), MorphEncoded(c.deltas, c.sizeCode));
        m->SetMorphData(Low(words.Finished()));
        // Set after the data is attached, so the weight has to be read when the morph runs.
        m->SetMorphWeight(0, c.weight);

        m->MorphCommand("Morph");
        EXPECT_EQ(std::vector<uint8_t>(stream, stream + copyBytes), expected);
        // The untouched copy lies directly below the working one. If Morph wrote there, ClearMorph
        // would have nothing true to restore.
        EXPECT_EQ(std::vector<uint8_t>(stream - copyBytes, stream), copy) << "the untouched copy";
        EXPECT_EQ(*changed, 0x11u) << "the copy is flagged for upload";
        EXPECT_FALSE(reports.contains({"ERROR"})) << modeltest::Joined(reports);

        // Not a morph command: nothing changes.
        *changed = 0;
        // This name contains the word Morph, so commands have to match as a whole and not by a
        // part of their name.
        m->MorphCommand("PreMorph");
        m->MorphCommand("Spin");
        EXPECT_EQ(std::vector<uint8_t>(stream, stream + copyBytes), expected);
        EXPECT_EQ(*changed, 0u);
    }
}

TEST_F(NullModelMorph, ClearMorphRestoresEveryStreamFromItsUntouchedCopy) {
    Model* m = Plain();
    ASSERT_NE(m, nullptr);
    const std::vector<uint8_t> first = MorphEncoded({1, 2, 3, 4}, 0);
    // Three 16-bit values make a copy of six bytes, so restoring has to cope with a length that is
    // no whole number of words.
    const std::vector<uint8_t> second = MorphEncoded({7, 8, 9}, 2);
    uint8_t* a = Stream(first);
    uint8_t* b = Stream(second);
    uint32_t* changed = Low(std::vector<uint32_t>{0});
    // Blocks refer to streams by their place in this table: a is 0, the empty entry 1 and b 2.
    // Stream b has no change flag, which is allowed; it is morphed and restored without one.
    m->mpVertexStreams = Table({{a, uint32_t(first.size()), 0, changed},
                                {nullptr, 64, 0, nullptr},  // names nothing: passed over
                                {b, uint32_t(second.size()), 0, nullptr}});
    MorphWords words({1.0f});
    words.Target(2);
    // One element of two floats at byte 4 changes the middle of stream a, from {1, 2, 3, 4} to {1,
    // 12, 23, 4}.
    words.Block(0, 1, 4, MorphFormat(2, 0), MorphEncoded({10, 20}, 0));
    // Three single 16-bit elements turn {7, 8, 9} in stream b into {2, 13, 10}.
    words.Block(2, 3, 0, MorphFormat(1, 2), MorphEncoded({-5, 5, 1}, 2));
    m->SetMorphData(Low(words.Finished()));

    m->MorphCommand("Morph");
    // Had the morph changed nothing, the restoring below would pass without doing any work, so the
    // test stops here in that case.
    ASSERT_NE(std::vector<uint8_t>(a, a + first.size()), first);
    ASSERT_NE(std::vector<uint8_t>(b, b + second.size()), second);
    *changed = 0;
    m->MorphCommand("ClearMorph");
    EXPECT_EQ(std::vector<uint8_t>(a, a + first.size()), first);
    EXPECT_EQ(std::vector<uint8_t>(b, b + second.size()), second);
    EXPECT_EQ(std::vector<uint8_t>(a - first.size(), a), first);
    // The flag was cleared just before, so this 1 comes from ClearMorph: restored data needs an
    // upload too.
    EXPECT_EQ(*changed, 1u);
    EXPECT_FALSE(reports.contains({"ERROR"})) << modeltest::Joined(reports);

    // Without a stream table there is nothing to restore or morph.
    m->mpVertexStreams = nullptr;
    m->MorphCommand("ClearMorph");
    // The morph data is still attached, so its blocks are walked and each finds no stream to work
    // on, which is reported.
    m->MorphCommand("Morph");
    EXPECT_TRUE(reports.contains({"block", "names no stream"})) << modeltest::Joined(reports);
}

// ---- Damaged morph data --------------------------------------------------------------------

TEST_F(NullModelMorph, BadBlocksAreSkippedWithAReportAndNothingOverruns) {
    struct Case {
        const char* what;
        // The bad block (a good one follows it).
        uint32_t stream, count, offset, format;
        std::vector<uint8_t> deltas;
        const char* report;
        bool stops;  // the walk cannot go on: the good block is not reached
    };
    // A delta that would show in the result if a bad block were applied after all.
    const std::vector<uint8_t> oneFloat = MorphEncoded({5}, 0);
    // The stream is 8 bytes long. Offset 0xFFFFFFFC plus 4 bytes is 0 in 32 bits and would seem to
    // fit. A bad stream or range still leaves the block's length known, so the walk can step over
    // it; an invalid component size or deltas running out leave no place to find the next block.
    const Case cases[] = {
        {"stream beyond the table", 7, 1, 0, MorphFormat(1, 0), oneFloat, "names no stream (7)", false},
        {"stream without data", 1, 1, 0, MorphFormat(1, 0), oneFloat, "names no stream (1)", false},
        {"offset at the end", 0, 1, 8, MorphFormat(1, 0), oneFloat, "overruns stream 0", false},
        {"one element too many", 0, 3, 0, MorphFormat(1, 0), MorphEncoded({1, 1, 1}, 0), "overruns stream 0", false},
        {"element wider than the rest", 0, 1, 4, MorphFormat(2, 0), MorphEncoded({1, 1}, 0), "overruns stream 0", false},
        {"offset that wraps 32 bits", 0, 1, 0xFFFFFFFCu, MorphFormat(1, 0), oneFloat, "overruns stream 0", false},
        {"invalid component size", 0, 1, 0, MorphFormat(1, 3), oneFloat, "no component size", true},
        {"deltas past the data", 0, 100, 0, MorphFormat(1, 0), oneFloat, "deltas past the morph data", true},
    };
    Model* m = Plain();
    ASSERT_NE(m, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        const std::vector<uint8_t> copy = MorphEncoded({1, 2}, 0);
        uint8_t* stream = Stream(copy);
        // Stream 1 exists but has no data, which is a different fault from an index past the
        // table.
        m->mpVertexStreams = Table({{stream, 8, 0, nullptr}, {nullptr, 8, 0, nullptr}});
        MorphWords words({1.0f});
        // Three blocks: a good one, the bad one as block 1, and another good one.
        words.Target(3);
        words.Block(0, 1, 4, MorphFormat(1, 0), MorphEncoded({10}, 0));  // before the bad one: always applied
        words.Block(c.stream, c.count, c.offset, c.format, c.deltas);
        // Shows whether the walk went on behind the bad block.
        words.Block(0, 1, 0, MorphFormat(1, 0), MorphEncoded({100}, 0));
        m->SetMorphData(Low(words.Finished()));
        m->MorphCommand("Morph");
        // The first block makes the second float 2 + 10 = 12 in every case. The first float
        // becomes 1 + 100 = 101 if the last block was reached, and stays 1 if the walk stopped.
        const std::vector<uint8_t> expected = MorphEncoded({c.stops ? 1.0 : 101.0, 12}, 0);
        EXPECT_EQ(std::vector<uint8_t>(stream, stream + 8), expected);
        EXPECT_TRUE(reports.contains({"Model \"plain\"", "block 1", c.report, c.stops ? "morph stopped" : "skipped"}))
            << modeltest::Joined(reports);
    }

    // Headers that do not fit the data's own size.
    struct Short {
        const char* what;
        // Raw words, since MorphWords would build a header that fits.
        std::vector<uint32_t> words;
        const char* report;
    };
    // In the first case 12 bytes are three words, while four weights need six. In the third the
    // block count would be word 3, just past the size. In the fourth, 24 bytes end after the
    // block's stream and count, before its offset and format.
    const Short shorts[] = {
        {"more weights than words", {12, 4, MorphBits(1.0f)}, "too short for its 4 weights"},
        {"size below the header", {4, 0}, "too short for its 0 weights"},
        {"target without its block count", {12, 1, MorphBits(1.0f)}, "target 0 runs past"},
        {"block header cut off", {24, 1, MorphBits(1.0f), 1, 0, 1}, "block 0 runs past"},
    };
    for (const Short& s : shorts) {
        SCOPED_TRACE(s.what);
        reports.clear();
        const std::vector<uint8_t> copy = MorphEncoded({1, 2}, 0);
        uint8_t* stream = Stream(copy);
        m->mpVertexStreams = Table({{stream, 8, 0, nullptr}});
        // The copy is exactly as long as the words given, so a read past the stated size is caught
        // too.
        m->SetMorphData(Low(s.words));
        m->MorphCommand("Morph");
        // The stream must be untouched: none of these headers gets as far as a complete block.
        EXPECT_EQ(std::vector<uint8_t>(stream, stream + 8), copy);
        EXPECT_TRUE(reports.contains({"Model \"plain\"", s.report})) << modeltest::Joined(reports);
    }
}

// ---- A morph model from a file -------------------------------------------------------------

// The model "blob": one call of a method drawing three 16-byte vertices
// from a stream table of two copies (untouched, working), the primitive's
// parameter holding both copies and their change flags as the refresh
// reads them. The vertex-stream table names the working copy; the morph
// data moves vertex 0 by +2 in x. The model draws variant 1. Another model,
// "pal", of four parameters and nothing to draw, follows it behind some
// padding.
struct MorphObject {
    ObjectWriter w;
    // Offsets in the data section, kept so that tests can find each piece in the finished file, to
    // read it or to damage it.
    uint32_t data = 0, copies = 0, method = 0, streams = 0, morph = 0, prim = 0;
    modelobj::ModelLayout layout, palLayout;

    MorphObject() {
        // Pieces are appended in order of need, since each later one refers to the offsets of
        // earlier ones.
        data = w.Data();
        // Two equal copies of three vertices, each vertex four words with its number as x. A copy
        // is 48 bytes, so the working copy starts at byte 48 and the change flags follow at bytes
        // 96 and 100.
        std::vector<uint32_t> words;
        for (int copy = 0; copy < 2; ++copy)
            for (int v = 0; v < 3; ++v)
                for (uint32_t word : {MorphBits(float(v)), MorphBits(0.0f), MorphBits(0.0f), 0xFFFFFFFFu}) words.push_back(word);
        words.push_back(0);  // change flags of the two copies
        words.push_back(0);
        copies = w.Append(data, words.data(), words.size() * 4, 4);

        rmwriter::RenderMethodSpec spec;
        spec.name = "streamed";
        // The order of these names is the order of the primitive's parameters below.
        spec.parameterNames = {"Draw", "State", "Copies"};
        spec.effect = rmwriter::FixedFunctionEffect(0x42);
        spec.pcode.Technique(1);
        spec.pcode.Op(1);   // the draw record
        spec.pcode.Op(10);  // State
        // Stride 16, three vertices and two copies, matching the data laid out above. The last two
        // numbers decide how much the refresh reads.
        spec.pcode.StreamTable(0, 16, 0x42, "copies", copies, 3, 2);
        spec.pcode.Op(16);
        spec.pcode.End();
        // The p-code refers to the copies by name. The name stands for the section, and the offset
        // given with it finds the place.
        std::map<std::string, uint32_t> symbols = {{"copies", w.SectionSymbol(data)}};
        method = rmwriter::EmitRenderMethod(w, spec, symbols);
        const uint32_t state = modeltest::AddStateRecord(w, data, 4);
        // Three vertices drawn as one primitive.
        const uint32_t record = modelobj::AddDrawRecord(w, data, 3, 0, 1, 0);
        // The third parameter has a count of 2 because it holds both copies, so the check of
        // parameter data has to cover both.
        prim = modelobj::AddGeoPrim(
            w, data, Local(w, data, method),
            {{1, Local(w, data, record)}, {1, Local(w, data, state)}, {2, Local(w, data, copies)}});

        // A stream table of one entry: the working copy at 48, its 48 bytes, the stride of 16 and
        // the second change flag at 100. The entry's fields are thus at offsets 4, 8, 12 and 16
        // from the table, which the damaging tests rely on.
        streams = w.AppendU32(data, 1);
        w.AppendPointer(data, w.SectionSymbol(data), copies + 48);
        w.AppendU32(data, 48);
        w.AppendU32(data, 16);
        w.AppendPointer(data, w.SectionSymbol(data), copies + 96 + 4);

        // The finished data is 36 bytes: the block's stream is at byte 16, its offset at 24 and
        // its format at 28, with the delta last.
        MorphWords morphWords({1.0f});
        morphWords.Target(1);
        morphWords.Block(0, 1, 0, MorphFormat(1, 0), MorphEncoded({2}, 0));
        const std::vector<uint32_t> finished = morphWords.Finished();
        morph = w.Append(data, finished.data(), finished.size() * 4, 4);

        ModelSpec model;
        model.name = "blob";
        model.runs = {{prim}};
        // Variant 1 selects the second copy, the one the vertex-stream table names as the working
        // copy.
        model.variant = 1;
        model.vertexStreams = Local(w, data, streams);
        model.morphData = Local(w, data, morph);
        layout = modelobj::AddModel(w, data, model);

        const uint8_t padding[64] = {};
        w.Append(data, padding, sizeof padding, 4);
        ModelSpec pal;
        pal.name = "pal";
        // Gives this model a parameter table, a piece of another object for a damaged stream of
        // the first model to land on.
        pal.parameters = {{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}};
        palLayout = modelobj::AddModel(w, data, pal);
    }
};

TEST_F(NullModelMorph, MorphRefreshesTheDrawListStreamsOfTheModelsVariant) {
    MorphObject made;
    elfobj::Layout fileLayout;
    LowImage image(made.w.Build(&fileLayout));
    ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
    Model* blob = modeltest::FindModel(loader, "blob");
    ASSERT_TRUE(blob && blob->IsDrawable()) << modeltest::Joined(reports);
    void* address = nullptr;
    ASSERT_TRUE(loader.GetAddr("RenderMethod", "streamed", &address));
    auto* method = static_cast<ZOLT::RenderMethod*>(address);
    ASSERT_TRUE(method->IsConstructed());
    const uint32_t* instruction = method->GetProgram(0) + 5;  // header, blank, state
    // Confirms that the five words skipped above led to the stream-table instruction, as the next
    // lines read its operand.
    ASSERT_EQ(ZOLT::Pcode::OpcodeOf(instruction[0]), 4u);
    // Operand 4 is the 32-bit address of the stream table, with one entry per copy.
    const auto* entries = FromAddr32<const ZOLT::StreamTableEntry>(instruction[4]);
    ASSERT_NE(entries, nullptr);
    // Reads vertex 0's x back from the buffer the device would draw from, which may differ from
    // the copy in memory. The -1 is returned if there is no buffer or the lock fails, and is not a
    // value the test expects.
    auto uploadedX = [&](int copy) {
        auto* buffer = FromAddr32<ZOLT::VertexBuffer>(entries[copy].mBuffer);
        uint8_t* bytes = nullptr;
        float x = -1.0f;
        if (buffer && buffer->Lock(entries[copy].mFirstVertex * 16, 16, &bytes, 0) == D3D_OK && bytes) {
            memcpy(&x, bytes, 4);
            buffer->Unlock();
        }
        return x;
    };
    uint8_t* base = image.data() + fileLayout.sectionOffsets[made.data];
    // The x of vertex 0 in the working copy in memory, 48 bytes behind the untouched one.
    auto workingX = [&] {
        float x;
        memcpy(&x, base + made.copies + 48, 4);
        return x;
    };
    // The second flag, which belongs to the working copy; the first is at byte 96.
    auto* flag = reinterpret_cast<uint32_t*>(base + made.copies + 96 + 4);

    EXPECT_EQ(blob->GetMorphWeight(0), 1.0f);
    // The buffers were already filled while loading, before the first morph.
    EXPECT_EQ(uploadedX(1), 0.0f);
    blob->MorphCommand("Morph");
    EXPECT_EQ(workingX(), 2.0f);
    EXPECT_EQ(uploadedX(1), 2.0f) << "the working copy is the model's variant";
    EXPECT_EQ(uploadedX(0), 0.0f);
    // Morph sets the flag when it writes the stream, and the refresh at its end uploads the copy
    // and clears it, so outside the call it reads 0.
    EXPECT_EQ(*flag, 0u) << "cleared by the upload";
    // No ClearMorph came between, so the second morph starts from 2 and adds 2 again. A caller who
    // wants absolute poses has to clear first.
    blob->MorphCommand("Morph");
    EXPECT_EQ(uploadedX(1), 4.0f) << "deltas add up";

    // Restored, flagged, but only the next Morph uploads it.
    blob->MorphCommand("ClearMorph");
    EXPECT_EQ(workingX(), 0.0f);
    EXPECT_EQ(*flag, 1u);
    EXPECT_EQ(uploadedX(1), 4.0f);
    // With weight 0 the next Morph adds nothing, so what it uploads is exactly the restored data.
    blob->SetMorphWeight(0, 0.0f);
    blob->MorphCommand("Morph");
    EXPECT_EQ(uploadedX(1), 0.0f);
    // The flag left by ClearMorph was enough to bring about the upload, although no delta was
    // applied.
    EXPECT_EQ(*flag, 0u);
    EXPECT_FALSE(reports.contains({"ERROR"})) << modeltest::Joined(reports);
}

TEST_F(NullModelMorph, StreamTablesAndMorphDataOutsideTheFileOrOverItsTablesAreRefused) {
    // Pointers hold addends (offsets in the data section) before linking.
    using Lay = const elfobj::Layout&;
    using Damage = std::function<void(MorphObject&, LowImage&, uint32_t section, Lay)>;
    struct Case {
        const char* what;
        const char* report;
        Damage damage;
    };
    // The end of the data section, with both models already in it.
    auto end = [](MorphObject& c) { return c.w.SectionSize(c.data); };
    // The method reference takes 4 bytes, the two parameters before it 8 each, and its own count
    // 4, so the pointer is 24 bytes into the primitive.
    static constexpr uint32_t kCopiesParam = 4 + 2 * 8 + 4;  // the primitive's third parameter's data
    // The primitive's copies moved to `at`, the stream's working copy to
    // `stream` (0: left) and its change flag to copy 1's new flag.
    auto moved = [](MorphObject& c, LowImage& f, uint32_t s, uint32_t at, uint32_t stream) {
        // The primitive, the stream and the flag are moved together so that they still agree with
        // one another. Otherwise the check that the draw list uploads the stream would refuse the
        // model before the check the case is about.
        f.SetWord(s + c.prim + kCopiesParam, at);
        if (stream) f.SetWord(s + c.streams + 4, stream);
        // Copy 1's flag follows two copies of 48 bytes and the flag of copy 0, as in the original
        // layout.
        f.SetWord(s + c.streams + 16, at + 96 + 4);
    };
    // Each case changes words of the unlinked file and names the report it must lead to. No report
    // means that the model has to stay drawable.
    const Case cases[] = {
        {"intact", nullptr, [](MorphObject&, LowImage&, uint32_t, Lay) {}},
        {"stream table count", "vertex-stream table does not fit",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) { f.SetWord(s + c.streams, 0x10000000); }},
        {"stream copies past the file", "untouched copy do not fit",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) { f.SetWord(s + c.streams + 8, 0x01000000); }},
        {"stream before the file", "untouched copy do not fit",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) { f.SetWord(s + c.streams + 4, 8); }},
        {"stream over the record", "is not vertex data its draw list uploads",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) {
             f.SetWord(s + c.streams + 4, c.layout.record + 60);
         }},
        {"stream over the morph data", "is not vertex data its draw list uploads",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) { f.SetWord(s + c.streams + 4, c.morph + 48); }},
        {"stream over a primitive", "is not vertex data its draw list uploads",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) { f.SetWord(s + c.streams + 4, c.prim + 48); }},
        // The working copy on the method's stream-table instruction (its 48
        // bytes, the p-code before it standing for the untouched copy) and
        // the delta moved onto the instruction's table pointer: one Morph
        // followed a table 1 GiB up.
        {"stream over the method's stream-table instruction", "is not vertex data its draw list uploads",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) {
             // The first word of the method is the pointer to its p-code, which before linking is
             // still an offset in the section.
             const uint32_t instruction = f.Word(s + c.method) + 5 * 4;  // header, blank, state
             f.SetWord(s + c.streams + 4, instruction);
             f.SetWord(s + c.streams + 8, 48);
             // Byte 24 of the morph data is the block's offset. At 16 it would put the delta on
             // the instruction's fifth word, its table pointer.
             f.SetWord(s + c.morph + 16 + 8, 16);
         }},
        {"stream running from the copies onto their change flags", "is not vertex data its draw list uploads",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) { f.SetWord(s + c.streams + 4, c.copies + 52); }},
        {"copies moved under the draw list", "a vertex stream overlaps the model's own tables",
         [moved](MorphObject& c, LowImage& f, uint32_t s, Lay) {
             // The working copy starts exactly at the draw list, with the untouched copy in the 48
             // bytes before it.
             moved(c, f, s, c.layout.drawList - 48, c.layout.drawList);
         }},
        {"change flags on the draw list, no stream table", "change flags overlap the model's own tables",
         [moved](MorphObject& c, LowImage& f, uint32_t s, Lay) {
             // The two copies end where the draw list starts, so just the flags behind them fall
             // on it.
             moved(c, f, s, c.layout.drawList - 96, 0);
             // Without a stream table the flags can be reached through the primitive alone, and
             // the check has to look there too.
             f.SetWord(s + c.layout.record + modelobj::field::kVertexStreams, 0);
         }},
        {"change flags misaligned", "change flags are misaligned",
         [moved](MorphObject& c, LowImage& f, uint32_t s, Lay) { moved(c, f, s, c.copies + 2, 0); }},
        {"change flag in the stream table", "change flag is not one its draw list's refresh reads",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) { f.SetWord(s + c.streams + 16, c.streams); }},
        {"change flag outside", "change flag is not in the file",
         [&](MorphObject& c, LowImage& f, uint32_t s, Lay) {
             // The stream stays good; its flag alone points far beyond the file.
             f.SetWord(s + c.streams + 16, end(c) + 0x00F00000);
         }},
        {"morph data size", "morph data runs past",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) { f.SetWord(s + c.morph, 0x10000000); }},
        {"morph data outside", "morph data is not in the file",
         [&](MorphObject& c, LowImage& f, uint32_t s, Lay) {
             f.SetWord(s + c.layout.record + modelobj::field::kMorphData, end(c) + 0x00F00000);
         }},
        {"morph data on the draw list", "morph data overlaps the model's own tables",
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) {
             // Setting a weight would write into the draw list if this were accepted.
             f.SetWord(s + c.layout.record + modelobj::field::kMorphData, c.layout.drawList);
         }},
        {"stream copies of the primitive short", "parameter data runs past",
         [&](MorphObject& c, LowImage& f, uint32_t s, Lay) { f.SetWord(s + c.prim + 24, end(c) - 8); }},
        // What the file's other objects and the loader hold.
        {"stream over another model's parameters", "overlaps another object of its file",
         [moved](MorphObject& c, LowImage& f, uint32_t s, Lay) {
             // The working copy lands on the parameter table of the other model, so checking
             // against the model's own tables is not enough.
             moved(c, f, s, c.palLayout.parameters - 48, c.palLayout.parameters);
         }},
        {"another model damaged: refused alone", nullptr,
         [](MorphObject& c, LowImage& f, uint32_t s, Lay) {
             // An absurd count in the other model must not make this one unusable: each model is
             // judged by itself.
             f.SetWord(s + c.palLayout.record + modelobj::field::kParameterCount, 0x00FFFFFF);
         }},
        {"copies and stream in the relocation table", "lies outside the file's data",
         [moved](MorphObject& c, LowImage& f, uint32_t s, Lay l) {
             // The relocation table is in the file but outside the data section. Taking off the
             // section's offset turns its place into an addend that links to it.
             const uint32_t relocations = l.sectionOffsets[l.relocationSectionOf[c.data]] - s;
             moved(c, f, s, relocations, relocations + 48);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        // Built anew for each case, because both the damage and the loading change the image.
        MorphObject made;
        elfobj::Layout fileLayout;
        LowImage image(made.w.Build(&fileLayout));
        const uint32_t section = fileLayout.sectionOffsets[made.data];
        // Has to come before the loader is made, which links the pointers and checks the models.
        c.damage(made, image, section, fileLayout);
        ZOLT::DynamicLoader loader(image.data(), image.size(), nullptr);
        // The file still loads; a refusal concerns the model and not the loader.
        ASSERT_TRUE(loader.IsGood());
        Model* blob = modeltest::FindModel(loader, "blob");
        ASSERT_NE(blob, nullptr);
        if (!c.report) {
            EXPECT_TRUE(blob->IsDrawable()) << modeltest::Joined(reports);
            // An accepted model has its morph data attached and reads the file's weight of 1.
            EXPECT_EQ(blob->GetMorphWeight(0), 1.0f);
            continue;
        }
        EXPECT_TRUE(reports.contains({"Model \"blob\"", "refused", c.report})) << modeltest::Joined(reports);
        EXPECT_FALSE(blob->IsDrawable());
        // The weight of 1 in the file is no longer visible, so a refused model gives no access to
        // its morph data.
        EXPECT_EQ(blob->GetMorphWeight(0), 0.0f);
        // Taken after loading, since linking has already changed the image; from here on it must
        // stay the same.
        const std::vector<uint8_t> before(image.data(), image.data() + image.size());
        // Both commands are tried, as each writes to streams in its own way, and a refused model
        // must ignore them.
        blob->MorphCommand("Morph");
        blob->MorphCommand("ClearMorph");
        EXPECT_EQ(std::vector<uint8_t>(image.data(), image.data() + image.size()), before) << "nothing written";
    }
}

}  // namespace
