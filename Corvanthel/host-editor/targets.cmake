# The host editor: the sheet's state, its save and connection test, and the sheet itself.
corvanthel_library(corvanthel_host_editor
  SOURCES
    host-editor/HostEditorState.cpp
    host-editor/HostTest.cpp
    host-editor/HostSave.cpp
    host-editor/HostEditorModel.cpp
  PUBLIC_LIBS corvanthel_shell VaultStore Qt6::Widgets)

corvanthel_tests(host_editor_tests
  SOURCES
    host-editor/tests/HostEditorStateTests.cpp
    host-editor/tests/HostSaveTests.cpp
    ${CMAKE_SOURCE_DIR}/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_host_editor Qt6::Test)

# The window's side of the connection test: a real SSH connection opened and closed.
corvanthel_library(corvanthel_host_test
  SOURCES host-editor/HostConnectionTest.cpp
  PUBLIC_LIBS corvanthel_host_editor corvanthel_terminal_routing SSHEngine)

corvanthel_tests(host_connection_tests
  SOURCES
    host-editor/tests/HostConnectionTestTests.cpp
    ${CMAKE_SOURCE_DIR}/vault-store/tests/VaultTestSupport.cpp
  LIBS corvanthel_host_test
  PEERS sshd)
