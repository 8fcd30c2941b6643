#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/GeoPrimStateTestSeam.h"

#include "cmn/zolt/RenderContext.h"
#include "platform/d3d8/d3d8.h"

namespace ZOLT {
namespace {
int32_t gDepthWriteCache = -2;
}

void GeoPrimState::ResetStateCache() { gDepthWriteCache = -2; }

int32_t GeoPrimStateTestSeam::GetDepthWriteCache() { return gDepthWriteCache; }

void GeoPrimStateTestSeam::SetDepthWriteCache(int32_t value) { gDepthWriteCache = value; }

bool GeoPrimState::ApplyDepthWrite(bool on) {
    const int32_t value = on ? 1 : 0;
    if (value == gDepthWriteCache) return false;
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return false;  // nothing to mirror yet
    gDepthWriteCache = value;
    device->SetRenderState(D3DRS_ZWRITEENABLE, static_cast<DWORD>(value));
    return true;
}

}  // namespace ZOLT
