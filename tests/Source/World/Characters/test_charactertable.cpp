// Character tables: characters, models and textures loaded once and shared,
// deleted when the last user lets go, names compared exactly (case matters)
// and cut to their fields, and missing files leaving empty entries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Source/World/Characters/CharacterTable.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/PrintCapture.h"

namespace {

// Each test gets a table of its own. A test that checks what the table's end does calls
// table.reset() itself; otherwise the unique_ptr ends the table with the fixture.
class CharacterTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        table = std::make_unique<CharacterTable>();
    }
    // What an actor binds: one use of each.
    struct Binding {
        // Plain pointers that own nothing. They hold good until the last use is let go, since that
        // release deletes the entry.
        CharacterTableEntry* character;
        ModelTableEntry* model;
        TextureFile* texture;
    };
    // Goes down the chain, because a model is looked up in its character and a texture in its
    // model. FindOrLoad takes no use by itself, so the three AddRef calls supply what Unbind gives
    // back: two Binds of the same names leave the character's mRefs at 2.
    Binding Bind(const char* character, const char* model, const char* texture) {
        Binding b{table->FindOrLoadCharacter(character), nullptr, nullptr};
        EXPECT_NE(b.character, nullptr);
        b.model = b.character->FindOrLoadModel(character, model);
        EXPECT_NE(b.model, nullptr);
        b.texture = b.model->FindOrLoadTexture(character, model, texture);
        EXPECT_NE(b.texture, nullptr);
        b.character->AddRef();
        b.model->AddRef();
        b.texture->AddRef();
        return b;
    }
    // What an actor's end does: texture, model, character.
    void Unbind(const Binding& b) {
        // Child before parent: each release goes through the entry above it, and letting go of the
        // last use deletes that entry. Releasing the character first could leave b.model pointing
        // at a deleted model.
        b.model->ReleaseTexture(b.texture);
        b.character->ReleaseModel(b.model);
        table->ReleaseCharacter(b.character);
    }
    std::unique_ptr<CharacterTable> table;
};

TEST_F(CharacterTableTest, ActorsWithTheSameResourcesShareOneEntryOfEachUntilTheLastLetsGo) {
    // Read before the first Bind, since the numbering runs on from whatever earlier tests made and
    // the first entry here must get exactly this number.
    const int32_t number = NextCharacterEntryNumber();
    const Binding one = Bind("Driver", "Model0", "Tex0.fsh");
    const Binding two = Bind("Driver", "Model0", "Tex0.fsh");
    EXPECT_EQ(one.character, two.character);
    EXPECT_EQ(one.model, two.model);
    EXPECT_EQ(one.texture, two.texture);
    EXPECT_EQ(table->mCount, 1);
    EXPECT_EQ(one.character->mModels.mCount, 1);
    EXPECT_EQ(one.model->mTextures.mCount, 1);
    EXPECT_EQ(one.character->mRefs, 2);
    // The second Bind found the entry already there and used up no number, which is why the
    // reloaded character further down gets number + 1 and not number + 2.
    EXPECT_EQ(one.character->mNumber, number);
    EXPECT_EQ(std::string(one.character->GetName()), "characterTableEntry(" + std::to_string(number) + ")");
    EXPECT_STREQ(one.character->CharacterName(), "Driver");
    EXPECT_STREQ(one.model->GetName(), "Model0");
    EXPECT_STREQ(one.texture->GetName(), "textureFile");
    // No files: the entries stand empty and binding still works.
    EXPECT_EQ(one.character->mAnimTable.mCount, 0);
    EXPECT_EQ(one.model->mpModule, nullptr);
    EXPECT_EQ(one.model->mpModel, nullptr);
    EXPECT_EQ(one.texture->mpShapeFile, nullptr);
    // Takes the uses from 2 to 1 and deletes nothing. The pointers in one and two are equal, so
    // those in two must still be good afterwards.
    Unbind(one);
    EXPECT_EQ(table->mCount, 1);
    EXPECT_EQ(table->FindCharacter("Driver"), two.character);
    EXPECT_EQ(two.character->FindModel("Model0"), two.model);
    EXPECT_EQ(two.model->FindTexture("Tex0.fsh"), two.texture);
    Unbind(two);
    EXPECT_EQ(table->mCount, 0);
    // Find gives null for a name the table doesn't hold, where FindOrLoad would make an entry.
    // From here on the pointers in one and two are dead and may not be followed.
    EXPECT_EQ(table->FindCharacter("Driver"), nullptr);
    // Numbers count on for every entry ever made.
    const Binding three = Bind("Driver", "Model0", "Tex0.fsh");
    EXPECT_EQ(three.character->mNumber, number + 1);
    Unbind(three);
}

TEST_F(CharacterTableTest, OneModelWithTwoTexturesIsSharedAndEachActorSelectsItsOwn) {
    // Both bindings share the character and the model, which have two uses each, while each
    // texture has one. Unbinding blue therefore deletes Tex1.fsh alone.
    const Binding red = Bind("CopDriver", "Model1", "Tex0.fsh");
    const Binding blue = Bind("CopDriver", "Model1", "Tex1.fsh");
    EXPECT_EQ(red.model, blue.model);
    EXPECT_NE(red.texture, blue.texture);
    EXPECT_EQ(red.model->mTextures.mCount, 2);
    // Loading or finding a texture does not select it; that takes a SelectTexture call.
    EXPECT_EQ(red.model->mpSelected, nullptr);
    red.model->SelectTexture(red.texture);
    EXPECT_EQ(red.model->mpSelected, red.texture);
    // The selection is one pointer on the shared model, so blue's choice replaces red's. An actor
    // can't count on its own texture still being selected after another has chosen.
    blue.model->SelectTexture(blue.texture);
    EXPECT_EQ(red.model->mpSelected, blue.texture);
    Unbind(blue);
    EXPECT_EQ(red.model->mpSelected, nullptr) << "a deleted texture is not kept selected";
    EXPECT_EQ(red.model->mTextures.mCount, 1);
    Unbind(red);
    EXPECT_EQ(table->mCount, 0);
}

TEST_F(CharacterTableTest, NamesDifferingOnlyInCaseLoadTwiceAndLongNamesAreCutToTheirFields) {
    CharacterTableEntry* upper = table->FindOrLoadCharacter("Driver");
    CharacterTableEntry* lower = table->FindOrLoadCharacter("driver");
    EXPECT_NE(upper, lower);
    EXPECT_EQ(table->mCount, 2);
    // Nothing in this test takes a use, so these entries stay at no uses. That alone does not
    // delete them: they go on a release or when the table ends.
    ModelTableEntry* a = upper->FindOrLoadModel("Driver", "Model0");
    ModelTableEntry* b = upper->FindOrLoadModel("Driver", "MODEL0");
    EXPECT_NE(a, b);
    // A long name is reported once and then remembered, so the memory is cleared first. Otherwise
    // a report made by an earlier test could keep this one silent.
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    const char* longName = "ACharacterWithAVeryLongName";
    CharacterTableEntry* cut = table->FindOrLoadCharacter(longName);
    ASSERT_NE(cut, nullptr);
    // The field keeps 15 characters: "ACharacterWith" is 14, and the "A" of "AVery" is the last to
    // fit.
    EXPECT_STREQ(cut->CharacterName(), "ACharacterWithA");
    EXPECT_NE(out.takeText().find("keeps \"ACharacterWithA\""), std::string::npos);
    PRINT_forgetdatafaults();
    // The long name finds the entry it made, once.
    EXPECT_EQ(table->FindOrLoadCharacter(longName), cut);
    // Upper, lower and the cut one. The lookup has to allow for the cut: comparing the full name
    // with the stored 15 characters would miss and add a new entry at each call.
    EXPECT_EQ(table->mCount, 3);
    ModelTableEntry* model = cut->FindOrLoadModel(longName, "AModelNameThatGoesOnAndOn");
    EXPECT_STREQ(model->mName, "AModelNameThatG");
    EXPECT_EQ(cut->FindOrLoadModel(longName, "AModelNameThatGoesOnAndOn"), model);
    TextureFile* texture = model->FindOrLoadTexture(longName, "AModelNameThatGoesOnAndOn", "ATextureNameOfManyLetters.fsh");
    EXPECT_STREQ(texture->mName, "ATextureNameOfM");
    // The match is made on the texture name within this model, so passing "x" as the model name
    // still finds the same entry.
    EXPECT_EQ(model->FindOrLoadTexture(longName, "x", "ATextureNameOfManyLetters.fsh"), texture);
    // Nobody took a use: the table's end deletes them all.
    table.reset();
}

// A character, model or texture name too long for its field (from an actor
// definition or a level) is said once on the alert channel, naming where the
// name leads and what the table keeps; the actor binds all the same.
TEST_F(CharacterTableTest, EachLongNameIsSaidOnceNamingWhereItLeadsAndWhatIsKept) {
    const std::string longCharacter = "ACharacterWithAVeryLongName", longModel = "AModelNameThatGoesOnAndOn",
                      longTexture = "ATextureNameOfManyLetters.fsh";
    // For each row, one name is too long and the other two fit. The said words must all turn up in
    // the one alert: the path down to the long name, and the quoted 15 characters kept.
    const struct {
        const char* what;
        std::string character, model, texture;
        std::vector<std::string> said;
    } rows[] = {
        {"character", longCharacter, "Model1", "Tex1.fsh", {longCharacter, "\"ACharacterWithA\""}},
        {"model", "Driver", longModel, "Tex1.fsh", {"Driver/" + longModel + ":", "\"AModelNameThatG\""}},
        {"texture", "Driver", "Model1", longTexture, {"Driver/Model1/" + longTexture, "\"ATextureNameOfM\""}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts with no remembered reports and with fresh captures, so the count of one
        // below belongs to this row alone.
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        const Binding one = Bind(r.character.c_str(), r.model.c_str(), r.texture.c_str());
        const Binding two = Bind(r.character.c_str(), r.model.c_str(), r.texture.c_str());
        EXPECT_EQ(one.texture, two.texture) << "the long name finds what it made";
        Unbind(two);
        Unbind(one);
        // Both uses are gone by now, so the entry was deleted and is made anew here. The alert
        // must still not repeat: what has been said is remembered apart from the table.
        const Binding again = Bind(r.character.c_str(), r.model.c_str(), r.texture.c_str());
        Unbind(again);
        // An ASSERT, because the lines below index alert[0].
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        for (const std::string& word : r.said) EXPECT_NE(alert[0].find(word), std::string::npos) << alert[0];
        EXPECT_NE(alert[0].find("longer than 15 characters"), std::string::npos) << alert[0];
        // The message after << is evaluated when the check fails, so front() is not called on an
        // empty capture.
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    // Leaves no remembered reports behind that would silence a later test using the same names.
    PRINT_forgetdatafaults();
}

TEST_F(CharacterTableTest, ATableEndingWhileAnEntryIsInUseLeavesItAliveAndUnlinked) {
    CharacterTableEntry* kept = table->FindOrLoadCharacter("Driver");
    table->FindOrLoadCharacter("Other");
    // One use on kept and none on "Other", so the table's end deletes the second and has to leave
    // the first alive.
    kept->AddRef();
    table.reset();
    // The links must be cleared, or kept would go on pointing at a neighbour that has just been
    // deleted.
    EXPECT_EQ(kept->mpPrev, nullptr);
    EXPECT_EQ(kept->mpNext, nullptr);
    EXPECT_STREQ(kept->CharacterName(), "Driver");
    // Release called on the entry itself lowers the count without deleting it. With the table
    // gone, the delete falls to whoever held the last use.
    kept->Release();
    delete kept;
}

}  // namespace
