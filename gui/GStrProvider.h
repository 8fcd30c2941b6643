// Localised texts are numbered and fetched through a provider the host
// installs (the front end implements it over the game's text tables).
#pragma once
#include <cstdint>

class GStringProvider {
public:
    virtual ~GStringProvider() = default;
    // Text of an id, narrow or wide as IsWide says; null when the id has none.
    virtual const void* GetText(uint32_t id) = 0;
    virtual int IsWide(uint32_t id) = 0;
    // Id of a key name ("kTxt..."), 0 when unknown.
    virtual uint32_t FindId(const char* keyName) = 0;
    virtual int GetLength(uint32_t id) = 0;
    virtual const char* GetKeyName(uint32_t id) = 0;
    // Host-defined enumeration; the toolkit only forwards it.
    virtual void ForEach(void* a, void* b) = 0;
};

// Installs the provider (null allowed; nothing is deleted).
void GUI_SetStringProvider(GStringProvider* provider);
GStringProvider* GUI_GetStringProvider();

// The provider's operations; 0 or null without a provider.
const void* GUI_GetText(uint32_t id);
int GUI_IsTextWide(uint32_t id);
int GUI_GetTextLength(uint32_t id);
uint32_t GUI_FindTextId(const char* keyName);
const char* GUI_GetTextKey(uint32_t id);
void GUI_ForEachText(void* a, void* b);
