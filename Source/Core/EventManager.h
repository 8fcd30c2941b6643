// The event manager subsystem: small fixed-size game events posted on one of
// five channels. A post copies the event into a ring of 100 slots and queues
// the slot at every listener of its channel; each listener later dispatches
// its queue to its own OnEvent. A slot is free again once no queue holds it.
// Game thread only.
#pragma once
#include <cstdint>

#include "Source/Core/Subsystem.h"

// A count of holders; reaching 0 deletes nothing.
class RefCounted {
public:
    virtual ~RefCounted() = default;
    void AddRef() { ++mRefs; }
    void Release() { --mRefs; }
    int mRefs = 0;
};

constexpr int kEventChannels = 5;
constexpr int kListenersPerChannel = 25;
constexpr int kEventSlots = 100;
constexpr int kListenerQueueSize = 100;

struct GameEvent {
    int mChannel = -1;  // 0..4
    uint32_t mData[5] = {0, 0, 0, 0, 0};
    RefCounted mHolders;  // listener queues holding this slot
};

class EventListener : public RefCounted {
public:
    virtual void OnEvent(GameEvent* event) = 0;

    // Queues the event; a full queue hands it to OnEvent at once.
    void Enqueue(GameEvent* event);
    // Delivers the queued events in order, releasing each.
    void DispatchQueued();
    void ClearQueue();
    void RemoveAt(int index);

    int mQueueLength = 0;
    GameEvent* mQueue[kListenerQueueSize] = {};
};

class CEventManager : public Subsystem {
public:
    CEventManager();

    void Init() override;
    void DeInit() override {}
    void LevelInit() override;
    void LevelDeInit() override {}
    void LevelReset() override;

    // Lost without a report when every slot is held or the channel is not 0..4.
    void PostEvent(const GameEvent& event);
    // A full channel, or a channel outside 0..4, ignores the call.
    void AddListener(int channel, EventListener* listener);
    void RemoveListener(int channel, EventListener* listener);
    void RemoveListenerFromAll(EventListener* listener);

    int mRingPos;
    GameEvent mSlots[kEventSlots];
    EventListener* mListeners[kEventChannels][kListenersPerChannel];
    int mListenerCount[kEventChannels];

private:
    void Clear();
    void ClearAllQueues();
    void RemoveFromChannel(int channel, EventListener* listener, bool onlyPositive);
};
