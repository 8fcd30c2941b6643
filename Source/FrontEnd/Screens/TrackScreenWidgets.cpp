/*
 * Checks a child's class at run time before casting it, then drives it: the wheel's index and
 * picture, the preview's animation, a thumbnail's state.
 */
#include "Source/FrontEnd/Screens/TrackScreenWidgets.h"

#include "Source/FrontEnd/Widgets/ActorWidget.h"
#include "Source/FrontEnd/Widgets/ListWidgets.h"
#include "gui/widgets/GImage.h"
#include "gui/GUI.h"

namespace trackscreen {

GUI* AsWheel(GUI* widget) { return widget && widget->IsKindOfClass(&ImgWheel::StaticClassName) ? widget : nullptr; }

int WheelIndex(GUI* wheel) { return AsWheel(wheel) ? static_cast<ImgWheel*>(wheel)->GetIndex() : 0; }

void SetWheelIndex(GUI* wheel, int index) {
    if (!AsWheel(wheel)) return;
    ImgWheel* w = static_cast<ImgWheel*>(wheel);
    // Stored without a range check; only the picture needs one, so an index with no frame changes
    // the value but not the picture.
    w->mIndex = index;
    GAnimImage* dir = w->GetDir();
    if (dir && index >= 0 && index < w->GetFrameCount()) dir->GetAnim().SetFrame(index);
}

void ShowPreview(GUI* preview, const GUIStr& name) {
    if (!preview || !preview->IsKindOfClass(&ActorWidget::StaticClassName)) return;
    ActorWidget* actor = static_cast<ActorWidget*>(preview);
    actor->ReleaseActor();
    actor->SetAnimation(name.GetNarrow());
}

void EnableThumbnail(GUI* list, int index) {
    if (!list || !list->IsKindOfClass(&QRImgList::StaticClassName)) return;
    QRImgList* images = static_cast<QRImgList*>(list);
    // The list may hold fewer thumbnails than the index asks for; nothing is enabled then.
    if (index < 0 || index >= images->GetCount()) return;
    images->EnableItem(images->GetItemAt(index), 1);
    images->CountItems();
}

}  // namespace trackscreen
