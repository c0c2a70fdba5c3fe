"""The Python examples of the README and of python/README.md run as written, against
printers of the test's own on loopback."""
from __future__ import annotations

import re
import socket
import threading

import pytest

import winkrom
from conftest import REPO


class Listener:
    """A raw TCP printer on a free loopback port: keeps what each connection sent."""

    def __init__(self) -> None:
        self.sock = socket.create_server(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.jobs: list[bytes] = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self) -> None:
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                data = b""
                while chunk := conn.recv(65536):
                    data += chunk
                self.jobs.append(data)

    @property
    def received(self) -> bytes:
        return b"".join(self.jobs)

    def close(self) -> None:
        self.sock.close()


def _python_blocks(path) -> list[str]:
    return re.findall(r"```python\n(.*?)```", path.read_text(encoding="utf-8"), flags=re.S)


def _run(code: str, tmp_path, monkeypatch) -> dict[str, Listener]:
    listeners: dict[str, Listener] = {}

    def local(match: re.Match) -> str:
        listeners.setdefault(match.group(0), Listener())
        return f"socket://127.0.0.1:{listeners[match.group(0)].port}"
    code = re.sub(r"socket://[0-9.]+(?::\d+)?", local, code)
    monkeypatch.chdir(tmp_path)
    try:
        exec(compile(code, "README", "exec"), {"__name__": "readme"})
    finally:
        for listener in listeners.values():
            listener.close()
    return listeners


def _needs_a_default_picture_device(tmp_path) -> None:
    """A library-drawn symbol without use_virtual_dc() needs the library's default device
    (the printer the port was opened to); an older library refuses with 3000."""
    with winkrom.open(tmp_path / "probe.prn") as p:
        try:
            p.qr(0, 0, "probe")
        except winkrom.KromError as e:
            if "3000" in e.message or e.code == 3000:
                pytest.skip("the loaded library has no default picture device")
            raise


@pytest.mark.parametrize("readme", ["README.md", "python/README.md"])
def test_python_quick_start_runs_as_written(readme, tmp_path, monkeypatch):
    blocks = _python_blocks(REPO / readme)
    assert blocks, f"{readme} has no Python example"
    if "qr(" in blocks[0]:
        _needs_a_default_picture_device(tmp_path)
    listeners = _run(blocks[0], tmp_path, monkeypatch)
    (printer,) = listeners.values()
    assert b'A50,100,0,3,1,1,N,"Hello"\r\n' in printer.received
    assert printer.received.count(b"\r\nP") >= 1


@pytest.mark.skipif(not winkrom.lib.has_sessions, reason="the loaded library has one session")
def test_several_printers_from_several_threads_as_written(tmp_path, monkeypatch):
    (block,) = [b for b in _python_blocks(REPO / "python" / "README.md") if "threading" in b]
    listeners = _run(block, tmp_path, monkeypatch)
    assert len(listeners) == 3
    for n, listener in enumerate(listeners.values()):
        parcels = re.findall(rb'A\d+,\d+,0,3,1,1,N,"Parcel (P\d+)"', listener.received)
        assert parcels == [f"P{n}{i:04d}".encode() for i in range(100)]
