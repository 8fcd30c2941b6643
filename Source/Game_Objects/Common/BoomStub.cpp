// Stand-in for the props: a body that leaves the road is given back.
#include "Source/Game_Objects/Common/Boom.h"

#include "Source/Game_Objects/Common/Newton.h"

void BoomObject_ReleaseBody(BoomObject*, NewtonBody* body) { NEWTON_freebody(body); }
