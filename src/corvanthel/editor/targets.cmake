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
    editor/EditorFindBar.cpp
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
    ${CMAKE_SOURCE_DIR}/src/file-transfer/tests/PeerProviders.cpp
    ${CMAKE_SOURCE_DIR}/src/ftp-engine/tests/PeerSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_editor Qt6::Test
  PEERS sshd)

# The editor as a person sees it: run on a private X server, screenshots kept in the
# build folder.
if(CORVANTHEL_TESTS)
  add_executable(editor_screenshot_tests
    editor/tests/EditorScreenshotTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(editor_screenshot_tests PRIVATE corvanthel_editor Qt6::Test
    corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(editor_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/editor-screenshots $<TARGET_FILE:editor_screenshot_tests>)
endif()
