#!/usr/bin/env python3
"""A loopback peer for the socket tests. Prints "TCP_PORT UDP_PORT" on one
line, then serves until its standard input closes.

TCP: the first byte of a connection picks its mode.
  b"E"        echo every byte until the client closes.
  b"C" + N    (N: 4 bytes, big-endian) send N bytes of its own while reading
              N bytes (reading starts 0.3 s late), then send the CRC-32 of what it read and of what it
              sent (4 bytes each, big-endian), and close.
UDP: every datagram goes back to its sender.
"""
import os
import socket
import struct
import sys
import threading
import time
import zlib


def read_exact(conn, n):
    data = bytearray()
    while len(data) < n:
        chunk = conn.recv(min(65536, n - len(data)))
        if not chunk:
            raise ConnectionError("closed early")
        data += chunk
    return bytes(data)


def crc_mode(conn):
    (size,) = struct.unpack(">I", read_exact(conn, 4))
    sent_crc = [0]

    def sender():
        block = bytes((i * 7 + 3) & 0xFF for i in range(65536))
        left = size
        crc = 0
        while left > 0:
            piece = block[: min(len(block), left)]
            conn.sendall(piece)
            crc = zlib.crc32(piece, crc)
            left -= len(piece)
        sent_crc[0] = crc

    t = threading.Thread(target=sender)
    t.start()
    # Reading starts late, so the client's buffers fill and its large sends
    # come back short however fast the machine is.
    time.sleep(0.3)
    crc = 0
    left = size
    while left > 0:
        chunk = conn.recv(min(65536, left))
        if not chunk:
            break
        crc = zlib.crc32(chunk, crc)
        left -= len(chunk)
    t.join()
    conn.sendall(struct.pack(">II", crc, sent_crc[0]))


def serve(conn):
    try:
        mode = conn.recv(1)
        if mode == b"E":
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                conn.sendall(data)
        elif mode == b"C":
            crc_mode(conn)
    except OSError:
        pass
    finally:
        conn.close()


def tcp_loop(listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def udp_loop(sock):
    while True:
        data, peer = sock.recvfrom(65536)
        sock.sendto(data, peer)


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    threading.Thread(target=tcp_loop, args=(listener,), daemon=True).start()
    threading.Thread(target=udp_loop, args=(udp,), daemon=True).start()
    print(listener.getsockname()[1], udp.getsockname()[1], flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
