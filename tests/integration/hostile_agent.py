#!/usr/bin/env python3
"""A hostile SNMPv1/v2c agent on 127.0.0.4:161 whose answer is chosen by the community.

  hostile_agent.py client               broken messages and misbehaving walks, for the client
  hostile_agent.py collectors REQUESTS  wrong types, odd values and big tables, for the
                                        collectors; appends each request's community to REQUESTS
"""
import bisect
import socket
import sys
import time


# --- BER (X.690) ---------------------------------------------------------------------------

def tlv(t, c):
    n = len(c)
    if n < 128:
        l = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, 'big')
        l = bytes([0x80 | len(b)]) + b
    return bytes([t]) + l + c


def integer(v, t=2):
    n = 1
    while True:
        try:
            return tlv(t, v.to_bytes(n, 'big', signed=(t == 2)))
        except OverflowError:
            n += 1


def b128(v):
    out = [v & 0x7f]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7f))
        v >>= 7
    return bytes(reversed(out))


def oid(a):
    return tlv(6, b128(a[0] * 40 + a[1]) + b''.join(b128(x) for x in a[2:]))


def arcs(text):
    return tuple(int(x) for x in text.strip('.').split('.'))


def parse(b, i):
    t = b[i]
    n = b[i + 1]
    i += 2
    if n & 0x80:
        k = n & 0x7f
        n = int.from_bytes(b[i:i + k], 'big')
        i += k
    return t, b[i:i + n], i + n


def unoid(c):
    a = []
    v = 0
    for x in c:
        v = (v << 7) | (x & 0x7f)
        if not x & 0x80:
            a.append(v)
            v = 0
    return (a[0] // 40, a[0] % 40) + tuple(a[1:])


def request(data):
    """(version, community, PDU type, request id, [names as arcs]) of a request message."""
    _, msg, _ = parse(data, 0)
    _, ver, i = parse(msg, 0)
    _, comm, i = parse(msg, i)
    ptype, pdu, _ = parse(msg, i)
    _, rid, j = parse(pdu, 0)
    _, _, j = parse(pdu, j)
    _, _, j = parse(pdu, j)
    _, vbl, _ = parse(pdu, j)
    names = []
    k = 0
    while k < len(vbl):
        _, vb, k = parse(vbl, k)
        names.append(unoid(parse(vb, 0)[1]))
    return (int.from_bytes(ver, 'big'), comm.decode(), ptype,
            int.from_bytes(rid, 'big', signed=True), names)


def response(ver, comm, rid, vbs, version=None):
    body = b''.join(tlv(0x30, oid(n) + v) for n, v in vbs)
    pdu = integer(rid) + integer(0) + integer(0) + tlv(0x30, body)
    return tlv(0x30, integer(ver if version is None else version) + tlv(4, comm.encode()) +
               tlv(0xA2, pdu))


def serve(answer):
    """Answers every request that parses with answer(sock, peer, request...)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.4', 161))
    while True:
        data, peer = s.recvfrom(65535)
        try:
            req = request(data)
        except Exception:
            continue
        answer(s, peer, *req)


# --- for the client ------------------------------------------------------------------------

def client():
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind(('127.0.0.4', 1161))
    count = {}
    SYS = [1, 3, 6, 1, 2, 1, 1, 1, 0]

    def answer(s, peer, ver, comm, ptype, rid, names):
        n = count[comm] = count.get(comm, 0) + 1
        text = tlv(4, b'hostile')
        if comm == 'loop':  # a table that starts over after three rows
            a = [1, 3, 6, 1, 2, 1, 43, 5, 1, 1, 1, (n - 1) % 3 + 1]
            s.sendto(response(ver, comm, rid, [(a, integer(n))]), peer)
        elif comm == 'trunc':
            s.sendto(response(ver, comm, rid, [(SYS, text)])[:-4], peer)
        elif comm == 'hugelen':
            s.sendto(b'\x30\x84\x7f\xff\xff\xff' + b'\x02\x01\x01' * 10, peer)
        elif comm == 'deep':
            m = b'\x05\x00'
            for _ in range(200):
                m = tlv(0x30, m)
            s.sendto(m, peer)
        elif comm == 'wrongid':
            s.sendto(response(ver, comm, rid + 1, [(SYS, text)]), peer)
        elif comm == 'wrongversion':
            s.sendto(response(ver, comm, rid, [(SYS, text)], version=1 - ver), peer)
        elif comm == 'otherport':
            other.sendto(response(ver, comm, rid, [(SYS, text)]), peer)
        elif comm == 'late':  # the first answer comes after 300 ms, and twice
            r = response(ver, comm, rid, [(SYS, text)])
            if n == 1:
                time.sleep(0.3)
                s.sendto(r, peer)
            s.sendto(r, peer)
        elif comm == 'many':  # more variables than any answer may hold
            s.sendto(response(ver, comm, rid, [(SYS, b'\x05\x00')] * 3000), peer)
        elif comm == 'forever':  # a walk whose OIDs increase without end
            a = [1, 3, 6, 1, 2, 1, 43, 5, n]
            s.sendto(response(ver, comm, rid, [(a, integer(n))]), peer)

    serve(answer)


# --- for the collectors: Get and GetNext over a table chosen by the community --------------

def collectors(requests_log):
    S = '1.3.6.1.2.1.43.11.1.1.'

    def base(descr):
        return {arcs('1.3.6.1.2.1.1.1.0'): tlv(4, descr),
                arcs('1.3.6.1.2.1.43.5.1.1.1.1'): integer(1)}
    wrong = base(b'ACME Printer')
    wrong.update({arcs('1.3.6.1.2.1.25.3.2.1.5.1'): tlv(4, b'running'),
                  arcs('1.3.6.1.2.1.25.3.5.1.1.1'): oid(arcs('1.3.6.1.4')),
                  arcs('1.3.6.1.2.1.25.3.5.1.2.1'): tlv(4, b'\x90\x04' + b'\xff' * 298),
                  arcs('1.3.6.1.2.1.43.10.2.1.4.1.1'): tlv(4, b'not a number')})
    for r in (1, 2):
        wrong[arcs(S + '5.1.%d' % r)] = tlv(4, b'toner')
        wrong[arcs(S + '6.1.%d' % r)] = integer(7)
        wrong[arcs(S + '8.1.%d' % r)] = tlv(4, b'\x00' * 40)
        wrong[arcs(S + '9.1.%d' % r)] = oid(arcs('1.3.6.1'))
    odd = base(b'ACME Printer')
    odd.update({arcs('1.3.6.1.2.1.25.3.2.1.5.1'): integer(2 ** 40),
                arcs('1.3.6.1.2.1.25.3.5.1.1.1'): tlv(4, b'\x00\x04\x00'),
                arcs('1.3.6.1.2.1.25.3.5.1.2.1'): integer(3),
                arcs('1.3.6.1.2.1.43.10.2.1.4.1.1'): integer(-2 ** 62)})
    for r in (1, 2, 3):
        odd[arcs(S + '5.1.%d' % r)] = integer(3)
        odd[arcs(S + '6.1.%d' % r)] = tlv(4, b'Toner\x07\x1b[31m %d' % r)
        odd[arcs(S + '8.1.%d' % r)] = integer(-5)
        odd[arcs(S + '9.1.%d' % r)] = integer(10) if r != 2 else oid(arcs('1.3.6.1'))
    big = base(b'ACME Printer')
    for r in range(1, 10001):
        big[arcs(S + '5.1.%d' % r)] = integer(3)
        big[arcs(S + '6.1.%d' % r)] = tlv(4, b'Toner %d' % r)
        big[arcs(S + '8.1.%d' % r)] = integer(100)
        big[arcs(S + '9.1.%d' % r)] = integer(r % 100)
    nosupplies = base(b'ACME Printer')  # a printer without a supplies table
    tables = {c: (sorted(t), t) for c, t in (('wrongtypes', wrong), ('odd', odd),
                                             ('bigtable', big), ('nosupplies', nosupplies))}
    requests = open(requests_log, 'a', buffering=1)  # one line per request: its community
    loops = 0

    def answer(s, peer, ver, comm, ptype, rid, names):
        nonlocal loops
        requests.write(comm + '\n')
        out = []
        for n in names:
            if comm == 'loop':  # every column walk starts over after three rows
                if ptype == 0xA1 and n[:10] == arcs(S)[:10] and len(n) >= 11:
                    loops += 1
                    row = (n[-1] % 3) + 1 if len(n) == 13 else 1
                    out.append((n[:11] + (1, row), integer(loops)))
                else:
                    t = base(b'ACME Printer')
                    out.append((n, t.get(n, b'\x80\x00')))
                continue
            keys, t = tables.get(comm, ([], {}))
            if ptype == 0xA0:
                out.append((n, t.get(n, b'\x80\x00')))
            else:
                p = bisect.bisect_right(keys, n)
                out.append((keys[p], t[keys[p]]) if p < len(keys) else (n, b'\x82\x00'))
        s.sendto(response(ver, comm, rid, out), peer)

    serve(answer)


if __name__ == '__main__':
    if sys.argv[1:2] == ['client']:
        client()
    elif sys.argv[1:2] == ['collectors'] and len(sys.argv) == 3:
        collectors(sys.argv[2])
    else:
        sys.exit(__doc__)
