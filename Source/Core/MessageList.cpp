/*
 * Keeps items in a doubly linked list from oldest to newest, either as copies it owns or as bare
 * pointers, with an optional length cap, selection, change flag and lock. Items are found, ordered
 * and visited through the list's own Match, Compare and Visit, or through an object passed for one
 * call. The entry points hold the lock while they touch the links; Empty, Select, Unlink, FindNode
 * and SortedChain take none and rely on their caller for it. Nodes and copies come from the
 * current scope's pool.
 */
#include "Source/Core/MessageList.h"

#include <cstring>

#include "Source/Core/Memory.h"

namespace {
// Holds the list's lock (when it has one) for a scope.
class Held {
public:
    explicit Held(MessageList* list) : mList(list) { mList->Lock(); }
    ~Held() { mList->Unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    MessageList* mList;
};
}  // namespace

// The changed flag starts set, so the first TakeChanged reports a change even on an empty list.
MessageList::MessageList()
    : mConfig{0, 0, -1, 0}, mOldest(nullptr), mNewest(nullptr), mCount(0), mSelectedCount(0), mChanged(1) {}

MessageList::MessageList(const MessageListConfig* config) : MessageList() {
    if (!config) return;
    mConfig = *config;
    if (mConfig.locked) mLock = std::make_unique<std::recursive_mutex>();
}

MessageList::~MessageList() {
    {
        Held held(this);
        Empty();
    }
    // The inner block ends first, so the mutex is unlocked before it is destroyed.
    mLock.reset();
}

// With these defaults a sorted walk keeps the oldest-first order, no key matches, and ForEach
// stops after one item.
int MessageList::Compare(const void*, const void*, void*) { return 0; }
int MessageList::Match(const void*, const void*) { return 0; }
int MessageList::Visit(void*, int, int, void*) { return 0; }
int MessageList::ItemSize(const void*) { return mConfig.itemSize; }

// An itemSize of 0 selects pointer mode: the caller's pointer is stored and Release leaves it
// alone. Otherwise the list owns a copy of ItemSize bytes, and null means no size or no memory.
void* MessageList::CopyIn(const void* item, const char*) {
    if (mConfig.itemSize == 0) return const_cast<void*>(item);
    const int size = ItemSize(item);
    if (size <= 0) return nullptr;
    void* block = GameAllocArrayUntagged(size_t(size));
    if (block) CopyBytes(block, item, size);
    return block;
}

void MessageList::Release(void* stored) {
    if (mConfig.itemSize != 0 && stored) GameFree(stored);
}

int MessageList::CopyBytes(void* destination, const void* source, int n) {
    if (n > 0) memmove(destination, source, size_t(n));
    return n;
}

// Takes no lock and may destroy the mutex, so call it while no one else uses the list. Change
// itemSize between zero and non-zero only on an empty list: Release goes by the current setting
// and would free pointers the list does not own.
void MessageList::SetConfig(const MessageListConfig* config) {
    if (!config) return;
    mConfig = *config;
    if (mConfig.locked && !mLock) mLock = std::make_unique<std::recursive_mutex>();
    if (!mConfig.locked && mLock) mLock.reset();
}

void MessageList::Lock() {
    if (mLock) mLock->lock();
}

void MessageList::Unlock() {
    if (mLock) mLock->unlock();
}

// The node is raw memory with no constructor run; zeroing it gives the null links and cleared
// selection that Add counts on.
MessageNode* MessageList::NewNode() {
    auto* node = static_cast<MessageNode*>(GameAllocArrayUntagged(sizeof(MessageNode)));
    if (node) memset(node, 0, sizeof *node);
    return node;
}

void MessageList::FreeNode(MessageNode* node) { GameFree(node); }

// Leaves mSelectedCount alone; Clear resets it.
void MessageList::Empty() {
    MessageNode* node = mOldest;
    while (node) {
        MessageNode* newer = node->newer;
        Release(node->item);
        FreeNode(node);
        node = newer;
    }
    mOldest = mNewest = nullptr;
    mCount = 0;
    mChanged = 1;
}

void MessageList::Clear() {
    Held held(this);
    Empty();
    mSelectedCount = 0;
}

bool MessageList::IsEmpty() {
    Held held(this);
    return mCount == 0;
}

int MessageList::MatchWith(ListMatcher* matcher, const void* key, const void* item) {
    return matcher ? matcher->Match(key, item) : Match(key, item);
}

// Insertion sort over sortLink, leaving the age links untouched. Compare must return exactly 1 or
// -1 to move an item ahead; other values count as equal, and equal items stay oldest first. With 1
// for greater, items 2, 3, 1 under LIST_SORTED_DOWN become 3,2 and then 3,2,1. The links live in
// the nodes, so a second sorted walk started from a visitor rewrites the chain the outer one is
// following.
MessageNode* MessageList::SortedChain(int mode, void* compareContext, ListComparer* comparer) {
    const int before = mode == LIST_SORTED_DOWN ? 1 : -1;
    MessageNode* head = mOldest;
    if (!head) return nullptr;
    head->sortLink = nullptr;
    for (MessageNode* node = head->newer; node; node = node->newer) {
        MessageNode** link = &head;
        while (*link) {
            const int order = comparer ? comparer->Compare(node->item, (*link)->item, compareContext)
                                       : Compare(node->item, (*link)->item, compareContext);
            if (order == before) break;
            link = &(*link)->sortLink;
        }
        node->sortLink = *link;
        *link = node;
    }
    return head;
}

namespace {
MessageNode* Next(const MessageNode* node, int mode) {
    if (mode == LIST_OLDEST_FIRST) return node->newer;
    if (mode == LIST_NEWEST_FIRST) return node->older;
    return node->sortLink;
}
}  // namespace

void MessageList::ForEach(int mode, void* context, ListVisitor* visitor, void* compareContext,
                          ListComparer* comparer) {
    // The lock is dropped between this test and Held; a list emptied in that gap just gives a null
    // start node.
    if (mode < 0 || mode > 3 || IsEmpty()) return;
    Held held(this);
    MessageNode* node = mode == LIST_OLDEST_FIRST   ? mOldest
                        : mode == LIST_NEWEST_FIRST ? mNewest
                                                    : SortedChain(mode, compareContext, comparer);
    // The next link is read after the visit, so a visitor must not remove the item it is given.
    // Returning 0 ends the walk.
    for (int position = 0; node; node = Next(node, mode), ++position) {
        const int go = visitor ? visitor->Visit(node->item, position, node->selected, context)
                               : Visit(node->item, position, node->selected, context);
        if (go == 0) break;
    }
}

int MessageList::GetCount() {
    Held held(this);
    return mCount;
}

int MessageList::GetSelectedCount() {
    Held held(this);
    return mSelectedCount;
}

// Reads and clears the flag under one lock, so a change made by another thread is either reported
// now or kept for the next call.
int MessageList::TakeChanged() {
    Held held(this);
    const int changed = mChanged;
    mChanged = 0;
    return changed;
}

int MessageList::SetChanged() {
    Held held(this);
    mChanged = 1;
    return 1;
}

// Node and copy are made before the lock is taken, so a failed allocation returns 0 with the list
// untouched and nothing dropped.
int MessageList::Add(const void* item, const char* tag) {
    MessageNode* node = NewNode();
    if (!node) return 0;
    node->item = CopyIn(item, tag);
    if (!node->item && mConfig.itemSize != 0) {
        FreeNode(node);
        return 0;
    }
    Held held(this);
    // A maxCount of 0 means no cap. With a cap of 3, a fourth item pushes out the oldest. Only one
    // goes per call, so a list of 5 whose cap is lowered to 3 stays at 5.
    if (mConfig.maxCount != 0 && mCount >= mConfig.maxCount && mOldest) {
        MessageNode* oldest = mOldest;
        Unlink(oldest);
        Release(oldest->item);
        FreeNode(oldest);
    }
    node->older = mNewest;
    if (mNewest) mNewest->newer = node;
    else mOldest = node;
    mNewest = node;
    ++mCount;
    mChanged = 1;
    return 1;
}

// A selectLimit of -1 turns selection off and 0 leaves it unlimited. Otherwise a selection past
// the limit clears the others first: with a limit of 2 and two selected, a third leaves only
// itself.
void MessageList::Select(MessageNode* node, int selectMode) {
    if (mConfig.selectLimit == -1 || !node) return;
    bool select;
    switch (selectMode) {
    case LIST_TOGGLE: select = !node->selected; break;
    case LIST_SELECT: select = true; break;
    case LIST_UNSELECT: select = false; break;
    default: return;
    }
    if (!select) {
        if (node->selected) {
            node->selected = 0;
            --mSelectedCount;
            mChanged = 1;
        }
        return;
    }
    if (node->selected) return;
    if (mConfig.selectLimit != 0 && mSelectedCount >= mConfig.selectLimit) {
        for (MessageNode* n = mOldest; n; n = n->newer) n->selected = 0;
        mSelectedCount = 0;
    }
    node->selected = 1;
    ++mSelectedCount;
    mChanged = 1;
}

int MessageList::SelectMatching(const void* key, int selectMode, ListMatcher* matcher) {
    if (mConfig.selectLimit == -1) return 0;
    Held held(this);
    MessageNode* node = FindNode(key, matcher);
    if (!node) return 0;
    Select(node, selectMode);
    return 1;
}

// The node keeps its place and selection. A replacer is given the address of the stored pointer
// and does the whole exchange. Otherwise a larger item gets a new block, while one of equal or
// smaller size is written over the old bytes.
int MessageList::Replace(const void* key, const void* newItem, ListReplacer* replacer) {
    if (IsEmpty()) return 0;
    Held held(this);
    MessageNode* node = FindNode(key, nullptr);
    if (!node) return 0;
    if (replacer) {
        replacer->Replace(newItem, &node->item);
    } else if (mConfig.itemSize == 0) {
        // Pointers only: the node now points at the new item.
        node->item = const_cast<void*>(newItem);
    } else if (ItemSize(newItem) > ItemSize(node->item)) {
        void* copy = CopyIn(newItem, "listnode");
        // Without room for the larger copy the old one stays.
        if (copy) {
            Release(node->item);
            node->item = copy;
        }
    } else {
        CopyBytes(node->item, newItem, ItemSize(newItem));
    }
    mChanged = 1;
    return 1;
}

// Detaches the node and corrects both counts, but frees nothing; the caller still has to release
// the item and the node.
void MessageList::Unlink(MessageNode* node) {
    if (node->selected) --mSelectedCount;
    if (node->older) node->older->newer = node->newer;
    else mOldest = node->newer;
    if (node->newer) node->newer->older = node->older;
    else mNewest = node->older;
    node->older = node->newer = nullptr;
    --mCount;
    mChanged = 1;
}

// Only a result of exactly 1 is a match. Among duplicates the oldest wins.
MessageNode* MessageList::FindNode(const void* key, ListMatcher* matcher) {
    for (MessageNode* node = mOldest; node; node = node->newer)
        if (MatchWith(matcher, key, node->item) == 1) return node;
    return nullptr;
}

int MessageList::Remove(const void* key, ListMatcher* matcher) {
    if (IsEmpty()) return 0;
    MessageNode* node;
    {
        Held held(this);
        node = FindNode(key, matcher);
        if (!node) return 0;
        Unlink(node);
    }
    // Once unlinked, the node is out of other threads' reach, so it is freed without the lock.
    Release(node->item);
    FreeNode(node);
    return 1;
}

// A null key takes the oldest item, which makes the list a queue. The copy is made before the item
// is released, and copyTarget needs room for ItemSize bytes.
int MessageList::Take(const void* key, void* copyTarget) {
    if (IsEmpty()) return 0;
    MessageNode* node;
    {
        Held held(this);
        node = key ? FindNode(key, nullptr) : mOldest;
        if (!node) return 0;
        if (copyTarget) CopyBytes(copyTarget, node->item, ItemSize(node->item));
        Unlink(node);
    }
    Release(node->item);
    FreeNode(node);
    return 1;
}

// Unlike Take, a null key finds nothing here. A null copyTarget makes this a plain test for
// presence.
int MessageList::FindCopy(const void* key, void* copyTarget, ListMatcher* matcher) {
    if (!key || IsEmpty()) return 0;
    Held held(this);
    MessageNode* node = FindNode(key, matcher);
    if (!node) return 0;
    if (copyTarget) CopyBytes(copyTarget, node->item, ItemSize(node->item));
    return 1;
}

// Answers only when selectLimit is 1, where at most one item is selected.
int MessageList::GetSelected(void* copyTarget) {
    if (mConfig.selectLimit != 1 || IsEmpty()) return 0;
    Held held(this);
    for (MessageNode* node = mOldest; node; node = node->newer) {
        if (!node->selected) continue;
        if (copyTarget) CopyBytes(copyTarget, node->item, ItemSize(node->item));
        return 1;
    }
    return 0;
}

// Positions count from 0 in the order of the mode: with A, B, C added in turn, position 0 newest
// first is C. The filter judges only the item at that position; a refusal returns 0 and does not
// move on to the next. Sorted modes sort again on every call.
int MessageList::GetAt(void* compareContext, int position, int mode, void* copyTarget, ListComparer* comparer,
                       void* filterContext, ListFilter* filter) {
    if (position < 0 || mode < 0 || mode > 3 || IsEmpty()) return 0;
    Held held(this);
    MessageNode* node = mode == LIST_OLDEST_FIRST   ? mOldest
                        : mode == LIST_NEWEST_FIRST ? mNewest
                                                    : SortedChain(mode, compareContext, comparer);
    for (int at = 0; node && at < mCount; node = Next(node, mode), ++at) {
        if (at != position) continue;
        if (filter && !filter->Accept(node->item, filterContext)) return 0;
        if (copyTarget) CopyBytes(copyTarget, node->item, ItemSize(node->item));
        return 1;
    }
    return 0;
}
