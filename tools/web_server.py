#!/usr/bin/env python3
"""Serves the browser build's folder on 127.0.0.1 with the headers a page
needs for shared memory between its workers (cross-origin isolation).

    tools/web_server.py FOLDER [--port N]

Prints "http://127.0.0.1:PORT/scatter.html" once it listens (port 0, the
default, takes a free one). Only regular files inside FOLDER are served,
after resolving links, and only by GET or HEAD; anything else is 404.
"""
import argparse
import http.server
import os
import sys
import urllib.parse

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".png": "image/png",
}


def resolve(root, request_path):
    """The real path of the file a request names, or None when it is not a
    regular file inside root."""
    path = urllib.parse.unquote(urllib.parse.urlsplit(request_path).path)
    if "\0" in path:
        return None
    relative = path.lstrip("/") or "scatter.html"
    candidate = os.path.realpath(os.path.join(root, relative))
    if os.path.commonpath([root, candidate]) != root or not os.path.isfile(candidate):
        return None
    return candidate


class Handler(http.server.BaseHTTPRequestHandler):
    root = ""

    def send_file(self, with_body):
        path = resolve(self.root, self.path)
        if path is None:
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        kind = CONTENT_TYPES.get(os.path.splitext(path)[1], "application/octet-stream")
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def do_GET(self):
        self.send_file(True)

    def do_HEAD(self):
        self.send_file(False)

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    Handler.root = os.path.realpath(options.folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    print("http://127.0.0.1:%d/scatter.html" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
