"""Plain TCP listeners that take connections one at a time and never answer.

  tcp_sinks.py [--read] [--log FILE] ADDRESS:PORT...

Listens on every ADDRESS:PORT (an IPv6 address as 2001:db8::20:9100 or [2001:db8::20]:9100) until
killed. A connection is closed at once; with --read, only once the peer has closed its side or
stayed silent for two seconds. With --log (which implies --read), each connection appends
"connection N bytes" to FILE, N the bytes it carried.
"""
import argparse
import socket
import threading


def serve(address, read, log):
    host, port = address.rsplit(":", 1)
    host = host.strip("[]")
    s = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, int(port)))
    s.listen(64)
    while True:
        c, _ = s.accept()
        if read:
            c.settimeout(2)
            n = 0
            try:
                while True:
                    chunk = c.recv(4096)
                    if not chunk:
                        break
                    n += len(chunk)
            except OSError:
                pass
            if log:
                with open(log, "a") as f:
                    f.write("connection %d bytes\n" % n)
        c.close()


parser = argparse.ArgumentParser()
parser.add_argument("--read", action="store_true")
parser.add_argument("--log")
parser.add_argument("addresses", nargs="+")
args = parser.parse_args()
for address in args.addresses[1:]:
    threading.Thread(target=serve, args=(address, args.read or bool(args.log), args.log),
                     daemon=True).start()
serve(args.addresses[0], args.read or bool(args.log), args.log)
