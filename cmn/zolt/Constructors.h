// Constructors and destructors the device registers in the type pools for
// objects of relocatable files ("ZOLT::TAR", "RenderMethod", "Model") and for
// "RUNTIME_ALLOC::" objects ("ZOLT::GeoPrimState", "ZOLT::TAR").
#pragma once
#include <cstdint>

namespace ZOLT {
class DynamicLoader;

namespace Constructors {
// Type constructors get (object, loader); destructors (object).
using TypeConstructor = void (*)(void* object, DynamicLoader* loader);
using TypeDestructor = void (*)(void* object);
// Runtime-allocation constructors get the text after "RUNTIME_ALLOC::" and
// return the object; destructors get it back with the extra word.
using RuntimeAllocConstructor = void* (*)(const char* text, DynamicLoader* loader, uint32_t* extra,
                                          int32_t* success);
using RuntimeAllocDestructor = void (*)(void* object, uint32_t extra);

void TARConstructor(void* object, DynamicLoader* loader);
void TARDestructor(void* object);
void RenderMethodConstructor(void* object, DynamicLoader* loader);
void RenderMethodDestructor(void* object);
void ModelConstructor(void* object, DynamicLoader* loader);
void ModelDestructor(void* object);

void* RuntimeAllocGeoPrimStateConstructor(const char* text, DynamicLoader* loader, uint32_t* extra, int32_t* success);
void RuntimeAllocGeoPrimStateDestructor(void* object, uint32_t extra);
void* RuntimeAllocTARConstructor(const char* text, DynamicLoader* loader, uint32_t* count, int32_t* success);
void RuntimeAllocTARDestructor(void* array, uint32_t count);
}  // namespace Constructors
}  // namespace ZOLT
