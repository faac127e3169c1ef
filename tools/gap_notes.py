# Reads the committed notes on test gaps: survivors of mutation testing that are
# equivalent or accepted, and lines or branches that no test reaches, each with
# the reason. Entries name a file and a line's text, never a line number, so
# they keep matching while the code around them moves.
import re

KINDS = ("equivalent", "accepted", "uncovered", "branch")
ANY = "*"

_HEADING = re.compile(r"^#{2,4}\s+`?([\w./-]+\.(?:c|cc|cpp|cxx|h|hpp))`?\s*$")
# "- kind: `line` → `mutated line` — reason"; the mutated part may be `*` (any
# mutant of that line) or `deleted` (the line removed); coverage entries have none.
_ENTRY = re.compile(
    r"^[-*]\s+(" + "|".join(KINDS) + r"):\s+`(.+?)`(?:\s+→\s+(?:`(.*?)`|(\*)|(deleted)))?"
    r"\s*(?:—\s*(.*))?$")


def normalize(code):
    """One spelling of a line of code: runs of white space as one blank."""
    return " ".join(code.split())


class Entry:
    def __init__(self, kind, path, line_text, mutated, reason, where):
        self.kind = kind
        self.path = path
        self.line_text = normalize(line_text)
        self.mutated = mutated if mutated == ANY or mutated is None else normalize(mutated)
        self.reason = reason.strip()
        self.where = where  # "notes-file:line", for messages about the entry itself
        self.used = 0

    def matches_mutant(self, path, original, mutated):
        if self.kind not in ("equivalent", "accepted") or self.path != path:
            return False
        if self.line_text != normalize(original):
            return False
        return self.mutated == ANY or self.mutated == normalize(mutated)

    def matches_line(self, kind, path, text):
        return self.kind == kind and self.path == path and self.line_text == normalize(text)


def load(notes_path):
    """Entries of the notes file; a missing file has none. A bullet that looks
    like an entry but does not parse is an error, so that no note is lost."""
    entries = []
    try:
        with open(notes_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return entries
    current = None
    pending = None
    for number, raw in enumerate(lines, 1):
        heading = _HEADING.match(raw)
        if heading:
            current = heading.group(1)
            pending = None
            continue
        if re.match(r"^[-*]\s+(" + "|".join(KINDS) + r"):", raw):
            m = _ENTRY.match(raw)
            if not m or current is None:
                raise ValueError(f"{notes_path}:{number}: entry not understood: {raw}")
            kind, text, mutated, any_mutant, deleted, reason = m.groups()
            if deleted:
                mutated = ""
            if kind in ("equivalent", "accepted") and mutated is None and any_mutant is None:
                raise ValueError(f"{notes_path}:{number}: a mutant entry needs '→ `mutated line`', "
                                 "'→ deleted' or '→ *'")
            pending = Entry(kind, current, text, any_mutant or mutated, reason or "",
                            f"{notes_path}:{number}")
            entries.append(pending)
            continue
        # An indented line goes on with the reason of the entry above it.
        if pending is not None and raw.startswith("  ") and raw.strip():
            pending.reason = (pending.reason + " " + raw.strip()).strip()
        else:
            pending = None
    for entry in entries:
        if not entry.reason:
            raise ValueError(f"{entry.where}: entry without a reason")
    return entries


def _first_use(entries, matches):
    for entry in entries:
        if matches(entry):
            entry.used += 1
            return entry
    return None


def find_mutant(entries, path, original, mutated):
    return _first_use(entries, lambda entry: entry.matches_mutant(path, original, mutated))


def find_line(entries, kind, path, text):
    return _first_use(entries, lambda entry: entry.matches_line(kind, path, text))
