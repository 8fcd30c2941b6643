// A race frame drawn without the in-race screens, for the tests and
// benchmarks that look at the world's pictures: the track drawn through the
// frame rendering from the views' camera directors (the demo model, turning,
// when the track has no models). Load sets it up (false without a device or
// data; nothing is drawn then), Draw draws one frame and returns false when
// the window asked to quit (Esc, its close box), Release lets it go.
#pragma once

bool LoadTrackStandIn();
bool DrawTrackStandIn(int frame);
void ReleaseTrackStandIn();
