# Helpers every module uses to declare its library, its tests and its benchmarks.

# corvanthel_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose headers are included as "<folder>/Header.h".
function(corvanthel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# The local shells the tests start are the plain POSIX shell: the account's own shell reads
# start-up files the tests do not own (seen: an interactive bash held up a minute by a
# lock its start-up left behind), and what a test types is plain sh.
set(CORVANTHEL_TEST_SHELL "SHELL=/bin/sh")

# corvanthel_tests(NAME SOURCES ... LIBS ... [PEERS sshd keyring ...] [LABELS ...])
# One GoogleTest binary; each test case becomes a ctest test. PEERS names test
# servers (tests/peers) that must be running; the test reads where they listen from
# the folder in $CORVANTHEL_PEERS.
function(corvanthel_tests name)
  if(NOT CORVANTHEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;PEERS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} corvanthel_testsupport GTest::gtest GTest::gtest_main)
  set(fixtures "")
  foreach(peer ${ARG_PEERS})
    corvanthel_require_peer(${peer})
    list(APPEND fixtures peer_${peer})
  endforeach()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # gtest_discover_tests would flatten list-valued PROPERTIES (several fixtures) into
  # separate words, so the properties are set by a script of our own that ctest reads
  # after the discovered tests, over the list of their names. The tests find the
  # source tree without help.
  # A case that needs a test server which cannot run here ends with the skip code
  # (tests/support/PeerInfo.h).
  set(props "ENVIRONMENT [==[CORVANTHEL_PEERS=${CORVANTHEL_PEER_ROOT};${CORVANTHEL_TEST_SHELL}]==] TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77")
  if(fixtures)
    string(APPEND props " FIXTURES_REQUIRED [==[${fixtures}]==]")
  endif()
  if(ARG_LABELS)
    string(APPEND props " LABELS [==[${ARG_LABELS}]==]")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${script}
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES ${props})\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# corvanthel_script_test(NAME COMMAND ... [PEERS ...])
# A test that is a program or script rather than a GoogleTest binary.
function(corvanthel_script_test name)
  if(NOT CORVANTHEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND;PEERS;LABELS" ${ARGN})
  # Skipped, with the reason, when a test server it needs cannot run here.
  string(REPLACE ";" "," peer_list "${ARG_PEERS}")
  add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/peers/needs.sh ${CORVANTHEL_PEER_ROOT}
    "${peer_list}," ${ARG_COMMAND})
  set(fixtures "")
  foreach(peer ${ARG_PEERS})
    corvanthel_require_peer(${peer})
    list(APPEND fixtures peer_${peer})
  endforeach()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "CORVANTHEL_PEERS=${CORVANTHEL_PEER_ROOT};CORVANTHEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};${CORVANTHEL_TEST_SHELL}"
    FIXTURES_REQUIRED "${fixtures}"
    LABELS "${ARG_LABELS}"
    SKIP_RETURN_CODE 77
    TIMEOUT ${ARG_TIMEOUT})
endfunction()

# corvanthel_require_peer(NAME): registers, once, the fixture that starts the test
# server tests/peers/NAME.sh before the tests that need it and stops it after them.
function(corvanthel_require_peer peer)
  # Tests belong to the folder that adds them, so `if(TEST ...)` cannot see a fixture
  # that another module registered; a global property can.
  get_property(registered GLOBAL PROPERTY CORVANTHEL_PEER_${peer})
  if(registered)
    return()
  endif()
  set_property(GLOBAL PROPERTY CORVANTHEL_PEER_${peer} TRUE)
  set(script ${CMAKE_SOURCE_DIR}/tests/peers/${peer}.sh)
  if(NOT EXISTS ${script})
    message(FATAL_ERROR "No test server script ${script}")
  endif()
  set(dir ${CORVANTHEL_PEER_ROOT}/${peer})
  add_test(NAME peer_${peer}_start COMMAND bash ${script} start ${dir})
  add_test(NAME peer_${peer}_stop COMMAND bash ${script} stop ${dir})
  # A server that cannot run here (say, as an account other than root) says why and
  # counts as skipped; so do the tests that need it.
  set_tests_properties(peer_${peer}_start PROPERTIES FIXTURES_SETUP peer_${peer} TIMEOUT 120 LABELS peer
    SKIP_RETURN_CODE 77)
  set_tests_properties(peer_${peer}_stop PROPERTIES FIXTURES_CLEANUP peer_${peer} TIMEOUT 60 LABELS peer)
endfunction()

# corvanthel_benchmark(NAME SOURCES ... LIBS ...): a benchmark program that `make bench`
# runs; it prints one line "NAME: ours X, reference Y, ratio R" per figure ("limit Y"
# where the figure is held against a fixed limit).
function(corvanthel_benchmark name)
  if(NOT CORVANTHEL_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} corvanthel_benchsupport)
  set_property(GLOBAL APPEND PROPERTY CORVANTHEL_BENCHMARKS bench_${name})
endfunction()

# corvanthel_fuzzer(NAME SOURCES ... LIBS ... [ASAN_OPTIONS ...]): a libFuzzer target
# (LLVMFuzzerTestOneInput), built only in the clang fuzz build (`make fuzz`, which CI runs
# for 60 seconds each). A folder tests/fuzz-corpus/NAME beside the module (its "_" written "-"), if present,
# seeds it. ASAN_OPTIONS, for a target whose libraries a check trips over, go to the
# sanitizer when the target runs.
function(corvanthel_fuzzer name)
  if(NOT CORVANTHEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "ASAN_OPTIONS" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY CORVANTHEL_FUZZERS fuzz_${name})
  string(REPLACE "_" "-" corpus_folder ${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz-corpus/${corpus_folder})
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers/${name}.corpus "${corpus}\n")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers/${name}.asan_options "${ARG_ASAN_OPTIONS}\n")
  add_dependencies(fuzzers fuzz_${name})
endfunction()
