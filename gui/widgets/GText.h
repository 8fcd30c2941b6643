// GText: the toolkit's text widget, and GSimpleText, a light one-line text.
// GText's line iteration (GetFirstLine / GetNextLine) is the one layout
// routine of the toolkit: drawing, shrink-to-fit, the edit field's caret and
// selection and the game's typewriter text all walk the same lines.
#pragma once
#include <cstdint>

#include "gui/GWidget.h"

class GColor;

// TS_ flags ("GText.mTextStyle").
enum : uint32_t {
    TS_MULTILINE = 0x1,
    TS_RIGHT = 0x2,
    TS_CENTER = 0x4,
    TS_CLIP = 0x8,
    TS_WORDWRAP = 0x11,  // includes TS_MULTILINE
    TS_OUTLINE = 0x20,
    TS_BACKGROUND = 0x40,
    TS_VCENTER = 0x80,
    TS_PASSWORD = 0x100,
};

extern const GFlagEntry gTextStyleFlags[];

// The cursor of the line iteration. top is where the next line begins.
struct GTextLine {
    int32_t start = 0;
    int32_t length = 0;
    int32_t top = 0;
};

class GText : public GWidget {
public:
    explicit GText(GUI* parent);
    ~GText() override = default;

    GUI_KIND(GText, GWidget)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void Layout(uint32_t flags) override;
    void SetText(const GUIStr& text) override;
    void Draw(GDisplayDriver* driver) override;

    // Draws one line; rect is in screen coordinates, start is the index of
    // the line's first character in the text.
    virtual void DrawTextLine(GDisplayDriver* driver, const GUIStr& line, const GRect& rect,
                              const GColor* color, int start);

    // (mMargin, 0, width - 2 x mMargin, height).
    GRect GetTextRect() const;
    // Nonzero while a line was produced. Lines use the driver's current font:
    // select the widget's font first.
    int GetFirstLine(GUIStr& line, GRect& rect, GTextLine& record);
    int GetNextLine(GUIStr& line, GRect& rect, GTextLine& record);
    int GetFontHeight();
    int MeasureText(const GUIStr& text, GRect* rect);

    // Screen position of the caret before character index.
    GPoint GetCharScreenPos(int index);
    // Character index at a screen point; -1 without a driver or a line.
    int GetCharIndexAtPoint(const GPoint& screenPoint);

    uint32_t mTextStyle = 0;
    char mMaskChar = '*';
    int32_t mMargin = 0;
    int32_t mLineSpacing = 0;

private:
    int WrapLine(GDisplayDriver* driver, const GUIStr& text, int start, GUIStr& line, int& width);
    // Left edge, right edge or centre of the text rectangle, by alignment.
    int AlignedEmptyX(bool centreFirst) const;

    // A text too long to wrap is said once until the text changes.
    bool mWrapOverflowReported = false;
};

class GSimpleText : public GUI {
public:
    explicit GSimpleText(GUI* parent);
    ~GSimpleText() override = default;

    GUI_KIND(GSimpleText, GUI)
    void Layout(uint32_t flags) override;
    void Draw(GDisplayDriver* driver) override;
};

// The shared word-wrap buffer's busy mark: nonzero while a line is being
// assembled in it.
int GUI_IsTextBufferBusy();

// Factories of the class records (the toolkit's class list names them).
GUI* GUI_CreateGText(void* parentArgument);
GUI* GUI_CreateGSimpleText(void* parentArgument);
