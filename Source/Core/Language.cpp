/*
 * Keeps the language index, 0 to 6, by which the start-up messages pick their text, and derives a
 * first value for it from the locale variables of the environment.
 */
#include "Source/Core/Language.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

int LanguageIndex = 0;

void SetLanguage(int language) { LanguageIndex = (language >= 0 && language <= 6) ? language : 0; }
int GetLanguage() { return LanguageIndex; }

int DetectLanguageFromLocale() {
    const char* value = nullptr;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = getenv(var);
        if (v && *v) { value = v; break; }
    }
    if (!value || strlen(value) < 2) return 0;
    char code[3] = {char(tolower(static_cast<unsigned char>(value[0]))),
                    char(tolower(static_cast<unsigned char>(value[1]))), 0};
    static const char* const kCodes[] = {"en", "fr", "de", "it", "es", "sv", "ko"};
    // The character after the two letters must end the code: "de_DE.UTF-8" gives 2, while "deu"
    // and "C" give 0.
    for (int i = 0; i < 7; ++i)
        if (!strcmp(code, kCodes[i]) && (value[2] == 0 || value[2] == '_' || value[2] == '.' || value[2] == '@'))
            return i;
    return 0;
}
