#!/usr/bin/env python3
"""tools/web_server.py: the isolation headers on what it serves, and
nothing from outside its folder, whatever the request's path says.

    server_test.py
"""
import http.client
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    with tempfile.TemporaryDirectory() as top:
        served = os.path.join(top, "served")
        os.mkdir(served)
        with open(os.path.join(served, "scatter.html"), "w") as f:
            f.write("page")
        with open(os.path.join(top, "secret.txt"), "w") as f:
            f.write("secret")
        os.symlink(os.path.join(top, "secret.txt"), os.path.join(served, "link.txt"))
        server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "web_server.py"), served],
                                  stdout=subprocess.PIPE, text=True)
        failures = []
        try:
            address = server.stdout.readline().strip()
            port = int(address.split(":")[2].split("/")[0])
            if not address.startswith("http://127.0.0.1:"):
                failures.append("listens at %r" % address)

            def get(path):
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                connection.request("GET", path)
                response = connection.getresponse()
                return response.status, dict(response.getheaders()), response.read()

            status, headers, body = get("/scatter.html")
            if status != 200 or body != b"page":
                failures.append("the page: %d %r" % (status, body))
            for name, value in (("Cross-Origin-Opener-Policy", "same-origin"),
                                ("Cross-Origin-Embedder-Policy", "require-corp")):
                if headers.get(name) != value:
                    failures.append("%s is %r" % (name, headers.get(name)))
            for path in ("/../secret.txt", "/%2e%2e/secret.txt", "/link.txt", "/%2e%2e%2fsecret.txt",
                         "//" + os.path.join(top, "secret.txt").lstrip("/"), "/nothing.html", "/scatter.html%00"):
                status, _, body = get(path)
                if status != 404 or b"secret" in body:
                    failures.append("%s gave %d" % (path, status))
        finally:
            server.kill()
            server.wait()
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
