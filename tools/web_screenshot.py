#!/usr/bin/env python3
"""Loads the page at URL in headless Chromium, lets it draw for SECONDS once
its canvas shows a picture, and saves a screenshot of the page as a PNG.

    tools/web_screenshot.py URL PNG [SECONDS]
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

# A cheap look at the canvas: whether any of a grid of pixels is not black.
DRAWN = """(() => {
  const c = document.getElementById('canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  for (let i = 0; i < d.length; i += 4 * 97) if (d[i] || d[i + 1] || d[i + 2]) return true;
  return false;
})()"""


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    url, png = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
    with devtools.Browser() as browser:
        browser.open_page(url)
        if not browser.wait_for("window.scatterPage && scatterPage.started && crossOriginIsolated", 60):
            print("web_screenshot: the page did not start", file=sys.stderr)
            return 1
        if not browser.wait_for(DRAWN, 60):
            print("web_screenshot: the page drew nothing", file=sys.stderr)
            return 1
        time.sleep(seconds)
        browser.screenshot(png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
