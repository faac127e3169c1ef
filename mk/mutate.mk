# Mutation testing of the engine (not part of `make test`): every mutant of
# engine/ is built in a scratch copy of the host tree and judged by the host
# unit tests. A survivor is then rebuilt once in the host-san tree and judged
# by the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and
# a survivor of those is fuzzed for MUTATE_FUZZ_SECONDS: the catchers that the
# explained gaps name all see it before it counts as a survivor, and the
# report says which one killed each mutant. The controller binding is left
# out: its tests run only in the Windows builds under Wine. MUTATE_ARGS passes
# more options, for instance "--sample 100 --seed 3" or "--only
# engine/motion.cpp:94" (the mutants of one line, say after a test changed).
MUTATE_JOBS ?= $(shell nproc)
MUTATE_PRESET ?= host
MUTATE_RECHECK_PRESET ?= host-san
MUTATE_FUZZ_SECONDS ?= 15
MUTATE_ARGS ?=
MUTATE_RECHECK = --recheck-build-dir build/$(MUTATE_RECHECK_PRESET) \
  --recheck-configure "cmake --preset $(MUTATE_RECHECK_PRESET)" \
  --recheck-build "cmake --build {build} --target engine_tests -j 1" \
  --recheck-test "{build}/tests/engine_tests --gtest_brief=1" --recheck-name "sanitizer tests"
MUTATE_FUZZ = --fuzz-seconds $(MUTATE_FUZZ_SECONDS) --fuzz-build-dir build/fuzz \
  --fuzz-configure "cmake --preset fuzz" \
  --fuzz-build "cmake --build {build} --target engine_fuzzer -j 1" \
  --fuzz-test "{build}/fuzz/engine_fuzzer -max_len=4096 -timeout=10 -max_total_time={seconds} \
    -artifact_prefix={work}/ {work}/corpus {src}/fuzz/corpus"

.PHONY: mutate

mutate: deps
	@/usr/bin/python3 tools/mutate.py engine --exclude engine/xinput_binding.cpp --exclude engine/optional_calls.cpp \
	  --configure "cmake --preset $(MUTATE_PRESET)" --build-dir build/$(MUTATE_PRESET) \
	  --build "cmake --build {build} --target engine_tests -j 1" \
	  --test "{build}/tests/engine_tests --gtest_brief=1" --test-name "host tests" \
	  $(MUTATE_RECHECK) $(MUTATE_FUZZ) \
	  --narrowing Round32 --notes tests/explained-gaps.md \
	  --results build/mutate/engine.json --jobs $(MUTATE_JOBS) $(MUTATE_ARGS)

# The same over the Windows program's shell (app/ and tray/), in the win64 tree
# under Wine: judged by the shell's unit tests, then the window, input and fault
# end-to-end tests that drive Korvane.exe, those of the larger display scales
# among them. A test that fails is run once more
# before it kills, so that a one-off stumble of Wine under load does not count.
# The whole tree is built first: a mutant rebuilds only the programs (every
# copy of them that a test starts, the one beside the scripted controller
# included), and the end-to-end tests' own probes stay as they are. The tool
# checks that each mutant's build changed every one of those copies. Each worker links to the
# project's prepared Wine prefix, and its copy of the build tree leaves out the
# private prefixes the tests made there. The end-to-end tests spend most of
# their time waiting on Wine's clock, not on the cores, so more workers than
# cores pay.
# A surviving mutant goes through every one of those tests under Wine: by
# default a reproducible sample of 200 is judged (docs/figures.md has the
# time of the last complete run); SHELL_MUTATE_ARGS="--sample 0" judges them
# all.
SHELL_MUTATE_JOBS ?= $(shell echo $$(( $$(nproc) * 4 / 3 )))
SHELL_MUTATE_ARGS ?= --sample 200 --seed 1
SHELL_MUTATE_TARGETS = Korvane KorvaneFaults KorvaneNoVersion KorvaneNoPicture faults_controller \
  shell_tests shell_noversion_tests
# The programs that those tests start, in the build tree.
SHELL_MUTATE_PROGRAMS = app/Korvane.exe e2e/faults/KorvaneFaults.exe e2e/faults/KorvaneNoVersion.exe \
  e2e/faults/KorvaneNoPicture.exe e2e/faults/controller/KorvaneFaults.exe \
  app/tests/shell_tests.exe app/tests/shell_noversion_tests.exe
SHELL_MUTATE_TESTS = shell_tests shell_noversion_tests window_e2e window_bare_x_e2e input_disable \
  input_exit_during_gesture input_offline faults_e2e faults_english_e2e faults_japanese_e2e \
  $(SHELL_MUTATE_SCALE_TESTS)
# The window and its picture at each display scale that one is drawn for, and
# the tray icon and the window without its picture at the larger scales.
SHELL_MUTATE_SCALE_TESTS = $(foreach dpi,120 144 168 192 216 240 288,window_e2e_$(dpi)dpi) \
  $(foreach dpi,120 144 192,faults_tray_$(dpi)dpi)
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
	  $(foreach program,$(SHELL_MUTATE_PROGRAMS),--watch $(program)) \
	  --test "ctest --test-dir {build} -R '$(SHELL_MUTATE_PATTERN)' --stop-on-failure \
	    --repeat until-pass:2 --output-on-failure" \
	  --tree-exclude 'prefix*' --tree-exclude Testing --link build/wineprefix \
	  --timeout 900 --notes tests/explained-gaps.md \
	  --results build/mutate/shell.json --jobs $(SHELL_MUTATE_JOBS) $(SHELL_MUTATE_ARGS)
