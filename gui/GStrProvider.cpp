// The installed string provider and the C functions over it.
#include "gui/GStrProvider.h"

namespace {
// Forwards text look-ups to the one installed provider, held as a plain pointer that is not owned
// here, so the provider must outlive its installation. Each call tests the pointer first and falls
// back to 0, null or doing nothing.
GStringProvider* gProvider = nullptr;
}

void GUI_SetStringProvider(GStringProvider* provider) { gProvider = provider; }
GStringProvider* GUI_GetStringProvider() { return gProvider; }

const void* GUI_GetText(uint32_t id) { return gProvider ? gProvider->GetText(id) : nullptr; }
int GUI_IsTextWide(uint32_t id) { return gProvider ? gProvider->IsWide(id) : 0; }
int GUI_GetTextLength(uint32_t id) { return gProvider ? gProvider->GetLength(id) : 0; }
// A null key name gives 0 without reaching the provider.
uint32_t GUI_FindTextId(const char* keyName) { return gProvider && keyName ? gProvider->FindId(keyName) : 0; }
const char* GUI_GetTextKey(uint32_t id) { return gProvider ? gProvider->GetKeyName(id) : nullptr; }
void GUI_ForEachText(void* a, void* b) {
    if (gProvider) gProvider->ForEach(a, b);
}
