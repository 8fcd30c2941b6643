/*
 * Finds characters, models and textures by name, loads whatever is not there yet, and hands the
 * same object to later requests for that name. The three levels nest: the character table lists
 * characters, each character lists its models and each model lists its textures. A find-or-load
 * call adds its entry to the list but takes no use of it; the caller counts its own use and gives
 * it back through the matching release method, which unlinks and deletes at none. An entry whose
 * file could not be loaded is listed all the same, so callers must check its pointers.
 */
#include "Source/World/Characters/CharacterTable.h"

#include <cstdio>
#include <cstring>

#include "Source/Core/Memory.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/Render/RenderModule.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/Model.h"
#include "nixa/memory.h"
#include "nixa/print.h"

namespace {

int32_t gEntryCounter = 0;

// Lookups compare the names as the fields hold them, so that a name too long
// for its field finds the entry it made.
bool SameName(const char* field, const char* name) {
    if (!name) name = "";
    // Only the first 15 characters count, and case does: "Officer" does not match "officer", while
    // two 20-character names alike in their first 15 do.
    return strncmp(field, name, kCharacterNameLength - 1) == 0;
}

// "<actors folder><character>[\<model>[\<file>]]": where a name leads.
void ActorPath(char (&path)[3 * kPathLength], const char* characterName, const char* modelName, const char* file) {
    // A separator goes in when the next part is not null, even if it is empty: character "cop"
    // with model "tall" and no file gives the folder followed by "cop\tall", and an empty file
    // name leaves a trailing backslash.
    snprintf(path, sizeof path, "%s%s%s%s%s%s", GetPath(kActorsPathIndex), characterName ? characterName : "",
             modelName ? "\\" : "", modelName ? modelName : "", file ? "\\" : "", file ? file : "");
}

}  // namespace

void CutName(char (&field)[kCharacterNameLength], const char* name, const char* where) {
    if (!name) name = "";
    snprintf(field, kCharacterNameLength, "%s", name);
    // The name comes from an actor definition or a level: said as data.
    if (strlen(name) >= kCharacterNameLength)
        PRINT_datafault(where && *where ? where : name,
                        "the name \"%.80s\" is longer than %d characters; the character table keeps \"%s\" "
                        "(longer names alike that far share its entry)",
                        name, int(kCharacterNameLength - 1), field);
}

int32_t NextCharacterEntryNumber() { return gEntryCounter; }

// ---------------------------------------------------------------- textures

TextureFile::~TextureFile() {
    if (mpShapeFile) MEM_free(mpShapeFile);
}

bool TextureFile::Load(const char* characterName, const char* modelName, const char* textureName) {
    char path[3 * kPathLength];
    ActorPath(path, characterName, modelName, textureName);
    int32_t images = 0;
    void* file = nullptr;
    if (!LoadConvertedShapeFile(path, &images, &file, CLASS_CHARACTER)) file = nullptr;
    // The old shapes go even when the new load failed, so after a false return this object holds
    // no shape instead of a stale one.
    if (mpShapeFile) MEM_free(mpShapeFile);
    mpShapeFile = file;
    return file != nullptr;
}

// ---------------------------------------------------------------- models

ModelTableEntry::~ModelTableEntry() {
    // The textures go before the module whose model shows them.
    mpSelected = nullptr;
    mTextures.DeleteUnused();
}

bool ModelTableEntry::LoadModel(const char* characterName, const char* modelName) {
    char path[3 * kPathLength];
    ActorPath(path, characterName, modelName, "model.o");
    // Cleared first, so a failed load or a module without a "Model" leaves null, not a pointer
    // into the former module.
    mpModel = nullptr;
    Load(path, CLASS_CHARACTER);
    if (!mpModule) return false;
    int32_t index = 0;
    void* model = nullptr;
    if (mpModule->FindNextObjectOfType("Model", &index, &model)) mpModel = static_cast<ZOLT::Model*>(model);
    return mpModel != nullptr;
}

TextureFile* ModelTableEntry::FindTexture(const char* textureName) const {
    for (ListNode* n = mTextures.mpHead; n; n = n->mpNext) {
        auto* texture = static_cast<TextureFile*>(n);
        if (SameName(texture->mName, textureName)) return texture;
    }
    return nullptr;
}

TextureFile* ModelTableEntry::FindOrLoadTexture(const char* characterName, const char* modelName,
                                                const char* textureName) {
    if (TextureFile* found = FindTexture(textureName)) return found;
    auto* texture = new ("texture", CLASS_CHARACTER) TextureFile();
    if (!texture) return nullptr;
    // Loaded first: a missing or damaged file is the report that counts.
    texture->Load(characterName, modelName, textureName ? textureName : "");
    char path[3 * kPathLength];
    ActorPath(path, characterName, modelName, textureName ? textureName : "");
    CutName(texture->mName, textureName, path);
    // Listed even when the load failed: the next request for the name gets this shapeless entry
    // and the file is not read again.
    mTextures.Add(texture);
    return texture;
}

void ModelTableEntry::SelectTexture(TextureFile* texture) {
    if (!texture || texture == mpSelected) return;
    const void* shown = mpSelected ? mpSelected->mpShapeFile : nullptr;
    // Shapes are compared, not entries, so going from one shapeless texture to another applies
    // nothing. The paint goes on last because the new texture re-points the groups that it covers.
    if (mpModel && texture->mpShapeFile != shown) {
        mpModel->ApplyShapeFile(texture->mpShapeFile);
        if (mpPaint) mpModel->ApplyShapeFile(mpPaint);
    }
    mpSelected = texture;
}

void ModelTableEntry::WearPaint(const void* shapeFile) {
    // Kept even with no model or a null paint, since SelectTexture consults it at each change of
    // shapes.
    mpPaint = shapeFile;
    if (mpModel && shapeFile) mpModel->ApplyShapeFile(shapeFile);
}

void ModelTableEntry::ReleaseTexture(TextureFile* texture) {
    if (!texture) return;
    texture->Release();
    if (texture->mRefs > 0) return;
    // SelectTexture reads through this pointer, so it must not outlive the texture.
    if (mpSelected == texture) mpSelected = nullptr;
    mTextures.Remove(texture);
    delete texture;
}

// ---------------------------------------------------------------- characters

CharacterTableEntry::CharacterTableEntry() : mNumber(gEntryCounter++) {
    snprintf(mEntryName, sizeof mEntryName, "characterTableEntry(%d)", int(mNumber));
}

ModelTableEntry* CharacterTableEntry::FindModel(const char* modelName) const {
    for (ListNode* n = mModels.mpHead; n; n = n->mpNext) {
        auto* model = static_cast<ModelTableEntry*>(n);
        if (SameName(model->mName, modelName)) return model;
    }
    return nullptr;
}

ModelTableEntry* CharacterTableEntry::FindOrLoadModel(const char* characterName, const char* modelName) {
    if (ModelTableEntry* found = FindModel(modelName)) return found;
    auto* model = new ("modelTableEntry", CLASS_CHARACTER) ModelTableEntry();
    if (!model) return nullptr;
    char folder[3 * kPathLength];
    ActorPath(folder, characterName, modelName ? modelName : "", nullptr);
    CutName(model->mName, modelName, folder);
    // A model that fails to load still joins the list, with a null mpModel, and later requests
    // return it without another attempt.
    model->LoadModel(characterName ? characterName : "", modelName ? modelName : "");
    mModels.Add(model);
    return model;
}

void CharacterTableEntry::ReleaseModel(ModelTableEntry* model) {
    if (!model) return;
    model->Release();
    if (model->mRefs > 0) return;
    mModels.Remove(model);
    delete model;
}

CharacterTableEntry* CharacterTable::FindCharacter(const char* name) const {
    for (ListNode* n = mpHead; n; n = n->mpNext) {
        auto* entry = static_cast<CharacterTableEntry*>(n);
        if (SameName(entry->CharacterName(), name)) return entry;
    }
    return nullptr;
}

CharacterTableEntry* CharacterTable::FindOrLoadCharacter(const char* name) {
    if (CharacterTableEntry* found = FindCharacter(name)) return found;
    auto* entry = new ("characterTableEntry", CLASS_CHARACTER) CharacterTableEntry();
    if (!entry) return nullptr;
    char folder[3 * kPathLength], cut[kCharacterNameLength];
    ActorPath(folder, name, nullptr, nullptr);
    CutName(cut, name, folder);
    // The folder is the name as given; the table keeps it as its field holds it.
    entry->mAnimTable.Load(name ? name : "", kActorsPathIndex, CLASS_CHARACTER);
    entry->mAnimTable.SetName(cut);
    Add(entry);
    return entry;
}

void CharacterTable::ReleaseCharacter(CharacterTableEntry* entry) {
    if (!entry) return;
    entry->Release();
    if (entry->mRefs > 0) return;
    // Unlinked before the delete, because a node's destructor does not repair its neighbours'
    // links.
    Remove(entry);
    delete entry;
}
