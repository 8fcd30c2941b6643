// Animation tables: ids from animation names, banks filed in bank order with
// the first entry of an id winning, car banks keeping lengths, bad banks and
// unknown record types, events routed to the receiver across loop wraps, and
// the routing table's hundred slots.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Source/Core/GameClock.h"
#include "Source/World/Characters/AnimTable.h"
#include "Source/World/Characters/AnimationChannels.h"
#include "Source/World/Render/SkeletonSystem.h"
#include "cmn/zolt/anim/Bank.h"
#include "nixa/print.h"
#include "tests/Source/TestHeap.h"
#include "tests/cmn/zolt/AnimTestImage.h"
#include "tests/support/PrintCapture.h"
#include "tests/support/ZoltHeap.h"
#include "tools/formats/anim.h"

namespace {

uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

TEST(AnimationIds, NamesGiveIdsByTheirLastCharacter) {
    struct Case {
        const char* name;
        int32_t type;
        bool car;
        int32_t id;
    } cases[] = {
        {"t12_q", 15, false, 12},
        {"t12_t", 15, false, 1000012},
        {"t12_e", 15, false, 2000012},
        {"t12_e", 1, false, 2000012},
        {"E_t7", 1, false, 2000007},
        {"E_t7", 15, false, 0},  // only event tracks are read this way
        {"E_t7", 1, true, 2000007},
        {"walk_q", 15, false, 0},  // no number: 0, the suffix still counts
        {"walk_t", 15, false, 1000000},
        {"t 5_q", 15, false, 5},  // scanf skips blanks before a number
        {"t-4_q", 15, false, -4},
        {"t99999999999_q", 15, false, 2147483647},
        {"anim_damage3_q", 15, true, 3},
        {"anim_damage3_t", 15, true, 1000003},
        {"anim_damage3_e", 15, true, 2000003},
        {"t3_q", 15, true, 0},  // a character name in a car bank
        {"anim_damage3_q", 15, false, 0},
        {"t3_x", 15, false, 0},
        {"", 1, false, 0},
        {nullptr, 1, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseAnimationId(c.name, c.type, c.car), c.id)
            << (c.name ? c.name : "(null)") << " type " << c.type << (c.car ? " car" : "");
}

// A bank with the animation library running and the event globals fresh.
class AnimTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGameHeap();
        ASSERT_TRUE(ZOLTAnim::Init(200000));
        ShutdownAnimEvents();
        savedTick = SimTick;
    }
    void TearDown() override {
        table.reset();
        image.reset();
        ShutdownAnimEvents();
        ZOLTAnim::Shutdown();
        SimTick = savedTick;
    }
    // A composite of the given length holding one raw channel.
    static uint32_t Base(elfobj::ObjectWriter& w, uint16_t length) {
        const uint32_t raw = animwriter::EmitRawChannel(w, 2, {0}, {{1.0f}, {2.0f}});
        return animwriter::EmitComposite(w, 1, length, {raw});
    }
    // An event track whose events are all "event.<name>", values as given.
    static uint32_t Events(elfobj::ObjectWriter& w, const char* name, const std::vector<std::pair<float, float>>& at) {
        std::vector<animwriter::EventSpec> specs;
        for (const auto& e : at) specs.push_back({0, e.first, Bits(e.second), 0});
        const uint32_t track = animwriter::EmitEventTrack(w, 3, specs);
        const uint32_t symbol = w.AddImport(std::string("event.") + name);
        for (size_t j = 0; j < at.size(); ++j) w.SetPointer(w.Data(), track + 8 + 16 * uint32_t(j), symbol, 0);
        return track;
    }
    void Link(elfobj::ObjectWriter& w, bool car = false) {
        image = std::make_unique<animtest::LinkedImage>(w, ResolveAnimBankSymbol);
        table = std::make_unique<AnimTable>();
        table->SetName("figure");
        filled = table->Fill(&image->Loader(), nullptr, false, car, CLASS_CHARACTER);
    }
    std::vector<int32_t> Ids() const {
        std::vector<int32_t> ids;
        for (ListNode* n = table->mpHead; n; n = n->mpNext) ids.push_back(static_cast<AnimTableEntry*>(n)->mId);
        return ids;
    }

    testsupport::LowZoltHeap heap;
    std::unique_ptr<animtest::LinkedImage> image;
    std::unique_ptr<AnimTable> table;
    bool filled = false;
    int savedTick = 0;
};

TEST_F(AnimTableTest, ACharacterBankIsFiledInBankOrderAndTheFirstEntryOfAnIdWins) {
    elfobj::ObjectWriter w;
    const uint32_t walk = Base(w, 30);
    const uint32_t walk2 = Base(w, 40);
    const uint32_t again = Base(w, 50);
    const uint32_t events = Events(w, "step", {{10, 2001}});
    animwriter::EmitBank(w, "bank",
                         {{"t9_q", walk}, {"t9_t", walk2}, {"t09_q", again}, {"E_t9", events}, {"stand", walk}});
    Link(w);
    ASSERT_TRUE(filled);
    // Names sorted by the bank: "E_t9", "stand", "t09_q", "t9_q", "t9_t".
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2000009, 0, 9, 9, 1000009}));
    EXPECT_EQ(table->mCount, 5);
    AnimTableEntry* base = table->FindEntry(9);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base, table->NodeAt(2)) << "the first of the two entries of id 9";
    EXPECT_STREQ(base->GetName(), "AnimTableEntry(9)");
    ASSERT_NE(base->mpAnimation, nullptr);
    EXPECT_EQ(base->mpAnimation->GetType(), ZOLTAnim::kTypeComposite);
    float length = 0;
    EXPECT_TRUE(base->mpAnimation->GetLength(&length));
    EXPECT_EQ(length, 50.0f);
    EXPECT_EQ(base->mLength, 0.0f) << "character banks keep no lengths";
    EXPECT_EQ(base->mRefs, 1) << "the table holds one reference";
    ASSERT_NE(table->FindEntry(2000009), nullptr);
    EXPECT_EQ(table->FindEntry(2000009)->mpAnimation->GetType(), ZOLTAnim::kTypeEventTrack);
    EXPECT_EQ(table->FindEntry(1234), nullptr);
    EXPECT_STREQ(table->Name(), "figure");
    // Renaming follows the id.
    base->SetId(77);
    EXPECT_STREQ(base->GetName(), "AnimTableEntry(77)");
    EXPECT_EQ(table->FindEntry(9), table->NodeAt(3));
}

TEST_F(AnimTableTest, ACarBankKeepsEachAnimationsLengthOr255WhenItCannotTell) {
    elfobj::ObjectWriter w;
    const uint32_t hood = Base(w, 24);
    const uint32_t events = Events(w, "crunch", {{3, 0}});
    const uint32_t odd = animwriter::EmitRaw(w, {7, 0, 0, 0, 0, 0, 0, 0});  // no length, not a bank type
    animwriter::EmitBank(w, "bank",
                         {{"anim_damage2_q", hood}, {"anim_damage2_e", events}, {"anim_damage5_q", odd}});
    Link(w, true);
    ASSERT_TRUE(filled);
    // Sorted by name: "anim_damage2_e" comes first.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2000002, 2, 5}));
    EXPECT_EQ(table->FindEntry(2)->mLength, 24.0f);
    EXPECT_EQ(table->FindEntry(2000002)->mLength, kAnimUnknownLength);
    // A type the factory may not bind plays nothing.
    EXPECT_EQ(table->FindEntry(5)->mpAnimation, nullptr);
    EXPECT_EQ(table->FindEntry(5)->mLength, kAnimUnknownLength);
}

TEST_F(AnimTableTest, BadBanksLeaveEmptyTables) {
    {
        // No bank in the module at all.
        elfobj::ObjectWriter w;
        Base(w, 10);
        PRINT_forgetdatafaults();
        testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
        Link(w);
        EXPECT_FALSE(filled);
        EXPECT_EQ(table->mCount, 0);
        EXPECT_EQ(table->FindEntry(0), nullptr);
        EXPECT_TRUE(out.contains({"figure", "no animation bank"})) << out.takeText();
        PRINT_forgetdatafaults();
    }
    {
        // A count far beyond the bank's tables: the bank holds none.
        elfobj::ObjectWriter w;
        const uint32_t walk = Base(w, 10);
        const uint32_t bank = animwriter::EmitBank(w, "bank", {{"t1_q", walk}});
        w.SetU32(w.Data(), bank + 4, 0x10000000u);
        Link(w);
        EXPECT_EQ(table->mCount, 0);
        EXPECT_EQ(table->FindEntry(1), nullptr);
    }
    {
        // Without a device nothing is loaded; the name is still kept, cut to its field.
        table = std::make_unique<AnimTable>();
        EXPECT_FALSE(table->Load("AVeryLongCharacterName", 3, CLASS_CHARACTER));
        EXPECT_STREQ(table->Name(), "AVeryLongChara" "c");
        EXPECT_EQ(strlen(table->Name()), 15u);
        EXPECT_EQ(table->mCount, 0);
        EXPECT_EQ(table->FindEntry(0), nullptr);
    }
}

TEST_F(AnimTableTest, AnimationsMixingEventsAndPoseValuesPlayNothing) {
    elfobj::ObjectWriter w;
    const uint32_t raw = animwriter::EmitRawChannel(w, 2, {0}, {{1.0f}, {2.0f}});
    const uint32_t events = Events(w, "step", {{1, 2001}});
    const uint32_t both = animwriter::EmitComposite(w, 1, 10, {raw, events});
    const uint32_t nested = animwriter::EmitComposite(w, 2, 10, {both});
    const uint32_t onlyEvents = animwriter::EmitComposite(w, 3, 10, {events});
    animwriter::EmitBank(w, "bank",
                         {{"t1_q", both}, {"t2_t", nested}, {"t3_e", both}, {"t4_e", onlyEvents}, {"t5_q", raw},
                          {"t6_q", events}, {"E_t7", events}, {"t8_e", raw}});
    PRINT_forgetdatafaults();
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_ALERT);
    Link(w);
    ASSERT_TRUE(filled);
    struct Case {
        int32_t id;
        bool plays, eventTrack;
    } cases[] = {{1, false, false},       {1000002, false, false}, {2000003, false, true},
                 {2000004, true, true},   {5, true, false},        {6, false, false},
                 {2000007, true, true},   {2000008, false, true}};
    for (const Case& c : cases) {
        const AnimTableEntry* e = table->FindEntry(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(e->mpAnimation != nullptr, c.plays) << c.id;
        EXPECT_EQ(e->mEventTrack, c.eventTrack) << c.id;
    }
    // The bank is named once, at the first of them.
    ASSERT_EQ(out.size(), 1u) << out.takeText();
    EXPECT_TRUE(out.contains({"figure", "\"t1_q\" mixes events into a pose animation"})) << out[0];
    PRINT_forgetdatafaults();
}

// Counts the events routed to it.
class Receiver : public AnimEventReceiver {
public:
    void DispatchAnimEvent(int32_t event, int32_t value) override { got.push_back({event, value}); }
    std::vector<std::pair<int32_t, int32_t>> got;
};

TEST_F(AnimTableTest, EventTracksFireThroughTheRoutingTableAcrossLoopWraps) {
    elfobj::ObjectWriter w;
    const uint32_t walk = Base(w, 30);
    const uint32_t events = Events(w, "step", {{10, 2004}, {28, 77.9f}});
    animwriter::EmitBank(w, "bank", {{"t4_q", walk}, {"E_t4", events}});
    Link(w);
    ASSERT_TRUE(filled);
    const int32_t step = GetAnimEventRegistry()->Find("step");
    ASSERT_GE(step, 0);
    Receiver receiver;
    AnimationChannels set;
    ASSERT_TRUE(set.Allocate(3, "test channels", CLASS_CHARACTER));
    set.SetChannel(0, table->FindEntry(4)->mpAnimation, 1.0f, 0.0f);
    set.SetChannelBlend(2, table->FindEntry(2000004)->mpAnimation, table->FindEntry(4)->mpAnimation, 1.0f, 0.0f);
    auto fire = [&](int ticks) {
        SimTick += ticks;
        const bool ended = set.Advance();
        SetAnimEventReceiver(&receiver);
        set.Evaluate(2, const_cast<ZOLTAnim::EventHandler**>(GetEventRouting()), kEventRoutingSlots);
        SetAnimEventReceiver(nullptr);
        return ended;
    };
    set.Restart();
    // Before the routing table is set up nothing is delivered.
    fire(12);
    EXPECT_TRUE(receiver.got.empty());
    ResetEventRouting();
    set.SetChannelFrame(0, 0.0f);
    set.SetChannelFrame(2, 0.0f);
    EXPECT_FALSE(fire(12));
    ASSERT_EQ(receiver.got.size(), 1u);
    EXPECT_EQ(receiver.got[0], std::make_pair(step, 2004));
    EXPECT_FALSE(fire(13));  // 25: nothing due
    EXPECT_EQ(receiver.got.size(), 1u);
    EXPECT_TRUE(fire(6));  // 31 passes the base's length: back to 0, the event at 28 fires
    ASSERT_EQ(receiver.got.size(), 2u);
    EXPECT_EQ(receiver.got[1], std::make_pair(step, 77)) << "values are truncated";
    EXPECT_FALSE(fire(11));  // the next lap meets 10 again
    ASSERT_EQ(receiver.got.size(), 3u);
    EXPECT_EQ(receiver.got[2].second, 2004);
    // Without a receiver events go nowhere.
    SimTick += 30;
    set.Advance();
    set.Evaluate(2, const_cast<ZOLTAnim::EventHandler**>(GetEventRouting()), kEventRoutingSlots);
    EXPECT_EQ(receiver.got.size(), 3u);
}

TEST_F(AnimTableTest, TheRoutingTableTakesAHundredEventNamesAndRefusesTheNextWithAReport) {
    int32_t found = 0;
    EXPECT_EQ(ResolveAnimBankSymbol("ZOLTAnimationBuffer", &found), GetAnimationBuffer());
    EXPECT_EQ(found, 1);
    for (int i = 0; i < kEventRoutingSlots; ++i) {
        const std::string name = "event.e" + std::to_string(i);
        found = 0;
        ResolveAnimBankSymbol(name.c_str(), &found);
        ASSERT_EQ(found, 1) << name;
    }
    EXPECT_EQ(GetAnimEventRegistry()->Count(), uint32_t(kEventRoutingSlots));
    // Names already known still resolve to their numbers.
    found = 0;
    const void* again = ResolveAnimBankSymbol("event.e42", &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again), uintptr_t(GetAnimEventRegistry()->Find("e42")));
    testsupport::DeviceCapture out(PRINTDEV_CONSOLE, PRINTCH_GENERAL);
    found = 1;
    EXPECT_EQ(ResolveAnimBankSymbol("event.one_too_many", &found), nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_NE(out.takeText().find("one_too_many"), std::string::npos);
    EXPECT_EQ(GetAnimEventRegistry()->Count(), uint32_t(kEventRoutingSlots));
    // Every registered event gets the sink; the slots stay within the table.
    ResetEventRouting();
    for (int i = 0; i < kEventRoutingSlots; ++i) EXPECT_NE(GetEventRouting()[i], nullptr) << i;
    // Names the registry does not take are not found.
    found = 1;
    EXPECT_EQ(ResolveAnimBankSymbol("printf", &found), nullptr);
    EXPECT_EQ(found, 0);
}

}  // namespace
