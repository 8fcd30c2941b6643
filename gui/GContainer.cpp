// Toolkit containers and the two block helpers they grow with.
#include "gui/GContainer.h"

#include <cstring>

#include "nixa/memory.h"

// Implements arrays of item-and-deleter elements, a grid whose rows are such arrays, index maps
// and a locked doubly linked queue, on top of two helpers that copy and resize tagged blocks.
// Deleting an element runs its deleter on the item; paths that give the item back to the caller
// clear the deleter first. Sorting and moving permute the element pointers, so an item stays with
// its deleter. Operations that change a container or queue and return a status give 0 for success,
// 1 for failed growth or allocation, 2 for a null argument or array, and 3 or 6 for an index or
// item not found.
void* GUI_DuplicateBlock(const void* data, const char* tag, size_t length, uint32_t flags) {
    void* block = GUI_NewTagged(length, flags, tag);
    if (block && data && length) memcpy(block, data, length);
    return block;
}

// Tries to resize in place, then falls back to a new block. On null the old block is still valid
// and still the caller's; on success the old pointer may have been freed, so the caller must store
// the returned one.
void* GUI_ResizeBlock(void* block, const char* tag, size_t length, uint32_t flags) {
    if (!block) return GUI_NewTagged(length, flags, tag);
    // The MEM_ calls work with signed 32-bit sizes, so a larger length would not survive the casts
    // below.
    if (length > 0x7FFFFFF0u) return nullptr;
    const int32_t oldSize = MEM_size(block);
    MEM_resize(block, int32_t(length));
    // The outcome is read back from the block's size. A shrink passes too, even if the block
    // stayed larger than asked.
    if (MEM_size(block) >= int32_t(length)) return block;
    // No room behind it: move. Give back what the attempt took first.
    MEM_resize(block, oldSize);
    void* moved = GUI_NewTagged(length, flags, tag);
    if (!moved) return nullptr;
    // Copies the smaller of the two sizes, so neither block is overrun.
    memcpy(moved, block, size_t(oldSize) < length ? size_t(oldSize) : length);
    GUI_Delete(block);
    return moved;
}

namespace {

// Merge sort: any comparator, however inconsistent, stays inside the arrays.
// after(a, b) is true when a must come after b; ties keep their order.
template <class T, class After>
void MergeSort(T* a, T* scratch, uint32_t n, After after) {
    if (n < 2) return;
    // Seven entries split into 3 and 4. Both halves can use the start of scratch because the first
    // is finished, and copied back, before the second begins.
    const uint32_t half = n / 2;
    MergeSort(a, scratch, half, after);
    MergeSort(a + half, scratch, n - half, after);
    // i walks the left half, j the right, k the output. On a tie the left entry is taken, which is
    // what keeps the sort stable.
    uint32_t i = 0, j = half, k = 0;
    while (i < half && j < n) scratch[k++] = after(a[i], a[j]) ? a[j++] : a[i++];
    while (i < half) scratch[k++] = a[i++];
    while (j < n) scratch[k++] = a[j++];
    memcpy(static_cast<void*>(a), scratch, sizeof(T) * n);
}

// Takes one entry out and closes the gap, so that it ends at index to. With A B C D, moving 0 to 2
// gives B C A D, and moving 3 to 1 gives A D B C. Both indexes must be in range; the callers
// check.
void RotateInto(void* base, size_t entrySize, uint32_t from, uint32_t to) {
    if (from == to) return;
    unsigned char* p = static_cast<unsigned char*>(base);
    // Holds one pointer or one 32-bit index; an entrySize beyond that would overrun it.
    unsigned char held[sizeof(void*) > 4 ? sizeof(void*) : 4];
    memcpy(held, p + from * entrySize, entrySize);
    if (from < to)
        memmove(p + from * entrySize, p + (from + 1) * entrySize, (to - from) * entrySize);
    else
        memmove(p + (to + 1) * entrySize, p + to * entrySize, (from - to) * entrySize);
    memcpy(p + to * entrySize, held, entrySize);
}

}  // namespace

// ---------------------------------------------------------------- GIndexArray

GIndexArray::GIndexArray(uint32_t count, uint32_t flags) : mFlags(flags) {
    // The limit keeps count * 4 within a signed 32-bit size: 0x1FFFFFFF * 4 is 0x7FFFFFFC.
    if (count == 0 || count > 0x1FFFFFFFu) return;
    mEntries = static_cast<uint32_t*>(GUI_NewTagged(size_t(count) * 4, flags, "GIndexArray"));
    if (!mEntries) return;
    memset(mEntries, 0, size_t(count) * 4);
    // Set only once the block exists, so a failed allocation shows as a count of 0; SortedIndexMap
    // checks for that.
    mCount = count;
}

GIndexArray::GIndexArray(const GIndexArray& other) : GObject(), mFlags(other.mFlags) {
    if (other.mCount == 0) return;
    mEntries = static_cast<uint32_t*>(GUI_DuplicateBlock(other.mEntries, "GIndexArray",
                                                         size_t(other.mCount) * 4, mFlags));
    if (mEntries) mCount = other.mCount;
}

GIndexArray& GIndexArray::operator=(const GIndexArray& other) {
    // Without this test, self-assignment would free the entries it is about to copy.
    if (this == &other) return *this;
    GUI_Delete(mEntries);
    mEntries = nullptr;
    mCount = 0;
    mFlags = other.mFlags;
    if (other.mCount) {
        mEntries = static_cast<uint32_t*>(GUI_DuplicateBlock(other.mEntries, "GIndexArray",
                                                             size_t(other.mCount) * 4, mFlags));
        // If the copy fails the array is left empty, since the old entries are already gone.
        if (mEntries) mCount = other.mCount;
    }
    return *this;
}

GIndexArray::~GIndexArray() { GUI_Delete(mEntries); }

int GIndexArray::Get(uint32_t index, uint32_t* out) const {
    if (index >= mCount || !mEntries) return 0;
    // A null out turns the call into a plain range test.
    if (out) *out = mEntries[index];
    return 1;
}

void GIndexArray::Set(uint32_t index, uint32_t value) {
    if (index < mCount && mEntries) mEntries[index] = value;
}

int GIndexArray::MoveEntry(uint32_t from, uint32_t to) {
    if (!mEntries) return 2;
    if (from >= mCount || to >= mCount) return 6;
    RotateInto(mEntries, sizeof(uint32_t), from, to);
    return 0;
}

// ----------------------------------------------------------------- GContainer

GContainer::~GContainer() { Clear(); }

int GContainer::InsertElement(GCElement* element, uint32_t index) {
    // Keeps the byte size near the 31-bit limit that GUI_ResizeBlock enforces, and the count + 1
    // from wrapping.
    if (mCount >= 0x0FFFFFFFu) return 1;
    void* grown = GUI_ResizeBlock(mElements, "GContainer", sizeof(GCElement*) * (mCount + 1), mFlags);
    if (!grown) return 1;
    // Stored at once, because the resize may have freed the old block.
    mElements = static_cast<GCElement**>(grown);
    // An index past the end appends.
    if (index > mCount) index = mCount;
    memmove(mElements + index + 1, mElements + index, sizeof(GCElement*) * (mCount - index));
    mElements[index] = element;
    ++mCount;
    return 0;
}

int GContainer::RemoveElement(uint32_t index, bool runDeleter) {
    if (index >= mCount) return 3;
    GCElement* element = mElements[index];
    // Out of the array before anything runs: a deleter may come back here.
    memmove(mElements + index, mElements + index + 1, sizeof(GCElement*) * (mCount - index - 1));
    --mCount;
    // An empty container holds no block; MoveAt reports 2 on that null pointer.
    if (mCount == 0) {
        GUI_Delete(mElements);
        mElements = nullptr;
    } else if (void* smaller = GUI_ResizeBlock(mElements, "GContainer", sizeof(GCElement*) * mCount, mFlags)) {
        // If shrinking fails the old block stays in use; it still holds all the remaining
        // pointers.
        mElements = static_cast<GCElement**>(smaller);
    }
    // With the deleter cleared, only the element is freed and the item passes to the caller.
    if (element && !runDeleter) element->mDeleter = nullptr;
    delete element;
    return 0;
}

int GContainer::Add(void* item, GDeleter deleter) { return InsertAt(item, mCount, deleter); }

int GContainer::InsertAt(void* item, uint32_t index, GDeleter deleter) {
    GCElement* element = new (mFlags, "GCElement") GCElement(item, deleter);
    if (!element) return 1;
    // A failed insert must not destroy the item: after a 1 the caller is still responsible for it.
    if (InsertElement(element, index) != 0) {
        element->mDeleter = nullptr;  // the caller still owns the item
        delete element;
        return 1;
    }
    return 0;
}

// Binary search over items already in compare's order. With 10 20 30 40 and key 35 it probes 30,
// 40 and 30 again, then stops at index 2 with lastCompare below 0. That sign tells SortedInsert on
// which side of mid the key belongs.
uint32_t GContainer::Bisect(GKeyCompare compare, const void* key, int* lastCompare, bool* found) const {
    uint32_t lo = 0, hi = mCount, mid = 0, previous = UINT32_MAX;
    *found = false;
    *lastCompare = 0;
    for (;;) {
        mid = (lo + hi) / 2;
        // lo is set to mid, not mid + 1, so the search ends when a probe repeats. A null item also
        // ends it, as not found.
        if (mid == previous || mid >= mCount || !ItemAt(mid)) break;
        previous = mid;
        const int c = compare(ItemAt(mid), key);
        *lastCompare = c;
        if (c == 0) {
            *found = true;
            break;
        }
        if (c < 0)
            lo = mid;
        else
            hi = mid;
    }
    return mid;
}

// Needs the same ordering the items were inserted or sorted with. Keys outside the current range
// go straight to an end; an equal key is inserted just before the match that the search hits.
int GContainer::SortedInsert(GKeyCompare compare, const void* key, void* item, GDeleter deleter) {
    if (!compare) return 2;
    if (mCount == 0) return Add(item, deleter);
    void* first = ItemAt(0);
    if (first && compare(first, key) > 0) return InsertAt(item, 0, deleter);
    void* last = ItemAt(mCount - 1);
    if (last && compare(last, key) < 0) return Add(item, deleter);
    int lastCompare;
    bool found;
    uint32_t mid = Bisect(compare, key, &lastCompare, &found);
    // The last probe sorted before the key, so the item goes after it: in the 35 example, index 3.
    if (!found && lastCompare < 0) ++mid;
    return InsertAt(item, mid, deleter);
}

// Among duplicates this returns whichever the search hits first, not the lowest index: for 5 5 5
// it is 1.
int GContainer::FindIndexSorted(GKeyCompare compare, const void* key) const {
    if (!compare || mCount == 0) return -1;
    void* first = ItemAt(0);
    if (first && compare(first, key) > 0) return -1;
    void* last = ItemAt(mCount - 1);
    if (last && compare(last, key) < 0) return -1;
    int lastCompare;
    bool found;
    const uint32_t mid = Bisect(compare, key, &lastCompare, &found);
    return found ? int(mid) : -1;
}

void* GContainer::FindSorted(GKeyCompare compare, const void* key) const {
    const int index = FindIndexSorted(compare, key);
    return index < 0 ? nullptr : ItemAt(uint32_t(index));
}

// Compares addresses, not contents. Null is refused, so empty cells cannot be looked up.
int GContainer::IndexOf(const void* item) const {
    if (!item) return -1;
    for (uint32_t i = 0; i < mCount; ++i)
        if (ItemAt(i) == item) return int(i);
    return -1;
}

void* GContainer::GetAt(uint32_t index) const { return index < mCount ? ItemAt(index) : nullptr; }

// With map 2 0 1, index 0 reads item 2, while index 3 lies past the map and reads item 3 directly.
// A mapped value out of range gives null.
void* GContainer::GetAtMapped(uint32_t index, const GIndexArray* map) const {
    if (map && map->mCount > index) {
        const uint32_t mapped = map->mEntries[index];
        return mapped < mCount ? ItemAt(mapped) : nullptr;
    }
    return GetAt(index);
}

int GContainer::SetAt(void* item, uint32_t index, GDeleter deleter) {
    if (index >= mCount) return 3;
    // Allocated before the old element is touched, so a failure leaves the slot as it was.
    GCElement* element = new (mFlags, "GCElement") GCElement(item, deleter);
    if (!element) return 1;
    GCElement* old = mElements[index];
    // The slot holds the new element before the old deleter runs, so a deleter that reads the
    // container finds no dying element.
    mElements[index] = element;
    delete old;
    return 0;
}

int GContainer::Remove(void* item) {
    if (!item) return 2;
    const int index = IndexOf(item);
    return index < 0 ? 6 : RemoveElement(uint32_t(index), true);
}

int GContainer::Detach(void* item) {
    if (!item) return 2;
    const int index = IndexOf(item);
    return index < 0 ? 6 : RemoveElement(uint32_t(index), false);
}

int GContainer::RemoveAt(uint32_t index) { return RemoveElement(index, true); }

int GContainer::Clear() {
    // The array is detached first, so a deleter that calls back sees an empty container.
    GCElement** elements = mElements;
    const uint32_t count = mCount;
    mElements = nullptr;
    mCount = 0;
    for (uint32_t i = 0; i < count; ++i) delete elements[i];
    GUI_Delete(elements);
    return 0;
}

int GContainer::Sort(GItemCompare compare) {
    if (!compare) return 2;
    if (mCount < 2) return 0;
    // Scratch holds one pointer per element. If it cannot be had, the order is left unchanged.
    auto** scratch = static_cast<GCElement**>(
        GUI_NewTagged(sizeof(GCElement*) * mCount, mFlags | GUI_MEM_SCRATCH, "GContainer"));
    if (!scratch) return 1;
    // The comparator gets null for an empty element or item and has to cope with it.
    MergeSort(mElements, scratch, mCount, [compare](GCElement* a, GCElement* b) {
        return compare(a ? a->mItem : nullptr, b ? b->mItem : nullptr) > 0;
    });
    GUI_Delete(scratch);
    return 0;
}

int GContainer::Sort(int (*compare)(const void*, const void*, void*), void* user) {
    if (!compare) return 2;
    if (mCount < 2) return 0;
    auto** scratch = static_cast<GCElement**>(
        GUI_NewTagged(sizeof(GCElement*) * mCount, mFlags | GUI_MEM_SCRATCH, "GContainer"));
    if (!scratch) return 1;
    MergeSort(mElements, scratch, mCount, [compare, user](GCElement* a, GCElement* b) {
        return compare(a ? a->mItem : nullptr, b ? b->mItem : nullptr, user) > 0;
    });
    GUI_Delete(scratch);
    return 0;
}

// Leaves the container as it is and returns positions in sorted order: items 30 10 20 give the map
// 1 2 0. Failure gives an empty map, with which GetAtMapped reads in stored order.
GIndexArray GContainer::SortedIndexMap(GItemCompare compare) const {
    if (!compare || mCount == 0) return GIndexArray(0, mFlags);
    GIndexArray map(mCount, mFlags);
    if (map.mCount != mCount) return GIndexArray(0, mFlags);
    for (uint32_t i = 0; i < mCount; ++i) map.mEntries[i] = i;
    auto* scratch = static_cast<uint32_t*>(GUI_NewTagged(size_t(mCount) * 4, mFlags | GUI_MEM_SCRATCH, "GIndexArray"));
    if (!scratch) return GIndexArray(0, mFlags);
    MergeSort(map.mEntries, scratch, mCount,
              [this, compare](uint32_t a, uint32_t b) { return compare(ItemAt(a), ItemAt(b)) > 0; });
    GUI_Delete(scratch);
    return map;
}

int GContainer::MoveAt(uint32_t from, uint32_t to) {
    if (!mElements) return 2;
    if (from >= mCount || to >= mCount) return 6;
    RotateInto(mElements, sizeof(GCElement*), from, to);
    return 0;
}

// ------------------------------------------------------------- GGridContainer

namespace {
// Destroying the row clears it, which runs the deleters of its cells.
void DeleteRow(void* row) { delete static_cast<GContainer*>(row); }
}  // namespace

// Cells go before column entries, so a cell's deleter can still count on its column.
GGridContainer::~GGridContainer() {
    mRows.Clear();
    mColumns.Clear();
}

int GGridContainer::InsertRow(uint32_t index) {
    GContainer* row = new (mFlags, "GContainer") GContainer(mFlags);
    if (!row) return 1;
    // Keeps the grid's rule of one cell per column in each row; new cells hold null.
    for (uint32_t c = 0; c < mColumns.mCount; ++c) {
        if (row->Add(nullptr) != 0) {
            delete row;
            return 1;
        }
    }
    // On failure InsertAt has dropped the deleter without running it, so the row is deleted here
    // exactly once.
    if (mRows.InsertAt(row, index, DeleteRow) != 0) {
        delete row;
        return 1;
    }
    return 0;
}

int GGridContainer::AddRow() { return InsertRow(mRows.mCount); }

int GGridContainer::RemoveRow(uint32_t index) { return mRows.RemoveAt(index); }

int GGridContainer::MoveRow(uint32_t from, uint32_t to) { return mRows.MoveAt(from, to); }

int GGridContainer::InsertColumn(void* entry, uint32_t index, GDeleter deleter) {
    // Clamped before the loop so that the rows and the column list use the same position.
    if (index > mColumns.mCount) index = mColumns.mCount;
    for (uint32_t r = 0; r < mRows.mCount; ++r) {
        GContainer* row = GetRow(r);
        if (row && row->InsertAt(nullptr, index) != 0) {
            // Undo the cells already added so every row keeps one per column.
            for (uint32_t back = 0; back < r; ++back)
                if (GContainer* done = GetRow(back)) done->RemoveAt(index);
            return 1;
        }
    }
    // The column is added last; if that fails, the new cell is taken out of the rows again.
    if (mColumns.InsertAt(entry, index, deleter) != 0) {
        for (uint32_t r = 0; r < mRows.mCount; ++r)
            if (GContainer* row = GetRow(r)) row->RemoveAt(index);
        return 1;
    }
    return 0;
}

int GGridContainer::AddColumn(void* entry, GDeleter deleter) {
    return InsertColumn(entry, mColumns.mCount, deleter);
}

// The column entry's deleter runs before those of its cells. Removing the last column removes the
// rows as well.
int GGridContainer::RemoveColumn(uint32_t index) {
    if (index >= mColumns.mCount) return 3;
    mColumns.RemoveAt(index);
    if (mColumns.mCount == 0) return mRows.Clear();
    for (uint32_t r = 0; r < mRows.mCount; ++r)
        if (GContainer* row = GetRow(r)) row->RemoveAt(index);
    return 0;
}

int GGridContainer::SetCell(void* item, uint32_t row, uint32_t column, GDeleter deleter) {
    GContainer* cells = GetRow(row);
    if (!cells || column >= mColumns.mCount || column >= cells->mCount) return 3;
    return cells->SetAt(item, column, deleter);
}

void* GGridContainer::GetCell(uint32_t row, uint32_t column) const {
    GContainer* cells = GetRow(row);
    return cells ? cells->GetAt(column) : nullptr;
}

int GGridContainer::ClearRows() { return mRows.Clear(); }

namespace {
// The context for CompareRows. One of plain and withUser is set, the other null.
struct RowSort {
    uint32_t column;
    GItemCompare plain;
    int (*withUser)(const void*, const void*, void*);
    void* user;
};
// Adapts a cell comparator to whole rows. A missing row or a column past its end compares as null.
int CompareRows(const void* a, const void* b, void* context) {
    const RowSort* s = static_cast<const RowSort*>(context);
    const void* ia = a ? static_cast<const GContainer*>(a)->GetAt(s->column) : nullptr;
    const void* ib = b ? static_cast<const GContainer*>(b)->GetAt(s->column) : nullptr;
    return s->plain ? s->plain(ia, ib) : s->withUser(ia, ib, s->user);
}
}  // namespace

int GGridContainer::SortRows(uint32_t column, GItemCompare compare) {
    if (!compare) return 2;
    // Can live on the stack, because Sort is done with it before returning.
    RowSort s{column, compare, nullptr, nullptr};
    return mRows.Sort(CompareRows, &s);
}

int GGridContainer::SortRows(uint32_t column, int (*compare)(const void*, const void*, void*), void* user) {
    if (!compare) return 2;
    RowSort s{column, nullptr, compare, user};
    return mRows.Sort(CompareRows, &s);
}

// --------------------------------------------------------------------- GQueue

GQElement::~GQElement() {
    // A null item never reaches the deleter.
    if (mItem && mDeleter) mDeleter(mItem);
    // Repairs only the neighbours' links. Head, tail and count belong to the queue, so a node must
    // be unlinked there first.
    if (mPrev) mPrev->mNext = mNext;
    if (mNext) mNext->mPrev = mPrev;
}

GQueue::GQueue() : GQueue(0x100) {}

GQueue::GQueue(uint32_t flags) : mFlags(flags) { mLock = GUI_CreateHostLock(); }

GQueue::~GQueue() {
    // Clear takes the lock, so the lock has to outlive it.
    Clear();
    GUI_DeleteHostLock(mLock);
}

int GQueue::PushFront(void* item, GDeleter deleter) {
    GAutoLock lock(mLock);
    GQElement* node = new (mFlags, "GQElement") GQElement(item, deleter);
    // On failure nothing was queued and the item remains the caller's.
    if (!node) return 1;
    node->mNext = mHead;
    if (mHead) mHead->mPrev = node;
    mHead = node;
    // The first node is both head and tail.
    if (!mTail) mTail = node;
    ++mCount;
    return 0;
}

int GQueue::PushBack(void* item, GDeleter deleter) {
    GAutoLock lock(mLock);
    GQElement* node = new (mFlags, "GQElement") GQElement(item, deleter);
    if (!node) return 1;
    node->mPrev = mTail;
    if (mTail) mTail->mNext = node;
    mTail = node;
    if (!mHead) mHead = node;
    ++mCount;
    return 0;
}

// The caller holds the lock and node must be in this queue, since the count drops regardless.
// Nulling the links keeps the node's destructor from touching its former neighbours.
void GQueue::Unlink(GQElement* node) {
    if (mHead == node) mHead = node->mNext;
    if (mTail == node) mTail = node->mPrev;
    if (node->mPrev) node->mPrev->mNext = node->mNext;
    if (node->mNext) node->mNext->mPrev = node->mPrev;
    node->mPrev = node->mNext = nullptr;
    --mCount;
}

// The item passes to the caller without its deleter running. Null means an empty queue or a queued
// null item.
void* GQueue::PopFront() {
    GAutoLock lock(mLock);
    GQElement* node = mHead;
    if (!node) return nullptr;
    Unlink(node);
    void* item = node->mItem;
    node->mDeleter = nullptr;
    delete node;
    return item;
}

void* GQueue::PopBack() {
    GAutoLock lock(mLock);
    GQElement* node = mTail;
    if (!node) return nullptr;
    Unlink(node);
    void* item = node->mItem;
    node->mDeleter = nullptr;
    delete node;
    return item;
}

// The queue keeps ownership, and the lock is released on return, so another thread may then remove
// the item.
void* GQueue::PeekFront() const {
    GAutoLock lock(mLock);
    return mHead ? mHead->mItem : nullptr;
}

void* GQueue::PeekBack() const {
    GAutoLock lock(mLock);
    return mTail ? mTail->mItem : nullptr;
}

void* GQueue::GetAt(uint32_t index) const {
    GAutoLock lock(mLock);
    GQElement* node = mHead;
    // Walks from the head, so the cost grows with index; running off the end gives null.
    for (uint32_t i = 0; node && i < index; ++i) node = node->mNext;
    return node ? node->mItem : nullptr;
}

uint32_t GQueue::GetCount() const {
    GAutoLock lock(mLock);
    return mCount;
}

int GQueue::Contains(const void* item) const {
    GAutoLock lock(mLock);
    for (GQElement* node = mHead; node; node = node->mNext)
        if (node->mItem == item) return 1;
    return 0;
}

void GQueue::RemoveIf(int (*predicate)(void*, void*), void* user) {
    if (!predicate) return;
    GAutoLock lock(mLock);
    // Gather first, delete after: a deleter may come back into the queue.
    GQElement* doomed = nullptr;
    GQElement* node = mHead;
    while (node) {
        // Read before Unlink, which nulls the node's links.
        GQElement* next = node->mNext;
        if (predicate(node->mItem, user)) {
            Unlink(node);
            // Prepending reverses the order: the deleters run from the last match to the first.
            node->mNext = doomed;
            doomed = node;
        }
        node = next;
    }
    // The lock is still held here, so the deleters run under it.
    DeleteChain(doomed);
}

// Needs mPrev null in the nodes of the chain; otherwise a node's destructor would write into its
// freed predecessor.
void GQueue::DeleteChain(GQElement* node) {
    while (node) {
        GQElement* next = node->mNext;
        node->mNext = nullptr;
        delete node;
        node = next;
    }
}

int GQueue::RemoveItem(void* item, bool runDeleter) {
    if (!item) return 2;
    GAutoLock lock(mLock);
    for (GQElement* node = mHead; node; node = node->mNext) {
        if (node->mItem != item) continue;
        // Unlinked before the deleter can run, so a call back into the queue finds consistent
        // links and count.
        Unlink(node);
        if (!runDeleter) node->mDeleter = nullptr;
        delete node;
        return 0;
    }
    return 6;
}

int GQueue::Remove(void* item) { return RemoveItem(item, true); }

int GQueue::Detach(void* item) { return RemoveItem(item, false); }

void GQueue::Clear() {
    GAutoLock lock(mLock);
    GQElement* chain = mHead;
    // Emptied before the deleters run, so items they push start a fresh list.
    mHead = mTail = nullptr;
    mCount = 0;
    // Meets DeleteChain's condition on mPrev.
    for (GQElement* n = chain; n; n = n->mNext) n->mPrev = nullptr;
    DeleteChain(chain);
}
