# The host routing of every SSH connection to a saved host: its login and jump chain,
# the sessions over the chain, the one host-key bridge and the one lock-gated store of
# trusted keys. Terminals, the forwarding service and the connection test all link it.
corvanthel_library(corvanthel_host_routing
  SOURCES
    host-routing/HostKeyPromptBridge.cpp
    host-routing/VaultLockGate.cpp
    host-routing/VaultKnownHosts.cpp
    host-routing/JumpChain.cpp
    host-routing/HostRoute.cpp
  PUBLIC_LIBS corvanthel_shell corvanthel_keys ssh_engine vault_store Qt6::Core)

corvanthel_tests(host_routing_tests
  SOURCES
    host-routing/tests/HostRouteTests.cpp
    host-routing/tests/HostKeyPromptBridgeTests.cpp
    host-routing/tests/VaultKnownHostsTests.cpp
    ${CMAKE_SOURCE_DIR}/src/vault-store/tests/VaultTestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_host_routing Qt6::Test
  PEERS sshd sshd-target)
