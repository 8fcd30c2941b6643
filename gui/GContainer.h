// The toolkit's collections: an owning pointer array with sorted insertion
// and bisection, an index array used as a sorted view, a row/column grid and
// a locked double-ended queue. Everything comes from the toolkit heap.
//
// Result codes: 0 done, 1 out of memory, 2 null argument or no comparator,
// 3 index out of range, 6 item not found. Nothing prints or stops.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/GObject.h"

// Frees an item when its element is destroyed.
using GDeleter = void (*)(void* item);
// (item, key): negative when the item orders before the key, 0 equal, positive after.
using GKeyCompare = int (*)(const void* item, const void* key);
// (item, item) ordering for the sorts.
using GItemCompare = int (*)(const void* a, const void* b);

// A block of length bytes holding a copy of data; null when memory is short.
void* GUI_DuplicateBlock(const void* data, const char* tag, size_t length, uint32_t flags);
// The block at a new length, contents kept as far as they fit: in place when
// the heap allows, else moved (the old block is freed). A null block gives a
// new one. Null when memory is short; the old block is then untouched.
void* GUI_ResizeBlock(void* block, const char* tag, size_t length, uint32_t flags);

// One owned entry of a GContainer.
class GCElement : public GObject {
public:
    GCElement(void* item, GDeleter deleter) : mItem(item), mDeleter(deleter) {}
    ~GCElement() override {
        if (mItem && mDeleter) mDeleter(mItem);
    }
    GCElement(const GCElement&) = delete;
    GCElement& operator=(const GCElement&) = delete;

    void* mItem;
    GDeleter mDeleter;
};

// Positions mapped to positions: a sorted view over a container.
class GIndexArray : public GObject {
public:
    explicit GIndexArray(uint32_t count = 0, uint32_t flags = 0);
    GIndexArray(const GIndexArray& other);
    GIndexArray& operator=(const GIndexArray& other);
    ~GIndexArray() override;

    uint32_t GetCount() const { return mCount; }
    // 1 and the value, 0 when out of range.
    int Get(uint32_t index, uint32_t* out) const;
    void Set(uint32_t index, uint32_t value);  // ignored out of range
    // Moves one entry to another position, shifting those between.
    int MoveEntry(uint32_t from, uint32_t to);

    uint32_t* mEntries = nullptr;
    uint32_t mCount = 0;
    uint32_t mFlags = 0;
};

class GContainer : public GObject {
public:
    explicit GContainer(uint32_t flags = 0) : mFlags(flags) {}
    ~GContainer() override;
    GContainer(const GContainer&) = delete;
    GContainer& operator=(const GContainer&) = delete;

    uint32_t GetCount() const { return mCount; }

    int Add(void* item, GDeleter deleter = nullptr);
    // Before index; appends when index >= count.
    int InsertAt(void* item, uint32_t index, GDeleter deleter = nullptr);
    // Before every item whose key is equal or greater (bisection).
    int SortedInsert(GKeyCompare compare, const void* key, void* item, GDeleter deleter = nullptr);
    int InsertSorted(GKeyCompare compare, const void* key, void* item, GDeleter deleter = nullptr) {
        return SortedInsert(compare, key, item, deleter);
    }
    void* FindSorted(GKeyCompare compare, const void* key) const;
    int FindIndexSorted(GKeyCompare compare, const void* key) const;

    int IndexOf(const void* item) const;
    void* GetAt(uint32_t index) const;
    // The item at map[index] when a long enough map is given, else at index.
    void* GetAtMapped(uint32_t index, const GIndexArray* map) const;
    int SetAt(void* item, uint32_t index, GDeleter deleter = nullptr);

    int Remove(void* item);   // deleter runs
    int Detach(void* item);   // deleter does not run
    int RemoveAt(uint32_t index);
    int Clear();

    // Reorders the elements; equal items may change places.
    int Sort(GItemCompare compare);
    // The same with a caller value handed to every comparison.
    int Sort(int (*compare)(const void* a, const void* b, void* user), void* user);
    // Positions of the items in comparator order; the container is not touched.
    GIndexArray SortedIndexMap(GItemCompare compare) const;

    // Moves the element at from to position to (both < count), shifting those between.
    int MoveAt(uint32_t from, uint32_t to);

    GCElement** mElements = nullptr;  // exactly mCount entries; null when empty
    uint32_t mCount = 0;
    uint32_t mFlags = 0;

private:
    int InsertElement(GCElement* element, uint32_t index);
    int RemoveElement(uint32_t index, bool runDeleter);
    void* ItemAt(uint32_t index) const {
        return mElements[index] ? mElements[index]->mItem : nullptr;
    }
    // Bisection; sets *lastCompare to the last comparison made.
    uint32_t Bisect(GKeyCompare compare, const void* key, int* lastCompare, bool* found) const;
};

// Rows of cells by column; list-box tables. Each row is a GContainer with
// one cell per column; a new cell holds no item.
class GGridContainer : public GObject {
public:
    explicit GGridContainer(uint32_t flags = 0) : mRows(flags), mColumns(flags), mFlags(flags) {}
    ~GGridContainer() override;
    GGridContainer(const GGridContainer&) = delete;
    GGridContainer& operator=(const GGridContainer&) = delete;

    uint32_t GetRowCount() const { return mRows.mCount; }
    uint32_t GetColumnCount() const { return mColumns.mCount; }
    GContainer* GetRow(uint32_t row) const { return static_cast<GContainer*>(mRows.GetAt(row)); }

    int AddRow();
    int InsertRow(uint32_t index);
    int RemoveRow(uint32_t index);
    int MoveRow(uint32_t from, uint32_t to);
    int AddColumn(void* entry, GDeleter deleter = nullptr);
    int InsertColumn(void* entry, uint32_t index, GDeleter deleter = nullptr);
    // Deletes every row when no column is left.
    int RemoveColumn(uint32_t index);
    int SetCell(void* item, uint32_t row, uint32_t column, GDeleter deleter = nullptr);
    void* GetCell(uint32_t row, uint32_t column) const;
    int ClearRows();
    // Rows by the items of one column; rows too short compare with null.
    int SortRows(uint32_t column, GItemCompare compare);
    int SortRows(uint32_t column, int (*compare)(const void* a, const void* b, void* user), void* user);

    GContainer mRows;     // of GContainer rows
    GContainer mColumns;  // column entries
    uint32_t mFlags;
};

// One node of a GQueue.
class GQElement : public GObject {
public:
    GQElement(void* item, GDeleter deleter) : mItem(item), mDeleter(deleter) {}
    ~GQElement() override;
    GQElement(const GQElement&) = delete;
    GQElement& operator=(const GQElement&) = delete;

    void* mItem;
    GDeleter mDeleter;
    GQElement* mNext = nullptr;
    GQElement* mPrev = nullptr;
};

// Double-ended queue; every operation holds the queue's own host lock, so
// other threads may post while the modal loop pops.
class GQueue : public GObject {
public:
    GQueue();
    explicit GQueue(uint32_t flags);
    ~GQueue() override;
    GQueue(const GQueue&) = delete;
    GQueue& operator=(const GQueue&) = delete;

    int PushFront(void* item, GDeleter deleter = nullptr);
    int PushBack(void* item, GDeleter deleter = nullptr);
    void* PopFront();  // deleter does not run
    void* PopBack();
    void* PeekFront() const;
    void* PeekBack() const;
    void* GetAt(uint32_t index) const;
    uint32_t GetCount() const;
    int Contains(const void* item) const;
    // Removes (deleters run) every node whose item the predicate answers non-zero for.
    void RemoveIf(int (*predicate)(void* item, void* user), void* user);
    int Remove(void* item);  // deleter runs
    int Detach(void* item);  // deleter does not run
    void Clear();

    GQElement* mHead = nullptr;
    GQElement* mTail = nullptr;
    GLockHandle mLock = nullptr;
    uint32_t mCount = 0;
    uint32_t mFlags;

private:
    void Unlink(GQElement* node);
    static void DeleteChain(GQElement* node);
    int RemoveItem(void* item, bool runDeleter);
};
