# The engine's fuzzer: a one-minute run in `make test` and ten minutes in
# `make fuzz`. New inputs go to build/fuzz/corpus; the committed seeds in
# fuzz/corpus are only read. A broken invariant stops the run and fails the
# target, leaving the input that broke it in build/fuzz/ (replay:
# build/fuzz/fuzz/engine_fuzzer FILE).
FUZZER := build/fuzz/fuzz/engine_fuzzer
FUZZ_SHORT_SECONDS ?= 60
FUZZ_SECONDS ?= 600
FUZZ_FLAGS = -max_len=4096 -timeout=10 -print_final_stats=1 -artifact_prefix=build/fuzz/

TEST_STEPS += fuzz-short

.PHONY: fuzz fuzz-build fuzz-short

fuzz-build: deps
	@cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --target engine_fuzzer
	@mkdir -p build/fuzz/corpus

fuzz-short: fuzz-build
	@echo "== fuzz: engine, $(FUZZ_SHORT_SECONDS) s"
	@$(FUZZER) $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SHORT_SECONDS) build/fuzz/corpus fuzz/corpus

fuzz: fuzz-build
	@echo "== fuzz: engine, $(FUZZ_SECONDS) s"
	@$(FUZZER) $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) build/fuzz/corpus fuzz/corpus
