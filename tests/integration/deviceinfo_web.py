# Web pages of every kind, one address each, and plain listening ports. Counts go to files in the
# directory given as the first argument.
import os, socket, sys, threading, time

STATE = sys.argv[1]

def note(name, value):
    with open(os.path.join(STATE, name), 'w') as f:
        f.write(str(value))

def read_request(c):
    data = b''
    while b'\r\n\r\n' not in data:
        chunk = c.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data.split(b'\r\n', 1)[0].decode('latin-1')

redirects = 0
lock = threading.Lock()

def serve(c, kind):
    global redirects
    try:
        line = read_request(c)
        if line is None:
            return
        if kind == 'ok':
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n\r\n'
                      b'<html></html>')
        elif kind == 'auth':
            c.sendall(b'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm="printer"\r\n'
                      b'Content-Length: 0\r\n\r\n')
        elif kind == 'missing':
            c.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n')
        elif kind == 'loop':
            with lock:
                redirects += 1
                n = redirects
            note('redirects', n)
            c.sendall(b'HTTP/1.1 302 Found\r\nLocation: /loop/%d\r\nContent-Length: 0\r\n\r\n' % n)
        elif kind == 'slow':  # headers that never end, one line a second
            c.sendall(b'HTTP/1.1 200 OK\r\n')
            while True:
                time.sleep(1)
                c.sendall(b'X-Slow: still here\r\n')
        elif kind == 'huge':  # 8 GiB announced and sent as fast as the peer takes it
            sent = 0
            try:
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n'
                          b'Content-Length: 8589934592\r\n\r\n')
                chunk = b'\0' * 65536
                while sent < 8589934592:
                    c.sendall(chunk)
                    sent += len(chunk)
            finally:
                note('huge_sent', sent)
    except OSError:
        pass
    finally:
        c.close()

def listen(family, host, port, kind):
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, port))
    s.listen(64)
    def loop():
        while True:
            c, _ = s.accept()
            if kind == 'port':
                c.close()
            else:
                threading.Thread(target=serve, args=(c, kind), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()

V4, V6 = socket.AF_INET, socket.AF_INET6
listen(V4, '127.0.0.2', 80, 'ok')
listen(V4, '127.0.0.2', 9100, 'port')
listen(V6, '::1', 80, 'ok')
listen(V6, '::1', 631, 'port')
listen(V4, '127.0.0.3', 80, 'auth')
listen(V4, '127.0.0.4', 80, 'missing')
listen(V4, '127.0.0.5', 80, 'loop')
listen(V4, '127.0.0.6', 80, 'slow')
listen(V4, '127.0.0.7', 80, 'huge')
for p in (80, 631, 9100):
    listen(V4, '127.0.0.8', p, 'port')
note('ready', 1)
while True:
    time.sleep(3600)
