#include "Source/Core/Text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Memory.h"
#include "Source/Core/Options.h"
#include "Source/Core/PathSystem.h"
#include "nixa/filesys.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "platform/littleendian.h"

// ---------------------------------------------------------------- language

int LanguageIndex = 0;

void SetLanguage(int language) { LanguageIndex = (language >= 0 && language < kLanguageCount) ? language : 0; }
int GetLanguage() { return LanguageIndex; }

int LanguageFromLocaleId(long localeId) {
    switch (localeId & 0x3FF) {
    case 7: return 2;    // German
    case 10: return 4;   // Spanish
    case 12: return 1;   // French
    case 16: return 3;   // Italian
    case 18: return 6;   // Korean
    case 29: return 5;   // Swedish
    default: return 0;
    }
}

int LanguageFromLocaleValue(const char* value) {
    return value ? LanguageFromLocaleId(strtol(value, nullptr, 16)) : 0;
}

long LocaleIdFromPosixLocale(const char* name) {
    if (!name || !name[0] || !name[1]) return 0;
    // Only the language part counts: "de", "de_AT", "de_DE.UTF-8", "de@euro".
    char end = name[2];
    if (end != 0 && end != '_' && end != '.' && end != '@') return 0;
    static const struct {
        char code[3];
        long id;
    } kLocales[] = {
        {"en", 0x409}, {"fr", 0x40C}, {"de", 0x407}, {"it", 0x410}, {"es", 0x40A}, {"sv", 0x41D}, {"ko", 0x412},
    };
    for (const auto& l : kLocales)
        if ((name[0] | 0x20) == l.code[0] && (name[1] | 0x20) == l.code[1]) return l.id;
    return 0;
}

int DetectLanguageFromLocale() {
    // The variables in the order the C library gives them precedence for messages.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = getenv(var);
        if (v && *v) return LanguageFromLocaleId(LocaleIdFromPosixLocale(v));
    }
    return 0;
}

// ---------------------------------------------------------------- text table

const char* const kTextFileExtensions[kLanguageCount] = {"ENG", "FRE", "GER", "ITA", "SPA", "SWE", "KOR"};

namespace {

constexpr int kTextPath = 13;

TextTable gTable = {nullptr, 0, false};
// A file that was refused is not read again on every text request (each try
// would report again); FreeTextTable or an explicit LoadTextTable retries.
bool gRefused = false;


uint32_t textOffset(const uint8_t* data, int number) { return le::U32(data + 4 * size_t(number)); }

QRZ_PRINTF(3, 4) bool refuse(char* why, size_t whyLength, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(why, whyLength, format, args);
    va_end(args);
    return false;
}

// True when the table holds together; else false with what is wrong in why.
bool checkTable(const uint8_t* data, uint32_t size, bool wide, const char* name, char* why, size_t whyLength) {
    const uint32_t unit = wide ? 2 : 1;
    if (!data || size < kTextOffsetTableSize + unit)
        return refuse(why, whyLength, "%u bytes is too short for %u offsets and a text", size,
                      uint32_t(kTextKeyCount));
    // Every text must end inside the file: find the last terminator of the
    // text area; no text may start after it.
    uint32_t last = size - unit - (size - kTextOffsetTableSize) % unit;
    for (;;) {
        if (wide ? (data[last] | data[last + 1]) == 0 : data[last] == 0) break;
        if (last == kTextOffsetTableSize) return refuse(why, whyLength, "no text ends inside the file");
        last -= unit;
    }
    for (int i = 1; i < kTextKeyCount; ++i) {
        uint32_t off = textOffset(data, i);
        if (off < kTextOffsetTableSize || off > last || (wide && (off & 1))) {
            if (i == kLastTextNumber) DebugPrintf("%s file is outta sync with source code! (A)", name);
            return refuse(why, whyLength, "text %u starts at %u, outside the texts of a %u-byte file", uint32_t(i),
                          off, size);
        }
    }
    return true;
}

void takeTable(uint8_t* data, uint32_t size, bool wide) {
    FILESYS_free(gTable.data);
    gTable = {data, size, wide};
    gRefused = false;
}

// Loads one text file whole into the level class, at the top of its pool
// (through the file system's allocator, which the game points at its heap).
// False when the file is missing, or was refused and named once with
// `instead`, what the game does without it.
bool loadTextFile(const char* stem, const char* extension, bool wide, char* name, size_t nameSize,
                  const char* instead) {
    snprintf(name, nameSize, "%s%s%s", GetPath(kTextPath), stem, extension);
    int32_t size = 0;
    void* data = FileLoadSized(name, &size, CLASS_LEVEL | int32_t(MEMF_HIGHEND));
    if (!data) {
        if (!FileExists(name)) return false;
        PRINT_datafault(name, "empty or unreadable; %s", instead);
        gRefused = true;
        return false;
    }
    char why[160] = "";
    if (!checkTable(static_cast<uint8_t*>(data), uint32_t(size), wide, name, why, sizeof why)) {
        PRINT_datafault(name, "refused (%s); %s", why, instead);
        FILESYS_free(data);
        gRefused = true;
        return false;
    }
    takeTable(static_cast<uint8_t*>(data), uint32_t(size), wide);
    return true;
}

const int32_t* gLanguageSetting = nullptr;

bool ensureLoaded() {
    if (!gTable.data && !gRefused) LoadTextTable(GetTextLanguage());
    return gTable.data != nullptr;
}

}  // namespace

bool CheckTextTable(const uint8_t* data, uint32_t size, bool wide, const char* name) {
    char why[160] = "";
    if (checkTable(data, size, wide, name, why, sizeof why)) return true;
    PRINT_datafault(name ? name : "(text table)", "refused (%s); its texts are not used", why);
    return false;
}

bool InstallTextTable(uint8_t* data, uint32_t size, bool wide, const char* name) {
    if (!CheckTextTable(data, size, wide, name)) {
        FILESYS_free(data);
        return false;
    }
    takeTable(data, size, wide);
    return true;
}

void SetTextLanguageSetting(const int32_t* setting) { gLanguageSetting = setting; }
const int32_t* GetTextLanguageSetting() { return gLanguageSetting; }
int GetTextLanguage() { return gLanguageSetting ? *gLanguageSetting : GetLanguage(); }

void LoadTextTable(int language) {
    if (gTable.data) return;
    if (language < 0 || language >= kLanguageCount) {
        DebugPrintf("Language #%d >= max(%d)\n", language, kLanguageCount);
        return;
    }
    gRefused = false;
    const char* extension = kTextFileExtensions[language];
    char name[300];
    char instead[64];
    snprintf(instead, sizeof instead, "the texts come from text.%s", extension);
    if (!OptionSet(OPT_gedit) && loadTextFile("unicodeText.", extension, true, name, sizeof name, instead)) return;
    // A refused wide file falls back to the 8-bit one, as a missing one does.
    if (loadTextFile("text.", extension, false, name, sizeof name, "the game shows no texts")) return;
    if (!FileExists(name)) {
        DebugPrintf("%s is missing!", name);
        PRINT_datafault(name, "missing; the game shows no texts");
    }
}

void FreeTextTable() {
    FILESYS_free(gTable.data);
    gTable = {nullptr, 0, false};
    gRefused = false;
}

const void* GetText(int number) {
    if (number <= 0 || number > kLastTextNumber || !ensureLoaded()) return nullptr;
    return gTable.data + textOffset(gTable.data, number);
}

int GetTextLength(int number) {
    if (number <= 0 || number > kLastTextNumber || !ensureLoaded()) return 0;
    const uint8_t* text = gTable.data + textOffset(gTable.data, number);
    if (number == kLastTextNumber) {
        int n = 0;
        if (gTable.wide) {
            for (const uint8_t* p = text; p[0] | p[1]; p += 2) ++n;
        } else {
            n = int(strlen(reinterpret_cast<const char*>(text)));
        }
        return n;
    }
    // Texts follow one another, so a text runs up to the next one. Out of
    // order offsets give a negative distance: no text then.
    int64_t bytes = int64_t(textOffset(gTable.data, number + 1)) - textOffset(gTable.data, number);
    int64_t length = bytes / (gTable.wide ? 2 : 1) - 1;
    return length > 0 ? int(length) : 0;
}

bool IsTextTableWide() { return gTable.wide; }

int LookupTextKey(const char* key, int* outNumber) {
    int number = -1;
    if (key) {
        bool isEnum = false;
        if (!strncmp(key, "kEnum", 5)) {
            char* end;
            long n = strtol(key + 5, &end, 10);
            isEnum = end != key + 5 && n >= 0 && n <= kLastTextNumber;
            if (isEnum) number = int(n);
        }
        if (!isEnum && (!strncmp(key, "kText", 5) || !strncmp(key, "kTxt", 4) || !strncmp(key, "kMenu", 5))) {
            for (int i = 0; i < kTextKeyCount; ++i) {
                if (!strcmp(TextKeyTable[i], key)) {
                    number = i;
                    break;
                }
            }
        }
    }
    if (outNumber) *outNumber = number;
    return number;
}
