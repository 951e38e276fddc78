"""The Linux side of the tap-bridge test, run by qorethsimd inside its private
network namespace.

1. A server on SERVER_PORT takes the engine's connection, sends it the bytes
   of to_engine.bin while receiving as many bytes as from_engine.bin holds,
   then waits for the engine's close.
2. A client connects to the engine's listener and waits for the engine's
   reset.

Writes result.json into the directory: the SHA-256 of what was received, of
what was expected, of what was sent, and whether the reset arrived."""

import hashlib
import json
import os
import socket
import sys
import threading
import time

SERVER_PORT = 5001
ENGINE = ("192.0.2.2", 5002)
DEADLINE = time.monotonic() + 120


def left():
    return max(0.1, DEADLINE - time.monotonic())


def serve(directory, result):
    to_engine = open(os.path.join(directory, "to_engine.bin"), "rb").read()
    expected = open(os.path.join(directory, "from_engine.bin"), "rb").read()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("192.0.2.1", SERVER_PORT))
    listener.listen(1)
    open(os.path.join(directory, "ready"), "w").close()
    listener.settimeout(left())
    conn, _ = listener.accept()
    conn.settimeout(left())
    sender = threading.Thread(target=conn.sendall, args=(to_engine,))
    sender.start()
    received = bytearray()
    while len(received) < len(expected):
        data = conn.recv(65536)
        if not data:
            break
        received += data
    sender.join(left())
    # The engine closes once it has everything; the end of the stream shows.
    result["closed_by_engine"] = conn.recv(1) == b""
    conn.close()
    listener.close()
    result["received_bytes"] = len(received)
    result["received_sha256"] = hashlib.sha256(received).hexdigest()
    result["expected_sha256"] = hashlib.sha256(expected).hexdigest()
    result["sent_sha256"] = hashlib.sha256(to_engine).hexdigest()


def await_reset(result):
    while True:
        client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        client.settimeout(left())
        try:
            client.connect(ENGINE)
            break
        except ConnectionRefusedError:
            client.close()
            if time.monotonic() > DEADLINE:
                raise
            time.sleep(0.05)
    # The engine may reset the connection before the greeting goes out: a
    # send after the reset fails as well (EPIPE once ECONNRESET was taken).
    try:
        client.sendall(b"hello engine")
        result["reset_seen"] = client.recv(100) == b"never"
    except (ConnectionResetError, BrokenPipeError):
        result["reset_seen"] = True
    client.close()


def main():
    directory = sys.argv[1]
    result = {}
    try:
        serve(directory, result)
        await_reset(result)
    except Exception as error:  # reported to the test, which fails on it
        result["error"] = repr(error)
    with open(os.path.join(directory, "result.json"), "w") as out:
        json.dump(result, out)


main()
