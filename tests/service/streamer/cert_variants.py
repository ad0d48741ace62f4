#!/usr/bin/python3
"""cert_variants.py <dir> <ca.crt> <ca.key>: server certificates a client must refuse, signed by
the given authority: <dir>/wrong-name.{crt,key} (for elsewhere.test only) and
<dir>/expired.{crt,key} (localhost / 127.0.0.1, valid until yesterday)."""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID


def issue(directory, stem, ca_cert, ca_key, names, not_before, not_after):
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    builder = (x509.CertificateBuilder()
               .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, names[0].value
                                                           if isinstance(names[0], x509.DNSName) else "ip")]))
               .issuer_name(ca_cert.subject)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(not_before)
               .not_valid_after(not_after)
               .add_extension(x509.SubjectAlternativeName(names), critical=False))
    cert = builder.sign(ca_key, hashes.SHA256())
    key_path = os.path.join(directory, stem + ".key")
    fd = os.open(key_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                    serialization.NoEncryption()))
    with open(os.path.join(directory, stem + ".crt"), "wb") as out:
        out.write(cert.public_bytes(serialization.Encoding.PEM))


def main(directory, ca_cert_path, ca_key_path):
    with open(ca_cert_path, "rb") as source:
        ca_cert = x509.load_pem_x509_certificate(source.read())
    with open(ca_key_path, "rb") as source:
        ca_key = serialization.load_pem_private_key(source.read(), password=None)
    now = datetime.datetime.utcnow()
    day = datetime.timedelta(days=1)
    local = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    issue(directory, "wrong-name", ca_cert, ca_key, [x509.DNSName("elsewhere.test")], now - day, now + day)
    issue(directory, "expired", ca_cert, ca_key, local, now - 3 * day, now - day)


if __name__ == "__main__":
    main(*sys.argv[1:4])
