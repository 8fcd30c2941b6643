// Stub: the text widget is not built yet (it comes with the toolkit's text
// and edit widgets). Until then this thin GText shows its text on one line,
// left, right or centred and vertically centred, with its background and
// outline, so that the generated button looks carry a label. The text
// widget replaces this header and its source file.
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

// TS_ flags ("GText.mTextStyle").
enum : uint32_t {
    TS_MULTILINE = 0x1,
    TS_RIGHT = 0x2,
    TS_CENTER = 0x4,
    TS_CLIP = 0x8,
    TS_WORDWRAP = 0x11,
    TS_OUTLINE = 0x20,
    TS_BACKGROUND = 0x40,
    TS_VCENTER = 0x80,
    TS_PASSWORD = 0x100,
};

extern const GFlagEntry gTextStyleFlags[];

class GText : public GWidget {
public:
    explicit GText(GUI* parent);
    ~GText() override = default;

    static const char* ClassId() { return "GText"; }
    const char* GetClassName() const override { return ClassId(); }
    int IsKindOfClass(GClassId classId) const override;
    int IsKindOf(const char* name) const override;
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Draw(GDisplayDriver* driver) override;

    uint32_t mTextStyle = 0;
    int32_t mMargin = 0;
    int32_t mLineSpacing = 0;
};

// Factories of the class records (the toolkit's class list names them).
GUI* GUI_CreateGText(void* parentArgument);
