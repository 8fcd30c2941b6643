// Test entry points of the dedicated-server console.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/terminal.h"

class ConsoleWindow;
class ConsoleQueue;

// Streams the next Init uses in place of the terminal (taken once).
void SetNextConsoleStreams(std::unique_ptr<ConsoleStreams> streams);
// A clock in place of the steady one (null: back to it).
void SetConsoleClock(uint32_t (*nowMs)());
ConsoleWindow* GetConsoleWindow();
ConsoleQueue* GetConsoleCommandQueue();
ConsoleQueue* GetConsoleOutputQueue();
