#include "Source/World/Characters/AnimTable.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "nixa/print.h"
#include "Source/Core/PathSystem.h"
#include "Source/World/Render/RenderModule.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/Bank.h"
#include "cmn/zolt/anim/Channels.h"
#include "platform/littleendian.h"

namespace {

// "%d" as scanf reads it after a literal prefix; 0 when the name does not
// match. Numbers beyond 32 bits saturate.
int32_t ScanNumber(const char* name, const char* prefix) {
    const size_t length = strlen(prefix);
    if (strncmp(name, prefix, length) != 0) return 0;
    const char* p = name + length;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!isdigit(static_cast<unsigned char>(*p))) return 0;
    int64_t n = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p)
        if (n <= int64_t(INT32_MAX) + 1) n = n * 10 + (*p - '0');
    if (negative) n = -n;
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return int32_t(n);
}

// What a record would write when evaluated: timed events (event tracks) or
// pose values (everything else). A composite hands its target to every
// child, so its children count; nesting stops where the bank's check does.
struct RecordOutputs {
    bool events = false;
    bool pose = false;
};
void CollectOutputs(const uint8_t* record, int depth, uint32_t* visits, RecordOutputs* out) {
    if (!record || depth > 16 || ++*visits > (1u << 16)) return;
    const uint32_t type = le::U16(record);
    if (type == ZOLTAnim::kTypeEventTrack) {
        out->events = true;
    } else if (type == ZOLTAnim::kTypeComposite) {
        const uint32_t children = le::U16(record + 8);
        for (uint32_t k = 0; k < children; ++k) {
            const uint32_t at = le::U32(record + 12 + 4 * k);
            CollectOutputs(reinterpret_cast<const uint8_t*>(uintptr_t(at)), depth + 1, visits, out);
        }
    } else {
        out->pose = true;
    }
}

// Whether the name files the animation as an event track ("_e", or "E_t" on
// an event-track record).
bool NamesEventTrack(const char* name, int32_t type) {
    if (!name || !*name) return false;
    const char last = name[strlen(name) - 1];
    if (last == 'e') return true;
    return last != 'q' && last != 't' && type == ZOLTAnim::kTypeEventTrack;
}

// Ids wrap like the 32-bit sums they are.
int32_t Offset(int32_t n, int32_t offset) { return int32_t(uint32_t(n) + uint32_t(offset)); }

}  // namespace

int32_t ParseAnimationId(const char* name, int32_t type, bool carBank) {
    if (!name || !*name) return 0;
    const char* prefix = carBank ? "anim_damage" : "t";
    switch (name[strlen(name) - 1]) {
        case 'q':
            return ScanNumber(name, prefix);
        case 't':
            return Offset(ScanNumber(name, prefix), kAnimSecondOffset);
        case 'e':
            return Offset(ScanNumber(name, prefix), kAnimEventOffset);
        default:
            return type == ZOLTAnim::kTypeEventTrack ? Offset(ScanNumber(name, "E_t"), kAnimEventOffset) : 0;
    }
}

// ---------------------------------------------------------------- entries

AnimTableEntry::AnimTableEntry() { SetId(0); }

void AnimTableEntry::SetId(int32_t id) {
    mId = id;
    snprintf(mName, sizeof mName, "AnimTableEntry(%d)", int(id));
}

// ---------------------------------------------------------------- table

AnimTable::AnimTable() = default;

AnimTable::~AnimTable() { release(); }

void AnimTable::Clear() {
    release();
    mName[0] = 0;
}

void AnimTable::SetName(const char* name) {
    mName[0] = 0;
    if (name) snprintf(mName, sizeof mName, "%s", name);
}

void AnimTable::release() {
    while (ListNode* node = mpHead) {
        auto* entry = static_cast<AnimTableEntry*>(node);
        if (entry->mpAnimation) ZOLTAnim::ReleaseObject(entry->mpAnimation);
        entry->mpAnimation = nullptr;
        Remove(entry);
        entry->Release();
        if (entry->mRefs <= 0) delete entry;
    }
    if (mOwnsModule) DestroyRenderModule(mpModule, mpImage);
    mpModule = nullptr;
    mpImage = nullptr;
    mpBank = nullptr;
    mOwnsModule = false;
}

bool AnimTable::Load(const char* name, int32_t pathIndex, int32_t memoryClass) {
    return load(name, pathIndex, memoryClass, false);
}

bool AnimTable::LoadDamage(const char* name, int32_t pathIndex, int32_t memoryClass) {
    return load(name, pathIndex, memoryClass, true);
}

bool AnimTable::load(const char* name, int32_t pathIndex, int32_t memoryClass, bool carBank) {
    // A table loaded again keeps nothing of its last bank, even when the new one is missing.
    release();
    SetName(name);
    char path[2 * kPathLength];
    snprintf(path, sizeof path, "%s%s\\%s", GetPath(pathIndex), name ? name : "", "animbank.o");
    void* image = nullptr;
    ZOLT::DynamicLoader* module = LoadRenderModule(path, ResolveAnimBankSymbol, &image, memoryClass);
    if (!module) return false;
    mpLoadingPath = path;
    const bool filled = Fill(module, image, true, carBank, memoryClass);
    mpLoadingPath = nullptr;
    return filled;
}

void AnimTable::sayDamaged(const char* format, ...) const {
    char what[400] = "";
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    PRINT_datafault(mpLoadingPath ? mpLoadingPath : mName, "%s", what);
}

bool AnimTable::Fill(ZOLT::DynamicLoader* module, void* image, bool owns, bool carBank, int32_t memoryClass) {
    char name[kNameLength];
    memcpy(name, mName, sizeof mName);
    release();
    memcpy(mName, name, sizeof mName);
    mpModule = module;
    mpImage = image;
    mOwnsModule = owns;
    if (!module) return false;
    int32_t index = 0;
    void* object = nullptr;
    if (!module->IsGood() || !module->FindNextObjectOfType("AnimationBank", &index, &object) || !object) {
        sayDamaged("holds no animation bank; %s plays no animation", mName);
        return false;
    }
    // The bank's constructor has measured its tables against their sections
    // (cleared the count when they run past) and taken out records that do.
    if (reinterpret_cast<uintptr_t>(object) % alignof(ZOLTAnim::AnimationBank) != 0) {
        sayDamaged("its animation bank is misplaced in the module; %s plays no animation", mName);
        return false;
    }
    mpBank = static_cast<ZOLTAnim::AnimationBank*>(object);
    int32_t count = mpBank->mCount > 0 && mpBank->mpRecords.get() ? mpBank->mCount : 0;
    if (((reinterpret_cast<uintptr_t>(mpBank->mpRecords.get()) | reinterpret_cast<uintptr_t>(mpBank->mpNames.get())) %
         4) != 0)
        count = 0;
    // The tables are measured again: the bank's words lie in the file's
    // section and may have changed since the bank was built.
    const uint64_t tableBytes = 4 * uint64_t(count);
    if (count && (module->RoomAt(mpBank) < sizeof(ZOLTAnim::AnimationBank) ||
                  module->RoomAt(mpBank->mpRecords.get()) < tableBytes ||
                  (mpBank->mpNames.get() && module->RoomAt(mpBank->mpNames.get()) < tableBytes))) {
        sayDamaged("the bank's %d entries run past its section; %s plays no animation", int(count), mName);
        count = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* record = mpBank->mpRecords.get()[i].get();
        const char* animationName = mpBank->mpNames.get() ? mpBank->mpNames.get()[i].get() : nullptr;
        if (animationName) {
            const uint32_t room = module->RoomAt(animationName);
            if (!room || !memchr(animationName, 0, room)) animationName = nullptr;
        }
        if (record && (module->RoomAt(record) < 4 || !ZOLTAnim::CheckRecordExtent(record, module))) {
            sayDamaged("animation %d lies outside its section; it plays nothing", int(i));
            record = nullptr;
        }
        auto* entry = new ("anim table entry", memoryClass) AnimTableEntry();
        if (!entry) {
            PRINT_printf(PRINTCH_GENERAL, "AnimTable - %s: no room for entry %d\n", mName, int(i));
            break;
        }
        int32_t type = -1;
        if (record) {
            type = le::U16(record);
            entry->mEventTrack = NamesEventTrack(animationName, type);
            // Event tracks are evaluated into the routing table and the rest
            // into poses: a record mixing the two would read pose values as
            // handlers (or write values over the handlers), so it plays nothing.
            RecordOutputs outputs;
            uint32_t visits = 0;
            CollectOutputs(record, 0, &visits, &outputs);
            const bool mixed = entry->mEventTrack ? outputs.pose : outputs.events;
            if (mixed)
                sayDamaged("animation \"%s\" mixes %s into %s; it plays nothing", animationName ? animationName : "",
                           entry->mEventTrack ? "pose values" : "events",
                           entry->mEventTrack ? "an event track" : "a pose animation");
            // Only the types a bank may hold are bound; others play nothing.
            if (!mixed && ZOLTAnim::IsDataType(uint32_t(type))) {
                ZOLTAnim::FnAnim* animation = ZOLTAnim::FnAnimFactory::Create(type);
                if (auto* data = dynamic_cast<ZOLTAnim::FnDataAnim*>(animation)) data->SetData(record);
                entry->mpAnimation = animation;
            }
        }
        if (carBank) {
            float length = 0.0f;
            entry->mLength =
                entry->mpAnimation && entry->mpAnimation->GetLength(&length) ? length : kAnimUnknownLength;
        }
        entry->SetId(ParseAnimationId(animationName, type, carBank));
        entry->AddRef();
        Add(entry);
    }
    return true;
}

AnimTableEntry* AnimTable::FindEntry(int32_t id) const {
    for (ListNode* n = mpHead; n; n = n->mpNext) {
        auto* entry = static_cast<AnimTableEntry*>(n);
        if (entry->mId == id) return entry;
    }
    return nullptr;
}

// ---------------------------------------------------------------- events

namespace {

ZOLTAnim::EventRegistry* gRegistry = nullptr;
AnimEventReceiver* gReceiver = nullptr;

class EventSink : public ZOLTAnim::EventHandler {
public:
    // The entry: event number, time, then the event's value (a float) and a
    // spare word.
    void OnEvent(float, const void* entry, uint32_t) override {
        if (!gReceiver || !entry) return;
        const auto* bytes = static_cast<const uint8_t*>(entry);
        int32_t number;
        float value;
        memcpy(&number, bytes, 4);
        memcpy(&value, bytes + 8, 4);
        // Out of range values would make the truncation undefined.
        const int32_t v = value == value && value > -2147483648.0f && value < 2147483648.0f ? int32_t(value) : 0;
        gReceiver->DispatchAnimEvent(number, v);
    }
};

EventSink gSink;
ZOLTAnim::EventHandler* gRouting[kEventRoutingSlots] = {};

}  // namespace

ZOLTAnim::EventRegistry* GetAnimEventRegistry() {
    if (!gRegistry) gRegistry = new ZOLTAnim::EventRegistry(50);
    return gRegistry;
}

void ShutdownAnimEvents() {
    delete gRegistry;
    gRegistry = nullptr;
    gReceiver = nullptr;
    for (auto& slot : gRouting) slot = nullptr;
}

ZOLTAnim::EventHandler* const* GetEventRouting() { return gRouting; }

void ResetEventRouting() {
    const uint32_t count = gRegistry ? gRegistry->Count() : 0;
    for (uint32_t i = 0; i < count && i < uint32_t(kEventRoutingSlots); ++i) gRouting[i] = &gSink;
}

void SetAnimEventReceiver(AnimEventReceiver* receiver) { gReceiver = receiver; }
AnimEventReceiver* GetAnimEventReceiver() { return gReceiver; }

void* ResolveAnimBankSymbol(const char* name, int32_t* found) {
    if (found) *found = 1;
    if (name && strcmp(name, "ZOLTAnimationBuffer") == 0) return GetAnimationBuffer();
    ZOLTAnim::EventRegistry* registry = GetAnimEventRegistry();
    int32_t number = -1;
    const bool known = name && strncmp(name, "event.", 6) == 0 && registry->Find(name + 6) >= 0;
    // A new name past the routing table's slots could never be routed: refused.
    if (name && !known && registry->Count() >= uint32_t(kEventRoutingSlots) && strncmp(name, "event.", 6) == 0) {
        PRINT_printf(PRINTCH_GENERAL, "Animation events - no slot for \"%s\": the routing table holds %d events\n", name,
                    int(kEventRoutingSlots));
        if (found) *found = 0;
        return nullptr;
    }
    if (!name || !registry->Register(name, &number)) {
        if (found) *found = 0;
        return nullptr;
    }
    return reinterpret_cast<void*>(uintptr_t(uint32_t(number)));
}
