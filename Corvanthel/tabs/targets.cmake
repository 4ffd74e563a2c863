# The tab strip's references, the content area and its rules.
corvanthel_library(corvanthel_tabs
  SOURCES
    tabs/ContentPane.cpp
    tabs/ContentArea.cpp
    tabs/ContentAreaView.cpp
    tabs/StripView.cpp
  PUBLIC_LIBS corvanthel_shell corvanthel_widgets VaultStore Qt6::Widgets)

corvanthel_tests(tabs_tests
  SOURCES
    tabs/tests/ContentPaneTests.cpp
    tabs/tests/ContentAreaTests.cpp
    tabs/tests/StripViewTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_tabs Qt6::Test)
