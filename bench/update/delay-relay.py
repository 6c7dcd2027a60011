#!/usr/bin/python3
"""A TCP relay that adds a fixed round-trip delay in front of an FTP server.

usage: delay-relay.py LISTEN_ADDRESS SERVER_ADDRESS DELAY_MS LOG [--port N] [--raw]
                      [--handshake]

Listens on LISTEN_ADDRESS, port 21, and relays each connection to SERVER_ADDRESS,
port 21; every chunk waits DELAY_MS / 2 in each direction, so a request and its
reply take DELAY_MS longer. Passive data connections go through it too: when the
server answers PASV with "227 ... (h1,h2,h3,h4,p1,p2)", the relay listens on its
own address with that port before it passes the reply on (the client connects to
the control connection's peer with the reply's port) and relays that connection
to the server's port the same way. Each command line from a client is written to
LOG with the monotonic clock's time in seconds ("TIME COMMAND"); a password is
written as asterisks. Prints "ready" once it listens.

--port N     listen on and relay to port N instead of 21
--raw        a plain TCP relay: no FTP commands logged, no PASV followed (HTTPS)
--handshake  a new connection costs what TCP's handshake costs at that delay: the
             client's first bytes reach the server 1.5 round trips after its
             connect, the server's first bytes reach the client after 2 (the
             kernel completes the client's connect to the relay at once), and each
             accepted connection is logged as "TIME accept PORT" with the wall
             clock's time in seconds. Without it, connections come free.
"""
import argparse
import asyncio
import re
import time

PASV = re.compile(rb"^227 .*\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", re.M)


async def pipe(reader, writer, delay, on_chunk=None, not_before=0.0):
    """Copies reader to writer, each chunk released `delay` seconds after it came and
    not before the monotonic time not_before."""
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
            queue.put_nowait((max(time.monotonic() + delay, not_before), data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((time.monotonic() + delay, None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def relay(client_reader, client_writer, server_address, port, delay, inspect=None,
                handshake=False, log=None):
    accepted = time.monotonic()
    if handshake and log is not None:
        log.write("%.6f accept %d\n" % (time.time(), port))
    # A handshake's round trip: the client's first bytes would leave after one and
    # arrive half a one later; the server's answer would come half a one after that.
    up_from = accepted + 3 * delay if handshake else 0.0
    down_from = accepted + 4 * delay if handshake else 0.0
    try:
        server_reader, server_writer = await asyncio.open_connection(server_address, port)
    except OSError:
        client_writer.close()
        return
    up_chunk, down_chunk = inspect if inspect else (None, None)
    await asyncio.gather(
        pipe(client_reader, server_writer, delay, up_chunk, up_from),
        pipe(server_reader, client_writer, delay, down_chunk, down_from),
    )
    for w in (client_writer, server_writer):
        w.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("listen_address")
    parser.add_argument("server_address")
    parser.add_argument("delay_ms", type=float)
    parser.add_argument("log_path")
    parser.add_argument("--port", type=int, default=21)
    parser.add_argument("--raw", action="store_true")
    parser.add_argument("--handshake", action="store_true")
    args = parser.parse_args()
    listen_address, server_address, log_path = (args.listen_address, args.server_address,
                                                args.log_path)
    half = args.delay_ms / 2000.0
    log = open(log_path, "a", buffering=1)
    data_listeners = {}

    async def data_listener(port):
        old = data_listeners.pop(port, None)
        if old is not None:
            old.close()

        async def accept(r, w):
            server.close()
            await relay(r, w, server_address, port, half, None, args.handshake, log)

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

        await relay(client_reader, client_writer, server_address, args.port, half,
                    None if args.raw else (from_client, from_server), args.handshake, log)

    server = await asyncio.start_server(control, listen_address, args.port, reuse_address=True)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
