// Characters, their models and their textures, each loaded once and shared
// by the actors that use it. A character is a folder under the actors'
// folder holding the animation bank and one sub-folder per model; a model
// folder holds "model.o" and the model's shape files. Actors take one
// reference on each thing they bind; the last to let go deletes it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Characters/NodeList.h"
#include "Source/World/Render/SkeletonSystem.h"

namespace ZOLT {
class Model;
}

// Character, model and texture names are cut to 15 characters.
constexpr size_t kCharacterNameLength = 16;
// The Path System slot of the actors' folder.
constexpr int32_t kActorsPathIndex = 3;

class TextureFile : public ListNode {
public:
    TextureFile() = default;
    ~TextureFile() override;
    const char* GetName() const override { return "textureFile"; }
    // The shape file of the model folder; false (no shape) when it cannot be read.
    bool Load(const char* characterName, const char* modelName, const char* textureName);

    void* mpShapeFile = nullptr;
    char mName[kCharacterNameLength] = {};
};

class ModelTableEntry : public SkeletonModel, public ListNode {
public:
    using SkeletonModel::operator new;
    using SkeletonModel::operator delete;

    ModelTableEntry() = default;
    ~ModelTableEntry() override;
    const char* GetName() const override { return mName; }

    // "model.o" of the model folder as the skeleton module, and its "Model".
    bool LoadModel(const char* characterName, const char* modelName);
    TextureFile* FindTexture(const char* textureName) const;
    TextureFile* FindOrLoadTexture(const char* characterName, const char* modelName, const char* textureName);
    // Re-points the model's texture groups at the file's shapes when it shows
    // another; a paint worn stays over it.
    void SelectTexture(TextureFile* texture);
    // The shapes of a shape file (a car's skin) over the like-named texture
    // groups of whatever texture the model shows; null takes the paint off
    // at the next texture chosen. The shapes stay the caller's.
    void WearPaint(const void* shapeFile);
    // Drops one use; at none the texture leaves the list and is deleted.
    void ReleaseTexture(TextureFile* texture);

    ZOLT::Model* mpModel = nullptr;
    char mName[kCharacterNameLength] = {};
    TextureFile* mpSelected = nullptr;
    const void* mpPaint = nullptr;
    NodeList mTextures;
};

class CharacterTableEntry : public ListNode {
public:
    CharacterTableEntry();
    ~CharacterTableEntry() override = default;
    const char* GetName() const override { return mEntryName; }
    const char* CharacterName() const { return mAnimTable.Name(); }

    ModelTableEntry* FindModel(const char* modelName) const;
    ModelTableEntry* FindOrLoadModel(const char* characterName, const char* modelName);
    // Drops one use; at none the model leaves the list and is deleted.
    void ReleaseModel(ModelTableEntry* model);

    // The animation table goes first at the end, then the models.
    NodeList mModels;
    AnimTable mAnimTable;
    char mEntryName[32];
    int32_t mNumber;
};

class CharacterTable : public NodeList {
public:
    CharacterTableEntry* FindCharacter(const char* name) const;
    CharacterTableEntry* FindOrLoadCharacter(const char* name);
    // Drops one use; at none the character leaves the table and is deleted.
    void ReleaseCharacter(CharacterTableEntry* entry);
};

// The number the next character entry gets (entries are numbered from 0 for
// the whole run).
int32_t NextCharacterEntryNumber();
// A name as its field holds it: at most 15 characters. A longer one is said
// once as a fault of `where` (the file or folder the name leads to).
void CutName(char (&field)[kCharacterNameLength], const char* name, const char* where);
