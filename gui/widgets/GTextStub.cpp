// Stub text widget: one line of text in the widget's font, palette and colour.
#include "gui/widgets/GTextStub.h"

#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"

// Shows a widget's text as a single line, with an optional background and outline. Draw works from
// the style, margin and colour held in the widget: it fills the background, places and draws the
// text, then adds the outline on top. The property methods load and save the style and spacing
// fields through the flag table, and a static class entry links the class name to its factory.
const GFlagEntry gTextStyleFlags[] = {
    {"TS_MULTILINE", 0, TS_MULTILINE}, {"TS_RIGHT", 0, TS_RIGHT},     {"TS_CENTER", 0, TS_CENTER},
    {"TS_CLIP", 0, TS_CLIP},           {"TS_WORDWRAP", 0, TS_WORDWRAP}, {"TS_OUTLINE", 0, TS_OUTLINE},
    {"TS_BACKGROUND", 0, TS_BACKGROUND}, {"TS_VCENTER", 0, TS_VCENTER}, {"TS_PASSWORD", 0, TS_PASSWORD},
    {nullptr, 0, 0},
};

GText::GText(GUI* parent) : GWidget(parent) {
    mStyle |= GS_DISABLE;
    mStyle &= ~(GS_HIDE | GS_TAB);
    mColor = 0xFFFFFFFFu;
}

int GText::IsKindOfClass(GClassId classId) const {
    // A class is identified by the address of its static ClassId function, not by the returned
    // string; other ids are passed up to the base class.
    return classId == &GText::ClassId ? 1 : GWidget::IsKindOfClass(classId);
}

int GText::IsKindOf(const char* name) const {
    // The null test must come before strcmp, which cannot take a null pointer.
    return name && std::strcmp(name, ClassId()) == 0 ? 1 : GWidget::IsKindOf(name);
}

int GText::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadFlags("GText.mTextStyle", mTextStyle, gTextStyleFlags, 0);
        store->ReadLong("GText.mMargin", mMargin, 0);
        store->ReadLong("GText.mLineSpacing", mLineSpacing, 0);
    }
    return GWidget::ReadProperties(store);
}

int GText::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteFlags("GText.mTextStyle", mTextStyle, gTextStyleFlags, 0);
        store->WriteLong("GText.mMargin", mMargin, 0);
        store->WriteLong("GText.mLineSpacing", mLineSpacing, 0);
    }
    return GWidget::WriteProperties(store);
}

void GText::Draw(GDisplayDriver* driver) {
    const GRect r = driver->GetWidgetRect();
    driver->SelectFont(GetFont());
    driver->SelectPalette(GetPalette());
    if (mTextStyle & TS_BACKGROUND) {
        const GColor back = driver->GetColor(CLRS_BACKGROUND);
        driver->DrawRect(r, &back, 1);
    }
    const GUIStr& text = GetText();
    if (text.GetLength() != 0) {
        int x = r.x + mMargin;
        int y = r.y;
        GRect size;
        // Left- and top-aligned text skips measuring. If measuring fails, the text stays at the
        // margin and the top edge.
        if ((mTextStyle & (TS_RIGHT | TS_CENTER | TS_VCENTER)) && driver->MeasureText(text, &size)) {
            // With a width of 200, a margin of 10 and text 60 wide, room is 180, so x becomes 130
            // for right and 70 for centre. TS_RIGHT wins if both are set.
            const int room = r.width - 2 * mMargin;
            if (mTextStyle & TS_RIGHT)
                x += room - size.width;
            else if (mTextStyle & TS_CENTER)
                x += room / 2 - size.width / 2;
            if (mTextStyle & TS_VCENTER) y += (r.height - driver->GetFontHeight()) / 2;
        }
        const GColor color(mColor);
        driver->DrawText(text, x, y, &color, nullptr);
    }
    if (mTextStyle & TS_OUTLINE) {
        const GColor edge = driver->GetColor(CLRS_EDGE);
        driver->DrawRect(r, &edge, 0);
    }
}

GUI* GUI_CreateGText(void* parent) { return new (0, "GText") GText(static_cast<GUI*>(parent)); }

namespace {
// Constructed during static initialization, so the entry needs no explicit call from elsewhere.
GClassEntry sTextClass("GText", &GUI_CreateGText, "GWidget");
}  // namespace
