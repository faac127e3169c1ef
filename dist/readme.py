"""The Windows user's read-me, README.txt of the zips, drawn from its one source:
the part of README.md between the two markers below, in plain text for
Notepad. Also tells what a README.txt says that README.md does not.
"""
import re
import textwrap

BEGIN = "<!-- README.txt begins here -->"
END = "<!-- README.txt ends here -->"
WIDTH = 72


def section(markdown):
    """The Markdown between the markers."""
    start, end = markdown.find(BEGIN), markdown.find(END)
    if start < 0 or end < start:
        raise ValueError(f"README.md has no part between {BEGIN!r} and {END!r}")
    return markdown[start + len(BEGIN):end]


def inline(text):
    """Markdown's inline marks taken off: links keep their text, code its letters."""
    text = re.sub(r"!\[[^\]]*\]\([^)]*\)", "", text)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    return re.sub(r"\*\*|`", "", text)


def blocks(markdown):
    """The section's blocks in order: (kind, lines), kind one of heading1,
    heading2, bullets, table, text. Comments and pictures are left out."""
    markdown = re.sub(r"<!--.*?-->", "", markdown, flags=re.DOTALL)
    found = []
    for chunk in re.split(r"\n\s*\n", markdown):
        lines = [line.rstrip() for line in chunk.strip("\n").splitlines() if line.strip()]
        lines = [line for line in lines if not re.fullmatch(r"\s*!\[[^\]]*\]\([^)]*\)\s*", line)]
        if not lines:
            continue
        if lines[0].startswith("# "):
            found.append(("heading1", [lines[0][2:]]))
        elif lines[0].startswith("## "):
            found.append(("heading2", [lines[0][3:]]))
        elif lines[0].startswith("|"):
            found.append(("table", lines))
        elif lines[0].startswith("- "):
            found.append(("bullets", lines))
        else:
            found.append(("text", lines))
    return found


def wrap(text, indent="", first=""):
    return textwrap.fill(text, WIDTH, initial_indent=first or indent, subsequent_indent=indent,
                         break_on_hyphens=False, break_long_words=False)


def table(lines):
    """A table's rows below its header, in two columns, the second wrapped."""
    rows = [[inline(cell.strip()) for cell in line.strip().strip("|").split("|")]
            for line in lines[2:]]
    first = max(len(row[0]) for row in rows) + 3
    return "\n".join(wrap(" ".join(row[1:]).strip(), " " * (first + 2), "  " + row[0].ljust(first))
                     for row in rows)


def render(markdown):
    """README.txt's text (with Unix line ends) from the whole of README.md."""
    out = []
    for kind, lines in blocks(section(markdown)):
        if kind in ("heading1", "heading2"):
            title = inline(lines[0])
            out.append(title + "\n" + ("=" if kind == "heading1" else "-") * len(title))
        elif kind == "table":
            out.append(table(lines))
        elif kind == "bullets":
            items = re.split(r"\n(?=- )", "\n".join(lines))
            out.append("\n".join(wrap(inline(" ".join(item[2:].split())), "  ", "- ") for item in items))
        else:
            out.append(wrap(inline(" ".join(" ".join(lines).split()))))
    return "\n\n".join(out) + "\n"


def words(text):
    return " ".join(re.findall(r"\w+", text))


def statements(text):
    """A plain text's sentences, headings and tables, as runs of words."""
    parts = re.split(r"(?<=[.!?:;])\s+|\n\s*\n", text)
    return [w for w in (words(part) for part in parts) if w]


def unsaid(readme_txt, markdown):
    """The statements of readme_txt whose words do not stand, in that order,
    anywhere in README.md. README.md is read on its own terms, not through
    render's steps, so that a fault of those shows: comments, pictures and
    link targets are left out, and marks are no words."""
    said = re.sub(r"<!--.*?-->", "", markdown, flags=re.DOTALL)
    said = re.sub(r"!\[[^\]]*\]\([^)]*\)", "", said)
    said = " " + words(re.sub(r"\]\([^)]*\)", "]", said)) + " "
    return [s for s in statements(readme_txt) if " " + s + " " not in said]
