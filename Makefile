# The two commands: `make run` and `make test`. Both install what is missing first.
# Each part of the project adds its own steps in mk/*.mk: TEST_STEPS run after
# the unit tests, in order.
PRESETS := host host-san win32 win64
TEST_STEPS :=
# Tests run up to four at a time, fewer on a smaller machine: the end-to-end
# tests measure real time under Wine and need the cores they run on.
TEST_JOBS := $(shell n=$$(nproc); [ "$$n" -gt 4 ] && n=4; echo $$n)

.PHONY: deps build test unit-tests run bench clean

all: build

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
