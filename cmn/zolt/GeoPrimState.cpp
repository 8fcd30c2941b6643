/*
 * Holds one set of Direct3D 8 render states and makes it current, sending the device only what
 * changed. A state is filled by setters or, when loaded, from property text whose enum names are
 * looked up in the tables here; none of this touches the device. Apply then compares the state
 * with a cache shared by all states and sends the differences. Depth writing has its own cache
 * because ApplyDepthWrite changes it too. ResetStateCache must run before the first Apply with a
 * device, and again whenever device states were changed without going through the cache.
 */
#include "cmn/zolt/GeoPrimState.h"
#include "cmn/zolt/GeoPrimStateTestSeam.h"

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>

#include "cmn/zolt/Constructors.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/Properties.h"
#include "cmn/zolt/RenderContext.h"
#include "cmn/zolt/StateCache.h"
#include "cmn/zolt/TextureStageCache.h"
#include "platform/d3d8/d3d8.h"

namespace ZOLT {
namespace {

// ---- State cache -------------------------------------------------------------------
struct StateCache {
    // The last state applied, whole, for the quick memcmp in Apply. The fields after it hold the
    // last value taken for each setting, so a state that differs in one of them does not resend
    // the rest.
    GeoPrimState copy;
    int32_t patchSegments;
    int32_t fillMode;
    int32_t blendOperation;
    int32_t cullEnable;
    int32_t cullDirection;
    int32_t shading;
    int32_t depthTestMethod;
    int32_t alphaBlendMode;
    int32_t sourceBlend;
    int32_t destinationBlend;
    int32_t alphaTestEnable;
    int32_t alphaCompareValue;
    int32_t alphaTestMethod;
    int32_t transparencyMethod;
};

StateCache& Cache() {
    static StateCache cache = [] {
        StateCache c;
        memset(static_cast<void*>(&c.copy), 0, sizeof c.copy);
        return c;
    }();
    return cache;
}

// Depth writing last sent, 0 or 1, or -2 for not known. As -2 differs from the values a state
// normally holds (-1, 0 and 1), the next Apply acts on it.
int32_t gDepthWriteCache = -2;

// ---- Enum names -----------------------------------------------------------------------
struct EnumName {
    const char* name;
    int32_t value;
};
struct EnumTable {
    const char* prefix;
    const EnumName* names;
    size_t count;
};

// Types this platform cannot draw are listed too, so that they parse to PT_UNAVAILABLE and get
// KeyEnum's own warning instead of the report for an invalid name.
constexpr EnumName kPrimitiveTypes[] = {
    {"POINTLIST", PT_POINTLIST},     {"LINELIST", PT_LINELIST},         {"LINESTRIP", PT_LINESTRIP},
    {"TRIANGLELIST", PT_TRIANGLELIST}, {"TRIANGLESTRIP", PT_TRIANGLESTRIP}, {"TRIANGLEFAN", PT_TRIANGLEFAN},
    {"LINELOOP", PT_UNAVAILABLE},    {"QUADLIST", PT_UNAVAILABLE},      {"QUADSTRIP", PT_UNAVAILABLE},
    {"POLYGON", PT_UNAVAILABLE},     {"SPRITE", PT_UNAVAILABLE},
};
constexpr EnumName kShadings[] = {{"FLAT", S_FLAT}, {"GOURAUD", S_GOURAUD}, {"SPECULAR", S_SPECULAR}};
constexpr EnumName kBlendModes[] = {{"OFF", ABM_OFF},           {"BLEND", ABM_BLEND},       {"ADD", ABM_ADD},
                                    {"ATTENUATE", ABM_ATTENUATE}, {"MODULATE", ABM_MODULATE}, {"SUBTRACT", ABM_SUBTRACT},
                                    {"CUSTOM", ABM_CUSTOM}};
constexpr EnumName kCompares[] = {{"NEVER", CMP_NEVER},     {"LESS", CMP_LESS},         {"EQUAL", CMP_EQUAL},
                                  {"LEQUAL", CMP_LEQUAL},   {"GREATER", CMP_GREATER},   {"NOTEQUAL", CMP_NOTEQUAL},
                                  {"GEQUAL", CMP_GEQUAL},   {"ALWAYS", CMP_ALWAYS}};
constexpr EnumName kTransparencies[] = {{"OPAQUE", TM_OPAQUE}, {"ALPHA", TM_ALPHA}, {"CHROMAKEY", TM_CHROMAKEY}};
constexpr EnumName kCoordTypes[] = {{"STQ", 0}, {"UV", 1}};
constexpr EnumName kCullDirections[] = {{"CLOCKWISE", 0}, {"COUNTERCLOCKWISE", 1}};
constexpr EnumName kDepthBuffers[] = {{"NONE", 0}, {"Z", 1}, {"W", 2}};
constexpr EnumName kFillModes[] = {{"POINT", PCFM_POINT}, {"WIREFRAME", PCFM_WIREFRAME}, {"SOLID", PCFM_SOLID}};
constexpr EnumName kPCCullDirections[] = {{"CW", PCCD_CW}, {"CCW", PCCD_CCW}};
constexpr EnumName kBlendOperations[] = {{"ADD", PCBO_ADD}, {"SUBTRACT", PCBO_SUBTRACT}, {"REVSUBTRACT", PCBO_REVSUBTRACT},
                                         {"MIN", PCBO_MIN}, {"MAX", PCBO_MAX}};
constexpr EnumName kBlendFactors[] = {
    {"ZERO", PCBF_ZERO},
    {"ONE", PCBF_ONE},
    {"SRCCOLOR", PCBF_SRCCOLOR},
    {"INVSRCCOLOR", PCBF_INVSRCCOLOR},
    {"SRCALPHA", PCBF_SRCALPHA},
    {"INVSRCALPHA", PCBF_INVSRCALPHA},
    {"DESTALPHA", PCBF_DESTALPHA},
    {"INVDESTALPHA", PCBF_INVDESTALPHA},
    {"DESTCOLOR", PCBF_DESTCOLOR},
    {"INVDESTCOLOR", PCBF_INVDESTCOLOR},
    {"SRCALPHASAT", PCBF_SRCALPHASAT},
    {"BOTHSRCALPHA", PCBF_BOTHSRCALPHA},
    {"BOTHINVSRCALPHA", PCBF_BOTHINVSRCALPHA},
};

template <size_t N>
constexpr EnumTable Table(const char* prefix, const EnumName (&names)[N]) {
    return {prefix, names, N};
}

// FindTable returns the first prefix match. No prefix here begins another, as each starts with
// ZOLT:: and ends at its underscore, so the order does not matter; a new prefix should keep that.
constexpr EnumTable kTables[] = {
    Table("ZOLT::PT_", kPrimitiveTypes), Table("ZOLT::S_", kShadings),     Table("ZOLT::ABM_", kBlendModes),
    Table("ZOLT::ATM_", kCompares),      Table("ZOLT::TM_", kTransparencies), Table("ZOLT::DTM_", kCompares),
    Table("ZOLT::TCT_", kCoordTypes),    Table("ZOLT::CD_", kCullDirections), Table("ZOLT::DBT_", kDepthBuffers),
};
constexpr EnumTable kPCTables[] = {
    Table("ZOLT::PCFM_", kFillModes),
    Table("ZOLT::PCCD_", kPCCullDirections),
    Table("ZOLT::PCBO_", kBlendOperations),
    Table("ZOLT::PCBF_", kBlendFactors),
};

template <size_t N>
const EnumTable* FindTable(const EnumTable (&tables)[N], const char* name) {
    for (const EnumTable& table : tables)
        if (strncmp(name, table.prefix, strlen(table.prefix)) == 0) return &table;
    return nullptr;
}

bool LookUp(const EnumTable* table, const char* name, int32_t* value) {
    // A null table, FindTable's answer for an unknown prefix, counts as not found, so the two
    // calls can be nested. The name must start with the table's prefix: "ZOLT::DTM_LEQUAL" is cut
    // to "LEQUAL" and gives CMP_LEQUAL. The match is case-sensitive, and *value is untouched on
    // failure.
    if (!table) return false;
    const char* rest = name + strlen(table->prefix);
    for (size_t i = 0; i < table->count; ++i)
        if (strcmp(rest, table->names[i].name) == 0) {
            *value = table->names[i].value;
            return true;
        }
    return false;
}

// The value of an enum name given to a key that takes names of one kind. A
// name of another kind still gives its value (the tables share numbers), but
// the mix-up is worth a report, as are unknown names and primitive types this
// device cannot draw.
int32_t KeyEnum(const char* key, const char* expectedPrefix, const char* name) {
    const int32_t value = GeoPrimState::ParseEnumName(name);
    if (strncmp(name, expectedPrefix, strlen(expectedPrefix)) != 0) {
        // ParseEnumName has reported unknown names already.
        int32_t ignored;
        // Looked up a second time only to tell a known name of another kind from an unknown one,
        // which would otherwise be reported twice.
        if (LookUp(FindTable(kTables, name), name, &ignored))
            Report(0, "WARNING: GeoPrimState property %s expects a %s name, not '%s'\n", key, expectedPrefix, name);
    } else if (value == PT_UNAVAILABLE && strcmp(expectedPrefix, "ZOLT::PT_") == 0) {
        Report(0, "WARNING: GeoPrimState primitive type '%s' is not available on this platform\n", name);
    }
    return value;
}

// Only the exact lower-case word counts; "True" and "1" are false.
bool IsTrue(const char* value) { return strcmp(value, "true") == 0; }

void SetState(IDirect3DDevice8* device, D3DRENDERSTATETYPE state, uint32_t value) {
    device->SetRenderState(state, static_cast<DWORD>(value));
}

}  // namespace

// ---- Construction, setters and getters -------------------------------------------------

GeoPrimState::GeoPrimState()
    : mPrimitiveType(PT_TRIANGLELIST),
      mShading(S_GOURAUD),
      mCullEnable(0),
      mCullDirection(PCCD_CCW),
      mDepthTestMethod(CMP_LEQUAL),
      mAlphaBlendMode(ABM_BLEND),
      mAlphaTestEnable(1),
      mAlphaCompareValue(16),
      mAlphaTestMethod(CMP_GREATER),
      mTextureEnable(0),
      mTransparencyMethod(TM_ALPHA),
      mFillMode(PCFM_SOLID),
      mBlendOperation(PCBO_ADD),
      mSourceBlend(PCBF_SRCALPHA),
      mDestinationBlend(PCBF_INVSRCALPHA),
      mPatchSegments(1.0f),
      mZWrites(-1) {}

// These setters store the value unchecked and return true; the device sees it at the next Apply.
// The getters need a valid pointer.
#define ZOLT_STATE_ACCESSORS(Name, Type, field)                      \
    bool GeoPrimState::Set##Name(Type value) {                       \
        field = value;                                               \
        return true;                                                 \
    }                                                                \
    bool GeoPrimState::Get##Name(Type* value) const {                \
        *value = static_cast<Type>(field);                           \
        return true;                                                 \
    }

ZOLT_STATE_ACCESSORS(PrimitiveType, int32_t, mPrimitiveType)
ZOLT_STATE_ACCESSORS(Shading, int32_t, mShading)
ZOLT_STATE_ACCESSORS(CullEnable, uint8_t, mCullEnable)
ZOLT_STATE_ACCESSORS(CullDirection, int32_t, mCullDirection)
ZOLT_STATE_ACCESSORS(DepthTestMethod, int32_t, mDepthTestMethod)
ZOLT_STATE_ACCESSORS(AlphaTestEnable, uint8_t, mAlphaTestEnable)
ZOLT_STATE_ACCESSORS(AlphaCompareValue, int32_t, mAlphaCompareValue)
ZOLT_STATE_ACCESSORS(AlphaTestMethod, int32_t, mAlphaTestMethod)
ZOLT_STATE_ACCESSORS(TextureEnable, uint8_t, mTextureEnable)
ZOLT_STATE_ACCESSORS(TransparencyMethod, int32_t, mTransparencyMethod)
ZOLT_STATE_ACCESSORS(FillMode, int32_t, mFillMode)
ZOLT_STATE_ACCESSORS(BlendOperation, int32_t, mBlendOperation)
ZOLT_STATE_ACCESSORS(NumPatchSegments, float, mPatchSegments)
ZOLT_STATE_ACCESSORS(ZWritesEnable, int8_t, mZWrites)
#undef ZOLT_STATE_ACCESSORS

bool GeoPrimState::SetAlphaBlendMode(int32_t mode) {
    mAlphaBlendMode = mode;
    // The named modes are shorthand for a factor pair. With PCBO_ADD, ABM_ADD gives source x alpha
    // + destination: 200 at half alpha over 100 gives 200. The blend operation is a separate
    // setting and is not changed.
    switch (mode) {
        case ABM_BLEND: mSourceBlend = PCBF_SRCALPHA; mDestinationBlend = PCBF_INVSRCALPHA; break;
        case ABM_ADD: mSourceBlend = PCBF_SRCALPHA; mDestinationBlend = PCBF_ONE; break;
        case ABM_ATTENUATE: mSourceBlend = PCBF_ZERO; mDestinationBlend = PCBF_INVSRCALPHA; break;
        case ABM_MODULATE: mSourceBlend = PCBF_DESTCOLOR; mDestinationBlend = PCBF_ZERO; break;
        case ABM_SUBTRACT: mSourceBlend = PCBF_ONE; mDestinationBlend = PCBF_ONE; break;
        default: break;  // OFF and CUSTOM keep the factors
    }
    return true;
}

bool GeoPrimState::GetAlphaBlendMode(int32_t* mode) const {
    *mode = mAlphaBlendMode;
    return true;
}

// Sets the factors directly and leaves mAlphaBlendMode as it was. A later SetAlphaBlendMode with
// one of the named pairs overwrites the factors, so set the mode first; ABM_CUSTOM and ABM_OFF
// keep them.
bool GeoPrimState::SetAlphaBlend(int32_t source, int32_t destination, int32_t operation) {
    mSourceBlend = source;
    mDestinationBlend = destination;
    mBlendOperation = operation;
    return true;
}

bool GeoPrimState::GetAlphaBlend(int32_t* source, int32_t* destination, int32_t* operation) const {
    *source = mSourceBlend;
    *destination = mDestinationBlend;
    *operation = mBlendOperation;
    return true;
}

// Coordinate type and chroma colour are not supported here: these four calls return false, store
// nothing and leave the getter's target unwritten.
bool GeoPrimState::SetTextureCoordType(int32_t) { return false; }
bool GeoPrimState::GetTextureCoordType(int32_t*) const { return false; }
bool GeoPrimState::SetChromaColour(uint32_t) { return false; }
bool GeoPrimState::GetChromaColour(uint32_t*) const { return false; }

// ---- Enum names ----------------------------------------------------------------------

int32_t GeoPrimState::ParseEnumName(const char* name) {
    int32_t value = 0;
    // The null test must come first, as FindTable passes the name to strncmp. Failure gives 0,
    // which is also a real value (CD_CLOCKWISE is 0), so the report is the only sign of a bad
    // name.
    if (!name || !LookUp(FindTable(kTables, name), name, &value)) {
        Report(0, "INTERNAL ERROR: Invalid GeoPrimState function parameter '%s'\n", name ? name : "");
        return 0;
    }
    return value;
}

int32_t GeoPrimState::ParsePCEnumName(const char* name) {
    int32_t value = 0;
    if (!name || !LookUp(FindTable(kPCTables, name), name, &value)) {
        Report(0, "INTERNAL ERROR: Invalid GeoPrimState value %s\n", name ? name : "");
        return 0;
    }
    return value;
}

// ---- Properties ------------------------------------------------------------------------

void GeoPrimState::ApplyProperty(const char* key, const char* const* values, uint32_t valueCount) {
    if (valueCount != 1) return;
    const char* value = values[0];
    if (strcmp(key, "SetPrimitiveType") == 0) {
        mPrimitiveType = KeyEnum(key, "ZOLT::PT_", value);
    } else if (strcmp(key, "SetShading") == 0) {
        mShading = KeyEnum(key, "ZOLT::S_", value);
    } else if (strcmp(key, "SetCullEnable") == 0) {
        mCullEnable = IsTrue(value);
    } else if (strcmp(key, "SetTextureEnable") == 0) {
        mTextureEnable = IsTrue(value);
    } else if (strcmp(key, "SetDepthTestMethod") == 0) {
        mDepthTestMethod = KeyEnum(key, "ZOLT::DTM_", value);
    } else if (strcmp(key, "SetTransparencyMethod") == 0) {
        mTransparencyMethod = KeyEnum(key, "ZOLT::TM_", value);
    } else if (strcmp(key, "SetAlphaBlendMode") == 0) {
        // Goes through the setter so that the blend factors follow the mode; assigning the field
        // would leave the old pair.
        SetAlphaBlendMode(KeyEnum(key, "ZOLT::ABM_", value));
    } else if (strcmp(key, "SetAlphaTestEnable") == 0) {
        mAlphaTestEnable = IsTrue(value);
    } else if (strcmp(key, "SetAlphaCompareValue") == 0) {
        // strtol stops at the first character that is not a digit: "128x" gives 128, and text with
        // no number gives 0.
        mAlphaCompareValue = static_cast<int32_t>(strtol(value, nullptr, 10));
    } else if (strcmp(key, "SetAlphaTestMethod") == 0) {
        mAlphaTestMethod = KeyEnum(key, "ZOLT::ATM_", value);
    }
    // "SetTextureCoordType" and "SetChromaColour" have no effect here; other
    // keys are not ours.
}

namespace Constructors {

// Builds a state from property text: constructor defaults first, then each property in text order,
// so a later key overrides an earlier one. When no memory is to be had it returns null with
// *success still 0; a bad property does not fail the load. Both out pointers may be null.
void* RuntimeAllocGeoPrimStateConstructor(const char* text, DynamicLoader*, uint32_t* extra, int32_t* success) {
    if (extra) *extra = 0;
    if (success) *success = 0;
    void* memory = Alloc(sizeof(GeoPrimState), "ZOLT::GeoPrimState new");
    if (!memory) return nullptr;
    auto* state = new (memory) GeoPrimState();
    const ZOLTInternal::PropertyList properties(text);
    for (uint32_t i = 0; i < properties.GetCount(); ++i) {
        const ZOLTInternal::Property& property = properties.Get(i);
        const char* key = property.mpKey;
        const uint32_t count = property.mValueCount;
        const char* const* values = property.mpValues;
        if (strcmp(key, "UID") == 0) continue;
        // Keys starting with the eight characters PCEXTOBJ are handled below, and an unknown one
        // among them is ignored; other keys go to ApplyProperty.
        if (strncmp(key, "PCEXTOBJ", 8) != 0) {
            state->ApplyProperty(key, values, count);
        } else if (strcmp(key, "PCEXTOBJ_SetCullDirection") == 0) {
            if (count == 1) state->mCullDirection = GeoPrimState::ParsePCEnumName(values[0]);
        } else if (strcmp(key, "PCEXTOBJ_SetFillMode") == 0) {
            if (count == 1) state->mFillMode = GeoPrimState::ParsePCEnumName(values[0]);
        } else if (strcmp(key, "PCEXTOBJ_SetBlendOperation") == 0) {
            if (count >= 1) state->mBlendOperation = GeoPrimState::ParsePCEnumName(values[0]);
        } else if (strcmp(key, "PCEXTOBJ_SetAlphaBlend") == 0) {
            // Needs exactly source factor, destination factor and operation, for example
            // ZOLT::PCBF_SRCALPHA, ZOLT::PCBF_ONE, ZOLT::PCBO_ADD. A SetAlphaBlendMode key later
            // in the text can replace the two factors.
            if (count == 3)
                state->SetAlphaBlend(GeoPrimState::ParsePCEnumName(values[0]), GeoPrimState::ParsePCEnumName(values[1]),
                                     GeoPrimState::ParsePCEnumName(values[2]));
        } else if (strcmp(key, "PCEXTOBJ_SetNumPatchSegments") == 0) {
            // strtof also accepts "inf" and "nan", so Apply has to check the range before
            // converting.
            if (count == 1) state->mPatchSegments = strtof(values[0], nullptr);
        } else if (strcmp(key, "PCEXTOBJ_SetZWritesEnable") == 0) {
            // Without this key mZWrites stays at the constructor's -1, which leaves depth writing
            // to the render context.
            if (count == 1) state->mZWrites = IsTrue(values[0]) ? 1 : 0;
        }
    }
    // Every state made here goes with its loader, "UID" or not: nothing else
    // would ever free it.
    if (success) *success = 1;
    return state;
}

// Undoes RuntimeAllocGeoPrimStateConstructor: the object was built by placement new in memory from
// Alloc, so it is destroyed by hand and the memory given back with the same size.
void RuntimeAllocGeoPrimStateDestructor(void* object, uint32_t) {
    if (!object) return;
    auto* state = static_cast<GeoPrimState*>(object);
    state->~GeoPrimState();
    Free(state, sizeof(GeoPrimState));
}

}  // namespace Constructors

// ---- Applying -------------------------------------------------------------------------

void GeoPrimState::ResetStateCache() {
    // Forgets what the device holds. The zeroed copy keeps Apply's shortcut from matching an
    // ordinary state, and -1 differs from ordinary field values, so the next Apply sends them
    // again. Patch segments start at 1, Direct3D's own default, so a state with 1.0 sends nothing
    // for them.
    StateCache& c = Cache();
    memset(static_cast<void*>(&c.copy), 0, sizeof c.copy);
    c.patchSegments = 1;
    c.fillMode = c.blendOperation = c.cullEnable = c.cullDirection = c.shading = c.depthTestMethod = -1;
    c.alphaBlendMode = c.sourceBlend = c.destinationBlend = c.alphaTestEnable = c.alphaCompareValue = -1;
    c.alphaTestMethod = c.transparencyMethod = -1;
    gDepthWriteCache = -2;
}

int32_t GeoPrimStateTestSeam::GetDepthWriteCache() { return gDepthWriteCache; }

void GeoPrimStateTestSeam::SetDepthWriteCache(int32_t value) { gDepthWriteCache = value; }

// Switches depth writing outside a state. True means the device was called; false means the value
// was already cached or there is no device. Without a device the cache is left alone, so the same
// call takes effect once one exists.
bool GeoPrimState::ApplyDepthWrite(bool on) {
    const int32_t value = on ? 1 : 0;
    if (value == gDepthWriteCache) return false;
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return false;  // nothing to mirror yet
    gDepthWriteCache = value;
    device->SetRenderState(D3DRS_ZWRITEENABLE, static_cast<DWORD>(value));
    return true;
}

bool GeoPrimState::Apply() const {
    // Runs before the device check and the cache comparison, so the primitive type is passed on at
    // each Apply, even with no device.
    DeviceStateCache::SetPrimitiveType(static_cast<D3DPRIMITIVETYPE>(mPrimitiveType));
    IDirect3DDevice8* device = GetD3DDevice();
    if (!device) return true;  // nothing to make current yet

    // Stands before the shortcut below because textures may be bound between two Apply calls of
    // the same state. With texturing on, the bindings are left as they are.
    if (!mTextureEnable) {
        for (uint32_t stage = 0; stage < TextureStageCache::kStageCount; ++stage)
            if (TextureStageCache::GetTexture(stage)) TextureStageCache::UnbindStage(stage);
    }

    // Also ahead of the shortcut, since ApplyDepthWrite may have changed the cache: after a state
    // with 1, ApplyDepthWrite(false) leaves 0, and applying the same state again sends 1. For -1
    // the context's own setting is put back through its setter.
    if (mZWrites != gDepthWriteCache) {
        if (mZWrites == -1) {
            if (RenderContext* context = GetRenderContext()) context->SetZWriteEnable(context->GetZWriteEnable());
        } else {
            gDepthWriteCache = mZWrites ? 1 : 0;
            SetState(device, D3DRS_ZWRITEENABLE, static_cast<uint32_t>(gDepthWriteCache));
        }
    }

    StateCache& c = Cache();
    // Bytes are compared, padding included; a difference in padding alone only costs the field
    // checks below, which then find nothing to send.
    if (memcmp(this, &c.copy, sizeof(GeoPrimState)) == 0) return true;
    c.copy = *this;

    // Records come from files: a count beyond int (or NaN) must not be converted as is.
    const float f = mPatchSegments;
    // 2147483648.0f is 2^31, the first value too large for int32_t. 4.7 becomes 4, 1e10 becomes
    // INT32_MAX, and NaN fails each comparison and becomes INT32_MIN.
    const int32_t segments = (f > -2147483648.0f && f < 2147483648.0f) ? static_cast<int32_t>(f)
                             : f > 0.0f                                 ? INT32_MAX
                                                                        : INT32_MIN;
    if (segments != c.patchSegments) {
        c.patchSegments = segments;
        uint32_t bits;
        // The device takes the float's bit pattern, not the integer: 4.0 goes as 0x40800000.
        memcpy(&bits, &mPatchSegments, sizeof bits);
        SetState(device, D3DRS_PATCHSEGMENTS, bits);
        SetState(device, D3DRS_PATCHEDGESTYLE, 0);
    }
    // Fill mode, blend operation, blend factors and compare methods go out without translation, so
    // the PCFM_, PCBO_, PCBF_ and CMP_ constants must equal Direct3D's numbers.
    if (mFillMode != c.fillMode) {
        c.fillMode = mFillMode;
        SetState(device, D3DRS_FILLMODE, static_cast<uint32_t>(mFillMode));
    }
    if (mBlendOperation != c.blendOperation) {
        c.blendOperation = mBlendOperation;
        SetState(device, D3DRS_BLENDOP, static_cast<uint32_t>(mBlendOperation));
    }
    // Two fields feed the one cull state, so a change in either is handled here. While culling is
    // off, the direction has no effect.
    if (mCullEnable != c.cullEnable || mCullDirection != c.cullDirection) {
        c.cullEnable = mCullEnable;
        c.cullDirection = mCullDirection;
        if (!mCullEnable)
            SetState(device, D3DRS_CULLMODE, D3DCULL_NONE);
        else if (mCullDirection == PCCD_CW)
            SetState(device, D3DRS_CULLMODE, D3DCULL_CW);
        else if (mCullDirection == PCCD_CCW)
            SetState(device, D3DRS_CULLMODE, D3DCULL_CCW);
    }
    if (mShading != c.shading) {
        c.shading = mShading;
        // Specular shading is Gouraud plus the specular switch. Each of the three cases sets both
        // states, so going from S_SPECULAR to S_FLAT also turns specular off.
        switch (mShading) {
            case S_FLAT: SetState(device, D3DRS_SHADEMODE, D3DSHADE_FLAT); SetState(device, D3DRS_SPECULARENABLE, 0); break;
            case S_GOURAUD: SetState(device, D3DRS_SHADEMODE, D3DSHADE_GOURAUD); SetState(device, D3DRS_SPECULARENABLE, 0); break;
            case S_SPECULAR: SetState(device, D3DRS_SHADEMODE, D3DSHADE_GOURAUD); SetState(device, D3DRS_SPECULARENABLE, 1); break;
            default: break;
        }
    }
    if (mDepthTestMethod != c.depthTestMethod) {
        c.depthTestMethod = mDepthTestMethod;
        SetState(device, D3DRS_ZFUNC, static_cast<uint32_t>(mDepthTestMethod));
    }
    // Only the factors are sent here; blending itself is switched by mTransparencyMethod below.
    if (mAlphaBlendMode != c.alphaBlendMode || mSourceBlend != c.sourceBlend || mDestinationBlend != c.destinationBlend) {
        c.alphaBlendMode = mAlphaBlendMode;
        c.sourceBlend = mSourceBlend;
        c.destinationBlend = mDestinationBlend;
        SetState(device, D3DRS_SRCBLEND, static_cast<uint32_t>(mSourceBlend));
        SetState(device, D3DRS_DESTBLEND, static_cast<uint32_t>(mDestinationBlend));
    }
    if (mAlphaTestEnable != c.alphaTestEnable) {
        c.alphaTestEnable = mAlphaTestEnable;
        SetState(device, D3DRS_ALPHATESTENABLE, static_cast<uint32_t>(mAlphaTestEnable));
    }
    // With the constructor's 16 and CMP_GREATER, a pixel of alpha 16 is dropped and one of 17 is
    // drawn.
    if (mAlphaCompareValue != c.alphaCompareValue) {
        c.alphaCompareValue = mAlphaCompareValue;
        SetState(device, D3DRS_ALPHAREF, static_cast<uint32_t>(mAlphaCompareValue));
    }
    if (mAlphaTestMethod != c.alphaTestMethod) {
        c.alphaTestMethod = mAlphaTestMethod;
        SetState(device, D3DRS_ALPHAFUNC, static_cast<uint32_t>(mAlphaTestMethod));
    }
    // Switches blending alone; factors and operation stay set on the device, so returning to
    // TM_ALPHA need not resend them.
    if (mTransparencyMethod != c.transparencyMethod) {
        c.transparencyMethod = mTransparencyMethod;
        if (mTransparencyMethod == TM_OPAQUE)
            SetState(device, D3DRS_ALPHABLENDENABLE, 0);
        else if (mTransparencyMethod == TM_ALPHA)
            SetState(device, D3DRS_ALPHABLENDENABLE, 1);
    }
    return true;
}

}  // namespace ZOLT
