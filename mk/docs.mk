# The documents: every relative link and #anchor of README.md and docs/*.md
# leads to a file of the tree and a heading of it, and every note of the test
# gaps names a file of the tree and a line it still has, so that a note does
# not go stale unseen between mutation runs. A second's work, so `make test`
# runs it.
TEST_STEPS += docs-check

.PHONY: docs-check

docs-check: deps
	@echo "== documents' links"
	@/usr/bin/python3 tools/check_links.py README.md docs/*.md
	@echo "== gap notes' lines"
	@/usr/bin/python3 tools/check_gap_notes.py tests/explained-gaps.md
