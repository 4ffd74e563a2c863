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
