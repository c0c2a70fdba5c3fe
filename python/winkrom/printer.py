"""The Pythonic layer: one open printer, a method per family of calls.

Every method adds the command lines of its export to the label being built (or queues
a download in front of it); nothing reaches the printer until :meth:`Printer.print`
(or a form print), which writes the whole label in one write. A failing call raises
:class:`~winkrom.KromError`.
"""
from __future__ import annotations

import ctypes
import os
import re
from typing import Any, Sequence, Union

from ._library import KromError, Library
from ._types import KromLogFont
from .state import PrinterState, Reason

Text = Union[str, bytes, bytearray, memoryview]
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Letter = Union[str, int]

# The code page in which the font engine reads text of a character set (Windows names).
CHARSET_ENCODINGS = {
    0: "cp1252", 1: "cp1252", 128: "cp932", 129: "cp949", 134: "gbk", 136: "cp950", 161: "cp1253",
    162: "cp1254", 163: "cp1258", 177: "cp1255", 178: "cp1256", 186: "cp1257", 204: "cp1251",
    222: "cp874", 238: "cp1250", 255: "cp437",
}
PDF417 = 55  # the symbology number of PDF417 in the barcode library's description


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
        raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL character, which would end the text early")
    return data


def encode_path(value: PathArg | None, what: str, *, allow_none: bool = False) -> bytes | None:
    if value is None:
        if allow_none:
            return None
        raise TypeError(f"{what} must be a path, not None")
    data = os.fsencode(value)
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL character")
    return data


def letter(value: Letter | bool, what: str, encoding: str = "cp1252") -> int:
    """A letter argument: a one-character str (or its byte value as an int)."""
    if isinstance(value, int) and not isinstance(value, bool):
        return value
    if isinstance(value, (str, bytes)) and len(value) == 1:
        return (value.encode(encoding) if isinstance(value, str) else value)[0]
    raise ValueError(f"{what} must be one character, not {value!r}")


class Printer:
    """The open printer: the library's one session. Use as a context manager::

        with winkrom.open("socket://192.168.1.50") as printer:
            printer.text(50, 100, "Hello")
            printer.print()

    ``encoding`` is the code page in which ``str`` data, names and prompts are written
    (the printer's fonts use Windows-1252 by default); ``bytes`` are sent as they are.
    """

    def __init__(self, lib: Library, encoding: str = "cp1252") -> None:
        self._lib = lib
        self.encoding = encoding
        self._closed = True
        self._dcs: list[int] = []
        self._keep: list[Any] = []

    # ---- the session ------------------------------------------------------------------

    # The library holds one session per process: the printer opened last is the open one.
    _current: "Printer | None" = None

    def _open(self, export: str, *args: Any) -> "Printer":
        if Printer._current is not None:
            Printer._current.close()
        self._call(export, *args, opening=True)
        self._closed = False
        Printer._current = self
        return self

    def __enter__(self) -> "Printer":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        return self._closed

    def close(self) -> None:
        """Closes the port; what was not printed is discarded. Frees the device contexts
        this printer made."""
        if self._closed:
            return
        self._closed = True
        if Printer._current is self:
            Printer._current = None
        self._lib.call("K_ClosePrn")
        for dc in self._dcs:
            self._lib.call("K_Delete_DC", dc)
        self._dcs.clear()

    def _call(self, export: str, *args: Any, opening: bool = False, **kw: Any) -> Any:
        if self._closed and not opening:
            raise RuntimeError("the printer is closed")
        return self._lib.call(export, *args, encoding=self.encoding, **kw)

    def _text(self, value: Text | None, what: str, allow_none: bool = False, encoding: str | None = None) -> bytes | None:
        return encode_text(value, what, encoding or self.encoding, allow_none=allow_none)

    def _letter(self, value: Letter | bool, what: str) -> int:
        return letter(value, what, self.encoding)

    def call(self, export: str, *args: Any) -> Any:
        """Calls any export by name with ctypes arguments; raises KromError on a non-zero
        result."""
        return self._call(export, *args)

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
        return self._lib.call("K_Get_LastJobId", failed=lambda r: False)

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

    def label_gap(self, length: int, gap: int) -> None:
        """Label length and gap in dots: "Q<length>,<gap>"."""
        self._call("K_Set_Labgap", length, gap)

    def label_width(self, width: int) -> None:
        """Label width in dots: "q<width>"."""
        self._call("K_Set_Labwidth", width)

    def origin(self, hor: int, ver: int) -> None:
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

    def text(self, x: int, y: int, data: Text, font: int = 3, rotation: int = 0, hor: int = 1, ver: int = 1,
             reverse: bool = False, escape: bool = False) -> None:
        """A text field: "A<x>,<y>,<rotation>,<font>,<hor>,<ver>,N|R,"<data>"". Data
        ending in a counter suffix such as "0001<+1>" makes a printer counter.
        ``escape`` puts a backslash before backslashes and double quotes
        (``K_Prn_Text_A``)."""
        self._call("K_Prn_Text_A" if escape else "K_Prn_Text", x, y, rotation, font, hor, ver,
                   ord("R" if reverse else "N"), self._text(data, "data"))

    def text_field(self, x: int, y: int, data: Text = b"", *, source: int = 0, var_name: Text | None = None,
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

    def text_form(self, x: int, y: int, data: Text, kind: int = 0, var_length: int = 0,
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

    def barcode(self, x: int, y: int, data: Text, type: Text = "1", narrow: int = 2, wide: int = 4,
                height: int = 80, human: bool = True, rotation: int = 0, escape: bool = False) -> None:
        """A barcode: "B<x>,<y>,<rotation>,<type>,<narrow>,<wide>,<height>,B|N,"<data>"";
        ``type`` is the printer's selector ("1" Code 128, "3" Code 39, "E30" EAN-13 ...),
        ``human`` prints the human-readable line. Counters as for :meth:`text`."""
        self._call("K_Prn_Barcode_A" if escape else "K_Prn_Barcode", x, y, rotation, self._text(type, "type"),
                   narrow, wide, height, ord("B" if human else "N"), self._text(data, "data"))

    def barcode_field(self, x: int, y: int, data: Text = b"", *, source: int = 0, var_name: Text | None = None,
                      prompt: Text | None = None, var_length: int = 0, counter_step: int = 0,
                      range: tuple[int, int] | None = None, type: Text = "1", narrow: int = 2, wide: int = 4,
                      height: int = 80, human: bool = True, rotation: int = 0, escape: bool = False) -> None:
        """The barcode twin of :meth:`text_field` (``K_Prn_Barcode_TIRVEX``)."""
        first, last = range if range is not None else (0, 0)
        self._call("K_Prn_Barcode_TIRVEX_A" if escape else "K_Prn_Barcode_TIRVEX", x, y, rotation,
                   self._text(type, "type"), narrow, wide, height, ord("B" if human else "N"),
                   self._text(data, "data"), source, self._text(var_name, "var_name", True),
                   self._text(prompt, "prompt", True), var_length, counter_step, int(range is not None), first, last)

    def barcode_form(self, x: int, y: int, data: Text, kind: int = 0, var_length: int = 0,
                     init_value: Text | None = None, counter_no: int = 0, type: Text = "1", narrow: int = 2,
                     wide: int = 4, height: int = 80, human: bool = True, rotation: int = 0) -> int:
        """The barcode twin of :meth:`text_form` (``K_Prn_Barcode_Form``)."""
        number = ctypes.c_int(counter_no)
        self._call("K_Prn_Barcode_Form", x, y, rotation, self._text(type, "type"), narrow, wide, height,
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

    def box(self, x: int, y: int, x_end: int, y_end: int, thickness: int = 1) -> None:
        """A box: "X<x>,<y>,<thickness>,<x_end>,<y_end>"."""
        self._call("K_Draw_Box", x, y, thickness, x_end, y_end)

    def line(self, x: int, y: int, width: int, height: int, mode: Letter = "O") -> None:
        """A horizontal or vertical line: "L<mode><x>,<y>,<width>,<height>"; mode 'O'
        black, 'E' exclusive or, 'W' white."""
        self._call("K_Draw_Line", self._letter(mode, "mode"), x, y, width, height)

    def diagonal(self, x: int, y: int, width: int, height: int, name: Text, thickness: int = 1,
                 direction: int = 0) -> None:
        """A slanted line across a width x height box, drawn as the graphic ``name``;
        direction 0 or 1 picks the diagonal (``K_Draw_Diagonal``)."""
        self._call("K_Draw_Diagonal", x, y, width, height, thickness, direction, self._text(name, "name"))

    def ellipse(self, x: int, y: int, width: int, height: int, name: Text, thickness: int = 1,
                fill: bool = False) -> None:
        """The ellipse inside a width x height box, drawn as the graphic ``name``
        (``K_Draw_Ellipse``)."""
        self._call("K_Draw_Ellipse", x, y, width, height, thickness, int(fill), self._text(name, "name"))

    # ---- pictures ---------------------------------------------------------------------------------------

    def picture(self, x: int, y: int, source: PathArg | bytes | bytearray | memoryview, *,
                name: Text | None = None, width: int = 0, height: int = 0) -> None:
        """A picture at (x, y), downloaded as a graphic and placed on the label.

        ``source`` is a BMP or PCX file, or BMP bytes in memory (a whole file or a packed
        DIB). A BMP file at its natural size is stored under its file name (up to the last
        dot); with ``name``, ``width`` or ``height`` (0 keeps the picture's aspect) it is
        rendered from memory under ``name``. A PCX file is sent unchanged under its file
        name (up to its first dot)."""
        if isinstance(source, (bytes, bytearray, memoryview)):
            if name is None:
                raise TypeError("a picture from memory needs a name")
            self._bmp_memory(x, y, bytes(source), name, width, height)
            return
        path = encode_path(source, "source")
        assert path is not None
        if path.lower().endswith(b".pcx"):
            if name is not None or width or height:
                raise ValueError("a PCX file is sent unchanged under its own file name; name, width and "
                                 "height do not apply")
            self._call("K_Get_Pcx", x, y, path)
        elif name is None and not width and not height:
            self._call("K_Get_Graphic_ColorBMP", x, y, path)
        else:
            with open(path, "rb") as f:
                data = f.read()
            if name is None:
                base = re.split(rb"[/\\]", path)[-1]
                name = base[:base.rfind(b".")] if b"." in base else base
            self._bmp_memory(x, y, data, name, width, height)

    def _bmp_memory(self, x: int, y: int, data: bytes, name: Text, width: int, height: int) -> None:
        dib = data[14:] if data[:2] == b"BM" else data  # a file's 14-byte header goes
        self._call("K_Get_Graphic_ColorBMP_Mem", x, y, width, height, self._text(name, "name"), dib)

    def place_graphic(self, x: int, y: int, name: Text) -> None:
        """Places a graphic already stored in the printer ("GG" line, ``K_Load_Pcx``)."""
        self._call("K_Load_Pcx", x, y, self._text(name, "name"))

    def delete_graphic(self, name: Text) -> None:
        """Deletes a stored graphic ("GK" line, ``K_Del_Pcx``)."""
        self._call("K_Del_Pcx", self._text(name, "name"))

    def save_pictures(self, path: PathArg | None) -> None:
        """Writes every picture the library renders as a 1-bit BMP file at ``path``;
        None stops it (``K_Set_BMPSave``)."""
        if path is None:
            self._call("K_Set_BMPSave", 0, None)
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
            self._lib.call("K_Delete_DC", old)
        self._dcs = [dc]

    # ---- TrueType text, soft fonts, Chinese text ------------------------------------------------------

    def truetype(self, x: int, y: int, data: Text, name: Text, height: int, face: Text | None = None,
                 rotation: int = 0, weight: int = 400, italic: bool = False, underline: bool = False,
                 strike_out: bool = False, width: int = 0, char_set: int = 1, opaque: bool = False,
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

    def softfont(self, x: int, y: int, data: Text, face: Text | KromLogFont, height: int = 0, *,
                 name: Letter = "a", dpi: int = 203, rotation: int = 0, hor: int = 1, ver: int = 1,
                 weight: int = 400, italic: bool = False, underline: bool = False, strike_out: bool = False,
                 char_set: int = 1) -> None:
        """Downloads an installed font as the printer's soft font ``name`` ('a'..'z') and
        prints ``data`` in it (``K_Make_SoftFont``). ``face`` is a face name, with
        ``height`` in hundredths of an inch, or a whole :class:`KromLogFont`; ``dpi`` is
        the printer's resolution, 203 or 300."""
        if isinstance(face, KromLogFont):
            record = face
        else:
            record = KromLogFont.make(face if isinstance(face, str) else bytes(face), height, weight=weight,
                                      italic=italic, underline=underline, strike_out=strike_out,
                                      char_set=char_set, encoding=self.encoding)
        self._call("K_Make_SoftFont", x, y, rotation, self._letter(name, "name"), hor, ver, dpi, record,
                   self._text(data, "data"))

    def softfont_text(self, x: int, y: int, data: Text, name: Letter = "a", rotation: int = 0, hor: int = 1,
                      ver: int = 1) -> None:
        """Text in a soft font already stored in the printer (``K_Prn_Text_SoftFont``)."""
        self._call("K_Prn_Text_SoftFont", x, y, rotation, self._letter(name, "name"), hor, ver,
                   self._text(data, "data"))

    def chinese_fonts(self, directory: PathArg) -> None:
        """Opens the seven Big5 bitmap font files of ``directory`` (``K_Open_ChineseFont``);
        open them after opening the printer."""
        self._call("K_Open_ChineseFont", encode_path(directory, "directory"))

    def chinese(self, x: int, y: int, data: Text, name: Text, size: int = 24, encoding: str = "cp950") -> None:
        """Chinese text from the Big5 bitmap fonts, 15 or 24 dots high, drawn as the
        graphic ``name`` (``K_Prn_Text_Chinese``); a ``str`` is written in Big5."""
        if size not in (15, 24):
            raise ValueError("size must be 15 or 24")
        self._call("K_Prn_Text_Chinese", x, y, 0 if size == 15 else 1, self._text(name, "name"),
                   self._text(data, "data", encoding=encoding))

    # ---- two-dimensional barcodes -------------------------------------------------------------------

    def maxicode(self, x: int, y: int, data: Text, service_class: int, country_code: int, postal_code: int) -> None:
        """A MaxiCode drawn by the printer: "b<x>,<y>,M,"<class>,<country>,<postal>,<data>""."""
        self._call("K_Bar2d_Maxi", x, y, service_class, country_code, postal_code, self._text(data, "data"))

    def pdf417(self, x: int, y: int, data: Text, max_width: int = 400, max_height: int = 300, ecc_level: int = 2,
               compression: bool = False, module_width: int = 3, bar_height: int = 10, max_rows: int = 0,
               max_columns: int = 0, truncate: bool = False, rotation: int = 0) -> None:
        """A PDF417 drawn by the printer: "b<x>,<y>,P,..." (``K_Bar2d_PDF417``)."""
        self._call("K_Bar2d_PDF417", x, y, max_width, max_height, ecc_level, int(compression), module_width,
                   bar_height, max_rows, max_columns, int(truncate), rotation, self._text(data, "data"))

    def symbol(self, x: int, y: int, data: Text, name: Text, symbology: int, *, option_1: int = 0,
               option_2: int = 0, option_3: int = 0, primary: Text | None = None, input_mode: int = 0,
               columns: int = 0, rows: int = 0, rotation: int = 0, quiet_zone: tuple[int, int] = (0, 0),
               module: int = 1) -> None:
        """A two-dimensional symbol drawn by the library's barcode library and printed as
        the graphic ``name``. ``symbology`` is the barcode library's number (57 MaxiCode,
        55 PDF417, 58 QR Code, 71 Data Matrix ...); options as that library reads them;
        ``primary`` is MaxiCode's primary message; ``columns`` and ``rows`` for PDF417;
        ``quiet_zone`` (horizontal, vertical) and ``module`` in dots."""
        text = self._text(data, "data")
        assert text is not None
        values: list[Any] = [0] * 28
        values[0] = symbology
        values[1] = text
        values[2] = len(text)
        values[3:6] = [option_1, option_2, option_3]
        values[6] = self._text(primary, "primary", True)
        values[7] = input_mode
        values[20], values[21] = columns, rows
        values[22] = rotation
        values[23], values[24] = quiet_zone
        values[25] = module
        values[27] = self._text(name, "name")
        if symbology == PDF417:
            self.pdf417_tvex(x, y, values)
        else:
            self.maxicode_tvex(x, y, values)

    def maxicode_tvex(self, x: int, y: int, values: Sequence[int | Text | None]) -> None:
        """``K_Bar2d_Maxi_TVex`` with the 28 description values d1..d28; str and bytes
        values are passed as pointers to their text."""
        self._call("K_Bar2d_Maxi_TVex", x, y, *self._slots(values))

    def pdf417_tvex(self, x: int, y: int, values: Sequence[int | Text | None]) -> None:
        """``K_Bar2d_PDF417_TVex`` with the 28 description values d1..d28."""
        self._call("K_Bar2d_PDF417_TVex", x, y, *self._slots(values))

    def _slots(self, values: Sequence[int | Text | None]) -> list[int]:
        if len(values) != 28:
            raise ValueError(f"a symbol description has 28 values, not {len(values)}")
        slots, self._keep = [], []
        for i, v in enumerate(values):
            if v is None:
                slots.append(0)
            elif isinstance(v, int):
                slots.append(v)
            else:
                buf = ctypes.create_string_buffer(self._text(v, f"d{i + 1}"))
                self._keep.append(buf)
                slots.append(ctypes.addressof(buf))
        return slots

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


__all__ = ["Printer", "PrinterState", "Reason", "KromError", "KromLogFont", "encode_text", "CHARSET_ENCODINGS"]
