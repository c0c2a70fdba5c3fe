"""Several printers in one process: each open printer has a session of its own, used
from any thread, and closing one never touches another."""
from __future__ import annotations

import gc
import threading

import pytest

import winkrom
from conftest import needs

pytestmark = needs("K_Session_New", "K_Session_Free", "K_Session_Select")


def _describe(p, n: int) -> None:
    """One label of a station: settings, text, a counter barcode, a box."""
    p.label_width(400 + n)
    p.text(10, 10, f"station {n}")
    p.barcode(10, 60, f"{n:03d}<+1>", type="code128", height=40)
    p.box(0, 0, 399, 199, thickness=2)


def test_several_printers_open_at_once_and_closed_apart(tmp_path):
    a = winkrom.open(tmp_path / "a.prn")
    b = winkrom.open(tmp_path / "b.prn")
    a.label_width(400)
    b.text(0, 0, "b only")
    a.text(0, 0, "a only")
    b.close()                                   # a keeps its port and its label
    assert b.closed and not a.closed
    a.print()
    c = winkrom.open(tmp_path / "c.prn")
    c.print()
    a.close()
    c.close()
    assert (tmp_path / "a.prn").read_bytes() == b'N\r\nq400\r\nA0,0,0,3,1,1,N,"a only"\r\nP1\r\n'
    assert (tmp_path / "b.prn").read_bytes() == b""
    assert (tmp_path / "c.prn").read_bytes() == b"N\r\nP1\r\n"


def test_printers_used_from_several_threads_get_exactly_their_labels(tmp_path):
    stations, labels = 6, 60
    expected = {}
    for n in range(stations):                      # the same labels, one printer at a time
        with winkrom.open(tmp_path / f"alone{n}.prn") as p:
            for _ in range(labels):
                _describe(p, n)
                p.print(2)
        expected[n] = (tmp_path / f"alone{n}.prn").read_bytes()

    printers = [winkrom.open(tmp_path / f"together{n}.prn") for n in range(stations)]
    start = threading.Barrier(stations)
    failures = []

    def station(n: int) -> None:
        try:
            p = printers[n]
            start.wait()
            for i in range(labels):
                _describe(p, n)
                if i == labels // 2:               # a refusal stays on its own printer and thread
                    with pytest.raises(winkrom.KromValueError) as e:
                        p.darkness(99 + n)
                    assert e.value.caption == "K_Set_Darkness()" and e.value.messages == [
                        ("K_Set_Darkness()", "The darkness is out of bounds.")]
                p.print(2)
            p.close()
        except BaseException as e:  # reported by the main thread
            failures.append((n, e))

    threads = [threading.Thread(target=station, args=(n,)) for n in range(stations)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    for n in range(stations):
        assert (tmp_path / f"together{n}.prn").read_bytes() == expected[n]


def test_a_printer_opened_on_one_thread_prints_from_another(tmp_path):
    with winkrom.open(tmp_path / "l.prn") as p:
        p.text(0, 0, "main")
        worker = threading.Thread(target=lambda: (p.text(0, 20, "worker"), p.print()))
        worker.start()
        worker.join()
    assert (tmp_path / "l.prn").read_bytes() == b'N\r\nA0,0,0,3,1,1,N,"main"\r\nA0,20,0,3,1,1,N,"worker"\r\nP1\r\n'


def test_a_printer_dropped_without_close_gives_its_session_back(tmp_path):
    p = winkrom.open(tmp_path / "dropped.prn")
    session = p._session
    del p
    gc.collect()
    assert session.handle is None               # freed: the session's port is closed
    with winkrom.open(tmp_path / "next.prn") as q:
        q.print()
    assert (tmp_path / "next.prn").read_bytes() == b"N\r\nP1\r\n"


def test_printers_opened_and_closed_many_times_leave_no_descriptors(tmp_path):
    import os
    def descriptors() -> int:
        return len(os.listdir("/proc/self/fd"))
    for _ in range(20):                            # warm up the lazily loaded libraries
        winkrom.open(tmp_path / "warm.prn").close()
    before = descriptors()
    for i in range(300):
        with winkrom.open(tmp_path / "many.prn") as p:
            p.text(0, 0, str(i))
            p.print()
    assert descriptors() == before
    assert (tmp_path / "many.prn").read_bytes() == b'N\r\nA0,0,0,3,1,1,N,"299"\r\nP1\r\n'


def test_module_calls_use_the_default_session_while_printers_are_open(tmp_path):
    with winkrom.open(tmp_path / "l.prn") as p:
        assert winkrom.version_number() == 304
        p.print()
    assert (tmp_path / "l.prn").read_bytes() == b"N\r\nP1\r\n"
