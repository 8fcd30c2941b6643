// The toolkit's texts from the game's text tables: numbers 1 to 2,640 and
// their key names ("kTxtQuitRace"), so every toolkit text follows the
// language of the current profile.
#pragma once
#include <cstdint>

#include "gui/GStrProvider.h"

class GameStringProvider : public GStringProvider {
public:
    const void* GetText(uint32_t id) override;
    int IsWide(uint32_t id) override;
    // The number whose key name equals the key exactly; 0 for none, for a
    // key without a "kText", "kTxt" or "kMenu" prefix and for "kTxtNULL".
    uint32_t FindId(const char* keyName) override;
    int GetLength(uint32_t id) override;
    const char* GetKeyName(uint32_t id) override;
    // a: int (*)(uint32_t number, void* user), b: the user value. Calls it for
    // 1, 2 ... 2,640 while it answers non-zero.
    void ForEach(void* a, void* b) override;
    // The same with its result: the last value the callback returned.
    int ForEachText(int (*callback)(uint32_t number, void* user), void* user);
};

// The one provider the front end installs.
GameStringProvider& TheGameStringProvider();
