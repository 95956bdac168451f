# The download property-page frame and selection helpers, the wizard host, the schedule wizard.
list(APPEND DIALOGS_SOURCES src/DownloadPropertyPage.cpp src/PPCWizard.cpp src/ScheduleWizard.cpp src/SchedulePages.cpp)
list(APPEND DIALOGS_TEST_SOURCES tests/frames/DownloadSelectionTests.cpp tests/frames/PropertyFrameTests.cpp tests/frames/WizardTests.cpp tests/frames/ScheduleWizardTests.cpp)
list(APPEND DIALOGS_TEST_SETUP vexo_dialogs_frames_test_setup)

vexo_dialogs_resources(vexo_dialogs_frames_res res/frames.rc)

function(vexo_dialogs_frames_test_setup)
  vexo_add_resource_script(vexo_dialogs_tests tests/frames/frames_tests.rc)
  target_compile_definitions(vexo_dialogs_tests PRIVATE
    FRAMES_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/frames/golden")
  # Every dialog picture again on the small screen.
  vexo_add_screen_runs(vexo_dialogs_tests SCREENS 240x320@96 FILTER *Look*)
endfunction()
