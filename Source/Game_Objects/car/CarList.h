// The car list "Cars.ini" in the cars folder: sections "car0", "car1", ...
// each naming a car folder. This build knows two cars, each with a fixed
// entry: "hsvcgts" is entry 0 and "ts50" entry 1; other names are skipped.
#pragma once
#include <cstdint>

constexpr int kCarListEntries = 2;
constexpr int kCarNameField = 16;  // 15 characters and the terminator

struct CarList {
    char names[kCarListEntries][kCarNameField] = {};
    uint8_t present[kCarListEntries] = {};

    // Reads the list from a path; false, with a report, when there is no
    // such file. Entries the file does not name stay empty (and are reported).
    bool Read(const char* path);
    // Reads "Cars.ini" in the cars folder.
    bool Read();
    // The folder name of entry i; null, with a report, for an index outside
    // the list or an entry the file did not fill.
    const char* Name(int index) const;
    // Entry of a name (any case), -1 when it is not one of the known cars.
    static int EntryOf(const char* name);
};
