// The string pool: a sorted container of PoolStr entries. The container is
// made with the first entry and deleted with the last, so an idle pool holds
// nothing on the toolkit heap.
#include "gui/PoolStr.h"

#include "gui/GContainer.h"

namespace {

GContainer* gPool = nullptr;

// Byte-wise order of the texts; an entry without text sorts first.
int ComparePooled(const void* item, const void* key) {
    const PoolStr* entry = static_cast<const PoolStr*>(item);
    const char* text = static_cast<const char*>(key);
    const bool entryEmpty = entry->IsEmpty();
    const bool keyEmpty = !text || !*text;
    if (entryEmpty || keyEmpty) return entryEmpty == keyEmpty ? 0 : (entryEmpty ? -1 : 1);
    if (const char16_t* wide = entry->GetWide()) return GUI_WcsStrCmp(wide, text);
    return GUI_StrCmp(entry->GetNarrow(), text);
}

void DeletePooled(void* item) { delete static_cast<PoolStr*>(item); }

}  // namespace

PoolStr* GUI_PoolString(const char* text) {
    if (!text) return nullptr;
    if (gPool) {
        if (auto* found = static_cast<PoolStr*>(gPool->FindSorted(ComparePooled, text))) {
            ++found->mRefCount;
            return found;
        }
    } else {
        gPool = new (0, "GContainer") GContainer();
        if (!gPool) return nullptr;
    }
    PoolStr* entry = new (0, "PoolStr") PoolStr(text);
    if (entry && (*text == 0 || !entry->IsEmpty()) &&
        gPool->SortedInsert(ComparePooled, text, entry, DeletePooled) == 0)
        return entry;
    delete entry;
    if (gPool->mCount == 0) {
        delete gPool;
        gPool = nullptr;
    }
    return nullptr;
}

void GUI_ReleasePoolString(PoolStr* entry) {
    if (!entry || !gPool) return;
    const char* text = entry->GetNarrow();
    const int index = gPool->FindIndexSorted(ComparePooled, text ? text : "");
    if (index < 0) return;
    auto* pooled = static_cast<PoolStr*>(gPool->GetAt(uint32_t(index)));
    if (--pooled->mRefCount > 0) return;
    gPool->RemoveAt(uint32_t(index));
    if (gPool->mCount == 0) {
        delete gPool;
        gPool = nullptr;
    }
}

uint32_t GUI_GetPoolStringCount() { return gPool ? gPool->mCount : 0; }
