// The language of the texts: 0 English, 1 French, 2 German, 3 Italian,
// 4 Spanish, 5 Swedish, 6 Korean.
#pragma once

extern int LanguageIndex;
void SetLanguage(int language);
int GetLanguage();
// From the locale variables (LC_ALL, LC_MESSAGES, LANG); anything unknown is English.
int DetectLanguageFromLocale();
