// Whole-race suites over one demo data tree per test program: the tree is
// written once, when the first suite needs it, and read by every suite of
// the program after it (writing it costs seconds). The races only read it;
// a suite whose tests change the data writes a tree of its own.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/Source/TestHeap.h"
#include "tests/support/TempDir.h"
#include "tests/support/WholeGameRace.h"

namespace testsupport {

// The program's demo tree, or null with the reason the writer gave. Removed
// when the program ends.
inline const TempDir* SharedDemoTree(std::string* error) {
    static std::string why;
    static const std::unique_ptr<TempDir> tree = [] {
        auto dir = std::make_unique<TempDir>("qrz_demotree");
        if (!WriteDemoTree(*dir, &why)) {
            if (why.empty()) why = "the demo data could not be written";
            std::fprintf(stderr, "demo data: %s\n", why.c_str());
            dir.reset();
        }
        return dir;
    }();
    if (!tree && error) *error = why;
    return tree.get();
}

// A suite of races on the program's demo tree: each test fails at once when
// the tree could not be written.
class DemoTreeSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureGameHeap();
        SharedDemoTree(nullptr);
    }
    void SetUp() override {
        std::string why;
        ASSERT_NE(SharedDemoTree(&why), nullptr) << why;
    }
    // The tree's folder.
    static std::string DataPath() {
        const TempDir* tree = SharedDemoTree(nullptr);
        return tree ? tree->path() : std::string();
    }
};

}  // namespace testsupport
