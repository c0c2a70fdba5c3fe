"""winkrom.Template gives the bytes krom-print gives for the same template and rows."""
from __future__ import annotations

import csv
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import winkrom

REPO = Path(__file__).resolve().parents[2]
EXAMPLES = REPO / "examples"
KROM_PRINT = os.environ.get("KROM_PRINT") or shutil.which("krom-print")
needs_tool = pytest.mark.skipif(KROM_PRINT is None, reason="krom-print is not built (KROM_PRINT) nor installed")

CASES = """{"label": {"width": 812, "length": 406, "gap": 24, "form": "CASES"},
 "fields": [{"type": "text", "x": 40, "y": 30, "font": 3, "data": "{name}"},
            {"type": "barcode", "x": 40, "y": 90, "height": 60, "symbology": "ean13", "data": "{code}"}]}"""


def tool(*args: str, cwd: Path) -> bytes:
    r = subprocess.run([KROM_PRINT, *args, "--dry-run", "-q"], capture_output=True, cwd=cwd, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout


def through_python(template: winkrom.Template, rows, out: Path, **kw) -> winkrom.template.PrintResult:
    with winkrom.open(out) as printer:
        return template.print(printer, rows, **kw)


@needs_tool
@pytest.mark.parametrize("name, data", [("product_form.json", "product_cases.csv"), ("shipping_label.json", None)])
def test_examples_as_the_tool_prints_them(tmp_path: Path, name: str, data: str | None):
    template = winkrom.Template.load(EXAMPLES / name)
    rows = None
    if data is not None:
        with open(EXAMPLES / data, newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
    out = tmp_path / "python.prn"
    through_python(template, rows, out)
    expected = tool(str(EXAMPLES / name), *([str(EXAMPLES / data)] if data else []), cwd=tmp_path)
    assert out.read_bytes() == expected


@needs_tool
def test_rows_from_any_iterable_and_skipped_rows(tmp_path: Path):
    path = tmp_path / "cases.json"
    path.write_text(CASES)
    (tmp_path / "d.csv").write_text('name,code\r\n"Smith, J",4006381333931\r\nbad,40063X1333931\r\n"Q""x",400638133393\r\n')
    template = winkrom.Template.load(path)
    assert template.stored_form and template.columns == ["name", "code"]

    def rows():  # a generator, as a database cursor hands them out
        yield {"name": "Smith, J", "code": "4006381333931"}
        yield {"name": "bad", "code": "40063X1333931"}
        yield {"name": 'Q"x', "code": 400638133393}

    out = tmp_path / "python.prn"
    result = through_python(template, rows(), out, on_error="skip")
    assert (result.rows, result.labels) == (2, 2)
    assert [str(e) for e in result.skipped] == ['row 2, column "code": EAN-13 takes only digits: "40063X1333931"']
    r = subprocess.run([KROM_PRINT, str(path), "d.csv", "--dry-run", "-q", "--on-error=skip"], capture_output=True,
                       cwd=tmp_path, timeout=60)
    assert out.read_bytes() == r.stdout


COUNTER = """{"label": {"width": 400, "form": "CNT", "copies": "{n}"},
 "fields": [{"type": "text", "x": 10, "y": 10, "data": "{name}"},
            {"type": "text", "x": 10, "y": 50, "data": "0001", "counter": {"step": 1}},
            {"type": "barcode", "x": 10, "y": 90, "height": 40, "data": "0001"},
            {"type": "text", "x": 10, "y": 150, "clock": "date"}]}"""


@needs_tool
def test_a_counter_from_the_template_goes_on_from_label_to_label(tmp_path: Path):
    path = tmp_path / "cnt.json"
    path.write_text(COUNTER)
    (tmp_path / "d.csv").write_text("name,n\nA,2\nB,1\n")
    out = tmp_path / "python.prn"
    through_python(winkrom.Template.load(path), [{"name": "A", "n": "2"}, {"name": "B", "n": 1}], out)
    expected = tool(str(path), "d.csv", cwd=tmp_path)
    assert out.read_bytes() == expected
    assert b"B10,90,0,1,2,4,40,B,C0\r\n" in expected  # the barcode shows the counter
    assert expected.endswith(b'FR"CNT"\r\n?\r\nA\r\n0001\r\nP1,2\r\nFR"CNT"\r\n?\r\nB\r\n0002\r\nP1,1\r\n')


@needs_tool
@pytest.mark.parametrize("sets", [1, 2])
def test_counters_of_whole_labels(tmp_path: Path, sets: int):
    path = tmp_path / "whole.json"
    path.write_text(COUNTER.replace('"form": "CNT"', f'"form": false, "sets": {sets}'))
    (tmp_path / "d.csv").write_text("name,n\nA,2\nB,1\n")
    out = tmp_path / "python.prn"
    through_python(winkrom.Template.load(path), [{"name": "A", "n": "2"}, {"name": "B", "n": 1}], out)
    expected = tool(str(path), "d.csv", cwd=tmp_path)
    assert out.read_bytes() == expected
    if sets == 1:  # the values are written out: 0001 for both copies of A, then 0002
        assert b'A10,50,0,3,1,1,N,"0001"' in expected and b'A10,50,0,3,1,1,N,"0002"' in expected
        assert b'B10,90,0,1,2,4,40,B,"0002"' in expected  # the barcode shows the counter too


def test_a_bad_row_stops_and_sends_nothing_of_it(tmp_path: Path):
    path = tmp_path / "cases.json"
    path.write_text(CASES)
    template = winkrom.Template.load(path)
    out = tmp_path / "python.prn"
    with pytest.raises(winkrom.RowError, match='row 1, column "name": a line break'):
        through_python(template, [{"name": "two\nlines", "code": "4006381333931"}], out)
    assert out.read_bytes() == b""
    with pytest.raises(winkrom.RowError, match='column "code": the column is missing'):
        through_python(template, [{"name": "A"}], out)


@pytest.mark.parametrize("text, message", [
    ('{"label": {"units": "furlong"}, "fields": []}', '"units": must be "dots", "mm" or "in"'),
    ('{"label": {}, "fields": [{"type": "barcode", "data": "1"}]}', '"height": is missing'),
    ('{"label": {}, "fields": [{"type": "text", "data": "{name"}]}', "a '{' without its '}'"),
    ('{"label": {"form": "TEMP"}, "fields": []}', "a name the printer treats in its own way"),
])
def test_template_faults(tmp_path: Path, text: str, message: str):
    path = tmp_path / "t.json"
    path.write_text(text)
    with pytest.raises(winkrom.TemplateError, match=message.replace("(", r"\(").replace("{", r"\{")):
        winkrom.Template.load(path)
