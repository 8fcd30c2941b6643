// What the graphics card can do: one capability record read from a live
// device (adapter identity, display mode, device capabilities, mode table,
// accepted texture formats, corrected for chips known to misreport), and the
// two hardware decisions the buffer and batching code follow.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/d3d8/d3d8.h"

namespace ZOLT {

struct DisplayModeEntry {
    uint32_t inUse;
    uint32_t width;
    uint32_t height;
    uint32_t highestRefreshRate;
    uint32_t lowestRefreshRate;
    uint32_t format;
};

constexpr int kMaxDisplayModes = 256;
constexpr int kTextureFormatCount = 36;

// Quirk bits.
enum : uint32_t {
    QUIRK_NO_RENDER_TARGET_TEXTURES = 1u << 0,
    QUIRK_1 = 1u << 1,
    QUIRK_2 = 1u << 2,
    QUIRK_NO_SRCALPHA_ONE_BLEND = 1u << 4,
    QUIRK_5 = 1u << 5,
    QUIRK_6 = 1u << 6,
};

struct DeviceCapabilities {
    uint32_t valid;
    char description[512];
    uint32_t hardwareId;  // vendor << 16 | (device & 0xFFFF)
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t adapter;
    D3DDISPLAYMODE displayMode;
    D3DCAPS8 caps;
    uint32_t quirks;
    uint32_t modeCount;
    DisplayModeEntry modes[kMaxDisplayModes];
    uint32_t textureFormats[kTextureFormatCount];
};
static_assert(sizeof(DeviceCapabilities) == 7056, "capability record is 7056 bytes");
static_assert(offsetof(DeviceCapabilities, caps) == 548, "device capabilities follow the display mode");
static_assert(offsetof(DeviceCapabilities, textureFormats) == 6912, "texture formats end the record");

// The texture-format probe list, in the record's order.
extern const D3DFORMAT kTextureProbeFormats[kTextureFormatCount];

// The record for the current situation; probes the adapter once when no
// record has been read. Null when the probe cannot create a device.
DeviceCapabilities* GetDeviceCaps();
// Reads the record from a device; error texts go to `errorText` when given.
DeviceCapabilities* ReadDeviceCaps(IDirect3DDevice8* device, char* errorText);
bool UseHardwareVertexProcessing();
bool HasHardwareTransformAndLight();
int GetFormatBitDepth(uint32_t format);

// Library internals: the record pointer of a display mode and the hardware
// decisions made after each creation and reset.
void SetCapsPointer(uint32_t displayMode, DeviceCapabilities* record);
void DecideHardwareFlags(const DeviceCapabilities* record);

}  // namespace ZOLT
