#!/usr/bin/python3
"""The virtual printer, its page and its raw port under hostile input and load.

Each case runs krom-preview under `prlimit --as` (address space), so that a regression that
lets memory grow makes the server fail here instead of exhausting the machine, and bounds the
time it may take. After each case the page must still answer.

    hostile_test.py --tool krom-preview [--limit-mb N] [--only NAME]
"""
import argparse
import concurrent.futures
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

PRLIMIT = "/usr/bin/prlimit"


class Server:
    """krom-preview --http and --listen on free ports, under an address-space limit."""

    def __init__(self, tool, limit_mb):
        cmd = [PRLIMIT, f"--as={limit_mb << 20}", tool, "--http", "127.0.0.1:0", "--listen", "127.0.0.1:0", "--quiet"]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.http_port = self.raw_port = None
        end = time.monotonic() + 20
        while time.monotonic() < end and (self.http_port is None or self.raw_port is None):
            line = self.proc.stdout.readline()
            if not line:
                break
            if m := re.search(r"page is at http://127\.0\.0\.1:(\d+)/", line):
                self.http_port = int(m.group(1))
            if m := re.search(r"takes jobs on 127\.0\.0\.1:(\d+)", line):
                self.raw_port = int(m.group(1))
        if self.http_port is None or self.raw_port is None:
            self.proc.kill()
            raise AssertionError("the server did not start: " + self.proc.stderr.read())
        threading.Thread(target=self.proc.stdout.read, daemon=True).start()
        threading.Thread(target=self.proc.stderr.read, daemon=True).start()

    def request(self, method, path, body=None, headers=None, timeout=30):
        c = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=timeout)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, r.read()
        finally:
            c.close()

    def answers(self, within=5.0):
        """The page answers /info within `within` seconds."""
        assert self.proc.poll() is None, f"the server died ({self.proc.returncode})"
        start = time.monotonic()
        status, _ = self.request("GET", "/info", timeout=within)
        assert status == 200, status
        return time.monotonic() - start

    def status_mb(self, field):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1]) >> 10
        except OSError:
            pass
        return 0

    def peak_mb(self):
        return self.status_mb("VmHWM")

    def vm_peak_mb(self):
        return self.status_mb("VmPeak")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def timed(what, seconds, fn, *args):
    start = time.monotonic()
    result = fn(*args)
    took = time.monotonic() - start
    assert took < seconds, f"{what} took {took:.1f} s (at most {seconds})"
    return result


# ---- 1. the renderer's memory and time ---------------------------------------------------------

ONE_DOT_LINES = b"N\n" + b"LO1,1,1,1\n" * 20000 + b"P1000\n"
LONG_TEXT = b"N\nA10,10,0,1,1,1,N,\"" + b"W" * 1000000 + b"\"\nP300\n"
TINY_MANY = b"q8\nQ8\nN\nP1,3000000\n"


def case_render(s, tool, limit_mb):
    for name, stream in (("one-dot lines", ONE_DOT_LINES), ("long text", LONG_TEXT), ("tiny labels", TINY_MANY)):
        status, body = timed(name, 20, s.request, "POST", "/render", stream)
        assert status in (200, 422), (name, status)
        assert len(body) < 256 << 20, (name, len(body))
        answer = json.loads(body)
        if name != "one-dot lines":
            assert answer["error"], name
        s.answers()


def case_file_mode(s, tool, limit_mb):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.prn")
        with open(src, "wb") as f:
            f.write(b"N\nq200\nQ100,0\nA10,10,0,1,1,1,N,\"" + b"W" * 1000000 + b"\"\nP2000\n")
        out = os.path.join(d, "out")
        os.mkdir(out)
        # run from a small parent of its own, whose children's peak is the tool's alone
        measure = ("import resource, subprocess, sys; r = subprocess.run(sys.argv[1:]).returncode; "
                   "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss >> 10); sys.exit(r)")
        cmd = [sys.executable, "-c", measure, PRLIMIT, f"--as={limit_mb << 20}", tool, "--quiet", "--out", out, src]
        r = timed("file mode", 60, lambda: subprocess.run(cmd, capture_output=True, timeout=120, text=True))
        assert r.returncode in (0, 2), (r.returncode, r.stderr[-2000:])
        assert len(os.listdir(out)) == 2000, len(os.listdir(out))
        # each label is written as it is made: the 2,000 copies of 1 MB of text are never held
        peak = int(r.stdout.split()[-1])
        assert peak < 256, f"file mode took {peak} MB"


# ---- 2. a raw-port job without pauses ------------------------------------------------------------

def case_raw_job(s, tool, limit_mb):
    label = b"N\nq812\nQ1218,0\nA10,10,0,5,4,4,N,\"NO PAUSE\"\nX5,5,3,800,1200\nP1\n"
    with socket.create_connection(("127.0.0.1", s.raw_port)) as c:
        for _ in range(12000 // 100):
            c.sendall(label * 100)
        # the page answers while the job is still being taken
        s.answers(within=10)
    def job_listed():
        status, body = s.request("GET", "/jobs")
        jobs = json.loads(body)["jobs"]
        return jobs and len(jobs[0]["labels"]) == 12000 and jobs[0]
    end = time.monotonic() + 60
    job = None
    while time.monotonic() < end and not (job := job_listed()):
        time.sleep(0.2)
    assert job, "the job did not arrive whole"
    if any(label["png"] is None for label in job["labels"]):
        assert job["error"], "pictures were left out without a word"
    # each label was made a PNG as it came: the job never held its 1.4 GB of pictures
    assert s.peak_mb() < 400, f"the server took {s.peak_mb()} MB for the job"
    s.answers()


# ---- 3. headers without end ----------------------------------------------------------------------

def case_headers(s, tool, limit_mb):
    with socket.create_connection(("127.0.0.1", s.http_port), timeout=20) as c:
        c.sendall(b"GET /info HTTP/1.1\r\nHost: localhost\r\n")
        sent = 0
        line = b"X-Filler: " + b"a" * 50 + b"\r\n"
        try:
            while sent < (600 << 20):
                c.sendall(line * 1000)
                sent += len(line) * 1000
        except (BrokenPipeError, ConnectionResetError):
            pass
        assert sent < (600 << 20), "600 MB of headers were taken"
        try:
            answer = c.recv(200)
        except (ConnectionResetError, socket.timeout):
            answer = b""
        assert answer == b"" or answer.startswith(b"HTTP/1.1 431"), answer
    s.answers()


# ---- 4. slow clients ---------------------------------------------------------------------------------

def case_slow_clients(s, tool, limit_mb):
    stop = threading.Event()
    def trickle(kind):
        try:
            with socket.create_connection(("127.0.0.1", s.http_port), timeout=30) as c:
                if kind == "body":
                    c.sendall(b"POST /render HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\n")
                else:
                    c.sendall(b"GET /info HTTP/1.1\r\n")
                while not stop.is_set():
                    c.sendall(b"N" if kind == "body" else b"X")
                    stop.wait(0.5)
        except OSError:
            pass
    threads = [threading.Thread(target=trickle, args=("body" if i % 2 else "header",)) for i in range(40)]
    for t in threads:
        t.start()
    try:
        time.sleep(2)
        for _ in range(5):
            took = s.answers(within=5)
            assert took < 3, f"the page took {took:.1f} s while 40 clients trickle"
            time.sleep(0.3)
    finally:
        stop.set()
        for t in threads:
            t.join()
    s.answers()


# ---- 5. many large bodies at once --------------------------------------------------------------------

def case_bodies(s, tool, limit_mb):
    body = b"N\n" * (24 << 20)   # 48 MB
    def post(_):
        try:
            return s.request("POST", "/render", body, timeout=120)[0]
        except OSError:
            return "closed"
    with concurrent.futures.ThreadPoolExecutor(24) as pool:
        statuses = list(pool.map(post, range(24)))
    assert any(st == 200 for st in statuses), statuses
    assert all(st in (200, 503, "closed") for st in statuses), statuses
    s.answers()


CASES = {
    "render": case_render,
    "file_mode": case_file_mode,
    "raw_job": case_raw_job,
    "headers": case_headers,
    "slow_clients": case_slow_clients,
    "bodies": case_bodies,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--limit-mb", type=int, default=1024, help="address space the server may take")
    ap.add_argument("--only", action="append", choices=sorted(CASES))
    args = ap.parse_args()
    if not os.access(PRLIMIT, os.X_OK):
        print("SKIPPED: prlimit (util-linux) is not installed")
        return 77
    failed = 0
    for name in args.only or CASES:
        start = time.monotonic()
        s = Server(args.tool, args.limit_mb)
        try:
            CASES[name](s, args.tool, args.limit_mb)
            print(f"ok   {name} ({time.monotonic() - start:.1f} s, peak {s.peak_mb()} MB resident, {s.vm_peak_mb()} MB of address space)")
        except Exception as e:  # noqa: BLE001 - every case is reported
            failed += 1
            print(f"FAIL {name}: {type(e).__name__}: {e}")
        finally:
            s.stop()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
