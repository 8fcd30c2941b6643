// The event manager: five channels of up to 25 listeners, a ring of 100
// message slots held by listener queues of 100, and what happens when any of
// them is full.
#include "Source/Core/EventManager.h"

#include <gtest/gtest.h>

#include <vector>

#include "Source/Core/Memory.h"
#include "tests/Source/TestHeap.h"

namespace {

// Records the first data word of every event it is handed.
class Recorder : public EventListener {
public:
    // The event is recorded before the hook runs, so whatever the hook posts can only show up
    // later in seen than the event that caused it.
    void OnEvent(GameEvent* event) override {
        seen.push_back(event->mData[0]);
        channels.push_back(event->mChannel);
        if (onEvent) onEvent(event);
    }
    std::vector<uint32_t> seen;
    std::vector<int> channels;
    // A plain function pointer, so a lambda assigned here can capture nothing and must reach its
    // manager through a global.
    void (*onEvent)(GameEvent*) = nullptr;
};

// Fills the five data words with consecutive values, so a test can check both ends of the copy:
// Event(2, 100) carries 100 to 104.
GameEvent Event(int channel, uint32_t word) {
    GameEvent e;
    e.mChannel = channel;
    for (uint32_t i = 0; i < 5; ++i) e.mData[i] = word + i;
    return e;
}

// A slot counts as taken while at least one queue entry refers to it. Several holders of one slot
// still add only 1 here.
int SlotsInUse(const CEventManager& m) {
    int n = 0;
    for (const GameEvent& s : m.mSlots) n += s.mHolders.mRefs > 0;
    return n;
}

// Each test gets its own manager, so ring position, listener counts and slot references never
// carry over. The game heap has to exist before SetUp, because the manager is allocated from it
// with a tag and a memory class.
class EventManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGameHeap(); }
    void SetUp() override {
        manager = new ("CEventManager", CLASS_LEVEL) CEventManager();
        ASSERT_NE(manager, nullptr);
        manager->Init();
    }
    void TearDown() override { delete manager; }
    CEventManager* manager = nullptr;
};

TEST_F(EventManagerTest, PostCopiesTheEventAndQueuesItOnItsChannelOnly) {
    Recorder a, b, other;
    manager->AddListener(2, &a);
    manager->AddListener(2, &b);
    manager->AddListener(3, &other);
    EXPECT_EQ(a.mRefs, 1);
    GameEvent e = Event(2, 100);
    manager->PostEvent(e);
    e.mData[0] = 999;  // the slot holds a copy
    EXPECT_EQ(a.mQueueLength, 1);
    EXPECT_EQ(b.mQueueLength, 1);
    EXPECT_EQ(other.mQueueLength, 0);
    // Both queues point at the same slot instead of holding copies. Its reference count is the
    // number of queue entries, here 2, and the slot is free again only when that falls to 0.
    GameEvent* slot = a.mQueue[0];
    EXPECT_EQ(slot, b.mQueue[0]);
    EXPECT_EQ(slot->mHolders.mRefs, 2);
    EXPECT_EQ(slot->mData[0], 100u);
    EXPECT_EQ(slot->mData[4], 104u);
    EXPECT_EQ(slot->mChannel, 2);

    // The two ways of letting go of a slot: dispatching delivers the event and releases it, while
    // clearing releases it without calling OnEvent.
    a.DispatchQueued();
    EXPECT_EQ(a.seen, std::vector<uint32_t>{100});
    EXPECT_EQ(a.mQueueLength, 0);
    EXPECT_EQ(slot->mHolders.mRefs, 1);  // b still holds it
    b.ClearQueue();
    EXPECT_TRUE(b.seen.empty());
    EXPECT_EQ(slot->mHolders.mRefs, 0);
}

TEST_F(EventManagerTest, UnheardPostLeavesTheSlotFreeForTheNext) {
    manager->PostEvent(Event(1, 5));
    // With nobody on channel 1 the slot at this position was never held, so the next post must
    // take the same position and overwrite word 5 with 6.
    const int pos = manager->mRingPos;
    EXPECT_EQ(SlotsInUse(*manager), 0);
    Recorder r;
    manager->AddListener(1, &r);
    manager->PostEvent(Event(1, 6));
    EXPECT_EQ(manager->mRingPos, pos);
    EXPECT_EQ(r.mQueue[0], &manager->mSlots[pos]);
    EXPECT_EQ(manager->mSlots[pos].mData[0], 6u);
}

TEST_F(EventManagerTest, DispatchDeliversInQueueOrderAndFreesSlots) {
    Recorder r;
    manager->AddListener(0, &r);
    // One listener means one reference per slot, so ten posts take ten slots.
    for (uint32_t i = 0; i < 10; ++i) manager->PostEvent(Event(0, i));
    EXPECT_EQ(SlotsInUse(*manager), 10);
    r.DispatchQueued();
    EXPECT_EQ(r.seen, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(SlotsInUse(*manager), 0);
}

TEST_F(EventManagerTest, FullRingDropsTheEvent) {
    Recorder idle;
    manager->AddListener(4, &idle);
    // With a single registration each post costs one slot and one queue entry, so the ring and the
    // queue reach 100 together.
    for (uint32_t i = 0; i < 100; ++i) manager->PostEvent(Event(4, i));
    EXPECT_EQ(SlotsInUse(*manager), 100);
    EXPECT_EQ(idle.mQueueLength, 100);
    // The 101st finds no free slot and is lost, quietly.
    manager->PostEvent(Event(4, 1000));
    EXPECT_EQ(idle.mQueueLength, 100);
    // Tells a dropped event from one delivered at once: a full queue alone would have called
    // OnEvent during the post, but without a free slot nothing is called.
    EXPECT_TRUE(idle.seen.empty());
    idle.DispatchQueued();
    ASSERT_EQ(idle.seen.size(), 100u);
    // The posts carried 0 to 99, so 99 at the end shows that 1000 was not kept in place of an
    // older event.
    EXPECT_EQ(idle.seen.back(), 99u);
    // Everything is free again and posting works.
    manager->PostEvent(Event(4, 2000));
    EXPECT_EQ(idle.mQueueLength, 1);
}

TEST_F(EventManagerTest, FullQueueDeliversAtOnce) {
    // Registered twice, each post queues the slot twice: 50 posts fill the queue.
    Recorder r;
    // The same listener may be on a channel twice. Each registration takes its own reference and
    // gets its own queue entry.
    manager->AddListener(3, &r);
    manager->AddListener(3, &r);
    EXPECT_EQ(r.mRefs, 2);
    // 50 posts times 2 entries gives 100 queue entries but only 50 slots, so the queue is full
    // while the ring still has room. That keeps this case apart from the full ring.
    for (uint32_t i = 0; i < 50; ++i) manager->PostEvent(Event(3, i));
    EXPECT_EQ(r.mQueueLength, 100);
    EXPECT_TRUE(r.seen.empty());
    // The next post reaches OnEvent during the post, before the queued ones,
    // and holds no slot.
    manager->PostEvent(Event(3, 500));
    EXPECT_EQ(r.seen, (std::vector<uint32_t>{500, 500}));
    EXPECT_EQ(r.mQueueLength, 100);
    EXPECT_EQ(SlotsInUse(*manager), 50);
    r.DispatchQueued();
    // Two immediate deliveries plus the 100 queued ones. Index 2 is therefore the first queued
    // event, whose word is 0.
    EXPECT_EQ(r.seen.size(), 102u);
    EXPECT_EQ(r.seen[2], 0u);
}

TEST_F(EventManagerTest, ChannelsHoldTwentyFiveListeners) {
    // Sized once and never grown, so the addresses handed to the manager stay valid.
    std::vector<Recorder> listeners(26);
    for (Recorder& l : listeners) manager->AddListener(1, &l);
    EXPECT_EQ(manager->mListenerCount[1], 25);
    EXPECT_EQ(listeners[25].mRefs, 0);  // the full channel ignored it
    manager->PostEvent(Event(1, 7));
    EXPECT_EQ(listeners[24].mQueueLength, 1);
    EXPECT_EQ(listeners[25].mQueueLength, 0);
    // The ring position still names the slot just filled, which has one reference for each of the
    // 25 accepted listeners.
    EXPECT_EQ(manager->mSlots[manager->mRingPos].mHolders.mRefs, 25);
    // Channels outside 0..4 touch nothing.
    Recorder stray;
    manager->AddListener(5, &stray);
    manager->AddListener(-1, &stray);
    EXPECT_EQ(stray.mRefs, 0);
    manager->PostEvent(Event(5, 1));
    manager->PostEvent(Event(-1, 1));
    // The one slot is the earlier channel 1 post; the two stray posts added none.
    EXPECT_EQ(SlotsInUse(*manager), 1);
    for (int c = 0; c < kEventChannels; ++c) EXPECT_LE(manager->mListenerCount[c], 25);
    for (Recorder& l : listeners) l.ClearQueue();
}

TEST_F(EventManagerTest, RemoveListenerMovesTheLastAndDropsThatChannelsEvents) {
    Recorder a, b, c;
    manager->AddListener(0, &a);
    manager->AddListener(0, &b);
    manager->AddListener(0, &c);
    manager->AddListener(1, &a);
    manager->PostEvent(Event(0, 1));
    manager->PostEvent(Event(1, 2));
    manager->PostEvent(Event(0, 3));
    EXPECT_EQ(a.mQueueLength, 3);

    // The last entry fills the gap, so {a, b, c} becomes {c, b} and listener order is not kept. Of
    // a's three queued events the two from channel 0 are released and the one from channel 1
    // stays.
    manager->RemoveListener(0, &a);
    EXPECT_EQ(a.mRefs, 1);  // still on channel 1
    EXPECT_EQ(manager->mListenerCount[0], 2);
    EXPECT_EQ(manager->mListeners[0][0], &c);
    EXPECT_EQ(manager->mListeners[0][1], &b);
    EXPECT_EQ(a.mQueueLength, 1);
    EXPECT_EQ(a.mQueue[0]->mChannel, 1);
    // b and c still hold the channel-0 slots.
    EXPECT_EQ(SlotsInUse(*manager), 3);

    // Removing a listener that is not there does nothing.
    manager->RemoveListener(0, &a);
    EXPECT_EQ(manager->mListenerCount[0], 2);
    EXPECT_EQ(a.mRefs, 1);

    manager->RemoveListenerFromAll(&a);
    EXPECT_EQ(a.mRefs, 0);
    EXPECT_EQ(a.mQueueLength, 0);
    EXPECT_EQ(manager->mListenerCount[1], 0);
    // Only a held the channel 1 slot, so it is freed here and 3 falls to 2. The other two wait for
    // both b and c to let go.
    EXPECT_EQ(SlotsInUse(*manager), 2);
    manager->RemoveListenerFromAll(&b);
    manager->RemoveListenerFromAll(&c);
    EXPECT_EQ(SlotsInUse(*manager), 0);
    EXPECT_EQ(manager->mListenerCount[0], 0);
    EXPECT_TRUE(a.seen.empty());
}

TEST_F(EventManagerTest, LevelResetEmptiesEveryQueueAndFreesEverySlot) {
    Recorder a, b;
    manager->AddListener(0, &a);
    manager->AddListener(2, &b);
    // Odd numbers go to a on channel 0 and even ones to b on channel 2, 15 each, so both queues
    // have something to lose.
    for (uint32_t i = 0; i < 30; ++i) manager->PostEvent(Event(i % 2 ? 0 : 2, i));
    EXPECT_EQ(SlotsInUse(*manager), 30);
    manager->LevelReset();
    EXPECT_EQ(a.mQueueLength, 0);
    EXPECT_EQ(b.mQueueLength, 0);
    EXPECT_EQ(SlotsInUse(*manager), 0);
    EXPECT_TRUE(a.seen.empty());
    // Posts once more so that LevelInit has a held slot to free as well.
    manager->PostEvent(Event(0, 1));
    manager->LevelInit();
    EXPECT_EQ(SlotsInUse(*manager), 0);
    // Registrations survive a level.
    EXPECT_EQ(manager->mListenerCount[0], 1);
}

TEST_F(EventManagerTest, QueueEditing) {
    Recorder r;
    manager->AddListener(0, &r);
    for (uint32_t i = 0; i < 4; ++i) manager->PostEvent(Event(0, i));
    // Kept before the removal, because RemoveAt drops the entry but not its reference. Without
    // this pointer the slot could not be released below and would stay in use.
    GameEvent* second = r.mQueue[1];
    r.RemoveAt(1);  // no release: the caller owns that
    EXPECT_EQ(r.mQueueLength, 3);
    // Three entries remain, so valid indexes are 0 to 2; 3 and -1 lie just outside and must change
    // nothing.
    r.RemoveAt(3);
    r.RemoveAt(-1);
    EXPECT_EQ(r.mQueueLength, 3);
    second->mHolders.Release();
    r.DispatchQueued();
    EXPECT_EQ(r.seen, (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(SlotsInUse(*manager), 0);
}

// Set only for the test below, whose captureless handler has no other way to the manager.
CEventManager* gReentrantManager = nullptr;

TEST_F(EventManagerTest, EventsPostedWhileDispatchingAreNotLost) {
    // A handler that answers the first event with another on its own channel.
    Recorder r;
    r.onEvent = [](GameEvent* e) {
        // Only word 1 is answered. Replying to 2 as well would make the handler feed itself
        // without end.
        if (e->mData[0] == 1) gReentrantManager->PostEvent(Event(0, 2));
    };
    gReentrantManager = manager;
    manager->AddListener(0, &r);
    manager->PostEvent(Event(0, 1));
    // A single call has to leave both events delivered and the queue empty, even though the second
    // was queued while the first was being handled.
    r.DispatchQueued();
    EXPECT_EQ(r.seen, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(r.mQueueLength, 0);
    EXPECT_EQ(SlotsInUse(*manager), 0);
    gReentrantManager = nullptr;
}

}  // namespace
