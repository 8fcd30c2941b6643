// Texts for the screens' tests: every id reads "#<id>" unless a test gives
// it a text of its own, and key names "kTxt..." find nothing.
#pragma once
#include <map>
#include <string>

#include "gui/GStrProvider.h"

class ScreenTexts : public GStringProvider {
public:
    ScreenTexts() : mPrevious(GUI_GetStringProvider()) { GUI_SetStringProvider(this); }
    ~ScreenTexts() override { GUI_SetStringProvider(mPrevious); }
    ScreenTexts(const ScreenTexts&) = delete;
    ScreenTexts& operator=(const ScreenTexts&) = delete;

    const void* GetText(uint32_t id) override { return Text(id).c_str(); }
    int IsWide(uint32_t) override { return 0; }
    uint32_t FindId(const char*) override { return 0; }
    int GetLength(uint32_t id) override { return int(Text(id).size()); }
    const char* GetKeyName(uint32_t) override { return nullptr; }
    void ForEach(void*, void*) override {}

    const std::string& Text(uint32_t id) {
        auto it = texts.find(id);
        if (it == texts.end()) it = texts.emplace(id, "#" + std::to_string(id)).first;
        return it->second;
    }

    std::map<uint32_t, std::string> texts;

private:
    GStringProvider* mPrevious;
};
