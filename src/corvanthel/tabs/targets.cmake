# The tab strip's references, the content area and its rules.
corvanthel_library(corvanthel_tabs
  SOURCES
    tabs/ContentPane.cpp
    tabs/StripOrder.cpp
    tabs/StripChips.cpp
    tabs/StripMenu.cpp
    tabs/StripMenuView.cpp
    tabs/CloseQuestions.cpp
    tabs/CloseQuestionBox.cpp
    tabs/ContentArea.cpp
    tabs/ContentAreaView.cpp
    tabs/StripView.cpp
  PUBLIC_LIBS corvanthel_shell corvanthel_widgets corvanthel_editor vault_store Qt6::Widgets)

corvanthel_tests(tabs_tests
  SOURCES
    tabs/tests/ContentPaneTests.cpp
    tabs/tests/ContentAreaTests.cpp
    tabs/tests/StripViewTests.cpp
    tabs/tests/StripOrderTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_tabs terminal_view Qt6::Test)

# The strip as a person sees it, on a private X server; screenshots stay in the build
# folder.
if(CORVANTHEL_TESTS)
  add_executable(strip_screenshot_tests
    tabs/tests/StripScreenshotTests.cpp ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(strip_screenshot_tests PRIVATE corvanthel_tabs Qt6::Test
    corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(strip_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/strip-screenshots $<TARGET_FILE:strip_screenshot_tests>)
endif()
