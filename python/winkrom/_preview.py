"""The virtual printer: renders a byte stream of printer commands into labels (1-bit PNG
pictures) and the printer model's messages, through the C API of libkrompreview.

The library is found, when first needed, at the path in WINKROM_PREVIEW_LIBRARY, else
beside the label library that was loaded (and in its build tree's preview folder), else
on the system's library path.
"""
from __future__ import annotations

import ctypes
import glob
import os
import threading
from typing import Any, Iterator, NamedTuple

from ._errors import MissingExportError

PREVIEW_ENV = "WINKROM_PREVIEW_LIBRARY"
PREVIEW_NAME = "libkrompreview.so"
DEFAULT_DPI = 203

_lock = threading.Lock()
_loaded: Any = None


class PreviewMessage(NamedTuple):
    """A message of the printer model: ``level`` 0 information, 1 warning, 2 error;
    ``line`` the command line (from 1) and ``offset`` the byte offset in the stream it
    is about."""
    text: str
    line: int
    offset: int
    level: int

    def __str__(self) -> str:
        kind = {0: "info", 1: "warning", 2: "error"}.get(self.level, str(self.level))
        return f"line {self.line} (offset {self.offset}): {kind}: {self.text}"


class LabelImage(bytes):
    """One printed label as the bytes of a 1-bit PNG picture. In a Jupyter notebook it
    shows as the picture."""

    def _repr_png_(self) -> bytes:
        return bytes(self)

    def save(self, path: "str | os.PathLike[str]") -> None:
        """Writes the PNG file."""
        with open(path, "wb") as f:
            f.write(self)

    def image(self) -> Any:
        """The label as a Pillow image (Pillow is needed)."""
        import io
        from PIL import Image
        return Image.open(io.BytesIO(self))


class Preview:
    """What the virtual printer printed from a stream: ``labels``, one
    :class:`LabelImage` (PNG bytes) per label, and ``messages``, the printer model's
    :class:`PreviewMessage` list. Iterating gives the labels; in a notebook it shows as
    its first label."""

    def __init__(self, labels: list[LabelImage], messages: list[PreviewMessage], dpi: int) -> None:
        self.labels = labels
        self.messages = messages
        self.dpi = dpi

    @property
    def warnings(self) -> list[PreviewMessage]:
        return [m for m in self.messages if m.level >= 1]

    @property
    def errors(self) -> list[PreviewMessage]:
        return [m for m in self.messages if m.level >= 2]

    def __len__(self) -> int:
        return len(self.labels)

    def __iter__(self) -> Iterator[LabelImage]:
        return iter(self.labels)

    def __getitem__(self, index: int) -> LabelImage:
        return self.labels[index]

    def _repr_png_(self) -> bytes | None:
        return bytes(self.labels[0]) if self.labels else None

    def __repr__(self) -> str:
        return f"<Preview: {len(self.labels)} label(s) at {self.dpi} dpi, {len(self.messages)} message(s)>"


def _candidates(label_library: str | None) -> list[str]:
    found: list[str] = []
    env = os.environ.get(PREVIEW_ENV)
    if env:
        return [env]
    if label_library and os.sep in label_library:
        for folder in dict.fromkeys([os.path.dirname(os.path.abspath(label_library)),
                                     os.path.dirname(os.path.realpath(label_library))]):
            for sub in ("", "preview"):
                found += sorted(glob.glob(os.path.join(folder, sub, PREVIEW_NAME + "*")), key=len)
    return found + [PREVIEW_NAME + ".3", PREVIEW_NAME + ".1", PREVIEW_NAME]


def _declare(cdll: Any) -> Any:
    c = ctypes
    cdll.krom_preview_render.restype = c.c_void_p
    cdll.krom_preview_render.argtypes = (c.c_void_p, c.c_size_t, c.c_int)
    cdll.krom_preview_label_count.restype = c.c_int
    cdll.krom_preview_label_count.argtypes = (c.c_void_p,)
    cdll.krom_preview_label_png.restype = c.POINTER(c.c_ubyte)
    cdll.krom_preview_label_png.argtypes = (c.c_void_p, c.c_int, c.POINTER(c.c_size_t))
    cdll.krom_preview_message_count.restype = c.c_int
    cdll.krom_preview_message_count.argtypes = (c.c_void_p,)
    cdll.krom_preview_message.restype = c.c_char_p
    cdll.krom_preview_message.argtypes = (c.c_void_p, c.c_int, c.POINTER(c.c_int), c.POINTER(c.c_long),
                                          c.POINTER(c.c_int))
    cdll.krom_preview_free.restype = None
    cdll.krom_preview_free.argtypes = (c.c_void_p,)
    return cdll


def library(label_library: str | None = None) -> Any:
    """The loaded virtual printer's library; MissingExportError naming where it looked
    when there is none."""
    global _loaded
    with _lock:
        if _loaded is not None:
            return _loaded
        tried = []
        for path in _candidates(label_library):
            try:
                cdll = ctypes.CDLL(path)
            except OSError as e:
                tried.append(f"{path} ({e})")
                continue
            if not hasattr(cdll, "krom_preview_render"):
                tried.append(f"{path} (no krom_preview_render)")
                continue
            _loaded = _declare(cdll)
            return _loaded
        raise MissingExportError(
            "the virtual printer's library (libkrompreview, from the tools package) was not found; "
            f"set {PREVIEW_ENV} to its path. Tried: " + "; ".join(tried))


def available(label_library: str | None = None) -> bool:
    try:
        library(label_library)
    except MissingExportError:
        return False
    return True


def render(stream: bytes | bytearray | memoryview, dpi: int = DEFAULT_DPI, label_library: str | None = None) -> Preview:
    """Renders ``stream`` at ``dpi`` dots per inch (0 or None: 203)."""
    if not isinstance(stream, (bytes, bytearray, memoryview)):
        raise TypeError(f"stream must be bytes, not {type(stream).__name__}")
    if dpi is None:
        dpi = DEFAULT_DPI
    if isinstance(dpi, bool) or not isinstance(dpi, int):
        raise TypeError(f"dpi must be int, not {type(dpi).__name__}")
    if not 0 <= dpi <= 2**31 - 1:
        raise ValueError(f"dpi must be 0 (203) or more, not {dpi}")
    lib = library(label_library)
    data = bytes(stream)
    result = lib.krom_preview_render(data, len(data), dpi)
    if not result:
        raise MemoryError("the virtual printer could not render the stream (krom_preview_render)")
    try:
        labels = []
        for i in range(lib.krom_preview_label_count(result)):
            size = ctypes.c_size_t(0)
            png = lib.krom_preview_label_png(result, i, ctypes.byref(size))
            labels.append(LabelImage(ctypes.string_at(png, size.value) if png else b""))
        messages = []
        for i in range(lib.krom_preview_message_count(result)):
            line, offset, level = ctypes.c_int(0), ctypes.c_long(0), ctypes.c_int(0)
            text = lib.krom_preview_message(result, i, ctypes.byref(line), ctypes.byref(offset), ctypes.byref(level))
            messages.append(PreviewMessage((text or b"").decode("utf-8", "replace"), line.value, offset.value,
                                           level.value))
    finally:
        lib.krom_preview_free(result)
    return Preview(labels, messages, dpi or DEFAULT_DPI)
