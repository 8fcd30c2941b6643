// A text that can flash to draw the eye to a changed value.
#pragma once
#include "gui/widgets/GText.h"

class FlashText : public GText {
public:
    explicit FlashText(GUI* parent) : GText(parent) {}
    static const char* ClassId() { return "FlashText"; }
    const char* GetClassName() const override { return ClassId(); }
    int IsKindOfClass(GClassId classId) const override;
    int IsKindOf(const char* name) const override;
    // Starts a flash; the previous flashing state.
    virtual int Flash();
};
