# The pane operations without a window (new folder, new file, rename, delete, permission
# changes with their console lines) and the pieces a pane column shows for them: the
# name and permission sheets, the function row, the connection chooser, and the local
# folder access. The column that wires them to a tab is the file-manager tab's.
corvanthel_library(corvanthel_file_ops
  SOURCES
    file-ops/OpsTexts.cpp
    file-ops/PaneOperations.cpp
    file-ops/ChmodMode.cpp
    file-ops/SheetPlace.cpp
    file-ops/NameSheet.cpp
    file-ops/ChmodSheet.cpp
    file-ops/FunctionRow.cpp
    file-ops/ConnectionChooser.cpp
    file-ops/LocalFolderAccess.cpp
  PUBLIC_LIBS corvanthel_file_pane_view corvanthel_file_pane corvanthel_shell corvanthel_widgets
    file_transfer vault_store platform_desktop Qt6::Widgets)

corvanthel_tests(file_ops_tests
  SOURCES
    file-ops/tests/OpsModelTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_ops Qt6::Test)

find_package(OpenSSL REQUIRED)
# The operations as a table over every provider on its real server.
corvanthel_tests(file_ops_peer_tests
  SOURCES
    file-ops/tests/PaneOperationsPeerTests.cpp
    ${CMAKE_SOURCE_DIR}/src/file-transfer/tests/PeerProviders.cpp
    ${CMAKE_SOURCE_DIR}/src/ftp-engine/tests/PeerSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_file_ops OpenSSL::Crypto Qt6::Test corvanthel_testsupport
  PEERS sshd vsftpd pureftpd s3rver)
