// What the race's dialogs share: the race they read, texts by key, and the
// small child operations every page repeats.
#pragma once
#include "gui/GUIStr.h"

class GUI;
class GListBox;
class Race;

namespace racedialog {

// The race being run (the grid, the pause menu).
Race* CurrentRace();
// The copy of the race made when it ended: the results read only this, so a
// replay does not change them. The race itself while there is no copy.
Race* ResultsRace();
bool IsRacerFinished(const Race* race, int racer);
bool IsTwoPlayerRace();
// Local player 1's car slot (0 when there are no rules).
int PlayerSlot();
// The player's points to spend.
int BankTotal();

GUIStr Txt(const char* key);
GUIStr Number(int value);

// Each is skipped when the child is missing.
void SetChildText(GUI* parent, const char* name, const GUIStr& text);
void ShowChild(GUI* parent, const char* name, bool show);
// A page shown and enabled, or hidden and disabled.
void ShowPage(GUI* page, bool show);

// Rows n = 0.. of the racers in `slots`: place "n + 1", name, car.
void FillRacerRows(GListBox* list, const Race* race, const int* slots, int count);
// Sets (row, column), growing the list to reach it.
void SetCell(GListBox* list, int row, int column, const GUIStr& text);

}  // namespace racedialog
