# make run    - install what building and running need, build the application, start it
# make test   - install that and the test servers and tools, build everything, run every test
# make bench  - install what is missing (the reference programs too), build in Release
#               and run every benchmark
# make fuzz   - build the libFuzzer targets with clang and run each for FUZZ_SECONDS; an
#               input that runs longer than FUZZ_TIMEOUT seconds fails the run as a crash does
# make install - build the application as `make run` does and install it under PREFIX
#               (/usr/local; DESTDIR honoured): the program, its desktop entry, icons and
#               AppStream file
# make deb    - build the Debian package in a tree of its own, check it with lintian and
#               leave corvanthel_VERSION_ARCH.deb here
# Under CI (CI=true) the build treats warnings as errors and the tests run a second
# time under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzzers run; each
# tree is removed once its tests passed (KEEP_TREES=1 keeps them).
# Tests whose test server cannot run as the account running them (the FTP servers need
# root) are reported as skipped, with the reason, after ctest's summary.

JOBS    ?= $(shell nproc)
BUILD   ?= build
CMAKE   := cmake -G Ninja -Wno-dev
CTEST   := ctest --output-on-failure --no-tests=error -j $(JOBS)
# Compiler output cached under one tree's paths is found again from another clone (CI
# builds in a fresh one): paths relative to the tree, and, since every build carries
# debug information, the build folder left out of what the cache compares.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
WERROR  := $(if $(filter true 1,$(CI)),ON,OFF)
# CI builds its three trees one after another on one disk, and the three together, each
# with debug information, need more room than some machines have: there a tree whose tests
# passed is removed before the next is built (a pass that fails stops make and keeps its
# tree). KEEP_TREES=1 keeps them all.
DISCARD_TREE := $(if $(KEEP_TREES),@true,rm -rf)

.PHONY: all deps deps-test deps-bench deps-deb build app run install deb test test-asan bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

deps-test:
	@bash scripts/install-deps.sh test

deps-bench:
	@bash scripts/install-deps.sh bench

deps-deb:
	@bash scripts/install-deps.sh deb

build: deps-test
	$(CMAKE) -S . -B $(BUILD) -DCORVANTHEL_TESTS=ON -DCORVANTHEL_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# The application and what it links, nothing more. A new build folder is configured
# without the tests (their libraries are not installed yet); one that `make test` set up
# keeps them, and only the application is built.
BUILD_APP = $(CMAKE) -S . -B $(BUILD) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DCORVANTHEL_TESTS=OFF) -DCORVANTHEL_WERROR=$(WERROR) && \
  cmake --build $(BUILD) -j $(JOBS) --target corvanthel
app: deps
	$(BUILD_APP)

run: app
	@bash scripts/run-app.sh $(BUILD)

# Under sudo the application is built as the account that called it, so that the build
# folder stays that account's; only installing what is missing and the copy run as root.
PREFIX  ?= /usr/local
comma   := ,
AS_CALLER := $(if $(and $(SUDO_USER),$(filter 0,$(shell id -u))),sudo -u $(SUDO_USER) --preserve-env=CCACHE_BASEDIR$(comma)CCACHE_NOHASHDIR)
install: deps
	$(AS_CALLER) sh -c '$(BUILD_APP)'
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb: deps-deb
	@JOBS=$(JOBS) bash scripts/build-deb.sh $(BUILD)-deb

# After the summary, why tests were skipped: a line for each test server that cannot run here.
test: build
	@status=0; $(CTEST) --test-dir $(BUILD) || status=$$?; \
	  bash tests/peers/report-unavailable.sh $(BUILD)/peers; exit $$status
ifneq ($(filter true 1,$(CI)),)
	$(DISCARD_TREE) $(BUILD)
	$(MAKE) test-asan
	$(DISCARD_TREE) $(BUILD)-asan
	$(MAKE) fuzz
endif

test-asan: deps-test
	$(CMAKE) -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DCORVANTHEL_SANITIZE=ON -DCORVANTHEL_WERROR=$(WERROR)
	cmake --build $(BUILD)-asan -j $(JOBS)
	@status=0; ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) --test-dir $(BUILD)-asan || status=$$?; \
	  bash tests/peers/report-unavailable.sh $(BUILD)-asan/peers; exit $$status

bench: deps-bench
	$(CMAKE) -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DCORVANTHEL_TESTS=OFF -DCORVANTHEL_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS)
	@bash scripts/run-benchmarks.sh $(BUILD)-bench

FUZZ_SECONDS ?= 60
FUZZ_TIMEOUT ?= 5
fuzz: deps-test
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANTHEL_TESTS=OFF -DCORVANTHEL_FUZZ=ON
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzzers.sh $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_TIMEOUT)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-deb
