#!/usr/bin/python3
"""Checks that every note of the test gaps still names code of the tree: its
file exists and has the line's text (white space aside). A note of swapped
statements, or of a statement over several lines, names lines joined by
` ⏎ `: the file must have them one after the other in that order, since
that is the only place a mutant of them can come from. A note that names
nothing matches no mutant and no coverage gap, so it explains nothing.
Usage: check_gap_notes.py [--root DIR] NOTES.md
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gap_notes  # noqa: E402

JOIN = " ⏎ "


def has_run(lines, parts):
    """True if `parts` stand in `lines` as consecutive lines, in order."""
    count = len(parts)
    return any(lines[i:i + count] == parts for i in range(len(lines) - count + 1))


def stale_notes(entries, root):
    """(entry, what is wrong) for each entry that names no code of the tree."""
    sources, stale = {}, []
    for entry in entries:
        if entry.path not in sources:
            try:
                with open(os.path.join(root, entry.path), encoding="utf-8") as f:
                    sources[entry.path] = [gap_notes.normalize(l) for l in f.read().splitlines()]
            except FileNotFoundError:
                sources[entry.path] = None
        lines = sources[entry.path]
        if lines is None:
            stale.append((entry, "the file is gone"))
        else:
            parts = entry.line_text.split(JOIN)
            missing = [part for part in parts if part not in lines]
            if missing:
                stale.append((entry, "no line " + " and no line ".join(f"`{part}`" for part in missing)))
            elif not has_run(lines, parts):
                stale.append((entry, "its lines are not one after the other"))
    return stale


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("notes", help="the notes file, e.g. tests/explained-gaps.md")
    parser.add_argument("--root", default=os.getcwd(), help="the source root (default: here)")
    args = parser.parse_args()
    os.chdir(args.root)
    try:
        entries = gap_notes.load(args.notes)
    except ValueError as error:
        sys.exit(f"check_gap_notes: {error}")
    if not entries:
        sys.exit(f"check_gap_notes: no notes in {args.notes}")
    stale = stale_notes(entries, ".")
    for entry, what in stale:
        print(f"{entry.where}: {entry.kind} note of {entry.path}: {what}")
        print(f"    `{entry.line_text}`")
    if stale:
        sys.exit(f"check_gap_notes: {len(stale)} of {len(entries)} notes name code that is not there")
    print(f"check_gap_notes: all {len(entries)} notes name code of the tree")


if __name__ == "__main__":
    main()
