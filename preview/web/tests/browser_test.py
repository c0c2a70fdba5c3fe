#!/usr/bin/python3
"""The virtual printer's page in a real headless Chromium.

Starts krom-preview with --http and --listen on free loopback ports, opens the page and checks
what a user does: type a stream and see its label at its size; click a message and get its line
selected; print through the library's socket:// target and see the job arrive without a reload.
Exits 77 (skipped) when Chromium, its driver or Selenium is missing.

    browser_test.py --tool krom-preview --client shipping_label --examples DIR --example PRN [--screenshot PNG]
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout=20.0):
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--client", required=True, help="a program that prints through the library to a target")
    ap.add_argument("--examples", required=True, help="the directory the client runs in")
    ap.add_argument("--example", required=True, help="a stream with a binary graphic, to open as a file")
    ap.add_argument("--screenshot")
    args = ap.parse_args()

    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        skip("chromium and chromedriver are not installed (Debian chromium, chromium-driver)")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
    except ImportError:
        skip("python3-selenium is not installed")

    http_port, raw_port = free_port(), free_port()
    tool = subprocess.Popen([args.tool, "--http", f"127.0.0.1:{http_port}", "--listen", f"127.0.0.1:{raw_port}"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    profile = tempfile.mkdtemp(prefix="krom-web-")
    driver = None
    try:
        said = tool.stdout.readline()
        assert f"http://127.0.0.1:{http_port}/" in said, f"the tool did not say where it listens: {said!r}"

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1600,1000", f"--user-data-dir={profile}"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
        driver.set_script_timeout(20)
        js = driver.execute_script

        driver.get(f"http://127.0.0.1:{http_port}/")
        wait_for("the page", lambda: js("return document.body.dataset.ready === 'true'"))
        js("window.sameDocument = true")
        editor = driver.find_element(By.ID, "editor")

        def labels():
            return js("""return [...document.querySelectorAll('#labels img')].map(i => ({
                natural: [i.naturalWidth, i.naturalHeight], shown: [i.width, i.height], complete: i.complete}))""")

        def labels_loaded(n):
            got = labels()
            return got if len(got) == n and all(l["complete"] and l["natural"][0] > 0 for l in got) else None

        # Typing a stream renders it (debounced): one 400 x 300 dot label.
        editor.send_keys('N\nq400\nQ300,24\nA50,50,0,3,1,1,N,"Hello"\nX10,10,2,390,290\nP1\n')
        got = wait_for("the typed label", lambda: labels_loaded(1))[0]
        assert got["natural"] == [400, 300], got
        # The stream sent is CR LF, exactly what a program would send.
        assert js("return document.getElementById('eol').value") == "crlf"
        ratio = js("return window.devicePixelRatio")
        driver.find_element(By.CSS_SELECTOR, '.zoom [data-zoom="1"]').click()
        got = wait_for("1:1 zoom", lambda: labels_loaded(1))[0]
        assert got["shown"] == [round(400 / ratio), round(300 / ratio)], got
        driver.find_element(By.CSS_SELECTOR, '.zoom [data-zoom="2"]').click()
        got = wait_for("2x zoom", lambda: labels_loaded(1))[0]
        assert got["shown"] == [round(800 / ratio), round(600 / ratio)], got
        driver.find_element(By.CSS_SELECTOR, '.zoom [data-zoom="fit"]').click()
        got = wait_for("fit zoom", lambda: labels_loaded(1))[0]
        assert abs(got["shown"][0] * 300 - got["shown"][1] * 400) <= 400, got   # the label's own aspect

        # An unknown command names its line; clicking the message selects that line.
        js("const e = document.getElementById('editor'); e.value = ''; e.dispatchEvent(new Event('input'))")
        editor.send_keys('N\nq400\nWHAT IS THIS\nA10,10,0,3,1,1,N,"ok"\nP1\n')
        button = wait_for("the message", lambda: driver.find_elements(By.CSS_SELECTOR, "#messages button"))[0]
        assert "line 3" in button.text, button.text
        button.click()
        selected = js("const e = document.getElementById('editor');"
                      "return e.value.slice(e.selectionStart, e.selectionEnd)")
        assert selected == "WHAT IS THIS", repr(selected)
        assert js("return document.activeElement.id") == "editor"

        # The page sends exactly the bytes it was given: record what it posts.
        js("""window.sent = []; const send = window.fetch;
              window.fetch = (url, init) => { if (init && init.method === 'POST') window.sent.push(init.body);
                                              return send(url, init); };""")

        def last_sent():
            return bytes(js("return Array.from(window.sent[window.sent.length - 1] || [])"))

        # A chosen .prn file with a binary graphic (CR, lone LF, NUL bytes) renders unchanged.
        example = args.example
        driver.find_element(By.ID, "file").send_keys(os.path.abspath(example))
        wait_for("the chosen file's render", lambda: js("return window.sent.length") > 0)
        wait_for("the chosen file's labels", lambda: labels_loaded(3))
        with open(example, "rb") as f:
            example_bytes = f.read()
        assert last_sent() == example_bytes, "the stream sent is not the file's bytes"
        # An edit after the graphic leaves the graphic's bytes as they were.
        posts = js("return window.sent.length")
        editor.send_keys(Keys.CONTROL, Keys.END)
        editor.send_keys("\nP1\n")
        wait_for("the edited stream's render", lambda: js("return window.sent.length") > posts
                 and last_sent() == example_bytes + b"\r\nP1\r\n")

        # A dropped file with mixed line ends, a lone CR and a NUL byte goes out as it came in.
        dropped = b'N\r\nq400\r\nQ200,24\nA10,10,0,3,1,1,N,"a\x00b"\r\n\rX5,5,1,395,195\r\nP1\r\n'
        posts = js("return window.sent.length")
        js("""const dt = new DataTransfer();
              dt.items.add(new File([new Uint8Array(arguments[0])], 'dropped.prn'));
              document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true}));""",
           list(dropped))
        wait_for("the dropped file's render", lambda: js("return window.sent.length") > posts)
        assert last_sent() == dropped, last_sent()
        wait_for("the dropped file's label", lambda: labels_loaded(1))

        # A label printed through the library's socket:// target arrives without a reload.
        client = subprocess.run([os.path.abspath(args.client), f"socket://127.0.0.1:{raw_port}"], cwd=args.examples,
                                capture_output=True, text=True, timeout=30)
        assert client.returncode == 0, client.stderr
        job = wait_for("the live job", lambda: driver.find_elements(By.CSS_SELECTOR, "#jobs li"))[0]
        assert "127.0.0.1" in job.text, job.text
        wait_for("the job's pictures", lambda: js(
            "return [...document.querySelectorAll('#jobs img')].filter(i => i.complete && i.naturalWidth == 812).length") == 3)
        assert js("return window.sameDocument === true"), "the page was reloaded"

        # The job opens in the editor, unchanged, and renders there.
        posts = js("return window.sent.length")
        job.find_element(By.TAG_NAME, "button").click()
        wait_for("the job's render", lambda: js("return window.sent.length") > posts)
        wait_for("the job in the editor", lambda: js("return document.getElementById('status').textContent")
                 .startswith("3 labels") and labels_loaded(3))
        assert 'A40,200,0,4,1,1,N,"Marta Kowalczyk"' in editor.get_attribute("value")
        assert all(l["natural"] == [812, 1218] for l in labels())
        stream = bytes(driver.execute_async_script("""const done = arguments[arguments.length - 1];
            const url = document.querySelector('#jobs li').dataset.stream;
            fetch(url).then(r => r.arrayBuffer()).then(b => done(Array.from(new Uint8Array(b))));""") or [])
        assert stream and last_sent() == stream, "the job opened in the editor is not the job's bytes"
        # The page keeps to its own Content-Security-Policy and raises no script error.
        problems = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"
                    and "favicon" not in e["message"]]
        assert not problems, problems
        if args.screenshot:
            js("document.getElementById('editor').setSelectionRange(0, 0); document.activeElement.blur()")
            time.sleep(0.3)
            driver.save_screenshot(args.screenshot)
            print(f"screenshot: {args.screenshot}")
    finally:
        if driver:
            driver.quit()
        tool.send_signal(signal.SIGINT)
        try:
            rc = tool.wait(timeout=15)
        except subprocess.TimeoutExpired:
            tool.kill()
            rc = "killed"
        shutil.rmtree(profile, ignore_errors=True)
    assert rc == 0, f"krom-preview did not stop cleanly: {rc}; said: {tool.stdout.read()}"
    print("browser tests passed")


if __name__ == "__main__":
    main()
