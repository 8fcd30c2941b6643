// The bank table: banks loaded from disk and archives, checked before the
// engine sees them, shared between opponents of one engine type, freed once;
// the horns; and a grid larger than the bank table.
#include <cstring>

#include "tests/Source/Audio/AudioTestEnv.h"
#include "tests/support/PrintCapture.h"
#include "tools/demo/gamesounds.h"

namespace {

class AudioBanks : public AudioEnv {
protected:
    void SetUp() override {
        AudioEnv::SetUp();
        std::string error;
        dir.write("TRACKS/Demo/.keep", "");
        ASSERT_TRUE(WriteDemoGameSounds(dir.path(), 3, dir / "TRACKS/Demo", &error)) << error;
        // Engine types 0 and 1 with the codes of the opponent archive, type
        // 2 with a code it lacks.
        std::string ini = "[carinfo]\r\nmaxcars = 3\r\n";
        for (int i = 0; i < 2; ++i)
            ini += "[car" + std::to_string(i) + "]\r\nvivname = c" + std::to_string(i) + "\r\nengcode = e" +
                   std::to_string(i) + "\r\nexhcode = x" + std::to_string(i) + "\r\n";
        ini += "[car2]\r\nengcode = gone\r\n";
        dir.write("AUDIO/SFX/car.ini", ini);
        Open();
    }
    void TearDown() override {
        AudioEnv::TearDown();
        Audio_SetCarTable(nullptr, 0);
        Audio_LoadHornNames();
    }
    std::string Sfx(const char* name) { return dir / (std::string("AUDIO/SFX/") + name); }
};

TEST_F(AudioBanks, LoadsFromDiskAndArchivesAndAMissingFileLeavesTheEntryEmpty) {
    audio->LoadBank(Sfx("Gen").c_str(), 2, CLASS_AUDIO | 0x400);
    ASSERT_GE(audio->GetBank(2)->engineBank, 0);
    EXPECT_NE(nullptr, audio->GetBank(2)->memory);
    EXPECT_EQ(1, engine.Count("addbank "));
    audio->LoadBank(Sfx("nothere").c_str(), 4, CLASS_AUDIO | 0x400);
    EXPECT_EQ(-1, audio->GetBank(4)->engineBank);
    EXPECT_EQ(nullptr, audio->GetBank(4)->memory);
    EXPECT_EQ(1, audio->LoadBankFromArchive(Sfx("hornz.viv").c_str(), "genhorn.bnk", 13, CLASS_AUDIO | 0x400));
    EXPECT_EQ(0, audio->LoadBankFromArchive(Sfx("hornz.viv").c_str(), "nohorn.bnk", 14, CLASS_AUDIO | 0x400));
    EXPECT_EQ(-1, audio->GetBank(14)->engineBank) << "the entry is untouched";
    EXPECT_EQ(nullptr, audio->GetBank(49));
    // Level end: every bank unloaded and freed.
    audio->LevelDeInit();
    EXPECT_EQ(1, engine.Count("unloadbank -1"));
    EXPECT_EQ(-1, audio->GetBank(2)->engineBank);
    EXPECT_EQ(nullptr, audio->GetBank(2)->memory);
}

// Bank offsets and tag lengths are checked: a damaged bank is refused before
// the engine sees it.
TEST_F(AudioBanks, DamagedBanksAreRefused) {
    const Bytes good = BuildDemoEffectsBank(3, 300.0);
    char why[128];
    ASSERT_TRUE(Audio_CheckBank(good.data(), int32_t(good.size()), why, sizeof why)) << why;
    auto with = [&](size_t at, uint32_t value) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(value >> (8 * i));
        return b;
    };
    const uint32_t offset1 = uint32_t(good[24] | good[25] << 8 | good[26] << 16 | good[27] << 24);
    Bytes shortTag = good;
    shortTag.resize(20 + 4 * 3 + offset1 / 2);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"header only", Bytes(good.begin(), good.begin() + 12)},
        {"table past the end", with(4, 0xFFFF0000u)},
        {"offset past the end", with(24, 0x7FFFFFF0u)},
        {"offset wrapping back", with(24, 0xFFFFFFF0u)},
        {"cut inside a sample", shortTag},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Audio_CheckBank(c.bytes.data(), int32_t(c.bytes.size()), why, sizeof why)) << c.what;
        dir.write("AUDIO/SFX/bad.bnk", std::string(c.bytes.begin(), c.bytes.end()));
        engine.Clear();
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        audio->LoadBank(Sfx("bad").c_str(), 2, CLASS_AUDIO | 0x400);
        EXPECT_EQ(0, engine.Count("addbank")) << c.what;
        EXPECT_EQ(-1, audio->GetBank(2)->engineBank) << c.what;
        EXPECT_TRUE(printed.contains({"bad.bnk", "damaged"})) << c.what;
        EXPECT_TRUE(warnings.empty()) << c.what << ": damaged data is no assertion";
    }
    PRINT_forgetdatafaults();
    // A tag whose long length runs past the end.
    Bytes longTag = good;
    const size_t stream = 24 + offset1 + 4;
    longTag[stream + 1] = 0xFF;
    longTag[stream + 2] = 0x7F;
    EXPECT_FALSE(Audio_CheckBank(longTag.data(), int32_t(longTag.size()), why, sizeof why));
}

TEST_F(AudioBanks, OpponentsShareTheirEngineTypesBankAndHornsFallBack) {
    // Slots 0..3: types 0, 1, 1, 1; car 1 has no horn type; slot 4 has an
    // engine code the archive lacks.
    AddCar(0, "alpha", "enginetype = 0\r\nhorntype = 2\r\n");
    AddCar(1, "beta", "enginetype = 1\r\n");
    AddCar(2, "gamma", "enginetype = 1\r\nhorntype = 1\r\n");
    AddCar(3, "delta", "enginetype = 1\r\nhorntype = 40\r\n");
    AddCar(4, "eps", "enginetype = 2\r\nhorntype = 0\r\n");
    audio->LoadCarBanks();
    const AudioBank* b = audio->GetBank(kBankFirstOpponent);
    EXPECT_EQ(0, b[0].engineType);
    EXPECT_EQ(1, b[1].engineType);
    EXPECT_NE(b[0].engineBank, b[1].engineBank);
    for (int k = 2; k <= 3; ++k) {
        EXPECT_EQ(b[1].engineBank, b[k].engineBank) << k;
        EXPECT_EQ(nullptr, b[k].memory) << "shares, owns nothing " << k;
    }
    EXPECT_NE(nullptr, b[1].memory);
    EXPECT_EQ(-1, b[4].engineType) << "fell back to genopp";
    EXPECT_GE(b[4].engineBank, 0);
    EXPECT_GE(audio->GetBank(kBankGenericCar)->engineBank, 0);
    // Horns: player 0's car in bank 29, the others by slot.
    EXPECT_GE(audio->GetBank(kBankPlayerHorn)->engineBank, 0);
    EXPECT_EQ(-1, audio->GetBank(kBankFirstHorn)->engineBank) << "slot 0 is the player's";
    for (int k = 1; k <= 4; ++k) EXPECT_GE(audio->GetBank(kBankFirstHorn + k)->engineBank, 0) << k;
    // Every block is freed once at level end (a double free would trip the heap).
    audio->LevelDeInit();
    for (int k = 0; k < kAudioBanks; ++k) EXPECT_EQ(nullptr, audio->GetBank(k)->memory);
}

TEST_F(AudioBanks, HornNamesComeFromHornzIni) {
    Audio_LoadHornNames();
    EXPECT_STREQ("horn0", Audio_GetHornName(0));
    EXPECT_STREQ("horn3", Audio_GetHornName(7));
    EXPECT_EQ(nullptr, Audio_GetHornName(16));
    dir.write("AUDIO/SFX/hornz.ini", "[horn3]\r\nname = loud\r\n");
    Audio_LoadHornNames();
    EXPECT_STREQ("genhorn", Audio_GetHornName(0));
    EXPECT_STREQ("loud", Audio_GetHornName(3));
}

// More cars than the bank table's 16 slots: the cars in slots 16 and up get
// no engine or horn bank of their own, and nothing runs past the table.
TEST_F(AudioBanks, ALargerGridStaysInsideTheBankTable) {
    for (int k = 0; k < CarManager::kCarSlots; ++k) AddCar(k, "car" + std::to_string(k), "enginetype = " + std::to_string(k % 2) + "\r\nhorntype = 1\r\n");
    audio->LoadCarBanks();
    EXPECT_GE(audio->GetBank(kBankFrontEnd - 1)->engineBank, 0) << "slot 15's engine";
    EXPECT_EQ(-1, audio->GetBank(kBankFrontEnd)->engineBank) << "slot 16 does not reach the front end's bank";
    EXPECT_GE(audio->GetBank(kBankFirstHorn + 15)->engineBank, 0);
    // Two engine types, 15 horns by slot and the player's, the generic car:
    // nothing for slots 16 and up (whose horn would land on bank 29 and up).
    EXPECT_EQ(2 + 16 + 1, engine.Count("addbank "));
    audio->LevelDeInit();
}

}  // namespace
