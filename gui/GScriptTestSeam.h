// Test seam of the script engine: the state GUI_Init and GUI_Shutdown leave
// it in.
#pragma once

// 1 between GUI_InitScript and GUI_ShutdownScript.
int GUI_IsScriptRunning();
// 1 when the registry was emptied since the engine last started.
int GUI_IsScriptRegistryCleared();
