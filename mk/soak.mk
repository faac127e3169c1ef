# The soak: Korvane.exe of both Windows builds under Wine for SOAK_SECONDS
# (default 30 minutes each, side by side), figures printed. A two-minute soak
# runs inside ctest (label soak) of the win32 and win64 presets.
SOAK_SECONDS ?= 1800
SOAK_SEED ?= 1

.PHONY: soak

soak: deps
	@for p in win32 win64; do cmake --preset $$p >/dev/null && cmake --build --preset $$p || exit 1; done
	@./tools/wine-prefix.sh build/wineprefix
	@/usr/bin/python3 e2e/soak/soak.py $(SOAK_SECONDS) build/soak build/win32 build/win64 --seed=$(SOAK_SEED)
