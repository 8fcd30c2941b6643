// Toolkit tests that read and write files: the toolkit started on a 2 MB
// heap with a fresh scratch folder as its data path; at the end the toolkit
// heap must be empty again and the folder goes. A fixture that adds its own
// steps calls these first (SetUp) or last (TearDown).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "TestHeap.h"
#include "gui/GStringCache.h"
#include "gui/GToolkit.h"
#include "gui/GUIStr.h"
#include "tests/support/TempDir.h"

// The narrow text of a toolkit string; "" when it has none.
inline std::string Str(const GUIStr& s) { return s.GetNarrow() ? s.GetNarrow() : ""; }

class ToolkitFolderTest : public ::testing::Test {
protected:
    explicit ToolkitFolderTest(const char* folderPrefix) : scratch(folderPrefix), dir(scratch.path()) {}

    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        static const GUIHostCallbacks host = {nullptr, nullptr, nullptr, nullptr, nullptr};
        ASSERT_EQ(GUI_Init(&host, 2 << 20, nullptr, GUI_VERSION), 0);
        GUI_SetDataPath((dir + "/").c_str());
    }
    void TearDown() override {
        EXPECT_EQ(GUI_Shutdown(), 0) << "blocks left on the toolkit heap";
        GUI_SetDataPath(nullptr);
        EXPECT_TRUE(scratch.remove());
    }
    // A file in the data folder.
    void WriteFile(const std::string& name, const std::string& text) { scratch.write(name, text); }

    testsupport::TempDir scratch;
    const std::string dir;
};
