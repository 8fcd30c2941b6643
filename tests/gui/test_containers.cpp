// Toolkit containers: sorted insertion and bisection, ownership rules, index
// errors, out-of-memory behaviour, the grid, and the locked queue under
// concurrent posting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "TestHeap.h"

#include "gui/GContainer.h"
#include "gui/GToolkit.h"
#include "nixa/memory.h"

namespace {

// Drives the toolkit's pointer container, index map, grid and queue through their calls and checks
// order, return codes and who ends up owning each item. The fixture starts the toolkit before a
// test body and shuts it down after the body's containers are destroyed, so a block they kept
// shows up as a failed shutdown. Items belong to the tests themselves; the deleter handed to the
// containers merely counts, which lets a test see when ownership was used. The two lock counters
// span the whole process, so a test compares them with values read at its own start.
std::atomic<int> gLocksMade{0};
std::atomic<int> gLocksDeleted{0};

void* MakeLock() {
    ++gLocksMade;
    return new std::recursive_mutex;
}
void EnterLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->lock(); }
void LeaveLock(void* lock) { static_cast<std::recursive_mutex*>(lock)->unlock(); }
// The cast back to the type MakeLock created is needed: deleting through a void pointer would not
// run the mutex's destructor.
void DeleteLock(void* lock) {
    ++gLocksDeleted;
    delete static_cast<std::recursive_mutex*>(lock);
}
const GUIHostCallbacks kContainersHost = {nullptr, MakeLock, EnterLock, LeaveLock, DeleteLock};

// Each test runs inside a fresh toolkit; a clean shutdown proves that the
// containers gave back every block they took.
class ToolkitContainers : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform heap has to exist before GUI_Init asks for its 1 MB. A failed assertion
        // here keeps the test body from running on a toolkit that did not start.
        ASSERT_TRUE(testheap::Ensure());
        ASSERT_EQ(GUI_Init(&kContainersHost, 1 << 20, nullptr, GUI_VERSION), 0);
    }
    void TearDown() override { EXPECT_EQ(GUI_Shutdown(), 0) << "toolkit heap still holds blocks"; }
};

// Containers hold the address of an Item, not a copy, so an Item must stay put and outlive the
// container that refers to it.
struct Item {
    int key;
    int deletions = 0;
};
// Counts instead of freeing, so items can live on the stack and be inspected after a container let
// them go. An item held twice is counted once for each element destroyed.
void CountDeletion(void* p) { ++static_cast<Item*>(p)->deletions; }

// The two arguments differ in kind: a stored Item first, a bare int key second. They cannot be
// swapped, and this function cannot serve Sort, which passes two items. Comparing rather than
// subtracting avoids overflow for keys far apart.
int CompareKey(const void* item, const void* key) {
    const int a = static_cast<const Item*>(item)->key;
    const int b = *static_cast<const int*>(key);
    return a < b ? -1 : (a > b ? 1 : 0);
}
int CompareItems(const void* a, const void* b) {
    const int ka = static_cast<const Item*>(a)->key, kb = static_cast<const Item*>(b)->key;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}
// Like the z-order comparators: never 0.
int CompareNeverEqual(const void* item, const void* key) {
    // Equal keys give 1, as if the stored item were greater: item 3 against key 3 answers 1, so a
    // bisecting insert settles in front of it.
    return static_cast<const Item*>(item)->key < *static_cast<const int*>(key) ? -1 : 1;
}

// Dereferences each element as an Item, so it must not be used on a container with an element that
// holds nothing.
std::vector<int> Keys(const GContainer& c) {
    std::vector<int> keys;
    for (uint32_t i = 0; i < c.GetCount(); ++i) keys.push_back(static_cast<Item*>(c.GetAt(i))->key);
    return keys;
}

TEST_F(ToolkitContainers, FindSortedUsesBisectionOverSortedItems) {
    Item items[] = {{1}, {3}, {5}, {7}, {9}, {11}};
    GContainer c;
    EXPECT_EQ(c.FindSorted(CompareKey, &items[0].key), nullptr);  // empty
    c.Add(&items[0]);
    c.Add(&items[1]);
    struct Case {
        int key;
        int index;
    };
    // With just 1 and 3 stored, these keys cover a gap (2), both ends (1 and 3) and a miss on
    // either side (0 and 4), where a bisection's bounds go wrong most easily.
    for (Case k : {Case{2, -1}, Case{3, 1}, Case{1, 0}, Case{0, -1}, Case{4, -1}}) {
        EXPECT_EQ(c.FindIndexSorted(CompareKey, &k.key), k.index) << "key " << k.key;
        EXPECT_EQ(c.FindSorted(CompareKey, &k.key), k.index < 0 ? nullptr : &items[k.index]) << "key " << k.key;
    }
    for (int i = 2; i < 6; ++i) c.Add(&items[i]);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c.FindIndexSorted(CompareKey, &items[i].key), i);
        // The keys are odd, so key + 1 falls in the gap after each item; for the last one, 12, it
        // lies beyond the end.
        const int missing = items[i].key + 1;
        EXPECT_EQ(c.FindIndexSorted(CompareKey, &missing), -1) << "key " << missing;
    }
    EXPECT_EQ(c.FindIndexSorted(nullptr, &items[0].key), -1);
    c.Clear();
}

TEST_F(ToolkitContainers, SortedInsertPlacesBeforeEqualOrGreater) {
    Item one{1}, three{3}, five{5}, newThree{3};
    GContainer c;
    // Inserting 5, then 1, then 3 exercises an empty container, the front and the middle in turn.
    ASSERT_EQ(c.SortedInsert(CompareKey, &five.key, &five), 0);
    ASSERT_EQ(c.SortedInsert(CompareKey, &one.key, &one), 0);
    ASSERT_EQ(c.SortedInsert(CompareKey, &three.key, &three), 0);
    ASSERT_EQ(c.SortedInsert(CompareKey, &newThree.key, &newThree), 0);
    EXPECT_EQ(Keys(c), (std::vector<int>{1, 3, 3, 5}));
    EXPECT_EQ(c.GetAt(1), &newThree) << "the new element goes before the old equal one";
    EXPECT_EQ(c.GetAt(2), &three);
    // A missing comparator is refused with 2 and adds nothing, so the count stays at 4.
    EXPECT_EQ(c.SortedInsert(nullptr, &one.key, &one), 2);
    EXPECT_EQ(c.GetCount(), 4u);
}

TEST_F(ToolkitContainers, SortedInsertKeepsAnyInsertionOrderSorted) {
    const int order[] = {8, 2, 9, 2, 0, 5, 7, 1, 9, 4, 3, 6, 0};
    Item items[13];
    GContainer c;
    for (int i = 0; i < 13; ++i) {
        // The key must be set before the insert, because later comparisons read it out of the
        // stored item.
        items[i].key = order[i];
        ASSERT_EQ(c.SortedInsert(CompareKey, &items[i].key, &items[i]), 0);
    }
    // Items 1 and 3 both carry key 2; in this result they stand at positions 4 and 3, the later
    // one first.
    EXPECT_EQ(Keys(c), (std::vector<int>{0, 0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 9}));
    // Later duplicates stand before earlier ones.
    EXPECT_EQ(c.IndexOf(&items[3]) + 1, c.IndexOf(&items[1]));
}

TEST_F(ToolkitContainers, NeverEqualComparatorPutsNewItemBeforeItsEqualSiblings) {
    Item a{1}, b{3}, d{3}, e{5}, fresh{3};
    GContainer c;
    for (Item* it : {&a, &b, &d, &e}) c.Add(it);
    ASSERT_EQ(c.SortedInsert(CompareNeverEqual, &fresh.key, &fresh), 0);
    // The stored keys are 1, 3, 3, 5. Position 1 is ahead of both old threes, which a comparator
    // without a 0 answer can still achieve.
    EXPECT_EQ(c.IndexOf(&fresh), 1);
    Item low{0}, high{9};
    c.SortedInsert(CompareNeverEqual, &low.key, &low);
    c.SortedInsert(CompareNeverEqual, &high.key, &high);
    EXPECT_EQ(Keys(c), (std::vector<int>{0, 1, 3, 3, 3, 5, 9}));
}

TEST_F(ToolkitContainers, RemoveDetachAndIndexErrors) {
    Item a{1}, b{2};
    GContainer c;
    c.Add(&a, CountDeletion);
    c.Add(&b, CountDeletion);
    // The same item is added a second time, giving a, b, a, so that Remove has two candidates.
    c.Add(&a, CountDeletion);
    EXPECT_EQ(c.Remove(&a), 0);
    EXPECT_EQ(a.deletions, 1);
    ASSERT_EQ(c.GetCount(), 2u);
    EXPECT_EQ(c.GetAt(0), &b) << "only the first element holding the item goes";
    EXPECT_EQ(c.GetAt(1), &a);

    EXPECT_EQ(c.Detach(&b), 0);
    EXPECT_EQ(b.deletions, 0) << "Detach leaves the item alive";
    // The codes tell the failures apart: 6 for an item that is not held, 2 for a null item and,
    // further down, 3 for a position past the end.
    EXPECT_EQ(c.Detach(&b), 6);
    EXPECT_EQ(c.Remove(nullptr), 2);
    EXPECT_EQ(c.Detach(nullptr), 2);
    EXPECT_EQ(c.IndexOf(nullptr), -1);
    EXPECT_EQ(c.IndexOf(&b), -1);

    EXPECT_EQ(c.GetAt(1), nullptr);
    EXPECT_EQ(c.GetAt(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(c.RemoveAt(1), 3);
    // Just one element is left, so position 1 is refused, and the refused item must not be run
    // through the deleter that came with it.
    EXPECT_EQ(c.SetAt(&b, 1, CountDeletion), 3);
    EXPECT_EQ(b.deletions, 0);

    EXPECT_EQ(c.SetAt(&b, 0, CountDeletion), 0);
    // The first deletion came from Remove above, the second from this replacement.
    EXPECT_EQ(a.deletions, 2) << "SetAt destroys the old element";
    EXPECT_EQ(c.RemoveAt(0), 0);
    EXPECT_EQ(b.deletions, 1);
    EXPECT_EQ(c.GetCount(), 0u);
    EXPECT_EQ(c.mElements, nullptr) << "an empty container holds no array";
}

TEST_F(ToolkitContainers, InsertAtAndClear) {
    Item a{1}, b{2}, d{3}, e{4};
    GContainer c;
    c.InsertAt(&a, 5, CountDeletion);  // past the end appends
    c.InsertAt(&b, 0, CountDeletion);
    c.InsertAt(&d, 1, CountDeletion);
    c.InsertAt(nullptr, 3);            // an element may hold nothing
    // Before this call the order is b, d, a, nothing; inserting at 3 pushes the empty element to
    // position 4.
    c.InsertAt(&e, 3, CountDeletion);
    EXPECT_EQ(c.GetCount(), 5u);
    EXPECT_EQ(c.GetAt(0), &b);
    EXPECT_EQ(c.GetAt(1), &d);
    EXPECT_EQ(c.GetAt(2), &a);
    EXPECT_EQ(c.GetAt(3), &e);
    EXPECT_EQ(c.GetAt(4), nullptr);
    EXPECT_EQ(c.Clear(), 0);
    // The element that holds nothing was added without a deleter, so just the four items count.
    EXPECT_EQ(a.deletions + b.deletions + d.deletions + e.deletions, 4);
    EXPECT_EQ(c.GetCount(), 0u);
}

TEST_F(ToolkitContainers, DestructorRunsDeleters) {
    Item a{1}, b{2};
    {
        GContainer c;
        c.Add(&a, CountDeletion);
        c.Add(&b);
    }
    EXPECT_EQ(a.deletions, 1);
    EXPECT_EQ(b.deletions, 0);
}

TEST_F(ToolkitContainers, SortAndSortedIndexMap) {
    Item items[] = {{5}, {1}, {4}, {2}, {3}};
    GContainer c;
    for (Item& it : items) c.Add(&it);
    // The map lists container positions in sorted order: for keys 5, 1, 4, 2, 3 it is 1, 3, 4, 2,
    // 0, so mapped position 0 reads element 1, whose key is 1.
    GIndexArray map = c.SortedIndexMap(CompareItems);
    ASSERT_EQ(map.GetCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<Item*>(c.GetAtMapped(i, &map))->key, int(i) + 1);
    EXPECT_EQ(Keys(c), (std::vector<int>{5, 1, 4, 2, 3})) << "the map leaves the container alone";
    // Without a map the position is used as it is.
    EXPECT_EQ(c.GetAtMapped(2, nullptr), &items[2]);
    EXPECT_EQ(c.GetAtMapped(7, &map), nullptr);

    EXPECT_EQ(c.SortedIndexMap(nullptr).GetCount(), 0u);
    EXPECT_EQ(c.Sort(nullptr), 2);
    EXPECT_EQ(c.Sort(CompareItems), 0);
    EXPECT_EQ(Keys(c), (std::vector<int>{1, 2, 3, 4, 5}));
    GContainer empty;
    EXPECT_EQ(empty.SortedIndexMap(CompareItems).GetCount(), 0u);
}

// A comparator that answers at random must still leave every element in place.
TEST_F(ToolkitContainers, SortSurvivesInconsistentComparator) {
    // Static storage lets the lambda use the seed without a capture, and the fixed start value
    // makes a failure repeatable.
    static unsigned seed = 12345;
    auto chaos = [](const void*, const void*) {
        seed = seed * 1103515245u + 12345u;
        // Yields -1, 0 or 1 regardless of the items, so the answers can contradict each other. The
        // unsigned arithmetic above wraps by definition.
        return int((seed >> 16) % 3) - 1;
    };
    // Sized once up front: growing the vector later would move the items and leave the container
    // with stale addresses.
    std::vector<Item> items(200);
    GContainer c;
    for (int i = 0; i < 200; ++i) {
        items[i].key = i;
        c.Add(&items[i]);
    }
    EXPECT_EQ(c.Sort(chaos), 0);
    std::vector<int> keys = Keys(c);
    // The order after such a sort means nothing, so the keys are sorted again here; finding each
    // of 0 to 199 once shows that no element was lost or doubled.
    std::sort(keys.begin(), keys.end());
    for (int i = 0; i < 200; ++i) ASSERT_EQ(keys[i], i);
}

TEST_F(ToolkitContainers, MappedReads) {
    Item a{1}, b{2};
    GContainer c;
    c.Add(&a);
    c.Add(&b);
    GIndexArray map(3);
    map.Set(0, 1);
    map.Set(1, 9);  // no such element
    map.Set(2, 0);
    EXPECT_EQ(c.GetAtMapped(0, &map), &b);
    EXPECT_EQ(c.GetAtMapped(1, &map), nullptr) << "a mapped position past the count";
    EXPECT_EQ(c.GetAtMapped(2, &map), &a);
    GIndexArray shortMap(1);
    shortMap.Set(0, 1);
    EXPECT_EQ(c.GetAtMapped(0, &shortMap), &b);
    // The map has one entry, so position 1 is taken unmapped and reads b; position 2 is then past
    // the container's two elements and gives null.
    EXPECT_EQ(c.GetAtMapped(1, &shortMap), &b) << "past the map: the plain position";
    EXPECT_EQ(c.GetAtMapped(2, &shortMap), nullptr);
}

TEST_F(ToolkitContainers, IndexArrayMoveEntryAndCopies) {
    GIndexArray map(5);
    ASSERT_EQ(map.GetCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) map.Set(i, i * 10);
    map.Set(5, 99);  // ignored
    // The 7 is a marker: a failed Get returns 0 and must leave the output variable untouched.
    uint32_t v = 7;
    EXPECT_EQ(map.Get(5, &v), 0);
    EXPECT_EQ(v, 7u);

    struct Case {
        uint32_t from, to;
        uint32_t expect[5];
    };
    // Moving takes the entry out and closes the gap before putting it back at its target. For 1 to
    // 3, the 10 leaves, 20 and 30 each step left, and 10 lands at position 3.
    const Case cases[] = {
        {0, 4, {10, 20, 30, 40, 0}},
        {4, 0, {40, 0, 10, 20, 30}},
        {1, 3, {0, 20, 30, 10, 40}},
        {2, 2, {0, 10, 20, 30, 40}},
    };
    for (const Case& k : cases) {
        // Each case works on its own copy, so a move does not carry over into the next case.
        GIndexArray m(map);
        EXPECT_EQ(m.MoveEntry(k.from, k.to), 0);
        for (uint32_t i = 0; i < 5; ++i) {
            ASSERT_EQ(m.Get(i, &v), 1);
            EXPECT_EQ(v, k.expect[i]) << k.from << "->" << k.to << " at " << i;
        }
    }
    EXPECT_EQ(map.MoveEntry(5, 0), 6);
    EXPECT_EQ(map.MoveEntry(0, 5), 6);
    GIndexArray none;
    EXPECT_EQ(none.MoveEntry(0, 0), 2);

    GIndexArray copy;
    copy = map;
    // Changed after the assignment, so a copy that shared storage would now read 1234 instead of
    // 0.
    map.Set(0, 1234);
    ASSERT_EQ(copy.Get(0, &v), 1);
    EXPECT_EQ(v, 0u) << "assignment copies the entries";
}

TEST_F(ToolkitContainers, GridRowsColumnsAndCells) {
    Item x{1}, y{2}, z{3};
    GGridContainer g;
    EXPECT_EQ(g.AddRow(), 0);  // no columns yet: an empty row
    EXPECT_EQ(g.AddColumn(nullptr), 0);
    EXPECT_EQ(g.AddColumn(nullptr), 0);
    EXPECT_EQ(g.GetRow(0)->GetCount(), 2u) << "a new column puts a cell in every row";
    EXPECT_EQ(g.AddRow(), 0);
    EXPECT_EQ(g.GetRow(1)->GetCount(), 2u);
    EXPECT_EQ(g.GetCell(1, 1), nullptr) << "a new cell holds nothing";

    EXPECT_EQ(g.SetCell(&x, 0, 1, CountDeletion), 0);
    EXPECT_EQ(g.SetCell(&y, 1, 0, CountDeletion), 0);
    // Arguments are item, row, column. The grid is 2 by 2 here, so row 2 and, in the next call,
    // column 2 are both out of range.
    EXPECT_EQ(g.SetCell(&z, 2, 0), 3);
    EXPECT_EQ(g.SetCell(&z, 0, 2), 3);
    EXPECT_EQ(g.GetCell(0, 1), &x);
    EXPECT_EQ(g.GetCell(5, 0), nullptr);

    EXPECT_EQ(g.InsertColumn(nullptr, 0), 0);
    EXPECT_EQ(g.GetCell(0, 2), &x) << "cells shift right with an inserted column";
    EXPECT_EQ(g.GetCell(1, 1), &y);

    // Row 1, which holds y in column 1 after the insertion, moves to the top and x's row slides
    // down to 1.
    EXPECT_EQ(g.MoveRow(1, 0), 0);
    EXPECT_EQ(g.GetCell(0, 1), &y);
    EXPECT_EQ(g.MoveRow(0, 4), 6);

    EXPECT_EQ(g.RemoveColumn(7), 3);
    // Column 1 holds y in row 0, so dropping the column must run y's deleter; x moves from column
    // 2 to column 1.
    EXPECT_EQ(g.RemoveColumn(1), 0);
    EXPECT_EQ(y.deletions, 1);
    EXPECT_EQ(g.GetColumnCount(), 2u);
    EXPECT_EQ(g.GetRowCount(), 2u);
    EXPECT_EQ(g.RemoveRow(2), 3);
    EXPECT_EQ(g.RemoveColumn(0), 0);
    // This takes the last column, the one holding x by now, and with it x's deletion and both
    // rows.
    EXPECT_EQ(g.RemoveColumn(0), 0);
    EXPECT_EQ(g.GetRowCount(), 0u) << "removing the last column leaves no rows";
    EXPECT_EQ(x.deletions, 1);
}

TEST_F(ToolkitContainers, GridSortRowsByColumn) {
    Item items[] = {{3}, {1}, {2}};
    GGridContainer g;
    g.AddColumn(nullptr);
    g.AddColumn(nullptr);
    for (int r = 0; r < 3; ++r) {
        g.AddRow();
        g.SetCell(&items[r], uint32_t(r), 1);
    }
    g.AddRow();  // a row with no item in the column sorts by a null item
    // The fourth row passes a null item, which CompareItems would dereference, so nulls are
    // settled first: two are equal, and a lone one sorts after any item.
    auto nullLast = [](const void* a, const void* b) {
        if (!a || !b) return a == b ? 0 : (a ? -1 : 1);
        return CompareItems(a, b);
    };
    EXPECT_EQ(g.SortRows(1, nullLast), 0);
    EXPECT_EQ(g.GetCell(0, 1), &items[1]);
    EXPECT_EQ(g.GetCell(1, 1), &items[2]);
    EXPECT_EQ(g.GetCell(2, 1), &items[0]);
    EXPECT_EQ(g.GetCell(3, 1), nullptr);
    EXPECT_EQ(g.SortRows(1, GItemCompare(nullptr)), 2);
}

TEST_F(ToolkitContainers, BlockHelpers) {
    const char text[] = "0123456789";
    // The size counts the terminating zero, 11 bytes in all, which is what makes the string
    // comparison below valid.
    char* copy = static_cast<char*>(GUI_DuplicateBlock(text, "test", sizeof text, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, text);
    // Resizing a null block acts as an allocation. The new block is meant to sit behind the copy
    // and block growth in place.
    char* fresh = static_cast<char*>(GUI_ResizeBlock(nullptr, "test", 4, 0));
    ASSERT_NE(fresh, nullptr);
    // Grow past the block behind it so the contents must move.
    char* grown = static_cast<char*>(GUI_ResizeBlock(copy, "test", 4096, 0));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, text);
    EXPECT_GE(MEM_size(grown), 4096);
    char* shrunk = static_cast<char*>(GUI_ResizeBlock(grown, "test", 4, 0));
    EXPECT_EQ(shrunk, grown) << "shrinking stays in place";
    // Four bytes are compared without a terminator, since the shrunk block no longer guarantees
    // one.
    EXPECT_EQ(memcmp(shrunk, "0123", 4), 0);
    GUI_Delete(shrunk);
    GUI_Delete(fresh);
}

// Fills the toolkit heap so that the next allocation fails.
class HeapFiller {
public:
    HeapFiller() {
        // Takes blocks of one size until that fails, then halves it. The loop ends once a single
        // byte is refused and the size drops to 0, so not even small gaps are left.
        for (int32_t size = 1 << 20; size >= 1;) {
            if (void* p = GUI_New(size_t(size)))
                mBlocks.push_back(p);
            else
                size /= 2;
        }
    }
    ~HeapFiller() {
        // The blocks must go back before the fixture shuts the toolkit down, or its empty-heap
        // check would fail.
        for (void* p : mBlocks) GUI_Delete(p);
    }

private:
    std::vector<void*> mBlocks;
};

TEST_F(ToolkitContainers, OutOfMemoryLeavesContainersAsTheyWere) {
    Item a{1}, b{2}, fresh{3};
    GContainer c;
    c.Add(&a, CountDeletion);
    c.Add(&b, CountDeletion);
    GQueue q;
    q.PushBack(&a);
    {
        // The containers are filled before this point, since nothing can be added while the filler
        // lives; the scope ends its hold.
        HeapFiller full;
        EXPECT_EQ(c.Add(&fresh, CountDeletion), 1);
        EXPECT_EQ(c.InsertAt(&fresh, 0, CountDeletion), 1);
        EXPECT_EQ(c.SortedInsert(CompareKey, &fresh.key, &fresh, CountDeletion), 1);
        // Replacing an element can also fail for lack of memory, and then the old one must remain,
        // undeleted.
        EXPECT_EQ(c.SetAt(&fresh, 0, CountDeletion), 1);
        EXPECT_EQ(fresh.deletions, 0) << "a refused item still belongs to the caller";
        EXPECT_EQ(Keys(c), (std::vector<int>{1, 2}));
        EXPECT_EQ(a.deletions + b.deletions, 0);
        EXPECT_EQ(q.PushBack(&fresh), 1);
        EXPECT_EQ(q.PushFront(&fresh), 1);
        EXPECT_EQ(q.GetCount(), 1u);
        EXPECT_EQ(q.PeekFront(), &a);
        EXPECT_EQ(q.PeekBack(), &a);
        // Removal needs no new memory.
        EXPECT_EQ(c.Remove(&a), 0);
        EXPECT_EQ(a.deletions, 1);
    }
    EXPECT_EQ(Keys(c), (std::vector<int>{2}));
    q.Clear();
}

TEST_F(ToolkitContainers, QueueOrderAndRemoval) {
    Item a{1}, b{2}, d{3}, e{4};
    GQueue q;
    EXPECT_EQ(q.PopFront(), nullptr);
    EXPECT_EQ(q.PopBack(), nullptr);
    EXPECT_EQ(q.PeekFront(), nullptr);
    // A push at the front of an empty queue has to set the back end too, or the following PushBack
    // would have nothing to attach to.
    ASSERT_EQ(q.PushFront(&a, CountDeletion), 0);
    ASSERT_EQ(q.PushBack(&b, CountDeletion), 0);
    EXPECT_EQ(q.GetAt(1), &b);
    EXPECT_EQ(q.PeekBack(), &b);
    EXPECT_EQ(q.GetAt(2), nullptr);
    q.PushFront(&d, CountDeletion);
    q.PushBack(&e, CountDeletion);
    // d a b e
    EXPECT_EQ(q.GetCount(), 4u);
    EXPECT_EQ(q.GetAt(0), &d);
    EXPECT_EQ(q.GetAt(3), &e);
    EXPECT_EQ(q.Contains(&b), 1);

    // Detaching a leaves d, b, e; removing b afterwards takes out a middle entry again and leaves
    // d and e for the two pops.
    EXPECT_EQ(q.Detach(&a), 0);
    EXPECT_EQ(a.deletions, 0);
    EXPECT_EQ(q.Detach(&a), 6);
    EXPECT_EQ(q.Remove(nullptr), 2);
    EXPECT_EQ(q.Remove(&b), 0);
    EXPECT_EQ(b.deletions, 1);
    EXPECT_EQ(q.Contains(&b), 0);

    EXPECT_EQ(q.PopBack(), &e);
    EXPECT_EQ(e.deletions, 0) << "popping hands the item back without its deleter";
    EXPECT_EQ(q.PopFront(), &d);
    EXPECT_EQ(q.GetCount(), 0u);
    EXPECT_EQ(q.PeekFront(), nullptr);
    EXPECT_EQ(q.PeekBack(), nullptr);
    EXPECT_EQ(d.deletions, 0);
}

TEST_F(ToolkitContainers, QueueRemoveIfAndClearRunDeleters) {
    std::vector<Item> items(10);
    GQueue q;
    for (int i = 0; i < 10; ++i) {
        items[i].key = i;
        q.PushBack(&items[i], CountDeletion);
    }
    // A nonzero answer removes the item: keys 1, 3, 5, 7, 9 go with their deleters run, and 0, 2,
    // 4, 6, 8 stay in order.
    q.RemoveIf([](void* item, void*) { return static_cast<Item*>(item)->key % 2; }, nullptr);
    EXPECT_EQ(q.GetCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(static_cast<Item*>(q.GetAt(i))->key, int(i) * 2);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(items[i].deletions, i % 2);
    q.Clear();
    // Clear brings the even items to 1, while the odd ones must not be counted a second time.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(items[i].deletions, 1);
    EXPECT_EQ(q.GetCount(), 0u);
    EXPECT_EQ(q.PopFront(), nullptr);
}

TEST_F(ToolkitContainers, QueueOwnsOneHostLock) {
    // Read before the queue exists, since the toolkit's start and earlier tests may already have
    // raised the counters.
    const int made = gLocksMade, deleted = gLocksDeleted;
    {
        GQueue q;
        EXPECT_EQ(gLocksMade, made + 1);
        EXPECT_NE(q.mLock, nullptr);
    }
    EXPECT_EQ(gLocksDeleted, deleted + 1);
}

// Several threads post while the owner pops: every item arrives exactly once
// and each poster's items keep their order.
TEST_F(ToolkitContainers, QueueTakesConcurrentPosting) {
    constexpr int kThreads = 4, kPerThread = 2000;
    static int payload[kThreads][kPerThread];
    GQueue q;
    // Holds the posters back until all have been created, so that their pushes really overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing its variable
        // while the thread runs; the rest is shared by reference.
        posters.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                // The value encodes poster and sequence: poster 2, item 5 is 4005, and 4005 / 2000
                // gives 2 with remainder 5. It is stored before the push because the owner may
                // read it as soon as it is queued.
                payload[t][i] = t * kPerThread + i;
                while (q.PushBack(&payload[t][i]) != 0) std::this_thread::yield();
                // Adds searches of the queue while others push and pop; the answer depends on
                // timing, so it is ignored.
                if (i % 64 == 0) q.Contains(&payload[t][0]);
            }
        });
    }
    std::vector<int> next(kThreads, 0);
    int received = 0;
    go = true;
    // Ends by count, not on an empty queue: a null pop may just mean that the posters have fallen
    // behind.
    while (received < kThreads * kPerThread) {
        void* item = q.PopFront();
        if (!item) {
            std::this_thread::yield();
            continue;
        }
        const int value = *static_cast<int*>(item);
        const int t = value / kPerThread;
        // Expecting the exact next number from each poster catches a lost or repeated item as well
        // as a swapped one.
        ASSERT_EQ(value % kPerThread, next[t]) << "poster " << t << " out of order";
        ++next[t];
        ++received;
    }
    // The posters use the queue by reference, so they must finish before it is destroyed.
    for (std::thread& th : posters) th.join();
    EXPECT_EQ(q.GetCount(), 0u);
    EXPECT_EQ(q.PopFront(), nullptr);
}

}  // namespace
