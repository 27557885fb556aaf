#!/usr/bin/env python3
"""HTTPS servers on localhost for the Windows transfer tests under Wine.

    tls_test_server.py DIR

Makes a test certificate authority and a certificate for "localhost" that
it signed (Wine refuses certificates for an IP address), and a second,
self-signed one that nobody trusts, with openssl; serves both on ports the
system picks and writes DIR/server.json ({"trusted": port, "stranger": port,
"plain": port, "ca_der": path}) once they listen. SIGTERM ends it.

Paths: /ok (100 000 bytes with their length), /chunked (the same without
one), /big (2 MiB), /missing (404), /to-https (302 to /ok), /to-http (302
to the plain HTTP server's /ok), /short (announces more than it sends), /slow (10 bytes, then nothing for
30 seconds).
"""
import http.server
import json
import os
import signal
import ssl
import subprocess
import sys
import threading
import time

BODY = bytes(i % 251 for i in range(100_000))


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(d):
    ext = os.path.join(d, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=velistra test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem")
    openssl("x509", "-in", f"{d}/ca.pem", "-outform", "DER", "-out", f"{d}/ca.der")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", f"{d}/server.key",
            "-out", f"{d}/server.csr")
    openssl("x509", "-req", "-in", f"{d}/server.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", f"{d}/server.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
            "-addext", "subjectAltName=DNS:localhost", "-keyout", f"{d}/stranger.key", "-out", f"{d}/stranger.pem")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    plain_port = 0

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        if not length:
            self.close_connection = True

    def do_GET(self):
        host = "localhost:%d" % self.server.server_address[1]
        if self.path == "/ok":
            self.reply(200, BODY)
        elif self.path == "/chunked":
            self.reply(200, BODY, length=False)
        elif self.path == "/big":
            self.reply(200, b"x" * (2 << 20))
        elif self.path == "/to-https":
            self.reply(302, headers=[("Location", "https://%s/ok" % host)])
        elif self.path == "/to-http":
            self.reply(302, headers=[("Location", "http://localhost:%d/ok" % Handler.plain_port)])
        elif self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", str(len(BODY)))
            self.end_headers()
            self.wfile.write(BODY[:10])
            self.wfile.flush()
            time.sleep(30)
        elif self.path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", str(len(BODY)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(BODY[:1000])
            self.close_connection = True
        else:
            self.reply(404, b"missing")


def serve(cert, key):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    d = sys.argv[1]
    os.makedirs(d, exist_ok=True)
    make_certificates(d)
    Handler.plain_port = serve(None, None)
    info = {
        "trusted": serve(f"{d}/server.pem", f"{d}/server.key"),
        "stranger": serve(f"{d}/stranger.pem", f"{d}/stranger.key"),
        "plain": Handler.plain_port,
        "ca_der": f"{d}/ca.der",
    }
    with open(f"{d}/server.json.tmp", "w") as f:
        json.dump(info, f)
    os.replace(f"{d}/server.json.tmp", f"{d}/server.json")
    signal.sigwait([signal.SIGTERM, signal.SIGINT])


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM, signal.SIGINT])
    main()
