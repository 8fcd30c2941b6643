// A string provider for the HUD's tests: the few texts the HUD formats or
// shows, with numbers where the game's text tables have them.
#pragma once
#include <map>
#include <string>

#include "gui/GStrProvider.h"

// Holds a small in-memory text table behind the GUI's string provider interface, so that code
// asking for a text by key gets a known string. Set files key and text under a numeric id; a
// lookup goes from key name to id in FindId and from id to text in GetText. Ids start at 1, which
// leaves 0 as FindId's answer for an unknown key. ScopedHudTexts makes such a table the current
// provider for as long as it lives.
class HudTexts : public GStringProvider {
public:
    HudTexts() {
        const char* const keys[][2] = {
            {"kTxtNumOfNum", "%d/%d"},     {"kTxtOfNum", "/%d"},      {"kTxtTachometerDisplayString", "%2d00"},
            {"kTxtMPH", "mph"},            {"kTxtKPH", "km/h"},       {"kTxtReverseGearInd", "R"},
            {"kTxtNeutralGearInd", "N"},   {"kTxtPoints", "pts"},     {"kTxtLaps", "Laps"},
            {"kTxtTime", "Time"},          {"kTxtBest", "Best"},      {"kTxtLapTime", "Lap time"},
            {"kTxtTickets", "Tickets"},    {"kTxtArrests", "Arrests"}, {"kTxtWin", "Wins"},
            {"kTxtBusted", "BUSTED"},      {"kTxtKOCAPS", "KO"},      {"kTxtYouAreDisqual", "Disqualified"},
        };
        for (const auto& k : keys) Set(k[0], k[1]);
    }
    // Adds or replaces a text.
    void Set(const std::string& key, const std::string& text) {
        auto it = mIds.find(key);
        // A known key keeps its id, so ids looked up earlier stay valid; a new one gets the next
        // number, 19 after the constructor's 18 keys. Nothing is erased, so no id is handed out
        // twice.
        const uint32_t id = it != mIds.end() ? it->second : uint32_t(mIds.size() + 1);
        mIds[key] = id;
        mKeys[id] = key;
        mTexts[id] = text;
    }
    const void* GetText(uint32_t id) override {
        auto it = mTexts.find(id);
        return it == mTexts.end() ? nullptr : it->second.c_str();
    }
    int IsWide(uint32_t) override { return 0; }
    uint32_t FindId(const char* keyName) override {
        auto it = mIds.find(keyName ? keyName : "");
        return it == mIds.end() ? 0 : it->second;
    }
    int GetLength(uint32_t id) override {
        auto it = mTexts.find(id);
        return it == mTexts.end() ? 0 : int(it->second.size());
    }
    const char* GetKeyName(uint32_t id) override {
        auto it = mKeys.find(id);
        return it == mKeys.end() ? nullptr : it->second.c_str();
    }
    void ForEach(void*, void*) override {}

private:
    std::map<std::string, uint32_t> mIds;
    std::map<uint32_t, std::string> mKeys;
    std::map<uint32_t, std::string> mTexts;
};

// Installs the texts for a test's life and puts the provider back after.
class ScopedHudTexts {
public:
    ScopedHudTexts() : mPrevious(GUI_GetStringProvider()) { GUI_SetStringProvider(&texts); }
    ~ScopedHudTexts() { GUI_SetStringProvider(mPrevious); }
    // The installed provider is the address of this object's own member, and a copy would put the
    // previous provider back a second time.
    ScopedHudTexts(const ScopedHudTexts&) = delete;
    ScopedHudTexts& operator=(const ScopedHudTexts&) = delete;
    HudTexts texts;

private:
    GStringProvider* mPrevious;
};
