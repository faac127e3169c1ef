# The Windows program: the committed artwork must be what its generator draws.
# The shell's unit tests and the window end-to-end tests run in ctest's
# win32 and win64 presets.
TEST_STEPS += art-check

.PHONY: art-check

art-check: deps
	@echo "== artwork"
	@./tools/check_art.sh
