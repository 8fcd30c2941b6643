// The interactive music engine's entry points: bank registration and keys,
// bad bank data, track names, the pending-event queue, control and volume
// values, the busy engine and pause.
#include <cstring>

#include "tests/Source/Audio/Velto/VeltoFakes.h"

namespace {

using velto::gVelto;
using velto::Track;

// The tests call the music engine's entry points and check both the returned codes and the state
// in gVelto, with the fixture's sound engine showing what was started. Each adds a bank before its
// tracks, since a track is made under the bank's key. A key holds the bank number and the instance
// in its top byte and one bit per track below. Posts and jumps only leave work behind;
// VELTOTEST_tasktick carries it out, unless the engine is locked or paused.
TEST_F(VeltoTest, BanksOfOneNumberTakeInstanceBitsAndMasksSelectByBothNibbles) {
    EXPECT_EQ(AddBank(VeltoTwoTrackBank(1)), 1);
    EXPECT_EQ(AddBank(VeltoTwoTrackBank(1)), 1);
    EXPECT_EQ(AddBank(VeltoTwoTrackBank(2)), 2);
    // Bank number n sets bit 24 + n and the instance one bit from 28 up: number 1 gives 0x02 and
    // the first instance 0x10, together 0x12. The second bank of number 1 gets 0x20 instead, and
    // number 2 gives 0x04.
    EXPECT_EQ(gVelto.slots[0].key, 0x12000000);
    EXPECT_EQ(gVelto.slots[1].key, 0x22000000);
    EXPECT_EQ(gVelto.slots[2].key, 0x14000000);
    const int32_t first = AddSampleTrack(0x12000000, 0, 100);
    const int32_t second = AddSampleTrack(0x22000000, 0, 100);
    // The bank's key with bit 0 set for track index 0; index 1 would set bit 1.
    EXPECT_EQ(first, 0x12000001);
    EXPECT_EQ(second, 0x22000001);
    // Bits 24 + 1 and 28 select only the first instance.
    EXPECT_EQ(VELTO_gettrack(0x12000001), gVelto.slots[0].tracks[0]);
    EXPECT_EQ(VELTO_gettrack(0x22000001), gVelto.slots[1].tracks[0]);
    // Both instance bits are set, so both banks match and the first slot wins.
    EXPECT_EQ(VELTO_gettrack(0x32000001), gVelto.slots[0].tracks[0]);
    EXPECT_EQ(VELTO_gettrack(0x14000001), nullptr);  // bank 2 has no track
    EXPECT_EQ(VELTO_getitem(0x12000002), VELTOERR_NOTRACK);
    // Counting tests slot positions, not bank numbers.
    EXPECT_EQ(VELTO_counttracks(0x01000000), 1);
    // Bits 24 and 25 take slots 0 and 1 with a track each, although no bank here has number 0.
    EXPECT_EQ(VELTO_counttracks(0x03000000), 2);
    EXPECT_EQ(AddSampleTrack(0x12000000, 0, 100), VELTOERR_TAKEN);
    // Takes the fourth and last slot, so the next bank is refused for lack of room.
    EXPECT_EQ(AddBank(VeltoTwoTrackBank(1)), 1);
    EXPECT_EQ(AddBank(VeltoTwoTrackBank(3)), VELTOERR_BANK) << "four slots only";
}

TEST_F(VeltoTest, DamagedBankDataIsRefusedWithoutReadingPastIt) {
    const Bytes good = WriteVeltoBank(VeltoTwoTrackBank());
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // The offset is stored low byte first and counted in units of four bytes: a stored 20 means
    // byte 80. The cases below use it to reach fields inside node 0.
    const size_t node0 = size_t(good[36] | good[37] << 8) * 4;
    const Case cases[] = {
        {"tag", 0, 'y'},
        {"first format byte", 4, 2},
        {"second format byte", 5, 3},
        {"bank number past 3", 12, 4},
        {"no nodes", 18, 0},
        {"node count past the data", 19, 0x40},
        {"node offset past the data", 37, 0x7F},
        {"node offset into the index", 36, 1},
        {"node played by track 24", node0 + 2, 24},
        {"branches past the data", node0 + 11, 200},
        {"remap groups past the data", 17, 250},
    };
    // Each case changes one byte of a fresh copy, so the rest of the bank is valid and the refusal
    // comes from that byte.
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        banks.push_back(bad);
        EXPECT_EQ(VELTO_addbank(banks.back().data(), int32_t(bad.size())), VELTOERR_BANK) << c.what;
    }
    EXPECT_EQ(VELTO_addbank(good.data(), 35), VELTOERR_BANK) << "shorter than its head";
    EXPECT_EQ(VELTO_addbank(nullptr, 100), VELTOERR_BANK);
    // Every truncation is refused or read inside its bytes (ASan watches).
    for (size_t size = 0; size < good.size(); ++size) {
        // A copy of exactly this size, so that a read past the end leaves the allocation and ASan
        // reports it. Passing good with a smaller size would hide such a read.
        std::vector<uint8_t> part(good.begin(), good.begin() + long(size));
        const int32_t r = VELTO_addbank(part.data(), int32_t(size));
        if (r >= 0) {
            // Reads nodes on both sides of the valid range, as the bank has five. The last call
            // lets go of the selection, which keeps the engine busy.
            for (int32_t n = -1; n < 8; ++n) VELTO_selectbanknumber(0), VELTO_nodestart(n), VELTO_selectbank(0);
            // The engine must drop the bank before part is destroyed at the end of this pass.
            VELTOTEST_reset();
        }
    }
    // Had the refused banks kept their slots, the four would be used up by now.
    EXPECT_GE(AddBank(VeltoTwoTrackBank()), 0) << "a good bank after all that";
}

TEST_F(VeltoTest, ShortNamesAreTheInstanceAndTheLettersOfTheBaseName) {
    AddBank(VeltoTwoTrackBank());
    AddBank(VeltoTwoTrackBank());
    struct Case {
        int32_t key;
        const char* file;
        const char* name;
    };
    // The name is the instance digit and up to seven letters, padded with spaces to eight
    // characters. A backslash, slash or colon ends the directory part, and the first character
    // that is not a letter ends the name: "Drums2.wav" gives "Drums", "LongerThanEight" gives
    // "LongerT".
    const Case cases[] = {
        {0x11000000, "Drums2.wav", "1Drums  "},
        {0x11000000, "C:\\music\\Bass.bnk", "1Bass   "},
        {0x11000000, "dir/sub:Strings", "1Strings"},
        {0x11000000, "LongerThanEight", "1LongerT"},
        {0x21000000, "pad", "2pad    "},
    };
    int index = 0;
    for (const Case& c : cases) {
        const int32_t key = AddSampleTrack(c.key, index++, 100, c.file);
        ASSERT_GT(key, 0) << c.file;
        const Track* t = static_cast<const Track*>(VELTO_gettrack(key));
        EXPECT_STREQ(t->shortName, c.name) << c.file;
        EXPECT_EQ(strlen(t->shortName), 8u);
        EXPECT_STREQ(gVelto.items[t->item].name, c.name);
    }
}

TEST_F(VeltoTest, PostedColumnsQueueByPriorityAndEqualPrioritiesKeepTheirOrder) {
    const int32_t key = 0x11000000;
    AddBank(VeltoTwoTrackBank());
    const int32_t track = AddSampleTrack(key, 0, 100);
    const velto::Event* events = gVelto.slots[0].events;
    const struct {
        int32_t column, priority;
    } posts[] = {{1, 5}, {2, 5}, {3, 7}, {4, 3}, {5, 5}};
    for (const auto& p : posts) EXPECT_EQ(VELTO_post(track, p.column, p.priority), 0);
    // Column 3 has priority 7 and goes first. Columns 1, 2 and 5 share priority 5 and keep the
    // order they were posted in, and column 4 with 3 is last.
    const int order[] = {3, 1, 2, 5, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(events[i].column, order[i]) << i;
    EXPECT_EQ(VELTO_countevents(key), 5);
    // A clear bit is a track that still has to handle the event. Only track 0 exists, so bits 1
    // and up are set from the start.
    EXPECT_EQ(events[0].done, ~1u) << "track 0 still has to handle it";
    EXPECT_TRUE(events[0].startAtOnce) << "no dominant track yet";
    // A full queue of higher or equal priorities drops the event.
    VELTO_clearevents(key);
    for (int i = 0; i < velto::kEvents; ++i) VELTO_post(track, 6, 9);
    // Equal priority does not displace a queued event, so this one is dropped. The post with
    // priority 10 goes to the front and pushes out the last event, which leaves the count the
    // same.
    VELTO_post(track, 7, 9);
    EXPECT_EQ(events[velto::kEvents - 1].column, 6);
    VELTO_post(track, 7, 10);
    EXPECT_EQ(events[0].column, 7);
    EXPECT_EQ(VELTO_countevents(key), velto::kEvents);
    // Starts at 1 so that the 0 checked below must have been written by the call.
    uint32_t due = 1;
    EXPECT_EQ(VELTO_getpending(key, &due), 7);
    EXPECT_EQ(due, 0u);
    VELTO_setdue(0x01000000, 6, 4321);
    EXPECT_EQ(events[1].due, 4321u);
    EXPECT_EQ(events[0].due, 0u);
    // Columns past the bank's count post nothing.
    VELTO_clearevents(key);
    // The bank has eight columns, 0 to 7, so 8 is the first one out of range.
    VELTO_post(track, 8, 1);
    EXPECT_EQ(VELTO_countevents(key), 0);
}

TEST_F(VeltoTest, ControlAndVolumeValuesAreCheckedAndClamped) {
    const int32_t key = 0x11000000;
    AddBank(VeltoTwoTrackBank());
    const int32_t t0 = AddSampleTrack(key, 0, 100);
    const int32_t t1 = AddSampleTrack(key, 1, 100);
    Track* a = static_cast<Track*>(VELTO_gettrack(t0));
    Track* b = static_cast<Track*>(VELTO_gettrack(t1));
    EXPECT_EQ(VELTO_setcontrol(key | 1, 64), 0);
    EXPECT_EQ(a->control, 64);
    EXPECT_EQ(b->control, 64) << "every track of the bank, whatever the track bits";
    // A control value outside 0 to 127 is ignored, not clamped, and the call still returns 0.
    // Volumes below are clamped instead.
    EXPECT_EQ(VELTO_setcontrol(key | 1, 128), 0);
    EXPECT_EQ(VELTO_setcontrol(key | 1, -1), 0);
    EXPECT_EQ(a->control, 64);

    const struct {
        int32_t asked, percent, itemVolume;
    } volumes[] = {{150, 100, 127}, {-5, 0, 0}, {50, 50, 63}, {100, 100, 127}};
    for (const auto& v : volumes) {
        EXPECT_EQ(VELTO_setvolume(t0, v.asked), 0);
        EXPECT_EQ(a->percent, v.percent) << v.asked;
        EXPECT_EQ(gVelto.items[a->item].params.volume, v.itemVolume) << v.asked;
    }
    EXPECT_EQ(b->percent, 100) << "not selected";
    // The mask -1 selects every track and also sets the percentage that tracks added later start
    // with.
    VELTO_setvolume(-1, 40);
    EXPECT_EQ(b->percent, 40);
    const Track* c = static_cast<const Track*>(VELTO_gettrack(AddSampleTrack(key, 2, 100)));
    EXPECT_EQ(c->percent, 40) << "the default of new tracks";

    EXPECT_EQ(VELTO_setlength(t0, 20), 0);
    EXPECT_EQ(a->length, 20);
    // Bit 23 belongs to no track of this bank, so the key selects nothing.
    EXPECT_EQ(VELTO_setlength(key | 0x800000, 20), VELTOERR_NOTRACK);
    VELTO_setdepth(2, t0);
    EXPECT_EQ(a->depth, 2);
    VELTO_setdepth(200, t0);
    EXPECT_EQ(a->depth, 2) << "the history cannot grow";
    VELTO_setdepth(1, key | 0x800000);  // selects nothing: does nothing
}

TEST_F(VeltoTest, ABusyEngineRefusesBankWorkAndItsTicksIdle) {
    const int32_t key = 0x11000000;
    AddBank(VeltoTwoTrackBank());
    const int32_t track = AddSampleTrack(key, 0, 100);
    // Selecting a bank is what makes the engine busy. The calls refused below are accepted again
    // once VELTO_selectbank(0) lets go.
    EXPECT_EQ(VELTO_selectbank(key), key);
    EXPECT_EQ(VELTO_nodestart(1), 10);
    EXPECT_EQ(VELTO_nodestart(2), 20);
    EXPECT_EQ(VELTO_nodestart(0), 0) << "a marker has no sound";
    EXPECT_EQ(VELTO_nodestart(99), 0);
    VELTOTRANSITION e{};
    EXPECT_EQ(VELTO_gettransition(1, 0, &e), 2);
    EXPECT_EQ(e.volume, 100);
    EXPECT_EQ(VELTO_post(track, 1, 0), VELTOERR_BUSY);
    EXPECT_EQ(VELTO_jump(track, 1, 1), VELTOERR_BUSY);
    EXPECT_EQ(VELTO_init(), VELTOERR_BUSY);
    EXPECT_EQ(AddBank(VeltoTwoTrackBank()), VELTOERR_BUSY);
    EXPECT_EQ(AddSampleTrack(key, 1, 100), VELTOERR_BUSY);
    EXPECT_EQ(VELTO_selectbank(0), 0);
    EXPECT_EQ(VELTO_jump(track, 1, 1), 0);
    VELTO_lock();
    VELTOTEST_tasktick();
    // The jump accepted above is still waiting. It survives the idle tick and starts its sound on
    // the first tick after the release.
    EXPECT_EQ(snd.Played(), 0) << "ticks idle while locked";
    VELTO_selectbank(0);
    VELTOTEST_tasktick();
    EXPECT_EQ(snd.Played(), 1);
}

TEST_F(VeltoTest, PauseStopsTheRateAndTheTicksAndResumesWhereItWas) {
    const int32_t key = 0x11000000;
    AddBank(VeltoTwoTrackBank());
    const int32_t track = AddSampleTrack(key, 0, 100);
    // Node 0 is a marker without sound, so the tick goes on to node 1 and starts its sample.
    VELTO_jump(track, 0, 1);
    VELTOTEST_tasktick();
    ASSERT_NE(snd.Last(), nullptr);
    const int32_t voice = snd.voices.rbegin()->first;
    EXPECT_EQ(VELTO_pause(-1, 1), 0);
    EXPECT_EQ(snd.voices[voice].rate, 0);
    EXPECT_TRUE(gVelto.paused);
    // Far past the 500 ms of the sample, so a tick that was not held back by the pause would have
    // started the next voice.
    AdvanceTime(5000);
    VELTOTEST_tasktick();
    EXPECT_EQ(snd.voices.size(), 1u);
    VELTO_pause(-1, 0);
    // 4096 is the rate InitParams gives a voice, so it runs at its former speed again.
    EXPECT_EQ(snd.voices[voice].rate, 4096);
    VELTOTEST_tasktick();
    VELTOTEST_tasktick();
    EXPECT_EQ(snd.voices.size(), 2u) << "the next node after the pause";
}

TEST_F(VeltoTest, RemovingTheLastTrackStopsTheEngine) {
    const int32_t key = 0x11000000;
    AddBank(VeltoTwoTrackBank());
    const int32_t a = AddSampleTrack(key, 0, 100);
    const int32_t b = AddSampleTrack(key, 1, 100);
    EXPECT_NE(snd.hook, nullptr);
    EXPECT_EQ(VELTO_countitems(), 2);
    // The slot number that the fixture's sound engine gives for a bank; a sample item has no
    // stream, hence the -1 below.
    EXPECT_EQ(VELTO_itembank(0), 3);
    EXPECT_EQ(VELTO_itemstream(0), -1);
    EXPECT_NE(VELTO_removetrack(a), nullptr);
    // The track is already gone, so a second removal returns null, and the engine keeps running
    // for the other track.
    EXPECT_EQ(VELTO_removetrack(a), nullptr);
    EXPECT_TRUE(gVelto.started);
    EXPECT_NE(gVelto.slots[0].data, nullptr);
    EXPECT_NE(VELTO_removetrack(b), nullptr);
    EXPECT_EQ(gVelto.slots[0].data, nullptr) << "the bank goes with its last track";
    EXPECT_FALSE(gVelto.started);
    EXPECT_EQ(snd.hook, nullptr);
    EXPECT_EQ(VELTO_countitems(), 0);
}

}  // namespace
