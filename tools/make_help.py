#!/usr/bin/python3
"""`make help`: one line per make target, from the lines `## TARGET: what it
does` of the Makefile and mk/*.mk, then every variable that a target takes
(`NAME ?= default`) with its default and its file. Fails when a target of a
.PHONY line has no such line, or a line names no target, so that the list
stays whole; with --doc, also when that document names a target nowhere as
`make TARGET`.
Usage: make_help.py [--doc FILE.md] MAKEFILE...
"""
import argparse
import re
import sys

HELP = re.compile(r"^##\s+([\w.-]+):\s+(.+?)\s*$")
PHONY = re.compile(r"^\.PHONY:(.*)$")
VARIABLE = re.compile(r"^([A-Z][A-Z0-9_]*)\s*\?=\s*(.*?)\s*$")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("makefiles", nargs="+")
    parser.add_argument("--doc", help="a document that must name every target as `make TARGET`")
    args = parser.parse_args()
    helps, phony, variables = {}, [], []
    for path in args.makefiles:
        with open(path, encoding="utf-8") as f:
            for line in f:
                if m := HELP.match(line):
                    helps[m.group(1)] = m.group(2)
                elif m := PHONY.match(line):
                    phony += [t for t in m.group(1).split() if t not in phony]
                elif m := VARIABLE.match(line):
                    variables.append((m.group(1), m.group(2).replace("$$", "$"), path))
    missing = [t for t in phony if t not in helps]
    unknown = [t for t in helps if t not in phony]
    width = max([len(t) for t in helps], default=0) + 2
    print("targets (make TARGET; each first runs make deps, but clean and help):")
    for target, text in helps.items():
        print(f"  {target:<{width}}{text}")
    print("variables (make TARGET NAME=VALUE), with their defaults:")
    width = max([len(v[0]) for v in variables], default=0) + 2
    for name, default, path in variables:
        print(f"  {name:<{width}}{default or '(empty)'}  [{path}]")
    undocumented = []
    if args.doc:
        with open(args.doc, encoding="utf-8") as f:
            named = set(re.findall(r"`make ([\w.-]+)`", f.read()))
        undocumented = [t for t in phony if t not in named]
    problems = ([f"targets without a '## TARGET: ...' line: {' '.join(missing)}"] if missing else []) + \
        ([f"lines naming no .PHONY target: {' '.join(unknown)}"] if unknown else []) + \
        ([f"targets that {args.doc} does not name as `make TARGET`: {' '.join(undocumented)}"]
         if undocumented else [])
    if problems:
        sys.exit("make_help: " + "; ".join(problems))


if __name__ == "__main__":
    main()
