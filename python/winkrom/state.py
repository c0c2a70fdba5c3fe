"""The printer's state as its print server knows it, for ``cups:`` and ``ipp://`` targets.

    state = winkrom.printer_state("ipp://printer.local/ipp/print")
    if state.errors:
        raise SystemExit(f"cannot print: {', '.join(r.name for r in state.errors)}")
    for reason in state.warnings:
        print("warning:", reason.name)          # "media-low" of "media-low-warning"

IPP reasons carry their severity as a suffix: "-error" (the printer cannot print),
"-warning" (it prints, but something needs care soon) and "-report" (for information
only). A reason without a suffix ("paused", or "media-empty" from CUPS) counts as an
error. A printer may report media empty and still call itself idle, so look at the
reasons, not only at the state.
"""
from __future__ import annotations

import ctypes
import os
from typing import Any, NamedTuple, Union

SEVERITIES = ("error", "warning", "report")


class Reason(str):
    """One printer-state-reasons keyword, as the printer gave it ("media-empty-error"),
    with its ``name`` ("media-empty") and ``severity`` ("error", "warning" or "report";
    "error" for a keyword without a suffix). Compares and prints as the keyword."""

    @property
    def name(self) -> str:
        for severity in SEVERITIES:
            suffix = "-" + severity
            if self.endswith(suffix) and len(self) > len(suffix):
                return str(self[: -len(suffix)])
        return str(self)

    @property
    def severity(self) -> str:
        for severity in SEVERITIES:
            suffix = "-" + severity
            if self.endswith(suffix) and len(self) > len(suffix):
                return severity
        return "error"

    def __repr__(self) -> str:
        return f"Reason({str(self)!r}, name={self.name!r}, severity={self.severity!r})"


class PrinterState(NamedTuple):
    """A printer's printer-state (3 idle, 4 processing, 5 stopped), its
    printer-state-reasons (empty when it reports none; after a failed print to that
    target the failure's reasons follow, once) and its printer-state-message ("" when it
    has none)."""
    state: int
    reasons: list[Reason]
    message: str = ""

    @property
    def errors(self) -> list[Reason]:
        """The reasons that keep the printer from printing."""
        return [r for r in self.reasons if r.severity == "error"]

    @property
    def warnings(self) -> list[Reason]:
        return [r for r in self.reasons if r.severity == "warning"]


def parse_reasons(text: str) -> list[Reason]:
    """The comma-joined reasons of ``K_Get_PrinterState`` ("none" for none)."""
    return [] if text in ("", "none") else [Reason(r) for r in text.split(",") if r]


def printer_state(lib: Any, target: Union[str, bytes, "os.PathLike[str]"]) -> PrinterState:
    """Asks the print server of a ``cups:`` or ``ipp://`` target, open or not
    (``K_Get_PrinterStateEx``, or ``K_Get_PrinterState`` without the message on an older
    library); raises KromError when it cannot."""
    data = os.fsencode(target)
    if b"\0" in data:
        raise ValueError("the target holds a NUL character")
    state = ctypes.c_int(0)
    reasons = ctypes.create_string_buffer(4096)
    message = ctypes.create_string_buffer(1024)
    if lib.has("K_Get_PrinterStateEx"):
        lib.call("K_Get_PrinterStateEx", data, ctypes.byref(state), reasons, len(reasons), message, len(message))
    else:
        lib.call("K_Get_PrinterState", data, ctypes.byref(state), reasons, len(reasons))
    return PrinterState(state.value, parse_reasons(reasons.value.decode("utf-8", "replace")),
                        message.value.decode("utf-8", "replace"))


__all__ = ["PrinterState", "Reason", "SEVERITIES", "parse_reasons", "printer_state"]
