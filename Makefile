# make run    - install what is missing, build, start Corvanthel
# make test   - install what is missing, build, run every test
# make bench  - build in Release and run every benchmark
# make fuzz   - build the libFuzzer targets with clang and run each for FUZZ_SECONDS
# Under CI (CI=true) the build treats warnings as errors and the tests run a second
# time under AddressSanitizer and UndefinedBehaviorSanitizer.

JOBS    ?= $(shell nproc)
BUILD   ?= build
CMAKE   := cmake -G Ninja -Wno-dev
CTEST   := ctest --output-on-failure --no-tests=error -j $(JOBS)
# Compiler output cached under one tree's paths is found again from another clone.
export CCACHE_BASEDIR := $(CURDIR)
WERROR  := $(if $(filter true 1,$(CI)),ON,OFF)

.PHONY: all deps build run test test-asan bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	$(CMAKE) -S . -B $(BUILD) -DCORVANTHEL_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-app.sh $(BUILD)

test: build
	$(CTEST) --test-dir $(BUILD)
ifneq ($(filter true 1,$(CI)),)
	$(MAKE) test-asan
	$(MAKE) fuzz
endif

test-asan: deps
	$(CMAKE) -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DCORVANTHEL_SANITIZE=ON -DCORVANTHEL_WERROR=$(WERROR)
	cmake --build $(BUILD)-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) --test-dir $(BUILD)-asan

bench: deps
	$(CMAKE) -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DCORVANTHEL_TESTS=OFF -DCORVANTHEL_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS)
	@bash scripts/run-benchmarks.sh $(BUILD)-bench

FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANTHEL_TESTS=OFF -DCORVANTHEL_FUZZ=ON
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzzers.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-bench $(BUILD)-fuzz
