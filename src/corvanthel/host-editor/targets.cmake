# The host editor: the sheet's state, its save and connection test, and the sheet itself.
corvanthel_library(corvanthel_host_editor
  SOURCES
    host-editor/HostEditorState.cpp
    host-editor/HostTest.cpp
    host-editor/HostSave.cpp
    host-editor/HostEditorModel.cpp
    host-editor/HostEditorDialog.cpp
    host-editor/HostEditorSections.cpp
    host-editor/HostEditorTestRow.cpp
    host-editor/HostEditorWiring.cpp
    host-editor/HostEditorRefresh.cpp
    host-editor/HostEditorSheets.cpp
  PUBLIC_LIBS corvanthel_shell corvanthel_widgets corvanthel_rule_editor corvanthel_key_manager
    vault_store Qt6::Widgets)

corvanthel_tests(host_editor_tests
  SOURCES
    host-editor/tests/HostEditorStateTests.cpp
    host-editor/tests/HostSaveTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_host_editor Qt6::Test)

# The window's side of the connection test: a real SSH connection opened and closed.
corvanthel_library(corvanthel_host_test
  SOURCES host-editor/HostConnectionTest.cpp
  PUBLIC_LIBS corvanthel_host_editor corvanthel_terminal_routing ssh_engine)

corvanthel_tests(host_connection_tests
  SOURCES
    host-editor/tests/HostConnectionTestTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
  LIBS corvanthel_host_test
  PEERS sshd)

# The sheet as a person sees it: run on a private X server, screenshots kept in the build
# folder.
if(CORVANTHEL_TESTS)
  add_executable(host_editor_screenshot_tests
    host-editor/tests/HostEditorScreenshotTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(host_editor_screenshot_tests PRIVATE corvanthel_host_editor
    platform_test_doubles Qt6::Test corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(host_editor_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/host-editor-screenshots $<TARGET_FILE:host_editor_screenshot_tests>)
endif()

# A host made through the sheet's widgets in the real window, tested, saved and opened,
# on a private X server against the test servers; screenshots kept in the build folder.
if(CORVANTHEL_TESTS)
  add_executable(host_editor_end_to_end_tests
    host-editor/tests/HostEditorEndToEndTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(host_editor_end_to_end_tests PRIVATE corvanthel_app
    vault_core_test_doubles platform_test_doubles Qt6::Test corvanthel_testsupport GTest::gtest
    GTest::gtest_main)
  corvanthel_script_test(host_editor_end_to_end
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/host-editor-screenshots
      $<TARGET_FILE:host_editor_end_to_end_tests>
    PEERS sshd)
endif()
