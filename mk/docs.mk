# The documents: every relative link and #anchor of README.md and docs/*.md
# leads to a file of the tree and a heading of it. A second's work, so
# `make test` runs it.
TEST_STEPS += docs-check

.PHONY: docs-check

docs-check: deps
	@echo "== documents' links"
	@/usr/bin/python3 tools/check_links.py README.md docs/*.md
