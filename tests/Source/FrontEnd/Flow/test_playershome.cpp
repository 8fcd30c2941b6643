// The tests run the game in the home of whoever runs them, where a player may
// keep profiles of their own. Here that home holds a player's profile under
// the new player's name, with a gearbox and money of its own, noted as the
// last one used, and no documents folder is named (as in a desktop session).
// The whole game in the tests' harness, the race without the menus as well
// as the game through its menus, neither starts with that profile nor
// writes a byte in that home; a run keeps its saves with its own data, where
// a later run over that data finds them and no other test does.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/PlayerProfile.h"
#include "tests/support/Files.h"
#include "tests/support/SavedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/WholeGameFlow.h"
#include "tools/formats/profile.h"

namespace playershome {

using testsupport::ScriptStep;

constexpr uint32_t kEnter = 28, kEscape = 1, kDown = 208, kRight = 205;
constexpr const char* kSaveFolder = "Documents/QX Games/Tarvex Brakhan 2 (DEMO)";
constexpr int32_t kPlayersMoney = 987654;
constexpr int32_t kManual = 1;

// Every file and folder under root, with the files' bytes.
std::map<std::string, std::string> Contents(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = fs::relative(it->path(), root).string();
        out[name] = it->is_directory() ? std::string("<folder>") : testsupport::ReadFile(it->path().string());
    }
    return out;
}

using ProfileBytes = std::vector<uint8_t>;
ProfileBytes PlayerOnesProfile() {
    GameRules* rules = GetGameRules();
    const PlayerProfile* p = rules ? rules->GetDriverProfile(0) : nullptr;
    if (!p) return {};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p);
    return ProfileBytes(bytes, bytes + sizeof(PlayerProfile));
}
int32_t MoneyOf(const ProfileBytes& p) {
    int32_t money = 0;
    if (p.size() == sizeof(PlayerProfile)) std::memcpy(&money, p.data() + offsetof(PlayerProfile, mMoney), sizeof money);
    return money;
}

class PlayersHome : public ::testing::Test {
protected:
    void SetUp() override {
        profilefile::ProfileSpec spec;
        spec.name = "Driver";
        spec.money = kPlayersMoney;
        const Bytes profile = profilefile::Write(spec);
        ASSERT_TRUE(mHome.write(std::string(kSaveFolder) + "/Driver.sav", std::string(profile.begin(), profile.end())));
        ASSERT_TRUE(mHome.write(std::string(kSaveFolder) + "/lastprof.ini", "[lastprof]\r\nprof=Driver\r\n"));
        setenv("HOME", mHome.path().c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        mBefore = Contents(mHome.path());
        ASSERT_EQ(mBefore.size(), 5u) << "the player's save folder, its two files and the folders above it";
    }
    void ExpectTheHomeAsItWas() {
        EXPECT_EQ(Contents(mHome.path()), mBefore) << "the home the tests ran under was changed";
    }

    testsupport::SavedEnv mSavedHome{"HOME"}, mSavedDocuments{"XDG_DOCUMENTS_DIR"};
    testsupport::TempDir mHome{"qrz_playershome"};
    std::map<std::string, std::string> mBefore;
};

TEST_F(PlayersHome, TheRaceWithoutTheMenusStartsWithANewProfileAndLeavesTheHomeAsItWas) {
    EnsureGameHeap();
    testsupport::TempDir data{"qrz_homerace"};
    std::string why;
    ASSERT_TRUE(testsupport::WriteDemoGameTree(data, &why)) << why;
    {
        testsupport::WholeGameRace race;
        ASSERT_TRUE(race.Start(data.path(), testsupport::WholeGameRace::Setup{}, &why)) << why;
        const PlayerProfile* profile = GetGameRules() ? GetGameRules()->GetDriverProfile(0) : nullptr;
        ASSERT_NE(profile, nullptr);
        EXPECT_NE(profile->mMoney, kPlayersMoney) << "the race took the player's own profile";
        EXPECT_NE(profile->mTransmission, kManual) << "the race took the player's own gearbox";
        race.Ticks(120);
        race.Stop();
    }
    ExpectTheHomeAsItWas();
}

// What each run started with, on its first pass of the main menu, and what
// the first had when it left: player 1's profile and the menu music's volume.
struct Look {
    ProfileBytes profile;
    int32_t volume = -1;
};
std::vector<Look> gLooks;
void LookAtTheMenu(GUI*) { gLooks.push_back(Look{PlayerOnesProfile(), GetGameSetting(kSettingMenuMusicVolume)}); }

std::vector<ScriptStep> LookThenLeave() {
    return {
        {"TitleScreen", 60, nullptr, ScriptStep::kCall, 0, &testsupport::ClickTheTitle},
        {"Main", 8, nullptr, ScriptStep::kCall, 0, &LookAtTheMenu},
        {"Main", 10, nullptr, ScriptStep::kKey, kEscape},
    };
}

int Play(std::vector<ScriptStep> script, const testsupport::TempDir* data, std::string* why) {
    testsupport::Player player;
    player.script = std::move(script);
    player.backend = D3D8Backend::Null;
    player.screensOnPassClock = true;
    player.giveUpAfterIdles = 20000;
    const int exitCode = testsupport::RunScriptedGame(&player, why, data);
    if (exitCode != -1 && player.next != player.script.size()) {
        *why = "the script stopped at step " + std::to_string(player.next) + ", screens seen:";
        for (const std::string& screen : player.seen) *why += " " + screen;
        return -1;
    }
    return exitCode;
}

TEST_F(PlayersHome, TheGameKeepsItsSavesWithItsDataAndLeavesThePlayersAlone) {
    gLooks.clear();
    testsupport::TempDir data{"qrz_homegame"};
    // The menu music turned up on the options' audio page: the options keep
    // the new player's profile, volumes and all, as they close.
    std::vector<ScriptStep> first = {
        {"TitleScreen", 60, nullptr, ScriptStep::kCall, 0, &testsupport::ClickTheTitle},
        {"Main", 8, nullptr, ScriptStep::kCall, 0, &LookAtTheMenu},
        {"Main", 10, nullptr, ScriptStep::kKey, kDown},
        {"Main", 14, nullptr, ScriptStep::kKey, kEnter},
        {"Options", 10, nullptr, ScriptStep::kKey, kRight},  // controls -> audio
        {"Options", 16, nullptr, ScriptStep::kKey, kDown},   // into the page: the first volume
        {"Options", 20, nullptr, ScriptStep::kKey, kRight},
        {"Options", 24, nullptr, ScriptStep::kKey, kRight},
        {"Options", 30, nullptr, ScriptStep::kKey, kEscape},
        {"Main", 8, nullptr, ScriptStep::kCall, 0, &LookAtTheMenu},
        {"Main", 10, nullptr, ScriptStep::kKey, kEscape},
    };
    std::string why;
    ASSERT_EQ(Play(first, &data, &why), 0) << why;
    ExpectTheHomeAsItWas();
    ASSERT_EQ(Play(LookThenLeave(), &data, &why), 0) << why;
    ExpectTheHomeAsItWas();
    testsupport::TempDir other{"qrz_homeother"};
    ASSERT_EQ(Play(LookThenLeave(), &other, &why), 0) << why;
    ExpectTheHomeAsItWas();

    ASSERT_EQ(gLooks.size(), 4u);
    for (const Look& look : gLooks) {
        ASSERT_EQ(look.profile.size(), sizeof(PlayerProfile));
        EXPECT_NE(MoneyOf(look.profile), kPlayersMoney) << "a run took the player's own profile";
    }
    const Look &fresh = gLooks[0], &turnedUp = gLooks[1], &again = gLooks[2], &elsewhere = gLooks[3];
    ASSERT_GT(turnedUp.volume, fresh.volume) << "the options turned the music up";
    EXPECT_EQ(again.volume, turnedUp.volume) << "the next run over the same data has what the first saved";
    EXPECT_EQ(again.profile, turnedUp.profile);
    EXPECT_EQ(elsewhere.volume, fresh.volume) << "a run over other data starts afresh";
    EXPECT_EQ(elsewhere.profile, fresh.profile);
}

}  // namespace playershome
