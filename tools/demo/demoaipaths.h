#pragma once
#include <string>

#include "tools/formats/aipaths.h"

// The demo loop's road networks, derived from the demo road: on layer 0 the
// loop in four quarters (difficulty 1) driven the way the race runs, with a
// short dead-end spur (difficulty 6) leaving the halfway junction along the
// inner lane; on layer 1 the loop again, raised for the helicopter. It flies
// 3 m below its road: about 8 m up it leads a speeder just above the chase
// camera's horizon, under the rear-view mirror, with its rotor wash raising
// dust on the road, and well within the barrels' drop height over the cars
// ("helicopterProjectileDropHeight", 25).
constexpr int kDemoAiLoopPieces = 4;
constexpr int kDemoAiSpurDifficulty = 6;
constexpr float kDemoAiHeliHeight = 11.0f;
AiPathsFile DemoAiPaths();
// Writes levelFolder/aipaths.dat; false with the reason in *error.
bool WriteDemoAiPaths(const std::string& levelFolder, std::string* error);
