// The grey look of the scroll and slider bars: tagged image boxes and
// repeating grey buttons, made once and begun at every begin of the bar.
#pragma once
#include <cstdint>

#include "gui/GUI.h"

struct GGreyPart {
    const char* tag;   // finds the part again when the bar begins anew
    bool button;       // a BS_GREYBUTTON|BS_REPEAT button, else an image box
    uint32_t boxStyle; // IBS_ flags of a box
    GRect bounds;
    uint32_t style;
    uint32_t layout;
    uint32_t color;
    int z;
};

// Makes each part the owner lacks (found by its tag) and begins them all; a
// part that cannot be made is left out. Parts already there keep what they have.
void GUI_BeginGreyParts(GUI* owner, const GGreyPart* parts, int count);
