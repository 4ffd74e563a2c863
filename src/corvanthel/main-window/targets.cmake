# The main window: its state and the helpers beside it, and the window itself.
corvanthel_library(corvanthel_main_window
  SOURCES
    main-window/VaultListReload.cpp
    main-window/SidebarSheet.cpp
    main-window/HostActivation.cpp
    main-window/StatusTexts.cpp
    main-window/KeptEditors.cpp
    main-window/EditorTabs.cpp
    main-window/LeaveQuestion.cpp
    main-window/EditorPanes.cpp
    main-window/MainWindowModel.cpp
    main-window/ShownTab.cpp
    main-window/TabStrip.cpp
    main-window/TabStripActions.cpp
    main-window/SessionReconnect.cpp
    main-window/StatusBarView.cpp
    main-window/MainWindow.cpp
    main-window/MainWindowToolbar.cpp
    main-window/MainWindowTabs.cpp
    main-window/MainWindowSheets.cpp
    main-window/MenuSheetRouting.cpp
    main-window/FileTabs.cpp
    main-window/LayoutCapture.cpp
    main-window/LayoutRestore.cpp
    main-window/LockResume.cpp
  PUBLIC_LIBS corvanthel_file_tab corvanthel_file_routing corvanthel_shell corvanthel_settings
    corvanthel_tabs corvanthel_widgets corvanthel_terminal corvanthel_editor
    corvanthel_terminal_routing corvanthel_sidebar corvanthel_host_test corvanthel_key_manager
    vault_store ssh_engine
    Qt6::Widgets)

corvanthel_tests(main_window_tests
  SOURCES
    main-window/tests/StatusTextsTests.cpp
    main-window/tests/MainWindowModelTests.cpp
    main-window/tests/TabStripTests.cpp
    main-window/tests/HostActivationTests.cpp
    main-window/tests/MainWindowTests.cpp
    main-window/tests/EditorTabsTests.cpp
    main-window/tests/LeaveQuestionTests.cpp
    main-window/tests/LayoutTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_main_window vault_core_test_doubles platform_test_doubles Qt6::Test
  PEERS sshd)

# The road of one request through the real window, on a private X server against the
# test servers; screenshots kept in the build folder.
if(CORVANTHEL_TESTS)
  add_executable(main_window_end_to_end_tests
    main-window/tests/MainWindowEndToEndTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(main_window_end_to_end_tests PRIVATE corvanthel_app vault_core_test_doubles
    platform_test_doubles Qt6::Test corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(main_window_end_to_end
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/screenshots $<TARGET_FILE:main_window_end_to_end_tests>
    PEERS sshd sshd-target telnetd)
endif()

# Every sheet inside the window it covers, at the window's default size and at 1024x640:
# geometry checked on a private X server without a window manager.
if(CORVANTHEL_TESTS)
  add_executable(sheet_fit_tests
    main-window/tests/SheetFitTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(sheet_fit_tests PRIVATE corvanthel_app vault_core_test_doubles
    platform_test_doubles Qt6::Test corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(sheet_fit
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/screenshots $<TARGET_FILE:sheet_fit_tests>)
endif()

# What a new user sees first, in the real window at its default and its smallest size in
# both themes: screenshots kept in the build folder, with the checks that need no pixels.
if(CORVANTHEL_TESTS)
  add_executable(first_hour_screenshot_tests
    main-window/tests/FirstHourScreenshotTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(first_hour_screenshot_tests PRIVATE corvanthel_app vault_core_test_doubles
    platform_test_doubles Qt6::Test corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(first_hour_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/screenshots $<TARGET_FILE:first_hour_screenshot_tests>)
endif()

# The whole window with an editor tab shown: its keys, its strip chip and its close
# question.
corvanthel_tests(editor_window_tests
  SOURCES
    main-window/tests/EditorShortcutTests.cpp
    main-window/tests/EditorChipTests.cpp
    main-window/tests/EditorLeaveTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_app vault_core_test_doubles platform_test_doubles Qt6::Test)

# The file-manager tab through the real window, on a private X server against the SFTP,
# FTPS and S3 test servers, with the X pointer doing the drags.
if(CORVANTHEL_TESTS)
  add_executable(file_tab_end_to_end_tests
    main-window/tests/FileTabEndToEndTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(file_tab_end_to_end_tests PRIVATE corvanthel_app vault_core_test_doubles
    platform_test_doubles Qt6::Test corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(file_tab_end_to_end
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/screenshots $<TARGET_FILE:file_tab_end_to_end_tests>
    PEERS sshd vsftpd s3rver
    TIMEOUT 900)
endif()

# The session layout across a real restart: a first run of the application object, then
# the application binary started again, unlocked and resumed from the X keyboard.
if(CORVANTHEL_TESTS)
  add_executable(layout_end_to_end_tests
    main-window/tests/LayoutEndToEndTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(layout_end_to_end_tests PRIVATE corvanthel_app vault_core_test_doubles
    platform_test_doubles Qt6::Test corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(layout_end_to_end
    COMMAND env CORVANTHEL_BINARY=$<TARGET_FILE:corvanthel>
      bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/screenshots $<TARGET_FILE:layout_end_to_end_tests>
    PEERS sshd
    TIMEOUT 600)
endif()
