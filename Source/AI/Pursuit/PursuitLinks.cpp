// The pursuit's calls on its helicopter (see PursuitLinks.h).
#include "Source/AI/Pursuit/PursuitLinks.h"

namespace AI {

void DetachHelicopter(AIHelicopter* helicopter) { (void)helicopter; }
void SendHelicopterHome(AIHelicopter* helicopter) { (void)helicopter; }
void FreeHelicopter(AIHelicopter* helicopter) { (void)helicopter; }

}  // namespace AI
