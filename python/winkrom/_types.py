"""Records the library takes by value."""
from __future__ import annotations

from ctypes import Structure, c_char, c_int32, c_uint8, sizeof


class KromLogFont(Structure):
    """The logical-font record of the soft-font call: 60 bytes, in the field order of the
    platform's LOGFONT record (five 32-bit numbers, eight single bytes, a 32-byte face
    name). ``height`` is in hundredths of an inch for ``K_Make_SoftFont``."""

    _fields_ = [
        ("height", c_int32),
        ("width", c_int32),
        ("escapement", c_int32),
        ("orientation", c_int32),
        ("weight", c_int32),
        ("italic", c_uint8),
        ("underline", c_uint8),
        ("strike_out", c_uint8),
        ("char_set", c_uint8),
        ("out_precision", c_uint8),
        ("clip_precision", c_uint8),
        ("quality", c_uint8),
        ("pitch_and_family", c_uint8),
        ("face_name", c_char * 32),
    ]

    @classmethod
    def make(cls, face: str | bytes, height: int, *, width: int = 0, weight: int = 400,
             italic: bool = False, underline: bool = False, strike_out: bool = False,
             char_set: int = 1, out_precision: int = 0, clip_precision: int = 0,
             quality: int = 2, pitch_and_family: int = 0, escapement: int = 0,
             orientation: int = 0, encoding: str = "cp1252") -> "KromLogFont":
        """A record for ``face`` (at most 31 bytes once encoded) at ``height``."""
        name = face.encode(encoding) if isinstance(face, str) else bytes(face)
        if b"\0" in name:
            raise ValueError("the face name holds a NUL character")
        if len(name) > 31:
            raise ValueError(f"the face name is {len(name)} bytes long; the record holds 31")
        return cls(height, width, escapement, orientation, weight, int(bool(italic)),
                   int(bool(underline)), int(bool(strike_out)), char_set, out_precision,
                   clip_precision, quality, pitch_and_family, name)


assert sizeof(KromLogFont) == 60
