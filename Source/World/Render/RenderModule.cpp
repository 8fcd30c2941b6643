/*
 * Loads render modules and shape files, finds models and textures in them, and adjusts the render
 * states that the models refer to. A module is a file image with a dynamic loader built over it,
 * and the two are handed out and destroyed as a pair. Addresses found in a model's parameters are
 * checked against the module's extent, when one is given, before anything is written through them.
 * Shape files pass through a shared scratch block, are checked and converted, and then stay
 * allocated beside the textures made from them. A small hook and a stop flag for movies complete
 * the code.
 */
#include "Source/World/Render/RenderModule.h"

#include <cstring>
#include <new>

#include "Source/Core/DebugPrint.h"
#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/Render/Graphics.h"
#include "Source/World/Render/TextureImage.h"
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/Model.h"
#include "cmn/zolt/TAR.h"
#include "cmn/zolt/ShapeSymbols.h"
#include "nixa/file.h"
#include "nixa/memory.h"
#include "nixa/print.h"
#include "nixa/shape.h"

ZOLT::DynamicLoader* LinkRenderModule(void* image, uint32_t size, int32_t memoryClass,
                                      ZOLT::AddressCallback resolver) {
    if (!image || size == 0) return nullptr;
    // The loader is built inside a block from the game's allocator, so it must end through
    // DestroyRenderModule and not through delete.
    void* block = MEM_alloc("DynamicLoader", int32_t(sizeof(ZOLT::DynamicLoader)), uint32_t(memoryClass));
    if (!block) return nullptr;
    return new (block) ZOLT::DynamicLoader(image, size, resolver);
}

ZOLT::DynamicLoader* LoadRenderModule(const char* path, ZOLT::AddressCallback resolver, void** image,
                                      int32_t memoryClass, uint32_t* imageSize) {
    // Both outputs are cleared before the first test, so a failed load leaves null and 0 behind.
    if (image) *image = nullptr;
    if (imageSize) *imageSize = 0;
    if (!GraphicsDeviceExists() || !path) return nullptr;
    int32_t size = 0;
    void* data = FileLoad(path, memoryClass, &size);
    if (data && size <= 0) {
        // An empty file holds no module.
        MEM_free(data);
        // Null sends an empty file down the same path as one that could not be read.
        data = nullptr;
    }
    if (!data) {
        DebugPrintf("There was a problem in the read of %s\n", path);
        return nullptr;
    }
    ZOLT::DynamicLoader* loader = LinkRenderModule(data, uint32_t(size), memoryClass, resolver);
    if (!loader) {
        DebugPrintf("There was a problem in dlopen\n");
        MEM_free(data);
        return nullptr;
    }
    DebugPrintf("created dynamic loader\n");
    // The image stays allocated because the loader was built over it. The caller owns both and
    // passes them to DestroyRenderModule.
    if (image) *image = data;
    if (imageSize) *imageSize = uint32_t(size);
    return loader;
}

void DestroyRenderModule(ZOLT::DynamicLoader* loader, void* image) {
    if (loader) {
        // The loader goes first, while the image it was built over still exists.
        loader->~DynamicLoader();
        MEM_free(loader);
    }
    if (image) MEM_free(image);
}

void RegisterModuleShapes(const void* shapeFile) {
    if (!shapeFile) return;
    MemBeginRenderTopAllocations();
    ZOLT::RegisterShapes(shapeFile);
    MemEndRenderTopAllocations();
}

void UnregisterModuleShapes(const void* shapeFile) {
    if (shapeFile) ZOLT::UnregisterShapes(shapeFile);
}

namespace {
void fill(ModelSymbol* out, const ZOLT::DynamicSymbol& s) {
    out->name = s.mpName;
    out->type = s.mpType;
    // The cast holds because both callers ask the loader for symbols of type "Model" only.
    out->model = static_cast<ZOLT::Model*>(s.mpAddress);
    out->defined = s.mDefined;
}
}  // namespace

void FindModelSymbol(ModelSymbol* out, const ZOLT::DynamicLoader* loader, const char* name, bool exact) {
    if (!out) return;
    *out = ModelSymbol();
    if (!GraphicsDeviceExists() || !loader || !name) return;
    int32_t index = 0;
    ZOLT::DynamicSymbol s{};
    while (loader->FindNextSymbolOfType("Model", &index, &s)) {
        // The first match ends the search. Without exact matching, "body" also finds
        // "car_body_lod", so the order of the symbols decides between several candidates.
        if (s.mpName && (exact ? std::strcmp(s.mpName, name) == 0 : std::strstr(s.mpName, name) != nullptr)) {
            fill(out, s);
            return;
        }
    }
}

void FirstModelSymbol(ModelSymbol* out, const ZOLT::DynamicLoader* loader) {
    if (!out) return;
    *out = ModelSymbol();
    if (!loader) return;
    int32_t index = 0;
    ZOLT::DynamicSymbol s{};
    if (loader->FindNextSymbolOfType("Model", &index, &s)) fill(out, s);
}

namespace {
// A state input's words: element count, then the address of its first
// GeoPrimState (as the render methods' parameter blocks carry them).
ZOLT::GeoPrimState* stateOf(const ZOLT::Model::Parameter& p) {
    // The first word is a count, so with 0 elements the address is not used even if it is set.
    if (p.mWords[0] == 0 || p.mWords[1] == 0) return nullptr;
    return reinterpret_cast<ZOLT::GeoPrimState*>(uintptr_t(p.mWords[1]));
}

// The state of an input when the module holds the whole record.
ZOLT::GeoPrimState* heldStateOf(const ZOLT::Model::Parameter& p, const ModuleExtent* extent) {
    ZOLT::GeoPrimState* state = stateOf(p);
    // The size of the whole record is tested, as the setters may write anywhere in it. With no
    // extent, a state that is not null is accepted.
    return state && ModuleHolds(extent, state, sizeof *state, "ZOLT::GeoPrimState") ? state : nullptr;
}

void setTrackStates(ZOLT::Model* model, const char* name, int32_t depthTest, const ModuleExtent* extent) {
    ZOLT::Model::Parameter *p = nullptr, *end = nullptr;
    model->FindParameterBegin(name, &p);
    model->FindParameterEnd(name, &end);
    for (; p && p < end; ++p) {
        // The name is compared again, so a parameter of another name within the range is left
        // alone.
        if (!p->mpName || std::strcmp(p->mpName, name) != 0) continue;
        ZOLT::GeoPrimState* state = heldStateOf(*p, extent);
        if (!state) continue;
        state->SetShading(ZOLT::S_GOURAUD);
        state->SetTextureEnable(1);
        state->SetAlphaBlendMode(ZOLT::ABM_BLEND);
        state->SetTransparencyMethod(ZOLT::TM_ALPHA);
        state->SetDepthTestMethod(depthTest);
        // Together with the next two calls this drops pixels of alpha 0 and keeps those from 1
        // upwards.
        state->SetAlphaTestEnable(1);
        state->SetAlphaTestMethod(ZOLT::CMP_GREATER);
        state->SetAlphaCompareValue(0);
    }
}
}  // namespace

void SetupTrackModelStates(ZOLT::Model* model, const ModuleExtent* extent) {
    if (!model) return;
    // Both passes keep what is nearer or at the same depth (the device's
    // depth grows away from the eye); "greater or equal" would hide the road.
    setTrackStates(model, "GifState::TrackState", ZOLT::CMP_LEQUAL, extent);
    setTrackStates(model, "GifState::Pass2State", ZOLT::CMP_LEQUAL, extent);
}

void SetAlphaGroupReferences(ZOLT::Model* model, const ModuleExtent* extent) {
    if (!model) return;
    static const int32_t kReference[5] = {128, 170, 200, 250, 254};
    for (ZOLT::Model::Parameter* p = model->ParametersBegin(); p && p != model->ParametersEnd(); ++p) {
        const char* name = p->mpName;
        if (!name || std::strncmp(name, "State::alpha", 12) != 0) continue;
        // The prefix has 12 characters, so this is the character after it, or the terminator if
        // the name ends there. "State::alpha3" gives '3', index 2 and the reference 200;
        // characters outside '1' to '5' change nothing.
        const char digit = name[12];
        ZOLT::GeoPrimState* state = heldStateOf(*p, extent);
        if (state && digit >= '1' && digit <= '5') state->SetAlphaCompareValue(kReference[digit - '1']);
    }
}

int LoadConvertedShapeFile(const char* path, int32_t* imageCount, void** converted, int32_t memoryClass,
                           const char* instead) {
    if (imageCount) *imageCount = 0;
    if (converted) *converted = nullptr;
    if (!path) return 0;
    TextureImage& texture = GetTextureImage();
    void* result = nullptr;
    {
        // The lock covers reading, checking and converting, since all three use the shared scratch
        // block. The converted result is a block of its own and outlives the lock.
        TextureImage::ScratchLock lock(&texture);
        const int32_t size = FILE_sizequiet(path);
        char why[160] = "";
        // A file larger than the scratch block is refused, not cut short.
        if (size > 0 && size_t(size) <= lock.GetSize() &&
            FileLoadInto(path, lock.GetData(), int32_t(lock.GetSize())) == size) {
            // The check comes before the conversion, so a refused file is reported and never
            // converted. A missing or oversized file returns 0 without this report.
            if (SHAPE_checkfilereason(lock.GetData(), size, why, int32_t(sizeof why)))
                result = texture.ConvertShape(lock.GetData(), memoryClass);
            else
                PRINT_datafault(path, "refused (%s); %s", why, instead ? instead : "its images are not drawn");
        }
    }
    if (!result) return 0;
    // The image count is stored 8 bytes into the converted file. It is copied out first, because
    // the block is freed below when the caller did not ask for it.
    if (imageCount) std::memcpy(imageCount, static_cast<const uint8_t*>(result) + 8, sizeof(int32_t));
    if (converted) *converted = result;
    else MEM_free(result);
    return 1;
}

void* LoadFile(const char* path, int32_t memoryClass) { return path ? FileLoad(path, memoryClass) : nullptr; }

void BeginVehicleModelLoad() {}

bool ModuleHolds(const ModuleExtent* extent, const void* p, size_t bytes, const char* objectType) {
    // Without an extent there is nothing to compare with, so every address passes, null included;
    // callers test for null themselves.
    if (!extent) return true;
    if (!p) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(extent->image);
    // The size is compared first so that the subtraction cannot wrap. In an image of 100 bytes, a
    // record of 40 fits at offset 60 but not at 61.
    if (extent->image && at >= begin && bytes <= extent->size && at - begin <= extent->size - bytes) return true;
    if (!objectType || !extent->loader) return false;
    int32_t index = 0;
    ZOLT::DynamicSymbol s{};
    // An address outside the image still counts if it is exactly where a symbol of the wanted type
    // starts. An address inside such an object does not.
    while (extent->loader->FindNextSymbolOfType(objectType, &index, &s))
        if (s.mpAddress == p) return true;
    return false;
}

void ApplyMirrorIndex(ZOLT::Model* model, const ModuleExtent* extent) {
    if (!model) return;
    static const char kName[] = "ComputationIndex::MirrorIdx";
    ZOLT::Model::Parameter *p = nullptr, *end = nullptr;
    model->FindParameterBegin(kName, &p);
    model->FindParameterEnd(kName, &end);
    for (; p && p < end; ++p) {
        void* slot = reinterpret_cast<void*>(uintptr_t(p->mWords[1]));
        if (p->mWords[0] == 0 || !slot) continue;
        const uint16_t on = 1;
        // No object type is passed, so with an extent only slots inside the image are written. The
        // copy works for a slot of any alignment.
        if (ModuleHolds(extent, slot, sizeof on, nullptr)) std::memcpy(slot, &on, sizeof on);
    }
}

namespace {
// TARs are made in the render class: they hold device textures.
ZOLT::TAR* newTexture(const void* shape, const char* tag) {
    // The matching release is FreeTexture, which runs the destructor and frees the block.
    void* block = MEM_alloc(tag, int32_t(sizeof(ZOLT::TAR)), uint32_t(CLASS_RENDER));
    return block ? new (block) ZOLT::TAR(shape) : nullptr;
}

// The shape of a 4-character name; a shorter name is used as it is.
const void* findShape(const void* file, const char* name) {
    // The fifth byte stays 0 and ends the key. "wheel" is looked up as "whee", "ab" as "ab".
    char key[5] = {};
    std::memcpy(key, name, strnlen(name, 4));
    return SHAPE_find(file, key);
}

MovieFreeHook gMovieFreeHook = nullptr;
bool gMovieStopRequested = false;
}  // namespace

void FreeLoadedShapeFile(LoadedShapeFile* loaded) {
    if (!loaded) return;
    // The record is reset afterwards, so a second call finds no file and frees nothing.
    if (loaded->file) MEM_free(loaded->file);
    *loaded = LoadedShapeFile();
}

ZOLT::TAR* LoadTextureFromShapeFile(const char* path, const char* shapeName, LoadedShapeFile* loaded) {
    LoadedShapeFile file;
    if (loaded) *loaded = file;
    // The texture lives beside its shape: without a record to keep the file
    // in, it could not be freed safely.
    if (!loaded || !shapeName || !GraphicsDeviceExists()) return nullptr;
    if (!LoadConvertedShapeFile(path, &file.imageCount, &file.file, CLASS_RENDER)) return nullptr;
    const void* shape = findShape(file.file, shapeName);
    ZOLT::TAR* texture = shape ? newTexture(shape, "theTexture") : nullptr;
    if (!texture) {
        // A file without the wanted shape, or a texture that could not be allocated, must not
        // leave the converted file behind. The caller's record is still empty then.
        FreeLoadedShapeFile(&file);
        return nullptr;
    }
    *loaded = file;
    return texture;
}

void LoadTextureList(const void* shapeFile, int32_t count, const char* const* names, ZOLT::TAR** out) {
    if (!out || count <= 0) return;
    // The image count limits the lookup by index: with 5 slots and 3 images, the last two become
    // null.
    const int32_t images = shapeFile ? SHAPE_count(shapeFile) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const void* shape = nullptr;
        if (shapeFile && GraphicsDeviceExists()) {
            if (names) shape = names[i] ? findShape(shapeFile, names[i]) : nullptr;
            else if (i < images) shape = SHAPE_getbyindex(shapeFile, i);
        }
        // Every slot is written, with null for a missing name, shape or device, so FreeTextureList
        // can run over the whole list afterwards.
        out[i] = shape ? newTexture(shape, names ? "theTextureList1" : "theTextureList2") : nullptr;
    }
}

void FreeTexture(ZOLT::TAR* texture) {
    if (!texture) return;
    texture->~TAR();
    MEM_free(texture);
}

void FreeTextureList(ZOLT::TAR** textures, int32_t count) {
    if (!textures) return;
    for (int32_t i = 0; i < count; ++i) {
        FreeTexture(textures[i]);
        // Clearing the slot makes a repeated call harmless. The array itself still belongs to the
        // caller.
        textures[i] = nullptr;
    }
}

void SetMovieFreeHook(MovieFreeHook hook) { gMovieFreeHook = hook; }

void CallFreeHook(void* block) {
    if (!block) return;
    // A hook takes over the release completely, so it has to free the block itself.
    if (gMovieFreeHook) gMovieFreeHook(block);
    else MEM_free(block);
}

void RequestMovieStop() { gMovieStopRequested = true; }

bool TakeMovieStopRequest() {
    const bool requested = gMovieStopRequested;
    // Reading clears the flag, so one request is answered once. Several requests made before this
    // call count as one.
    gMovieStopRequested = false;
    return requested;
}
