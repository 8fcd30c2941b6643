// Stub: the script engine is not built yet. GUI_Init and GUI_Shutdown start
// and stop it through these three entry points; until the script engine
// exists they only keep its running state. The script engine replaces this
// header and its source file.
#pragma once

// Starts the script engine; 0.
int GUI_InitScript();
// Stops it; 0 (also when it was not running).
int GUI_ShutdownScript();
// Empties its registry; 0.
int GUI_ClearScriptRegistry();
