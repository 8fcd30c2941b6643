// The null back end: no window and no drawing. Resources live in memory, Clear
// fills colour surfaces, Present keeps the back buffer as the front buffer,
// and every call goes to the call log.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d8/device.h"
#include "platform/d3d8/format.h"

namespace d3d8impl {
namespace {

class NullDevice final : public Device {
public:
    NullDevice(Direct3D* direct3d, UINT adapter, D3DHWND focusWindow, DWORD behaviorFlags)
        : Device(direct3d, adapter, focusWindow, behaviorFlags, &D3D8_CallLog()) {}

    bool BackendRead(Surface*, const RECT&, uint8_t*, UINT) override { return false; }
    void BackendWrite(Surface*, const RECT&, const uint8_t*, UINT) override {}
    bool BackendCreateTexture(Texture*) override { return true; }
    void BackendDestroyTexture(Texture*) override {}
    bool BackendCreateSurface(Surface*) override { return true; }
    void BackendDestroySurface(Surface*) override {}
    void BackendBufferWritten(BufferStore&, size_t, size_t, DWORD) override {}
    void BackendDestroyBuffer(BufferStore&) override {}
    HRESULT SimulateLostStorage(Surface*) override { return D3DERR_INVALIDCALL; }

protected:
    HRESULT BackendCreate(const D3DPRESENT_PARAMETERS&) override { return D3D_OK; }
    HRESULT BackendReset(const D3DPRESENT_PARAMETERS&) override {
        mFront.clear();
        return D3D_OK;
    }

    HRESULT BackendPresent() override {
        mFrontWidth = mBackBuffer->mWidth;
        mFrontHeight = mBackBuffer->mHeight;
        mFront.assign(static_cast<size_t>(mFrontWidth) * mFrontHeight, 0);
        ReadArgb(mBackBuffer.get(), RECT{0, 0, static_cast<LONG>(mFrontWidth), static_cast<LONG>(mFrontHeight)},
                 mFront.data());
        return D3D_OK;
    }

    HRESULT BackendClear(const RECT& area, DWORD flags, D3DCOLOR color, float, DWORD) override {
        Surface* target = mRenderTarget;
        if (!(flags & D3DCLEAR_TARGET) || !target || target->mMemory.empty() || !CanEncode(target->mFormat))
            return D3D_OK;
        const UINT width = static_cast<UINT>(area.right - area.left);
        std::vector<uint32_t> colours(width, color);
        std::vector<uint8_t> row(RowPitch(target->mFormat, width));
        EncodeRow(target->mFormat, colours.data(), width, row.data());
        const UINT bytes = FindFormat(target->mFormat)->bitsPerPixel / 8;
        for (LONG y = area.top; y < area.bottom; ++y)
            std::memcpy(&target->mMemory[static_cast<size_t>(y) * target->mPitch + static_cast<size_t>(area.left) * bytes],
                        row.data(), static_cast<size_t>(width) * bytes);
        target->MarkWritten(area);
        return D3D_OK;
    }

    HRESULT BackendDraw(const DrawCall&) override { return D3D_OK; }
    HRESULT BackendCheckTarget(Surface*, Surface*) override { return D3D_OK; }
    void BackendSetGamma(const D3DGAMMARAMP&) override {}

    void BackendFrontBuffer(uint32_t* argb, UINT width, UINT height) override {
        std::fill(argb, argb + static_cast<size_t>(width) * height, 0xFF000000u);
        const UINT w = std::min(width, mFrontWidth), h = std::min(height, mFrontHeight);
        for (UINT y = 0; y < h && !mFront.empty(); ++y)
            std::memcpy(argb + static_cast<size_t>(y) * width, &mFront[static_cast<size_t>(y) * mFrontWidth], w * 4u);
    }

    void BackendCaps(D3DCAPS8*) override {}

private:
    std::vector<uint32_t> mFront;
    UINT mFrontWidth = 0, mFrontHeight = 0;
};

D3D8NullConfig DefaultNullConfig() {
    D3D8NullConfig c;
    c.adapterCount = 1;
    std::snprintf(c.identifier.Driver, sizeof c.identifier.Driver, "null");
    std::snprintf(c.identifier.Description, sizeof c.identifier.Description, "Null device");
    c.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    c.modes = StandardModes(1024, 768, {c.desktop});
    c.caps = StandardCaps();
    c.caps.MaxTextureBlendStages = c.caps.MaxSimultaneousTextures = 8;
    c.textureMemory = 256u << 20;
    return c;
}

}  // namespace

Device* CreateNullDevice(Direct3D* direct3d, UINT adapter, D3DHWND focusWindow, DWORD behaviorFlags) {
    return new NullDevice(direct3d, adapter, focusWindow, behaviorFlags);
}

}  // namespace d3d8impl

D3D8NullConfig& D3D8_NullConfig() {
    static D3D8NullConfig config = d3d8impl::DefaultNullConfig();
    return config;
}

void D3D8_ResetNullConfig() { D3D8_NullConfig() = d3d8impl::DefaultNullConfig(); }
