"""Seeing a label in the program: the virtual printer renders the label being described
or any stream, and a memory: target keeps what was written."""
from __future__ import annotations

import io

import pytest

import winkrom
from winkrom import _preview
from conftest import needs

needs_preview = pytest.mark.skipif(not _preview.available(winkrom.lib.path),
                                   reason="the virtual printer's library (libkrompreview) is not found")


def _png_size(png: bytes) -> tuple[int, int]:
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    return int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")


@needs("K_Get_PendingLabel")
@needs_preview
def test_preview_renders_the_label_being_described_without_sending_it(out):
    with winkrom.open(out) as p:
        p.label_width(400)
        p.label_gap(240, 24)
        p.text(20, 20, "Hello")
        p.box(10, 10, 390, 230, thickness=3)
        pending = p.pending_label()
        shown = p.preview()
        assert out.read_bytes() == b""                        # nothing was sent
        assert len(shown) == 1 and shown.dpi == 203
        label = shown.labels[0]
        assert isinstance(label, bytes) and label._repr_png_() == label and shown._repr_png_() == label
        assert _png_size(label)[0] == 400
        assert [m for m in shown.messages if m.level >= 2] == []
        assert p.preview(dpi=300).dpi == 300
        assert p.pending_label() == pending                   # the label is unchanged
        p.print()
    assert out.read_bytes() == pending
    PIL = pytest.importorskip("PIL.Image")
    image = PIL.open(io.BytesIO(label))
    assert image.getpixel((11, 100)) != image.getpixel((100, 100))   # the box's left side is ink


@needs_preview
def test_preview_of_any_stream_with_labels_and_messages():
    stream = b'N\r\nq400\r\nQ200,24\r\nA10,10,0,3,1,1,N,"One"\r\nB10,60,0,XYZ,2,4,50,B,"1"\r\nP2\r\n'
    shown = winkrom.preview(stream)
    assert len(shown.labels) == 2 and all(_png_size(png)[0] == 400 for png in shown)
    unknown = [m for m in shown.messages if "XYZ" in m.text]
    assert unknown and unknown[0].level >= 1 and unknown[0].line == 5
    assert unknown[0].offset == stream.index(b"B10")
    assert "line 5" in str(unknown[0])
    with pytest.raises(TypeError, match="stream must be bytes, not str"):
        winkrom.preview("N\r\nP1\r\n")


def test_preview_library_not_found_names_the_setting(monkeypatch, tmp_path):
    monkeypatch.setattr(_preview, "_loaded", None)
    monkeypatch.setenv(_preview.PREVIEW_ENV, str(tmp_path / "libkrompreview.so"))
    with pytest.raises(winkrom.MissingExportError, match="WINKROM_PREVIEW_LIBRARY"):
        winkrom.preview(b"N\r\nP1\r\n")


@needs("K_Get_Output")
def test_a_memory_target_keeps_what_the_printer_wrote():
    with winkrom.open("memory:") as p:
        assert p.output() == b""
        p.text(0, 0, "kept")
        p.print()
        p.print(3)
        assert p.output() == b'N\r\nA0,0,0,3,1,1,N,"kept"\r\nP1\r\nN\r\nP3\r\n'
    assert p.output() == b'N\r\nA0,0,0,3,1,1,N,"kept"\r\nP1\r\nN\r\nP3\r\n'   # kept after close


@needs("K_Get_Output", "K_Session_New")
def test_each_printer_has_its_own_memory_output():
    with winkrom.open("memory:") as a, winkrom.open("memory:") as b:
        a.print()
        assert (a.output(), b.output()) == (b"N\r\nP1\r\n", b"")
