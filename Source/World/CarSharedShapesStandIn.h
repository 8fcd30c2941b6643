// STAND-IN until the vehicle resources exist: the cars' shared shape file
// ("common.fsh"), which they load. Removed when they arrive.
#pragma once

inline const void* CarSharedShapeFile() { return nullptr; }
