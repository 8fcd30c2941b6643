// The render-state block of one drawing (primitive type, shading, culling,
// depth test, alpha blending and testing, texturing, transparency and the PC
// extras), its enum names, and the cache that lets Apply send only what
// changed. Render methods hold these blocks inside loaded images, so the
// layout is fixed: 17 32-bit words.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ZOLT {

// Primitive types; the ones this device cannot draw read as -1.
enum : int32_t {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
    PT_UNAVAILABLE = -1,
};
enum : int32_t { S_FLAT = 0, S_GOURAUD = 1, S_SPECULAR = 2 };
enum : int32_t { ABM_OFF = 0, ABM_BLEND = 1, ABM_ADD = 2, ABM_ATTENUATE = 3, ABM_MODULATE = 4, ABM_SUBTRACT = 5, ABM_CUSTOM = 6 };
// Compare functions (depth and alpha tests), numbered as the device numbers them.
enum : int32_t { CMP_NEVER = 1, CMP_LESS, CMP_EQUAL, CMP_LEQUAL, CMP_GREATER, CMP_NOTEQUAL, CMP_GEQUAL, CMP_ALWAYS };
enum : int32_t { TM_OPAQUE = 0, TM_ALPHA = 1, TM_CHROMAKEY = 2 };
enum : int32_t { PCFM_POINT = 1, PCFM_WIREFRAME = 2, PCFM_SOLID = 3 };
enum : int32_t { PCCD_CW = 0, PCCD_CCW = 1 };
enum : int32_t { PCBO_ADD = 1, PCBO_SUBTRACT, PCBO_REVSUBTRACT, PCBO_MIN, PCBO_MAX };
enum : int32_t {
    PCBF_ZERO = 1,
    PCBF_ONE,
    PCBF_SRCCOLOR,
    PCBF_INVSRCCOLOR,
    PCBF_SRCALPHA,
    PCBF_INVSRCALPHA,
    PCBF_DESTALPHA,
    PCBF_INVDESTALPHA,
    PCBF_DESTCOLOR,
    PCBF_INVDESTCOLOR,
    PCBF_SRCALPHASAT,
    PCBF_BOTHSRCALPHA,
    PCBF_BOTHINVSRCALPHA,
};

class GeoPrimState {
public:
    GeoPrimState();
    GeoPrimState(const GeoPrimState& other) = default;
    GeoPrimState& operator=(const GeoPrimState& other) = default;
    ~GeoPrimState() = default;

    // Each setter stores its argument and returns true; each getter fills its
    // out-parameter and returns true.
    bool SetPrimitiveType(int32_t type);
    bool GetPrimitiveType(int32_t* type) const;
    bool SetShading(int32_t shading);
    bool GetShading(int32_t* shading) const;
    bool SetCullEnable(uint8_t on);
    bool GetCullEnable(uint8_t* on) const;
    bool SetCullDirection(int32_t direction);
    bool GetCullDirection(int32_t* direction) const;
    bool SetDepthTestMethod(int32_t method);
    bool GetDepthTestMethod(int32_t* method) const;
    // Also sets the blend factors the mode implies (OFF and CUSTOM keep them).
    bool SetAlphaBlendMode(int32_t mode);
    bool GetAlphaBlendMode(int32_t* mode) const;
    bool SetAlphaTestEnable(uint8_t on);
    bool GetAlphaTestEnable(uint8_t* on) const;
    bool SetAlphaCompareValue(int32_t value);
    bool GetAlphaCompareValue(int32_t* value) const;
    bool SetAlphaTestMethod(int32_t method);
    bool GetAlphaTestMethod(int32_t* method) const;
    bool SetTextureEnable(uint8_t on);
    bool GetTextureEnable(uint8_t* on) const;
    bool SetTransparencyMethod(int32_t method);
    bool GetTransparencyMethod(int32_t* method) const;
    bool SetFillMode(int32_t mode);
    bool GetFillMode(int32_t* mode) const;
    bool SetBlendOperation(int32_t operation);
    bool GetBlendOperation(int32_t* operation) const;
    bool SetAlphaBlend(int32_t source, int32_t destination, int32_t operation);
    bool GetAlphaBlend(int32_t* source, int32_t* destination, int32_t* operation) const;
    bool SetNumPatchSegments(float segments);
    bool GetNumPatchSegments(float* segments) const;
    // 0 or 1; -1 follows the current render context's setting.
    bool SetZWritesEnable(int8_t on);
    bool GetZWritesEnable(int8_t* on) const;

    // Not available on this platform: nothing changes, false.
    bool SetTextureCoordType(int32_t type);
    bool GetTextureCoordType(int32_t* type) const;
    bool SetChromaColour(uint32_t colour);
    bool GetChromaColour(uint32_t* colour) const;

    // Makes this state current on the device, sending only what differs from
    // the state applied last. Returns true.
    bool Apply() const;
    // One property with its values (only single-value keys have an effect).
    void ApplyProperty(const char* key, const char* const* values, uint32_t valueCount);

    // Forgets the cache so that the next apply sets every state (after every
    // open of the device and every reset).
    static void ResetStateCache();
    // Sets D3DRS_ZWRITEENABLE only when the value differs from the cache;
    // true when the device was called.
    static bool ApplyDepthWrite(bool on);

    // "ZOLT::PT_TRIANGLELIST" and the like to their values; unknown names are
    // reported and read as 0.
    static int32_t ParseEnumName(const char* name);
    static int32_t ParsePCEnumName(const char* name);

    int32_t mPrimitiveType;
    int32_t mShading;
    int32_t mCullEnable;
    int32_t mCullDirection;
    int32_t mDepthTestMethod;
    int32_t mAlphaBlendMode;
    int32_t mAlphaTestEnable;
    int32_t mAlphaCompareValue;
    int32_t mAlphaTestMethod;
    int32_t mTextureEnable;
    int32_t mTransparencyMethod;
    int32_t mFillMode;
    int32_t mBlendOperation;
    int32_t mSourceBlend;
    int32_t mDestinationBlend;
    float mPatchSegments;
    int32_t mZWrites;
};

static_assert(sizeof(GeoPrimState) == 68, "GeoPrimState records are 17 words");
static_assert(offsetof(GeoPrimState, mAlphaCompareValue) == 28, "GeoPrimState layout");
static_assert(offsetof(GeoPrimState, mSourceBlend) == 52, "GeoPrimState layout");
static_assert(offsetof(GeoPrimState, mPatchSegments) == 60, "GeoPrimState layout");
static_assert(offsetof(GeoPrimState, mZWrites) == 64, "GeoPrimState layout");

}  // namespace ZOLT
