"""Signed call credentials: the check the streaming server makes on an authentication request.

The wire form is in docs/call-credentials.md; the local chat service signs with the same secret.
"""
import hashlib
import hmac
import os
import secrets
import time

# Reasons the server gives in AuthResponse.errorCode.
UNKNOWN_APPLICATION = 6006
SIGNATURE_EXPIRED = 6005
INVALID_SIGNATURE = 6007


def signed_text(app_id, scope_id, user_id, expires, salt):
    return "\n".join(["v1", str(app_id), scope_id, str(user_id), str(expires), salt]).encode("utf-8")


def sign(secret, app_id, scope_id, user_id, expires, salt):
    return hmac.new(secret, signed_text(app_id, scope_id, user_id, expires, salt), hashlib.sha256).hexdigest()


def check(secret, app_id, details, now=None):
    """0 when the AuthDetails are signed by the secret for this application and not expired,
    otherwise the refusal code."""
    if details.appId != app_id:
        return UNKNOWN_APPLICATION
    if details.expires <= (time.time() if now is None else now):
        return SIGNATURE_EXPIRED
    expected = sign(secret, details.appId, details.scopeId, details.userId, details.expires, details.salt)
    if not hmac.compare_digest(expected, details.signature):
        return INVALID_SIGNATURE
    return 0


def default_secret_path():
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(config, "zindle-local-service", "call-signing-secret")


def load_secret(path):
    """The secret from its file; a missing file is created with a fresh random secret (0600),
    so no installation shares a built-in one."""
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as out:
            out.write(secrets.token_hex(32) + "\n")
    with open(path, "rb") as source:
        secret = source.read().strip()
    if not secret:
        raise ValueError("empty signing secret in " + path)
    return secret
