// Animation banks linked by the loader, composites over their channels, the
// event registry, event tracks across loop wraps, and attribute tracks; bad
// child types, self-holding composites, event numbers without a handler slot
// and descriptors past the buffer are refused or skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmn/zolt/AttributeTable.h"
#include "cmn/zolt/anim/Bank.h"
#include "cmn/zolt/anim/Channels.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tools/formats/anim.h"

namespace {

using namespace ZOLTAnim;

// Tests on this fixture emit their records into mWriter, call Link once everything is written, and
// then reach the linked records through mpImage or Bind. Instances a bank creates are handed to
// mObjects instead of being deleted in the test.
class BankTest : public animtest::RecordTest {};

// Five entries go into one bank: three good ones, of which "Walk" and "run" share a record, and
// two bad ones. Lookups, ids and instances are then checked against that mixture.
TEST_F(BankTest, BanksFindAnimationsByExactNameAndReportBadRecords) {
    const uint32_t raw = animwriter::EmitRawChannel(mWriter, 3, {1}, {{1}, {2}});
    const uint32_t walk = animwriter::EmitComposite(mWriter, 11, 2, {raw});
    const uint32_t run = animwriter::EmitComposite(mWriter, 12, 2, {raw});
    // A controller type inside a bank and an unknown signature number.
    Bytes controller;
    PutU16LE(controller, 7);
    PutU16LE(controller, 0);
    // The composite itself is well formed; only its child, a record of type 7, makes it count as
    // bad.
    const uint32_t bad = animwriter::EmitComposite(mWriter, 13, 2, {animwriter::EmitRaw(mWriter, controller)});
    const uint32_t badSig = animwriter::EmitSignatureChannel(mWriter, 4, {{9}}, {{0, 0, 0}});
    animwriter::EmitBank(mWriter, "bank", {{"walk", walk}, {"Walk", run}, {"run", run}, {"x", bad}, {"y", badSig}}, 77);
    animwriter::EmitBank(mWriter, "empty", {});
    Link();
    EXPECT_EQ(AnimationBank::LastBadRecords(), 0) << "the empty bank was constructed last";
    auto* bank = mpImage->Object<AnimationBank>("AnimationBank", "bank");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->mUserWord, 77u);
    // LastBadRecords speaks only for the bank constructed last, which at load was the empty one.
    // Constructing this bank again by hand brings up its own count: "x" and "y", so 2.
    AnimationBank::Construct(bank, nullptr);
    EXPECT_EQ(AnimationBank::LastBadRecords(), 2);
    const int32_t w = bank->FindAnimation("walk"), W = bank->FindAnimation("Walk");
    ASSERT_GE(w, 0);
    ASSERT_GE(W, 0);
    EXPECT_NE(w, W) << "case matters";
    EXPECT_EQ(bank->GetRecordId(w), 11);
    EXPECT_EQ(bank->GetRecordId(W), 12);
    EXPECT_EQ(bank->FindAnimation("walks"), -1);
    EXPECT_EQ(bank->FindAnimation(""), -1);
    // Index 99 is past the five entries and gives id 0 instead of reading beyond the table.
    EXPECT_EQ(bank->GetRecordId(99), 0);
    EXPECT_EQ(mpImage->Object<AnimationBank>("AnimationBank", "empty")->FindAnimation("walk"), -1);

    FnAnim* instance = bank->CreateInstance(bank->FindAnimation("run"));
    ASSERT_NE(instance, nullptr);
    mObjects.push_back(instance);
    // The filler -7 is not a value of the channel, so a slot that was never written cannot pass
    // for a result.
    std::vector<float> pose(12, -7.0f);
    instance->Evaluate(0, 1, pose.data(), 12);
    // The raw channel drives slot 1 with the frames 1 and 2; time 1 picks the second frame, hence
    // 2.
    EXPECT_EQ(pose[1], 2.0f);
    EXPECT_EQ(bank->CreateInstance(bank->FindAnimation("y")), nullptr) << "not a composite";
    EXPECT_EQ(bank->CreateInstance(-1), nullptr);
}

// Each kind of record as the last thing in its section, whole and then one
// byte short of the bytes it reads (hand-counted): the bank keeps the whole
// one and leaves the short one out, so nothing reads past the section.
TEST_F(BankTest, ARecordCutShortByItsSectionIsLeftOut) {
    using namespace animwriter;
    using Emit = std::function<uint32_t(elfobj::ObjectWriter&)>;
    // Kept apart from the table only for its length; like the rows below it gives its record id 7,
    // which the loop checks.
    auto emitDeltaFrame = [](elfobj::ObjectWriter& w) {
        DeltaBlock b;
        b.bias = {0, 0};
        b.scale = {1, 1};
        b.first = {1, 2};
        b.rows = {{1, 2}, {3, 4}};
        return EmitDeltaFrameChannel(w, 10, 7, b, 3, {0, 1});
    };
    // A shared starting point for the three block-keyed rows. Each lambda changes its own copy, so
    // the order in which they run does not matter.
    BlockKeys keys;
    keys.shift = 2;
    // The extent counts the bytes from the record's start to the last one it reads, without
    // padding the emitter may add. The signature channel, for example, comes to 16 + 32 + 56 =
    // 104, the last term being two frames of seven floats.
    struct Row {
        const char* what;
        Emit emit;
        uint32_t extent;
    } rows[] = {
        {"signature channel", [](elfobj::ObjectWriter& w) {
             return EmitSignatureChannel(w, 7, {{kSigQuaternion}, {kSigTranslation}}, {{0, 0, 0, 1}, {0, 0, 0, 1}});
         }, 16 + 8 * 4 + 4 * 7 * 2},
        {"raw channel", [](elfobj::ObjectWriter& w) { return EmitRawChannel(w, 7, {0, 1, 2}, {{1, 2, 3}, {4, 5, 6}}); },
         8 + 2 * 4 + 4 * 3 * 2},
        {"event track", [](elfobj::ObjectWriter& w) { return EmitEventTrack(w, 7, {{0, 1}, {1, 2}, {0, 3}}); },
         8 + 16 * 3},
        {"facing curve", [](elfobj::ObjectWriter& w) {
             // The extent is 10 bytes of header, then one byte for each of the two values and the
             // six values: 18.
             return EmitFacingCurve(w, 7, 5, 0, 0, {10, 10}, {0, 40, 80, 120, 160, 200});
         }, 10 + 2 + 6},
        {"attribute track", [](elfobj::ObjectWriter& w) {
             return EmitAttributeTrack(w, 7, 9, {3 << 13, (3 << 13) | 1}, 8,
                                       {{0, {1, 2}}, {3, {3, 4}}, {6, {5, 6}}});
         }, 16 + 3 * 8},
        {"delta frame channel", emitDeltaFrame, 10 + 2 * 2},
        {"scalar block channel", [&](elfobj::ObjectWriter& w) {
             BlockKeys k = keys;
             k.rows = {{100, 200}, {1, 2}, {3, 4}};
             return EmitScalarBlockChannel(w, 21, 7, {0, 1}, k, std::vector<BlockComponent>(2));
         }, 20 + 12 * 2 + 8},
        {"rotation block channel", [&](elfobj::ObjectWriter& w) {
             BlockKeys k = keys;
             k.rows = {{100, 200, 300}, {1, 2, 3}, {4, 5, 6}};
             return EmitRotationBlockChannel(w, 17, 7, k, {0}, {1, 2, 3, 4, 5, 6}, {1}, {1, 2, 3});
         }, 18 + 12 + 6 + 3 * 2 + 2 + 6},
        {"axis rotation channel", [&](elfobj::ObjectWriter& w) {
             BlockKeys k = keys;
             k.rows = {{10, 20}, {1}, {2}};
             return EmitAxisRotationChannel(w, 7, k, {0}, {1, 2, 3, 4, 5, 6, 1});
         }, 16 + 14 + 2 + 2},
        {"composite", [](elfobj::ObjectWriter& w) {
             const uint32_t a = EmitRawChannel(w, 3, {0}, {{1}});
             const uint32_t b = EmitRawChannel(w, 4, {1}, {{2}});
             // The children are written first, so the composite is the last record and a cut
             // shortens its pointer list, not a child.
             return EmitComposite(w, 7, 2, {a, b});
         }, 12 + 4 * 2},
    };
    for (const Row& r : rows) {
        for (uint32_t cut : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << r.what << (cut ? ", cut" : ", whole"));
            elfobj::ObjectWriter w;
            const uint32_t at = r.emit(w);
            // Guards the hand-counted extent. If it were larger than what was written, the
            // truncation below would not leave the section ending where the record does.
            ASSERT_GE(w.SectionSize(w.Data()), at + r.extent) << "the emitter wrote fewer bytes than counted";
            // The bank gets a section of its own, because truncating the data section must shorten
            // the record and leave the bank's table whole.
            EmitBank(w, "bank", {{"x", at}}, 0, w.AddSection(".bank"));
            // Ends the section exactly at the extent, or one byte before it. The raw channel's 40
            // bytes, for example, become 39, and its last float is incomplete.
            w.Truncate(w.Data(), at + r.extent - cut);
            animtest::LinkedImage image(w);
            auto* bank = image.Object<AnimationBank>("AnimationBank", "bank");
            ASSERT_NE(bank, nullptr);
            // The cut doubles as the expected count: 0 bad records for the whole run, 1 for the
            // short one.
            EXPECT_EQ(AnimationBank::LastBadRecords(), int32_t(cut));
            // An entry that was left out keeps its index but answers with id 0; a kept one gives
            // the id 7 that every row uses.
            EXPECT_EQ(bank->GetRecordId(0), cut ? 0 : 7);
            FnAnim* made = bank->CreateInstance(0);
            if (made) mObjects.push_back(made);
            // The extent 20 singles out the composite row, since no other row has that size. A new
            // row of 20 bytes would be taken for a composite here.
            EXPECT_EQ(made != nullptr, cut == 0 && r.extent == 12 + 4 * 2) << "only the whole composite is made";
        }
    }
}

// The composite's header is built by hand so that it can stand before its second child. That child
// has to be last in the section for the truncation to reach it and nothing else.
TEST_F(BankTest, ACompositesChildCutShortIsLeftOutOfIt) {
    const uint32_t data = mWriter.Data();
    const uint32_t first = animwriter::EmitRawChannel(mWriter, 3, {0}, {{5}});
    Bytes head;
    PutU16LE(head, 15);
    PutU16LE(head, 9);
    PutU32LE(head, 0);
    // The number of children; two empty pointer slots follow at offsets 12 and 16 and are filled
    // in once both children have an address.
    PutU16LE(head, 2);
    PutU16LE(head, 2);
    PutU32LE(head, 0);
    PutU32LE(head, 0);
    const uint32_t composite = animwriter::EmitRaw(mWriter, head);
    // The second child, last in the section, loses its final float.
    const uint32_t last = animwriter::EmitRawChannel(mWriter, 4, {1}, {{6}, {7}});
    mWriter.SetPointer(data, composite + 12, mWriter.SectionSymbol(data), first);
    mWriter.SetPointer(data, composite + 16, mWriter.SectionSymbol(data), last);
    animwriter::EmitBank(mWriter, "bank", {{"c", composite}}, 0, mWriter.AddSection(".bank"));
    // Keeps the 8-byte header, 4 bytes of channel list and the first frame's float. The second
    // frame, holding 7, is gone.
    mWriter.Truncate(data, last + 8 + 4 + 4);
    Link();
    auto* bank = mpImage->Object<AnimationBank>("AnimationBank", "bank");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(AnimationBank::LastBadRecords(), 1) << "reported for the child it lost, but kept";
    FnAnim* instance = bank->CreateInstance(0);
    ASSERT_NE(instance, nullptr);
    mObjects.push_back(instance);
    auto* c = static_cast<FnComposite*>(instance);
    ASSERT_NE(c->Child(0), nullptr);
    EXPECT_EQ(c->Child(1), nullptr) << "the short child is left out";
    std::vector<float> pose(12, -1.0f);
    c->Evaluate(0, 0, pose.data(), 12);
    EXPECT_EQ(pose[0], 5.0f);
    // Slot 1 belonged to the lost child, so it keeps the filler, while the surviving child still
    // writes its 5 into slot 0.
    EXPECT_EQ(pose[1], -1.0f);
}

// A table that does not fit its section is dropped as a whole: the count becomes 0 and even the
// one entry that is really there cannot be found.
TEST_F(BankTest, BankTablesAndNamesPastTheirSectionHoldNothing) {
    const uint32_t raw = animwriter::EmitRawChannel(mWriter, 3, {0}, {{5}});
    const uint32_t walk = animwriter::EmitComposite(mWriter, 11, 1, {raw});
    const uint32_t section = mWriter.AddSection(".bank");
    const uint32_t at = animwriter::EmitBank(mWriter, "bank", {{"walk", walk}}, 0, section);
    // A count far beyond the one-entry table.
    mWriter.SetU32(section, at + 4, 1000);
    Link();
    auto* bank = mpImage->Object<AnimationBank>("AnimationBank", "bank");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->mCount, 0);
    EXPECT_EQ(bank->FindAnimation("walk"), -1);
    EXPECT_EQ(bank->CreateInstance(0), nullptr);
}

// Composites sharing their children: five levels of 64 give a thousand
// million records to walk. The checks stop early and refuse the record:
// the bank's (with the loader's measure) and the plain record check.
TEST_F(BankTest, CompositesSharingChildrenWithoutEndAreRefused) {
    // Writes just six records, but each composite points 64 times at the level below, so a walk
    // that follows every pointer meets the raw channel 64^5 = 1,073,741,824 times.
    auto emit = [](elfobj::ObjectWriter& w) {
        uint32_t level = animwriter::EmitRawChannel(w, 3, {0}, {{1}});
        for (int depth = 0; depth < 5; ++depth)
            level = animwriter::EmitComposite(w, uint16_t(20 + depth), 1, std::vector<uint32_t>(64, level));
        return level;
    };
    animwriter::EmitBank(mWriter, "bank", {{"deep", emit(mWriter)}});
    Link();
    EXPECT_EQ(AnimationBank::LastBadRecords(), 1);
    auto* bank = mpImage->Object<AnimationBank>("AnimationBank", "bank");
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->CreateInstance(0), nullptr) << "left out of the bank";

    elfobj::ObjectWriter plain;
    // Linked under a plain record symbol with no bank around it, so CheckRecord has to stop by its
    // own limit.
    plain.AddTypedSymbol("TestRecord", "deep", plain.Data(), emit(plain), 4);
    animtest::LinkedImage image(plain);
    EXPECT_FALSE(CheckRecord(image.Object<uint8_t>("TestRecord", "deep")));
}

// One composite holds a raw channel, a record it must leave out and a facing curve, together with
// an attribute table. Length, pose, facing curve and attributes are all asked of the composite.
TEST_F(BankTest, CompositesHandEveryOperationToTheirChildren) {
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 5; ++i) frames.push_back({float(i)});
    const uint32_t raw = animwriter::EmitRawChannel(mWriter, 3, {2}, frames);
    const uint32_t facing = animwriter::EmitFacingCurve(mWriter, 4, 5, 0, 0, {}, {0, 255, 0, 255, 0, 255});
    const uint32_t table = animwriter::EmitAttributeTable(mWriter, {{5, 9}, {1, 2}});
    Bytes controller;
    PutU16LE(controller, 7);
    PutU16LE(controller, 0);
    const uint32_t odd = animwriter::EmitRaw(mWriter, controller);
    Name("c", animwriter::EmitCompositeWithTable(mWriter, 21, 60, {raw, odd, facing}, table));
    Link();
    auto* c = Bind<FnComposite>(kTypeComposite, "c");
    EXPECT_EQ(c->GetId(), 21);
    // The refused child leaves a null in its slot and the others keep their indices, so operations
    // that go over the children have to step over the gap.
    EXPECT_EQ(c->Child(1), nullptr) << "a controller type is left out";
    ASSERT_NE(c->Child(0), nullptr);
    EXPECT_NE(c->GetFacingCurve(), nullptr);
    uint32_t value = 0;
    EXPECT_TRUE(ZOLT::AttributeTable::GetValue(c->GetAttributeTable(), 5, &value));
    EXPECT_EQ(value, 9u);
    EXPECT_FALSE(ZOLT::AttributeTable::GetValue(c->GetAttributeTable(), 4, &value));
    float length = 0;
    ASSERT_TRUE(c->GetLength(&length));
    EXPECT_EQ(length, 60.0f);
    std::vector<float> pose(12, -7.0f);
    EXPECT_FALSE(c->EvaluateMasked(1.5f, pose.data(), 12, nullptr)) << "no child here answers a masked evaluation";
    c->Evaluate(0, 1, pose.data(), 12);
    EXPECT_EQ(pose[2], 1.0f);
    c->SetTimeScaled(true);
    // The factor comes from key 1 of the attribute table, here 2. It divides the length, 60 / 2 =
    // 30, and multiplies the time, so time 1 reads the children's frame 2.
    EXPECT_EQ(c->mTimeFactor, 2);
    ASSERT_TRUE(c->GetLength(&length));
    EXPECT_EQ(length, 30.0f);
    c->Evaluate(0, 1, pose.data(), 12);
    EXPECT_EQ(pose[2], 2.0f) << "times reach the children scaled";
    // Rebinding releases the children.
    c->SetData(mpImage->Object<uint8_t>("TestRecord", "c"));
    // The same record is bound a second time, and its children have to be there again afterwards.
    EXPECT_NE(c->Child(0), nullptr);
}

// A factor of 0 must mean "not scaled": dividing the length by it or multiplying the time by it
// would give no usable answer. All three composites therefore keep length 60.
TEST_F(BankTest, ScaledTimeWithoutAFactorRunsAsUnscaled) {
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 5; ++i) frames.push_back({float(i)});
    const uint32_t raw = animwriter::EmitRawChannel(mWriter, 3, {2}, frames);
    // No table; a table without key 1; key 1 whose low byte is 0.
    Name("none", animwriter::EmitComposite(mWriter, 31, 60, {raw}));
    const uint32_t other = animwriter::EmitAttributeTable(mWriter, {{5, 9}});
    // 256 is 0x100: the key is present and its value is not zero, but the low byte is.
    const uint32_t zero = animwriter::EmitAttributeTable(mWriter, {{1, 256}});
    Name("other", animwriter::EmitCompositeWithTable(mWriter, 32, 60, {raw}, other));
    Name("zero", animwriter::EmitCompositeWithTable(mWriter, 33, 60, {raw}, zero));
    Link();
    for (const char* name : {"none", "other", "zero"}) {
        auto* c = Bind<FnComposite>(kTypeComposite, name);
        c->SetTimeScaled(true);
        EXPECT_EQ(c->mTimeFactor, 0) << name;
        float length = 0;
        ASSERT_TRUE(c->GetLength(&length)) << name;
        EXPECT_EQ(length, 60.0f) << name;
        // The length it reports is the one it plays: time runs on as given.
        std::vector<float> pose(12, -7.0f);
        c->Evaluate(0, 3, pose.data(), 12);
        EXPECT_EQ(pose[2], 3.0f) << name;
    }
}

// The record's only child pointer, at offset 12, leads back to the record itself. The main check
// is that each call returns at all; following the pointer without a limit would recurse until the
// stack ran out.
TEST_F(BankTest, ACompositeHoldingItselfStops) {
    const uint32_t data = mWriter.Data();
    Bytes record;
    PutU16LE(record, 15);
    PutU16LE(record, 1);
    PutU32LE(record, 0);
    PutU16LE(record, 1);
    PutU16LE(record, 10);
    PutU32LE(record, 0);
    const uint32_t at = animwriter::EmitRaw(mWriter, record);
    mWriter.SetPointer(data, at + 12, mWriter.SectionSymbol(data), at);
    Name("loop", at);
    Link();
    auto* c = Bind<FnComposite>(kTypeComposite, "loop");
    // The record check refuses the loop, yet the composite is bound all the same, so the calls
    // below have to stop on their own.
    EXPECT_FALSE(CheckRecord(mpImage->Object<uint8_t>("TestRecord", "loop")));
    std::vector<float> pose(12, 0.0f);
    c->Evaluate(0, 1, pose.data(), 12);
    EXPECT_FALSE(c->EvaluateMasked(1, pose.data(), 12, nullptr));
    EXPECT_EQ(c->GetFacingCurve(), nullptr);
}

TEST(EventRegistryTest, RegistersPrefixedNamesOnceAndGrows) {
    // Starts with room for 2, so registering six names makes it grow; the lookups afterwards show
    // that numbers and names survived.
    EventRegistry registry(2);
    int32_t n = -1;
    // Refused because the name lacks the "event." prefix.
    EXPECT_FALSE(registry.Register("step", &n));
    EXPECT_FALSE(registry.Register(nullptr, &n));
    const char* names[] = {"event.step", "event.jump", "event.Step", "event.alpha", "event.zed", "event.mid"};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(registry.Register(names[i], &n));
        // Numbers are given out in order of registration, and "event.step" and "event.Step" are
        // two different names.
        EXPECT_EQ(n, i);
    }
    ASSERT_TRUE(registry.Register("event.jump", &n));
    EXPECT_EQ(n, 1) << "a name registered again keeps its number";
    EXPECT_EQ(registry.Count(), 6u);
    // Lookups take the name without its prefix; adding 6 skips the characters of "event.".
    for (int i = 0; i < 6; ++i) EXPECT_EQ(registry.Find(names[i] + 6), i);
    EXPECT_EQ(registry.Find("nothing"), -1);
    EXPECT_STREQ(registry.NameOf(3), "alpha");
    // Six names have the numbers 0 to 5, so 6 is the first number without a name.
    EXPECT_EQ(registry.NameOf(6), nullptr);

    EventRegistry::ListHandler a, b;
    // The caller owns the array of list heads, indexed by event number. The handlers are linked
    // through their own mpNext, so they must live as long as they are in a list.
    EventRegistry::ListHandler* heads[6] = {};
    EXPECT_TRUE(registry.AddHandler(heads, 6, "jump", &a));
    EXPECT_TRUE(registry.AddHandler(heads, 6, "jump", &b));
    // A new handler goes to the front: "jump" has number 1, and its list now reads b, then a.
    EXPECT_EQ(heads[1], &b);
    EXPECT_EQ(b.mpNext, &a);
    EXPECT_TRUE(registry.RemoveHandler(heads, 6, "jump", &b));
    EXPECT_EQ(heads[1], &a);
    EXPECT_FALSE(registry.AddHandler(heads, 6, "none", &b));
    // An array of one head serves number 0 only, and "jump" needs index 1.
    EXPECT_FALSE(registry.AddHandler(heads, 1, "jump", &b)) << "no head for that number";
    EXPECT_TRUE(registry.ClearHandlers(heads, 6, "jump"));
    EXPECT_EQ(heads[1], nullptr);
}

// Notes two times for each event: the one stored in the track's entry and the one passed by the
// caller, which the test shows to be the end of the interval.
class Recorder : public EventHandler {
public:
    void OnEvent(float time, const void* entry, uint32_t user) override {
        // The event's own time is the float at offset 4 of the entry, after its number.
        float at;
        memcpy(&at, static_cast<const uint8_t*>(entry) + 4, 4);
        mFired.push_back(at);
        mTimes.push_back(time);
        mUser = user;
    }
    std::vector<float> mFired, mTimes;
    uint32_t mUser = 0;
};

// The track mixes events at the same time, two near its end, and the numbers 9 and -3, which fall
// outside the two handler slots.
TEST_F(BankTest, EventTracksFireTheRightEventsAcrossWraps) {
    Name("events", animwriter::EmitEventTrack(mWriter, 1,
                                              {{0, 1}, {0, 5}, {1, 5}, {0, 10}, {0, 28.5f}, {1, 29}, {9, 12}, {-3, 13}}));
    Link();
    auto* track = Bind<FnEventTrack>(kTypeEventTrack, "events");
    Recorder recorder;
    EventHandler* handlers[2] = {&recorder, &recorder};
    // An interval leaves out its start and includes its end: 0 to 5 fires 1, 5 and 5, and 5 to 10
    // fires only 10. When both ends are equal, the events at exactly that time fire. An end before
    // the start means the track wrapped: 28 to 2 fires 28.5 and 29, then 1.
    const struct {
        float t0, t1;
        std::vector<float> fired;
    } calls[] = {
        {0, 5, {1, 5, 5}},
        {5, 5, {5, 5}},
        {5, 10, {10}},
        {10, 14, {}},  // events 9 and -3 have no handler slot
        {28, 2, {28.5f, 29, 1}},
        {1, 1, {1}},
        {1, 4, {}},
        {40, 40, {}},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(testing::Message() << c.t0 << " to " << c.t1);
        recorder.mFired.clear();
        EXPECT_TRUE(track->FireEvents(c.t0, c.t1, handlers, 2, 42));
        EXPECT_EQ(recorder.mFired, c.fired);
    }
    EXPECT_EQ(recorder.mUser, 42u);
    recorder.mFired.clear();
    // Evaluate does the same job through the general call, with the handler array in place of the
    // output buffer and the number of handlers as its size.
    track->Evaluate(0, 5, handlers, 2);
    EXPECT_EQ(recorder.mFired, (std::vector<float>{1, 5, 5}));
    EXPECT_EQ(recorder.mTimes.back(), 5.0f) << "handlers get the end of the interval";
}

// Descriptor: width class, destination size, destination offset.
uint16_t Field(uint32_t widthClass, uint32_t size, uint32_t offset) {
    // The class takes the top three bits, the size the next two and the offset the low eleven, so
    // offsets end at 2047. Field(4, 3, 8) gives 0x8000 + 0x1800 + 8 = 0x9808. Nothing is masked:
    // too large an offset would spill into the size.
    return uint16_t(widthClass << 13 | size << 11 | offset);
}

// Judges the unpacked attributes, not the stored bytes: offset 8 is where the test's 16-bit field
// lands.
class AcceptOne : public AttributePredicate {
public:
    bool Accept(const uint8_t* record) override {
        uint32_t v;
        memcpy(&v, record + 8, 4);
        return v == 1;
    }
};

TEST_F(BankTest, AttributeTracksUnpackFieldsAndMoveTheirCursor) {
    // Bits are taken from the top of each byte. 0xCB is 1 10 0101 1, which the fields of 1, 2, 4
    // and 1 bits read as 1, 2, 5 and 1. The 16-bit field then reads 0x34 0x12 as 0x1234.
    const std::vector<uint16_t> fields = {Field(0, 0, 0), Field(1, 0, 1), Field(2, 0, 2), Field(0, 1, 4),
                                          Field(4, 3, 8), Field(6, 0, 12), Field(3, 0, 200)};
    Name("attrs", animwriter::EmitAttributeTrack(mWriter, 1, 30, fields, 8,
                                                 {{0, {0xCB, 0x34, 0x12, 0x7F}},
                                                  {10, {0x00, 0xEF, 0xBE, 0x01}},
                                                  {20, {0xFF, 0x01, 0x00, 0x02}}}));
    // Fields wider than the record, and a nibble across a byte edge.
    Name("wide", animwriter::EmitAttributeTrack(mWriter, 2, 30, {Field(5, 3, 0)}, 6, {{0, {}}}));
    // The fields take 2 + 4 + 4 bits, so the third would start at bit 6 and end in the next byte.
    Name("edge", animwriter::EmitAttributeTrack(mWriter, 3, 30, {Field(1, 0, 0), Field(2, 0, 1), Field(2, 0, 2)}, 8,
                                                {{0, {}}}));
    Link();
    auto* track = Bind<FnAttributeTrack>(kTypeAttributeTrack, "attrs");
    float length = 0;
    ASSERT_TRUE(track->GetLength(&length));
    EXPECT_EQ(length, 30.0f);
    // The times jump forwards and backwards on purpose, as each search starts from the cursor the
    // last one left. Time 10 already selects the record that starts at 10, and -1, before the
    // first, selects record 0.
    struct Case {
        float t;
        int record;
    } cases[] = {{15, 1}, {-1, 0}, {25, 2}, {12, 1}, {0, 0}, {10, 1}};
    // The byte at offset 12 repeats the low byte of the 16-bit value. The last field, aimed at
    // offset 200, is past the 16-byte buffer and leaves no trace.
    const uint8_t expected[3][13] = {
        {1, 2, 5, 0, 1, 0, 0, 0, 0x34, 0x12, 0, 0, 0x34},
        {0, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0xBE, 0, 0, 0xEF},
        {1, 3, 15, 0, 1, 0, 0, 0, 0x01, 0x00, 0, 0, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        uint8_t out[16];
        memset(out, 0, sizeof out);
        track->Evaluate(0, c.t, out, sizeof out);
        EXPECT_EQ(track->mCursor, c.record);
        EXPECT_EQ(0, memcmp(out, expected[c.record], 13));
        // The first byte after the last field that fits must stay as memset left it.
        EXPECT_EQ(out[13], 0);
    }
    AcceptOne predicate;
    float time = 0;
    ASSERT_TRUE(track->FindNextEvent(&predicate, 5, &time));
    // Only the record at 20 unpacks to 1 at offset 8; the one at 10 gives 0xBEEF. The search looks
    // strictly after the given time, so starting at 20 finds nothing.
    EXPECT_EQ(time, 20.0f);
    EXPECT_FALSE(track->FindNextEvent(&predicate, 20, &time));
    for (const char* name : {"wide", "edge"}) {
        auto* bad = Bind<FnAttributeTrack>(kTypeAttributeTrack, name);
        EXPECT_TRUE(bad->IsBad()) << name;
        uint8_t out[16] = {};
        // A track marked bad refuses to decode at all, even into a buffer with room to spare.
        EXPECT_FALSE(bad->DecodeAttributes(0, out, sizeof out));
    }
}

}  // namespace
