// The game's widget classes register themselves from static records in
// their own files; a file nothing else calls into would be left out of the
// game's archive at link time. Each such file defines an anchor, and this
// list reads every anchor.
#include "Source/FrontEnd/FrontEnd.h"

extern const int kSimGuiClassAnchor;
extern const int kRaceDialogClassAnchor;
extern const int kHudViewClassAnchor;
extern const int kFlashTextClassAnchor;
extern const int kHudTextClassAnchor;
extern const int kNeedleClassAnchor;
extern const int kTickerClassAnchor;
extern const int kRearViewClassAnchor;
extern const int kPursuitMeterClassAnchor;
extern const int kHudMapClassAnchor;
extern const int kNavWidgetClassAnchor;
extern const int kValueControlsAnchor;
extern const int kLapListAnchor;
extern const int kZOLTWidgetClassAnchor;
extern const int kCreditsClassAnchor;
extern const int kListWidgetsClassAnchor;
extern const int kFEParticleClassAnchor;
extern const int kImeClassAnchor;

int LinkFrontEndClasses() {
    static const int* const anchors[] = {&kSimGuiClassAnchor,       &kRaceDialogClassAnchor, &kHudViewClassAnchor,
                                         &kFlashTextClassAnchor,    &kHudTextClassAnchor,    &kNeedleClassAnchor,
                                         &kTickerClassAnchor,       &kRearViewClassAnchor,   &kPursuitMeterClassAnchor,
                                         &kHudMapClassAnchor,       &kNavWidgetClassAnchor,  &kValueControlsAnchor,
                                         &kLapListAnchor,           &kZOLTWidgetClassAnchor, &kCreditsClassAnchor,
                                         &kListWidgetsClassAnchor,  &kFEParticleClassAnchor, &kImeClassAnchor};
    int sum = 0;
    for (const int* anchor : anchors) sum += *anchor;
    return sum;
}
