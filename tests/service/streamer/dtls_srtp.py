"""DTLS-SRTP of one media link on the service's side: the handshake over memory buffers with
the role opposite to the client's, the client's certificate checked against the fingerprint it
signalled, then one SRTP session per direction."""
import datetime
import secrets

from OpenSSL import SSL, crypto
from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from pylibsrtp import Error as SrtpError, Policy, Session

KEYING_LABEL = b"EXTRACTOR-dtls_srtp"
KEYING_LENGTH = 60
# OpenSSL 3 serves a renegotiation the client starts only when asked to (its own option bit 8).
ALLOW_CLIENT_RENEGOTIATION = 1 << 8
HANDSHAKE_FINISHED = b"SSL negotiation finished successfully"
PROFILES = {b"SRTP_AES128_CM_SHA1_80": Policy.SRTP_PROFILE_AES128_CM_SHA1_80,
            b"SRTP_AES128_CM_SHA1_32": Policy.SRTP_PROFILE_AES128_CM_SHA1_32}
SRTP_KEY_LENGTH = 16
SRTP_SALT_LENGTH = 14


def certificate_digest(certificate):
    return certificate.digest("SHA256").decode("ascii")


def srtp_key_and_salt(material, index):
    """Key and salt `index` of the exported keying material: both keys come first, then both salts."""
    key = index * SRTP_KEY_LENGTH
    salt = 2 * SRTP_KEY_LENGTH + index * SRTP_SALT_LENGTH
    return material[key:key + SRTP_KEY_LENGTH] + material[salt:salt + SRTP_SALT_LENGTH]


def dtls_timeout(connection):
    """Seconds until the handshake's next retransmission is due; None when none is."""
    seconds = SSL._ffi.new("time_t *")
    microseconds = SSL._ffi.new("long *")
    if SSL._lib.Cryptography_DTLSv1_get_timeout(connection._ssl, seconds, microseconds):
        return seconds[0] + microseconds[0] / 1000000
    return None


class Identity:
    """The service's DTLS certificate (self-signed, P-256), one for all links; its fingerprint goes
    to every client."""

    def __init__(self):
        key = ec.generate_private_key(ec.SECP256R1())
        name = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, secrets.token_hex(16))])
        now = datetime.datetime.utcnow()
        certificate = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
                       .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
                       .not_valid_after(now + datetime.timedelta(days=30)).sign(key, hashes.SHA256()))
        self.key = crypto.PKey.from_cryptography_key(key)
        self.certificate = crypto.X509.from_cryptography(certificate)
        self.fingerprint = "sha-256 " + certificate_digest(self.certificate).upper()

    def context(self):
        context = SSL.Context(SSL.DTLS_METHOD)
        # Any certificate passes here: the client's is checked against its signalled fingerprint.
        context.set_verify(SSL.VERIFY_PEER | SSL.VERIFY_FAIL_IF_NO_PEER_CERT, lambda *args: True)
        context.use_certificate(self.certificate)
        context.use_privatekey(self.key)
        context.set_cipher_list(b"HIGH:!CAMELLIA:!aNULL")
        context.set_tlsext_use_srtp(b":".join(PROFILES))
        # Clients rekey a link with a renegotiation, e.g. when they come back from a direct path.
        context.set_options(ALLOW_CLIENT_RENEGOTIATION)
        return context


def is_dtls(data):
    return len(data) > 0 and 20 <= data[0] <= 63


def is_rtcp(data):
    return len(data) >= 4 and 200 <= data[1] <= 207


class DtlsSrtp:
    """send(bytes) puts a datagram on the link; on_result(ok, reason) is called after the
    handshake and again after every renegotiation the client starts."""

    def __init__(self, loop, identity, is_server, expected_fingerprint, send, on_result):
        self.loop = loop
        self.send = send
        self.on_result = on_result
        self.is_server = is_server
        self.expected_fingerprint = (expected_fingerprint or "").strip()
        self.connection = SSL.Connection(identity.context(), None)
        if is_server:
            self.connection.set_accept_state()
        else:
            self.connection.set_connect_state()
        self.inbound = None
        self.outbound = None
        self.profile = None
        self.done = False
        self.established = False
        self.client_random = None
        self.timer = None

    def start(self):
        self._step()

    def handle(self, data):
        if self.established:
            self.connection.bio_write(data)
            self._serve_renegotiation()
            return
        if self.done:
            return
        self.connection.bio_write(data)
        self._step()

    def _serve_renegotiation(self):
        try:
            # No application data travels here: reading only drives the client's new handshake.
            self.connection.recv(4096)
        except SSL.WantReadError:
            pass
        except SSL.Error as error:
            self._flush()
            self.established = False
            self._finish(False, "renegotiation failed: %s" % error)
            return
        self._flush()
        if (self.connection.client_random() != self.client_random
                and self.connection.get_state_string() == HANDSHAKE_FINISHED):
            self._finish(*self._keys())

    def close(self):
        self.done = True
        self.established = False
        if self.timer:
            self.timer.cancel()

    def _step(self):
        try:
            self.connection.do_handshake()
        except SSL.WantReadError:
            self._flush()
            self._arm_timer()
            return
        except SSL.Error as error:
            self._flush()
            self._finish(False, "handshake failed: %s" % error)
            return
        self._flush()
        self._finish(*self._keys())

    def _keys(self):
        digest = "sha-256 " + certificate_digest(self.connection.get_peer_certificate()).upper()
        if digest.lower() != self.expected_fingerprint.lower():
            return False, "fingerprint mismatch"
        selected = SSL._lib.SSL_get_selected_srtp_profile(self.connection._ssl)
        name = SSL._ffi.string(selected.name) if selected != SSL._ffi.NULL else b""
        if name not in PROFILES:
            return False, "no SRTP profile"
        material = self.connection.export_keying_material(KEYING_LABEL, KEYING_LENGTH)
        # Key and salt 0 are the DTLS client's, 1 the server's.
        local, remote = (1, 0) if self.is_server else (0, 1)
        self.inbound = Session(self._policy(srtp_key_and_salt(material, remote), Policy.SSRC_ANY_INBOUND, name))
        self.outbound = Session(self._policy(srtp_key_and_salt(material, local), Policy.SSRC_ANY_OUTBOUND, name))
        self.profile = name.decode("ascii")
        self.established = True
        self.client_random = self.connection.client_random()
        return True, self.profile

    @staticmethod
    def _policy(key, ssrc_type, profile):
        policy = Policy(key=key, ssrc_type=ssrc_type, srtp_profile=PROFILES[profile])
        policy.allow_repeat_tx = True
        policy.window_size = 1024
        return policy

    def _finish(self, ok, reason):
        self.done = True
        if self.timer:
            self.timer.cancel()
        self.on_result(ok, reason)

    def _flush(self):
        while True:
            try:
                data = self.connection.bio_read(4096)
            except SSL.WantReadError:
                return
            if not data:
                return
            self.send(data)

    def _arm_timer(self):
        if self.timer:
            self.timer.cancel()
        timeout = dtls_timeout(self.connection)
        if timeout is not None:
            self.timer = self.loop.call_later(timeout, self._on_timer)

    def _on_timer(self):
        if self.done:
            return
        SSL._lib.DTLSv1_handle_timeout(self.connection._ssl)
        self._flush()
        self._arm_timer()

    # Media of an established link; both return None for a packet that fails its check.
    def unprotect(self, data):
        try:
            return self.inbound.unprotect_rtcp(data) if is_rtcp(data) else self.inbound.unprotect(data)
        except SrtpError:
            return None

    def protect(self, data):
        try:
            return self.outbound.protect_rtcp(data) if is_rtcp(data) else self.outbound.protect(data)
        except SrtpError:
            return None
