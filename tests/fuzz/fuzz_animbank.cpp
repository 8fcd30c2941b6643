// Animation banks whose records carry values chosen by the fuzzer: type
// numbers, signature numbers, output offsets, bone indexes, code widths, key
// times, axis numbers, event numbers and descriptor destinations. The records
// are laid out by the emitters, so every byte read lies inside them; what is
// checked is that no value from data makes the library write past the pose,
// the handler table or the attribute buffer (each sits in a block whose slack
// is poisoned), or call through a slot it did not check; and, with the
// records' section cut short, that no record is read past the section's end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cmn/zolt/Device.h"
#include "cmn/zolt/DynamicLoader.h"
#include "cmn/zolt/anim/Bank.h"
#include "cmn/zolt/anim/Channels.h"
#include "tests/support/LowHeap.h"
#include "tools/formats/anim.h"
#include "tests/support/ZoltHeap.h"

namespace {

int Quiet(const char*, va_list) { return 0; }

// Takes any event without looking at its data, so a call is harmless whatever parameter the record
// supplied.
class Count : public ZOLTAnim::EventHandler {
public:
    void OnEvent(float, const void*, uint32_t) override { ++mCalls; }
    uint32_t mCalls = 0;
};

// Runs once, before the first ZOLTAnim::Init, so that the library's allocations already go through
// the test heap when it starts.
bool Setup() {
    testsupport::SetZoltHeap(testsupport::LowZoltAlloc, testsupport::LowZoltFree);
    ZOLT::SetPrintHook(Quiet);
    return true;
}

// The length itself comes from the input and may be zero, so lists with no entries are covered
// too.
std::vector<uint16_t> Words(FuzzedDataProvider& in, size_t most) {
    std::vector<uint16_t> v(in.ConsumeIntegralInRange<size_t>(0, most));
    for (uint16_t& w : v) w = in.ConsumeIntegral<uint16_t>();
    return v;
}

// Every row has exactly the asked width, as the input chooses only the codes. A width of zero
// still gives one empty row for each key.
std::vector<std::vector<uint16_t>> Rows(FuzzedDataProvider& in, size_t keys, size_t width) {
    std::vector<std::vector<uint16_t>> rows(keys, std::vector<uint16_t>(width));
    for (auto& r : rows)
        for (uint16_t& c : r) c = in.ConsumeIntegral<uint16_t>();
    return rows;
}

// `eventTrack` is set when the record is an event track.
uint32_t Record(FuzzedDataProvider& in, elfobj::ObjectWriter& w, bool* eventTrack) {
    using namespace animwriter;
    const uint8_t kind = in.ConsumeIntegralInRange<uint8_t>(0, 11);
    // There is at least one key, so the keys - 1 used for time lists below can reach zero but
    // cannot wrap round.
    const size_t keys = in.ConsumeIntegralInRange<size_t>(1, 9);
    switch (kind) {
        case 0: {
            std::vector<std::vector<int32_t>> groups(in.ConsumeIntegralInRange<size_t>(0, 4));
            for (auto& g : groups) {
                g.resize(in.ConsumeIntegralInRange<size_t>(0, 3));
                // Signature numbers include -1, so a negative index is tried as well as small
                // positive ones.
                for (int32_t& s : g) s = in.ConsumeIntegralInRange<int32_t>(-1, 3);
            }
            std::vector<std::vector<float>> frames(keys, std::vector<float>(16, 0.5f));
            return EmitSignatureChannel(w, 1, groups, frames);
        }
        case 1: {
            const auto offsets = Words(in, 4);
            return EmitRawChannel(w, 2, offsets, std::vector<std::vector<float>>(keys, std::vector<float>(4, 1)));
        }
        case 2:
        case 3: {
            DeltaBlock b;
            b.bits = in.PickValueInArray({4, 8, 16, 12});
            const size_t n = in.ConsumeIntegralInRange<size_t>(0, 8);
            b.bias.assign(n, 0.5f);
            b.scale.assign(n, 0.25f);
            b.first.assign(n, 1);
            b.rows = Rows(in, keys, n);
            const uint16_t type = uint16_t(10 + in.ConsumeIntegralInRange<int>(0, 3));
            std::vector<uint16_t> offsets(n);
            // The pose evaluated later has 36 floats, so offsets 36 to 40 point past its end and
            // have to be kept from being written.
            for (uint16_t& o : offsets) o = in.ConsumeIntegralInRange<uint16_t>(0, 40);
            // Kind 2 gives a frame channel only for types 10 and 11. Everything else becomes a key
            // channel of type 12 or 13: kind 3 with type 10 is raised to 12, while kind 2 with
            // type 13 stays 13.
            if (kind == 2 && type < 12) return EmitDeltaFrameChannel(w, type, 3, b, uint16_t(keys), offsets);
            // One time fewer than there are keys, so a single key has none. The times are drawn
            // independently and may repeat or run backwards.
            std::vector<uint16_t> times(keys - 1);
            for (uint16_t& t : times) t = in.ConsumeIntegralInRange<uint16_t>(0, 30);
            return EmitDeltaKeyChannel(w, uint16_t(type < 12 ? type + 2 : type), 4, b, times, offsets);
        }
        case 4: {
            const uint16_t frames = in.ConsumeIntegralInRange<uint16_t>(0, 20);
            std::vector<uint8_t> samples(frames + 2, 0x40);
            return EmitFacingCurve(w, 5, frames, 0, in.ConsumeIntegral<uint8_t>(), {10, 10}, samples);
        }
        case 5: {
            std::vector<EventSpec> events(in.ConsumeIntegralInRange<size_t>(0, 6));
            // The time only grows by steps of 0 to 5, so events stay in order, and a step of 0
            // puts two at the same moment. The event numbers are not limited at all.
            float t = 0;
            for (auto& e : events) {
                e.number = in.ConsumeIntegral<int32_t>();
                t += in.ConsumeIntegralInRange<int>(0, 5);
                e.time = t;
            }
            *eventTrack = true;
            return EmitEventTrack(w, 6, events);
        }
        case 6: {
            const auto descriptors = Words(in, 6);
            const uint8_t size = in.ConsumeIntegralInRange<uint8_t>(0, 16);
            std::vector<AttributeRecord> records(keys);
            // Records sit 3 apart in time, and each carries 16 bytes, enough for the largest size
            // drawn above. The fill differs by record: the third, at time 6, is filled with 74.
            for (size_t i = 0; i < keys; ++i) records[i] = {float(i * 3), Bytes(16, uint8_t(i * 37))};
            return EmitAttributeTrack(w, 7, 20, descriptors, size, records);
        }
        case 7:
        case 8: {
            BlockKeys k;
            k.shift = in.ConsumeIntegralInRange<uint8_t>(0, 4);
            const size_t n = in.ConsumeIntegralInRange<size_t>(0, 3);
            const uint16_t type = kind == 7 ? 21 : 20;
            // Type 20 takes three codes for each component and type 21 takes one, so with three
            // components a row is 9 or 3 codes wide.
            k.rows = Rows(in, keys, n * (type == 20 ? 3 : 1));
            // The codes of this channel are kept to one byte, in every row.
            for (auto& r : k.rows)
                for (uint16_t& c : r) c &= 0xFF;
            // Without this branch the time list stays empty, so channels are tried both with and
            // without key times.
            if (in.ConsumeBool()) {
                for (size_t i = 1; i < keys; ++i) k.times.push_back(in.ConsumeIntegralInRange<uint16_t>(0, 40));
            }
            std::vector<uint16_t> offsets(n);
            for (uint16_t& o : offsets) o = in.ConsumeIntegralInRange<uint16_t>(0, 40);
            std::vector<BlockComponent> comps(n * 3);
            const auto constants = Words(in, 2);
            // Three floats go with each constant, so two constants need six values.
            std::vector<float> values(constants.size() * 3, 2.0f);
            return EmitScalarBlockChannel(w, type, 8, offsets, k, comps, constants, values);
        }
        case 9:
        case 10: {
            BlockKeys k;
            k.shift = in.ConsumeIntegralInRange<uint8_t>(0, 4);
            const size_t c = in.ConsumeIntegralInRange<size_t>(0, 3);
            k.rows = Rows(in, keys, 3 * c);
            // Only the row that opens a block keeps full 16-bit codes, and the rest are cut to a
            // byte. With a shift of 2, rows 0, 4 and 8 stay whole; with a shift of 0 every row
            // opens a block and none is cut.
            for (size_t i = 0; i < keys; ++i)
                if (i % (size_t(1) << k.shift))
                    for (uint16_t& v : k.rows[i]) v &= 0xFF;
            std::vector<uint8_t> bones(c);
            // A bone index may be any byte up to 255, far more than a pose of 36 floats can hold.
            for (uint8_t& b : bones) b = in.ConsumeIntegral<uint8_t>();
            const uint16_t type = kind == 9 ? 17 : 18;
            // Type 17 needs six code words for each bone and type 18 needs eight, and their values
            // are left unrestricted.
            std::vector<uint16_t> codes(c * (type == 17 ? 6 : 8));
            for (uint16_t& v : codes) v = in.ConsumeIntegral<uint16_t>();
            const std::vector<uint8_t> constantBones = {in.ConsumeIntegral<uint8_t>()};
            return EmitRotationBlockChannel(w, type, 9, k, bones, codes, constantBones, {1, 2, 3});
        }
        default: {
            BlockKeys k;
            k.shift = in.ConsumeIntegralInRange<uint8_t>(0, 4);
            const size_t c = in.ConsumeIntegralInRange<size_t>(0, 3);
            // Two codes for each bone in every key, all cut to a byte below, whichever row they
            // are in.
            k.rows = Rows(in, keys, 2 * c);
            for (auto& r : k.rows)
                for (uint16_t& v : r) v &= 0xFF;
            std::vector<uint8_t> bones(c);
            for (uint8_t& b : bones) b = in.ConsumeIntegral<uint8_t>();
            std::vector<uint16_t> codes(7 * c);
            for (uint16_t& v : codes) v = in.ConsumeIntegral<uint16_t>();
            return EmitAxisRotationChannel(w, 10, k, bones, codes);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    FuzzedDataProvider in(data, size);
    // Started afresh for each input and shut down at the end, so no state of the library passes
    // from one input to the next.
    if (!ZOLTAnim::Init(20000)) return 0;
    {
        elfobj::ObjectWriter w;
        std::vector<uint32_t> children;
        const size_t count = in.ConsumeIntegralInRange<size_t>(1, 5);
        bool events = false;
        // Record only ever sets the flag, so one event track among the children is enough to mark
        // the whole composite.
        for (size_t i = 0; i < count; ++i) children.push_back(Record(in, w, &events));
        // A record of any type number at all, as a composite's child.
        Bytes odd;
        // The high bit keeps the type at 0x8000 or above, so 0x0011 becomes 0x8011. It cannot
        // match the low type numbers used elsewhere here, and the record is just these four bytes.
        PutU16LE(odd, in.ConsumeIntegral<uint16_t>() | 0x8000u);
        PutU16LE(odd, 0);
        children.push_back(animwriter::EmitRaw(w, odd));
        const uint32_t composite = animwriter::EmitComposite(w, 1, 30, children);
        // The bank lives in a section of its own; the records' section is
        // cut short by a chosen number of bytes and ends the file, in a
        // block of its own, so that a record read past its section's end is
        // caught.
        const uint32_t data = w.Data();
        animwriter::EmitBank(w, "bank", {{"a", composite}, {"b", children.front()}}, 0, w.AddSection(".bank"));
        // Limited to the section's size so the subtraction below cannot wrap: for a section of 10
        // bytes, a drawn 64 becomes 10 and leaves it empty.
        const uint32_t cut = std::min<uint32_t>(in.ConsumeIntegralInRange<uint32_t>(0, 64), w.SectionSize(data));
        w.Truncate(data, w.SectionSize(data) - cut);
        elfobj::Layout layout;
        const Bytes bytes = w.Build(&layout, data);
        // The records' section begins here in the built file. Bytes before it go into one block
        // and the rest into another, and the loader is given both.
        const uint32_t split = layout.sectionOffsets[data];
        void* image = testsupport::LowCopy(bytes.data(), split);
        void* tail = testsupport::LowCopy(bytes.data() + split, bytes.size() - split);
        {
            // The loader has a scope of its own inside the two blocks' lifetime, so it is gone
            // before they are freed.
            ZOLT::DynamicLoader loader(image, split, tail, uint32_t(bytes.size() - split), false, nullptr);
            void* address = nullptr;
            if (loader.GetAddr("AnimationBank", "bank", &address)) {
                auto* bank = static_cast<ZOLTAnim::AnimationBank*>(address);
                ZOLTAnim::FnAnim* anim = bank->CreateInstance(bank->FindAnimation("a"));
                // The fuzzed records may yield no instance, which is an accepted outcome and ends
                // the work on this bank.
                if (anim) {
                    // The block holds exactly the 36 floats that the calls below are told about,
                    // so one float too many falls outside it.
                    float* pose = static_cast<float*>(testsupport::LowAlloc(36 * sizeof(float), "pose"));
                    uint8_t* attributes = static_cast<uint8_t*>(testsupport::LowAlloc(16, "attributes"));
                    Count counter;
                    ZOLTAnim::EventHandler** handlers =
                        static_cast<ZOLTAnim::EventHandler**>(testsupport::LowAlloc(4 * sizeof(void*), "handlers"));
                    // All four slots are filled, so any event number from 0 to 3 finds a handler
                    // and the others have to be turned away.
                    for (int i = 0; i < 4; ++i) handlers[i] = &counter;
                    for (int step = 0; step < 6 && in.remaining_bytes() >= 0; ++step) {
                        // Times run from -10 to 20 in quarters, so they can fall before the start
                        // or after the end. The two are drawn separately, so t0 may also be later
                        // than t1.
                        const float t0 = float(in.ConsumeIntegralInRange<int>(-40, 80)) / 4.0f;
                        const float t1 = float(in.ConsumeIntegralInRange<int>(-40, 80)) / 4.0f;
                        anim->EvaluateMasked(t1, pose, 36, nullptr);
                        // The game's animation table never evaluates a record holding an
                        // event track into a pose (its target would be taken as handlers):
                        // such a record reaches the handlers through FireEvents only.
                        if (!events) anim->Evaluate(t0, t1, pose, 36);
                        anim->FireEvents(t0, t1, handlers, 4, 0);
                        anim->DecodeAttributes(t1, attributes, 16);
                        float sample[36];
                        anim->Sample(t1, sample, 36);
                        anim->GetFacingCurve();
                        float length;
                        anim->GetLength(&length);
                    }
                    // Released while the loader and the file blocks still exist, since the
                    // instance was made from the bank inside them.
                    ZOLTAnim::ReleaseObject(anim);
                    testsupport::LowFree(pose);
                    testsupport::LowFree(attributes);
                    testsupport::LowFree(handlers);
                }
            }
        }
        testsupport::LowFree(image);
        testsupport::LowFree(tail);
    }
    ZOLTAnim::Shutdown();
    return 0;
}
