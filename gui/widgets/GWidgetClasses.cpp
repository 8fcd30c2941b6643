// The one list of the toolkit's widget classes.
#include "gui/widgets/GWidgetClasses.h"

#include "gui/GScript.h"
#include "gui/GWidget.h"
#include "gui/widgets/GButton.h"
#include "gui/widgets/GComboBox.h"
#include "gui/widgets/GDialog.h"
#include "gui/widgets/GEditText.h"
#include "gui/widgets/GFileDialog.h"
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

const GToolkitClass kToolkitClasses[] = {
    {"GWidget", &GUI_CreateGWidget},
    {"GInterface", &GUI_CreateGInterface},
    {"GButton", &GUI_CreateGButton},
    {"GToggleButton", &GUI_CreateGToggleButton},
    {"GTabButton", &GUI_CreateGTabButton},
    {"GSpinButton", &GUI_CreateGSpinButton},
    {"GImageBox", &GUI_CreateGImageBox},
    {"GStaticImage", &GUI_CreateGStaticImage},
    {"GAnimImage", &GUI_CreateGAnimImage},
    {"GImageBar", &GUI_CreateGImageBar},
    {"GGripper", &GUI_CreateGGripper},
    {"GSimpleImage", &GUI_CreateGSimpleImage},
    {"GImageList", &GUI_CreateGImageList},
    {"GMarquee", &GUI_CreateGMarquee},
    {"GFrame", &GUI_CreateGFrame},
    {"GText", &GUI_CreateGText},
    {"GSimpleText", &GUI_CreateGSimpleText},
    {"GEditText", &GUI_CreateGEditText},
    {"GScrollBar", &GUI_CreateGScrollBar},
    {"GSliderBar", &GUI_CreateGSliderBar},
    {"GScrollView", &GUI_CreateGScrollView},
    {"GTextView", &GUI_CreateGTextView},
    {"GToolTip", &GUI_CreateGToolTip},
    {"GDialog", &GUI_CreateGDialog},
    {"GMsgBox", &GUI_CreateGMsgBox},
    {"GFileDialog", &GUI_CreateGFileDialog},
    {"GListBox", &GUI_CreateGListBox},
    {"GComboBox", &GUI_CreateGComboBox},
    {"GScript", &GUI_CreateGScript},
    {"GTree", &GUI_CreateGTree},
    {"GMenu", &GUI_CreateGMenu},
};
constexpr int kToolkitClassCount = int(sizeof kToolkitClasses / sizeof kToolkitClasses[0]);

}  // namespace

const GToolkitClass* GUI_GetToolkitClasses(int* count) {
    if (count) *count = kToolkitClassCount;
    return kToolkitClasses;
}

int GUI_RegisterToolkitClasses() {
    int missing = 0;
    for (const GToolkitClass& c : kToolkitClasses) {
        if (GUI_FindClassFactory(c.name) == c.factory) continue;
        ++missing;
        PRINT_alert("Toolkit class \"%s\" is not made by its own factory\n", c.name);
    }
    return missing;
}
