// Test seam of the graphics library's root object: the Direct3D 8 object
// can be made by the test, so that start-up without a driver can be tried
// in any process.
#pragma once
#include <cstdint>

class IDirect3D8;

namespace ZOLT {

// Makes the Direct3D 8 object in Device::Init; null restores Direct3DCreate8.
using Direct3DCreateHook = IDirect3D8* (*)(uint32_t sdkVersion);
void SetDirect3DCreateHook(Direct3DCreateHook hook);

}  // namespace ZOLT
