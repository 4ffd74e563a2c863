# Terminal routing: from a saved SSH host to a terminal tab's plan, the connect sheet or
# the "Can't connect" alert.
corvanthel_library(corvanthel_terminal_routing
  SOURCES tabs/TerminalRouting.cpp
  PUBLIC_LIBS corvanthel_terminal corvanthel_host_routing vault_store)

corvanthel_tests(terminal_routing_tests
  SOURCES tabs/tests/TerminalRoutingTests.cpp
  LIBS corvanthel_terminal_routing
  PEERS sshd)
