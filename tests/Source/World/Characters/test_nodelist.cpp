// The node list under the character and animation tables: links kept in
// order through inserts and removals, counts, lookups by index, and a list's
// end deleting only the nodes nobody uses.
#include <gtest/gtest.h>

#include <vector>

#include "Source/World/Characters/NodeList.h"
#include "tests/Source/TestHeap.h"

namespace {

// Notes its own deletion.
class Tracked : public ListNode {
public:
    explicit Tracked(int* deaths) : mDeaths(deaths) {}
    ~Tracked() override { ++*mDeaths; }
    const char* GetName() const override { return "tracked"; }
    int* mDeaths;
};

std::vector<ListNode*> Walk(const NodeList& list) {
    std::vector<ListNode*> out;
    for (ListNode* n = list.mpHead; n; n = n->mpNext) out.push_back(n);
    std::vector<ListNode*> back;
    for (ListNode* n = list.mpTail; n; n = n->mpPrev) back.insert(back.begin(), n);
    EXPECT_EQ(out, back) << "forward and backward links agree";
    EXPECT_EQ(int(out.size()), list.mCount);
    return out;
}

TEST(NodeList, InsertsRemovalsAndLookupsKeepTheLinksInOrder) {
    EnsureGameHeap();
    int deaths = 0;
    auto* list = new ("test list", CLASS_CHARACTER) NodeList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->mFlag, 1);
    Tracked* a = new ("test node", CLASS_CHARACTER) Tracked(&deaths);
    Tracked* b = new ("test node", CLASS_CHARACTER) Tracked(&deaths);
    Tracked* c = new ("test node", CLASS_CHARACTER) Tracked(&deaths);
    Tracked* d = new ("test node", CLASS_CHARACTER) Tracked(&deaths);
    list->Add(a);
    list->Add(c);
    list->InsertAfter(a, b);
    list->InsertAfter(nullptr, d);
    EXPECT_EQ(Walk(*list), (std::vector<ListNode*>{d, a, b, c}));
    EXPECT_EQ(list->NodeAt(0), d);
    EXPECT_EQ(list->NodeAt(3), c);
    EXPECT_EQ(list->NodeAt(4), nullptr);
    EXPECT_EQ(list->NodeAt(-1), nullptr);
    EXPECT_TRUE(list->Contains(b));
    list->Remove(d);  // the head
    list->Remove(c);  // the tail
    list->Remove(nullptr);
    list->Remove(c);  // not in the list any more: nothing changes
    EXPECT_EQ(Walk(*list), (std::vector<ListNode*>{a, b}));
    EXPECT_FALSE(list->Contains(c));
    EXPECT_EQ(c->mpPrev, nullptr);
    EXPECT_EQ(c->mpNext, nullptr);
    EXPECT_EQ(c->mRefs, 0) << "removal leaves the use count alone";
    list->Add(c);
    list->Add(d);
    EXPECT_EQ(list->RemoveAt(1), b);
    EXPECT_EQ(Walk(*list), (std::vector<ListNode*>{a, c, d}));
    c->AddRef();
    list->RemoveAndDeleteAt(1);  // in use: only unlinked
    EXPECT_EQ(deaths, 0);
    list->Add(c);
    list->RemoveAndDeleteAt(0);  // a: unused, deleted
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(Walk(*list), (std::vector<ListNode*>{d, c}));
    // The end of a list deletes the unused nodes and leaves the used ones, unlinked.
    delete list;
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(c->mpPrev, nullptr);
    EXPECT_EQ(c->mpNext, nullptr);
    EXPECT_STREQ(c->GetName(), "tracked");
    c->Release();
    delete c;
    delete b;
    EXPECT_EQ(deaths, 4);
    ListNode plain;
    EXPECT_STREQ(plain.GetName(), "ListNode");
}

}  // namespace
