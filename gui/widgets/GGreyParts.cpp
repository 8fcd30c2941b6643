// Grey parts shared by the scroll bar and the slider bar.
#include "gui/widgets/GGreyParts.h"

#include "gui/widgets/GButton.h"
#include "gui/widgets/GImage.h"

void GUI_BeginGreyParts(GUI* owner, const GGreyPart* parts, int count) {
    if (!owner || !parts) return;
    owner->SetChildFileName("");
    for (int i = 0; i < count; ++i) {
        const GGreyPart& spec = parts[i];
        GUI* part = owner->FindChild(spec.tag);
        if (!part) {
            part = spec.button ? static_cast<GUI*>(GUI_CreateButtonPart(owner, BS_GREYBUTTON | BS_REPEAT))
                               : GUI_CreateBoxPart(owner, spec.boxStyle);
            if (!part) continue;
            part->mName = spec.tag;
            part->mBounds = spec.bounds;
            part->mStyle = spec.style;
            part->mLayout = spec.layout;
            part->mColor = spec.color;
            part->SetZOrder(spec.z);
        }
        part->Begin();
    }
}
