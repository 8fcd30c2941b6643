// Memory below 4 GiB for tests and benchmarks of code that stores 32-bit
// addresses (library qrz_test_lowheap). Each block gets pages of its own; the
// slack behind a block is poisoned under the address sanitizer, so reads and
// writes past its end are caught. Blocks are counted, so a test can check that
// what it made was freed.
#pragma once
#include <cstddef>
#include <string>

namespace testsupport {

void* LowAlloc(size_t size, const char* tag = nullptr);
void LowFree(void* pointer);  // null allowed
// Blocks not yet freed (all of them, or those whose tag begins with the prefix).
size_t LowLiveBlocks(const std::string& tagPrefix = std::string());
// A copy of the bytes below 4 GiB.
void* LowCopy(const void* bytes, size_t size);

}  // namespace testsupport
