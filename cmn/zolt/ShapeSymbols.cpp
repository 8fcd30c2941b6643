// Shape symbols (see ShapeSymbols.h).
#include "cmn/zolt/ShapeSymbols.h"

#include <cstring>

#include "cmn/zolt/SymbolPool.h"
#include "nixa/shape.h"

namespace ZOLT {

namespace {

// The symbol name of shape `index` into out (at least 11 bytes); false when
// the index is out of range.
bool SymbolName(const void* file, int32_t index, char* out) {
    // Zero-filled with one byte to spare, so a four-character name is still terminated.
    char name[5] = {};
    if (!SHAPE_getname(file, index, name)) return false;
    const SHAPEHEADER* shape = SHAPE_getbyindex(file, index);
    const char* longName = shape ? SHAPE_getlongname(shape) : nullptr;
    std::strcpy(out, "shape_");
    // The limit of four keeps the result within 11 bytes: six for "shape_", four for the name and
    // one for the terminator. Longer or empty long names fall back to the directory name.
    if (longName && longName[0] && std::strlen(longName) <= 4) {
        std::strcat(out, longName);
        return true;
    }
    // Short directory names are padded with blanks, so "ab  " becomes "shape_ab".
    size_t length = std::strlen(name);
    while (length > 0 && name[length - 1] == ' ') --length;
    name[length] = 0;
    std::strcat(out, name);
    return true;
}

}  // namespace

void AddShapeSymbol(const char* name, const void* shape) { AddGlobalSymbol(name, shape); }

void RegisterShapes(const void* shapeFile) {
    if (!shapeFile) return;
    const int32_t count = SHAPE_count(shapeFile);
    for (int32_t i = 0; i < count; ++i) {
        char name[16];
        if (!SymbolName(shapeFile, i, name)) continue;
        int32_t found = 0;
        FindGlobalSymbol(name, &found);
        if (!found) AddShapeSymbol(name, SHAPE_getbyindex(shapeFile, i));  // the first shape keeps a name
    }
}

void UnregisterShapes(const void* shapeFile) {
    if (!shapeFile) return;
    const int32_t count = SHAPE_count(shapeFile);
    for (int32_t i = 0; i < count; ++i) {
        char name[16];
        if (!SymbolName(shapeFile, i, name)) continue;
        int32_t found = 0;
        void* address = FindGlobalSymbol(name, &found);
        // The address is compared because another file may have registered the same name first;
        // that entry must survive. Names are built again from the file, so its contents must not
        // have changed since registration.
        if (found && address == SHAPE_getbyindex(shapeFile, i)) RemoveGlobalSymbol(name);
    }
}

}  // namespace ZOLT
