// Stub: the parts that the bars, the slider and the tooltip build for
// themselves come from classes made apart from them (the image box and the
// button) or later (the text). Until those classes are in, a part is made
// through the class registry by its class name (none while that name is not
// registered) and the word that chooses its look is not set. The classes'
// own constructors and fields replace this when they arrive.
#pragma once
#include <cstdint>

class GUI;

// The look words the parts ask for, in the values of the classes' own flags.
enum : uint32_t {
    GPART_BOX_FILL = 0x1,        // IBS_FILL
    GPART_BOX_ETCHED = 0x4,      // IBS_ETCHED
    GPART_BOX_BUTTON = 0x8,      // IBS_BUTTON
    GPART_BUTTON_GREYREPEAT = 0x9,  // BS_GREYBUTTON|BS_REPEAT
    GPART_TEXT_OUTLINEBACK = 0x60,  // TS_OUTLINE|TS_BACKGROUND
};

// A "GImageBox" child with that box style ("GImageBox.mBoxStyle").
GUI* GUI_CreateBoxPart(GUI* parent, uint32_t boxStyle);
// A "GButton" child with that button style ("GButton.mButtonStyle").
GUI* GUI_CreateButtonPart(GUI* parent, uint32_t buttonStyle);
// A "GText" child with that margin and text style.
GUI* GUI_CreateTextPart(GUI* parent, int margin, uint32_t textStyle);
