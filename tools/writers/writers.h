// Writers for the game's data formats. Each format's writer has its own header
// beside this one; this file only gathers them.
#pragma once
#include "tools/writers/sound.h"
