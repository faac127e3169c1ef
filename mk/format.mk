# The C++ sources in the house style of .clang-format. res/ is left out: its
# headers are the artwork generator's output, byte for byte.
TEST_STEPS += format-check
FORMAT_SOURCES = $(shell find app bench dist e2e engine fuzz standin tests tray \( -name '*.cpp' -o -name '*.h' \) | sort)

.PHONY: format format-check

format-check: deps
	@echo "== format: $(words $(FORMAT_SOURCES)) C++ files"
	@clang-format --dry-run --Werror $(FORMAT_SOURCES)

format: deps
	@clang-format -i $(FORMAT_SOURCES)
