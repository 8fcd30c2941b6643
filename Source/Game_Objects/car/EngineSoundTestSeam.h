// For tests only: a player's engine voice record as the mixer keeps it (null
// without an engine). Read it only while no mixer thread runs.
#pragma once
#include "Source/Game_Objects/car/EngineSound.h"

const EngineAudio::EngineVoice* EngineAudioTest_Voice(int player);
