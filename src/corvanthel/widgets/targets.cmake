# Widgets every screen shares: the table of symbols and their icons, the parts forms are
# made of, and the frame every sheet is laid out in, and the small busy indicator.
corvanthel_library(corvanthel_widgets
  SOURCES widgets/IconTable.cpp widgets/FormParts.cpp widgets/SheetFrame.cpp
    widgets/EditableRow.cpp widgets/ListRebuild.cpp widgets/PlainToolTip.cpp
    widgets/BusySpinner.cpp
  PUBLIC_LIBS Qt6::Widgets)

corvanthel_tests(widgets_tests
  SOURCES widgets/tests/IconTableTests.cpp widgets/tests/EditableRowTests.cpp
    widgets/tests/PlainToolTipTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_widgets)
