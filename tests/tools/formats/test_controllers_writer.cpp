// The controller-file writer's text layout and its refusal.
#include "tools/formats/controllers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the ini texts in memory and compares them with exact strings, CRLF line ends included,
// then checks that a failed file write returns false with a message.
TEST(ControllerWriter, FileTextLayout) {
    ControllerDef d{"My Pad", {"kTxtButton1"}, {{3, "down", 10, 250, "kTxtGasPedal"}}, {{1, "left", "kTxtDirPadLeft"}}};
    // The same definition twice: section numbers come from the position in the list, not from the
    // name.
    const std::string text = BuildDefinitionsIni({d, d});
    EXPECT_NE(std::string::npos, text.find("[joystick 0]\r\nname = My Pad\r\nbutton0 = kTxtButton1\r\n"
                                           "axis0 = 3, down, 10, 250, kTxtGasPedal\r\npov0 = 1, left, kTxtDirPadLeft\r\n"));
    EXPECT_NE(std::string::npos, text.find("[joystick 1]\r\n"));
    const std::string maps = BuildDefaultsIni({{"keyboard", {{"InputGas", "key SC_UP"}}}});
    EXPECT_EQ("[joystick 0]\r\nname = keyboard\r\nInputGas = key SC_UP\r\n\r\n", maps);
    std::string error;
    EXPECT_FALSE(WriteControllerFiles("/nonexistent/folder", {d}, {}, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
