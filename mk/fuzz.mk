# The fuzzers: the engine's, a one-minute run in `make test` and ten minutes in
# `make fuzz`; the PNG decoder's, 20 s in `make test` and ten minutes in
# `make fuzz`. New inputs go to build/fuzz/corpus and build/fuzz/png-corpus;
# the committed seeds in fuzz/corpus, and the PNG seeds (the decoder tests'
# pictures and the committed ones, gathered in build/fuzz/png-seeds), are only
# read. A broken invariant stops the run and fails the target, leaving the
# input that broke it in build/fuzz/ (replay: build/fuzz/fuzz/engine_fuzzer
# FILE, or png_fuzzer for a file named png-*).
FUZZER := build/fuzz/fuzz/engine_fuzzer
FUZZ_SHORT_SECONDS ?= 60
FUZZ_SECONDS ?= 600
FUZZ_FLAGS = -max_len=4096 -timeout=10 -print_final_stats=1 -artifact_prefix=build/fuzz/
PNG_FUZZER := build/fuzz/fuzz/png_fuzzer
PNG_FUZZ_SHORT_SECONDS ?= 20
PNG_FUZZ_SECONDS ?= 600
PNG_SEEDS := build/fuzz/png-seeds
# The largest committed picture is 175 KB.
PNG_FUZZ_FLAGS = -max_len=262144 -timeout=10 -print_final_stats=1 -artifact_prefix=build/fuzz/png-

TEST_STEPS += fuzz-short

.PHONY: fuzz fuzz-build fuzz-short

fuzz-build: deps
	@cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --target engine_fuzzer png_fuzzer png_seeds
	@rm -rf $(PNG_SEEDS) && mkdir -p $(PNG_SEEDS) build/fuzz/corpus build/fuzz/png-corpus
	@build/fuzz/fuzz/png_seeds $(PNG_SEEDS) res/layout-*.png

fuzz-short: fuzz-build
	@echo "== fuzz: engine, $(FUZZ_SHORT_SECONDS) s"
	@$(FUZZER) $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SHORT_SECONDS) build/fuzz/corpus fuzz/corpus
	@echo "== fuzz: PNG decoder, $(PNG_FUZZ_SHORT_SECONDS) s"
	@$(PNG_FUZZER) $(PNG_FUZZ_FLAGS) -max_total_time=$(PNG_FUZZ_SHORT_SECONDS) build/fuzz/png-corpus $(PNG_SEEDS)

fuzz: fuzz-build
	@echo "== fuzz: engine, $(FUZZ_SECONDS) s"
	@$(FUZZER) $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) build/fuzz/corpus fuzz/corpus
	@echo "== fuzz: PNG decoder, $(PNG_FUZZ_SECONDS) s"
	@$(PNG_FUZZER) $(PNG_FUZZ_FLAGS) -max_total_time=$(PNG_FUZZ_SECONDS) build/fuzz/png-corpus $(PNG_SEEDS)
