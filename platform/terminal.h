// Line streams for a text console: lines come in without blocking, lines go
// out. The terminal form reads standard input and writes standard output.
#pragma once
#include <cstddef>
#include <memory>

class ConsoleStreams {
public:
    virtual ~ConsoleStreams() = default;
    // One whole line (without its end) when one is waiting; never blocks.
    // Longer lines are cut to size - 1 characters.
    virtual bool ReadLine(char* buffer, size_t size) = 0;
    virtual void WriteLine(const char* text) = 0;
    // True once the input has ended (the operator closed it).
    virtual bool InputClosed() const = 0;
};

// Over two open descriptors (not closed by the streams).
std::unique_ptr<ConsoleStreams> OpenDescriptorConsole(int input, int output);
// Standard input and standard output.
std::unique_ptr<ConsoleStreams> OpenTerminalConsole();
