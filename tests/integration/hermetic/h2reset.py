#!/usr/bin/env python3
"""A TLS server whose HTTP/2 side resets every stream while its HTTP/1.1 side answers 200.

    h2reset.py ADDRESS PORT CERT KEY

Offers "h2" and "http/1.1" by ALPN. Over HTTP/2 each request stream is reset (RST_STREAM with
PROTOCOL_ERROR) before any answer; over HTTP/1.1 every request gets "200 OK". One line per event
goes to standard output ("h2 reset <authority>", "h1 200 <host>"), so a test can tell that a
client retried over HTTP/1.1. For the private test network only.
"""
import socket
import ssl
import sys
import threading

import h2.config
import h2.connection
import h2.errors
import h2.exceptions
import h2.events


def log(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def serve_h2(conn):
    h2c = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=False))
    h2c.initiate_connection()
    conn.sendall(h2c.data_to_send())
    while True:
        data = conn.recv(65535)
        if not data:
            return
        for event in h2c.receive_data(data):
            if isinstance(event, h2.events.RequestReceived):
                headers = {k.decode() if isinstance(k, bytes) else k:
                           v.decode() if isinstance(v, bytes) else v for k, v in event.headers}
                log("h2 reset " + headers.get(":authority", "?"))
                h2c.reset_stream(event.stream_id, error_code=h2.errors.ErrorCodes.PROTOCOL_ERROR)
        out = h2c.data_to_send()
        if out:
            conn.sendall(out)


def serve_h1(conn):
    buf = b""
    while b"\r\n\r\n" not in buf:
        data = conn.recv(65535)
        if not data:
            return
        buf += data
        if len(buf) > 65536:
            return
    host = "?"
    for line in buf.split(b"\r\n")[1:]:
        if line.lower().startswith(b"host:"):
            host = line[5:].strip().decode(errors="replace")
    log("h1 200 " + host)
    body = b"ok\n"
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                 b"Connection: close\r\n\r\n%s" % (len(body), body))


def handle(raw, ctx):
    try:
        with ctx.wrap_socket(raw, server_side=True) as conn:
            if conn.selected_alpn_protocol() == "h2":
                serve_h2(conn)
            else:
                serve_h1(conn)
    except (OSError, ssl.SSLError, h2.exceptions.ProtocolError):
        pass


def main():
    address, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    ctx.set_alpn_protocols(["h2", "http/1.1"])
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((address, port))
    srv.listen(64)
    while True:
        raw, _ = srv.accept()
        threading.Thread(target=handle, args=(raw, ctx), daemon=True).start()


if __name__ == "__main__":
    main()
