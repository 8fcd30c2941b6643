// The options screen: a page view (QRZOptionsView) that shows one option page
// at a time, chosen by game setting 28, a help line about the focused option,
// and the two pages that do more than their value controls can alone: the
// audio page (live volume preview, music source, audio-mode restart) and the
// graphics page (modes from the device, colour depth, brightness, detail
// limits of the hardware, applied and saved to "rendercaps.ini" at once).
#pragma once
#include <cstdint>

#include "gui/GInterface.h"
#include "gui/GWidget.h"

namespace ZOLT {
struct DeviceCapabilities;
struct DisplayModeEntry;
}  // namespace ZOLT
class ToggleButton;
class GSliderBar;

class OptionsScreen : public GInterface {
public:
    explicit OptionsScreen(void* ignored = nullptr) : GInterface(ignored) {}
    GUI_KIND(OptionsScreen, GInterface)
    GResult HandleEvent(int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    int OnExit(int code, GUI* target) override;
    // Leaving the options keeps them: the graphics settings file and player
    // 1's profile are written.
    void OnEnd() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;

    void SetFocusText(uint32_t textId);
    void RefreshFocusState();
    void FollowPageHelp();
    void LightFocusedLabel();
    static int UpdateDisplayData(GUI* widget);

    uint32_t mHelpTextShown = 0;  // the page's help text the ticker was given
};

class AudioScreen : public GWidget {
public:
    explicit AudioScreen(GUI* parent) : GWidget(parent) {}
    GUI_KIND(AudioScreen, GWidget)
    GResult OnBegin() override;
    void OnIdle(uint32_t elapsedTicks) override;
    void OnEnd() override;
    int OnKeyDown(uint32_t key, uint32_t flags) override;

    // The music volume the page previews now (menu or race music).
    static int32_t PreviewVolume();
    static int32_t sRacePreview;

    uint32_t mMusicTypeId = 0;
    int32_t mAudioMode = 0;
    int32_t mMusicType = 0;

private:
    ToggleButton* MusicTypeButton() const;
    void RestartSound();
};

class GraphicsScreen : public GWidget {
public:
    explicit GraphicsScreen(GUI* parent);
    GUI_KIND(GraphicsScreen, GWidget)
    void OnChildEvent(GUI* child, int event, GParam a, GParam b) override;
    GResult OnBegin() override;
    void OnInitialUpdate() override;
    int OnExit(int code, GUI* target) override;
    void OnEnd() override;

    // What decides whether a display mode is offered.
    struct ModeFilter {
        int raceWidth = 0, raceHeight = 0, raceDepth = 0;
        int desktopWidth = 0, desktopHeight = 0;
        bool windowed = false;
        bool limitResolution = false;
        bool smallAdapter = false;  // adapters held to 1024 x 768
    };
    static bool OffersMode(const ZOLT::DisplayModeEntry& mode, const ModeFilter& filter);
    static ModeFilter CurrentFilter();
    void FillResolutionList();
    void FillColourDepthList();

    // The device's mode table; tests give their own.
    using ModeTableFunction = const ZOLT::DeviceCapabilities* (*)();
    static ModeTableFunction sModeTable;

    // Program-wide values GameRules reads as settings 29, 30, 31 and 37: the
    // race mode's screen-mode index and bit depth, the reflection level and
    // the brightness (gamma scale x 100).
    static int32_t gScreenModeIndex;
    static int32_t gColourDepth;
    static int32_t gReflection;
    static int32_t gGamma;

    ToggleButton* mResolution = nullptr;
    ToggleButton* mColourDepth = nullptr;
    GSliderBar* mBrightness = nullptr;
    GSliderBar* mCarDetail = nullptr;
    GSliderBar* mTrackDetail = nullptr;
    GSliderBar* mEffects = nullptr;

private:
    void ApplyModeSettings();
    void CheckDetailLimit(GSliderBar* slider, int kind, int setting);
};

// The page the driver-statistics control shows (setting 61).
extern int32_t gDriverStatsPage;

// The options pages' named handlers, once.
void RegisterOptionsHandlers();
