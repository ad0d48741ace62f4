"""The local media service as a process: its loop runs in real time where the machine allows
it, and its media is answered while nobody reads what it prints.

Run: python3 service_process_test.py
"""
import datetime
import os
import socket
import subprocess
import sys
import tempfile
import unittest

from aioice import stun

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import scheduling  # noqa: E402

WAIT_SECONDS = 60
PIPE_BYTES = 65536  # what Linux's pipe holds by default


def realtime_allowed():
    probe = "import os; os.sched_setscheduler(0, os.SCHED_RR, os.sched_param(%d))" % scheduling.REALTIME_PRIORITY
    return subprocess.run([sys.executable, "-c", probe], stderr=subprocess.DEVNULL).returncode == 0


def write_certificate(directory):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, "localhost")])
    now = datetime.datetime.utcnow()
    certificate = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
                   .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
                   .not_valid_after(now + datetime.timedelta(days=1)).sign(key, hashes.SHA256()))
    paths = os.path.join(directory, "service.crt"), os.path.join(directory, "service.key")
    with open(paths[0], "wb") as out:
        out.write(certificate.public_bytes(serialization.Encoding.PEM))
    with open(paths[1], "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    return paths


class ServiceProcess:
    """The service as a process of its own: its lines up to "listening" and its loop's policy."""

    def __init__(self):
        self.directory = tempfile.TemporaryDirectory()
        certificate, key = write_certificate(self.directory.name)
        secret = os.path.join(self.directory.name, "call-signing-secret")
        with open(secret, "w") as out:
            out.write("00" * 32 + "\n")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "streamer.py"), "--cert", certificate, "--key", key,
                              "--secret-file", secret],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env=dict(os.environ, HOME=self.directory.name))
        self.lines = []

    def wait_until_listening(self):
        for line in self.process.stdout:
            self.lines.append(line.strip())
            if line.startswith("listening "):
                return True
        return False

    def media_address(self):
        host, port = [line for line in self.lines if line.startswith("media ")][0].split()[1].split(":")
        return host, int(port)

    def policy(self):
        return os.sched_getscheduler(self.process.pid) & ~os.SCHED_RESET_ON_FORK

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.directory.cleanup()


class ServiceProcessTest(unittest.TestCase):
    def start(self):
        service = ServiceProcess()
        self.addCleanup(service.close)
        self.assertTrue(service.wait_until_listening(), service.lines)
        return service

    @unittest.skipUnless(realtime_allowed(), "real time is not allowed here")
    def test_the_loop_runs_in_real_time_where_allowed(self):
        service = self.start()
        self.assertIn("scheduling realtime %d" % scheduling.REALTIME_PRIORITY, service.lines)
        self.assertEqual(service.policy(), os.SCHED_RR)

    def test_media_is_answered_while_nobody_reads_what_the_service_prints(self):
        service = self.start()
        # Each answered discovery prints a line: far more than a pipe holds, none of it read.
        asker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(asker.close)
        asker.settimeout(WAIT_SECONDS)
        for _ in range(PIPE_BYTES // len("discovery from 127.0.0.1:65535\n") * 2):
            request = stun.Message(message_method=stun.Method.BINDING, message_class=stun.Class.REQUEST)
            asker.sendto(bytes(request), service.media_address())
            answer = stun.parse_message(asker.recv(2048))
            self.assertEqual(answer.transaction_id, request.transaction_id)


if __name__ == "__main__":
    unittest.main()
