// Grey parts shared by the scroll bar and the slider bar.
#include "gui/widgets/GGreyParts.h"

#include "gui/widgets/GButton.h"
#include "gui/widgets/GImage.h"

// Goes through a table of grey parts, creates those the owner does not have yet, and begins every
// part present, whether new or kept.
void GUI_BeginGreyParts(GUI* owner, const GGreyPart* parts, int count) {
    if (!owner || !parts) return;
    owner->SetChildFileName("");
    for (int i = 0; i < count; ++i) {
        const GGreyPart& look = parts[i];
        GUI* part = owner->FindChild(look.tag);
        if (!part) {
            part = look.button ? static_cast<GUI*>(GUI_CreateButtonPart(owner, BS_GREYBUTTON | BS_REPEAT))
                               : GUI_CreateBoxPart(owner, look.boxStyle);
            if (!part) continue;
            // The tag becomes the name by which FindChild meets the part again; without it each
            // begin would add another copy.
            part->mName = look.tag;
            part->mBounds = look.bounds;
            part->mStyle = look.style;
            part->mLayout = look.layout;
            part->mColor = look.color;
            part->SetZOrder(look.z);
        }
        part->Begin();
    }
}
