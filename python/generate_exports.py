#!/usr/bin/env python3
"""Writes python/winkrom/_exports.py, the ctypes declarations of every export, from the
lines of include/winkrom.h that begin with ``WINKROM_API``.

    /usr/bin/python3 python/generate_exports.py            # rewrite the declarations
    /usr/bin/python3 python/generate_exports.py --check    # fail when they are out of date

Run it after every change to the header; the tests run ``--check``. A C type the
binding does not know stops the generator with the declaration that uses it, so a new
export never reaches Python with guessed types.
"""
from __future__ import annotations

import argparse
import difflib
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEFAULT_HEADER = HERE.parent / "include" / "winkrom.h"
DEFAULT_OUTPUT = HERE / "winkrom" / "_exports.py"

# C type (spaces normalised, '*' joined to the type) -> ctypes expression.
TYPES = {
    "int": "c_int",
    "unsigned int": "c_uint",
    "unsigned": "c_uint",
    "long": "c_long",
    "unsigned long": "c_ulong",
    "int32_t": "c_int32",
    "uint32_t": "c_uint32",
    "intptr_t": "c_ssize_t",  # the same width and sign as intptr_t on Linux
    "size_t": "c_size_t",
    "const char*": "c_char_p",
    "const unsigned char*": "c_char_p",
    "char*": "POINTER(c_char)",  # a buffer the call fills
    "int*": "POINTER(c_int)",
    "unsigned int*": "POINTER(c_uint)",
    "void*": "c_void_p",
    "const void*": "c_void_p",
    "KromDC*": "c_void_p",
    "KromSession*": "c_void_p",
    "const KromSession*": "c_void_p",
    "KromLogFont": "KromLogFont",
    "KromLogFont*": "POINTER(KromLogFont)",
    "const KromLogFont*": "POINTER(KromLogFont)",
}

# The record the binding defines by hand (python/winkrom/_types.py): (offset, size) of
# each field, to compare with the header's definition when it has one.
LOGFONT_LAYOUT = [(0, 4), (4, 4), (8, 4), (12, 4), (16, 4),
                  (20, 1), (21, 1), (22, 1), (23, 1), (24, 1), (25, 1), (26, 1), (27, 1), (28, 32)]
SCALAR_SIZES = {
    "int": 4, "unsigned int": 4, "int32_t": 4, "uint32_t": 4, "long": 8, "unsigned long": 8,
    "char": 1, "signed char": 1, "unsigned char": 1, "uint8_t": 1, "int8_t": 1, "BYTE": 1,
    "short": 2, "unsigned short": 2, "int16_t": 2, "uint16_t": 2,
}


class HeaderError(Exception):
    pass


def strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def normalise_type(text: str) -> str:
    text = re.sub(r"\s*\*\s*", "* ", text.strip())
    text = re.sub(r"\s+", " ", text).strip()
    return text.replace("* *", "**").rstrip()


def split_parameter(param: str, index: int, callbacks: dict[str, str]) -> tuple[str, str]:
    """'const char* data' -> ('const char*', 'data'); an unnamed parameter gets argN."""
    whole = normalise_type(param)
    if whole in TYPES or whole in callbacks or whole.endswith("*"):
        return whole, f"arg{index + 1}"
    ctype, _, name = whole.rpartition(" ")
    return normalise_type(ctype), name


def ctypes_of(ctype: str, where: str, callbacks: dict[str, str]) -> str:
    if ctype in callbacks:
        return ctype
    if ctype in TYPES:
        return TYPES[ctype]
    raise HeaderError(f"{where}: the C type '{ctype}' has no ctypes mapping; add it to TYPES in {Path(__file__).name}")


def parse_parameters(text: str, where: str, callbacks: dict[str, str]) -> list[tuple[str, str]]:
    text = text.strip()
    if text in ("", "void"):
        return []
    params = []
    for i, param in enumerate(text.split(",")):
        ctype, name = split_parameter(param, i, callbacks)
        params.append((ctypes_of(ctype, where, callbacks), name))
    return params


def parse_callbacks(text: str) -> dict[str, str]:
    """typedef RET (*Name)(ARGS); -> {Name: 'CFUNCTYPE(...)'}"""
    callbacks: dict[str, str] = {}
    for m in re.finditer(r"typedef\s+([^;()]+?)\s*\(\s*\*\s*(\w+)\s*\)\s*\(([^)]*)\)\s*;", text):
        ret, name, args = normalise_type(m.group(1)), m.group(2), m.group(3)
        where = f"typedef {name}"
        restype = "None" if ret == "void" else ctypes_of(ret, where, callbacks)
        argtypes = [t for t, _ in parse_parameters(args, where, callbacks)]
        callbacks[name] = f"CFUNCTYPE({', '.join([restype] + argtypes)})"
    return callbacks


def check_logfont(text: str) -> None:
    """The header's KromLogFont, when it defines one, must have the binding's layout."""
    m = re.search(r"typedef\s+struct\s+\w*\s*\{([^}]*)\}\s*KromLogFont\s*;", text) or \
        re.search(r"struct\s+KromLogFont\s*\{([^}]*)\}\s*;", text)
    if not m:
        return
    defines = {k: int(v, 0) for k, v in re.findall(r"#define\s+(\w+)\s+(0x[0-9A-Fa-f]+|\d+)\b", text)}
    layout, offset = [], 0
    for decl in filter(None, (d.strip() for d in m.group(1).split(";"))):
        dm = re.match(r"^((?:const\s+)?(?:unsigned\s+|signed\s+)?\w+)\s+(.+)$", decl)
        if not dm or normalise_type(dm.group(1)) not in SCALAR_SIZES:
            raise HeaderError(f"KromLogFont: cannot read the member '{decl}'")
        size = SCALAR_SIZES[normalise_type(dm.group(1))]
        for declarator in dm.group(2).split(","):
            am = re.match(r"^\s*\w+\s*(?:\[\s*(\w+)\s*\])?\s*$", declarator)
            if not am:
                raise HeaderError(f"KromLogFont: cannot read the member '{decl}'")
            count = 1
            if am.group(1):
                count = int(am.group(1), 0) if am.group(1)[0].isdigit() else defines.get(am.group(1), -1)
                if count < 0:
                    raise HeaderError(f"KromLogFont: unknown array size '{am.group(1)}'")
            offset = (offset + size - 1) // size * size
            layout.append((offset, size * count))
            offset += size * count
    if layout != LOGFONT_LAYOUT:
        raise HeaderError("KromLogFont in the header does not match the binding's 60-byte record "
                          "(python/winkrom/_types.py); update both together")


def parse_exports(text: str, callbacks: dict[str, str]) -> list[tuple[str, str, list[tuple[str, str]]]]:
    exports = []
    for m in re.finditer(r"^WINKROM_API\b([^;]*);", text, flags=re.M):
        decl = " ".join(m.group(1).split())
        dm = re.match(r"^(.*?)\b(\w+)\s*\((.*)\)$", decl)
        if not dm:
            raise HeaderError(f"cannot read the declaration 'WINKROM_API{m.group(1)}'")
        ret = normalise_type(re.sub(r"\bWINKROM_CALL\b", "", dm.group(1)))
        name = dm.group(2)
        where = f"{name}()"
        restype = "None" if ret == "void" else ctypes_of(ret, where, callbacks)
        exports.append((name, restype, parse_parameters(dm.group(3), where, callbacks)))
    if not exports:
        raise HeaderError("no WINKROM_API declarations found")
    return exports


def generate(header: Path) -> str:
    text = strip_comments(header.read_text(encoding="utf-8"))
    check_logfont(text)
    callbacks = parse_callbacks(text)
    exports = parse_exports(text, callbacks)

    body = []
    for name, restype, params in exports:
        comma = "," if len(params) == 1 else ""
        types = ", ".join(t for t, _ in params) + comma
        names = ", ".join(f'"{n}"' for _, n in params) + comma
        body.append(f'    "{name}": ({restype}, ({types}), ({names})),')
    source = "\n".join(body) + "\n" + "\n".join(callbacks.values())
    used = sorted(set(re.findall(r"\b(CFUNCTYPE|POINTER|c_\w+)\b", source)))
    lines = [
        '"""ctypes declarations of every export of the label library.',
        "",
        "Generated from include/winkrom.h by python/generate_exports.py: do not edit. After a",
        "change to the header, run  /usr/bin/python3 python/generate_exports.py",
        '"""',
        f"from ctypes import {', '.join(used)}",
        "",
        "from ._types import KromLogFont",
        "",
    ]
    for name, expr in callbacks.items():
        lines.append(f"{name} = {expr}")
    lines += [
        "",
        "# name: (result type, argument types, argument names)",
        "EXPORTS = {",
        *body,
        "}",
        "",
        f"CALLBACKS = {{{', '.join(f'{n!r}: {n}' for n in callbacks)}}}",
        "",
        "__all__ = ['EXPORTS', 'CALLBACKS', 'KromLogFont'"
        + "".join(f", {n!r}" for n in callbacks) + "]",
        "",
    ]
    return "\n".join(lines)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--header", type=Path, default=DEFAULT_HEADER)
    parser.add_argument("--output", type=Path, default=DEFAULT_OUTPUT)
    parser.add_argument("--check", action="store_true",
                        help="compare with the existing file instead of writing it")
    args = parser.parse_args(argv)
    try:
        text = generate(args.header)
    except HeaderError as e:
        print(f"{args.header}: {e}", file=sys.stderr)
        return 2
    if args.check:
        old = args.output.read_text(encoding="utf-8") if args.output.exists() else ""
        if old != text:
            diff = difflib.unified_diff(old.splitlines(), text.splitlines(), str(args.output), "from the header",
                                        lineterm="", n=1)
            print("\n".join(list(diff)[:40]), file=sys.stderr)
            print(f"{args.output} is out of date with {args.header}: run "
                  f"/usr/bin/python3 python/generate_exports.py", file=sys.stderr)
            return 1
        return 0
    args.output.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
