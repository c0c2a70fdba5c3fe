"""Drives the port library by name lookups, run by test_port_socket.cpp inside a mount
namespace whose /etc/resolv.conf names a server that never answers and whose /etc/hosts
is HOSTS (argv[2]), a file the script rewrites.

    lookup_probe.py LIBHALYARD HOSTS

Prints one line per check: NAME RESULT SECONDS."""
import ctypes
import socket
import sys
import threading
import time

lib = ctypes.CDLL(sys.argv[1])
hosts = sys.argv[2]
lib.PortOpen_Entry.argtypes = [ctypes.c_int, ctypes.c_char_p] + [ctypes.c_int] * 8
lib.PortWrite_Entry.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]


def timed(name, call):
    start = time.monotonic()
    result = call()
    print(name, result, round(time.monotonic() - start, 2), flush=True)


def open_target(target):
    return lib.PortOpen_Entry(10, target.encode(), 0, 0, 0, 0, 1, 1, 1, 1)


# A name the silent server is asked for: the connect time-out bounds the wait.
lib.PortTimeSet_Entry(400, 0, 0, 1000, 5000)
timed("socket-silent", lambda: open_target("socket://label-printer.example:9100"))
timed("ipp-silent", lambda: open_target("ipp://label-printer.example/printers/label"))

# A name found in the hosts file: the address found at open serves the next job's
# connection, though the name now points elsewhere.
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
port = listener.getsockname()[1]


def printer():
    for _ in range(2):
        conn, _ = listener.accept()
        while conn.recv(65536):
            pass
        conn.close()


threading.Thread(target=printer, daemon=True).start()
with open(hosts, "w") as f:
    f.write("127.0.0.1 label-printer.local\n")
timed("open-by-name", lambda: open_target("socket://label-printer.local:%d" % port))
job = b"N\r\nP1\r\n"
timed("first-job", lambda: lib.PortWrite_Entry(1, len(job), job, 0))
with open(hosts, "w") as f:
    f.write("127.0.0.9 label-printer.local\n")
timed("second-job", lambda: lib.PortWrite_Entry(2, len(job), job, 0))
lib.PortClose_Entry()
