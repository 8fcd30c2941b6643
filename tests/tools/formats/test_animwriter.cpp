// The animation emitters lay records out byte for byte: the skeleton head and
// bone records, the raw channel's padded offset list, a bank's sorted names
// and relocated pointers, and block padding of the compressed channels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cmn/zolt/DynamicLoader.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/anim.h"

namespace {

// Emits records into an object writer, links the built image with the game's loader and reads the
// result back by byte offset. Each test names its records with typed symbols, hands the writer to
// Linked, then finds the records through Get. The expected numbers are file offsets and 16-bit,
// 32-bit or float fields, so a moved or resized field in an emitter shows up here. Linked pointers
// are 32-bit words holding real addresses.
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
float F32(const uint8_t* p) {
    float f;
    memcpy(&f, p, 4);
    return f;
}

// Holds a built object as a linked image. It owns both the image copy and the loader over it, so a
// pointer from Get is good only while this object lives.
class Linked {
public:
    explicit Linked(const elfobj::ObjectWriter& w) {
        const Bytes b = w.Build();
        mSize = uint32_t(b.size());
        // The built bytes are local to this constructor; the loader needs a copy that lives as
        // long as it does, at an address that fits a 32-bit word.
        mpImage = testsupport::LowCopy(b.data(), b.size());
        mpLoader = new ZOLT::DynamicLoader(mpImage, mSize, nullptr);
    }
    ~Linked() {
        // The loader goes first, because it was made over the image that the next line frees.
        delete mpLoader;
        testsupport::LowFree(mpImage);
    }
    // Gives null when the loader has no symbol of this type and name, so tests assert on it before
    // reading.
    const uint8_t* Get(const char* type, const char* name) const {
        void* p = nullptr;
        return mpLoader->GetAddr(type, name, &p) ? static_cast<const uint8_t*>(p) : nullptr;
    }

private:
    void* mpImage;
    uint32_t mSize;
    ZOLT::DynamicLoader* mpLoader;
};

TEST(AnimWriter, SkeletonAndRawChannelLayout) {
    elfobj::ObjectWriter w;
    std::vector<animwriter::BoneSpec> bones(2);
    bones[1].name = "tip";
    bones[1].parent = 0;
    bones[1].mirror = 0;
    bones[1].translation[2] = 3;
    animwriter::EmitSkeleton(w, "s", bones);
    const uint32_t raw = animwriter::EmitRawChannel(w, 9, {4, 5, 6}, {{1, 2, 3}});
    // The emitter returns only an offset into the data section; without a symbol the loader could
    // not find the record.
    w.AddTypedSymbol("Rec", "raw", w.Data(), raw, 4);
    Linked image(w);
    const uint8_t* s = image.Get("Skeleton", "s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(U32(s + 8), 2u);
    EXPECT_EQ(U32(s + 12), 0u);
    // A 16-byte head, then bone records of 112 bytes: the second bone starts at 128, which the
    // checks below use directly.
    EXPECT_EQ(image.Get("Bone", "tip"), s + 16 + 112);
    EXPECT_EQ(U32(s + 16 + 12), 0xFFFFFFFFu) << "root parent -1";
    EXPECT_EQ(U32(s + 16 + 44), 0u) << "mirror -1 names the bone itself";
    EXPECT_EQ(U32(s + 128 + 44), 0u);
    EXPECT_EQ(F32(s + 128 + 40), 3.0f);
    EXPECT_EQ(F32(s + 128 + 48), 1.0f) << "identity inverse bind";
    const uint8_t* r = image.Get("Rec", "raw");
    EXPECT_EQ(U16(r), 2);
    EXPECT_EQ(U16(r + 2), 9);
    EXPECT_EQ(U16(r + 4), 3);
    EXPECT_EQ(U16(r + 6), 1);
    // Offsets 4, 5, 6 sit at bytes 8, 10 and 12 and end at 14; two pad bytes bring the floats to
    // 16.
    EXPECT_EQ(U16(r + 12), 6);
    EXPECT_EQ(F32(r + 16), 1.0f) << "offsets padded to an even count";
}

TEST(AnimWriter, BankNamesAreSortedAndPointersRelocated) {
    elfobj::ObjectWriter w;
    const uint32_t a = animwriter::EmitComposite(w, 1, 10, {});
    const uint32_t b = animwriter::EmitComposite(w, 2, 10, {});
    // Given out of order, with two names sharing one record. Sorting is by byte value, so the
    // capital comes first: B, a, b.
    animwriter::EmitBank(w, "bank", {{"b", b}, {"B", a}, {"a", a}}, 5);
    Linked image(w);
    const uint8_t* bank = image.Get("AnimationBank", "bank");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(U32(bank + 4), 3u);
    EXPECT_EQ(U32(bank + 8), 5u);
    const uint8_t* names = reinterpret_cast<const uint8_t*>(uintptr_t(U32(bank + 16)));
    const uint8_t* records = reinterpret_cast<const uint8_t*>(uintptr_t(U32(bank + 12)));
    const char* expected[] = {"B", "a", "b"};
    const uint16_t ids[] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(U32(names + 4 * i))), expected[i]);
        // The record table must be reordered along with the names: the ids read 1, 1, 2.
        EXPECT_EQ(U16(reinterpret_cast<const uint8_t*>(uintptr_t(U32(records + 4 * i))) + 2), ids[i]);
    }
}

TEST(AnimWriter, CompressedBlocksArePaddedToEvenSizes) {
    elfobj::ObjectWriter w;
    animwriter::BlockKeys keys;
    keys.shift = 1;
    // One channel: full rows of 6 bytes, delta rows of 3: a block of 9 bytes
    // padded to 10; the partial last block (one full row) is not padded.
    keys.rows = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const uint32_t at = animwriter::EmitRotationBlockChannel(w, 18, 1, keys, {0}, std::vector<uint16_t>(8, 0), {3},
                                                             {10, 11, 12});
    w.AddTypedSymbol("Rec", "q", w.Data(), at, 4);
    Linked image(w);
    const uint8_t* r = image.Get("Rec", "q");
    const uint8_t* blocks = r + 18 + 16;
    EXPECT_EQ(U16(blocks + 4), 3);
    EXPECT_EQ(blocks[6], 4);
    EXPECT_EQ(blocks[9], 0) << "pad byte";
    EXPECT_EQ(U16(blocks + 10), 7);
    // The second block starts at byte 10 and holds three 16-bit values, so it ends at 16, already
    // even.
    EXPECT_EQ(blocks[16], 3) << "constant bone after the partial block";
    // The one bone byte ends at 17, so the 16-bit key moves up to 18.
    EXPECT_EQ(U16(blocks + 18), 10) << "constant key from the next even offset";
}

}  // namespace
