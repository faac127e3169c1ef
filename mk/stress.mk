# The flake census (not part of `make test`): every Wine test of the win32 and
# win64 trees (the window, fault and input end-to-end tests, the short soak
# and the test of run-tests.cmd) and the test bundles as make test runs them
# (BUNDLE_RUNS in mk/dist.mk), STRESS_RUNS times each, STRESS_JOBS at a time,
# beside STRESS_LOAD busy processes of its own that end after at most
# STRESS_LOAD_SECONDS. Prints per test its runs and failures, each failure
# with its first failing line and the folder of that run's output and logs
# (build/stress/<test>/<run>/). The defaults take about 30 minutes here;
# for instance STRESS_RUNS=10 STRESS_JOBS=6 STRESS_LOAD=8 for a census under
# load, or STRESS_TESTS='^input_' for the input scenarios alone.
STRESS_RUNS ?= 6
STRESS_JOBS ?= $(TEST_JOBS)
STRESS_LOAD ?= 0
STRESS_LOAD_SECONDS ?= 3600
STRESS_TESTS ?= ^(window.*|faults.*|input_.*|soak_short|bundle_runner)$$
STRESS_BUNDLES ?= $(BUNDLE_RUNS)

.PHONY: stress

stress: dist-tests
	@for p in win32 win64; do cmake --preset $$p >/dev/null && cmake --build --preset $$p || exit 1; done
	@./tools/wine-prefix.sh build/wineprefix
	@/usr/bin/python3 tools/stress.py --out build/stress --runs $(STRESS_RUNS) --jobs $(STRESS_JOBS) \
	  --load $(STRESS_LOAD) --load-seconds $(STRESS_LOAD_SECONDS) --tests '$(STRESS_TESTS)' \
	  --tree build/win32 --tree build/win64 \
	  $(foreach b,$(STRESS_BUNDLES),--bundle '$(b)')
