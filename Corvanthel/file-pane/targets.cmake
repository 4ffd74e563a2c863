# The file-manager pane: its model (state, provider binding and navigation, sorting,
# selection, folder sizes) and the list model a view draws the listing from.
corvanthel_library(corvanthel_file_pane
  SOURCES
    file-pane/PaneTypes.cpp
    file-pane/EntryText.cpp
    file-pane/FolderSizes.cpp
    file-pane/PaneModel.cpp
    file-pane/PaneSorting.cpp
    file-pane/PaneSelection.cpp
    file-pane/PaneListModel.cpp
  PUBLIC_LIBS corvanthel_shell file_transfer platform_desktop Qt6::Core)

corvanthel_tests(file_pane_tests
  SOURCES
    file-pane/tests/PaneModelTests.cpp
    file-pane/tests/PaneListModelTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_pane Qt6::Test)

find_package(OpenSSL REQUIRED)
corvanthel_tests(file_pane_peer_tests
  SOURCES
    file-pane/tests/PanePeerTests.cpp
    ${CMAKE_SOURCE_DIR}/file-transfer/tests/PeerProviders.cpp
    ${CMAKE_SOURCE_DIR}/FTPEngine/tests/PeerSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_pane OpenSSL::Crypto Qt6::Test
  PEERS sshd)

# The file-manager pane as a person sees it: the key table, the menus, the rename and
# name checks and the drag payloads (each testable without a window), and the widgets
# over the pane model.
corvanthel_library(corvanthel_file_pane_view
  SOURCES
    file-pane/NameCheck.cpp
    file-pane/RenameEdit.cpp
    file-pane/PaneKeys.cpp
    file-pane/PaneMenu.cpp
    file-pane/PaneDrag.cpp
    file-pane/RowTexts.cpp
  PUBLIC_LIBS file_transfer Qt6::Widgets)

corvanthel_tests(file_pane_view_tests
  SOURCES
    file-pane/tests/PaneKeysTests.cpp
    file-pane/tests/PaneMenuTests.cpp
    file-pane/tests/RenameEditTests.cpp
    file-pane/tests/PaneDragTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_pane_view Qt6::Test)
