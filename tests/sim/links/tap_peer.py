"""The Linux side of the tap-bridge test, run by qorethsimd inside its private
network namespace.

1. A server on SERVER_PORT takes the engine's connection, sends it the bytes
   of to_engine.bin while receiving as many bytes as from_engine.bin holds,
   then waits for the engine's close.
2. A client connects to the engine's listener, does the same with
   to_listener.bin and from_listener.bin, and waits for the engine's reset.

Writes result.json into the directory: per connection the SHA-256 of what
was received, of what was expected and of what was sent, whether the engine
closed the first connection and whether the reset arrived."""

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


def exchange(conn, directory, name, result):
    """Sends to_<name>.bin while receiving as much as from_<name>.bin holds."""
    outgoing = open(os.path.join(directory, "to_%s.bin" % name), "rb").read()
    expected = open(os.path.join(directory, "from_%s.bin" % name), "rb").read()
    sender = threading.Thread(target=conn.sendall, args=(outgoing,))
    sender.start()
    received = bytearray()
    while len(received) < len(expected):
        data = conn.recv(65536)
        if not data:
            break
        received += data
    sender.join(left())
    result[name + "_received_bytes"] = len(received)
    result[name + "_received_sha256"] = hashlib.sha256(received).hexdigest()
    result[name + "_expected_sha256"] = hashlib.sha256(expected).hexdigest()
    result[name + "_sent_sha256"] = hashlib.sha256(outgoing).hexdigest()


def serve(directory, result):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("192.0.2.1", SERVER_PORT))
    listener.listen(1)
    open(os.path.join(directory, "ready"), "w").close()
    listener.settimeout(left())
    conn, _ = listener.accept()
    conn.settimeout(left())
    exchange(conn, directory, "engine", result)
    # Tells the test that the engine may close now: all its data is here.
    open(os.path.join(directory, "engine_done"), "w").close()
    # The engine closes once it has everything; the end of the stream shows.
    result["closed_by_engine"] = conn.recv(1) == b""
    conn.close()
    listener.close()


def connect_and_await_reset(directory, result):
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
    exchange(client, directory, "listener", result)
    # Tells the test that the engine may reset the connection now.
    open(os.path.join(directory, "listener_done"), "w").close()
    try:
        result["reset_seen"] = client.recv(100) == b"never"
    except ConnectionResetError:
        result["reset_seen"] = True
    client.close()


def retransmitted_segments():
    """Segments this namespace's TCP has sent again (RetransSegs of the Tcp
    line in /proc/net/snmp, counted per network namespace)."""
    with open("/proc/net/snmp") as snmp:
        lines = [line.split() for line in snmp if line.startswith("Tcp:")]
    return int(lines[1][lines[0].index("RetransSegs")])


def main():
    directory = sys.argv[1]
    result = {}
    try:
        serve(directory, result)
        connect_and_await_reset(directory, result)
        result["retransmitted_segments"] = retransmitted_segments()
    except Exception as error:  # reported to the test, which fails on it
        result["error"] = repr(error)
    # Written under another name and renamed, so that the test never reads
    # half of it.
    partial = os.path.join(directory, "result.json.part")
    with open(partial, "w") as out:
        json.dump(result, out)
    os.rename(partial, os.path.join(directory, "result.json"))
    # The test stops its engine before the daemon ends with this program,
    # so the engine's port never sees the daemon go.
    finish = os.path.join(directory, "finish")
    while not os.path.exists(finish) and time.monotonic() < DEADLINE + 30:
        time.sleep(0.01)


main()
