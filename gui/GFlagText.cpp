// Flag and enumeration texts. Texts come from layout files, so every length
// is checked before anything is copied.
#include "gui/GFlagText.h"

#include <cstring>

#include "nixa/print.h"

namespace {

// Converts values to names and back by scanning a table up to its null name. The flag functions
// treat the value as a set of bits, the enumeration functions as one whole number. Name comparison
// is case-sensitive, after blanks have been removed.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

GUIStr GUI_FlagsToText(const GFlagEntry* table, uint32_t value) {
    GUIStr text;
    if (value != 0 && table) {
        for (const GFlagEntry* e = table; e->mName; ++e) {
            // An entry needs all its bits, so combined entries appear beside their parts: with
            // A=1, B=2 and AB=3, value 3 gives "A|B|AB", which reads back as 3.
            if ((value & e->mValue) != e->mValue) continue;
            if (!text.IsEmpty()) text.AppendCharA('|');
            text.AppendA(e->mName);
        }
    }
    if (text.IsEmpty()) text.AssignA("NULL");
    return text;
}

uint32_t GUI_TextToFlags(const GFlagEntry* table, const char* text) {
    if (!table || !text || !*text || strcmp(text, "NULL") == 0) return 0;
    const size_t length = strnlen(text, GUI_FLAGTEXT_MAX);
    if (length >= size_t(GUI_FLAGTEXT_MAX)) {
        PRINT_alert("Flag text \"%.32s...\" is %d characters or longer; read as 0\n", text, GUI_FLAGTEXT_MAX);
        return 0;
    }
    uint32_t result = 0;
    const char* piece = text;
    const char* end = text + length;
    // Equality lets a text ending in a bar yield one last empty piece, which matches nothing and
    // ends the loop.
    while (piece <= end) {
        const char* bar = static_cast<const char*>(memchr(piece, '|', size_t(end - piece)));
        const char* pieceEnd = bar ? bar : end;
        // The cut counts raw characters, dropped blanks included, so name always has room for its
        // terminator.
        const char* lookEnd = pieceEnd - piece > GUI_FLAGPIECE_MAX ? piece + GUI_FLAGPIECE_MAX : pieceEnd;
        char name[GUI_FLAGPIECE_MAX + 1];
        size_t n = 0;
        for (const char* p = piece; p < lookEnd; ++p)
            if (!IsBlank(*p)) name[n++] = *p;
        name[n] = 0;
        if (n) {
            for (const GFlagEntry* e = table; e->mName; ++e) {
                if (strcmp(e->mName, name) == 0) {
                    result |= e->mValue;
                    break;
                }
            }
        }
        if (!bar) break;
        piece = bar + 1;
    }
    return result;
}

const char* GUI_EnumToText(const GFlagEntry* table, uint32_t value) {
    if (table)
        for (const GFlagEntry* e = table; e->mName; ++e)
            if (e->mValue == value) return e->mName;
    return "NULL";
}

uint32_t GUI_TextToEnum(const GFlagEntry* table, const char* text) {
    if (!table || !text) return 0;
    const char* begin = text;
    while (IsBlank(*begin)) ++begin;
    const char* end = begin + strlen(begin);
    while (end > begin && IsBlank(end[-1])) --end;
    const size_t length = size_t(end - begin);
    if (length == 0) return 0;
    // Trailing blanks mean the name need not end in a terminator at its last character, hence the
    // length test before memcmp. " GS_TAB " is compared as 6 characters. A result of 0 can also be
    // a matching entry's own value.
    for (const GFlagEntry* e = table; e->mName; ++e)
        if (strlen(e->mName) == length && memcmp(e->mName, begin, length) == 0) return e->mValue;
    return 0;
}
