// Test seam of the buffer manager: its slot tables, which only the tests read.
#pragma once
#include <cstdint>

#include "cmn/zolt/Buffers.h"

namespace ZOLT {

struct BufferManagerTestSeam {
    static bool IsInitialised();
    static int32_t GetVertexSlotCount();  // 0 when not initialised
    static VertexBuffer* GetVertexBufferSlot(int32_t slot);  // null outside the table
    static VertexBufferType* GetVertexBufferTypes();  // one per vertex slot
};

}  // namespace ZOLT
