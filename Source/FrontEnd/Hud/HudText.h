// The HUD's texts and pictures: the text element with every display type
// (speed, gear, engine speed, place, points, the race type's statistics, the
// pursuit support counts), the picture element shown by the car's state,
// and the named handlers of the wrong-way sign, the view messages and the
// busted overlay.
#pragma once
#include <cstdint>

#include "Source/FrontEnd/Hud/FlashText.h"
#include "Source/FrontEnd/Hud/HudElement.h"
#include "gui/widgets/GImage.h"

// HT_ display types ("HudText.mDisplayType").
enum : uint32_t {
    HT_STATIC = 0,
    HT_SPEED = 1,
    HT_SPEEDRAW = 2,
    HT_GEAR = 3,
    HT_TACH = 4,
    HT_POSITION = 5,
    HT_OF_POSITION = 6,
    HT_POINTS = 7,
    HT_STATS_1 = 8,
    HT_STATS_2 = 9,
    HT_STATS_3 = 10,
    HT_STATSLABEL_1 = 11,
    HT_STATSLABEL_2 = 12,
    HT_STATSLABEL_3 = 13,
    HT_IND_ROADBLOCKS = 14,
    HT_IND_HELI = 15,
    HT_IND_BACKUP = 16,
};
extern const GFlagEntry gHudTextTypes[];

// HSA_ display types ("HudStaticArt.mDisplayType").
enum : uint32_t {
    HSA_STATIC = 0,
    HSA_SHIFTNOW = 1,
    HSA_IND_ROADBLOCKS = 2,
    HSA_IND_HELI = 3,
    HSA_IND_BACKUP = 4,
    HSA_METRIC = 5,
    HSA_IMPERIAL = 6,
};
extern const GFlagEntry gHudStaticArtTypes[];

class HudText : public FlashText {
public:
    explicit HudText(GUI* parent);
    ~HudText() override = default;

    GUI_KIND(HudText, FlashText)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    int Flash() override;

    // Refreshes the text from the game (the HUD update).
    void Update();

    uint32_t mDisplayType = HT_STATIC;
    HudElement mElement{this};
};

class HudStaticArt : public GStaticImage {
public:
    explicit HudStaticArt(GUI* parent);
    ~HudStaticArt() override = default;

    GUI_KIND(HudStaticArt, GStaticImage)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    GResult HandleEvent(int event, GParam a, GParam b) override;

    void Update();

    uint32_t mDisplayType = HSA_STATIC;
    HudElement mElement{this};
};

// Writes the numbers into a text from the text tables. Such a text is data:
// only integer conversions ("%d", "%i", "%u" with flags and width) take
// the numbers, "%%" is a percent sign, and anything else is copied as it
// stands (reported once), so a text can never read past the numbers given.
GUIStr HudFormatNumbers(const GUIStr& pattern, const int* numbers, int count);
// The localised text of a key.
GUIStr HudTextOf(const char* key);

// The race type's statistics row (type, index 0..2); false when none.
struct HudStatRow {
    int raceType;
    int index;
    int label;  // HudStatLabel
    int value;  // HudStatValue
};
bool HudFindStatRow(int raceType, int index, HudStatRow* out);

// One idle step of the wrong-way sign: since is the tick it shows from (0:
// not going the wrong way), clock the race clock, wrongWay whether the race
// runs and the car goes against the route. It shows 3 seconds after the car
// turned, fading over 4.5 seconds to a quarter.
struct HudWrongWay {
    uint32_t since;
    bool shown;
    uint32_t colour;  // alpha over white, when shown
};
HudWrongWay HudWrongWayStep(uint32_t since, int clock, bool wrongWay);
// A car counts as going the wrong way only when it really moves backwards
// along the route: a car at rest on the grid jitters around zero.
bool HudGoingWrongWay(float speedAlongRoute, bool resetPending);

GUI* QRZ_CreateHudText(void* parent);
GUI* QRZ_CreateHudStaticArt(void* parent);

// The named handlers (for tests: the idle parts a begun widget hooks).
GResult Hud_WrongWay(GUI* widget, int event, GParam a, GParam b);
GResult HudView_Message(GUI* widget, int event, GParam a, GParam b);
GResult Hud_BustedOverlay(GUI* widget, int event, GParam a, GParam b);
