/*
 * Passes requests to show or hide the mouse cursor on to one installable function.
 */
#include "Source/FrontEnd/Screens/MouseCursor.h"

namespace {
FrontEndCursorFunction gCursorFunction = nullptr;
}  // namespace

void SetFrontEndCursorFunction(FrontEndCursorFunction function) { gCursorFunction = function; }

void FrontEndShowMouseCursor(bool show) {
    if (gCursorFunction) gCursorFunction(show);
}
