#!/usr/bin/env python3
"""Writes the manual page winkrom(3) from include/winkrom.h.

The header is the manual: its "---- Family ----" comments divide the calls into
families and the comment before each call says what it does and which codes it
returns. The page lists every call, family by family, with its prototype and that
comment, after a short introduction taken from the header's opening comment.

    manpage.py include/winkrom.h VERSION OUTPUT
"""
import re
import sys

COMMENT = re.compile(r"/\*(.*?)\*/", re.S)
DIVIDER = re.compile(r"^\s*-{3,}\s*(.*?)\s*-*\s*$")
DECL = re.compile(r"WINKROM_API\s+(.*?);", re.S)


def lines_of(comment):
    out = []
    for line in comment.split("\n"):
        line = re.sub(r"^\s*\* ?", "", line) if re.match(r"^\s*\*", line) else line.strip()
        out.append(line.rstrip())
    while out and not out[0].strip():
        out.pop(0)
    while out and not out[-1].strip():
        out.pop()
    return out


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def main():
    header, version_file, output = sys.argv[1:4]
    with open(header, encoding="latin-1") as f:
        source = f.read()
    with open(version_file, encoding="ascii") as f:
        version = f.read().split()[0]

    # Walk comments and declarations in order.
    items = []
    for m in re.finditer(r"/\*.*?\*/|WINKROM_API\s+.*?;", source, re.S):
        items.append((m.start(), m.group(0)))
    intro = None
    families = []
    pending = None
    for _, text in items:
        if text.startswith("/*"):
            body = COMMENT.match(text).group(1)
            if intro is None:
                intro = lines_of(body)
                continue
            d = DIVIDER.match(body.strip()) if "\n" not in body.strip() else None
            if d:
                families.append((d.group(1), []))
                pending = None
            else:
                pending = lines_of(body)
            continue
        if not families:
            continue
        proto = re.sub(r"\s+", " ", text[len("WINKROM_API"):]).replace("WINKROM_CALL ", "").strip()
        families[-1][1].append((proto, pending or []))
        pending = None

    out = []
    out.append('.TH WINKROM 3 "" "winkrom %s" "Library Functions Manual"' % version)
    out.append(".SH NAME")
    out.append("winkrom \\- label\\-printing library for thermal label printers")
    out.append(".SH SYNOPSIS")
    out.append(".nf")
    out.append(".B #include <winkrom.h>")
    out.append(".PP")
    out.append(".B cc app.c $(pkg\\-config \\-\\-cflags \\-\\-libs winkrom)")
    out.append(".fi")
    out.append(".SH DESCRIPTION")
    out.append(".nf")
    for line in intro[1:] if intro and intro[0].startswith("winkrom.h") else intro or []:
        out.append(roff(line))
    out.append(".fi")
    for name, calls in families:
        out.append(".SH %s" % roff(name.upper()))
        for proto, doc in calls:
            out.append(".TP")
            out.append(".B %s" % roff(proto))
            if doc:
                out.append(roff(" ".join(l.strip() for l in doc if l.strip())))
    out.append(".SH FILES")
    out.append(".TP")
    out.append(".I /usr/include/winkrom.h")
    out.append("the header, which documents every call")
    out.append(".TP")
    out.append(".I /usr/share/doc/libwinkrom\\-dev/html/index.html")
    out.append("the reference manual")
    out.append(".SH SEE ALSO")
    out.append(".BR krom\\-preview (1),")
    out.append(".BR krom\\-big5\\-fonts (1)")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
