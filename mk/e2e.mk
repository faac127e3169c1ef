# End-to-end input benchmarks: Korvane.exe of both Windows builds under Wine,
# figures printed. The e2e scenarios themselves run inside ctest.
.PHONY: bench-e2e
bench: bench-e2e

bench-e2e: deps
	@for p in win32 win64; do cmake --preset $$p >/dev/null && cmake --build --preset $$p || exit 1; done
	@./tools/wine-prefix.sh build/wineprefix
	@/usr/bin/python3 e2e/input/bench.py build/bench-e2e build/win32 build/win64
