// Damaged values of an ini file, said once naming the file.
#pragma once
#include <cstdint>

#include "nixa/print.h"

class IniHandle;

// Says once (PRINT_datafault) that a value in the file behind the handle is
// damaged or out of range, naming the file: the text gives the section, the
// key and what the game uses instead.
void SayIniValueFault(const IniHandle& ini, const char* format, ...) QRZ_PRINTF(2, 3);

// A number of the file read as the getters do (the text must begin with
// one). kDamaged, with out unchanged, when the key holds a value that is not
// a number (or, for a float, not a finite one).
enum class IniNumber { kAbsent, kRead, kDamaged };
IniNumber ReadIniInt(const IniHandle& ini, const char* section, const char* key, int32_t* out);
IniNumber ReadIniFloat(const IniHandle& ini, const char* section, const char* key, float* out);
