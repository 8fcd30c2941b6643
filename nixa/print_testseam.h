// For tests only: a print device's whole state, so that a test that takes a
// device over can put back exactly what was there.
#pragma once
#include "nixa/print.h"

constexpr int PRINT_DEVICECOUNT = 8;

struct PRINTDEVICESTATE {
    char name[32];
    PrintOutput out;
    bool on;
};

// False (and nothing read) for a device number out of range.
bool PRINT_getdevicefortest(int device, PRINTDEVICESTATE* state);
void PRINT_putdevicefortest(int device, const PRINTDEVICESTATE& state);
