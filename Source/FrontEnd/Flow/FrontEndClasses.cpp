// The game's widget classes register themselves from static records in
// their own files; a file nothing else calls into would be left out of the
// game's archive at link time. Each such file defines an anchor, and this
// list reads every anchor.
#include "Source/FrontEnd/FrontEnd.h"

extern const int kSimGuiClassAnchor;
extern const int kRaceStandInClassAnchor;
extern const int kValueControlsAnchor;
extern const int kLapListAnchor;
extern const int kNavWidgetClassAnchor;

int LinkFrontEndClasses() {
    static const int* const anchors[] = {&kSimGuiClassAnchor, &kRaceStandInClassAnchor, &kValueControlsAnchor,
                                         &kLapListAnchor, &kNavWidgetClassAnchor};
    int sum = 0;
    for (const int* anchor : anchors) sum += *anchor;
    return sum;
}
