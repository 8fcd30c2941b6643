// Tests watch the tagged allocations as they happen (the block made, or null,
// with the tag and the memory class asked for), to see which objects are made,
// in which order and where. The observer may be called from any thread.
#pragma once
#include <cstdint>

using TaggedAllocObserver = void (*)(const void* block, const char* tag, int32_t memoryClass);
// Returns the previous observer; null stops the calls.
TaggedAllocObserver SetTaggedAllocObserver(TaggedAllocObserver observer);
