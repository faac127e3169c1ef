#!/usr/bin/env python3
"""Line and branch coverage per file from a gcov-instrumented build tree that
has just run its tests, through gcovr. Every line or branch that no test
reaches is listed, marked as explained when the committed notes
(tools/gap_notes.py) say why; the exit status is 1 while any is unexplained.
"""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gap_notes  # noqa: E402


def percent(hit, total):
    return f"{100.0 * hit / total:5.1f}%" if total else "    -"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True, help="the instrumented build tree")
    parser.add_argument("--root", default=os.getcwd(), help="the source root (default: here)")
    parser.add_argument("--filter", action="append", default=[], metavar="REGEX",
                        help="report only sources matching this, relative to the root (repeatable)")
    parser.add_argument("--exclude", action="append", default=[], metavar="REGEX")
    parser.add_argument("--notes", default="", help="the notes that explain what is not covered")
    parser.add_argument("--json", default="", help="also write the figures here")
    args = parser.parse_args()

    root = os.path.realpath(args.root)
    command = ["gcovr", "--root", root, "--json", "-", "--exclude-throw-branches",
               "--exclude-unreachable-branches"]
    for pattern in args.filter:
        command += ["--filter", os.path.join(root, pattern)]
    for pattern in args.exclude:
        command += ["--exclude", os.path.join(root, pattern)]
    command.append(os.path.realpath(args.build_dir))
    report = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    notes = gap_notes.load(os.path.join(root, args.notes)) if args.notes else []

    rows, gaps = [], []
    for entry in sorted(report["files"], key=lambda f: f["file"]):
        path = entry["file"]
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read().splitlines()
        lines = [l for l in entry["lines"] if not l.get("gcovr/noncode") and not l.get("gcovr/excluded")]
        hit = sum(l["count"] > 0 for l in lines)
        branches = [b for l in lines for b in l["branches"]]
        taken = sum(b["count"] > 0 for b in branches)
        rows.append((path, hit, len(lines), taken, len(branches)))
        for l in lines:
            number = l["line_number"]
            source = text[number - 1] if number <= len(text) else ""
            missed = sum(b["count"] == 0 for b in l["branches"])
            if l["count"] == 0:
                gaps.append((path, number, "uncovered", "line not run", source))
            elif missed:
                gaps.append((path, number, "branch", f"{missed} of {len(l['branches'])} branches not taken",
                             source))

    width = max([len(r[0]) for r in rows] + [5])
    print(f"{'file':<{width}}  {'lines':>13} {'':>6}  {'branches':>13} {'':>6}")
    totals = [0, 0, 0, 0]
    for path, hit, total, taken, branches in rows:
        print(f"{path:<{width}}  {hit:>6} / {total:<4} {percent(hit, total)}  "
              f"{taken:>6} / {branches:<4} {percent(taken, branches)}")
        totals = [a + b for a, b in zip(totals, (hit, total, taken, branches))]
    print(f"{'total':<{width}}  {totals[0]:>6} / {totals[1]:<4} {percent(totals[0], totals[1])}  "
          f"{totals[2]:>6} / {totals[3]:<4} {percent(totals[2], totals[3])}")

    unexplained = 0
    if gaps:
        print("\nnot covered:")
    for path, number, kind, what, source in gaps:
        note = gap_notes.find_line(notes, kind, path, source)
        unexplained += note is None
        print(f"  {path}:{number}: [{'explained' if note else 'unexplained'}] {what}: {source.strip()}")
    stale = [e for e in notes if e.kind in ("uncovered", "branch") and e.used == 0]
    if stale:
        print("\nnotes that matched nothing not covered (covered now, or the line changed):")
        for e in stale:
            print(f"  {e.where}: {e.path}: {e.line_text}")

    if args.json:
        os.makedirs(os.path.dirname(os.path.abspath(args.json)), exist_ok=True)
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"files": {r[0]: {"lines": r[1], "line_total": r[2], "branches": r[3],
                                         "branch_total": r[4]} for r in rows},
                       "gaps": [{"file": g[0], "line": g[1], "kind": g[2], "what": g[3], "source": g[4]}
                                for g in gaps]}, f, indent=1)
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
