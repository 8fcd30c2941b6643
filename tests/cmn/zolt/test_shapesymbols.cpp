// Shape symbols: names formed from long and directory names, the first file
// keeping a shared name, and removal only of a file's own shapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmn/zolt/ShapeSymbols.h"
#include "cmn/zolt/SymbolPool.h"
#include "nixa/shape.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tools/formats/shape.h"

namespace {

// Builds small shape files in memory, registers their shapes as global symbols and looks them up
// by name. File() writes an image, copies it into low memory and has it checked before handing it
// out. The addresses found are those of shapes inside that copy, so the tests unregister a file
// while it still exists, and TearDown frees the copies afterwards.
class ShapeSymbolTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree); }
    void TearDown() override {
        for (void* file : mFiles) testsupport::LowFree(file);
        testsupport::SetZoltHeap(nullptr, nullptr);
    }

    // A checked file below 4 GiB with one 2 x 2 shape per entry (name, long name or "").
    const void* File(const std::vector<std::pair<std::string, std::string>>& shapes) {
        ShapeFileContents contents;
        for (const auto& [name, longName] : shapes) {
            ShapeEntry entry;
            entry.name = name;
            entry.chain.push_back(MakeShapeImage(0x7D, 2, 2, 0, Bytes(16, 0x55)));
            // An empty long name adds no record to the chain, which leaves the directory name as
            // the only one.
            if (!longName.empty()) entry.chain.push_back(MakeShapeLongName(longName));
            contents.shapes.push_back(entry);
        }
        Bytes bytes;
        std::string error;
        EXPECT_TRUE(BuildShapeFile(contents, &bytes, &error)) << error;
        // The copy has to outlive this call and the local byte vector, so mFiles owns it until
        // TearDown.
        void* file = testsupport::LowCopy(bytes.data(), bytes.size());
        mFiles.push_back(file);
        EXPECT_TRUE(SHAPE_checkfile(file, int32_t(bytes.size())));
        return file;
    }

    // Whether a name exists is read from the found flag, not from the address.
    static void* Symbol(const char* name, bool* present) {
        int32_t found = 0;
        void* address = ZOLT::FindGlobalSymbol(name, &found);
        *present = found != 0;
        return address;
    }

    std::vector<void*> mFiles;
};

TEST_F(ShapeSymbolTest, NamesComeFromShortLongNamesElseTheDirectoryWithoutBlanks) {
    // The three ways to a name: ab has no long name, lng replaces wxyz, and toolongname is passed
    // over in favour of rim1. The absent cases below check that the losing name is not registered
    // as well, and that no padding blanks get into a name.
    const void* file = File({{"ab", ""}, {"wxyz", "lng"}, {"rim1", "toolongname"}});
    ZOLT::RegisterShapes(file);
    struct Case {
        const char* name;
        int32_t index;  // -1: absent
    };
    for (const Case c : {Case{"shape_ab", 0}, Case{"shape_lng", 1}, Case{"shape_rim1", 2}, Case{"shape_ab  ", -1},
                         Case{"shape_wxyz", -1}, Case{"shape_toolongname", -1}}) {
        bool present = false;
        void* address = Symbol(c.name, &present);
        EXPECT_EQ(present, c.index >= 0) << c.name;
        if (c.index >= 0) EXPECT_EQ(address, SHAPE_getbyindex(file, c.index)) << c.name;
    }
    ZOLT::UnregisterShapes(file);
    for (const char* name : {"shape_ab", "shape_lng", "shape_rim1"}) {
        bool present = true;
        Symbol(name, &present);
        EXPECT_FALSE(present) << name;
    }
}

TEST_F(ShapeSymbolTest, FirstFileKeepsASharedNameAndTheSecondRemovesOnlyItsOwn) {
    const void* first = File({{"tyre", ""}});
    // The shared name comes first in this file, so hub at index 1 also shows that a refused shape
    // does not stop the ones after it.
    const void* second = File({{"tyre", ""}, {"hub", ""}});
    ZOLT::RegisterShapes(first);
    ZOLT::RegisterShapes(second);
    bool present = false;
    EXPECT_EQ(Symbol("shape_tyre", &present), SHAPE_getbyindex(first, 0));
    EXPECT_EQ(Symbol("shape_hub", &present), SHAPE_getbyindex(second, 1));
    // Both files contain a tyre, but the symbol belongs to the first. Removing by name alone would
    // take it away here.
    ZOLT::UnregisterShapes(second);
    EXPECT_EQ(Symbol("shape_tyre", &present), SHAPE_getbyindex(first, 0));
    EXPECT_TRUE(present);
    Symbol("shape_hub", &present);
    EXPECT_FALSE(present);
    ZOLT::UnregisterShapes(first);
    Symbol("shape_tyre", &present);
    EXPECT_FALSE(present);
}

}  // namespace
