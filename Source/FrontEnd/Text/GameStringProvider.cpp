// The toolkit's texts from the game's text tables.
#include "Source/FrontEnd/Text/GameStringProvider.h"

#include <cstring>

#include "Source/Core/Text.h"

namespace {
// Text number 0 is out of range, which lets FindId use 0 for no match. The upper limit is checked
// on the unsigned value, before a caller casts it to int.
bool inRange(uint32_t id) { return id >= 1 && id <= uint32_t(kLastTextNumber); }

bool hasTextPrefix(const char* key) {
    return std::strncmp(key, "kText", 5) == 0 || std::strncmp(key, "kTxt", 4) == 0 || std::strncmp(key, "kMenu", 5) == 0;
}
}  // namespace

const void* GameStringProvider::GetText(uint32_t id) { return inRange(id) ? ::GetText(int(id)) : nullptr; }

int GameStringProvider::IsWide(uint32_t) { return IsTextTableWide() ? 1 : 0; }

uint32_t GameStringProvider::FindId(const char* keyName) {
    if (!keyName || !hasTextPrefix(keyName)) return 0;
    // The walk is linear and the first match wins. strcmp reads each entry it passes, so the table
    // must hold no null key from 1 on.
    for (int i = 1; i <= kLastTextNumber; ++i)
        if (std::strcmp(TextKeyTable[i], keyName) == 0) return uint32_t(i);
    return 0;
}

int GameStringProvider::GetLength(uint32_t id) {
    if (!inRange(id)) return 0;
    const int length = GetTextLength(int(id));
    return length < 0 ? 0 : length;
}

const char* GameStringProvider::GetKeyName(uint32_t id) { return inRange(id) ? TextKeyTable[id] : nullptr; }

int GameStringProvider::ForEachText(int (*callback)(uint32_t number, void* user), void* user) {
    int result = 0;
    if (!callback) return 0;
    for (uint32_t i = 1; i <= uint32_t(kLastTextNumber); ++i) {
        // A zero answer ends the walk and is itself the result: a callback answering 5, 5, 0 is
        // called for numbers 1 to 3 and the return is 0.
        result = callback(i, user);
        if (result == 0) break;
    }
    return result;
}

void GameStringProvider::ForEach(void* a, void* b) {
    ForEachText(reinterpret_cast<int (*)(uint32_t, void*)>(a), b);
}

GameStringProvider& TheGameStringProvider() {
    static GameStringProvider provider;
    return provider;
}
