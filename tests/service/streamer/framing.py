"""Length-prefixed frames of the management link: a 4-byte big-endian length, then the bytes."""
import struct

MAX_FRAME = 4092


class FramingError(Exception):
    pass


async def read_frame(reader):
    header = await reader.readexactly(4)
    (length,) = struct.unpack(">I", header)
    if length > MAX_FRAME:
        raise FramingError("frame of %d bytes" % length)
    return await reader.readexactly(length)


def frame(payload):
    return struct.pack(">I", len(payload)) + payload
