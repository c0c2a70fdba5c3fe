"""The exceptions of the binding, and which one a code of the library raises."""
from __future__ import annotations

from typing import Iterable


class KromError(Exception):
    """A call of the label library failed.

    ``code`` is the library's result, ``caption`` the caption of its message (the
    routine's name followed by "()", e.g. "K_Set_Darkness()"), ``message`` the message
    text, ``cause`` the one-line reason in the user's terms when the library gives one
    (the target and the system's reason, the file and why it could not be read, the
    barcode library's own text), else None. ``function`` names the export called;
    ``messages`` holds every (caption, message) pair the call showed, the last one
    being the error's.

    The subclasses also derive from the built-in exception a Python program catches:
    :class:`PortError` and :class:`KromFileError` are ``OSError``,
    :class:`KromValueError` is ``ValueError``."""

    def __init__(self, code: int, caption: str, message: str, cause: str | None = None,
                 function: str | None = None, messages: Iterable[tuple[str, str]] = ()) -> None:
        # Exception's own __init__: OSError's would read the arguments as errno, strerror ...
        Exception.__init__(self, code, caption, message, cause)
        self.code = code
        self.caption = caption
        self.message = message
        self.cause = cause or None
        self.function = function
        self.messages = list(messages)

    def __str__(self) -> str:
        text = f"{self.caption}: {self.message} (code {self.code})"
        return f"{text}: {self.cause}" if self.cause else text

    def __reduce__(self):  # keeps the attributes across pickling (multiprocessing)
        return (type(self), (self.code, self.caption, self.message, self.cause, self.function, self.messages))


class _OSErrorMixin:
    """``strerror`` of an OSError reads the cause (or the message); ``errno`` is None,
    the library reporting its own codes."""

    def _os_fields(self) -> None:
        self.errno = None
        self.strerror = self.cause or self.message  # type: ignore[attr-defined]


class PortError(KromError, _OSErrorMixin, OSError):
    """The port could not be opened or written, or the print server refused or could not
    be reached: the port library's codes (9001...), 1000 (the port took fewer bytes than
    the label has), 2802..2805 (asking a print server for its state)."""

    def __init__(self, *args, **kw) -> None:
        super().__init__(*args, **kw)
        self._os_fields()


class KromFileError(KromError, _OSErrorMixin, OSError):
    """A file named to the library could not be opened or read, or is not what it should
    be: 2262 (PCX file), 2282 (settings file), 2322..2328 (Chinese font files), 2641
    (form file), 3040..3049 (BMP file)."""

    def __init__(self, *args, **kw) -> None:
        super().__init__(*args, **kw)
        self._os_fields()


class KromValueError(KromError, ValueError):
    """The library refused an argument: a number out of its range, a bad letter, a name
    or text it cannot write (the first codes of each call's block, 2000..2999, and 3020,
    3021)."""


class MissingExportError(NotImplementedError):
    """The loaded library has no such export (an older library), or this binding was made
    from a header that did not declare it."""


for _cls in (KromError, PortError, KromFileError, KromValueError, MissingExportError):
    _cls.__module__ = "winkrom"

_FILE_CODES = {2262, 2282, 2641, *range(2322, 2329), 3040, 3041, 3042, 3044, 3045, 3047, 3048, 3049}
# Memory running out, a device or pen the platform layer could not make, fonts not opened:
# neither an argument nor a port nor a file the caller named.
_PLAIN_CODES = {2065, 2263, 2284, 2642, 2386, 3000, 3002, 3010, 3031, 3032, 3043, 3046, 3070}
_PORT_CODES = {1000, 2802, 2803, 2804, 2805}
_OPEN_CALLS = {"K_CreatePrn", "K_CreatePort"}


def error_class(code: int, function: str | None = None) -> type[KromError]:
    """The exception a failing call of ``function`` with result ``code`` raises."""
    if code in _PLAIN_CODES:
        return KromError
    if function in _OPEN_CALLS and code != 2061:
        return PortError   # the port library's own code, passed on by the open calls
    if code in _PORT_CODES or 9000 <= code <= 9999:
        return PortError
    if code in _FILE_CODES:
        return KromFileError
    if 2000 <= code <= 2999 or code in (3020, 3021):
        return KromValueError
    return KromError
