// Reading the car list (see CarList.h).
#include "Source/Game_Objects/car/CarList.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "Source/Core/IniLayer.h"
#include "Source/Core/PathSystem.h"
#include "nixa/file.h"
#include "nixa/print.h"

namespace {
constexpr int kCarsPathSlot = 8;
const char* const kKnownCars[kCarListEntries] = {"hsvcgts", "ts50"};
// Sections past this many are not looked at: the list is short.
constexpr int kSectionLimit = 256;
}  // namespace

int CarList::EntryOf(const char* name) {
    for (int i = 0; name && i < kCarListEntries; ++i)
        if (strcasecmp(name, kKnownCars[i]) == 0) return i;
    return -1;
}

bool CarList::Read() {
    char path[kPathLength + 16];
    snprintf(path, sizeof path, "%sCars.ini", GetPath(kCarsPathSlot));
    return Read(path);
}

bool CarList::Read(const char* path) {
    for (int i = 0; i < kCarListEntries; ++i) {
        names[i][0] = 0;
        present[i] = 0;
    }
    if (!path || !FILE_exists(path)) {
        PRINT_printf(PRINTCH_GENERAL, "Cars.ini: no car list at %s; no car can be loaded\n", path ? path : "");
        return false;
    }
    IniHandle ini(path, false);
    // The scan ends at the first number whose section has no name.
    for (int n = 0; n < kSectionLimit; ++n) {
        char section[32], name[80] = {};
        snprintf(section, sizeof section, "car%d", n);
        if (!ini.GetString(section, "name", name, sizeof name)) break;
        const int entry = EntryOf(name);
        if (entry < 0) continue;
        // Known names fit their field; the copy is cut all the same.
        const size_t length = strnlen(name, kCarNameField - 1);
        memcpy(names[entry], name, length);
        names[entry][length] = 0;
        present[entry] = 1;
    }
    for (int i = 0; i < kCarListEntries; ++i)
        if (!present[i])
            PRINT_printf(PRINTCH_GENERAL, "Cars.ini: %s does not list the car \"%s\"\n", path, kKnownCars[i]);
    return true;
}

const char* CarList::Name(int index) const {
    if (index < 0 || index >= kCarListEntries) {
        PRINT_printf(PRINTCH_GENERAL, "Car list: entry %d is outside the list of %d cars\n", index, kCarListEntries);
        return nullptr;
    }
    if (!present[index]) {
        PRINT_printf(PRINTCH_GENERAL, "Car list: entry %d (%s) was not in Cars.ini\n", index, kKnownCars[index]);
        return nullptr;
    }
    return names[index];
}
