// The names of the texts, entry i naming text i. Generated from the key list;
// a few names end with a blank that belongs to the name.
#include "Source/Core/TextKeys.h"

// The position is the text number, which also selects the offset in the text file: "kTxtBRAKHAN"
// is entry 8, so its offset lies at byte 32. A name inserted or removed in the middle would shift
// all later ones away from their texts. LookupTextKey compares every entry with strcmp, so none
// may be null (too few names would leave nulls at the end), a closing blank as in "kTxtCarbonBlack
// " must be given, and the first of two equal names wins. It searches only for keys beginning with
// kTxt, kText or kMenu; others, such as "kErrCorruptFiles" at 2056, are reached by number, as
// "kEnum2056".
const char* const TextKeyTable[kTextKeyCount] = {
    // 0
    "kTxtNULL", "kTxtManual", "kTxtLapsColon", "kTxtCHEvent7", "kTxtPRESSSTART", "kTxtQUICKRACE",
    "kTxtCHALLENGE", "kTxtCHAMPIONSHIP", "kTxtBRAKHAN", "kTxtOPTIONS",
    // 10
    "kTxtGoRaceNow", "kTxtFeeltheneedChallenge", "kTxtRealcarsrealfastin30events",
    "kTxtBeattheheatorgetbustedin30events", "kTxtAdjustsettings", "kTxtGameType", "kTxtRaceMode",
    "kTxtOnePlayer", "kTxtTwoPlayers", "kTxtSingleRace",
    // 20
    "kTxtFreeRun", "kTxtKnockout", "kTxtLapKnockout", "kTxtCops", "kTxtPolice", "kTxtPoliceToggle",
    "kTxtOpponents", "kTxtOpponentType", "kTxtOpponentAI", "kTxtCatchup",
    // 30
    "kTxtSelectTraffic", "kTxtTraffic", "kTxtTrafficDensity", "kTxtTrack", "kTxtTracks", "kTxtDamage1",
    "kTxtInTheZone", "kTxtOne", "kTxtNone", "kTxtFullGrid",
    // 40
    "kTxtRandom", "kTxtSame", "kTxtBeginner", "kTxtIntermed", "kTxtIntermediate", "kTxtAdvanced",
    "kTxtMinimum", "kTxtLight", "kTxtModerate", "kTxtMaximum",
    // 50
    "kTxtHeavy", "kTxtCorvetteZ06", "kTxtViperGTS", "kTxtCrownVictoria", "kTxtCorvetteSE", "kTxtCLKGTR",
    "kTxtF1", "kTxtSVTMustangCobraR", "kTxtFalconTS50", "kTxtHSVCoupeGTS",
    // 60
    "kTxtCarreraGT", "kTxtM5", "kTxtZ8", "kTxt360Spider", "kTxtXKR", "kTxtVanquish", "kTxtM5Police",
    "kTxtMurcielagoPolice", "kTxtCorvetteZ06Police", "kTxtPoliceMustangCobraR",
    // 70
    "kTxtVX220", "kTxtSpeedster", "kTxt911Turbo", "kTxtElise", "kTxtCL55AMG", "kTxtDiablo60VT",
    "kTxtMurcielago", "kTxtBarchetta", "kTxtTraffic01", "kTxtTraffic02",
    // 80
    "kTxtTraffic03", "kTxtTraffic04", "kTxtTraffic05", "kTxtTraffic06", "kTxtTraffic07", "kTxtTraffic08",
    "kTxtTraffic09", "kTxtTraffic10", "kTxtTraffic11", "kTxtTraffic12",
    // 90
    "kTxtTraffic13", "kTxtTraffic14", "kTxtTraffic15", "kTxtTraffic16", "kTxtTraffic17", "kTxtDODGE",
    "kTxtMCLAREN", "kTxtHOLDEN", "kTxtFERRARI", "kTxtJAGUAR",
    // 100
    "kTxtASTONMARTIN", "kTxtBMW", "kTxtFORD", "kTxtVAUXHALL", "kTxtOPEL", "kTxtPORSCHE", "kTxtLOTUS",
    "kTxtMERCEDESBENZ", "kTxtLAMBORGHINI", "kTxtRENAULT",
    // 110
    "kTxtGROLSON", "kTxtCHEVROLET", "kTxt060mphss", "kTxt0100kphss", "kTxt911Turbo_0to60",
    "kTxtCarreraGT_0to60", "kTxtCL55AMG_0to60", "kTxtCLKGTR_0to60", "kTxtCorvetteSE_0to60",
    "kTxtCorvetteZ06_0to60",
    // 120
    "kTxtCorvetteZ06Police_0to60", "kTxtCrownVictoria_0to60", "kTxtDiablo60VT_0to60", "kTxtElise_0to60",
    "kTxtF1_0to60", "kTxtF1LM_0to60", "kTxtF50_0to60", "kTxtFalconTS50_0to60", "kTxtHSVCoupeGTS_0to60",
    "kTxtJaguarXKR_0to60",
    // 130
    "kTxtM5_0to60", "kTxtM5Police_0to60", "kTxtModenaSpider_0to60", "kTxtMurcielago_0to60",
    "kTxtMurcielagoPolice_0to60", "kTxtPoliceMustangCobraR_0to60", "kTxtSpeedster_0to60",
    "kTxtSVTMustangCobraR_0to60", "kTxtVanquish_0to60", "kTxtViperGTS_0to60",
    // 140
    "kTxtVX220_0to60", "kTxtZ8_0to60", "kTxtBarchetta_0to60", "kTxtTS50_0to60", "kTxtQQ13", "kTxtQQ14",
    "kTxtQQ15", "kTxtTopSpeedsmph", "kTxtTopSpeedskph", "kTxt911Turbo_TS",
    // 150
    "kTxt911Turbo_TSKPH", "kTxtCarreraGT_TS", "kTxtCarreraGT_TSKPH", "kTxtCL55AMG_TS", "kTxtCL55AMG_TSKPH",
    "kTxtCLKGTR_TS", "kTxtCLKGTR_TSKPH", "kTxtCorvetteSE_TS", "kTxtCorvetteSE_TSKPH", "kTxtCorvetteZ06_TS",
    // 160
    "kTxtCorvetteZ06_TSKPH", "kTxtCorvetteZ06Police_TS", "kTxtCorvetteZ06Police_TSKPH",
    "kTxtCrownVictoria_TS", "kTxtCrownVictoria_TSKPH", "kTxtDiablo60VT_TS", "kTxtDiablo60VT_TSKPH",
    "kTxtElise_TS", "kTxtElise_TSKPH", "kTxtF1_TS",
    // 170
    "kTxtF1_TSKPH", "kTxtF1LM_TS", "kTxtF1LM_TSKPH", "kTxtF50_TS", "kTxtF50_TSKPH", "kTxtFalconTS50_TS",
    "kTxtFalconTS50_TSKPH", "kTxtHSVCoupeGTS_TS", "kTxtHSVCoupeGTS_TSKPH", "kTxtJaguarXKR_TS",
    // 180
    "kTxtJaguarXKR_TSKPH", "kTxtM5_TS", "kTxtM5_TSKPH", "kTxtM5Police_TS", "kTxtM5Police_TSKPH",
    "kTxtModenaSpider_TS", "kTxtModenaSpider_TSKPH", "kTxtMurcielago_TS", "kTxtMurcielago_TSKPH",
    "kTxtMurcielagoPolice_TS",
    // 190
    "kTxtMurcielagoPolice_TSKPH", "kTxtPoliceMustangCobraR_TS", "kTxtPoliceMustangCobraR_TSKPH",
    "kTxtSpeedster_TS", "kTxtSpeedster_TSKPH", "kTxtSVTMustangCobraR_TS", "kTxtSVTMustangCobraR_TSKPH",
    "kTxtVanquish_TS", "kTxtVanquish_TSKPH", "kTxtViperGTS_TS",
    // 200
    "kTxtViperGTS_TSKPH", "kTxtVX220_TS", "kTxtVX220_TSKPH", "kTxtZ8_TS", "kTxtZ8_TSKPH", "kTxtBarchetta_TS",
    "kTxtBarchetta_TSKPH", "kTxtTS50_TS", "kTxtTS50_TSKPH", "kTxtBHPs",
    // 210
    "kTxt911Turbo_BHP", "kTxtCarreraGT_BHP", "kTxtCL55AMG_BHP", "kTxtCLKGTR_BHP", "kTxtCorvetteSE_BHP",
    "kTxtCorvetteZ06_BHP", "kTxtCorvetteZ06Police_BHP", "kTxtCrownVictoria_BHP", "kTxtDiablo60VT_BHP",
    "kTxtElise_BHP",
    // 220
    "kTxtF1_BHP", "kTxtF1LM_BHP", "kTxtF50_BHP", "kTxtFalconTS50_BHP", "kTxtHSVCoupeGTS_BHP",
    "kTxtJaguarXKR_BHP", "kTxtM5_BHP", "kTxtM5Police_BHP", "kTxtModenaSpider_BHP", "kTxtMurcielago_BHP",
    // 230
    "kTxtMurcielagoPolice_BHP", "kTxtPoliceMustangCobraR_BHP", "kTxtSpeedster_BHP",
    "kTxtSVTMustangCobraR_BHP", "kTxtVanquish_BHP", "kTxtViperGTS_BHP", "kTxtVX220_BHP", "kTxtZ8_BHP",
    "kTxtBarchetta_BHP", "kTxtTS50_BHP",
    // 240
    "kTxtQQ42", "kTxtQQ43", "kTxtQQ44", "kTxtQQ45", "kTxtQQ46", "kTxtQQ47", "kTxtBestTime", "kTxtBestLap",
    "kTxtClass_d", "kTxtClass1",
    // 250
    "kTxtClass2", "kTxtClass3", "kTxtClass4", "kTxtClass5", "kTxtLaps", "kTxtPoint2Point",
    "kTxtCoastalParklandsT11", "kTxtNationalForestT12", "kTxtScenicDriveT13", "kTxtParkland1T14",
    // 260
    "kTxtWhiteWaterT21", "kTxtOutbackT22", "kTxtRockyCanyonsT23", "kTxtWineCountryT31", "kTxtCalypsoCoastT32",
    "kTxtMediterraneanParadiseT33", "kTxtFallWindsT41", "kTxtAlpineTrailT42", "kTxtAutumnCrossingT43",
    "kTxtTheLotT54",
    // 270
    "kTxtIslandOutskirtsT61", "kTxtPalmCityIslandT62", "kTxtTropicalSunsetT63", "kTxtTropicalShortsT64",
    "kTxtTestbed", "kTxtSINGLERACEALLCAPS", "kTxtTIMETRIALALLCAPS", "kTxtLAPKNOCKOUTALLCAPS",
    "kTxtRACEKNOCKOUTALLCAPS", "kTxtTOURNAMENTALLCAPS",
    // 280
    "kTxtTournament", "kTxtPOINT2POINTDELIVERYALLCAPS", "kTxt0th", "kTxt1st", "kTxt2nd", "kTxt3rd", "kTxt4th",
    "kTxt5th", "kTxt6th", "kTxt7th",
    // 290
    "kTxt8th", "kTxtLocked", "kTxtUnlocked", "kTxtInProgressdd", "kTxtFaileds", "kTxtPasseds",
    "kTxtObjective", "kTxtFinishinsplace", "kTxtFinishsorbetter", "kTxtRecordaLapTimeofddorless",
    // 300
    "kTxtMakeyourdeliveryinddorless", "kTxtFinishtheTournamentwithdpointsormore", "kTxtStatusColon",
    "kTxtCar", "kTxtCarColon", "kTxtCarsColon", "kTxtTrackColon", "kTxtTracksColon", "kTxtNoreward",
    "kTxtUnhandledtype",
    // 310
    "kTxtCongratulations", "kTxtAudio1", "kTxtController2", "kTxtDisplay", "kTxtSaveLoad", "kTxtUsernames",
    "kTxtLanguageSelect", "kTxtCredits", "kTxtMenuMusic", "kTxtRacingMusic",
    // 320
    "kTxtSoundEffects", "kTxtTireSoundEffects", "kTxtEngineSoundEffects", "kTxtSpeech",
    "kTxtMenuSoundEffects", "kTxtAudioMode", "kTxtstereo", "kTxtmono", "kTxtPlaylist",
    "kTxtnamesofsongsgohere",
    // 330
    "kTxtAccelerate", "kTxtBrake", "kTxtEbrake", "kTxtReverse", "kTxtChangeview", "kTxtLookback1",
    "kTxtShiftdown", "kTxtShiftup", "kTxtVibration", "kTxtZoneFreeze",
    // 340
    "kTxtZonePreview", "kTxtSteering", "kTxtVibrationOn", "kTxtVibrationOff", "kTxtGas", "kTxtDone",
    "kTxtTrackMap", "kTxtSpeedometer", "kTxtGauges", "kTxtCurrentLapTime",
    // 350
    "kTxtBestLapTime", "kTxtSplitTime", "kTxtPosition", "kTxtLapNumber", "kTxtRearviewMirror",
    "kTxtLookback2", "kTxtTireForce", "kTxt3D", "kTxt3Dnorotation", "kTxt2D",
    // 360
    "kTxtFixed", "kTxtFullScreen", "kTxtMPH", "kTxtKPH", "kTxtRaceLeader", "kTxtLapRecord",
    "kTxtShoulderCheck", "kTxtInstant", "kTxtSave", "kTxtLoad",
    // 370
    "kTxtAutosaveoff", "kTxtAutosaveon", "kTxtContinue", "kTxtRetry", "kTxtYes", "kTxtGearR", "kTxtGearN",
    "kTxtGear1", "kTxtGear2", "kTxtGear3",
    // 380
    "kTxtGear4", "kTxtGear5", "kTxtGear6", "kTxtTachometerDisplayString", "kTxtDriverName",
    "kTxtDriverNameDisplaytString", "kTxtSingleRacesWonDisplayString", "kTxtKnockoutsWonDisplayString",
    "kTxtLapKnockoutsWonDisplayString", "kTxtBrakhansWonDisplayString",
    // 390
    "kTxtTopCopsWonDisplayString", "kTxtChampionshipsWonDisplayString", "kTxtTicketsReceivedDisplayString",
    "kTxtTopCopRankDisplayString", "kTxtTicketsWrittenDisplayString", "kTxtFreeRunTimeDisplayString",
    "kTxtMultiplayerWonDisplayString", "kTxtAverageSpeedDisplayString", "kTxtAverageSpeedDisplayStringkph",
    "kTxtStanding1DisplayString",
    // 400
    "kTxtStanding2DisplayString", "kTxtGamesettingsloadedsuccessfully", "kTxtGamesettingssavedsuccessfully",
    "kTxtDot1", "kTxtDot2", "kTxtDot3", "kTxtPlayer1Name", "kTxtPlayer1Gender", "kTxtPlayer2Name",
    "kTxtPlayer2Gender",
    // 410
    "kTxtMale", "kTxtFemale", "kTxtPLAYER1", "kTxtPLAYER2", "kTxtChooseLanguage", "kTxtChooseLanguage_FR",
    "kTxtChooseLanguage_DE", "kTxtChooseLanguage_IT", "kTxtChooseLanguage_ES", "kTxtChooseLanguage_SE",
    // 420
    "kTxtLoadAllLanguages", "kTxtEnglish", "kTxtfrancais", "kTxtdeutsch", "kTxtitaliano", "kTxtespanol",
    "kTxtsvenska", "kTxtlongest_strings", "kTxtnumericids", "kTxtHelpmenustrings",
    // 430
    "kTxtPause", "kTxtResumeRace", "kTxtViewReplay1", "kTxtDeleteReplay", "kTxtOptions", "kTxtGameOpts",
    "kTxtRestartRace1", "kTxtQuitRace", "kTxtDebug", "kTxtAudio2",
    // 440
    "kTxtControllerOptions", "kTxtHudOptions", "kTxtonnocaps", "kTxtoffnocaps", "kTxtOff", "kTxtOn",
    "kTxtmap", "kTxtTRQMode", "kTxtTRQExtremeMode", "kTxtCUSTOMIZEHUDALLCAPS",
    // 450
    "kTxtCustomizeHUD", "kTxtRearview", "kTxtDamage2", "kTxtPlayer1", "kTxtPlayer2", "kTxtPlayer1Vibration",
    "kTxtPlayer2Vibration", "kTxtDoyoureallywanttorestarttherace", "kTxtDoyoureallywanttoquittherace",
    "kTxtOK",
    // 460
    "kTxtCancel", "kTxtStartingGrid", "kTxtStatus", "kTxtEliminated", "kTxtRacing", "kTxtPoints", "kTxtPos",
    "kTxtName", "kTxtTime", "kTxtBehind",
    // 470
    "kTxtReward", "kTxtReward2", "kTxtRaceResults", "kTxtTourneyStandings", "kTxtBestLapTimes",
    "kTxtBestTotalTimes", "kTxtNextRace", "kTxtRestartRace2", "kTxtViewReplay2", "kTxtYouFinish",
    // 480
    "kTxtYourTime", "kTxtYouAdvancein", "kTxtRACE_TYPE_NONE", "kTxtDEMOMODE", "kTxtSINGLERACE",
    "kTxtTIMETRIAL", "kTxtLAPKNOCKOUT", "kTxtRACEKNOCKOUT", "kTxtTOURNAMENT", "kTxtPOINT2POINT",
    // 490
    "kTxtSpeedTrap", "kTxtLap", "kTxtPELLGROVE", "kTxtPROGRAMERS", "kTxtADDITIONALPROGRAMMING",
    "kTxtTRACKARTISTS", "kTxtPellgrove", "kTxtReserved497", "kTxtCARARTISTS", "kTxtARTISTS",
    // 500
    "kTxtADDITIONALART", "kTxtAUDIOALLCAPS", "kTxtCustomizeAudio", "kTxtCAMERAS", "kTxtCustomizeCameras",
    "kTxtReserved505", "kTxtReserved506", "kTxtReserved507", "kTxtPRODUCERS", "kTxtReserved509",
    // 510
    "kTxtReserved510", "kTxtReserved511", "kTxtQUALITYASSURANCE", "kTxtSPECIALTHANKS", "kTxtPERSONALTHANKS",
    "kTxtReserved515", "kTxtJOY_UPJOY_DOWNselectgamemode", "kTxtJOY_CROSSJOY_STARTentergamemode",
    "kTxtJOY_UPJOY_DOWNmovehighlight", "kTxtJOY_LEFTJOY_RIGHTadjustselections",
    // 520
    "kTxtJOY_CROSSJOY_STARTadvancetoRaceSetup", "kTxtJOY_TRIANGLEbacktoMainMenu",
    "kTxtJOY_CROSSJOY_STARTadvancetoCarSelect", "kTxtJOY_TRIANGLEbacktoChallengeModeSelect",
    "kTxtJOY_UPJOY_DOWNselectpaintcolor", "kTxtJOY_LEFTJOY_RIGHTselectplayercar",
    "kTxtJOY_SQUAREenterOrbitMode", "kTxtJOY_CROSSJOY_STARTadvancetoTrackSelect",
    "kTxtJOY_TRIANGLEbacktoRaceSetup", "kTxtJOY_UPJOY_DOWNtiltcar",
    // 530
    "kTxtJOY_LEFTJOY_RIGHTrotatecar", "kTxtJOY_LEFT_ANALOGrotateandtiltcar",
    "kTxtJOY_R1JOY_R2JOY_RIGHT_ANALOGzoomcamera", "kTxtJOY_SQUAREJOY_TRIANGLEbacktoCarSelect",
    "kTxtJOY_CROSSJOY_STARTconfirmselections", "kTxtJOY_TRIANGLEbacktoCarSelect",
    "kTxtJOY_UPJOY_DOWNJOY_LEFTJOY_RIGHTselectevent", "kTxtJOY_CROSSJOY_STARTvieweventdetails",
    "kTxtJOY_UPJOY_DOWNscrollEventDetails", "kTxtJOY_SQUAREvieweventreward",
    // 540
    "kTxtJOY_TRIANGLEbacktoChampionshipModeEventTree", "kTxtJOY_CROSSJOY_STARTadvancetoChampionshipEvent",
    "kTxtJOY_TRIANGLEbacktoEventDetails", "kTxtJOY_SQUAREJOY_TRIANGLEbacktoEventDetails",
    "kTxtJOY_TRIANGLEbacktoBrakhanEventTree", "kTxtJOY_CROSSJOY_STARTadvancetoBrakhanEvent",
    "kTxtJOY_CROSSJOY_STARTentersubmenu", "kTxtJOY_LEFTJOY_RIGHTadjustsettings",
    "kTxtJOY_SQUAREaddremovesong", "kTxtJOY_TRIANGLEbacktoOptionsMenu",
    // 550
    "kTxtJOY_UPJOY_DOWNselectMemoryCardfunction", "kTxtJOY_CROSSJOY_STARTactivateMemoryCardfunction",
    "kTxtJOY_UPJOY_DOWNselectlanguage", "kTxtJOY_CROSSJOY_STARTswitchtoselectedlanguage", "kTxtWeather",
    "kTxtConnect", "kTxtHost", "kTxtHostNewGame", "kTxtDisconnect", "kTxtExit",
    // 560
    "kTxtReserved560", "kTxtCarsaretrademarks", "kTxtTarvexBrakhanII", "kTxtAcceptChanges",
    "kTxtCancelChanges", "kTxtNext", "kTxtBack", "kTxtRace", "kTxtSearchforHostLANInternet",
    "kTxtConnecttoHostTCPIP",
    // 570
    "kTxtHandBrake", "kTxtChangeCamera", "kTxtHorn", "kTxtCopLightsonoff", "kTxtHeadlightsonoff",
    "kTxtCarReset", "kTxtLookbehind", "kTxtCallforbackupwingman", "kTxtCallforbackuproadblock",
    "kTxtCallforbackupspikestrip",
    // 580
    "kTxtCallforbackuphelicopter", "kTxtChat", "kTxtEject", "kTxtQuickRace", "kTxtSingleChallenge",
    "kTxtBrakhan", "kTxtTopCop", "kTxtChampionship", "kTxtMultiplayer", "kTxtReplayTheatre",
    // 590
    "kTxtCUSTOMIZECONTROLSALLCAPS", "kTxtCustomizeControls", "kTxtCUSTOMIZEGRAPHICS", "kTxtCustomizeGraphics",
    "kTxtCameras", "kTxtDriverProfile", "kTxtCreateNew", "kTxtNewProfile", "kTxtCreateNewProfile",
    "kTxtDeleteProfile",
    // 600
    "kTxtSaveProfile", "kTxtLoadProfile", "kTxtEnterNameForNewDriverProfile",
    "kTxtDriverProfilefor_s_created", "kTxtSelectRaceType", "kTxtRaceType", "kTxtTrackDirection",
    "kTxtTimeofDay", "kTxtPlayerCar", "kTxtSelectNumberofOpponents",
    // 610
    "kTxtSelectOpponentCars", "kTxtSelectOpponentSkill", "kTxtSelectNumberofLaps", "kTxtNumberofOpponents",
    "kTxtOpponentCars", "kTxtOpponentSkill", "kTxtNumberofLaps", "kTxtMenuMusicVolume", "kTxtRaceMusicVolume",
    "kTxtEngineVolume",
    // 620
    "kTxtVoiceVolume", "kTxtSoundEffectsVolume", "kTxtCamera1", "kTxtCamera2", "kTxtCamera3", "kTxtCarColor",
    "kTxtTransmission", "kTxtReflections", "kTxtScreenResolution", "kTxtColorDepth",
    // 630
    "kTxtViewDistance", "kTxtZBuffer", "kTxtCarDetail", "kTxtCarEffects", "kTxtSpecialEffects",
    "kTxtViewAngle", "kTxtHorizon", "kTxtGearIndicator", "kTxtLapTime", "kTxtTotalTime",
    // 640
    "kTxtLapCounter", "kTxtPoliceScanner", "kTxtPoliceRadar", "kTxtTicketsReceivedGiven",
    "kTxtClassRestrictions", "kTxtReplays", "kTxtNumberRaces", "kTxtRaces", "kTxtDelivery", "kTxtEvent",
    // 650
    "kTxtEventd", "kTxtOverallDifficulty", "kTxtOverallDifficultycopsincluded", "kTxtEasy", "kTxtEasyMedium",
    "kTxtMedium", "kTxtMediumHard", "kTxtHard", "kTxtVeryHard", "kTxtExtremelyHard",
    // 660
    "kTxtEventType", "kTxtCompletionRequirement", "kTxtEventsUnlocked", "kTxtUnlocksins", "kTxtNoCompetitor",
    "kTxtWithCompetitor", "kTxtAND", "kTxtbeatthecompetitor", "kTxtAustralia", "kTxtGermany",
    // 670
    "kTxtBritain", "kTxtUK", "kTxtUSA", "kTxtItaly", "kTxtEuropean", "kTxtPerRound",
    "kTxtFinishingsunlockseventd", "kTxtFinishingsunlockseventss", "kTxtindlaps", "kTxtCircuitRacing",
    // 680
    "kTxtGeneralMotors", "kTxtMultiTrack", "kTxtCopCar",
    "kTxtYoumustfinishsorhigherineventdtounlocksthisevent", "kTxtAlpine", "kTxtvs", "kTxtOpen",
    "kTxtInvitational", "kTxtTropical", "kTxtEndurance",
    // 690
    "kTxtAutomatic", "kTxtMirrored", "kTxtForward", "kTxtBackward", "kTxtForwardMir", "kTxtBackwardMir",
    "kTxtMouse", "kTxtGold", "kTxtSilver", "kTxtBronze",
    // 700
    "kTxtPursuitandCapture", "kTxtQuota", "kTxtQuotaMode", "kTxtFoxandHound", "kTxtFox", "kTxtHound",
    "kTxtInterdepartmentalRace", "kTxtAutumnHillClimb", "kTxtMediterranean", "kTxtHeadtoHead",
    // 710
    "kTxtSprint", "kTxtV8", "kTxtQR", "kTxtConvertibleCruise", "kTxtAussieRules", "kTxtV10", "kTxtV12",
    "kTxtMuscleCar", "kTxtNewvsOld", "kTxtQuestionMark",
    // 720
    "kTxtComma", "kTxtPeriod", "kTxtColon", "kTxtSemiColon", "kTxtFSlash", "kTxtBSlash", "kTxtDash",
    "kTxtExclamationPoint", "kTxtPoundSign", "kTxtDollarSign",
    // 730
    "kTxtPlusSign", "kTxtLeftParenthesis", "kTxtRightParenthesis", "kTxtSpace", "kTxtPercentSign",
    "kTxtEventCar", "kTxtAdvance", "kTxtDebugwidget", "kTxtChallengeSetup", "kTxtCarSelect",
    // 740
    "kTxtCarSelectCaps", "kTxtTrackSelect", "kTxtTrackSelectCaps", "kTxtAreYouSure", "kTxt_s_",
    "kTxtRoadBlock", "kTxtSpikeStrip", "kTxtHelicopter", "kTxtLicensedByNintendo", "kTxtQuittoMainMenu",
    // 750
    "kTxtQuittoWindows", "kTxtPostRaceStatistics", "kTxtReturntoLobby", "kTxtDeadZone", "kTxtForceFeedback",
    "kTxtControllers", "kTxtSaveReplay", "kTxtTachometer", "kTxtNA", "kTxtOpponentsColon",
    // 760
    "kTxtLegal1", "kTxtLegal2", "kTxtLegal3", "kTxtLegalLamborghini", "kTxtLegalAstonMartin", "kTxtLegalBMW",
    "kTxtLegalDodge", "kTxtLegalFord", "kTxtLegalHolden", "kTxtLegalJaguar",
    // 770
    "kTxtLegalLotus", "kTxtLegalMcLaren", "kTxtLegalMercedes", "kTxtNumberofLapsCustom",
    "kTxtCustomLaps1to100", "kTxtNumOfNum", "kTxtDriveGearInd", "kTxtReverseGearInd", "kTxtNeutralGearInd",
    "kTxtTickets",
    // 780
    "kTxtArrests", "kTxtNumOf", "kTxtOfNum", "kTxtTimeLeft", "kTxtCreateLoadTournament", "kTxtCopVSPerp",
    "kTxtBestof", "kTxtBrakhanDescr", "kTxtChampionshipDescr", "kTxtTopCopDescr",
    // 790
    "kTxtChallengeDescr", "kTxtOptionsDescr", "kTxtQuickRaceDescr", "kTxtAldebaranBlack",
    "kTxtAlexandriteGreen", "kTxtAlpineWhite", "kTxtAmaranth", "kTxtAndromedaRed", "kTxtAnthracite",
    "kTxtAntigua",
    // 800
    "kTxtAragoniteBlue", "kTxtArcticSilverMetallic", "kTxtAstonMartinRacingGreen", "kTxtAviemoreBlue",
    "kTxtBiarritzWhite", "kTxtBlack", "kTxtBlueWater", "kTxtBlueprint", "kTxtBowlandBlack",
    "kTxtBridgwaterBronze",
    // 810
    "kTxtBrightRed", "kTxtBrilliantSliver", "kTxtBritishRacingGreen", "kTxtCalypsoRed", "kTxtCarbonBlack ",
    "kTxtCarnival", "kTxtChairettoRed", "kTxtCobaltBlue", "kTxtCongoGreen", "kTxtDeepSapphireBluePearl",
    // 820
    "kTxtElectronBlueMetallic", "kTxtElyBlue", "kTxtEuropaBlue", "kTxtEvrosYellow", "kTxtFirnWhite",
    "kTxtGlengarryGold", "kTxtGuardsRed", "kTxtHSVRacingGreen", "kTxtHydraGreen", "kTxtImolaRed",
    // 830
    "kTxtIshtarOrange", "kTxtIsisWhite", "kTxtJetBlack", "kTxtLapisBlueMetallic", "kTxtLaserBlue",
    "kTxtLavaOrange", "kTxtLightningYellow", "kTxtLimeGreen", "kTxtLiquidSilver", "kTxtMandarin",
    // 840
    "kTxtMeteorite", "kTxtMillenniumYellow", "kTxtMonsoonBlue", "kTxtOpheliaViolet", "kTxtOrange",
    "kTxtOrientRedMetallic", "kTxtOxfordGreen", "kTxtPerformanceRed", "kTxtPhantomBlack", "kTxtPhoenixRed",
    // 850
    "kTxtQuartz", "kTxtQuicksilver", "kTxtQuicksilverMetallic", "kTxtRabiataRed", "kTxtRacingGreen",
    "kTxtRainforestGreenMetallic", "kTxtRed", "kTxtRothesayRed", "kTxtSapphire", "kTxtSherwood",
    // 860
    "kTxtSilhouette", "kTxtSilverBlue", "kTxtSkyeSilver", "kTxtSpeedYellow", "kTxtSterlingGrey",
    "kTxtStingRed", "kTxtTanzaniteBlue", "kTxtTitaniteRed", "kTxtTitaniumSilver", "kTxtTopazBlue",
    // 870
    "kTxtTorchRed", "kTxtTravertineBeige", "kTxtVenom", "kTxtViperRaceYellow", "kTxtViperRed",
    "kTxtWinterWhite", "kTxtYellow", "kTxtYellowDevil", "kTxt3Minutes", "kTxt5Minutes",
    // 880
    "kTxt7Minutes", "kTxtQREvent0", "kTxtQREvent1", "kTxtQREvent2", "kTxtQREvent3", "kTxtQREvent4",
    "kTxtQREvent5", "kTxtQREvent6", "kTxtQREvent7", "kTxtQREvent8",
    // 890
    "kTxtQREvent9", "kTxtQREvent10", "kTxtQREvent11", "kTxtQREvent12", "kTxtQREvent13", "kTxtQREvent14",
    "kTxtQREvent15", "kTxtQREvent16", "kTxtQREvent17", "kTxtQREvent18",
    // 900
    "kTxtQREvent19", "kTxtQREvent20", "kTxtQREvent21", "kTxtQREvent22", "kTxtQREvent23", "kTxtQREvent24",
    "kTxtQREvent25", "kTxtQREvent26", "kTxtQREvent27", "kTxtQREvent28",
    // 910
    "kTxtQREvent29", "kTxtQREvent30", "kTxtQREvent31", "kTxtQREvent32", "kTxtCHEvent0", "kTxtCHEvent1",
    "kTxtCHEvent2", "kTxtCHEvent3", "kTxtCHEvent4", "kTxtCHEvent5",
    // 920
    "kTxtCHEvent6", "kTxtCHEvent8", "kTxtCHEvent9", "kTxtCHEvent10", "kTxtCHEvent11", "kTxtCHEvent12",
    "kTxtCHEvent13", "kTxtCHEvent14", "kTxtCHEvent15", "kTxtCHEvent16",
    // 930
    "kTxtCHEvent17", "kTxtCHEvent18", "kTxtCHEvent19", "kTxtCHEvent20", "kTxtCHEvent21", "kTxtCHEvent22",
    "kTxtCHEvent23", "kTxtCHEvent24", "kTxtCHEvent25", "kTxtCHEvent26",
    // 940
    "kTxtCHEvent27", "kTxtCHEvent28", "kTxtCHEvent29", "kTxtCHEvent30", "kTxtCHEvent31", "kTxtCHEvent32",
    "kTxtTCEvent0", "kTxtTCEvent1", "kTxtTCEvent2", "kTxtTCEvent3",
    // 950
    "kTxtTCEvent4", "kTxtTCEvent5", "kTxtTCEvent6", "kTxtTCEvent7", "kTxtTCEvent8", "kTxtTCEvent9",
    "kTxtTCEvent10", "kTxtTCEvent11", "kTxtTCEvent12", "kTxtTCEvent13",
    // 960
    "kTxtTCEvent14", "kTxtTCEvent15", "kTxtTCEvent16", "kTxtTCEvent17", "kTxtTCEvent18", "kTxtTCEvent19",
    "kTxtTCEvent20", "kTxtTCEvent21", "kTxtTCEvent22", "kTxtTCEvent23",
    // 970
    "kTxtTCEvent24", "kTxtTCEvent25", "kTxtTCEvent26", "kTxtTCEvent27", "kTxtTCEvent28", "kTxtTCEvent29",
    "kTxtTCEvent30", "kTxtTCEvent31", "kTxtTCEvent32", "kTxtQRObj0",
    // 980
    "kTxtQRObj1", "kTxtQRObj2", "kTxtQRObj3", "kTxtQRObj4", "kTxtQRObj5", "kTxtQRObj6", "kTxtQRObj7",
    "kTxtQRObj8", "kTxtQRObj9", "kTxtQRObj10",
    // 990
    "kTxtQRObj11", "kTxtQRObj12", "kTxtQRObj13", "kTxtQRObj14", "kTxtQRObj15", "kTxtQRObj16", "kTxtQRObj17",
    "kTxtQRObj18", "kTxtQRObj19", "kTxtQRObj20",
    // 1000
    "kTxtQRObj21", "kTxtQRObj22", "kTxtQRObj23", "kTxtQRObj24", "kTxtQRObj25", "kTxtQRObj26", "kTxtQRObj27",
    "kTxtQRObj28", "kTxtQRObj29", "kTxtQRObj30",
    // 1010
    "kTxtQRObj31", "kTxtQRObj32", "kTxtCHObj0", "kTxtCHObj1", "kTxtCHObj2", "kTxtCHObj3", "kTxtCHObj4",
    "kTxtCHObj5", "kTxtCHObj6", "kTxtCHObj7",
    // 1020
    "kTxtCHObj8", "kTxtCHObj9", "kTxtCHObj10", "kTxtCHObj11", "kTxtCHObj12", "kTxtCHObj13", "kTxtCHObj14",
    "kTxtCHObj15", "kTxtCHObj16", "kTxtCHObj17",
    // 1030
    "kTxtCHObj18", "kTxtCHObj19", "kTxtCHObj20", "kTxtCHObj21", "kTxtCHObj22", "kTxtCHObj23", "kTxtCHObj24",
    "kTxtCHObj25", "kTxtCHObj26", "kTxtCHObj27",
    // 1040
    "kTxtCHObj28", "kTxtCHObj29", "kTxtCHObj30", "kTxtCHObj31", "kTxtCHObj32", "kTxtOpponentsSlashLaps",
    "kTxtLeftTstickLeftRight", "kTxtLeftTstickUpDown", "kTxtLeftTstickRight", "kTxtLeftTstickLeft",
    // 1050
    "kTxtLeftTstickUp", "kTxtLeftTstickDown", "kTxtRightTstickLeftRight", "kTxtRightTstickUpDown",
    "kTxtRightTstickRight", "kTxtRightTstickLeft ", "kTxtRightTstickUp", "kTxtRightTstickDown",
    "kTxtDpadLeft", "kTxtDpadRight",
    // 1060
    "kTxtDpadUp", "kTxtDpadDown", "kTxtSteerLeft", "kTxtSteerRight", "kTxtHud", "kTxtCustomizeConfigPlayer1",
    "kTxtCustomizeConfigPlayer2", "kTxtAdjustAudio", "kTxtCurrentDriverStats", "kTxtTRQCredits",
    // 1070
    "kTxtManageProfiles", "kTxtResetOptions", "kTxtAdjustOptions", "kTxtAdjustHUD",
    "kTxtSetChallengeParameters", "kTxtGameOptions", "kTxtJumpCam", "kTxt360Cam", "kTxtAutoSave",
    "kTxtRemappingKeys",
    // 1080
    "kTxtXboxLeftthumbstick", "kTxtXboxRightthumbstick", "kTxtXboxLeftthumbstickbutton",
    "kTxtXboxRightthumbstickbutton", "kTxtXboxLefttrigger", "kTxtXboxRighttrigger", "kTxtXboxDirectionalpad",
    "kTxtXboxWhitebutton", "kTxtXboxBlackbutton", "kTxtXboxYbutton",
    // 1090
    "kTxtXboxBbutton", "kTxtXboxXbutton", "kTxtXboxAbutton", "kTxtXboxBACKbutton", "kTxtXboxSTARTbutton",
    "kTxtNGCControlStick", "kTxtNGCCStick", "kTxtNGCLButton", "kTxtNGCRButton", "kTxtNGCControlPad",
    // 1100
    "kTxtNGCZbutton", "kTxtNGCYButton", "kTxtNGCBButton", "kTxtTimeLimit", "kTxtNGCXButton", "kTxtNGCAButton",
    "kTxtNGCSTART", "kTxtNumTixFillQuota", "kTxtNumPerpToCatch", "kTxtFinishRaceInTime",
    // 1110
    "kTxtFinishTourPlace", "kTxtAvoidCaptureTime", "kTxtEventTree", "kTxtUnavailable", "kTxtBank",
    "kTxtShowcase", "kTxtSingRacesWon", "kTxtKnockoutsWon", "kTxtTournamentsWon", "kTxtQRMedalsWon",
    // 1120
    "kTxtTCMedalsWon", "kTxtCHMedalsWon", "kTxtTimesArrested", "kTxtTicketsIssued", "kTxtTopSpeedCol",
    "kTxtAverageSpeed", "kTxtRewardsUnlocked", "kTxtNumPlayers", "kTxtNumberofOpponentsSlashLaps",
    "kTxtMultiPlayer",
    // 1130
    "kTxtBuy", "kTxtUnlock", "kTxtPlayer1CarSelect", "kTxtPlayer2CarSelect", "kTxtPlayer1vibration",
    "kTxtPlayer2vibration", "kTxtPlayer1selectyourcar", "kTxtPlayer2selectyourcar", "kTxtLeftthumbstick",
    "kTxtRightthumbstick",
    // 1140
    "kTxtLefttrigger", "kTxtRighttrigger", "kTxtDirectionalpad", "kTxtWhitebutton", "kTxtBlackbutton",
    "kTxtYbutton", "kTxtBbutton", "kTxtXbutton", "kTxtAbutton", "kTxtBACKbutton",
    // 1150
    "kTxtSTARTbutton", "kTxtExpansionslotA", "kTxtExpansionslotB", "kTxtXboxtmvideogamesystem",
    "kTxtControllerport1", "kTxtControllerport2", "kTxtControllerport3", "kTxtControllerport4",
    "kTxtDisctray", "kTxtEjectbutton",
    // 1160
    "kTxtPowerbutton", "kTxtPressSTART", "kTxtReconnectCon", "kTxtDiskProblem", "kTxtHelp", "kTxtSelect",
    "kTxtMoveHighlight", "kTxtYToDelete", "kTxton", "kTxtoff",
    // 1170
    "kTxtSaveToUnit", "kTxtSaveToHardDisk ", "kTxtSelectSaveLocation", "kTxtInsideQXGames",
    "kTxtControllerselect", "kTxtDolbyDigital", "kTxtGerman", "kTxtFrench", "kTxtCheckingUnit",
    "kTxtCheckingHardDisk",
    // 1180
    "kTxtConnectionLost", "kTxtJoinGame", "kTxtStartGame", "kTxtNoConnectionFound", "kTxtConnectionlost",
    "kTxtJoinLANgame", "kTxtJoinInternet", "kTxtGameName", "kTxtGameMode", "kTxtPlayersConnected",
    // 1190
    "kTxtAvailableSlots", "kTxtPingTime", "kTxtRefresh", "kTxtBrowseInternetGames", "kTxtConnecttoGamespy",
    "kTxtConnecttoIP", "kTxtNumPlayersConnected", "kTxtIPAddress", "kTxtStartNewGame", "kTxtGettingList",
    // 1200
    "kTxtQueryingServers", "kTxtDoneUpdating", "kTxtUnableToConnect", "kTxtListGameGamespy",
    "kTxtRunAsServer", "kTxtStartServer", "kTxtLicByNintendo", "kTxtSpeedTrapLower", "kTxtCustom", "kTxtRank",
    // 1210
    "kTxtRookie", "kTxtOfficer", "kTxtSergeant", "kTxtLieutenant", "kTxtCaptain", "kTxtPursuitAndCapture",
    "kTxtAdvancedPursuitandCapture", "kTxtDepartmentalChallenges", "kTxtSlotA", "kTxtSlotB",
    // 1220
    "kTxtABXYZButton", "kTxtLRButton", "kTxtControlStick", "kTxtPlusControlPad", "kTxtCStick",
    "kTxtSTARTPAUSE", "kTxtSTART", "kTxtControllerPlug", "kTxtCheckingForProfiles", "kTxtEnterDriverName",
    // 1230
    "kTxtQuitToReplay", "kTxtCost", "kTxtPlayer", "kTxtController", "kTxtLeftRight", "kTxtTopBottom",
    "kTxtChallengeLower", "kTxtCongratulations2", "kTxtWonGold", "kTxtWonSilver",
    // 1240
    "kTxtWonBronze", "kTxtFailTryAgain", "kTxtLookLeft", "kTxtLookRight", "kTxtPlay1Win", "kTxtPlay2Win",
    "kTxtNumberOfWins", "kTxtWin", "kTxtLose", "kTxtBusted",
    // 1250
    "kTxtSingleRaceDescr", "kTxtLapKnockoutDesc", "kTxtTournamentDescr", "kTxtQuotaDescr",
    "kTxtCopvsPerpDescr", "kTxtFreeRunDescr", "kTxtBest", "kTxtPOSCAPS", "kTxtNAMECAPS", "kTxtCARCAPS",
    // 1260
    "kTxtTIMECAPS", "kTxtBESTLAPCAPS", "kTxtWINSCAPS", "kTxtKOCAPS", "kTxtBUSTS", "kTxtBUSTEDCAPS",
    "kTxtPOINTSCAPS", "kTxtSelectYourTranny", "kTxtAVGSPEEDCAPS", "kTxtTOPSPEEDCAPS",
    // 1270
    "kTxtLoading", "kTxtAudioOptions", "kTxtRumbleFeature", "kTxtRumbleMotor", "kTxtBrakeReverse",
    "kTxtHornSiren", "kTxtBrake2Reverse", "kTxtCrashCam", "kTxtContWithoutSav", "kTxtCreatePro",
    // 1280
    "kTxtNamePro", "kTxtEnterProName", "kTxtLoaded", "kTxtGAS2CAPS", "kTxtHORNSIRCAPS", "kTxtLeftThumbUp",
    "kTxtLeftThumbDown", "kTxtLeftThumbLeft", "kTxtLeftThumbRight", "kTxtRightThumbUp",
    // 1290
    "kTxtRightThumbDown", "kTxtRightThumbLeft", "kTxtRightThumbRight", "kTxtDirPadUp", "kTxtDirPadDown",
    "kTxtDirPadLeft", "kTxtDirPadRight", "kTxtCPadUp", "kTxtCPadDown", "kTxtCPadLeft",
    // 1300
    "kTxtCPadRight", "kTxtConStickUp", "kTxtConStickDown", "kTxtConStickLeft", "kTxtConStickRight",
    "kTxtCStickUp", "kTxtCStickDown", "kTxtCStickLeft", "kTxtCStickRight", "kTxtCallBackup",
    // 1310
    "kTxtCallRoadblk", "kTxtCallCopter", "kTxtCntrlPad", "kTxtAlterCam", "kTxtLookBack", "kTxtBirdsEye",
    "kTxtDNF", "kTxtDolbySur", "kTxtSelectLang", "kTxtLanguage",
    // 1320
    "kTxtInsertDisc", "kTxtDiscCovOpen", "kTxtWrongDisc", "kTxtCantReadDisc", "kTxtErrorTurnOff",
    "kTxtPlr1RumbleMot", "kTxtPlr2RumbleMot", "kTxtPlr1RumbleFeat", "kTxtPlr2RumbleFeat", "kTxtAreYouSur",
    // 1330
    "kTxtCreatTourWarn", "kTxtZoneSlomo", "kTxtNitrous", "kTxtLastLap", "kTxtNo", "kTxtDifficulty",
    "kTxtCantCreatNGCFile", "kTxtP1AltCam", "kTxtP2AltCam", "kTxtTM",
    // 1340
    "kTxtDescription", "kTxtUseDiffContPlay2", "kTxtPlay2Car", "kTxtReplayDeleted", "kTxtServerDiscon",
    "kTxtConnError", "kTxtJoinedServer", "kTxtConnecting", "kTxtFailedToJoinSer", "kTxtPlayerLeftServ",
    // 1350
    "kTxtPlayerChangedTo", "kTxtPlayerJoinedServ", "kTxtPlayerNowObserv", "kTxtPlayerNowDrivingA",
    "kTxtHostGameName", "kTxtControlDisconn", "kTxtSearchFor ", "kTxtSearchForHost", "kTxtNetworkLan",
    "kTxtInternetGamSpyArc",
    // 1360
    "kTxtGameSpyLaunch", "kTxtGameSpyArc", "kTxtCarCost", "kTxtYouAreDisqual", "kTxtNumberOfNum",
    "kTxtEluded", "kTxtEvaded", "kTxtGo", "kTxtRaceCounter", "kTxtNextTrack",
    // 1370
    "kTxtFinalResults", "kTxtPrevResult", "kTxtUnlockFail", "kTxtNotEnuffPoints", "kTxtConfirmPurch",
    "kTxtWinsLower", "kTxtPurchForPoints", "kTxtNumColonNum", "kTxtPleaseReconCon", "kTxtZoomIn",
    // 1380
    "kTxtZoomOut", "kTxtSplitScreen", "kTxtDifficultyLevel", "kTxtF1LM", "kTxtF50", "kTxtBarchettaShort",
    "kTxtErrorLoadProfile", "kTxtPleaseInsertContr", "kTxtAccept", "kTxtErase",
    // 1390
    "kTxtAvgSpdLower", "kTxtTopSpeed", "kTxtNotEnufBlksProfile", "kTxtNoDriverProfiles",
    "kTxtSurDeleteProfile", "kTxtMemUnitNotFound", "kTxtNewProfileRequir", "kTxtProfDel", "kTxtProfSaved",
    "kTxtProfCreat",
    // 1400
    "kTxtProfLoad", "kTxtDelProfDontOff", "kTxtDelProfDiscon", "kTxtSavProfDontOff", "kTxtSavToMem",
    "kTxtLoadProfDont", "kTxtUnabDelProf", "kTxtUnabSavProf", "kTxtUnabCretProf", "kTxtUnabLoadProf",
    // 1410
    "kTxtProfChar", "kTxtAvalBlocks", "kTxtSelSavLoc", "kTxtSelLoc", "kTxtSelProf", "kTxtSelProfLoc",
    "kTxtDelProf", "kTxtProfExs", "kTxtCreateProf", "kTxtProfNotFnd",
    // 1420
    "kTxtSavProgress", "kTxtCheckProf", "kTxtTotalBlks", "kTxtProfNotCret", "kTxtCantUnlokCar",
    "kTxtCantUnlokTrk", "kTxtUnlockCar", "kTxtUnlockTrk", "kTxtPlay", "kTxtFastForw",
    // 1430
    "kTxtSloMo", "kTxtBustsLower", "kTxtBustedNoPt", "kTxtReplayPause", "kTxtReplayPlay", "kTxtChooseTran",
    "kTxtBarchettaAbrev ", "kTxtInProgress", "kTxtProfCorrupt", "kTxtTRQ550",
    // 1440
    "kTxtTRQBarchetta", "kTxtPleasRecon", "kTxtReconStart", "kTxtUpdateProf", "kTxtExitTour",
    "kTxtDrivProfCorr", "kTxtBrakhDescr", "kTxtChallDescr", "kTxtNumberAbrev", "kTxtOnlyUseSlotA",
    // 1450
    "kTxtUnabDelDiffCard", "kTxtCurrTRQPoints", "kTxtAnyBonus", "kTxtPtsThisRace", "kYTxtGoCaps",
    "kTxtDrivProfExist", "kTxtDrivProfNotSav", "kTxtSelSaveLoc", "kTxtCreNewSavNam", "kTxtDoNotSave",
    // 1460
    "kTxtOverwriteProf", "kTxtTCObj12", "kTxtTCObj1", "kTxtTCObj2", "kTxtTCObj21", "kTxtReplaceSett",
    "kTxtUseTRQPts", "kTxtTRQPts", "kTxtLapLead", "kTxtGetaways",
    // 1470
    "kTxtMedalBonus", "kTxtPlace", "kTxtTotal ", "kTxtA", "kTxtB", "kTxtC", "kTxtLength", "kTxtKilometers",
    "kTxtMiles", "kTxtReplay",
    // 1480
    "kTxtPts ", "kTxtEndRace", "kTxtEnabLogForc", "kTxtPlayList", "kTxtJukebox", "kTxtSoundtrack",
    "kTxtQXTrax", "kTxtBonusPoints", "kTxtDidNotPla", "kTxtConfig",
    // 1490
    "kTxtTRQBank", "kTxtUserSoundtra", "kTixIssued", "kTxt1stPlace", "kTxt2ndPlace", "kTxt3rdPlace",
    "kTxt4thPlace", "kTxt5thPlace", "kTxt6thPlace", "kTxt7thPlace",
    // 1500
    "kTxt8thPlace", "kTxtPointsEarn", "kTxtDifficultyVar", "kTxtCopsEluded", "kTxtTotalPoints",
    "kTxtRotateDPad", "kTxtRotateContPad", "kTxtQXGamesTrax", "kTxtFailImproveMedal", "kTxtResetDisabled",
    // 1510
    "kTxtRestartTourn", "kTxtTournProg", "kTxtRundeGerman", "kTxtProbDiscXbox", "kTxtTip1", "kTxtTip2",
    "kTxtTip3", "kTxtTip4", "kTxtTip5", "kTxtTip6",
    // 1520
    "kTxtTip7", "kTxtTip8", "kTxtTip9", "kTxtTip10", "kTxtTip11", "kTxtTip12", "kTxtTip13", "kTxtTip14",
    "kTxtTip15", "kTxtTip16",
    // 1530
    "kTxtTip17", "kTxtTip18", "kTxtTip19", "kTxtTip20", "kTxtSaving", "kTxtLoading2", "kTxtUpdating",
    "kTxtDeleting", "kTxtQXGamTrax", "kTxtZOLTFail",
    // 1540
    "kTxtVidModeFail", "kTxtXboxharddisk2", "kTxtFull", "kTxtNotPresent", "kTxtUnusable", "kTxtUnsavedLost",
    "kTxtDownloadPatch", "kTxtGameSpyConnectFailure", "kTxtNoPatchAvailable", "kTxtOverallStats",
    // 1550
    "kTxtMultiplayTip", "kTxtSingleSetup", "kTxtCustGraphics", "kTxtZoomIn2", "kTxtZoomOut2",
    "kTxtMouseRotCar", "kTxtExitToWin", "kTxtExitGame", "kTxtColorDepthVari", "kTxtSureExitWin",
    // 1560
    "kTxtDeadXAxis", "kTxtDeadYAxis", "kTxtDeadZAxis", "kTxtDeadXRot", "kTxtDeadYRot", "kTxtDeadZRot",
    "kTxtDeadSlideA", "kTxtDeadSlideB", "kTxtExitToWinDesk", "kTxtScrollOptCats",
    // 1570
    "kTxtScrollRaceType", "kTxtCustDeadZone", "kTxtCustomizeForceFeed", "kTxtAttemptEvent", "kTxtEnterEvent",
    "kTxtRetEventTree", "kTxtRetPrevScreen", "kTxtAdvNextScr", "kTxtEnterPass", "kTxtPassword",
    // 1580
    "kTxtLAN", "kTxtInternet", "kTxtPrivate", "kTxtDirect", "kTxtServers", "kTxtPlayerName",
    "kTxtAddServeDet", "kTxtGamesNotListed", "kTxtEnterIP", "kTxtHostGame",
    // 1590
    "kTxtJoin", "kTxtServerIP", "kTxtPlayers", "kTxtCurrentTrack", "kTxtReversed", "kTxtDedicatServer",
    "kTxtObserveOnly", "kTxtRequestCar", "kTxtMultiplayOpt", "kTxtServerSettngs",
    // 1600
    "kTxtReturnGame", "kTxtChooseCar", "kTxtServerName", "kTxtMaxClients", "kTxtMilliseconds",
    "kTxtBandwdthOveride", "kTxtBandwidth", "kTxtMeasurBandwid", "kTxtWarning ", "kTxtServerBandSpec ",
    // 1610
    "kTxtServerBandMeas", "kTxtLeftServer", "kTxtReqCarServ ", "kTxtReqCarServ2", "kTxtReqRejected",
    "kTxtPaused", "kTxtInSetupPhase", "kTxtSynchronizing", "kTxtGamStatUnknow", "kTxtYouAreDrivAn",
    // 1620
    "kTxtYouAreDrivA ", "kTxtYouObserver", "kTxtYouObserving", "kTxtLatency", "kTxtLapKO",
    "kTxtStandrdRaceTot", "kTxtJoinedServ", "kTxtIsNowDrivAn", "kTxtWonRace", "kTxtReqNewRace",
    // 1630
    "kTxtIssueChallen", "kTxtServeAddVote", "kTxtCantVoteOff", "kTxtServerBooted", "kTxtIsNowDrivA",
    "kTxtVotedRandom", "kTxtVotedTrack", "kTxtServeChangeTrac", "kTxtNumCarsSel", "kTxtSetup1Second",
    // 1640
    "kTxtSetupNumSecond", "kTxtFinishedRace", "kTxtNoSettingSpec", "kTxtNoValueSpec", "kTxtServerSettingUpda",
    "kTxtCarNotSpeci", "kTxtCarNameNotFou", "kTxtIncorrectClass", "kTxtNoNameSpec", "kTxtNameExists",
    // 1650
    "kTxtNoPlaySpec", "kTxtPlayNotFound", "kTxtNoTrackSpec", "kTxtTrackNotFound ", "kTxtForceStart",
    "kTxtBootFailNoPlay", "kTxtBootFailPlayNot", "kTxtPlayConNotFound", "kTxtBanFailNoPlay",
    "kTxtBanFailNotFound",
    // 1660
    "kTxtCantBanSelf", "kTxtWasBooted", "kTxtWasBanned", "kTxtPlayBan", "kTxtPlayBoot", "kTxtSpecifyPlaySend",
    "kTxtSendFailed", "kTxtSpecifyMessage", "kTxtErrProcCom", "kTxtUnknownCom",
    // 1670
    "kTxtReqRestart", "kTxtNoEntrants", "kTxtSyncGrid", "kTxtSyncRace", "kTxtStartCount", "kTxtNoRaceLeft",
    "kTxt1stFinishTime", "kTxtInactivity", "kTxtServerFull", "kTxtVersionMis",
    // 1680
    "kTxtServerShut", "kTxtClientVotedOff", "kTxtYouBooted", "kTxtYouBanned", "kTxtUnexpectedData",
    "kTxtExtremeLag", "kTxtNamingPolicy", "kTxtChatPolicy", "kTxtGameplayPolicy", "kTxtUserScript",
    // 1690
    "kTxtServeBootedU", "kTxtConnLost", "kTxtCliDisconServer", "kTxtInsuffResources", "kTxtReserved1694",
    "kTxtConnFail", "kTxtFinished", "kTxtRacer", "kTxtObserver", "kTxtUnknowVehicle",
    // 1700
    "kTxtLostConnServ", "kTxtConnectingToServer", "kTxtPleaseWait", "kTxtDisconServer", "kTxtUnamedServ",
    "kTxtPatchAvail", "kTxtUnableAssCar", "kTxtCustAudioSet", "kTxtListenTrakDes", "kTxtListenCarDes",
    // 1710
    "kTxtEnterShowCase", "kTxtScrollCars", "kTxtScrollColors", "kTxtCanChangeCon", "kTxtResetConDefaults",
    "kTxtLANGame", "kTxtPrivateInt", "kTxtPublicInt", "kTxtCantBootSelf", "kTxtConfirmDisconnect",
    // 1720
    "kTxtVersionNum", "kTxtServRejPass", "kTxtWorldDetail", "kTxtBrightness", "kTxtEventLocked",
    "kTxtApplyChanges", "kTxtRestartToApply", "kTxtGetawayNum", "kTxtTopSpeedByCar", "kTxtTopSpeedByTrack",
    // 1730
    "kTxtAverageSpeedByCar", "kTxtAverageSpeedByTrack", "kTxtQRTreeStats", "kTxtChampTreeStats",
    "kTxtEventsCompleteNum", "kTxtGoldMedNum", "kTxtSilvMedNum", "kTxtBronzeMedNum", "kTxtWinsByDifficulty",
    "kTxtBeginnerNum",
    // 1740
    "kTxtIntermedNum", "kTxtAdvancedNum", "kTxtNoProfFound", "kTxtPressEnterToAdv", "kTxtInvalidCharacters",
    "kTxtNoProfSel", "kTxtPleaseEnterName", "kTxtResetDefaults", "kTxtSureResetDefaults", "kTxtCantReassign",
    // 1750
    "kTxtAssignNextButton", "kTxtCantAssign", "kTxtTAB", "kTxtBACKSPACE", "kTxtINSERT", "kTxtHOME",
    "kTxtPAGEUP", "kTxtPAGEDOWN", "kTxtEND", "kTxtDELETE",
    // 1760
    "kTxtENTER", "kTxtCAPSLOCK", "kTxtLEFTSHIFT", "kTxtRIGHTSHIFT", "kTxtLEFTALT", "kTxtRIGHTALT",
    "kTxtLEFTCTRL", "kTxtRIGHTCTRL", "kTxtSPACEBAR", "kTxtBUTTONNUM",
    // 1770
    "kTxtRightArrow", "kTxtLeftArrow", "kTxtUpArrow", "kTxtDownArrow", "kTxtRetest", "kTxtHostPrivGame",
    "kTxtJoinPrivGame", "kTxtMostRecent", "kTxtConfigServ", "kTxtServer",
    // 1780
    "kTxtIntBand", "kTxtStopRefresh", "kTxtGameStatus", "kTxtPressEsc1", "kTxtPressEsc2", "kTxtDedicated",
    "kTxtRefreshServList", "kTxtConHostComp", "kTxtJoinSelServer", "kTxtCreateServer",
    // 1790
    "kTxtServerName2", "kTxtServerMode", "kTxtSelectedCar", "kTxtRaceType2", "kTxtClassRestrictions2",
    "kTxtAcceptRestart", "kTxtESC", "kTxtFunction", "kTxtMapping", "kTxtScrollTracks",
    // 1800
    "kTxtScrollDirects", "kTxtSelTourTracks", "kTxtBeginRace", "kTxtMusicType", "kTxtMajorityRestart",
    "kTxtNoVideoHWSupport", "kTxtQRRaces", "kTxtChampionshipRaces", "kTxtNameNotValid", "kTxtNoProfilesFound",
    // 1810
    "kTxtUnableToLoadProfile", "kTxtConfirmCancelChanges", "kTxtConfirmDefaultControls",
    "kTxtKeyNotRemapable", "kTxtConfirmDeleteReplay", "kTxtTournInProgress", "kTxtGraphicError",
    "kTxtInstallGamespy", "kTxtPlayerCollisions", "kTxtRaceEnding",
    // 1820
    "kTxtPressAnyKey", "kTxt1", "kTxt2", "kTxt3", "kTxt4", "kTxt5", "kTxt6", "kTxt7", "kTxt8", "kTxt9",
    // 1830
    "kTxt0", "kTxtEqual", "kTxtKeyboardC", "kTxtKeyboardB", "kTxtKeyboardA", "kTxtKeyboardSemi", "kTxtQ",
    "kTxtW", "kTxtE", "kTxtR",
    // 1840
    "kTxtT", "kTxtY", "kTxtU", "kTxtI", "kTxtO", "kTxtP", "kTxtLeftBracket", "kTxtRightBracket", "kTxtS",
    "kTxtD",
    // 1850
    "kTxtF", "kTxtG", "kTxtH", "kTxtJ", "kTxtK", "kTxtL", "kTxtApostrophe", "kTxtGrave", "kTxtBackslash",
    "kTxtZ",
    // 1860
    "kTxtX", "kTxtV", "kTxtN", "kTxtM", "kTxtAsterisk", "kTxtF2", "kTxtF3", "kTxtF4", "kTxtF5", "kTxtF6",
    // 1870
    "kTxtF7", "kTxtF8", "kTxtF9", "kTxtF10", "kTxtNumLock", "kTxtScrollLock", "kTxtN7", "kTxtN8", "kTxtN9",
    "kTxtN4",
    // 1880
    "kTxtN5", "kTxtN6", "kTxtN1", "kTxtN2", "kTxtN3", "kTxtN0", "kTxtDecimal", "kTxtF11", "kTxtF12",
    "kTxtF13",
    // 1890
    "kTxtF14", "kTxtF15", "kTxtNumPadEqual", "kTxtCircumflex", "kTxtAt", "kTxtUnderscore", "kTxtNumPadEnter",
    "kTxtNumPad ", "kTxtSysRq", "kTxtLWin",
    // 1900
    "kTxtRWin", "kTxtAPPS", "kTxtPower", "kTxtSleep", "kTxtButton1", "kTxtButton2", "kTxtButton3",
    "kTxtButton4", "kTxtButton5", "kTxtButton6",
    // 1910
    "kTxtButton7", "kTxtButton8", "kTxtButton9", "kTxtButton10", "kTxtButton11", "kTxtButton12",
    "kTxtButton13", "kTxtButton14", "kTxtButton15", "kTxtButton16",
    // 1920
    "kTxtButton17", "kTxtButton18", "kTxtButton19", "kTxtButton20", "kTxtLeftJoystickLeft",
    "kTxtLeftJoystickRight", "kTxtLeftJoystickUp", "kTxtLeftJoystickDown", "kTxtRightJoystickLeft",
    "kTxtRightJoystickRight",
    // 1930
    "kTxtRightJoystickUp", "kTxtRightJoystickDown", "kTxtPOVLeft", "kTxtPOVRight", "kTxtPOVUp", "kTxtPOVDown",
    "kTxtWheelLeft", "kTxtWheelRight", "kTxtGasPedal", "kTxtBrakePedal",
    // 1940
    "kTxtAButton2", "kTxtBButton2", "kTxtCButton2", "kTxtXButton2", "kTxtYButton2", "kTxtZButton2",
    "kTxtLeftPaddle", "kTxtRightPaddle", "kTxtGreenButton", "kTxtRedButton",
    // 1950
    "kTxtBlueButton", "kTxtYellowButton", "kTxtLeftWhiteButton", "kTxtRightWhiteButton", "kTxtAButton1",
    "kTxtBButtonTwo", "kTxtCButton3", "kTxtXButton4", "kTxtYButton5", "kTxtZButton6",
    // 1960
    "kTxtThrottle", "kTxtL2Button10", "kTxtR2Button11", "kTxtShifterForward", "kTxtShifterBackward",
    "kTxtNoDrivProfFound", "kTxtControllerNotRec", "kTxtAxis0Left", "kTxtAxis0Right", "kTxtAxis0Up",
    // 1970
    "kTxtAxis0Down", "kTxtAxis1Left", "kTxtAxis1Right", "kTxtAxis1Up", "kTxtAxis1Down", "kTxtAxis2Left",
    "kTxtAxis2Right", "kTxtAxis2Up", "kTxtAxis2Down", "kTxtAxis3Left",
    // 1980
    "kTxtAxis3Right", "kTxtAxis3Up", "kTxtAxis3Down", "kTxtAxis4Left", "kTxtAxis4Right", "kTxtAxis4Up",
    "kTxtAxis4Down", "kTxtAxis5Left", "kTxtAxis5Right", "kTxtAxis5Up",
    // 1990
    "kTxtAxis5Down", "kTxtAxis6Left", "kTxtAxis6Right", "kTxtAxis6Up", "kTxtAxis6Down", "kTxtAxis7Left",
    "kTxtAxis7Right", "kTxtAxis7Up", "kTxtAxis7Down", "kTxtPOV0Left",
    // 2000
    "kTxtPOV0Right", "kTxtPOV0Up", "kTxtPOV0Down", "kTxtPOV1Left", "kTxtPOV1Right", "kTxtPOV1Up",
    "kTxtPOV1Down", "kTxtPOV2Left", "kTxtPOV2Right", "kTxtPOV2Up",
    // 2010
    "kTxtPOV2Down", "kTxtPOV3Left", "kTxtPOV3Right", "kTxtPOV3Up", "kTxtPOV3Down", "kTxtPOV4Left",
    "kTxtPOV4Right", "kTxtPOV4Up", "kTxtPOV4Down", "kTxtPOV5Left",
    // 2020
    "kTxtPOV5Right", "kTxtPOV5Up", "kTxtPOV5Down", "kTxtPOV6Left", "kTxtPOV6Right", "kTxtPOV6Up",
    "kTxtPOV6Down", "kTxtPOV7Left", "kTxtPOV7Right", "kTxtPOV7Up",
    // 2030
    "kTxtPOV7Down", "kTxtRudLeft", "kTxtRudRight", "kTxtWhispered", "kTxtAxis0", "kTxtAxis1", "kTxtAxis2",
    "kTxtAxis3", "kTxtAxis4", "kTxtAxis5",
    // 2040
    "kTxtAxis6", "kTxtAxis7", "kTxtThrottleLeft", "kTxtThrottleRight", "kTxtStatsListType", "kTxtCarType",
    "kTxtDeleteSavedProf", "kTxtNoDeleteSaved", "kTxtYesDeleteSaved", "kTxtWelcomeNote",
    // 2050
    "kTxtTrackDirection2", "kTxtQuitInstalling", "kTxtElminatedFromRace", "kTxtNextArrow", "kTxtNATFirewall",
    "kTxtDButton", "kErrCorruptFiles", "kErrNotSetGraphUnknown", "kErrNotSetGraphDepthBuff",
    "kErrNotEnoughFreeSpace",
    // 2060
    "kErrCouldNotLink", "kErr300MBRequired", "kErrMissingRegistry", "kErrTRQQRZError",
    "kTxtDefaultPlayerName", "kTxtCantLocCDROM", "kTxtInsertCDROM", "kTxtReadMe", "kTxtStickVolume",
    "kTxtRoadEffects",
    // 2070
    "kTxtCollision", "kTxtEngine", "kTxtRoadGrip", "kErrProbInitGraph", "kErrTRQQRZ", "kErrDX81Required",
    "kErrUnabletoCon", "kTxtMurcielago2Line", "kTxtTRQMurcielago2Line", "kTxtDiablo2Line",
    // 2080
    "kTxtTRQDiablo2Line", "kTxttit100", "kTxttit300", "kTxtcred310", "kTxttit400", "kTxtcred410",
    "kTxttit500", "kTxtcred510", "kTxtcred520", "kTxtcred530",
    // 2090
    "kTxtcred540", "kTxtcred550", "kTxtcred560", "kTxttit600", "kTxtcred610", "kTxtcred620", "kTxttit700",
    "kTxtcred710", "kTxttit800", "kTxtcred810",
    // 2100
    "kTxtcred820", "kTxtcred830", "kTxtcred840", "kTxtcred841", "kTxtcred850", "kTxtcred860", "kTxtcred870",
    "kTxtcred880", "kTxtcred890", "kTxtcred900",
    // 2110
    "kTxtcred910", "kTxtcred920", "kTxtcred930", "kTxttit1000", "kTxtcred1010", "kTxtcred1020", "kTxttit1100",
    "kTxtcred1110", "kTxtcred1120", "kTxtcred1130",
    // 2120
    "kTxttit1200", "kTxtcred1210", "kTxttit1300", "kTxtcred1310", "kTxtcred1320", "kTxtcred1330",
    "kTxtcred1340", "kTxtcred1350", "kTxtcred1360", "kTxtcred1370",
    // 2130
    "kTxttit1400", "kTxtcred1410", "kTxtcred1420", "kTxtcred1430", "kTxtcred1440", "kTxttit1500",
    "kTxtcred1510", "kTxtcred1520", "kTxttit1600", "kTxtcred1610",
    // 2140
    "kTxttit1700", "kTxtcred1710", "kTxttit1800", "kTxtcred1810", "kTxtcred1820", "kTxtcred1830",
    "kTxtcred1840", "kTxttit1900", "kTxtcred1910", "kTxtcred1920",
    // 2150
    "kTxtcred1930", "kTxttit2000", "kTxtcred2010", "kTxtcred2020", "kTxttit2100", "kTxtcred2110",
    "kTxttit2112", "kTxtcred2114", "kTxttit2200", "kTxttit2300",
    // 2160
    "kTxtcred2310", "kTxttit2400", "kTxtcred2410", "kTxttit2500", "kTxtcred2510", "kTxtcred2520",
    "kTxttit2600", "kTxtcred2610", "kTxttit2700", "kTxtcred2710",
    // 2170
    "kTxtcred2720", "kTxttit2800", "kTxtcred2801", "kTxtcred2802", "kTxtcred2803", "kTxtcred2804",
    "kTxtcred2805", "kTxtcred2806", "kTxtcred2807", "kTxtcred2808",
    // 2180
    "kTxtcred2809", "kTxtcred2810", "kTxtcred2811", "kTxtcred2812", "kTxtcred2813", "kTxtcred2814",
    "kTxtcred2815", "kTxtcred2816", "kTxtcred2817", "kTxtcred2818",
    // 2190
    "kTxtcred2819", "kTxttit2900", "kTxttit3000", "kTxtcred3010", "kTxttit3100", "KTxtcred3110",
    "kTxttit3200", "kTxtcred3210", "kTxtcred3211", "kTxtcred3212",
    // 2200
    "kTxtcred3213", "kTxtcred3214", "kTxtcred3215", "kTxtcred3216", "kTxtcred3217", "kTxtcred3218",
    "kTxtcred3219", "kTxtcred3220", "kTxtcred3221", "kTxtcred3222",
    // 2210
    "kTxtcred3223", "kTxtcred3224", "kTxtcred3225", "kTxtcred3226", "kTxttit3240", "kTxtcred3242",
    "kTxtcred3243", "kTxtcred3244", "kTxtcred3245", "kTxtcred3246",
    // 2220
    "kTxtcred3247", "kTxttit3300", "kTxttit3400", "kTxtcred3410", "kTxttit3500", "kTxtcred3510",
    "kTxtcred3520", "kTxttit3600", "kTxtcred3610", "kTxtcred3611",
    // 2230
    "kTxtcred3612", "kTxtcred3613", "kTxtcred3614", "kTxtcred3615", "kTxtcred3616", "kTxttit3700",
    "kTxttit3800", "kTxtcred3810", "kTxttit3900", "kTxtcred3910",
    // 2240
    "kTxttit4000", "kTxtcred4020", "kTxttit4100", "kTxtcred4110", "kTxtcred4120", "kTxttit4200",
    "kTxttit4300", "kTxttit4400", "kTxtcred4410", "kTxtcred4420",
    // 2250
    "kTxttit4500", "kTxtcred4510", "kTxttit4600", "kTxttit4700", "kTxtcred4710", "kTxttit4800",
    "kTxtcred4810", "kTxttit4900", "kTxtcred4910", "kTxttit5000",
    // 2260
    "kTxtcred5010", "kTxttit5100", "kTxtcred5110", "kTxttit5200", "kTxttit5300", "kTxtcred5310",
    "kTxttit5400", "kTxtcred5410", "kTxtcred5420", "kTxttit5500",
    // 2270
    "kTxtcred5510", "kTxtcred5520", "kTxtcred5530", "kTxttit5600", "kTxtcred5610", "kTxttit5700",
    "kTxtcred5730", "kTxttit5732", "kTxttit5734", "kTxtcred5736",
    // 2280
    "kTxtcred5738", "kTxtcred5740", "kTxtcred5742", "kTxtcred5744", "kTxttit5750", "kTxtcred5754",
    "kTxtcred5756", "kTxtcred5758", "kTxtcred5760", "kTxtcred5762",
    // 2290
    "kTxtcred5764", "kTxtcred5766", "kTxtcred5768", "kTxtcred5770", "kTxtcred5772", "kTxttit5800",
    "kTxttit5900", "kTxtcred5910", "kTxtcred5920", "kTxtcred5930",
    // 2300
    "kTxttit6000", "kTxtcred6010", "kTxtcred6020", "kTxttit6100", "kTxtcred6110", "kTxtcred6120",
    "kTxttit6200", "kTxtcred6210", "kTxtcred6220", "kTxttit6300",
    // 2310
    "kTxtcred6310", "kTxtcred6320", "kTxtcred6330", "kTxttit6400", "kTxtcred6410", "kTxtcred6420",
    "kTxtcred6430", "kTxtcred6440", "kTxttit6500", "kTxtcred6510",
    // 2320
    "kTxttit6600", "kTxtcred6610", "kTxtcred6620", "kTxtcred6630", "kTxttit6700", "kTxtcred6710",
    "kTxtcred6720", "kTxttit6800", "kTxtcred6810", "kTxtcred6820",
    // 2330
    "kTxttit6900", "kTxtcred6910", "kTxtcred6920", "kTxtcred6930", "kTxtcred6940", "kTxtcred6950",
    "kTxtcred6960", "kTxtcred6970", "kTxtcred6980", "kTxtcred6990",
    // 2340
    "kTxttit7000", "kTxtcred7010", "kTxtcred7011", "kTxtcred7012", "kTxtcred7013", "kTxtcred7014",
    "kTxtcred7015", "kTxtcred7016", "kTxtcred7017", "kTxtcred7018",
    // 2350
    "kTxtcred7019", "kTxtcred7020", "kTxtcred7021", "kTxtcred7022", "kTxtcred7023", "kTxtcred7024",
    "kTxtcred7025", "kTxtcred7026", "kTxtcred7027", "kTxtcred7028",
    // 2360
    "kTxtcred7029", "kTxtcred7030", "kTxtcred7031", "kTxtcred7032", "kTxtcred7033", "kTxtcred7034",
    "kTxtcred7035", "kTxtcred7036", "kTxtcred7037", "kTxtcred7038",
    // 2370
    "kTxtcred7039", "kTxtcred7040", "kTxtcred7041", "kTxtcred7042", "kTxtcred7043", "kTxtcred7044",
    "kTxtcred7045", "kTxtcred7046", "kTxtcred7047", "kTxtcred7048",
    // 2380
    "kTxtcred7049", "kTxtcred7050", "kTxtcred7051", "kTxtcred7052", "kTxtcred7053", "kTxttit7100",
    "kTxtcred7110", "kTxtcred7120", "kTxtcred7130", "kTxttit7200",
    // 2390
    "kTxtcred7210", "kTxttit7300", "kTxtcred7310", "kTxttit7400", "kTxtcred7410", "kTxtcred7420",
    "kTxttit7500", "kTxtcred7510", "kTxtcred7520", "kTxttit7600",
    // 2400
    "kTxtcred7610", "kTxtcred7620", "kTxtcred7630", "kTxttit7700", "kTxtcred7710", "kTxtcred7720",
    "kTxtcred7730", "kTxtcred7740", "kTxtcred7750", "kTxttit7800",
    // 2410
    "kTxtcred7810", "kTxtcred7820", "kTxttit7900", "kTxtcred7910", "kTxtcred7920", "kTxttit8000",
    "kTxtcred8010", "kTxttit8100", "kTxtcred8110", "kTxtcred8120",
    // 2420
    "kTxttit8200", "kTxtcred8210", "kTxttit8300", "kTxtcred8310", "kTxtcred8320", "kTxtcred8330",
    "kTxttit8400", "kTxttit8500", "kTxtcred8510", "kTxttit8600",
    // 2430
    "kTxtcred8610", "kTxttit8700", "kTxtcred8710", "kTxttit8800", "kTxtcred8810", "kTxtcred8812",
    "kTxtcred8814", "kTxtcred8816", "kTxtcred8818", "kTxtcred8820",
    // 2440
    "kTxtcred8822", "kTxtcred8824", "kTxtcred8826", "kTxtcred8828", "kTxtcred8830", "kTxtcred8832",
    "kTxtcred8834", "kTxtcred8836", "kTxtcred8838", "kTxtcred8840",
    // 2450
    "kTxtcred8842", "kTxtcred8844", "kTxtcred8846", "kTxtcred8848", "kTxtcred8850", "kTxtcred8852",
    "kTxtcred8854", "kTxtcred8856", "kTxtcred8858", "kTxtcred8860",
    // 2460
    "kTxtcred8862", "kTxtcred8864", "kTxtcred8866", "kTxtcred8868", "kTxtcred8870", "kTxtcred8872",
    "kTxtcred8874", "kTxtcred8876", "kTxtcred8878", "kTxtcred8880",
    // 2470
    "kTxtcred8882", "kTxtcred8884", "kTxtcred8886", "kTxtcred8888", "kTxtcred8890", "kTxtcred8892",
    "kTxtcred8894", "kTxtcred8896", "kTxtcred8898", "kTxtcred8900",
    // 2480
    "kTxtcred8902", "kTxtcred8904", "kTxtcred8906", "kTxtcred8908", "kTxtcred8910", "kTxtcred8912",
    "kTxtcred8914", "kTxtcred8916", "kTxtcred8918", "kTxtcred8920",
    // 2490
    "kTxtcred8921", "kTxtcred8922", "kTxtcred8924", "kTxtcred8926", "kTxtcred8928", "kTxtcred8930",
    "kTxtcred8932", "kTxtcred8934", "kTxtcred8936", "kTxtcred8938",
    // 2500
    "kTxtcred8940", "kTxtcred8942", "kTxtcred8944", "kTxtcred8946", "kTxtcred8948", "kTxtcred8950",
    "kTxtcred8952", "kTxtcred8954", "kTxtcred8956", "kTxtcred8958",
    // 2510
    "kTxtcred8960", "kTxtcred8961", "kTxtcred8962", "kTxtcred8964", "kTxtcred8966", "kTxtcred8968",
    "kTxtcred8970", "kTxtcred8972", "kTxtcred8974", "kTxtcred8976",
    // 2520
    "kTxtcred8978", "kTxtcred8980", "kTxtcred8982", "kTxtcred8984", "kTxtcred8986", "kTxtcred8988",
    "kTxtcred8990", "kTxtcred8992", "kTxtcred8994", "kTxtcred8996",
    // 2530
    "kTxtcred8998", "kTxtcred9000", "kTxtcred9002", "kTxtcred9003", "kTxtcred9004", "kTxtcred9006",
    "kTxtcred9008", "kTxtcred9010", "kTxtcred9012", "kTxtcred9014",
    // 2540
    "kTxtcred9016", "kTxtcred9018", "kTxtcred9020", "kTxtcred9022", "kTxtcred9024", "kTxtcred9026",
    "kTxtcred9028", "kTxtcred9030", "kTxtcred9032", "kTxtcred9034",
    // 2550
    "kTxtcred9036", "kTxtcred9038", "kTxtcred9040", "kTxtcred9042", "kTxtcred9044", "kTxtcred9046",
    "kTxtcred9048", "kTxtcred9050", "kTxtcred9052", "kTxtcred9054",
    // 2560
    "kTxtcred9056", "kTxtcred9058", "kTxtcred9060", "kTxttit9100", "kTxtcred9102", "kTxtcred9103",
    "kTxtcred9104", "kTxtcred9105", "kTxtcred9106", "kTxtcred9108",
    // 2570
    "kTxtcred9109", "kTxtcred9110", "kTxtcred9112", "kTxtcred9113", "kTxtcred9114", "kTxtcred9116",
    "kTxtcred9118", "kTxtcred9120", "kTxtcred9122", "kTxtcred9124",
    // 2580
    "kTxtcred9126", "kTxtcred9128", "kTxtcred9130", "kTxtcred9132", "kTxtcred9133", "kTxtcred9134",
    "kTxtcred9136", "kTxtcred9138", "kTxtcred9140", "kTxtcred9142",
    // 2590
    "kTxtcred9144", "kTxtcred9146", "kTxtcred9148", "kTxtcred9150", "kTxtcred9152", "kTxtcred9154",
    "kTxtcred9156", "kTxtcred9158", "kTxtcred9160", "kTxtcred9162",
    // 2600
    "kTxtcred9163", "kTxtcred9164", "kTxtcred9166", "kTxtcred9167", "kTxtcred9168", "kTxtcred9170",
    "kTxtcred9172", "kTxtcred9174", "kTxtcred9176", "kTxtcred9178",
    // 2610
    "kTxtcred1000000", "kTxtEngServRejPass", "kTxtEngTrakVote", "kTxtEngRandom", "kTxtEngStandard",
    "kTxtEngLapKO", "kTxtEngPlayer", "kTxtEngCoastalParklands", "kTxtEngNationalForest", "kTxtEngScenicDrive",
    // 2620
    "kTxtEngIslandOutskirts", "kTxtEngPalmCityIsland", "kTxtEngTropicalSunset", "kTxtEngFallWinds",
    "kTxtEngAlpineTrail", "kTxtEngAutumnCrossing", "kTxtEngWineCountry", "kTxtEngCalypsoCoast",
    "kTxtEngMediterraneanParadise", "kTxtReserved2629",
    // 2630
    "kTxt24Cars", "kTxtDozensTracks", "kTxtRaceModes", "kTxtCareerModes", "kTxt60PlusEvents",
    "kTxtCustomizable", "kTxtAvailability", "kTxtPS_RegTradeMark", "kTxtQrzDemo", "kTxtUnInstallQrzDemo",
    // 2640
    "kTxtPlayDemoQ",
};
