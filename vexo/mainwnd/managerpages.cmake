# The Groups, Scheduler, Log, Sites and Options pages.
list(APPEND MAINWND_SOURCES
  src/RowPages.cpp
  src/GroupsPane.cpp
  src/SchedulerPane.cpp
  src/AppLogPane.cpp
  src/EscapedNames.cpp
  src/SitesPane.cpp
  src/OptionsPane.cpp
  src/PageCommands.cpp)
list(APPEND MAINWND_TEST_SOURCES
  tests/GroupsPageTests.cpp
  tests/SchedulerPageTests.cpp
  tests/LogPageTests.cpp
  tests/SitesPageTests.cpp
  tests/OptionsPageTests.cpp)
list(APPEND MAINWND_SMALL_SCREEN_TESTS GroupsPage* NestedGroupsPage* SchedulerPage* LogPage* SitesPage* OptionsPage* WrapLogText*
  SiteRow* ShortenText*)
