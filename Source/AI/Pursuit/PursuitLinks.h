// What a pursuit record asks of the helicopter attached to it.
#pragma once

namespace AI {

class AIHelicopter;

// The helicopter forgets the pursuit (the record is being reset).
void DetachHelicopter(AIHelicopter* helicopter);
// The pursuit lets it go: it flies home.
void SendHelicopterHome(AIHelicopter* helicopter);
// The pursuit ended: a flying helicopter goes home, one still waiting to
// launch is back in the pool at once.
void FreeHelicopter(AIHelicopter* helicopter);

}  // namespace AI
