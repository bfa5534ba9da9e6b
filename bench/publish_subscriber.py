#!/usr/bin/env python3
"""The subscriber of bench/publish_bench.sh: MQTT 3.1.1 over a plain socket (no client library
needed), QoS 0, topic PREFIX/#. Stamps each change message's arrival and compares it with the
"time_iso" of its payload (the instant foldwatch-cli listed the change, in milliseconds).
Ends after N change messages, or after 60 s without one, and prints one line:
  received C, latency p50 A ms, p99 B ms, max M ms, last at T
  publish_subscriber.py PORT PREFIX N"""
import datetime
import json
import socket
import sys
import time


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_packet(sock):
    first = read_exactly(sock, 1)[0]
    length, shift = 0, 0
    while True:
        b = read_exactly(sock, 1)[0]
        length |= (b & 127) << shift
        shift += 7
        if not b & 128:
            break
    return first, read_exactly(sock, length)


def text(s):
    b = s.encode()
    return len(b).to_bytes(2, "big") + b


def main():
    port, prefix, want = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    sock = socket.create_connection(("127.0.0.1", port))
    body = text("MQTT") + bytes([4, 0x02, 0, 0]) + text("bench-subscriber")
    sock.sendall(bytes([0x10, len(body)]) + body)
    read_packet(sock)  # CONNACK
    body = b"\x00\x01" + text(prefix + "/#") + b"\x00"
    sock.sendall(bytes([0x82, len(body)]) + body)
    read_packet(sock)  # SUBACK
    print("subscribed", flush=True)
    sock.settimeout(60)
    latencies, last = [], 0.0
    try:
        while len(latencies) < want:
            first, body = read_packet(sock)
            arrival = time.time()
            if first >> 4 != 3:
                continue
            size = int.from_bytes(body[:2], "big")
            topic = body[2:2 + size].decode()
            if not topic.endswith("/changes"):
                continue
            payload = json.loads(body[2 + size:])
            made = datetime.datetime.fromisoformat(payload["time_iso"]).timestamp()
            latencies.append((arrival - made) * 1000)
            last = arrival
    except (socket.timeout, EOFError):
        pass
    latencies.sort()
    if not latencies:
        print("received 0")
        return

    def at(q):
        return latencies[min(len(latencies) - 1, int(q * len(latencies)))]

    print(f"received {len(latencies)}, latency p50 {at(0.5):.0f} ms, p99 {at(0.99):.0f} ms, "
          f"max {latencies[-1]:.0f} ms, last at {last:.3f}")


main()
