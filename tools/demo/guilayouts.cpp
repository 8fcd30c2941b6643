/*
 * Assembles the GUI layout archive from hand-written text files and two generated texts. A fixed
 * table maps each archive name to the source files it is joined from; ReadArchiveMembers walks
 * that table, loads the files into memory and appends the palette and font texts.
 * WriteDemoGuiArchive runs that step first and writes the archive only when it succeeds. A new
 * layout therefore needs a file in the content folder and a row in the table, with no other change
 * here.
 */
#include "tools/demo/guilayouts.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "tools/demo/demofonts.h"
#include "tools/demo/guiart.h"

namespace guilayouts {

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. The order of rows is the order of members in the archive, and the order of parts
// within a row is the order in which their text is joined.
const std::vector<ArchiveEntry>& ArchiveEntries() {
    // Archive names use backslashes and their letter case varies between rows; they are handed on
    // exactly as spelled. Part paths use forward slashes because they are opened on disk below the
    // content folder.
    static const std::vector<ArchiveEntry> entries = {
        {"SYSTEM\\GDC.INI", {"system/GDC.INI"}},
        {"System\\GInterface.gui",
         {"system/GInterface.menus.gui", "system/GInterface.options.gui", "system/GInterface.race.gui",
          "system/GInterface.chyron.gui", "system/GInterface.controls.gui",
          "system/GInterface.carselect.gui", "system/GInterface.mainmenu.gui",
          "system/GInterface.tracks.gui", "system/GInterface.ime.gui"}},
        {"system\\GDialogs.gui", {"system/GDialogs.title.gui", "system/GDialogs.msgbox.gui",
                                   "system/GDialogs.profiles.gui",
                                   "system/GDialogs.controls.gui"}},
        // The message boxes' parts, one file a template.
        {"system\\Message0b_items.gui", {"system/Message0b_items.gui"}},
        {"system\\Message0b_lg_items.gui", {"system/Message0b_lg_items.gui"}},
        {"system\\Message1b_items.gui", {"system/Message1b_items.gui"}},
        {"system\\Message1b_lg_items.gui", {"system/Message1b_lg_items.gui"}},
        {"system\\Message2b_items.gui", {"system/Message2b_items.gui"}},
        {"system\\Message2b_lg_items.gui", {"system/Message2b_lg_items.gui"}},
        {"system\\Message3b_items.gui", {"system/Message3b_items.gui"}},
        {"system\\Message3b_lg_items.gui", {"system/Message3b_lg_items.gui"}},
        {"system\\Message4b_items.gui", {"system/Message4b_items.gui"}},
        {"system\\Message4b_lg_items.gui", {"system/Message4b_lg_items.gui"}},
        {"system\\Generic2b1e_items.gui", {"system/Generic2b1e_items.gui"}},
        {"system\\LoadProfile_items.gui", {"system/LoadProfile_items.gui"}},
        {"System\\ToolTip_items.gui", {"system/ToolTip_items.gui"}},
        {"System\\QuickRaceLoad.gui", {"system/QuickRaceLoad.gui"}},
        {"System\\RaceLoadingBackground.gui", {"system/RaceLoadingBackground.gui"}},
        {"System\\Title.gui", {"system/Title.gui"}},
        {"System\\Main.gui", {"system/Main.gui"}},
        {"System\\Lobby.gui", {"system/Lobby.gui"}},
        {"System\\LobbyList.gui", {"system/LobbyList.gui"}},
        {"System\\Replays.gui", {"system/Replays.gui"}},
        {"System\\ReplaysList.gui", {"system/ReplaysList.gui"}},
        {"System\\RaceGrid.gui", {"system/RaceGrid.gui"}},
        {"System\\RaceResults.gui", {"system/RaceResults.gui"}},
        {"System\\RaceEndGame.gui", {"system/RaceEndGame.gui"}},
        {"System\\RacePause.gui", {"system/RacePause.gui"}},
        {"System\\RaceGridList.gui", {"system/RaceGridList.gui"}},
        {"System\\RaceCountDown.gui", {"system/RaceCountDown.gui"}},
        {"System\\RaceLetterBox.gui", {"system/RaceLetterBox.gui"}},
        {"System\\RaceResultsPage.gui", {"system/RaceResultsPage.gui"}},
        {"System\\RaceResultsList.gui", {"system/RaceResultsList.gui"}},
        {"System\\RaceRewardPage.gui", {"system/RaceRewardPage.gui"}},
        {"System\\RacePointsPage.gui", {"system/RacePointsPage.gui"}},
        {"System\\RacePointsList.gui", {"system/RacePointsList.gui"}},
        {"System\\RaceCopResults.gui", {"system/RaceCopResults.gui"}},
        {"System\\RaceReplay.gui", {"system/RaceReplay.gui"}},
        // The HUD: the arrangements of views, each view's widgets, the tachometer's marks.
        {"System\\Hud.gui", {"system/Hud.gui"}},
        {"System\\Hud2PH.gui", {"system/Hud2PH.gui"}},
        {"System\\Hud2PV.gui", {"system/Hud2PV.gui"}},
        {"System\\HudView.gui", {"system/HudView.gui"}},
        {"System\\HudViewFull.gui", {"system/HudViewFull.gui"}},
        {"System\\HudViewWide1.gui", {"system/HudViewWide1.gui"}},
        {"System\\HudViewWide2.gui", {"system/HudViewWide2.gui"}},
        {"System\\HudViewTall1.gui", {"system/HudViewTall1.gui"}},
        {"System\\HudViewTall2.gui", {"system/HudViewTall2.gui"}},
        {"System\\HudTachMarks.gui", {"system/HudTachMarks.gui"}},
        // The bumper view's dashboard, by car name (the demo's race cars share one).
        {"pc\\pc.hud.dash.hsvcgts", {"system/HudDash.gui"}},
        {"pc\\pc.hud.dash.ts50", {"system/HudDash.gui"}},
        {"System\\Chyron.gui", {"system/Chyron.gui"}},
        {"System\\HudChyron.gui", {"system/HudChyron.gui"}},
        {"System\\HudChyronLines.gui", {"system/HudChyronLines.gui"}},
        {"System\\HudPursuit.gui", {"system/HudPursuit.gui"}},
        {"System\\HudMapText.gui", {"system/HudMapText.gui"}},
        {"System\\HudMapTextSplit.gui", {"system/HudMapTextSplit.gui"}},
        {"System\\HudCuff.gui", {"system/HudCuff.gui"}},
        {"System\\HudPursuitH1.gui", {"system/HudPursuitH1.gui"}},
        {"System\\HudPursuitH2.gui", {"system/HudPursuitH2.gui"}},
        {"System\\HudPursuitV1.gui", {"system/HudPursuitV1.gui"}},
        {"System\\HudPursuitV2.gui", {"system/HudPursuitV2.gui"}},
        {"System\\Options.gui", {"system/Options.gui"}},
        {"System\\OptionsPages.gui", {"system/OptionsPages.gui"}},
        {"System\\ToggleTag.gui", {"system/ToggleTag.gui"}},
        {"System\\ArtButton.gui", {"system/ArtButton.gui"}},
        {"System\\Audio.gui", {"system/Audio.gui"}},
        {"System\\Graphics.gui", {"system/Graphics.gui"}},
        {"System\\OptionsHud.gui", {"system/OptionsHud.gui"}},
        {"System\\GameOpts.gui", {"system/GameOpts.gui"}},
        {"System\\Credits.gui", {"system/Credits.gui"}},
        // The controls page, its dialogs and the driver profile screen.
        {"System\\Controls.gui", {"system/Controls.gui"}},
        {"System\\ControlsList.gui", {"system/ControlsList.gui"}},
        {"System\\ControlsColumns.gui", {"system/ControlsColumns.gui"}},
        {"system\\Deadzone_items.gui", {"system/Deadzone_items.gui"}},
        {"System\\SliderRow.gui", {"system/SliderRow.gui"}},
        {"system\\Remap_items.gui", {"system/Remap_items.gui"}},
        {"system\\FFB_items.gui", {"system/FFB_items.gui"}},
        {"System\\DriverProfileScreen.gui", {"system/DriverProfileScreen.gui"}},
        {"System\\DriverProfilePanel.gui", {"system/DriverProfilePanel.gui"}},
        {"System\\DriverStatsColumns.gui", {"system/DriverStatsColumns.gui"}},
        // The car selection screen, its paints and gearbox.
        {"System\\CarSelect.gui", {"system/CarSelect.gui"}},
        {"System\\CarSelectPaints.gui", {"system/CarSelectPaints.gui"}},
        {"System\\CarSelectGear.gui", {"system/CarSelectGear.gui"}},
        // The track selection and the tournament's status screen.
        {"System\\TrackSelect.gui", {"system/TrackSelect.gui"}},
        {"System\\TrackSpin.gui", {"system/TrackSpin.gui"}},
        {"System\\TrackDirWheel.gui", {"system/TrackDirWheel.gui"}},
        {"System\\TrackLaps.gui", {"system/TrackLaps.gui"}},
        {"System\\TrackLapsColumns.gui", {"system/TrackLapsColumns.gui"}},
        {"System\\TournTrax.gui", {"system/TournTrax.gui"}},
        {"System\\TournTraxColumns.gui", {"system/TournTraxColumns.gui"}},
        {"System\\TourneyStatus.gui", {"system/TourneyStatus.gui"}},
        {"System\\TourneyColumns.gui", {"system/TourneyColumns.gui"}},
        {"System\\TourneyHeaders.gui", {"system/TourneyHeaders.gui"}},
        {"System\\ImeDebug.gui", {"system/ImeDebug.gui"}},
        {"lists.ini", {"lists.ini"}},
    };
    return entries;
}

// QRZ_CONTENT_DIR has to be a string literal, since it is joined to "/gui" at compile time. The
// folder is thus fixed when the program is built and does not depend on the working directory.
std::string ContentFolder() { return QRZ_CONTENT_DIR "/gui"; }

// On failure the vector keeps the members finished so far, so callers must test the result before
// using it. If system/GInterface.race.gui is missing, for example, only the GDC.INI member
// remains: the two parts already joined for GInterface.gui are dropped with the local member.
bool ReadArchiveMembers(std::vector<VivMember>* members, std::string* error) {
    members->clear();
    // A file named in two rows is read once for each of them; both dashboard names get their own
    // copy of HudDash.gui this way.
    for (const ArchiveEntry& entry : ArchiveEntries()) {
        // The data has to start empty, because the separator test below takes empty data to mean
        // that nothing precedes the current part.
        VivMember member{entry.member, {}};
        for (const char* part : entry.parts) {
            const std::string path = ContentFolder() + "/" + part;
            // Binary mode brings the bytes in unchanged, line endings included.
            std::ifstream in(path, std::ios::binary);
            // One unreadable part fails the whole read, so an archive with a layout missing is not
            // produced. A file that opens but is empty is no error and simply adds nothing.
            if (!in) {
                if (error) *error = "cannot read " + path;
                return false;
            }
            // A blank line between parts keeps the last key of one apart
            // from the first section of the next.
            if (!member.data.empty()) member.data.push_back('\n');
            // Stream buffer iterators copy every byte, whereas formatted input would skip white
            // space. Joining "a=1" and "[B]" gives the seven bytes "a=1\n[B]"; without the
            // separator the section header would run into the value before it.
            member.data.insert(member.data.end(), std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
        }
        // The member is moved because its text is not needed here again and the larger layouts
        // need not be copied.
        members->push_back(std::move(member));
    }
    // The display driver reads its palettes and fonts through the toolkit,
    // which looks in this archive before the GUI folder.
    for (const auto& [name, text] : {std::pair<const char*, std::string>{"system\\Palettes.gdc", guiart::PalettesText()},
                                     {"system\\fonts.gdc", demofonts::FontsGdcText()}})
        members->push_back(VivMember{name, Bytes(text.begin(), text.end())});
    // The vector now holds the table's rows in order, followed by the two generated members. Those
    // come from code and not from the content folder, so no missing file there can affect them.
    return true;
}

// Everything is read into memory before the output is touched, so a missing layout leaves an
// existing GUI.viv as it was and creates no folders.
bool WriteDemoGuiArchive(const std::string& outDir, std::string* error) {
    std::vector<VivMember> members;
    if (!ReadArchiveMembers(&members, error)) return false;
    std::error_code ec;
    // The overload with an error code does not throw, and a folder that already exists is not an
    // error. The code is not examined, so the outcome rests on the write that follows.
    std::filesystem::create_directories(outDir + "/FRONTEND/gui", ec);
    // The result and any message in *error come straight from the archive writer.
    return WriteVivFile(outDir + "/FRONTEND/gui/GUI.viv", members, VivOptions{}, error);
}

}  // namespace guilayouts
