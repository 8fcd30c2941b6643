// The demo data a whole-game run plays on: written once per program, every
// run gets files of its own, so nothing one run writes or changes reaches
// the next.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Files.h"
#include "tests/support/WholeGameFlow.h"

namespace {

const std::string kLayouts = "FRONTEND/gui/GUI.viv";

TEST(DemoData, EachRunGetsItsOwnCopyOfTheData) {
    testsupport::TempDir first{"qrz_demodata"}, second{"qrz_demodata"};
    std::string error;
    ASSERT_TRUE(testsupport::WriteDemoGameTree(first, &error)) << error;
    // A file the game reads, changed by the first run, and one it saved.
    const std::string layouts = first.read(kLayouts);
    ASSERT_FALSE(layouts.empty());
    ASSERT_TRUE(first.write(kLayouts, "changed"));
    ASSERT_TRUE(first.write("Save/profile.ini", "saved"));

    ASSERT_TRUE(testsupport::WriteDemoGameTree(second, &error)) << error;
    EXPECT_EQ(second.read(kLayouts), layouts);
    EXPECT_FALSE(testsupport::FileExists(second / "Save/profile.ini"));
    // A run in a folder an earlier one used finds its saves beside data as
    // written.
    ASSERT_TRUE(testsupport::WriteDemoGameTree(first, &error)) << error;
    EXPECT_EQ(first.read(kLayouts), layouts);
    EXPECT_EQ(first.read("Save/profile.ini"), "saved");
}

}  // namespace
