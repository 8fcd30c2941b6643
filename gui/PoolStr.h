// Pooled strings: one stored, reference-counted copy per exact text, shared
// by everyone who names the same thing (file names, INI section and key names).
#pragma once
#include <cstdint>

#include "gui/GUIStr.h"

class PoolStr : public GUIStr {
public:
    explicit PoolStr(const char* text) : GUIStr(text) {}
    int32_t mRefCount = 1;
};

// The pooled entry for an exact (byte-wise, case-sensitive) text, its count
// raised; a new entry with count 1 when there is none. Null for a null text
// or when memory is short.
PoolStr* GUI_PoolString(const char* text);
// Lowers the count of the pooled entry equal to entry; deletes it at 0.
// Null is ignored.
void GUI_ReleasePoolString(PoolStr* entry);
// Number of distinct pooled texts.
uint32_t GUI_GetPoolStringCount();
