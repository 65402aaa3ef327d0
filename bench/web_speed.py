#!/usr/bin/env python3
"""The browser page's speed in headless Chromium (scripts/bench.sh): passes
per second of the pattern, found as the page tests find their pictures:
pause, resume for SECONDS, pause again, and count the points between the
two pictures with the pattern model. Also how long the page took from
navigation to its first drawing.

    bench/web_speed.py BUILD_WEB MATCHER [SECONDS]
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "web"))
import page_test  # noqa: E402


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build_web, matcher = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
    with page_test.Page(build_web) as page, tempfile.TemporaryDirectory() as folder:
        drawn = page.wait_for_drawing()
        page.press("Pause")
        first = page.still_picture()
        resumed = time.monotonic()
        page.press("Space")
        time.sleep(seconds)
        page.press("Pause")
        paused = time.monotonic()
        second = page.still_picture()
        paths = []
        for i, pixels in enumerate((first, second)):
            paths.append(os.path.join(folder, "picture%d.rgba" % i))
            with open(paths[-1], "wb") as f:
                f.write(pixels)
        result = subprocess.run([matcher, str(page_test.ms_of_day(page.opened)), str(page_test.ms_of_day(drawn) + 55),
                                 "300"] + paths, stdout=subprocess.PIPE, text=True)
    points = [int(n) for n in re.findall(r"after (\d+) points", result.stdout)]
    if result.returncode != 0 or len(points) != 2:
        print("Browser: the pictures were not the model's pages\n" + result.stdout, file=sys.stderr)
        return 1
    passes = (points[1] - points[0]) / 8
    print("Browser: %.3g passes per second (%d passes in %.2f s between the keys), first drawing %.0f ms "
          "after navigation" % (passes / (paused - resumed), passes, paused - resumed, (drawn - page.opened) * 1000))
    for name in ("scatter.wasm", "scatter.js"):
        print("Browser: %s %d KB" % (name, os.path.getsize(os.path.join(build_web, name)) // 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
