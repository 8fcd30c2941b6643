// Tests count the toolkit host locks game main hands out, to see every one
// given back.
#pragma once

int GuiLiveLockCount();
