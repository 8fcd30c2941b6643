// What the track selection screen asks of the widgets it holds: the direction
// wheel's index, the preview actor and the thumbnails' cells. Each is skipped
// for a missing child or a child of another class.
#pragma once
#include "gui/GUIStr.h"

class GUI;

namespace trackscreen {

// The widget when it is a direction wheel, else null.
GUI* AsWheel(GUI* widget);
// The wheel's current index; 0 without a wheel.
int WheelIndex(GUI* wheel);
void SetWheelIndex(GUI* wheel, int index);
// The preview's actor released and the named one started.
void ShowPreview(GUI* preview, const GUIStr& name);
// The thumbnail cell enabled in an image list.
void EnableThumbnail(GUI* list, int index);

}  // namespace trackscreen
