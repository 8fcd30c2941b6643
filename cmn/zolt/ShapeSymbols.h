// Shape symbols: the shapes of a loaded shape file published in the global
// symbol pool as "shape_" + name, so that relocatable objects can name their
// textures. The file must have been checked (SHAPE_checkfile) and stay loaded
// while its names are registered.
#pragma once

namespace ZOLT {

// "shape_" + the shape's long name when it has one of one to four
// characters, else its directory name without trailing blanks.
void RegisterShapes(const void* shapeFile);
// Removes the names that still stand for this file's shapes.
void UnregisterShapes(const void* shapeFile);
void AddShapeSymbol(const char* name, const void* shape);

}  // namespace ZOLT
