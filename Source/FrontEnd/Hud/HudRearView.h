// The rear-view mirror: the reflection system's rear face drawn mirrored in
// the widget's rectangle while a driving view allows it.
#pragma once
#include <cstdint>

#include "gui/widgets/GImage.h"

class HudRearView : public GImage {
public:
    explicit HudRearView(GUI* parent);
    ~HudRearView() override;

    GUI_KIND(HudRearView, GImage)
    void LayoutChildren(GDisplayDriver* driver) override;
    void Draw(GDisplayDriver* driver) override;

    // Whether the mirror shows now.
    static bool IsAllowed();
};

// The mirror's widget id while one exists, else 0.
uint32_t HudRearView_GetId();

GUI* QRZ_CreateHudRearView(void* parent);
