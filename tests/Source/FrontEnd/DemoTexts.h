// The demo's English texts installed as the game's text table, with the
// game's string provider, so text keys in layouts show words.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "Source/Core/Text.h"
#include "Source/Core/TextKeys.h"
#include "Source/FrontEnd/Text/GameStringProvider.h"
#include "nixa/filesys.h"
#include "tools/demo/demotexts.h"
#include "tools/formats/texttable.h"

namespace fetest {

// Use as ASSERT_NO_FATAL_FAILURE(InstallDemoTexts()); undo with RemoveDemoTexts.
inline void InstallDemoTexts() {
    GUI_SetStringProvider(&TheGameStringProvider());
    Bytes table;
    ASSERT_TRUE(BuildTextTable(MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount), false, &table));
    auto* data = static_cast<uint8_t*>(FILESYS_alloc("text", int32_t(table.size()), 0));
    ASSERT_NE(data, nullptr);
    std::memcpy(data, table.data(), table.size());
    ASSERT_TRUE(InstallTextTable(data, uint32_t(table.size()), false, "text.ENG"));
}

inline void RemoveDemoTexts() {
    FreeTextTable();
    GUI_SetStringProvider(nullptr);
}

}  // namespace fetest
