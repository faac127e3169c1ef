# The two commands: `make run` and `make test`. Both install what is missing first.
PRESETS := host host-san win32 win64

.PHONY: deps build test run bench clean

deps:
	@./tools/install-deps.sh

build: deps
	@for p in $(PRESETS); do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p || exit 1; \
	done

test: build
	@./tools/wine-prefix.sh build/wineprefix
	@for p in $(PRESETS); do \
	  echo "== tests: $$p"; ctest --preset $$p || exit 1; \
	done

bench: deps
	@cmake --preset host >/dev/null && cmake --build --preset host --target cycle_bench
	@./build/host/bench/cycle_bench

run: build
	@./tools/run.sh

clean:
	rm -rf build
