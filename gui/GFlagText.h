// Flag words and enumeration values as text, for FLAGS and ENUM properties:
// flag names joined by "|" ("GS_TAB|GS_MODAL"), "NULL" for none.
#pragma once
#include <cstdint>

#include "gui/GUIStr.h"

// One entry of a flag or enumeration table; a table ends with a null name.
struct GFlagEntry {
    const char* mName;
    uint32_t mUnused;  // always 0; the conversions do not read it
    uint32_t mValue;
};

// Texts of this many characters or more are refused (they read as 0).
constexpr int GUI_FLAGTEXT_MAX = 1024;
// Of each "|" piece only this many characters count.
constexpr int GUI_FLAGPIECE_MAX = 255;

// Names of every entry whose bits are all set in value, table order; "NULL"
// for 0 or when none matches.
GUIStr GUI_FlagsToText(const GFlagEntry* table, uint32_t value);
// OR of the entries named (exactly, blanks dropped) in a "|"-joined text;
// unknown names are ignored. 0 for "", "NULL" and refused texts.
uint32_t GUI_TextToFlags(const GFlagEntry* table, const char* text);
// Name of the first entry with that value, else "NULL".
const char* GUI_EnumToText(const GFlagEntry* table, uint32_t value);
// Value of the entry named (exactly, blanks trimmed at both ends); 0 when none.
uint32_t GUI_TextToEnum(const GFlagEntry* table, const char* text);
