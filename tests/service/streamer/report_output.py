"""Where the service's report lines go. A test reads them from a pipe only when it waits for one,
so a long call fills the pipe: written the ordinary way, the next line then held the service's
only thread, and with it every call's media, until somebody read. On a pipe or socket the lines
go out through the loop without blocking it, kept in memory meanwhile; a file or a terminal
(whose blocking mode the shell shares) takes them the ordinary way."""
import asyncio
import os
import stat
import sys

DRAIN_SECONDS = 2.0


class ReportOutput:
    def __init__(self):
        self.transport = None

    async def open(self):
        """From now on writes without blocking when standard output is a pipe or socket."""
        mode = os.fstat(sys.stdout.fileno()).st_mode
        if stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode):
            sys.stdout.flush()
            self.transport, _ = await asyncio.get_running_loop().connect_write_pipe(asyncio.Protocol, sys.stdout)

    def write(self, line):
        if self.transport is None or self.transport.is_closing():
            print(line, flush=True)
        else:
            self.transport.write((line + "\n").encode("utf-8"))

    async def drain(self):
        """Gives what is kept a while to get out, as the service ends."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + DRAIN_SECONDS
        while self.transport and self.transport.get_write_buffer_size() and loop.time() < deadline:
            await asyncio.sleep(0.01)
