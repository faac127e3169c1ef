#!/usr/bin/env python3
"""Mutation testing of C and C++ sources by regular expressions, line by line.

Each mutant changes one line (one statement, or two adjacent statements
swapped), is built in a scratch copy of a configured build tree and is judged
by a test command. One that still passes may be rebuilt once in a second tree
(a sanitizer build, say) and judged by its tests, and then given a short fuzz
run; only a mutant that passes every judge survives, and each kill is put down
to the judge that made it. Mutants that do not compile are not counted. Survivors are matched against the committed notes
(tools/gap_notes.py) as equivalent, accepted or unexplained.

Each executable that a judge runs may be named with --watch: a mutant's build
must then change every one of them from the worker's unmutated build, else a
judge would run an unmutated copy. A mutant that changes none of them, while
its build rewrote them, builds to the same programs and counts as equivalent
unjudged; one that leaves some unchanged is a stale build, not judged and
reported, and the run fails.

The files, the build tree, the build command and the test command are all
parameters; the defaults fit nothing in particular (see mk/mutate.mk).
"""
import argparse
import decimal
import fnmatch
import hashlib
import json
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gap_notes  # noqa: E402

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hpp")
KEYWORDS = {"if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype", "catch",
            "throw", "static_assert", "noexcept", "new", "delete", "case", "else", "do"}
# A line that declares something: deleting or swapping it only breaks the build.
DECLARATION = re.compile(
    r"^(?:(?:const|constexpr|static|inline|unsigned|signed|volatile|extern|thread_local)\s+)*"
    r"[A-Za-z_][\w:]*(?:<[^;]*>)?[\s*&]+[A-Za-z_]\w*\s*(?:=|\{|;|\[|\(|,)")
LITERAL = re.compile(
    r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+\.\d*(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?|\d+(?:[eE][+-]?\d+)?)"
    r"([uUlLfF]*)(?![\w.])")


# ----------------------------------------------------------------------------
# Reading the source: comments and string contents blanked, positions kept.

def mask_source(lines):
    """Per line: the code with comments and the insides of string and
    character literals blanked (quotes kept), or None for lines that carry
    no code to mutate (preprocessor lines, blank or comment-only lines)."""
    masked = []
    in_block = False
    in_directive = False
    for line in lines:
        text = line.rstrip("\n")
        if in_directive or (not in_block and text.lstrip().startswith("#")):
            in_directive = text.endswith("\\")
            masked.append(None)
            continue
        chars = list(text)
        i, n = 0, len(text)
        while i < n:
            if in_block:
                end = text.find("*/", i)
                stop = n if end < 0 else end + 2
                chars[i:stop] = " " * (stop - i)
                in_block = end < 0
                i = stop
            elif text.startswith("//", i):
                chars[i:] = " " * (n - i)
                break
            elif text.startswith("/*", i):
                in_block = True
            elif text[i] in "\"'":
                quote, j = text[i], i + 1
                while j < n and text[j] != quote:
                    j += 2 if text[j] == "\\" else 1
                chars[i + 1:min(j, n)] = " " * (min(j, n) - i - 1)
                i = j + 1
            else:
                i += 1
        code = "".join(chars)
        masked.append(code if code.strip() else None)
    return masked


def matching_paren(code, open_at):
    depth = 0
    for i in range(open_at, len(code)):
        if code[i] in "([{":
            depth += 1
        elif code[i] in ")]}":
            depth -= 1
            if depth == 0:
                return i
    return -1


def balanced(code):
    depth = 0
    for c in code:
        depth += c in "([{"
        depth -= c in ")]}"
        if depth < 0:
            return False
    return depth == 0


def top_level_splits(code, start, end, separator):
    """Positions of `separator` between start and end outside any brackets."""
    depth, found = 0, []
    for i in range(start, end):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == separator and depth == 0:
            found.append(i)
    return found


# ----------------------------------------------------------------------------
# Mutation operators. Each takes the original line and its masked code and
# yields (operator, description, mutated line); positions come from the mask.

def splice(line, start, end, text):
    return line[:start] + text + line[end:]


def op_relational(line, code):
    swaps = {"<": ("<=", ">"), "<=": ("<", ">="), ">": (">=", "<"), ">=": (">", "<="),
             "==": ("!=",), "!=": ("==",)}
    for m in re.finditer(r"(?<![<>=!\-])(<=|>=|==|!=)(?![=>])|(?<=\s)(<|>)(?=\s)", code):
        op = m.group(0)
        for new in swaps[op]:
            yield "relational", f"{op} → {new}", splice(line, m.start(), m.end(), new)


def op_arithmetic(line, code):
    swaps = {"+": ("-",), "-": ("+",), "*": ("/",), "/": ("*",), "%": ("*",),
             "&": ("|",), "|": ("&",), "^": ("|",), "&&": ("||",), "||": ("&&",),
             "<<": (">>",), ">>": ("<<",)}
    for m in re.finditer(r"(?<=\s)(&&|\|\||<<|>>|[+\-*/%&|^])(?=\s)", code):
        op = m.group(0)
        for new in swaps[op]:
            yield "arithmetic", f"{op} → {new}", splice(line, m.start(), m.end(), new)
    assign = {"+=": "-=", "-=": "+=", "*=": "/=", "/=": "*=", "|=": "&=", "&=": "|="}
    for m in re.finditer(r"(?<=\s)([+\-*/|&])=(?=\s)", code):
        op = m.group(0)
        yield "arithmetic", f"{op} → {assign[op]}", splice(line, m.start(), m.end(), assign[op])
    for m in re.finditer(r"\+\+|--", code):
        new = "--" if m.group(0) == "++" else "++"
        yield "arithmetic", f"{m.group(0)} → {new}", splice(line, m.start(), m.end(), new)
    # A unary minus dropped.
    for m in re.finditer(r"-(?=[\w(])", code):
        before = code[:m.start()].rstrip()
        if before.endswith("-") or not (before == "" or before[-1] in "(=,?:<>!&|+*/%[{"
                                        or re.search(r"\breturn$", before)):
            continue
        yield "arithmetic", "unary - dropped", splice(line, m.start(), m.end(), "")


def plus_minus_one(literal, suffix):
    """The literal plus and minus one, in its own notation; a negative result
    goes in parentheses so that it can stand after any operator."""
    if literal.lower().startswith("0x"):
        value, width = int(literal, 16), len(literal) - 2
        texts = ["0x%0*X" % (width, v) if v >= 0 else "-0x%X" % -v for v in (value + 1, value - 1)]
    elif re.fullmatch(r"\d+", literal):
        texts = [str(int(literal) + 1), str(int(literal) - 1)]
    else:
        values = (decimal.Decimal(literal) + 1, decimal.Decimal(literal) - 1)
        texts = [str(v) if "." in str(v) or "E" in str(v) else str(v) + ".0" for v in values]
    return [f"({t}{suffix})" if t.startswith("-") else f"{t}{suffix}" for t in texts]


def op_constant(line, code):
    for m in LITERAL.finditer(code):
        for new in plus_minus_one(m.group(1), m.group(2)):
            yield "constant", f"{m.group(0)} → {new}", splice(line, m.start(), m.end(), new)


def op_condition(line, code):
    # The condition of if, while and for negated.
    for m in re.finditer(r"\b(if|while|for)\s*\(", code):
        open_at = m.end() - 1
        close = matching_paren(code, open_at)
        if close < 0:
            continue
        start, end = open_at + 1, close
        if m.group(1) == "for":
            semis = top_level_splits(code, start, end, ";")
            if len(semis) != 2 or not code[semis[0] + 1:semis[1]].strip():
                continue
            start, end = semis[0] + 1, semis[1]
        cond = line[start:end].strip()
        lead = line[start:end][:len(line[start:end]) - len(line[start:end].lstrip())]
        yield "condition", f"{m.group(1)} condition negated", splice(line, start, end, f"{lead}!({cond})")
    # The condition of a ?: negated, which swaps its two results.
    for m in re.finditer(r"\s\?\s", code):
        depth, i = 0, m.start()
        while i > 0:
            c = code[i - 1]
            if c in ")]":
                depth += 1
            elif c in "([":
                if depth == 0:
                    break
                depth -= 1
            elif depth == 0 and (c in ",{" or (c == "=" and code[i - 2:i] not in ("==", "<=", ">=", "!="))):
                break
            i -= 1
        seg = code[i:m.start()]
        ret = re.match(r"\s*return\b", seg)
        if ret:
            i += ret.end()
            seg = code[i:m.start()]
        if not seg.strip():
            continue
        lead = len(seg) - len(seg.lstrip())
        cond = line[i + lead:m.start()].strip()
        yield "condition", "?: condition negated", splice(line, i + lead, m.start(), f"!({cond})")
    # A logical not dropped.
    for m in re.finditer(r"!(?!=)", code):
        yield "condition", "! dropped", splice(line, m.start(), m.end(), "")


def op_boolean(line, code):
    swaps = {"true": "false", "false": "true", "TRUE": "FALSE", "FALSE": "TRUE"}
    for m in re.finditer(r"\b(true|false|TRUE|FALSE)\b", code):
        new = swaps[m.group(0)]
        yield "boolean", f"{m.group(0)} → {new}", splice(line, m.start(), m.end(), new)


def op_arguments(line, code):
    for m in re.finditer(r"\b([A-Za-z_]\w*)\s*\(", code):
        if m.group(1) in KEYWORDS:
            continue
        before = code[:m.start()].rstrip().rstrip("*&").rstrip()
        word = re.search(r"([A-Za-z_]\w*)$", before)
        if word and word.group(1) not in KEYWORDS:
            continue  # a declaration or definition, not a call
        open_at = m.end() - 1
        close = matching_paren(code, open_at)
        if close < 0:
            continue
        commas = top_level_splits(code, open_at + 1, close, ",")
        bounds = [open_at + 1] + [c + 1 for c in commas] + [close]
        spans = []
        for a, b in zip(bounds, bounds[1:]):
            piece = code[a:b if b == close else b - 1]
            lead = len(piece) - len(piece.lstrip())
            spans.append((a + lead, a + len(piece.rstrip())))
        for (a0, a1), (b0, b1) in zip(spans, spans[1:]):
            first, second = code[a0:a1], code[b0:b1]
            if first == second or '"' in first + second or "'" in first + second:
                continue
            if first.startswith("&") != second.startswith("&"):
                continue
            new = line[:a0] + line[b0:b1] + line[a1:b0] + line[a0:a1] + line[b1:]
            yield "arguments", f"arguments of {m.group(1)} swapped", new


def is_simple_statement(code):
    stripped = code.strip()
    return (stripped.endswith(";") and balanced(stripped) and not stripped.startswith(("}", "case", "default"))
            and not re.match(r"(return\s+[^;\s]|(typedef|using|namespace|struct|class|enum|template)\b)",
                             stripped)
            and not DECLARATION.match(stripped))


def op_delete(line, code):
    stripped = code.strip()
    indent = line[:len(line) - len(line.lstrip())]
    # The statement an `if (...)` on the same line controls.
    m = re.match(r"\s*(?:else\s+)?(?:if|while)\s*\(", code)
    if m:
        close = matching_paren(code, m.end() - 1)
        rest = code[close + 1:].strip() if close > 0 else ""
        if close > 0 and rest.endswith(";") and not rest.startswith("{") and balanced(rest):
            start = close + 1 + (len(code[close + 1:]) - len(code[close + 1:].lstrip()))
            end = len(code.rstrip())
            yield "delete", "controlled statement deleted", splice(line, start, end, "{}")
        return
    if is_simple_statement(code):
        yield "delete", "statement deleted", indent + "\n"
    elif re.match(r"\{.*\},?$", stripped) and balanced(stripped):
        yield "delete", "table row deleted", indent + "\n"


SAME_BUILD = "builds to the same executables as the unmutated source"

OPERATORS = (op_delete, op_relational, op_arithmetic, op_constant, op_condition, op_boolean,
             op_arguments)
FLOAT_DECLARATION = re.compile(r"^\s*(?:const\s+)?(float)\s+\w+\s*=")


class Mutant:
    """One change: the lines from `line` on replaced by `replacement`."""

    def __init__(self, path, line, operator, description, originals, replacement):
        self.path = path            # relative to the source root
        self.line = line            # 1-based
        self.operator = operator
        self.description = description
        self.originals = [text.rstrip("\n") for text in originals]
        self.replacement = [text.rstrip("\n") for text in replacement]
        self.status = None          # killed, timeout, fuzz, survived, not-compiled, same-build, stale
        self.judge = None           # the name of the judge that killed it (or timed out)
        self.note = None            # the explaining entry, for a survivor
        self.recheck = None         # after the tests passed: killed, timeout, survived or not built
        self.fuzz = None            # after the tests passed: killed, survived or not built
        self.failed = []            # the tests that failed, where the output names them
        self.unchanged = []         # watched executables that its build left as they were
        self.seconds = 0.0

    # The texts that notes match: several lines joined by " ⏎ ".
    @property
    def original(self):
        return " ⏎ ".join(gap_notes.normalize(t) for t in self.originals)

    @property
    def mutated(self):
        return " ⏎ ".join(gap_notes.normalize(t) for t in self.replacement)

    def apply(self, lines):
        out = list(lines)
        for offset, text in enumerate(self.replacement):
            index = self.line - 1 + offset
            end = "\n" if out[index].endswith("\n") else ""
            out[index] = text + end
        return out

    def verdict(self):
        if self.status == "same-build":
            return "equivalent"
        if self.status != "survived":
            return self.status
        return self.note.kind if self.note else "unexplained"

    def record(self):
        return {"file": self.path, "line": self.line, "operator": self.operator,
                "change": self.description, "original": self.original, "mutated": self.mutated,
                "status": self.status, "verdict": self.verdict(), "judge": self.judge,
                "note": SAME_BUILD if self.status == "same-build" else self.note.reason if self.note else None,
                "recheck": self.recheck, "fuzz": self.fuzz, "failed": self.failed, "unchanged": self.unchanged,
                "seconds": round(self.seconds, 2)}


def statement_end(masked, index):
    """The index of the line that ends the statement starting at `index`."""
    depth = 0
    for end in range(index, min(index + 8, len(masked))):
        code = masked[end] or ""
        depth += sum(c in "([{" for c in code) - sum(c in ")]}" for c in code)
        if depth == 0 and code.rstrip().endswith(";"):
            return end
    return None


ASSIGNMENT = re.compile(r"^\s*([\w.\->\[\]]+)\s*=\s*([^=].*);\s*$")


def independent(code_a, code_b):
    """True for two assignments that cannot see each other: different
    targets, neither read by the other, and no call on either side."""
    a, b = ASSIGNMENT.match(code_a), ASSIGNMENT.match(code_b)
    if not (a and b) or a.group(1) == b.group(1) or "(" in a.group(2) + b.group(2):
        return False
    def reads(expression, target):
        return re.search(r"(?<![\w.>])" + re.escape(target) + r"(?![\w])", expression) is not None
    return not reads(b.group(2), a.group(1)) and not reads(a.group(2), b.group(1))


def mutants_of(path, lines, narrowing=()):
    masked = mask_source(lines)
    found, seen = [], set()
    previous = ";"  # the end of the code line before, to tell where statements start
    for index, (line, code) in enumerate(zip(lines, masked)):
        if code is None:
            continue
        text = line.rstrip("\n")
        starts_statement = previous[-1:] in (";", "{", "}") or previous.endswith(":")
        previous = code.rstrip()
        for operator in OPERATORS:
            for op, description, new in operator(text, code):
                new = new.rstrip("\n")
                if new == text or (index, new) in seen:
                    continue
                if op == "delete" and not starts_statement:
                    continue
                seen.add((index, new))
                found.append(Mutant(path, index + 1, op, description, [text], [new]))
        # A float quantity kept in double: the rounding point it stands for is
        # dropped with the narrowing calls of its statement.
        m = FLOAT_DECLARATION.match(code)
        end = statement_end(masked, index) if m else None
        if m and end is not None:
            originals = [l.rstrip("\n") for l in lines[index:end + 1]]
            statement = " ".join(masked[i] or "" for i in range(index, end + 1))
            calls = [name for name in narrowing if re.search(rf"\b{re.escape(name)}\s*\(", statement)]
            if calls or not narrowing:
                replaced = [splice(originals[0], m.start(1), m.end(1), "double")] + originals[1:]
                for name in calls:
                    replaced = [re.sub(rf"\b{re.escape(name)}(?=\s*\()", "", t) for t in replaced]
                found.append(Mutant(path, index + 1, "precision",
                                    "kept in double" + (f", {', '.join(calls)} dropped" if calls else ""),
                                    originals, replaced))
        # Two adjacent statements of one block swapped.
        nxt = masked[index + 1] if index + 1 < len(masked) else None
        if starts_statement and nxt is not None and is_simple_statement(code) and is_simple_statement(nxt):
            indent = len(text) - len(text.lstrip())
            next_text = lines[index + 1].rstrip("\n")
            if indent == len(next_text) - len(next_text.lstrip()) and \
                    not any(re.match(r"\s*(return|continue|break|goto)\b", c) for c in (code, nxt)) and \
                    code.strip() != nxt.strip() and not independent(code, nxt):
                found.append(Mutant(path, index + 1, "swap", "swapped with the next statement",
                                    [text, next_text], [next_text, text]))
    return found


# ----------------------------------------------------------------------------
# Scratch trees and commands.

RUNNING = set()  # process groups of the commands running now, ended on an interrupt


def run(command, cwd, timeout, env=None):
    """Runs a shell command in its own process group; kills that group alone
    on timeout. Returns (exit code or 'timeout', output, seconds)."""
    start = time.monotonic()
    proc = subprocess.Popen(["/bin/bash", "-c", command], cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True, env=env)
    RUNNING.add(proc.pid)
    try:
        out, _ = proc.communicate(timeout=timeout)
        return proc.returncode, out.decode(errors="replace"), time.monotonic() - start
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        return "timeout", out.decode(errors="replace"), time.monotonic() - start
    finally:
        RUNNING.discard(proc.pid)


def stop_running():
    for pid in list(RUNNING):
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def rewrite_paths(tree, replacements):
    """Points a copied build tree at its new place: every text file that
    names an old path gets the new one, keeping its time stamp so that the
    build system sees nothing changed. One pass, longest path first, so that
    a new path is never rewritten again."""
    table = {old.encode(): new.encode() for old, new in replacements}
    pattern = re.compile(b"|".join(re.escape(old) for old in sorted(table, key=len, reverse=True)))
    for folder, _, files in os.walk(tree):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if b"\0" in data[:65536]:
                continue
            new = pattern.sub(lambda m: table[m.group(0)], data)
            if new != data:
                stat = os.stat(path)
                with open(path, "wb") as f:
                    f.write(new)
                os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))


class Tree:
    """One build tree to copy per worker: its folder, build command and test
    command; `kind` is "tests" (judged by exit code within a timeout taken
    from its clean run) or "fuzz" (run for --fuzz-seconds); `judge` names it
    in the report."""

    def __init__(self, name, root, build_dir, build, test, kind="tests", judge=None):
        self.name, self.build_dir, self.build, self.test = name, build_dir, build, test
        self.kind, self.judge = kind, judge or name
        self.timeout = 0
        self.relative = os.path.relpath(build_dir, root)
        if self.relative.startswith(".."):
            raise SystemExit(f"mutate: the build tree {build_dir} must lie inside {root}")


class Slot:
    """A worker's scratch copy of the source root and of each build tree."""

    def __init__(self, number, root, scratch, trees, exclude, tree_exclude, links, sources):
        self.number = number
        self.root = root
        self.src = os.path.join(scratch, f"w{number:02d}")
        self.trees = trees
        self.sources = sources      # relative path -> original lines
        self.dirty = None           # the file holding a mutant now
        self.clean = {}             # watched executable -> hash of its unmutated build here
        if os.path.exists(self.src):
            shutil.rmtree(self.src)
        ignore = shutil.ignore_patterns(*exclude)
        shutil.copytree(root, self.src, symlinks=True, ignore=ignore)
        for tree in trees:
            copy = os.path.join(self.src, tree.relative)
            if os.path.exists(copy):
                shutil.rmtree(copy)
            shutil.copytree(tree.build_dir, copy, symlinks=True,
                            ignore=shutil.ignore_patterns(*tree_exclude) if tree_exclude else None)
            rewrite_paths(copy, [(os.path.realpath(tree.build_dir), copy), (root, self.src)])
        # Shared read-mostly state (a prepared Wine prefix, say) that every
        # worker may use as it stands instead of making its own.
        for path in links:
            target = os.path.join(self.src, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if not os.path.lexists(target):
                os.symlink(os.path.join(root, path), target)

    def watched(self, tree, paths):
        """Per watched executable of `tree`: its content's hash and its time
        stamp, or None when it is missing."""
        state = {}
        for path in paths:
            full = os.path.join(self.src, tree.relative, path)
            try:
                with open(full, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                state[path] = (digest, os.stat(full).st_mtime_ns)
            except FileNotFoundError:
                state[path] = None
        return state

    def fields(self, tree, **extra):
        values = {"src": self.src, "build": os.path.join(self.src, tree.relative), "root": self.root,
                  "work": os.path.join(self.src, tree.relative, "mutate-work"), "slot": self.number}
        values.update(extra)
        return values

    def write(self, path, lines):
        target = os.path.join(self.src, path)
        with open(target, "w", encoding="utf-8") as f:
            f.writelines(lines)
        now = time.time_ns()
        os.utime(target, ns=(now, now))

    def apply(self, mutant):
        if self.dirty is not None and self.dirty != mutant.path:
            self.write(self.dirty, self.sources[self.dirty])
        self.write(mutant.path, mutant.apply(self.sources[mutant.path]))
        self.dirty = mutant.path


# ----------------------------------------------------------------------------

def collect_sources(root, paths, excludes):
    found = []
    for path in paths:
        full = os.path.join(root, path)
        if os.path.isdir(full):
            for folder, _, files in os.walk(full):
                for name in sorted(files):
                    if name.endswith(SOURCE_SUFFIXES):
                        found.append(os.path.relpath(os.path.join(folder, name), root))
        elif os.path.isfile(full):
            found.append(os.path.relpath(full, root))
        else:
            raise SystemExit(f"mutate: no such file or folder: {path}")
    kept = [p for p in sorted(set(found)) if not any(fnmatch.fnmatch(p, pattern) for pattern in excludes)]
    if not kept:
        raise SystemExit("mutate: nothing to mutate")
    return kept


def print_report(mutants, files, judges, out):
    """The table per file, one column per judge when there are several; returns
    its rows as dictionaries keyed by column."""
    stale_builds = [m for m in mutants if m.status == "stale"]
    columns = ["mutants", "killed"] + ([f"by {j}" for j in judges] if len(judges) > 1 else []) + \
        ["survived", "equivalent", "accepted", "unexplained", "not compiled"] + \
        (["stale build"] if stale_builds else [])
    rows = []
    for path in files + ["total"]:
        mine = [m for m in mutants if path == "total" or m.path == path]
        counted = [m for m in mine if m.status not in ("not-compiled", "stale")]
        verdicts = [m.verdict() for m in counted]
        values = [len(counted), sum(v in ("killed", "timeout", "fuzz") for v in verdicts)]
        if len(judges) > 1:
            values += [sum(m.judge == j for m in counted) for j in judges]
        values += [sum(m.status == "survived" for m in counted), verdicts.count("equivalent"),
                   verdicts.count("accepted"), verdicts.count("unexplained"),
                   sum(m.status == "not-compiled" for m in mine)]
        if stale_builds:
            values.append(sum(m.status == "stale" for m in mine))
        rows.append((path, dict(zip(columns, values))))
    width = max(len(r[0]) for r in rows)
    cells = {c: max(12, len(c)) for c in columns}
    print(f"{'file':<{width}}  " + "  ".join(f"{c:>{cells[c]}}" for c in columns), file=out)
    for path, row in rows:
        print(f"{path:<{width}}  " + "  ".join(f"{row[c]:>{cells[c]}}" for c in columns), file=out)
    rechecked = sum(m.recheck is not None for m in mutants)
    fuzzed = sum(m.fuzz is not None for m in mutants)
    if rechecked or fuzzed:
        print(file=out)
    if rechecked:
        print(f"rechecked after surviving the {judges[0]}: {rechecked}; killed by the {judges[1]}: "
              f"{sum(m.recheck in ('killed', 'timeout') for m in mutants)}"
              + (f"; not built there: {sum(m.recheck == 'not built' for m in mutants)}"
                 if any(m.recheck == "not built" for m in mutants) else ""), file=out)
    by_fuzz = sum(m.status == "fuzz" for m in mutants)
    if fuzzed:
        print(f"fuzzed after surviving the tests: {fuzzed}; killed by fuzzing: {by_fuzz}"
              + (f"; fuzzer not built: {sum(m.fuzz == 'not built' for m in mutants)}"
                 if any(m.fuzz == "not built" for m in mutants) else ""), file=out)
    killed = [m for m in mutants if m.judge is not None and m.judge != judges[0]]
    if killed:
        print(f"\nkilled after surviving the {judges[0]}:", file=out)
    for m in sorted(killed, key=lambda m: (m.path, m.line)):
        print(f"  {m.path}:{m.line}: [{m.judge}] {m.operator}: {m.description}", file=out)
        print(f"    → {m.mutated or '(deleted)'}", file=out)
    same = [m for m in mutants if m.status == "same-build"]
    if same:
        print(f"\n{SAME_BUILD} (equivalent, not judged):", file=out)
    for m in sorted(same, key=lambda m: (m.path, m.line)):
        print(f"  {m.path}:{m.line}: {m.operator}: {m.description}", file=out)
    if stale_builds:
        print("\nstale builds, not judged: the mutant's build left these executables unmutated:", file=out)
    for m in sorted(stale_builds, key=lambda m: (m.path, m.line)):
        print(f"  {m.path}:{m.line}: {m.operator}: {m.description}: {', '.join(m.unchanged)}", file=out)
    survivors = [m for m in mutants if m.status == "survived"]
    if survivors:
        print("\nsurvivors:", file=out)
    for m in sorted(survivors, key=lambda m: (m.path, m.line)):
        print(f"  {m.path}:{m.line}: [{m.verdict()}] {m.operator}: {m.description}", file=out)
        print(f"      {m.original}", file=out)
        print(f"    → {m.mutated or '(deleted)'}", file=out)
    return rows


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="+", help="files or folders to mutate, relative to --root")
    parser.add_argument("--root", default=os.getcwd(), help="the source root (default: here)")
    parser.add_argument("--exclude", action="append", default=[], metavar="GLOB",
                        help="leave out files matching this (repeatable)")
    parser.add_argument("--build-dir", help="the configured build tree that each worker copies")
    parser.add_argument("--configure", default="", help="run once in the root before anything else")
    parser.add_argument("--build", default="cmake --build {build} -j 1",
                        help="builds a tree; {build}, {src} and {root} are filled in")
    parser.add_argument("--test", default="ctest --test-dir {build}",
                        help="judges a mutant: a nonzero exit (or the timeout) kills it")
    parser.add_argument("--test-name", default="tests", help="what the report calls that judge")
    parser.add_argument("--watch", action="append", default=[], metavar="PATH",
                        help="an executable of the build tree that a judge runs: every mutant's build "
                             "must change it (repeatable)")
    parser.add_argument("--recheck-build-dir", default="",
                        help="a second configured tree: a survivor of --test is rebuilt there once "
                             "and judged by --recheck-test (empty: no recheck)")
    parser.add_argument("--recheck-configure", default="")
    parser.add_argument("--recheck-build", default="cmake --build {build} -j 1")
    parser.add_argument("--recheck-test", default="", help="judges a survivor in the second tree")
    parser.add_argument("--recheck-name", default="recheck", help="what the report calls that judge")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="workers (default: cores)")
    parser.add_argument("--timeout", type=float, default=0,
                        help="seconds per test run (default: 20 times the clean run, at least 10)")
    parser.add_argument("--build-timeout", type=float, default=600)
    parser.add_argument("--sample", type=int, default=0, help="judge only N mutants, picked at random")
    parser.add_argument("--only", action="append", default=[], metavar="GLOB",
                        help="judge only the mutants of the lines FILE:LINE that match, say after a test changed")
    parser.add_argument("--seed", type=int, default=1, help="seed of --sample (default 1)")
    parser.add_argument("--notes", default="", help="the notes that explain survivors")
    parser.add_argument("--results", default="build/mutate/results.json")
    parser.add_argument("--scratch", default="build/mutate/work")
    parser.add_argument("--copy-exclude", action="append", default=[".git", "build"], metavar="NAME",
                        help="names left out of each worker's copy of the root")
    parser.add_argument("--tree-exclude", action="append", default=[], metavar="GLOB",
                        help="names left out of each copied build tree (its test's scratch state)")
    parser.add_argument("--link", action="append", default=[], metavar="PATH",
                        help="a path of the root that each scratch copy links to instead of copying")
    parser.add_argument("--narrowing", action="append", default=[], metavar="NAME",
                        help="a function that rounds to float; a float quantity formed with it is "
                             "also mutated to stay in double (repeatable)")
    parser.add_argument("--fuzz-seconds", type=float, default=0,
                        help="also fuzz each survivor for this long (0: no fuzzing)")
    parser.add_argument("--fuzz-build-dir", default="")
    parser.add_argument("--fuzz-configure", default="")
    parser.add_argument("--fuzz-build", default="cmake --build {build} -j 1")
    parser.add_argument("--fuzz-test", default="", help="the fuzz run; {seconds} and {work} are filled in")
    parser.add_argument("--fuzz-name", default="fuzzer", help="what the report calls that judge")
    parser.add_argument("--list", action="store_true", help="only list the mutants")
    parser.add_argument("--keep", action="store_true", help="keep the scratch trees")
    args = parser.parse_args()
    if not args.list and not args.build_dir:
        parser.error("--build-dir is required unless --list")
    if args.fuzz_seconds > 0 and not (args.fuzz_build_dir and args.fuzz_test):
        parser.error("--fuzz-seconds needs --fuzz-build-dir and --fuzz-test")
    if args.recheck_build_dir and not args.recheck_test:
        parser.error("--recheck-build-dir needs --recheck-test")
    return args


def generate(args, root):
    """The mutants of every file, or a reproducible sample of them, in file
    and line order so that each worker mostly rebuilds the file it had."""
    files = collect_sources(root, args.paths, args.exclude)
    sources, mutants = {}, []
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            sources[path] = f.readlines()
        mutants.extend(mutants_of(path, sources[path], args.narrowing))
    if args.only:
        mutants = [m for m in mutants
                   if any(fnmatch.fnmatch(f"{m.path}:{m.line}", pattern) for pattern in args.only)]
    generated = len(mutants)
    if args.sample and args.sample < len(mutants):
        mutants = random.Random(args.seed).sample(mutants, args.sample)
    mutants.sort(key=lambda m: (m.path, m.line))
    return files, sources, mutants, generated


def prepare_trees(args, root):
    """Configures and builds the clean trees, which must pass before any
    mutant means anything; each test tree's timeout comes from its clean run.
    The first tree judges every mutant, the others only its survivors, in
    order."""
    specs = [Tree("tests", root, os.path.realpath(args.build_dir), args.build, args.test,
                  judge=args.test_name)]
    configures = [args.configure]
    if args.recheck_build_dir:
        specs.append(Tree("recheck", root, os.path.realpath(args.recheck_build_dir), args.recheck_build,
                          args.recheck_test, judge=args.recheck_name))
        configures.append(args.recheck_configure)
    if args.fuzz_seconds > 0:
        specs.append(Tree("fuzz", root, os.path.realpath(args.fuzz_build_dir), args.fuzz_build,
                          args.fuzz_test, kind="fuzz", judge=args.fuzz_name))
        configures.append(args.fuzz_configure)
    for tree, configure in zip(specs, configures):
        if configure:
            code, out, _ = run(configure, root, args.build_timeout)
            if code != 0:
                sys.exit(f"mutate: configuring the {tree.name} tree failed:\n{out}")
        fields = {"src": root, "build": tree.build_dir, "root": root, "slot": "",
                  "work": os.path.join(tree.build_dir, "mutate-work"), "seconds": 1}
        code, out, _ = run(tree.build.format(**fields), root, args.build_timeout)
        if code != 0:
            sys.exit(f"mutate: the clean {tree.name} tree does not build:\n{out}")
        if tree.kind == "tests":
            code, out, seconds = run(tree.test.format(**fields), root, 3600)
            if code != 0:
                sys.exit(f"mutate: the clean {tree.name} tree fails its tests:\n{out}")
            tree.timeout = args.timeout or max(10.0, 20 * seconds)
    return specs, specs[0].timeout


def make_slots(args, root, scratch, trees, files, sources, jobs, timeout):
    """One scratch copy per worker, made in parallel; each proves that it
    rebuilds a rewritten file and still passes."""
    slots, errors = [None] * jobs, []

    def make(n):
        try:
            slot = Slot(n, root, scratch, trees, args.copy_exclude, args.tree_exclude, args.link, sources)
            # Every file that gets a mutant is built here once, so that the
            # unmutated build that mutants are compared with is this copy's own.
            for path in files if args.watch else files[:1]:
                slot.write(path, sources[path])
            for tree in trees:
                code, out, _ = run(tree.build.format(**slot.fields(tree, seconds=1)), slot.src,
                                   args.build_timeout)
                if code != 0:
                    raise RuntimeError(f"the copied {tree.name} tree does not build:\n{out}")
            state = slot.watched(trees[0], args.watch)
            missing = [path for path, value in state.items() if value is None]
            if missing:
                raise RuntimeError(f"the copied {trees[0].name} tree has no {', '.join(missing)}")
            slot.clean = {path: value[0] for path, value in state.items()}
            for tree in trees:
                if tree.kind == "tests":
                    code, out, _ = run(tree.test.format(**slot.fields(tree)), slot.src, tree.timeout)
                    if code != 0:
                        raise RuntimeError(f"the copied {tree.name} tree fails its tests:\n{out}")
            slots[n] = slot
        except Exception as error:  # reported once for all workers
            errors.append(f"worker {n}: {error}")

    threads = [threading.Thread(target=make, args=(n,)) for n in range(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        sys.exit("mutate: " + "\n".join(errors))
    return slots


def failed_tests(out):
    """GoogleTest and CTest name the tests that failed: kept to show what killed it."""
    return sorted(set(re.findall(r"^\[  FAILED  \] ([\w/]+\.[\w/.]+)", out, re.M))
                  | set(re.findall(r"^\s+\d+ - (\S+) \((?:Failed|Timeout)", out, re.M)))


def judge(args, slot, trees, mutant, timeout):
    start = time.monotonic()
    slot.apply(mutant)
    tests = trees[0]
    before = slot.watched(tests, args.watch)
    code, _, _ = run(tests.build.format(**slot.fields(tests)), slot.src, args.build_timeout)
    if code == 0 and args.watch:
        after = slot.watched(tests, args.watch)
        mutant.unchanged = [p for p in args.watch if after[p] is None or after[p][0] == slot.clean[p]]
        rewritten = any(after[p] is not None and after[p] != before[p] for p in args.watch)
    if code != 0:
        mutant.status = "not-compiled"
    elif args.watch and len(mutant.unchanged) == len(args.watch) and rewritten:
        mutant.status = "same-build"
    elif args.watch and mutant.unchanged:
        mutant.status = "stale"
    else:
        code, out, _ = run(tests.test.format(**slot.fields(tests)), slot.src, tests.timeout)
        mutant.status = "timeout" if code == "timeout" else ("killed" if code != 0 else "survived")
        mutant.failed = failed_tests(out)
        if mutant.status != "survived":
            mutant.judge = tests.judge
    # The survivor meets the other judges in turn, until one kills it.
    for tree in trees[1:]:
        if mutant.status != "survived":
            break
        if tree.kind == "tests":
            fields = slot.fields(tree)
            code, _, _ = run(tree.build.format(**fields), slot.src, args.build_timeout)
            mutant.recheck = "not built"
            if code == 0:
                code, out, _ = run(tree.test.format(**fields), slot.src, tree.timeout)
                mutant.recheck = "timeout" if code == "timeout" else ("killed" if code != 0 else "survived")
                if code != 0:
                    mutant.status = "timeout" if code == "timeout" else "killed"
                    mutant.judge = tree.judge
                    mutant.failed = failed_tests(out)
        else:
            fields = slot.fields(tree, seconds=int(args.fuzz_seconds))
            code, _, _ = run(tree.build.format(**fields), slot.src, args.build_timeout)
            mutant.fuzz = "not built"
            if code == 0:
                shutil.rmtree(fields["work"], ignore_errors=True)
                os.makedirs(os.path.join(fields["work"], "corpus"), exist_ok=True)
                code, _, _ = run(tree.test.format(**fields), slot.src, args.fuzz_seconds * 3 + 60)
                mutant.fuzz = "killed" if code != 0 else "survived"
                if code != 0:
                    mutant.status = "fuzz"
                    mutant.judge = tree.judge
    mutant.seconds = time.monotonic() - start


def judge_all(args, slots, trees, mutants, timeout, started, scratch, root):
    work = queue.Queue()
    for m in mutants:
        work.put(m)
    done = [0]
    lock = threading.Lock()

    def worker(slot):
        while True:
            try:
                mutant = work.get_nowait()
            except queue.Empty:
                return
            judge(args, slot, trees, mutant, timeout)
            with lock:
                done[0] += 1
                if done[0] % 50 == 0 or done[0] == len(mutants):
                    print(f"mutate: {done[0]}/{len(mutants)} judged, {time.time() - started:.0f} s", flush=True)

    threads = [threading.Thread(target=worker, args=(slot,), daemon=True) for slot in slots]
    for t in threads:
        t.start()
    try:
        for t in threads:
            while t.is_alive():
                t.join(0.5)
    except KeyboardInterrupt:
        while not work.empty():
            work.get_nowait()
        stop_running()
        sys.exit("mutate: interrupted; scratch trees left in " + os.path.relpath(scratch, root))


def main():
    args = parse_arguments()
    root = os.path.realpath(args.root)
    started = time.time()
    files, sources, mutants, generated = generate(args, root)
    if args.list:
        for m in mutants:
            print(f"{m.path}:{m.line}: {m.operator}: {m.description}\n    {m.mutated or '(deleted)'}")
        print(f"{len(mutants)} mutants", file=sys.stderr)
        return 0

    notes = gap_notes.load(os.path.join(root, args.notes)) if args.notes else []
    os.chdir(root)
    trees, timeout = prepare_trees(args, root)
    jobs = max(1, min(args.jobs, len(mutants)))
    scratch = os.path.realpath(args.scratch)
    os.makedirs(scratch, exist_ok=True)
    print(f"mutate: {len(mutants)} mutants of {len(files)} files"
          + (f" (a sample of {generated}, seed {args.seed})" if len(mutants) < generated else "")
          + f", {jobs} workers, test timeout {timeout:.0f} s", flush=True)
    slots = make_slots(args, root, scratch, trees, files, sources, jobs, timeout)
    judge_all(args, slots, trees, mutants, timeout, started, scratch, root)

    for m in mutants:
        # A note of a mutant that builds to the same programs (in this tree)
        # is used all the same, so that it is not reported as stale.
        if m.status in ("survived", "same-build"):
            m.note = gap_notes.find_mutant(notes, m.path, m.original, m.mutated)
    seconds = time.time() - started
    print()
    judges = [tree.judge for tree in trees]
    rows = print_report(mutants, files, judges, sys.stdout)
    stale = [e for e in notes if e.kind in ("equivalent", "accepted") and e.used == 0 and e.path in files]
    if stale and len(mutants) == generated and not args.only:
        print("\nnotes that matched no survivor (killed now, or the line changed):")
        for e in stale:
            print(f"  {e.where}: {e.path}: {e.line_text}")
    print(f"\nmutate: {seconds:.0f} s on {jobs} workers")

    os.makedirs(os.path.dirname(os.path.abspath(args.results)), exist_ok=True)
    with open(args.results, "w", encoding="utf-8") as f:
        json.dump({"root": root, "paths": args.paths, "exclude": args.exclude, "seconds": round(seconds, 1),
                   "jobs": jobs, "sample": args.sample, "seed": args.seed, "generated": generated,
                   "fuzz_seconds": args.fuzz_seconds, "judges": judges,
                   "files": {path: {c.replace(" ", "_"): v for c, v in row.items()} for path, row in rows},
                   "mutants": [m.record() for m in mutants]}, f, indent=1, ensure_ascii=False)
    print(f"mutate: results in {os.path.relpath(args.results, root)}")
    if not args.keep:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if any(m.verdict() in ("unexplained", "stale") for m in mutants) else 0


if __name__ == "__main__":
    sys.exit(main())
