#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The page in headless Chromium, served on 127.0.0.1: every fixture picture
opened through #open and drawn as mag2png's PNG shows it, with maginfo's
facts; a PNG picture saved as MAG as png2mag writes it; a transition's
frames as quoralen's; no request after the page has loaded.  A screenshot
of the page is kept in ARTIFACTS.

usage: check_page.py WEB_DIR FIXTURES ARTIFACTS"""
import base64
import functools
import http.server
import io
import json
import os
import struct
import sys
import tempfile
import threading
import time
import zipfile
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select
from selenium.webdriver.support.ui import WebDriverWait

web, fixtures, artifacts = sys.argv[1:4]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def png_rgba(path):
    """(width, height, RGBA bytes) of a PNG file of palette or RGB pixels."""
    data = open(path, "rb").read()
    at, idat, palette = 8, b"", b""
    while at < len(data):
        length, = struct.unpack(">I", data[at:at + 4])
        name, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
        elif name == b"PLTE":
            palette = body
        elif name == b"IDAT":
            idat += body
    channels = {2: 3, 3: 1, 6: 4}[kind]
    raw = zlib.decompress(idat)
    row_bytes = (width * channels * depth + 7) // 8
    step = max(1, channels * depth // 8)
    rows, previous, at = [], bytearray(row_bytes), 0
    for _ in range(height):
        kind_of_filter, row = raw[at], bytearray(raw[at + 1:at + 1 + row_bytes])
        at += 1 + row_bytes
        for x in range(row_bytes):
            a = row[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind_of_filter == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind_of_filter == 2:
                row[x] = (row[x] + b) & 0xFF
            elif kind_of_filter == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(row))
        previous = row
    out = bytearray()
    for row in rows:
        for x in range(width):
            if kind == 3:
                bit = x * depth
                index = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1)
                out += palette[3 * index:3 * index + 3] + b"\xff"
            elif kind == 2:
                out += row[3 * x:3 * x + 3] + b"\xff"
            else:
                out += row[4 * x:4 * x + 4]
    return width, height, bytes(out)


class CountingHandler(http.server.SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, *args):
        CountingHandler.requests.append(self.path)


server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(CountingHandler, directory=web))
threading.Thread(target=server.serve_forever, daemon=True).start()
downloads = tempfile.mkdtemp()
options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1400,1200", "--user-data-dir=" + tempfile.mkdtemp()):
    options.add_argument(argument)
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
wait = WebDriverWait(driver, 20)
driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})

CANVAS = """const c = document.getElementById('picture');
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let s = '';
for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
return [c.width, c.height, btoa(s)];"""


def canvas():
    width, height, pixels = driver.execute_script(CANVAS)
    return width, height, base64.b64decode(pixels)


def open_pictures(*names):
    count = len(driver.find_elements(By.CSS_SELECTOR, "#pictures li"))
    driver.find_element(By.ID, "open").send_keys("\n".join(os.path.join(fixtures, n) for n in names))
    try:
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#pictures li")) == count + len(names))
    except Exception:
        print("the page says:", driver.find_element(By.ID, "message").text,
              driver.execute_script("return [document.getElementById('open').files.length, document.getElementById('pictures').innerHTML]"))
        for entry in driver.get_log("browser"):
            print("console:", entry["message"])
        raise


def shown_facts():
    return {dd.get_attribute("data-key"): dd.text
            for dd in driver.find_elements(By.CSS_SELECTOR, "#facts dd")}


def as_shown(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, dict):
        return json.dumps(value, separators=(",", ":"))
    return str(value)


def downloaded(name):
    path = os.path.join(downloads, name)
    WebDriverWait(driver, 30).until(lambda d: os.path.exists(path))
    return open(path, "rb").read()


try:
    driver.get("http://127.0.0.1:%d/index.html" % server.server_address[1])
    wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "yes")
    loaded = len(CountingHandler.requests)

    pictures = sorted(n for n in os.listdir(fixtures) if n.endswith(".mag") and not n.startswith("image"))
    for name in pictures:
        open_pictures(name)
        check(canvas() == png_rgba(os.path.join(fixtures, "shown", name[:-3] + "png")),
              name + ": the canvas shows mag2png's pixels")
        expected = json.load(open(os.path.join(fixtures, name + ".json")))
        del expected["file"], expected["file_hex"]
        check(shown_facts() == {k: as_shown(v) for k, v in expected.items()},
              name + ": the facts are maginfo's")

    # An MSX picture at its shown size (rows twice), and zoomed.
    next(li for li in driver.find_elements(By.CSS_SELECTOR, "#pictures li")
         if li.text.startswith("msx-screen6.mag")).click()
    aspect = Select(driver.find_element(By.ID, "aspect"))
    aspect.select_by_value("shown")
    check(canvas() == png_rgba(os.path.join(fixtures, "aspect", "msx-screen6.png")),
          "the canvas shows mag2png's picture at its shown size")
    aspect.select_by_value("stored")
    Select(driver.find_element(By.ID, "zoom")).select_by_value("3")
    width, height, stored = png_rgba(os.path.join(fixtures, "shown", "msx-screen6.png"))
    zoomed = b"".join(b"".join(stored[4 * (y // 3 * width + x // 3):][:4] for x in range(3 * width))
                      for y in range(3 * height))
    check(canvas() == (3 * width, 3 * height, zoomed), "the canvas shows the picture zoomed 3x")
    Select(driver.find_element(By.ID, "zoom")).select_by_value("1")
    driver.find_element(By.ID, "save-png").click()
    downloaded("msx-screen6.png")
    check(png_rgba(os.path.join(downloads, "msx-screen6.png")) ==
          png_rgba(os.path.join(fixtures, "shown", "msx-screen6.png")),
          "a picture saved as PNG holds mag2png's pixels")

    for name in ("background", "layer"):
        open_pictures(name + ".png")
        driver.find_element(By.ID, "save-mag").click()
        check(downloaded(name + ".mag") == open(os.path.join(fixtures, name + ".mag"), "rb").read(),
              name + ".png saved as MAG is png2mag's file")

    opened = [li.text.split(" (")[0] for li in driver.find_elements(By.CSS_SELECTOR, "#pictures li")]
    Select(driver.find_element(By.ID, "background")).select_by_index(opened.index("background.mag"))
    Select(driver.find_element(By.ID, "layer")).select_by_index(opened.index("layer.mag"))
    Select(driver.find_element(By.ID, "kind")).select_by_value("wipe-right")
    frames = driver.find_element(By.ID, "frames")
    frames.clear()
    frames.send_keys("8")
    driver.find_element(By.ID, "save-zip").click()
    archive = zipfile.ZipFile(io.BytesIO(downloaded("transition.zip")))
    names = archive.namelist()
    check(names == ["image%x.mag" % k for k in range(8)], "the zip holds the 8 frames")
    frame_dir = tempfile.mkdtemp()
    archive.extractall(frame_dir)
    for name in names:
        open_pictures(os.path.join(frame_dir, name))
        check(canvas() == png_rgba(os.path.join(fixtures, "shown", name[:-3] + "png")),
              name + ": the transition's frame is quoralen's")
    driver.find_element(By.ID, "save-gif").click()
    check(downloaded("transition.gif")[:6] == b"GIF89a", "the transition is saved as a GIF")
    driver.find_element(By.ID, "play").click()
    check(len(CountingHandler.requests) == loaded,
          "no request after load: " + " ".join(CountingHandler.requests[loaded:]))
    os.makedirs(artifacts, exist_ok=True)
    driver.save_screenshot(os.path.join(artifacts, "page.png"))
finally:
    driver.quit()
    server.shutdown()

if failures:
    sys.exit(1)
print("the page passed every check")
