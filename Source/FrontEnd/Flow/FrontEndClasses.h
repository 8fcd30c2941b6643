// The game's own widget classes: one list, registered by the front end's
// start (the toolkit registers its own in GUI_Init).
#pragma once

struct GClassEntry;

// Registers the list (again: nothing); the first step of the front end's start.
void RegisterFrontEndClasses();
// The list, and its length in *count when count is not null.
const GClassEntry* GetFrontEndClasses(int* count);
