// The speech writers: the authoring text of event files, and the demo's
// speech folder, whose every radio event builds into segments that lie in
// their bank's data as stream items.
#include <cstring>
#include <map>

#include "nixa/bigdir.h"
#include "tests/Source/Audio/Phrase/PhraseFixture.h"
#include "tests/support/TempDir.h"
#include "tools/demo/demospeech.h"

namespace phrasetest {
namespace {

TEST(SpeechAuthoring, TextDescribesTheSameFileAsTheWriter) {
    const char* text =
        "# a comment line\n"
        "file bank=1 group=2 maxlength=3000 minpriority=4\n"
        "event 15 priority=10 expiry=600 repeat=2 chance=80 flags=0x01\n"
        "condition 9 1 0\n"
        "valuemask 2\n"
        "follow 16 17\n"
        "alt weight=0x21 chance=90 mask=0x80 values=0x80 mode=2 masks=0x30\n"
        "item 1 cond=2:0xFF:0 cond=254\n"
        "item 6 kind=1 value=3\n"
        "event 16\r\n"
        "alt\n"
        "item 1000\n";
    SpeechEventFileDesc parsed;
    std::string error;
    ASSERT_TRUE(ParseSpeechEvents(text, &parsed, &error)) << error;

    // The same file built by hand. The test compares the written bytes of both, so whatever the
    // text leaves out must also end up as the value the description has by default.
    SpeechEventFileDesc want;
    want.bank = 1;
    want.group = 2;
    want.maxLength = 3000;
    want.minPriority = 4;
    // Event already supplies one alternative with one item of bank 1, which is why e.alts[0] and
    // a.items[0] can be filled in below.
    SpeechEventDesc e = Event(15, 10);
    e.expiry = 600;
    e.repeatLimit = 2;
    e.chance = 80;
    e.flags = 1;
    e.conditions = {SpeechConditionEntry{9, 1, 0}};
    e.valueMaskIndexes = {2};
    e.hasFollow = true;
    e.follow = {16, 17};
    SpeechAltDesc& a = e.alts[0];
    a.weight = 0x21;
    a.chance = 90;
    a.conditionMask = a.conditionValues = 0x80;
    a.modeRule = 2;
    a.valueMasks = {0x30};
    // The text gives a condition as index:mask:report, while the structure has the report before
    // the mask: cond=2:0xFF:0 becomes {2, 0, 0xFF}.
    a.items[0].conditions = {SpeechItemCondition{2, 0, 0xFF}, SpeechItemCondition{254}};
    SpeechItemDesc location;
    location.key = 6;
    location.kind = 1;
    location.valueIndex = 3;
    a.items.push_back(location);
    // e is copied here, so every change made through `a` has to come before this line. Event 16
    // names no priority in the text, which must read as 0; its line ending \r\n must read like \n.
    want.events = {e, Event(16, 0, 1000)};
    EXPECT_EQ(BuildSpeechEvents(parsed), BuildSpeechEvents(want));
}

TEST(SpeechAuthoring, MistakesNameTheirLine) {
    struct Case {
        const char* text;
        const char* line;
    };
    // The mistakes are of four kinds: a line without the event or alternative it belongs to, a
    // number out of range or not a number, an unknown word, and a fifth condition where an item
    // takes four.
    const Case cases[] = {
        {"alt\n", "line 1"},
        {"event 1\nitem 3\n", "line 2"},
        {"event 1\nalt\nitem 3 cond=20\n", "line 3"},
        {"event 1\ncondition 1 20 0\n", "line 2"},
        {"event 1\nalt mode=4\n", "line 2"},
        {"event 1\nalt colour=3\n", "line 2"},
        {"event x\n", "line 1"},
        {"event 1\nsay 3\n", "line 2"},
        {"event 1\nalt\nitem 1 cond=1 cond=2 cond=3 cond=4 cond=5\n", "line 3"},
    };
    for (const Case& c : cases) {
        SpeechEventFileDesc d;
        std::string error;
        EXPECT_FALSE(ParseSpeechEvents(c.text, &d, &error)) << c.text;
        // Only the line number is compared, so the wording of a message can change freely.
        EXPECT_NE(error.find(c.line), std::string::npos) << c.text << " -> " << error;
    }
}

// A file that cannot be opened gives the same empty result as an empty file; callers notice it
// when a later check finds nothing.
Bytes ReadAll(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    Bytes b;
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

// The member of a whole archive in memory; empty when missing.
Bytes Member(const Bytes& archive, const std::string& name) {
    uint32_t offset = 0, size = 0;
    const auto* dir = reinterpret_cast<const BIGDIR*>(archive.data());
    // The sum is made in size_t because two 32-bit values could wrap: 0xFFFFFF00 + 0x200 would
    // come out as 0x100 and pass the check.
    if (!BIGFILE_find(dir, archive.size(), name.c_str(), 0, &offset, &size) || size_t(offset) + size > archive.size())
        return {};
    return Bytes(archive.begin() + offset, archive.begin() + offset + size);
}

// "key=value" lines of an ini file, in order.
std::vector<std::pair<std::string, std::string>> IniValues(const Bytes& ini) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string line;
    for (uint8_t c : ini) {
        // A line is handled when its \n arrives, so a last line without one is not returned. Lines
        // without '=' are skipped, and the value is everything after the first '=', spaces
        // included.
        if (c == '\n') {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
            line.clear();
        } else if (c != '\r') {
            line += char(c);
        }
    }
    return out;
}

class DemoSpeech : public PhraseTest {
protected:
    // Loads a bank as the game does: header from the directory archive, data
    // from the bank archive.
    void Load(const std::string& bank, const std::string& folder, const std::string& archive) {
        // The header stays in `headers` because the engine keeps a pointer to its bytes. When the
        // outer vector grows, the inner vectors are moved and their bytes stay where they are.
        headers.push_back(Member(directory, "files\\" + folder + "\\" + bank + ".hdr"));
        ASSERT_FALSE(headers.back().empty()) << bank;
        const int32_t handle = SPEECH_registerbank(headers.back().data(), int32_t(headers.back().size()));
        ASSERT_GE(handle, 0) << bank;
        // The data is filed under the handle because a played segment names its bank by handle.
        data[handle] = Member(ReadAll(speech + "/" + archive + ".viv"), bank + ".dat");
        ASSERT_FALSE(data[handle].empty()) << bank;
    }

    testsupport::TempDir dir{"qrz_speech"};
    // The test must set `speech` and `directory` before the first Load, which reads both.
    std::string speech;
    Bytes directory;
    std::map<int32_t, Bytes> data;
};

TEST_F(DemoSpeech, EveryRadioEventBuildsIntoStreamItemsOfItsBanks) {
    std::string error;
    ASSERT_TRUE(WriteDemoSpeech(dir.path(), &error, false)) << error;
    speech = dir / "AUDIO/SPEECH/english";
    directory = ReadAll(speech + "/speechdr.viv");
    events.push_back(ReadAll(speech + "/events.evt"));
    ASSERT_EQ(SPEECH_registerevents(events.back().data(), int32_t(events.back().size()), 0), 1);
    std::string bank;
    for (const auto& [key, value] : IniValues(ReadAll(speech + "/spchbnks.ini"))) {
        // The order of the lines matters: a "bank" line only sets the name, and the "viv" line
        // after it does the loading, with its value as both folder and archive name.
        if (key == "bank") bank = value;
        if (key == "viv") Load(bank, value, value);
    }
    // Stops the test early when the bank list came out nearly empty, since the calls below would
    // then have little to speak.
    ASSERT_GT(data.size(), 50u);
    for (const auto& [key, value] : IniValues(ReadAll(speech + "/location.ini")))
        if (key.rfind("loc", 0) == 0) Load(value, "46locations", "46loc");

    for (const DemoSpeechCall& call : DemoSpeechCalls()) {
        gPlayed.clear();
        ASSERT_EQ(Say(call.number, call.words), 1) << call.number;
        const int32_t n = SPEECH_commit(0);
        EXPECT_GE(n, 1) << "event " << call.number;
        EXPECT_EQ(size_t(n), gPlayed.size());
        for (const SPEECHSEGMENT& s : gPlayed) {
            // An unknown handle would give an empty entry here, which the two checks below turn
            // into a failure before any byte is read.
            const Bytes& dat = data[s.bank];
            ASSERT_LE(size_t(s.offset) + size_t(s.length), dat.size()) << call.number;
            ASSERT_GE(s.length, 16);
            EXPECT_EQ(memcmp(&dat[size_t(s.offset)], "SCHl", 4), 0) << call.number;
            // The item ends with the chunk the speech stream stops at.
            size_t at = size_t(s.offset);
            bool ended = false;
            // Walks the item chunk by chunk. A chunk starts with a four-byte name and a size, of
            // which three bytes are read, low byte first; the size counts the 8-byte head too, so
            // a chunk of 24 bytes at 100 puts the next one at 124.
            while (at + 8 <= size_t(s.offset + s.length) && !ended) {
                const uint32_t size = uint32_t(dat[at + 4]) | uint32_t(dat[at + 5]) << 8 | uint32_t(dat[at + 6]) << 16;
                ended = memcmp(&dat[at], "SCEl", 4) == 0;
                // A size below 8 cannot cover the chunk's own head, and a size of 0 would keep the
                // loop on the same chunk forever.
                if (size < 8) break;
                at += size;
            }
            EXPECT_TRUE(ended) << call.number;
        }
    }
    // A call with a value word that has no recording still speaks the rest.
    gPlayed.clear();
    ASSERT_EQ(Say(11, {2, 8, 0}), 1);
    EXPECT_EQ(SPEECH_commit(0), 3) << "call sign, unit, phrase; no location 0";
    // Only the third word differs from the request before, so the fourth segment is the
    // location's.
    ASSERT_EQ(Say(11, {2, 8, 1}), 1);
    EXPECT_EQ(SPEECH_commit(0), 4) << "with the first location";
}

}  // namespace
}  // namespace phrasetest
