// Texture settings: "TexConv.ini" written and read back, the comparison
// that decides on reconversion, and converting shape files, archives and
// folders ahead of time.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Source/Core/IniLayer.h"
#include "Source/Core/Memory.h"
#include "Source/FrontEnd/FrontEnd.h"
#include "Source/World/Render/BigBuilder.h"
#include "Source/World/Render/TextureImage.h"
#include "gui/GToolkit.h"
#include "nixa/bigdir.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/shape.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/TempDir.h"
#include "tools/formats/shape.h"
#include "tools/formats/viv.h"

namespace {

constexpr uint32_t kFmtR8G8B8 = 20, kFmtA8R8G8B8 = 21, kFmtR5G6B5 = 23, kFmtA1R5G5B5 = 25, kFmtA4R4G4B4 = 26, kFmtP8 = 41;
constexpr uint32_t kFmtDXT1 = 0x31545844u, kFmtDXT5 = 0x35545844u;
const GUIHostCallbacks kTexturesettingsHost = {nullptr, nullptr, nullptr, nullptr, nullptr};

void setUp(TextureImage& image, std::vector<uint32_t> formats, int width, int height, bool pow2, bool square) {
    image.SetDeviceFormats(formats.data(), int(formats.size()));
    image.mMaxWidth = width;
    image.mMaxHeight = height;
    image.mPowerOfTwo = pow2;
    image.mSquare = square;
    image.mState = 0;
}

std::vector<uint32_t> formatsOf(const TextureImage& image) {
    std::vector<uint32_t> v;
    for (uint32_t f : image.mDeviceFormats)
        if (f) v.push_back(f);
    return v;
}

Bytes rgbShapeFile(int w, int h) {
    Bytes pixels;
    for (int i = 0; i < w * h; ++i) pixels.push_back(uint8_t(i)), pixels.push_back(uint8_t(i * 3)), pixels.push_back(7);
    ShapeFileContents contents;
    contents.shapes = {{"rgb", {MakeShapeImage(0x7F, w, h, 0, pixels)}}};
    Bytes out;
    EXPECT_TRUE(BuildShapeFile(contents, &out));
    return out;
}

class TextureSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_EQ(GUI_Init(&kTexturesettingsHost, 4 << 20, nullptr, GUI_VERSION), 0);
        FILESYS_setallocator(MEM_alloc, MEM_free);
        scratch.enter();
        for (int32_t c : {CLASS_TRACK, CLASS_LEVEL}) freeBefore.push_back(MEM_totalfree(c));
    }
    void TearDown() override {
        ReleaseAllCachedIniFiles();
        EXPECT_EQ(GUI_Shutdown(), 0);
        FILESYS_setallocator(nullptr, nullptr);
        const int32_t classes[] = {CLASS_TRACK, CLASS_LEVEL};
        for (size_t i = 0; i < freeBefore.size(); ++i)
            EXPECT_EQ(MEM_totalfree(classes[i]), freeBefore[i]) << "class " << i;
        EXPECT_TRUE(scratch.remove());
    }

    testsupport::TempDir scratch{"qrz_texsettings"};
    std::vector<int32_t> freeBefore;
};

// ---- The settings file -----------------------------------------------------------------------

TEST_F(TextureSettingsTest, SavedSettingsReadBackTheSame) {
    TextureImage device;
    setUp(device, {kFmtDXT5, kFmtA8R8G8B8, kFmtR5G6B5, kFmtP8}, 2048, 1024, true, false);
    device.mCrc = int32_t(0xDEADBEEFu);
    ASSERT_EQ(device.SaveSettings("TexConv.ini", "."), 0);
    const std::string text = scratch.read("TexConv.ini");
    // The General keys in order, then one Format key per table row in order.
    std::vector<std::pair<std::string, std::string>> keys = {{"mPowerOf2", "1"},
                                                             {"mSquareOnly", "0"},
                                                             {"mMaxTextureWidth", "2048"},
                                                             {"mMaxTextureHeight", "1024"},
                                                             {"mCrc", "3735928559"}};
    for (int row = 0; row < FormatTableRows(); ++row) {
        const uint32_t f = FormatOfTableRow(row);
        const bool on = f == kFmtDXT5 || f == kFmtA8R8G8B8 || f == kFmtR5G6B5 || f == kFmtP8;
        keys.push_back({NameOfFormat(f), on ? "1" : "0"});
    }
    EXPECT_EQ(FormatTableRows(), 12);
    size_t at = text.find("[General]");
    ASSERT_NE(at, std::string::npos) << text;
    for (size_t i = 0; i < keys.size(); ++i) {
        const size_t found = text.find(keys[i].first + ' ', at) < text.find(keys[i].first + '=', at)
                                 ? text.find(keys[i].first + ' ', at)
                                 : text.find(keys[i].first + '=', at);
        ASSERT_NE(found, std::string::npos) << keys[i].first << " in order in\n" << text;
        size_t v = found + keys[i].first.size();
        while (v < text.size() && (text[v] == ' ' || text[v] == '=')) ++v;
        // Unsigned values may be written in their signed form: the same 32 bits.
        const std::string value = text.substr(v, text.find_first_of("\r\n", v) - v);
        EXPECT_EQ(uint32_t(std::strtoll(value.c_str(), nullptr, 10)), uint32_t(std::stoul(keys[i].second)))
            << keys[i].first << "=" << value;
        at = v;
        if (i == 4) EXPECT_LT(at, text.find("[Format]")) << "General before Format";
    }

    const TextureImage read("TexConv.ini", ".");
    EXPECT_EQ(read.mState, 0);
    EXPECT_EQ(read.mPowerOfTwo, 1);
    EXPECT_EQ(read.mSquare, 0);
    EXPECT_EQ(read.mMaxWidth, 2048);
    EXPECT_EQ(read.mMaxHeight, 1024);
    EXPECT_EQ(uint32_t(read.mCrc), 0xDEADBEEFu);
    EXPECT_EQ(formatsOf(read), (std::vector<uint32_t>{kFmtA8R8G8B8, kFmtR5G6B5, kFmtP8, kFmtDXT5})) << "in table order";
    EXPECT_TRUE(read.SameSettings(device));
    EXPECT_TRUE(device.SameSettings(read));
    // The read image chose its formats: it can convert.
    EXPECT_EQ(read.ChooseTargetFormat(32, ALPHA_FULL), kFmtA8R8G8B8);
}

TEST_F(TextureSettingsTest, FolderAndNameJoinWithABackslash) {
    ASSERT_TRUE(scratch.makeDir("save"));
    TextureImage device;
    setUp(device, {kFmtR5G6B5}, 256, 256, false, false);
    EXPECT_EQ(device.SaveSettings("TexConv.ini", "save\\."), 0);
    EXPECT_TRUE(testsupport::FileExists(scratch / "save/TexConv.ini"));
    EXPECT_EQ(device.SaveSettings("texture.txt", "save\\"), 0);
    EXPECT_TRUE(testsupport::FileExists(scratch / "save/texture.txt"));
    const TextureImage read("texture.txt", "save");
    EXPECT_TRUE(read.SameSettings(device));
}

TEST_F(TextureSettingsTest, AnImageNotSetUpWritesNothing) {
    TextureImage none;
    EXPECT_EQ(none.SaveSettings("TexConv.ini", "."), 2);
    EXPECT_FALSE(testsupport::FileExists(scratch / "TexConv.ini"));
}

TEST_F(TextureSettingsTest, MissingFileReadsAsZerosAndDiffersFromADevice) {
    const TextureImage missing("TexConv.ini", ".");
    EXPECT_EQ(missing.mState, 0) << "set up whether or not the file was there";
    EXPECT_EQ(missing.mMaxWidth, 0);
    EXPECT_EQ(missing.mPowerOfTwo, 0);
    EXPECT_TRUE(formatsOf(missing).empty());
    TextureImage device;
    setUp(device, {kFmtR5G6B5}, 1024, 1024, false, false);
    EXPECT_TRUE(device.SettingsDiffer(missing));
}

TEST_F(TextureSettingsTest, LoadClearsWhatWasThereAndCountsOnlyOnes) {
    ASSERT_TRUE(scratch.write("TexConv.ini",
                              "[General]\r\nmPowerOf2=5\r\nmMaxTextureWidth=4294967295\r\nmMaxTextureHeight=64\r\n"
                              "[Format]\r\nD3DFMT_R5G6B5=1\r\nD3DFMT_A8R8G8B8=2\r\nD3DFMT_P8=yes\r\nD3DFMT_DXT1=1\r\n"
                              "D3DFMT_UNKNOWN=1\r\n"));
    TextureImage image;
    setUp(image, {kFmtA4R4G4B4, kFmtA1R5G5B5, kFmtR8G8B8}, 512, 512, false, true);
    image.mCrc = 77;
    EXPECT_EQ(image.LoadSettings("TexConv.ini", "."), 0);
    EXPECT_EQ(image.mState, 2) << "loading alone does not set the image up";
    EXPECT_EQ(image.mSquare, 0);
    EXPECT_EQ(image.mCrc, 0);
    EXPECT_EQ(image.mPowerOfTwo, 1);
    EXPECT_EQ(image.mMaxWidth, INT_MAX) << "a width past the int range is held at its top";
    EXPECT_EQ(image.mMaxHeight, 64);
    EXPECT_EQ(formatsOf(image), (std::vector<uint32_t>{kFmtR5G6B5, kFmtDXT1}));
    EXPECT_EQ(image.LoadSettings("absent.ini", "."), 0);
    EXPECT_TRUE(formatsOf(image).empty());
    EXPECT_EQ(image.mMaxHeight, 0);
}

TEST(TextureSettingsCompare, WhatCountsAsTheSameDevice) {
    struct Case {
        const char* what;
        std::vector<uint32_t> a, b;
        int aWidth, bWidth;
        bool aPow2, bPow2, aSquare, bSquare;
        bool same;
    } cases[] = {
        {"identical", {kFmtR5G6B5, kFmtDXT1}, {kFmtR5G6B5, kFmtDXT1}, 256, 256, true, true, false, false, true},
        {"order does not count", {kFmtR5G6B5, kFmtDXT1, kFmtA8R8G8B8}, {kFmtA8R8G8B8, kFmtDXT1, kFmtR5G6B5}, 256, 256, false, false, false,
         false, true},
        {"the device gained a format", {kFmtR5G6B5, kFmtDXT1}, {kFmtR5G6B5}, 256, 256, false, false, false, false, false},
        {"the device lost a format", {kFmtR5G6B5}, {kFmtR5G6B5, kFmtDXT1}, 256, 256, false, false, false, false, true},
        {"width", {kFmtR5G6B5}, {kFmtR5G6B5}, 256, 512, false, false, false, false, false},
        {"power of two", {kFmtR5G6B5}, {kFmtR5G6B5}, 256, 256, true, false, false, false, false},
        {"square", {kFmtR5G6B5}, {kFmtR5G6B5}, 256, 256, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureImage a, b;
        setUp(a, c.a, c.aWidth, 128, c.aPow2, c.aSquare);
        setUp(b, c.b, c.bWidth, 128, c.bPow2, c.bSquare);
        a.mCrc = 1;
        b.mCrc = 2;  // never compared
        EXPECT_EQ(a.SameSettings(b), c.same);
        EXPECT_EQ(a.SettingsDiffer(b), !c.same);
    }
    TextureImage a, b;
    setUp(a, {kFmtR5G6B5}, 256, 256, false, false);
    setUp(b, {kFmtR5G6B5}, 256, 256, false, false);
    b.mMaxHeight = 255;
    EXPECT_FALSE(a.SameSettings(b)) << "height";
    b.mMaxHeight = 256;
    b.mState = 2;
    EXPECT_FALSE(a.SameSettings(b)) << "state";
    // Every one of a's 36 entries counts, its empty ones too.
    std::vector<uint32_t> full = {kFmtR5G6B5};
    for (uint32_t f = 100; f < 135; ++f) full.push_back(f);
    setUp(a, {kFmtR5G6B5}, 256, 256, false, false);
    setUp(b, full, 256, 256, false, false);
    EXPECT_FALSE(a.SameSettings(b)) << "a's empty entry is in no full list";
    full.pop_back();
    setUp(b, full, 256, 256, false, false);
    EXPECT_TRUE(a.SameSettings(b));
}

TEST_F(TextureSettingsTest, FormatsNoFileCanHoldDoNotMakeADeviceDiffer) {
    constexpr uint32_t X8R8G8B8 = 22, L8 = 50;
    TextureImage device;
    setUp(device, {X8R8G8B8, kFmtR5G6B5, L8, kFmtDXT1}, 1024, 1024, true, false);
    ASSERT_EQ(device.SaveSettings("TexConv.ini", "."), 0);
    const TextureImage file("TexConv.ini", ".");
    EXPECT_EQ(formatsOf(file), (std::vector<uint32_t>{kFmtR5G6B5, kFmtDXT1}));
    EXPECT_TRUE(device.SameSettings(file)) << "the device against its own file";
    setUp(device, {X8R8G8B8, kFmtR5G6B5, L8, kFmtDXT1, kFmtA8R8G8B8}, 1024, 1024, true, false);
    EXPECT_TRUE(device.SettingsDiffer(file)) << "a format the file can hold was gained";
}

// ---- Converting ahead of time ------------------------------------------------------------------

class TextureConvertTest : public TextureSettingsTest {
protected:
    void SetUp() override {
        TextureSettingsTest::SetUp();
        setUp(image, {kFmtR5G6B5, kFmtA8R8G8B8}, 2048, 2048, true, false);
        area.resize(1 << 20);
        good = rgbShapeFile(16, 16);
        bad = good;
        bad[8] = 0x40;  // more images than the file holds
    }
    // The archive's members, read back through the archive reader.
    struct Member {
        std::string name;
        uint32_t offset;
        Bytes data;
    };
    static std::vector<Member> membersOf(const std::string& path) {
        const std::vector<uint8_t> bytes = testsupport::ReadBytes(path);
        std::vector<Member> members;
        const uint32_t count = BIGFILE_count(bytes.data(), bytes.size());
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t offset = 0, size = 0;
            const char* name = BIGFILE_find(bytes.data(), bytes.size(), nullptr, i, &offset, &size);
            const uint8_t* data = static_cast<const uint8_t*>(BIGFILE_databyindex(bytes.data(), bytes.size(), i));
            if (!name || !data) break;
            members.push_back({name, offset, Bytes(data, data + size)});
        }
        return members;
    }
    static int imageType(const Bytes& file) { return SHAPE_type(SHAPE_getbyindex(file.data(), 0)) & 0x7F; }

    TextureImage image;
    std::vector<uint8_t> area;
    Bytes good, bad;
};

TEST_F(TextureConvertTest, ArchiveShapesAreConvertedAndTheRestCopied) {
    const Bytes ini = {'a', '=', '1'};
    ASSERT_TRUE(WriteVivFile(scratch / "source.viv", {{"road.FSH", good}, {"drvpath.ini", ini}, {"bad.fsh", bad}},
                             VivOptions{}));
    LoadProgress::GetTally() = {};
    ShapeOptions options;
    options.progress = 1;
    image.InstallOptions(&options);
    testsupport::WarningCapture warnings;
    EXPECT_EQ(image.ConvertArchiveShapes("out.viv", "source.viv", area.data(), area.size(), CLASS_LEVEL, CLASS_TRACK),
              0);
    image.InstallOptions(nullptr);
    EXPECT_EQ(gBigMemoryClass, -1) << "the archive class is put back";
    EXPECT_EQ(LoadProgress::GetTally().lastScopeSteps, 2) << "one step per shape file";
    EXPECT_EQ(LoadProgress::GetTally().stepsTaken, 2);
    EXPECT_EQ(LoadProgress::OpenScopes(), 0);
    EXPECT_TRUE(warnings.contains({"bad.fsh", "unconverted"}));

    const std::vector<Member> members = membersOf("out.viv");
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "road.FSH");
    EXPECT_EQ(members[1].name, "drvpath.ini");
    EXPECT_EQ(members[2].name, "bad.fsh");
    for (const Member& m : members) EXPECT_EQ(m.offset % 16, 0u) << m.name;
    ASSERT_TRUE(SHAPE_checkfile(members[0].data.data(), int32_t(members[0].data.size())));
    EXPECT_EQ(imageType(members[0].data), 0x78) << "24-bit source made 565 for the device";
    EXPECT_EQ(members[1].data, ini);
    EXPECT_EQ(members[2].data, bad) << "a file that cannot be converted is kept as it was";
}

TEST_F(TextureConvertTest, ArchiveFailuresAreReported) {
    EXPECT_EQ(image.ConvertArchiveShapes("out.viv", "missing.viv", area.data(), area.size(), CLASS_LEVEL,
                                         CLASS_TRACK),
              8);
    ASSERT_TRUE(WriteVivFile(scratch / "source.viv", {{"road.fsh", good}}, VivOptions{}));
    testsupport::WarningCapture warnings;
    EXPECT_EQ(image.ConvertArchiveShapes("no_folder\\out.viv", "source.viv", area.data(), area.size(), CLASS_LEVEL,
                                         CLASS_TRACK),
              8)
        << "an archive that cannot be written is no success";
    EXPECT_FALSE(warnings.empty());
    // An output area too small keeps the shape as it was.
    EXPECT_EQ(image.ConvertArchiveShapes("out.viv", "source.viv", area.data(), 64, CLASS_LEVEL, CLASS_TRACK), 0);
    const std::vector<Member> members = membersOf("out.viv");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].data, good);
}

TEST_F(TextureConvertTest, ShapeFileIntoAFolder) {
    ASSERT_TRUE(scratch.makeDir("src"));
    ASSERT_TRUE(scratch.makeDir("dst"));
    ASSERT_TRUE(testsupport::WriteFile(scratch / "src/sky.fsh", good));
    ASSERT_TRUE(testsupport::WriteFile(scratch / "dst/sky.fsh", std::string("old")));
    EXPECT_EQ(image.ConvertShapeFileToFolder("sky.fsh", "dst", "src\\", area.data(), area.size(), CLASS_TRACK), 1);
    const std::vector<uint8_t> written = testsupport::ReadBytes(scratch / "dst/sky.fsh");
    ASSERT_TRUE(SHAPE_checkfile(written.data(), int32_t(written.size())));
    EXPECT_EQ(imageType(Bytes(written.begin(), written.end())), 0x78);
    EXPECT_EQ(image.ConvertShapeFileToFolder("none.fsh", "dst", "src", area.data(), area.size(), CLASS_TRACK), 8);
    EXPECT_FALSE(testsupport::FileExists(scratch / "dst/none.fsh"));
}

TEST_F(TextureConvertTest, WholeFolderIntoAFolderThatDidNotExist) {
    ASSERT_TRUE(scratch.makeDir("src"));
    ASSERT_TRUE(testsupport::WriteFile(scratch / "src/a.fsh", good));
    ASSERT_TRUE(testsupport::WriteFile(scratch / "src/B.FSH", good));
    ASSERT_TRUE(testsupport::WriteFile(scratch / "src/notes.txt", std::string("not converted")));
    ASSERT_TRUE(WriteVivFile(scratch / "src/c.viv", {{"in.fsh", good}}, VivOptions{}));
    EXPECT_EQ(image.ConvertFolderShapes("out\\shapes", "src", area.data(), area.size(), CLASS_TRACK), 0);
    EXPECT_EQ(testsupport::ListFolder(scratch / "out/shapes"), (std::set<std::string>{"a.fsh", "B.FSH"}));
    EXPECT_EQ(image.ConvertFolder("all", "src", area.data(), area.size(), CLASS_LEVEL, CLASS_TRACK), 0);
    EXPECT_EQ(testsupport::ListFolder(scratch / "all"), (std::set<std::string>{"a.fsh", "B.FSH", "c.viv"}));
    const std::vector<Member> members = membersOf(scratch / "all/c.viv");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(imageType(members[0].data), 0x78);
}

TEST_F(TextureSettingsTest, FoldersAreMadeAndProbesLeaveNothing) {
    EnsureFolderExists("one\\two\\three");
    EXPECT_TRUE(testsupport::FileExists(scratch / "one/two/three"));
    EXPECT_TRUE(testsupport::ListFolder(scratch / "one/two/three").empty()) << "no probe file left";
    EnsureFolderPathExists("four\\five\\file.txt");
    EXPECT_TRUE(testsupport::FileExists(scratch / "four/five"));
    EXPECT_FALSE(testsupport::FileExists(scratch / "four/five/file.txt"));
    EnsureFolderPathExists("six\\seven\\");
    EXPECT_TRUE(testsupport::FileExists(scratch / "six"));
    EXPECT_FALSE(testsupport::FileExists(scratch / "six/seven"));
    EnsureFolderPathExists("plain.txt");
    EnsureFolderExists("one\\two\\three");
    EXPECT_TRUE(testsupport::ListFolder(scratch / "one/two/three").empty());
    EXPECT_EQ(testsupport::ListFolder(scratch.path()), (std::set<std::string>{"one", "four", "six"}));
}

TEST_F(TextureSettingsTest, AFolderThatCannotBeWrittenToEndsTheClimb) {
    // The current folder is gone: no probe can be made anywhere up the path.
    testsupport::TempDir gone("qrz_gone");
    gone.enter();
    ASSERT_TRUE(testsupport::RemoveTree(gone.path()));
    EnsureFolderPathExists("a\\b\\c.txt");
    EnsureFolderExists("d\\e");
    EnsureFolderPathExists("plain.txt");
    EXPECT_TRUE(gone.leave());
    EXPECT_FALSE(testsupport::FileExists(gone.path()));
}

}  // namespace
