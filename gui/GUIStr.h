// The toolkit string: narrow (8-bit), wide (UTF-16 in char16_t) or a text id
// resolved through the string provider on every access, so a language change
// shows at once in every string holding an id.
#pragma once
#include <cstdarg>
#include <cstdint>
#include "gui/GObject.h"

class GUIStr : public GObject {
public:
    GUIStr() = default;
    GUIStr(const GUIStr& other) { Assign(other); }
    GUIStr(const char* text) { AssignA(text); }  // NOLINT: implicit on purpose
    explicit GUIStr(const char16_t* text) { AssignW(text); }
    explicit GUIStr(uint32_t textId) { SetTextId(textId); }
    ~GUIStr() override;

    GUIStr& operator=(const GUIStr& other) { return Assign(other); }
    GUIStr& operator=(const char* text) { return AssignA(text); }
    GUIStr& operator=(const char16_t* text) { return AssignW(text); }

    // Access. The characters are the provider's current text for an id,
    // else the own buffer; null characters read as empty.
    const void* GetData() const;
    const char* GetNarrow() const;      // null unless narrow
    const char16_t* GetWide() const;    // null unless wide
    bool IsEmpty() const { return GetData() == nullptr; }
    int GetLength() const { return mLength; }
    bool IsWide() const { return mWide != 0; }
    uint32_t GetTextId() const { return mTextId; }
    int GetAt(int index) const;         // 0 outside; narrow characters sign-extended
    const char* GetTextKey() const;     // key name of an id, narrow characters, else null
    int ToInt() const;
    float ToFloat() const;

    // Assignment.
    GUIStr& Assign(const GUIStr& other);
    GUIStr& AssignA(const char* text);
    GUIStr& AssignW(const char16_t* text);
    GUIStr& SetTextId(uint32_t textId);
    bool TrySetTextId(uint32_t textId);
    bool SetTextKey(const char* key);
    // Takes ownership of a toolkit-heap wide buffer of `length` characters.
    void AttachWide(char16_t* buffer, int length);
    void Empty();

    // Width and case.
    bool MakeWide();
    bool MakeNarrow();
    void MakeUpper();
    void MakeLower();
    GUIStr UpperCopy() const;
    GUIStr LowerCopy() const;
    void Reverse();

    // Concatenation.
    GUIStr& Append(const GUIStr& other);
    GUIStr& AppendA(const char* text);
    GUIStr& AppendW(const char16_t* text);
    GUIStr& AppendCharA(char ch);
    GUIStr& AppendCharW(char16_t ch);
    GUIStr& AppendTextId(uint32_t textId);
    GUIStr& operator+=(const GUIStr& other) { return Append(other); }
    GUIStr& operator+=(const char* text) { return AppendA(text); }

    // Search and editing; indexes in characters, -1 for "not found".
    int Find(const GUIStr& what) const;
    int FindA(const char* what) const;
    int FindW(const char16_t* what) const;
    int FindNoCaseA(const char* what) const;
    int FindNoCaseW(const char16_t* what) const;
    int FindChar(int ch) const;
    int ReverseFindChar(int ch) const;
    void Mid(int start, int count, GUIStr& out) const;
    void RemoveAt(int index);
    void Insert(int index, const GUIStr& text);
    void InsertCharA(int index, char ch);
    void InsertCharW(int index, char16_t ch);
    void SetAtA(int index, char ch);
    void SetAtW(int index, char16_t ch);
    void TrimLeft();
    void TrimRight();
    void TrimLeftSet(const char* set);
    void TrimRightSet(const char* set);
    void TrimLeftChar(int ch);
    void TrimRightChar(int ch);

    // Comparison.
    bool operator==(const GUIStr& other) const;
    bool operator!=(const GUIStr& other) const { return !(*this == other); }
    bool EqualsText(const char* text) const;
    bool EqualsNoCase(const GUIStr& other) const;
    bool EqualsNoCaseN(const GUIStr& other, int n) const;
    bool EqualsNoCaseA(const char* text) const;
    bool EqualsNoCaseW(const char16_t* text) const;

    // printf-style formatting; the format's width decides the result's.
    // Supported: flags " +-0#", width and precision (or *), size prefixes
    // I64, ll, l, h (L, F, N ignored), conversions c C s S d i o u x X p e g G f
    // and %%. Integers take an int, also with "l" (a 4-byte long, as the
    // game passes it); "ll" and "I64" take 64 bits. Anything else (including
    // %n and %E) fails: the string is left empty and 0 returned. Formats are
    // program text, never data.
    template <typename... Args>
    int Format(const GUIStr& format, Args... args) {
        return FormatPtr(&format, args...);
    }
    int FormatA(const char* format, ...);
    int FormatW(const char16_t* format, ...);
    int FormatV(const GUIStr& format, va_list args);
    int FormatVA(const char* format, va_list args);
    int FormatVW(const char16_t* format, va_list args);

private:
    friend struct GUIStrAccess;
    int FormatPtr(const GUIStr* format, ...);
    void TakeBuffer(void* buffer, int length, bool wide);
    bool MakeOwn();

    void* mBuffer = nullptr;   // own characters, zero-terminated; null when none
    uint32_t mTextId = 0;      // non-zero: the localised text of that id
    int mLength = 0;           // characters, without the terminator
    int mWide = 0;             // 1: 16-bit characters
};

GUIStr operator+(const GUIStr& a, const char* b);
GUIStr operator+(const char* a, const GUIStr& b);
GUIStr operator+(const GUIStr& a, const GUIStr& b);

// The shared empty string returned where there is no text.
const GUIStr& GUI_EmptyStr();

// Plain compares: 0 equal, 1 when the first differing character of the first
// string is greater, else -1. Narrow characters compare unsigned.
int GUI_StrCmp(const char* a, const char* b);
int GUI_WcsCmp(const char16_t* a, const char16_t* b);
int GUI_StrWcsCmp(const char* a, const char16_t* b);
int GUI_WcsStrCmp(const char16_t* a, const char* b);
int GUI_WcsNCmpNoCaseA(const char16_t* a, const char* b, int n);

// Length estimates of a format with its arguments; 0 when the format cannot
// be formatted.
int GUI_FormatLength(const char* format, va_list args);
int GUI_WideFormatLength(const char16_t* format, va_list args);

// UTF-16 helpers (never wchar_t, which is 32-bit here).
int GUI_WcsLen(const char16_t* s);
const char16_t* GUI_WcsStr(const char16_t* haystack, const char16_t* needle);
char16_t GUI_WToLower(char16_t ch);
char16_t GUI_WToUpper(char16_t ch);
