"""Python binding of the label library (libwinkrom.so.3).

    import winkrom

    with winkrom.open("socket://192.168.1.50") as printer:     # or a file, serial:..., cups:QUEUE
        printer.label_width(812)
        printer.text(50, 100, "Hello")                           # A50,100,0,3,1,1,N,"Hello"
        printer.barcode(50, 200, "0001<+1>", type="code128")     # counted by the printer
        printer.qr(400, 40, "https://example.org")               # drawn by the library
        printer.print(sets=2)                                    # two labels, one write

The library is found as libwinkrom.so.3 on the system's library path, or at the path in
the environment variable WINKROM_LIBRARY. A failing call raises KromError (PortError,
KromValueError or KromFileError by its code) with the library's code, caption, message
and cause (nothing is printed); an export the loaded library lacks raises
MissingExportError when it is called. Each open printer has a session of its own:
several may be open at once, each used from any thread.

``from winkrom import *`` does not bring in ``open`` (it would hide the built-in one):
call ``winkrom.open``.
"""
from __future__ import annotations

import os
from typing import Union

from ._errors import KromError, KromFileError, KromValueError, MissingExportError, PortError
from ._library import LIBRARY_ENV, SONAME, Library, load
from ._preview import PREVIEW_ENV, LabelImage, Preview, PreviewMessage
from ._types import KromLogFont
from . import state as _state
from .printer import check_int
from .printer import BARCODE_TYPES, CHARSET_ENCODINGS, SYMBOLOGIES, UNITS, Printer, PrinterState, Reason, encode_text
from . import _preview


def _binding_version() -> str:
    """The binding's version, which is the library's written the way Python writes
    versions ("3.04" -> "3.4"): from the project's VERSION file in a source tree, else
    from the installed distribution."""
    import pathlib

    source_tree = pathlib.Path(__file__).resolve().parent.parent.parent / "VERSION"
    try:
        major, _, minor = source_tree.read_text(encoding="ascii").split()[0].partition(".")
        return f"{int(major)}.{int(minor)}"
    except (OSError, ValueError, IndexError):
        pass
    from importlib.metadata import PackageNotFoundError, version

    try:
        return version("winkrom")
    except PackageNotFoundError:
        return "0"


__version__ = _binding_version()

lib: Library = load()
"""The loaded library; ``lib.call(name, *args)`` calls any export, ``lib.path`` is the
file that was loaded."""

_TargetArg = Union[str, bytes, "os.PathLike[str]", None]


def _target(target: _TargetArg) -> bytes | None:
    if target is None:
        return None
    try:
        data = os.fsencode(target)
    except TypeError:
        raise TypeError(f"target must be str, bytes or os.PathLike, not {type(target).__name__}") from None
    if b"\0" in data:
        raise ValueError("the target holds a NUL character")
    return data


def open(target: _TargetArg, selection: int = 10, *, encoding: str = "cp1252", units: str = "dots",
         dpi: int = 203) -> Printer:
    """Opens the printer's port and starts a label (``K_CreatePrn``) in a session of its
    own: other open printers are not touched.

    ``target`` is a port target: a file path (or ``file:PATH``), ``socket://HOST[:PORT]``,
    ``serial:DEVICE[?baud=...]``, ``usb:DEVICE``, ``/dev/...``, ``cups:QUEUE``,
    ``ipp://HOST/PATH`` or ``memory:`` (nothing is written anywhere; read the bytes with
    :meth:`Printer.output`); None opens the default device of ``selection`` 0..6.
    ``encoding`` is the code page of ``str`` data. ``units`` "dots" (the default),
    "mm" or "in" is how the printer's methods take positions and sizes (rounded to
    dots at ``dpi`` dots per inch, which is also the resolution :meth:`Printer.preview`
    renders at)."""
    return Printer(lib, encoding, units, dpi)._open("K_CreatePrn", check_int(selection, "selection"),
                                                   _target(target))


def open_port(kind: int, selector: int = 0, target: _TargetArg = None, *, encoding: str = "cp1252",
              units: str = "dots", dpi: int = 203) -> Printer:
    """Opens by kind (``K_CreatePort``): 0 the first parallel port, 1 a serial port by
    number, 2 the selector, 3 the target."""
    return Printer(lib, encoding, units, dpi)._open("K_CreatePort", check_int(kind, "kind"),
                                                   check_int(selector, "selector"), _target(target))


def preview(stream: bytes | bytearray | memoryview, dpi: int = 203) -> Preview:
    """Renders any stream of printer commands on the virtual printer (libkrompreview): a
    :class:`Preview` with one PNG picture per printed label and the printer model's
    messages (line, offset, level). ``dpi`` 203 or 300 (0: 203)."""
    return _preview.render(stream, dpi, lib.path)


def version() -> str:
    """The library's version text, e.g. "Version: 3.04 BW"."""
    return lib.call("K_Get_DLL_Version", 0, failed=lambda r: r is None).decode("ascii", "replace")


def version_number() -> int:
    """The library's version number, e.g. 304."""
    return lib.call("K_Get_DLL_VersionA", 0, failed=lambda r: r == 0)


def printer_state(target: str | bytes) -> PrinterState:
    """Asks the print server of a ``cups:`` or ``ipp://`` target, open or not, for the
    printer's state (see :mod:`winkrom.state`): the printer-state (3 idle, 4 processing,
    5 stopped), the printer-state-reasons, each with its name and severity
    (``media-empty-error``, ``paused`` ...; empty for none), and the printer-state-message."""
    return _state.printer_state(lib, target)


# Not "open": ``from winkrom import *`` must leave the built-in open alone.
__all__ = ["open_port", "preview", "Printer", "PrinterState", "Reason", "Preview", "LabelImage", "PreviewMessage",
           "KromError", "PortError", "KromValueError", "KromFileError", "MissingExportError", "KromLogFont", "version",
           "version_number", "printer_state", "lib", "LIBRARY_ENV", "PREVIEW_ENV", "SONAME", "CHARSET_ENCODINGS",
           "BARCODE_TYPES", "SYMBOLOGIES", "UNITS"]
