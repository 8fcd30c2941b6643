/*
 * Builds a new string from a table text by copying it character by character and putting arguments
 * in where matching blanks stand. FillTextArgs takes the arguments strictly in order and makes the
 * output wide or narrow like the source text before it appends anything. TextOfKey supplies such a
 * text from its key.
 */
#include "Source/FrontEnd/Text/TextArgs.h"

#include <cstdio>

namespace {

void AppendChar(GUIStr& out, int ch, bool wide) {
    if (wide)
        out.AppendCharW(char16_t(ch));
    else
        out.AppendCharA(char(ch));
}

}  // namespace

GUIStr TextOfKey(const char* key) {
    GUIStr text;
    text.SetTextKey(key);
    return text;
}

GUIStr FillTextArgs(const GUIStr& text, std::initializer_list<TextArg> args) {
    GUIStr out;
    const bool wide = text.IsWide();
    if (wide) out.MakeWide();
    const TextArg* next = args.begin();
    const int length = text.GetLength();
    for (int i = 0; i < length; ++i) {
        const int ch = text.GetAt(i);
        if (ch != '%' || i + 1 >= length) {
            AppendChar(out, ch, wide);
            continue;
        }
        const int kind = text.GetAt(i + 1);
        if (kind == '%') {
            AppendChar(out, '%', wide);
            ++i;
            continue;
        }
        const bool wantsText = kind == 's' || kind == 'S';
        const bool wantsNumber = kind == 'd' || kind == 'i' || kind == 'u';
        // Only the percent sign is copied here; the next round copies the letter, so the blank
        // shows whole. The argument is not used up and waits for a later blank of its kind.
        if ((!wantsText && !wantsNumber) || next == args.end() || (wantsText != (next->text != nullptr))) {
            AppendChar(out, ch, wide);
            continue;
        }
        if (wantsText) {
            out.Append(*next->text);
        } else {
            // The longest int, -2147483648, takes 11 characters and the terminator.
            char digits[16];
            std::snprintf(digits, sizeof digits, "%d", next->number);
            for (const char* p = digits; *p; ++p) AppendChar(out, *p, wide);
        }
        ++next;
        ++i;
    }
    return out;
}
