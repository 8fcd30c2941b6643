// The outer game loop run by game main.
#pragma once

int GameLoop();
