// Game main's side of the subsystems: the toolkit's host locks.
#pragma once

// The number of toolkit host locks alive.
int GuiLiveLockCount();
