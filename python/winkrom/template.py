"""Label templates: one JSON layout printed for every row of data, the same templates and the
same bytes as the krom-print tool (see docs/templates.md).

    import csv, winkrom

    template = winkrom.Template.load("examples/product_form.json")
    with open("examples/product_cases.csv", newline="") as f, winkrom.open("cases.prn") as printer:
        result = template.print(printer, csv.DictReader(f))

The template is stored in the printer as a form and every row then sends only its values;
a label that a stored form cannot carry is printed whole, and :attr:`Template.per_label_reason`
says why. Every row is checked completely before anything is sent for it.
"""
from __future__ import annotations

import ctypes
import json
import math
import os
import re
from dataclasses import dataclass, field
from typing import Any, Iterable, Mapping

__all__ = ["Template", "TemplateError", "RowError", "PrintResult"]


class TemplateError(ValueError):
    """A fault of the template itself."""


class RowError(ValueError):
    """A row that cannot be printed: ``row`` (1 the first), ``column`` (or None) and why."""

    def __init__(self, row: int, column: str | None, what: str) -> None:
        self.row, self.column, self.what = row, column, what
        where = f'row {row}' + (f', column "{column}"' if column else "")
        super().__init__(f"{where}: {what}")


@dataclass
class PrintResult:
    rows: int = 0
    labels: int = 0
    skipped: list[RowError] = field(default_factory=list)


# name: (selector, title, check, digit counts)
_SYMBOLOGIES = {
    "code128": ("1", "Code 128", "ascii", ()), "code128a": ("1A", "Code 128 subset A", "ascii", ()),
    "code128b": ("1B", "Code 128 subset B", "ascii", ()), "code128c": ("1C", "Code 128 subset C", "digits", ()),
    "gs1-128": ("1E", "GS1-128", "ascii", ()), "code39": ("3", "Code 39", "code39", ()),
    "code39check": ("3C", "Code 39 with check digit", "code39", ()), "code93": ("9", "Code 93", "ascii", ()),
    "interleaved2of5": ("2", "Interleaved 2 of 5", "digits", ()), "codabar": ("K", "Codabar", "codabar", ()),
    "ean13": ("E30", "EAN-13", "digits", (12, 13)), "ean8": ("E80", "EAN-8", "digits", (7, 8)),
    "upca": ("UA0", "UPC-A", "digits", (11, 12)), "upce": ("UE0", "UPC-E", "digits", (6, 7, 8)),
    "postnet": ("P", "POSTNET", "digits", (5, 9, 11)),
}
_LIBRARY_SYMBOLS = {"qr": 58, "qrcode": 58, "microqr": 97, "datamatrix": 71, "aztec": 92, "pdf417": 55,
                    "micropdf417": 84, "maxicode": 57, "dotcode": 115, "hanxin": 116, "gridmatrix": 104,
                    "rmqr": 145, "codeone": 141}
_CHECKS = {
    "ascii": (lambda c: 0x20 <= c < 0x7F, "takes only printable ASCII characters"),
    "digits": (lambda c: 0x30 <= c <= 0x39, "takes only digits"),
    "code39": (lambda c: chr(c) in "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%", "takes only 0-9, A-Z, space and - . $ / + %"),
    "codabar": (lambda c: chr(c) in "0123456789-$:/.+ABCD", "takes only 0-9, - $ : / . + and A-D"),
    "none": (lambda c: c >= 0x20, "cannot hold control characters"),
}
_DATE = {"y2": 1, "y4": 2, "me": 3, "mn": 4, "dd": 5}
_TIME = {"h12": 1, "hh": 2, "mm": 3, "ss": 4}


class _Pattern:
    """A text with {column} references ({{ and }} for braces)."""

    def __init__(self, source: str, where: str) -> None:
        self.source = source
        self.pieces: list[tuple[bool, str]] = []
        literal, i = "", 0
        while i < len(source):
            c = source[i]
            if c in "{}" and source[i + 1:i + 2] == c:
                literal += c
                i += 2
                continue
            if c == "{":
                end = source.find("}", i + 1)
                if end < 0:
                    raise TemplateError(f'{where}: a \'{{\' without its \'}}\' in "{source}"')
                if end == i + 1:
                    raise TemplateError(f'{where}: "{{}}" names no column in "{source}"')
                if literal:
                    self.pieces.append((False, literal))
                literal = ""
                self.pieces.append((True, source[i + 1:end]))
                i = end + 1
                continue
            if c == "}":
                raise TemplateError(f'{where}: a \'}}\' without its \'{{\' in "{source}"')
            literal += c
            i += 1
        if literal:
            self.pieces.append((False, literal))

    @property
    def from_data(self) -> bool:
        return any(col for col, _ in self.pieces)

    @property
    def column(self) -> str | None:
        return next((t for col, t in self.pieces if col), None)

    def render(self, row: Mapping[str, str]) -> str:
        return "".join(row[t] if col else t for col, t in self.pieces)


class _Reader:
    def __init__(self, obj: Any, where: str, scale: float) -> None:
        self.j, self.where, self.scale = obj, where, scale

    def fail(self, key: str, what: str):
        raise TemplateError(f'{self.where}: "{key}": {what}' if key else f"{self.where}: {what}")

    def integer(self, key: str, default: int, lo: int = -2**31, hi: int = 2**31 - 1) -> int:
        if key not in self.j:
            return default
        v = self.j[key]
        if isinstance(v, bool) or not isinstance(v, (int, float)) or v != math.floor(v):
            self.fail(key, "must be a whole number")
        if not lo <= v <= hi:
            self.fail(key, f"must be between {lo} and {hi}")
        return int(v)

    def dots(self, key: str, default: int, lo: int = 0) -> int:
        if key not in self.j:
            return default
        v = self.j[key]
        if isinstance(v, bool) or not isinstance(v, (int, float)):
            self.fail(key, "must be a number")
        d = _round(v * self.scale)
        if d < lo or d > 1e6:
            self.fail(key, "is out of range")
        return d

    def text(self, key: str, default: str) -> str:
        if key not in self.j:
            return default
        if not isinstance(self.j[key], str):
            self.fail(key, "must be a text")
        return self.j[key]

    def flag(self, key: str, default: bool) -> bool:
        if key not in self.j:
            return default
        if not isinstance(self.j[key], bool):
            self.fail(key, "must be true or false")
        return self.j[key]

    def letter(self, key: str, default: str, allowed: str) -> str:
        if key not in self.j:
            return default
        s = self.text(key, "")
        if len(s) != 1 or s.upper() not in allowed:
            self.fail(key, f"must be one of the letters {allowed}")
        return s.upper()

    def only(self, *keys: str) -> None:
        for k in self.j:
            if k not in keys:
                self.fail(k, "is not a key of this object")


def _round(v: float) -> int:
    """Rounds half away from zero, as C's lround."""
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


def _clock(s: str, date: bool, where: str) -> list[int]:
    items = _DATE if date else _TIME
    out: list[int] = []
    i = 0
    for n in range(3):
        if i >= len(s):
            break
        name = next((k for k in items if s.startswith(k, i)), None)
        if name is None:
            break
        out.append(items[name])
        i += len(name)
        if n < 2 and i < len(s):
            out.append(ord(s[i]))
            i += 1
    if i != len(s) or not out:
        example = "dd.mn.y4" if date else "hh:mm:ss"
        raise TemplateError(f'{where}: "{s}" is not a {"date" if date else "time"} format such as {example}')
    while len(out) < 5:
        out.append((ord("/") if date else ord(":")) if len(out) % 2 == 1 else 0)
    return out


def _counter_suffix(s: str) -> bool:
    return re.search(r"<[+-][0-9+-]*>$", s) is not None


def _shown(s: bytes | str) -> str:
    text = s.decode("latin-1") if isinstance(s, bytes) else s
    out = "".join("\\r" if c == "\r" else "\\n" if c == "\n" else f"\\x{ord(c):02X}" if ord(c) < 0x20 or ord(c) == 0x7F
                  else c for c in text)
    return f'"{out}"'


class _Field(dict):
    """A field's settings, read as attributes."""

    __getattr__ = dict.__getitem__


class Template:
    """A label template (see docs/templates.md and docs/template.schema.json)."""

    def __init__(self, doc: Any, path: str = "template") -> None:
        self.path = path
        self.dir = os.path.dirname(path) or "."
        top = _Reader(doc, path, 1)
        if not isinstance(doc, dict):
            top.fail("", 'a template is a JSON object with "label" and "fields"')
        top.only("$schema", "label", "fields", "description")
        if not isinstance(doc.get("label"), dict):
            top.fail("label", "must be an object")
        label = doc["label"]
        lr = _Reader(label, f"{path}: label", 1)
        lr.only("width", "length", "gap", "units", "dpi", "origin", "darkness", "speed", "direction", "date_format",
                "time_format", "sets", "copies", "encoding", "form")
        self.dpi = lr.integer("dpi", 203, 100, 1200)
        units = lr.text("units", "dots")
        lr.scale = {"dots": 1, "mm": self.dpi / 25.4, "in": self.dpi}.get(units, 0)
        if not lr.scale:
            lr.fail("units", 'must be "dots", "mm" or "in"')
        self.width, self.length, self.gap = lr.dots("width", -1), lr.dots("length", -1), lr.dots("gap", -1)
        if self.gap >= 0 and self.length < 0:
            lr.fail("gap", 'needs the label\'s "length"')
        if self.length >= 0 and self.gap < 0:
            self.gap = 24
        self.origin = None
        if "origin" in label:
            o = label["origin"]
            if not isinstance(o, list) or len(o) != 2 or not all(isinstance(v, (int, float)) for v in o):
                lr.fail("origin", "must be [x, y]")
            self.origin = (_round(o[0] * lr.scale), _round(o[1] * lr.scale))
        self.darkness = lr.integer("darkness", -1, 0, 15)
        self.speed = lr.integer("speed", -1, 0, 6)
        self.direction = lr.letter("direction", "", "TB")
        self.date_format = _clock(lr.text("date_format", ""), True, lr.where) if "date_format" in label else None
        self.time_format = _clock(lr.text("time_format", ""), False, lr.where) if "time_format" in label else None
        self.sets = lr.integer("sets", 1, 1, 999999)
        copies = label.get("copies", "")
        if isinstance(copies, int) and not isinstance(copies, bool) and 1 <= copies <= 999999:
            copies = str(copies)
        elif not isinstance(copies, str):
            lr.fail("copies", 'must be a number from 1 or a text such as "{copies}"')
        self.copies = _Pattern(copies, f'{lr.where}: "copies"')
        self.encoding = lr.text("encoding", "CP1252")
        try:
            "".encode(self.encoding)
        except LookupError:
            lr.fail("encoding", f'"{self.encoding}" is not an encoding Python knows')
        self.form_wanted, self.form_name = True, ""
        if isinstance(label.get("form"), bool):
            self.form_wanted = label["form"]
        elif "form" in label:
            name = lr.text("form", "")
            if not re.fullmatch(r"[A-Za-z0-9_-]{1,31}", name):
                lr.fail("form", "must be a name of 1 to 31 letters, digits, '_' and '-'")
            if name in ("TEMP", "READER"):
                lr.fail("form", f'"{name}" is a name the printer treats in its own way')
            self.form_name = name
        if not self.form_name:
            stem = os.path.basename(path).split(".")[0]
            self.form_name = "".join(c for c in stem if c.isascii() and c.isalnum()).upper()[:8]
            if self.form_name in ("", "TEMP"):
                self.form_name = "LABEL"
        if not isinstance(doc.get("fields"), list):
            top.fail("fields", "must be a list of fields")
        self.fields = [self._field(fj, n, lr.scale) for n, fj in enumerate(doc["fields"], 1)]
        self.columns: list[str] = []
        for p in [q for f in self.fields for q in (f.data, f.primary, f.file)] + [self.copies]:
            for col, t in p.pieces:
                if col and t not in self.columns:
                    self.columns.append(t)
        self._plan()

    @classmethod
    def load(cls, path: str | os.PathLike[str]) -> "Template":
        """Reads a template file; raises TemplateError for a fault of it."""
        path = os.fspath(path)
        try:
            with open(path, "rb") as f:
                text = f.read()
        except OSError as e:
            raise TemplateError(f"{path}: {e.strerror}") from e
        try:
            doc = json.loads(text)
        except ValueError as e:
            raise TemplateError(f"{path}: not JSON: {e}") from e
        return cls(doc, path)

    # ---- reading fields -----------------------------------------------------------------------

    def _field(self, fj: Any, number: int, scale: float) -> _Field:
        r = _Reader(fj, f"{self.path}: field {number}", scale)
        if not isinstance(fj, dict):
            r.fail("", "must be an object")
        f = _Field(number=number, type=r.text("type", ""), data=_Pattern("", ""), primary=_Pattern("", ""),
                   file=_Pattern("", ""), counter=False, step=1, length=0, prompt="", clock=0)
        r.where += f" ({f.type})"
        f["x"], f["y"] = r.dots("x", 0), r.dots("y", 0)

        def data(required: bool) -> None:
            if "data" not in fj:
                if required:
                    r.fail("data", "is missing")
                return
            v = fj["data"]
            if isinstance(v, bool) or not isinstance(v, (str, int, float)):
                r.fail("data", "must be a text")
            f["data"] = _Pattern(v if isinstance(v, str) else json.dumps(v), f'{r.where}: "data"')

        def variable() -> None:
            f["length"] = r.integer("length", 0, 0, 999)
            f["prompt"] = r.text("prompt", "")
            if "counter" in fj:
                if not isinstance(fj["counter"], dict):
                    r.fail("counter", 'must be an object such as {"step": 1}')
                cr = _Reader(fj["counter"], f"{r.where}: counter", 1)
                cr.only("step")
                f["counter"], f["step"] = True, cr.integer("step", 1, -999999, 999999)
                if f.step == 0:
                    cr.fail("step", "must not be 0")

        t = f.type
        if t == "text":
            r.only("type", "x", "y", "font", "rotation", "hor", "ver", "reverse", "data", "clock", "counter", "length",
                   "prompt")
            f.update(font=r.integer("font", 3, 0, 999), rotation=r.integer("rotation", 0, 0, 3),
                     hor=r.integer("hor", 1, 0, 25), ver=r.integer("ver", 1, 0, 25),
                     mode="R" if r.flag("reverse", False) else "N")
            clock = r.text("clock", "")
            if clock not in ("", "date", "time"):
                r.fail("clock", 'must be "date" or "time"')
            f["clock"] = {"": 0, "date": 1, "time": 2}[clock]
            data(f.clock == 0)
            if f.clock and "data" in fj:
                r.fail("data", "a clock field prints the printer's date or time")
            variable()
            if f.clock and f.counter:
                r.fail("counter", "a clock field has no counter")
        elif t == "barcode":
            r.only("type", "x", "y", "rotation", "symbology", "narrow", "wide", "height", "readable", "data", "counter",
                   "length", "prompt")
            f["rotation"] = r.integer("rotation", 0, 0, 3)
            sym = r.text("symbology", "code128")
            found = [(k, v) for k, v in _SYMBOLOGIES.items() if sym in (k, v[0])]
            if found:
                f.update(selector=found[-1][1][0], title=found[-1][1][1], check=found[-1][1][2], digits=found[-1][1][3])
            else:
                if not sym or re.search(r'[,"\r\n]', sym):
                    r.fail("symbology", f'"{sym}" is neither a symbology\'s name nor a printer\'s selector')
                f.update(selector=sym, title=f"barcode selector {sym}", check="none", digits=())
            f.update(narrow=r.integer("narrow", 2, 1, 99), wide=r.integer("wide", 4, 1, 99))
            if "height" not in fj:
                r.fail("height", "is missing")
            f.update(height=r.dots("height", 0, 1), human="B" if r.flag("readable", True) else "N")
            data(True)
            variable()
        elif t == "truetype":
            r.only("type", "x", "y", "height", "width", "face", "rotation", "weight", "italic", "underline",
                   "strikeout", "name", "data")
            if "height" not in fj:
                r.fail("height", "is missing")
            f.update(height=r.dots("height", 0, 1), width=r.dots("width", 0), face=r.text("face", "Times New Roman"),
                     rotation=r.integer("rotation", 0, 0, 4), weight=r.integer("weight", 0, 0, 900),
                     italic=int(r.flag("italic", False)), underline=int(r.flag("underline", False)),
                     strikeout=int(r.flag("strikeout", False)), name=r.text("name", f"TT{number}"))
            data(True)
        elif t == "softfont":
            r.only("type", "x", "y", "rotation", "name", "hor", "ver", "dpi", "face", "size", "weight", "italic", "data")
            f.update(rotation=r.integer("rotation", 0, 0, 3),
                     name=r.letter("name", "A", "ABCDEFGHIJKLMNOPQRSTUVWXYZ").lower(),
                     hor=r.integer("hor", 1, 0, 25), ver=r.integer("ver", 1, 0, 25),
                     dpi=r.integer("dpi", 300 if self.dpi == 300 else 203, 203, 300),
                     face=r.text("face", "Times New Roman"), height=r.integer("size", 12, 1, 999),
                     weight=r.integer("weight", 400, 0, 900), italic=int(r.flag("italic", False)))
            if f.dpi not in (203, 300):
                r.fail("dpi", "must be 203 or 300")
            if len(f.face) > 31:
                r.fail("face", "is longer than 31 characters")
            data(True)
        elif t == "maxicode":
            r.only("type", "x", "y", "service_class", "country", "postal_code", "data")
            f.update(service_class=r.integer("service_class", 1, 0), country=r.integer("country", 0, 0),
                     postal=r.integer("postal_code", 0, 0))
            data(True)
        elif t == "pdf417":
            r.only("type", "x", "y", "max_width", "max_height", "ecc", "compression", "module", "bar_height", "rows",
                   "columns", "truncate", "rotation", "data")
            f.update(max_width=r.dots("max_width", 400), max_height=r.dots("max_height", 300),
                     ecc=r.integer("ecc", 2, 0, 8), compression=r.integer("compression", 0, 0, 1),
                     module=r.integer("module", 2, 2, 9), bar_height=r.integer("bar_height", 8, 4, 99),
                     rows=r.integer("rows", 0, 0), columns=r.integer("columns", 0, 0),
                     truncate=r.integer("truncate", 0, 0, 1), rotation=r.integer("rotation", 0, 0, 3))
            data(True)
        elif t == "symbol":
            r.only("type", "x", "y", "symbology", "name", "module", "quiet_zone", "option_1", "option_2", "option_3",
                   "input_mode", "primary", "columns", "rows", "rotation", "data")
            if "symbology" not in fj:
                r.fail("symbology", "is missing (qr, datamatrix, aztec, ... or zint's number)")
            if isinstance(fj["symbology"], int) and not isinstance(fj["symbology"], bool):
                f["zint"] = r.integer("symbology", 58, 1, 999)
            else:
                s = r.text("symbology", "")
                if s not in _LIBRARY_SYMBOLS:
                    r.fail("symbology", f'"{s}" is not a symbol the library draws')
                f["zint"] = _LIBRARY_SYMBOLS[s]
            qx = qy = 0
            q = fj.get("quiet_zone", 0)
            if isinstance(q, (int, float)) and not isinstance(q, bool):
                qx = qy = r.dots("quiet_zone", 0)
            elif isinstance(q, list) and len(q) == 2 and all(isinstance(v, (int, float)) for v in q):
                qx, qy = _round(q[0] * scale), _round(q[1] * scale)
            else:
                r.fail("quiet_zone", "must be a number or [horizontal, vertical]")
            f.update(name=r.text("name", f"SYM{number}"), module=r.integer("module", 2, 1, 99), quiet_x=qx, quiet_y=qy,
                     option_1=r.integer("option_1", 0), option_2=r.integer("option_2", 0),
                     option_3=r.integer("option_3", 0), input_mode=r.integer("input_mode", 0, 0),
                     columns=r.integer("columns", 0, 0), rows=r.integer("rows", 0, 0),
                     rotation=r.integer("rotation", 0, 0, 270))
            if "primary" in fj:
                f["primary"] = _Pattern(r.text("primary", ""), f'{r.where}: "primary"')
            if f.rotation % 90:
                r.fail("rotation", "must be 0, 90, 180 or 270")
            data(True)
        elif t == "line":
            r.only("type", "x", "y", "width", "height", "mode")
            f.update(width=r.dots("width", 0), height=r.dots("height", 0), line_mode=r.letter("mode", "O", "OEW"))
        elif t == "box":
            r.only("type", "x", "y", "x_end", "y_end", "thickness")
            f.update(x_end=r.dots("x_end", 0), y_end=r.dots("y_end", 0), thickness=r.dots("thickness", 1, 1))
        elif t == "picture":
            r.only("type", "x", "y", "file")
            f["file"] = _Pattern(r.text("file", ""), f'{r.where}: "file"')
            if not f.file.source:
                r.fail("file", "is missing")
        else:
            r.fail("type", f'"{t}" is not a field type (text, barcode, truetype, softfont, maxicode, pdf417, '
                           "symbol, line, box, picture)")
        return f

    # ---- the way of printing ------------------------------------------------------------------

    def _plan(self) -> None:
        self.per_label_reason = ""
        any_data = False
        for f in self.fields:
            filled = f.data.from_data or f.primary.from_data or f.file.from_data
            any_data = any_data or filled or f.counter
            if self.per_label_reason:
                continue
            where = f"field {f.number} ({f.type})"
            if filled and f.type not in ("text", "barcode"):
                self.per_label_reason = f"{where} is filled from data, which a stored form cannot carry"
            elif f.type in ("text", "barcode") and not filled and not f.counter and _counter_suffix(f.data.source):
                self.per_label_reason = f'{where} counts with a <...> suffix; a stored form counts with "counter"'
        if not self.per_label_reason and not self.form_wanted:
            self.per_label_reason = 'the template asks for it ("form": false)'
        if not self.per_label_reason and not any_data:
            self.per_label_reason = "nothing on the label comes from the data"
        self.roles = ["static"] * len(self.fields)
        self.counter_of = [-1] * len(self.fields)
        # A text or barcode with a counter's data shows that counter.
        for i, f in enumerate(self.fields):
            if f.type in ("text", "barcode") and not f.counter and not f.clock:
                for k in range(i):
                    if self.fields[k].counter and self.fields[k].data.source == f.data.source:
                        self.counter_of[i] = k
        if self.per_label_reason:
            return
        last_variable, variables = -1, 0
        for i, f in enumerate(self.fields):
            if f.type == "text" and f.clock:
                self.roles[i] = "clock"
            elif f.type not in ("text", "barcode"):
                continue
            elif f.counter:
                self.roles[i] = "define"
            else:
                if self.counter_of[i] >= 0:
                    self.roles[i] = "counter"
                elif not f.data.from_data:
                    continue
                elif last_variable >= 0 and self.fields[last_variable].data.source == f.data.source:
                    self.roles[i] = "variable"
                else:
                    self.roles[i] = "define"
                    last_variable = i
                    variables += 1
                    if variables > 100:
                        raise TemplateError(f"{self.path}: field {f.number}: a stored form holds at most 100 variables")

    @property
    def stored_form(self) -> bool:
        return not self.per_label_reason

    # ---- checking rows ---------------------------------------------------------------------------

    def prepare(self, row: Mapping[str, Any], number: int = 1, copies: int | None = None) -> dict:
        """Checks every value of a row (a mapping of column names to texts or numbers) and
        returns what printing it needs; raises RowError. Sends nothing."""
        values: dict[str, str] = {}
        for c in self.columns:
            v = row.get(c) if hasattr(row, "get") else row[c]
            if v is None:
                raise RowError(number, c, "the column is missing")
            values[c] = v if isinstance(v, str) else json.dumps(v) if isinstance(v, (bool, int, float)) else str(v)
        out: dict[str, Any] = {"data": [], "primary": [], "file": [], "copies": 1}
        if copies is not None:
            out["copies"] = copies
        elif self.copies.pieces:
            c = self.copies.render(values)
            if not re.fullmatch(r"[+-]?[0-9]+", c) or not 1 <= int(c) <= 999999:
                raise RowError(number, self.copies.column,
                               f"the number of copies must be a whole number from 1 to 999999, not {_shown(c)}")
            out["copies"] = int(c)
        for i, f in enumerate(self.fields):
            text = f.data.render(values)
            try:
                v = text.encode(self.encoding)
            except UnicodeEncodeError:
                raise RowError(number, f.data.column, f"{_shown(text)} has a character that {self.encoding} cannot write") from None
            out["data"].append(v)
            if not f.data.from_data and not f.counter:
                continue
            col = f.data.column
            if b"\r" in v or b"\n" in v:
                raise RowError(number, col, f"a line break cannot be printed in one field: {_shown(v)}")
            if f.type == "barcode":
                self._check_barcode(f, v, number)
            if self.stored_form and (self.roles[i] == "define" or f.counter):
                room = f.length if f.length > 0 else 99
                if len(v) > room:
                    raise RowError(number, col, f"the value has {len(v)} characters, the form's field {room}: {_shown(v)}")
            if f.counter and (not v or not v.isdigit()):
                raise RowError(number, col, f"a counter starts from digits, not {_shown(v)}")
            if b"\0" in v:
                raise RowError(number, col, "the value holds a NUL character")
        for f in self.fields:
            primary = f.primary.render(values)
            try:
                out["primary"].append(primary.encode(self.encoding))
            except UnicodeEncodeError:
                raise RowError(number, f.primary.column, f"the primary message has a character that {self.encoding} cannot write") from None
            name = f.file.render(values)
            if f.file.pieces and not name:
                raise RowError(number, f.file.column, "the picture's file name is empty")
            out["file"].append(name if not name or name.startswith("/") else f"{self.dir}/{name}")
        return out

    def _check_barcode(self, f: _Field, v: bytes, number: int) -> None:
        col = f.data.column
        ok, takes = _CHECKS[f.check]
        if any(not ok(c) for c in v):
            raise RowError(number, col, f"{f.title} {takes}: {_shown(v)}")
        if not v:
            raise RowError(number, col, f"{f.title} needs data, the value is empty")
        if f.digits:
            if len(v) not in f.digits:
                counts = ", ".join(map(str, f.digits[:-1])) + " or " + str(f.digits[-1])
                raise RowError(number, col, f"{f.title} takes {counts} digits, not {len(v)}: {_shown(v)}")
            if f.selector in ("E30", "E80", "UA0") and len(v) == f.digits[-1]:
                digits = [c - 48 for c in v]
                total = sum(d * (3 if k % 2 == 0 else 1) for k, d in enumerate(reversed(digits[:-1])))
                want = (10 - total % 10) % 10
                if digits[-1] != want:
                    raise RowError(number, col, f"{f.title} check digit of {_shown(v)} should be {want}")

    # ---- printing ------------------------------------------------------------------------------

    def print(self, printer: Any, rows: Iterable[Mapping[str, Any]] | None = None, *, copies: int | None = None,
              on_error: str = "stop") -> PrintResult:
        """Prints the template for every row of ``rows`` (any iterable of mappings: a
        csv.DictReader, a database cursor's rows; None prints the label once) on an open
        :class:`winkrom.Printer`. A row that cannot be printed raises RowError
        (``on_error="stop"``) or is skipped and listed in the result (``"skip"``); nothing
        of it is sent. Returns the rows and labels printed."""
        if on_error not in ("stop", "skip"):
            raise ValueError('on_error is "stop" or "skip"')
        if rows is None:
            if self.columns:
                raise TemplateError(f"the template names columns ({{{self.columns[0]}}} ...): give rows")
            rows = [{}]
        run = _Run(self, printer)
        result = PrintResult()
        for number, row in enumerate(rows, 1):
            try:
                p = self.prepare(row, number, copies)
            except RowError as e:
                if on_error == "stop":
                    raise
                result.skipped.append(e)
                continue
            run.print(p)
            result.rows += 1
            result.labels += p["copies"] * (1 if self.stored_form else self.sets)
        return result


class _Run:
    """One run of a template on a printer: the same calls in the same order as krom-print."""

    def __init__(self, t: Template, printer: Any) -> None:
        self.t, self.call = t, printer.call
        self.started = False
        self.sets_done = 0  # label sets printed: what the printer's counters counted
        self.counter_no = [ctypes.c_int(-1) for _ in t.fields]
        self._dc = None
        self._printer = printer
        printer.use_virtual_dc(t.dpi)

    def settings(self) -> None:
        t, call = self.t, self.call
        if t.width >= 0:
            call("K_Set_Labwidth", t.width)
        if t.length >= 0:
            call("K_Set_Labgap", t.length, t.gap)
        if t.origin is not None:
            call("K_Set_Originpoint", *t.origin)
        if t.darkness >= 0:
            call("K_Set_Darkness", t.darkness)
        if t.speed >= 0:
            call("K_Set_Speed", t.speed)
        if t.direction:
            call("K_Set_Direction", ord(t.direction))
        if t.date_format:
            call("K_Define_Date", *t.date_format)
        if t.time_format:
            call("K_Define_Time", *t.time_format, 0)

    def counter_value(self, f: _Field, start: bytes) -> bytes:
        if f.data.from_data or not start.isdigit():
            return start
        v = max(int(start) + f.step * self.sets_done, 0)
        return str(v).zfill(len(start)).encode()

    def whole(self, f: _Field, p: dict, i: int) -> None:
        call, d = self.call, p["data"][i]
        filled = f.data.from_data
        k = self.t.counter_of[i]
        if k >= 0 and not self.t.stored_form and self.t.sets == 1:
            # The value the counter's own field writes out on this label.
            d, filled = self.counter_value(self.t.fields[k], p["data"][k]), True
        suffix = f"<{'+' if f.step > 0 else ''}{f.step}>".encode()
        if f.type == "text":
            a = (f.x, f.y, f.rotation, f.font, f.hor, f.ver, ord(f.mode))
            if f.clock:
                call("K_Prn_Text_TIRVEX", *a, b"", f.clock + 2, b"", b"", 0, 0, 0, 0, 0)
            elif f.counter and self.t.sets == 1:
                # One set a label: the value is known here, no printer counter for every label.
                call("K_Prn_Text_TIRVEX_A", *a, self.counter_value(f, d), 0, b"", b"", 0, 0, 0, 0, 0)
            elif f.counter:
                call("K_Prn_Text", *a, d + suffix)
            elif filled:
                call("K_Prn_Text_TIRVEX_A", *a, d, 0, b"", b"", 0, 0, 0, 0, 0)
            else:
                call("K_Prn_Text", *a, d)
        elif f.type == "barcode":
            a = (f.x, f.y, f.rotation, f.selector.encode(), f.narrow, f.wide, f.height, ord(f.human))
            if f.counter and self.t.sets == 1:
                call("K_Prn_Barcode_TIRVEX_A", *a, self.counter_value(f, d), 0, b"", b"", 0, 0, 0, 0, 0)
            elif f.counter:
                call("K_Prn_Barcode", *a, d + suffix)
            elif filled:
                call("K_Prn_Barcode_TIRVEX_A", *a, d, 0, b"", b"", 0, 0, 0, 0, 0)
            else:
                call("K_Prn_Barcode", *a, d)
        elif f.type == "truetype":
            if f.width == 0:
                call("K_Prn_Text_TrueType", f.x, f.y, f.height, f.face.encode(self.t.encoding), f.rotation, f.weight,
                     f.italic, f.underline, f.strikeout, f.name.encode(self.t.encoding), d)
            else:
                call("K_Prn_Text_TrueType_W", f.x, f.y, f.height, f.width, f.face.encode(self.t.encoding), f.rotation,
                     f.weight, f.italic, f.underline, f.strikeout, f.name.encode(self.t.encoding), d)
        elif f.type == "softfont":
            from ._types import KromLogFont

            font = KromLogFont()
            font.height, font.weight, font.italic = f.height, f.weight, f.italic
            font.face_name = f.face.encode(self.t.encoding)
            call("K_Make_SoftFont", f.x, f.y, f.rotation, ord(f.name), f.hor, f.ver, f.dpi, font, d)
        elif f.type == "maxicode":
            call("K_Bar2d_Maxi", f.x, f.y, f.service_class, f.country, f.postal, d)
        elif f.type == "pdf417":
            call("K_Bar2d_PDF417", f.x, f.y, f.max_width, f.max_height, f.ecc, f.compression, f.module, f.bar_height,
                 f.rows, f.columns, f.truncate, f.rotation, d)
        elif f.type == "symbol":
            keep = [ctypes.create_string_buffer(d), ctypes.create_string_buffer(f.name.encode(self.t.encoding))]
            s = [0] * 28
            s[0], s[1] = f.zint, ctypes.addressof(keep[0])
            s[3], s[4], s[5] = f.option_1, f.option_2, f.option_3
            if f.primary.pieces:
                keep.append(ctypes.create_string_buffer(p["primary"][i]))
                s[6] = ctypes.addressof(keep[-1])
            s[7], s[20], s[21], s[22] = f.input_mode, f.columns, f.rows, f.rotation
            s[23], s[24], s[25], s[27] = f.quiet_x, f.quiet_y, f.module, ctypes.addressof(keep[1])
            call("K_Bar2d_PDF417_TVex" if f.zint == 55 else "K_Bar2d_Maxi_TVex", f.x, f.y, *s)
        elif f.type == "line":
            call("K_Draw_Line", ord(f.line_mode), f.x, f.y, f.width, f.height)
        elif f.type == "box":
            call("K_Draw_Box", f.x, f.y, f.thickness, f.x_end, f.y_end)
        elif f.type == "picture":
            name = p["file"][i]
            path = os.fsencode(name)
            call("K_Get_Pcx" if name.lower().endswith(".pcx") else "K_Get_Graphic_ColorBMP", f.x, f.y, path)

    def form_call(self, f: _Field, prompt: bytes, kind: int, length: int, value: bytes | None, counter: Any) -> None:
        if f.type == "text":
            self.call("K_Prn_Text_Form", f.x, f.y, f.rotation, f.font, f.hor, f.ver, ord(f.mode), prompt, kind, length,
                      value, counter)
        else:
            self.call("K_Prn_Barcode_Form", f.x, f.y, f.rotation, f.selector.encode(), f.narrow, f.wide, f.height,
                      ord(f.human), prompt, kind, length, value, counter)

    def describe(self, p: dict) -> None:
        t = self.t
        self.call("K_Set_Form_New", t.form_name.encode())
        for i, f in enumerate(t.fields):
            role = t.roles[i]
            if role == "static":
                self.whole(f, p, i)
            elif role == "clock":
                self.call("K_Prn_Text_Form", f.x, f.y, f.rotation, f.font, f.hor, f.ver, ord(f.mode), b"", -f.clock, 0,
                          None, None)
            elif role == "define":
                prompt = f.prompt or f.data.column or f"Field {f.number}"
                value = self.counter_value(f, p["data"][i]) if f.counter else p["data"][i]
                length = f.length if f.length > 0 else len(value) if f.counter else 99
                self.form_call(f, prompt.encode(t.encoding), f.step if f.counter else 0, length, value,
                               ctypes.byref(self.counter_no[i]))
            else:
                ref = ctypes.byref(self.counter_no[t.counter_of[i]]) if role == "counter" else None
                self.form_call(f, b"", 1 if role == "counter" else 0, 0, None, ref)
        self.call("K_Print_Form_Save", 1, 1)

    def print(self, p: dict) -> None:
        t = self.t
        if not self.started:
            self.settings()
            if t.stored_form:
                self.describe(p)
            self.started = True
        if t.stored_form:
            for i, f in enumerate(t.fields):
                if t.roles[i] == "define":
                    value = self.counter_value(f, p["data"][i]) if f.counter else p["data"][i]
                    self.form_call(f, b"", 0, 0, value, None)
            self.call("K_Print_Form_Save", 1, p["copies"])
        else:
            for i, f in enumerate(t.fields):
                self.whole(f, p, i)
            if p["copies"] == 1:
                self.call("K_Print_Out", t.sets)
            else:
                self.call("K_Print_MCopy", t.sets, p["copies"])
        self.sets_done += 1 if t.stored_form else t.sets  # copies repeat a set unchanged
