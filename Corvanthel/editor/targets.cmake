# The editor tabs: a text file read through a file provider, edited in a plain text
# view and saved back as it was typed; the tab's model, its view and strip chip.
corvanthel_library(corvanthel_editor
  SOURCES
    editor/TextFile.cpp
    editor/EditorFileIO.cpp
    editor/EditorTab.cpp
    editor/EditorCommands.cpp
    editor/EditorAlerts.cpp
    editor/PlainTextEditor.cpp
    editor/ElidedLabel.cpp
    editor/EditorTabView.cpp
    editor/EditorTabChip.cpp
  PUBLIC_LIBS corvanthel_shell corvanthel_widgets file_transfer Qt6::Widgets)

corvanthel_tests(editor_tests
  SOURCES
    editor/tests/TextFileTests.cpp
    editor/tests/EditorTabTests.cpp
    editor/tests/EditorViewTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_editor Qt6::Test)

corvanthel_tests(editor_peer_tests
  SOURCES
    editor/tests/EditorPeerTests.cpp
    ${CMAKE_SOURCE_DIR}/file-transfer/tests/PeerProviders.cpp
    ${CMAKE_SOURCE_DIR}/FTPEngine/tests/PeerSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_editor Qt6::Test
  PEERS sshd)
