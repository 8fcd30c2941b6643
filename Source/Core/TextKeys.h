// The key names of the texts: entry i names text i; entry 0 ("kTxtNULL") has
// no text. Layout and data files name texts by key, code by number. Names are
// compared exactly; thirteen of them end with a blank that is part of the name.
#pragma once

constexpr int kTextKeyCount = 2641;
constexpr int kLastTextNumber = kTextKeyCount - 1;

extern const char* const TextKeyTable[kTextKeyCount];
