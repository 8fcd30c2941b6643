// The HUD's texts, pictures and named handlers (see HudText.h).
#include "Source/FrontEnd/Hud/HudText.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Source/AI/Vehicles/Car.h"
#include "Source/Core/Game/GameRules.h"
#include "Source/Core/Game/Race.h"
#include "Source/Core/Game/RaceManager.h"
#include "Source/Core/SystemManager.h"
#include "Source/FrontEnd/Driver/ZOLTDisplayDriver.h"
#include "Source/Game_Objects/car/CarManager.h"
#include "Source/Game_Objects/car/QVVehicle.h"
#include "Source/View/Camera/CameraDirector.h"
#include "gui/GClassRegistry.h"
#include "gui/GPropertyStore.h"
#include "nixa/print.h"

// Turns the race and car state of a widget's player into HUD texts, indicator pictures and
// messages. HudText and HudStaticArt refresh on HUDEVENT_UPDATE: they take the car from mElement,
// choose a case by mDisplayType and show or hide themselves. Statistic lines go through a table
// that maps race type and line index to a label and a value. The named handlers instead hook an
// idle function at GEVENT_BEGIN and poll the race from there. Between calls mUserData holds the
// last value seen or, for the wrong-way sign, the clock at which it appears.
const GFlagEntry gHudTextTypes[] = {
    {"HT_STATIC", 0, HT_STATIC},
    {"HT_SPEED", 0, HT_SPEED},
    {"HT_SPEEDRAW", 0, HT_SPEEDRAW},
    {"HT_GEAR", 0, HT_GEAR},
    {"HT_TACH", 0, HT_TACH},
    {"HT_POSITION", 0, HT_POSITION},
    {"HT_OF_POSITION", 0, HT_OF_POSITION},
    {"HT_POINTS", 0, HT_POINTS},
    {"HT_STATS_1", 0, HT_STATS_1},
    {"HT_STATS_2", 0, HT_STATS_2},
    {"HT_STATS_3", 0, HT_STATS_3},
    {"HT_STATSLABEL_1", 0, HT_STATSLABEL_1},
    {"HT_STATSLABEL_2", 0, HT_STATSLABEL_2},
    {"HT_STATSLABEL_3", 0, HT_STATSLABEL_3},
    {"HT_IND_ROADBLOCKS", 0, HT_IND_ROADBLOCKS},
    {"HT_IND_HELI", 0, HT_IND_HELI},
    {"HT_IND_BACKUP", 0, HT_IND_BACKUP},
    {nullptr, 0, 0},
};

const GFlagEntry gHudStaticArtTypes[] = {
    {"HSA_STATIC", 0, HSA_STATIC},
    {"HSA_SHIFTNOW", 0, HSA_SHIFTNOW},
    {"HSA_IND_ROADBLOCKS", 0, HSA_IND_ROADBLOCKS},
    {"HSA_IND_HELI", 0, HSA_IND_HELI},
    {"HSA_IND_BACKUP", 0, HSA_IND_BACKUP},
    {"HSA_METRIC", 0, HSA_METRIC},
    {"HSA_IMPERIAL", 0, HSA_IMPERIAL},
    {nullptr, 0, 0},
};

namespace {

constexpr float kMsToMph = 2.23699f;
constexpr float kMsToKph = 3.6f;
// 60 / (2 * pi): 100 radians a second are about 955 turns a minute.
constexpr float kRadPerSecToRpm = 9.549296f;
// Support kinds the indicators count.
constexpr int kSupportRoadblocks = 8, kSupportHelicopter = 7, kSupportBackup = 3;
constexpr int kTicksPerSecond = 60;
// 180 ticks of driving the wrong way pass before the sign appears.
constexpr int kWrongWayDelay = 3 * kTicksPerSecond;
// In ticks. HudWrongWayStep stops the fade at three quarters, so it ends after 270 ticks, not 360.
constexpr float kWrongWayFade = 360.0f;


// ---- the race type's statistics

enum HudStatLabel { kLabelLaps, kLabelTime, kLabelBest, kLabelLapTime, kLabelTicketsOrArrests, kLabelWin };
// Kept apart from the labels because one label can head different values: kLabelTime stands over
// both the racer's time and the time left.
enum HudStatValue { kValueLaps, kValueRacerTime, kValueBest, kValueLapTime, kValueTimeLeft, kValueTicketsOrArrests, kValueWins };

// Searched in order; the list ends at a race type of 14 or more.
const HudStatRow kStatRows[] = {
    {0, 0, kLabelLaps, kValueLaps},       {0, 1, kLabelTime, kValueRacerTime},
    {0, 2, kLabelBest, kValueBest},       {1, 0, kLabelLaps, kValueLaps},
    {1, 1, kLabelLapTime, kValueLapTime}, {1, 2, kLabelBest, kValueBest},
    {2, 0, kLabelLaps, kValueLaps},       {2, 1, kLabelTime, kValueRacerTime},
    {2, 2, kLabelBest, kValueBest},       {10, 0, kLabelTime, kValueTimeLeft},
    {10, 1, kLabelTicketsOrArrests, kValueTicketsOrArrests},
    {4, 0, kLabelTime, kValueTimeLeft},   {4, 1, kLabelTicketsOrArrests, kValueTicketsOrArrests},
    {9, 0, kLabelTime, kValueTimeLeft},   {9, 1, kLabelTicketsOrArrests, kValueTicketsOrArrests},
    {7, 0, kLabelLaps, kValueLaps},       {7, 1, kLabelTime, kValueTimeLeft},
    {5, 0, kLabelLapTime, kValueLapTime}, {5, 1, kLabelBest, kValueBest},
    {3, 0, kLabelLaps, kValueLaps},       {3, 1, kLabelLapTime, kValueLapTime},
    {3, 2, kLabelBest, kValueBest},       {6, 0, kLabelWin, kValueWins},
    {6, 1, kLabelTime, kValueTimeLeft},   {12, 0, kLabelTime, kValueTimeLeft},
    {13, 0, kLabelTime, kValueTimeLeft},  {14, 0, 0, 0},
};

GUIStr numberText(int n) {
    GUIStr s;
    s.FormatA("%d", n);
    return s;
}

GUIStr numOfNum(int a, int b) {
    const int numbers[2] = {a, b};
    return HudFormatNumbers(HudTextOf("kTxtNumOfNum"), numbers, 2);
}

// What one HudText reads of the game in one update.
struct Context {
    // The producers need the widget itself to compare with its mUserData and to start a flash. The
    // race may be null, so they test it or go through entryOf.
    HudText* text;
    QVVehicle* car;
    Race* race;
    int racer;
};

int numLaps() { return GetGameSetting(kSettingLaps); }

const RacerEntry* entryOf(const Context& c) { return c.race ? c.race->GetRacerEntry(c.racer) : nullptr; }

// The best time changed: remember it and flash.
void flashOnNewBest(const Context& c, int best) {
    // 0 means no best time yet and doesn't flash. Flash looks at the text still on the widget,
    // because Update sets the new one only after the producer returns. Label and value widgets
    // keep their own mUserData, so both react to the same new best.
    if (best != 0 && uint32_t(best) != c.text->mUserData) {
        c.text->mUserData = uint32_t(best);
        c.text->Flash();
    }
}

int bestOf(const Context& c) {
    const RacerEntry* e = entryOf(c);
    return e && e->mBestLap > 0 ? e->mBestLap : 0;
}

// A false return leaves `out` empty, and Update then hides the widget.
bool produceLabel(const Context& c, int label, GUIStr& out) {
    switch (label) {
        case kLabelLaps: out = HudTextOf("kTxtLaps"); return true;
        case kLabelTime: out = HudTextOf("kTxtTime"); return true;
        case kLabelLapTime: out = HudTextOf("kTxtLapTime"); return true;
        case kLabelWin: out = HudTextOf("kTxtWin"); return true;
        case kLabelTicketsOrArrests:
            // The same test picks the number in produceValue, so the word and the count agree.
            out = HudTextOf(hudstate::IsRacerOut(c.race, c.racer) ? "kTxtTickets" : "kTxtArrests");
            return true;
        case kLabelBest:
            // With a single lap there is no best lap to compare; produceValue drops its half of
            // the row under the same condition.
            if (numLaps() < 2) return false;
            flashOnNewBest(c, bestOf(c));
            out = HudTextOf("kTxtBest");
            return true;
        default: return false;
    }
}

bool produceValue(const Context& c, int value, GUIStr& out) {
    switch (value) {
        case kValueLaps: {
            const RaceManager* races = GetSubsystem<RaceManager>(SLOT_RACEMANAGER);
            const int lap = races ? races->GetRacerLap(c.racer) : 0;
            const int laps = numLaps();
            if (laps < 2) {
                out = numOfNum(1, 1);
            } else {
                // Laps count from 0 and are negative before the first one. With 5 laps, -1 and 0
                // both show 1, 3 shows 4, and 5, after the last lap, is held at 5.
                int shown = lap < 0 ? 1 : lap + 1;
                if (shown > laps) shown = laps;
                out = numOfNum(shown, laps);
            }
            return true;
        }
        case kValueRacerTime:
            if (!c.race) return false;
            out = FormatFrameTime(c.race->GetRacerTime(c.racer), 2);
            return true;
        case kValueTimeLeft:
            if (!c.race) return false;
            out = FormatFrameTime(c.race->GetRacerTimeLeft(c.racer), 2);
            return true;
        case kValueLapTime:
            if (!c.race) return false;
            out = FormatFrameTime(c.race->GetRacerLapTime(c.racer), 2);
            return true;
        case kValueBest: {
            if (numLaps() < 2) return false;
            const int best = bestOf(c);
            flashOnNewBest(c, best);
            out = FormatFrameTime(best, 2);
            return true;
        }
        case kValueTicketsOrArrests: {
            const RacerEntry* e = entryOf(c);
            if (!e) return false;
            out = numberText(hudstate::IsRacerOut(c.race, c.racer) ? e->TicketCount() : e->ArrestCount());
            return true;
        }
        case kValueWins: {
            // mScores is indexed directly, so the racer must lie in 0 to kRaceMaxRacers - 1;
            // RacerOf may have given no valid one.
            if (!c.race || c.racer < 0 || c.racer >= kRaceMaxRacers) return false;
            out = numOfNum(c.race->mScores[c.racer], GetGameSetting(kSettingRaceCount));
            return true;
        }
        default: return false;
    }
}

bool positionAllowed(const Context& c) {
    // A place means nothing with fewer than two players left, nor for a racer who is out.
    return !(hudstate::CountRemainingPlayers(c.race) < 2 || hudstate::IsRacerOut(c.race, c.racer));
}

// The result is usable only when *ok is true: a units setting other than 0 or 1 still yields a
// number, computed in miles an hour.
int speedUnits(QVVehicle* car, bool* ok) {
    const int units = GetGameSetting(kSettingMetricUnits);
    *ok = units == 0 || units == 1;
    const float factor = units == 1 ? kMsToKph : kMsToMph;
    // The sign is dropped so that reversing reads as a positive speed. 27.8 metres a second give
    // 100 in metric units and 62 in imperial ones.
    return int(std::lround(std::fabs(car->mSpeed) * factor));
}

// Types other than the first two count as backup, so call it only for the three indicator types.
int supportKindOf(uint32_t type) {
    switch (type) {
        case HT_IND_ROADBLOCKS: return kSupportRoadblocks;
        case HT_IND_HELI: return kSupportHelicopter;
        default: return kSupportBackup;
    }
}

}  // namespace

bool HudGoingWrongWay(float speedAlongRoute, bool resetPending) {
    constexpr float kRestSpeed = 0.5f;  // metres a second
    // The margin keeps a car that is standing or rolling back slightly from counting: -0.4 is not
    // the wrong way, -0.6 is. A pending reset suppresses the result because the car is about to be
    // moved.
    return !resetPending && speedAlongRoute < -kRestSpeed;
}

// Keeps no state of its own: the caller stores the returned `since` and passes it in next time.
// `since` is the clock at which the sign appears, not when the mistake began, and 0 means nothing
// is pending.
HudWrongWay HudWrongWayStep(uint32_t since, int clock, bool wrongWay) {
    HudWrongWay out{since, false, 0};
    if (wrongWay) {
        // Set once and then left alone, otherwise the moment would move on with the clock and
        // never arrive. Starting at clock 1000, the sign appears at 1180.
        if (out.since == 0) out.since = uint32_t(clock + kWrongWayDelay);
    } else {
        out.since = 0;
    }
    // Back to signed, because Hud_WrongWay can store a time before clock 0: at clock 60 it stores
    // -120, which would compare as a huge number if left unsigned.
    const int from = int(out.since);
    if (out.since != 0 && clock >= from) {
        const float x = float(clock - from) / kWrongWayFade;
        // Opacity starts at 255, is 127 after 180 ticks and stays at 63 from 270 ticks on, so the
        // sign never fades out entirely.
        const uint32_t alpha = uint32_t((1.0f - std::fmin(x, 0.75f)) * 255.0f);
        out.colour = (alpha << 24) | 0xFFFFFFu;
        out.shown = true;
    }
    return out;
}

// `out` may be null and is left untouched without a match. Race type 10 with index 1 finds the
// tickets or arrests row; type 8 has no row and returns false.
bool HudFindStatRow(int raceType, int index, HudStatRow* out) {
    for (const HudStatRow& row : kStatRows) {
        if (row.raceType >= 14) break;
        if (row.raceType == raceType && row.index == index) {
            if (out) *out = row;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- text helpers

GUIStr HudTextOf(const char* key) {
    GUIStr s;
    // When the key can't be set, the key itself becomes the text, so a missing entry is visible on
    // screen.
    if (!s.SetTextKey(key)) s = key;
    return s;
}

// Puts the numbers into the pattern's integer conversions in order: "%d/%d" with 2 and 5 gives
// "2/5". The pattern is parsed here rather than passed to printf, so a text with too many or
// unsuitable conversions can't read past `count`.
GUIStr HudFormatNumbers(const GUIStr& pattern, const int* numbers, int count) {
    static bool sReported = false;
    std::u16string out;
    const int length = pattern.GetLength();
    int next = 0;
    for (int i = 0; i < length; ++i) {
        // The mask keeps a narrow character above 0x7F from being negative and widening into a
        // wrong 16-bit code.
        const int ch = pattern.GetAt(i) & (pattern.IsWide() ? 0xFFFF : 0xFF);
        if (ch != '%') {
            out.push_back(char16_t(ch));
            continue;
        }
        if (i + 1 < length && pattern.GetAt(i + 1) == '%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        // "%", flags, width and an integer conversion.
        bool left = false, zero = false, plus = false, space = false;
        // j looks ahead while i stays on the percent sign. If the conversion is refused, only the
        // sign is written and the rest is copied as ordinary characters.
        int j = i + 1;
        for (; j < length; ++j) {
            const int f = pattern.GetAt(j);
            if (f == '-') left = true;
            else if (f == '0') zero = true;
            else if (f == '+') plus = true;
            else if (f == ' ') space = true;
            else if (f != '#') break;
        }
        int width = 0;
        while (j < length && pattern.GetAt(j) >= '0' && pattern.GetAt(j) <= '9') {
            // Growth stops once the width reaches 100, so it can't exceed 999; further digits are
            // still consumed.
            if (width < 100) width = width * 10 + (pattern.GetAt(j) - '0');
            ++j;
        }
        // 0 stands for a pattern that ends inside the conversion, and falls through to the literal
        // case.
        const int conv = j < length ? pattern.GetAt(j) : 0;
        if ((conv == 'd' || conv == 'i' || conv == 'u') && next < count) {
            // Held in a wider type so that the lowest int can be negated without overflow.
            const long long value = numbers[next++];
            std::string digits = std::to_string(value < 0 ? -value : value);
            const std::string sign = value < 0 ? "-" : plus ? "+" : space ? " " : "";
            // The sign counts towards the width. For -7, "%04d" gives "-007" with the zeros after
            // the sign, and "%4d" gives "  -7". Left alignment is tested first, so it wins over
            // zero filling.
            const int pad = width - int(sign.size() + digits.size());
            std::string field;
            if (pad > 0 && left) field = sign + digits + std::string(size_t(pad), ' ');
            else if (pad > 0 && zero) field = sign + std::string(size_t(pad), '0') + digits;
            else if (pad > 0) field = std::string(size_t(pad), ' ') + sign + digits;
            else field = sign + digits;
            for (char d : field) out.push_back(char16_t(d));
            // Moves to the conversion letter; the loop's own increment then steps past it.
            i = j;
            continue;
        }
        // HUD texts are rebuilt on each update, so the alert is given once and not repeated.
        if (!sReported) {
            sReported = true;
            PRINT_alert("HUD: a text asks for more or other values than the game gives; it is shown as it stands\n");
        }
        out.push_back(u'%');
    }
    GUIStr result;
    // The result keeps the pattern's character width. Narrowing loses nothing, since the
    // characters were masked to a byte and the inserted ones are plain digits, signs and spaces.
    if (pattern.IsWide()) {
        result = out.c_str();
    } else {
        std::string narrow(out.begin(), out.end());
        result = narrow.c_str();
    }
    return result;
}

// ---------------------------------------------------------------- HudText

HudText::HudText(GUI* parent) : FlashText(parent) { mStyle = (mStyle & ~GS_TAB) | GS_DISABLE; }

int HudText::ReadProperties(GPropertyStore* store) {
    if (store) store->ReadEnum("HudText.mDisplayType", mDisplayType, gHudTextTypes, HT_STATIC);
    return FlashText::ReadProperties(store);
}

int HudText::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteEnum("HudText.mDisplayType", mDisplayType, gHudTextTypes, HT_STATIC);
    return FlashText::WriteProperties(store);
}

GResult HudText::HandleEvent(int event, GParam a, GParam b) {
    // The text is refreshed before the base class sees the event, which it gets in either case.
    if (event == HUDEVENT_UPDATE) Update();
    return FlashText::HandleEvent(event, a, b);
}

GResult HudText::OnBegin() {
    const GResult result = FlashText::OnBegin();
    // Cleared after the base class has begun, so text it may have left is gone. The reset of
    // mUserData makes the first place or best time count as a change.
    SetText(GUIStr());
    mUserData = 0;
    return result;
}

int HudText::Flash() {
    // Nothing to flash, or too early: report only whether a flash is already running.
    if (GetText().IsEmpty() || !hudstate::RaceHasStarted()) return IsFlashing() ? 1 : 0;
    return FlashText::Flash();
}

void HudText::Update() {
    QVVehicle* car = mElement.GetCar();
    // Only the text is cleared here; the return skips the Show calls at the end, so visibility
    // stays as it was.
    if (!mElement.GetView() || !car || !car->mController) {
        SetText(GUIStr());
        return;
    }
    Context c{this, car, hudstate::CurrentRace(), hudstate::RacerOf(car)};
    GUIStr text;
    bool ok = false;
    switch (mDisplayType) {
        case HT_SPEED: {
            const int n = speedUnits(car, &ok);
            if (ok) {
                text = numberText(n);
                text.AppendA(" ");
                text.Append(HudTextOf(GetGameSetting(kSettingMetricUnits) == 1 ? "kTxtKPH" : "kTxtMPH"));
            }
            break;
        }
        case HT_SPEEDRAW: {
            const int n = speedUnits(car, &ok);
            if (ok) text = numberText(n);
            break;
        }
        case HT_GEAR:
            // The byte counts reverse as 0 and neutral as 1, so the first forward gear is 2 and
            // shows as 1.
            if (car->mGearByte == 0) text = HudTextOf("kTxtReverseGearInd");
            else if (car->mGearByte == 1) text = HudTextOf("kTxtNeutralGearInd");
            else text = numberText(int(car->mGearByte) - 1);
            break;
        case HT_TACH: {
            // Rounded to the nearest whole turn, then cut down to hundreds: 700 radians a second
            // become 6685, and the text receives 66.
            const int rpm = int(car->mEngineSpeed * kRadPerSecToRpm + 0.5f);
            const int hundreds = rpm / 100;
            text = HudFormatNumbers(HudTextOf("kTxtTachometerDisplayString"), &hundreds, 1);
            break;
        }
        case HT_POSITION:
            if (positionAllowed(c) && !hudstate::IsRacerFinished(c.race, c.racer) && c.race) {
                const int place = c.race->GetRacerPlace(c.racer);
                if (place >= 1) text = numberText(place);
                // Flash runs before the new text is set. Right after OnBegin the widget is still
                // empty, so the first place is remembered without flashing; a later change from 3
                // to 2 flashes.
                if (uint32_t(place) != mUserData) {
                    mUserData = uint32_t(place);
                    Flash();
                }
            }
            break;
        case HT_OF_POSITION:
            if (positionAllowed(c) && !hudstate::IsRacerFinished(c.race, c.racer)) {
                const int remaining = hudstate::CountRemainingPlayers(c.race);
                text = HudFormatNumbers(HudTextOf("kTxtOfNum"), &remaining, 1);
            }
            break;
        case HT_POINTS:
            if (c.race && c.race->CanScoreEvents()) {
                const RacerEntry* e = c.race->GetRacerEntry(c.racer);
                int sum = 0;
                // Without an entry the loop doesn't run and the sum stays 0.
                for (int i = 0; e && i < 5; ++i) sum += e->GetStat(i);
                if (uint32_t(sum) != mUserData) {
                    mUserData = uint32_t(sum);
                    // A return to zero is remembered but not flashed.
                    if (sum != 0) Flash();
                }
                text = numberText(sum);
                text.AppendA(" ");
                text.Append(HudTextOf("kTxtPoints"));
            }
            break;
        case HT_STATS_1:
        case HT_STATS_2:
        case HT_STATS_3: {
            HudStatRow row{};
            // The subtraction gives line index 0 to 2 and relies on the three types having
            // consecutive values. A race type without a row for that line leaves the text empty,
            // which hides the widget.
            if (HudFindStatRow(GetGameSetting(kSettingRaceType), int(mDisplayType - HT_STATS_1), &row))
                produceValue(c, row.value, text);
            break;
        }
        case HT_STATSLABEL_1:
        case HT_STATSLABEL_2:
        case HT_STATSLABEL_3: {
            HudStatRow row{};
            // Uses the same row lookup as the values, so label and value widgets of equal number
            // belong together.
            if (HudFindStatRow(GetGameSetting(kSettingRaceType), int(mDisplayType - HT_STATSLABEL_1), &row))
                produceLabel(c, row.label, text);
            break;
        }
        case HT_IND_ROADBLOCKS:
        case HT_IND_HELI:
        case HT_IND_BACKUP:
            // The supports a cop player calls in while racing; a racer who
            // is out races no more, so "out" would never show them in play.
            if (hudstate::IsRacerCop(c.race, c.racer)) {
                const RacerEntry* e = c.race->GetRacerEntry(c.racer);
                const int kind = supportKindOf(mDisplayType);
                const GameRules* rules = GetGameRules();
                // Calls left: a limit of 3 with 1 used shows 2. A count of 0 is still text, so the
                // widget stays visible.
                if (e && rules) text = numberText(rules->GetKindLimit(kind) - e->GetSupportCount(kind));
            }
            break;
        default: break;
    }
    // An empty result means there is nothing to show in this race; the old text stays on the
    // hidden widget.
    if (!text.IsEmpty()) {
        Show(1);
        SetText(text);
    } else {
        Show(0);
    }
}

// ---------------------------------------------------------------- HudStaticArt

HudStaticArt::HudStaticArt(GUI* parent) : GStaticImage(parent) { mStyle = (mStyle & ~GS_TAB) | GS_DISABLE; }

int HudStaticArt::ReadProperties(GPropertyStore* store) {
    if (store) store->ReadEnum("HudStaticArt.mDisplayType", mDisplayType, gHudStaticArtTypes, HSA_STATIC);
    return GStaticImage::ReadProperties(store);
}

int HudStaticArt::WriteProperties(GPropertyStore* store) {
    if (store) store->WriteEnum("HudStaticArt.mDisplayType", mDisplayType, gHudStaticArtTypes, HSA_STATIC);
    return GStaticImage::WriteProperties(store);
}

GResult HudStaticArt::HandleEvent(int event, GParam a, GParam b) {
    if (event == HUDEVENT_UPDATE) Update();
    return GStaticImage::HandleEvent(event, a, b);
}

void HudStaticArt::Update() {
    QVVehicle* car = mElement.GetCar();
    if (!car || !car->mController) {
        Show(0);
        return;
    }
    bool show = false;
    switch (mDisplayType) {
        case HSA_SHIFTNOW: {
            const int gear = car->mGearByte;
            // Manual gearboxes only, and forward gears only, as 0 and 1 are reverse and neutral.
            // The upper bound guards the upShiftSpeed lookup. The picture comes on above 90% of
            // the gear's shift speed: for 40, above 36.
            if (!car->mAutomatic && gear > 1 && gear < kCarGearSlots)
                show = 0.9f * car->mParams.upShiftSpeed[gear] < std::fabs(car->mSpeed);
            break;
        }
        case HSA_IND_ROADBLOCKS:
        case HSA_IND_HELI:
        case HSA_IND_BACKUP:
            show = hudstate::IsRacerCop(hudstate::CurrentRace(), hudstate::RacerOf(car));
            break;
        case HSA_METRIC: show = GetGameSetting(kSettingMetricUnits) != 0; break;
        case HSA_IMPERIAL: show = GetGameSetting(kSettingMetricUnits) == 0; break;
        default: break;
    }
    Show(show ? 1 : 0);
}

// ---------------------------------------------------------------- named handlers

namespace {

// The widget's player's car, camera director and racer.
struct PlayerOf {
    int player;
    QVVehicle* car;
    VQCameraDirector* director;
    Race* race;
    int racer;
};

PlayerOf playerOf(int player) {
    // `player` indexes the directors unchecked, so it must be valid; the handlers pass 0 or 1.
    // Car, director and race may each be null in the result.
    PlayerOf p{player, nullptr, gCameraDirectors[player], hudstate::CurrentRace(), -1};
    if (CarManager* cars = GetSubsystem<CarManager>(SLOT_CARMANAGER)) p.car = cars->GetCar(player);
    p.racer = hudstate::RacerOf(p.car);
    return p;
}

bool goingWrongWay(const QVVehicle* car) {
    // A controller that isn't a car gives null here and counts as going the right way.
    const AI::Car* entity = (car && car->mController) ? car->mController->AsCarConst() : nullptr;
    return entity && HudGoingWrongWay(entity->GetVelocityAlongPath(), entity->mResetPending);
}

GResult wrongWayIdle(GUI* w, int event, GParam, GParam) {
    if (event != GEVENT_IDLE) return 0;
    // A name other than <WW1> is taken as the second player's.
    const PlayerOf p = playerOf(w->GetName().EqualsText("<WW1>") ? 0 : 1);
    // The second player's sign needs a two-player game. An arrest, race type 6 or a camera that
    // isn't a driving one keeps the sign away; a missing director doesn't.
    const bool allowed = (p.player == 0 || hudstate::IsTwoPlayer()) && p.car &&
                         !(p.race && p.race->IsRacerArrestFlagSet(p.racer)) && GetGameSetting(kSettingRaceType) != 6 &&
                         (!p.director || p.director->IsDrivingCamera());
    if (!allowed) {
        // mUserData is left as it is, so after a short camera change the sign resumes from its old
        // time instead of waiting three seconds again.
        w->Show(0);
        return 0;
    }
    const HudWrongWay state =
        HudWrongWayStep(w->mUserData, hudstate::RaceClock(), hudstate::RaceHasStarted() && goingWrongWay(p.car));
    w->mUserData = state.since;
    // The colour is 0 while the sign is not shown, so it is copied only when valid.
    if (state.shown) w->mColor = state.colour;
    w->Show(state.shown ? 1 : 0);
    return 0;
}

// Must be true before a widget is cast to FlashText.
bool isFlashText(GUI* w) { return w && w->IsKindOfClass(&FlashText::StaticClassName); }

// The title takes its text, flashing when it had none.
void setTitle(FlashText* w, const char* key) {
    // The test has to come before SetText, which would make the title non-empty and prevent the
    // flash.
    if (w->GetText().IsEmpty()) w->Flash();
    w->SetText(HudTextOf(key));
}

GResult messageIdle(GUI* widget, int event, GParam, GParam) {
    if (event != GEVENT_IDLE || !isFlashText(widget)) return 0;
    auto* w = static_cast<FlashText*>(widget);
    const GUIStr& name = w->GetName();
    const int player = (name.EqualsText("<TEXT_1>") || name.EqualsText("<TITLE_1>")) ? 0 : 1;
    // One handler serves both widgets: a name containing TEXT is the explanation, otherwise it is
    // the title.
    const bool isText = name.FindA("TEXT") >= 0;
    // Hidden first, so the early returns below leave it hidden and a message lasts only while its
    // condition holds.
    w->Show(0);
    if (hudstate::IsArrestSceneRunning()) return 0;
    const int racer = hudstate::PlayerRacer(player);
    Race* race = hudstate::CurrentRace();
    // A non-null entry implies a non-null race, which the arrest and finish checks rely on.
    const RacerEntry* entry = (race && racer >= 0) ? race->GetRacerEntry(racer) : nullptr;
    const bool arrested = entry && race->IsRacerArrestFlagSet(racer);
    const int type = GetGameSetting(kSettingRaceType);
    const bool twoPlayer = hudstate::IsTwoPlayer();
    // With withText false the explanation widget stays hidden and only the title appears.
    auto busted = [&](bool withText) {
        if (isText) {
            if (!withText) return;
            w->SetText(HudTextOf("kTxtYouAreDisqual"));
        } else {
            setTitle(w, "kTxtBusted");
        }
        w->Show(1);
    };
    // There is no return after this: if the racer is also arrested in a two-player game, the
    // busted message below replaces this one.
    if (type == 1 && entry && hudstate::IsRacerFinished(race, racer)) {
        if (isText) w->SetText(HudTextOf("kTxtYouAreDisqual"));
        else setTitle(w, "kTxtKOCAPS");
        w->Show(1);
    }
    if (GetGameSetting(kSettingGameMode) == 1) {
        if ((type == 0 || type == 2) && twoPlayer && arrested) busted(true);
        if (type == 10 && arrested) busted(false);
    }
    if (!entry || type == 6 || type > 12) return 0;
    // Type 10 shows the title even with one player, but no explanation; the other types need two
    // players.
    if (type == 10) {
        if (arrested) busted(false);
    } else if (twoPlayer && arrested) {
        busted(true);
    }
    return 0;
}

GResult bustedIdle(GUI* widget, int event, GParam, GParam) {
    if (event != GEVENT_IDLE || !isFlashText(widget)) return 0;
    auto* w = static_cast<FlashText*>(widget);
    if (!hudstate::IsArrestSceneRunning()) {
        w->Show(0);
    } else if (w->mStyle & GS_HIDE) {
        w->Show(1);
        w->Flash();
    }
    return 0;
}

// Every handler hides its widget when it begins and hooks its idle part.
void beginHandler(GUI* w, GHookFunction idle) {
    w->Show(0);
    // The widget can begin more than once; a second hook would run the idle part twice per event.
    if (!w->IsHookedTo(GEVENT_IDLE, idle)) w->AddHook(GEVENT_IDLE, idle);
}

}  // namespace

GResult Hud_WrongWay(GUI* w, int event, GParam, GParam) {
    if (event != GEVENT_BEGIN || !w) return 0;
    beginHandler(w, &wrongWayIdle);
    const PlayerOf p = playerOf(w->GetName().EqualsText("<WW1>") ? 0 : 1);
    // A player already going the wrong way gets the sign without a new delay. At clock 1000 the
    // stored time is 820, so the sign is due at once, already half faded with an opacity of 127.
    if (hudstate::RaceHasStarted() && p.car && goingWrongWay(p.car))
        w->mUserData = uint32_t(hudstate::RaceClock() - kWrongWayDelay);
    return 0;
}

GResult HudView_Message(GUI* w, int event, GParam, GParam) {
    if (event != GEVENT_BEGIN || !isFlashText(w)) return 0;
    beginHandler(w, &messageIdle);
    // Starting empty lets setTitle flash the first title.
    w->SetText(GUIStr());
    return 0;
}

GResult Hud_BustedOverlay(GUI* w, int event, GParam, GParam) {
    if (event != GEVENT_BEGIN || !isFlashText(w)) return 0;
    beginHandler(w, &bustedIdle);
    return 0;
}

// ---------------------------------------------------------------- registration

GUI* QRZ_CreateHudText(void* p) { return new (0, "HudText") HudText(static_cast<GUI*>(p)); }
GUI* QRZ_CreateHudStaticArt(void* p) { return new (0, "HudStaticArt") HudStaticArt(static_cast<GUI*>(p)); }

namespace {
// These objects register the handlers by name during static initialisation. The wrong-way handler
// accepts a plain GUI widget because it uses only GUI members; the other two are bound to
// FlashText.
GHookEntry sWrongWay(&GUI::StaticClassName, &Hud_WrongWay, "Hud_WrongWay", GEVENT_BEGIN, "GEVENT_BEGIN");
GHookEntry sMessage(&FlashText::StaticClassName, &HudView_Message, "HudView_Message", GEVENT_BEGIN, "GEVENT_BEGIN");
GHookEntry sBusted(&FlashText::StaticClassName, &Hud_BustedOverlay, "Hud_BustedOverlay", GEVENT_BEGIN, "GEVENT_BEGIN");
}  // namespace
