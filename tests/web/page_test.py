#!/usr/bin/env python3
"""The browser build's page in headless Chromium, driven over the DevTools
protocol (tools/devtools.py): every pixel of the canvas against the pattern
model before and after a resume and across full screen (left by the
program and by the page), the built-in keys,
the error dialog's answers, and the exit status each ends with.

    page_test.py BUILD_WEB MATCHER CASE

CASE is picture, pausing-keys, ending-keys, dialog or critical-error. BUILD_WEB is the browser
build's folder, MATCHER the web_picture_match program. Each case starts its
own local server and browser and stops both by process id. The time bounds
only catch hangs.
"""
import datetime
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import devtools  # noqa: E402
from devtools import ALT, CTRL  # noqa: E402

HANG_SECONDS = 60
SEARCH_SECONDS = 300

# A checksum of the canvas, cheap to fetch often.
CANVAS_SUM = """(() => {
  const c = document.getElementById('canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let sum = 0, coloured = 0;
  for (let i = 0; i < d.length; i += 4) {
    const v = d[i] << 16 | d[i + 1] << 8 | d[i + 2];
    sum = (Math.imul(sum, 31) + v) | 0;
    if (v) ++coloured;
  }
  return [c.width, c.height, sum, coloured];
})()"""

# The canvas's pointer is the program's arrow, a CSS picture with its tip
# at the top left.
ARROW_POINTER = "/^url\\(\"?data:image\\/png;base64,[^)]*\\) 0 0, default$/.test(document.getElementById('canvas').style.cursor)"

# DevTools key descriptions: key, code, Windows key code, text.
KEYS = {
    "Pause": ("Pause", "Pause", 19, ""),
    "Cancel": ("Cancel", "Pause", 3, ""),
    "ScrollLock": ("ScrollLock", "ScrollLock", 145, ""),
    "NumLock": ("NumLock", "NumLock", 144, ""),
    "F15": ("F15", "F15", 126, ""),
    "Space": (" ", "Space", 32, " "),
    "Enter": ("Enter", "Enter", 13, "\r"),
    "Shift": ("Shift", "ShiftLeft", 16, ""),
}
MODIFIER_KEYS = {CTRL: ("Control", "ControlLeft", 17), ALT: ("Alt", "AltLeft", 18)}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def ms_of_day(seconds):
    moment = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    return ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 1000 + moment.microsecond // 1000


class Page:
    """A served page in a browser of its own. The browser runs in UTC, so
    that the page's clock and the model's agree on the time of day."""

    def __init__(self, build_web, page="scatter.html"):
        self.server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "web_server.py"), build_web],
                                       stdout=subprocess.PIPE, text=True)
        self.browser = None
        try:
            self.url = self.server.stdout.readline().strip()
            check(self.url.startswith("http://127.0.0.1:"), "the local server did not start")
            self.url = self.url.rsplit("/", 1)[0] + "/" + page
            self.browser = devtools.Browser(environment={"TZ": "UTC0"})
            self.opened = time.time()
            self.browser.open_page(self.url)
            check(self.browser.wait_for("window.scatterPage && scatterPage.started", HANG_SECONDS),
                  "the page did not start")
            check(self.browser.evaluate("crossOriginIsolated"), "the page is not cross-origin isolated")
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.browser:
            self.browser.close()
        self.server.kill()
        self.server.wait()

    def __enter__(self):
        return self

    def __exit__(self, *unused):
        self.close()

    def press(self, name, modifiers=0):
        """A key as a user presses it: the modifier keys down first."""
        held = [MODIFIER_KEYS[bit] for bit in (CTRL, ALT) if modifiers & bit]
        state = 0
        for (key, code, key_code), bit in zip(held, [b for b in (CTRL, ALT) if modifiers & b]):
            state |= bit
            self.browser.call("Input.dispatchKeyEvent", {"type": "rawKeyDown", "key": key, "code": code,
                                                         "windowsVirtualKeyCode": key_code, "modifiers": state})
        key, code, key_code, text = KEYS[name]
        self.browser.key(key, code, key_code, modifiers, text if not modifiers & CTRL else "")
        for key, code, key_code in reversed(held):
            self.browser.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                                         "windowsVirtualKeyCode": key_code, "modifiers": 0})

    def canvas_sum(self):
        return self.browser.evaluate(CANVAS_SUM)

    def wait_for_drawing(self):
        end = time.monotonic() + HANG_SECONDS
        while time.monotonic() < end:
            width, height, _, coloured = self.canvas_sum()
            if (width, height) == (640, 480) and coloured > 0:
                return time.time()
            time.sleep(0.02)
        raise Failure("the canvas never showed a 640 x 480 picture")

    def still_picture(self):
        """The canvas's RGBA bytes once two reads 100 ms apart agree."""
        end = time.monotonic() + HANG_SECONDS
        last = None
        while time.monotonic() < end:
            now = self.canvas_sum()
            if now == last:
                width, height, pixels = self.browser.canvas_pixels()
                check((width, height) == (640, 480), "the canvas is %d x %d" % (width, height))
                return pixels
            last = now
            time.sleep(0.1)
        raise Failure("the picture never stood still")

    def drawing(self):
        """Whether the picture changes within half a second."""
        before = self.canvas_sum()
        end = time.monotonic() + 0.5
        while time.monotonic() < end:
            time.sleep(0.05)
            if self.canvas_sum() != before:
                return True
        return False

    def exit_status(self):
        return self.browser.wait_for("scatterPage.exitStatus !== null && [scatterPage.exitStatus]", HANG_SECONDS)

    def box(self):
        """The open dialog's caption, text and buttons, or None."""
        return self.browser.evaluate("""(() => {
            const box = document.getElementById('box');
            if (!box.open) return null;
            return [document.getElementById('box-caption').textContent, document.getElementById('box-text').textContent,
                    Array.from(box.querySelectorAll('button')).map(b => b.textContent)];
        })()""")

    def raise_error(self, n):
        """Has the probe raise error n (the probe's page only)."""
        self.browser.evaluate("Module._scatter_probe_raise(%d), true" % n)
        end = time.monotonic() + HANG_SECONDS
        while time.monotonic() < end:
            box = self.box()
            if box:
                return box
            time.sleep(0.05)
        raise Failure("no dialog for error %d" % n)

    def type_in_box(self, key, code, key_code, text):
        self.browser.key(key, code, key_code, 0, text)
        check(self.browser.wait_for("!document.getElementById('box').open", HANG_SECONDS),
              "the dialog stayed open after %s" % key)

    def enter_full_screen(self):
        self.press("Enter", ALT)
        check(self.browser.wait_for("document.fullscreenElement !== null", HANG_SECONDS), "no full screen")
        check(self.browser.evaluate("document.fullscreenElement === document.getElementById('canvas')"),
              "something other than the canvas went full screen")
        check(self.browser.wait_for("document.getElementById('canvas').width === screen.width", HANG_SECONDS),
              "the canvas did not take the screen's size")
        check(self.browser.wait_for("document.getElementById('canvas').style.cursor === 'none'", HANG_SECONDS),
              "the pointer shows in full screen")

    def wait_for_window(self, after):
        check(self.browser.wait_for("document.fullscreenElement === null", HANG_SECONDS),
              "full screen stayed after %s" % after)
        check(self.browser.wait_for("document.getElementById('canvas').width === 640", HANG_SECONDS),
              "the canvas did not go back to 640 x 480 after %s" % after)
        check(self.browser.wait_for(ARROW_POINTER, HANG_SECONDS), "no arrow pointer in the window after %s" % after)


def case_picture(build_web, matcher):
    with Page(build_web) as page, tempfile.TemporaryDirectory() as folder:
        drawn = page.wait_for_drawing()
        check(page.browser.evaluate(ARROW_POINTER), "no arrow pointer over the canvas")
        time.sleep(0.2)
        page.press("Pause")
        pictures = [page.still_picture()]
        check(not page.drawing(), "Pause did not hold the drawing")

        page.press("Space")
        check(page.drawing(), "a key did not resume the drawing")
        time.sleep(0.2)
        page.press("Pause")
        pictures.append(page.still_picture())
        check(pictures[1] != pictures[0], "nothing drawn between the pauses")

        # Alt ends the pause and Enter with it enters full screen; the page
        # lists one size, so the next Alt+Enter goes back to the window.
        page.enter_full_screen()
        page.press("Enter", ALT)
        page.wait_for_window("Alt+Enter")
        # The page leaves full screen by itself, as on the user's Escape: the
        # window follows, and Alt+Enter then enters full screen again.
        page.enter_full_screen()
        page.browser.evaluate("document.exitFullscreen().then(() => true)")
        page.wait_for_window("the page leaving full screen")
        page.enter_full_screen()
        page.press("Enter", ALT)
        page.wait_for_window("Alt+Enter")
        time.sleep(0.2)
        page.press("Pause")
        pictures.append(page.still_picture())
        check(pictures[2] != pictures[1], "nothing drawn across full screen")

        paths = []
        for i, pixels in enumerate(pictures):
            paths.append(os.path.join(folder, "picture%d.rgba" % (i + 1)))
            with open(paths[-1], "wb") as f:
                f.write(pixels)
        # Statement 1 reads the clock after the start-up's wait for the
        # next second, and before the first picture; one clock step more
        # allows for rounding.
        first_ms, last_ms = ms_of_day(page.opened), ms_of_day(drawn) + 55
        check(last_ms > first_ms, "the day changed during the test")
        result = subprocess.run([matcher, str(first_ms), str(last_ms), str(SEARCH_SECONDS)] + paths,
                                stdout=subprocess.PIPE, text=True)
        print(result.stdout, end="")
        check(result.returncode == 0, "the canvas is not the pattern model's page")


def case_pausing_keys(build_web, matcher):
    # Each holds the drawing; any other key, a modifier too, resumes it.
    for name, modifiers in (("Pause", 0), ("NumLock", CTRL)):
        with Page(build_web) as page:
            page.wait_for_drawing()
            page.press(name, modifiers)
            page.still_picture()
            check(not page.drawing(), "%s did not hold the drawing" % name)
            page.press("Shift")
            check(page.drawing(), "Shift did not resume the drawing after %s" % name)
            print("%s%s pauses, Shift resumes" % ("Ctrl+" if modifiers else "", name))


def case_ending_keys(build_web, matcher):
    # Break (Ctrl+Pause, or a browser's Cancel key), Ctrl+Scroll Lock and
    # Ctrl+F15 end the program with status 0.
    for name, modifiers in (("Pause", CTRL), ("Cancel", CTRL), ("ScrollLock", CTRL), ("F15", CTRL)):
        with Page(build_web) as page:
            page.wait_for_drawing()
            check(page.browser.evaluate("scatterPage.exitStatus") is None, "the program ended by itself")
            page.press(name, modifiers)
            status = page.exit_status()
            check(status == [0], "Ctrl+%s ended with %s" % (name, status))
            print("Ctrl+%s ends with status 0" % name)


def case_dialog(build_web, matcher):
    # A run-time error asks whether to go on: the drawing holds while the
    # dialog is open, Y draws on, N ends with status 0.
    with Page(build_web, "scatter_probe.html") as page:
        page.wait_for_drawing()
        caption, text, buttons = page.raise_error(5)
        check(caption == "Unhandled Error #5", "the caption is %r" % caption)
        lines = text.split("\n")
        check(lines[0].startswith("Line:") and lines[-1] == "Continue?" and len(lines) >= 3,
              "the text is %r" % text)
        check(buttons == ["Yes", "No"], "the buttons are %r" % buttons)
        page.still_picture()
        check(not page.drawing(), "the drawing went on while the dialog was open")
        page.type_in_box("y", "KeyY", 89, "y")
        check(page.drawing(), "Y did not let the drawing go on")
        check(page.browser.evaluate("scatterPage.exitStatus") is None, "Y ended the program")
        page.raise_error(5)
        page.type_in_box("n", "KeyN", 78, "n")
        status = page.exit_status()
        check(status == [0], "N ended with %s" % status)
        print("error 5: %r, %d lines; Y draws on, N ends with status 0" % (caption, len(lines)))


def case_critical_error(build_web, matcher):
    # A critical error's dialog has OK only, and OK ends with status 102.
    with Page(build_web, "scatter_probe.html") as page:
        page.wait_for_drawing()
        caption, text, buttons = page.raise_error(504)
        check((caption, text, buttons) == ("Critical Error #4", "Out of memory", ["OK"]),
              "the dialog is %r" % [caption, text, buttons])
        page.type_in_box("Enter", "Enter", 13, "\r")
        status = page.exit_status()
        check(status == [102], "OK ended with %s" % status)
        print("critical error: %r; OK ends with status 102" % caption)


CASES = {"picture": case_picture, "pausing-keys": case_pausing_keys, "ending-keys": case_ending_keys,
         "dialog": case_dialog, "critical-error": case_critical_error}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        CASES[sys.argv[3]](sys.argv[1], sys.argv[2])
    except (Failure, devtools.DevToolsError) as failure:
        print("FAILED: %s" % failure)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
