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
// free goes on to the next `free` in the lookup order (the C library's, or an
// allocator loaded before it). Blocks are held only while the C library's
// allocator serves the program: another allocator's blocks are never read
// here. Where they cannot be held (another allocator, a sanitizer that owns
// the heap, a driver whose code is in a file not known here) llvmpipe is
// asked to start no rasterizer threads and draws on the thread that draws.
#pragma once

#include <cstdint>

namespace d3d8impl {

// Whether the driver's frees can be held: the C library's allocator serves
// the program (no sanitizer owns the heap, no other allocator was loaded
// before the C library).
bool DriverFrees_Supported();

// Who serves the program's heap.
enum class HeapOwner { CLibrary, Sanitizer, OtherAllocator };
HeapOwner DriverFrees_HeapOwner();

// Whether any of llvmpipe's rasterizer threads runs in the process.
bool DriverFrees_RasterizerThreadsRun();

// Starts holding the frees of the loaded driver whose file names one of the
// software rasterizers (a device with such a context was made); false when
// the driver's code was not found. Each successful Watch is paired with an
// Unwatch; blocks are released only while exactly one device watches.
bool DriverFrees_Watch();
// Watches [from, to) as the driver's code instead (the hold's own tests);
// false where frees cannot be held.
bool DriverFrees_WatchCode(const void* from, const void* to);
// The parts of a file's path that mark it as the driver's ("_dri.so" and
// "libgallium" unless named here; at most four, kept as given): a driver
// loaded from any other file cannot be watched, and is asked to start no
// rasterizer threads. Named before the driver loads.
void DriverFrees_NameDriverFiles(const char* const* names, int count);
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

// Whether `block` is held now.
bool DriverFrees_Holds(const void* block);

struct DriverFreeStats {
    uint64_t held = 0;        // blocks held since the start
    uint64_t released = 0;    // of those, handed back
    uint64_t early = 0;       // handed back before their frame was known done (the store was full)
    uint64_t lateWrites = 0;  // handed back with bytes changed after the driver freed them
    uint32_t holding = 0;     // held now
    int watchers = 0;         // devices (or tests) watching now
};
DriverFreeStats DriverFrees_Stats();

}  // namespace d3d8impl
