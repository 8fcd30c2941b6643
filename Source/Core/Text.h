// Texts and language. Every text the player sees has a number (1 to 2,640)
// and comes from one text file per language in the TEXT folder: a table of
// 2,641 byte offsets followed by zero-terminated texts, 16-bit (UTF-16) in
// "unicodeText.EXT", 8-bit in "text.EXT". The table is loaded on first use
// and lives until FreeTextTable.
#pragma once
#include <cstdint>

#include "Source/Core/TextKeys.h"

// 0 English, 1 French, 2 German, 3 Italian, 4 Spanish, 5 Swedish, 6 Korean.
constexpr int kLanguageCount = 7;
extern int LanguageIndex;
void SetLanguage(int language);
int GetLanguage();
// The language of the user's locale; anything unknown is English.
int DetectLanguageFromLocale();
// The language of a locale id (its low ten bits are the primary language).
int LanguageFromLocaleId(long localeId);
// The locale value as a hexadecimal string ("00000407"); 0 when it does not parse.
int LanguageFromLocaleValue(const char* value);
// A POSIX locale name ("de_DE.UTF-8", "sv", "C") as a locale id; 0 when unknown.
long LocaleIdFromPosixLocale(const char* name);

// File extensions by language: "ENG", "FRE", ...
extern const char* const kTextFileExtensions[kLanguageCount];
// The offset table at the start of every text file.
constexpr uint32_t kTextOffsetTableSize = uint32_t(kTextKeyCount) * 4;

struct TextTable {
    uint8_t* data;  // the whole file in one block (null: no table)
    uint32_t size;
    bool wide;
};

// The game's language setting (GameRules') chooses the text file. GameRules
// hands over its setting here and takes it back (null) when it goes; until
// then the process language (GetLanguage) chooses.
void SetTextLanguageSetting(const int32_t* setting);
const int32_t* GetTextLanguageSetting();
// The language the next load takes.
int GetTextLanguage();

void LoadTextTable(int language);
void FreeTextTable();
// The text (char16_t or char as the table is), null for 0, numbers above
// 2,640 or when no table can be loaded. Loads the table in GetTextLanguage
// when none is loaded.
const void* GetText(int number);
int GetTextLength(int number);
bool IsTextTableWide();
// The number of a key: "kEnum%d" (0 to 2,640), or a "kTxt"/"kText"/"kMenu"
// name from TextKeyTable; -1 otherwise. Also written to *outNumber when given.
int LookupTextKey(const char* key, int* outNumber);

// True when every text offset of the file image lies in its text area and
// every text ends inside it; otherwise reports (naming the file) and gives false.
bool CheckTextTable(const uint8_t* data, uint32_t size, bool wide, const char* name);
// Makes `data` (a block from the file system's allocator, FILESYS_alloc, as
// whole-file loads give) the text table when it passes the check; a refused
// block is freed. Replaces any table loaded before.
bool InstallTextTable(uint8_t* data, uint32_t size, bool wide, const char* name);
