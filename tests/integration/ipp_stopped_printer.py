"""A stopped printer at ADDRESS: port 631 takes connections and never says a word, port 80
answers every chunked IPP request with the same canned response (printer-state stopped, two
reasons, not accepting jobs, the make and model as textWithLanguage).

  ipp_stopped_printer.py ADDRESS
"""
import socket, socketserver, struct, sys, threading
addr = sys.argv[1]
held = []
def silent():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((addr, 631))
    s.listen(64)
    while True:
        held.append(s.accept()[0])  # kept open, never read, never written
def a(tag, name, value):
    return bytes([tag]) + struct.pack(">H", len(name)) + name + struct.pack(">H", len(value)) + value
lang, text = b"en", b"Acme Jammed 40"
body = (bytes.fromhex("0101000000000001") + b"\x01" +
        a(0x47, b"attributes-charset", b"utf-8") + a(0x48, b"attributes-natural-language", b"en") +
        b"\x04" + a(0x35, b"printer-make-and-model",
                     struct.pack(">H", len(lang)) + lang + struct.pack(">H", len(text)) + text) +
        a(0x23, b"printer-state", struct.pack(">i", 5)) +
        a(0x44, b"printer-state-reasons", b"media-jam-error") + a(0x44, b"", b"toner-empty-error") +
        a(0x22, b"printer-is-accepting-jobs", b"\x00") + b"\x03")
class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        while not data.endswith(b"0\r\n\r\n"):
            chunk = self.request.recv(65536)
            if not chunk:
                return
            data += chunk
        self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
                             b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
threading.Thread(target=silent, daemon=True).start()
Server((addr, 80), Handler).serve_forever()
