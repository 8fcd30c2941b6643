// The dedicated-server console: a thin stand-in until the server console is
// built; a normal run never opens it.
#pragma once
#include "Source/Core/Subsystem.h"

class DedicatedConsole : public EmptySubsystem {};
