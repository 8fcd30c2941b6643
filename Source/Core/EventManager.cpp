/*
 * Carries posted events from a shared ring of slots to the queues of listeners. PostEvent copies
 * an event into a free slot and gives each listener of the channel a pointer to it, not a copy, so
 * the slot's holder count must match the queues that point at it. Dispatching, clearing a queue or
 * removing a listener gives the hold back. Init forgets the listeners; starting or resetting a
 * level only empties their queues.
 */
#include "Source/Core/EventManager.h"

#include <cstring>

// ---------------------------------------------------------------- EventListener

void EventListener::Enqueue(GameEvent* event) {
    if (mQueueLength >= kListenerQueueSize) {
        OnEvent(event);  // no room: delivered now, without holding the slot
        return;
    }
    mQueue[mQueueLength++] = event;
    event->mHolders.AddRef();
}

void EventListener::DispatchQueued() {
    // Taken from the front one at a time, so a handler may post (and queue
    // here) or remove entries without losing an event or a slot's count.
    while (mQueueLength > 0) {
        GameEvent* event = mQueue[0];
        --mQueueLength;
        memmove(&mQueue[0], &mQueue[1], sizeof mQueue[0] * mQueueLength);
        mQueue[mQueueLength] = nullptr;
        // The slot is still held while the handler runs, so an event posted from inside it cannot
        // overwrite this one.
        OnEvent(event);
        event->mHolders.Release();
    }
}

void EventListener::ClearQueue() {
    for (int i = 0; i < mQueueLength; ++i) {
        mQueue[i]->mHolders.Release();
        mQueue[i] = nullptr;
    }
    mQueueLength = 0;
}

// Closes the gap and keeps the order, but leaves the slot's holder count alone: the caller must
// read the pointer first and release it.
void EventListener::RemoveAt(int index) {
    if (index < 0 || index >= mQueueLength) return;
    --mQueueLength;
    memmove(&mQueue[index], &mQueue[index + 1], sizeof mQueue[0] * (mQueueLength - index));
    mQueue[mQueueLength] = nullptr;
}

// ---------------------------------------------------------------- CEventManager

CEventManager::CEventManager() { Clear(); }

void CEventManager::Clear() {
    mRingPos = 0;
    for (GameEvent& slot : mSlots) {
        slot.mChannel = -1;
        memset(slot.mData, 0, sizeof slot.mData);
        slot.mHolders.mRefs = 0;
    }
    // Listeners are dropped without a Release, so their own counts and queues stay as they are.
    memset(mListeners, 0, sizeof mListeners);
    memset(mListenerCount, 0, sizeof mListenerCount);
}

void CEventManager::Init() { Clear(); }

void CEventManager::ClearAllQueues() {
    for (int c = 0; c < kEventChannels; ++c)
        for (int i = 0; i < mListenerCount[c]; ++i) mListeners[c][i]->ClearQueue();
}

void CEventManager::LevelInit() { ClearAllQueues(); }
void CEventManager::LevelReset() { ClearAllQueues(); }

void CEventManager::PostEvent(const GameEvent& event) {
    const int channel = event.mChannel;
    if (channel < 0 || channel >= kEventChannels) return;
    int advances = 0;
    while (mSlots[mRingPos].mHolders.mRefs > 0) {
        // A hundred steps go once round the ring and back to the first slot tried; the next one
        // gives up.
        if (++advances > kEventSlots) return;  // every slot held: the event is lost
        mRingPos = (mRingPos + 1) % kEventSlots;
    }
    // The position stays on this slot; if no listener takes it, the next post
    // reuses it.
    GameEvent* slot = &mSlots[mRingPos];
    slot->mChannel = channel;
    memcpy(slot->mData, event.mData, sizeof slot->mData);
    for (int i = 0; i < mListenerCount[channel]; ++i) mListeners[channel][i]->Enqueue(slot);
}

void CEventManager::AddListener(int channel, EventListener* listener) {
    if (channel < 0 || channel >= kEventChannels || !listener) return;
    if (mListenerCount[channel] >= kListenersPerChannel) return;
    mListeners[channel][mListenerCount[channel]++] = listener;
    listener->AddRef();
}

// Takes out the first match only and moves the last listener into its place, so delivery order can
// change: removing the first of three leaves the third, then the second. onlyPositive keeps counts
// already at 0 from going negative when every channel is tried.
void CEventManager::RemoveFromChannel(int channel, EventListener* listener, bool onlyPositive) {
    int& count = mListenerCount[channel];
    for (int i = 0; i < count; ++i) {
        if (mListeners[channel][i] != listener) continue;
        if (!onlyPositive || listener->mRefs > 0) listener->Release();
        // Its queued events of this channel go, each releasing its slot.
        for (int q = listener->mQueueLength - 1; q >= 0; --q) {
            GameEvent* event = listener->mQueue[q];
            if (event->mChannel != channel) continue;
            listener->RemoveAt(q);
            if (!onlyPositive || event->mHolders.mRefs > 0) event->mHolders.Release();
        }
        mListeners[channel][i] = mListeners[channel][count - 1];
        mListeners[channel][count - 1] = nullptr;
        --count;
        return;
    }
}

void CEventManager::RemoveListener(int channel, EventListener* listener) {
    if (channel < 0 || channel >= kEventChannels) return;
    RemoveFromChannel(channel, listener, false);
}

void CEventManager::RemoveListenerFromAll(EventListener* listener) {
    for (int c = 0; c < kEventChannels; ++c) RemoveFromChannel(c, listener, true);
}
