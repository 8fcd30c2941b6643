// Small blocks a software GL driver frees, handed back to the C library only
// once the driver's rasterizer threads are certainly done with them.
//
// Mesa's llvmpipe signals a frame's fence from each rasterizer thread: the
// thread raises the fence's count under the fence's lock and then lets go of
// the lock, while the thread waiting for the frame reads the count without
// the lock. A waiter that finds the frame done frees the fence at once, and a
// rasterizer thread held up between the two (a busy machine) then unlocks
// freed memory, writing into the C library's heap. The threads work through
// the frames in order, so once a later frame is known to be finished every
// earlier fence has been let go of: until then the driver's small frees are
// held here (a late write into one is counted when it goes back).
//
// Held only from the driver's own code and only while watched: every other
// free goes straight to the C library. Builds with a sanitizer that owns the
// heap cannot hold blocks; they keep llvmpipe on the drawing thread instead.
#pragma once

#include <cstdint>

namespace d3d8impl {

// Whether this build can hold the driver's frees (false under a sanitizer).
bool DriverFrees_Supported();

// Starts holding the frees of the loaded driver whose file names one of the
// software rasterizers (a device with such a context was made); false when
// the driver's code was not found. Each successful Watch is paired with an
// Unwatch; blocks are released only while exactly one device watches.
bool DriverFrees_Watch();
// A watching device's context is gone: with no watcher left, frees pass
// straight on again. What is held stays held (the rasterizer threads belong
// to the driver's screen, not the context, and may still be inside the
// fences the context freed as it went) until a later device's frame is done.
void DriverFrees_Unwatch();

// The store of held blocks is filling up (frames are drawn and not
// presented): the device should finish its frames and release.
bool DriverFrees_Pressed();

// A mark between the frees held so far and the ones to come.
uint32_t DriverFrees_Mark();
// Every block held up to `mark` goes back to the C library: the caller saw a
// frame drawn after the mark finish.
void DriverFrees_Release(uint32_t mark);

struct DriverFreeStats {
    uint64_t held = 0;        // blocks held since the start
    uint64_t released = 0;    // of those, handed back
    uint64_t early = 0;       // handed back before their frame was known done (the store was full)
    uint64_t lateWrites = 0;  // handed back with bytes changed after the driver freed them
    uint32_t holding = 0;     // held now
};
DriverFreeStats DriverFrees_Stats();

}  // namespace d3d8impl
