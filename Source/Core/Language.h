// The language index and its locale detection live with the text tables.
#pragma once
#include "Source/Core/Text.h"
