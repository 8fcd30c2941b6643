// Text widgets: GText (aligned, multi-line, word-wrapped, password text with
// shrink-to-fit) and GSimpleText (one plain line).
#include "gui/widgets/GText.h"

#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"
#include "nixa/print.h"

// Lays out, draws and hit-tests widget text through one iteration. GetFirstLine resets a GTextLine
// cursor and GetNextLine advances it, giving each line's characters and its rectangle in widget
// coordinates. Draw, shrink-to-fit Layout, GetCharScreenPos and GetCharIndexAtPoint walk those
// lines, so painted text, bounds and caret agree on where lines break. Measuring depends on the
// font selected in the driver, so the font must be selected before a walk starts, and the
// measuring methods put the previous one back afterwards. Wrapped lines are built in a shared
// buffer guarded by a busy count. GSimpleText skips the iteration and handles its text as one
// unaligned line.
const GFlagEntry gTextStyleFlags[] = {
    {"TS_MULTILINE", 0, TS_MULTILINE}, {"TS_RIGHT", 0, TS_RIGHT},     {"TS_CENTER", 0, TS_CENTER},
    {"TS_CLIP", 0, TS_CLIP},           {"TS_WORDWRAP", 0, TS_WORDWRAP}, {"TS_OUTLINE", 0, TS_OUTLINE},
    {"TS_BACKGROUND", 0, TS_BACKGROUND}, {"TS_VCENTER", 0, TS_VCENTER}, {"TS_PASSWORD", 0, TS_PASSWORD},
    {nullptr, 0, 0},
};

namespace {

// Word wrap assembles each line in the toolkit's one text buffer; the mark
// keeps a re-entrant wrap (a measure that draws, say) out of it.
int gTextBufferBusy = 0;

// Both bits of TS_WORDWRAP (0x11) must be set: plain multi-line text (0x1) shares one of them, so
// a nonzero test would wrap it too.
bool IsWrap(uint32_t style) { return (style & TS_WORDWRAP) == TS_WORDWRAP; }
bool IsMulti(uint32_t style) { return (style & TS_MULTILINE) != 0; }

// Right edge of the measured text, 0 when it cannot be measured.
int MeasuredWidth(GDisplayDriver* driver, const GUIStr& text) {
    // The measured x offset is part of the extent, so x 2 with width 30 gives 32.
    GRect r;
    return driver->MeasureText(text, &r) ? r.x + r.width : 0;
}

// A line of `count` mask characters.
void MaskLine(GUIStr& line, char mask, int count) {
    // One byte more than count holds the terminator. If the allocation fails the line is left
    // empty, which GetNextLine then reports as no line.
    char* buffer = static_cast<char*>(GUI_New(size_t(count) + 1));
    if (!buffer) {
        line.Empty();
        return;
    }
    memset(buffer, mask, size_t(count));
    buffer[count] = 0;
    line.AssignA(buffer);
    GUI_Delete(buffer);
}

// Searches the half-open range from..to and returns an index into the whole text, not one relative
// to from.
int FindNewline(const GUIStr& text, int from, int to) {
    for (int i = from; i < to; ++i)
        if (text.GetAt(i) == 10) return i;
    return -1;
}

}  // namespace

int GUI_IsTextBufferBusy() { return gTextBufferBusy; }

// ---------------------------------------------------------------- GText

GText::GText(GUI* parent) : GWidget(parent) {
    // The base constructor has already set up mStyle, so single bits are changed here and its
    // other bits stay.
    mStyle |= GS_DISABLE;
    mStyle &= ~(GS_HIDE | GS_TAB);
    mColor = 0xFFFFFFFFu;
}

// The property names, flag table and default of 0 must match those in WriteProperties, or saved
// values will not load again. The base class is called even when store is null.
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

// A new text may report a wrap overflow again, so the mark is cleared before the base class takes
// the text.
void GText::SetText(const GUIStr& text) {
    mWrapOverflowReported = false;
    GWidget::SetText(text);
}

// A margin from a layout may be anything: worked out wide and held in range.
GRect GText::GetTextRect() const {
    // With bounds 100 wide and a margin of 10 the rectangle starts at 10 and is 80 wide. A margin
    // above half the width makes the width negative, so callers must not assume a positive one.
    return GRect(mMargin, 0, GUI_ClampToInt(int64_t(mBounds.width) - 2 * int64_t(mMargin)), mBounds.height);
}

int GText::GetFontHeight() {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return 0;
    // The driver has one current font, so the caller's is put back after measuring. This lets
    // GetFirstLine call this method in the middle of a walk.
    const GHandle previous = driver->SelectFont(GetFont());
    const int height = driver->GetFontHeight();
    driver->SelectFont(previous);
    return height;
}

int GText::MeasureText(const GUIStr& text, GRect* rect) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    return driver ? driver->MeasureText(text, rect) : 0;
}

// Gives the x of a line without width. The argument matters only when TS_RIGHT and TS_CENTER are
// both set: true picks the centre, false the right edge, which is also the choice GetNextLine
// makes. For a rectangle at 10 and 80 wide the results are 50 for centre, 90 for right and 10 for
// left.
int GText::AlignedEmptyX(bool centreFirst) const {
    const GRect r = GetTextRect();
    const bool right = (mTextStyle & TS_RIGHT) != 0;
    const bool centre = (mTextStyle & TS_CENTER) != 0;
    if (centreFirst ? centre : (centre && !right)) return GUI_ClampToInt(int64_t(r.x) + r.width / 2);
    if (right) return GUI_ClampToInt(int64_t(r.x) + r.width);
    return r.x;
}

// Starts a walk: the record is reset here, so callers need not prepare it. Empty text returns 0.
int GText::GetFirstLine(GUIStr& line, GRect& rect, GTextLine& record) {
    const GUIStr& text = GetText();
    if (text.IsEmpty()) return 0;
    record = GTextLine();
    // Only single-line text is centred vertically. Bounds 40 high with a font height of 16 put the
    // line at 12; a font taller than the bounds gives a negative top.
    if ((mTextStyle & TS_VCENTER) && !IsMulti(mTextStyle))
        record.top = GUI_ClampToInt((int64_t(mBounds.height) - GetFontHeight()) / 2);
    if (GetNextLine(line, rect, record)) return 1;
    // No line (no characters, or a wrap that could not be made): an empty
    // one still gives the edit field a caret position.
    line.Empty();
    rect = GRect(AlignedEmptyX(false), record.top, 0, GetFontHeight());
    return 1;
}

// Continues where the record's last line ended. A newline belongs to the line it ends: "ab\ncd"
// gives start 0, length 3, then start 3, length 2, and then 0 because the next start 5 equals the
// text length. The line is emptied even when there is no further one, so a caller that needs the
// last line must keep its own copy.
int GText::GetNextLine(GUIStr& line, GRect& rect, GTextLine& record) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    const GUIStr& text = GetText();
    if (!driver || text.IsEmpty()) return 0;
    line.Empty();
    const int length = text.GetLength();
    const int next = record.start + record.length;
    if (next < 0 || next >= length) return 0;
    record.start = next;
    record.length = 0;

    int width = 0;
    if ((mTextStyle & TS_PASSWORD) && mMaskChar) {
        // The mask covers the whole text as one line, whatever the wrap or multi-line flags say.
        // Its length equals the text's, so character indices still match and the next call ends
        // the walk.
        MaskLine(line, mMaskChar, length);
        width = MeasuredWidth(driver, line);
    } else if (IsWrap(mTextStyle)) {
        if (!WrapLine(driver, text, next, line, width)) return 0;
    } else if (IsMulti(mTextStyle)) {
        // Without a further newline the line runs to the end of the text; otherwise newline + 1
        // keeps the newline in it.
        const int newline = FindNewline(text, next, length);
        text.Mid(next, (newline < 0 ? length : newline + 1) - next, line);
        width = MeasuredWidth(driver, line);
    } else {
        text.Mid(next, length - next, line);
        width = MeasuredWidth(driver, line);
    }

    // The next call starts at start + length, so this length must count each character taken from
    // the text, including spaces and newlines.
    record.length = line.GetLength();
    const GRect area = GetTextRect();
    int64_t x = area.x;
    if (mTextStyle & TS_RIGHT)
        x += int64_t(area.width) - width;
    else if (mTextStyle & TS_CENTER)
        x += int64_t(area.width / 2) - width / 2;
    // x may lie left of the text rectangle when an aligned line is wider than it; only the integer
    // range is enforced.
    rect.x = GUI_ClampToInt(x);
    rect.y = record.top;
    rect.width = width;
    rect.height = GUI_ClampToInt(int64_t(driver->GetFontHeight()) + mLineSpacing);
    // The line's own y was taken from top above, so top may now move on to the following line.
    record.top = GUI_ClampToInt(int64_t(record.top) + rect.height);
    return line.GetLength() != 0;
}

// Fills the line with as many words as fit the text rectangle and returns 0 when the buffer is
// missing, busy or too small. The caller guarantees that start is below the text length.
int GText::WrapLine(GDisplayDriver* driver, const GUIStr& text, int start, GUIStr& line, int& width) {
    char* buffer = GUI_GetTextBuffer();
    if (!buffer || gTextBufferBusy) return 0;
    const int length = text.GetLength();
    const size_t charSize = text.IsWide() ? 2 : 1;
    // The whole remaining text plus a terminator must fit, since it may all land on one line; the
    // copies below therefore need no check of their own. 100 wide characters need 202 bytes.
    if ((size_t(length - start) + 1) * charSize > GUI_TEXTBUFFER_SIZE) {
        if (!mWrapOverflowReported) {
            mWrapOverflowReported = true;
            PRINT_alert("GText \"%s\": %d characters are too many to wrap; the text is cut\n",
                        mName.GetNarrow() ? mName.GetNarrow() : "", length - start);
        }
        return 0;
    }
    // No path returns between here and the matching decrement; an early return added in between
    // would leave the buffer busy and stop later wraps.
    ++gTextBufferBusy;
    const GRect area = GetTextRect();
    const char* narrow = text.GetNarrow();
    const char16_t* wide = text.GetWide();
    int used = 0;
    int words = 0;
    int pos = start;
    width = 0;
    GUIStr word;
    while (pos < length) {
        // A word runs up to and including the next space; only the space
        // separates words.
        int end = pos;
        while (end < length && text.GetAt(end) != ' ') ++end;
        // The space stays with the word before it, so its width counts and no character is lost
        // between lines.
        if (end < length) ++end;
        // The words before held no newline, so the first one after the line
        // start, if it comes before this word's end, lies within the word.
        const int newline = FindNewline(text, pos, end);
        const bool cut = newline >= 0;
        // For "one\ntwo " the space search ends after "two ", and the newline at 3 pulls the end
        // back to 4, so the word is "one\n".
        if (cut) end = newline + 1;
        text.Mid(pos, end - pos, word);
        const int wordWidth = MeasuredWidth(driver, word);
        // The first word is taken even if it is too wide, because an empty line would never
        // advance the walk. With an area of 100 and words measuring 40, 40 and 30, the third would
        // reach 110 and starts the next line.
        if (words > 0 && width + wordWidth > area.width) break;
        if (wide)
            memcpy(reinterpret_cast<char16_t*>(buffer) + used, wide + pos, size_t(end - pos) * 2);
        else if (narrow)
            memcpy(buffer + used, narrow + pos, size_t(end - pos));
        used += end - pos;
        width += wordWidth;
        ++words;
        pos = end;
        if (cut) break;
    }
    if (wide) {
        reinterpret_cast<char16_t*>(buffer)[used] = 0;
        line.AssignW(reinterpret_cast<const char16_t*>(buffer));
    } else {
        buffer[used] = 0;
        line.AssignA(buffer);
    }
    --gTextBufferBusy;
    return 1;
}

// Overrides receive the line's full rectangle and start index; this version needs only the
// position and colour.
void GText::DrawTextLine(GDisplayDriver* driver, const GUIStr& line, const GRect& rect, const GColor* color,
                         int) {
    driver->DrawText(line, rect.x, rect.y, color, nullptr);
}

void GText::Draw(GDisplayDriver* driver) {
    if (!driver) return;
    const GRect screen = driver->GetWidgetRect();
    GRect clip = driver->GetClipRect();
    bool pushed = false;
    if (mTextStyle & TS_CLIP) {
        // Narrowing the current clip, rather than replacing it, keeps the text inside the limits
        // already set on the driver.
        clip = GRect::Intersection(clip, screen);
        pushed = driver->PushClipRect(clip) != 0;
    }
    const GPoint origin = screen.GetTopLeft() + mScroll;
    // Line rectangles come without screen position or scroll, so the clip is moved into their
    // coordinates for the overlap tests.
    const GRect local = clip.OffsetNeg(origin);
    driver->SelectFont(GetFont());
    driver->SelectPalette(GetPalette());
    if (mTextStyle & TS_BACKGROUND) {
        const GColor back = driver->GetColor(CLRS_BACKGROUND);
        driver->DrawRect(screen, &back, 1);
    }
    const GColor color(mColor);
    // Text with none of these styles needs no measuring and is drawn directly in the else branch.
    constexpr uint32_t kMeasured = TS_MULTILINE | TS_RIGHT | TS_CENTER | TS_WORDWRAP | TS_VCENTER | TS_PASSWORD;
    if (mTextStyle & kMeasured) {
        GUIStr line;
        GRect r;
        GTextLine record;
        const auto overlaps = [&](const GRect& lr) {
            return int64_t(lr.y) + lr.height > local.y && int64_t(lr.y) < int64_t(local.y) + local.height;
        };
        if (GetFirstLine(line, r, record)) {
            if (overlaps(r)) DrawTextLine(driver, line, r.Offset(origin), &color, record.start);
            if (IsMulti(mTextStyle)) {
                while (GetNextLine(line, r, record)) {
                    // Lines above the clip are still walked, since each start depends on the line
                    // before, but once one begins at or below the clip's bottom the rest is not
                    // laid out.
                    if (int64_t(r.y) >= int64_t(local.y) + local.height) break;
                    if (overlaps(r)) DrawTextLine(driver, line, r.Offset(origin), &color, record.start);
                }
            }
        }
    } else if (!GetText().IsEmpty()) {
        const GRect area = GetTextRect();
        const int height = GUI_ClampToInt(int64_t(driver->GetFontHeight()) + mLineSpacing);
        DrawTextLine(driver, GetText(), GRect(area.x, area.y, 0, height).Offset(origin), &color, 0);
    }
    if (mTextStyle & TS_OUTLINE) {
        const GColor edge = driver->GetColor(CLRS_EDGE);
        driver->DrawRect(screen, &edge, 0);
    }
    // Popped only if the push succeeded, which keeps the driver's clip stack balanced.
    if (pushed) driver->PopClipRect();
}

void GText::Layout(uint32_t flags) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (driver && (flags & LAYOUT_SHRINKTOFIT)) {
        const GHandle previous = driver->SelectFont(GetFont());
        if (IsMulti(mTextStyle)) {
            GUIStr line;
            GRect r;
            GTextLine record;
            if (GetFirstLine(line, r, record)) {
                int64_t height = r.height;
                int widest = r.width;
                while (GetNextLine(line, r, record)) {
                    height += r.height;
                    if (r.width > widest) widest = r.width;
                }
                mBounds.height = GUI_ClampToInt(height);
                // Wrapped text keeps its width, because that width decided the line breaks just
                // counted.
                if (!IsWrap(mTextStyle)) {
                    const int width = GUI_ClampToInt(int64_t(widest) + 2 * int64_t(mMargin));
                    // x is moved before the width is replaced, as it needs the old one. With x
                    // 100, width 200 and a new width of 80, right-aligned text moves to 220 and
                    // keeps its edge at 300, while centred text moves to 160.
                    if (mTextStyle & TS_RIGHT)
                        mBounds.x = GUI_ClampToInt(int64_t(mBounds.x) + mBounds.width - width);
                    else if (mTextStyle & TS_CENTER)
                        mBounds.x = GUI_ClampToInt(int64_t(mBounds.x) + mBounds.width / 2 - width / 2);
                    mBounds.width = width;
                }
            }
        } else {
            GRect r;
            if (driver->MeasureText(GetText(), &r)) {
                mBounds.width = GUI_ClampToInt(int64_t(r.x) + r.width + 2 * int64_t(mMargin));
                mBounds.height = driver->GetFontHeight();
            }
        }
        driver->SelectFont(previous);
    }
    // The base layout runs last and so works with the shrunken bounds.
    GWidget::Layout(flags);
}

GPoint GText::GetCharScreenPos(int index) {
    const GRect area = GetTextRect();
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return ClientToScreen(area.GetTopLeft() + mScroll);
    const GHandle previous = driver->SelectFont(GetFont());
    const GUIStr& text = GetText();
    index = GUI_ClampInt(index, 0, text.GetLength());
    // This position stands when the text is empty and there is no line to walk.
    GPoint p(AlignedEmptyX(true), area.y);
    GUIStr line;
    GRect r;
    GTextLine record;
    if (GetFirstLine(line, r, record)) {
        // The line holding the index, else the last one there is.
        GUIStr lastLine = line;
        GRect lastRect = r;
        GTextLine lastRecord = record;
        // An index equal to a line's end stays on that line, so a caret at a wrap point shows
        // after the last character of the upper line.
        while (index > lastRecord.start + lastRecord.length && GetNextLine(line, r, record)) {
            lastLine = line;
            lastRect = r;
            lastRecord = record;
        }
        const int before = GUI_ClampInt(index - lastRecord.start, 0, lastRecord.length);
        int width = 0;
        if (before > 0) {
            GUIStr part;
            lastLine.Mid(0, before, part);
            width = MeasuredWidth(driver, part);
        }
        p = lastRect.GetTopLeft() + GPoint(width, 0);
        // A caret just after a newline belongs one line lower. In "ab\n" index 3 has no line of
        // its own, so it is placed a font height down at the x of an empty line.
        if (index > 0 && lastLine.GetAt(before - 1) == 10) {
            p = p + GPoint(0, driver->GetFontHeight());
            p.x = AlignedEmptyX(false);
        }
    }
    driver->SelectFont(previous);
    return ClientToScreen(p + mScroll);
}

int GText::GetCharIndexAtPoint(const GPoint& point) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return -1;
    const GHandle previous = driver->SelectFont(GetFont());
    int result = -1;
    GUIStr line;
    GRect r;
    GTextLine record;
    if (GetFirstLine(line, r, record)) {
        GRect s = ClientToScreen(r.Offset(mScroll));
        if (IsMulti(mTextStyle)) {
            // Down the lines to the first reaching below the point; below
            // them all, the last.
            GUIStr nextLine;
            GRect nextRect;
            GTextLine nextRecord = record;
            // The walk uses separate variables because a failed GetNextLine empties its line;
            // line, r and record thus keep the last good one.
            while (int64_t(s.y) + s.height <= point.y && GetNextLine(nextLine, nextRect, nextRecord)) {
                line = nextLine;
                r = nextRect;
                record = nextRecord;
                s = ClientToScreen(r.Offset(mScroll));
            }
        }
        const int textLength = GetText().GetLength();
        if (point.x < s.x) {
            result = record.start;
        } else if (int64_t(point.x) >= int64_t(s.x) + s.width) {
            int end = record.start + record.length;
            // The end of a line closed by a newline is the index before it: for "ab\ncd" a click
            // right of "ab" gives 2, since 3 would put the caret on the next line. For a final
            // newline, as in "ab\n", the index after it is kept.
            if (record.length > 0 && line.GetAt(record.length - 1) == 10 && end < textLength) --end;
            result = end;
        } else {
            result = record.start;
            const int64_t distance = int64_t(point.x) - s.x;
            // The largest count of leading characters not wider than the
            // distance (a point on a character boundary gives that boundary,
            // so moving the caret up or down through its own screen point
            // keeps its column). Prefix widths grow with the count: a binary
            // search measures a long line a few times, not once a character.
            GUIStr part;
            // Counts 0 and the full length need no test: the result already stands at the start,
            // and the point is left of the line's right edge. With four characters of 10 each and
            // a distance of 25, n = 2 fits (20), n = 3 does not (30), and the result is start + 2.
            int low = 1, high = record.length - 1;
            while (low <= high) {
                const int n = low + (high - low) / 2;
                line.Mid(0, n, part);
                if (MeasuredWidth(driver, part) <= distance) {
                    result = record.start + n;
                    low = n + 1;
                } else {
                    high = n - 1;
                }
            }
        }
    }
    driver->SelectFont(previous);
    return result;
}

// The pointer must have been a GUI* when it became void*, as the cast back cannot adjust a pointer
// of another type.
GUI* GUI_CreateGText(void* parent) { return new (0, "GText") GText(static_cast<GUI*>(parent)); }

// ---------------------------------------------------------------- GSimpleText

GSimpleText::GSimpleText(GUI* parent) : GUI(parent) {
    mStyle |= GS_DISABLE;
    mStyle &= ~(GS_HIDE | GS_TAB);
}

void GSimpleText::Layout(uint32_t flags) {
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (driver && (flags & LAYOUT_SHRINKTOFIT)) {
        const GHandle previous = driver->SelectFont(GetFont());
        GRect r;
        // A failed measurement leaves the bounds as they were.
        if (driver->MeasureText(GetText(), &r)) {
            mBounds.width = r.width;
            mBounds.height = driver->GetFontHeight();
        }
        driver->SelectFont(previous);
    }
    GUI::Layout(flags);
}

void GSimpleText::Draw(GDisplayDriver* driver) {
    const GUIStr& text = GetText();
    // A first character of 0 counts as no text, so neither font nor colour is touched.
    if (!driver || text.GetAt(0) == 0) return;
    driver->SelectFont(GetFont());
    const GRect screen = driver->GetWidgetRect();
    const GColor color(mColor);
    driver->DrawText(text, screen.x, screen.y, &color, nullptr);
}

GUI* GUI_CreateGSimpleText(void* parent) {
    return new (0, "GSimpleText") GSimpleText(static_cast<GUI*>(parent));
}

