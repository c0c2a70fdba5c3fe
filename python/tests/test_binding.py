"""Loading the library, and the declarations generated from the header."""
from __future__ import annotations

import ctypes
import ctypes.util
import importlib.util
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import winkrom
from conftest import REPO

GENERATOR = REPO / "python" / "generate_exports.py"
HEADER = Path(os.environ.get("WINKROM_HEADER", REPO / "include" / "winkrom.h"))


def _generator():
    spec = importlib.util.spec_from_file_location("generate_exports", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def _import_with(library: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, WINKROM_LIBRARY=library)
    return subprocess.run([sys.executable, "-c", "import winkrom"], env=env, capture_output=True, text=True)


def test_generated_declarations_are_up_to_date_with_the_header():
    if not HEADER.exists():
        pytest.skip(f"no header at {HEADER}")
    result = subprocess.run([sys.executable, str(GENERATOR), "--check", "--header", str(HEADER),
                             "--output", str(Path(winkrom.__file__).parent / "_exports.py")],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def test_every_declared_export_is_in_the_library():
    from winkrom import _exports
    missing = [name for name in _exports.EXPORTS if not winkrom.lib.has(name)]
    assert missing == []


def test_generator_maps_every_kind_of_argument(tmp_path):
    header = tmp_path / "h.h"
    header.write_text(textwrap.dedent("""
        typedef struct KromLogFont {
            int32_t height, width, escapement, orientation, weight;
            uint8_t italic, underline, strike_out, char_set;
            uint8_t out_precision, clip_precision, quality, pitch_and_family;
            char face_name[FACESIZE];
        } KromLogFont;
        #define FACESIZE 32
        typedef int (*Cb)(const char* a, void* user);
        /* a comment with WINKROM_API K_Fake(int); inside */
        WINKROM_API int WINKROM_CALL K_A(int x, unsigned int color, intptr_t d1, KromLogFont font,
                                         const char *text, char* reasons, int* state, void* dc);
        WINKROM_API void WINKROM_CALL K_B(void);
        WINKROM_API const char* K_C(Cb handler, const void*);
    """))
    ns: dict = {}
    exec(_generator().generate(header).replace("from ._types", "from winkrom._types"), ns)
    c = ctypes
    a_ret, a_types, a_names = ns["EXPORTS"]["K_A"]
    assert a_ret is c.c_int
    assert list(a_types) == [c.c_int, c.c_uint, c.c_ssize_t, winkrom.KromLogFont, c.c_char_p,
                             c.POINTER(c.c_char), c.POINTER(c.c_int), c.c_void_p]
    assert a_names == ("x", "color", "d1", "font", "text", "reasons", "state", "dc")
    assert ns["EXPORTS"]["K_B"] == (None, (), ())
    c_ret, c_types, c_names = ns["EXPORTS"]["K_C"]
    assert c_ret is c.c_char_p and c_types == (ns["Cb"], c.c_void_p) and c_names == ("handler", "arg2")
    assert set(ns["EXPORTS"]) == {"K_A", "K_B", "K_C"}


@pytest.mark.parametrize("text, complaint", [
    ("WINKROM_API int K_X(struct timeval t);", "no ctypes mapping"),
    ("WINKROM_API int K_X(double d);", "no ctypes mapping"),
    ("typedef struct { int height; char face_name[32]; } KromLogFont;", "does not match"),
])
def test_generator_refuses_what_it_cannot_map(tmp_path, text, complaint):
    header = tmp_path / "h.h"
    header.write_text(text + "\nWINKROM_API int K_Y(int);\n")
    gen = _generator()
    with pytest.raises(gen.HeaderError, match=complaint):
        gen.generate(header)


def test_logfont_record_layout():
    f = winkrom.KromLogFont.make("Liberation Sans", 12, weight=700, italic=True, char_set=204)
    raw = bytes(f)
    assert len(raw) == 60 and winkrom.KromLogFont.face_name.offset == 28
    assert raw[:20] == (12).to_bytes(4, "little") + bytes(12) + (700).to_bytes(4, "little")
    assert raw[20:28] == bytes([1, 0, 0, 204, 0, 0, 2, 0])
    assert raw[28:].rstrip(b"\0") == b"Liberation Sans"
    with pytest.raises(ValueError):
        winkrom.KromLogFont.make("x" * 32, 10)


def test_import_error_names_the_file_and_the_variable(tmp_path):
    result = _import_with(str(tmp_path / "libnothing.so.3"))
    assert result.returncode != 0
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError") and "libnothing.so.3" in last and "WINKROM_LIBRARY" in last


def test_import_error_for_a_library_that_is_not_the_label_library():
    other = ctypes.util.find_library("z")
    if not other:
        pytest.skip("no other shared library to load")
    result = _import_with(other)
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError") and other in last and "not the label library" in last
