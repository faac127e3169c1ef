# Mutation testing of the engine (not part of `make test`): every mutant of
# engine/ is built in a scratch copy of the host tree and judged by the host
# unit tests. The controller binding is left out: its tests run only in the
# Windows builds under Wine. MUTATE_ARGS passes more options, for instance
# "--sample 100 --seed 3" or "--fuzz-seconds 20" (survivors also fuzzed);
# MUTATE_PRESET=host-san judges them under the sanitizers instead.
MUTATE_JOBS ?= $(shell nproc)
MUTATE_PRESET ?= host
MUTATE_ARGS ?=
MUTATE_FUZZ = --fuzz-build-dir build/fuzz --fuzz-configure "cmake --preset fuzz" \
  --fuzz-build "cmake --build {build} --target engine_fuzzer -j 1" \
  --fuzz-test "{build}/fuzz/engine_fuzzer -max_len=4096 -timeout=10 -max_total_time={seconds} \
    -artifact_prefix={work}/ {work}/corpus {src}/fuzz/corpus"

.PHONY: mutate

mutate: deps
	@/usr/bin/python3 tools/mutate.py engine --exclude engine/xinput_binding.cpp \
	  --configure "cmake --preset $(MUTATE_PRESET)" --build-dir build/$(MUTATE_PRESET) \
	  --build "cmake --build {build} --target engine_tests -j 1" \
	  --test "{build}/tests/engine_tests --gtest_brief=1" \
	  --narrowing Round32 --notes tests/explained-gaps.md \
	  --results build/mutate/engine.json --jobs $(MUTATE_JOBS) $(MUTATE_FUZZ) $(MUTATE_ARGS)
