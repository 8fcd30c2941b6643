// Test seam of the screen: library-wide state only the tests read.
#pragma once
#include "cmn/zolt/RenderContext.h"

namespace ZOLT {

HWND GetLibraryWindow();  // 0 when the library made no window
bool LibraryCreatedWindow();
D3DPRESENT_PARAMETERS* GetPresentParameters();
// The library window's procedure (also the class's).
LRESULT RenderContextWindowProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);

}  // namespace ZOLT
