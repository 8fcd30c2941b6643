// GFileDialog: listing, sorting and navigating a folder through its list box.
#include "gui/widgets/GFileDialog.h"

#include <cstring>
#include <string>
#include <vector>

#include "gui/GClassRegistry.h"
#include "gui/GListItem.h"
#include "gui/GToolkit.h"
#include "gui/widgets/GListBox.h"
#include "nixa/disk.h"
#include "nixa/filesys.h"

namespace {

bool IsFolder(const GListItem* item) { return item && (uint32_t(item->mValue) & FILEATTR_DIRECTORY) != 0; }

// The folder is a path as the system names it: "/" separates its names, and
// a "\" is a character of a name.
bool IsSeparator(int c) { return c == '/'; }

// "." and empty names dropped, ".." taking the name before it away; always
// absolute, "/" alone for the root.
GUIStr Normalised(const std::string& path) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(at, end - at);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& name : names) out += "/" + name;
    return GUIStr(out.empty() ? "/" : out.c_str());
}

// Upper-cased character codes, the shorter text first when one is the start of the other.
int CompareUpper(const GUIStr& a, const GUIStr& b) {
    const GUIStr ua = a.UpperCopy();
    const GUIStr ub = b.UpperCopy();
    const int n = ua.GetLength() > ub.GetLength() ? ua.GetLength() : ub.GetLength();
    for (int i = 0; i < n; ++i) {
        const auto code = [](const GUIStr& s, int at) -> uint32_t {
            if (at >= s.GetLength()) return 0;
            const int c = s.GetAt(at);
            return s.IsWide() ? uint32_t(c) & 0xFFFFu : uint32_t(c) & 0xFFu;
        };
        const uint32_t ca = code(ua, i);
        const uint32_t cb = code(ub, i);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

// Folders before files; 0 when both or neither are folders.
int CompareFolders(const GListItem* a, const GListItem* b) {
    const bool fa = IsFolder(a);
    const bool fb = IsFolder(b);
    return fa == fb ? 0 : (fa ? -1 : 1);
}

// Base and extension at the last "."; a name without one is all base.
void SplitName(const GUIStr& name, GUIStr& base, GUIStr& extension) {
    const int dot = name.ReverseFindChar('.');
    if (dot < 0) {
        base = name;
        extension.Empty();
        return;
    }
    name.Mid(0, dot, base);
    name.Mid(dot + 1, name.GetLength() - dot - 1, extension);
}

}  // namespace

GFileDialog::GFileDialog(GUI* parent) : GDialog(parent) {}

GFileDialog::~GFileDialog() = default;

GResult GFileDialog::OnBegin() {
    mFileListId = FindChildId("<FILELIST>");
    mOkId = FindChildId("<OK>");
    mCancelId = FindChildId("<CANCEL>");
    // The list's choices come to the dialog.
    if (GUI* list = FindChildById(mFileListId)) list->mStyle |= GS_NOTIFY;
    return GWidget::OnBegin();
}

int GFileDialog::CompareByName(const GListItem* a, const GListItem* b, int) {
    if (const int folders = CompareFolders(a, b)) return folders;
    if (!a || !b) return a ? -1 : (b ? 1 : 0);
    return CompareUpper(a->mText, b->mText);
}

int GFileDialog::CompareByExtension(const GListItem* a, const GListItem* b, int) {
    if (const int folders = CompareFolders(a, b)) return folders;
    if (!a || !b) return a ? -1 : (b ? 1 : 0);
    const bool emptyA = a->mText.GetLength() == 0;
    const bool emptyB = b->mText.GetLength() == 0;
    if (emptyA || emptyB) return emptyA == emptyB ? 0 : (emptyA ? 1 : -1);
    GUIStr baseA, extA, baseB, extB;
    SplitName(a->mText, baseA, extA);
    SplitName(b->mText, baseB, extB);
    if (const int byExtension = CompareUpper(extA, extB)) return byExtension;
    return CompareUpper(baseA, baseB);
}

void GFileDialog::Refresh() {
    GUI* child = FindChildById(mFileListId);
    if (!child || !child->IsKindOfClass(&GListBox::StaticClassName)) return;
    auto* list = static_cast<GListBox*>(child);
    list->GetTable().Clear();
    list->AddFiles(0, mDirectory, mPattern, LISTFILES_ATTRIBUTES | LISTFILES_NATIVEFOLDER, mAttributeMask, nullptr, 0);
    if (list->GetListFailure().GetLength()) {
        // A folder that cannot be read still leads back up, and says why it
        // shows nothing (a row that cannot be chosen).
        GListItemTable& table = list->GetTable();
        if ((mAttributeMask & FILEATTR_DIRECTORY) && !mDirectory.EqualsText("/"))
            table.SetItem(GListItem("..", int(FILEATTR_DIRECTORY)), table.GetRowCount(), 0);
        const int row = table.GetRowCount();
        table.SetItem(GListItem(list->GetListFailure()), row, 0);
        table.SetItemDisabled(row, 1);
    }
    if (mSortMode & FILESORT_EXTENSION)
        list->GetTable().SortRows(0, &GFileDialog::CompareByExtension);
    else if (mSortMode & FILESORT_NAME)
        list->GetTable().SortRows(0, &GFileDialog::CompareByName);
}

void GFileDialog::EnterFolder(const GUIStr& name) {
    if (name.EqualsText("..")) {
        // Up one level by cutting the path, so the folder stays a plain absolute path.
        int end = mDirectory.GetLength();
        while (end > 1 && IsSeparator(mDirectory.GetAt(end - 1))) --end;
        int cut = end - 1;
        while (cut >= 0 && !IsSeparator(mDirectory.GetAt(cut))) --cut;
        GUIStr parent;
        if (cut > 0) mDirectory.Mid(0, cut, parent);
        mDirectory = parent.GetLength() ? parent : GUIStr("/");
        return;
    }
    if (name.EqualsText(".")) return;
    if (!mDirectory.GetLength() || !IsSeparator(mDirectory.GetAt(mDirectory.GetLength() - 1))) mDirectory += "/";
    mDirectory += name;
}

void GFileDialog::OnChildEvent(GUI* child, int event, GParam a, GParam b) {
    if (child && event == WEVENT_ACCEPT && child->mId == mFileListId &&
        child->IsKindOfClass(&GListBox::StaticClassName)) {
        auto* list = static_cast<GListBox*>(child);
        const int row = list->GetTable().GetFirstSelected();
        const GListItem* item = row >= 0 ? list->GetTable().GetItem(row, 0) : nullptr;
        if (!item || list->GetTable().IsItemDisabled(row)) return;
        if (IsFolder(item)) {
            const GUIStr name = item->mText;
            EnterFolder(name);
            Refresh();
            return;
        }
        mFileName = item->mText;
        PostEvent(WEVENT_ACCEPT, a, 0);
        return;
    }
    GDialog::OnChildEvent(child, event, a, b);
}

GFileDialog* GFileDialog::Create(const GUIStr& fileName, const GUIStr& instanceName, const GUIStr& className,
                                 GUI* parent, const GUIStr& directory, const GUIStr& pattern,
                                 const GUIStr& chosenName, uint32_t attributeMask, int sortMode) {
    GUI* widget = CreateOfClass(fileName, instanceName, className, parent, &GFileDialog::StaticClassName);
    if (!widget) return nullptr;
    auto* dialog = static_cast<GFileDialog*>(widget);
    // The starting folder is the game's path (any letter case, "\" or "/"
    // between names) of a folder, relative ones from the current folder; the
    // dialog keeps the system's own name for it, without "." or "..".
    std::string start = directory.GetNarrow() ? directory.GetNarrow() : "";
    if (start.empty() || (start[0] != '/' && start[0] != '\\')) {
        char current[512];
        if (getdirectory(current)) start = std::string(current) + (start.empty() ? "" : "/" + start);
    }
    char native[1024];
    if (FILEW32_posixpath(start.c_str(), native, sizeof native)) start = native;
    dialog->mDirectory = Normalised(start);
    dialog->mPattern = pattern;
    dialog->mFileName = chosenName;
    dialog->mAttributeMask = attributeMask;
    dialog->mSortMode = sortMode;
    dialog->Refresh();
    return dialog;
}

GUI* GUI_CreateGFileDialog(void* parentArgument) {
    return new (0, "GFileDialog") GFileDialog(static_cast<GUI*>(parentArgument));
}

