// Background whole-file loads. A request opens a file, reads it in pieces of
// 8,192 bytes and closes it; each step is a file operation whose completion
// (on the device thread) queues the next one. The caller gets a handle at
// once, polls ASYNCFILE_isdone and takes the data with ASYNCFILE_release.
//
// Handles carry a serial in bits 8-31 and the request block's index in bits
// 0-7, so a handle that was released or cancelled is recognised as unknown.
#pragma once
#include <cstdint>

#include "nixa/disk.h"

enum : int32_t {
    ASYNCFILE_MAXREQUESTS = 256,
    ASYNCFILE_PIECE = 8192,
};

// Called with the request's handle once it has no operation in flight.
using ASYNCFILECALLBACK = void (*)(uint32_t handle);

struct ASYNCREQUEST {
    uint32_t handle;           // serial | index; only the index while free
    ASYNCREQUEST* next;        // free list
    int32_t transferred;       // bytes read so far
    int32_t released;
    int32_t cancelled;
    void* buffer;              // start of the data (allocated by ASYNCFILE_load, else the caller's)
    ASYNCFILECALLBACK callback;
    uint32_t op;               // file operation in flight, 0 when none
    FILEHANDLE file;
    int32_t offset;            // file offset of the next read
    int32_t allowed;           // bytes still allowed
    uint8_t* position;         // where the next read goes
    uint8_t kind;              // what started it (load, load into, read)
    uint8_t stage;             // the step in flight
    uint8_t ownsbuffer;        // the buffer was allocated for the request
    uint8_t spare;
    uint32_t memoryflags;      // of the allocated buffer
    int32_t device;
    int32_t asked;             // bytes asked by the read in flight
};

// n request blocks (at most 256) from the file system's allocation hook. The
// blocks are given back by ASYNCFILE_shutdown, which also runs at exit.
void ASYNCFILE_init(int32_t requests, uint32_t memoryFlags);
void ASYNCFILE_shutdown();

// 0 when no request block is free or the open cannot be queued.
uint32_t ASYNCFILE_load(const char* name, uint32_t memoryFlags);
// At most `maximum` bytes (0 or less: no limit) into the caller's buffer.
uint32_t ASYNCFILE_loadat(const char* name, void* buffer, int32_t maximum);
// `size` bytes from `offset` of a file the caller keeps open.
uint32_t ASYNCFILE_read(FILEHANDLE file, int32_t offset, void* buffer, int32_t size);

// 1 when no operation is in flight, 0 while busy, -1 for an unknown handle.
int32_t ASYNCFILE_isdone(uint32_t handle);
// Runs the callback at once, on the calling thread, when already finished.
void ASYNCFILE_setcallback(uint32_t handle, ASYNCFILECALLBACK callback);
// Waits for the request, hands over the start of its buffer and the bytes
// read and frees the block: 1, or -1 for an unknown or cancelled request.
int32_t ASYNCFILE_release(uint32_t handle, void** buffer, int32_t* bytes);
// 1 when cancelled; -1 when unknown, cancelled already, or released.
int32_t ASYNCFILE_cancel(uint32_t handle);
