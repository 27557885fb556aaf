#!/usr/bin/env python3
"""The update server of the Windows update journey, on localhost.

    update_server.py DIR

Serves the files of DIR/www over HTTPS with a certificate for "localhost"
from a test authority (DIR/ca.der, which the Wine prefix is made to trust),
the same files over HTTPS with a self-signed certificate nobody trusts, and
over plain HTTP; writes DIR/server.json ({"trusted", "stranger", "plain":
port}) once they listen, and appends every path asked for to
DIR/requests.log. SIGTERM ends it.
"""
import http.server
import json
import os
import signal
import sys
import threading

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "update"))
from tls_test_server import make_certificates, serve  # noqa: E402


def main():
    d = os.path.abspath(sys.argv[1])
    www = os.path.join(d, "www")
    os.makedirs(www, exist_ok=True)
    make_certificates(d)
    lock = threading.Lock()

    class Files(http.server.SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=www, **kwargs)

        def log_message(self, *args):
            pass

        def do_GET(self):
            with lock, open(os.path.join(d, "requests.log"), "a") as log:
                log.write(self.path + "\n")
            super().do_GET()

    # tls_test_server's serve() takes its handler from there.
    import tls_test_server
    tls_test_server.Handler = Files
    info = {
        "trusted": serve(f"{d}/server.pem", f"{d}/server.key"),
        "stranger": serve(f"{d}/stranger.pem", f"{d}/stranger.key"),
        "plain": serve(None, None),
    }
    with open(f"{d}/server.json.tmp", "w") as f:
        json.dump(info, f)
    os.replace(f"{d}/server.json.tmp", f"{d}/server.json")
    signal.sigwait([signal.SIGTERM, signal.SIGINT])


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM, signal.SIGINT])
    main()
