#!/usr/bin/env python3
"""Reads a public header of the library and writes it for Doxygen.

The headers are the manual: every declaration is preceded by a plain C comment saying
what it does and which codes it returns, and "---- Family ----" comments divide the
calls into families. Doxygen reads only its own comment forms, so this filter turns
those comments into Doxygen's, unchanged in their words:

  * a comment is read whether it opens with /* or /**;
  * the header's opening comment becomes the file's documentation;
  * a family divider becomes a named member group, so the manual lists the calls by
    family;
  * a comment before a declaration documents it; a comment after a struct field on its
    line documents the field;
  * comments are shown as they are written: those with indented tables or examples as
    preformatted text, the others with Doxygen's markup characters escaped.

A declaration without a comment stays undocumented, and Doxygen warns about it.
"""
import re
import sys

COMMENT = re.compile(r"/\*\*?(?![*/])(.*?)\*/", re.S)
DIVIDER = re.compile(r"^\s*-{3,}\s*(.*?)\s*-*\s*$", re.S)
SPECIAL = re.compile(r"([\\@<>&#%$])")


def body_lines(text):
    lines = text.split("\n")
    out = []
    for line in lines:
        stripped = re.sub(r"^\s*\* ?", "", line) if re.match(r"^\s*\*", line) else line.strip()
        out.append(stripped.rstrip())
    while out and not out[0].strip():
        out.pop(0)
    while out and not out[-1].strip():
        out.pop()
    return out


def as_doc(text, first, trailing):
    lines = body_lines(text)
    preformatted = first or any(re.match(r"^ {3,}\S", l) for l in lines)
    opener = "/**<" if trailing else "/**"
    head = " @file\n" if first else " "
    if preformatted:
        return opener + head + "@verbatim\n" + "\n".join(lines) + "\n@endverbatim */"
    return opener + head + " ".join(SPECIAL.sub(r"\\\1", l) for l in lines if l.strip()) + " */"


def main():
    path = sys.argv[1]
    with open(path, encoding="latin-1") as f:
        source = f.read()
    out = []
    pos = 0
    first = True
    group_open = False
    for m in COMMENT.finditer(source):
        out.append(source[pos:m.start()])
        text = m.group(1)
        line_start = source.rfind("\n", 0, m.start()) + 1
        trailing = source[line_start:m.start()].strip() != ""
        divider = DIVIDER.match(text)
        if first:
            out.append(as_doc(text, True, False))
        elif divider and not trailing and "\n" not in text.strip():
            if group_open:
                out.append("/** @} */\n")
            out.append("/** @name " + divider.group(1) + " */\n/** @{ */")
            group_open = True
        else:
            out.append(as_doc(text, False, trailing))
        # Keep the line count, so that Doxygen's warnings point at the header's own lines.
        out.append("\n" * max(0, text.count("\n") - out[-1].count("\n")))
        first = False
        pos = m.end()
    rest = source[pos:]
    if group_open:
        closing = rest.rfind("#ifdef __cplusplus")
        if closing < 0:
            closing = rest.rfind("#endif")
        rest = rest[:closing] + "/** @} */\n" + rest[closing:]
    out.append(rest)
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
