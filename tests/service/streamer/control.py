"""Commands a test gives the service, one JSON object per line on stdin; each is answered
with "ok <op> <count>" or "error <op> <reason>". The service ends when stdin closes.

  {"op": "send", "user": 5, "message": "<ServerMessage in text format>"}  (no "user": everybody)
  {"op": "raw", "hex": "00000000"}    bytes as they are, to every link; waits for a first link
  {"op": "set", "echoKeepAlive": false, "answerAuth": false}
  {"op": "drop", "user": 5}           the server ends that user's links
  {"op": "p2p", "scope": "s", "enable": true}  the scope's two clients go to each other directly (or,
                                      false, back through the server); waits for their candidates
"""
import asyncio
import json
import sys

from google.protobuf import text_format

LINK_WAIT_SECONDS = 30


async def read_commands(service):
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        try:
            command = json.loads(line)
            count = await run(service, command)
            service.report("ok %s %d" % (command.get("op"), count))
        except Exception as error:
            service.report("error %s" % error)


def targets(service, command):
    if "user" in command:
        return [c.link for c in service.scopes.find(command["user"])]
    return list(service.links)


async def run(service, command):
    op = command["op"]
    if op == "set":
        for key in ("echoKeepAlive", "answerAuth"):
            if key in command:
                service.options[key] = bool(command[key])
        return len(service.options)
    if op == "send":
        message = text_format.Parse(command["message"], service.pb.ServerMessage())
        links = targets(service, command)
        for link in links:
            link.send(message)
        return len(links)
    if op == "raw":
        for _ in range(LINK_WAIT_SECONDS * 20):
            if service.links:
                break
            await asyncio.sleep(0.05)
        data = bytes.fromhex(command["hex"])
        for link in service.links:
            link.send_bytes(data)
        return len(service.links)
    if op == "drop":
        links = targets(service, command)
        for link in links:
            link.close()
        return len(links)
    if op == "p2p":
        for _ in range(LINK_WAIT_SECONDS * 20):
            modes = service.scopes.p2p_modes(command["scope"], command.get("enable", True))
            if modes is not None:
                break
            await asyncio.sleep(0.05)
        else:
            raise ValueError("no two clients with their candidates in scope " + command["scope"])
        for client, message in modes:
            client.link.send(message)
        return len(modes)
    raise ValueError("unknown op " + op)
