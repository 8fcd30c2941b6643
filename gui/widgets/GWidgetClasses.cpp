// The one list of the toolkit's widget classes.
#include "gui/widgets/GWidgetClasses.h"

#include "gui/GInterface.h"
#include "gui/GScript.h"
#include "gui/GWidget.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GComboBox.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GFileDialog.h"
#include "gui/widgets/GFrame.h"
#include "gui/widgets/GImage.h"
#include "gui/widgets/GImageList.h"
#include "gui/widgets/GListBox.h"
#include "gui/widgets/GMenu.h"
#include "gui/widgets/GMarquee.h"
#include "gui/widgets/GScrollBar.h"
#include "gui/widgets/GScrollView.h"
#include "gui/widgets/GSliderBar.h"
#include "gui/widgets/GText.h"
#include "gui/widgets/GToolTip.h"
#include "gui/widgets/GTree.h"
#include "nixa/print.h"

namespace {

// A class, its factory and the kind recorded as its parent (none for null).
#define CLASS(Kind, Parent) {Kind::StaticClassName(), &GUI_Create##Kind, Parent::StaticClassName()}
// An entry without a recorded parent. Both macros build the factory's name from the class name, so
// CLASS(GTree, GWidget) becomes {GTree::StaticClassName(), &GUI_CreateGTree,
// GWidget::StaticClassName()}, and a class without a GUI_Create function of exactly that form does
// not compile.
#define ROOT(Kind) {Kind::StaticClassName(), &GUI_Create##Kind, nullptr}

// In the order the toolkit has always registered them; then the file dialog
// and the script, which their own units used to register.
GClassEntry gToolkitClasses[] = {
    ROOT(GWidget),
    CLASS(GSimpleText, GUI),
    CLASS(GSimpleImage, GUI),
    CLASS(GText, GWidget),
    CLASS(GEditText, GText),
    CLASS(GToolTip, GWidget),
    CLASS(GStaticImage, GImage),
    CLASS(GAnimImage, GStaticImage),
    CLASS(GImageBox, GImage),
    CLASS(GImageBar, GImage),
    CLASS(GImageList, GWidget),
    CLASS(GButton, GWidget),
    CLASS(GToggleButton, GButton),
    CLASS(GTabButton, GButton),
    CLASS(GSpinButton, GWidget),
    CLASS(GListBox, GWidget),
    CLASS(GComboBox, GEditText),
    CLASS(GTree, GWidget),
    CLASS(GFrame, GWidget),
    CLASS(GScrollBar, GWidget),
    CLASS(GScrollView, GWidget),
    CLASS(GTextView, GScrollView),
    CLASS(GGripper, GAnimImage),
    CLASS(GSliderBar, GWidget),
    CLASS(GMenu, GWidget),
    CLASS(GDialog, GWidget),
    CLASS(GMsgBox, GDialog),
    CLASS(GMarquee, GWidget),
    ROOT(GInterface),
    CLASS(GFileDialog, GDialog),
    ROOT(GScript),
};

#undef ROOT
#undef CLASS

}  // namespace

// Hands out the static table itself, so the caller must not free it.
const GClassEntry* GUI_GetToolkitClasses(int* count) {
    // The length comes from the array's own size, so adding or removing an entry needs no second
    // edit; with the present table it is 31.
    if (count) *count = int(sizeof gToolkitClasses / sizeof gToolkitClasses[0]);
    return gToolkitClasses;
}

int GUI_RegisterToolkitClasses() {
    // Registration has to come before the loop, which asks the registry what it now holds under
    // these names.
    GUI_RegisterClasses(gToolkitClasses);
    int missing = 0;
    for (const GClassEntry& c : gToolkitClasses) {
        // Comparing function pointers shows who answers for a name: if the registry gives another
        // factory for "GTree", or none, that entry counts as missing and the loop goes on to the
        // next.
        if (GUI_FindClassFactory(c.mName) == c.mFactory) continue;
        ++missing;
        PRINT_alert("Toolkit class \"%s\" is not made by its own factory\n", c.mName);
    }
    return missing;
}
