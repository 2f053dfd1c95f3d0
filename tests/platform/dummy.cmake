# The logic tests that need no system, built against the dummy platform
# (LANTERN_PLATFORM=dummy): settings text, features, bindings, arguments,
# the command line, UTF-8 paths and input scripts. The cases that read or
# write real files (the settings round trips, bindings files, disc images,
# imported saves) need a system and stay out; on the dummy they fail as they
# should, since every file call is refused.
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(dummy_logic_tests
  ${PROJECT_SOURCE_DIR}/app/script.cpp
  ${PROJECT_SOURCE_DIR}/tests/app/script_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/recomp/ini_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/recomp/features_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/recomp/bindings_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/launcher/description_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/launcher/launch_args_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/launcher/steam_shortcuts_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/command_line_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/text_path_test.cpp
)
target_compile_options(dummy_logic_tests PRIVATE ${LANTERN_WARNINGS})
target_include_directories(dummy_logic_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(dummy_logic_tests PRIVATE lf_core GTest::gtest_main)
set(_needs_files
  Ini.RoundTripKeepsEverythingItDoesNotTouchByteForByte Ini.CrLfFilesLoadCleanAndKeepTheirLineEndsForNewLinesToo
  Ini.EachLineKeepsItsOwnEndAndNewLinesTakeTheMostCommonOne Ini.AByteOrderMarkIsReadPastAndWrittenBack
  Ini.Utf16AndNulBytesAreUnreadableAndNeverSavedOver Ini.MissingFileLoadsEmptyAndSaveCreatesFolders
  Ini.SaveKeepsTheFilesPermissions
  Bindings.LinesApplyByTheirRules Bindings.ARebindReadsBackFromHandEditedFiles
  Bindings.WritingRoundTripsAndNamesEmptySlotsNone
  Description.FullscreenDefaultFollowsGamescopeAndTheSteamDeck
  Description.PreparedDiscSearchClimbsAtMostThreeFoldersAndTakesTheFirstAccepted
  LaunchArgs.ImportedSaveIsUsedOnlyWhenItIsABackupMemoryImageDirectlyInImports
  LaunchArgs.NonAsciiFoldersReachTheCommandLineAsUtf8 LaunchArgs.HdAssetsFromTheSettingOrBesideTheLauncher
  LaunchArgs.TheOtherDiscIsPassedWhenItIsTheMatchingHalf)
list(JOIN _needs_files ":" _needs_files)
gtest_discover_tests(dummy_logic_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-${_needs_files}")
