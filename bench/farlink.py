#!/usr/bin/env python3
"""A far link on loopback: a relay between the downloaders and a local server.

Every connection accepted on --listen is forwarded to --target; the bytes pass unchanged
(TLS goes through as it is). On the way the relay:

- holds a new connection for one round trip before its first byte passes (the handshake a
  far server costs), then delays every block by half a round trip in each direction;
- caps each connection's rate (--conn-rate) and the sum of all connections' rates
  (--total-rate), both in KB/s of 1,000 bytes, in the direction server to client (requests
  are small; they are only delayed);
- with --max-conns N, lets N connections through at once and resets the others (a server
  that caps connections by closing the extra ones), each reset arriving one round trip
  after the connection's handshake, as a server's answer to its request would;
- with --log FILE, writes one line per connection: its number, "ok" or "reset", the time
  from accept to its first byte to the client and to its end, and the bytes passed down.

Usage: farlink.py --listen PORT --target HOST:PORT [--rtt-ms 200] [--conn-rate KB/s]
                  [--total-rate KB/s] [--max-conns N] [--log FILE]
It prints "ready PORT" on stdout once it listens, and runs until it is killed.
"""

import argparse
import asyncio
import socket
import struct
import sys
import time

BLOCK = 16 * 1024
UPSTREAM_BUFFER = 64 * 1024


class Pace:
    """A rate as a clock: each block takes its turn after the blocks before it. A block
    read late (the relay's own loop was busy) may use up to SLACK seconds of the time that
    went unused, as a link's buffer would, so the rate holds on average."""

    SLACK = 0.05

    def __init__(self, bytes_per_second):
        self.rate = bytes_per_second
        self.free_at = None  # a new connection has no unused time to draw on

    async def take(self, size):
        if not self.rate:
            return
        now = time.monotonic()
        if self.free_at is None:
            self.free_at = now
        start = max(now - self.SLACK, self.free_at)
        self.free_at = start + size / self.rate
        if start > now:
            await asyncio.sleep(start - now)


def reset(writer):
    """Closes with RST instead of FIN (a linger of zero seconds)."""
    sock = writer.get_extra_info("socket")
    if sock is not None:
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
    writer.transport.abort()


class Link:
    def __init__(self, args):
        self.target_host, port = args.target.rsplit(":", 1)
        self.target_port = int(port)
        self.delay = args.rtt_ms / 2000.0
        self.conn_rate = args.conn_rate * 1000
        self.total = Pace(args.total_rate * 1000)
        self.max_conns = args.max_conns
        self.live = 0
        self.count = 0
        self.log = open(args.log, "a", buffering=1) if args.log else None

    def note(self, line):
        if self.log:
            self.log.write(line + "\n")

    async def serve(self, client_reader, client_writer):
        self.count += 1
        number = self.count
        accepted = time.monotonic()
        # The handshake: nothing passes for one round trip.
        await asyncio.sleep(2 * self.delay)
        if self.max_conns and self.live >= self.max_conns:
            # The request reaches the server half a round trip later, and its reset comes
            # back after as long again.
            await asyncio.sleep(2 * self.delay)
            reset(client_writer)
            self.note(f"{number} reset {time.monotonic() - accepted:.3f}")
            return
        self.live += 1
        try:
            try:
                server_reader, server_writer = await self.connect()
            except OSError:
                reset(client_writer)
                self.note(f"{number} refused {time.monotonic() - accepted:.3f}")
                return
            down = {"first": None, "bytes": 0}
            up_task = asyncio.ensure_future(
                self.pump(client_reader, server_writer, None, None))
            down_task = asyncio.ensure_future(
                self.pump(server_reader, client_writer, Pace(self.conn_rate), down))
            await asyncio.gather(up_task, down_task, return_exceptions=True)
            for w in (client_writer, server_writer):
                if not w.transport.is_closing():
                    w.close()
            first = f"{down['first'] - accepted:.3f}" if down["first"] else "-"
            self.note(f"{number} ok {first} {time.monotonic() - accepted:.3f} {down['bytes']}")
        finally:
            self.live -= 1

    async def connect(self):
        """A connection to the target with a small receive buffer: the server is held back
        by the link's pace instead of handing megabytes to the kernel at once, so that it
        sees a connection end about when the client does (a cap on connections counts them)."""
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, UPSTREAM_BUFFER)
        sock.setblocking(False)
        try:
            await asyncio.get_running_loop().sock_connect(
                sock, (self.target_host, self.target_port))
        except OSError:
            sock.close()
            raise
        return await asyncio.open_connection(sock=sock, limit=2 * BLOCK)

    async def pump(self, reader, writer, own_pace, down):
        """Reads blocks, paces them, and hands them to a writer that delivers each half a
        round trip after it was read. The end (or a reset) travels the same way."""
        line = asyncio.Queue(maxsize=256)
        deliver = asyncio.ensure_future(self.deliver(line, writer, down))
        how = "eof"
        try:
            while True:
                try:
                    block = await reader.read(BLOCK)
                except (ConnectionError, OSError):
                    how = "reset"
                    break
                if not block:
                    break
                if own_pace is not None:
                    await own_pace.take(len(block))
                    await self.total.take(len(block))
                await line.put((time.monotonic() + self.delay, block))
                if deliver.done():
                    how = "gone"
                    break
        finally:
            if not deliver.done():
                await line.put((time.monotonic() + self.delay, how))
                await deliver

    async def deliver(self, line, writer, down):
        try:
            while True:
                at, item = await line.get()
                wait = at - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if item == "eof":
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                if item in ("reset", "gone"):
                    reset(writer)
                    return
                writer.write(item)
                if down is not None:
                    if down["first"] is None:
                        down["first"] = time.monotonic()
                    down["bytes"] += len(item)
                await writer.drain()
        except (ConnectionError, OSError):
            pass


async def main():
    parser = argparse.ArgumentParser(description="A far link on loopback.")
    parser.add_argument("--listen", type=int, required=True, help="port on 127.0.0.1 (0: any)")
    parser.add_argument("--target", required=True, help="HOST:PORT of the server")
    parser.add_argument("--rtt-ms", type=float, default=200.0)
    parser.add_argument("--conn-rate", type=float, default=0, help="KB/s per connection (0: none)")
    parser.add_argument("--total-rate", type=float, default=0, help="KB/s in all (0: none)")
    parser.add_argument("--max-conns", type=int, default=0, help="reset beyond N at once (0: none)")
    parser.add_argument("--log", help="one line per connection")
    args = parser.parse_args()
    link = Link(args)
    server = await asyncio.start_server(link.serve, "127.0.0.1", args.listen,
                                        limit=4 * BLOCK)
    port = server.sockets[0].getsockname()[1]
    print(f"ready {port}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(130)
