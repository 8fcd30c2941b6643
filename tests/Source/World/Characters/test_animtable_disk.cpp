// Animation tables and character tables read from disk on the null device:
// "<name>\animbank.o" found in any letter case, linked with the bank
// resolver (its event names numbered), and a character's table shared by
// every actor of that character.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Characters/CharacterTable.h"
#include "cmn/zolt/anim/Bank.h"
#include "tests/Source/NullGraphicsEnv.h"
#include "tools/formats/anim.h"
#include "tools/formats/bytes.h"

namespace {

class AnimTableDiskTest : public nullgraphics::Env {
protected:
    void SetUp() override {
        nullgraphics::Env::SetUp();
        ASSERT_TRUE(ZOLTAnim::Init(200000));
        ShutdownAnimEvents();
    }
    void TearDown() override {
        ShutdownAnimEvents();
        ZOLTAnim::Shutdown();
        nullgraphics::Env::TearDown();
    }
    // The demo figure's bank, with a walk and its event track by their game names.
    static void WriteBank(const std::string& folder) {
        elfobj::ObjectWriter w;
        const uint32_t raw = animwriter::EmitRawChannel(w, 2, {0}, {{1.0f}, {2.0f}});
        const uint32_t walk = animwriter::EmitComposite(w, 1, 30, {raw});
        const uint32_t events = animwriter::EmitEventTrack(w, 3, {{0, 5.0f}});
        w.SetPointer(w.Data(), events + 8, w.AddImport("event.footstep"), 0);
        animwriter::EmitBank(w, "bank", {{"t21_q", walk}, {"E_t21", events}});
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(WriteBytesToFile(folder + "/animbank.o", w.Build()));
    }
};

TEST_F(AnimTableDiskTest, ABankIsReadFromTheCharactersFolderAndItsEventsAreNumbered) {
    WriteBank("driver");
    AnimTable table;
    ASSERT_TRUE(table.Load("Driver", 3, CLASS_CHARACTER));
    EXPECT_STREQ(table.Name(), "Driver");
    ASSERT_NE(table.mpModule, nullptr);
    EXPECT_TRUE(table.mOwnsModule);
    ASSERT_NE(table.FindEntry(21), nullptr);
    EXPECT_NE(table.FindEntry(21)->mpAnimation, nullptr);
    ASSERT_NE(table.FindEntry(2000021), nullptr);
    EXPECT_GE(GetAnimEventRegistry()->Find("footstep"), 0);
    // Loading again from a folder without a bank empties the table.
    EXPECT_FALSE(table.Load("Nobody", 3, CLASS_CHARACTER));
    EXPECT_EQ(table.mCount, 0);
    EXPECT_EQ(table.FindEntry(21), nullptr);
    EXPECT_EQ(table.mpModule, nullptr);
    AnimTable missing;
    EXPECT_FALSE(missing.Load("Nobody", 3, CLASS_CHARACTER));
    EXPECT_EQ(missing.mCount, 0);
    EXPECT_EQ(missing.FindEntry(21), nullptr);
}

TEST_F(AnimTableDiskTest, TwoActorsOfOneCharacterShareItsAnimationTable) {
    WriteBank("CopDriver");
    CharacterTable characters;
    CharacterTableEntry* a = characters.FindOrLoadCharacter("CopDriver");
    CharacterTableEntry* b = characters.FindOrLoadCharacter("CopDriver");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(characters.mCount, 1);
    EXPECT_EQ(a->mAnimTable.mCount, 2);
    EXPECT_NE(a->mAnimTable.FindEntry(21), nullptr);
    // No model folder: the model stands without module, the texture without shapes.
    ModelTableEntry* model = a->FindOrLoadModel("CopDriver", "Model0");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->mpModel, nullptr);
    TextureFile* texture = model->FindOrLoadTexture("CopDriver", "Model0", "Tex0.fsh");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mpShapeFile, nullptr);
    model->SelectTexture(texture);
    EXPECT_EQ(model->mpSelected, texture);
}

}  // namespace
