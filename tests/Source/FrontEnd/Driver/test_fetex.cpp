// The front end's art files read from the GUI art archive: a member that is
// no usable shape file, an atlas without its MAIN image, or art the device
// cannot take that cannot be made fit for it, is said once on the alert
// channel naming the archive and the member, and stays empty.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Source/FrontEnd/Driver/feTex.h"
#include "Source/Core/PathSystem.h"
#include "nixa/print.h"
#include "tests/Source/FrontEnd/Driver/DriverTestEnv.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tools/demo/guiart.h"
#include "tools/formats/shape.h"
#include "tools/formats/viv.h"

namespace {

using FeTexArt = drivertest::Env;

// An atlas (its first image a 1 x 1 placeholder) that lacks "MAIN".
Bytes AtlasWithoutMain() {
    ShapeFileContents contents;
    contents.shapes.push_back({"RED ", {MakeShapeImage(0x7D, 1, 1, 0, ShapePixels32(1, 1, [](int, int) {
                                                           return 0xFFFF0000u;
                                                       }))}});
    Bytes out;
    EXPECT_TRUE(BuildShapeFile(contents, &out));
    return out;
}

TEST_F(FeTexArt, EachUnusableArtFileIsNamedOnceAndLeftEmpty) {
    const Bytes good = guiart::BuildSingleImageFile();
    Bytes countTooLarge = good;
    countTooLarge[8] = 0x40;  // more images than the file can hold
    const std::string garbage = testsupport::Damaged(std::string(good.begin(), good.end()),
                                                     testsupport::Damage::kGarbage, false);
    const std::string cut = testsupport::Damaged(std::string(good.begin(), good.end()), testsupport::Damage::kCut,
                                                 false);
    const struct {
        const char* member;
        Bytes bytes;
        const char* said;
    } rows[] = {
        {"GARBAGE.fsh", Bytes(garbage.begin(), garbage.end()), "GARBAGE.fsh is no usable shape file"},
        {"CUT.fsh", Bytes(cut.begin(), cut.end()), "CUT.fsh is no usable shape file"},
        {"COUNT.fsh", countTooLarge, "COUNT.fsh is no usable shape file"},
        {"NOMAIN.fsh", AtlasWithoutMain(), "NOMAIN.fsh is an atlas without its MAIN image"},
    };
    std::vector<VivMember> members{{"GOOD.fsh", good}};
    for (const auto& r : rows) members.push_back({r.member, r.bytes});
    CloseAllBigArchives();
    ASSERT_TRUE(WriteVivFile("FRONTEND/gui/guiart.viv", members, VivOptions{}));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.member);
        PRINT_forgetdatafaults();
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
        for (int screen = 0; screen < 2; ++screen) {
            feTexFile file(r.member, GUIStr("ART"), GUIStr(r.member));
            EXPECT_EQ(file.mKind, feTexFile::KIND_EMPTY);
            EXPECT_EQ(file.mFrameCount, 0);
        }
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        EXPECT_TRUE(alert.contains({"guiart.viv", r.said, "that art is not drawn"})) << alert[0];
        EXPECT_TRUE(general.empty()) << general.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
    // The good member beside them loads, and says nothing.
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    feTexFile file("GOOD.fsh", GUIStr("ART"), GUIStr("GOOD.fsh"));
    EXPECT_EQ(file.mKind, feTexFile::KIND_SINGLE);
    EXPECT_TRUE(alert.empty()) << alert.takeText();
    PRINT_forgetdatafaults();
    CloseAllBigArchives();
}

// Art wider than the device takes whose pixels have no conversion: it cannot
// be made fit, so it is said once and not drawn, while the file beside it,
// which the device takes as it is, loads untouched.
TEST_F(FeTexArt, ArtThatCannotBeMadeFitIsNamedOnceAndLeftEmpty) {
    // Shape type 0x02 has a depth but no conversion to any texture format.
    ShapeFileContents unfit;
    unfit.shapes.push_back({"ODD ", {MakeShapeImage(0x02, 8192, 2, 0, Bytes(8192 * 2, 1))}});
    Bytes unfitFile;
    ASSERT_TRUE(BuildShapeFile(unfit, &unfitFile));
    const Bytes good = guiart::BuildSingleImageFile();
    CloseAllBigArchives();
    ASSERT_TRUE(WriteVivFile("FRONTEND/gui/guiart.viv", {{"UNFIT.fsh", unfitFile}, {"GOOD.fsh", good}}, VivOptions{}));
    PRINT_forgetdatafaults();
    {
        testsupport::WarningCapture warnings;
        testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        for (int screen = 0; screen < 2; ++screen) {
            feTexFile file("UNFIT.fsh", GUIStr("ART"), GUIStr("UNFIT.fsh"));
            EXPECT_EQ(file.mKind, feTexFile::KIND_EMPTY);
            EXPECT_EQ(file.mFrameCount, 0);
            EXPECT_EQ(file.mpData, nullptr);
        }
        ASSERT_EQ(alert.size(), 1u) << alert.takeText();
        EXPECT_TRUE(alert.contains({"guiart.viv", "UNFIT.fsh", "cannot be made fit", "that art is not drawn"}))
            << alert[0];
    }
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    feTexFile file("GOOD.fsh", GUIStr("ART"), GUIStr("GOOD.fsh"));
    EXPECT_EQ(file.mKind, feTexFile::KIND_SINGLE);
    ASSERT_NE(file.mpData, nullptr);
    ASSERT_EQ(size_t(file.mDataSize), good.size());
    EXPECT_EQ(std::memcmp(file.mpData, good.data(), good.size()), 0) << "taken as it is";
    EXPECT_TRUE(alert.empty()) << alert.takeText();
    PRINT_forgetdatafaults();
    CloseAllBigArchives();
}

}  // namespace
