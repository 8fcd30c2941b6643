// Damaged or missing sound data is said out loud: each sound file the game
// loads, missing, empty, cut short or full of garbage, is named on exactly
// one line of the alert channel (which a normal run keeps on) with what the
// game does without it, never through an assertion box, and the game goes on.
#include <string>
#include <vector>

#include "Source/Audio/Phrase/Phrase.h"
#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "tests/Source/Audio/AudioTestEnv.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tools/demo/demospeech.h"
#include "tools/demo/gamesounds.h"
#include "tools/formats/speech.h"

namespace {

using testsupport::Damage;
using testsupport::Damaged;

class AudioDataFaults : public AudioEnv {
protected:
    void SetUp() override {
        AudioEnv::SetUp();
        snprintf(paths->mPaths[6], kPathLength, "%s/AUDIO/SPEECH/", dir.path().c_str());
        std::string error;
        ASSERT_TRUE(dir.write("TRACKS/Demo/.keep", "") && dir.write("AUDIO/SPEECH/english/.keep", ""));
        ASSERT_TRUE(WriteDemoGameSounds(dir.path(), 2, dir / "TRACKS/Demo", &error)) << error;
        ASSERT_TRUE(WriteDemoSpeech(dir.path(), &error, false)) << error;
        Open();
        PRINT_forgetdatafaults();
    }
    void TearDown() override {
        speech->DeInit();
        Speech::ClearBankSlots();
        AudioEnv::TearDown();
        PRINT_forgetdatafaults();
    }
    // How the game loads each file: a bank entry, or the loader's own kind.
    enum { kFrontEndBank = -1, kVolumes = -2, kMusic = -3, kSpeech = -4 };
    struct Loader {
        const char* file;
        int kind;
    };
    void Load(const Loader& loader) {
        const std::string file = loader.file;
        switch (loader.kind) {
            case kFrontEndBank: audio->FrontEndInit(); break;
            case kVolumes: audio->LoadVolumes(); break;
            case kMusic: audio->LoadPlaylist(0); break;
            case kSpeech: speech->PostInit(); break;
            default: audio->LoadBank(Base(file).c_str(), loader.kind, CLASS_AUDIO | 0x400); break;
        }
    }
    // What a load took is given back before the next.
    void Settle() {
        speech->DeInit();
        audio::FreeAllBanks();
    }
    std::string Path(const std::string& file) const { return dir / file; }
    std::string Base(const std::string& file) const { return Path(file.substr(0, file.rfind('.'))); }
};

TEST_F(AudioDataFaults, EachDamagedSoundFileIsNamedOnceWithWhatTheGameDoesInstead) {
    const Loader loaders[] = {
        {"AUDIO/SFX/Gen.bnk", kBankGeneral},    {"AUDIO/SFX/siren.bnk", kBankSiren},
        {"TRACKS/Demo/track.bnk", kBankTrack},  {"AUDIO/SFX/fesfx.bnk", kFrontEndBank},
        {"AUDIO/SFX/volumes.ini", kVolumes},    {"AUDIO/MUSIC/music.ini", kMusic},
        {"AUDIO/SPEECH/english/events.evt", kSpeech}, {"AUDIO/SPEECH/english/speechdr.viv", kSpeech},
        {"AUDIO/SPEECH/english/spchbnks.ini", kSpeech},
    };
    for (const Loader& loader : loaders) {
        const std::string file = loader.file;
        const std::string good = dir.read(file);
        ASSERT_FALSE(good.empty()) << file;
        const bool ini = file.size() > 4 && file.compare(file.size() - 4, 4, ".ini") == 0;
        const std::string name = file.substr(file.rfind('/') + 1);
        // The whole file: nothing is said.
        {
            testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
            Load(loader);
            Settle();
            EXPECT_TRUE(printed.empty()) << file << ": " << printed.front();
        }
        for (Damage damage : testsupport::kEveryDamage) {
            SCOPED_TRACE(file + " " + testsupport::DamageName(damage));
            if (damage == Damage::kMissing) ASSERT_TRUE(testsupport::RemoveTree(Path(file)));
            else ASSERT_TRUE(dir.write(file, Damaged(good, damage, ini)));
            ReleaseAllCachedIniFiles();
            PRINT_forgetdatafaults();
            testsupport::WarningCapture warnings;
            testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
            // Loaded twice, as the game does at each start of a race: said once.
            for (int pass = 0; pass < 2; ++pass) {
                Load(loader);
                Settle();
            }
            ASSERT_EQ(printed.size(), 1u) << printed.takeText();
            EXPECT_NE(printed[0].find(name), std::string::npos) << printed[0];
            EXPECT_NE(printed[0].find("; "), std::string::npos) << "says what the game does instead: " << printed[0];
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        }
        ASSERT_TRUE(dir.write(file, good));
    }
}

// Whether the radio got going or its events file was missing or damaged, the
// phrase engine has the bank table speech gave it while speech lives, and
// takes no bank once speech has gone: the table's block is free then, and
// whatever the heap puts there next (the sound subsystem of a new game) would
// be written over.
TEST_F(AudioDataFaults, OnceSpeechHasGoneThePhraseEngineTakesNoBank) {
    const std::string file = "AUDIO/SPEECH/english/events.evt";
    const std::string good = dir.read(file);
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* what;
        bool damaged;
        Damage damage;
    };
    const Case cases[] = {
        {"whole", false, Damage::kMissing},   {"missing", true, Damage::kMissing},
        {"empty", true, Damage::kEmpty},      {"cut short", true, Damage::kCut},
        {"garbage", true, Damage::kGarbage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.damaged) ASSERT_TRUE(dir.write(file, good));
        else if (c.damage == Damage::kMissing) ASSERT_TRUE(testsupport::RemoveTree(Path(file)));
        else ASSERT_TRUE(dir.write(file, Damaged(good, c.damage, false)));
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        speech->PostInit();
        std::vector<uint8_t> header(16, 0);
        const int32_t handle = SPEECH_registerbank(header.data(), int32_t(header.size()));
        EXPECT_GE(handle, 0) << "a header the engine takes while speech lives";
        speech->DeInit();
        std::vector<uint8_t> later(16, 0);
        EXPECT_EQ(SPEECH_registerbank(later.data(), int32_t(later.size())), -1);
        EXPECT_EQ(SPEECH_getbank(handle), nullptr);
    }
    ASSERT_TRUE(dir.write(file, good));
}

}  // namespace
