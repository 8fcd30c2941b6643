// The edit field: caret, selection, filters, limits, keys, pad, mouse and the
// toolkit clipboard.
#include "gui/widgets/GEditText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gui/GClassRegistry.h"
#include "gui/GDisplayDriver.h"
#include "gui/GInputDevice.h"
#include "gui/GPropertyStore.h"
#include "gui/GToolkit.h"

// ReadFlags and WriteFlags are handed this table without a length, so the row with the null name
// has to stay last.
const GFlagEntry gEditFilterFlags[] = {
    {"FILTER_ALPHA", 0, FILTER_ALPHA},
    {"FILTER_NUMERIC", 0, FILTER_NUMERIC},
    {"FILTER_PUNCT", 0, FILTER_PUNCT},
    {"FILTER_WHITESPACE", 0, FILTER_WHITESPACE},
    {"FILTER_LEADINGWHITESPACE", 0, FILTER_LEADINGWHITESPACE},
    {"FILTER_HTMLTOKENS", 0, FILTER_HTMLTOKENS},
    {"FILTER_FORFILEPATH", 0, FILTER_FORFILEPATH},
    {"FILTER_FORFILEEXT", 0, FILTER_FORFILEEXT},
    {"FILTER_FORFILENAME", 0, FILTER_FORFILENAME},
    {"FILTER_FORNUMBER", 0, FILTER_FORNUMBER},
    {"FILTER_ENSUREINFONT", 0, FILTER_ENSUREINFONT},
    {nullptr, 0, 0},
};

const GFlagEntry gEditStyleFlags[] = {
    {"ETS_FORCEUPPER", 0, ETS_FORCEUPPER},
    {"ETS_FORCELOWER", 0, ETS_FORCELOWER},
    {"ETS_READONLY", 0, ETS_READONLY},
    {"ETS_MULTISELECT", 0, ETS_MULTISELECT},
    {"ETS_HIDCARET", 0, ETS_HIDCARET},
    {"ETS_NOAUTOSCROLL", 0, ETS_NOAUTOSCROLL},
    {"ETS_PALETTE", 0, ETS_PALETTE},
    {"ETS_WANTRETURN", 0, ETS_WANTRETURN},
    {"ETS_LIMITTOBOUNDS", 0, ETS_LIMITTOBOUNDS},
    {nullptr, 0, 0},
};

namespace {

// Pad buttons 5 and 6 step through this string in its own order and wrap round, so the space at
// its end is also the neighbour of 'A'.
const char kDefaultValidChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";
// Sent in place of a caret index when only the caret or selection changed. HandleEvent turns it
// back into -1 for OnCharChanged, which no real index can equal.
constexpr GParam kCaretMoved = GParam(uint32_t(-1));

// ASCII classes, locale-free. A character counts when its low byte or its
// full code is in the class.
bool AsciiAlpha(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool AsciiDigit(uint32_t c) { return c >= '0' && c <= '9'; }
bool AsciiPunct(uint32_t c) { return c >= 33 && c <= 126 && !AsciiAlpha(c) && !AsciiDigit(c); }
template <bool (*Class)(uint32_t)>
bool Either(uint32_t c) {
    // The low byte alone is enough: 0x141 counts as a letter because its low byte is 0x41, 'A'.
    // The filters therefore treat many wide characters like the ASCII ones they end in.
    return Class(c & 0xFF) || Class(c);
}
bool IsAlpha(uint32_t c) { return Either<AsciiAlpha>(c); }
bool IsDigit(uint32_t c) { return Either<AsciiDigit>(c); }
bool IsPunct(uint32_t c) { return Either<AsciiPunct>(c); }
bool IsWordChar(int c) { return AsciiAlpha(uint32_t(c)) || AsciiDigit(uint32_t(c)); }

// True for the characters a file filter refuses. Zero has to be turned away first, since strchr
// would find it as the string's terminator. A backslash passes for FILTER_FORFILEPATH alone, and a
// dot is refused only under FILTER_FORFILENAME.
bool IsFileNameReserved(uint32_t c, uint32_t filter) {
    if (c == 0 || c > 0x7F) return false;
    if (std::strchr("\":?<>/*", int(c))) return true;
    if ((filter & (FILTER_FORFILEEXT | FILTER_FORFILENAME)) && c == '\\') return true;
    return (filter & FILTER_FORFILENAME) && c == '.';
}

}  // namespace

// The flags are changed after the GText constructor has run, so these settings win over the ones
// it made: the field starts enabled and does not shrink to its text.
GEditText::GEditText(GUI* parent) : GText(parent), mValidChars(kDefaultValidChars) {
    mStyle &= ~GS_DISABLE;
    mMargin = 5;
    mLayout &= ~LAYOUT_SHRINKTOFIT;
}

// Without a store the field's own values stay as they are, but GText is still called and gives the
// result.
int GEditText::ReadProperties(GPropertyStore* store) {
    if (store) {
        store->ReadULong("GEditText.mMaxChars", mMaxChars, 0);
        store->ReadFlags("GEditText.mFilter", mFilter, gEditFilterFlags, 0);
        store->ReadFlags("GEditText.mEditStyle", mEditStyle, gEditStyleFlags, 0);
    }
    return GText::ReadProperties(store);
}

// Uses the same keys and the same default of 0 as ReadProperties; the two must change together or
// a saved layout will not read back.
int GEditText::WriteProperties(GPropertyStore* store) {
    if (store) {
        store->WriteULong("GEditText.mMaxChars", mMaxChars, 0);
        store->WriteFlags("GEditText.mFilter", mFilter, gEditFilterFlags, 0);
        store->WriteFlags("GEditText.mEditStyle", mEditStyle, gEditStyleFlags, 0);
    }
    return GText::WriteProperties(store);
}

// The edit events arrive here and go to the On... methods. Most answer 1 for handled, but the two
// filter events return the method's own answer, where nonzero means refused. Senders use SendEvent
// when they need that answer and PostEvent when they do not.
GResult GEditText::HandleEvent(int event, GParam a, GParam b) {
    switch (event) {
        case EEVENT_SETMAXCHAR: SetMaxChars(uint32_t(a)); return 1;
        case EEVENT_STARTEDIT: OnStartEdit(); return 1;
        case EEVENT_INVALIDSTRING: OnInvalidString(b); return 1;
        case EEVENT_CHARCHANGED: OnCharChanged(int32_t(uint32_t(a))); return 1;
        case EEVENT_FILTERCHAR: return OnFilterChar(uint32_t(a), int32_t(uint32_t(b)));
        case EEVENT_FILTERSTRING: return OnFilterString(reinterpret_cast<const char*>(a));
        case EEVENT_ENDEDIT: OnEndEdit(int(b)); return 1;
        default: return GText::HandleEvent(event, a, b);
    }
}

// ---------------------------------------------------------------- indexes

void GEditText::ClampIndexes() {
    // The text can be replaced or shortened without the indexes being moved, so the methods that
    // use them call this first. An index equal to the length is valid and stands after the last
    // character.
    const int length = GetText().GetLength();
    mCaret = GUI_ClampInt(mCaret, 0, length);
    mAnchor = GUI_ClampInt(mAnchor, 0, length);
}

// Without ETS_MULTISELECT the anchor is ignored, so a stale anchor never counts as a selection.
bool GEditText::HasSelection() const { return (mEditStyle & ETS_MULTISELECT) && mAnchor != mCaret; }

void GEditText::ResetBlink() {
    if (!HasFocus()) return;
    if (GDisplayDriver* driver = GUI_GetDisplayDriver()) driver->ResetCaretBlink();
}

// The event carries the new caret index after a text change, and kCaretMoved after a mere move.
// The editing methods do not post it themselves; the key, character and pad handlers do so once
// the edit has succeeded.
void GEditText::PostChanged(bool textChanged) { PostEvent(EEVENT_CHARCHANGED, textChanged ? GParam(mCaret) : kCaretMoved); }

// With collapse 0 and ETS_MULTISELECT the anchor stays put and the selection stretches to the new
// caret; otherwise the anchor follows and nothing stays selected. Any index may be passed: -1 on a
// five-character text gives 0, and 9 gives 5.
void GEditText::SetCaretPos(int index, int collapse) {
    ClampIndexes();
    const int caret = GUI_ClampInt(index, 0, GetText().GetLength());
    if (caret != mCaret) {
        mCaret = caret;
        ResetBlink();
    }
    if (!(mEditStyle & ETS_MULTISELECT) || collapse) mAnchor = mCaret;
}

void GEditText::MoveCaret(int delta, int collapse) { SetCaretPos(mCaret + delta, collapse); }

void GEditText::SetAnchor(int index) { mAnchor = GUI_ClampInt(index, 0, GetText().GetLength()); }

// A limit of 0 means no limit. A longer text is cut at once: "abcdef" with limit 4 becomes "abcd",
// and a caret at 6 moves back to 4.
void GEditText::SetMaxChars(uint32_t limit) {
    mMaxChars = limit;
    const GUIStr& text = GetText();
    if (limit != 0 && uint32_t(text.GetLength()) > limit) {
        GUIStr cut;
        text.Mid(0, int(limit), cut);
        SetText(cut);
        ClampIndexes();
    }
}

void GEditText::SetValidChars(const char* chars) {
    // Only the pointer is kept, so the string must live as long as the field uses it. Null or an
    // empty string turns off pad buttons 3, 5 and 6.
    mValidChars = chars;
    mValidIndex = 0;
}

void GEditText::SetReadOnly(int on) {
    if (on)
        mEditStyle |= ETS_READONLY;
    else
        mEditStyle &= ~ETS_READONLY;
}

GUIStr GEditText::GetSelectedText() const {
    GUIStr out;
    if (!(mEditStyle & ETS_MULTISELECT)) return out;
    const int length = GetText().GetLength();
    // A const method cannot call ClampIndexes, so it clamps copies of the two ends to the present
    // text instead.
    const int lo = GUI_ClampInt(SelectionStart(), 0, length);
    const int hi = GUI_ClampInt(SelectionEnd(), 0, length);
    GetText().Mid(lo, hi - lo, out);
    return out;
}

// Puts the anchor at 0 and the caret at the end. Without ETS_MULTISELECT only the caret moves, and
// an empty text posts no event.
void GEditText::SelectAll() {
    const int length = GetText().GetLength();
    if (length == 0) return;
    mCaret = length;
    mAnchor = (mEditStyle & ETS_MULTISELECT) ? 0 : mCaret;
    PostChanged(false);
}

// Selects the word, gap or punctuation mark at the index, along with the spaces that follow. In
// "foo bar" index 1 gives 0 to 4, "foo" and its space. An index past the end is taken as the last
// character.
void GEditText::SelectWord(int index) {
    const GUIStr& text = GetText();
    const int length = text.GetLength();
    if (length == 0) return;
    index = GUI_ClampInt(index, 0, length - 1);
    const int c = text.GetAt(index);
    int start = index;
    int end = index;
    auto spacesAfter = [&](int from) {
        while (from < length && text.GetAt(from) == ' ') ++from;
        return from;
    };
    if (IsWordChar(c)) {
        while (start > 0 && IsWordChar(text.GetAt(start - 1))) --start;
        end = index;
        while (end < length && IsWordChar(text.GetAt(end))) ++end;
        end = spacesAfter(end);
    } else if (c == ' ') {
        while (start > 0 && text.GetAt(start - 1) == ' ') --start;
        if (start > 0 && IsWordChar(text.GetAt(start - 1))) {
            while (start > 0 && IsWordChar(text.GetAt(start - 1))) --start;
        } else if (start > 0 && AsciiPunct(uint32_t(text.GetAt(start - 1)) & 0xFF)) {
            --start;
        }
        end = spacesAfter(index);
    } else if (IsPunct(uint32_t(c))) {
        end = spacesAfter(index + 1);
    }
    // Characters of no handled class, such as a line feed, leave both ends equal; the old
    // selection is then kept.
    if (start == end) return;
    mAnchor = start;
    mCaret = end;
    PostChanged(false);
}

// ---------------------------------------------------------------- editing

int GEditText::OnFilterChar(uint32_t ch, int position) {
    if (mFilter) {
        if (mFilter & FILTER_ENSUREINFONT) {
            GDisplayDriver* driver = GUI_GetDisplayDriver();
            if (!driver) return 1;
            // The field's font is selected only for the lookup, and the previous one is put back
            // before either way out. With no driver the font cannot be asked, and the character is
            // refused.
            const GHandle previous = driver->SelectFont(GetFont());
            GCharMetrics metrics;
            const int known = driver->GetCharMetrics(int(ch), &metrics);
            driver->SelectFont(previous);
            if (!known) return 1;
        }
        if ((mFilter & FILTER_ALPHA) && IsAlpha(ch)) return 1;
        if ((mFilter & FILTER_NUMERIC) && IsDigit(ch)) return 1;
        if ((mFilter & FILTER_PUNCT) && IsPunct(ch)) return 1;
        if ((mFilter & FILTER_WHITESPACE) && ch == ' ') return 1;
        if ((mFilter & FILTER_LEADINGWHITESPACE) && ch == ' ' && position == 0) return 1;
        if ((mFilter & FILTER_HTMLTOKENS) && (ch == '&' || ch == '<' || ch == '>')) return 1;
        constexpr uint32_t kFileFilters = FILTER_FORFILEPATH | FILTER_FORFILEEXT | FILTER_FORFILENAME;
        if ((mFilter & kFileFilters) && ((ch == ' ' && position == 0) || IsFileNameReserved(ch, mFilter))) return 1;
        // This one works the other way round and lists what may pass: digits and '-', at any
        // position. It also settles the matter, so a line feed is refused here even in a field
        // that wants Return.
        if (mFilter & FILTER_FORNUMBER) return IsDigit(ch) || ch == '-' ? 0 : 1;
    }
    // What is left to refuse are the control codes below the space. A line feed gets through only
    // when the field is multiline and has ETS_WANTRETURN.
    if (IsAlpha(ch) || IsDigit(ch) || ch == ' ' || IsPunct(ch) || ch > 32) return 0;
    if (ch == 10 && (mEditStyle & ETS_WANTRETURN) && (mTextStyle & TS_MULTILINE)) return 0;
    return 1;
}

// Tells whether a candidate text would fit the text area, by uniting the rectangles of its lines.
// An empty text fits, and without a driver nothing can be measured, so the answer is yes.
int GEditText::FitsInBounds(const GUIStr& text) {
    if (text.GetLength() == 0) return 1;
    GDisplayDriver* driver = GUI_GetDisplayDriver();
    if (!driver) return 1;
    const GHandle previous = driver->SelectFont(GetFont());
    // The lines are those of the candidate text: set it for the walk only.
    const uint32_t inherit = mStyle & GS_INHERITTEXT;
    mStyle &= ~GS_INHERITTEXT;
    GUIStr old = mText;
    // From here until mText and the style bit are put back, the field holds a text it has not
    // accepted. A return added in between would leave it there.
    mText = text;
    GUIStr line;
    GRect r;
    GTextLine record;
    GRect all;
    if (GetFirstLine(line, r, record)) {
        all = r;
        while (GetNextLine(line, r, record)) all.UnionWith(r);
    }
    // After a closing line feed the caret stands on a new, empty line, which needs room too. With
    // a font height of 12, lines that cover 24 count as 36.
    if (text.GetAt(text.GetLength() - 1) == 10) all.height += driver->GetFontHeight();
    mText = old;
    mStyle |= inherit;
    driver->SelectFont(previous);
    const GRect area = GetTextRect();
    return all.width <= area.width && all.height <= area.height ? 1 : 0;
}

// Returns 0 when nothing is selected, which tells Backspace and Delete to remove a single
// character instead. It does not look at ETS_READONLY; its callers do that first. With "abcdef",
// anchor 4 and caret 1, the text becomes "aef" and both indexes 1.
int GEditText::DeleteSelection() {
    ClampIndexes();
    if (!HasSelection()) return 0;
    const GUIStr& text = GetText();
    const int lo = SelectionStart();
    const int hi = SelectionEnd();
    // Both parts are copied out before SetText, because text refers to the field's own string.
    GUIStr before;
    GUIStr after;
    text.Mid(0, lo, before);
    text.Mid(hi, text.GetLength() - hi, after);
    before.Append(after);
    SetText(before);
    mCaret = mAnchor = lo;
    return 1;
}

int GEditText::InsertChar(uint32_t ch, int wide) {
    if ((mEditStyle & ETS_READONLY) || ch == 0) return 0;
    // Case is forced before the filter is asked, so the filter judges the character that will be
    // stored. For narrow input only ASCII letters change: 0x61 with bit 0x20 cleared is 0x41.
    if (mEditStyle & ETS_FORCEUPPER) ch = wide ? GUI_WToUpper(char16_t(ch)) : (AsciiAlpha(ch) ? ch & ~0x20u : ch);
    if (mEditStyle & ETS_FORCELOWER) ch = wide ? GUI_WToLower(char16_t(ch)) : (AsciiAlpha(ch) ? ch | 0x20u : ch);
    ClampIndexes();
    if (SendEvent(EEVENT_FILTERCHAR, ch, GParam(mCaret))) return 0;
    // The whole edit is made on a copy: a refusal leaves text, caret and
    // selection as they were.
    GUIStr copy = GetText();
    int caret = mCaret;
    if (HasSelection()) {
        const int lo = SelectionStart();
        const int hi = SelectionEnd();
        GUIStr after;
        copy.Mid(hi, copy.GetLength() - hi, after);
        GUIStr before;
        copy.Mid(0, lo, before);
        before.Append(after);
        copy = before;
        caret = lo;
    }
    // Measured after the selection has been taken out of the copy, so typing over a selection
    // works in a full field: limit 5, "hello" with two characters selected leaves 3, and there is
    // room.
    if (mMaxChars != 0 && uint32_t(copy.GetLength()) >= mMaxChars) return 0;
    // A wide character, or a copy that is already wide, takes the wide insert, since the narrow
    // one would cut the code to eight bits.
    if (wide || copy.IsWide())
        copy.InsertCharW(caret, char16_t(ch));
    else
        copy.InsertCharA(caret, char(ch));
    // Bounds are checked last, on the finished copy. A field that shrinks to its text is exempt.
    if ((mEditStyle & ETS_LIMITTOBOUNDS) && !(mLayout & LAYOUT_SHRINKTOFIT) && !FitsInBounds(copy)) return 0;
    SetText(copy);
    mCaret = mAnchor = caret;
    SetCaretPos(caret + 1, 1);
    return 1;
}

int GEditText::Backspace() {
    if (mEditStyle & ETS_READONLY) return 0;
    if (DeleteSelection()) return 1;
    // DeleteSelection has clamped the caret even though it found no selection, so mCaret - 1 is a
    // valid index after this test.
    if (mCaret <= 0) return 0;
    GUIStr text = GetText();
    text.RemoveAt(mCaret - 1);
    SetText(text);
    // The argument is worked out before SetCaretPos clamps the caret to the shorter text. With
    // "abc" and caret 3 it is 2, the right place, and not one less.
    SetCaretPos(mCaret - 1, 1);
    return 1;
}

int GEditText::Delete() {
    if (mEditStyle & ETS_READONLY) return 0;
    if (DeleteSelection()) return 1;
    if (mCaret >= GetText().GetLength()) return 0;
    GUIStr text = GetText();
    text.RemoveAt(mCaret);
    SetText(text);
    mAnchor = mCaret;
    return 1;
}

// Swaps the character before the caret for another, as the pad's stepping needs. The filter is
// asked before Backspace, so a character it refuses leaves the old one standing. At caret 0
// nothing is removed and this is a plain insert; with a selection, the selection is what gets
// replaced.
int GEditText::ReplaceCharBeforeCaret(uint32_t ch, int wide) {
    if ((mEditStyle & ETS_READONLY) || ch == 0) return 0;
    if (mMaxChars != 0 && uint32_t(GetText().GetLength()) >= mMaxChars) return 0;
    ClampIndexes();
    if (SendEvent(EEVENT_FILTERCHAR, ch, GParam(mCaret))) return 0;
    Backspace();
    return InsertChar(ch, wide);
}

int GEditText::Cut() {
    if ((mEditStyle & ETS_READONLY) || !HasSelection()) return 0;
    // The clipboard comes first: if it does not take the text, nothing is deleted.
    if (!GUI_SetClipboardText(GetSelectedText())) return 0;
    return DeleteSelection();
}

int GEditText::Copy() {
    if (!HasSelection()) return 0;
    return GUI_SetClipboardText(GetSelectedText());
}

// Each character goes through InsertChar, so filters, forced case and limits apply as in typing.
// The first refusal ends the paste but keeps what went in: "12a3" under FILTER_FORNUMBER leaves
// "12". Deleting the selection already counts as a change, even if no character follows.
int GEditText::Paste() {
    if ((mEditStyle & ETS_READONLY) || !GUI_GetDisplayDriver()) return 0;
    GUIStr clip;
    if (!GUI_GetClipboardText(clip)) return 0;
    int changed = DeleteSelection();
    for (int i = 0; i < clip.GetLength(); ++i) {
        // The mask keeps a character that comes back negative from reaching the filter as a huge
        // code.
        const uint32_t ch = clip.IsWide() ? uint32_t(clip.GetAt(i)) & 0xFFFF : uint32_t(clip.GetAt(i)) & 0xFF;
        if (!InsertChar(ch, clip.IsWide())) break;
        changed = 1;
    }
    return changed;
}

// Works only while the field has the focus, since mSavedText is taken when editing starts. With
// ETS_MULTISELECT the restored text ends up selected as a whole.
void GEditText::RevertText() {
    if (!HasFocus()) return;
    SetText(mSavedText);
    mCaret = GetText().GetLength();
    mAnchor = 0;
}

// ---------------------------------------------------------------- edit events

void GEditText::OnStartEdit() {
    if (GDisplayDriver* driver = GUI_GetDisplayDriver()) driver->ResetCaretBlink();
    // RevertText and OnCancel go back to this copy, so it must be taken before the first edit;
    // OnFocusSet sends EEVENT_STARTEDIT for that reason before anything else.
    mSavedText = GetText();
    if (mTextStyle & TS_MULTILINE) {
        const int index = GetCharIndexAtPoint(GPoint(0, 0));
        // A negative index from the hit test becomes 0.
        mCaret = mAnchor = GUI_ClampInt(index, 0, GetText().GetLength());
    } else {
        mCaret = GetText().GetLength();
        mAnchor = (mEditStyle & ETS_MULTISELECT) ? 0 : mCaret;
    }
}

void GEditText::OnInvalidString(GParam) {}
void GEditText::OnCharChanged(int) {}
// 0 accepts the string. Any other answer is handed on by OnEndEdit as the second parameter of
// EEVENT_INVALIDSTRING.
int GEditText::OnFilterString(const char*) { return 0; }

// Only reports a refused string; the text is left as typed. The parameter, 1 from OnAccept and 0
// from OnFocusLost, is not used here.
void GEditText::OnEndEdit(int) {
    const GResult answer = SendEvent(EEVENT_FILTERSTRING, reinterpret_cast<GParam>(GetText().GetNarrow()), 0);
    if (answer) PostEvent(EEVENT_INVALIDSTRING, 0, GParam(answer));
}

void GEditText::OnFocusSet(GUI* oldFocus) {
    SendEvent(EEVENT_STARTEDIT, 0, 0);
    GText::OnFocusSet(oldFocus);
}

void GEditText::OnFocusLost(GUI* newFocus) {
    if (!(mEditStyle & ETS_READONLY)) SendEvent(EEVENT_ENDEDIT, 0, 0);
    // A drag may still be going on. Without the release OnMouseMove would keep moving the caret of
    // a field that has lost the focus.
    if (HasCapture()) ReleaseCapture();
    GText::OnFocusLost(newFocus);
}

void GEditText::OnAccept() {
    if (!(mEditStyle & ETS_READONLY)) SendEvent(EEVENT_ENDEDIT, 0, 1);
}

void GEditText::OnCancel() {
    SetText(mSavedText);
    // The saved text may be shorter than the edited one, which would leave the caret beyond its
    // end.
    ClampIndexes();
}

// ---------------------------------------------------------------- input

int GEditText::OnKeyDown(uint32_t key, uint32_t flags) {
    const bool ctrl = (flags & (GMOD_LCONTROL | GMOD_RCONTROL)) != 0;
    const bool alt = (flags & (GMOD_LALT | GMOD_RALT)) != 0;
    // False while a key is held down and repeating. Select all, cut, copy and accept act on the
    // first press only, whereas paste, deletion and movement repeat.
    const bool first = (flags & GINPUT_REPEATMASK) == 0;
    const int collapse = ((flags & GMOD_SHIFT) && (mEditStyle & ETS_MULTISELECT)) ? 0 : 1;
    const bool multi = (mTextStyle & TS_MULTILINE) != 0;
    ClampIndexes();
    // The index at the caret's screen point moved by (dx, dy).
    auto indexFromCaret = [&](int dx, int dy) {
        // Wide and clamped: a layout's margin may put the caret at the int range's end.
        const GPoint p = GetCharScreenPos(mCaret);
        auto moved = [](int from, int by) {
            return int(std::clamp<int64_t>(int64_t(from) + by, INT32_MIN, INT32_MAX));
        };
        return GetCharIndexAtPoint(GPoint(moved(p.x, dx), moved(p.y, dy)));
    };
    auto moveTo = [&](int index) {
        SetCaretPos(index, collapse);
        PostChanged(false);
        return 1;
    };
    // Up and down by lines: taken only when it goes the way asked.
    auto moveLines = [&](int lines) {
        const int index = indexFromCaret(0, lines * GetFontHeight());
        // On the first or last line the hit test may give the same place, the wrong side or a
        // negative index. The caret then stays, but the key still counts as used.
        if (index >= 0 && (lines < 0 ? index < mCaret : index > mCaret)) moveTo(index);
        return 1;
    };
    // The key is used up whether or not the edit succeeded; the event goes out only when it did.
    auto changed = [&](int done) {
        if (done) PostChanged(true);
        return 1;
    };
    switch (key) {
        case GKEY_ESCAPE:
            PostEvent(WEVENT_CANCEL, 0, 0);
            return GText::OnKeyDown(key, flags);
        case kKeyBackspace: return changed(Backspace());
        case GKEY_RETURN:
            // Return types a line feed only in a multiline field with ETS_WANTRETURN. Ctrl+Return
            // or Alt+Return still accepts there.
            if ((mEditStyle & ETS_WANTRETURN) && multi && !ctrl && !alt) return changed(InsertChar(10, 0));
            if (first) PostEvent(WEVENT_ACCEPT, 0, 0);
            return GText::OnKeyDown(key, flags);
        case kKeyA:
            if (ctrl && (mEditStyle & ETS_MULTISELECT) && first) {
                SelectAll();
                return 1;
            }
            break;
        case kKeyX:
            if (ctrl && first) return changed(Cut());
            break;
        case kKeyC:
            if (ctrl && first) {
                Copy();
                return 1;
            }
            break;
        case kKeyV:
            if (ctrl) return changed(Paste());
            break;
        // A point 10000 units to the left of the caret lies far outside the line, so the hit test
        // picks the line's start; End does the same to the right. With Ctrl the jump is to the
        // start or end of the whole text.
        case kKeyHome: return moveTo(ctrl ? 0 : indexFromCaret(-10000, 0));
        case kKeyEnd: return moveTo(ctrl ? GetText().GetLength() : indexFromCaret(10000, 0));
        case GKEY_LEFT:
        case GKEY_RIGHT:
            if (alt) break;
            return moveTo(mCaret + (key == GKEY_LEFT ? -1 : 1));
        case GKEY_UP:
        case GKEY_DOWN:
            if (alt || !multi) break;
            return moveLines(key == GKEY_UP ? -1 : 1);
        case GKEY_PAGEUP:
        case GKEY_PAGEDOWN: {
            if (alt || !multi) break;
            const int fontHeight = GetFontHeight();
            // A height of 100 with a font height of 12 moves 8 lines. The test for zero prevents a
            // division by zero.
            const int page = fontHeight > 0 ? mBounds.height / fontHeight : 0;
            return moveLines(key == GKEY_PAGEUP ? -page : page);
        }
        case kKeyDelete: return changed(Delete());
        default: break;
    }
    return GText::OnKeyDown(key, flags);
}

// InsertChar is not tried when a GMOD_CONTROLALT bit is set. Characters it refuses go on to GText,
// among them control codes such as 8, whose key OnKeyDown has already dealt with.
int GEditText::OnChar(uint32_t ch, uint32_t flags) {
    if ((flags & GMOD_CONTROLALT) || !InsertChar(ch, (flags & GINPUT_WIDECHAR) ? 1 : 0))
        return GText::OnChar(ch, flags);
    PostChanged(true);
    return 1;
}

int GEditText::StepValidChar(int step) {
    const int count = mValidChars ? int(std::strlen(mValidChars)) : 0;
    if (count == 0) return 0;
    // Adding count before the second remainder keeps a backward step from going negative. With the
    // 63 default characters, index 0 and step -1 give (-1 + 63) % 63 = 62, the space; index 62 and
    // step 1 give 0.
    mValidIndex = ((GUI_ClampInt(mValidIndex, 0, count - 1) + step) % count + count) % count;
    return ReplaceCharBeforeCaret(uint8_t(mValidChars[mValidIndex]), 0);
}

// Text entry without a keyboard: 3 inserts the current valid character, 5 and 6 change the one
// before the caret, 4 removes it. With the default characters 3 types "A", 5 turns it into "B",
// and another 3 adds a second "B".
int GEditText::OnButtonDown(uint32_t button, uint32_t flags) {
    const bool first = (flags & GINPUT_REPEATMASK) == 0;
    switch (button) {
        case 3: {
            const int count = mValidChars ? int(std::strlen(mValidChars)) : 0;
            if (count > 0 && InsertChar(uint8_t(mValidChars[GUI_ClampInt(mValidIndex, 0, count - 1)]), 0))
                PostChanged(true);
            return 1;
        }
        case 4:
            if (Backspace()) PostChanged(true);
            return 1;
        case 5:
        case 6:
            if (StepValidChar(button == 5 ? 1 : -1)) PostChanged(true);
            return 1;
        case 7:
        case 8:
            // Then on to the dialog around the field, as Return and Escape
            // go: a pad's accept answers a box whose field has the focus.
            if (first) PostEvent(button == 7 ? WEVENT_ACCEPT : WEVENT_CANCEL, 0, 0);
            return GText::OnButtonDown(button, flags);
        default: return GText::OnButtonDown(button, flags);
    }
}

int GEditText::OnMouseDown(uint32_t button, uint32_t flags) {
    // A press that arrives before the field has the focus goes straight to GText and does not move
    // the caret.
    if (button == 0 && HasFocus() && !HasCapture()) {
        ClampIndexes();
        const int index = GetCharIndexAtPoint(GUI_GetMousePos());
        if (index >= 0) {
            // The capture is what marks a drag: OnMouseMove moves the caret only while it is held,
            // and OnMouseUp or OnFocusLost gives it up.
            SetCapture();
            bool selected = false;
            if ((mEditStyle & ETS_MULTISELECT) && (flags & GINPUT_DOUBLECLICK)) {
                const int lo = SelectionStart();
                const int hi = SelectionEnd();
                // The first press of a double click has normally put the caret here, so an equal
                // index means the same spot was pressed twice.
                if (index == mCaret) {
                    SelectWord(index);
                    selected = true;
                } else if (lo != hi && index >= lo && index <= hi && !(lo == 0 && hi == GetText().GetLength())) {
                    // Reached by a double click elsewhere inside a partial selection, which then
                    // grows to the whole text.
                    SelectAll();
                    selected = true;
                }
            }
            // A double click's selection stands; a plain click places the caret.
            if (!selected) {
                const int collapse = ((flags & GMOD_SHIFT) && (mEditStyle & ETS_MULTISELECT)) ? 0 : 1;
                SetCaretPos(index, collapse);
                if ((flags & 0xFF) == 0) PostChanged(false);
            }
        }
    }
    return GText::OnMouseDown(button, flags);
}

int GEditText::OnMouseMove(const GPoint& delta, uint32_t flags) {
    if (!HasCapture()) return GText::OnMouseMove(delta, flags);
    const int index = GetCharIndexAtPoint(GUI_GetMousePos());
    if (index >= 0 && index != mCaret) {
        // Collapse 0 leaves the anchor where the press put it, so the drag selects from there;
        // without ETS_MULTISELECT the caret alone follows the mouse.
        SetCaretPos(index, 0);
        PostChanged(false);
    }
    return 1;
}

int GEditText::OnMouseUp(uint32_t button, uint32_t flags) {
    if (HasCapture()) ReleaseCapture();
    return GText::OnMouseUp(button, flags);
}

int GEditText::OnSetCursor(GDisplayDriver* driver) {
    // During a drag the text cursor stays even when the mouse has left the field, because the
    // capture counts as much as being over it.
    if ((mEditStyle & ETS_HIDCARET) || (mStyle & GS_DISABLE) || (!IsMouseOver() && !HasCapture()))
        return GText::OnSetCursor(driver);
    if (driver) driver->SetCursor(kTextCursor);
    return 1;
}

// ---------------------------------------------------------------- drawing

void GEditText::LayoutChildren(GDisplayDriver* driver) {
    GText::LayoutChildren(driver);
    if (mEditStyle & ETS_NOAUTOSCROLL) return;
    if (!(mTextStyle & TS_CLIP) || !HasFocus()) {
        mScroll = GPoint(0, 0);
        return;
    }
    ClampIndexes();
    // Scroll offsets are zero or negative, as they shift the text left and up. A positive one
    // would open a gap before its start.
    if (mScroll.x > 0) mScroll.x = 0;
    if (mScroll.y > 0) mScroll.y = 0;
    const GPoint caret = ScreenToClient(GetCharScreenPos(mCaret));
    const GRect area = GetTextRect();
    // Worked out wide: a layout's margin may put the text area anywhere.
    const int64_t left = area.x, right = left + area.width;
    // Moves the scroll by just the distance the caret lies outside. With the area from 5 to 105
    // and the caret at 125, a scroll of 0 becomes -20.
    if (caret.x < left)
        mScroll.x = GUI_ClampToInt(mScroll.x + (left - caret.x));
    else if (caret.x > right)
        mScroll.x = GUI_ClampToInt(mScroll.x - (caret.x - right));
    if (!(mLayout & LAYOUT_SHRINKTOFIT) && (mTextStyle & TS_MULTILINE)) {
        const int64_t fontHeight = GetFontHeight();
        const int64_t top = area.y, bottom = top + area.height;
        // The caret's full height must be visible, so its lower end is tested against the bottom.
        // Its top is tested first and wins when the area is lower than one line.
        if (caret.y < top)
            mScroll.y = GUI_ClampToInt(mScroll.y + (top - caret.y));
        else if (caret.y + fontHeight > bottom)
            mScroll.y = GUI_ClampToInt(mScroll.y - (caret.y + fontHeight - bottom));
    }
}

void GEditText::Draw(GDisplayDriver* driver) {
    if (!driver) return;
    const GRect screen = driver->GetWidgetRect();
    bool pushed = false;
    if (mTextStyle & TS_CLIP) pushed = driver->PushClipRect(GRect::Intersection(driver->GetClipRect(), screen)) != 0;
    GText::Draw(driver);
    if (!(mEditStyle & ETS_HIDCARET) && HasFocus()) {
        ClampIndexes();
        // Drawn after the text so that it lies on top. The position is passed relative to the
        // widget, and DrawCaret adds the corner again.
        DrawCaret(driver, GetCharScreenPos(mCaret) - screen.GetTopLeft());
    }
    // Popped only if the push succeeded; otherwise a clip rectangle belonging to someone else
    // would be removed.
    if (pushed) driver->PopClipRect();
}

void GEditText::DrawCaret(GDisplayDriver* driver, const GPoint& position) {
    if (!driver || driver->IsCaretHidden()) return;
    const int height = GetFontHeight();
    if (height == 0) return;
    const GPoint from = position + driver->GetWidgetRect().GetTopLeft();
    const uint32_t color = driver->GetColor(CLRS_CARET).mColor;
    driver->DrawLine(from, GPoint(from.x, from.y + height), color, color);
}

void GEditText::DrawTextLine(GDisplayDriver* driver, const GUIStr& line, const GRect& rect, const GColor* color,
                             int start) {
    if (HasFocus() && !(mEditStyle & ETS_HIDCARET) && HasSelection()) {
        const int lo = SelectionStart();
        const int hi = SelectionEnd();
        // Indexes here count from the start of the whole text. A closing line feed is not
        // highlighted: "abc" plus a line feed at start 4 ends at 7, and a selection from 5 to 20
        // covers only "bc".
        int lineEnd = start + line.GetLength();
        if (line.GetLength() > 0 && line.GetAt(line.GetLength() - 1) == 10) --lineEnd;
        if (lo < lineEnd && hi > start) {
            auto widthOf = [&](int count) {
                GUIStr part;
                line.Mid(0, count, part);
                GRect m;
                return count > 0 && driver->MeasureText(part, &m) ? m.x + m.width : 0;
            };
            // From the selection's start, or the line's left edge, to its
            // end, or the line's right edge (measured: a line drawn whole
            // comes unmeasured).
            const int x0 = lo > start ? rect.x + widthOf(lo - start) : rect.x;
            const int x1 = rect.x + widthOf((hi < lineEnd ? hi : lineEnd) - start);
            const GColor hilite = driver->GetColor(CLRS_HILITE);
            // The bar is at least 3 wide, so that a selection of very narrow characters can still
            // be seen. It is drawn before the text, which would otherwise be covered.
            driver->DrawRect(GRect(x0, rect.y, x1 - x0 < 3 ? 3 : x1 - x0, rect.height), &hilite, 1);
        }
    }
    GColor own = color ? *color : GColor(mColor);
    // The palette replaces the caller's colour as well as the field's own. Disabled is tested
    // before focus and so takes precedence.
    if (mEditStyle & ETS_PALETTE)
        own = driver->GetColor(!IsEnabled() ? CLRS_DISABLED : HasFocus() ? CLRS_FOCUS : CLRS_NORMAL);
    driver->DrawText(line, rect.x, rect.y, &own, nullptr);
}

// The cast is unchecked, so the argument must really point to a GUI.
GUI* GUI_CreateGEditText(void* parent) { return new (0, "GEditText") GEditText(static_cast<GUI*>(parent)); }

