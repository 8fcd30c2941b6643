// The texts shown before the text tables exist: start-up errors and their caption.
#pragma once

struct StartupMessage {
    const char16_t* text[7];  // English, French, German, Italian, Spanish, Swedish, Korean
    const char* key;
    int number;
};

extern const StartupMessage kStartupMessages[];
extern const int kStartupMessageCount;
const StartupMessage* FindStartupMessage(const char* key);

// The text shown for a start-up error code in a language (code 1 has a fixed
// English text in every language).
const char16_t* StartupErrorText(int code, int language);
const char16_t* StartupErrorCaption(int language);
