"""Loading the label library, calling its exports, and turning failures into KromError.

Every message the library shows goes through its message handler; the binding installs
its own in every session, which keeps the messages of the call under way (per thread)
instead of printing them. A call runs on a session: the printer's own when the library
has sessions (selected for the duration of the call, the previous selection restored),
else the process's default session.
"""
from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, Callable

from . import _exports
from ._errors import MissingExportError, error_class

LIBRARY_ENV = "WINKROM_LIBRARY"
SONAME = "libwinkrom.so.3"
MAJOR = 3

# Exports this binding uses as soon as the loaded library has them, declared here for a
# library newer than the header the declarations were generated from.
_LATER = {
    "K_Session_New": (ctypes.c_void_p, (), ()),
    "K_Session_Free": (None, (ctypes.c_void_p,), ("session",)),
    "K_Session_Select": (ctypes.c_void_p, (ctypes.c_void_p,), ("session",)),
    "K_Get_PendingLabel": (ctypes.c_int, (ctypes.POINTER(ctypes.c_char), ctypes.c_int), ("buf", "size")),
    "K_Get_Output": (ctypes.c_int, (ctypes.POINTER(ctypes.c_char), ctypes.c_int), ("buf", "size")),
    "K_Get_LastError": (ctypes.c_int, (ctypes.POINTER(ctypes.c_char), ctypes.c_int), ("text", "size")),
}

# The values an integer argument of each C type can take (c_int32 is c_int on Linux).
_RANGES = {
    ctypes.c_int: ("int", -2**31, 2**31 - 1),
    ctypes.c_uint: ("unsigned int", 0, 2**32 - 1),
    ctypes.c_long: ("long", -2**63, 2**63 - 1),
    ctypes.c_ulong: ("unsigned long", 0, 2**64 - 1),
    ctypes.c_ssize_t: ("intptr_t", -2**63, 2**63 - 1),
    ctypes.c_size_t: ("size_t", 0, 2**64 - 1),
}
_PYTHON_TYPES = {ctypes.c_char_p: "bytes or None", ctypes.c_void_p: "an address (int) or None"}

# Codes the library returns without a message of its own.
SILENT_CODES = {
    1000: "The port did not take every byte of the label.",
    2387: "The soft-font download would be 51200 bytes or more.",
    2400: "The last graphic is larger than 102400 bytes.",
}


class Session:
    """One session of the library: its handle (None for the process's default session)
    and the lock its calls hold."""

    def __init__(self, handle: int | None) -> None:
        self.handle = handle
        self.lock = threading.RLock()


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
        self.names: dict[str, tuple[str, ...]] = {}
        self._ranges: dict[str, list[tuple[int, str, int, int]]] = {}
        self._signed: set[str] = set()
        declared = dict(_LATER)
        declared.update(_exports.EXPORTS)
        for name, (restype, argtypes, names) in declared.items():
            try:
                fn = getattr(self.cdll, name)
            except AttributeError:
                continue
            fn.restype = restype
            fn.argtypes = argtypes
            self.functions[name] = fn
            self.names[name] = tuple(names)
            self._ranges[name] = [(i, *_RANGES[t]) for i, t in enumerate(argtypes) if t in _RANGES]
            if all(low <= -2**31 and high >= 2**31 - 1 for _, _c, low, high in self._ranges[name]):
                self._signed.add(name)   # no integer argument narrower than int, none unsigned
        version = self.functions.get("K_Get_DLL_VersionA")
        number = version(0) if version else 0
        if not (MAJOR * 100 <= number < (MAJOR + 1) * 100) or "K_Set_MessageHandler" not in self.functions:
            found = f"version {number / 100:.2f}" if number else "no K_Get_DLL_VersionA"
            raise ImportError(
                f"winkrom: '{path}' is not the label library {MAJOR}.x ({found}); set "
                f"{LIBRARY_ENV} to the path of {SONAME}.", name="winkrom", path=path)
        self.version_number = number
        self._local = threading.local()   # the messages of the call under way on this thread
        self._handler = _exports.KromMessageHandler(self._on_message)
        self.functions["K_Set_MessageHandler"](self._handler, None)
        self.default_session = Session(None)
        self._select = self.functions.get("K_Session_Select")
        self._last_error = self.functions.get("K_Get_LastError")

    # ---- sessions ---------------------------------------------------------------------

    @property
    def has_sessions(self) -> bool:
        """Whether the loaded library keeps several sessions (K_Session_New)."""
        return all(n in self.functions for n in ("K_Session_New", "K_Session_Free", "K_Session_Select"))

    def new_session(self) -> Session:
        """A new session of the library with the binding's message handler in it; the
        default session when the library has no sessions."""
        if not self.has_sessions:
            return self.default_session
        handle = self.functions["K_Session_New"]()
        if not handle:
            raise MemoryError("the label library could not make a session (K_Session_New)")
        session = Session(handle)
        with session.lock:
            previous = self._select(handle)
            try:
                self.functions["K_Set_MessageHandler"](self._handler, None)
            finally:
                self._select(previous)
        return session

    def free_session(self, session: Session) -> None:
        """Frees a session made by :meth:`new_session` (closing its port); the default
        session stays."""
        if session.handle is None:
            return
        with session.lock:
            handle, session.handle = session.handle, None
            self.functions["K_Session_Free"](handle)

    # ---- calls ------------------------------------------------------------------------

    def _on_message(self, caption: bytes | None, text: bytes | None, style: int, _user: Any) -> None:
        messages = getattr(self._local, "messages", None)
        if messages is not None:
            messages.append((caption or b"", text or b"", style))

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

    def _check(self, name: str, args: tuple) -> None:
        """An int outside its C type is an OverflowError, not a number wrapped around."""
        if name in self._signed:   # the common case: every int within a C int, checked fast
            for value in args:
                if isinstance(value, int) and not -2147483648 <= value <= 2147483647:
                    break
            else:
                return
        for i, ctype, low, high in self._ranges[name]:
            if i < len(args):
                value = args[i]
                if isinstance(value, int) and not low <= value <= high:
                    raise OverflowError(f"{name}: {self._param(name, i)} is {value}, outside the range of a C "
                                        f"{ctype} ({low}..{high})")

    def _param(self, name: str, index: int) -> str:
        names = self.names.get(name, ())
        return names[index] if index < len(names) else f"argument {index + 1}"

    def _type_error(self, name: str, args: tuple, error: ctypes.ArgumentError) -> TypeError:
        """ctypes' "argument 3: TypeError: wrong type" as the binding says it."""
        text = str(error)
        head, _, rest = text.partition(":")
        try:
            index = int(head.split()[-1]) - 1
        except (ValueError, IndexError):
            return TypeError(f"{name}: {text}")
        argtype = self.functions[name].argtypes[index]
        if argtype in _RANGES:
            expected = "int"
        elif argtype in _PYTHON_TYPES:
            expected = _PYTHON_TYPES[argtype]
        elif issubclass(argtype, ctypes._Pointer):
            expected = f"a ctypes buffer or pointer of {argtype._type_.__name__}"
        else:
            expected = f"ctypes {argtype.__name__}"
        got = type(args[index]).__name__ if index < len(args) else "nothing"
        return TypeError(f"{name}: {self._param(name, index)} must be {expected}, not {got}")

    def call(self, name: str, *args: Any, session: Session | None = None, encoding: str = "cp1252",
             failed: Callable[[Any], bool] | None = None) -> Any:
        """Calls an export on ``session`` (default: the process's default session); raises
        KromError (the subclass its code belongs to) when ``failed(result)`` (default: a
        status result other than 0; results of other types are returned as they are)."""
        fn = self.function(name)
        self._check(name, args)
        session = session or self.default_session
        handle = session.handle
        cause = None
        with session.lock:
            messages: list[tuple[bytes, bytes, int]] = []
            outer = getattr(self._local, "messages", None)
            self._local.messages = messages
            previous = self._select(handle) if handle is not None else None
            try:
                try:
                    result = fn(*args)
                except ctypes.ArgumentError as e:
                    raise self._type_error(name, args, e) from None
                if failed is None:
                    bad = fn.restype is ctypes.c_int and result != 0
                else:
                    bad = failed(result)
                if bad and self._last_error is not None:
                    cause = self.last_error()[1]
            finally:
                if handle is not None:
                    self._select(previous)
                self._local.messages = outer
        if bad:
            shown = [(c.decode(encoding, "replace"), t.decode(encoding, "replace"))
                     for c, t, style in messages if style != 64]
            code = int(result) if isinstance(result, int) else 0
            if shown:
                caption, message = shown[-1]
            else:
                caption, message = f"{name}()", SILENT_CODES.get(code, f"The call failed with code {code}.")
            raise error_class(code, name)(code, caption, message, cause, name, shown)
        return result

    def last_error(self) -> tuple[int, str]:
        """``K_Get_LastError`` on the session selected now: the code of the last failing
        call and its one-line cause ((0, "") after a success)."""
        fn = self.function("K_Get_LastError")
        text = ctypes.create_string_buffer(1024)
        code = fn(text, len(text))
        return code, text.value.decode("utf-8", "replace")

    def read_bytes(self, name: str, session: Session | None = None) -> bytes:
        """The bytes of an export shaped ``int F(char* buf, int size)`` that returns the
        full length (NULL buf: just the length)."""
        fn = self.function(name)
        session = session or self.default_session
        with session.lock:
            previous = self._select(session.handle) if session.handle is not None else None
            try:
                while True:
                    size = fn(None, 0)
                    if size < 0:
                        raise MemoryError(f"{name} could not make the bytes (no memory)")
                    buf = ctypes.create_string_buffer(size + 1)
                    got = fn(buf, len(buf))
                    if got <= size:
                        return buf.raw[:got]
            finally:
                if session.handle is not None:
                    self._select(previous)


def load(path: str | None = None) -> Library:
    return Library(path or os.environ.get(LIBRARY_ENV) or SONAME)
