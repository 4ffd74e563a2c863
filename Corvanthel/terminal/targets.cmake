# Terminal tabs: the tab list, each tab's connection and controller, the host-key prompt
# bridge and the sheets that ask the user (trust, connect) and the copy-mode hint.
corvanthel_library(corvanthel_terminal
  SOURCES
    terminal/TerminalText.cpp
    terminal/TerminalSource.cpp
    terminal/StreamReader.cpp
    terminal/BackoffTimer.cpp
    terminal/TerminalController.cpp
    terminal/TerminalTab.cpp
    terminal/SessionsModel.cpp
    terminal/HostKeyPromptBridge.cpp
  PUBLIC_LIBS corvanthel_shell SSHEngine terminal_view Qt6::Widgets)

corvanthel_tests(terminal_tests
  SOURCES
    terminal/tests/TerminalTextTests.cpp
    terminal/tests/SessionsModelTests.cpp
    terminal/tests/HostKeyPromptBridgeTests.cpp
    terminal/tests/TerminalTabTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_terminal Qt6::Test
  PEERS sshd sshd-target telnetd)
