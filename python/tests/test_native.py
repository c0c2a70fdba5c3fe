"""The binding as a Python program expects it: the built-in open left alone, exceptions a
program catches by kind, types and ranges checked with the parameter's name, barcodes and
symbols by name, pictures from Pillow, positions in millimetres or inches."""
from __future__ import annotations

import ctypes
import pickle
import shutil
import subprocess
import sys

import pytest

import winkrom
from conftest import needs

PIL = pytest.importorskip("PIL.Image", reason="Pillow (python3-pil) is not installed")


# ---- open, the built-in and the binding's ------------------------------------------------

def test_star_import_keeps_the_builtin_open(tmp_path):
    script = (f"from winkrom import *\n"
              f"import builtins, winkrom\n"
              f"assert open is builtins.open, open\n"
              f"assert 'open' not in winkrom.__all__ and callable(winkrom.open)\n"
              f"with open({str(tmp_path / 'kept.txt')!r}, 'w') as f: f.write('kept')\n")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "kept.txt").read_text() == "kept"


def test_open_without_a_target_is_a_type_error():
    with pytest.raises(TypeError, match="target"):
        winkrom.open()
    with pytest.raises(TypeError, match="target must be str, bytes or os.PathLike, not int"):
        winkrom.open(5)


# ---- exceptions by kind ------------------------------------------------------------------------

@pytest.mark.parametrize("call, cls, builtin, code, caption", [
    (lambda p, d: p.darkness(99), winkrom.KromValueError, ValueError, 2581, "K_Set_Darkness()"),
    (lambda p, d: p.line(0, 0, 1, 1, mode="Q"), winkrom.KromValueError, ValueError, 2182, "K_Draw_Line()"),
    (lambda p, d: p.form_file(d / "no-form.txt"), winkrom.KromFileError, OSError, 2641, "K_Set_Form()"),
    (lambda p, d: p.setting_file(d / "no.cfg"), winkrom.KromFileError, OSError, 2282, "K_Initial_Setting()"),
    (lambda p, d: p.picture(0, 0, d / "no.pcx"), winkrom.KromFileError, OSError, 2262, "K_Get_Pcx()"),
    (lambda p, d: p.chinese_fonts(d / "no-fonts"), winkrom.KromFileError, OSError, 2322, "K_Open_ChineseFont()"),
    (lambda p, d: winkrom.open(d / "no" / "such" / "dir"), winkrom.PortError, OSError, 9005, "K_CreatePrn()"),
    (lambda p, d: winkrom.open(None, 7), winkrom.KromValueError, ValueError, 2061, "K_CreatePrn()"),
    (lambda p, d: winkrom.open("sockt://x"), winkrom.PortError, OSError, 9004, "K_CreatePrn()"),
])
def test_failures_raise_the_exception_of_their_kind(tmp_path, call, cls, builtin, code, caption):
    printer = None if caption == "K_CreatePrn()" else winkrom.open(tmp_path / "l.prn")
    try:
        with pytest.raises(cls) as e:
            call(printer, tmp_path)
    finally:
        if printer is not None:
            printer.close()
    assert isinstance(e.value, builtin) and isinstance(e.value, winkrom.KromError)
    assert (e.value.code, e.value.caption) == (code, caption)
    if isinstance(e.value, OSError):
        assert e.value.strerror in (e.value.cause, e.value.message)


def test_a_label_the_port_does_not_take_is_a_port_error():
    with winkrom.open("/dev/full") as p:
        p.text(0, 0, "x")
        with pytest.raises(winkrom.PortError) as e:
            p.print()
    assert e.value.code == 1000 and isinstance(e.value, OSError)


def test_an_error_pickles_with_its_kind_and_cause():
    error = winkrom.PortError(9007, "K_CreatePrn()", "Port Open Failed.", "socket://127.0.0.1:9: connection refused",
                              "K_CreatePrn", [("K_CreatePrn()", "Port Open Failed.")])
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is winkrom.PortError
    assert (copy.code, copy.cause, copy.function, copy.messages) == (
        9007, "socket://127.0.0.1:9: connection refused", "K_CreatePrn", [("K_CreatePrn()", "Port Open Failed.")])
    assert str(copy) == ("K_CreatePrn(): Port Open Failed. (code 9007): socket://127.0.0.1:9: connection refused")


@needs("K_Get_LastError")
def test_the_cause_names_the_target_and_the_file(tmp_path):
    missing = tmp_path / "no" / "such" / "dir"
    with pytest.raises(winkrom.PortError) as e:
        winkrom.open(missing)
    assert str(missing) in e.value.cause
    with winkrom.open(tmp_path / "l.prn") as p:
        with pytest.raises(winkrom.KromFileError) as e:
            p.form_file(tmp_path / "no-form.txt")
        assert "no-form.txt" in e.value.cause and e.value.cause in str(e.value)
        p.text(0, 0, "fine")                         # a success after a failure has no cause
        assert winkrom.lib.call("K_Get_LastError", None, 0, session=p._session, failed=lambda r: False) == 0


# ---- types and ranges --------------------------------------------------------------------------

@pytest.mark.parametrize("call, error, text", [
    (lambda p: p.text(x="10", y=0, data="a"), TypeError, "x must be int, not str"),
    (lambda p: p.text(0, 1.5, "a"), TypeError, "y must be int, not float"),
    (lambda p: p.text(0, 0, 5), TypeError, "data must be str or bytes, not int"),
    (lambda p: p.text(0, 0, "a", font=None), TypeError, "font must be int, not NoneType"),
    (lambda p: p.text(0, 0, "a", reverse="yes"), TypeError, "reverse must be bool, not str"),
    (lambda p: p.barcode(0, 0, "1", height=[80]), TypeError, "height must be int, not list"),
    (lambda p: p.line(0, 0, 10, 10, mode=2.0), TypeError, "mode must be a one-character str, not float"),
    (lambda p: p.call("K_Prn_Text", "0", 0, 0, 3, 1, 1, 78, b"a"), TypeError, "K_Prn_Text: x must be int, not str"),
    (lambda p: p.text(2**31, 0, "a"), OverflowError, "x is 2147483648, outside the range of a C int"),
    (lambda p: p.box(0, -2**31 - 1, 1, 1), OverflowError, "y is -2147483649, outside"),
    (lambda p: p.darkness(2**32 + 5), OverflowError, "darkness is 4294967301"),     # would wrap to 5
    (lambda p: p.call("K_Set_Darkness", 2**32 + 5), OverflowError, "K_Set_Darkness: darkness is 4294967301"),
    (lambda p: p.qr(0, 0, "x", module=2**40), OverflowError, "module is 1099511627776"),
])
def test_wrong_types_and_out_of_range_ints(out, printer, call, error, text):
    with pytest.raises(error, match=text) as e:
        call(printer)
    assert not isinstance(e.value, ctypes.ArgumentError)
    printer.print()
    assert out.read_bytes() == b"N\r\nP1\r\n"          # nothing of the refused calls reached the label


def test_the_largest_c_int_and_int_like_values_pass(out, printer):
    class Index:
        def __index__(self):
            return 7
    printer.text(2**31 - 1, Index(), "a", reverse=1)
    printer.print()
    assert out.read_bytes() == b'N\r\nA2147483647,7,0,3,1,1,R,"a"\r\nP1\r\n'


# ---- barcodes by name ------------------------------------------------------------------------

@pytest.mark.parametrize("type, selector", [
    ("code128", b"1"), ("Code 128", b"1"), ("code128-c", b"1C"), ("gs1-128", b"1E"), ("EAN128", b"1E"),
    ("itf", b"2"), ("itf-check", b"2C"), ("code39", b"3"), ("code39-check", b"3C"), ("code93", b"9"),
    ("ean13", b"E30"), ("EAN-13", b"E30"), ("ean13+5", b"E35"), ("ean8", b"E80"), ("upca", b"UA0"),
    ("upce+2", b"UE2"), ("codabar", b"K"), ("postnet", b"P"),
    ("E30", b"E30"), ("1", b"1"), ("k", b"k"), (b"anything", b"anything"),   # selectors as they are
])
def test_barcode_types_by_name_and_selector(out, printer, type, selector):
    printer.barcode(10, 20, "123456789012", type=type)
    printer.print()
    assert out.read_bytes() == b'N\r\nB10,20,0,' + selector + b',2,4,80,B,"123456789012"\r\nP1\r\n'


def test_every_barcode_name_is_documented_in_the_docstring_and_the_header():
    from conftest import REPO
    header = (REPO / "include" / "winkrom.h").read_text()
    for name, selector in winkrom.BARCODE_TYPES.items():
        assert winkrom.printer.barcode_selector(name) == selector.encode()
        base = name.split("+")[0]
        assert base in winkrom.Printer.barcode.__doc__
        assert base in header and selector in header


def test_an_unknown_barcode_name_is_refused(printer):
    with pytest.raises(ValueError, match="unknown barcode type 'qrcode'.*code128"):
        printer.barcode(0, 0, "1", type="qrcode")


# ---- symbols by name ---------------------------------------------------------------------------

def _graphics(data: bytes) -> list[bytes]:
    import re
    return re.findall(rb'GG\d+,\d+,"([^"]+)"', data)


def _decode(bmp, tmp_path, fmt):
    if not shutil.which("/usr/bin/ZXingReader"):
        pytest.skip("no /usr/bin/ZXingReader (zxing-cpp-tools)")
    png = tmp_path / "symbol.png"
    PIL.open(bmp).convert("L").save(png)
    result = subprocess.run(["/usr/bin/ZXingReader", "-format", fmt, str(png)], capture_output=True, text=True)
    for line in result.stdout.splitlines():
        if line.startswith("Text:"):
            return line.split(":", 1)[1].strip().strip('"')
    return None


@needs("K_Bar2d_Maxi_TVex", "K_Bar2d_PDF417_TVex")
def test_qr_datamatrix_and_aztec_by_name_decode_back(tmp_path, out):
    with winkrom.open(out) as p:
        p.use_virtual_dc(203)
        for fmt, draw in [("QRCode", lambda: p.qr(10, 10, "https://example.org/4471", module=4, quiet=8, ecc="H")),
                          ("DataMatrix", lambda: p.datamatrix(10, 10, "https://example.org/4471", module=4)),
                          ("Aztec", lambda: p.aztec(10, 10, "https://example.org/4471", module=4, ecc=2))]:
            bmp = tmp_path / f"{fmt}.bmp"
            p.save_pictures(bmp)
            draw()
            assert _decode(bmp, tmp_path, fmt) == "https://example.org/4471"
        p.save_pictures(None)
        p.qr(10, 10, "again")
        p.print()
    assert _graphics(out.read_bytes()) == [b"QR1", b"DM2", b"AZ3", b"QR4"]   # unique names on this printer


@needs("K_Bar2d_Maxi_TVex", "K_Bar2d_PDF417_TVex")
def test_symbol_by_name_or_number_and_the_qr_shortcut_send_the_same(tmp_path):
    def label(draw):
        path = tmp_path / "l.prn"
        with winkrom.open(path) as p:
            p.use_virtual_dc(203)
            draw(p)
            p.print()
        return path.read_bytes()
    by_qr = label(lambda p: p.qr(5, 5, "ABC", module=3, quiet=2, ecc="Q", name="S"))
    assert by_qr == label(lambda p: p.symbol(5, 5, "ABC", "QR", "S", option_1=3, quiet_zone=(2, 2), module=3))
    assert by_qr == label(lambda p: p.symbol(5, 5, "ABC", 58, name="S", option_1=3, quiet_zone=(2, 2), module=3))
    assert by_qr == label(lambda p: p.symbol(5, 5, "ABC", "S", 58, option_1=3, quiet_zone=(2, 2), module=3))
    assert by_qr != label(lambda p: p.qr(5, 5, "ABC", module=3, quiet=2, ecc="L", name="S"))
    pdf = label(lambda p: p.symbol(0, 0, "PDF", "pdf417", module=2))
    assert _graphics(pdf) == [b"SYM1"]


def test_symbol_arguments_refused_before_the_call(printer):
    with pytest.raises(ValueError, match="unknown symbology 'qrx'"):
        printer.symbol(0, 0, "x", "qrx")
    with pytest.raises(TypeError, match="symbology must be a name"):
        printer.symbol(0, 0, "x", 5.0)
    with pytest.raises(ValueError, match="ecc must be 'L', 'M', 'Q' or 'H'"):
        printer.qr(0, 0, "x", ecc="X")
    with pytest.raises(ValueError, match="shape"):
        printer.datamatrix(0, 0, "x", shape="round")


# ---- pictures through Pillow ----------------------------------------------------------------

def _pattern(size=(37, 11)):
    """Grey levels across, a black frame: a picture whose 1-bit form depends on the threshold."""
    image = PIL.new("L", size, 255)
    for x in range(size[0]):
        for y in range(size[1]):
            image.putpixel((x, y), 0 if x in (0, size[0] - 1) or y in (0, size[1] - 1) else x * 255 // size[0])
    return image


def _label(tmp_path, draw):
    path = tmp_path / "pic.prn"
    with winkrom.open(path) as p:
        p.use_virtual_dc(203)
        draw(p)
        p.print()
    return path.read_bytes()


@needs("K_Get_Graphic_ColorBMP_Mem")
@pytest.mark.parametrize("threshold", [None, 64, 200])
def test_png_jpeg_and_images_print_as_the_same_one_bit_bmp_would(tmp_path, threshold):
    image = _pattern()
    t = 128 if threshold is None else threshold
    one_bit = image.point([0] * t + [255] * (256 - t), "1")
    one_bit.save(tmp_path / "logo.bmp")                  # the library's own reader is the reference
    expected = _label(tmp_path, lambda p: p.picture(10, 20, tmp_path / "logo.bmp"))
    image.save(tmp_path / "logo.png")
    assert _label(tmp_path, lambda p: p.picture(10, 20, tmp_path / "logo.png", threshold=threshold)) == expected
    assert _label(tmp_path, lambda p: p.picture(10, 20, image, name="logo", threshold=threshold)) == expected
    png = (tmp_path / "logo.png").read_bytes()
    assert _label(tmp_path, lambda p: p.picture(10, 20, png, name="logo", threshold=threshold)) == expected


@needs("K_Get_Graphic_ColorBMP_Mem")
def test_picture_names_transparency_dithering_and_size(tmp_path):
    clear = PIL.new("RGBA", (16, 8), (0, 0, 0, 0))        # transparent black prints white
    white = PIL.new("L", (16, 8), 255)
    assert _label(tmp_path, lambda p: p.picture(0, 0, clear, name="A")) == \
        _label(tmp_path, lambda p: p.picture(0, 0, white, name="A"))
    grey = PIL.new("L", (64, 16), 128)
    plain = _label(tmp_path, lambda p: p.picture(0, 0, grey, threshold=129, name="G"))
    dithered = _label(tmp_path, lambda p: p.picture(0, 0, grey, dither=True, name="G"))
    assert plain != dithered
    data = _label(tmp_path, lambda p: (p.picture(0, 0, grey), p.picture(5, 5, white), p.picture(9, 9, grey,
                                                                                                width=32)))
    assert _graphics(data) == [b"PIC1", b"PIC2", b"PIC3"]
    (tmp_path / "photo.jpg").write_bytes(b"")
    grey.convert("RGB").save(tmp_path / "photo.jpg", "JPEG")
    assert _graphics(_label(tmp_path, lambda p: p.picture(0, 0, tmp_path / "photo.jpg", dither=True))) == [b"photo"]
    with pytest.raises(ValueError, match="threshold must be 0..256"):
        _label(tmp_path, lambda p: p.picture(0, 0, grey, threshold=300))
    with pytest.raises(ValueError, match="not a BMP and Pillow cannot read them"):
        _label(tmp_path, lambda p: p.picture(0, 0, b"not a picture"))


@needs("K_Get_Graphic_ColorBMP_Mem")
def test_picture_width_scales_before_the_threshold(tmp_path):
    image = _pattern((40, 10))
    small = image.resize((20, 5), PIL.LANCZOS)
    assert _label(tmp_path, lambda p: p.picture(0, 0, image, name="S", width=20)) == \
        _label(tmp_path, lambda p: p.picture(0, 0, small, name="S"))


# ---- units ---------------------------------------------------------------------------------------

@pytest.mark.parametrize("units, dpi, x, y, dots", [
    ("mm", 203, 25.4, 10, (203, 80)),          # 10 mm = 79.9 dots
    ("mm", 300, 1, 0.5, (12, 6)),              # 11.8 and 5.9 dots
    ("in", 203, 1, 0.25, (203, 51)),           # 50.75 rounds up
    ("in", 300, 2, 0.5, (600, 150)),
    ("dots", 203, 17, 4, (17, 4)),
])
def test_positions_and_sizes_in_units(out, units, dpi, x, y, dots):
    with winkrom.open(out, units=units, dpi=dpi) as p:
        p.text(x, y, "a")
        p.box(x, y, x, y, thickness=y)
        p.barcode(x, y, "1", narrow=y, height=x)
        p.print()
    a, b = dots
    assert out.read_bytes() == (b'N\r\nA%d,%d,0,3,1,1,N,"a"\r\nX%d,%d,%d,%d,%d\r\n'
                                b'B%d,%d,0,1,%d,4,%d,B,"1"\r\nP1\r\n' % (a, b, a, b, b, a, b, a, b, b, a))


def test_units_defaults_stay_in_dots_and_bad_units_are_refused(out, tmp_path):
    with winkrom.open(out, units="mm") as p:
        p.barcode(1, 1, "1")                           # narrow, wide and height keep 2, 4 and 80 dots
        with pytest.raises(TypeError, match="x must be a number, not str"):
            p.text("1", 0, "a")
        with pytest.raises(ValueError, match="finite"):
            p.text(float("nan"), 0, "a")
        p.print()
    assert out.read_bytes() == b'N\r\nB8,8,0,1,2,4,80,B,"1"\r\nP1\r\n'
    with pytest.raises(ValueError, match="units must be one of 'dots', 'mm', 'in'"):
        winkrom.open(tmp_path / "x.prn", units="cm")
    with pytest.raises(ValueError, match="dpi must be positive"):
        winkrom.open(tmp_path / "x.prn", dpi=0)


@needs("K_Make_SoftFont")
def test_a_soft_font_is_made_for_the_printers_dpi(tmp_path):
    def label(dpi_open, **kw):
        path = tmp_path / "font.prn"
        with winkrom.open(path, dpi=dpi_open) as p:
            p.softfont(0, 0, "Hi", "Liberation Sans", 10, **kw)
            p.print()
        return path.read_bytes()
    assert label(300) == label(203, dpi=300) != label(203)
