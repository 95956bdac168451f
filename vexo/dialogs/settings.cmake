# The download settings pages: General, Connection, Traffic, Protocol, Proxy, Others, Integrity, and their openers.
list(APPEND DIALOGS_SOURCES
  src/DownloadSettings.cpp
  src/DownloadsGeneralDlg.cpp
  src/DownloadsConnectionDlg.cpp
  src/DownloadsTrafficsDlg.cpp
  src/DownloadsProtocoldlg.cpp
  src/DownloadsProxyDlg.cpp
  src/DownloadsOthersDlg.cpp
  src/DownloadsHashDlg.cpp)
list(APPEND DIALOGS_TEST_SOURCES
  tests/settings/SettingsPagesTests.cpp
  tests/settings/SettingsLiveTests.cpp)
list(APPEND DIALOGS_TEST_SETUP vexo_dialogs_settings_test_setup)

vexo_dialogs_resources(vexo_dialogs_settings_res res/settings.rc)

function(vexo_dialogs_settings_test_setup)
  target_compile_definitions(vexo_dialogs_tests PRIVATE
    SETTINGS_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/settings/golden")
  # The pages' width on the narrow and square screens, where a scroll bar takes room beside the controls.
  vexo_add_screen_runs(vexo_dialogs_tests SCREENS 240x240@96 320x240@96 FILTER *InsideThePagesWidth*)
endfunction()
