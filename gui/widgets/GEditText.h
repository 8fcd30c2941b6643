// GEditText: the toolkit's editable text field. A GText with a caret, an
// optional selection, a character filter, a length limit, keyboard, mouse and
// pad editing over the toolkit clipboard, and the edit events through which
// its owner validates and follows the input.
#pragma once
#include <cstdint>

#include "gui/widgets/GText.h"

// FILTER_ flags ("GEditText.mFilter"): each rejects the characters it names.
enum : uint32_t {
    FILTER_ALPHA = 0x4,
    FILTER_NUMERIC = 0x8,
    FILTER_PUNCT = 0x10,
    FILTER_WHITESPACE = 0x20,
    FILTER_LEADINGWHITESPACE = 0x40,
    FILTER_HTMLTOKENS = 0x80,
    FILTER_FORFILEPATH = 0x1000,
    FILTER_FORFILEEXT = 0x2000,
    FILTER_FORFILENAME = 0x4000,
    FILTER_FORNUMBER = 0x8000,
    FILTER_ENSUREINFONT = 0x10000,
};

// ETS_ flags ("GEditText.mEditStyle").
enum : uint32_t {
    ETS_FORCEUPPER = 0x1,
    ETS_FORCELOWER = 0x2,
    ETS_READONLY = 0x4,
    ETS_MULTISELECT = 0x8,
    ETS_HIDCARET = 0x10,
    ETS_NOAUTOSCROLL = 0x20,
    ETS_PALETTE = 0x40,
    ETS_WANTRETURN = 0x80,
    ETS_LIMITTOBOUNDS = 0x100,
};

extern const GFlagEntry gEditFilterFlags[];
extern const GFlagEntry gEditStyleFlags[];

class GEditText : public GText {
public:
    explicit GEditText(GUI* parent);
    ~GEditText() override = default;

    // Keys the field handles beyond those the toolkit names (scan codes).
    enum : uint32_t {
        kKeyBackspace = 14,
        kKeyA = 30,
        kKeyX = 45,
        kKeyC = 46,
        kKeyV = 47,
        kKeyHome = 199,
        kKeyEnd = 207,
        kKeyDelete = 211,
    };
    // The driver's cursor for text.
    static constexpr uint32_t kTextCursor = 4;

    GUI_KIND(GEditText, GText)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    int OnSetCursor(GDisplayDriver* driver) override;
    void LayoutChildren(GDisplayDriver* driver) override;
    void Draw(GDisplayDriver* driver) override;
    void OnFocusLost(GUI* newFocus) override;
    void OnFocusSet(GUI* oldFocus) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnChar(uint32_t ch, uint32_t flags) override;
    int OnButtonDown(uint32_t button, uint32_t flags) override;
    int OnMouseMove(const GPoint& delta, uint32_t flags) override;
    int OnMouseDown(uint32_t button, uint32_t flags) override;
    int OnMouseUp(uint32_t button, uint32_t flags) override;
    void OnAccept() override;
    void OnCancel() override;
    void DrawTextLine(GDisplayDriver* driver, const GUIStr& line, const GRect& rect, const GColor* color,
                      int start) override;

    // Added by the edit field; derived fields override these to validate
    // and to react. OnFilterChar and OnFilterString answer nonzero to refuse.
    virtual int OnFilterChar(uint32_t ch, int position);
    virtual void OnStartEdit();
    virtual void OnInvalidString(GParam answer);
    virtual void OnCharChanged(int caret);
    virtual void OnEndEdit(int byAccept);
    virtual int OnFilterString(const char* text);
    virtual void DrawCaret(GDisplayDriver* driver, const GPoint& position);

    void SetMaxChars(uint32_t limit);
    void SetValidChars(const char* chars);
    void SetReadOnly(int on);
    int GetCaretPos() const { return mCaret; }
    int GetAnchorPos() const { return (mEditStyle & ETS_MULTISELECT) ? mAnchor : mCaret; }
    void SetCaretPos(int index, int collapse);
    void MoveCaret(int delta, int collapse);
    void SetAnchor(int index);
    GUIStr GetSelectedText() const;
    void SelectAll();
    void SelectWord(int index);
    // Each answers 1 when the text (or the clipboard) changed.
    int DeleteSelection();
    int InsertChar(uint32_t ch, int wide);
    int Backspace();
    int Delete();
    int ReplaceCharBeforeCaret(uint32_t ch, int wide);
    int Cut();
    int Copy();
    int Paste();
    void RevertText();
    int FitsInBounds(const GUIStr& text);

    int32_t mCaret = 0;
    int32_t mAnchor = 0;
    GUIStr mSavedText;
    uint32_t mMaxChars = 0;
    const char* mValidChars;
    int32_t mValidIndex = 0;
    uint32_t mFilter = 0;
    uint32_t mEditStyle = 0;

private:
    void ClampIndexes();
    bool HasSelection() const;
    int SelectionStart() const { return mAnchor < mCaret ? mAnchor : mCaret; }
    int SelectionEnd() const { return mAnchor < mCaret ? mCaret : mAnchor; }
    void PostChanged(bool textChanged);
    void ResetBlink();
    int StepValidChar(int step);
};

GUI* GUI_CreateGEditText(void* parentArgument);
