"""The printer's state: reasons with their name and severity, the printer's message,
and the job id of the last print, against an IPP printer application run by the test."""
from __future__ import annotations

import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

import winkrom
from winkrom.state import PrinterState, Reason, parse_reasons

from conftest import REPO, needs


def test_reasons_carry_their_name_and_severity():
    reasons = parse_reasons("media-empty-error,media-low-warning,offline-report,paused,job-aborted")
    assert [(r.name, r.severity) for r in reasons] == [
        ("media-empty", "error"), ("media-low", "warning"), ("offline", "report"), ("paused", "error"),
        ("job-aborted", "error")]
    assert reasons[0] == "media-empty-error" and "paused" in reasons  # still the keywords
    assert parse_reasons("none") == [] and parse_reasons("") == []
    state = PrinterState(3, reasons, "Out of labels.")
    assert state.errors == ["media-empty-error", "paused", "job-aborted"]
    assert state.warnings == ["media-low-warning"]
    assert Reason("-error").name == "-error"  # a suffix alone is no severity


def _free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def ipp_printer(tmp_path: Path):
    """ippeveprinter on a free loopback port, in tmp_path, with a private D-Bus; its print
    command reports the printer out of labels."""
    if not (os.access("/usr/sbin/ippeveprinter", os.X_OK) and os.access("/usr/bin/dbus-daemon", os.X_OK)):
        pytest.skip("needs ippeveprinter (cups-ipp-utils) and dbus-daemon")
    shutil.copy(REPO / "tests/integration/ipp/command.sh", tmp_path / "command.sh")
    (tmp_path / "mode").write_text("media-empty")
    port = _free_port()
    proc = subprocess.Popen(["/bin/sh", str(REPO / "tests/integration/ipp/printer.sh"), str(tmp_path), str(port),
                             "-c", str(tmp_path / "command.sh"), "-f", "application/vnd.cups-raw"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if proc.poll() is not None or time.monotonic() > deadline:
                    pytest.fail("the printer application did not start")
                time.sleep(0.02)
        yield tmp_path, f"ipp://127.0.0.1:{port}/ipp/print"
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)


@needs("K_Get_PrinterStateEx", "K_Get_LastJobId")
def test_media_empty_comes_with_its_severity_and_the_job_id_with_the_printer(ipp_printer):
    folder, target = ipp_printer
    with winkrom.open(target + "?waitjob=true") as printer:
        printer.text(50, 100, "Hello")
        printer.print()
        assert printer.last_job_id > 0
    assert (folder / "printed").read_bytes().startswith(b"N\r\n")
    state = winkrom.printer_state(target)
    assert state.state in (3, 4)
    media = [r for r in state.reasons if r.name == "media-empty"]
    assert media and media[0].severity in ("error", "report"), state
    assert state.message != ""
