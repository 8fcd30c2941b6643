// Tests give the game the time-stamp counter it takes its seeds from, so the
// races a run plays are the same on any machine and at any load.
#pragma once
#include <cstdint>

// Read in place of the processor's counter; null: the processor's again.
using TimeStampSource = uint32_t (*)();
void SetTimeStampSource(TimeStampSource source);
