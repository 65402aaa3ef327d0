#!/usr/bin/env bash
# Builds the demo for a web browser and serves it.
#   scripts/run-web.sh
# With a display it serves build-web/ on 127.0.0.1 (SCATTER_WEB_PORT, else
# 8080) and prints the page's address; open it in Chromium or Firefox, and
# press Ctrl+C here to stop serving. Where there is no display it loads the
# page in headless Chromium for a few seconds (SCATTER_RUN_SECONDS) and
# saves a screenshot of it to build-web/scatter-web-screenshot.png.
# It installs Emscripten and Chromium from Debian's packages when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

SCATTER_SETUP=run SCATTER_WEB=1 scripts/setup.sh build-web \
  -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release
# Debian's emcc loads its modules from the system's folder, which another
# Node.js first on the path does not search.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
cmake --build build-web -j "$(nproc)"

if [ -n "${DISPLAY:-}" ]; then
  echo "run-web: serving build-web/; press Ctrl+C to stop"
  exec python3 tools/web_server.py build-web --port "${SCATTER_WEB_PORT:-8080}"
fi

SHOT="$PWD/build-web/scatter-web-screenshot.png"
address_file="$(mktemp)"
python3 tools/web_server.py build-web >"$address_file" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -f "$address_file"' EXIT
for _ in $(seq 100); do
  [ -s "$address_file" ] && break
  sleep 0.1
done
address="$(head -n 1 "$address_file")"
[ -n "$address" ] || { echo "run-web: the local server did not start" >&2; exit 1; }
echo "run-web: no display here; serving $address and loading it in headless Chromium"
python3 tools/web_screenshot.py "$address" "$SHOT" "${SCATTER_RUN_SECONDS:-2}"
echo "run-web: screenshot of the page saved to $SHOT"
