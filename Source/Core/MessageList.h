// A general list of items in the order they were added: optionally bounded
// (the oldest gives way), with a per-item selection and a limit, a changed
// flag for whoever shows it, walks oldest-first, newest-first and in two
// sorted orders, and an optional lock. Derived classes say what an item is.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

struct MessageListConfig {
    int32_t itemSize;     // 0: the list keeps the callers' pointers
    int32_t maxCount;     // 0: unbounded
    int32_t selectLimit;  // -1: no selection; 0: any number; n: at most n
    int32_t locked;       // non-zero: every operation takes the lock
};

struct MessageNode {
    MessageNode* older;
    MessageNode* newer;
    MessageNode* sortLink;
    int32_t selected;
    void* item;
};

// Callback objects that stand in for the list's own operations.
struct ListVisitor {
    virtual ~ListVisitor() = default;
    virtual int Visit(void* item, int position, int selected, void* context) = 0;
};
struct ListComparer {
    virtual ~ListComparer() = default;
    virtual int Compare(const void* item, const void* other, void* context) = 0;
};
struct ListMatcher {
    virtual ~ListMatcher() = default;
    virtual int Match(const void* key, const void* item) = 0;
};
struct ListFilter {
    virtual ~ListFilter() = default;
    virtual int Accept(const void* item, void* context) = 0;
};
struct ListReplacer {
    virtual ~ListReplacer() = default;
    // Replaces *stored with newItem in whatever way the owner needs.
    virtual void Replace(const void* newItem, void** stored) = 0;
};

enum ListOrder { LIST_OLDEST_FIRST = 0, LIST_NEWEST_FIRST = 1, LIST_SORTED_DOWN = 2, LIST_SORTED_UP = 3 };
enum ListSelectMode { LIST_TOGGLE = 0, LIST_SELECT = 1, LIST_UNSELECT = 2 };

class MessageList {
public:
    MessageList();
    explicit MessageList(const MessageListConfig* config);
    virtual ~MessageList();
    MessageList(const MessageList&) = delete;
    MessageList& operator=(const MessageList&) = delete;

    virtual int Compare(const void* item, const void* other, void* context);
    virtual int Match(const void* key, const void* item);
    virtual int Visit(void* item, int position, int selected, void* context);
    virtual int ItemSize(const void* item);
    virtual void Unused(void*, void*) {}
    virtual void* CopyIn(const void* item, const char* tag);
    virtual void Release(void* stored);
    virtual int CopyBytes(void* destination, const void* source, int n);

    void SetConfig(const MessageListConfig* config);
    const MessageListConfig& Config() const { return mConfig; }
    void Clear();
    void Lock();
    void Unlock();
    void ForEach(int mode, void* context, ListVisitor* visitor = nullptr, void* compareContext = nullptr,
                 ListComparer* comparer = nullptr);
    int GetCount();
    int GetSelectedCount();
    int TakeChanged();
    int SetChanged();
    int Add(const void* item, const char* tag);
    int SelectMatching(const void* key, int selectMode, ListMatcher* matcher = nullptr);
    void Select(MessageNode* node, int selectMode);
    int Replace(const void* key, const void* newItem, ListReplacer* replacer = nullptr);
    int Remove(const void* key, ListMatcher* matcher = nullptr);
    int Take(const void* key, void* copyTarget);
    int FindCopy(const void* key, void* copyTarget, ListMatcher* matcher = nullptr);
    int GetSelected(void* copyTarget);
    int GetAt(void* compareContext, int position, int mode, void* copyTarget, ListComparer* comparer = nullptr,
              void* filterContext = nullptr, ListFilter* filter = nullptr);
    void Unlink(MessageNode* node);
    MessageNode* FindNode(const void* key, ListMatcher* matcher = nullptr);
    bool HasLock() const { return mLock != nullptr; }

private:
    void Empty();
    int MatchWith(ListMatcher* matcher, const void* key, const void* item);
    // Chains the nodes in the order of mode 2 or 3 and returns the head.
    MessageNode* SortedChain(int mode, void* compareContext, ListComparer* comparer);
    MessageNode* NewNode();
    void FreeNode(MessageNode* node);
    bool IsEmpty();

    MessageListConfig mConfig;
    MessageNode* mOldest;
    MessageNode* mNewest;
    int32_t mCount;
    int32_t mSelectedCount;
    std::unique_ptr<std::recursive_mutex> mLock;
    int32_t mChanged;
};
