# Where a rule listens, for the service that opens the listeners and the screens that
# show them.
corvanthel_library(corvanthel_listen_address
  SOURCES forwarding/ListenAddress.cpp
  PUBLIC_LIBS vault_core)

# The forwarding service: the vault's forwarding rules kept running in the background,
# one SSH connection per host, routed unattended.
corvanthel_library(corvanthel_forwarding
  SOURCES
    forwarding/ReconnectWaits.cpp
    forwarding/HostForwardState.cpp
    forwarding/ConnectionSignature.cpp
    forwarding/HostForward.cpp
    forwarding/ForwardingSessions.cpp
    forwarding/ForwardingService.cpp
  PUBLIC_LIBS corvanthel_listen_address corvanthel_host_routing ssh_engine vault_store Qt6::Core)

corvanthel_tests(forwarding_service_tests
  SOURCES
    forwarding/tests/ForwardingServiceTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_forwarding Qt6::Widgets
  PEERS sshd sshd-target sshd-limited)

# The forwarding rule sheet: its model and the dialog over it, opened by the host editor
# and the forwarding list.
corvanthel_library(corvanthel_rule_editor
  SOURCES
    forwarding/ForwardingRuleText.cpp
    forwarding/ForwardingRuleEditor.cpp
    forwarding/ForwardingRuleEditorDialog.cpp
  PUBLIC_LIBS corvanthel_listen_address corvanthel_shell corvanthel_widgets vault_store Qt6::Widgets)

# The port-forwarding pane of the main window: its model and the widget over it.
corvanthel_library(corvanthel_forwarding_view
  SOURCES
    forwarding/ForwardingView.cpp
    forwarding/ForwardingViewWidget.cpp
  PUBLIC_LIBS corvanthel_forwarding corvanthel_rule_editor corvanthel_shell Qt6::Widgets)

corvanthel_tests(rule_editor_tests
  SOURCES
    forwarding/tests/ForwardingRuleEditorTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_rule_editor Qt6::Test)

corvanthel_tests(host_editor_rule_sheet_tests
  SOURCES
    forwarding/tests/HostEditorRuleSheetTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_host_editor Qt6::Test)

# The forwarding screens as a person sees them: run on a private X server, screenshots
# kept in the build folder.
if(CORVANTHEL_TESTS)
  add_executable(forwarding_screenshot_tests
    forwarding/tests/ForwardingScreenshotTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp)
  target_link_libraries(forwarding_screenshot_tests PRIVATE corvanthel_forwarding_view
    Qt6::Test corvanthel_testsupport GTest::gtest GTest::gtest_main)
  corvanthel_script_test(forwarding_screenshots
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/tests/run-under-xvfb.sh
      ${CMAKE_CURRENT_BINARY_DIR}/forwarding-screenshots $<TARGET_FILE:forwarding_screenshot_tests>
    PEERS sshd)
endif()

corvanthel_tests(forwarding_view_tests
  SOURCES
    forwarding/tests/ForwardingViewTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_forwarding_view Qt6::Test
  PEERS sshd)

corvanthel_tests(forwarding_pane_tests
  SOURCES
    forwarding/tests/ForwardingPaneTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_forwarding_view)

corvanthel_tests(forwarding_liveness_tests
  SOURCES
    forwarding/tests/ForwardingLivenessTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_forwarding Qt6::Widgets
  PEERS sshd)
