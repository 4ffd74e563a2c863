# The export and import sheets, the vault editor, the fingerprint sheet, the Settings
# window with its panes, and About, opened from the window's menus.
corvanthel_library(corvanthel_settings
  SOURCES
    settings/Sheet.cpp
    settings/FileChooser.cpp
    settings/ExportSheetModel.cpp
    settings/ExportSheet.cpp
    settings/ImportSheetModel.cpp
    settings/ImportSheet.cpp
    settings/VaultEditorModel.cpp
    settings/VaultEditorSheet.cpp
    settings/FingerprintSwitch.cpp
    settings/FingerprintSheet.cpp
    settings/SettingsForm.cpp
    settings/GeneralSettings.cpp
    settings/AppearanceSettings.cpp
    settings/TerminalSettings.cpp
    settings/SecuritySettings.cpp
    settings/SettingsWindow.cpp
    settings/AboutWindow.cpp
    settings/SheetPresenter.cpp
  PUBLIC_LIBS corvanthel_shell)

corvanthel_tests(sheets_tests
  SOURCES
    settings/tests/ExportImportTests.cpp
    settings/tests/VaultEditorTests.cpp
    settings/tests/SettingsTests.cpp
    settings/tests/SecurityTests.cpp
    settings/tests/SheetPresenterTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_app vault_core_test_doubles platform_test_doubles Qt6::Test)

# The import sheet closed while it writes: the window's lists and the forwarding service
# still follow the vault (tunnels to the sshd test server).
corvanthel_tests(import_follow_up_tests
  SOURCES
    settings/tests/ImportFollowUpTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_app vault_core_test_doubles platform_test_doubles Qt6::Test
  PEERS sshd)

# Every sheet and Settings pane as a person sees it: on a private X server, screenshots
# kept in the build folder.
if(CORVANTHEL_TESTS)
  add_executable(sheets_screenshot_tests
    settings/tests/SheetScreenshotTests.cpp ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(sheets_screenshot_tests PRIVATE corvanthel_app vault_core_test_doubles
    platform_test_doubles Qt6::Test corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(sheets_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/screenshots $<TARGET_FILE:sheets_screenshot_tests>)
endif()
