// GVariant: typed values, owned strings and blocks, copies and comparisons.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "TestHeap.h"

#include "gui/GVariant.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"

namespace {

// Checks how a variant's type tag governs its reads, size and equality, and how heap data behind
// strings and blocks is copied, replaced and freed. The fixture starts the toolkit before each
// test and shuts it down afterwards, so the toolkit heap is the shared state behind these tests.
// Variants are locals of the test bodies, so their destructors run before the shutdown check; a
// copy that was never released therefore fails the test in teardown, even when its own
// expectations passed.
const GUIHostCallbacks kVariantHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

class Variant : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but googletest still runs TearDown.
        ASSERT_TRUE(testheap::Ensure());
        ASSERT_EQ(GUI_Init(&kVariantHost, 1 << 20, nullptr, GUI_VERSION), 0);
    }
    // A clean shutdown proves every owned string and block was freed.
    void TearDown() override { EXPECT_EQ(GUI_Shutdown(), 0) << "toolkit heap still holds blocks"; }
};

TEST_F(Variant, SizesByType) {
    const float f[4] = {1, 2, 3, 4};
    // The lambdas capture nothing, so they convert to plain function pointers and one table can
    // drive setters with different signatures.
    struct Case {
        void (*set)(GVariant&, const float*);
        int type, size;
    } cases[] = {
        {[](GVariant& v, const float*) { v.SetInt8(-1); }, GVT_INT8, 1},
        {[](GVariant& v, const float*) { v.SetUInt8(1); }, GVT_UINT8, 1},
        {[](GVariant& v, const float*) { v.SetInt16(-1); }, GVT_INT16, 2},
        {[](GVariant& v, const float*) { v.SetUInt16(1); }, GVT_UINT16, 2},
        {[](GVariant& v, const float*) { v.SetInt(-1); }, GVT_INT, 4},
        {[](GVariant& v, const float*) { v.SetUInt(1); }, GVT_UINT, 4},
        {[](GVariant& v, const float*) { v.SetLong(-1); }, GVT_LONG, 4},
        {[](GVariant& v, const float*) { v.SetULong(1); }, GVT_ULONG, 4},
        {[](GVariant& v, const float*) { v.SetDword(1); }, GVT_DWORD, 4},
        {[](GVariant& v, const float* p) { v.SetFloat2(p); }, GVT_FLOAT2, 8},
        {[](GVariant& v, const float* p) { v.SetFloat3(p); }, GVT_FLOAT3, 12},
        {[](GVariant& v, const float* p) { v.SetFloat4(p); }, GVT_FLOAT4, 16},
        {[](GVariant& v, const float*) { v.SetString("text"); }, GVT_STRING, 0},
        {[](GVariant& v, const float*) { v.SetBlock("0123456789", 10, 0); }, GVT_BLOCK, 10},
    };
    for (const Case& c : cases) {
        // A fresh variant per row keeps one type's value from affecting the next.
        GVariant v;
        c.set(v, f);
        EXPECT_EQ(v.GetType(), c.type);
        EXPECT_EQ(v.Size(), c.size) << "type " << c.type;
    }
    EXPECT_EQ(GVariant().Size(), 0);
}

TEST_F(Variant, TypedReadsOfAnotherTypeAreZero) {
    GVariant v;
    v.SetInt(-5);
    EXPECT_EQ(v.GetInt(), -5);
    // The type tag decides, not the width: INT and ULONG are both 4 bytes, yet the read gives 0
    // rather than the bits of -5.
    EXPECT_EQ(v.GetULong(), 0u);
    EXPECT_EQ(v.GetString(), nullptr);
    v.SetULong(0xDEADBEEFu);
    EXPECT_EQ(v.GetULong(), 0xDEADBEEFu);
    EXPECT_EQ(v.GetInt(), 0);
    const float pair[2] = {1.5f, 2.5f};
    v.SetFloat2(pair);
    EXPECT_EQ(v.GetFloat2()[1], 2.5f);
    const float* three = v.GetFloat3();
    EXPECT_EQ(three[0], 0.0f);
    EXPECT_EQ(three[1], 0.0f);
    EXPECT_EQ(three[2], 0.0f);
    // A mismatched read points into the shared null variant, not into v, so the stored 1.5 and 2.5
    // cannot show through as the first two of three floats.
    EXPECT_EQ(three, GUI_NullVariant().GetFloat3());
}

TEST_F(Variant, SettersClearTheWholeValue) {
    GVariant a, b;
    const float four[4] = {1, 2, 3, 4};
    a.SetFloat4(four);
    a.SetInt8(7);  // the old float bytes must not survive past the first byte
    b.SetInt8(7);
    EXPECT_TRUE(a == b);
}

TEST_F(Variant, EqualityNeedsTheSameType) {
    GVariant a, b;
    a.SetInt(42);
    b.SetInt(42);
    EXPECT_TRUE(a == b);
    b.SetUInt(42);
    EXPECT_FALSE(a == b) << "same bits, other type";
    b.SetInt(43);
    EXPECT_FALSE(a == b);
    // The vectors differ only in the third float, so a comparison that stopped after two would
    // wrongly call them equal.
    const float v1[3] = {1, 2, 3}, v2[3] = {1, 2, 3.5f};
    a.SetFloat3(v1);
    b.SetFloat3(v1);
    EXPECT_TRUE(a == b);
    b.SetFloat3(v2);
    EXPECT_TRUE(a != b);
}

TEST_F(Variant, StringsAreOwnedCopies) {
    char text[] = "hello";
    GVariant a;
    a.SetString(text);
    ASSERT_NE(a.GetString(), nullptr);
    EXPECT_NE(a.GetString(), text);
    text[0] = 'j';
    EXPECT_STREQ(a.GetString(), "hello");

    GVariant b;
    b = a;
    ASSERT_NE(b.GetString(), a.GetString());
    EXPECT_TRUE(a == b);
    a.Clear();
    EXPECT_EQ(a.GetType(), GVT_NONE);
    EXPECT_STREQ(b.GetString(), "hello") << "the copy is independent";

    // Setting a string from the variant's own text keeps it intact.
    b.SetString(b.GetString());
    EXPECT_STREQ(b.GetString(), "hello");
    // The source now lies inside the buffer being replaced, so the setter must copy before it
    // frees. A check for an identical pointer would not cover this: "hello" + 2 has to arrive as
    // "llo".
    b.SetString(b.GetString() + 2);
    EXPECT_STREQ(b.GetString(), "llo");

    GVariant none, alsoNone;
    none.SetString(nullptr);
    alsoNone.SetString(nullptr);
    EXPECT_EQ(none.GetType(), GVT_STRING);
    EXPECT_EQ(none.GetString(), nullptr);
    EXPECT_TRUE(none == alsoNone);
    // Null against real text is tried in both orders, since either operand may be the one without
    // a string to compare.
    EXPECT_FALSE(none == b);
    EXPECT_FALSE(b == none);
}

TEST_F(Variant, BlocksAreOwnedCopies) {
    uint8_t bytes[10];
    for (int i = 0; i < 10; ++i) bytes[i] = uint8_t(i);
    GVariant a;
    a.SetBlock(bytes, 10, 0);
    ASSERT_NE(a.GetBlock(), nullptr);
    EXPECT_EQ(memcmp(a.GetBlock(), bytes, 10), 0);
    // The pool bits in the block's memory flags show that the copy came from the toolkit heap,
    // which is what the shutdown check watches.
    EXPECT_EQ(MEM_flags(a.GetBlock()) & MEMF_POOLMASK, uint32_t(GUI_GetHeapPool()));

    GVariant b(a);
    ASSERT_NE(b.GetBlock(), a.GetBlock());
    EXPECT_TRUE(a == b);
    EXPECT_EQ(b.Size(), 10);
    // Only the last byte changes, so the comparison has to reach the end of the block.
    bytes[9] = 99;
    GVariant c;
    c.SetBlock(bytes, 10, 0);
    EXPECT_FALSE(a == c);
    // These nine bytes match the first nine of a, leaving the length as the only difference.
    c.SetBlock(bytes, 9, 0);
    EXPECT_FALSE(a == c) << "sizes differ";

    GVariant empty;
    // A null source gives a typed block without data despite the size of 10, and copying or
    // comparing it must cope with the null pointer.
    empty.SetBlock(nullptr, 10, 0);
    EXPECT_EQ(empty.GetType(), GVT_BLOCK);
    EXPECT_EQ(empty.GetBlock(), nullptr);
    EXPECT_FALSE(empty == a);
    GVariant alsoEmpty(empty);
    EXPECT_TRUE(empty == alsoEmpty);
}

TEST_F(Variant, AssignmentReplacesOwnedMemory) {
    GVariant a, b;
    a.SetString("owned");
    b.SetBlock("xyz", 3, 0);
    a = b;  // the string must be freed (the clean shutdown checks it)
    EXPECT_EQ(a.GetType(), GVT_BLOCK);
    const GVariant& self = a;
    // Self-assignment must not free the block before copying from it; the bytes are checked below.
    a = self;
    EXPECT_EQ(a.GetType(), GVT_BLOCK);
    EXPECT_EQ(memcmp(a.GetBlock(), "xyz", 3), 0);
    b.SetInt(3);
    a = b;
    EXPECT_EQ(a.GetInt(), 3);
}

TEST_F(Variant, FailedCopyKeepsTheTypeWithoutData) {
    GVariant a;
    const size_t tooBig = GUI_GetHeapSize();
    // One half plus one third of the heap is taken, leaving at most a sixth, so the copy of
    // another third cannot fit.
    void* big = GUI_New(tooBig / 2);
    ASSERT_NE(big, nullptr);
    void* source = GUI_New(tooBig / 3);
    ASSERT_NE(source, nullptr);
    a.SetBlock(source, uint32_t(tooBig / 3), 0);  // no room for a second copy
    EXPECT_EQ(a.GetType(), GVT_BLOCK);
    EXPECT_EQ(a.GetBlock(), nullptr);
    EXPECT_EQ(a.Size(), 0);
    // The test owns these two allocations itself, so it must release them before teardown counts
    // what is left.
    GUI_Delete(source);
    GUI_Delete(big);
}

}  // namespace
