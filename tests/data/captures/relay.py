"""UDP helpers for the live captures of make_captures.sh (standard library only).

  relay.py sink SECONDS PORT...
      binds 127.0.0.1:PORT (and [::1]:PORT with -6 before SECONDS) and discards
      what arrives, so that the senders talk to a listening receiver.
  relay.py impair LISTEN_PORT FROM_PORT TO_PORT DROP DUP LATE SECONDS
      forwards every datagram that arrives on 127.0.0.1:LISTEN_PORT to
      127.0.0.1:TO_PORT from 127.0.0.1:FROM_PORT, counting arrivals from 0:
      DROP, DUP and LATE are comma-separated arrival indices. A dropped one is
      not sent, a duplicated one is sent twice in a row, a late one is held
      back and sent right after the next three datagrams. Every send is
      delayed by 0-30 ms without changing the order decided on arrival.
  relay.py chatter PORT_DNS PORT_SIP
      sends a DNS query and a SIP-like OPTIONS text (UDP that is not RTP).
"""
import random
import select
import socket
import struct
import sys
import time


def sink(args):
    v6 = args[0] == "-6"
    if v6:
        args = args[1:]
    seconds, ports = float(args[0]), [int(p) for p in args[1:]]
    socks = []
    for p in ports:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        s.bind(("127.0.0.1", p))
        socks.append(s)
        if v6:
            s6 = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
            s6.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
            s6.bind(("::1", p))
            socks.append(s6)
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select(socks, [], [], 0.2)
        for s in ready:
            s.recv(65536)


def impair(args):
    listen, from_port, to_port = int(args[0]), int(args[1]), int(args[2])
    drop, dup, late = (set(int(x) for x in a.split(",") if x) for a in args[3:6])
    seconds = float(args[6])
    rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rx.bind(("127.0.0.1", listen))
    tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    tx.bind(("127.0.0.1", from_port))
    # Order of sending decided on arrival; each send is delayed by 0-30 ms
    # (a fixed pseudo-random sequence) but never overtakes the one before.
    queue, held, last_due = [], [], 0.0  # queue: [due time, datagram]; held: [datagram, to pass]
    jitter = random.Random(7)
    index, end = 0, time.time() + seconds
    while time.time() < end or queue:
        wait = max(0.0, queue[0][0] - time.time()) if queue else 0.2
        ready, _, _ = select.select([rx], [], [], wait)
        now = time.time()
        while queue and queue[0][0] <= now:
            tx.sendto(queue.pop(0)[1], ("127.0.0.1", to_port))
        if not ready:
            continue
        data = rx.recv(65536)
        i, index = index, index + 1
        if i in drop:
            continue
        if i in late:
            held.append([data, 3])
            continue
        out = [data] * (2 if i in dup else 1)
        for h in held:
            h[1] -= 1
            if h[1] == 0:
                out.append(h[0])
        held = [h for h in held if h[1] > 0]
        last_due = max(last_due, now + jitter.uniform(0.0, 0.030))
        queue += [[last_due, d] for d in out]
    for h in held:
        tx.sendto(h[0], ("127.0.0.1", to_port))


def chatter(args):
    dns_port, sip_port = int(args[0]), int(args[1])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    query = struct.pack("!HHHHHH", 0x1234, 0x0100, 1, 0, 0, 0)
    query += b"".join(bytes([len(p)]) + p for p in (b"sip", b"example", b"org")) + b"\0"
    query += struct.pack("!HH", 1, 1)
    s.sendto(query, ("127.0.0.1", dns_port))
    sip = ("OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK776asdhds\r\n"
           "From: <sip:alice@127.0.0.1>;tag=1928301774\r\nTo: <sip:bob@127.0.0.1>\r\n"
           "Call-ID: a84b4c76e66710@127.0.0.1\r\nCSeq: 63104 OPTIONS\r\n"
           "Content-Length: 0\r\n\r\n").encode()
    s2 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s2.bind(("127.0.0.1", sip_port))
    s2.sendto(sip, ("127.0.0.1", sip_port + 1))


if __name__ == "__main__":
    {"sink": sink, "impair": impair, "chatter": chatter}[sys.argv[1]](sys.argv[2:])
