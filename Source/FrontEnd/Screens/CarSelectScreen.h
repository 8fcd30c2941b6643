// The car selection screen: a strip of car thumbnails, the centred car
// turning in a 3D view, the maker's logo, a short or full description, the
// paints on a colour wheel, the gearbox and the bank balance. A car the
// player does not own is bought on Next through a confirmation box; Next on
// an owned car writes the car and paint into the player's grid entry and
// either ends the menus (the race starts) or lets the second player choose.
//
// The 3D view does not reload while the player scrolls: a countdown (the
// key-repeat delay plus 0.1 s) restarts on every change and the car is
// loaded only when it runs out with the strip at rest.
#pragma once
#include <cstdint>

#include "gui/GInterface.h"
#include "gui/GUIStr.h"

class CarTable;
class CarWidget;
class ColorWheel;
class GAnimImage;
class GText;
class GToggleButton;
class MTicker;
class FlashText;
class QRImgList;
struct PlayerProfile;

// What the screen asks the player (the purchase box, the too-dear notice).
// The hook lets tests answer; without it the game's message box does.
using CarSelectAskHook = int (*)(const GUIStr& text, uint32_t flags);
CarSelectAskHook SetCarSelectAskHook(CarSelectAskHook hook);

class CarSelectScreen : public GInterface {
public:
    static constexpr int kNameSlots = 3;
    static constexpr int kPoliceRacePaint = 15;
    static constexpr float kZoomStep = 22.0f;
    // The cars the strip offers, in order.
    static constexpr int kOfferedCars[2] = {0, 1};

    explicit CarSelectScreen(void* ignored = nullptr) : GInterface(ignored) {}
    ~CarSelectScreen() override;

    GUI_KIND(CarSelectScreen, GInterface)
    int ReadProperties(GPropertyStore* store) override;
    int WriteProperties(GPropertyStore* store) override;
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnInitialUpdate() override;
    void OnIdle(uint32_t elapsedTicks) override;
    int OnExit(int code, GUI* target) override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;
    int OnKeyUp(uint32_t key, uint32_t flags) override;

    // The race set-up maps a car choice to a car-table index: unchanged.
    static int MapCarIndex(int choice) { return choice; }
    // Frame names of a car's thumbnail and its maker's logo.
    static const char* ThumbnailFrame(int car);
    static const char* LogoFrame(int car);
    // The police drive this race: race types 4, 9, 10, 11 and 13, and the
    // first player in type 6.
    static bool IsPoliceRace(int raceType, int playerIndex);

    bool IsAvailable() const;
    int GetPrice() const;
    // Next's check: true when the car may be raced; otherwise asks to buy it
    // (buying still answers false: Next must be pressed again).
    bool CheckAvailability();
    // The countdown back at its start.
    void RestartCountdown();
    void Refresh();
    void ApplySelection();
    void Describe(bool full);
    void ToggleShowcase();

    int32_t mPlayerIndex = 0;
    int32_t mSelectedCar = 0;
    int32_t mShownCar = 0;
    int32_t mColourListCar = -1;
    int32_t mLoadedCar = -1;
    int32_t mLoadedPaint = -1;
    int32_t mPaint = 0;
    int32_t mCountdown = 0;
    uint8_t mCountdownArmed = 0;
    uint8_t mPoliceCar = 0;
    uint8_t mStripSettled = 1;
    GUIStr mCarNames[kNameSlots];
    PlayerProfile* mProfile = nullptr;
    CarTable* mCars = nullptr;

    // Children; null when the layout lacks one.
    GUI* mShowcase = nullptr;
    ColorWheel* mColours = nullptr;
    GAnimImage* mLogo = nullptr;
    GUI* mStatus = nullptr;
    GUI* mLock = nullptr;
    GUI* mCost = nullptr;
    GUI* mBank = nullptr;
    GUI* mDebugColour = nullptr;
    QRImgList* mStrip = nullptr;
    CarWidget* mView = nullptr;
    uint32_t mViewId = 0;
    MTicker* mStats = nullptr;
    GUI* mRotateHint = nullptr;
    GToggleButton* mGearbox = nullptr;
    GUI* mButtonA = nullptr;
    GUI* mButtonY = nullptr;
    GUI* mHint = nullptr;
    GText* mCaption = nullptr;
    GUI* mNext = nullptr;
    FlashText* mTitle = nullptr;
    GText* mDescription = nullptr;
    // The labels of the paint wheel and the gearbox, and their layout colours.
    GUI* mPaintLabel = nullptr;
    GUI* mGearLabel = nullptr;
    uint32_t mPaintLabelColour = 0, mGearLabelColour = 0;

    // A label lights up while its control has the focus: the paint wheel has
    // no look of its own for it.
    static constexpr uint32_t kLitLabel = 0xFFFFDC50u;

private:
    void BindChildren();
    void FillNames();
    void FillStrip();
    void TakeCentre();
    void FillPaints();
    // The paint the profile keeps for a car, held to the car's paints.
    int ProfilePaint(int car) const;
    PlayerProfile* PlayerProfileOf() const;
    // The profile keeps the paint chosen for the car shown (cars 0 and 1).
    void RememberPaint();
    void LightFocusedLabels();
    bool ViewHoldsCar() const;
    void StopSpeech();
};

// The screen's named handlers, once.
void RegisterCarSelectHandlers();
