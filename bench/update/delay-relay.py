#!/usr/bin/python3
"""A TCP relay that adds a fixed round-trip delay in front of an FTP server.

usage: delay-relay.py LISTEN_ADDRESS SERVER_ADDRESS DELAY_MS LOG

Listens on LISTEN_ADDRESS, port 21, and relays each connection to SERVER_ADDRESS,
port 21; every chunk waits DELAY_MS / 2 in each direction, so a request and its
reply take DELAY_MS longer. Passive data connections go through it too: when the
server answers PASV with "227 ... (h1,h2,h3,h4,p1,p2)", the relay listens on its
own address with that port before it passes the reply on (the client connects to
the control connection's peer with the reply's port) and relays that connection
to the server's port the same way. Each command line from a client is written to
LOG with the monotonic clock's time in seconds ("TIME COMMAND"); a password is
written as asterisks. Prints "ready" once it listens.
"""
import asyncio
import re
import sys
import time

PASV = re.compile(rb"^227 .*\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", re.M)


async def pipe(reader, writer, delay, on_chunk=None):
    """Copies reader to writer, each chunk released `delay` seconds after it came."""
    queue = asyncio.Queue()

    async def release():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    sender = asyncio.ensure_future(release())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if on_chunk is not None:
                await on_chunk(data)
            queue.put_nowait((time.monotonic() + delay, data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((time.monotonic() + delay, None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def relay(client_reader, client_writer, server_address, port, delay, inspect=None):
    try:
        server_reader, server_writer = await asyncio.open_connection(server_address, port)
    except OSError:
        client_writer.close()
        return
    up_chunk, down_chunk = inspect if inspect else (None, None)
    await asyncio.gather(
        pipe(client_reader, server_writer, delay, up_chunk),
        pipe(server_reader, client_writer, delay, down_chunk),
    )
    for w in (client_writer, server_writer):
        w.close()


async def main():
    listen_address, server_address, delay_ms, log_path = sys.argv[1:5]
    half = float(delay_ms) / 2000.0
    log = open(log_path, "a", buffering=1)
    data_listeners = {}

    async def data_listener(port):
        old = data_listeners.pop(port, None)
        if old is not None:
            old.close()

        async def accept(r, w):
            server.close()
            await relay(r, w, server_address, port, half)

        server = await asyncio.start_server(accept, listen_address, port, reuse_address=True)
        data_listeners[port] = server

    async def control(client_reader, client_writer):
        pending = bytearray()

        async def from_client(data):
            pending.extend(data)
            while b"\n" in pending:
                line, _, rest = bytes(pending).partition(b"\n")
                pending[:] = rest
                text = line.decode("latin-1").rstrip("\r")
                if text.upper().startswith("PASS"):
                    text = "PASS ******"
                log.write("%.6f %s\n" % (time.monotonic(), text))

        async def from_server(data):
            for m in PASV.finditer(data):
                await data_listener(int(m.group(5)) * 256 + int(m.group(6)))

        await relay(client_reader, client_writer, server_address, 21, half,
                    (from_client, from_server))

    server = await asyncio.start_server(control, listen_address, 21, reuse_address=True)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
