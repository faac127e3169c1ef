# The documents: every relative link and #anchor of README.md and docs/*.md
# leads to a file of the tree and a heading of it; every note of the test gaps
# names a file of the tree and a line it still has, so that a note does not go
# stale unseen between mutation runs; and every target has its line in
# `make help` and its row in docs/building.md. A second's work, so `make test`
# runs it.
TEST_STEPS += docs-check

.PHONY: docs-check

docs-check: deps
	@echo "== documents' links"
	@/usr/bin/python3 tools/check_links.py README.md docs/*.md
	@echo "== gap notes' lines"
	@/usr/bin/python3 tools/check_gap_notes.py tests/explained-gaps.md
	@echo "== make help and building.md: every target"
	@/usr/bin/python3 tools/make_help.py --doc docs/building.md Makefile $(sort $(wildcard mk/*.mk)) >/dev/null
	@echo "make_help: every target has its line and its place in docs/building.md"
