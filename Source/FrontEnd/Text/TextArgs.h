// Fills the blanks of a text from the text tables ("%s", "%d") with values.
// Such texts are data: they are never handed to printf-style formatting, so a
// stray conversion in a translation shows as written instead of reading
// arguments that are not there.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "gui/GUIStr.h"

struct TextArg {
    TextArg(int v) : number(v) {}  // NOLINT: implicit on purpose
    TextArg(const GUIStr& s) : text(&s) {}  // NOLINT: implicit on purpose
    int number = 0;
    const GUIStr* text = nullptr;
};

// The text a key names ("kTxtExit"), by its number so it follows the
// language; a key the tables do not know shows as itself, as in a layout.
GUIStr TextOfKey(const char* key);

// "%s" takes the next text argument, "%d", "%i" and "%u" the next number, "%%"
// is one "%"; anything else, and a blank with no argument left, stays as it is.
GUIStr FillTextArgs(const GUIStr& text, std::initializer_list<TextArg> args);
