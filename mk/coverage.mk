# Line and branch coverage of engine/ by the host unit tests (not part of
# `make test`), built in its own tree (preset host-cov). What no test reaches
# is listed, with the reason where tests/explained-gaps.md gives one.
.PHONY: coverage

coverage: deps
	@cmake --preset host-cov >/dev/null && cmake --build --preset host-cov --target engine_tests -- --no-print-directory
	@find build/host-cov -name '*.gcda' -delete
	@build/host-cov/tests/engine_tests --gtest_brief=1
	@/usr/bin/python3 tools/coverage.py --build-dir build/host-cov --filter 'engine/' \
	  --notes tests/explained-gaps.md --json build/coverage/engine.json
