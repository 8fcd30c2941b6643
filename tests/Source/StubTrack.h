// A track whose road meshes a test sets directly: they answer GetRoadMesh
// where the game's track has no loaded compartments.
#pragma once
#include "Source/World/Track/Track.h"

class StubTrack : public Track {
public:
    // [player][which]: next (0), current (1), previous (2).
    RoadMesh* mStubMeshes[2][3] = {};

protected:
    RoadMesh* RinglessRoadMesh(int which, int player) const override { return mStubMeshes[player][which]; }
};
