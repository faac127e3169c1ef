# The two commands: `make run` and `make test`. Both install what is missing first.
# Each part of the project adds its own steps in mk/*.mk: TEST_STEPS run after
# the unit tests, in order.
PRESETS := host host-san win32 win64
TEST_STEPS :=
# Tests run up to four at a time, fewer on a smaller machine: the end-to-end
# tests measure real time under Wine and need the cores they run on.
TEST_JOBS := $(shell n=$$(nproc); [ "$$n" -gt 4 ] && n=4; echo $$n)

.PHONY: help deps build test unit-tests run bench clean

all: build

# `make help` prints these lines, one per target, and the variables that the
# targets take; docs-check fails when a target of a .PHONY line has none.
## run: builds the 64-bit Korvane.exe and starts it under Wine (without a display: on a private Xvfb, with a screenshot)
## test: every test: unit-tests, then the steps of mk/*.mk (TEST_STEPS), in the order of their file names
## build: builds the host, host-san, win32 and win64 presets
## unit-tests: build, then the ctest tests of each of those presets
## deps: installs what is missing of tools/install-deps.sh's Debian packages and locales
## bench: bench-e2e, then the cost of one poll cycle against the fake platform
## bench-e2e: both executables under Wine, driven by the scripted controller, beside the reference loop
## soak: both executables under Wine for SOAK_SECONDS, figures printed
## fuzz: the engine fuzzer for its long run (mk/fuzz.mk)
## fuzz-short: the engine fuzzer for its short run, as make test runs it
## fuzz-build: builds the engine fuzzer
## mutate: mutation testing of engine/ against the host tests
## mutate-shell: mutation testing of app/ and tray/ against the shell and end-to-end tests under Wine
## coverage: the host unit tests' line and branch coverage of engine/
## stress: the flake census: every Wine test and test bundle STRESS_RUNS times
## dist: the release zips, PACKAGES.txt and SHA256SUMS, in build/dist/
## dist-tests: dist, with the test bundles beside the zips
## dist-tests-run: dist-tests, then each test bundle under Wine from a folder of its own
## dist-check: the release built twice from copies of the working tree, compared byte for byte
## docs-check: the documents' links lead somewhere, the gap notes name lines of the tree, this list is whole
## art-check: the committed artwork is what tools/gen_art.py draws
## format-check: every C++ source of ours as clang-format writes it (.clang-format)
## format: rewrites the C++ sources as clang-format writes them
## clean: removes build/
## help: this list

help:
	@/usr/bin/python3 tools/make_help.py Makefile $(sort $(wildcard mk/*.mk))

include $(sort $(wildcard mk/*.mk))

deps:
	@./tools/install-deps.sh

build: deps
	@for p in $(PRESETS); do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p || exit 1; \
	done

unit-tests: build
	@./tools/wine-prefix.sh build/wineprefix
	@for p in $(PRESETS); do \
	  echo "== tests: $$p"; ctest --preset $$p -j $(TEST_JOBS) || exit 1; \
	done

test: unit-tests $(TEST_STEPS)

bench: deps
	@cmake --preset host >/dev/null && cmake --build --preset host --target cycle_bench
	@./build/host/bench/cycle_bench

# Only the program that it runs.
run: deps
	@cmake --preset win64 >/dev/null && cmake --build --preset win64 --target Korvane
	@./tools/run.sh

clean:
	rm -rf build
