// Damaged or missing sound data is said out loud: each sound file the game
// loads, missing, empty, cut short or full of garbage, is named on exactly
// one line of the alert channel (which a normal run keeps on) with what the
// game does without it, never through an assertion box, and the game goes on.
#include <functional>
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
#include "tools/formats/viv.h"
#include "nixa/bigdir.h"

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

// A bank larger than the sound memory has room for is named as such, not as
// a file that would not read.
TEST_F(AudioDataFaults, ABankTooLargeForTheSoundMemoryIsNamedOnceAsSuch) {
    const std::string file = "AUDIO/SFX/Gen.bnk";
    const int32_t room = MEM_largestfree(CLASS_AUDIO);
    ASSERT_GT(room, 0);
    ASSERT_TRUE(dir.write(file, std::string(size_t(room) + 4096, '\0')));
    testsupport::WarningCapture warnings;
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    for (int pass = 0; pass < 2; ++pass) {
        Load({file.c_str(), kBankGeneral});
        Settle();
    }
    ASSERT_EQ(printed.size(), 1u) << printed.takeText();
    EXPECT_NE(printed[0].find("Gen.bnk: no memory for its " + std::to_string(room + 4096) + " bytes; "),
              std::string::npos)
        << printed[0];
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(MEM_largestfree(CLASS_AUDIO), room) << "nothing of it is kept";
}

namespace {
// The members of an archive on disk, as its directory lists them.
std::vector<VivMember> ArchiveMembers(const std::string& bytes) {
    std::vector<VivMember> members;
    const auto* dir = reinterpret_cast<const BIGDIR*>(bytes.data());
    const uint32_t count = BIGFILE_count(dir, bytes.size());
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0, size = 0;
        const char* name = BIGFILE_find(dir, bytes.size(), nullptr, i, &offset, &size);
        if (!name || uint64_t(offset) + size > bytes.size()) continue;
        members.push_back({name, Bytes(bytes.begin() + offset, bytes.begin() + offset + size)});
    }
    return members;
}
}  // namespace

// Music, volumes and the police radio's recordings damaged in the ways a
// count, a value or an archive member can be: each file is named on one line
// with what the game does instead, and a damaged recording is never streamed
// (the sound stream would read on past it: an assertion box).
TEST_F(AudioDataFaults, EachSpoiltCountValueOrRecordingIsNamedOnce) {
    const std::string radio = "AUDIO/SPEECH/english/radio.viv";
    const std::string goodRadio = dir.read(radio);
    ASSERT_FALSE(goodRadio.empty());
    const std::vector<VivMember> members = ArchiveMembers(goodRadio);
    // The radio archive with its click recording changed (null: left out).
    auto withClick = [&](const std::function<void(Bytes*)>& change) {
        std::vector<VivMember> changed;
        for (VivMember m : members) {
            if (m.name == "click.dat") {
                if (!change) continue;
                change(&m.data);
            }
            changed.push_back(m);
        }
        Bytes out;
        EXPECT_TRUE(BuildViv(changed, VivOptions{}, &out));
        return std::string(out.begin(), out.end());
    };
    // Where the click's data begins in the whole archive.
    uint32_t clickAt = 0, clickSize = 0;
    ASSERT_TRUE(BIGFILE_find(reinterpret_cast<const BIGDIR*>(goodRadio.data()), goodRadio.size(), "click.dat", 0,
                             &clickAt, &clickSize));
    auto edit = [this](const std::string& file, const std::string& from, const std::string& to) {
        std::string text = dir.read(file);
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << file << ": " << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        Loader loader;
        std::function<std::string()> spoilt;  // the file's bytes; null: removed
    };
    const Loader music{"AUDIO/MUSIC/music.ini", kMusic}, volumes{"AUDIO/SFX/volumes.ini", kVolumes};
    const Loader speechFile{radio.c_str(), kSpeech};
    const Case cases[] = {
        {"numtunes counting tunes that are not there", music,
         [&] { return edit(music.file, "numtunes = 2", "numtunes = 4"); }},
        {"music.ini cut before its last tune", music,
         [&] { return Damaged(dir.read(music.file), Damage::kCutBeforeLastSection, true); }},
        {"more vocal tunes than tunes", music,
         [&] { return edit(music.file, "numvocaltunes = 1", "numvocaltunes = 3"); }},
        {"a volume that is no number", volumes, [&] { return edit(volumes.file, "player = 50", "player = loud"); }},
        {"a volume above its range", volumes, [&] { return edit(volumes.file, "music = 70", "music = 900"); }},
        {"a volume below its range", volumes, [&] { return edit(volumes.file, "track = 127", "track = -1"); }},
        {"a volume past any number", volumes,
         [&] { return edit(volumes.file, "speech = 127", "speech = 99999999999"); }},
        {"the radio archive missing", speechFile, nullptr},
        {"the click's recording missing", speechFile, [&] { return withClick(nullptr); }},
        {"the click's recording empty", speechFile, [&] { return withClick([](Bytes* d) { d->clear(); }); }},
        {"the click's recording cut short", speechFile,
         [&] { return withClick([](Bytes* d) { d->resize(d->size() / 2); }); }},
        {"the click's recording of garbage", speechFile, [&] {
             return withClick([](Bytes* d) {
                 for (size_t i = 0; i < d->size(); ++i) (*d)[i] = uint8_t(i * 37 + 11);
             });
         }},
        {"the radio archive cut in the click's recording", speechFile,
         [&] { return goodRadio.substr(0, clickAt + clickSize / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.loader.file;
        const std::string good = dir.read(file);
        if (c.spoilt) ASSERT_TRUE(dir.write(file, c.spoilt()));
        else ASSERT_TRUE(testsupport::RemoveTree(Path(file)));
        ReleaseAllCachedIniFiles();
        CloseAllBigArchives();
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        for (int pass = 0; pass < 2; ++pass) {
            Load(c.loader);
            if (c.loader.kind == kSpeech) {
                // The radio clicks: nothing of a damaged recording goes to the stream.
                engine.queued.clear();
                ASSERT_TRUE(speech->OpenStream());
                speech->Say(222, {});
                EXPECT_TRUE(engine.queued.empty()) << engine.queued.front();
            }
            Settle();
        }
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        const std::string name = file.substr(file.rfind('/') + 1);
        const std::vector<std::string> lines = printed.take();
        ASSERT_TRUE(dir.write(file, good));
        EXPECT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        if (lines.size() != 1) continue;
        EXPECT_NE(lines[0].find(name), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("; "), std::string::npos) << "says what the game does instead: " << lines[0];
    }
    // A click with a second variant whose recordings were cut off: the
    // variant's data follows the base data, and the member stops before it.
    {
        SCOPED_TRACE("the click's variant cut off");
        const std::string headers = "AUDIO/SPEECH/english/speechdr.viv";
        const std::string goodHeaders = dir.read(headers);
        SpeechBankDesc click;
        click.key = 4;
        SpeechSegmentDesc segment;
        segment.params = {0};
        segment.data = Bytes(700, 1);
        click.segments = {segment};
        click.variantHas = {{true}, {true}};
        click.variants = {{Bytes(700, 2)}};
        SpeechBankFiles files;
        ASSERT_TRUE(BuildSpeechBank(click, &files));
        auto replaced = [](const std::string& bytes, const std::string& member, const Bytes& data) {
            std::vector<VivMember> list = ArchiveMembers(bytes);
            for (VivMember& m : list)
                if (m.name == member) m.data = data;
            Bytes out;
            EXPECT_TRUE(BuildViv(list, VivOptions{}, &out));
            return std::string(out.begin(), out.end());
        };
        const Bytes base(files.data.begin(), files.data.begin() + long(files.data.size() / 2));
        ASSERT_TRUE(dir.write(headers, replaced(goodHeaders, "files\\radio\\click.hdr", files.header)));
        ASSERT_TRUE(dir.write(radio, replaced(goodRadio, "click.dat", base)));
        CloseAllBigArchives();
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
        speech->PostInit();
        Settle();
        const std::vector<std::string> lines = printed.take();
        ASSERT_TRUE(dir.write(headers, goodHeaders));
        ASSERT_TRUE(dir.write(radio, goodRadio));
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("radio.viv"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("click.dat"), std::string::npos) << lines[0];
    }
    // Whole, the radio clicks from its archive.
    CloseAllBigArchives();
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    engine.queued.clear();
    speech->PostInit();
    ASSERT_TRUE(speech->OpenStream());
    speech->Say(222, {});
    ASSERT_EQ(engine.queued.size(), 1u);
    EXPECT_NE(engine.queued[0].find("radio.viv"), std::string::npos) << engine.queued[0];
    Settle();
    EXPECT_TRUE(printed.empty()) << printed.front();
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
