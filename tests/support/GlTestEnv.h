// Support for test programs that open OpenGL windows (library qrz_test_gl).
//
// The GL driver (Mesa, LLVM) keeps allocations for the life of the process,
// and SDL unloads the driver with the last GL window. Linking the library
// keeps one hidden GL window open from the start of the tests to the end of
// the process, so the leak checker can still name the driver's modules, which
// are not ours to check, and tells the leak checker to leave them alone. Any
// number of source files of one program may include this header.
#pragma once

namespace gltestenv {

// Starts SDL video and opens the hidden GL window, once per process; later
// calls do nothing. The global test environment calls it before the first
// test; a test that needs it earlier may call it itself.
void KeepGlDriverLoaded();

}  // namespace gltestenv
