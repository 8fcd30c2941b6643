// The game's layer over the graphics library's dynamic loader and shape
// symbols: load and link a render module (".o"), publish a shape file's
// shapes while a module links, find models in a linked module, and read and
// convert a shape file in one step.
#pragma once
#include <cstdint>

#include "cmn/zolt/DynamicLoader.h"

namespace ZOLT {
class Model;
}

// What FindModelSymbol reports; all null when nothing matched.
struct ModelSymbol {
    const char* name = nullptr;
    const char* type = nullptr;
    ZOLT::Model* model = nullptr;
    int32_t defined = 0;
};

// Loads the whole file in the memory class and links it. Null without a
// device, when the file cannot be read or the loader cannot be allocated
// (reported through the debug print). The image goes to *image when given
// and must outlive the loader; DestroyRenderModule frees both.
ZOLT::DynamicLoader* LoadRenderModule(const char* path, ZOLT::AddressCallback resolver, void** image,
                                      int32_t memoryClass);
// Links an image already in memory (the caller keeps it); null on failure.
ZOLT::DynamicLoader* LinkRenderModule(void* image, uint32_t size, int32_t memoryClass,
                                      ZOLT::AddressCallback resolver);
// Destroys the loader (its destructor still reads the image), frees its
// block, then frees the image; either may be null.
void DestroyRenderModule(ZOLT::DynamicLoader* loader, void* image);

// Publish / withdraw a loaded shape file's shapes as "shape_" symbols; a
// null file is ignored.
void RegisterModuleShapes(const void* shapeFile);
void UnregisterModuleShapes(const void* shapeFile);

// The first "Model" symbol whose name equals (exact) or contains the name;
// an all-null record when none does or there is no device.
void FindModelSymbol(ModelSymbol* out, const ZOLT::DynamicLoader* loader, const char* name, bool exact);
void FirstModelSymbol(ModelSymbol* out, const ZOLT::DynamicLoader* loader);

// The track's blend, depth and alpha-test states on the model's
// "GifState::TrackState" (depth GEQUAL) and "GifState::Pass2State" (LEQUAL)
// inputs.
void SetupTrackModelStates(ZOLT::Model* model);
// The alpha reference of every "State::alphaN" input (N 1..5: 128, 170,
// 200, 250, 254); other inputs are left alone.
void SetAlphaGroupReferences(ZOLT::Model* model);

// Reads the shape file into the texture image's scratch block and converts it
// for the device: 1 with the converted file and its image count, else 0 with
// both outputs cleared.
int LoadConvertedShapeFile(const char* path, int32_t* imageCount, void** converted, int32_t memoryClass);
// The whole file in the memory class (freed with MEM_free); null when it
// cannot be read. LoadWholeFile also gives its size.
void* LoadFile(const char* path, int32_t memoryClass);
void* LoadWholeFile(const char* path, int32_t memoryClass, int32_t* size);

// Called by the car model before it registers its shapes; nothing to do here.
void BeginVehicleModelLoad();
