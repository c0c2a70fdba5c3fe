"""krom-print end to end: the examples' templates byte for byte, CSV and JSON Lines as a table
of cases, exit codes, and Ctrl-C between two labels.

    test_krom_print.py KROM_PRINT SHIPPING_LABEL PRODUCT_FORM SOURCE_DIR
"""
import os
import shutil
import socket
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

KROM_PRINT, SHIPPING_LABEL, PRODUCT_FORM, SOURCE = map(os.path.abspath, sys.argv[1:5])
EXAMPLES = os.path.join(SOURCE, "examples")

# A label with a text and an EAN-13 from the data, as a stored form.
TEMPLATE = """{"label": {"width": 812, "length": 406, "gap": 24, "form": "CASES"},
 "fields": [{"type": "text", "x": 40, "y": 30, "font": 3, "data": "{name}"},
            {"type": "barcode", "x": 40, "y": 90, "height": 60, "symbology": "ean13", "data": "{code}"}]}"""
FORM = (b'FK"CASES"\r\nFS"CASES"\r\nV00,99,N,"name"\r\nA40,30,0,3,1,1,N,V00\r\n'
        b'V01,99,N,"code"\r\nB40,90,0,E30,2,4,60,B,V01\r\nq812\r\nQ406,24\r\nFE\r\n')


def values(*lines: bytes) -> bytes:
    """One print of the stored form with these values."""
    return b'FR"CASES"\r\n?\r\n' + b"".join(v + b"\r\n" for v in lines) + b"P1,1\r\n"


class KromPrint(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="krom_print_test_")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name, content=None):
        p = os.path.join(self.dir, name)
        if content is not None:
            with open(p, "wb") as f:
                f.write(content if isinstance(content, bytes) else content.encode())
        return p

    def run_tool(self, *args, stdin=None):
        return subprocess.run([KROM_PRINT, *args], capture_output=True, input=stdin, cwd=self.dir, timeout=60)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_examples_byte_for_byte(self):
        shutil.copy(os.path.join(EXAMPLES, "logo.bmp"), self.dir)
        cases = [
            ([SHIPPING_LABEL], [os.path.join(EXAMPLES, "shipping_label.json")], "each label whole"),
            ([PRODUCT_FORM], [os.path.join(EXAMPLES, "product_form.json"), os.path.join(EXAMPLES, "product_cases.csv")],
             "stored form PRODUCT"),
        ]
        for example, args, way in cases:
            with self.subTest(example=example[0]):
                subprocess.run(example + ["example.prn"], check=True, cwd=self.dir, capture_output=True)
                expected = self.read("example.prn")
                r = self.run_tool(*args, "--to", "tool.prn")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.read("tool.prn"), expected)
                self.assertIn(way, r.stderr.decode())
                self.assertIn(f"{len(expected)} bytes sent", r.stderr.decode())
                r = self.run_tool(*args, "--dry-run")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, expected)

    def test_schema_takes_the_examples_and_refuses_faults(self):
        import json
        import jsonschema

        with open(os.path.join(SOURCE, "docs", "template.schema.json")) as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        for name in ("shipping_label.json", "product_form.json"):
            with open(os.path.join(EXAMPLES, name)) as f:
                validator.validate(json.load(f))
        for bad in ({"label": {}, "fields": [{"type": "barcode", "x": 1, "y": 1, "data": "1"}]},  # no height
                    {"label": {"units": "furlong"}, "fields": []},
                    {"label": {}, "fields": [{"type": "text", "data": "a", "colour": 1}]}):
            self.assertFalse(validator.is_valid(bad), bad)

    def test_data_cases(self):
        template = self.path("t.json", TEMPLATE)
        good = "4006381333931"
        # (what, data file name, its bytes, extra options, the values printed, messages on standard error)
        cases = [
            ("quotes, embedded commas and quotes", "d.csv", 'name,code\r\n"Smith, J",%s\r\n"Q""uote",%s\r\n' % (good, good),
             [], [(b"Smith, J", good.encode()), (b'Q"uote', good.encode())], []),
            ("byte order mark and LF line ends", "d.csv", "\ufeffname,code\nA,%s\n" % good, [], [(b"A", good.encode())], []),
            ("a line break inside a quoted field", "d.csv", 'name,code\r\n"two\nlines",%s\r\nB,%s\r\n' % (good, good),
             ["--on-error=skip"], [(b"B", good.encode())],
             ['row 1: column "name": a line break cannot be printed in one field: "two\\nlines" (skipped)']),
            ("a missing column", "d.csv", "name,code\r\nshort\r\nB,%s\r\n" % good, ["--on-error", "skip"],
             [(b"B", good.encode())], ['row 1: column 2 ("code") is missing: the row has 1 of the header\'s 2 columns']),
            ("an extra column", "d.csv", "name,code\r\nA,%s,x\r\nB,%s\r\n" % (good, good), ["--on-error=skip"],
             [(b"B", good.encode())], ["row 1: column 3 is one too many: the header names 2 columns"]),
            ("a letter in EAN-13", "d.csv", "name,code\r\nA,%s\r\nB,40063X1333931\r\n" % good, ["--on-error=skip"],
             [(b"A", good.encode())], ['row 2: column "code": EAN-13 takes only digits: "40063X1333931"']),
            ("a wrong EAN-13 check digit", "d.csv", "name,code\r\nA,4006381333932\r\n", ["--on-error=skip"], [],
             ['row 1: column "code": EAN-13 check digit of "4006381333932" should be 1']),
            ("stop at the first bad row", "d.csv", "name,code\r\nA,12\r\nB,%s\r\n" % good, [], [],
             ['row 1: column "code": EAN-13 takes 12 or 13 digits, not 2: "12"']),
            ("semicolons and Latin-1", "d.csv", "name;code\r\nM\xfcller;%s\r\n" % good,
             ["--delimiter", ";", "--encoding", "ISO-8859-1"], [(b"M\xfcller", good.encode())], []),
            ("a character the printer's code page lacks", "d.csv", "name,code\r\n\u4e2d,%s\r\n" % good, ["--on-error=skip"],
             [], ['row 1: column "name": "\u4e2d" has a character that CP1252 cannot write']),
            ("JSON Lines", "d.jsonl", '{"name": "A", "code": "%s"}\n\n{"name": "B"}\n{"name": 7, "code": %s}\n' % (good, good),
             ["--on-error=skip"], [(b"A", good.encode()), (b"7", good.encode())], ['row 2: column "code" is missing']),
            ("rows from and to", "d.csv", "name,code\r\nA,%s\r\nB,%s\r\nC,%s\r\n" % (good, good, good),
             ["--from", "2", "--to-row=2"], [(b"B", good.encode())], []),
        ]
        for what, name, content, options, printed, messages in cases:
            with self.subTest(what):
                data = self.path(name, content.encode("latin-1") if "ISO-8859-1" in options else content)
                r = self.run_tool(template, data, "--dry-run", *options)
                expected = FORM + b"".join(values(*v) for v in printed) if printed else b""
                self.assertEqual(r.stdout, expected)
                err = r.stderr.decode()
                for m in messages:
                    self.assertIn(m, err)
                self.assertEqual(r.returncode, 1 if messages else 0, err)

    def test_exit_codes_and_messages(self):
        template = self.path("t.json", TEMPLATE)
        data = self.path("d.csv", "name,code\r\nA,4006381333931\r\n")
        with socket.socket() as s:  # a port nobody listens on
            s.bind(("127.0.0.1", 0))
            closed = "socket://127.0.0.1:%d" % s.getsockname()[1]
        cases = [
            (["--version"], 0, "krom-print 3.04"),
            ([template, data], 2, "say where the labels go"),
            ([template, data, "--dry-run", "--to", "x.prn"], 2, "exclude each other"),
            ([template, data, "--dry-run", "--copies", "0"], 2, "--copies takes a whole number from 1"),
            ([template, data, "--dry-run", "--on-error=maybe"], 2, "--on-error takes skip or stop"),
            ([template, data, "--bogus"], 2, "unknown option '--bogus'"),
            ([self.path("missing.json"), data, "--dry-run"], 3, "No such file or directory"),
            ([self.path("bad.json", '{"label": {"units": "furlong"}, "fields": []}'), "--dry-run"], 3,
             '"units": must be "dots", "mm" or "in"'),
            ([template, self.path("h.csv", "name\r\nA\r\n"), "--dry-run"], 3, 'the header row names no column "code"'),
            ([template, data, "--to", closed], 3, "cannot open %s (" % closed),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                r = self.run_tool(*args)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(message, (r.stdout + r.stderr).decode())

    def test_copies_and_units(self):
        template = self.path("mm.json", '{"label": {"units": "mm", "width": 100, "form": false, "copies": 2},'
                             ' "fields": [{"type": "text", "x": 5, "y": 2.5, "data": "{a}"}]}')
        r = self.run_tool(template, self.path("d.csv", 'a\r\n"x""y"\r\n'), "--dry-run", "--copies=3")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"the template asks for it", r.stderr)
        self.assertEqual(r.stdout, b'N\r\nq799\r\nA40,20,0,3,1,1,N,"x\\"y"\r\nP1,3\r\n')

    def test_socket_target_and_its_byte_count(self):
        received, server = [], socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen()

        def serve():  # a printer that takes a job a connection
            while True:
                try:
                    conn, _ = server.accept()
                except OSError:
                    return
                with conn:
                    while chunk := conn.recv(65536):
                        received.append(chunk)

        threading.Thread(target=serve, daemon=True).start()
        args = [os.path.join(EXAMPLES, "product_form.json"), os.path.join(EXAMPLES, "product_cases.csv")]
        r = self.run_tool(*args, "--to", "socket://127.0.0.1:%d" % server.getsockname()[1])
        server.close()
        self.assertEqual(r.returncode, 0, r.stderr)
        expected = self.run_tool(*args, "--dry-run").stdout
        self.assertEqual(b"".join(received), expected)
        self.assertIn(b"; %d bytes sent to socket://" % len(expected), r.stderr)

    def test_preview_draws_every_label(self):
        r = self.run_tool(os.path.join(EXAMPLES, "product_form.json"), os.path.join(EXAMPLES, "product_cases.csv"),
                          "--preview", "pv")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(self.path("pv"))), ["label-%04d.png" % i for i in range(1, 7)])
        self.assertEqual(self.read("pv/label-0001.png")[:8], b"\x89PNG\r\n\x1a\n")

    def test_bad_quoting_stops(self):
        r = self.run_tool(self.path("t.json", TEMPLATE), self.path("d.csv", 'name,code\r\nA,4006381333931\r\nx"y,2\r\n'), "--dry-run")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"after record 1: a double quote inside a field", r.stderr)
        self.assertEqual(r.stdout.count(b"P1,1"), 1)  # the good row before it is printed

    def test_ctrl_c_between_labels(self):
        template = self.path("t.json", TEMPLATE)
        proc = subprocess.Popen([KROM_PRINT, template, "-", "--to", "out.prn"], cwd=self.dir, stdin=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdin.write(b"name,code\r\n" + b"".join(b"R%d,4006381333931\r\n" % i for i in range(3)))
        proc.stdin.flush()
        want = FORM + b"".join(values(b"R%d" % i, b"4006381333931") for i in range(3))
        deadline = time.time() + 30
        while time.time() < deadline and (not os.path.exists(self.path("out.prn")) or self.read("out.prn") != want):
            time.sleep(0.02)
        proc.send_signal(signal.SIGINT)
        err = proc.communicate(timeout=30)[1].decode()
        self.assertEqual(proc.returncode, 130, err)
        self.assertIn("stopped: 3 rows printed (3 labels)", err)
        self.assertEqual(self.read("out.prn"), want)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
