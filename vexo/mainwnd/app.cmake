# The application object, the frame, the view, its messages and commands, the program and its resources.
list(APPEND MAINWND_SOURCES
  src/MainApp.cpp
  src/AboutDlg.cpp
  src/MainFrame.cpp
  src/MainView.cpp
  src/ManagerQuestions.cpp
  src/MemoryDC.cpp
  src/ViewMessages.cpp
  src/ViewCommands.cpp
  src/GlobalCommands.cpp
  src/SettingsCommands.cpp
  src/DownloadCommands.cpp
  src/DialogCommands.cpp
  src/OptionCommands.cpp)
list(APPEND MAINWND_TEST_SOURCES
  tests/DataFilePathTests.cpp
  tests/FrameTests.cpp
  tests/ViewMessageTests.cpp
  tests/KeptPageTests.cpp
  tests/ViewLifecycleTests.cpp
  tests/GlobalCommandTests.cpp
  tests/SettingsCommandTests.cpp
  tests/DownloadCommandTests.cpp
  tests/DialogCommandTests.cpp
  tests/OptionCommandTests.cpp
  tests/ManagerQuestionTests.cpp)
