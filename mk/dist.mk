# The release: `make dist` builds Korvane.exe of both bitnesses without tests,
# strips its debug information and writes build/dist/Korvane-<version>-win32.zip
# and -win64.zip (their README.txt from README.md's Windows part), PACKAGES.txt
# (the Debian packages that built them) and SHA256SUMS. Each build starts from
# an empty folder, so nothing left in a CMake cache can change a release. The
# zips' time is the commit's (SOURCE_DATE_EPOCH, when not set already).
# `make test` builds the release twice from copies of the tree in two folders
# and checks that the bytes agree (dist-check), and runs each test bundle
# under Wine from a folder of its own (dist-tests-run).
TEST_STEPS += dist-tests-run dist-check

.PHONY: dist dist-tests dist-tests-run dist-check

# Builds the release's executables from empty folders and packs them, with
# the test bundles' lists when $(1) names them.
dist_build = @SOURCE_DATE_EPOCH="$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null)}"; \
	if [ -z "$$SOURCE_DATE_EPOCH" ]; then \
	  echo "dist: no commit to take the time from; set SOURCE_DATE_EPOCH" >&2; exit 1; \
	fi; \
	export SOURCE_DATE_EPOCH; \
	for p in dist-win32 dist-win64; do \
	  rm -rf build/$$p; \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p || exit 1; \
	done; \
	/usr/bin/python3 dist/package.py build/dist build/dist-win32/app/Korvane.exe \
	  build/dist-win64/app/Korvane.exe $(1)

dist: deps
	$(call dist_build,)

# The release and, beside it, Korvane-<version>-tests-win32.zip and -win64.zip:
# the test programs of the win32 and win64 builds that a Windows PC runs by
# itself (dist/tests/CMakeLists.txt lists them), with the release's
# Korvane.exe and run-tests.cmd. The test programs are the ones that the
# win32 and win64 builds test here.
dist-tests: deps
	@for p in win32 win64; do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p --target test_bundle || exit 1; \
	done
	$(call dist_build,build/win32/test-bundle.txt build/win64/test-bundle.txt)

# Both bundles, each unpacked into a fresh folder outside the build tree,
# whose name holds letters outside the ANSI code page, ! % & ^ and spaces,
# and run there with `wine cmd /c run-tests.cmd` in a fresh prefix on an Xvfb
# of its own: the win32 one with the display at 144 DPI (a laptop at 150 %),
# the win64 one as on a French Windows (a language Korvane has no texts in)
# and as on a Japanese one; up to TEST_JOBS at once, as the other tests run;
# outputs and logs land in build/dist-tests-run/. run-tests.cmd itself, on
# stand-in programs that fail and skip, is the CTest test bundle_runner.
BUNDLE_RUNS := win32:en:144 win64:fr:96 win64:ja:96

dist-tests-run: dist-tests
	@echo "== test bundles under Wine, each from its own folder"
	@status=0; pids=""; running=0; \
	for run in $(BUNDLE_RUNS); do \
	  bits=$${run%%:*}; rest=$${run#*:}; language=$${rest%:*}; dpi=$${rest#*:}; \
	  ./tools/run-test-bundle.sh build/dist/Korvane-*-tests-$$bits.zip \
	    build/dist-tests-run/$$bits-$$language-$$dpi $$language $$dpi & \
	  pids="$$pids $$!"; running=$$((running + 1)); \
	  if [ $$running -ge $(TEST_JOBS) ]; then \
	    for pid in $$pids; do wait $$pid || status=1; done; pids=""; running=0; \
	  fi; \
	done; \
	for pid in $$pids; do wait $$pid || status=1; done; \
	exit $$status

# The release's executables must be the tested ones without debug information.
dist-check: deps
	@for p in win32 win64; do \
	  cmake --preset $$p >/dev/null && cmake --build --preset $$p --target Korvane || exit 1; \
	done
	@echo "== release: two builds in different folders"
	@/usr/bin/python3 dist/check.py build/dist-check build/win32/app/Korvane.exe build/win64/app/Korvane.exe
