"""The Pythonic layer: an open printer, a method per family of calls.

Every method adds the command lines of its export to the label being built (or queues
a download in front of it); nothing reaches the printer until :meth:`Printer.print`
(or a form print), which writes the whole label in one write. A failing call raises
:class:`~winkrom.KromError` (or the subclass its code belongs to).
"""
from __future__ import annotations

import ctypes
import functools
import inspect
import math
import operator
import os
import re
import threading
import weakref
from typing import Any, Sequence, Union

from ._errors import KromError
from ._library import Library, Session
from ._types import KromLogFont
from . import _pictures, _preview
from .state import PrinterState, Reason

Text = Union[str, bytes, bytearray, memoryview]
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Letter = Union[str, int]
Length = Union[int, float]
"""A position or size: dots, or millimetres or inches when the printer was opened with
``units="mm"`` or ``units="in"`` (rounded to the nearest dot)."""

# The code page in which the font engine reads text of a character set (Windows names).
CHARSET_ENCODINGS = {
    0: "cp1252", 1: "cp1252", 128: "cp932", 129: "cp949", 134: "gbk", 136: "cp950", 161: "cp1253",
    162: "cp1254", 163: "cp1258", 177: "cp1255", 178: "cp1256", 186: "cp1257", 204: "cp1251",
    222: "cp874", 238: "cp1250", 255: "cp437",
}
PDF417 = 55  # the symbology number of PDF417 in the barcode library's description
PDF417_FAMILY = {55, 56, 84, 106, 108}  # PDF417, compact, MicroPDF417 and their HIBC forms

# Linear barcodes by name: the printer's barcode selector of each (the "type" field of the
# "B" line). Names are matched without regard to case, "-", "_" or spaces.
BARCODE_TYPES = {
    "code128": "1",          # Code 128, subsets switched as the data needs
    "code128a": "1A",        # Code 128 starting in subset A
    "code128b": "1B",        # Code 128 starting in subset B
    "code128c": "1C",        # Code 128 starting in subset C (pairs of digits)
    "gs1-128": "1E",         # GS1-128 (UCC/EAN-128)
    "itf": "2",              # Interleaved 2 of 5
    "itf-check": "2C",       # Interleaved 2 of 5 with a modulo-10 check digit
    "code39": "3",           # Code 39
    "code39-check": "3C",    # Code 39 with a modulo-43 check digit
    "code93": "9",           # Code 93
    "ean13": "E30",          # EAN-13
    "ean13+2": "E32",        # EAN-13 with a 2-digit add-on
    "ean13+5": "E35",        # EAN-13 with a 5-digit add-on
    "ean8": "E80",           # EAN-8
    "ean8+2": "E82",
    "ean8+5": "E85",
    "upca": "UA0",           # UPC-A
    "upca+2": "UA2",
    "upca+5": "UA5",
    "upce": "UE0",           # UPC-E
    "upce+2": "UE2",
    "upce+5": "UE5",
    "codabar": "K",          # Codabar
    "postnet": "P",          # POSTNET
}
_BARCODE_ALIASES = {"gs1128": "1E", "ean128": "1E", "ucc128": "1E", "interleaved2of5": "2",
                    "interleaved2of5check": "2C", "i2of5": "2", "ean": "E30", "upc": "UA0"}

# Symbols drawn by the library's barcode drawing library, by name: zint's symbology
# numbers. Matched like the barcode names.
SYMBOLOGIES = {
    "qr": 58, "microqr": 97, "rmqr": 145, "upnqr": 143,
    "datamatrix": 71, "aztec": 92, "aztecrune": 128,
    "pdf417": 55, "pdf417-compact": 56, "micropdf417": 84, "maxicode": 57,
    "dotcode": 115, "hanxin": 116, "gridmatrix": 142, "codeone": 141, "ultracode": 144,
    "code16k": 23, "code49": 24, "codablockf": 74,
    "code128": 20, "gs1-128": 16, "code39": 8, "code93": 25, "ean13": 13, "upca": 34, "upce": 37,
    "itf14": 89, "databar": 29, "databar-expanded": 31,
    "hibc-qr": 104, "hibc-datamatrix": 102, "hibc-pdf417": 106, "hibc-aztec": 112,
}
_SYMBOLOGY_ALIASES = {"qrcode": 58, "dm": 71, "azteccode": 92, "pdf": 55, "maxi": 57}
QR_ECC = {"L": 1, "M": 2, "Q": 3, "H": 4}


def _key(name: str) -> str:
    return re.sub(r"[-_ ]", "", name.lower())


_BARCODE_KEYS = {**{_key(k): v for k, v in BARCODE_TYPES.items()}, **_BARCODE_ALIASES}
_SYMBOLOGY_KEYS = {**{_key(k): v for k, v in SYMBOLOGIES.items()}, **_SYMBOLOGY_ALIASES}
_SELECTOR = re.compile(r"[0-9A-Za-z]{1,3}")
_C_INT = (-2**31, 2**31 - 1)
UNITS = {"dots": None, "mm": 25.4, "in": 1.0}


def _type_name(value: Any) -> str:
    return type(value).__name__


def check_int(value: Any, what: str) -> int:
    """An int for a C int argument: TypeError for another type (bool counts as int),
    OverflowError outside the C int's range."""
    if not isinstance(value, int):
        try:
            value = operator.index(value)
        except TypeError:
            raise TypeError(f"{what} must be int, not {_type_name(value)}") from None
    if not _C_INT[0] <= value <= _C_INT[1]:
        raise OverflowError(f"{what} is {value}, outside the range of a C int ({_C_INT[0]}..{_C_INT[1]})")
    return int(value)


def check_bool(value: Any, what: str) -> bool:
    if isinstance(value, bool):
        return value
    try:
        return bool(operator.index(value))
    except TypeError:
        raise TypeError(f"{what} must be bool, not {_type_name(value)}") from None


def encode_text(value: Text | None, what: str, encoding: str, *, allow_none: bool = False) -> bytes | None:
    """``str`` in ``encoding``, ``bytes`` as they are; a NUL, which would end the C string
    early, is refused."""
    if value is None:
        if allow_none:
            return None
        raise TypeError(f"{what} must be str or bytes, not None")
    if isinstance(value, str):
        data = value.encode(encoding)
    elif isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
    else:
        raise TypeError(f"{what} must be str or bytes, not {_type_name(value)}")
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL character, which would end the text early")
    return data


def encode_path(value: PathArg | None, what: str, *, allow_none: bool = False) -> bytes | None:
    if value is None:
        if allow_none:
            return None
        raise TypeError(f"{what} must be a path, not None")
    try:
        data = os.fsencode(value)
    except TypeError:
        raise TypeError(f"{what} must be a path (str, bytes or os.PathLike), not {_type_name(value)}") from None
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL character")
    return data


def letter(value: Letter | bool, what: str, encoding: str = "cp1252") -> int:
    """A letter argument: a one-character str (or its byte value as an int)."""
    if isinstance(value, int) and not isinstance(value, bool):
        return check_int(value, what)
    if isinstance(value, (str, bytes)):
        if len(value) == 1:
            return (value.encode(encoding) if isinstance(value, str) else value)[0]
        raise ValueError(f"{what} must be one character, not {value!r}")
    raise TypeError(f"{what} must be a one-character str, not {_type_name(value)}")


def barcode_selector(type: Text, encoding: str = "cp1252") -> bytes:
    """The printer's selector of a barcode type: a name of :data:`BARCODE_TYPES` (any
    case, "-", "_" and spaces ignored), or a selector string such as "1" or "E30" as it
    is. ``bytes`` are always a selector."""
    if isinstance(type, str):
        found = _BARCODE_KEYS.get(_key(type))
        if found is not None:
            return found.encode("ascii")
        if not _SELECTOR.fullmatch(type):
            raise ValueError(f"unknown barcode type {type!r}: a name ({', '.join(BARCODE_TYPES)}) or a printer "
                             f"selector of one to three letters and digits (\"1\", \"E30\" ...)")
    data = encode_text(type, "type", encoding)
    assert data is not None
    return data


def symbology_number(symbology: str | int) -> int:
    """zint's number of a symbology given by name (:data:`SYMBOLOGIES`) or number."""
    if isinstance(symbology, str):
        found = _SYMBOLOGY_KEYS.get(_key(symbology))
        if found is None:
            raise ValueError(f"unknown symbology {symbology!r}; names: {', '.join(SYMBOLOGIES)}, or zint's number")
        return found
    if isinstance(symbology, bool) or not isinstance(symbology, int):
        raise TypeError(f"symbology must be a name (str) or zint's number (int), not {_type_name(symbology)}")
    return check_int(symbology, "symbology")


def _checked(func):
    """Checks the int, bool and Length arguments of a Printer method by its annotations
    (TypeError naming the parameter, OverflowError outside a C int) and turns lengths
    into dots; defaults are left as they are (the library's values, in dots)."""
    # The annotations are text here (postponed evaluation); read as written, so that no
    # Python version has to evaluate "X | Y".
    known = {"int": "int", "bool": "bool", "Length": "length"}
    kinds = {name: known[hint] for name, hint in func.__annotations__.items()
             if name != "return" and isinstance(hint, str) and hint in known}
    if not kinds:
        return func
    params = [p for p in inspect.signature(func).parameters.values()][1:]
    positional = [p.name for p in params if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]

    def convert(self: "Printer", name: str, value: Any) -> Any:
        kind = kinds.get(name)
        if kind == "int":
            return check_int(value, name)
        if kind == "length":
            return self._dots(value, name)
        if kind == "bool":
            return check_bool(value, name)
        return value

    @functools.wraps(func)
    def wrapper(self: "Printer", *args: Any, **kw: Any) -> Any:
        args = tuple(convert(self, positional[i], v) if i < len(positional) else v for i, v in enumerate(args))
        for name in kw.keys() & kinds.keys():
            kw[name] = convert(self, name, kw[name])
        return func(self, *args, **kw)

    return wrapper


def _release(lib: Library, session: Session, dcs: list[int]) -> None:
    """Deletes the devices a printer made and frees its session (closing its port)."""
    try:
        for dc in dcs:
            lib.call("K_Delete_DC", dc, session=session)
        dcs.clear()
    finally:
        lib.free_session(session)


class Printer:
    """An open printer, with a session of the library of its own when the library has
    sessions: several printers may be open at once and used from several threads (the
    calls on one printer run one after another). Use as a context manager::

        with winkrom.open("socket://192.168.1.50") as printer:
            printer.text(50, 100, "Hello")
            printer.print()

    ``encoding`` is the code page in which ``str`` data, names and prompts are written
    (the printer's fonts use Windows-1252 by default); ``bytes`` are sent as they are.
    ``units`` ("dots", "mm" or "in") and ``dpi`` say how positions and sizes are given.
    """

    def __init__(self, lib: Library, encoding: str = "cp1252", units: str = "dots", dpi: int = 203) -> None:
        if not isinstance(units, str) or units not in UNITS:
            raise ValueError(f"units must be one of {', '.join(repr(u) for u in UNITS)}, not {units!r}")
        dpi = check_int(dpi, "dpi")
        if dpi <= 0:
            raise ValueError(f"dpi must be positive, not {dpi}")
        self._lib = lib
        self.encoding = encoding
        self.units = units
        self.dpi = dpi
        per_unit = UNITS[units]
        self._scale = None if per_unit is None else dpi / per_unit   # dots per unit
        self._closed = True
        self._session: Session = lib.default_session
        self._dcs: list[int] = []
        self._serial = 0
        self._output: bytes | None = None
        self._finalizer: weakref.finalize | None = None

    # ---- the session ------------------------------------------------------------------

    # Without sessions in the library, the one printer open in the process.
    _current: "Printer | None" = None
    _current_lock = threading.Lock()

    def _open(self, export: str, *args: Any) -> "Printer":
        lib = self._lib
        if not lib.has_sessions:
            with Printer._current_lock:
                if Printer._current is not None and not Printer._current.closed:
                    raise RuntimeError(
                        "a printer is already open, and the loaded label library "
                        f"'{lib.path}' keeps one session per process: close it first (a library with "
                        "K_Session_New lets several printers be open at once)")
                Printer._current = self
        session = lib.new_session()
        try:
            self._session = session
            self._call(export, *args, opening=True)
        except BaseException:
            lib.free_session(session)
            if Printer._current is self:
                Printer._current = None
            raise
        self._closed = False
        if session.handle is not None:
            # A printer dropped without close still gives its session (and devices) back.
            self._finalizer = weakref.finalize(self, _release, lib, session, self._dcs)
        return self

    def __enter__(self) -> "Printer":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        return self._closed

    def close(self) -> None:
        """Closes the port and frees this printer's session; what was not printed is
        discarded. Frees the device contexts this printer made. Other printers are not
        touched."""
        with self._session.lock:
            if self._closed:
                return
            self._closed = True
        try:
            self._lib.call("K_ClosePrn", session=self._session)
            if self._lib.has("K_Get_Output"):   # a memory: target's bytes outlive the printer
                self._output = self._lib.read_bytes("K_Get_Output", self._session)
        finally:
            if self._finalizer is not None:
                self._finalizer()          # the devices, then the session
            else:
                _release(self._lib, self._session, self._dcs)
            if Printer._current is self:
                Printer._current = None

    def _call(self, export: str, *args: Any, opening: bool = False, **kw: Any) -> Any:
        if self._closed and not opening:
            raise RuntimeError("the printer is closed")
        return self._lib.call(export, *args, session=self._session, encoding=self.encoding, **kw)

    def _text(self, value: Text | None, what: str, allow_none: bool = False, encoding: str | None = None) -> bytes | None:
        return encode_text(value, what, encoding or self.encoding, allow_none=allow_none)

    def _letter(self, value: Letter | bool, what: str) -> int:
        return letter(value, what, self.encoding)

    def _dots(self, value: Any, what: str) -> int:
        """A position or size in the printer's units, as dots."""
        if self._scale is None:
            return check_int(value, what)
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            try:
                value = float(operator.index(value))
            except TypeError:
                raise TypeError(f"{what} must be a number, not {_type_name(value)}") from None
        if not math.isfinite(value):
            raise ValueError(f"{what} must be a finite number, not {value!r}")
        dots = int(math.floor(abs(value * self._scale) + 0.5)) * (1 if value >= 0 else -1)  # half away from 0
        if not _C_INT[0] <= dots <= _C_INT[1]:
            raise OverflowError(f"{what} is {value} {self.units} ({dots} dots), outside the range of a C int "
                                f"({_C_INT[0]}..{_C_INT[1]} dots)")
        return dots

    def _graphic_name(self, prefix: str) -> bytes:
        """A graphic name no other graphic of this printer has had."""
        with self._session.lock:
            self._serial += 1
            return f"{prefix}{self._serial}".encode("ascii")

    def call(self, export: str, *args: Any) -> Any:
        """Calls any export by name with ctypes arguments on this printer's session;
        raises KromError on a non-zero result."""
        return self._call(export, *args)

    def output(self) -> bytes:
        """The bytes this printer's session has written so far to a ``memory:`` target
        (``K_Get_Output``; empty for other targets). After :meth:`close`, what it had
        written until then."""
        if self._closed:
            if self._output is None:
                raise RuntimeError("the printer was never opened")
            return self._output
        return self._lib.read_bytes("K_Get_Output", self._session)

    def pending_label(self) -> bytes:
        """The bytes a print of one label would write now (``K_Get_PendingLabel``); the
        label is not changed."""
        if self._closed:
            raise RuntimeError("the printer is closed")
        return self._lib.read_bytes("K_Get_PendingLabel", self._session)

    def preview(self, dpi: int | None = None) -> "_preview.Preview":
        """Renders the label being described, as one print would send it now, on the
        virtual printer (nothing is sent; the label is not changed): a
        :class:`~winkrom.Preview` with one PNG per label and the printer model's messages.
        ``dpi`` defaults to the printer's (``winkrom.open(..., dpi=...)``)."""
        return _preview.render(self.pending_label(), self.dpi if dpi is None else dpi, self._lib.path)

    # ---- printing -----------------------------------------------------------------------

    def print(self, sets: int = 1, copies: int = 1) -> None:
        """Prints the label: "P<sets>" (``K_Print_Out``), or "P<sets>,<copies>"
        (``K_Print_MCopy``) when ``copies`` is not 1. Counters count once per set;
        copies repeat a set unchanged."""
        if copies == 1:
            self._call("K_Print_Out", sets)
        else:
            self._call("K_Print_MCopy", sets, copies)

    @property
    def last_job_id(self) -> int:
        """The id the print server (a ``cups:`` or ``ipp://`` target) gave the job of the
        last print, also when that print failed waiting for it; 0 when it made no job."""
        if self._closed or not self._lib.has("K_Get_LastJobId"):
            return 0
        return self._call("K_Get_LastJobId", failed=lambda r: False)   # on this printer's session

    def print_tirvex(self, mode: int = 0, sets: int = 1, copies: int = 1, reserved: int = 0) -> None:
        """``K_Print_Out_TIRVEX``: mode 0 prints, 1 stores the form begun by
        :meth:`form_new`, any other mode sends only what is queued."""
        self._call("K_Print_Out_TIRVEX", mode, reserved, sets, copies)

    def serial_settings(self, baud: int = 0, data_bits: int = 0, parity: int = 0, stop_bits: int = 0,
                        xon_xoff: bool = False, rts_cts: bool = False, dtr_dsr: bool = False) -> None:
        """The computer's serial port settings (``K_Set_Prncomport_PC``), as the port
        library numbers them: baud 0..15 (0 = 9600), data bits 0/7/8, parity 0 none,
        1 odd, 2 even, stop bits 0..2."""
        self._call("K_Set_Prncomport_PC", baud, data_bits, parity, stop_bits,
                   int(xon_xoff), int(rts_cts), int(dtr_dsr))

    def process_dialog(self, on: bool = True) -> None:
        """Shows (or hides) the port library's progress bar during writes."""
        self._call("K_Set_ProcessDlg", int(on))

    # ---- label format and printer settings ------------------------------------------------

    def label_gap(self, length: Length, gap: Length) -> None:
        """Label length and gap in dots: "Q<length>,<gap>"."""
        self._call("K_Set_Labgap", length, gap)

    def label_width(self, width: Length) -> None:
        """Label width in dots: "q<width>"."""
        self._call("K_Set_Labwidth", width)

    def origin(self, hor: Length, ver: Length) -> None:
        """The label's reference point: "R<hor>,<ver>"."""
        self._call("K_Set_Originpoint", hor, ver)

    def darkness(self, darkness: int) -> None:
        """Print darkness 0..15: "D<darkness>"."""
        self._call("K_Set_Darkness", darkness)

    def speed(self, speed: int) -> None:
        """Print speed 0..6: "S<speed>"."""
        self._call("K_Set_Speed", speed)

    def direction(self, direction: Letter = "T") -> None:
        """Print direction 'T' or 'B': "Z<direction>"."""
        self._call("K_Set_Direction", self._letter(direction, "direction"))

    def backfeed(self, option: Letter = "B") -> None:
        """Backfeed 'B' or 'F': "J<option>"."""
        self._call("K_Set_Backfeed", self._letter(option, "option"))

    def printer_serial(self, baud: int = 96, parity: Letter = "N", data_bits: int = 8, stop_bits: int = 1) -> None:
        """The printer's own serial port: "Y<baud>,<parity>,<data bits>,<stop bits>";
        baud is the printer's code (24, 48, 96, 19, 38)."""
        self._call("K_Set_Prncomport", baud, self._letter(parity, "parity"), data_bits, stop_bits)

    def configuration(self) -> None:
        """Asks the printer for its configuration printout: "U"."""
        self._call("K_Prn_Configuration")

    def error_reporting(self, option: Letter = "N") -> None:
        """Error reporting 'N' or 'S': "U<option>"."""
        self._call("K_Error_Reporting", self._letter(option, "option"))

    def option(self, object: int, number: int | None = None) -> None:
        """Printer option 1..6 ("O" line); ``number`` is the label count where the option
        takes one (``K_Select_Option2``)."""
        if number is None:
            self._call("K_Select_Option", object)
        else:
            self._call("K_Select_Option2", object, number)

    def symbol_set(self, num_bit: int, symbol: int, country: int) -> None:
        """Character set: "I" line (``K_Select_Symbol``)."""
        self._call("K_Select_Symbol", num_bit, symbol, country)

    # ---- text in the printer's fonts --------------------------------------------------------

    def text(self, x: Length, y: Length, data: Text, font: int = 3, rotation: int = 0, hor: int = 1, ver: int = 1,
             reverse: bool = False, escape: bool = False) -> None:
        """A text field: "A<x>,<y>,<rotation>,<font>,<hor>,<ver>,N|R,"<data>"". Data
        ending in a counter suffix such as "0001<+1>" makes a printer counter.
        ``escape`` puts a backslash before backslashes and double quotes
        (``K_Prn_Text_A``)."""
        self._call("K_Prn_Text_A" if escape else "K_Prn_Text", x, y, rotation, font, hor, ver,
                   ord("R" if reverse else "N"), self._text(data, "data"))

    def text_field(self, x: Length, y: Length, data: Text = b"", *, source: int = 0, var_name: Text | None = None,
                   prompt: Text | None = None, var_length: int = 0, counter_step: int = 0,
                   range: tuple[int, int] | None = None, font: int = 3, rotation: int = 0, hor: int = 1,
                   ver: int = 1, reverse: bool = False, escape: bool = False) -> None:
        """A text field whose data comes from ``source``: 0 the data, 1 a counter and
        2 a variable (both defined here, named ``var_name``), 3 the date, 4 the time,
        5 (``range`` = (first, last) characters of) the variable ``var_name``
        (``K_Prn_Text_TIRVEX``)."""
        first, last = range if range is not None else (0, 0)
        self._call("K_Prn_Text_TIRVEX_A" if escape else "K_Prn_Text_TIRVEX", x, y, rotation, font, hor, ver,
                   ord("R" if reverse else "N"), self._text(data, "data"), source,
                   self._text(var_name, "var_name", True), self._text(prompt, "prompt", True), var_length,
                   counter_step, int(range is not None), first, last)

    def text_form(self, x: Length, y: Length, data: Text, kind: int = 0, var_length: int = 0,
                  init_value: Text | None = None, counter_no: int = 0, font: int = 3, rotation: int = 0,
                  hor: int = 1, ver: int = 1, reverse: bool = False) -> int:
        """A field of a stored form (``K_Prn_Text_Form``): ``kind`` 0 a variable, another
        number a counter with that step, -1 the date, -2 the time; ``var_length`` > 0
        defines it with the prompt ``data`` and the value ``init_value``. Returns the
        counter's number (a new counter's, or ``counter_no`` for a reference)."""
        number = ctypes.c_int(counter_no)
        self._call("K_Prn_Text_Form", x, y, rotation, font, hor, ver, ord("R" if reverse else "N"),
                   self._text(data, "data"), kind, var_length, self._text(init_value, "init_value", True),
                   ctypes.byref(number))
        return number.value

    # ---- linear barcodes -------------------------------------------------------------------------

    def barcode(self, x: Length, y: Length, data: Text, type: Text = "1", narrow: Length = 2, wide: Length = 4,
                height: Length = 80, human: bool = True, rotation: int = 0, escape: bool = False) -> None:
        """A barcode: "B<x>,<y>,<rotation>,<type>,<narrow>,<wide>,<height>,B|N,"<data>"";
        ``human`` prints the human-readable line. Counters as for :meth:`text`.

        ``type`` is a name or the printer's selector string, written as it is:

        ============== ======== =====================================================
        name           selector symbology
        ============== ======== =====================================================
        code128        1        Code 128, subsets switched as the data needs
        code128a       1A       Code 128 starting in subset A
        code128b       1B       Code 128 starting in subset B
        code128c       1C       Code 128 starting in subset C (pairs of digits)
        gs1-128        1E       GS1-128 (UCC/EAN-128)
        itf            2        Interleaved 2 of 5
        itf-check      2C       Interleaved 2 of 5 with a modulo-10 check digit
        code39         3        Code 39
        code39-check   3C       Code 39 with a modulo-43 check digit
        code93         9        Code 93
        ean13          E30      EAN-13 (ean13+2 E32, ean13+5 E35 with an add-on)
        ean8           E80      EAN-8 (ean8+2 E82, ean8+5 E85)
        upca           UA0      UPC-A (upca+2 UA2, upca+5 UA5)
        upce           UE0      UPC-E (upce+2 UE2, upce+5 UE5)
        codabar        K        Codabar
        postnet        P        POSTNET
        ============== ======== =====================================================

        Names ignore case, "-", "_" and spaces ("Code 128", "EAN-13"); a str that is
        neither a name nor one to three letters and digits is a ValueError; ``bytes``
        are always sent as the selector."""
        self._call("K_Prn_Barcode_A" if escape else "K_Prn_Barcode", x, y, rotation, self._selector(type),
                   narrow, wide, height, ord("B" if human else "N"), self._text(data, "data"))

    def barcode_field(self, x: Length, y: Length, data: Text = b"", *, source: int = 0, var_name: Text | None = None,
                      prompt: Text | None = None, var_length: int = 0, counter_step: int = 0,
                      range: tuple[int, int] | None = None, type: Text = "1", narrow: Length = 2, wide: Length = 4,
                      height: Length = 80, human: bool = True, rotation: int = 0, escape: bool = False) -> None:
        """The barcode twin of :meth:`text_field` (``K_Prn_Barcode_TIRVEX``)."""
        first, last = range if range is not None else (0, 0)
        self._call("K_Prn_Barcode_TIRVEX_A" if escape else "K_Prn_Barcode_TIRVEX", x, y, rotation,
                   self._selector(type), narrow, wide, height, ord("B" if human else "N"),
                   self._text(data, "data"), source, self._text(var_name, "var_name", True),
                   self._text(prompt, "prompt", True), var_length, counter_step, int(range is not None), first, last)

    def barcode_form(self, x: Length, y: Length, data: Text, kind: int = 0, var_length: int = 0,
                     init_value: Text | None = None, counter_no: int = 0, type: Text = "1", narrow: Length = 2,
                     wide: Length = 4, height: Length = 80, human: bool = True, rotation: int = 0) -> int:
        """The barcode twin of :meth:`text_form` (``K_Prn_Barcode_Form``)."""
        number = ctypes.c_int(counter_no)
        self._call("K_Prn_Barcode_Form", x, y, rotation, self._selector(type), narrow, wide, height,
                   ord("B" if human else "N"), self._text(data, "data"), kind, var_length,
                   self._text(init_value, "init_value", True), ctypes.byref(number))
        return number.value

    # ---- date and time formats ---------------------------------------------------------------------

    def date_format(self, item1: int, sep1: Letter = "/", item2: int = 0, sep2: Letter = "/", item3: int = 0) -> None:
        """The printer's date format ("TD" line): items 1 y2, 2 y4, 3 me, 4 mn, 5 dd,
        0 ends the list."""
        self._call("K_Define_Date", item1, self._letter(sep1, "sep1"), item2, self._letter(sep2, "sep2"), item3)

    def time_format(self, item1: int, sep1: Letter = ":", item2: int = 0, sep2: Letter = ":", item3: int = 0,
                    plus: bool = False) -> None:
        """The printer's time format ("TT" line): items 1 h, 2 m, 3 s, 0 ends the list."""
        self._call("K_Define_Time", item1, self._letter(sep1, "sep1"), item2, self._letter(sep2, "sep2"), item3,
                   int(plus))

    # ---- lines, boxes and shapes ------------------------------------------------------------------

    def box(self, x: Length, y: Length, x_end: Length, y_end: Length, thickness: Length = 1) -> None:
        """A box: "X<x>,<y>,<thickness>,<x_end>,<y_end>"."""
        self._call("K_Draw_Box", x, y, thickness, x_end, y_end)

    def line(self, x: Length, y: Length, width: Length, height: Length, mode: Letter = "O") -> None:
        """A horizontal or vertical line: "L<mode><x>,<y>,<width>,<height>"; mode 'O'
        black, 'E' exclusive or, 'W' white."""
        self._call("K_Draw_Line", self._letter(mode, "mode"), x, y, width, height)

    def diagonal(self, x: Length, y: Length, width: Length, height: Length, name: Text, thickness: Length = 1,
                 direction: int = 0) -> None:
        """A slanted line across a width x height box, drawn as the graphic ``name``;
        direction 0 or 1 picks the diagonal (``K_Draw_Diagonal``)."""
        self._call("K_Draw_Diagonal", x, y, width, height, thickness, direction, self._text(name, "name"))

    def ellipse(self, x: Length, y: Length, width: Length, height: Length, name: Text, thickness: Length = 1,
                fill: bool = False) -> None:
        """The ellipse inside a width x height box, drawn as the graphic ``name``
        (``K_Draw_Ellipse``)."""
        self._call("K_Draw_Ellipse", x, y, width, height, thickness, int(fill), self._text(name, "name"))

    # ---- pictures ---------------------------------------------------------------------------------------

    def picture(self, x: Length, y: Length, source: Any, *, name: Text | None = None, width: Length = 0,
                height: Length = 0, threshold: int | None = None, dither: bool = False) -> None:
        """A picture at (x, y), downloaded as a graphic and placed on the label.

        ``source`` is a file (BMP, PCX, or any picture Pillow opens: PNG, JPEG, GIF,
        TIFF ...; a file that does not exist or does not start as a picture Pillow
        knows is handed to the library's BMP reader, which reports it), the bytes of such a file (or a packed DIB), or a Pillow ``Image``.
        ``width`` and ``height`` scale it (0 keeps the picture's aspect; both 0: its own
        size, one pixel a dot).

        BMP and PCX files and BMP bytes go to the library as they are: it makes colour
        and grey BMPs 1 bit deep itself, and a PCX file is sent unchanged under its file
        name (up to its first dot). Every other picture, and a BMP with ``threshold`` or
        ``dither`` given, is made 1 bit deep here (Pillow is needed): transparent parts
        are white; a pixel whose grey level (0 black .. 255 white) is below
        ``threshold`` (default 128) prints black, or with ``dither=True`` the grey
        levels are dithered (Floyd-Steinberg) for photographs.

        The graphic's name is ``name``, else the file's name up to its last dot, else (a
        picture from memory) a name made unique on this printer, "PIC1", "PIC2" ..."""
        if threshold is not None:
            threshold = check_int(threshold, "threshold")
            if not 0 <= threshold <= 256:
                raise ValueError(f"threshold must be 0..256, not {threshold}")
        dither = check_bool(dither, "dither")
        convert = threshold is not None or dither
        if _pictures.is_image(source):
            self._bmp_memory(x, y, _pictures.to_dib(source, width, height, threshold, dither),
                             name, 0, 0)
            return
        if isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            if _pictures.is_bmp(data) and not convert:
                self._bmp_memory(x, y, data, name, width, height)
            else:
                image = _pictures.open_bytes(data)
                self._bmp_memory(x, y, _pictures.to_dib(image, width, height, threshold, dither), name, 0, 0)
            return
        path = encode_path(source, "source")
        assert path is not None
        base = re.split(rb"[/\\]", path)[-1]
        if path.lower().endswith(b".pcx"):
            if name is not None or width or height or convert:
                raise ValueError("a PCX file is sent unchanged under its own file name; name, width, height, "
                                 "threshold and dither do not apply")
            self._call("K_Get_Pcx", x, y, path)
            return
        if name is None:
            name = base[:base.rfind(b".")] if b"." in base else base
        if not convert and _pictures.file_is_bmp(path):
            if name == (base[:base.rfind(b".")] if b"." in base else base) and not width and not height:
                self._call("K_Get_Graphic_ColorBMP", x, y, path)
            else:
                with open(path, "rb") as f:
                    self._bmp_memory(x, y, f.read(), name, width, height)
            return
        image = _pictures.open_file(path)
        self._bmp_memory(x, y, _pictures.to_dib(image, width, height, threshold, dither), name, 0, 0)

    def _selector(self, type: Text) -> bytes:
        return barcode_selector(type, self.encoding) if isinstance(type, str) else self._text(type, "type")

    def _bmp_memory(self, x: int, y: int, data: bytes, name: Text | None, width: int, height: int) -> None:
        dib = data[14:] if data[:2] == b"BM" else data  # a file's 14-byte header goes
        name_b = self._graphic_name("PIC") if name is None else self._text(name, "name")
        self._call("K_Get_Graphic_ColorBMP_Mem", x, y, width, height, name_b, dib)

    def place_graphic(self, x: Length, y: Length, name: Text) -> None:
        """Places a graphic already stored in the printer ("GG" line, ``K_Load_Pcx``)."""
        self._call("K_Load_Pcx", x, y, self._text(name, "name"))

    def delete_graphic(self, name: Text) -> None:
        """Deletes a stored graphic ("GK" line, ``K_Del_Pcx``)."""
        self._call("K_Del_Pcx", self._text(name, "name"))

    def save_pictures(self, path: PathArg | None) -> None:
        """Writes every picture the library renders as a 1-bit BMP file at ``path``;
        None stops it (``K_Set_BMPSave``)."""
        if path is None:
            self._call("K_Set_BMPSave", 0, b"")   # the library refuses a NULL name even when off
        else:
            self._call("K_Set_BMPSave", 1, encode_path(path, "path"))

    def use_virtual_dc(self, dpi: int = 203) -> None:
        """Renders pictures for a printer of ``dpi`` dots per inch, with no printer behind
        it (``K_Create_VirtualDC``, ``K_Set_PrinterDC``)."""
        dc = self._call("K_Create_VirtualDC", dpi, failed=lambda r: not r)
        self._use_dc(dc)

    def use_printer_dc(self, printer: Text) -> None:
        """Renders pictures for the named CUPS printer (``K_Create_PrinterDC``)."""
        dc = self._call("K_Create_PrinterDC", self._text(printer, "printer"), failed=lambda r: not r)
        self._use_dc(dc)

    def _use_dc(self, dc: int) -> None:
        self._call("K_Set_PrinterDC", dc, failed=lambda r: r != 1)
        for old in self._dcs:
            self._call("K_Delete_DC", old)
        self._dcs = [dc]

    # ---- TrueType text, soft fonts, Chinese text ------------------------------------------------------

    def truetype(self, x: Length, y: Length, data: Text, name: Text, height: Length, face: Text | None = None,
                 rotation: int = 0, weight: int = 400, italic: bool = False, underline: bool = False,
                 strike_out: bool = False, width: Length = 0, char_set: int = 1, opaque: bool = False,
                 text_color: int = 0, back_color: int = 0, encoding: str | None = None) -> None:
        """A line of text in an installed font, drawn as the graphic ``name``: ``height``
        in dots, ``face`` None for "Times New Roman", rotation 0 (or 1) normal, 2 reading
        downward, 3 upside down, 4 reading upward; colours are 0x00BBGGRR. A ``str`` is
        written in the code page of ``char_set`` unless ``encoding`` names one
        (``K_Prn_Text_TrueType``, ``_W`` with a width, ``_TVex`` with the rest)."""
        code_page = encoding or (CHARSET_ENCODINGS.get(char_set) if char_set not in (0, 1) else None)
        face_b = self._text(face, "face", True)
        text = self._text(data, "data", encoding=code_page)
        name_b = self._text(name, "name")
        common = (weight, int(italic), int(underline), int(strike_out))
        if char_set == 1 and not opaque and text_color == 0 and back_color == 0:
            if width == 0:
                self._call("K_Prn_Text_TrueType", x, y, height, face_b, rotation, *common, name_b, text)
            else:
                self._call("K_Prn_Text_TrueType_W", x, y, height, width, face_b, rotation, *common, name_b, text)
        else:
            self._call("K_Prn_Text_TrueType_TVex", x, y, height, width, face_b, rotation, *common, char_set, name_b,
                       text, int(opaque), text_color, back_color)

    def softfont(self, x: Length, y: Length, data: Text, face: Text | KromLogFont, height: int = 0, *,
                 name: Letter = "a", dpi: int | None = None, rotation: int = 0, hor: int = 1, ver: int = 1,
                 weight: int = 400, italic: bool = False, underline: bool = False, strike_out: bool = False,
                 char_set: int = 1) -> None:
        """Downloads an installed font as the printer's soft font ``name`` ('a'..'z') and
        prints ``data`` in it (``K_Make_SoftFont``). ``face`` is a face name, with
        ``height`` in hundredths of an inch, or a whole :class:`KromLogFont`; ``dpi`` is
        the printer's resolution, 203 or 300 (default: the printer's, as opened)."""
        dpi = self.dpi if dpi is None else check_int(dpi, "dpi")
        if isinstance(face, KromLogFont):
            record = face
        else:
            record = KromLogFont.make(face if isinstance(face, str) else bytes(face), height, weight=weight,
                                      italic=italic, underline=underline, strike_out=strike_out,
                                      char_set=char_set, encoding=self.encoding)
        self._call("K_Make_SoftFont", x, y, rotation, self._letter(name, "name"), hor, ver, dpi, record,
                   self._text(data, "data"))

    def softfont_text(self, x: Length, y: Length, data: Text, name: Letter = "a", rotation: int = 0, hor: int = 1,
                      ver: int = 1) -> None:
        """Text in a soft font already stored in the printer (``K_Prn_Text_SoftFont``)."""
        self._call("K_Prn_Text_SoftFont", x, y, rotation, self._letter(name, "name"), hor, ver,
                   self._text(data, "data"))

    def chinese_fonts(self, directory: PathArg) -> None:
        """Opens the seven Big5 bitmap font files of ``directory`` (``K_Open_ChineseFont``);
        open them after opening the printer."""
        self._call("K_Open_ChineseFont", encode_path(directory, "directory"))

    def chinese(self, x: Length, y: Length, data: Text, name: Text, size: int = 24, encoding: str = "cp950") -> None:
        """Chinese text from the Big5 bitmap fonts, 15 or 24 dots high, drawn as the
        graphic ``name`` (``K_Prn_Text_Chinese``); a ``str`` is written in Big5."""
        if size not in (15, 24):
            raise ValueError("size must be 15 or 24")
        self._call("K_Prn_Text_Chinese", x, y, 0 if size == 15 else 1, self._text(name, "name"),
                   self._text(data, "data", encoding=encoding))

    # ---- two-dimensional barcodes -------------------------------------------------------------------

    def maxicode(self, x: Length, y: Length, data: Text, service_class: int, country_code: int, postal_code: int) -> None:
        """A MaxiCode drawn by the printer: "b<x>,<y>,M,"<class>,<country>,<postal>,<data>""."""
        self._call("K_Bar2d_Maxi", x, y, service_class, country_code, postal_code, self._text(data, "data"))

    def pdf417(self, x: Length, y: Length, data: Text, max_width: Length = 400, max_height: Length = 300, ecc_level: int = 2,
               compression: bool = False, module_width: Length = 3, bar_height: Length = 10, max_rows: int = 0,
               max_columns: int = 0, truncate: bool = False, rotation: int = 0) -> None:
        """A PDF417 drawn by the printer: "b<x>,<y>,P,..." (``K_Bar2d_PDF417``)."""
        self._call("K_Bar2d_PDF417", x, y, max_width, max_height, ecc_level, int(compression), module_width,
                   bar_height, max_rows, max_columns, int(truncate), rotation, self._text(data, "data"))

    def symbol(self, x: Length, y: Length, data: Text, symbology: str | int, name: Text | None = None, *,
               option_1: int = 0, option_2: int = 0, option_3: int = 0, primary: Text | None = None,
               input_mode: int | None = None, columns: int = 0, rows: int = 0, rotation: int = 0,
               quiet_zone: tuple[Length, Length] = (0, 0), module: Length = 1) -> None:
        """A symbol drawn by the library's barcode drawing library (zint) and printed as a
        graphic, through ``K_Bar2d_Maxi_TVex`` (``K_Bar2d_PDF417_TVex`` for the PDF417
        family).

        ``symbology`` is a name or zint's number: qr 58, microqr 97, rmqr 145, upnqr
        143, datamatrix 71, aztec 92, aztecrune 128, pdf417 55, pdf417-compact 56,
        micropdf417 84, maxicode 57, dotcode 115, hanxin 116, gridmatrix 142, codeone
        141, ultracode 144, code16k 23, code49 24, codablockf 74, code128 20, gs1-128 16,
        code39 8, code93 25, ean13 13, upca 34, upce 37, itf14 89, databar 29,
        databar-expanded 31, hibc-qr 104, hibc-datamatrix 102, hibc-pdf417 106,
        hibc-aztec 112 (any other of zint's numbers works too).

        ``name`` is the graphic's name; None makes one unique on this printer ("SYM1",
        "SYM2" ...). ``option_1..3`` are zint's options as it reads them; ``primary`` is
        MaxiCode's primary message; ``columns`` and ``rows`` for PDF417; ``rotation`` 0,
        90, 180 or 270 degrees; ``quiet_zone`` (horizontal, vertical) and ``module`` are
        sizes (dots, or the printer's units). ``input_mode`` is zint's: by default a
        ``str`` is sent as UTF-8 with mode 1 (zint converts it for the symbology), bytes
        as they are with mode 0. (The earlier order ``symbol(x, y, data, name, number)``
        still works.)"""
        if isinstance(symbology, (str, bytes)) and isinstance(name, int) and not isinstance(name, bool) \
                and (isinstance(symbology, bytes) or _key(symbology) not in _SYMBOLOGY_KEYS):
            symbology, name = name, symbology          # symbol(x, y, data, name, number)
        number = symbology_number(symbology)
        self._symbol(x, y, data, number, name, "SYM", option_1=option_1, option_2=option_2, option_3=option_3,
                     primary=primary, input_mode=input_mode, columns=columns, rows=rows, rotation=rotation,
                     quiet_zone=(self._dots(quiet_zone[0], "quiet_zone"), self._dots(quiet_zone[1], "quiet_zone")),
                     module=module)

    def qr(self, x: Length, y: Length, data: Text, module: Length = 4, quiet: Length = 4, ecc: str = "M", *,
           version: int = 0, name: Text | None = None, rotation: int = 0, input_mode: int | None = None) -> None:
        """A QR Code drawn by the library: ``module`` the size of one module, ``quiet``
        the quiet zone on every side (dots, or the printer's units), ``ecc`` the error
        correction level "L" (7 %), "M" (15 %), "Q" (25 %) or "H" (30 %), ``version``
        1..40 (0: the smallest that holds the data). ``name`` None makes a graphic name
        unique on this printer ("QR1", "QR2" ...). A ``str`` is encoded as UTF-8."""
        if not isinstance(ecc, str):
            raise TypeError(f"ecc must be str, not {_type_name(ecc)}")
        level = QR_ECC.get(ecc.upper())
        if level is None:
            raise ValueError(f"ecc must be 'L', 'M', 'Q' or 'H', not {ecc!r}")
        self._symbol(x, y, data, SYMBOLOGIES["qr"], name, "QR", option_1=level, option_2=version,
                     rotation=rotation, quiet_zone=(quiet, quiet), module=module, input_mode=input_mode)

    def datamatrix(self, x: Length, y: Length, data: Text, module: Length = 4, quiet: Length = 4, *,
                   size: int = 0, shape: str = "auto", gs1: bool = False, name: Text | None = None,
                   rotation: int = 0) -> None:
        """A Data Matrix (ECC 200) drawn by the library: ``size`` zint's symbol size 1..48
        (0: the smallest that holds the data), ``shape`` "auto", "square" (only square
        sizes) or "dmre" (also the rectangular extensions), ``gs1`` for GS1 data
        ("[01]..." element strings). ``name`` None makes a graphic name unique on this
        printer ("DM1", ...)."""
        shapes = {"auto": 0, "square": 100, "dmre": 101}
        if not isinstance(shape, str) or shape not in shapes:
            raise ValueError(f"shape must be 'auto', 'square' or 'dmre', not {shape!r}")
        self._symbol(x, y, data, SYMBOLOGIES["datamatrix"], name, "DM", option_2=size, option_3=shapes[shape],
                     rotation=rotation, quiet_zone=(quiet, quiet), module=module,
                     input_mode=2 if gs1 else None)

    def aztec(self, x: Length, y: Length, data: Text, module: Length = 4, quiet: Length = 4, *, ecc: int = 0,
              size: int = 0, name: Text | None = None, rotation: int = 0) -> None:
        """An Aztec Code drawn by the library: ``ecc`` 1..4 for at least 10, 23, 36 or
        50 % of error correction (0: zint's 23 %), ``size`` zint's symbol size 1..36
        (1..4 compact; 0: the smallest that holds the data). ``name`` None makes a
        graphic name unique on this printer ("AZ1", ...)."""
        self._symbol(x, y, data, SYMBOLOGIES["aztec"], name, "AZ", option_1=ecc, option_2=size,
                     rotation=rotation, quiet_zone=(quiet, quiet), module=module)

    def _symbol(self, x: int, y: int, data: Text, symbology: int, name: Text | None, prefix: str, *,
                option_1: int = 0, option_2: int = 0, option_3: int = 0, primary: Text | None = None,
                input_mode: int | None = None, columns: int = 0, rows: int = 0, rotation: int = 0,
                quiet_zone: tuple[int, int] = (0, 0), module: int = 1) -> None:
        """The 28 description values of the barcode drawing library (bclw32.h), sent
        through the TVex call of the symbology's family."""
        if input_mode is None:
            input_mode = 1 if isinstance(data, str) else 0
        text = self._text(data, "data", encoding="utf-8" if isinstance(data, str) and input_mode & 7 in (1, 2)
                          else None)
        assert text is not None
        values: list[Any] = [0] * 28
        values[0] = symbology
        values[1] = text
        values[2] = len(text)
        values[3:6] = [check_int(option_1, "option_1"), check_int(option_2, "option_2"),
                       check_int(option_3, "option_3")]
        values[6] = self._text(primary, "primary", True)
        values[7] = check_int(input_mode, "input_mode")
        values[20], values[21] = check_int(columns, "columns"), check_int(rows, "rows")
        values[22] = check_int(rotation, "rotation")
        values[23], values[24] = check_int(quiet_zone[0], "quiet"), check_int(quiet_zone[1], "quiet")
        values[25] = check_int(module, "module")
        values[27] = self._graphic_name(prefix) if name is None else self._text(name, "name")
        self._tvex("K_Bar2d_PDF417_TVex" if symbology in PDF417_FAMILY else "K_Bar2d_Maxi_TVex", x, y, values)

    def maxicode_tvex(self, x: Length, y: Length, values: Sequence[int | Text | None]) -> None:
        """``K_Bar2d_Maxi_TVex`` with the 28 description values d1..d28; str and bytes
        values are passed as pointers to their text."""
        self._tvex("K_Bar2d_Maxi_TVex", x, y, values)

    def pdf417_tvex(self, x: Length, y: Length, values: Sequence[int | Text | None]) -> None:
        """``K_Bar2d_PDF417_TVex`` with the 28 description values d1..d28."""
        self._tvex("K_Bar2d_PDF417_TVex", x, y, values)

    def _tvex(self, export: str, x: int, y: int, values: Sequence[int | Text | None]) -> None:
        slots, keep = self._slots(values)
        self._call(export, x, y, *slots)
        del keep   # the texts the slots point to lived until here

    def _slots(self, values: Sequence[int | Text | None]) -> tuple[list[int], list[Any]]:
        if len(values) != 28:
            raise ValueError(f"a symbol description has 28 values, not {len(values)}")
        slots: list[int] = []
        keep: list[Any] = []
        for i, v in enumerate(values):
            if v is None:
                slots.append(0)
            elif isinstance(v, int):
                slots.append(v)
            else:
                buf = ctypes.create_string_buffer(self._text(v, f"d{i + 1}"))
                keep.append(buf)
                slots.append(ctypes.addressof(buf))
        return slots, keep

    # ---- stored forms -------------------------------------------------------------------------------------

    def form_file(self, path: PathArg) -> None:
        """Queues a prepared file of printer commands unchanged (``K_Set_Form``)."""
        self._call("K_Set_Form", encode_path(path, "path"))

    def form_new(self, name: Text) -> None:
        """Begins the form ``name`` (``K_Set_Form_New``); :meth:`save_form` stores it."""
        self._call("K_Set_Form_New", self._text(name, "name"))

    def save_form(self, sets: int = 1, copies: int = 1) -> None:
        """The first call stores the form built so far; later calls print it with the new
        values (``K_Print_Form_Save``)."""
        self._call("K_Print_Form_Save", sets, copies)

    def print_form(self, name: Text, data: Text | Sequence[Text] = (), sets: int = 1, copies: int = 1) -> None:
        """Prints the stored form ``name`` with one value per variable
        (``K_Print_Form``); a list of values is joined with commas, a comma inside a
        value written as ";,"."""
        if isinstance(data, (str, bytes, bytearray, memoryview)):
            joined = self._text(data, "data")
        else:
            parts = [self._text(v, "data") for v in data]
            joined = b",".join(p.replace(b",", b";,") for p in parts if p is not None)
        self._call("K_Print_Form", sets, copies, self._text(name, "name"), joined)

    def delete_form(self, name: Text) -> None:
        """Deletes a stored form ("FK" line, ``K_Del_Form``)."""
        self._call("K_Del_Form", self._text(name, "name"))

    # ---- printer memory and settings -------------------------------------------------------------------

    def flash_memory(self, status: int) -> None:
        """Memory commands of status 0..10 (``K_Set_FlashMemory``)."""
        self._call("K_Set_FlashMemory", status)

    def setting(self, line: Text) -> None:
        """A settings line, sent with CR LF (``K_Initial_Setting`` kind 0)."""
        self._call("K_Initial_Setting", 0, self._text(line, "line"))

    def setting_file(self, path: PathArg) -> None:
        """A settings file, sent byte for byte (``K_Initial_Setting`` kind 1)."""
        self._call("K_Initial_Setting", 1, encode_path(path, "path"))


for _name, _method in list(vars(Printer).items()):
    if not _name.startswith("_") and inspect.isfunction(_method):
        setattr(Printer, _name, _checked(_method))
del _name, _method

__all__ = ["Printer", "PrinterState", "Reason", "KromError", "KromLogFont", "encode_text", "CHARSET_ENCODINGS",
           "BARCODE_TYPES", "SYMBOLOGIES", "barcode_selector", "symbology_number"]
