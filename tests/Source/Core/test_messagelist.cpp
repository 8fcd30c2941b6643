// The message list: bounded adds, selection limits, the four walk orders,
// searches, replacement and removal, over copied items and kept pointers.
#include "Source/Core/MessageList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/Source/TestHeap.h"

namespace {

// Items are small records; a key is the item's name.
struct Item {
    // Names hold at most seven characters and the terminator; MakeItem cuts anything longer, so a
    // longer key would not match its own item.
    char name[8];
    int32_t value;
};

Item MakeItem(const char* name, int value) {
    // The whole record is zeroed first, so the bytes after a short name are defined when the list
    // copies the item by size.
    Item i;
    memset(&i, 0, sizeof i);
    snprintf(i.name, sizeof i.name, "%s", name);
    i.value = value;
    return i;
}

// The list under test with its callbacks overridden: Compare orders by value, Match looks up by
// name, and Visit, CopyIn and Release record what the base class asked for so that a test can
// check it.
class ItemList : public MessageList {
public:
    explicit ItemList(MessageListConfig c) : MessageList(&c) {}
    int Compare(const void* a, const void* b, void*) override {
        // Comparing instead of subtracting keeps the sign right for values far apart, where a
        // difference could overflow.
        const int x = static_cast<const Item*>(a)->value, y = static_cast<const Item*>(b)->value;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    int Match(const void* key, const void* item) override {
        // strcmp gives 0 for equal names, so the result is turned round: 1 means the item matches
        // the key.
        return strcmp(static_cast<const char*>(key), static_cast<const Item*>(item)->name) == 0 ? 1 : 0;
    }
    // The item is recorded before the decision to go on, so the item at which the walk stops is
    // still part of the result. A zero return ends the walk.
    int Visit(void* item, int position, int selected, void*) override {
        walk += static_cast<Item*>(item)->name;
        positions.push_back(position);
        selections.push_back(selected);
        return stopAfter < 0 || position < stopAfter;
    }
    // Add copies before it takes the list's lock: several threads may be here.
    void* CopyIn(const void* item, const char* tag) override {
        // The base CopyIn runs under this lock too, but only the push into tags needs it; the
        // vector would be corrupted by two threads adding at once.
        std::lock_guard<std::mutex> hold(tagLock);
        tags.push_back(tag ? tag : "");
        return MessageList::CopyIn(item, tag);
    }
    void Release(void* stored) override {
        released.fetch_add(1);
        MessageList::Release(stored);
    }
    // The three records are emptied first, so they describe this walk alone. Calling ForEach
    // directly skips that and appends to what an earlier walk left.
    std::string Walk(int mode) {
        walk.clear();
        positions.clear();
        selections.clear();
        ForEach(mode, nullptr);
        return walk;
    }
    std::string walk;
    std::vector<int> positions, selections;
    std::vector<std::string> tags;
    std::mutex tagLock;
    // A negative value lets the walk run to its end.
    int stopAfter = -1;
    std::atomic<int> released{0};
};

class MessageListTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureGameHeap(); }
    // An item size of sizeof(Item) makes the list keep copies; PointerListsKeepTheCallersItems
    // passes 0 instead to keep pointers.
    static MessageListConfig Config(int maxCount, int selectLimit, int locked = 0) {
        return MessageListConfig{int32_t(sizeof(Item)), maxCount, selectLimit, locked};
    }
    static void AddAll(ItemList& list, const std::vector<std::pair<const char*, int>>& items) {
        for (const auto& [name, value] : items) {
            Item i = MakeItem(name, value);
            // A fatal assertion in a helper returns from the helper only, so the calling test goes
            // on with the items added so far.
            ASSERT_EQ(list.Add(&i, "test"), 1);
        }
    }
};

TEST_F(MessageListTest, BoundedAddDropsTheOldest) {
    struct Case {
        int maxCount;
        const char* oldestFirst;
        const char* newestFirst;
        int releasedByAdd;
    };
    // Four adds against each bound: with 3 only "a" is dropped, with 1 three items go and "d"
    // stays, with 4 all just fit, and 0 sets no bound.
    const Case cases[] = {{3, "bcd", "dcb", 1}, {0, "abcd", "dcba", 0}, {1, "d", "d", 3}, {4, "abcd", "dcba", 0}};
    for (const Case& c : cases) {
        ItemList list(Config(c.maxCount, -1));
        AddAll(list, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
        EXPECT_EQ(list.released, c.releasedByAdd) << c.maxCount;
        EXPECT_EQ(list.Walk(LIST_OLDEST_FIRST), c.oldestFirst) << c.maxCount;
        EXPECT_EQ(list.positions.front(), 0);
        EXPECT_EQ(list.Walk(LIST_NEWEST_FIRST), c.newestFirst) << c.maxCount;
        EXPECT_EQ(list.GetCount(), int(strlen(c.oldestFirst)));
    }
}

TEST_F(MessageListTest, SortedWalksKeepEqualItemsInAddedOrder) {
    ItemList list(Config(0, -1));
    AddAll(list, {{"a", 2}, {"b", 5}, {"c", 2}, {"d", 9}, {"e", 1}, {"f", 5}});
    // Downwards the values run 9, 5, 5, 2, 2, 1. "b" was added before "f" and "a" before "c", and
    // both pairs keep that order upwards as well, so one walk is not simply the other read
    // backwards.
    EXPECT_EQ(list.Walk(LIST_SORTED_DOWN), "dbface");
    EXPECT_EQ(list.Walk(LIST_SORTED_UP), "eacbfd");
    EXPECT_EQ(list.positions, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Through a comparer object that reverses the list's own order.
    struct Reverse : ListComparer {
        // Only 1 or 0 is returned, never a negative number. For values 1 and 9 the difference is 8
        // and the result 1, so the smaller counts as the greater; equal values give 0 and stay in
        // added order.
        int Compare(const void* a, const void* b, void*) override {
            return static_cast<const Item*>(b)->value - static_cast<const Item*>(a)->value > 0 ? 1 : 0;
        }
    } reverse;
    std::string walked;
    struct Collect : ListVisitor {
        std::string* out;
        int Visit(void* item, int, int, void*) override {
            *out += static_cast<Item*>(item)->name;
            return 1;
        }
    } collect;
    collect.out = &walked;
    // The visitor and comparer passed in stand in for the list's own Visit and Compare, so the
    // names land in walked and list.walk is left alone.
    list.ForEach(LIST_SORTED_DOWN, nullptr, &collect, nullptr, &reverse);
    EXPECT_EQ(walked, "eacbfd");
    // list.walk still holds the last sorted walk; without clearing it, the empty result for a mode
    // outside the four orders would prove nothing.
    list.walk.clear();
    list.ForEach(4, nullptr);
    EXPECT_EQ(list.walk, "");
}

TEST_F(MessageListTest, WalkStopsWhenTheVisitorSaysSo) {
    ItemList list(Config(0, -1));
    AddAll(list, {{"a", 1}, {"b", 2}, {"c", 3}});
    // Position 0 is below 1 and the walk goes on; position 1 is not, but "b" has been recorded by
    // then, hence "ab".
    list.stopAfter = 1;
    EXPECT_EQ(list.Walk(LIST_OLDEST_FIRST), "ab");
}

TEST_F(MessageListTest, SelectionLimits) {
    struct Step {
        const char* key;
        int mode;
    };
    struct Case {
        int limit;
        std::vector<Step> steps;
        int result;  // of the last step
        int selectedCount;
        const char* selected;  // one flag per item, oldest first
    };
    // At a limit of 2 the third selection drops the first two and leaves only "c". A limit of 0
    // means no limit, and -1 refuses selection. An unknown mode such as 7 still reports the match
    // but changes nothing, while a key without an item gives 0.
    const Case cases[] = {
        {2, {{"a", LIST_SELECT}, {"b", LIST_SELECT}, {"c", LIST_SELECT}}, 1, 1, "001"},
        {0, {{"a", LIST_SELECT}, {"b", LIST_SELECT}, {"c", LIST_SELECT}}, 1, 3, "111"},
        {-1, {{"a", LIST_SELECT}}, 0, 0, "000"},
        {1, {{"a", LIST_TOGGLE}, {"a", LIST_TOGGLE}}, 1, 0, "000"},
        {1, {{"a", LIST_SELECT}, {"b", LIST_SELECT}}, 1, 1, "010"},
        {0, {{"b", LIST_SELECT}, {"b", LIST_UNSELECT}, {"c", LIST_TOGGLE}}, 1, 1, "001"},
        {0, {{"b", LIST_SELECT}, {"b", 7}}, 1, 1, "010"},
        {0, {{"zz", LIST_SELECT}}, 0, 0, "000"},
    };
    for (const Case& c : cases) {
        ItemList list(Config(0, c.limit));
        AddAll(list, {{"a", 1}, {"b", 2}, {"c", 3}});
        int result = -1;
        for (const Step& s : c.steps) result = list.SelectMatching(s.key, s.mode);
        EXPECT_EQ(result, c.result) << c.limit;
        EXPECT_EQ(list.GetSelectedCount(), c.selectedCount) << c.limit;
        // The walk reports each item's own flag, which checks the selected count against the items
        // themselves.
        list.Walk(LIST_OLDEST_FIRST);
        std::string flags;
        for (int f : list.selections) flags += char('0' + f);
        EXPECT_EQ(flags, c.selected) << c.limit;
    }
}

TEST_F(MessageListTest, GetSelectedOnlyWithALimitOfOne) {
    for (int limit : {-1, 0, 1, 2}) {
        ItemList list(Config(0, limit));
        AddAll(list, {{"a", 1}, {"b", 2}});
        list.SelectMatching("b", LIST_SELECT);
        // The "?" shows whether the call wrote to out: it must survive each limit that gives 0.
        Item out = MakeItem("?", 0);
        EXPECT_EQ(list.GetSelected(&out), limit == 1 ? 1 : 0) << limit;
        EXPECT_STREQ(out.name, limit == 1 ? "b" : "?");
    }
    ItemList empty(Config(0, 1));
    EXPECT_EQ(empty.GetSelected(nullptr), 0);
}

TEST_F(MessageListTest, ClearAndChangedFlag) {
    ItemList list(Config(0, 0));
    // A new list counts as changed, and TakeChanged clears the flag as it reads it, so the second
    // call gives 0.
    EXPECT_EQ(list.TakeChanged(), 1);
    EXPECT_EQ(list.TakeChanged(), 0);
    AddAll(list, {{"a", 1}, {"b", 2}});
    EXPECT_EQ(list.TakeChanged(), 1);
    list.SelectMatching("a", LIST_SELECT);
    list.SelectMatching("b", LIST_SELECT);
    EXPECT_EQ(list.TakeChanged(), 1);
    list.Clear();
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.released, 2);
    EXPECT_EQ(list.TakeChanged(), 1);
    EXPECT_EQ(list.SetChanged(), 1);
    EXPECT_EQ(list.TakeChanged(), 1);
}

TEST_F(MessageListTest, TakeRemoveAndFind) {
    ItemList list(Config(0, 0));
    Item out = MakeItem("?", 0);
    EXPECT_EQ(list.Take(nullptr, &out), 0);
    AddAll(list, {{"a", 1}, {"b", 2}, {"c", 3}});
    list.SelectMatching("b", LIST_SELECT);
    // A null key takes the oldest item, while FindCopy below finds nothing for a null key.
    EXPECT_EQ(list.Take(nullptr, &out), 1);
    EXPECT_STREQ(out.name, "a");
    EXPECT_EQ(list.FindCopy("c", &out), 1);
    EXPECT_EQ(out.value, 3);
    EXPECT_EQ(list.FindCopy(nullptr, &out), 0);
    EXPECT_EQ(list.FindCopy("zz", &out), 0);
    EXPECT_EQ(list.Remove("b"), 1);
    // Removing a selected item must also lower the selected count, or it would go on counting an
    // item that is gone.
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_EQ(list.Remove("b"), 0);
    EXPECT_EQ(list.Take("c", &out), 1);
    EXPECT_EQ(list.GetCount(), 0);
    // Two calls of Take and one of Remove released an item each; FindCopy left its item in the
    // list.
    EXPECT_EQ(list.released, 3);
    EXPECT_EQ(list.Walk(LIST_OLDEST_FIRST), "");
}

// Items whose size is in the item: a larger replacement needs a new copy.
class SizedList : public ItemList {
public:
    using ItemList::ItemList;
    // Value 1 gives 12 bytes, the whole Item; value 0 gives 8, the name alone; value 3 gives 20,
    // which reaches into the tail of Big.
    int ItemSize(const void* item) override { return 8 + 4 * static_cast<const Item*>(item)->value; }
};

TEST_F(MessageListTest, ReplaceInPlaceOrWithANewCopy) {
    struct Case {
        int newValue;
        bool newCopy;
        int storedValue;  // a smaller item overwrites only its own bytes
    };
    // Both stored items take 12 bytes. Value 3 needs 20, so a new copy is made; value 1 needs 12
    // and fits in place; value 0 copies 8 bytes, so the name becomes "A" but the old value 1
    // stays.
    for (const Case& c : {Case{3, true, 3}, Case{1, false, 1}, Case{0, false, 1}}) {
        // Room for the largest item in every copy the test hands in.
        struct Big {
            Item item;
            char tail[16];
        };
        SizedList list(MessageListConfig{1, 0, 0, 0});
        Big a{MakeItem("a", 1), {}}, b{MakeItem("b", 1), {}};
        ASSERT_EQ(list.Add(&a, "t"), 1);
        ASSERT_EQ(list.Add(&b, "t"), 1);
        list.SelectMatching("a", LIST_SELECT);
        // The changed flag and the tags left by the adds are cleared, so the checks below see only
        // what Replace did.
        list.TakeChanged();
        Big fresh{MakeItem("A", c.newValue), {}};
        list.tags.clear();
        EXPECT_EQ(list.Replace("a", &fresh), 1);
        EXPECT_EQ(list.released, c.newCopy ? 1 : 0) << c.newValue;
        EXPECT_EQ(list.tags, c.newCopy ? std::vector<std::string>{"listnode"} : std::vector<std::string>{});
        EXPECT_EQ(list.TakeChanged(), 1);
        EXPECT_EQ(list.Walk(LIST_OLDEST_FIRST), "Ab");
        // The replaced item keeps both its place and its selection, whether or not it was copied
        // anew.
        EXPECT_EQ(list.selections, (std::vector<int>{1, 0}));
        Big out{};
        ASSERT_EQ(list.FindCopy("A", &out), 1);
        EXPECT_EQ(out.item.value, c.storedValue);
        EXPECT_EQ(list.Replace("zz", &fresh), 0);
    }
}

TEST_F(MessageListTest, ReplacerDoesTheWork) {
    ItemList list(Config(0, -1));
    AddAll(list, {{"a", 1}});
    struct Bump : ListReplacer {
        // The replacer gets the address of the stored pointer and here edits the item behind it: 1
        // + 10 gives 11, and the name stays "a".
        void Replace(const void* fresh, void** stored) override {
            static_cast<Item*>(*stored)->value += static_cast<const Item*>(fresh)->value;
        }
    } bump;
    Item fresh = MakeItem("x", 10);
    EXPECT_EQ(list.Replace("a", &fresh, &bump), 1);
    Item out{};
    list.FindCopy("a", &out);
    EXPECT_EQ(out.value, 11);
}

TEST_F(MessageListTest, GetAtCountsEveryNodeBeforeTheFilter) {
    ItemList list(Config(0, -1));
    AddAll(list, {{"a", 3}, {"b", 1}, {"c", 2}, {"d", 5}});
    struct RejectC : ListFilter {
        int Accept(const void* item, void*) override { return strcmp(static_cast<const Item*>(item)->name, "c") != 0; }
    } rejectC;
    struct Case {
        int position, mode;
        bool filtered;
        int result;
        const char* name;
    };
    // Positions count rejected items too: oldest first, "c" is at 2 and gives 0 under the filter,
    // while "d" stays at 3. Sorted up the order is b, c, a, d, so position 1 is again "c".
    // Positions outside the list and an unknown mode give 0 and leave out untouched.
    const Case cases[] = {
        {2, LIST_OLDEST_FIRST, true, 0, "?"}, {3, LIST_OLDEST_FIRST, true, 1, "d"},
        {2, LIST_OLDEST_FIRST, false, 1, "c"}, {0, LIST_NEWEST_FIRST, false, 1, "d"},
        {0, LIST_SORTED_DOWN, false, 1, "d"}, {0, LIST_SORTED_UP, false, 1, "b"},
        {1, LIST_SORTED_UP, true, 0, "?"},  {4, LIST_OLDEST_FIRST, false, 0, "?"},
        {-1, LIST_OLDEST_FIRST, false, 0, "?"}, {0, 4, false, 0, "?"},
    };
    for (const Case& c : cases) {
        Item out = MakeItem("?", 0);
        EXPECT_EQ(list.GetAt(nullptr, c.position, c.mode, &out, nullptr, nullptr, c.filtered ? &rejectC : nullptr),
                  c.result)
            << c.position << "/" << c.mode;
        EXPECT_STREQ(out.name, c.name) << c.position << "/" << c.mode;
    }
}

TEST_F(MessageListTest, PointerListsKeepTheCallersItems) {
    ItemList list(MessageListConfig{0, 2, -1, 0});
    Item a = MakeItem("a", 1), b = MakeItem("b", 2), c = MakeItem("c", 3);
    list.Add(&a, "t");
    list.Add(&b, "t");
    list.Add(&c, "t");
    a.value = 99;  // dropped: no longer the list's business
    c.value = 30;  // kept by pointer: the list sees the change
    Item out = MakeItem("?", 0);
    ASSERT_EQ(list.FindCopy("c", &out), 1);
    EXPECT_STREQ(out.name, "?");  // item size 0: found, nothing copied
    struct Sum : ListVisitor {
        int total = 0;
        int Visit(void* item, int, int, void*) override {
            total += static_cast<Item*>(item)->value;
            return 1;
        }
    } sum;
    list.ForEach(LIST_OLDEST_FIRST, nullptr, &sum);
    // The bound of 2 dropped "a", so its 99 is missing: 2 from "b" and the changed 30 from "c"
    // make 32.
    EXPECT_EQ(sum.total, 32);
    // Replacing in a pointer list points the node at the new item; the old
    // one is left as it was.
    Item d = MakeItem("c", 400);
    // Only the difference matters here, as dropping "a" may already have been counted.
    const int releasedBefore = list.released;
    EXPECT_EQ(list.Replace("c", &d), 1);
    sum.total = 0;
    list.ForEach(LIST_OLDEST_FIRST, nullptr, &sum);
    EXPECT_EQ(sum.total, 402);
    EXPECT_EQ(c.value, 30);
    EXPECT_EQ(list.released, releasedBefore);
}

TEST_F(MessageListTest, ConfigurationMakesAndDropsTheLock) {
    MessageList plain;
    EXPECT_FALSE(plain.HasLock());
    EXPECT_EQ(plain.Config().selectLimit, -1);
    MessageListConfig locked{4, 0, 0, 1};
    plain.SetConfig(&locked);
    EXPECT_TRUE(plain.HasLock());
    // A null configuration leaves the lock in place; only one with locked set to 0 drops it.
    plain.SetConfig(nullptr);
    EXPECT_TRUE(plain.HasLock());
    MessageListConfig open{4, 0, 0, 0};
    plain.SetConfig(&open);
    EXPECT_FALSE(plain.HasLock());
}

TEST_F(MessageListTest, LockedListTakesAddsFromSeveralThreads) {
    ItemList list(Config(50, -1, 1));
    ASSERT_TRUE(list.HasLock());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&list, t] {
            for (int i = 0; i < 100; ++i) {
                Item item = MakeItem("t", t * 1000 + i);
                list.Add(&item, "t");
                // Other threads may have emptied the list meanwhile, so the result is not checked;
                // with null for both arguments the oldest item is taken and not copied out.
                if (i % 3 == 0) list.Take(nullptr, nullptr);
            }
        });
    // All threads must be done before the walk, since Visit fills its records without a lock of
    // its own.
    for (auto& th : threads) th.join();
    // Only the upper bound is certain: each thread's last round has i at 99, a multiple of 3, so
    // it ends with a Take and the count may be below 50.
    EXPECT_LE(list.GetCount(), 50);
    list.Walk(LIST_OLDEST_FIRST);
    // The count the list keeps must agree with the items a walk reaches, which lost updates
    // between threads would break.
    EXPECT_EQ(int(list.positions.size()), list.GetCount());
}

}  // namespace
