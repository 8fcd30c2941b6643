// GFileDialog: a dialog that lists a folder in its "<FILELIST>" list box,
// goes into the folders chosen there and closes on a file with its name.
// The folder is kept as an absolute path; the process's current folder is
// never changed.
#pragma once
#include <cstdint>

#include "gui/widgets/GDialog.h"

// Sort modes.
enum : int {
    FILESORT_NAME = 0x1,
    FILESORT_EXTENSION = 0x2,  // takes precedence
};

class GListItem;

class GFileDialog : public GDialog {
public:
    explicit GFileDialog(GUI* parent);
    ~GFileDialog() override;

    GUI_KIND(GFileDialog, GDialog)
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;

    virtual const GUIStr& GetDirectory() const { return mDirectory; }
    virtual const GUIStr& GetFileName() const { return mFileName; }
    // Lists the folder again into the file list.
    virtual void Refresh();

    // The dialog of section "instance.className" of a layout file, begun and
    // listing the folder; null (nothing left behind) when it cannot be made
    // or is not a file dialog. A relative folder is taken from the current one.
    static GFileDialog* Create(const GUIStr& fileName, const GUIStr& instanceName, const GUIStr& className,
                               GUI* parent, const GUIStr& directory, const GUIStr& pattern,
                               const GUIStr& chosenName, uint32_t attributeMask, int sortMode);

    // Row orders of the listing: folders first, then by name, or by
    // extension and then name.
    static int CompareByName(const GListItem* a, const GListItem* b, int column);
    static int CompareByExtension(const GListItem* a, const GListItem* b, int column);

    GUIStr mPattern;
    GUIStr mDirectory;
    GUIStr mFileName;
    uint32_t mAttributeMask = 0;
    int mSortMode = 0;
    uint32_t mFileListId = 0;

private:
    void EnterFolder(const GUIStr& name);
};

GUI* GUI_CreateGFileDialog(void* parentArgument);
