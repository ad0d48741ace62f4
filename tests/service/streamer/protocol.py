"""The management protocol's message classes, generated from the engine's .proto at start-up."""
import atexit
import importlib
import os
import shutil
import subprocess
import sys
import tempfile

PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tlv_sdk", "proto")


def load(proto_dir=PROTO_DIR, protoc="protoc"):
    out = tempfile.mkdtemp(prefix="streamer-proto-")
    atexit.register(shutil.rmtree, out, True)
    subprocess.run([protoc, "--python_out=" + out, "-I", proto_dir, os.path.join(proto_dir, "signaling.proto")],
                   check=True)
    sys.path.insert(0, out)
    return importlib.import_module("signaling_pb2")
