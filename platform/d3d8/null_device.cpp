// The null back end: no window and no drawing. Resources live in memory, Clear
// fills colour surfaces, Present keeps the back buffer as the front buffer,
// and every call goes to the call log.
//
// Present itself costs nothing: the shown picture stays in the back buffer
// until the back buffer is next written, and moves out then (a whole-surface
// write, the usual clear of the next frame, trades storage instead of
// copying). It is decoded only when GetFrontBuffer asks for it.
#include <algorithm>
#include <chrono>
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
        mFront = Front::None;
        mFrontRaw.clear();
        mFrontRaw.shrink_to_fit();
        return D3D_OK;
    }

    HRESULT BackendPresent() override {
        mFront = mBackBuffer && !mBackBuffer->mMemory.empty() ? Front::InBackBuffer : Front::None;
        Pace();
        return D3D_OK;
    }

    void BackendWillWrite(Surface* surface, const RECT& area, bool replaced) override {
        if (mFront != Front::InBackBuffer || surface != mBackBuffer.get()) return;
        // The shown picture moves out of the back buffer before it changes.
        Surface* back = mBackBuffer.get();
        mFrontFormat = back->mFormat;
        mFrontWidth = back->mWidth;
        mFrontHeight = back->mHeight;
        mFrontPitch = back->mPitch;
        const bool whole = replaced && area.left == 0 && area.top == 0 && static_cast<UINT>(area.right) == back->mWidth &&
                           static_cast<UINT>(area.bottom) == back->mHeight;
        if (whole && mFrontRaw.size() == back->mMemory.size()) {
            mFrontRaw.swap(back->mMemory);  // every byte is written next: the old ones are not needed
        } else {
            mFrontRaw = back->mMemory;
            mStats.frontBytesCopied += mFrontRaw.size();
        }
        mFront = Front::Kept;
    }

    HRESULT BackendClear(const RECT& area, DWORD flags, D3DCOLOR color, float, DWORD) override {
        Surface* target = mRenderTarget;
        if (!(flags & D3DCLEAR_TARGET) || !target || target->mMemory.empty() || !CanEncode(target->mFormat))
            return D3D_OK;
        BackendWillWrite(target, area, true);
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
        const uint8_t* raw = nullptr;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        UINT frontWidth = 0, frontHeight = 0, pitch = 0;
        if (mFront == Front::InBackBuffer) {
            raw = mBackBuffer->mMemory.data();
            format = mBackBuffer->mFormat;
            frontWidth = mBackBuffer->mWidth;
            frontHeight = mBackBuffer->mHeight;
            pitch = mBackBuffer->mPitch;
        } else if (mFront == Front::Kept) {
            raw = mFrontRaw.data();
            format = mFrontFormat;
            frontWidth = mFrontWidth;
            frontHeight = mFrontHeight;
            pitch = mFrontPitch;
        }
        if (!raw || !CanDecode(format)) return;
        const UINT w = std::min(width, frontWidth), h = std::min(height, frontHeight);
        for (UINT y = 0; y < h; ++y)
            DecodeRow(format, raw + static_cast<size_t>(y) * pitch, w, argb + static_cast<size_t>(y) * width,
                      CurrentPalette());
        mStats.frontPixelsDecoded += static_cast<uint64_t>(w) * h;
    }

    void BackendCaps(D3DCAPS8*) override {}

private:
    // The tests' stand-in for a display's rate, read at every present.
    void Pace() {
        const std::chrono::nanoseconds period = std::chrono::microseconds(D3D8_NullConfig().presentPeriodMicroseconds);
        if (period != mPacer.Period()) mPacer.SetPeriod(period);
        mPacer.Wait();
    }

    FramePacer mPacer;
    // Where the last presented picture is: nowhere yet, still in the back
    // buffer, or kept in mFrontRaw (the back buffer's bytes as presented).
    enum class Front { None, InBackBuffer, Kept } mFront = Front::None;
    std::vector<uint8_t> mFrontRaw;
    D3DFORMAT mFrontFormat = D3DFMT_UNKNOWN;
    UINT mFrontWidth = 0, mFrontHeight = 0, mFrontPitch = 0;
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
