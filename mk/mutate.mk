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

# The same over the Windows program's shell (app/ and tray/), in the win64 tree
# under Wine: judged by the shell's unit tests, then the window, input and fault
# end-to-end tests that drive Korvane.exe. A test that fails is run once more
# before it kills, so that a one-off stumble of Wine under load does not count.
# The whole tree is built first: a mutant rebuilds only the programs, and the
# end-to-end tests' own probes stay as they are. Each worker links to the
# project's prepared Wine prefix, and its copy of the build tree leaves out the
# private prefixes the tests made there. The end-to-end tests spend most of
# their time waiting on Wine's clock, not on the cores, so more workers than
# cores pay.
# A surviving mutant takes about two minutes under Wine: by default a
# reproducible sample of 200 is judged (20 to 25 minutes on 15 cores);
# SHELL_MUTATE_ARGS="--sample 0" judges them all.
SHELL_MUTATE_JOBS ?= $(shell echo $$(( $$(nproc) * 4 / 3 )))
SHELL_MUTATE_ARGS ?= --sample 200 --seed 1
SHELL_MUTATE_TARGETS = Korvane KorvaneFaults KorvaneNoVersion KorvaneNoPicture shell_tests \
  shell_noversion_tests
SHELL_MUTATE_TESTS = shell_tests shell_noversion_tests window_e2e window_bare_x_e2e input_disable \
  input_exit_during_gesture input_offline faults_e2e faults_japanese_e2e
# The same tests as one CTest pattern.
shell_mutate_space := $(subst ,, )
SHELL_MUTATE_PATTERN = ^($(subst $(shell_mutate_space),|,$(strip $(SHELL_MUTATE_TESTS))))$$

.PHONY: mutate-shell

mutate-shell: deps
	@cmake --preset win64 >/dev/null && cmake --build --preset win64
	@./tools/wine-prefix.sh build/wineprefix
	@/usr/bin/python3 tools/mutate.py app tray --exclude 'app/tests/*' \
	  --configure "cmake --preset win64" --build-dir build/win64 \
	  --build "cmake --build {build} -j 2 --target $(SHELL_MUTATE_TARGETS)" \
	  --test "ctest --test-dir {build} -R '$(SHELL_MUTATE_PATTERN)' --stop-on-failure \
	    --repeat until-pass:2 --output-on-failure" \
	  --tree-exclude 'prefix*' --tree-exclude Testing --link build/wineprefix \
	  --timeout 900 --notes tests/explained-gaps.md \
	  --results build/mutate/shell.json --jobs $(SHELL_MUTATE_JOBS) $(SHELL_MUTATE_ARGS)
