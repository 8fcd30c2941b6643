// The interactive music's ticks: tracks walking the node graph, posted
// columns taking effect on the node boundary, short tracks on the dominant
// track's beat, repeat nodes, stream loops and fades.
#include "tests/Source/Audio/Velto/VeltoFakes.h"

namespace {

using velto::gVelto;

// Runs the interactive music's scheduler on a recording sound engine whose clock the tests move by
// hand. SetUp loads a bank of two tracks; a test then adds tracks, jumps to a node or posts a
// column, ticks, and reads the outcome from the track, the event list and the voices started. A
// jump or a posted column shows its effect only after a tick, so the order is request, tick,
// check. The state is the global gVelto, so tests that build their own bank reset it first.
constexpr int32_t kKey = 0x11000000;

std::vector<std::pair<int32_t, int32_t>> gMarkers;
void RecordMarker(int32_t key, int32_t node) { gMarkers.emplace_back(key, node); }

class VeltoSchedulerTest : public VeltoTest {
protected:
    void SetUp() override {
        VeltoTest::SetUp();
        snd.sampleLength = 2000;
        gMarkers.clear();
        ASSERT_EQ(AddBank(VeltoTwoTrackBank()), 0);
    }
    void TearDown() override { VELTO_seteventcallback(nullptr); }
    // Ticks at each step until `ms` have passed.
    void Run(int32_t ms, int32_t step = 5) {
        // Time moves before the tick, so the last tick sees the whole span. A span that is no
        // multiple of the step is rounded up: 7 ms at step 5 ticks at 5 and 10.
        for (int32_t t = 0; t < ms; t += step) {
            AdvanceTime(step);
            VELTOTEST_tasktick();
        }
    }
};

TEST_F(VeltoSchedulerTest, AJumpStartsAtTheMarkerAndAColumnTakesEffectAtTheNodesEnd) {
    VELTO_seteventcallback(RecordMarker);
    const int32_t track = AddSampleTrack(kKey, 0, 100);
    // Node 0 is a marker without sound, so the walk goes on to node 1 and plays its sample 10. A
    // jump names a node, while VELTO_post below names a column.
    ASSERT_EQ(VELTO_jump(track, 0, 0), 0);
    VELTOTEST_tasktick();
    ASSERT_NE(snd.Last(), nullptr);
    EXPECT_EQ(snd.Last()->sample, 10);
    ASSERT_EQ(gMarkers.size(), 1u);
    EXPECT_EQ(gMarkers[0], std::make_pair(kKey, 0)) << "the marker passed calls back with the bank's key";
    EXPECT_EQ(VELTO_countevents(kKey), 0) << "handled and gone";

    // Column 1 waits for the end of the dominant node (2 s) and then moves
    // the track, keeping the playing volume.
    ASSERT_EQ(VELTO_post(track, 1, 0), 0);
    // The node began at 1000 and lasts 2000 ms, so this stops at 2800: the event is claimed for
    // 3000 but still listed, and the old sample plays on.
    Run(1800);
    EXPECT_EQ(snd.Last()->sample, 10);
    EXPECT_EQ(VELTO_countevents(kKey), 1);
    uint32_t due = 0;
    EXPECT_EQ(VELTO_getpending(kKey, &due), 1);
    EXPECT_EQ(due, 3000u) << "claimed by the dominant track at its node's end";
    Run(200);
    EXPECT_EQ(snd.Last()->sample, 20);
    EXPECT_EQ(snd.voices.size(), 2u);
    const Track* t = TrackOf(track);
    EXPECT_EQ(t->current.node, 2);
    EXPECT_EQ(t->current.volume, 100);
    EXPECT_EQ(t->waitingColumn, 1);
    EXPECT_EQ(t->pending.node, 2);
    EXPECT_EQ(VELTO_countevents(kKey), 0);

    VELTOPOSITION pos{};
    EXPECT_EQ(VELTO_getposition(track, &pos), snd.voices.rbegin()->first);
    EXPECT_EQ(pos.node, 2);
    EXPECT_EQ(pos.current, 2);
    EXPECT_EQ(pos.total, 2000);
    EXPECT_GT(pos.remaining, 1800);
}

TEST_F(VeltoSchedulerTest, AColumnWithNoTransitionOnlyMarksTheTrackDone) {
    const int32_t track = AddSampleTrack(kKey, 0, 100);
    VELTO_jump(track, 0, 0);
    VELTOTEST_tasktick();
    // A copy, since TrackOf points at the live track and a pointer would show the state after the
    // next tick.
    const Track before = *TrackOf(track);
    VELTO_post(track, 2, 0x40);  // at once
    VELTOTEST_tasktick();
    const Track* t = TrackOf(track);
    EXPECT_EQ(VELTO_countevents(kKey), 0);
    EXPECT_EQ(t->current.node, before.current.node);
    EXPECT_EQ(t->current.volume, before.current.volume);
    EXPECT_EQ(t->waitingColumn, before.waitingColumn);
    EXPECT_EQ(t->pending.node, before.pending.node);
    EXPECT_EQ(snd.voices.size(), 1u);
}

TEST_F(VeltoSchedulerTest, AnEventHandledByAllStaysUntilItsLatestDueTime) {
    const int32_t track = AddSampleTrack(kKey, 0, 100);
    VELTO_jump(track, 0, 0);
    VELTOTEST_tasktick();
    VELTO_post(track, 2, 0x40);
    // Set between the post and the tick, because the tick would otherwise handle and drop the
    // event at once, as in the test before. The jump's event is gone by now, so the post's is
    // entry 0.
    gVelto.slots[0].events[0].latest = uint32_t(VeltoSoundEngine::sNow + 200);
    VELTOTEST_tasktick();
    EXPECT_EQ(gVelto.slots[0].events[0].done, velto::kAllDone);
    EXPECT_EQ(VELTO_countevents(kKey), 1);
    // Stops 5 ms before the latest time. The 10 ms that follow tick at 200 and 205, so either tick
    // may drop the event.
    Run(195);
    EXPECT_EQ(VELTO_countevents(kKey), 1);
    Run(10);
    EXPECT_EQ(VELTO_countevents(kKey), 0);
}

TEST_F(VeltoSchedulerTest, AShortTrackJoinsOnTheDominantTracksNextBeatOrOneLaterWhenTooClose) {
    struct Case {
        int32_t elapsed;  // ms into the dominant track's node
        int32_t wait;     // before the short track's next beat
    };
    // The lead starts at 1000 and its beats are 500 ms apart. At 1100 ms in, the next beat is 400
    // away and is taken; at 1300 it is 200 away, too close, so the one after gives 700. 250 is
    // still enough, and a join right on a beat waits a whole 500.
    const Case cases[] = {{1100, 400}, {1300, 700}, {1250, 250}, {1000, 500}};
    for (const Case& c : cases) {
        VELTOTEST_reset();
        snd.voices.clear();
        VeltoSoundEngine::sNow = 1000;
        ASSERT_EQ(AddBank(VeltoTwoTrackBank()), 0);
        const int32_t lead = AddSampleTrack(kKey, 0, 100);
        const int32_t beat = AddSampleTrack(kKey, 1, 20);
        VELTO_jump(lead, 0, 0);
        VELTOTEST_tasktick();
        VeltoSoundEngine::sNow = 1000 + c.elapsed;
        ASSERT_EQ(VELTO_jump(beat, 3, 1), 0);
        VELTOTEST_soundtick();
        const Track* t = TrackOf(beat);
        EXPECT_EQ(t->current.node, 4) << c.elapsed;
        EXPECT_EQ(snd.Last()->sample, 30) << c.elapsed;
        EXPECT_EQ(t->beatLength, 500);
        EXPECT_EQ(t->phase, 2) << "beat 1 started";
        EXPECT_EQ(t->due - VeltoSoundEngine::sNow, c.wait) << c.elapsed;
    }
}

// Late in the clock's range a join's start would pass its end: the track
// waits at the end instead of its start wrapping round into the past.
TEST_F(VeltoSchedulerTest, AJoinDueBeyondTheClocksRangeWaitsAtItsEnd) {
    VELTOTEST_reset();
    snd.voices.clear();
    const int32_t start = INT32_MAX - 1300;
    VeltoSoundEngine::sNow = start;
    ASSERT_EQ(AddBank(VeltoTwoTrackBank()), 0);
    const int32_t lead = AddSampleTrack(kKey, 0, 100);
    const int32_t beat = AddSampleTrack(kKey, 1, 20);
    VELTO_jump(lead, 0, 0);
    VELTOTEST_tasktick();
    VeltoSoundEngine::sNow = start + 1100;  // 400 ms before the next beat, 200 before the range's end
    ASSERT_EQ(VELTO_jump(beat, 3, 1), 0);
    VELTOTEST_soundtick();
    // The beat would fall at start + 1500, which is INT32_MAX + 200, so the due time is held at
    // INT32_MAX.
    EXPECT_EQ(TrackOf(beat)->due, INT32_MAX);
}

// A damaged bank whose node's sound starts at the end of the index range:
// the sample a later beat asks for is held there (the engine refuses what the
// bank lacks) instead of wrapping round to a negative index.
TEST_F(VeltoSchedulerTest, ANodeSoundAtTheEndOfTheIndexRangeDoesNotWrap) {
    snd.voices.clear();
    const int32_t track = AddSampleTrack(kKey, 0, 100);
    const Track* t = TrackOf(track);
    ASSERT_NE(t, nullptr);
    for (int32_t phase : {1, 2, 7}) {
        ASSERT_GE(velto::ItemPlay(t->item, 100, nullptr, INT32_MAX, -1, phase, 0), 0) << phase;
        EXPECT_EQ(snd.Last()->sample, INT32_MAX) << phase;
    }
}

TEST_F(VeltoSchedulerTest, ARepeatNodePassesItsCounterAsTheBranchValue) {
    VELTOTEST_reset();
    VeltoBankDesc d;
    d.nodes.resize(7);
    d.nodes[0] = VeltoNodeDesc{1, 0, 0, false, 1, 0, 0, 0, 0, 0, 0, {{0, 127, 1}}};
    // The 3 before the last number is the repeat count. A branch is low, high and target: counter
    // values 0 to 3 each get their own target, and 4 to 127 leads to node 3, which the repeating
    // walk must not reach.
    d.nodes[1] = VeltoNodeDesc{-1, 0, 0, false, 1, 0, 0, 0, 0, 3, 0,
                               {{0, 0, 2}, {1, 1, 6}, {2, 2, 5}, {3, 3, 4}, {4, 127, 3}}};
    for (int n = 2; n <= 6; ++n) d.nodes[size_t(n)] = VeltoNodeDesc{1, 0, 0, false, 1, 0, 0, 0, 0, 0, 0, {}};
    d.sounds = {{1, 100}};
    ASSERT_EQ(AddBank(d), 0);
    AddSampleTrack(kKey, 0, 100);
    velto::Bank& b = gVelto.slots[0];
    const int32_t expected[] = {4, 5, 6, 2};  // counter 3, 2, 1, 0
    // The control value 50 would choose node 3, so 4, 5, 6 and 2 can come only from the counter.
    // It runs down from call to call, with the repeat state kept in track 0, so a track has to
    // exist.
    for (int32_t n : expected) EXPECT_EQ(velto::Navigate(b, 0, 1, 50), n);
    EXPECT_EQ(b.tracks[0]->repeatNode, -1) << "cleared once the counter ran out";
    // Without a repeat in play the control value decides.
    EXPECT_EQ(velto::Branch(b, 1, 50), 3);
    EXPECT_EQ(velto::Branch(b, 1, 0), 2);
}

TEST_F(VeltoSchedulerTest, ARemapGroupRedirectsNavigationFromItsNode) {
    VELTOTEST_reset();
    VeltoBankDesc d;
    d.nodes.resize(4);
    d.nodes[0] = VeltoNodeDesc{1, 0, 0, false, 1, 0, 0, 0, 0, 0, 1, {{0, 127, 1}}};
    for (int n = 1; n <= 3; ++n) d.nodes[size_t(n)] = VeltoNodeDesc{1, 0, 0, false, 1, 0, 0, 0, 0, 0, 0, {}};
    // A pair is the new target followed by the one asked for. Node 0 picks this group with the 1
    // before its branches; the other nodes have 0 there and no remap.
    d.groups = {{{2, 1}, {3, 1}}};  // from node 0, 1 goes to 3 (the last entry wins)
    d.sounds = {{1, 100}};
    ASSERT_EQ(AddBank(d), 0);
    AddSampleTrack(kKey, 0, 100);
    velto::Bank& b = gVelto.slots[0];
    EXPECT_EQ(velto::Navigate(b, 0, 1, 0), 3);
    EXPECT_EQ(velto::Navigate(b, 1, 1, 0), 1);
    EXPECT_EQ(velto::Navigate(b, 0, 2, 0), 2);
}

TEST_F(VeltoSchedulerTest, ACircleOfMarkersEndsTheWalkInsteadOfHanging) {
    VELTOTEST_reset();
    VeltoBankDesc d;
    d.nodes.resize(2);
    // Both nodes are silent and lead to each other, so no walk can end at a playable one; -1
    // stands for no node.
    d.nodes[0] = VeltoNodeDesc{0, 0, 0, false, 1, 0, 0, 0, 0, 0, 0, {{0, 127, 1}}};
    d.nodes[1] = VeltoNodeDesc{0, 0, 0, false, 1, 0, 0, 0, 0, 0, 0, {{0, 127, 0}}};
    ASSERT_EQ(AddBank(d), 0);
    const int32_t track = AddSampleTrack(kKey, 0, 100);
    EXPECT_EQ(velto::Navigate(gVelto.slots[0], -1, 0, 0), -1);
    VELTO_jump(track, 0, 1);
    VELTOTEST_tasktick();
    EXPECT_EQ(TrackOf(track)->current.node, -1);
    EXPECT_EQ(snd.voices.size(), 0u);
}

TEST_F(VeltoSchedulerTest, AStreamTrackHoldsItsLastItemUntilTheEndTimeReleasesIt) {
    const int32_t track = AddStreamTrack(kKey, 0, 100);
    ASSERT_GT(track, 0);
    EXPECT_EQ(VELTO_itemstream(TrackOf(track)->item), 0x40);
    VELTO_jump(track, 0, 1);
    VELTOTEST_tasktick();
    ASSERT_EQ(snd.queued.size(), 1u);
    EXPECT_EQ(snd.queued[0].hold, -1) << "nothing queued before: held until released";
    EXPECT_EQ(snd.queued[0].start, 40) << "the sound table's start in 4-byte units";
    EXPECT_EQ(snd.queued[0].file, "music.str");
    EXPECT_EQ(snd.streamStops, 1) << "a jump at once stops the stream first";
    EXPECT_EQ(TrackOf(track)->endTime, 1100);
    // The ticks up to 1070 leave the loop held; the one at 1075 releases it, 25 ms ahead of the
    // end time of 1100, and the tick after that queues the next node.
    Run(70);
    EXPECT_EQ(snd.loops.count(snd.queued[0].request), 0u);
    Run(5);
    EXPECT_EQ(snd.loops[snd.queued[0].request], 0);
    EXPECT_EQ(TrackOf(track)->endTime, 0);
    Run(5);
    ASSERT_EQ(snd.queued.size(), 2u) << "the next node follows on the stream";
    EXPECT_EQ(snd.queued[1].start, 40);
}

TEST_F(VeltoSchedulerTest, AFadeToSilenceStopsTheTrackOnceItArrives) {
    const int32_t track = AddSampleTrack(kKey, 0, 100);
    VELTO_jump(track, 0, 0);
    VELTOTEST_tasktick();
    const int32_t voice = snd.voices.rbegin()->first;
    EXPECT_EQ(VELTO_fade(track, 0, 1000), 0);
    EXPECT_EQ(snd.voices[voice].fadeTo, 0);
    EXPECT_EQ(TrackOf(track)->percent, 0);
    EXPECT_EQ(TrackOf(track)->fadeTarget, 0);
    EXPECT_EQ(snd.voices[voice].volume, 127) << "the volume waits for the fade";
    Run(1000);
    EXPECT_EQ(TrackOf(track)->current.node, 1) << "still fading";
    // The fake engine ends a fade on this call and not by time passing, so the track plays on
    // above although the fade's 1000 ms are over.
    snd.ArriveFades();
    // Runs up to 3000, where the 2000 ms node would end. A track still playing would move on and
    // start a second voice, so a single voice shows that it stopped.
    Run(1000);
    EXPECT_EQ(TrackOf(track)->current.node, -1);
    EXPECT_TRUE(snd.voices[voice].stopped);
    EXPECT_EQ(snd.voices.size(), 1u);
}

}  // namespace
