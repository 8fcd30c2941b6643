// The check every render method's p-code passes before it may run: the
// interpreter dispatches through a table by opcode and the handlers read
// operands, parameters, streams and texture slots without checks of their
// own, so a program is refused whole unless all of these are in range.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ZOLT {
class DynamicLoader;
class RenderMethod;
}  // namespace ZOLT

namespace ZOLTInternal {

// Limits the device holds shader constants to.
constexpr uint32_t kVertexShaderRegisters = 96;
constexpr uint32_t kPixelShaderRegisters = 8;
constexpr uint32_t kStreams = 16;
constexpr uint32_t kMaxStride = 1024;

class PcodeCheck {
public:
    // With a loader, data the programs point at must lie in its sections.
    explicit PcodeCheck(ZOLT::DynamicLoader* loader) : mpLoader(loader) {}

    // Checks the method's block (`roomWords` words from its start are
    // readable), the parameter names and the technique parameter.
    bool CheckMethod(const ZOLT::RenderMethod* method, size_t roomWords);
    // One program of `parameters` parameters starting at `program`; `end` is
    // one past the last readable word. On success *next is one past its 0 word.
    bool CheckProgram(const uint32_t* program, const uint32_t* end, uint32_t parameters, const uint32_t** next);

    const char* Reason() const { return mReason; }

private:
    bool CheckInstruction(const uint32_t* at, uint32_t length, uint32_t parameter, uint32_t parameters, bool nested);
    bool CheckData(uint32_t address, uint64_t bytes, const char* what);
    bool Fail(const char* reason, uint32_t word);

    ZOLT::DynamicLoader* mpLoader;
    char mReason[160] = "";
};

// The buffer words of a copied block's programs, cleared so the copy makes
// its own buffers.
void ClearBufferWords(uint32_t* pcode, int32_t techniques);

}  // namespace ZOLTInternal
