"""The ICE-lite side of the media endpoint: answers the clients' connectivity checks and the
plain Binding requests of address discovery. It never sends checks of its own."""
from aioice import stun


def is_stun(data):
    return len(data) >= 20 and data[0] < 2 and data[4:8] == b"\x21\x12\xa4\x42"


def parse(data):
    """The STUN message, or None for one that does not parse or fails its FINGERPRINT."""
    try:
        return stun.parse_message(data)
    except ValueError:
        return None


def user_fragments(message):
    """The (local, remote) user fragments a check names: "<ours>:<theirs>"; None without USERNAME."""
    name = message.attributes.get("USERNAME")
    if name is None or ":" not in name:
        return None
    ours, theirs = name.split(":", 1)
    return ours, theirs


def is_binding_request(message):
    return message.message_method == stun.Method.BINDING and message.message_class == stun.Class.REQUEST


def is_discovery_request(message):
    """A Binding request without credentials: somebody asking under which address it is seen."""
    return (is_binding_request(message) and "USERNAME" not in message.attributes
            and "MESSAGE-INTEGRITY" not in message.attributes)


def answer_check(data, message, password, source):
    """The success response to a connectivity check, or None when its MESSAGE-INTEGRITY does not
    verify with our password (the check then goes unanswered)."""
    if "MESSAGE-INTEGRITY" not in message.attributes:
        return None
    try:
        stun.parse_message(data, integrity_key=password.encode("utf-8"))
    except ValueError:
        return None
    response = _success(message, source)
    response.add_message_integrity(password.encode("utf-8"))
    return bytes(response)


def answer_discovery(message, source):
    response = _success(message, source)
    response.attributes["FINGERPRINT"] = stun.message_fingerprint(bytes(response))
    return bytes(response)


def _success(request, source):
    response = stun.Message(message_method=stun.Method.BINDING, message_class=stun.Class.RESPONSE,
                            transaction_id=request.transaction_id)
    response.attributes["XOR-MAPPED-ADDRESS"] = source
    return response
