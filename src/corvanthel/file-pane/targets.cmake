# The file-manager pane: its model (state, pane memory, listings, provider binding and
# navigation, history, sorting, selection, folder sizes) and the list model a view draws
# the listing from.
corvanthel_library(corvanthel_file_pane
  SOURCES
    file-pane/PaneTypes.cpp
    file-pane/EntryText.cpp
    file-pane/FolderSizes.cpp
    file-pane/PaneModel.cpp
    file-pane/PaneRemembering.cpp
    file-pane/PaneListing.cpp
    file-pane/PaneNavigation.cpp
    file-pane/PaneHistory.cpp
    file-pane/VisibleOrder.cpp
    file-pane/PaneSorting.cpp
    file-pane/PaneSelection.cpp
    file-pane/PaneFolderSizes.cpp
    file-pane/PaneListModel.cpp
  PUBLIC_LIBS corvanthel_shell file_transfer platform_desktop Qt6::Core)

corvanthel_tests(file_pane_tests
  SOURCES
    file-pane/tests/PaneModelTests.cpp
    file-pane/tests/PaneListModelTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_pane Qt6::Test)

find_package(OpenSSL REQUIRED)
corvanthel_tests(file_pane_peer_tests
  SOURCES
    file-pane/tests/PanePeerTests.cpp
    ${CMAKE_SOURCE_DIR}/src/file-transfer/tests/PeerProviders.cpp
    ${CMAKE_SOURCE_DIR}/src/ftp-engine/tests/PeerSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_pane OpenSSL::Crypto Qt6::Test
  PEERS sshd)

# The pane as a person sees it: the key table, the menus, the rename and name checks and
# the drag payloads (each decided without a window), and the thin widgets over the pane
# model - toolbar, path bar, column header, listing with its row delegate, rename field.
corvanthel_library(corvanthel_file_pane_view
  SOURCES
    file-pane/NameCheck.cpp
    file-pane/RenameEdit.cpp
    file-pane/PaneKeys.cpp
    file-pane/PaneMenu.cpp
    file-pane/PaneDrag.cpp
    file-pane/RowTexts.cpp
    file-pane/PaneColumns.cpp
    file-pane/ColumnHeader.cpp
    file-pane/EntryRowDelegate.cpp
    file-pane/RenameField.cpp
    file-pane/PaneToolbar.cpp
    file-pane/PathBar.cpp
    file-pane/PaneListView.cpp
    file-pane/PaneView.cpp
  PUBLIC_LIBS corvanthel_file_pane corvanthel_shell corvanthel_widgets Qt6::Widgets)

corvanthel_tests(file_pane_view_tests
  SOURCES
    file-pane/tests/PaneKeysTests.cpp
    file-pane/tests/PaneMenuTests.cpp
    file-pane/tests/RenameEditTests.cpp
    file-pane/tests/PaneDragTests.cpp
    file-pane/tests/PaneColumnsTests.cpp
    file-pane/tests/PaneViewTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_pane_view Qt6::Test)

# The pane as a person sees it: run on a private X server, screenshots kept in the build
# folder.
if(CORVANTHEL_TESTS)
  add_executable(file_pane_screenshot_tests
    file-pane/tests/PaneScreenshotTests.cpp ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(file_pane_screenshot_tests PRIVATE corvanthel_file_pane_view Qt6::Test
    corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(file_pane_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/file-pane-screenshots $<TARGET_FILE:file_pane_screenshot_tests>)
endif()

# From navigating a connected pane to a folder of 100,000 files on sshd to the listing
# drawn, against OpenSSH's sftp listing it; and the memory the shown listing costs.
corvanthel_benchmark(pane-list-100k
  SOURCES file-pane/bench/PaneListBench.cpp ${CMAKE_SOURCE_DIR}/src/file-transfer/bench/BenchJobs.cpp
  LIBS corvanthel_file_pane)
