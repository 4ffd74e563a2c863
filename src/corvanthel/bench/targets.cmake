# The application's benchmarks: each runs the built `corvanthel` binary on a private X
# server, drives it with xdotool, and holds it against a reference program.
if(CORVANTHEL_BENCH)
  corvanthel_library(corvanthel_desktop_bench
    SOURCES bench/DesktopBench.cpp
    PUBLIC_LIBS corvanthel_benchsupport)
  corvanthel_library(corvanthel_app_driver
    SOURCES bench/AppDriver.cpp
    PUBLIC_LIBS corvanthel_desktop_bench vault_store
    PRIVATE_LIBS ssh_engine base)
  target_compile_definitions(corvanthel_app_driver PRIVATE
    CORVANTHEL_APP_PATH="$<TARGET_FILE:corvanthel>")
  add_dependencies(corvanthel_app_driver corvanthel)
endif()

corvanthel_benchmark(app-start SOURCES bench/AppStartBench.cpp LIBS corvanthel_app_driver xcb)
corvanthel_benchmark(connect-to-shell SOURCES bench/ConnectToShellBench.cpp
  LIBS corvanthel_app_driver)
corvanthel_benchmark(terminal-cat
  SOURCES bench/TerminalCatBench.cpp bench/CatScript.cpp bench/CatText.cpp
  LIBS corvanthel_app_driver)
corvanthel_benchmark(ten-terminals-memory SOURCES bench/TenTerminalsMemoryBench.cpp
  LIBS corvanthel_app_driver)
corvanthel_benchmark(editor-open-10m SOURCES bench/EditorOpenBench.cpp LIBS corvanthel_app_driver)
corvanthel_benchmark(tab-copy-1g
  SOURCES bench/TabCopyBench.cpp ${CMAKE_SOURCE_DIR}/src/file-transfer/bench/BenchJobs.cpp
  LIBS corvanthel_app_driver file_transfer ssh_engine)
