// Test seam of the buffer manager: its slot tables, which only the tests read.
#pragma once
#include <cstdint>

#include "cmn/zolt/Buffers.h"

namespace ZOLT {

struct BufferManagerTestSeam {
    static bool IsInitialised();
    static int32_t GetVertexSlotCount();  // 0 when not initialised
    static int32_t GetIndexSlotCount();
    static VertexBuffer* GetVertexBufferSlot(int32_t slot);  // null outside the table
    static IndexBuffer* GetIndexBufferSlot(int32_t slot);
    static VertexBufferType* GetVertexBufferTypes();  // one per vertex slot
};

}  // namespace ZOLT
