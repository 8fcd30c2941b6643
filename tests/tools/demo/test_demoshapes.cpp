// The demo textures load and convert through the shape reader.
#include "tools/demo/demoshapes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "nixa/shape.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

void* Plain(const char*, int32_t size, uint32_t) { return std::malloc(size_t(size)); }
void* Aligned(const char*, int32_t size, uint32_t, uint32_t align, uint32_t) {
    return std::aligned_alloc(align < 16 ? 16 : align, (size_t(size) + 15) & ~size_t(15));
}
// One release serves both allocators, since free takes blocks from malloc and aligned_alloc alike.
void Release(void* p) { std::free(p); }

class DemoShapes : public ::testing::Test {
protected:
    // The allocators are the shape library's shared state, so they are set before each test and
    // cleared after it.
    void SetUp() override { SHAPE_setallocator(Plain, Aligned, Release); }
    void TearDown() override { SHAPE_setallocator(nullptr, nullptr, nullptr); }
};

TEST_F(DemoShapes, TexturesLoadAndConvert) {
    testsupport::TempDir dir("shapes");
    std::string error;
    ASSERT_TRUE(WriteDemoShapes(dir.path(), &error)) << error;
    std::vector<uint8_t> file = testsupport::ReadBytes(dir / "ZOLT/demo.fsh");
    // Comes before the other calls because it is given the file's size; SHAPE_count and SHAPE_find
    // get only the pointer.
    ASSERT_TRUE(SHAPE_checkfile(file.data(), int32_t(file.size())));
    // The space at the end of "sky " is part of the name looked up.
    const char* names[] = {"road", "sky ", "demo_logo", "skid", "mark", "kerb", "glow"};
    EXPECT_EQ(SHAPE_count(file.data()), int32_t(std::size(names)));
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const SHAPEHEADER* shape = SHAPE_find(file.data(), name);
        ASSERT_NE(shape, nullptr);
        SHAPEHEADER* argb = SHAPE_converttype(shape, 0x7D, 1, 0, -1);
        ASSERT_NE(argb, nullptr);
        EXPECT_EQ(SHAPE_type(argb), 0x7D);
        // Only the converted shape is freed; the one found belongs to the file's buffer.
        SHAPE_free(argb);
    }
    // Still the stored type after the loop, as converting made a separate shape.
    EXPECT_EQ(SHAPE_type(SHAPE_find(file.data(), "road")), 0xF8);
}

}  // namespace
