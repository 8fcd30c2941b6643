/*
 * Looks up animations by name in a bank loaded in place, turns their records into playable
 * objects, and keeps the registry of event names. Construct has to run on a bank first: it
 * measures tables, names and records and clears what does not fit, so that the later lookups can
 * read them directly. CreateInstance then binds a composite to a record; the composite makes its
 * children at first use and passes each call on to them, with times scaled. Event and attribute
 * tracks are leaves of that tree and keep a cursor between calls, so steady playback does not
 * search from the start.
 */
#include "cmn/zolt/anim/Bank.h"

#include <cstring>

#include "cmn/zolt/AttributeTable.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/BlockChannels.h"
#include "cmn/zolt/anim/Channels.h"
#include "platform/littleendian.h"

namespace ZOLTAnim {

namespace {

// The stored 32-bit word is used as a full address with no base added, so it must already be
// relocated and its target must lie in the low 4 GB.
const uint8_t* Pointer(const uint8_t* at) { return reinterpret_cast<const uint8_t*>(uintptr_t(le::U32(at))); }

// Composites may hold composites; a record that holds itself (directly or
// not) would recurse without end, so nesting stops here.
constexpr int kMaxNesting = 16;
// One count serves all composites and has no lock, so they must be walked from one thread at a
// time. It goes up before the test: 16 nested calls pass and the 17th is too deep.
int gNesting = 0;
struct Nest {
    Nest() { ++gNesting; }
    ~Nest() { --gNesting; }
    bool TooDeep() const { return gNesting > kMaxNesting; }
};

// Shared by all banks; each Construct starts it again from 0, even one that then gives up early.
int32_t gLastBadRecords = 0;

// Bytes are compared unsigned, so 0x80 and above sort after ASCII. Both binary searches in this
// code rely on this order; a signed compare would miss such names.
int CompareNames(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *x == *y) ++x, ++y;
    return int(*x) - int(*y);
}

}  // namespace

// ---- Bank

bool CheckRecord(const uint8_t* record, int depth) {
    // Composites sharing children multiply the records a walk meets: past
    // this many the record is refused rather than walked for ever.
    static uint32_t visits = 0;
    constexpr uint32_t kMaxVisits = 1u << 16;
    // Depth 0 marks the start of a new walk, so a caller must leave depth at its default or the
    // budget of the walk before carries over.
    if (depth == 0) visits = 0;
    if (!record || depth > kMaxNesting || ++visits > kMaxVisits) return false;
    const uint32_t type = le::U16(record);
    if (!IsDataType(type)) return false;
    if (type == kTypeSignatureChannel) return FnSignatureChannel::CheckRecord(record);
    if (type != kTypeComposite) return true;
    bool good = true;
    const uint32_t children = le::U16(record + 8);
    // The recursive call stands to the left of the &&, so the remaining children are still checked
    // after one has failed.
    for (uint32_t k = children; k-- > 0;) good = CheckRecord(Pointer(record + 12 + 4 * k), depth + 1) && good;
    return good;
}

// Binary search, which needs the names in the order of CompareNames. A null entry, such as one
// cleared by Construct, counts as lower than the name, and the search goes on to its right.
int32_t AnimationBank::FindAnimation(const char* name) const {
    if (!name || mCount <= 0 || !mpNames.get()) return -1;
    int32_t lo = 0, hi = mCount - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const char* n = mpNames.get()[mid].get();
        const int c = n ? CompareNames(n, name) : -1;
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

uint16_t AnimationBank::GetRecordId(int32_t index) const {
    if (index < 0 || index >= mCount || !mpRecords.get() || !mpRecords.get()[index].get()) return 0;
    return le::U16(mpRecords.get()[index].get() + 2);
}

// Only a composite record can be the top of an animation; any other type gives null. The instance
// reads the record in place, so the bank's image must outlive it.
FnAnim* AnimationBank::CreateInstance(int32_t index) const {
    if (index < 0 || index >= mCount || !mpRecords.get()) return nullptr;
    const uint8_t* record = mpRecords.get()[index].get();
    if (!record || le::U16(record) != kTypeComposite) return nullptr;
    auto* c = static_cast<FnComposite*>(FnAnimFactory::Create(kTypeComposite));
    if (c) c->SetData(record);
    return c;
}

void AnimationBank::Construct(void* object, ZOLT::DynamicLoader* loader) {
    auto* bank = static_cast<AnimationBank*>(object);
    gLastBadRecords = 0;
    // A file may place the bank or its tables at any byte: their words are
    // read in place, so misplaced ones are refused.
    if (reinterpret_cast<uintptr_t>(bank) % alignof(AnimationBank) != 0) {
        ZOLT::Report(2, "AnimationBank - the bank does not start on a word boundary. Not built.\n");
        return;
    }
    if (loader && loader->RoomAt(bank) < sizeof(AnimationBank)) {
        ZOLT::Report(0, "AnimationBank - the bank needs %u bytes; %u are there. Not built.\n",
                     unsigned(sizeof(AnimationBank)), loader->RoomAt(bank));
        return;
    }
    // The two addresses are ORed so that one test covers both: a low bit set in either one
    // survives. A null table passes here and is dealt with below.
    if (bank->mCount > 0 && ((reinterpret_cast<uintptr_t>(bank->mpRecords.get()) |
                              reinterpret_cast<uintptr_t>(bank->mpNames.get())) %
                             alignof(Addr32<const uint8_t>)) != 0) {
        ZOLT::Report(2, "AnimationBank - its tables do not start on word boundaries; the bank holds none\n");
        bank->mCount = 0;
    }
    if (loader) {
        // Worked out in 64 bits, since a count of 0x40000000 times 4 would wrap to 0 in 32 bits
        // and pass as an empty table.
        const uint64_t tableBytes = bank->mCount > 0 ? 4 * uint64_t(bank->mCount) : 0;
        if (tableBytes && (loader->RoomAt(bank->mpRecords.get()) < tableBytes ||
                           (bank->mpNames.get() && loader->RoomAt(bank->mpNames.get()) < tableBytes))) {
            ZOLT::Report(2, "AnimationBank - %d entries run past their section; the bank holds none\n",
                         int(bank->mCount));
            bank->mCount = 0;
        }
        for (int32_t i = 0; i < bank->mCount && bank->mpNames.get(); ++i) {
            Addr32<const char>& name = bank->mpNames.get()[i];
            // The search for the ending zero stops at the section's end, because CompareNames
            // later reads on until it meets a zero or a difference.
            const uint32_t room = name.get() ? loader->RoomAt(name.get()) : 0;
            if (name.get() && !memchr(name.get(), 0, room)) {
                ZOLT::Report(2, "AnimationBank - name %d is not ended inside its section\n", int(i));
                name = nullptr;
            }
        }
    }
    // Clearing a composite's child slot may write over any word of the
    // section, the bank's own fields included: the table and count are read once.
    Addr32<const uint8_t>* const records = bank->mpRecords.get();
    if (!records) return;
    for (int32_t i = bank->mCount > 0 ? bank->mCount : 0; i-- > 0;) {
        Addr32<const uint8_t>& record = records[i];
        // The extent test has to come first: CheckRecord reads the record's fields in place and
        // has no knowledge of where the section ends.
        if (loader && record.get() && !CheckRecordExtent(record.get(), loader)) {
            ++gLastBadRecords;
            ZOLT::Report(2, "AnimationBank - record %d runs past the end of its section (or nests too far) and is left out\n",
                         int(i));
            record = nullptr;
            continue;
        }
        // A null entry fails here too and is counted as bad. Unlike the case above, the record
        // stays in the table.
        if (!CheckRecord(record.get())) {
            ++gLastBadRecords;
            ZOLT::Report(2, "AnimationBank - record %d is bad and will not be evaluated\n", int(i));
        }
    }
}

// Construct allocates nothing, and the bank lives in the loaded image, so there is nothing to give
// back.
void AnimationBank::Destruct(void*) {}

int32_t AnimationBank::LastBadRecords() { return gLastBadRecords; }

// ---- Composite

FnComposite::~FnComposite() { ReleaseChildren(); }

// Reads through mpData unchecked; callers test it for null first.
uint32_t FnComposite::ReadChildCount() const { return le::U16(mpData + 8); }

void FnComposite::ReleaseChildren() {
    if (!mpChildren) return;
    for (uint32_t k = 0; k < mMadeCount; ++k) ReleaseObject(mpChildren[k]);
    // The block as allocated is freed, not mpChildren, which may point 4 bytes into it. Clearing
    // mpChildren lets Children() build again.
    PoolFree(mpChildBlock);
    mpChildBlock = nullptr;
    mpChildren = nullptr;
    mMadeCount = 0;
}

void FnComposite::SetData(const void* record) {
    // The children are bound to parts of the old record, so they go before the new one is set; the
    // next call that needs them builds new ones.
    ReleaseChildren();
    FnDataAnim::SetData(record);
    if (!mBad && le::U16(mpData) != kTypeComposite) mBad = true;
}

// Builds the child objects at first use; a non-null mpChildren marks them as built. Failed
// allocation sets mBad, so later calls fail at once rather than try again.
bool FnComposite::Children() {
    if (mBad || !mpData) return false;
    if (mpChildren) return true;
    const uint32_t count = ReadChildCount();
    // A count of 0 still takes one slot, so that mpChildren is non-null and the empty list counts
    // as built. The 4 spare bytes pay for the rounding below: a block at 0x1004 gives an array at
    // 0x1008.
    mpChildBlock = PoolAlloc(uint32_t(sizeof(FnAnim*)) * (count ? count : 1) + 4);
    if (!mpChildBlock) {
        mBad = true;
        return false;
    }
    mpChildren = reinterpret_cast<FnAnim**>((reinterpret_cast<uintptr_t>(mpChildBlock) + 7) & ~uintptr_t(7));
    mMadeCount = count;
    for (uint32_t k = count; k-- > 0;) {
        // Cleared before anything can skip this child: the walks test each slot for null, and pool
        // memory may hold old bytes.
        mpChildren[k] = nullptr;
        const uint8_t* record = Pointer(mpData + 12 + 4 * k);
        // A child of a type no bank record may hold is left out rather
        // than made and called.
        if (!record || !IsDataType(le::U16(record))) {
            ZOLT::Report(1, "FnComposite - child %u is not an animation record\n", k);
            continue;
        }
        FnAnim* child = FnAnimFactory::Create(le::U16(record));
        if (!child) continue;
        static_cast<FnDataAnim*>(child)->SetData(record);
        mpChildren[k] = child;
    }
    return true;
}

// Builds the children if need be. Null means a bad composite, an index out of range or a child
// that was left out.
FnAnim* FnComposite::Child(uint32_t k) { return Children() && k < mMadeCount ? mpChildren[k] : nullptr; }

uint16_t FnComposite::GetId() const { return mpData ? le::U16(mpData + 2) : 0; }

const void* FnComposite::GetAttributeTable() const { return mpData ? Pointer(mpData + 4) : nullptr; }

// The factor is attribute 1 of the record's table, cut to 8 bits and kept once found. As 0 stands
// for unknown, a failed lookup is tried again at the next call.
uint8_t FnComposite::GetTimeFactor() {
    uint32_t value;
    if (mTimeFactor == 0 && ZOLT::AttributeTable::GetValue(GetAttributeTable(), 1, &value)) mTimeFactor = uint8_t(value);
    return mTimeFactor;
}

void FnComposite::SetTimeScaled(bool flag) {
    mTimeScaled = flag;
    // Fetched now because Scale() and GetLength() only read the stored factor and would leave
    // times unscaled without it.
    if (flag) GetTimeFactor();
}

bool FnComposite::GetLength(float* length) const {
    if (!mpData || mBad) return false;
    // The record holds the length in the children's time. With a factor of 2, a stored 60 is
    // reported as 30, and Scale() turns time 30 back into 60.
    float l = float(le::U16(mpData + 10));
    // A factor still unknown (0) leaves the length unscaled.
    if (mTimeScaled && mTimeFactor) l /= float(mTimeFactor);
    *length = l;
    return true;
}

// Forms the whole body of a function, since it returns. The call stands before "|| any" so that
// each child is called even after one has succeeded; the result tells whether at least one did.
#define FOR_EACH_CHILD(call)                                       \
    Nest nest;                                                     \
    if (nest.TooDeep() || !Children()) return false;               \
    bool any = false;                                              \
    for (uint32_t k = mMadeCount; k-- > 0;)                        \
        if (FnAnim* c = mpChildren[k]) any = (c->call) || any;     \
    return any

void FnComposite::Evaluate(float t0, float t1, void* target, uint32_t targetCount) {
    Nest nest;
    if (nest.TooDeep() || !Children()) return;
    // Children run from last to first and share one target, so where two write the same place the
    // lower-numbered child has the final word.
    for (uint32_t k = mMadeCount; k-- > 0;)
        if (FnAnim* c = mpChildren[k]) c->Evaluate(Scale(t0), Scale(t1), target, targetCount);
}

bool FnComposite::FindCrossing(const float* query, float* out) { FOR_EACH_CHILD(FindCrossing(query, out)); }
bool FnComposite::EvaluateMasked(float t, float* pose, uint32_t poseFloats, const BoneMask* mask) {
    FOR_EACH_CHILD(EvaluateMasked(Scale(t), pose, poseFloats, mask));
}
bool FnComposite::SampleCurve(float t, float* out) { FOR_EACH_CHILD(SampleCurve(Scale(t), out)); }
bool FnComposite::Sample(float t, float* out, uint32_t outFloats) { FOR_EACH_CHILD(Sample(Scale(t), out, outFloats)); }
bool FnComposite::FireEvents(float t0, float t1, EventHandler* const* handlers, uint32_t handlerCount, uint32_t user) {
    FOR_EACH_CHILD(FireEvents(Scale(t0), Scale(t1), handlers, handlerCount, user));
}
bool FnComposite::SampleAt(float t, float* out, uint32_t outFloats) {
    FOR_EACH_CHILD(SampleAt(Scale(t), out, outFloats));
}
bool FnComposite::DecodeAttributes(float t, uint8_t* out, uint32_t outBytes) {
    FOR_EACH_CHILD(DecodeAttributes(Scale(t), out, outBytes));
}
#undef FOR_EACH_CHILD

// The children are asked from last to first and the first one to find an event answers; times are
// not compared between children. The answer is scaled back: with a factor of 2, time 10 asks for
// events after 20, and one at 24 is returned as 12.
bool FnComposite::FindNextEvent(AttributePredicate* predicate, float t, float* time) {
    Nest nest;
    if (nest.TooDeep() || !Children()) return false;
    for (uint32_t k = mMadeCount; k-- > 0;) {
        FnAnim* c = mpChildren[k];
        if (c && c->FindNextEvent(predicate, Scale(t), time)) {
            if (mTimeScaled && mTimeFactor) *time /= float(mTimeFactor);
            return true;
        }
    }
    return false;
}

const uint8_t* FnComposite::GetFacingCurve() const {
    Nest nest;
    // The cast is needed because even this const query may have to build the children first.
    if (nest.TooDeep() || !const_cast<FnComposite*>(this)->Children()) return nullptr;
    for (uint32_t k = mMadeCount; k-- > 0;)
        if (mpChildren[k])
            if (const uint8_t* f = mpChildren[k]->GetFacingCurve()) return f;
    return nullptr;
}

// ---- Event registry

EventRegistry::~EventRegistry() {
    // The sorted mappings point at the same strings, so they are freed through mpNames alone. The
    // size is taken from strlen, so a name must keep its length while registered.
    for (uint32_t i = 0; i < mCount; ++i) ZOLT::Free(mpNames[i], strlen(mpNames[i]) + 1);
    if (mpMappings) ZOLT::Free(mpMappings, sizeof(Mapping) * mCapacity);
    if (mpNames) ZOLT::Free(mpNames, sizeof(char*) * mCapacity);
}

// Binary search over the mappings. When the name is missing, the result is the place where it
// belongs: "b" among "a" and "c" gives 1, and an empty registry gives 0.
uint32_t EventRegistry::Search(const char* name, bool* found) const {
    int32_t lo = 0, hi = int32_t(mCount) - 1;
    *found = false;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int c = CompareNames(mpMappings[mid].mpName, name);
        if (c == 0) {
            *found = true;
            return uint32_t(mid);
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return uint32_t(lo);
}

// Strips the prefix, so "event.step" is kept as "step". Numbers are given in order of registration
// and stay fixed: mpNames is indexed by number, while mpMappings is sorted by name. A known name
// returns its old number, and on failure *number is left alone.
bool EventRegistry::Register(const char* symbolName, int32_t* number) {
    static const char kPrefix[] = "event.";
    if (!symbolName || strncmp(symbolName, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char* name = symbolName + sizeof kPrefix - 1;
    bool found;
    const uint32_t p = Search(name, &found);
    if (found) {
        *number = mpMappings[p].mNumber;
        return true;
    }
    if (mCount == 0xFFFF) return false;  // numbers are 16-bit
    if (mCount < mCapacity) {
        // Moves the later mappings up by one to open a gap at p, which keeps the array sorted.
        memmove(mpMappings + p + 1, mpMappings + p, sizeof(Mapping) * (mCount - p));
    } else {
        const uint32_t capacity = mCapacity + mGrowth;
        // Both new arrays must exist before the old ones are freed, so a failure here leaves the
        // registry as it was.
        auto* mappings = static_cast<Mapping*>(ZOLT::Alloc(sizeof(Mapping) * capacity, "eventMapping"));
        auto* names = static_cast<char**>(ZOLT::Alloc(sizeof(char*) * capacity, "eventNames"));
        if (!mappings || !names) {
            if (mappings) ZOLT::Free(mappings, sizeof(Mapping) * capacity);
            if (names) ZOLT::Free(names, sizeof(char*) * capacity);
            return false;
        }
        // On the first growth the old arrays are null and there is nothing to copy. Mappings are
        // copied around a gap at p; names need none, as a new number goes at the end.
        if (mCount) {
            memcpy(mappings, mpMappings, sizeof(Mapping) * p);
            memcpy(mappings + p + 1, mpMappings + p, sizeof(Mapping) * (mCount - p));
            memcpy(names, mpNames, sizeof(char*) * mCount);
        }
        if (mpMappings) ZOLT::Free(mpMappings, sizeof(Mapping) * mCapacity);
        if (mpNames) ZOLT::Free(mpNames, sizeof(char*) * mCapacity);
        mpMappings = mappings;
        mpNames = names;
        mCapacity = capacity;
    }
    const size_t length = strlen(name) + 1;
    char* copy = static_cast<char*>(ZOLT::Alloc(length, "eventName"));
    if (!copy) {
        // Closes the gap at p again, or a later search would meet a stale or unset mapping there.
        // The larger capacity is kept.
        memmove(mpMappings + p, mpMappings + p + 1, sizeof(Mapping) * (mCount - p));
        return false;
    }
    memcpy(copy, name, length);
    mpMappings[p].mpName = copy;
    mpMappings[p].mNumber = mCount;
    mpNames[mCount] = copy;
    *number = mCount++;
    return true;
}

// Takes the name without its prefix; "event.step" would not be found as "step".
int32_t EventRegistry::Find(const char* name) const {
    if (!name) return -1;
    bool found;
    const uint32_t p = Search(name, &found);
    return found ? mpMappings[p].mNumber : -1;
}

const char* EventRegistry::NameOf(int32_t number) const {
    return number >= 0 && uint32_t(number) < mCount ? mpNames[number] : nullptr;
}

// Puts the handler at the head, so the newest comes first. Its single link field allows it in only
// one list at a time; adding it again while linked would break the chain. The list does not own
// it.
bool EventRegistry::AddHandler(ListHandler** heads, uint32_t headCount, const char* name, ListHandler* h) const {
    const int32_t n = Find(name);
    if (n < 0 || uint32_t(n) >= headCount) return false;
    h->mpNext = heads[n];
    heads[n] = h;
    return true;
}

bool EventRegistry::RemoveHandler(ListHandler** heads, uint32_t headCount, const char* name, ListHandler* h) const {
    const int32_t n = Find(name);
    if (n < 0 || uint32_t(n) >= headCount) return false;
    // Walking the address of each link lets the head and later handlers be unlinked in the same
    // way. The result is true even if the handler was not in the list; false means an unknown name
    // or a number past headCount.
    for (ListHandler** p = &heads[n]; *p; p = &(*p)->mpNext) {
        if (*p == h) {
            *p = h->mpNext;
            h->mpNext = nullptr;
            break;
        }
    }
    return true;
}

bool EventRegistry::ClearHandlers(ListHandler** heads, uint32_t headCount, const char* name) const {
    const int32_t n = Find(name);
    if (n < 0 || uint32_t(n) >= headCount) return false;
    for (ListHandler* h = heads[n]; h;) {
        // Read before the link is cleared, or the rest of the list would be lost. The handlers
        // themselves are not freed.
        ListHandler* next = h->mpNext;
        h->mpNext = nullptr;
        h = next;
    }
    heads[n] = nullptr;
    return true;
}

// ---- Event track

void FnEventTrack::SetData(const void* record) {
    FnDataAnim::SetData(record);
    // The cursor and last time belong to the old record's events and mean nothing for the new one.
    mCursor = 0;
    mLastTime = 0.0f;
}

void FnEventTrack::Evaluate(float t0, float t1, void* target, uint32_t targetCount) {
    FireEvents(t0, t1, static_cast<EventHandler* const*>(target), targetCount, 0);
}

// Fires the events after t0 up to and including t1, so back-to-back calls deliver an event once.
// With events at 5, 10 and 28, the span 6 to 12 fires 10. If t0 is above t1 the animation has
// looped: 25 to 6 fires 28, then 5. Events must be stored in rising time order.
bool FnEventTrack::FireEvents(float t0, float t1, EventHandler* const* handlers, uint32_t handlerCount,
                              uint32_t user) {
    if (mBad || !mpData) return false;
    // Events follow the count, 16 bytes each, with the number at 0 and the time at 4. Read as
    // signed, so a count with its top bit set is refused.
    const int32_t m = int32_t(le::U32(mpData + 4));
    if (m <= 0) return false;
    const uint8_t* events = mpData + 8;
    auto time = [&](int32_t j) { return le::F32(events + 16 * j + 4); };
    // Event numbers come from data: one without a handler slot is not called.
    auto fire = [&](int32_t j) {
        const int32_t number = int32_t(le::U32(events + 16 * j));
        // Without a handler the event is passed over but the cursor still moves on. The handler
        // gets t1 as the time; the event's own time is in the record it is handed.
        if (handlers && number >= 0 && uint32_t(number) < handlerCount && handlers[number])
            handlers[number]->OnEvent(t1, events + 16 * j, user);
    };
    // mCursor is public, so it is brought into range before it is used as an index. The steps
    // below move it to the first event after t0, going back only if time has.
    int32_t c = mCursor < 0 ? 0 : (mCursor > m ? m : mCursor);
    if (t0 < mLastTime)
        while (c > 0 && time(c - 1) > t0) --c;
    while (c < m && time(c) <= t0) ++c;
    // An empty span stands for a single moment and fires the events at exactly that time. With
    // times 10, 20, 20 and 30 and a moment of 20, the cursor goes back from 3 to 1 and both events
    // at 20 fire.
    if (t0 == t1) {
        if (c > m - 1) c = m - 1;
        while (c > 0 && time(c - 1) >= t1) --c;
        // Only the events at exactly t1: the one before it is not due again.
        while (c < m && time(c) < t1) ++c;
    } else if (t0 > t1) {
        while (c < m) fire(c++);
        c = 0;
    }
    while (c < m && time(c) <= t1) fire(c++);
    // Resting on the last event is harmless: the next call steps over it if its time is not after
    // t0.
    if (c >= m) c = m - 1;
    mCursor = c;
    mLastTime = t1;
    return true;
}

// ---- Attribute track

namespace {

// Indexed by the top three bits of a descriptor. A width of 0 reads no bits.
constexpr uint32_t kWidthBits[8] = {1, 2, 4, 8, 16, 32, 0, 0};

// Bytes of a packed record the descriptors read (time excluded).
uint32_t PackedExtent(const uint8_t* descriptors, uint32_t count) {
    // Must step through the bytes just as Decode() does, or the fit test in SetData proves
    // nothing. Widths 4, 4 and 16 fill byte 0 and then bytes 1 and 2, so the extent is 3.
    uint32_t byte = 0, bit = 0, extent = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t width = kWidthBits[le::U16(descriptors + 2 * i) >> 13];
        if (width && width < 8) {
            // Decode() takes a small field from a single byte: at bit 6 with width 4 its shift
            // would be 8 - 6 - 4, below zero. The huge result fails the fit test for any record
            // size.
            if (bit + width > 8) return 0xFFFFFFFFu;  // a field across a byte edge
            extent = byte + 1 > extent ? byte + 1 : extent;
            bit += width;
        } else if (width) {
            extent = byte + width / 8 > extent ? byte + width / 8 : extent;
            byte += width / 8;
        }
        if (bit >= 8) {
            ++byte;
            bit = 0;
        }
    }
    return extent;
}

}  // namespace

void FnAttributeTrack::SetData(const void* record) {
    FnDataAnim::SetData(record);
    mCursor = 0;
    if (mBad) return;
    const uint32_t f = mpData[8], s = mpData[9];
    // The 2-byte descriptors start at byte 10, and the records begin at the next multiple of 4
    // after them: 1 descriptor gives offset 12, and 2 give 16.
    mpRecords = mpData + ((10 + 2 * f + 3) & ~3u);
    // Each record starts with a 4-byte time. Sizes under 4 are tested first because s - 4 is
    // unsigned and would wrap to a huge value that lets anything fit.
    if (s < 4 || PackedExtent(mpData + 10, f) > s - 4) {
        mBad = true;
        ZOLT::Report(1, "FnAttributeTrack - fields do not fit the %u-byte records\n", s);
    }
}

bool FnAttributeTrack::GetLength(float* length) const {
    if (!mpData) return false;
    *length = float(le::U16(mpData + 4));
    return true;
}

float FnAttributeTrack::RecordTime(uint32_t i) const { return le::F32(mpRecords + size_t(mpData[9]) * i); }

// Unpacks record i into the places its descriptors name; other bytes of the buffer are left alone.
// The index is not checked, so callers keep it below the record count.
void FnAttributeTrack::Decode(uint32_t i, uint8_t* out, uint32_t outBytes) const {
    const uint32_t f = mpData[8];
    const uint8_t* p = mpRecords + size_t(mpData[9]) * i + 4;
    uint32_t bit = 0, value = 0;
    for (uint32_t d = 0; d < f; ++d) {
        const uint32_t descriptor = le::U16(mpData + 10 + 2 * d);
        const uint32_t width = kWidthBits[descriptor >> 13];
        if (width && width < 8) {
            // Small fields are taken from the high end of the byte: in 0xB4, two 4-bit fields give
            // 0xB and then 0x4. With a width of 0 no branch runs, and the previous field's value
            // is stored again.
            value = (uint32_t(*p) >> (8 - bit - width)) & ((1u << width) - 1);
            bit += width;
        } else if (width == 8) {
            value = *p++;
        } else if (width == 16) {
            value = le::U16(p);
            p += 2;
        } else if (width == 32) {
            value = le::U32(p);
            p += 4;
        }
        if (bit >= 8) {
            ++p;
            bit = 0;
        }
        // Size codes 0, 1 and 3 store 1, 2 and 4 bytes; code 2 stores nothing. Descriptor 0x4805
        // reads 4 bits and writes them as 2 bytes at offset 5, low byte first, so 0xB becomes 0B
        // 00.
        const uint32_t size = (descriptor >> 11) & 3;
        const uint32_t bytes = size == 0 ? 1 : size == 1 ? 2 : size == 3 ? 4 : 0;
        const uint32_t offset = descriptor & 0xFF;
        // Destinations come from data: one past the caller's buffer is skipped.
        if (bytes && offset + bytes <= outBytes) {
            const uint8_t le[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
            memcpy(out + offset, le, bytes);
        }
    }
}

// Values hold until the next record, with no blending: for records at 0, 10 and 20, time 15 gives
// the one at 10. A time before the first record gives the first. The search starts from the last
// record used, which needs rising times.
bool FnAttributeTrack::DecodeAttributes(float t, uint8_t* out, uint32_t outBytes) {
    if (mBad || !mpData) return false;
    const int32_t r = le::U16(mpData + 6);
    if (r == 0) return false;
    int32_t i = mCursor < 0 ? 0 : (mCursor >= r ? r - 1 : mCursor);
    if (t >= RecordTime(uint32_t(i))) {
        while (i + 1 < r && t >= RecordTime(uint32_t(i + 1))) ++i;
    } else {
        while (i > 0 && RecordTime(uint32_t(i)) > t) --i;
        if (RecordTime(uint32_t(i)) > t) i = 0;
    }
    Decode(uint32_t(i), out, outBytes);
    mCursor = i;
    return true;
}

void FnAttributeTrack::Evaluate(float, float t1, void* target, uint32_t targetCount) {
    // Here the target is a byte buffer and targetCount its size in bytes; the start of the span
    // plays no part.
    DecodeAttributes(t1, static_cast<uint8_t*>(target), targetCount);
}

bool FnAttributeTrack::FindNextEvent(AttributePredicate* predicate, float t, float* time) {
    if (mBad || !mpData || !predicate) return false;
    const uint32_t r = le::U16(mpData + 6);
    // Scans from the first record and leaves mCursor alone, so asking ahead does not disturb
    // playback.
    for (uint32_t i = 0; i < r; ++i) {
        const float when = RecordTime(i);
        if (when <= t) continue;
        // Zeroed anew for each record, so the predicate never sees values left by an earlier one.
        // Fields that would end past 64 bytes are skipped by Decode().
        uint8_t work[64] = {};
        Decode(i, work, sizeof work);
        if (predicate->Accept(work)) {
            *time = when;
            return true;
        }
    }
    return false;
}

}  // namespace ZOLTAnim
