# A misbehaving IPP server on 127.0.0.1:8631; the path chooses the misbehaviour.
import os, socket, socketserver, struct, sys, time

HDR = bytes.fromhex("0101000000000001")
LOG = sys.argv[1]

def ipp(body):
    return b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: %d\r\n\r\n" % len(body) + body

class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return None, None, b""
            data += chunk
        head, rest = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        path = lines[0].split(" ")[1]
        if any(l.lower() == "transfer-encoding: chunked" for l in lines):
            while not rest.endswith(b"0\r\n\r\n"):
                chunk = self.request.recv(65536)
                if not chunk:
                    break
                rest += chunk
        return path, lines, rest

    def handle(self):
        try:
            path, lines, body = self.read_request()
            if path is None:
                return
            s = self.request
            if path.startswith("/random/"):
                rnd = __import__("random").Random(int(path.split("/")[2]))
                s.sendall(ipp(bytes(rnd.randrange(256) for _ in range(rnd.randrange(8, 300)))))
            elif path == "/echo":
                with open(LOG, "w") as f:
                    f.write("\n".join(lines[1:]) + "\nBODY " + body[:40].hex() + "\n")
                s.sendall(ipp(HDR + b"\x03"))
            elif path == "/kaclose":
                # As many embedded printer servers do: an HTTP/1.1 answer with a length and no
                # "Connection: close", then the connection is dropped (with a reset) when the
                # next request on it has arrived, unanswered.
                s.sendall(ipp(HDR + b"\x03"))
                self.read_request()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            elif path == "/seven":
                s.sendall(ipp(HDR[:7]))
            elif path == "/namepast":
                s.sendall(ipp(HDR + bytes.fromhex("044400ff61")))
            elif path == "/group20":
                s.sendall(ipp(HDR + b"\x20"))
            elif path == "/valuepast":
                s.sendall(ipp(HDR + bytes.fromhex("04440001610ff062")))
            elif path == "/malformed":
                s.sendall(ipp(HDR + b"\x04\x22\x00\x0fcolor-supported\x00\x02\x01\x01\x03"))
            elif path == "/trailing":
                s.sendall(ipp(HDR + b"\x04\x41\x00\x16printer-make-and-model\x00\x04Acme\x03" + os.urandom(200)))
            elif path == "/withlang":
                # printer-make-and-model as textWithLanguage (tag 0x35): language "en", then text
                text, lang = b"Brother MFC-J5320DW", b"en"
                value = struct.pack(">H", len(lang)) + lang + struct.pack(">H", len(text)) + text
                s.sendall(ipp(HDR + b"\x04\x35\x00\x16printer-make-and-model" + struct.pack(">H", len(value)) + value + b"\x03"))
            elif path == "/500":
                s.sendall(b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops\n")
            elif path == "/never":
                s.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 100000\r\n\r\n" + HDR)
                while True:
                    time.sleep(0.2)
                    s.sendall(b"\x04")
            elif path == "/gig":
                s.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: %d\r\n\r\n" % (1 << 30))
                block = b"\x04" * 65536
                for _ in range((1 << 30) // len(block)):
                    s.sendall(block)
            elif path == "/gigchunked":
                s.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n")
                block = b"10000\r\n" + b"\x04" * 65536 + b"\r\n"
                while True:
                    s.sendall(block)
        except (BrokenPipeError, ConnectionResetError):
            pass

class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

Server(("127.0.0.1", 8631), Handler).serve_forever()
