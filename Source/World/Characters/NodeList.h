// The intrusive, reference-counted doubly linked list that the character
// tables, the animation tables and the actor list are built on. A node is in
// at most one list at a time; the lists take no reference themselves unless
// their owner does so.
#pragma once
#include <cstdint>

#include "Source/Core/EventManager.h"
#include "Source/Core/Memory.h"

class ListNode : public RefCounted, public MemObject {
public:
    ListNode() = default;
    ~ListNode() override = default;
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;

    virtual const char* GetName() const { return "ListNode"; }

    ListNode* mpPrev = nullptr;
    ListNode* mpNext = nullptr;
};

class NodeList : public MemObject {
public:
    NodeList() = default;
    // Deletes the nodes nobody uses any more and empties the list; nodes
    // still in use stay alive, unlinked.
    virtual ~NodeList();
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    virtual void Add(ListNode* node) { InsertAfter(mpTail, node); }
    // After `after`, or at the head when it is null.
    void InsertAfter(ListNode* after, ListNode* node);
    // Unlinks (null ignored); the use count stays as it is.
    void Remove(ListNode* node);
    ListNode* NodeAt(int32_t index) const;
    bool Contains(const ListNode* node) const;
    ListNode* RemoveAt(int32_t index);
    // Also deletes the node when nobody uses it.
    void RemoveAndDeleteAt(int32_t index);
    // Every node unlinked; the unused ones deleted.
    void DeleteUnused();

    ListNode* mpHead = nullptr;
    ListNode* mpTail = nullptr;
    int32_t mCount = 0;
    uint8_t mFlag = 1;
};
