#!/usr/bin/python3
"""The dashboard in a real browser: headless Chromium (no network beyond the loopback) opens the
page of a kestrune-cli serve started here, adds an ITG bell aimed at a loopback fake VMS, presses
its alarm button and sees the bell's line arrive in the live log while the fake VMS receives the
alarm.

    dashboard_test.py KESTRUNE_CLI [SCREENSHOT.png]

Exits 77 (skipped) when Chromium, its driver or Selenium is missing.
"""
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
import urllib.request

kWaitSeconds = 20  # bound of every wait for the page or the service


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(77)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")
chromium = shutil.which("chromium")
driver_path = shutil.which("chromedriver")
if not chromium or not driver_path:
    skip("chromium and chromium-driver are not installed")


class FakeVms:
    """Accepts connections on 127.0.0.1 and keeps what each one sent."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.received = []
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            data = b""
            conn.settimeout(kWaitSeconds)
            try:
                while True:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except OSError:
                pass
            conn.close()
            with self.lock:
                self.received.append(data)

    def count(self):
        with self.lock:
            return len(self.received)


def wait_for(predicate, what):
    deadline = time.monotonic() + kWaitSeconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def main():
    cli = sys.argv[1]
    screenshot = sys.argv[2] if len(sys.argv) > 2 else ""
    state = tempfile.mkdtemp(prefix="kestrune-dashboard-")
    vms = FakeVms()
    serve = subprocess.Popen([cli, "serve", "--listen", "127.0.0.1:0", "--state", state],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    browser = None
    try:
        first = serve.stdout.readline()
        match = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", first)
        assert match, "the service printed: " + first
        base = "http://127.0.0.1:" + match.group(1)

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--no-first-run", "--disable-background-networking", "--disable-sync",
                         "--disable-extensions", "--disable-component-update",
                         "--disable-default-apps", "--no-default-browser-check",
                         "--no-proxy-server",
                         "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                         "--window-size=1200,1000", "--lang=ko"):
            options.add_argument(argument)
        browser = webdriver.Chrome(service=Service(driver_path), options=options)
        browser.set_page_load_timeout(kWaitSeconds)
        browser.get(base + "/")
        # A bell change redraws the table: an element found just before may be gone.
        wait = WebDriverWait(browser, kWaitSeconds, ignored_exceptions=[StaleElementReferenceException])
        wait.until(lambda b: b.find_element(By.ID, "add-bell"))
        assert "비상벨" in browser.page_source

        form = browser.find_element(By.ID, "add-bell")
        Select(form.find_element(By.NAME, "kind")).select_by_visible_text("itg")
        form.find_element(By.NAME, "name").send_keys("정문")
        form.find_element(By.NAME, "port").send_keys(str(vms.port))
        camera = form.find_element(By.NAME, "camera")
        camera.clear()
        camera.send_keys("5")
        browser.find_element(By.ID, "add-bell-button").click()
        wait.until(lambda b: b.find_elements(By.CSS_SELECTOR, "#bells tr[data-bell] button.alarm"))
        bells = json.load(urllib.request.urlopen(base + "/api/v1/bells", timeout=kWaitSeconds))
        assert [b["name"] for b in bells] == ["정문"], bells

        wait.until(lambda b: b.find_element(By.CSS_SELECTOR, "#bells tr[data-bell] button.alarm").click() or True)
        wait.until(lambda b: "SENT: 5" in b.find_element(By.ID, "log").text)
        wait_for(lambda: vms.count() >= 1, "the fake VMS to receive the alarm")
        if screenshot:
            browser.save_screenshot(screenshot)
        print("PASS: the page added a bell, raised its alarm and showed its line")
        return 0
    finally:
        if browser is not None:
            browser.quit()
        serve.terminate()
        try:
            code = serve.wait(timeout=kWaitSeconds)
        except subprocess.TimeoutExpired:
            serve.kill()
            code = -1
        shutil.rmtree(state, ignore_errors=True)
        if code != 0:
            print("the service ended with " + str(code))


if __name__ == "__main__":
    sys.exit(main())
