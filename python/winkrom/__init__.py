"""Python binding of the label library (libwinkrom.so.3).

    import winkrom

    with winkrom.open("socket://192.168.1.50") as printer:     # or a file, serial:..., cups:QUEUE
        printer.label_width(812)
        printer.text(50, 100, "Hello")                           # A50,100,0,3,1,1,N,"Hello"
        printer.barcode(50, 200, "0001<+1>")                     # Code 128, counted by the printer
        printer.print(sets=2)                                    # two labels, one write

The library is found as libwinkrom.so.3 on the system's library path, or at the path in
the environment variable WINKROM_LIBRARY. A failing call raises KromError with the
library's code, caption and message (nothing is printed); an export the loaded library
lacks raises MissingExportError when it is called.
"""
from __future__ import annotations

import os
from typing import Union

from ._library import LIBRARY_ENV, SONAME, KromError, Library, MissingExportError, load
from ._types import KromLogFont
from . import state as _state
from .printer import CHARSET_ENCODINGS, Printer, PrinterState, Reason, encode_text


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
    data = os.fsencode(target)
    if b"\0" in data:
        raise ValueError("the target holds a NUL character")
    return data


def open(target: _TargetArg = None, selection: int = 10, *, encoding: str = "cp1252") -> Printer:
    """Opens the printer's port and starts a label (``K_CreatePrn``).

    ``target`` is a port target: a file path (or ``file:PATH``), ``socket://HOST[:PORT]``,
    ``serial:DEVICE[?baud=...]``, ``usb:DEVICE``, ``/dev/...``, ``cups:QUEUE`` or
    ``ipp://HOST/PATH``; ``selection`` 0..6 picks a default device when there is no
    target. ``encoding`` is the code page of ``str`` data. The library holds one session
    per process: opening a printer closes the one that is open."""
    return Printer(lib, encoding)._open("K_CreatePrn", selection, _target(target))


def open_port(kind: int, selector: int = 0, target: _TargetArg = None, *, encoding: str = "cp1252") -> Printer:
    """Opens by kind (``K_CreatePort``): 0 the first parallel port, 1 a serial port by
    number, 2 the selector, 3 the target."""
    return Printer(lib, encoding)._open("K_CreatePort", kind, selector, _target(target))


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


__all__ = ["open", "open_port", "Printer", "PrinterState", "Reason", "KromError", "MissingExportError", "KromLogFont",
           "version", "version_number", "printer_state", "lib", "LIBRARY_ENV", "SONAME", "CHARSET_ENCODINGS"]
