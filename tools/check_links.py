#!/usr/bin/python3
"""Checks that every relative link of the given Markdown files leads to a file
or folder of the tree and that every #anchor names a heading of its file, as
GitHub makes the heading's anchor. Links to other sites are left alone.
Usage: check_links.py FILE.md...
"""
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def prose(text):
    """The text without code blocks, code spans and comments, line for line."""
    text = re.sub(r"<!--.*?-->", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.DOTALL)
    text = re.sub(r"^```.*?^```", lambda m: "\n" * m.group(0).count("\n"), text,
                  flags=re.DOTALL | re.MULTILINE)
    return re.sub(r"`[^`\n]*`", "", text)


def anchor(heading):
    """GitHub's anchor of a heading: lower case, marks dropped, spaces as hyphens."""
    heading = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).strip().lower()
    return re.sub(r"[^\w\- ]", "", heading).replace(" ", "-")


def anchors(path):
    found = set()
    counts = {}
    with open(path, encoding="utf-8") as f:
        for line in prose(f.read()).splitlines():
            match = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
            if match:
                name = anchor(match.group(1))
                n = counts.get(name, 0)
                counts[name] = n + 1
                found.add(name if n == 0 else f"{name}-{n}")
    return found


def broken(path):
    """(line, target, reason) of each link of path that leads nowhere."""
    with open(path, encoding="utf-8") as f:
        text = prose(f.read())
    here = os.path.dirname(os.path.abspath(path))
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        for target in LINK.findall(line):
            if re.match(r"[a-z][a-z0-9+.-]*:", target, re.IGNORECASE):
                continue  # another site, or mail
            file, _, fragment = target.partition("#")
            destination = os.path.normpath(os.path.join(here, file)) if file else os.path.abspath(path)
            if not os.path.exists(destination):
                found.append((number, target, "no such file or folder"))
            elif fragment and (not destination.endswith(".md") or fragment not in anchors(destination)):
                found.append((number, target, "no such heading"))
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: check_links.py FILE.md...")
    failures = 0
    links = 0
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            links += len(LINK.findall(prose(f.read())))
        for number, target, reason in broken(path):
            print(f"{path}:{number}: {target}: {reason}", flush=True)
            failures += 1
    if failures:
        sys.exit(f"check_links: {failures} of {links} links lead nowhere")
    print(f"check_links: all {links} links of {len(sys.argv) - 1} files lead somewhere")


if __name__ == "__main__":
    main()
