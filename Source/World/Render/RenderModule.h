// The game's layer over the graphics library's dynamic loader and shape
// symbols: load and link a render module (".o"), publish a shape file's
// shapes while a module links, find models in a linked module, and read and
// convert a shape file in one step.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cmn/zolt/DynamicLoader.h"

namespace ZOLT {
class Model;
class TAR;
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
                                      int32_t memoryClass, uint32_t* imageSize = nullptr);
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

struct ModuleExtent;
// The track's blend, depth and alpha-test states on the model's
// "GifState::TrackState" and "GifState::Pass2State" inputs (both keep what is
// nearer or level); with an extent, only on states the module holds
// (ModuleHolds).
void SetupTrackModelStates(ZOLT::Model* model, const ModuleExtent* extent = nullptr);
// The alpha reference of every "State::alphaN" input (N 1..5: 128, 170,
// 200, 250, 254) the module holds; other inputs are left alone.
void SetAlphaGroupReferences(ZOLT::Model* model, const ModuleExtent* extent = nullptr);

// Reads the shape file into the texture image's scratch block and converts it
// for the device: 1 with the converted file and its image count, else 0 with
// both outputs cleared. A damaged file is named once with what is wrong and
// `instead`, what the game does without it.
int LoadConvertedShapeFile(const char* path, int32_t* imageCount, void** converted, int32_t memoryClass,
                           const char* instead = nullptr);
// The whole file in the memory class (freed with MEM_free); null when it
// cannot be read.
void* LoadFile(const char* path, int32_t memoryClass);

// Called by the car model before it registers its shapes; nothing to do here.
void BeginVehicleModelLoad();

// A linked module's image and loader. A model's input values come from the
// file: with an extent given, a value is written only when it lies in the
// image or is one of the loader's objects of the input's type.
struct ModuleExtent {
    const ZOLT::DynamicLoader* loader = nullptr;
    const void* image = nullptr;
    uint32_t size = 0;
};
// Whether bytes at p lie inside the image, or p is the address of one of the
// loader's symbols of the type (null: none). A null extent holds everything.
bool ModuleHolds(const ModuleExtent* extent, const void* p, size_t bytes, const char* objectType);

// Mirror mode: every "ComputationIndex::MirrorIdx" input of the model with
// a count above 0 gets 1 in its 16-bit slot, so its render methods mirror.
void ApplyMirrorIndex(ZOLT::Model* model, const ModuleExtent* extent = nullptr);

// A converted shape file that a texture was made from; free with
// FreeLoadedShapeFile once its textures are gone.
struct LoadedShapeFile {
    void* file = nullptr;
    int32_t imageCount = 0;
};
void FreeLoadedShapeFile(LoadedShapeFile* loaded);
// The texture of the named shape (4 characters) of a shape file on disk; the
// converted file goes to *loaded and must outlive the texture. Null, with
// *loaded cleared, when the file or the shape is missing or loaded is null.
ZOLT::TAR* LoadTextureFromShapeFile(const char* path, const char* shapeName, LoadedShapeFile* loaded);
// count textures of a loaded shape file into out: the named shapes (4
// characters each) when names are given, else the images in directory
// order; a missing shape, and entries past the file's images, get null.
void LoadTextureList(const void* shapeFile, int32_t count, const char* const* names, ZOLT::TAR** out);
void FreeTexture(ZOLT::TAR* texture);
// Frees and clears each of the count entries.
void FreeTextureList(ZOLT::TAR** textures, int32_t count);

// The movie library's free hook (MEM_free, as the movie layer's allocator
// frees, unless another is set); CallFreeHook frees a block through it, null
// is ignored. The intro movie gives its record back through it.
using MovieFreeHook = void (*)(void*);
void SetMovieFreeHook(MovieFreeHook hook);
void CallFreeHook(void* block);
// Asks the intro movie player to stop at its next frame; the player takes
// (and clears) the request.
void RequestMovieStop();
bool TakeMovieStopRequest();
