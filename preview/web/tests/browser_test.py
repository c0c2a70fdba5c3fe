#!/usr/bin/python3
"""The virtual printer's page in a real headless Chromium.

Starts krom-preview with --http and --listen on free loopback ports, opens the page and does
what a user does: types a stream and sees its label; zooms (smooth below 1:1, crisp from 1:1
up); clicks a message, a gutter mark or a drawn field and gets its line selected; puts the
cursor on a line and sees its field outlined; hovers and reads the position; switches the grid
and rulers on and turns the view; sets a label size and a resolution; opens a stream with
binary downloads, which fold into chips that Enter and typing cannot get into and that can be
deleted or replaced; drops a picture on a label; makes a permalink and opens it; downloads the
PDF; prints through the library's socket:// target and sees the job arrive without a reload;
and sees the page stop claiming anything once the server is gone. Screenshots go to --artefacts.
Exits 77 (skipped) when Chromium, its driver or Selenium is missing.

    browser_test.py --tool krom-preview --client shipping_label --examples DIR --example PRN
                    [--artefacts DIR] [--screenshot PNG]
"""
import argparse
import io
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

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


def png_of(width, height, grey):
    """An 8-bit greyscale PNG, every pixel `grey`, made without any library."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes([grey]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def pcx_dot():
    """A 1 x 1 black PCX picture (a 1 bit is white)."""
    header = bytearray(128)
    header[0:4] = b"\x0a\x05\x01\x01"
    header[65], header[66], header[68] = 1, 2, 1
    return bytes(header) + b"\xc1\x7f\xc1\xff"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--client", required=True, help="a program that prints through the library to a target")
    ap.add_argument("--examples", required=True, help="the directory the client runs in")
    ap.add_argument("--example", required=True, help="a stream with binary graphics, to open as a file")
    ap.add_argument("--artefacts", help="where the screenshots go")
    ap.add_argument("--screenshot", help="the README's screenshot")
    args = ap.parse_args()

    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        skip("chromium and chromedriver are not installed (Debian chromium, chromium-driver)")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        from selenium.webdriver.support.ui import Select
    except ImportError:
        skip("python3-selenium is not installed")

    artefacts = args.artefacts or tempfile.mkdtemp(prefix="krom-web-shots-")
    os.makedirs(artefacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="krom-web-files-")
    http_port, raw_port = free_port(), free_port()
    tool = subprocess.Popen([args.tool, "--http", f"127.0.0.1:{http_port}", "--listen", f"127.0.0.1:{raw_port}"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    profile = tempfile.mkdtemp(prefix="krom-web-")
    driver = None
    stopped = None
    try:
        said = tool.stdout.readline()
        assert f"http://127.0.0.1:{http_port}/" in said, f"the tool did not say where it listens: {said!r}"
        base = f"http://127.0.0.1:{http_port}/"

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

        def shot(name):
            path = os.path.join(artefacts, name)
            driver.save_screenshot(path)
            print(f"screenshot: {path}")

        def ready():
            wait_for("the page", lambda: js("return document.body.dataset.ready === 'true'"))

        # Before anything rendered, and while the printer does not answer, the page does not
        # say the printer understood every line.
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/render*"]})
        driver.get(base)
        ready()
        wait_for("the failed render", lambda: "did not answer" in js("return document.getElementById('status').textContent"))
        assert not driver.find_elements(By.CSS_SELECTOR, "#messages .none"), "'No messages' shown though nothing rendered"
        driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})

        driver.get(base)
        ready()
        js("window.sameDocument = true")
        wait_for("the first render", lambda: driver.find_elements(By.CSS_SELECTOR, "#messages .none"))
        keys = driver.find_element(By.CSS_SELECTOR, ".CodeMirror textarea")

        def cm(call, *a):
            return js(f"return document.querySelector('.CodeMirror').CodeMirror.{call}", *a)

        def set_text(text):
            cm("setValue(arguments[0])", text)

        def labels():
            return js("""return [...document.querySelectorAll('#labels img')].map(i => ({
                natural: [i.naturalWidth, i.naturalHeight], shown: [i.width, i.height], complete: i.complete,
                crisp: getComputedStyle(i).imageRendering}))""")

        def labels_loaded(n):
            got = labels()
            return got if len(got) == n and all(l["complete"] and l["natural"][0] > 0 for l in got) else None

        def status():
            return js("return document.getElementById('status').textContent")

        # The page sends exactly the bytes it was given: record what it posts.
        def record():
            js("""window.sent = []; window.accepts = []; const send = window.fetch;
                  window.fetch = (url, init) => { if (init && init.method === 'POST') {
                      window.sent.push(init.body); window.accepts.push([url, init.headers.Accept]); }
                    return send(url, init); };""")
        record()

        def last_sent():
            return bytes(js("return Array.from(window.sent[window.sent.length - 1] || [])"))

        def posts():
            return js("return window.sent.length")

        def rendered_after(n):
            wait_for("a render", lambda: posts() > n and status().startswith(("0 labels", "1 label", "2 labels", "3 labels")))

        # ---- typing, line numbers, zoom -------------------------------------------------------
        keys.send_keys('N\nq400\nQ300,24\nA50,50,0,3,1,1,N,"Hello"\nX10,10,2,390,290\nP1\n')
        got = wait_for("the typed label", lambda: labels_loaded(1))[0]
        assert got["natural"] == [400, 300], got
        assert last_sent() == b'N\r\nq400\r\nQ300,24\r\nA50,50,0,3,1,1,N,"Hello"\r\nX10,10,2,390,290\r\nP1\r\n', last_sent()
        assert js("return document.querySelectorAll('.CodeMirror-linenumber').length") >= 7
        # Pasted text with CR LF keeps one line break a line.
        n = posts()
        cm("replaceRange(arguments[0], {line: 5, ch: 0})", "LO1,1,5,5\r\nLO9,9,5,5\r")
        wait_for("the pasted lines", lambda: last_sent().endswith(b"LO1,1,5,5\r\nLO9,9,5,5\r\nP1\r\n"))
        cm("undo()")
        ratio = js("return window.devicePixelRatio")
        driver.find_element(By.CSS_SELECTOR, '.zoom [data-zoom="1"]').click()
        got = wait_for("1:1 zoom", lambda: labels_loaded(1))[0]
        assert got["shown"] == [round(400 / ratio), round(300 / ratio)], got
        assert got["crisp"] == "pixelated", got
        driver.find_element(By.CSS_SELECTOR, '.zoom [data-zoom="2"]').click()
        got = wait_for("2x zoom", lambda: labels_loaded(1))[0]
        assert got["shown"] == [round(800 / ratio), round(600 / ratio)], got
        assert got["crisp"] == "pixelated", got
        driver.find_element(By.CSS_SELECTOR, '.zoom [data-zoom="fit"]').click()
        got = wait_for("fit zoom", lambda: labels_loaded(1))[0]
        assert abs(got["shown"][0] * 300 - got["shown"][1] * 400) <= 400, got   # the label's own aspect
        assert got["crisp"] == "pixelated", got    # fit enlarges this small label: crisp
        # A label larger than the column is made smaller in Fit: smoothed, so small text stays legible.
        n = posts()
        set_text('N\nq1600\nQ400,24\nA50,50,0,1,1,1,N,"small"\nP1\n')
        rendered_after(n)
        got = wait_for("the wide label", lambda: labels_loaded(1) and labels()[0]["natural"] == [1600, 400] and labels())[0]
        assert got["shown"][0] * ratio < 1600 and got["crisp"] == "auto", got

        # ---- messages: the list, the gutter, the line under the cursor ------------------------
        n = posts()
        set_text('N\nq400\nWHAT IS THIS\nA10,10,0,3,1,1,N,"ok"\nA380,10,0,3,1,1,N,"off"\nP1\n')
        rendered_after(n)
        buttons = wait_for("the messages", lambda: len(driver.find_elements(By.CSS_SELECTOR, "#messages button")) == 2
                           and driver.find_elements(By.CSS_SELECTOR, "#messages button"))
        assert "line 3" in buttons[0].text and "unknown command" in buttons[0].text, buttons[0].text
        assert "line 5 (warning)" in buttons[1].text and "partly off the label" in buttons[1].text, buttons[1].text
        marks = js("""return [...document.querySelectorAll('.CodeMirror-gutter-wrapper')].map(g => [
            g.parentElement.querySelector('.CodeMirror-linenumber')?.textContent,
            g.querySelector('.gutter-mark')?.className]).filter(x => x[1])""")
        assert marks == [["3", "gutter-mark error"], ["5", "gutter-mark warning"]], marks
        buttons[0].click()
        assert cm("getSelection()") == "WHAT IS THIS", cm("getSelection()")
        assert js("return document.activeElement === document.querySelector('.CodeMirror textarea')")
        ActionChains(driver).click(driver.find_elements(By.CSS_SELECTOR, ".gutter-mark.warning")[0]).perform()
        assert cm("getSelection()") == 'A380,10,0,3,1,1,N,"off"', cm("getSelection()")
        cm("setCursor({line: 3, ch: 2})")
        cursor = driver.find_element(By.ID, "cursor").text
        assert cursor.startswith("Line 4: A text") and "x,y,rotation,font" in cursor, cursor
        cm("setCursor({line: 1, ch: 0})")
        assert driver.find_element(By.ID, "cursor").text.startswith("Line 2: q label width")
        cm("setCursor({line: 2, ch: 0})")
        assert "no command the printer knows" in driver.find_element(By.ID, "cursor").text

        # ---- click and see: fields and lines, position, grid, rulers, turn ----------------------
        n = posts()
        set_text('N\nq400\nQ200,24\nA50,40,0,3,1,1,N,"Hello"\nX10,100,4,390,190\nLO200,120,100,20\nP1\n')
        rendered_after(n)
        wait_for("the field label", lambda: labels_loaded(1))
        driver.find_element(By.CSS_SELECTOR, '.zoom [data-zoom="1"]').click()
        img = driver.find_element(By.CSS_SELECTOR, "#labels img")

        def at_dot(x, y):
            # Selenium's offsets are from the element's centre, in CSS pixels.
            w, h = js("const r = arguments[0].getBoundingClientRect(); return [r.width, r.height]", img)
            return ActionChains(driver).move_to_element_with_offset(img, round(x / ratio - w / 2), round(y / ratio - h / 2))

        at_dot(250, 130).click().perform()
        assert cm("getSelection()") == "LO200,120,100,20", cm("getSelection()")   # the line, not the box round it
        at_dot(60, 50).click().perform()
        assert cm("getSelection()") == 'A50,40,0,3,1,1,N,"Hello"', cm("getSelection()")
        at_dot(12, 150).perform()
        pos = driver.find_element(By.ID, "pos").text
        assert "x 12, y 150 dots" in pos and "1.5 × 18.8 mm" in pos, pos
        # The cursor on a line outlines its field.
        cm("setCursor({line: 4, ch: 0})")
        outline = js("""const o = document.querySelector('.outline'), i = document.querySelector('#labels img');
            const a = o.getBoundingClientRect(), b = i.getBoundingClientRect();
            return [a.left - b.left, a.top - b.top, a.width, a.height].map(v => Math.round(v * devicePixelRatio))""")
        assert outline == [10, 100, 380, 90], outline
        cm("setCursor({line: 1, ch: 0})")
        assert not driver.find_elements(By.CSS_SELECTOR, ".outline")
        driver.find_element(By.ID, "grid").click()
        driver.find_element(By.ID, "rulers").click()
        assert js("const g = document.querySelector('.grid'); return !g.hidden && getComputedStyle(g).backgroundImage.includes('gradient')")
        assert js("return [...document.querySelectorAll('.ruler')].every(r => !r.hidden && r.width > 0)")
        shot("grid-and-rulers.png")
        # A turned view: the picture's box turns; a click still finds the field under it.
        Select(driver.find_element(By.ID, "rotate")).select_by_value("90")
        box = js("const r = document.querySelector('#labels img').getBoundingClientRect(); return [r.width, r.height]")
        assert abs(box[0] * ratio - 200) <= 1 and abs(box[1] * ratio - 400) <= 1, box
        # Dot (250, 130) of the label lies, turned a quarter clockwise, at (200 - 130, 250) on screen.
        corner = js("const r = document.querySelector('#labels img').getBoundingClientRect(); return [r.left, r.top]")
        ActionChains(driver).move_to_element_with_offset(driver.find_element(By.TAG_NAME, "body"), 0, 0).perform()
        js("""const r = document.querySelector('#labels img');
              const x = arguments[0] + 70.5 / devicePixelRatio, y = arguments[1] + 250.5 / devicePixelRatio;
              r.dispatchEvent(new MouseEvent('click', {clientX: x, clientY: y, bubbles: true}));""", *corner)
        assert cm("getSelection()") == "LO200,120,100,20", cm("getSelection()")
        shot("turned.png")
        Select(driver.find_element(By.ID, "rotate")).select_by_value("0")
        driver.find_element(By.ID, "grid").click()
        driver.find_element(By.ID, "rulers").click()
        driver.find_element(By.CSS_SELECTOR, '.zoom [data-zoom="fit"]').click()

        # ---- size and density -------------------------------------------------------------------
        n = posts()
        set_text('N\nA10,10,0,5,1,1,N,"W"\nP1\n')
        rendered_after(n)
        assert wait_for("the default size", lambda: labels_loaded(1))[0]["natural"] == [812, 1218]
        n = posts()
        driver.find_element(By.ID, "width").send_keys("2")
        driver.find_element(By.ID, "length").send_keys("1")
        wait_for("the sized label", lambda: labels_loaded(1) and labels()[0]["natural"] == [406, 203])
        Select(driver.find_element(By.ID, "unit")).select_by_value("mm")
        assert driver.find_element(By.ID, "width").get_attribute("value") == "50.8"
        for dpi, size in (("600", [1200, 600]), ("152", [304, 152]), ("300", [600, 300]), ("203", [406, 203])):
            Select(driver.find_element(By.ID, "dpi")).select_by_value(dpi)
            wait_for(f"{dpi} dpi", lambda: labels_loaded(1) and labels()[0]["natural"] == size)
        assert "dpi=203&width=406&length=203" in js("return window.accepts[window.accepts.length - 1][0]")
        driver.find_element(By.ID, "width").clear()
        driver.find_element(By.ID, "length").clear()
        Select(driver.find_element(By.ID, "unit")).select_by_value("in")
        wait_for("the default size again", lambda: labels_loaded(1) and labels()[0]["natural"] == [812, 1218])

        # ---- binary downloads fold into chips --------------------------------------------------
        dot = pcx_dot()
        stream = b'N\r\nq400\r\nQ100,0\r\nGM"DOT"' + str(len(dot)).encode() + b"\r\n" + dot + b'GG10,10,"DOT"\r\nP1\r\n'
        path = os.path.join(work, "dot.prn")
        with open(path, "wb") as f:
            f.write(stream)
        n = posts()
        driver.find_element(By.ID, "file").send_keys(path)
        rendered_after(n)
        assert last_sent() == stream
        chips = wait_for("the chip", lambda: js("return [...document.querySelectorAll('.chip-text')].map(c => c.textContent)"))
        assert chips == [f'GM "DOT" {len(dot)} bytes'], chips
        # Enter at the end of the line above the download, and typing there, leave its bytes
        # alone; so does Enter right after it (the cursor steps over the chip as one).
        cm("setCursor({line: 2, ch: 6})")
        keys.send_keys(Keys.ENTER, "D5", Keys.RIGHT, Keys.RIGHT, Keys.ENTER)
        want = stream.replace(b"Q100,0\r\n", b"Q100,0\r\nD5\r\n", 1).replace(b'GG10', b'\r\nGG10', 1)
        wait_for("the edited bytes", lambda: last_sent() == want)
        wait_for("the edit's render", lambda: status().startswith("1 label, 0 messages"))
        assert js("return document.querySelector('.chip-text').textContent") == chips[0]
        # The chip is deleted as a whole.
        n = posts()
        driver.find_element(By.CSS_SELECTOR, ".chip-delete").click()
        rendered_after(n)
        assert b"GM" not in last_sent() and b"\x0a\x05" not in last_sent()
        wait_for("the missing graphic's message", lambda: 'graphic "DOT" is not in the printer' in
                 js("return document.getElementById('messages').textContent"))
        cm("undo()")
        wait_for("the chip back", lambda: js("return document.querySelectorAll('.chip').length") == 1)
        # Replaced by a PNG: the same name, a new picture.
        png = os.path.join(work, "square.png")
        with open(png, "wb") as f:
            f.write(png_of(16, 8, 0))
        n = posts()
        driver.find_element(By.CSS_SELECTOR, ".chip-replace").click()
        driver.find_element(By.ID, "replace-file").send_keys(png)
        rendered_after(n)
        text = js("return document.querySelector('.chip-text').textContent")
        assert text.startswith('GM "DOT" ') and text != chips[0], text
        items = wait_for("the new picture", lambda: js("""const d = document.querySelector('#labels details li');
            return d && d.textContent.includes('16 × 8') && d.textContent"""))
        assert "GG at 10,10" in items, items
        # The shipping label's stream: four downloads, four chips, sent byte for byte.
        n = posts()
        driver.find_element(By.ID, "file").send_keys(os.path.abspath(args.example))
        wait_for("the example's labels", lambda: posts() > n and labels_loaded(3))
        with open(args.example, "rb") as f:
            example_bytes = f.read()
        assert last_sent() == example_bytes, "the stream sent is not the file's bytes"
        chips = js("return [...document.querySelectorAll('.chip-text')].map(c => c.textContent)")
        assert len(chips) == 4 and chips[0].startswith('GM "logo" ') and chips[3].startswith('ES "a" soft font'), chips
        cm("setCursor({line: 0, ch: 0})")
        js("document.activeElement.blur()")
        shot("chips.png")

        # ---- a picture dropped on a label ---------------------------------------------------------
        def drop_picture(grey, x, y):
            n = posts()
            js("""const img = document.querySelector('#labels img'), r = img.getBoundingClientRect();
                  const dt = new DataTransfer();
                  dt.items.add(new File([new Uint8Array(arguments[0])], 'grey.png', {type: 'image/png'}));
                  const at = {clientX: r.left + (arguments[1] + 0.5) * r.width / img.naturalWidth,
                              clientY: r.top + (arguments[2] + 0.5) * r.height / img.naturalHeight};
                  img.dispatchEvent(new DragEvent('dragover', {dataTransfer: dt, bubbles: true, cancelable: true, ...at}));
                  img.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true, ...at}));""",
               list(png_of(40, 20, grey)), x, y)
            rendered_after(n)

        def picture_dots(x, y, w, h):
            png_url = js("return document.querySelector('#labels img').src")
            data = bytes(driver.execute_async_script("""const done = arguments[arguments.length - 1];
                fetch(arguments[0]).then(r => r.arrayBuffer()).then(b => done(Array.from(new Uint8Array(b))));""", png_url))
            from PIL import Image
            pic = Image.open(io.BytesIO(data)).convert("L")
            return sum(1 for j in range(y, y + h) for i in range(x, x + w) if pic.getpixel((i, j)) < 128)

        n = posts()
        set_text('N\nq300\nQ100,0\nP1\n')
        rendered_after(n)
        wait_for("the empty label", lambda: labels_loaded(1))
        drop_picture(100, 30, 20)
        sent = last_sent()
        assert b'GG30,20,"IMG1"\r\nP1\r\n' in sent and sent.startswith(b'N\r\nq300\r\nQ100,0\r\nGM"IMG1"'), sent[:60]
        wait_for("the dropped picture", lambda: labels_loaded(1))
        assert picture_dots(30, 20, 40, 20) == 800    # grey 100 is darker than mid-grey: all black
        Select(driver.find_element(By.ID, "dither")).select_by_value("dither")
        drop_picture(100, 200, 50)
        assert b'GG200,50,"IMG2"' in last_sent()
        wait_for("the dithered picture", lambda: labels_loaded(1))
        dithered = picture_dots(200, 50, 40, 20)
        assert 400 < dithered < 700, dithered          # about 61 % black
        assert [c.startswith('GM "IMG') for c in js("return [...document.querySelectorAll('.chip-text')].map(c => c.textContent)")] == [True, True]

        # ---- permalink ----------------------------------------------------------------------
        linked = 'N\nq300\nQ120,24\nA20,20,0,4,1,1,N,"shared \x80 5"\nP1\n'
        set_text(linked)
        Select(driver.find_element(By.ID, "dpi")).select_by_value("300")
        driver.find_element(By.ID, "permalink").click()
        link = wait_for("the link", lambda: "#" in driver.current_url and "s=" in driver.current_url and driver.current_url)
        assert "dpi=300" in link and "in the address bar" in status(), status()
        want = bytes(js("return Array.from(window.sent[window.sent.length - 1])"))
        driver.get("about:blank")
        driver.get(link)
        ready()
        wait_for("the linked label", lambda: labels_loaded(1))
        assert cm("getValue()").replace("\n", "\r\n") == linked.replace("\n", "\r\n").replace("\x80", "\ue080")
        assert js("return document.getElementById('dpi').value") == "300"
        assert labels()[0]["natural"] == [300, 120]
        js("window.sameDocument = true")
        record()
        keys = driver.find_element(By.CSS_SELECTOR, ".CodeMirror textarea")
        # Above 64 KB no link is made.
        set_text("N\n" + "A1,1,0,1,1,1,N,\"x\"\n" * 4000)
        driver.find_element(By.ID, "permalink").click()
        wait_for("the refusal", lambda: "up to 64 KB" in status())
        Select(driver.find_element(By.ID, "dpi")).select_by_value("203")

        # ---- PDF --------------------------------------------------------------------------
        set_text('N\nq400\nQ200,24\nA20,20,0,4,1,1,N,"PDF"\nP2\n')
        wait_for("the PDF's labels", lambda: labels_loaded(2))
        js("""window.blobs = []; const make = URL.createObjectURL;
              URL.createObjectURL = (b) => { window.blobs.push(b); return make(b); };
              window.requests = []; const send = window.fetch;
              window.fetch = (url, init) => { window.requests.push([url, init && init.headers && init.headers.Accept]);
                                              return send(url, init); };""")
        Select(driver.find_element(By.ID, "rotate")).select_by_value("90")
        driver.find_element(By.ID, "pdf").click()
        wait_for("the PDF answer", lambda: status().startswith(("labels.pdf", "No PDF")))
        url, accept = js("return window.requests[window.requests.length - 1]")
        assert accept == "application/pdf" and "rotate=90" in url, (url, accept)
        if status().startswith("labels.pdf"):
            head = bytes(driver.execute_async_script("""const done = arguments[arguments.length - 1];
                window.blobs[0].arrayBuffer().then(b => done(Array.from(new Uint8Array(b).slice(0, 5))));"""))
            assert head == b"%PDF-", head
        else:
            print(f"NOTE: this server makes no PDF yet: {status()}")
        Select(driver.find_element(By.ID, "rotate")).select_by_value("0")

        # ---- the live printer ------------------------------------------------------------------
        client = subprocess.run([os.path.abspath(args.client), f"socket://127.0.0.1:{raw_port}"], cwd=args.examples,
                                capture_output=True, text=True, timeout=30)
        assert client.returncode == 0, client.stderr
        job = wait_for("the live job", lambda: driver.find_elements(By.CSS_SELECTOR, "#jobs li"))[0]
        assert "127.0.0.1" in job.text, job.text
        wait_for("the job's pictures", lambda: js(
            "return [...document.querySelectorAll('#jobs img')].filter(i => i.complete && i.naturalWidth == 812).length") == 3)
        assert js("return window.sameDocument === true"), "the page was reloaded"
        # A wide label's thumbnail stays inside its card.
        with socket.create_connection(("127.0.0.1", raw_port)) as s:
            s.sendall(b"N\r\nq1600\r\nQ100,0\r\nX0,0,4,1600,100\r\nP1\r\n")
        wait_for("the wide job", lambda: js(
            "return [...document.querySelectorAll('#jobs img')].some(i => i.complete && i.naturalWidth == 1600)"))
        inside = js("""const i = [...document.querySelectorAll('#jobs img')].find(i => i.naturalWidth == 1600);
            const c = i.closest('.job').getBoundingClientRect(), r = i.getBoundingClientRect();
            return [r.left >= c.left && r.right <= c.right && Math.abs((r.width - 2) / (r.height - 2) - 16) < 0.5,  // inside its 1-pixel border
                    c.left, c.right, r.left, r.right, r.width, r.height]""")
        assert inside[0], f"the wide thumbnail overflows its card or lost its aspect: {inside}"
        # The hint breaks between words only.
        split_words = js("""const p = document.getElementById('live-hint'), t = p.firstChild, out = [];
            for (const m of t.textContent.matchAll(/\\S+/g)) {
              const r = document.createRange(); r.setStart(t, m.index); r.setEnd(t, m.index + m[0].length);
              const lines = new Set([...r.getClientRects()].map(x => Math.round(x.top)));
              if (lines.size > 1) out.push(m[0]);
            }
            return out""")
        assert split_words == [], split_words
        # The job opens in the editor, unchanged, and renders there.
        n = posts()
        jobs = driver.find_elements(By.CSS_SELECTOR, "#jobs li")
        shipping = [j for j in jobs if "3 labels" in j.text][0]
        shipping.find_element(By.TAG_NAME, "button").click()
        wait_for("the job's render", lambda: posts() > n)
        wait_for("the job in the editor", lambda: status().startswith("3 labels") and labels_loaded(3))
        assert 'A40,200,0,4,1,1,N,"Marta Kowalczyk"' in cm("getValue()")
        stream = bytes(driver.execute_async_script("""const done = arguments[arguments.length - 1];
            const url = [...document.querySelectorAll('#jobs li')].find(j => j.textContent.includes('3 labels')).dataset.stream;
            fetch(url).then(r => r.arrayBuffer()).then(b => done(Array.from(new Uint8Array(b))));""") or [])
        assert stream and last_sent() == stream, "the job opened in the editor is not the job's bytes"
        # The page keeps to its own Content-Security-Policy and raises no script error.
        problems = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"
                    and "favicon" not in e["message"] and "ERR_BLOCKED_BY_CLIENT" not in e["message"]]
        assert not problems, problems
        cm("setCursor({line: 36, ch: 3})")
        js("document.activeElement.blur()")
        time.sleep(0.3)
        shot("web-page.png")
        if args.screenshot:
            driver.save_screenshot(args.screenshot)
            print(f"screenshot: {args.screenshot}")

        # ---- the server is gone ----------------------------------------------------------------
        tool.send_signal(signal.SIGINT)
        stopped = tool.wait(timeout=15)
        set_text('N\nq200\nP1\n')
        wait_for("the failed render", lambda: "did not answer" in status())
        assert not driver.find_elements(By.CSS_SELECTOR, "#messages .none"), "'No messages' shown with the server gone"
        assert js("return document.getElementById('messages').children.length") == 0
    finally:
        if driver:
            driver.quit()
        if stopped is None:
            tool.send_signal(signal.SIGINT)
            try:
                stopped = tool.wait(timeout=15)
            except subprocess.TimeoutExpired:
                tool.kill()
                stopped = "killed"
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    assert stopped == 0, f"krom-preview did not stop cleanly: {stopped}; said: {tool.stdout.read()}"
    print("browser tests passed")


if __name__ == "__main__":
    main()
