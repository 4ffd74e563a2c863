# The file-manager tab: the tab's model with its own queue, its console, the transfer queue
# panel, the conflict prompt and the in-place confirmation, each a model testable without a
# window and a thin widget, and the tab's view over its two panes.
corvanthel_library(corvanthel_file_tab
  SOURCES
    file-tab/SFTPConsole.cpp
    file-tab/ConsoleView.cpp
    file-tab/QueueRows.cpp
    file-tab/TransferQueueModel.cpp
    file-tab/TransferQueuePanel.cpp
    file-tab/ConflictPrompt.cpp
    file-tab/ConflictPromptSheet.cpp
    file-tab/KeyboardConfirmation.cpp
    file-tab/KeyboardConfirmationView.cpp
    file-tab/PulsingNetworkIcon.cpp
    file-tab/PaneCard.cpp
    file-tab/TabTransfers.cpp
    file-tab/DropCopy.cpp
    file-tab/SFTPTab.cpp
    file-tab/PaneReconnect.cpp
    file-tab/EditorOpening.cpp
    file-tab/PaneColumn.cpp
    file-tab/PaneColumnView.cpp
    file-tab/SFTPTabView.cpp
  PUBLIC_LIBS corvanthel_file_ops corvanthel_file_pane_view corvanthel_file_pane corvanthel_shell
    corvanthel_widgets file_transfer vault_store Qt6::Widgets)

corvanthel_tests(file_tab_tests
  SOURCES
    file-tab/tests/ConsoleTests.cpp
    file-tab/tests/QueueRowsTests.cpp
    file-tab/tests/TransferQueueModelTests.cpp
    file-tab/tests/TransferQueuePanelTests.cpp
    file-tab/tests/ConflictPromptTests.cpp
    file-tab/tests/KeyboardConfirmationTests.cpp
    file-tab/tests/PulsingNetworkIconTests.cpp
    file-tab/tests/PaneCardTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_tab Qt6::Test)

# The tab's model without a window: its queue over the local disk.
corvanthel_tests(file_tab_model_tests
  SOURCES
    file-tab/tests/SFTPTabTests.cpp
    file-tab/tests/EditorOpeningTests.cpp
    file-tab/tests/PaneColumnTests.cpp
    file-tab/tests/PaneReconnectTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_tab Qt6::Test)

# The queue over a connection to sshd that is cut mid-transfer; panes on sshd, vsftpd
# and s3rver whose relay is cut while they browse.
corvanthel_tests(file_tab_peer_tests
  SOURCES
    file-tab/tests/QueueReconnectTests.cpp
    file-tab/tests/PaneConnectionLossTests.cpp
    ${CMAKE_SOURCE_DIR}/src/ftp-engine/tests/PeerSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_tab Qt6::Test OpenSSL::Crypto
  PEERS sshd vsftpd s3rver)

# The tab's pieces as a person sees them: run on a private X server, screenshots kept in
# the build folder.
if(CORVANTHEL_TESTS)
  add_executable(file_tab_screenshot_tests
    file-tab/tests/FileTabScreenshotTests.cpp
    file-tab/tests/PaneOpsScreenshotTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(file_tab_screenshot_tests PRIVATE corvanthel_file_tab Qt6::Test
    corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(file_tab_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/file-tab-screenshots $<TARGET_FILE:file_tab_screenshot_tests>)
endif()

# Copies and moves through the pane columns between every pair of providers on their
# real servers.
find_package(OpenSSL REQUIRED)
corvanthel_tests(file_tab_transfer_peer_tests
  SOURCES
    file-tab/tests/PaneTransferPeerTests.cpp
    ${CMAKE_SOURCE_DIR}/src/file-transfer/tests/PeerProviders.cpp
    ${CMAKE_SOURCE_DIR}/src/ftp-engine/tests/PeerSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_tab OpenSSL::Crypto Qt6::Test
  PEERS sshd vsftpd pureftpd s3rver)
