"""Pictures from what Python programs have: a Pillow image, or any file or bytes Pillow
opens (PNG, JPEG, GIF, TIFF ...), made 1 bit deep and handed to the label library as a
packed 1-bit DIB (the form its memory picture call reads)."""
from __future__ import annotations

import io
import struct
from typing import Any

DEFAULT_THRESHOLD = 128
# The header sizes of the DIBs the library reads; the first bytes of a packed DIB.
_DIB_HEADERS = {12, 40, 52, 56, 108, 124}


def pillow() -> Any:
    try:
        from PIL import Image
    except ImportError:
        raise ImportError("winkrom: pictures other than BMP and PCX need Pillow (Debian package "
                          "python3-pil)") from None
    return Image


def is_image(value: Any) -> bool:
    """Whether ``value`` is a Pillow image (without importing Pillow when it is not loaded)."""
    import sys
    module = sys.modules.get("PIL.Image")
    return module is not None and isinstance(value, module.Image)


def is_bmp(data: bytes) -> bool:
    """A BMP file, or a packed DIB as the library reads it."""
    return data[:2] == b"BM" or (len(data) >= 4 and struct.unpack_from("<I", data)[0] in _DIB_HEADERS)


def file_is_bmp(path: bytes) -> bool:
    """Whether the library's own BMP reader should read the file: it starts with "BM",
    or it cannot be opened here (the library then reports why), or Pillow is missing
    or does not know it."""
    try:
        with open(path, "rb") as f:
            head = f.read(2)
    except OSError:
        return True
    if head == b"BM":
        return True
    try:
        from PIL import Image
    except ImportError:
        return True
    import os
    try:
        with Image.open(os.fsdecode(path)):
            return False
    except Exception:
        return True


def open_bytes(data: bytes) -> Any:
    Image = pillow()
    try:
        image = Image.open(io.BytesIO(data))
        image.load()
    except Exception as e:  # Pillow's UnidentifiedImageError, truncated files ...
        raise ValueError(f"the picture bytes are not a BMP and Pillow cannot read them ({e})") from None
    return image


def open_file(path: bytes) -> Any:
    """A picture file opened with Pillow; a file that cannot be read is an OSError."""
    Image = pillow()
    import os
    try:
        image = Image.open(os.fsdecode(path))
        image.load()
    except OSError:
        raise
    except Exception as e:
        raise OSError(f"Pillow cannot read the picture {os.fsdecode(path)!r} ({e})") from None
    return image


def to_dib(image: Any, width: int = 0, height: int = 0, threshold: int | None = None,
           dither: bool = False) -> bytes:
    """The picture as a packed 1-bit DIB at ``width`` x ``height`` pixels (0 and 0: its own
    size; one 0 keeps its aspect). Transparent parts are white. Without ``dither`` a
    pixel whose grey level (0 black .. 255 white) is below ``threshold`` (default 128) is
    black; with it, the grey levels are dithered (Floyd-Steinberg)."""
    Image = pillow()
    if image.mode in ("RGBA", "LA", "PA") or "transparency" in image.info:
        rgba = image.convert("RGBA")
        image = Image.alpha_composite(Image.new("RGBA", rgba.size, (255, 255, 255, 255)), rgba)
    grey = image.convert("L")
    w, h = grey.size
    if width or height:
        if not width:
            width = max(1, round(w * height / h))
        elif not height:
            height = max(1, round(h * width / w))
        grey = grey.resize((width, height), Image.LANCZOS)
        w, h = width, height
    if dither:
        bw = grey.convert("1", dither=Image.FLOYDSTEINBERG)
    else:
        t = DEFAULT_THRESHOLD if threshold is None else threshold
        bw = grey.point([0] * t + [255] * (256 - t), "1")
    packed = bw.tobytes()               # rows top-down, MSB first, 1 = white
    row = (w + 7) // 8
    stride = (row + 3) & ~3
    pad = b"\0" * (stride - row)
    rows = [packed[i * row:(i + 1) * row] + pad for i in range(h)]
    pixels = b"".join(reversed(rows))   # a DIB is stored bottom-up
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 1, 0, len(pixels), 0, 0, 2, 2)
    palette = b"\x00\x00\x00\x00\xff\xff\xff\x00"   # index 0 black, 1 white
    return header + palette + pixels
