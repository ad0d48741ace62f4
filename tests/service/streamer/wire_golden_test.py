"""The local media service's message classes against bytes written by hand from the management
protocol's field tables, so that a wrong field number or type in the .proto the classes are
generated from cannot go unnoticed by the end-to-end tests that share it.

Run: python3 wire_golden_test.py (needs protoc and python3-protobuf).
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import protocol  # noqa: E402

VARINT, LENGTH = 0, 2


def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, value):
    """One field: an int or bool as a varint, bytes or text length-delimited."""
    if isinstance(value, (bytes, str)):
        data = value.encode() if isinstance(value, str) else value
        return varint(number << 3 | LENGTH) + varint(len(data)) + data
    return varint(number << 3 | VARINT) + varint(int(value))


def message(*fields):
    return b"".join(fields)


# ClientMessage: 1 type (1 auth request, 4 user event), 2 AuthRequest, 5 UserEvent.
# AuthRequest: 3, 4 bool autopublish audio, video; 6 version; 10 AuthDetails; 15 auth random;
# 18, 19 IceCredentials; 23 fingerprint; 24 streamer endpoint; 26 user device.
# AuthDetails: 1 scope id, 2 user id, 3 application id, 4 expiry, 5 salt, 6 signature.
# IceCredentials: 1 user fragment, 2 password.
AUTH_REQUEST = message(
    field(1, 1),
    field(2, message(
        field(3, True), field(4, False), field(6, "4.2.0"),
        field(10, message(field(1, "room-1"), field(2, 42), field(3, 5), field(4, 1700000000),
                          field(5, "salt-5"), field(6, "c2lnbmF0dXJl"))),
        field(15, "0123456789abcdef"),
        field(18, message(field(1, "AUD1"), field(2, "audio-password-0123456"))),
        field(19, message(field(1, "VID1"), field(2, "video-password-0123456"))),
        field(23, "AB:CD"), field(24, "streamer.test:8443"), field(26, "Desk"))))

# The media state a client sends: UserEvent 1 type 2, 2 user id, 12-15 SSRCs, 16 scope id,
# 18, 19, 20 audio, video, screen published.
MEDIA_STATE = message(
    field(1, 4),
    field(5, message(field(1, 2), field(2, 42), field(12, 1001), field(13, 1002), field(14, 1003), field(15, 1004),
                     field(16, "room-1"), field(18, True), field(19, False), field(20, True))))

# ServerMessage: 1 type (1 auth response, 3 user event), 3 AuthResponse, 4 UserEvent.
# AuthResponse: 1 result (0 accepted), 3, 4 IceLiteCandidate, 6, 7 IceCredentials,
# 11 fingerprint, 12-15 SSRCs, 20 DTLS setup role. IceLiteCandidate: 1 address, 2 port.
AUTH_RESPONSE = message(
    field(1, 1),
    field(3, message(
        field(1, 0),
        field(3, message(field(1, "127.0.0.1"), field(2, 4000))),
        field(4, message(field(1, "::1"), field(2, 4001))),
        field(6, message(field(1, "SRV1"), field(2, "server-audio-password"))),
        field(7, message(field(1, "SRV2"), field(2, "server-video-password"))),
        field(11, "EF:01"),
        field(12, 11), field(13, 12), field(14, 13), field(15, 14),
        field(20, "passive"))))

# A user joining: UserEvent 1 type 1, 2 user id, 12-15 SSRCs, 17 connected, 18, 19 published,
# 34 the flag carried to the video channel; an error: 30 code (negative: ten bytes), 31 text.
USER_CONNECTED = message(
    field(1, 3),
    field(4, message(field(1, 1), field(2, 77), field(12, 21), field(13, 22), field(14, 23), field(15, 24),
                     field(17, True), field(18, True), field(19, True), field(34, True))))
SERVER_ERROR = message(
    field(1, 3),
    field(4, message(field(1, 10), field(30, -3), field(31, "over capacity"))))


class WireGoldenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pb = protocol.load()

    def test_reads_an_auth_request(self):
        request = self.pb.ClientMessage.FromString(AUTH_REQUEST)
        self.assertEqual(request.type, 1)
        auth = request.authRequest
        self.assertEqual((auth.autopublishAudio, auth.autopublishVideo), (True, False))
        self.assertEqual(auth.version, "4.2.0")
        details = auth.authDetails
        self.assertEqual((details.scopeId, details.userId, details.appId, details.expires, details.salt,
                          details.signature), ("room-1", 42, 5, 1700000000, "salt-5", "c2lnbmF0dXJl"))
        self.assertEqual(auth.authRandom, "0123456789abcdef")
        self.assertEqual((auth.firstLinkIce.ufrag, auth.firstLinkIce.pwd), ("AUD1", "audio-password-0123456"))
        self.assertEqual((auth.secondLinkIce.ufrag, auth.secondLinkIce.pwd), ("VID1", "video-password-0123456"))
        self.assertEqual((auth.fingerprint, auth.streamerEndpoint, auth.userDevice),
                         ("AB:CD", "streamer.test:8443", "Desk"))
        self.assertEqual(request.SerializeToString(), AUTH_REQUEST)

    def test_reads_a_media_state(self):
        state = self.pb.ClientMessage.FromString(MEDIA_STATE)
        self.assertEqual(state.type, 4)
        event = state.userEvent
        self.assertEqual((event.type, event.userId, event.scopeId), (2, 42, "room-1"))
        self.assertEqual((event.audioSsrc, event.videoSsrc, event.videoLowSsrc, event.screenSsrc),
                         (1001, 1002, 1003, 1004))
        self.assertEqual((event.audioPublished, event.videoPublished, event.screenPublished), (True, False, True))

    def test_writes_an_auth_response(self):
        reply = self.pb.ServerMessage()
        reply.type = 1
        response = reply.authResponse
        response.result = 0
        response.firstLinkCandidate.address, response.firstLinkCandidate.port = "127.0.0.1", 4000
        response.secondLinkCandidate.address, response.secondLinkCandidate.port = "::1", 4001
        response.firstLinkIce.ufrag, response.firstLinkIce.pwd = "SRV1", "server-audio-password"
        response.secondLinkIce.ufrag, response.secondLinkIce.pwd = "SRV2", "server-video-password"
        response.fingerprint = "EF:01"
        response.audioSsrc, response.videoSsrc, response.videoLowSsrc, response.screenSsrc = 11, 12, 13, 14
        response.setupRole = "passive"
        self.assertEqual(reply.SerializeToString(), AUTH_RESPONSE)

    def test_writes_user_events(self):
        joined = self.pb.ServerMessage()
        joined.type = 3
        event = joined.userEvent
        event.type, event.userId = 1, 77
        event.audioSsrc, event.videoSsrc, event.videoLowSsrc, event.screenSsrc = 21, 22, 23, 24
        event.isConnected = event.audioPublished = event.videoPublished = True
        event.userFlag34 = True
        self.assertEqual(joined.SerializeToString(), USER_CONNECTED)

        error = self.pb.ServerMessage()
        error.type = 3
        error.userEvent.type = 10
        error.userEvent.errCode = -3
        error.userEvent.errMessage = "over capacity"
        self.assertEqual(error.SerializeToString(), SERVER_ERROR)


if __name__ == "__main__":
    unittest.main()
