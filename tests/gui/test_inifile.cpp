// INI text files: the grammar, the in-memory model, the writer's exact bytes,
// save failures, and real files reached through the case-insensitive file layer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "TestHeap.h"

#include "gui/INIFile.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::string_literals;

// All five callbacks are null, so the toolkit starts without any host function behind it, and the
// tests depend on nothing outside the toolkit, the file layer and the scratch folder.
const GUIHostCallbacks kInifileHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Each test runs on a freshly started toolkit and its own scratch folder. INIFile objects must be
// locals of the test body: they are destroyed before TearDown, which counts the pooled strings and
// heap blocks they would otherwise still hold.
class IniText : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testheap::Ensure());
        ASSERT_EQ(GUI_Init(&kInifileHost, 2 << 20, nullptr, GUI_VERSION), 0);
        dir = scratch.path();
    }
    // The string count is read while the toolkit still runs, then shutdown reports blocks still
    // allocated, and the folder goes last, after the files in it are no longer needed.
    void TearDown() override {
        EXPECT_EQ(GUI_PoolStringCount(), 0u) << "pooled names left behind";
        EXPECT_EQ(GUI_Shutdown(), 0) << "blocks left on the toolkit heap";
        EXPECT_TRUE(scratch.remove());
    }
    static uint32_t GUI_PoolStringCount() { return GUI_GetPoolStringCount(); }

    testsupport::TempDir scratch{"qrz_ini"};
    std::string dir;
};

// A GUIStr without text gives a null pointer here, which std::string must not be built from. The
// result is that a null string and an empty one look the same in a dump; tests that care about the
// difference ask the model directly.
std::string IniStr(const GUIStr& s) { return s.GetNarrow() ? s.GetNarrow() : ""; }

// "[name]" then "key=value" per line: the model, whatever the input bytes were.
std::string Dump(const INIFile& f) {
    // Sections and keys are walked by index, so the dump shows their order and repeats duplicates,
    // which a lookup by name would hide.
    std::string out;
    for (uint32_t s = 0; s < f.GetSectionCount(); ++s) {
        const INISection* section = f.GetSection(s);
        out += "[" + IniStr(section->GetName()) + "]\n";
        for (uint32_t k = 0; k < section->GetKeyCount(); ++k) {
            const INIKey* key = section->GetKey(k);
            out += IniStr(key->GetName()) + "=" + IniStr(key->mValue) + "\n";
        }
    }
    return out;
}

// Parses from a heap copy of exactly the text's bytes, so the sanitizer
// catches any read past the given length.
void ParseExact(INIFile& f, const std::string& text, uint32_t sectionFlags = 0, uint32_t keyFlags = 1) {
    // An empty text still gets one byte so that the pointer is a real one, while the length passed
    // on stays 0. No terminator is copied: the parser has to stop by the length alone.
    std::unique_ptr<char[]> bytes(new char[text.size() ? text.size() : 1]);
    memcpy(bytes.get(), text.data(), text.size());
    f.Parse(bytes.get(), text.size(), sectionFlags, keyFlags);
}

using testsupport::ReadFile;
using testsupport::WriteFile;

// Each case parses one text with section flag 0 and key flag 1 (the defaults of ParseExact) and
// compares the whole model, so lines that should be dropped are checked as well as those kept.
TEST_F(IniText, Grammar) {
    struct Case {
        const char* name;
        std::string text;
        std::string model;
    };
    // "k=" and 1021 letters make 1023 characters, and those are what the long line keeps. The
    // "w=2[B]" and 900 letters after them belong to the same line and are dropped, not read as a
    // new key or header.
    const std::string longValue(1021, 'v');
    // The rules the table pins down: the first '=' splits a line, so "k==v" is k with the value
    // "=v"; blanks go around the key and before the value but stay behind the value; a line
    // without '=' is dropped; a broken header ends the section before it, and its keys are skipped
    // until the next good header.
    const Case cases[] = {
        {"empty", "", ""},
        {"line ends", "[A]\r\nx=1\ny=2\rz=3\r\n\n\rw=4", "[A]\nx=1\ny=2\nz=3\nw=4\n"},
        {"blanks", "  \n\t\n   [A]\n\n \t x = 1\n\t\n  [B]\n", "[A]\nx=1\n[B]\n"},
        {"value blanks", "[A]\nkey = value  \n", "[A]\nkey=value  \n"},
        {"equals", "[A]\nk==v\nk2=\nword\n", "[A]\nk==v\nk2=\n"},
        {"headers", "[A] trailing text\nx=1\n[ A ]\ny=2\n", "[A]\nx=1\n[ A ]\ny=2\n"},
        {"broken headers", "[]\na=1\n[B\nb=2\n[C]\nc=3\n", "[C]\nc=3\n"},
        {"above first header", "x=1\ny=2\n[A]\nz=3\n", "[A]\nz=3\n"},
        {"no comments", "[A]\n; note\n; a=b\nq=\"quoted\"\n=x\n", "[A]\n; a=b\nq=\"quoted\"\n=x\n"},
        {"bracket in body", "[A]\nx=1\n[not closed\ny=2\n[B]\nz=3\n", "[A]\nx=1\n[B]\nz=3\n"},
        {"long line", "[A]\nk=" + longValue + "w=2[B]" + std::string(900, 'u') + "\nn=3\n",
         "[A]\nk=" + longValue + "\nn=3\n"},
        {"high bytes", "[\xB1\xE2\xC1\xD8]\n\xC7\xD1=\xB0\xA1\xB3\xAA\nab\xFF = \xFFx\xA0\n",
         "[\xB1\xE2\xC1\xD8]\n\xC7\xD1=\xB0\xA1\xB3\xAA\nab\xFF=\xFFx\xA0\n"},
        {"control bytes are blanks", "\x01[A]\x02\n\x03k\x04=\x05v\x06\n", "[A]\nk=v\x06\n"},
        // Names and values are C strings: a zero byte ends them.
        {"zero bytes", "[\0x]\nk=1\n[A\0b]\nq\0r=v\0w\nab \0c=1\n"s, "[A]\nq=v\nab=1\n"},
    };
    for (const Case& k : cases) {
        // With neither folder nor name the file has no path, so nothing can reach the disk. A new
        // object for each case keeps one case's sections out of the next.
        INIFile f(nullptr, nullptr);
        ParseExact(f, k.text);
        EXPECT_EQ(Dump(f), k.model) << k.name;
    }
}

TEST_F(IniText, HeaderMustCloseWithinTheLineLimit) {
    INIFile f(nullptr, nullptr);
    const std::string name(INI_LINE_MAX - 2, 'n');  // "[" + name + "]" fills the limit
    // The second header is one character over the limit, so its closing bracket comes too late.
    // Were the line merely ignored, y=2 would join the first section and its key count would be 2.
    ParseExact(f, "[" + name + "]\nx=1\n[" + name + "n]\ny=2\n");
    ASSERT_EQ(f.GetSectionCount(), 1u);
    EXPECT_EQ(IniStr(f.GetSection(0)->GetName()), name);
    EXPECT_EQ(f.GetSection(0)->GetKeyCount(), 1u) << "the over-long header and its body are skipped";
}

TEST_F(IniText, ParseReplacesAndStopsAtTheLength) {
    INIFile f(nullptr, nullptr);
    ParseExact(f, "[Old]\na=1\n");
    ASSERT_EQ(f.GetSectionCount(), 1u);
    // The length claims 100 bytes behind a null pointer, so the pointer has to be checked before
    // the length is used, and the old section must still go.
    f.Parse(nullptr, 100, 0, 1);
    EXPECT_EQ(f.GetSectionCount(), 0u) << "a null text leaves nothing";
    ParseExact(f, "[Old]\na=1\n");
    const std::string text = "[A]\nx=1\n[B]\ny=2\n";
    // The length is 8, just the first section, but the characters after it are readable. A parser
    // that ran on to the terminator would show a section B here.
    f.Parse(text.data(), text.find("[B]"), 0, 1);
    EXPECT_EQ(Dump(f), "[A]\nx=1\n");
    f.Parse(text.data(), 0, 0, 1);
    EXPECT_EQ(f.GetSectionCount(), 0u);
    // Six characters end right behind the '='. The key is kept with an empty value even though
    // neither a value nor a line end follows.
    f.Parse(text.data(), 6, 0, 1);  // "[A]\nx="
    EXPECT_EQ(Dump(f), "[A]\nx=\n");
}

// A section flag of 1 merges a repeated header into the first section of that name, and 0 adds
// another section. A key flag of 1 overwrites a repeated key in its place, and 0 appends a second
// one.
TEST_F(IniText, RepeatedHeadersAndKeysFollowTheFlags) {
    const std::string text = "[A]\nx=1\ny=2\n[B]\nz=0\n[A]\nx=3\nw=4\n";
    struct Case {
        uint32_t sectionFlags, keyFlags;
        std::string model;
    };
    // With both flags 1 the second [A] goes back to the first: x turns from 1 to 3 where it
    // stands, y stays, and w is added before [B]. With sections kept apart the second [A] holds
    // x=3 and w=4 itself.
    const Case cases[] = {
        {1, 1, "[A]\nx=3\ny=2\nw=4\n[B]\nz=0\n"},
        {0, 1, "[A]\nx=1\ny=2\n[B]\nz=0\n[A]\nx=3\nw=4\n"},
        {1, 0, "[A]\nx=1\ny=2\nx=3\nw=4\n[B]\nz=0\n"},
    };
    for (const Case& k : cases) {
        INIFile f(nullptr, nullptr);
        ParseExact(f, text, k.sectionFlags, k.keyFlags);
        EXPECT_EQ(Dump(f), k.model) << k.sectionFlags << k.keyFlags;
        INISection* a = f.FindSection("A");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a, f.GetSection(0)) << "lookups find the first";
        // Only the case with both flags set overwrites the first x. Otherwise the 3 sits in a
        // second section or in a second key, and the lookup still finds the 1 in front of it.
        EXPECT_EQ(IniStr(a->FindKey("x")->mValue), k.keyFlags ? (k.sectionFlags ? "3" : "1") : "1");
    }
}

TEST_F(IniText, LookupsAreExact) {
    INIFile f(nullptr, nullptr);
    // The line "=empty" makes a key whose name has no text, which is what the null lookups below
    // find.
    ParseExact(f, "[Video]\nWidth=640\n=empty\n");
    EXPECT_EQ(f.FindSection("video"), nullptr);
    INISection* video = f.FindSection("Video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->FindKey("width"), nullptr);
    EXPECT_NE(video->FindKey("Width"), nullptr);
    // A name without text equals only a null name.
    ASSERT_NE(video->FindKey(nullptr), nullptr);
    EXPECT_EQ(IniStr(video->FindKey(nullptr)->mValue), "empty");
    EXPECT_EQ(video->FindKey(""), nullptr);
    EXPECT_EQ(f.FindSection(nullptr), nullptr);
    // The parser can make a key without a name, but the editing calls refuse a null name and
    // return null. The counts below show that nothing was added on the way.
    EXPECT_EQ(f.FindOrAddSection(nullptr, 1), nullptr);
    EXPECT_EQ(video->SetKey(nullptr, "v", 1), nullptr);
    EXPECT_EQ(f.GetSectionCount(), 1u);
    EXPECT_EQ(video->GetKeyCount(), 2u);
}

TEST_F(IniText, ModelEditsAndSharedNames) {
    INIFile f(nullptr, nullptr);
    INISection* a = f.FindOrAddSection("A", 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(f.FindOrAddSection("A", 1), a);
    // With the flag 0 a new section is made although one with this name exists; with 1, as above,
    // the existing one comes back.
    INISection* a2 = f.FindOrAddSection("A", 0);
    ASSERT_NE(a2, nullptr);
    EXPECT_NE(a2, a);
    EXPECT_EQ(a2->mName, a->mName) << "equal names share one pooled string";

    INIKey* x = a->SetKey("x", "1", 1);
    // Overwriting keeps the key object, so a pointer held to it stays good and sees the new value.
    EXPECT_EQ(a->SetKey("x", "2", 1), x);
    EXPECT_EQ(IniStr(x->mValue), "2");
    INIKey* x2 = a->SetKey("x", "3", 0);
    EXPECT_NE(x2, x);
    EXPECT_EQ(a->FindKey("x"), x);
    // A null value is accepted, unlike a null name: the key exists afterwards and its value is
    // empty.
    a->SetKey("y", nullptr, 1);
    EXPECT_TRUE(a->FindKey("y")->mValue.IsEmpty());
    a2->SetKey("x", "other", 1);
    EXPECT_EQ(a2->FindKey("x")->mName, x->mName);

    // Only the first match is removed. The second x moves up and becomes the one found, and
    // together with y it makes the count of 2 below.
    a->RemoveKey("x");
    EXPECT_EQ(a->FindKey("x"), x2);
    a->RemoveKey("nothing");
    EXPECT_EQ(a->GetKeyCount(), 2u);

    EXPECT_EQ(IniStr(*a2->SetName("Renamed")), "Renamed");
    EXPECT_EQ(f.FindSection("Renamed"), a2);
    // The second section was also called A until the rename above, so this removal must go by the
    // present names and leave it alone.
    f.RemoveSection("A");
    f.RemoveSection("nothing");
    EXPECT_EQ(Dump(f), "[Renamed]\nx=other\n");
    f.Clear();
    EXPECT_EQ(f.GetSectionCount(), 0u);
}

TEST_F(IniText, ParseKeysStopsAtTheNextHeader) {
    INIFile f(nullptr, nullptr);
    INISection* s = f.FindOrAddSection("S", 0);
    const std::string text = "  a=1\nb = 2\n[Next]\nc=3\n";
    // The range is given by two pointers. The returned one is where reading stopped, here 12
    // characters in at the '[', so a caller can go on with the header from there; without a header
    // it is the end of the range.
    const char* stop = s->ParseKeys(text.data(), text.data() + text.size(), 1);
    EXPECT_EQ(stop, text.data() + text.find("[Next]"));
    EXPECT_EQ(Dump(f), "[S]\na=1\nb=2\n");
    const std::string tail = "d=4\n";
    EXPECT_EQ(s->ParseKeys(tail.data(), tail.data() + tail.size(), 1), tail.data() + tail.size());
}

TEST_F(IniText, SaveWritesExactBytes) {
    const std::string path = dir + "/out.ini";
    INIFile f(nullptr, path.c_str());
    ParseExact(f, "[A]\nx=1\n[B]\ny=2\n");
    // The input had bare line feeds, but every line is written with CR LF, and two blank lines
    // follow each section, the last one included.
    ASSERT_EQ(f.Save(), 1);
    EXPECT_EQ(ReadFile(path), "[A]\r\nx=1\r\n\r\n\r\n[B]\r\ny=2\r\n\r\n\r\n");

    // Clear empties the model but keeps the path, so the next save goes to the same file and has
    // to cut the old text away.
    f.Clear();
    ASSERT_EQ(f.Save(), 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "no sections: an empty file";
}

TEST_F(IniText, SaveRoundTripWithEdits) {
    // The separator is part of the folder, as the path is the folder followed directly by the
    // name.
    const std::string folder = dir + "/";
    const std::string original =
        "[Video]\nWidth=640\nHeight = 480\nMode=  \xB1\xE2 full  \n\n[Audio]\nVolume=7\nk==v\n=bare\n";
    {
        INIFile f(folder.c_str(), "settings.ini");
        ParseExact(f, original);
        f.FindSection("Video")->SetKey("Width", "1024", 1);
        f.FindSection("Audio")->RemoveKey("Volume");
        INISection* added = f.FindOrAddSection("Added", 1);
        added->SetKey("new", "value with = and ; inside", 1);
        added->SetKey("empty", "", 1);
        ASSERT_EQ(f.Save(), 1);

        const std::string bytes = ReadFile(dir + "/settings.ini");
        // The line ends are checked from both sides: each LF needs a CR before it and each CR an
        // LF after it, so neither a lone half nor a doubled CR gets through.
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
            }
            if (bytes[i] == '\r') {
                ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
            }
        }

        INIFile back(nullptr, nullptr);
        ParseExact(back, bytes);
        // Comparing the two models proves the round trip, but both could be wrong in the same way,
        // so the literal text below also fixes the content: the edited Width keeps its place,
        // Volume is gone, and the two blanks behind Mode's value survive.
        EXPECT_EQ(Dump(back), Dump(f));
        EXPECT_EQ(Dump(back),
                  "[Video]\nWidth=1024\nHeight=480\nMode=\xB1\xE2 full  \n"
                  "[Audio]\nk==v\n=bare\n"
                  "[Added]\nnew=value with = and ; inside\nempty=\n");
    }
}

TEST_F(IniText, SaveReportsFailure) {
    INIFile noPath(nullptr, nullptr);
    // Without a path there is nothing to write to, which counts as read-only, and the save reports
    // failure.
    EXPECT_EQ(noPath.IsReadOnly(), 1);
    EXPECT_EQ(noPath.Save(), 0);

    // The folder does not exist: the file cannot be opened.
    const std::string missing = dir + "/no/such/folder/out.ini";
    INIFile f(nullptr, missing.c_str());
    f.FindOrAddSection("A", 1)->SetKey("x", "1", 1);
    EXPECT_EQ(f.IsReadOnly(), 0) << "nothing there yet counts as writable";
    EXPECT_EQ(f.Save(), 0) << "an unopened file is a failed save";

    // An existing write-protected file stays as it was.
    const std::string locked = dir + "/locked.ini";
    WriteFile(locked, "[Keep]\r\n");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    INIFile g(nullptr, locked.c_str());
    // The model now differs from the file, so a save that got past the protection would show in
    // the bytes read back.
    g.FindOrAddSection("A", 1);
    EXPECT_EQ(g.IsReadOnly(), 1);
    EXPECT_EQ(g.Save(), 0);
    EXPECT_EQ(ReadFile(locked), "[Keep]\r\n");

    // A path where no file exists yet is created.
    const std::string fresh = dir + "/fresh.ini";
    INIFile h(nullptr, fresh.c_str());
    h.FindOrAddSection("A", 1)->SetKey("x", "1", 1);
    EXPECT_EQ(h.Save(), 1);
    EXPECT_EQ(ReadFile(fresh), "[A]\r\nx=1\r\n\r\n\r\n");
}

// A save that cannot finish (a full disk, here the file-size limit) leaves
// the old file whole, says so on the alert channel (the path as this system
// writes it, though the game names it with backslashes and a ".\" folder, as
// the save folder's files) and leaves no stray file.
TEST_F(IniText, ASaveThatCannotFinishKeepsTheOldFile) {
    const std::string path = dir + "/display.ini";
    const std::string old = "[Graphics]\r\nWidth=1024\r\nHeight=768\r\n\r\n\r\n";
    ASSERT_TRUE(WriteFile(path, old));
    INIFile f(nullptr, (dir + "\\.\\display.ini").c_str());
    ParseExact(f, old);
    f.FindSection("Graphics")->SetKey("Width", "1280", 1);
    testsupport::DeviceCapture printed{PRINTDEV_CONSOLE, PRINTCH_ALERT};
    {
        // Eight bytes are fewer than the new text needs, so the write breaks off partway. The
        // limit lasts only for this block, because the second save below must succeed.
        testsupport::FileSizeLimit limit(8);
        ASSERT_TRUE(limit.Active());
        EXPECT_EQ(f.Save(), 0);
    }
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(testsupport::ListVisible(dir), std::set<std::string>{"display.ini"});
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed.contains({path + ": not written"})) << printed[0];
    EXPECT_EQ(printed[0].find('\\'), std::string::npos) << printed[0];

    // Room again: the new text replaces the old.
    EXPECT_EQ(f.Save(), 1);
    EXPECT_EQ(ReadFile(path), "[Graphics]\r\nWidth=1280\r\nHeight=768\r\n\r\n\r\n");
}

// Settings are saved on every start: a file that already holds the text is
// not written again (same file, same time); a change is written.
TEST_F(IniText, AFileThatHoldsTheTextIsNotWrittenAgain) {
    const std::string path = dir + "/same.ini";
    const std::string text = "[A]\r\nx=1\r\n\r\n\r\n";
    ASSERT_TRUE(WriteFile(path, text));
    // The time stamp has to lie clearly apart from now: a rewrite straight after WriteFile could
    // otherwise carry the same time and go unnoticed.
    ASSERT_TRUE(testsupport::AgeFile(path));
    const testsupport::FileStamp before = testsupport::StampOf(path);
    INIFile f(nullptr, path.c_str());
    ParseExact(f, text);
    // Setting the value it already has leaves the text unchanged. The save compares by content,
    // skips the write and still returns 1.
    f.FindSection("A")->SetKey("x", "1", 1);
    EXPECT_EQ(f.Save(), 1);
    EXPECT_EQ(testsupport::StampOf(path), before);
    EXPECT_EQ(ReadFile(path), text);

    f.FindSection("A")->SetKey("x", "2", 1);
    EXPECT_EQ(f.Save(), 1);
    EXPECT_NE(testsupport::StampOf(path), before);
    EXPECT_EQ(ReadFile(path), "[A]\r\nx=2\r\n\r\n\r\n");
}

TEST_F(IniText, DestructorSavesADirtyFile) {
    const std::string clean = dir + "/clean.ini", dirty = dir + "/dirty.ini";
    {
        INIFile a(nullptr, clean.c_str());
        // This section is added but mDirty is not set, and the check below finds no file: an edit
        // alone does not make the destructor save.
        a.FindOrAddSection("A", 1);
        INIFile b(nullptr, dirty.c_str());
        b.FindOrAddSection("B", 1)->SetKey("k", "v", 1);
        b.mDirty = 1;
    }
    EXPECT_EQ(access(clean.c_str(), F_OK), -1);
    EXPECT_EQ(ReadFile(dirty), "[B]\r\nk=v\r\n\r\n\r\n");
}

// Game paths come with backslashes and in any letter case; the file layer
// finds the file as spelled on disk instead of creating a second one.
TEST_F(IniText, MixedCaseNamesReachTheFileOnDisk) {
    ASSERT_EQ(mkdir((dir + "/Data").c_str(), 0755), 0);
    const std::string onDisk = dir + "/Data/Config.INI";
    WriteFile(onDisk, "[Old]\r\na=1\r\n");

    // The folder differs from the disk in letter case and in its separators. GetPath gives it back
    // as it was passed in; the spelling on disk matters only when the file is reached.
    std::string folder = dir + "\\DATA\\";
    INIFile f(folder.c_str(), "config.ini");
    EXPECT_EQ(IniStr(f.GetPath()), folder + "config.ini");
    EXPECT_EQ(f.IsReadOnly(), 0);
    f.FindOrAddSection("New", 1)->SetKey("b", "2", 1);
    ASSERT_EQ(f.Save(), 1);
    // A plain open on a case-sensitive file system would have left a second file, config.ini,
    // beside the first.
    EXPECT_EQ(testsupport::ListVisible(dir + "/Data"), std::set<std::string>{"Config.INI"});
    EXPECT_EQ(ReadFile(onDisk), "[New]\r\nb=2\r\n\r\n\r\n");

    ASSERT_EQ(chmod(onDisk.c_str(), 0444), 0);
    EXPECT_EQ(f.IsReadOnly(), 1) << "the protection of the file as spelled on disk counts";
    f.FindOrAddSection("More", 1);
    EXPECT_EQ(f.Save(), 0);
    EXPECT_EQ(ReadFile(onDisk), "[New]\r\nb=2\r\n\r\n\r\n");
}

}  // namespace
