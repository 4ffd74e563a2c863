# The key manager and known hosts screens: their models and the widgets over them, opened
# from the sidebar and from the host editor.
corvanthel_library(corvanthel_key_manager
  SOURCES
    key-manager/KeyTexts.cpp
    key-manager/KeyFormCheck.cpp
    key-manager/KeyClipboard.cpp
    key-manager/KeyFormModel.cpp
    key-manager/GenerateKeyModel.cpp
    key-manager/KeyManagerModel.cpp
    key-manager/KnownHostsModel.cpp
    key-manager/KeyTextArea.cpp
    key-manager/KeySheetParts.cpp
    key-manager/PaneParts.cpp
    key-manager/KeyFormSheet.cpp
    key-manager/GenerateKeySheet.cpp
    key-manager/KeyManagerPane.cpp
    key-manager/KnownHostsPane.cpp
  PUBLIC_LIBS corvanthel_shell corvanthel_widgets ssh_engine vault_store Qt6::Widgets)

corvanthel_tests(key_manager_tests
  SOURCES
    key-manager/tests/KeyManagerModelTests.cpp
    key-manager/tests/KeyTextAreaTests.cpp
    key-manager/tests/KeyManagerPaneTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_key_manager Qt6::Test)

# The key screens as a person sees them: run on a private X server, screenshots kept in the
# build folder.
if(CORVANTHEL_TESTS)
  add_executable(key_manager_screenshot_tests
    key-manager/tests/KeyScreenshotTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(key_manager_screenshot_tests PRIVATE corvanthel_key_manager Qt6::Test
    corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(key_manager_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/key-manager-screenshots
      $<TARGET_FILE:key_manager_screenshot_tests>)
endif()

# Keys made and imported in the real window and used to log in, on a private X server
# against the test servers; screenshots kept in the build folder.
if(CORVANTHEL_TESTS)
  add_executable(key_manager_end_to_end_tests
    key-manager/tests/KeyManagerEndToEndTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(key_manager_end_to_end_tests PRIVATE corvanthel_app
    vault_core_test_doubles platform_test_doubles Qt6::Test corvanthel_testsupport GTest::gtest
    GTest::gtest_main)
  corvanthel_script_test(key_manager_end_to_end
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/key-manager-screenshots
      $<TARGET_FILE:key_manager_end_to_end_tests>
    PEERS sshd dropbear)
endif()
