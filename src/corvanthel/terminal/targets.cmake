# Terminal tabs: the tab list, each tab's connection and controller, the sheets that ask
# the user (trust, connect) and the copy-mode hint.
corvanthel_library(corvanthel_terminal
  SOURCES
    terminal/TerminalText.cpp
    terminal/TerminalSource.cpp
    terminal/StreamReader.cpp
    terminal/BackoffTimer.cpp
    terminal/OutputPump.cpp
    terminal/TerminalController.cpp
    terminal/TerminalTab.cpp
    terminal/SessionsModel.cpp
    terminal/SheetPieces.cpp
    terminal/TrustSheet.cpp
    terminal/ConnectSheet.cpp
    terminal/CopyModeHint.cpp
  PUBLIC_LIBS corvanthel_shell corvanthel_widgets corvanthel_host_routing ssh_engine terminal_view Qt6::Widgets)

corvanthel_tests(terminal_tests
  SOURCES
    terminal/tests/TerminalTextTests.cpp
    terminal/tests/OutputPumpTests.cpp
    terminal/tests/SessionsModelTests.cpp
    terminal/tests/TerminalTabTests.cpp
    terminal/tests/SheetTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_terminal Qt6::Test
  PEERS sshd sshd-target telnetd)

# The sheets as a person sees them, on a private X server; screenshots stay in the build
# folder.
if(CORVANTHEL_TESTS)
  add_executable(terminal_screenshot_tests
    terminal/tests/ScreenshotTests.cpp ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(terminal_screenshot_tests PRIVATE corvanthel_terminal Qt6::Test
    corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(terminal_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/terminal-screenshots $<TARGET_FILE:terminal_screenshot_tests>)
endif()

corvanthel_tests(terminal_liveness_tests
  SOURCES
    terminal/tests/TerminalLivenessTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_terminal Qt6::Test
  PEERS sshd)
