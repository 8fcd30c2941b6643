// Stand-in: the smashable level objects (props) as the rigid bodies see them.
// Only what the bodies call; the props replace it.
#pragma once

class NewtonBody;
class BoomObject;

// The object gives its body back to the pool (its body left the road).
void BoomObject_ReleaseBody(BoomObject* object, NewtonBody* body);
