/*
 * Links, unlinks and counts nodes that carry their own links and use count, where unlinking leaves
 * the use count alone and the deleting methods spare a node still in use.
 */
#include "Source/World/Characters/NodeList.h"

NodeList::~NodeList() { DeleteUnused(); }

void NodeList::DeleteUnused() {
    // Remove moves mpHead on, so the loop ends without reading a deleted node.
    while (ListNode* node = mpHead) {
        Remove(node);
        if (node->mRefs <= 0) delete node;
    }
}

void NodeList::InsertAfter(ListNode* after, ListNode* node) {
    if (!node) return;
    if (after) {
        node->mpPrev = after;
        node->mpNext = after->mpNext;
        if (after->mpNext) after->mpNext->mpPrev = node;
        after->mpNext = node;
    } else {
        node->mpPrev = nullptr;
        node->mpNext = mpHead;
        if (mpHead) mpHead->mpPrev = node;
        mpHead = node;
    }
    // With no successor the node is the new tail, which also covers the first node of an empty
    // list.
    if (!node->mpNext) mpTail = node;
    ++mCount;
}

void NodeList::Remove(ListNode* node) {
    if (!node) return;
    // A node in no list leaves the count alone.
    if (!node->mpPrev && !node->mpNext && mpHead != node) return;
    if (node->mpPrev)
        node->mpPrev->mpNext = node->mpNext;
    else if (mpHead == node)
        mpHead = node->mpNext;
    if (node->mpNext)
        node->mpNext->mpPrev = node->mpPrev;
    else if (mpTail == node)
        mpTail = node->mpPrev;
    // Null links let the check above recognise an unlinked node, so removing it twice lowers the
    // count once.
    node->mpPrev = node->mpNext = nullptr;
    --mCount;
}

ListNode* NodeList::NodeAt(int32_t index) const {
    if (index < 0) return nullptr;
    ListNode* n = mpHead;
    while (n && index-- > 0) n = n->mpNext;
    return n;
}

bool NodeList::Contains(const ListNode* node) const {
    for (const ListNode* n = mpHead; n; n = n->mpNext)
        if (n == node) return true;
    return false;
}

ListNode* NodeList::RemoveAt(int32_t index) {
    ListNode* n = NodeAt(index);
    Remove(n);
    return n;
}

void NodeList::RemoveAndDeleteAt(int32_t index) {
    ListNode* n = RemoveAt(index);
    if (n && n->mRefs <= 0) delete n;
}
