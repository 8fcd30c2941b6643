// Stand-in until the camera directors exist: every director shows the high
// chase camera (type 1), so the engine takes the outside mix. The camera
// director's own camera type replaces this.
#include "Source/Game_Objects/car/EngineSound.h"

int EngineSoundCameraType(const VQCameraDirector*) { return 1; }
