// The event tree's icon file on the gl back end: a member of the GUI art
// archive that is no usable shape file is said once on the alert channel,
// naming the archive and the member, and the tree goes on without icons.
#include <string>
#include <vector>

#include "Source/FrontEnd/Widgets/TreeWidget.h"
#include "nixa/print.h"
#include "tests/Source/FrontEnd/Widgets/ModelWidgetGlEnv.h"
#include "tests/support/Files.h"
#include "tests/support/PrintCapture.h"
#include "tools/demo/guiart.h"
#include "tools/formats/viv.h"

namespace {

using namespace modelgl;

class TreeWidgetGl : public ModelWidgetGl {};

TEST_F(TreeWidgetGl, AnUnusableIconFileIsNamedOnceAndTheTreeHasNoIcons) {
    const Bytes good = guiart::BuildSingleImageFile();
    const std::string garbage =
        testsupport::Damaged(std::string(good.begin(), good.end()), testsupport::Damage::kGarbage, false);
    CloseAllBigArchives();
    ASSERT_TRUE(WriteVivFile("FRONTEND/gui/guiart.viv",
                             {{"ICONS.fsh", good}, {"BADICONS.fsh", Bytes(garbage.begin(), garbage.end())}},
                             VivOptions{}));
    PRINT_forgetdatafaults();
    testsupport::WarningCapture warnings;
    testsupport::DeviceCapture alert(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    testsupport::DeviceCapture general(PRINTDEV_DEBUGGER, PRINTCH_GENERAL);
    auto* tree = Page<TreeWidget>(GVector(0.0f, -1.0f, 4.0f));
    tree->m_NewTexFile = "BADICONS.fsh";
    for (int visit = 0; visit < 2; ++visit) {
        Begin();
        EXPECT_FALSE(tree->SetNodeEvent(0, 1, 1)) << "no icons to set";
    }
    ASSERT_EQ(alert.size(), 1u) << alert.takeText();
    EXPECT_TRUE(alert.contains({"guiart.viv", "BADICONS.fsh is no usable shape file", "the event tree has no icons"}))
        << alert[0];
    EXPECT_TRUE(general.empty()) << general.front();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    PRINT_forgetdatafaults();
}

}  // namespace
