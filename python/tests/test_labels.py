"""Labels printed through the binding, compared byte for byte with what the printer
receives."""
from __future__ import annotations

import re
import struct

import pytest

import winkrom
from conftest import needs


def test_label_bytes_with_defaults_and_keywords(out):
    with winkrom.open(out) as p:
        p.label_width(812)
        p.label_gap(1218, 24)
        p.darkness(8)
        p.speed(3)
        p.direction("t")
        p.text(50, 100, "Hello")
        p.text(50, 150, 'Say "hi"', font=4, rotation=1, hor=2, ver=3, reverse=True, escape=True)
        p.barcode(50, 200, "12345", human=False, height=60)
        p.box(10, 10, 800, 1200, thickness=3)
        p.line(20, 300, 700, 4)
        p.print(copies=2)
    assert out.read_bytes() == (
        b'N\r\nq812\r\nQ1218,24\r\nD8\r\nS3\r\nZT\r\n'
        b'A50,100,0,3,1,1,N,"Hello"\r\n'
        b'A50,150,1,4,2,3,R,"Say \\"hi\\""\r\n'
        b'B50,200,0,1,2,4,60,N,"12345"\r\n'
        b'X10,10,3,800,1200\r\n'
        b'LO20,300,700,4\r\n'
        b'P1,2\r\n')


def test_each_print_is_one_label_and_the_next_starts_over(out):
    with winkrom.open(out) as p:
        p.text(0, 0, "one")
        p.print()
        p.text(0, 0, "two")
        p.print(3)
    assert out.read_bytes() == b'N\r\nA0,0,0,3,1,1,N,"one"\r\nP1\r\nN\r\nA0,0,0,3,1,1,N,"two"\r\nP3\r\n'


@pytest.mark.parametrize("encoding, data, sent", [
    ("cp1252", "Caf\u00e9 \u20ac5", b"Caf\xe9 \x805"),
    ("cp1251", "\u0414\u0430", b"\xc4\xe0"),                 # the code page the caller names
    ("cp1252", b"\xc4\xe0\xff", b"\xc4\xe0\xff"),               # bytes go as they are
    ("cp1252", bytearray(b"\x01A"), b"\x01A"),
])
def test_text_encoding(out, encoding, data, sent):
    with winkrom.open(out, encoding=encoding) as p:
        p.text(0, 0, data)
        p.print()
    assert out.read_bytes() == b'N\r\nA0,0,0,3,1,1,N,"' + sent + b'"\r\nP1\r\n'


@pytest.mark.parametrize("data, error", [
    ("a\0b", ValueError),          # a NUL would end the C string early
    (b"a\0b", ValueError),
    ("\u4e2d", UnicodeEncodeError),  # not in Windows-1252
    (None, TypeError),
    (12, TypeError),
])
def test_text_refused_before_the_call(out, data, error):
    with winkrom.open(out) as p:
        with pytest.raises(error):
            p.text(0, 0, data)
        p.print()
    assert out.read_bytes() == b"N\r\nP1\r\n"


def test_failed_call_raises_with_code_caption_message_and_prints_nothing(out, capfd):
    with winkrom.open(out) as p:
        with pytest.raises(winkrom.KromError) as e:
            p.darkness(16)
        assert (e.value.code, e.value.caption, e.value.message) == \
            (2581, "K_Set_Darkness()", "The darkness is out of bounds.")
        assert str(e.value) == "K_Set_Darkness(): The darkness is out of bounds. (code 2581)"
        with pytest.raises(winkrom.KromError) as e:
            p.text(0, 0, "x", rotation=4)
        assert (e.value.code, e.value.caption, e.value.message) == (2381, "K_Prn_Text()", "Variable is error!")
        p.print()
    assert out.read_bytes() == b"N\r\nP1\r\n"
    assert capfd.readouterr() == ("", "")


def test_failures_without_a_message_of_the_library(tmp_path):
    with pytest.raises(winkrom.KromError) as e:
        winkrom.open(tmp_path / "no" / "such" / "dir")
    assert e.value.caption == "K_CreatePrn()" and e.value.message == "Port Open Failed." and e.value.code != 0
    with winkrom.open("/dev/full") as p:   # every write fails: the label is not sent whole
        p.text(0, 0, "x")
        with pytest.raises(winkrom.KromError) as e:
            p.print()
    assert (e.value.code, e.value.caption) == (1000, "K_Print_Out()") and e.value.message


@pytest.mark.parametrize("method, args, kwargs, label", [
    ("origin", (10, 20), {}, b"R10,20\r\n"),
    ("backfeed", ("f",), {}, b"JF\r\n"),
    ("printer_serial", (19, "E", 7, 2), {}, b"Y19,E,7,2\r\n"),
    ("error_reporting", ("s",), {}, b"US\r\n"),
    ("option", (3, 5), {}, b"OD,C5\r\n"),
    ("option", (2,), {}, b"OD\r\n"),
    ("date_format", (2, "-", 4, "-", 5), {}, b"TDy4-mn-dd\r\n"),
    ("time_format", (1, ":", 2, ":", 3), {"plus": True}, b"TTh:m:s+\r\n"),
    ("text_field", (10, 20), {"source": 5, "var_name": "V01", "range": (3, 5), "font": 2},
     b"A10,20,0,2,1,1,N,V01[2,3]\r\n"),
    ("barcode_field", (10, 20), {"source": 3, "type": "3", "human": False}, b"B10,20,0,3,2,4,80,N,TD\r\n"),
    ("place_graphic", (5, 6, "LOGO"), {}, b'GG5,6,"LOGO"\r\n'),
])
def test_method_lines(out, method, args, kwargs, label):
    with winkrom.open(out) as p:
        getattr(p, method)(*args, **kwargs)
        p.print()
    assert out.read_bytes() == b"N\r\n" + label + b"P1\r\n"


def test_tirvex_print_stores_the_form_with_its_field_definitions(out):
    with winkrom.open(out) as p:
        p.form_new("READER")
        p.text_field(10, 20, source=1, var_name="C1", prompt="Count", var_length=4, counter_step=-2)
        p.print_tirvex(1)
    assert out.read_bytes() == (b'FK"READER"\r\nFS"READER"\r\nC1,4,N,-2,"Count"\r\n'
                                b'A10,20,0,3,1,1,N,C1\r\nPA1,1\r\nFE\r\n')


def test_counter_label(out):
    with winkrom.open(out) as p:
        p.label_width(400)
        p.text(10, 10, "Box")
        p.text(10, 50, "0001<+1>", font=4)
        p.barcode(10, 100, "A100<-5>", type="3", narrow=1, wide=3, height=40)
        p.print(3)
    assert out.read_bytes() == (
        b'FK"TEMP"\r\nFS"TEMP"\r\n'
        b'C0,4,N,+1,"Temp Counter"\r\n'
        b'A10,50,0,4,1,1,N,C0\r\n'
        b'C1,4,N,-5,"Temp Counter"\r\n'
        b'B10,100,0,3,1,3,40,B,C1\r\n'
        b'FE\r\n'
        b'N\r\nq400\r\nA10,10,0,3,1,1,N,"Box"\r\n'
        b'FR"TEMP"\r\n?\r\n0001\r\nA100\r\nP3\r\n')


def test_stored_form_with_a_list_of_values(out):
    with winkrom.open(out) as p:
        p.print_form("SHIP", ["ACME, Inc.", "12"], sets=2)
        p.print_form("SHIP", "raw;,data")
        with pytest.raises(winkrom.KromError) as e:
            p.print_form("SHIP", "a,,b")
        assert e.value.code == 2462
    # ";," is how a value carries a comma; the printer receives the comma.
    assert out.read_bytes() == (b'N\r\nFR"SHIP"\r\n?\r\nACME, Inc.\r\n12\r\nP2,1\r\n'
                                b'N\r\nFR"SHIP"\r\n?\r\nraw,data\r\nP1,1\r\n')


def test_form_field_returns_the_counter_number(out):
    with winkrom.open(out) as p:
        p.form_new("CASE")
        assert p.text_form(10, 10, "Case", kind=1, var_length=4, init_value="0001") == 0
        assert p.barcode_form(10, 60, "Case", kind=1, var_length=3, init_value="100") == 1
        p.text_form(10, 120, "Lot", kind=0, var_length=6, init_value="L42")
        p.save_form()
    assert out.read_bytes() == (
        b'FK"CASE"\r\nFS"CASE"\r\n'
        b'C0,4,N,+1,"Case"\r\nA10,10,0,3,1,1,N,C0\r\n'
        b'C1,3,N,+1,"Case"\r\nB10,60,0,1,2,4,80,B,C1\r\n'
        b'V00,6,N,"Lot"\r\nA10,120,0,3,1,1,N,V00\r\nFE\r\n')


def _pattern(width, height):
    from PIL import Image
    image = Image.new("1", (width, height), 1)
    for x in range(width):
        for y in range(height):
            if (x * 3 + y * y) % 5 == 0:
                image.putpixel((x, y), 0)
    return image


def _downloads(data: bytes) -> dict[bytes, bytes]:
    """The graphics stored by the label: GM"NAME"LENGTH LF, then LENGTH bytes."""
    found, pos = {}, 0
    while (m := re.compile(rb'GM"([^"]*)"(\d+)\n').match(data, pos)):
        start = m.end()
        found[m.group(1)] = data[start:start + int(m.group(2))]
        pos = start + int(m.group(2))
    return found


def _pixels(pcx: bytes, width: int, height: int) -> list[int]:
    """Decodes a 1-bit PCX image (run-length bytes, bit 7 leftmost, 1 white) into 0 black
    and 255 white, row by row, the first ``width`` columns."""
    xmin, ymin, xmax, ymax = struct.unpack_from("<4H", pcx, 4)
    planes, stride = pcx[65], struct.unpack_from("<H", pcx, 66)[0]
    assert (pcx[0], pcx[3], planes) == (10, 1, 1)
    assert ymax - ymin + 1 == height and xmax - xmin + 1 >= width
    raw, pos = bytearray(), 128
    while len(raw) < stride * height:
        byte = pcx[pos]
        if byte >= 0xC0:
            raw += bytes([pcx[pos + 1]]) * (byte & 0x3F)
            pos += 2
        else:
            raw.append(byte)
            pos += 1
    assert pos == len(pcx)
    bits = [[(raw[y * stride + x // 8] >> (7 - x % 8)) & 1 for x in range(xmax - xmin + 1)] for y in range(height)]
    # The columns added to fill the last byte of a row stay white.
    assert all(row[x] for row in bits for x in range(width, len(row)))
    return [255 * row[x] for row in bits for x in range(width)]


def test_pictures_bmp_file_bmp_bytes_and_pcx_file(tmp_path, out):
    pytest.importorskip("PIL")
    source = _pattern(21, 7)
    bmp, pcx = tmp_path / "logo.2.bmp", tmp_path / "BADGE.pcx"
    source.save(bmp)
    source.save(pcx)
    with winkrom.open(out) as p:
        p.use_virtual_dc(203)
        p.picture(10, 20, bmp)                                  # natural size, named up to the last dot
        p.picture(30, 40, pcx)                                  # a PCX file goes unchanged
        p.picture(50, 60, bmp.read_bytes(), name="BIG", width=42)  # from memory, scaled, aspect kept
        with pytest.raises(winkrom.KromError) as e:
            p.picture(0, 0, tmp_path / "missing.bmp")
        assert e.value.caption and e.value.message
        p.print()
    data = out.read_bytes()
    stored = _downloads(data)
    assert sorted(stored) == [b"BADGE", b"BIG", b"logo.2"]
    expected = [source.getpixel((x, y)) and 255 for y in range(7) for x in range(21)]
    assert _pixels(stored[b"logo.2"], 21, 7) == expected
    assert stored[b"BADGE"] == pcx.read_bytes()
    big = source.resize((42, 14), 0)
    assert _pixels(stored[b"BIG"], 42, 14) == [big.getpixel((x, y)) and 255 for y in range(14) for x in range(42)]
    assert data.endswith(b'N\r\nGG10,20,"logo.2"\r\nGG30,40,"BADGE"\r\nGG50,60,"BIG"\r\nP1\r\n')


def test_picture_arguments_checked_by_the_binding(tmp_path, printer):
    with pytest.raises(TypeError, match="source must be a path"):
        printer.picture(0, 0, 12)
    with pytest.raises(ValueError):
        printer.picture(0, 0, tmp_path / "x.pcx", width=10)


def test_without_sessions_a_second_open_is_refused_and_the_first_kept(tmp_path, monkeypatch):
    for name in ("K_Session_New", "K_Session_Free", "K_Session_Select"):   # a library of one session
        monkeypatch.delitem(winkrom.lib.functions, name, raising=False)
    first = winkrom.open(tmp_path / "first.prn")
    first.text(0, 0, "kept")
    with pytest.raises(RuntimeError, match="already open"):
        winkrom.open(tmp_path / "second.prn")
    assert not first.closed
    first.print()
    first.close()
    with pytest.raises(RuntimeError, match="closed"):
        first.text(0, 0, "late")
    first.close()
    assert (tmp_path / "first.prn").read_bytes() == b'N\r\nA0,0,0,3,1,1,N,"kept"\r\nP1\r\n'
    with winkrom.open(tmp_path / "third.prn") as third:   # once closed, another may open
        third.print()


def test_missing_export_raises_when_called(printer, monkeypatch):
    monkeypatch.delitem(winkrom.lib.functions, "K_Draw_Box")
    with pytest.raises(winkrom.MissingExportError, match="K_Draw_Box.*newer"):
        printer.box(0, 0, 10, 10)


def test_version():
    assert winkrom.version() == "Version: 3.04 BW"
    assert winkrom.version_number() == 304


# ---- calls that other parts of the library add; run once the library has them ----------

@needs("K_Bar2d_Maxi", "K_Bar2d_PDF417")
def test_printer_drawn_two_dimensional_symbols(out):
    with winkrom.open(out) as p:
        p.maxicode(10, 20, "DATA", 999, 840, 681)
        p.pdf417(10, 20, "PDF", max_width=400, max_height=300, ecc_level=2, module_width=3, bar_height=10)
        with pytest.raises(winkrom.KromError) as e:
            p.pdf417(0, 0, "x", ecc_level=9)
        assert e.value.code == 2021
        p.print()
    assert out.read_bytes() == (b'N\r\nb10,20,M,"999,840,681,DATA"\r\n'
                                b'b10,20,P,400,300,2,0,3,10,0,0,0,0,"PDF"\r\nP1\r\n')


@needs("K_Bar2d_PDF417_TVex", "K_Bar2d_Maxi_TVex")
def test_library_drawn_symbols(out):
    with winkrom.open(out) as p:
        p.use_virtual_dc(203)
        p.symbol(10, 10, "https://example.com", "QR1", 58, quiet_zone=(8, 8), module=4)
        with pytest.raises(winkrom.KromError) as e:
            p.symbol(10, 10, "x", "P1", 55, columns=31, rows=30)
        assert e.value.code == 2020
        p.print()
    data = out.read_bytes()
    assert b'GM"QR1"' in data and data.endswith(b'GG10,10,"QR1"\r\nP1\r\n')


@needs("K_Draw_Diagonal", "K_Draw_Ellipse")
def test_shapes_are_graphics(out):
    with winkrom.open(out) as p:
        p.use_virtual_dc(203)
        p.diagonal(5, 6, 40, 20, "DIAG", thickness=2)
        p.ellipse(7, 8, 20, 20, "RING", fill=True)
        with pytest.raises(winkrom.KromError) as e:
            p.ellipse(0, 0, 0, 10, "BAD")
        assert e.value.code == 2161
        p.print()
    data = out.read_bytes()
    assert sorted(_downloads(data)) == [b"DIAG", b"RING"]
    assert data.endswith(b'N\r\nGG5,6,"DIAG"\r\nGG7,8,"RING"\r\nP1\r\n')


@needs("K_Prn_Text_TrueType", "K_Prn_Text_TrueType_TVex")
def test_truetype_text(out):
    with winkrom.open(out) as p:
        p.use_virtual_dc(203)
        p.truetype(10, 20, "Hello", "TT1", 40, face="Liberation Sans")
        p.truetype(10, 80, "\u0414\u0430", "TT2", 40, face="DejaVu Sans", char_set=204, opaque=True,
                   text_color=0xFFFFFF)
        with pytest.raises(winkrom.KromError) as e:
            p.truetype(0, 0, "x", "TT3", 40, weight=901)
        assert (e.value.code, e.value.caption) == (3021, "On_FontToGraphic()")
        p.print()
    data = out.read_bytes()
    assert sorted(_downloads(data)) == [b"TT1", b"TT2"]
    assert data.endswith(b'GG10,20,"TT1"\r\nGG10,80,"TT2"\r\nP1\r\n')


@needs("K_Make_SoftFont", "K_Prn_Text_SoftFont")
def test_soft_font(out):
    with winkrom.open(out) as p:
        p.use_virtual_dc(203)
        p.softfont(10, 20, "Hi", "Liberation Sans", 10, name="b")
        p.softfont_text(10, 60, 'a"b', name="b", hor=2)
        with pytest.raises(winkrom.KromError) as e:
            p.softfont_text(0, 0, "x", name="A")
        assert e.value.code == 2383
        p.print()
    data = out.read_bytes()
    assert b'ES"b"' in data
    assert data.endswith(b'A10,20,0,b,1,1,N,"Hi"\r\nA10,60,0,b,2,1,N,"a\\"b"\r\nP1\r\n')


@needs("K_Open_ChineseFont")
def test_chinese_fonts_missing_directory(tmp_path, printer):
    with pytest.raises(winkrom.KromError) as e:
        printer.chinese_fonts(tmp_path / "none")
    assert e.value.code == 2322


@needs("K_Get_PrinterState")
def test_printer_state_of_a_file_target_is_an_error(out):
    with pytest.raises(winkrom.KromError) as e:
        winkrom.printer_state(str(out))
    assert e.value.code != 0 and e.value.caption == "K_Get_PrinterState()"
