// Animation tables over arbitrary bytes taken as a bank module, and over
// writer-made banks whose animation names, record types and event names the
// fuzzer chooses: the table files what the bank holds without reading past
// it, every entry is found again by its id, the event names stay within the
// routing table's slots, and the table lets everything go at its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Characters/AnimationChannels.h"
#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/Bank.h"
#include "tests/Source/TestHeap.h"
#include "tests/support/LowHeap.h"
#include "tests/support/ZoltHeap.h"
#include "tools/formats/anim.h"

namespace {

int Quiet(const char*, va_list) { return 0; }

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Setup() {
    testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
    ZOLT::SetPrintHook(Quiet);
    EnsureGameHeap();
    return ZOLTAnim::Init(1u << 20);
}

void Exercise(void* image, size_t size, bool car) {
    ZOLT::DynamicLoader loader(image, uint32_t(size), ResolveAnimBankSymbol);
    {
        AnimTable table;
        table.Fill(&loader, nullptr, false, car, CLASS_CHARACTER);
        int32_t count = 0;
        for (ListNode* n = table.mpHead; n; n = n->mpNext, ++count) {
            auto* entry = static_cast<AnimTableEntry*>(n);
            AnimTableEntry* found = table.FindEntry(entry->mId);
            check(found != nullptr && found->mId == entry->mId);
            if (entry->mpAnimation) {
                // Played for a few frames, as the game plays it: event tracks
                // into the routing table, the others into a pose.
                float pose[64] = {};
                AnimationChannels set;
                if (set.Allocate(1, "fuzz channels", CLASS_CHARACTER)) {
                    set.SetChannelBlend(0, entry->mpAnimation, entry->mpAnimation, 1.0f, 0.0f);
                    for (int i = 0; i < 3; ++i) {
                        set.AdvanceChannel(0, 7);
                        if (entry->mEventTrack)
                            set.Evaluate(0, const_cast<ZOLTAnim::EventHandler**>(GetEventRouting()),
                                         kEventRoutingSlots);
                        else
                            set.Evaluate(0, pose, 64);
                    }
                }
                for (int i = 0; i < kEventRoutingSlots; ++i)
                    check(GetEventRouting()[i] == nullptr || GetEventRouting()[i] == GetEventRouting()[0]);
            }
        }
        check(count == table.mCount);
    }
    check(GetAnimEventRegistry()->Count() <= uint32_t(kEventRoutingSlots));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready) return 0;
    if (size > (1u << 20)) return 0;
    ResetEventRouting();
    if (size > 0 && data[0] == 'N') {
        // A writer-made bank: names, record kinds and event names fuzzed.
        FuzzedDataProvider in(data + 1, size - 1);
        const bool car = in.ConsumeBool();
        elfobj::ObjectWriter w;
        std::vector<std::pair<std::string, uint32_t>> animations;
        const size_t count = in.ConsumeIntegralInRange<size_t>(0, 12);
        for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
            std::string name = in.ConsumeRandomLengthString(40);
            if (name.find('\0') != std::string::npos) name.resize(name.find('\0'));
            uint32_t record = 0;
            switch (in.ConsumeIntegralInRange<int>(0, 2)) {
                case 0: {
                    const uint32_t raw = animwriter::EmitRawChannel(w, 2, {in.ConsumeIntegral<uint16_t>()},
                                                                   {{1.0f}, {2.0f}});
                    record = animwriter::EmitComposite(w, 1, in.ConsumeIntegral<uint16_t>(), {raw});
                    break;
                }
                case 1: {
                    const float at = float(in.ConsumeIntegralInRange<int>(-5, 50));
                    record = animwriter::EmitEventTrack(w, 3, {{0, at, in.ConsumeIntegral<uint32_t>(), 0}});
                    const std::string event = "event." + in.ConsumeRandomLengthString(12);
                    if (event.find('\0') == std::string::npos)
                        w.SetPointer(w.Data(), record + 8, w.AddImport(event), 0);
                    break;
                }
                default: {
                    Bytes raw(8, 0);
                    raw[0] = in.ConsumeIntegral<uint8_t>();
                    record = animwriter::EmitRaw(w, raw);
                    break;
                }
            }
            animations.push_back({name, record});
        }
        animwriter::EmitBank(w, "bank", animations);
        const Bytes bytes = w.Build();
        void* image = testsupport::LowCopy(bytes.data(), bytes.size());
        Exercise(image, bytes.size(), car);
        testsupport::LowFree(image);
        return 0;
    }
    void* image = testsupport::LowCopy(data, size);
    Exercise(image, size, size > 0 && (data[0] & 1));
    testsupport::LowFree(image);
    return 0;
}
