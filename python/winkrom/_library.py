"""Loading the label library, calling its exports, and turning failures into KromError.

Every message the library shows goes through its message handler; the binding installs
its own, which keeps the messages of the call under way instead of printing them.
"""
from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, Callable, Iterable

from . import _exports

LIBRARY_ENV = "WINKROM_LIBRARY"
SONAME = "libwinkrom.so.3"
MAJOR = 3

# Codes the library returns without a message of its own.
SILENT_CODES = {
    1000: "The port did not take every byte of the label.",
    2387: "The soft-font download would be 51200 bytes or more.",
    2400: "The last graphic is larger than 102400 bytes.",
}


class KromError(Exception):
    """A call of the label library failed.

    ``code`` is the library's result, ``caption`` the caption of its message (the
    routine's name followed by "()", e.g. "K_Set_Darkness()"), ``message`` the message
    text. ``function`` names the export called; ``messages`` holds every
    (caption, message) pair the call showed, the last one being the error's."""

    def __init__(self, code: int, caption: str, message: str, function: str | None = None,
                 messages: Iterable[tuple[str, str]] = ()) -> None:
        super().__init__(code, caption, message)
        self.code = code
        self.caption = caption
        self.message = message
        self.function = function
        self.messages = list(messages)

    def __str__(self) -> str:
        return f"{self.caption}: {self.message} (code {self.code})"

    def __reduce__(self):  # keeps the attributes across pickling (multiprocessing)
        return (type(self), (self.code, self.caption, self.message, self.function, self.messages))


class MissingExportError(NotImplementedError):
    """The loaded library has no such export (an older library), or this binding was made
    from a header that did not declare it."""


KromError.__module__ = MissingExportError.__module__ = "winkrom"


class Library:
    """The loaded shared library with every export's argument and result types."""

    def __init__(self, path: str) -> None:
        self.path = path
        try:
            self.cdll = ctypes.CDLL(path)
        except OSError as e:
            raise ImportError(
                f"winkrom: cannot load the label library '{path}' ({e}). Install the runtime "
                f"package libwinkrom{MAJOR}, or set {LIBRARY_ENV} to the path of {SONAME}.",
                name="winkrom", path=path) from e
        self.functions: dict[str, Any] = {}
        for name, (restype, argtypes, _names) in _exports.EXPORTS.items():
            try:
                fn = getattr(self.cdll, name)
            except AttributeError:
                continue
            fn.restype = restype
            fn.argtypes = argtypes
            self.functions[name] = fn
        version = self.functions.get("K_Get_DLL_VersionA")
        number = version(0) if version else 0
        if not (MAJOR * 100 <= number < (MAJOR + 1) * 100) or "K_Set_MessageHandler" not in self.functions:
            found = f"version {number / 100:.2f}" if number else "no K_Get_DLL_VersionA"
            raise ImportError(
                f"winkrom: '{path}' is not the label library {MAJOR}.x ({found}); set "
                f"{LIBRARY_ENV} to the path of {SONAME}.", name="winkrom", path=path)
        self.version_number = number
        self._lock = threading.RLock()
        self._messages: list[tuple[bytes, bytes, int]] = []
        self._handler = _exports.KromMessageHandler(self._on_message)
        self.functions["K_Set_MessageHandler"](self._handler, None)

    def _on_message(self, caption: bytes | None, text: bytes | None, style: int, _user: Any) -> None:
        self._messages.append((caption or b"", text or b"", style))

    def function(self, name: str) -> Any:
        fn = self.functions.get(name)
        if fn is not None:
            return fn
        if name in _exports.EXPORTS:
            raise MissingExportError(
                f"{name} is not in the loaded label library '{self.path}' (version "
                f"{self.version_number / 100:.2f}); it needs a newer {SONAME}")
        if hasattr(self.cdll, name):
            raise MissingExportError(
                f"{name} is in '{self.path}' but this binding does not declare it; rerun "
                f"python/generate_exports.py and reinstall the binding")
        raise MissingExportError(
            f"{name} is not in the loaded label library '{self.path}' (version "
            f"{self.version_number / 100:.2f}), nor declared by this binding")

    def has(self, name: str) -> bool:
        return name in self.functions

    def call(self, name: str, *args: Any, encoding: str = "cp1252",
             failed: Callable[[Any], bool] | None = None) -> Any:
        """Calls an export; raises KromError when ``failed(result)`` (default: a status
        result other than 0; results of other types are returned as they are)."""
        fn = self.function(name)
        with self._lock:
            self._messages.clear()
            try:
                result = fn(*args)
            finally:
                shown = [(c.decode(encoding, "replace"), t.decode(encoding, "replace"))
                         for c, t, style in self._messages if style != 64]
                self._messages.clear()
        if failed is None:
            bad = fn.restype is ctypes.c_int and result != 0
        else:
            bad = failed(result)
        if bad:
            code = int(result) if isinstance(result, int) else 0
            if shown:
                caption, message = shown[-1]
            else:
                caption, message = f"{name}()", SILENT_CODES.get(code, f"The call failed with code {code}.")
            raise KromError(code, caption, message, name, shown)
        return result


def load(path: str | None = None) -> Library:
    return Library(path or os.environ.get(LIBRARY_ENV) or SONAME)
